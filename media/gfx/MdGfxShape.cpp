// Shape drawing: boxes, lines of any thickness, circles and ovals, triangles and caller-supplied
// vertex lists, each through the common draw-call path to the back end or the software renderer.
#include "MdGfx.h"
#include "MdGraphMovie.h"

#include "MdMemory.h"
#include "MdMask.h"
#include "MdGfxDrawPath.h"

#include <cmath>
#include <initializer_list>

namespace {

// Draws untextured shapes and 2-D vertex lists on either the hardware or the software path. A call
// typically leaves early if the draw area is empty, runs Enter, and then hands RunDrawBracket two
// callables: one gives the rectangle the shape may touch, the other picks the platform or the
// MemImg function. Thick slanted lines go straight to a filled quadrangle instead.
// DrawVertexList2D shares one growing buffer, s_vertexBuffer, for vertices that need brightness or
// blend strength worked in, so its contents last only until the next such call.
VTX2D_TEX *s_vertexBuffer = nullptr;
size_t s_vertexBufferCount = 0;

} // namespace

// Pointer and count are reset together, so the next list that needs the buffer sees a capacity of
// 0 and allocates again.
void FreeVertexListBuffer() {
    FreeLibMemory(s_vertexBuffer);
    s_vertexBuffer = nullptr;
    s_vertexBufferCount = 0;
}

// The format of drawing colours: 32-bit XRGB while hardware draws, else the software screen's.
static const COLOR_FORMAT *ScreenColorFormat() {
    return MemImgGetColorData(g_GraphicsState.hardwareActive ? 1 : MemImgScreenFormat, 0, 0);
}

uint32_t PackScreenColor(int red, int green, int blue) {
    // Alpha is passed as 255, so a format with an alpha channel gets an opaque colour.
    return PackColorCode(ScreenColorFormat(), red, green, blue, 255);
}

int UnpackScreenColor(uint32_t color, int *red, int *green, int *blue) {
    return UnpackColorCode(ScreenColorFormat(), color, red, green, blue, nullptr);
}

namespace {

int64_t Min4(int64_t a, int64_t b) { return a < b ? a : b; }
int64_t Max4(int64_t a, int64_t b) { return a > b ? a : b; }

// Corners arrive in 64 bits so that callers can add margins to extreme coordinates without
// wrapping; they are brought back to int first and then limited to the draw area.
MD_RECT Box(int64_t l, int64_t t, int64_t r, int64_t b) {
    return ClampToDrawArea(MD_RECT{ClampToInt(l), ClampToInt(t), ClampToInt(r), ClampToInt(b)});
}

// The entry of the common path: the active wait and the 2-D mode.
void Enter() {
    // The wait comes before the path is tested and 2-D mode is begun. BeginDraw2D is needed only
    // on the hardware path, and only when the 2-D projection is not already current.
    GfxActiveWait();
    if (GfxHardwarePath() && !g_GraphicsState.draw.projection2DCurrent) BeginDraw2D();
}

// True when hardware drawing is asked for blend mode 3 but the device reports no support for
// subtraction. RunDrawBracket receives this as its first argument.
bool Emulate() { return GfxHardwarePath() && g_GraphicsState.draw.blendMode == 3 && !g_GraphicsState.caps.blendSubtractSupported; }

template <typename RectFn, typename Dispatch> int ShapeBracket(RectFn rectFn, Dispatch dispatch) {
    return RunDrawBracket(Emulate(), rectFn, dispatch);
}

} // namespace

int DrawBoxShape(int x1, int y1, int x2, int y2, uint32_t color, int fill) {
    return fill ? DrawFillBoxShape(x1, y1, x2, y2, color) : DrawBoxOutlineShape(x1, y1, x2, y2, color);
}

namespace {
// A box given by two corners in any order: the bracket covers the ordered rectangle.
template <typename Hardware, typename Software>
int BoxShape(int x1, int y1, int x2, int y2, Hardware hardware, Software software) {
    if (g_GraphicsState.draw.drawAreaEmpty) return 0;
    Enter();
    // Only the bracket's rectangle is put in order; the drawing functions get the corners as the
    // caller gave them.
    return ShapeBracket([&] { return Box(Min4(x1, x2), Min4(y1, y2), Max4(x1, x2), Max4(y1, y2)); },
                        [&] { return GfxHardwarePath() ? hardware() : software(); });
}
} // namespace

int DrawFillBoxShape(int x1, int y1, int x2, int y2, uint32_t color) {
    return BoxShape(
        x1, y1, x2, y2, [&] { return FillBox_Platform(x1, y1, x2, y2, color); },
        [&] { return DrawFillBoxShape_MemImg(x1, y1, x2, y2, color); });
}

int DrawBoxOutlineShape(int x1, int y1, int x2, int y2, uint32_t color) {
    return BoxShape(
        x1, y1, x2, y2, [&] { return DrawBoxOutline_Platform(x1, y1, x2, y2, color); },
        [&] { return DrawBoxOutlineShape_MemImg(x1, y1, x2, y2, color); });
}

int DrawLineShape(int x1, int y1, int x2, int y2, uint32_t color, int thickness) {
    // DrawThickLine sends thicknesses of 1 or less back here as exactly 1, so the two functions
    // cannot call each other endlessly.
    if (thickness > 1) return DrawThickLine(x1, y1, x2, y2, color, thickness);
    if (g_GraphicsState.draw.drawAreaEmpty) return 0;
    Enter();
    const int64_t t = thickness;
    return ShapeBracket(
        [&] { return Box(Min4(x1, x2) - t, Min4(y1, y2) - t, Max4(x1, x2) + t + 1, Max4(y1, y2) + t + 1); },
        [&] {
            if (GfxHardwarePath()) return DrawLineShape_Platform(x1, y1, x2, y2, color);
            return DrawLineShape_MemImg(x1, y1, x2, y2, color);
        });
}

int DrawThickLine(int x1, int y1, int x2, int y2, uint32_t color, int thickness) {
    if (thickness <= 1) return DrawLineShape(x1, y1, x2, y2, color, 1);
    const int h = thickness / 2;
    if (thickness % 2 == 1) {
        // Upright and level lines of odd thickness are exact boxes. With thickness 5, h is 2, so
        // x1 = 10 fills from 8 up to 13, five columns centred on 10. Even thicknesses have no
        // centre column and take the quadrangle below.
        if (x1 == x2) return DrawFillBoxShape(ClampToInt(int64_t(x1) - h), y1, ClampToInt(int64_t(x1) + thickness - h), y2, color);
        if (y1 == y2) return DrawFillBoxShape(x1, ClampToInt(int64_t(y1) - h), x2, ClampToInt(int64_t(y1) + thickness - h), color);
    }
    if (g_GraphicsState.draw.drawAreaEmpty) return 0;
    Enter();
    const float dx = float(x1) - float(x2), dy = float(y2) - float(y1);
    const float length = std::sqrt(dx * dx + dy * dy);
    // A line without length has no direction to widen: like the odd-thickness forms, it draws nothing.
    if (!(length > 0.0f)) return 0;
    // (ox, oy) is half the thickness at right angles to the line; dx and dy are subtracted in
    // opposite orders to get that turn. From (0, 0) to (10, 0) with thickness 4, dx = -10 and k =
    // 0.2, so the offset is (0, -2) and the corners are (0, -2), (10, -2), (10, 2), (0, 2).
    const float k = float(thickness) * 0.5f / length, ox = k * dy, oy = k * dx;
    const float ax = float(x1) + ox, ay = float(y1) + oy, bx = float(x2) + ox, by = float(y2) + oy;
    const float cx = float(x2) - ox, cy = float(y2) - oy, ex = float(x1) - ox, ey = float(y1) - oy;
    if (GfxHardwarePath()) return DrawQuadrangle_Platform(ax, ay, bx, by, cx, cy, ex, ey, color, 1);
    // The software quadrangle takes whole pixels, so its corners lose their fractions here, while
    // the hardware call keeps them.
    auto T = [](float v) { return TruncToInt(v); };
    return DrawFilledQuad_MemImg(T(ax), T(ay), T(bx), T(by), T(cx), T(cy), T(ex), T(ey), color, 1);
}

namespace {

// Circles and ovals: the destination rectangle grows by the outline's outward half thickness.
int DrawRoundShape(int cx, int cy, int rx, int ry, uint32_t color, int fill, int thickness, bool circle) {
    if (g_GraphicsState.draw.drawAreaEmpty) return 0;
    Enter();
    // A circle may have radius 0, but an oval needs both radii positive. Rejected sizes return 0,
    // as if there were nothing to draw.
    if (circle ? rx < 0 : rx <= 0 || ry <= 0) return 0;
    // Centre 50, radius 10 and thickness 5 give d = 2 and a rectangle from 37 to 63, which
    // includes one spare pixel on each side.
    const int64_t d = thickness > 1 ? thickness / 2 : 0;
    return ShapeBracket(
        [&] { return Box(int64_t(cx) - rx - d - 1, int64_t(cy) - ry - d - 1, int64_t(cx) + rx + d + 1, int64_t(cy) + ry + d + 1); },
        [&] {
            const bool hw = GfxHardwarePath();
            // fill matters only up to thickness 1; a thicker shape is drawn as a ring whatever
            // fill says.
            if (thickness <= 1) {
                if (circle)
                    return hw ? G_D3D_DrawCircle(cx, cy, rx, color, fill, 0, 0)
                              : DrawCircleShape_MemImg(cx, cy, rx, color, fill, 0, 0);
                return hw ? DrawOval_Platform(cx, cy, rx, ry, color, fill, 0, 0)
                          : DrawOvalShape_MemImg(cx, cy, rx, ry, color, fill, 0, 0);
            }
            if (circle)
                return hw ? DrawThickCircle_Platform(cx, cy, rx, color, thickness)
                          : DrawThickCircle_MemImg(cx, cy, rx, color, thickness);
            return hw ? DrawThickOval_Platform(cx, cy, rx, ry, color, thickness)
                      : DrawThickOval_MemImg(cx, cy, rx, ry, color, thickness);
        });
}

} // namespace

int DrawCircleShape(int cx, int cy, int radius, uint32_t color, int fill, int thickness) {
    return DrawRoundShape(cx, cy, radius, radius, color, fill, thickness, true);
}

int DrawOvalShape(int cx, int cy, int radiusX, int radiusY, uint32_t color, int fill, int thickness) {
    return DrawRoundShape(cx, cy, radiusX, radiusY, color, fill, thickness, false);
}

int DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t color, int fill) {
    if (g_GraphicsState.draw.drawAreaEmpty) return 0;
    Enter();
    return ShapeBracket(
        [&] {
            // The maxima start at 0, so they do not go below it: x values of -30, -20 and -10 give
            // minX = -30 and maxX = 0. The rectangle can be larger than the triangle before Box
            // limits it to the draw area.
            int64_t minX = 0xFFFFFF, minY = 0xFFFFFF, maxX = 0, maxY = 0;
            for (int64_t v : {x1, x2, x3}) minX = Min4(minX, v), maxX = Max4(maxX, v);
            for (int64_t v : {y1, y2, y3}) minY = Min4(minY, v), maxY = Max4(maxY, v);
            return Box(minX, minY, maxX, maxY);
        },
        [&] {
            if (GfxHardwarePath()) return DrawTriangleShape_Platform(x1, y1, x2, y2, x3, y3, color, fill);
            return DrawTriangleShape_MemImg(x1, y1, x2, y2, x3, y3, color, fill);
        });
}

int DrawVertexList2D(const VTX2D_TEX *vertices, int count, int primitiveType, int graph, int trans) {
    GfxActiveWait();
    GRAPH_RECORD *g = nullptr;
    bool drawable;
    // A graph of -5 means no texture: g stays null and only the hardware path draws. Otherwise the
    // graph must exist and pass IsTextureGraph to be drawn, and a movie behind it is updated first
    // so that the list uses its current picture.
    if (graph == -5) {
        drawable = GfxHardwarePath();
    } else {
        g = GetGraphRecord(graph, 0);
        if (!g) return -1;
        drawable = IsTextureGraph(g);
        if (g->source->movieHandle >= 0) UpdateGraphMovie(g->source->movieHandle);
    }
    if (count < 0 || (count > 0 && !vertices)) return -1;
    const VTX2D_TEX *list = vertices;
    const uint32_t bright = g_GraphicsState.draw.bright & 0xFFFFFF;
    // The caller's vertices are const, so they are copied only if something would change:
    // brightness other than white, or a blend mode whose parameter is not 255. Otherwise the list
    // is passed on without a copy.
    if (count > 0 && (bright != 0xFFFFFF || (g_GraphicsState.draw.blendMode != 0 && g_GraphicsState.draw.blendParam != 255))) {
        // The buffer only grows. Its count is raised after the allocation has succeeded, so a
        // failure leaves a null pointer with a capacity of 0.
        if (s_vertexBufferCount < size_t(count)) {
            FreeVertexListBuffer();
            s_vertexBuffer = static_cast<VTX2D_TEX *>(AllocLibMemory(sizeof(VTX2D_TEX) * size_t(count), "MdGfx", __LINE__));
            if (!s_vertexBuffer) return -1;
            s_vertexBufferCount = size_t(count);
        }
        // Brightness holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 0xFF8000
        // gives 255, 128 and 0.
        const int r = int(bright >> 16) & 255, gr = int(bright >> 8) & 255, b = int(bright) & 255;
        for (int i = 0; i < count; ++i) {
            VTX2D_TEX v = vertices[i];
            v.blue = uint8_t(MemImgMulTable[b][v.blue]);
            v.green = uint8_t(MemImgMulTable[gr][v.green]);
            v.red = uint8_t(MemImgMulTable[r][v.red]);
            // Without blending the vertex keeps its own alpha; with it, the blend parameter scales
            // that alpha.
            if (g_GraphicsState.draw.blendMode != 0) v.alpha = uint8_t(MemImgMulTable[g_GraphicsState.draw.blendParam][v.alpha]);
            s_vertexBuffer[i] = v;
        }
        list = s_vertexBuffer;
    }
    if (GfxHardwarePath() && !g_GraphicsState.draw.projection2DCurrent) BeginDraw2D();
    // The vertices are not measured: the bracket covers the whole draw area. A list that is not
    // drawable still passes through the bracket and returns 0.
    return ShapeBracket([&] { return g_GraphicsState.draw.drawArea; },
                        [&] { return drawable ? DrawVertexList2D_Platform(list, count, primitiveType, g, trans) : 0; });
}
