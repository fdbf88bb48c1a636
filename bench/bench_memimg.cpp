// The software renderer against pixman on a 640 x 480 32-bit screen, in the same run.
// Shapes: filled boxes and horizontal lines in blend modes 0 (store), 1 (alpha) and 2 (add); pixman
// fills the same rectangles with SRC, OVER and ADD of a solid colour, one call per rectangle as the
// renderer is called. A filled circle of radius 200: pixman fills the disc's rows (taken from the
// pixels the renderer draws) in one call, as the renderer draws the disc in one. Diagonal lines
// have no peer (pixman draws no aliased line; it would fill a one-pixel rectangle per pixel): their
// yardstick is a bare loop ("/Bare", an overhead figure), the same walk of the same lines in plain
// C++ with the same per-pixel store, blend or add.
// Blits: 32 x 32 colour-keyed sprites and a 640 x 480 picture in modes 0 and 1 (parameter 128), and a
// 2x nearest stretch of a 320 x 240 picture; pixman composites the same (sprites as a8r8g8b8 with
// alpha 0 or 255, OVER with a solid 50% mask for mode 1, a 0.5 nearest transform for the stretch).
// Alpha sprites: 32 x 32 chips of a sheet with alpha (an opaque disc, a soft rim, clear corners), as
// characters are drawn, in modes 0 and 1; pixman composites the same chips OVER (mode 1 with the mask).
// Rotated blits: a 256 x 256 picture turned by 0, 30 and 45 degrees at scales 0.5 to 2 about the
// screen's centre, and textured quadrilaterals (a turned, sheared parallelogram), in modes 0, 1
// (parameter 128) and 2; pixman composites the same box through the inverse affine transform with
// nearest sampling: SRC, OVER with a solid 50% mask, ADD. Each side counts the pixels it writes:
// ours those inside the turned picture (found by drawing it over two backgrounds), pixman's the
// whole box it composites.
// --kernel_path=Scalar|Sse2|Avx2 runs the renderer on that kernel path (default: the best available).
#include "BenchRatio.h"

#include "MdMemImgKernelPath.h"
#include "MdMemImgRotate.h"
#include "MdMemImgShape.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#ifdef ZV_HAVE_PIXMAN
#include <pixman.h>
#endif

namespace {

constexpr int kW = 640, kH = 480;

struct Screen {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(kW * kH, 0x00204060);
    MEMIMG img{};
#ifdef ZV_HAVE_PIXMAN
    pixman_image_t *pix = nullptr;
#endif
    Screen() {
        MemImgInitTables();
        MemImgSetUp(&img, kW, kH, kW * 4, 0, 1, 0, 0, 0, pixels.data());
        MD_RECT clip = {0, 0, kW, kH};
        MemImgSetClipRect(&clip);
        MemImgSetBright(0xFFFFFF);
#ifdef ZV_HAVE_PIXMAN
        pix = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, pixels.data(), kW * 4);
#endif
    }
    ~Screen() {
#ifdef ZV_HAVE_PIXMAN
        pixman_image_unref(pix);
#endif
        MemImgRelease(&img);
    }
};

Screen &TheScreen() {
    static Screen s;
    return s;
}

// 64 boxes of 80 x 60 spread over the screen, and 240 horizontal lines of 600 pixels.
std::vector<MD_RECT> Boxes() {
    std::vector<MD_RECT> r;
    for (int i = 0; i < 64; ++i) {
        const int x = (i * 97) % (kW - 80), y = (i * 53) % (kH - 60);
        r.push_back({x, y, x + 80, y + 60});
    }
    return r;
}
std::vector<MD_RECT> Lines() {
    std::vector<MD_RECT> r;
    for (int i = 0; i < 240; ++i) r.push_back({20, i * 2, 620, i * 2 + 1});
    return r;
}
int64_t Area(const std::vector<MD_RECT> &rects) {
    int64_t n = 0;
    for (const MD_RECT &r : rects) n += int64_t(r.right - r.left) * (r.bottom - r.top);
    return n;
}

const int kParam[3] = {255, 128, 255};

void OursBoxes(benchmark::State &state) {
    const int mode = int(state.range(0));
    Screen &s = TheScreen();
    const auto rects = Boxes();
    MemImgSetBlendMode(mode, kParam[mode]);
    for (auto _ : state)
        for (const MD_RECT &r : rects) MemImgFillBox(&s.img, &r, 0x00307050);
    state.SetItemsProcessed(state.iterations() * Area(rects));
}

void OursLines(benchmark::State &state) {
    const int mode = int(state.range(0));
    Screen &s = TheScreen();
    const auto rects = Lines();
    MemImgSetBlendMode(mode, kParam[mode]);
    for (auto _ : state)
        for (const MD_RECT &r : rects) MemImgDrawLine(&s.img, r.left, r.top, r.right, r.top, 0x00307050);
    state.SetItemsProcessed(state.iterations() * Area(rects));
}

// 100 lines from (i, 0) to (639 - i, 479); each draws max(|dx|, |dy|) pixels, the end excluded.
constexpr int kDiagonals = 100;
int64_t DiagonalPixels() {
    int64_t n = 0;
    for (int i = 0; i < kDiagonals; ++i) n += std::max(639 - 2 * i, 479);
    return n;
}

void OursDiagonalLines(benchmark::State &state) {
    Screen &s = TheScreen();
    MemImgSetBlendMode(int(state.range(0)), kParam[state.range(0)]);
    for (auto _ : state)
        for (int i = 0; i < kDiagonals; ++i) MemImgDrawLine(&s.img, i, 0, 639 - i, 479, 0x00307050);
    state.SetItemsProcessed(state.iterations() * DiagonalPixels());
}

// The same lines as a plain C++ loop: the same error-term walk over the same pixels (all inside
// the screen), each pixel stored, blended as the renderer blends ((d * (256 - p) + c * p) >> 8 per
// channel) or added with saturation as the renderer adds (its packed add: the channels' carries
// caught in guard bits), without the renderer's clipping, set-up and choice of operation.
template <class Pixel> void WalkDiagonals(uint32_t *pixels, const Pixel &pixel) {
    for (int i = 0; i < kDiagonals; ++i) {
        const int dx = 639 - 2 * i, dy = 479;
        int x = i, y = 0;
        if (dx >= dy) {
            for (int k = 0, err = dx / 2; k < dx; ++k) {
                pixel(pixels[y * kW + x]);
                ++x;
                if ((err += dy) >= dx) ++y, err -= dx;
            }
        } else {
            for (int k = 0, err = dy / 2; k < dy; ++k) {
                pixel(pixels[y * kW + x]);
                ++y;
                if ((err += dx) >= dy) ++x, err -= dy;
            }
        }
    }
}

void BareDiagonalLines(benchmark::State &state) {
    const int mode = int(state.range(0));
    uint32_t *pixels = TheScreen().pixels.data();
    constexpr uint32_t c = 0x00307050;
    const uint32_t p = uint32_t(kParam[mode]);
    for (auto _ : state) {
        if (mode == 0) {
            WalkDiagonals(pixels, [](uint32_t &d) { d = c; });
        } else if (mode == 1) {
            WalkDiagonals(pixels, [p](uint32_t &d) {
                const uint32_t rb = (((d & 0xFF00FF) * (256 - p) + (c & 0xFF00FF) * p) >> 8) & 0xFF00FF;
                const uint32_t g = (((d & 0xFF00) * (256 - p) + (c & 0xFF00) * p) >> 8) & 0xFF00;
                d = (d & 0xFF000000u) | rb | g;
            });
        } else {
            WalkDiagonals(pixels, [](uint32_t &d) {
                const uint32_t w = (d & 0x00FEFEFF) + (c & 0x00FEFEFF), k = w & 0x01010100;
                d = (k - (k >> 8)) | ((d | c) & 0x00010100) | w;
            });
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * DiagonalPixels());
}

// The rows of the filled circle of radius 200 about (320, 240) as the renderer draws it: found by
// drawing it once over a cleared surface.
struct DiscRow {
    int y, left, right; // right excluded
};
const std::vector<DiscRow> &DiscRows() {
    static const std::vector<DiscRow> rows = [] {
        std::vector<uint32_t> pixels(kW * kH, 0);
        MEMIMG img{};
        MemImgSetUp(&img, kW, kH, kW * 4, 0, 1, 0, 0, 0, pixels.data());
        MemImgSetBlendMode(0, 255);
        MemImgDrawCircle(&img, 320, 240, 200, 0x00FFFFFF, 1);
        MemImgRelease(&img);
        std::vector<DiscRow> found;
        for (int y = 0; y < kH; ++y) {
            const uint32_t *row = &pixels[size_t(y) * kW];
            int left = 0, right = kW;
            while (left < kW && row[left] == 0) ++left;
            if (left == kW) continue;
            while (row[right - 1] == 0) --right;
            found.push_back({y, left, right});
        }
        return found;
    }();
    return rows;
}
int64_t DiscPixels() {
    int64_t n = 0;
    for (const DiscRow &r : DiscRows()) n += r.right - r.left;
    return n;
}

void OursCircles(benchmark::State &state) {
    Screen &s = TheScreen();
    const int64_t pixels = DiscPixels();
    MemImgSetBlendMode(int(state.range(0)), kParam[state.range(0)]);
    for (auto _ : state) MemImgDrawCircle(&s.img, 320, 240, 200, 0x00307050, 1);
    state.SetItemsProcessed(state.iterations() * pixels);
}

#ifdef ZV_HAVE_PIXMAN
// pixman's operator and colour for blend mode 0, 1 or 2: the same colour; OVER takes it
// premultiplied by the parameter as alpha.
struct PixmanFill {
    pixman_op_t op = PIXMAN_OP_SRC;
    pixman_color_t colour = {0x3030, 0x7070, 0x5050, 0xFFFF};
    explicit PixmanFill(int mode) {
        const uint16_t a = uint16_t(kParam[mode] * 257);
        if (mode == 1) {
            op = PIXMAN_OP_OVER;
            colour = {uint16_t(0x3030u * a / 0xFFFF), uint16_t(0x7070u * a / 0xFFFF), uint16_t(0x5050u * a / 0xFFFF), a};
        } else if (mode == 2) {
            op = PIXMAN_OP_ADD;
        }
    }
};

void PixmanRects(benchmark::State &state, const std::vector<MD_RECT> &rects) {
    const PixmanFill fill(int(state.range(0)));
    Screen &s = TheScreen();
    std::vector<pixman_rectangle16_t> pr;
    for (const MD_RECT &r : rects)
        pr.push_back({int16_t(r.left), int16_t(r.top), uint16_t(r.right - r.left), uint16_t(r.bottom - r.top)});
    // One call per rectangle, as the renderer is called.
    for (auto _ : state)
        for (const pixman_rectangle16_t &r : pr) pixman_image_fill_rectangles(fill.op, s.pix, &fill.colour, 1, &r);
    state.SetItemsProcessed(state.iterations() * Area(rects));
}
void PixmanBoxes(benchmark::State &state) { PixmanRects(state, Boxes()); }
void PixmanLines(benchmark::State &state) { PixmanRects(state, Lines()); }

// The disc's rows as boxes, filled in one call.
void PixmanCircles(benchmark::State &state) {
    const PixmanFill fill(int(state.range(0)));
    Screen &s = TheScreen();
    std::vector<pixman_box32_t> boxes;
    for (const DiscRow &r : DiscRows()) boxes.push_back({r.left, r.y, r.right, r.y + 1});
    for (auto _ : state) pixman_image_fill_boxes(fill.op, s.pix, &fill.colour, int(boxes.size()), boxes.data());
    state.SetItemsProcessed(state.iterations() * DiscPixels());
}
#endif

// ---- Blits ------------------------------------------------------------------------------------------

struct Pictures {
    std::vector<uint32_t> spritePixels = std::vector<uint32_t>(32 * 32), picturePixels = std::vector<uint32_t>(kW * kH),
                          halfPixels = std::vector<uint32_t>(kW / 2 * kH / 2);
    std::vector<uint32_t> sheetPixels = std::vector<uint32_t>(64 * 32);
    MEMIMG sprite{}, picture{}, half{}, sheet{}, chip{};
    std::vector<std::pair<int, int>> spots;
#ifdef ZV_HAVE_PIXMAN
    std::vector<uint32_t> spriteArgb = std::vector<uint32_t>(32 * 32), chipArgb = std::vector<uint32_t>(32 * 32);
    pixman_image_t *pixSprite = nullptr, *pixPicture = nullptr, *pixHalf = nullptr, *pixMask = nullptr, *pixChip = nullptr;
#endif
    Pictures() {
        uint32_t seed = 1;
        auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const int dx = x - 16, dy = y - 16;
                spritePixels[y * 32 + x] = dx * dx + dy * dy < 200 ? (next() >> 8) | 0x00010101u : 0x00FF00FF;
            }
        for (uint32_t &p : picturePixels) p = next() >> 8;
        for (uint32_t &p : halfPixels) p = next() >> 8;
        MemImgSetUp(&sprite, 32, 32, 32 * 4, 0x00FF00FF, 1, 0, 0, 0, spritePixels.data());
        MemImgSetUp(&picture, kW, kH, kW * 4, 0, 1, 0, 0, 0, picturePixels.data());
        MemImgSetUp(&half, kW / 2, kH / 2, kW / 2 * 4, 0, 1, 0, 0, 0, halfPixels.data());
        picture.base->useColorKey = 0;
        half.base->useColorKey = 0;
        // The sheet's second chip: alpha 255 inside radius 12, falling to 0 at 15.
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x) {
                const int dx = x % 32 - 16, dy = y - 16, r2 = dx * dx + dy * dy;
                const uint32_t alpha = r2 < 144 ? 255 : r2 < 225 ? uint32_t(255 * (225 - r2) / 81) : 0;
                sheetPixels[y * 64 + x] = alpha << 24 | (next() >> 8);
            }
        MemImgSetUp(&sheet, 64, 32, 64 * 4, 0, 1, 0, 1, 0, sheetPixels.data());
        MemImgMakeView(&chip, &sheet, 32, 0, 32, 32);
        for (int i = 0; i < 300; ++i) spots.push_back({int(next() % (kW - 32)), int(next() % (kH - 32))});
#ifdef ZV_HAVE_PIXMAN
        for (int i = 0; i < 32 * 32; ++i)
            spriteArgb[i] = spritePixels[i] == 0x00FF00FF ? 0 : spritePixels[i] | 0xFF000000u;
        pixSprite = pixman_image_create_bits(PIXMAN_a8r8g8b8, 32, 32, spriteArgb.data(), 32 * 4);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const uint32_t v = sheetPixels[y * 64 + 32 + x], a = v >> 24;
                auto pre = [&](int shift) { return ((v >> shift & 255) * a / 255) << shift; };
                chipArgb[y * 32 + x] = a << 24 | pre(16) | pre(8) | pre(0);
            }
        pixChip = pixman_image_create_bits(PIXMAN_a8r8g8b8, 32, 32, chipArgb.data(), 32 * 4);
        pixPicture = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, picturePixels.data(), kW * 4);
        pixHalf = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW / 2, kH / 2, halfPixels.data(), kW / 2 * 4);
        const pixman_color_t half = {0, 0, 0, 0x8080};
        pixMask = pixman_image_create_solid_fill(&half);
        pixman_transform_t t;
        pixman_transform_init_scale(&t, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
        pixman_image_set_transform(pixHalf, &t);
        pixman_image_set_filter(pixHalf, PIXMAN_FILTER_NEAREST, nullptr, 0);
#endif
    }
};

Pictures &ThePictures() {
    static Pictures p;
    return p;
}

// A 32 x 32 sprite at each spot, in the mode of the case (parameter 128).
void BlitAtSpots(benchmark::State &state, const MEMIMG &sprite) {
    Screen &s = TheScreen();
    Pictures &p = ThePictures();
    MemImgSetBlendMode(int(state.range(0)), 128);
    for (auto _ : state)
        for (auto &xy : p.spots) MemImgBlit(&s.img, &sprite, xy.first, xy.second, 1, nullptr);
    state.SetItemsProcessed(state.iterations() * int64_t(p.spots.size()) * 32 * 32);
}
void OursSprites(benchmark::State &state) { BlitAtSpots(state, ThePictures().sprite); }
void OursAlphaSprites(benchmark::State &state) { BlitAtSpots(state, ThePictures().chip); }

void OursPicture(benchmark::State &state) {
    Screen &s = TheScreen();
    Pictures &p = ThePictures();
    MemImgSetBlendMode(int(state.range(0)), 128);
    for (auto _ : state) MemImgBlit(&s.img, &p.picture, 0, 0, 0, nullptr);
    state.SetItemsProcessed(state.iterations() * kW * kH);
}

void OursStretch(benchmark::State &state) {
    Screen &s = TheScreen();
    Pictures &p = ThePictures();
    MemImgSetBlendMode(0, 255);
    const MD_RECT r = {0, 0, kW, kH};
    for (auto _ : state) MemImgBlitStretched(&s.img, &p.half, &r, 0, nullptr);
    state.SetItemsProcessed(state.iterations() * kW * kH);
}

#ifdef ZV_HAVE_PIXMAN
// The same sprite OVER at each spot, through the half mask for mode 1.
void CompositeAtSpots(benchmark::State &state, pixman_image_t *sprite) {
    Screen &s = TheScreen();
    Pictures &p = ThePictures();
    pixman_image_t *mask = state.range(0) == 1 ? p.pixMask : nullptr;
    for (auto _ : state)
        for (auto &xy : p.spots) pixman_image_composite32(PIXMAN_OP_OVER, sprite, mask, s.pix, 0, 0, 0, 0, xy.first, xy.second, 32, 32);
    state.SetItemsProcessed(state.iterations() * int64_t(p.spots.size()) * 32 * 32);
}
void PixmanSprites(benchmark::State &state) { CompositeAtSpots(state, ThePictures().pixSprite); }

void PixmanAlphaSprites(benchmark::State &state) { CompositeAtSpots(state, ThePictures().pixChip); }

void PixmanPicture(benchmark::State &state) {
    Screen &s = TheScreen();
    Pictures &p = ThePictures();
    const bool alpha = state.range(0) == 1;
    for (auto _ : state)
        pixman_image_composite32(alpha ? PIXMAN_OP_OVER : PIXMAN_OP_SRC, p.pixPicture, alpha ? p.pixMask : nullptr, s.pix, 0, 0, 0, 0, 0, 0, kW, kH);
    state.SetItemsProcessed(state.iterations() * kW * kH);
}

void PixmanStretch(benchmark::State &state) {
    Screen &s = TheScreen();
    Pictures &p = ThePictures();
    for (auto _ : state) pixman_image_composite32(PIXMAN_OP_SRC, p.pixHalf, nullptr, s.pix, 0, 0, 0, 0, 0, 0, kW, kH);
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
#endif

// ---- Rotated blits and quadrilaterals -------------------------------------------------------------

constexpr int kTex = 256;
const int kModeParam[3] = {255, 128, 255};

struct Texture {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(kTex * kTex);
    MEMIMG img{};
#ifdef ZV_HAVE_PIXMAN
    pixman_image_t *pix = nullptr, *mask = nullptr;
#endif
    Texture() {
        uint32_t seed = 7;
        for (uint32_t &p : pixels) p = (seed = seed * 1664525u + 1013904223u) >> 8;
        MemImgSetUp(&img, kTex, kTex, kTex * 4, 0, 1, 0, 0, 0, pixels.data());
        img.base->useColorKey = 0;
#ifdef ZV_HAVE_PIXMAN
        pix = pixman_image_create_bits(PIXMAN_x8r8g8b8, kTex, kTex, pixels.data(), kTex * 4);
        pixman_image_set_filter(pix, PIXMAN_FILTER_NEAREST, nullptr, 0);
        const pixman_color_t half = {0, 0, 0, 0x8080};
        mask = pixman_image_create_solid_fill(&half);
#endif
    }
};

Texture &TheTexture() {
    static Texture t;
    return t;
}

// The affine map of a case: destination = centre + A (source - source centre), A the turn by
// `degrees` scaled by `scale` (and sheared by `shear` for the quadrilaterals).
struct Affine {
    double a, b, c, d; // destination x = a u + b v, y = c u + d v (u, v from the source's centre)
};
Affine CaseMap(int degrees, double scale, double shear) {
    const double t = degrees * 3.14159265358979 / 180.0, co = std::cos(t), si = std::sin(t);
    return {co * scale, (-si + co * shear) * scale, si * scale, (co + si * shear) * scale};
}

// The clipped box of the turned picture: the pixels that both sides visit.
MD_RECT CaseBox(const Affine &m) {
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (double u : {-kTex / 2.0, kTex / 2.0})
        for (double v : {-kTex / 2.0, kTex / 2.0}) {
            const double x = kW / 2 + m.a * u + m.b * v, y = kH / 2 + m.c * u + m.d * v;
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    return {std::max(0, int(x0)), std::max(0, int(y0)), std::min(kW, int(x1) + 1), std::min(kH, int(y1) + 1)};
}
int64_t BoxArea(const MD_RECT &r) { return int64_t(r.right - r.left) * (r.bottom - r.top); }

// The screen pixels a draw of ours writes: those it changes over either of two backgrounds (in
// blend mode 0, which writes every pixel it reaches). The screen keeps its pixels.
template <class Draw> int64_t PixelsWrittenBy(Draw draw) {
    Screen &s = TheScreen();
    const std::vector<uint32_t> kept = s.pixels;
    std::vector<bool> written(s.pixels.size(), false);
    MemImgSetBlendMode(0, 255);
    for (uint32_t background : {0x00123456u, 0x00FEDCBAu}) {
        std::fill(s.pixels.begin(), s.pixels.end(), background);
        draw();
        for (size_t i = 0; i < s.pixels.size(); ++i) written[i] = written[i] || s.pixels[i] != background;
    }
    std::copy(kept.begin(), kept.end(), s.pixels.begin());
    return std::count(written.begin(), written.end(), true);
}

void OursRotated(benchmark::State &state) {
    const int degrees = int(state.range(0)), mode = int(state.range(2));
    const float scale = float(state.range(1)) / 100.0f;
    Screen &s = TheScreen();
    Texture &t = TheTexture();
    const float angle = float(degrees * 3.14159265358979 / 180.0);
    auto draw = [&] { MemImgBlitRotated(&s.img, &t.img, kW / 2, kH / 2, angle, scale, scale, 0, 0, 0, nullptr); };
    const int64_t written = PixelsWrittenBy(draw);
    MemImgSetBlendMode(mode, kModeParam[mode]);
    for (auto _ : state) draw();
    state.SetItemsProcessed(state.iterations() * written);
}

void OursQuad(benchmark::State &state) {
    const int degrees = int(state.range(0)), mode = int(state.range(2));
    const Affine m = CaseMap(degrees, double(state.range(1)) / 100.0, 0.25);
    Screen &s = TheScreen();
    Texture &t = TheTexture();
    MEMIMG_QUAD q;
    const double us[4] = {-kTex / 2.0, kTex / 2.0, -kTex / 2.0, kTex / 2.0}, vs[4] = {-kTex / 2.0, -kTex / 2.0, kTex / 2.0, kTex / 2.0};
    for (int i = 0; i < 4; ++i)
        q.corners[i] = {int32_t(kW / 2 + m.a * us[i] + m.b * vs[i]), int32_t(kH / 2 + m.c * us[i] + m.d * vs[i])};
    auto draw = [&] { MemImgBlitQuad(&s.img, &t.img, &q, 0, nullptr); };
    const int64_t written = PixelsWrittenBy(draw);
    MemImgSetBlendMode(mode, kModeParam[mode]);
    for (auto _ : state) draw();
    state.SetItemsProcessed(state.iterations() * written);
}

#ifdef ZV_HAVE_PIXMAN
// pixman samples the source at the inverse map of each destination pixel's centre.
void PixmanAffine(benchmark::State &state, double shear) {
    const int degrees = int(state.range(0)), mode = int(state.range(2));
    const Affine m = CaseMap(degrees, double(state.range(1)) / 100.0, shear);
    Screen &s = TheScreen();
    Texture &t = TheTexture();
    const double det = m.a * m.d - m.b * m.c;
    const double ia = m.d / det, ib = -m.b / det, ic = -m.c / det, id = m.a / det;
    const double cx = kW / 2, cy = kH / 2;
    pixman_transform_t tr;
    pixman_transform_init_identity(&tr);
    tr.matrix[0][0] = pixman_double_to_fixed(ia);
    tr.matrix[0][1] = pixman_double_to_fixed(ib);
    tr.matrix[0][2] = pixman_double_to_fixed(kTex / 2.0 - ia * cx - ib * cy);
    tr.matrix[1][0] = pixman_double_to_fixed(ic);
    tr.matrix[1][1] = pixman_double_to_fixed(id);
    tr.matrix[1][2] = pixman_double_to_fixed(kTex / 2.0 - ic * cx - id * cy);
    pixman_image_set_transform(t.pix, &tr);
    const MD_RECT box = CaseBox(m);
    const pixman_op_t ops[3] = {PIXMAN_OP_SRC, PIXMAN_OP_OVER, PIXMAN_OP_ADD};
    pixman_image_t *mask = mode == 1 ? t.mask : nullptr;
    for (auto _ : state)
        pixman_image_composite32(ops[mode], t.pix, mask, s.pix, box.left, box.top, 0, 0, box.left, box.top,
                                 box.right - box.left, box.bottom - box.top);
    pixman_image_set_transform(t.pix, nullptr);
    state.SetItemsProcessed(state.iterations() * BoxArea(box));
}
void PixmanRotated(benchmark::State &state) { PixmanAffine(state, 0.0); }
void PixmanQuad(benchmark::State &state) { PixmanAffine(state, 0.25); }
#endif

void RotatedCases(benchmark::internal::Benchmark *b) {
    for (int degrees : {0, 30, 45})
        for (int scale : {50, 100, 150, 200})
            for (int mode : {0, 1, 2}) b->Args({degrees, scale, mode});
}
void QuadCases(benchmark::internal::Benchmark *b) {
    for (int scale : {100, 150})
        for (int mode : {0, 1, 2}) b->Args({30, scale, mode});
}

} // namespace

BENCHMARK(OursSprites)->Name("BlitSprites32/Ours")->DenseRange(0, 1);
BENCHMARK(OursAlphaSprites)->Name("BlitAlphaSprites32/Ours")->DenseRange(0, 1);
BENCHMARK(OursPicture)->Name("BlitPicture32/Ours")->DenseRange(0, 1);
BENCHMARK(OursStretch)->Name("Stretch2x32/Ours");
#ifdef ZV_HAVE_PIXMAN
BENCHMARK(PixmanSprites)->Name("BlitSprites32/Reference")->DenseRange(0, 1);
BENCHMARK(PixmanAlphaSprites)->Name("BlitAlphaSprites32/Reference")->DenseRange(0, 1);
BENCHMARK(PixmanPicture)->Name("BlitPicture32/Reference")->DenseRange(0, 1);
BENCHMARK(PixmanStretch)->Name("Stretch2x32/Reference");
#endif
BENCHMARK(OursRotated)->Name("Rotated256/Ours")->Apply(RotatedCases);
BENCHMARK(OursQuad)->Name("Quad256/Ours")->Apply(QuadCases);
#ifdef ZV_HAVE_PIXMAN
BENCHMARK(PixmanRotated)->Name("Rotated256/Reference")->Apply(RotatedCases);
BENCHMARK(PixmanQuad)->Name("Quad256/Reference")->Apply(QuadCases);
#endif
BENCHMARK(OursBoxes)->Name("Box32/Ours")->DenseRange(0, 2);
BENCHMARK(OursLines)->Name("HLine32/Ours")->DenseRange(0, 2);
BENCHMARK(OursDiagonalLines)->Name("DiagonalLine32/Ours")->DenseRange(0, 2);
BENCHMARK(OursCircles)->Name("FilledCircle32/Ours")->DenseRange(0, 2);
BENCHMARK(BareDiagonalLines)->Name("DiagonalLine32/Bare")->DenseRange(0, 2);
#ifdef ZV_HAVE_PIXMAN
BENCHMARK(PixmanBoxes)->Name("Box32/Reference")->DenseRange(0, 2);
BENCHMARK(PixmanLines)->Name("HLine32/Reference")->DenseRange(0, 2);
BENCHMARK(PixmanCircles)->Name("FilledCircle32/Reference")->DenseRange(0, 2);
#endif

int main(int argc, char **argv) {
    static const char kFlag[] = "--kernel_path=";
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kFlag, sizeof kFlag - 1) != 0) {
            argv[kept++] = argv[i];
            continue;
        }
        const char *name = argv[i] + sizeof kFlag - 1;
        int chosen = -1;
        for (int p = 0; p < kMemImgKernelPathCount; ++p)
            if (std::strcmp(name, MemImgKernelPathName(MemImgKernelPath(p))) == 0) chosen = p;
        if (chosen < 0 || MemImgSetKernelPath(MemImgKernelPath(chosen)) != 0) {
            std::fprintf(stderr, "kernel path \"%s\" is not available here; available:", name);
            for (int p = 0; p < kMemImgKernelPathCount; ++p)
                if (MemImgKernelPathAvailable(MemImgKernelPath(p))) std::fprintf(stderr, " %s", MemImgKernelPathName(MemImgKernelPath(p)));
            std::fprintf(stderr, "\n");
            return 2;
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    std::printf("kernel path: %s\n", MemImgKernelPathName(MemImgGetKernelPath()));
    return RunRatioBenchmarks(argc, argv);
}
