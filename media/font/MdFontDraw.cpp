// Cached string drawing and measuring: RenderFontString walks a UTF-16 text, takes each glyph from
// the cache, advances the pen with spacing and kerning, breaks lines at line feeds, and measures or
// draws: through the graph functions from the cache texture (texture road), or by writing the
// cache's pixels into a MEMIMG (software road) from which the work image is blitted, stretched or
// rotated.
#include "MdFontInternal.h"

#include "MdChar.h"
#include "MdColorFormat.h"
#include "MdGfx.h"
#include "MdGfxDispatch.h"
#include "MdGfxHost.h"
#include "MdGfxState.h"
#include "MdGraph.h"
#include "MdLog.h"
#include "MdMask.h"
#include "MdMemImgRotate.h"
#include "MdMemory.h"
#include "MdWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>

namespace {

struct Rgb {
    int r, g, b;
};

// The pixel writer of the software road: the target's format, the colours packed into it.
struct SoftWriter {
    MEMIMG *dst;
    const COLOR_FORMAT *format;
    int bytes;
    Rgb color, edge;
    uint32_t colorPixel, edgePixel;
    uint32_t alphaMask;
    int alphaShift, alphaWidth;
    // There is no bounds check, so callers must clip first. Any pixel size other than 4 bytes is
    // written as 16 bits.
    void Put(int x, int y, uint32_t value) const {
        uint8_t *p = dst->pixels + size_t(y) * dst->base->pitch + size_t(x) * bytes;
        if (bytes == 4) std::memcpy(p, &value, 4);
        else {
            const uint16_t v = uint16_t(value);
            std::memcpy(p, &v, 2);
        }
    }
    // Reduces an 8-bit alpha to the width the format has: with 4 bits, 240 becomes 15. Formats
    // without alpha keep the colour as it is.
    uint32_t WithAlpha(uint32_t rgb, int a) const {
        if (!alphaWidth) return rgb;
        return (rgb & ~alphaMask) | ((uint32_t(a) >> (8 - alphaWidth)) << alphaShift);
    }
    // The alpha bits are left at zero.
    uint32_t Pack(const Rgb &c) const { return PackColorCode(format, c.r, c.g, c.b, 0) & ~alphaMask; }
};

// On the software road colours arrive in the screen's pixel format and not as 0xRRGGBB, so they
// are taken apart with that format.
Rgb UnpackSoftColor(unsigned color) {
    int r = 0, g = 0, b = 0;
    UnpackColorCode(MemImgGetColorData(MemImgScreenFormat, 0, 0), color, &r, &g, &b, nullptr);
    return {r, g, b};
}

// Scales each channel by the matching byte of the 0xRRGGBB bright, where 255 means unchanged: 200
// with 128 gives 100.
Rgb ApplyBright(Rgb c, uint32_t bright) {
    if ((bright & 0xFFFFFF) == 0xFFFFFF) return c;
    const int br = (bright >> 16) & 0xFF, bg = (bright >> 8) & 0xFF, bb = bright & 0xFF;
    return {c.r * br / 255, c.g * bg / 255, c.b * bb / 255};
}

void SetBright(uint32_t bright) { ApplyDrawBright((bright >> 16) & 0xFF, (bright >> 8) & 0xFF, bright & 0xFF); }

// One cached glyph of a memory-cache font into the target.
void DrawSoftGlyph(const FONT_HANDLE_DATA *f, const FONT_GLYPH *g, const SoftWriter &w, int left, int top, int vertical,
                   const MD_RECT &clip) {
    const int side = f->maxWidth;
    // The memory cache has a single column of cells, so the row alone gives the address.
    const uint8_t *cell = f->memCache + size_t(g->cellRow) * side * f->memCachePitch;
    const int gw = g->width, gh = g->height;
    // For vertical text the glyph is turned, so its width and height change places on the target.
    MD_RECT box = vertical ? MD_RECT{left, top, left + gh, top + gw} : MD_RECT{left, top, left + gw, top + gh};
    MD_RECT c = box;
    ClipRectToRect(&c, &clip);
    if (c.left >= c.right || c.top >= c.bottom) return;
    const bool aa = FontIsAntialiased(f), edge = FontHasEdge(f);
    // Writing straight through a 32-bit row pointer avoids the per-pixel tests of the general loop
    // below, which handles the remaining cases with the same rules.
    if (!vertical && !aa && w.bytes == 4) {
        // The common case: horizontal 1-bit or edge codes into a 32-bit image.
        for (int dy = c.top; dy < c.bottom; ++dy) {
            const uint8_t *row = cell + size_t(dy - box.top) * f->memCachePitch;
            uint32_t *out = reinterpret_cast<uint32_t *>(w.dst->pixels + size_t(dy) * w.dst->base->pitch);
            if (f->fontType == MD_FONTTYPE_NORMAL) {
                for (int dx = c.left; dx < c.right; ++dx) {
                    const int sx = dx - box.left;
                    // The leftmost pixel is the highest bit: sx 10 is bit 5 of byte 1.
                    if ((row[sx >> 3] >> (7 - (sx & 7))) & 1) out[dx] = w.colorPixel;
                }
            } else {
                for (int dx = c.left; dx < c.right; ++dx) {
                    const uint8_t v = row[dx - box.left];
                    if (v == 1) out[dx] = w.colorPixel;
                    else if (v == 2) out[dx] = w.edgePixel;
                }
            }
        }
        return;
    }
    for (int dy = c.top; dy < c.bottom; ++dy)
        for (int dx = c.left; dx < c.right; ++dx) {
            int sx, sy;
            if (vertical) {
                // A clockwise quarter turn: the rightmost target column shows the glyph's top row,
                // and going down the target means going right in the glyph. In a box 20 wide,
                // target pixel (19, 0) reads source pixel (0, 0).
                sy = box.right - 1 - dx;
                sx = dy - box.top;
            } else {
                sx = dx - box.left;
                sy = dy - box.top;
            }
            const uint8_t *row = cell + size_t(sy) * f->memCachePitch;
            if (f->fontType == MD_FONTTYPE_NORMAL) {
                if ((row[sx >> 3] >> (7 - (sx & 7))) & 1) w.Put(dx, dy, w.colorPixel);
                continue;
            }
            const int v = row[sx];
            if (!v) continue;
            if (!aa) {
                if (v == 1) w.Put(dx, dy, w.colorPixel);
                else if (v == 2) w.Put(dx, dy, w.edgePixel);
                continue;
            }
            if (!edge) {
                // The pixel is replaced and not blended; the coverage goes into its alpha. That
                // suits the work image, whose later blit onto the target does the blending, and
                // not the target itself.
                w.Put(dx, dy, w.WithAlpha(w.colorPixel, v * 16));
                continue;
            }
            // The low four bits are the coverage of the body and the high four that of the edge.
            const int b = v & 15, e = v >> 4;
            if (b == 15) {
                w.Put(dx, dy, w.WithAlpha(w.colorPixel, 255));
            } else if (b > 0) {
                // The body lies over the edge, so the edge adds to alpha only where the body
                // leaves room, and k is the body's share in 256ths. For b 8 and e 15, A is 128 +
                // 105 = 233 and k is 140, about 55 percent text colour. As b is at least 1 here, A
                // is at least 16 and the division is defined.
                const int A = 16 * b + (15 - b) * e;
                const int k = (b * 4096) / A;
                const Rgb m = {w.edge.r + (w.color.r - w.edge.r) * k / 256, w.edge.g + (w.color.g - w.edge.g) * k / 256,
                               w.edge.b + (w.color.b - w.edge.b) * k / 256};
                w.Put(dx, dy, w.WithAlpha(w.Pack(m), A));
            } else if (e) {
                w.Put(dx, dy, w.WithAlpha(w.edgePixel, 16 * e));
            }
        }
}

// Draws single glyphs on the texture road. x0 and y0 are the text's origin on the screen, and the
// two brights tint the white cache pixels to the text and edge colours.
struct TextureGlyphDraw {
    FONT_HANDLE_DATA *f;
    const FONT_RENDER_ARGS *a;
    float x0, y0;
    double sx, sy, sine, cosine;
    uint32_t colorBright, edgeBright;

    void Quad(int graph, float l, float t, float r, float b, bool image) const {
        // Corners of the glyph's image: top-left, top-right, bottom-right, bottom-left.
        float px[4] = {l, r, r, l}, py[4] = {t, t, b, b};
        if (a->vertical) {
            // Turned 90 degrees clockwise.
            const float R = r, L = l, T = t, B = b;
            // The image's top-left corner goes to the top right of the area, its top-right corner
            // to the bottom right, and so on around.
            px[0] = R; py[0] = T; px[1] = R; py[1] = B; px[2] = L; py[2] = B; px[3] = L; py[3] = T;
        }
        BlitGraphQuadF(px[0], py[0], px[1], py[1], px[2], py[2], px[3], py[3], graph, 1);
        (void)image;
    }

    // P is the pen position along the line and Q the offset across the lines, both already scaled;
    // H is the font height that vertical text needs to find its right side. An edge glyph takes
    // two passes, while image glyphs have no edge and take one.
    void Draw(const FONT_GLYPH *g, int P, int Q, int H) const {
        // The glyph's pixels start one pixel inside the cell. The -1 and +2 further down include
        // that empty border, so that filtered drawing fades out within the glyph's own cell; image
        // glyphs have no such border.
        const int cu = g->cellColumn * f->maxWidth + 1, cv = g->cellRow * f->maxWidth + 1;
        const bool edge = FontHasEdge(f);
        auto pass = [&](int graph, uint32_t bright) {
            // With an edge the two passes need different colours. Without one the colour was set
            // once before the loop in RenderFontStringBody.
            if (edge) SetBright(bright);
            if (a->rotateFlag) {
                const bool vertical = a->vertical != 0;
                const double ax = vertical ? sy : sx, by = vertical ? sx : sy;
                // P and Q carry the scale already, so they are divided by it to return to unscaled
                // text coordinates, in which the centre is given. The corners are then taken
                // relative to the centre, scaled and rotated.
                const double l = (vertical ? P / sy : P / sx) + g->drawX - (g->isImage ? 0 : 1);
                const double t = (vertical ? Q / sx : Q / sy) + g->drawY - (g->isImage ? 0 : 1);
                const double r = l + g->width + (g->isImage ? 0 : 2), b = t + g->height + (g->isImage ? 0 : 2);
                auto corner = [&](double cx, double cy, float *ox, float *oy) {
                    const double u = ax * (cx - a->centerX), v = by * (cy - a->centerY);
                    *ox = float(x0 + u * cosine - v * sine);
                    *oy = float(y0 + u * sine + v * cosine);
                };
                VERTEX_XYUV v[4];
                corner(l, t, &v[0].x, &v[0].y);
                corner(r, t, &v[1].x, &v[1].y);
                corner(l, b, &v[2].x, &v[2].y);
                corner(r, b, &v[3].x, &v[3].y);
                if (g->isImage) {
                    // The quad call takes its corners in order around the shape, while v is stored
                    // row by row, so the last two change places.
                    BlitGraphQuadF(v[0].x, v[0].y, v[1].x, v[1].y, v[3].x, v[3].y, v[2].x, v[2].y, g->index, 1);
                    return;
                }
                const float u0 = (cu - 1) * f->cacheTexelSize[0], u1 = (cu + g->width + 1) * f->cacheTexelSize[0];
                const float v0 = (cv - 1) * f->cacheTexelSize[1], v1 = (cv + g->height + 1) * f->cacheTexelSize[1];
                // The edges fill the right half of the texture, so half of the coordinate range
                // leads to them. That is why both passes can draw from cacheGraph.
                const float du = graph == f->cacheEdgeGraph ? 0.5f : 0.0f;
                v[0].u = u0 + du; v[0].v = v0; v[1].u = u1 + du; v[1].v = v0;
                v[2].u = u0 + du; v[2].v = v1; v[3].u = u1 + du; v[3].v = v1;
                QUAD_LIST_PARAM q = {1, v, f->cacheGraph, 1, 0};
                BlitGraphVertexQuads(&q);
                return;
            }
            if (a->vertical) {
                // The glyph turned clockwise: its rows become columns from the right.
                const float R = float(x0 - Q + (H - g->drawY + (g->isImage ? 0 : 1)) * sx);
                const float T = float(y0 + P + (g->drawX - (g->isImage ? 0 : 1)) * sy);
                const float L = float(R - (g->height + (g->isImage ? 0 : 2)) * sx);
                const float B = float(T + (g->width + (g->isImage ? 0 : 2)) * sy);
                if (g->isImage) {
                    Quad(g->index, L, T, R, B, true);
                    return;
                }
                // The quad call draws a whole graph, so the cell is cut out as a temporary sub
                // graph and released after the draw.
                const int sub = CreateSubGraph(cu - 1 + (graph == f->cacheEdgeGraph ? f->cacheWidth : 0), cv - 1,
                                               g->width + 2, g->height + 2, f->cacheGraph);
                if (sub >= 0) {
                    Quad(sub, L, T, R, B, false);
                    ReleaseHandle(sub);
                }
                return;
            }
            if (g->isImage) {
                if (a->scaleFlag)
                    BlitGraphStretchedF(float(x0 + P + g->drawX * sx), float(y0 + Q + g->drawY * sy),
                                        float(x0 + P + g->drawX * sx + g->width * sx),
                                        float(y0 + Q + g->drawY * sy + g->height * sy), g->index, 1);
                else if (a->integerCoords)
                    BlitGraph(int(x0) + P + g->drawX, int(y0) + Q + g->drawY, g->index, 1);
                else
                    BlitGraphF(x0 + P + g->drawX, y0 + Q + g->drawY, g->index, 1);
                return;
            }
            if (a->scaleFlag) {
                // P and Q are already scaled, so just the glyph's own offset and size are
                // multiplied here.
                const float l = float(x0 + P + (g->drawX - 1) * sx), t = float(y0 + Q + (g->drawY - 1) * sy);
                BlitGraphRegionStretchedF(l, t, float(l + (g->width + 2) * sx), float(t + (g->height + 2) * sy),
                                          cu - 1, cv - 1, g->width + 2, g->height + 2, graph, 1);
            } else if (a->integerCoords) {
                // At whole pixel positions nothing is filtered, so the glyph is drawn without its
                // border.
                BlitGraphRegion(int(x0) + P + g->drawX, int(y0) + Q + g->drawY, cu, cv, g->width, g->height, graph, 1,
                                0, 0);
            } else {
                BlitGraphRegionF(x0 + P + g->drawX - 1, y0 + Q + g->drawY - 1, cu - 1, cv - 1, g->width + 2,
                                 g->height + 2, graph, 1, 0, 0);
            }
        };
        if (g->isImage) {
            // The bright is set here in any case, since the last glyph of an edge font may have
            // left another one.
            SetBright(colorBright);
            pass(g->index, colorBright);
            return;
        }
        // The edge is drawn first so that the body covers it.
        if (edge) pass(f->cacheEdgeGraph, edgeBright);
        pass(f->cacheGraph, colorBright);
    }
};

// The front end's text-drawing flag for the span of one RenderFontString: the glyphs are drawn with
// colour modulation by the draw bright, whatever it is. The draws pending before and the glyphs
// pending after are flushed, so each batch keeps the state it was prepared with.
class TextDrawingScope {
public:
    TextDrawingScope() { Set(1); }
    ~TextDrawingScope() { Set(0); }
    TextDrawingScope(const TextDrawingScope &) = delete;
    TextDrawingScope &operator=(const TextDrawingScope &) = delete;

private:
    static void Set(int on) {
        // Nothing is flushed when the flag already has the value. When it changes, the flush must
        // come first, or draws still pending would be made with the new state.
        if (g_GraphicsState.draw.colorModulation == on) return;
        FlushPendingDraws();
        g_GraphicsState.draw.colorModulation = on;
        g_GraphicsState.stateChanged = 1;
    }
};

int RenderFontStringBody(FONT_HANDLE_DATA *f, const FONT_RENDER_ARGS &a);

}  // namespace

// The device is needed just for the texture road; a memory cache or a MEMIMG target works without
// it. The scope object covers the whole body, so the flag is taken back on every way out.
int RenderFontString(FONT_HANDLE_DATA *f, const FONT_RENDER_ARGS &a) {
    const bool softRoad = a.target != nullptr || f->memCache != nullptr;
    if (!softRoad && !HasGraphicsDevice_Platform()) return -1;
    const TextDrawingScope textDrawing;
    return RenderFontStringBody(f, a);
}

namespace {

// Measures, or with mode 1 also draws, in one walk over the text, so both agree on every advance.
// Returns the length of the longest line, or -1 on failure. sizeOut gets width and height, which
// for vertical text are the extent across the lines and the longest line.
int RenderFontStringBody(FONT_HANDLE_DATA *f, const FONT_RENDER_ARGS &a) {
    const bool softRoad = a.target != nullptr || f->memCache != nullptr;
    int *size = a.sizeOut;
    // Cleared before the returns below, because callers that measure into sizeOut do not look at
    // the result.
    if (size) size[0] = size[1] = 0;
    double sx = 1.0, sy = 1.0;
    if (softRoad) {
        // The software road writes cache pixels one to one. For scaling and rotation the entry
        // points draw into the work image first and transform that.
        if (a.scaleFlag || a.rotateFlag) return -1;
    } else if (a.scaleFlag) {
        sx = a.scaleX;
        sy = a.scaleY;
    }
    const bool integer = softRoad || a.integerCoords;
    double sine = 0.0, cosine = 1.0;
    if (a.rotateFlag) {
        // Rotated vertical text is laid out as a horizontal line and the whole is turned by a
        // further quarter turn (pi / 2), so the glyphs need no turning of their own.
        const double angle = a.angle + (a.vertical ? 1.57079632679489661923 : 0.0);
        sine = std::sin(angle);
        cosine = std::cos(angle);
    }
    // Colours.
    const uint32_t bright = g_GraphicsState.draw.bright & 0xFFFFFF;
    Rgb color, edge;
    if (softRoad) {
        // The draw bright is worked into the colours here on both roads. On the texture road the
        // draw bright itself is then used to carry the glyph colour.
        color = ApplyBright(UnpackSoftColor(a.color), bright);
        edge = ApplyBright(UnpackSoftColor(a.edgeColor), bright);
    } else {
        color = ApplyBright({int(a.color >> 16) & 0xFF, int(a.color >> 8) & 0xFF, int(a.color) & 0xFF}, bright);
        edge = ApplyBright({int(a.edgeColor >> 16) & 0xFF, int(a.edgeColor >> 8) & 0xFF, int(a.edgeColor) & 0xFF},
                           bright);
    }
    int length = a.length;
    if (length < 0) {
        length = 0;
        while (a.text[length]) ++length;
    }
    uint32_t stackCodes[1024], stackIvs[1024];
    uint32_t *codes = stackCodes, *ivs = stackIvs, *heap = nullptr;
    if (length > 1024) {
        // Two arrays of 4-byte values share the block, the codes first and the selectors behind
        // them.
        heap = static_cast<uint32_t *>(AllocLibMemory(size_t(length) * 8, __FILE__, __LINE__));
        if (!heap) return -1;
        codes = heap;
        ivs = heap + length;
    }
    int count = 0;
    // Making the missing glyphs together before the walk spares an upload for each of them.
    if (PrepareStringGlyphs(f, a.text, length, codes, ivs, &count) < 0) {
        FreeLibMemory(heap);
        return -1;
    }
    // heightExtra is left out of the line pitch, and half of it moves the origin back. With height
    // 30, heightExtra 6 and scale 2 the shift is 6 pixels and the pitch 48.
    const double extraShift = double(f->heightExtra / 2) * sy;
    double X0 = integer ? double(a.x) : double(a.xf), Y0 = integer ? double(a.y) : double(a.yf);
    if (a.vertical) X0 -= extraShift;
    else Y0 -= extraShift;
    // The advance runs along the line, so it follows the vertical scale when the text is vertical,
    // and the pitch follows the other one.
    const double A = a.vertical ? sy : sx;
    const double pitch = double(f->height - f->heightExtra) * (a.vertical ? sx : sy);
    const bool draw = a.mode == 1;
    SoftWriter writer = {};
    if (draw && softRoad) {
        // A software draw must therefore bring a target, and also a clip, since without one the
        // clip rectangle below is empty.
        writer.dst = a.target;
        writer.format = a.target->base->colorFormat;
        writer.bytes = writer.format->bytesPerPixel;
        writer.alphaMask = writer.format->alphaMask;
        writer.alphaShift = writer.format->alphaShift;
        writer.alphaWidth = writer.format->alphaWidth;
        writer.color = color;
        writer.edge = edge;
        writer.colorPixel = writer.Pack(color);
        writer.edgePixel = writer.Pack(edge);
    }
    const MD_RECT clip = a.clip ? *a.clip : MD_RECT{0, 0, 0, 0};
    TextureGlyphDraw tex = {f, &a, float(X0), float(Y0), sx, sy, sine, cosine,
                            uint32_t(color.r << 16 | color.g << 8 | color.b),
                            uint32_t(edge.r << 16 | edge.g << 8 | edge.b)};
    const bool changeBright = draw && !softRoad;
    // Kept so the caller's blend graph can be put back after the glyphs.
    const int blendGraph = g_GraphicsState.draw.blendGraph, blendBorder = g_GraphicsState.draw.blendBorderParam, blendRange = g_GraphicsState.draw.blendBorderRange;
    if (changeBright) {
        if (!FontHasEdge(f)) SetBright(tex.colorBright);
        // The blend graph is switched off while the glyphs are drawn.
        if (blendGraph > 0) SetBlendGraphWithBorder(-1, 0, 0);
    }
    // P is the pen along the line, Q the offset of the current line, and W the longest line so
    // far.
    double P = 0.0, Q = 0.0, W = 0.0;
    const uint32_t ideographicSpace = IdeographicSpaceCode();
    for (int i = 0; i < count; ++i) {
        const uint32_t code = codes[i];
        FONT_GLYPH *g = LookUpGlyph(f, code, ivs[i]);
        // Line feeds and both kinds of space are looked up for their advance but never drawn.
        if (draw && g && code != 10 && code != 32 && code != ideographicSpace && (g->width || g->height)) {
            if (softRoad && g->isImage) {
                // An image glyph: its graph's pixels, tinted by the colour.
                GRAPH_RECORD *graph = GetGraphRecord(g->index, 0);
                if (graph && MemImgIsValid(&graph->memImg)) {
                    // The clip and bright of the MEMIMG functions are global, so they are saved
                    // around the blit and restored for the next glyph and for the caller.
                    const MD_RECT savedClip = MemImgClipRect;
                    const uint32_t savedBright = MemImgBright;
                    MemImgSetClipRect(&clip);
                    MemImgSetBright(uint32_t(color.r << 16 | color.g << 8 | color.b));
                    const int px = int(P), qy = int(Q);
                    MemImgBlit(a.target, &graph->memImg, int(X0) + px + g->drawX, int(Y0) + qy + g->drawY, 2, nullptr);
                    MemImgSetClipRect(&savedClip);
                    MemImgSetBright(savedBright);
                }
            } else if (softRoad) {
                const int px = int(P), qy = int(Q);
                if (a.vertical) {
                    // The glyph's top is on the right, so its right side is found first and the
                    // left follows from the glyph height. Later lines lie further left by qy.
                    const int right = int(X0) + f->height - g->drawY - qy;
                    DrawSoftGlyph(f, g, writer, right - g->height, int(Y0) + px + g->drawX, 1, clip);
                } else {
                    DrawSoftGlyph(f, g, writer, int(X0) + px + g->drawX, int(Y0) + qy + g->drawY, 0, clip);
                }
            } else {
                tex.Draw(g, int(P), int(Q), f->height);
            }
        }
        if (code == 10) {
            Q += pitch;
            // A line feed starts the next line and adds no width, although its glyph was looked
            // up.
            P = 0.0;
        } else {
            // A character without a glyph still advances by the font's spacing.
            P += (g ? g->addX + f->space : f->space) * A;
        }
        // A cached glyph carries its own short run of pairs; without a glyph the whole table is
        // searched, hence the test of the first code as well. Image glyphs are not kerned.
        if (f->kerningPairCount && i + 1 < count) {
            const FONT_KERNING_PAIR *k = g && !g->isImage ? g->kerning : nullptr;
            uint32_t n = g && !g->isImage ? g->kerningCount : 0;
            if (!g) {
                k = f->kerningPairs;
                n = f->kerningPairCount;
            }
            for (uint32_t j = 0; k && j < n; ++j)
                if (k[j].first == int32_t(code) && k[j].second == int32_t(codes[i + 1])) {
                    P += k[j].amount * A;
                    break;
                }
        }
        // The maximum is needed because a line feed resets P. With advances of 10, "AB" and "C" on
        // two lines give P 10, 20, 0, 10 and W 20.
        W = std::max(W, P);
    }
    if (changeBright) {
        // The caller's bright was replaced by glyph colours and is put back from the value read at
        // the start.
        SetBright(bright);
        if (blendGraph > 0) SetBlendGraphWithBorder(blendGraph, blendBorder, blendRange);
    }
    const int extent = int(Q + pitch);
    if (size) {
        size[0] = a.vertical ? extent : int(W);
        size[1] = a.vertical ? int(W) : extent;
    }
    FreeLibMemory(heap);
    return int(W);
}

}  // namespace

// ---- Entry points --------------------------------------------------------------------------------

namespace {

// Drawing logs an unknown handle; measuring uses GetFontHandleData directly and just returns -1.
FONT_HANDLE_DATA *LookUpForDraw(int handle) {
    FONT_HANDLE_DATA *f = GetFontHandleData(handle);
    if (!f) WriteLogUtf16(u"フォントハンドル値が異常です\n");
    return f;
}

int CountUnits(const char16_t *text) {
    int n = 0;
    while (text[n]) ++n;
    return n;
}

// The base for every request: measuring, as mode stays 0, with whole pixel coordinates, no scaling
// and no rotation. Callers change what they need.
FONT_RENDER_ARGS BaseArgs(const char16_t *text, int length, unsigned color, unsigned edgeColor, int vertical) {
    FONT_RENDER_ARGS a = {};
    a.text = text;
    a.length = length;
    a.color = color;
    a.edgeColor = edgeColor;
    a.vertical = vertical;
    a.scaleX = a.scaleY = 1.0;
    a.integerCoords = 1;
    return a;
}

MEMIMG *SoftTarget() { return g_GraphicsState.softwareTarget; }

// Draws the text into the work image (with alpha for anti-aliased fonts) at its top-left corner.
// Out: the work image, the text size, the saved clip and bright.
struct WorkImageState {
    MEMIMG *work;
    int size[2];
    MD_RECT savedClip;
    uint32_t savedBright;
};

// Returns the value to fill the work image with so that its background does not show. Anti-aliased
// text uses alpha and needs 0. Other text needs a colour key equal to neither of its colours, or
// parts of the glyphs would vanish: key 0x00FF00 with green text becomes 0x00FF01. As two values
// at most are ruled out, the loop soon ends.
uint32_t PickTransparent(MEMIMG *work, bool aa, unsigned color, unsigned edgeColor) {
    if (aa) return 0;
    uint32_t key = work->base->colorKey;
    const uint32_t mask = work->base->colorFormat->bytesPerPixel == 2 ? 0xFFFF : 0xFFFFFF;
    while ((key & mask) == (color & mask) || (key & mask) == (edgeColor & mask)) key = (key + 1) & mask;
    work->base->colorKey = key;
    work->base->useColorKey = 1;
    // The run table was built for the old key, so it has to be made again.
    work->base->runTableValid = 0;
    return key;
}

// On success the MEMIMG clip and bright are changed, and the caller must put them back from st. On
// -1 neither has been touched.
int RenderStringToWorkImage(FONT_HANDLE_DATA *f, const char16_t *text, int length, unsigned color, unsigned edgeColor,
                            int vertical, WorkImageState *st) {
    FONT_RENDER_ARGS m = BaseArgs(text, length, color, edgeColor, vertical);
    m.sizeOut = st->size;
    RenderFontString(f, m);
    const bool aa = FontIsAntialiased(f);
    st->work = &g_GraphicsState.auxImage[aa ? 1 : 0];
    st->savedClip = MemImgClipRect;
    st->savedBright = MemImgBright;
    if (!MemImgIsValid(st->work)) return -1;
    // Four pixels more than the measured size are cleared and open for drawing, as far as the work
    // image reaches.
    MD_RECT r = {0, 0, st->size[0] + 4, st->size[1] + 4};
    const MD_RECT screen = {0, 0, st->work->width, st->work->height};
    ClipRectToRect(&r, &screen);
    MemImgSetClipRect(&r);
    const uint32_t key = PickTransparent(st->work, aa, color, edgeColor);
    MemImgFillRect(st->work, &r, key);
    FONT_RENDER_ARGS d = BaseArgs(text, length, color, edgeColor, vertical);
    d.mode = 1;
    // The first line of vertical text is the rightmost, so the origin moves right by the width of
    // the other lines: a size of 60 with height 30 gives x 30.
    d.x = vertical ? st->size[0] - f->height : 0;
    d.target = st->work;
    d.clip = &r;
    RenderFontString(f, d);
    // The text pixels already contain the draw bright, so the blit that follows must not apply it
    // a second time.
    MemImgSetBright(0xFFFFFF);
    return 0;
}

void RestoreWork(const WorkImageState &st) {
    MemImgSetClipRect(&st.savedClip);
    MemImgSetBright(st.savedBright);
}

// Draws unscaled text from a memory cache, directly into the target where pixels can simply be
// replaced, and otherwise through the work image.
int DrawSoftPlain(FONT_HANDLE_DATA *f, int x, int y, const char16_t *text, int length, unsigned color, unsigned edgeColor,
                  int vertical) {
    MEMIMG *target = SoftTarget();
    if (!target || !MemImgIsValid(target)) return -1;
    const bool aa = FontIsAntialiased(f);
    const MD_RECT area = g_GraphicsState.draw.drawArea;
    // Without anti-aliasing, and with no blending or blending at the full 255, every glyph pixel
    // is opaque. Writing them straight to the target gives the result without the work image.
    if (!aa && (MemImgBlendMode == 0 || (MemImgBlendMode == 1 && MemImgBlendParam == 255))) {
        FONT_RENDER_ARGS d = BaseArgs(text, length, color, edgeColor, vertical);
        d.mode = 1;
        d.x = x;
        d.y = y;
        d.target = target;
        // The pixel writer does not check bounds, so the draw area is also cut to the size of the
        // target.
        MD_RECT clip = area;
        const MD_RECT view = {0, 0, target->width, target->height};
        ClipRectToRect(&clip, &view);
        d.clip = &clip;
        return RenderFontString(f, d);
    }
    WorkImageState st = {};
    FONT_RENDER_ARGS m = BaseArgs(text, length, color, edgeColor, vertical);
    m.sizeOut = st.size;
    RenderFontString(f, m);
    st.work = &g_GraphicsState.auxImage[aa ? 1 : 0];
    st.savedClip = MemImgClipRect;
    st.savedBright = MemImgBright;
    if (!MemImgIsValid(st.work)) return -1;
    // Slanted glyphs can reach past the measured width, so italic fonts get half a cell more: 16
    // pixels for a side of 32.
    const int w = st.size[0] + (f->italic ? f->maxWidth / 2 : 0), h = st.size[1];
    MD_RECT r = {0, 0, w, h};
    const MD_RECT screen = {0, 0, st.work->width, st.work->height};
    ClipRectToRect(&r, &screen);
    // This returns before the clip and bright are changed, so there is nothing to restore.
    if (r.right <= 0 || r.bottom <= 0) return 0;
    MemImgSetClipRect(&r);
    const uint32_t key = PickTransparent(st.work, aa, color, edgeColor);
    MemImgFillRect(st.work, &r, key);
    FONT_RENDER_ARGS d = BaseArgs(text, length, color, edgeColor, vertical);
    d.mode = 1;
    d.target = st.work;
    d.clip = &r;
    RenderFontString(f, d);
    MemImgSetBright(0xFFFFFF);
    MD_RECT dst = {x, y, x + w, y + h};
    // The work image had its own clip, so the caller's saved one is applied to the text's place on
    // the target.
    ClipRectToRect(&dst, &st.savedClip);
    MemImgSetClipRect(&dst);
    MEMIMG view = {};
    // The view limits the blit to the part of the work image that was cleared and drawn.
    MemImgMakeView(&view, st.work, 0, 0, r.right, r.bottom);
    MemImgBlit(target, &view, x, y, 2, g_GraphicsState.softwareBlendImage);
    MemImgRelease(&view);
    RestoreWork(st);
    return st.size[0];
}

// The common steps of the drawing entries; body runs the road's draw.
template <typename Body> int RunDraw(const char16_t *text, int length, int handle, Body body) {
    if (!text || length == 0 || !text[0] || g_GraphicsState.draw.drawingOff) return 0;
    WaitWhileInactive();
    FONT_HANDLE_DATA *f = LookUpForDraw(handle);
    if (!f) return -1;
    if (g_GraphicsState.hardwareActive && !g_GraphicsState.softwareOnlyRequested) BeginDraw2D();
    if (length < 0) length = CountUnits(text);
    // Masking is done here just for fonts with a memory cache; fonts with a cache texture go
    // straight to the body.
    if (f->textureCache || !IsMaskDrawingOn()) return body(f, length);
    const MD_RECT area = g_GraphicsState.draw.drawArea;
    BeginMaskedDraw(area);
    const int result = body(f, length);
    // Closes the masked draw with the same area it was opened with, even when the body failed.
    EndMaskedDraw(area);
    return result;
}

// Holds a text converted to UTF-16 for the length of one call. text may point into the object
// itself and the destructor frees the heap part, so it must outlive the draw and must not be
// copied.
struct Utf16Text {
    char16_t stack[512];
    char16_t *heap = nullptr;
    char16_t *text = nullptr;
    int length = 0;
    bool Convert(const char *src, int format) {
        if (!src) return false;
        const int units = int(std::strlen(src));
        char16_t *buffer = stack;
        size_t bytes = sizeof stack;
        // Short texts stay in the stack buffer, with a few units to spare for the terminator.
        // Longer ones get two units per source byte plus 32: 600 bytes lead to 2464 bytes, or 1232
        // units.
        if (units >= 505) {
            bytes = size_t(units) * 2 + 32;
            heap = static_cast<char16_t *>(AllocLibMemory(bytes * 2, __FILE__, __LINE__));
            if (!heap) return false;
            buffer = heap;
            bytes *= 2;
        }
        ConvertStringCharCode(src, -1, format, buffer, bytes, CHAR_CODE_FORMAT_UTF16LE);
        text = buffer;
        length = CountUnits(buffer);
        return true;
    }
    ~Utf16Text() { FreeLibMemory(heap); }
};

}  // namespace

int DrawStringWithFontW(int x, int y, const char16_t *text, int length, unsigned color, int handle,
                        unsigned edgeColor, int vertical) {
    return RunDraw(text, length, handle, [&](FONT_HANDLE_DATA *f, int n) {
        if (!f->textureCache) return DrawSoftPlain(f, x, y, text, n, color, edgeColor, vertical);
        // The texture may have been deleted since the last draw, so it is renewed before the
        // glyphs are looked up.
        if (EnsureFontCacheTexture(f) < 0) return -1;
        FONT_RENDER_ARGS d = BaseArgs(text, n, color, edgeColor, vertical);
        d.mode = 1;
        d.x = x;
        d.y = y;
        return RenderFontString(f, d);
    });
}

// A font with a cache texture scales each glyph as it is drawn. A memory-cache font draws unscaled
// text into the work image and stretches that, at whole pixel positions.
int DrawStringScaledWithFontFW(float x, float y, double scaleX, double scaleY, const char16_t *text, int length,
                               unsigned color, int handle, unsigned edgeColor, int vertical) {
    return RunDraw(text, length, handle, [&](FONT_HANDLE_DATA *f, int n) {
        if (f->textureCache) {
            if (EnsureFontCacheTexture(f) < 0) return -1;
            FONT_RENDER_ARGS d = BaseArgs(text, n, color, edgeColor, vertical);
            d.mode = 1;
            d.xf = x;
            d.yf = y;
            d.integerCoords = 0;
            d.scaleFlag = 1;
            d.scaleX = scaleX;
            d.scaleY = scaleY;
            return RenderFontString(f, d);
        }
        MEMIMG *target = SoftTarget();
        WorkImageState st = {};
        if (!target || RenderStringToWorkImage(f, text, n, color, edgeColor, vertical, &st) < 0) return -1;
        const int ix = int(x), iy = int(y);
        // x refers to the first, rightmost line of vertical text, so the image starts further left
        // by the scaled width of the other lines: width 60, height 30 and scale 2 move it 60
        // pixels.
        const int left = vertical ? int(ix - (st.size[0] - f->height) * scaleX) : ix;
        MD_RECT dst = {left, iy, int(left + st.size[0] * scaleX), int(iy + st.size[1] * scaleY)};
        ClipRectToRect(&dst, &st.savedClip);
        MemImgSetClipRect(&dst);
        // The whole work image is stretched so the scale stays exact, and the clip set just before
        // cuts the result down to the text.
        const MD_RECT stretch = {left, iy, int(left + (st.work->width) * scaleX) + 3,
                                 int(iy + (st.work->height) * scaleY) + 3};
        MemImgBlitStretched(target, st.work, &stretch, 2, g_GraphicsState.softwareBlendImage);
        RestoreWork(st);
        return st.size[0];
    });
}

int DrawStringScaledWithFontW(int x, int y, double scaleX, double scaleY, const char16_t *text, int length,
                              unsigned color, int handle, unsigned edgeColor, int vertical) {
    return DrawStringScaledWithFontFW(float(x), float(y), scaleX, scaleY, text, length, color, handle, edgeColor,
                                      vertical);
}

// The centre is a point in unscaled text coordinates that lands on (x, y), and the angle is in
// radians. Fonts with a cache texture rotate each glyph; the others rotate the finished work
// image.
int DrawStringRotatedWithFontW(int x, int y, double scaleX, double scaleY, float centerX, float centerY,
                               double angle, unsigned color, int handle, unsigned edgeColor, int vertical,
                               const char16_t *text, int length) {
    return RunDraw(text, length, handle, [&](FONT_HANDLE_DATA *f, int n) {
        if (f->textureCache) {
            if (EnsureFontCacheTexture(f) < 0) return -1;
            FONT_RENDER_ARGS d = BaseArgs(text, n, color, edgeColor, vertical);
            d.mode = 1;
            d.x = x;
            d.y = y;
            d.scaleFlag = 1;
            d.scaleX = scaleX;
            d.scaleY = scaleY;
            d.rotateFlag = 1;
            d.centerX = centerX;
            d.centerY = centerY;
            d.angle = angle;
            return RenderFontString(f, d);
        }
        MEMIMG *target = SoftTarget();
        WorkImageState st = {};
        if (!target || RenderStringToWorkImage(f, text, n, color, edgeColor, vertical, &st) < 0) return -1;
        MEMIMG view = {};
        // A text larger than the work image was cut when drawn, so the view must not reach past
        // it.
        const int w = std::min(st.size[0], st.work->width), h = std::min(st.size[1], st.work->height);
        MemImgMakeView(&view, st.work, 0, 0, w, h);
        // The clip of the work image is no longer needed; the transformed image is cut by the
        // caller's clip.
        MemImgSetClipRect(&st.savedClip);
        if (angle != 0.0) {
            // The rotating blit is given the place of the image's middle, so the middle's offset
            // from the centre is scaled and rotated first. For 100x20, centre (0, 0), scale 1 and
            // a quarter turn, u is 50 and v is 10, giving (x - 10, y + 50).
            const double u = (w / 2.0 - centerX) * scaleX, v = (h / 2.0 - centerY) * scaleY;
            const int cx = int(std::lround(x + u * std::cos(angle) - v * std::sin(angle)));
            const int cy = int(std::lround(y + u * std::sin(angle) + v * std::cos(angle)));
            MemImgBlitRotated(target, &view, cx, cy, float(angle), float(scaleX), float(scaleY), 2, 0, 0,
                              g_GraphicsState.softwareBlendImage);
        } else if (scaleX != 1.0 || scaleY != 1.0) {
            // Without an angle the plain stretch is enough, and the centre just moves the top-left
            // corner back by its scaled offset.
            const int l = int(x - scaleX * centerX), t = int(y - scaleY * centerY);
            const MD_RECT r = {l, t, int(l + w * scaleX), int(t + h * scaleY)};
            MemImgBlitStretched(target, &view, &r, 2, g_GraphicsState.softwareBlendImage);
        } else {
            MemImgBlit(target, &view, int(x - centerX), int(y - centerY), 2, g_GraphicsState.softwareBlendImage);
        }
        MemImgRelease(&view);
        // The clip was restored before the blit, so just the bright is left to put back.
        MemImgSetBright(st.savedBright);
        return st.size[0];
    });
}

// The text is read in the font's own code format, so an invalid handle fails here, before any
// conversion. Null text gives -1 as well, unlike the UTF-16 form, which returns 0 for it.
int DrawStringWithFont(int x, int y, const char *text, unsigned color, int handle, unsigned edgeColor, int vertical) {
    const int format = GetFontCharCodeFormat(handle);
    Utf16Text t;
    if (format < 0 || !t.Convert(text, format)) return -1;
    return DrawStringWithFontW(x, y, t.text, t.length, color, handle, edgeColor, vertical);
}

int DrawStringDefaultFont(int x, int y, const char *text, unsigned color, unsigned edgeColor) {
    return DrawStringWithFont(x, y, text, color, DEFAULT_FONT_HANDLE, edgeColor, 0);
}

int DrawFormattedString(int x, int y, unsigned color, const char *format, ...) {
    const int codeFormat = GetFontCharCodeFormat(DEFAULT_FONT_HANDLE);
    if (codeFormat < 0) return -1;
    char buffer[2048];
    va_list args;
    va_start(args, format);
    const int unit = GetCodeUnitBytes(codeFormat) > 0 ? GetCodeUnitBytes(codeFormat) : 1;
    // The capacity is passed in code units and not bytes: 2048 for one-byte formats, 1024 for
    // two-byte ones.
    FormatStringEnc(codeFormat, 0, codeFormat, GetCurrentWideCharCodeFormat(), buffer, sizeof buffer / unit, format,
                    args);
    va_end(args);
    return DrawStringWithFont(x, y, buffer, color, DEFAULT_FONT_HANDLE, 0, 0);
}

int DrawStringScaledWithFontF(float x, float y, double scaleX, double scaleY, const char *text, unsigned color,
                              int handle, unsigned edgeColor, int vertical) {
    const int format = GetFontCharCodeFormat(handle);
    Utf16Text t;
    if (format < 0 || !t.Convert(text, format)) return -1;
    return DrawStringScaledWithFontFW(x, y, scaleX, scaleY, t.text, t.length, color, handle, edgeColor, vertical);
}

int DrawStringRotatedWithFont(int x, int y, double scaleX, double scaleY, float centerX, float centerY, double angle,
                              unsigned color, int handle, unsigned edgeColor, int vertical, const char *text) {
    const int format = GetFontCharCodeFormat(handle);
    Utf16Text t;
    if (format < 0 || !t.Convert(text, format)) return -1;
    return DrawStringRotatedWithFontW(x, y, scaleX, scaleY, centerX, centerY, angle, color, handle, edgeColor,
                                      vertical, t.text, t.length);
}

int MeasureStringWidthW(const char16_t *text, int length, int limit, int handle, int vertical) {
    return MeasureStringWidthScaledW(1.0, text, length, limit, handle, vertical);
}

// Returns the longest line in pixels. Measuring walks the text just as drawing does, so it also
// fills the glyph cache.
int MeasureStringWidthScaledW(double scaleX, const char16_t *text, int length, int limit, int handle, int vertical) {
    FONT_HANDLE_DATA *f = GetFontHandleData(handle);
    if (!f || !text) return -1;
    // A memory-cache font cannot be measured at a scale, because the software road refuses scaled
    // requests.
    if (scaleX != 1.0 && !f->textureCache) return -1;
    // A length of 0 means up to the terminator, or up to limit units if limit is not negative. A
    // negative length is passed on, and the renderer counts the whole text.
    if (length == 0) {
        while (text[length] && (limit < 0 || length < limit)) ++length;
    }
    FONT_RENDER_ARGS m = BaseArgs(text, length, 0, 0, vertical);
    if (scaleX != 1.0) {
        m.scaleFlag = 1;
        m.scaleX = scaleX;
    }
    return RenderFontString(f, m);
}

// Measures the first count code units of the text, or all of it when count is negative or larger
// than the text.
int MeasureStringWidth(const char *text, int count, int handle, int vertical) {
    const int format = GetFontCharCodeFormat(handle);
    if (format < 0 || !text) return -1;
    const int unit = GetCodeUnitBytes(format) > 0 ? GetCodeUnitBytes(format) : 1;
    size_t bytes = std::strlen(text);
    // The count is turned into bytes with the unit size of the format: 3 units of a two-byte
    // format are 6 bytes.
    if (count >= 0 && size_t(count) * unit < bytes) bytes = size_t(count) * unit;
    char stack[512];
    char *copy = bytes + 4 <= sizeof stack ? stack : static_cast<char *>(AllocLibMemory(bytes + 4, __FILE__, __LINE__));
    if (!copy) return -1;
    std::memcpy(copy, text, bytes);
    // The cut copy needs its own terminator, and four zero bytes end it for units of up to four
    // bytes.
    std::memset(copy + bytes, 0, 4);
    Utf16Text t;
    const bool ok = t.Convert(copy, format);
    if (copy != stack) FreeLibMemory(copy);
    if (!ok) return -1;
    return MeasureStringWidthW(t.text, t.length > 0 ? t.length : 0, -1, handle, vertical) ;
}

int MeasureStringWidthDefaultFont(const char *text, int count, int vertical) {
    return MeasureStringWidth(text, count, DEFAULT_FONT_HANDLE, vertical);
}
