// The graph filters on the system's Direct3D 11 (under wine64: Mesa's llvmpipe), with the carried
// filter programs: each colour filter, blend and channel mix applied through the front end to a
// generated 130 x 70 image (colour gradients, an alpha ramp), and the blur, down-scale and
// resampling applied to a busier image, equal a C++ evaluation of their formulas on the same
// pixels within 2 in 255 per channel; an in-place filter and one into a graph that cannot be drawn
// into at an offset keep every pixel they should.
#include "GfxWinTestUtil.h"

#include "ArgbGraph.h"
#include "MdColorFormat.h"
#include "MdGfxD3D11.h"
#include "MdGraphFilter.h"
#include "MdGraphLoad.h"
#include "MdImageFilter.h"
#include "unit/LogCapture.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <functional>
#include <vector>

using namespace gfxwin;

namespace {

const int W = 130, H = 70;

struct Rgba {
    float c[4]; // r, g, b, a, 0..1
};

// The generated source pixel at (x, y) as 0xAARRGGBB.
uint32_t SourcePixel(int x, int y) {
    const uint32_t r = uint32_t(x * 255 / (W - 1)), g = uint32_t(y * 255 / (H - 1));
    const uint32_t b = uint32_t((x * 3 + y * 5) & 255), a = uint32_t(255 - (x + y) * 255 / (W + H - 2));
    return a << 24 | r << 16 | g << 8 | b;
}

Rgba Unpack(uint32_t argb) {
    return Rgba{{float((argb >> 16) & 255) / 255.0f, float((argb >> 8) & 255) / 255.0f, float(argb & 255) / 255.0f,
                 float(argb >> 24) / 255.0f}};
}

float Clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

// A texture graph holding the generated pixels (or those of fn).
int MakeGraph(int w, int h, const std::function<uint32_t(int, int)> &fn) {
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pixels[size_t(y) * size_t(w) + size_t(x)] = fn(x, y);
    return zvtools::CreateArgbGraph(pixels.data(), w, h);
}

// The graph's pixels as 0xAARRGGBB, read back through the front end.
std::vector<uint32_t> ReadBack(int graph) {
    BASEIMAGE image;
    std::vector<uint32_t> out;
    if (ReadGraphToBaseImage(graph, &image, nullptr) < 0) return out;
    out.resize(size_t(image.width) * size_t(image.height));
    for (int y = 0; y < image.height; ++y)
        std::memcpy(&out[size_t(y) * size_t(image.width)],
                    static_cast<const uint8_t *>(image.pixels) + ptrdiff_t(y) * image.pitch, size_t(image.width) * 4);
    FreeBaseImagePixels(&image);
    return out;
}

// The HSL pieces of the shaders, as the GPU computes them.
void ToHsl(const float c[3], float *h, float *s, float *l) {
    const float mx = std::max(c[0], std::max(c[1], c[2])), mn = std::min(c[0], std::min(c[1], c[2])), d = mx - mn;
    *h = 0.0f, *s = 0.0f, *l = (mx + mn) * 0.5f;
    if (d <= 0.0f) return;
    *s = mx + mn <= 1.0f ? d / (mx + mn) : d / (2.0f - mx - mn);
    if (c[0] >= mx)
        *h = (c[1] - c[2]) / d;
    else if (c[1] >= mx)
        *h = 2.0f + (c[2] - c[0]) / d;
    else
        *h = 4.0f + (c[0] - c[1]) / d;
    if (*h < 0.0f) *h += 6.0f;
}

void HueColor(float h, float out[3]) {
    const float t[6][3] = {{1, h, 0}, {2 - h, 1, 0}, {0, 1, h - 2}, {0, 4 - h, 1}, {h - 4, 0, 1}, {1, 0, 6 - h}};
    const int i = h < 1 ? 0 : h < 2 ? 1 : h < 3 ? 2 : h < 4 ? 3 : h < 5 ? 4 : 5;
    std::memcpy(out, t[i], sizeof t[i]);
}

void FromHsl(const float hue[3], float s, float l, float out[3]) {
    for (int k = 0; k < 3; ++k) {
        const float m = hue[k] + (0.5f - hue[k]) * (1.0f - s);
        out[k] = l <= 0.5f ? m * 2.0f * l : m + (1.0f - m) * (2.0f * l - 1.0f);
    }
}

float Luma(const Rgba &p) { return 0.299f * p.c[0] + 0.587f * p.c[1] + 0.114f * p.c[2]; }

// The premultiplied-alpha frame around a formula.
Rgba WithPma(const Rgba &in, const std::function<Rgba(Rgba)> &f) {
    Rgba p = in;
    const float k = p.c[3] < 0.001f ? 0.0f : 1.0f / p.c[3];
    for (int i = 0; i < 3; ++i) p.c[i] *= k;
    Rgba o = f(p);
    for (int i = 0; i < 3; ++i) o.c[i] *= o.c[3];
    return o;
}

class D3D11FilterWin : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(StartBackendWindowGraphics(EnableDirect3D11BackendForTests, 320, 240, 32), 0);
        ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D11);
        ASSERT_EQ(g_GraphicsState.shaderAvailable, 1);
        source = MakeGraph(W, H, SourcePixel);
        destination = CreateScreenGraph(W, H, 1);
        ASSERT_GE(source, 0);
        ASSERT_GE(destination, 0);
    }
    void TearDown() override {
        ReleaseHandle(source);
        ReleaseHandle(destination);
        EndBackendWindowGraphics(EnableDirect3D11BackendForTests);
    }
    // The destination against the formula at every pixel: the number of channels off by more than
    // 2 in 255 (the first few reported).
    int Mismatches(const std::function<Rgba(Rgba, int, int)> &formula) {
        return MismatchesIn(destination, W, H, [&](int x, int y) { return formula(Unpack(SourcePixel(x, y)), x, y); });
    }
    // The same for the top-left w x h pixels of graph against want(x, y).
    static int MismatchesIn(int graph, int w, int h, const std::function<Rgba(int, int)> &want) {
        int gw = 0, gh = 0;
        GetGraphDimensions(graph, &gw, &gh);
        const std::vector<uint32_t> got = ReadBack(graph);
        if (gw < w || gh < h || got.size() != size_t(gw) * size_t(gh)) return -1;
        int bad = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t g = got[size_t(y) * size_t(gw) + size_t(x)];
                const int have[4] = {int((g >> 16) & 255), int((g >> 8) & 255), int(g & 255), int(g >> 24)};
                const Rgba wanted = want(x, y);
                for (int k = 0; k < 4; ++k) {
                    const int expect = int(std::lround(Clamp01(wanted.c[k]) * 255.0f));
                    if (std::abs(have[k] - expect) > 2 && bad++ < 5)
                        ADD_FAILURE() << "(" << x << ", " << y << ") channel " << k << ": " << have[k] << " for "
                                      << expect;
                }
            }
        return bad;
    }
    LogCapture log;
    int source = -1, destination = -1;
};

} // namespace

TEST_F(D3D11FilterWin, EachColourFilterFollowsItsFormula) {
    HSB_FILTER_PARAM hsb;
    const int hsbDegrees = 100, hsbSaturation = 60, hsbBright = -30;
    PrepareHsbFilter(0, float(hsbDegrees), float(hsbSaturation * 100.0 / 255.0), float(hsbBright * 100.0 / 255.0),
                     &hsb);
    const float hue = hsb.h * 6.0f, sat = hsb.s > 0 ? 5.0f * hsb.s : hsb.s, bright = hsb.b;
    const int map = MakeGraph(
        256, 1, [](int x, int) { return 0xFF000000u | uint32_t(x) << 16 | uint32_t(255 - x) << 8 | uint32_t(x / 2); });
    ASSERT_GE(map, 0);
    struct Case {
        const char *what;
        std::function<int()> apply;
        std::function<Rgba(Rgba)> formula;
    };
    const Case cases[] = {
        {"mono", [&] { return ApplyGraphFilterToGraph(source, destination, 0, 51, -102); },
         [](Rgba p) {
             const float y = Luma(p), cb = 51 * 100.0f / 255.0f / 200.0f, cr = -102 * 100.0f / 255.0f / 200.0f;
             return Rgba{{y + 1.402f * cr, y + 0.34414f * cb - 0.71414f * cr, y + 1.772f * cb, p.c[3]}};
         }},
        {"invert", [&] { return ApplyGraphFilterToGraph(source, destination, 6); },
         [](Rgba p) {
             return Rgba{{1 - p.c[0], 1 - p.c[1], 1 - p.c[2], p.c[3]}};
         }},
        {"invert, premultiplied", [&] { return ApplyGraphFilterToGraph(source, destination, 24); },
         [](Rgba p) { return WithPma(p, [](Rgba q) {
                          return Rgba{{1 - q.c[0], 1 - q.c[1], 1 - q.c[2], q.c[3]}};
                      }); }},
        {"bright clip greater with fill",
         [&] { return ApplyGraphFilterToGraph(source, destination, 3, 5, 128, 1, 0x00FF00, 200); },
         [](Rgba p) {
             return Luma(p) > 128.0f / 255.0f ? Rgba{{0, 1, 0, 200.0f / 255.0f}} : p;
         }},
        {"brightness scale", [&] { return ApplyGraphFilterToGraph(source, destination, 4, 40, 200); },
         [](Rgba p) {
             float h, s, l, hue3[3] = {1, 0, 0}, out[3];
             ToHsl(p.c, &h, &s, &l);
             if (s > 0) HueColor(h, hue3);
             FromHsl(hue3, s, Clamp01((l - 40.0f / 255.0f) * (255.0f / 160.0f)), out);
             return Rgba{{out[0], out[1], out[2], p.c[3]}};
         }},
        {"hue, saturation, brightness",
         [&] { return ApplyGraphFilterToGraph(source, destination, 5, 0, hsbDegrees, hsbSaturation, hsbBright); },
         [&](Rgba p) {
             float b[3], h, s, l, hue3[3], out[3];
             for (int k = 0; k < 3; ++k)
                 b[k] = Clamp01(bright > 0 ? p.c[k] + (1 - p.c[k]) * bright : p.c[k] * (1 + bright));
             ToHsl(b, &h, &s, &l);
             h += hue;
             if (h < 0)
                 h += 6;
             else if (h >= 6)
                 h -= 6;
             HueColor(h, hue3);
             FromHsl(hue3, Clamp01(s * (1 + sat)), l, out);
             return Rgba{{Clamp01(out[0]), Clamp01(out[1]), Clamp01(out[2]), p.c[3]}};
         }},
        {"level", [&] { return ApplyGraphFilterToGraph(source, destination, 7, 32, 224, 100, 16, 240); },
         [](Rgba p) {
             Rgba o = p;
             for (int k = 0; k < 3; ++k) {
                 const float t = Clamp01((p.c[k] - 32.0f / 255.0f) * (255.0f / 192.0f));
                 o.c[k] = 16.0f / 255.0f + t * (224.0f / 255.0f);
             }
             return o;
         }},
        {"two colour",
         [&] { return ApplyGraphFilterToGraph(source, destination, 8, 100, 0xFF0000, 255, 0x0000FF, 64); },
         [](Rgba p) {
             return Luma(p) > 100.0f / 255.0f ? Rgba{{0, 0, 1, 64.0f / 255.0f}} : Rgba{{1, 0, 0, 1}};
         }},
        {"gradient map", [&] { return ApplyGraphFilterToGraph(source, destination, 9, map, 0); },
         [](Rgba p) {
             const float x = float(std::min(255, int(Luma(p) * 256.0f))) / 255.0f;
             return Rgba{{x, 1 - x, float(int(x * 255.0f + 0.5f) / 2) / 255.0f, p.c[3]}};
         }},
        {"replacement", [&] { return ApplyGraphFilterToGraph(source, destination, 10, 0, 0, 0, 255, 1, 2, 3, 4); },
         [](Rgba p) {
             return p.c[0] == 0 && p.c[1] == 0 && p.c[2] == 0 && p.c[3] == 1
                        ? Rgba{{1 / 255.0f, 2 / 255.0f, 3 / 255.0f, 4 / 255.0f}}
                        : p;
         }},
        {"to premultiplied alpha", [&] { return ApplyGraphFilterToGraph(source, destination, 11); },
         [](Rgba p) {
             return Rgba{{p.c[0] * p.c[3], p.c[1] * p.c[3], p.c[2] * p.c[3], p.c[3]}};
         }},
        {"from premultiplied alpha", [&] { return ApplyGraphFilterToGraph(source, destination, 12); },
         [](Rgba p) {
             const float k = p.c[3] < 0.001f ? 0.0f : 1.0f / p.c[3];
             return Rgba{{p.c[0] * k, p.c[1] * k, p.c[2] * k, p.c[3]}};
         }},
        {"y, u and v in one graph", [&] { return ApplyGraphFilterToGraph(source, destination, 13); },
         [](Rgba p) {
             const float y = 1.164f * (p.c[0] - 0.0625f), u = p.c[1] - 0.5f, v = p.c[2] - 0.5f;
             return Rgba{{y + 1.596f * v, y - 0.391f * u - 0.813f * v, y + 2.018f * u, 1}};
         }},
        {"floating-point colour scale",
         [&] { return ApplyGraphFilterToGraph(source, destination, 20, 2.0, 1.0, 0.5, 1.0, 0.25, 0.0, 0.5, 0.0); },
         [](Rgba p) {
             return Rgba{{(p.c[0] - 0.25f) * 2, p.c[1], (p.c[2] - 0.5f) * 0.5f, p.c[3]}};
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(FillGraph(destination, 0, 0, 0, 0), 0);
        ASSERT_EQ(c.apply(), 0);
        EXPECT_EQ(Mismatches([&](Rgba p, int, int) { return c.formula(p); }), 0);
    }
    ReleaseHandle(map);
}

TEST_F(D3D11FilterWin, AFilterInPlaceAndIntoAnUndrawableGraphAtAnOffsetKeepsItsPixels) {
    // In place: through a work graph and copied back.
    ASSERT_EQ(CopyGraphRegionToGraph(source, 0, 0, 0, 0, W, H, 0, 0, destination), 0);
    ASSERT_EQ(ApplyGraphFilter(destination, 6), 0);
    EXPECT_EQ(Mismatches([](Rgba p, int, int) { return Rgba{{1 - p.c[0], 1 - p.c[1], 1 - p.c[2], p.c[3]}}; }), 0);
    // Into a texture graph (not drawable) at (60, 30): the pixels land there, the rest stays.
    const int plain = MakeGraph(W, H, [](int, int) { return 0xFF123456u; });
    ASSERT_GE(plain, 0);
    ASSERT_EQ(ApplyGraphFilterRect(source, plain, 0, 0, 40, 20, 60, 30, 6), 0);
    const std::vector<uint32_t> got = ReadBack(plain);
    ASSERT_EQ(got.size(), size_t(W) * H);
    int bad = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool inside = x >= 60 && x < 100 && y >= 30 && y < 50;
            const uint32_t s = SourcePixel(x - 60, y - 30);
            const uint32_t want = inside ? (s & 0xFF000000u) | (~s & 0xFFFFFFu) : 0xFF123456u;
            bad += Near(got[size_t(y) * W + size_t(x)] & 0xFFFFFF, want & 0xFFFFFF) ? 0 : 1;
        }
    EXPECT_EQ(bad, 0);
    ReleaseHandle(plain);
}

namespace {

// A busier image for the many-tap filters: steps, ramps and an alpha ripple.
uint32_t BusyPixel(int x, int y) {
    const uint32_t r = uint32_t((x * 37 + y * 11) & 255), g = uint32_t((x * x + y * 3) & 255);
    const uint32_t b = ((x / 8 + y / 8) & 1) ? 255u : 0u, a = uint32_t(255 - ((x * 2 + y) & 127));
    return a << 24 | r << 16 | g << 8 | b;
}

// The pixels of an image of w x h as 0..1 channels, read with clamped coordinates.
struct Image {
    int w, h;
    std::vector<Rgba> p;
    Image(int w_, int h_) : w(w_), h(h_), p(size_t(w_) * size_t(h_)) {}
    Rgba &At(int x, int y) { return p[size_t(y) * size_t(w) + size_t(x)]; }
    const Rgba &Clamped(int x, int y) const {
        x = x < 0 ? 0 : x >= w ? w - 1 : x;
        y = y < 0 ? 0 : y >= h ? h - 1 : y;
        return p[size_t(y) * size_t(w) + size_t(x)];
    }
};

Image MakeImage(int w, int h, uint32_t (*pixel)(int, int)) {
    Image image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.At(x, y) = Unpack(pixel(x, y));
    return image;
}

// One direction of the GPU blur with clamped reads: the centre under w0, each tap pair j the mean of
// the texels 2j - 1 and 2j away on each side under wj; stored in 8 bits.
Image BlurOnce(const Image &in, const float *weights, int n, bool vertical) {
    Image out(in.w, in.h);
    for (int y = 0; y < in.h; ++y)
        for (int x = 0; x < in.w; ++x)
            for (int k = 0; k < 4; ++k) {
                auto at = [&](int d) {
                    return vertical ? in.Clamped(x, y + d).c[k] : in.Clamped(x + d, y).c[k];
                };
                float sum = weights[0] * at(0);
                for (int j = 1; j < n; ++j)
                    sum += weights[j] * 0.5f * (at(2 * j - 1) + at(2 * j) + at(1 - 2 * j) + at(-2 * j));
                out.At(x, y).c[k] = float(std::lround(Clamp01(sum) * 255.0f)) / 255.0f;
            }
    return out;
}

// The blend modes' formulas on plain (not premultiplied) pixels, kind 0 and 2..16.
Rgba BlendFormula(int kind, const Rgba &s, const Rgba &b, float r) {
    const bool clampAlpha = kind == 6 || kind == 7 || kind == 8 || kind == 12;
    const float k = (clampAlpha ? Clamp01(b.c[3]) : b.c[3]) * r;
    Rgba o = s;
    if (kind == 14 || kind == 15) {
        const float a = k + s.c[3] * (1 - k), q = a > 0 ? 1 / a : 0;
        for (int i = 0; i < 3; ++i)
            o.c[i] = kind == 14 ? (b.c[i] * k + s.c[i] * s.c[3] * (1 - k)) * q
                                : Clamp01((s.c[i] * s.c[3] + b.c[i] * k) * q);
        o.c[3] = kind == 14 ? a : Clamp01(a);
        return o;
    }
    if (kind == 16) {
        o.c[3] = s.c[3] + r * (s.c[3] * b.c[3] - s.c[3]);
        return o;
    }
    for (int i = 0; i < 3; ++i) {
        const float x = s.c[i], y = b.c[i];
        float f = y;
        switch (kind) {
        case 2: f = x * y; break;
        case 3: f = Clamp01(x - y); break;
        case 4: f = std::min(x + y, 1.0f); break;
        case 5: f = 1 - (1 - x) * (1 - y); break;
        case 6: f = Clamp01(x < 0.5f ? 2 * x * y : 1 - 2 * (1 - x) * (1 - y)); break;
        case 7: f = y <= 0.999f ? std::min(x / (1 - y), 1.0f) : 1.0f; break;
        case 8: f = y > 0.0001f ? Clamp01(1 - (1 - x) / y) : y; break;
        case 9: f = std::min(x, y); break;
        case 10: f = std::max(x, y); break;
        case 11: f = std::pow(x, y < 0.5f ? 2 * (1 - y) : 0.5f / y); break;
        case 12: f = Clamp01(y < 0.5f ? 2 * x * y : 1 - 2 * (1 - x) * (1 - y)); break;
        case 13: f = x + y - 2 * x * y; break;
        default: break;
        }
        o.c[i] = x + (f - x) * k;
    }
    return o;
}

Rgba Unpremultiplied(Rgba p) {
    const float k = p.c[3] < 0.001f ? 0.0f : 1.0f / p.c[3];
    for (int i = 0; i < 3; ++i) p.c[i] *= k;
    return p;
}

// Blends the whole source with the blend graph into the destination at (0, 0); the channel mix's
// selectors follow the code.
int BlendWhole(int source, int blend, int destination, int ratio, int code, ...) {
    int w = 0, h = 0;
    GetGraphDimensions(source, &w, &h);
    va_list args;
    va_start(args, code);
    const int r =
        DispatchGraphFilter(1, source, blend, destination, ratio, code, 0, 0, w, h, 0, 0, 0, 0, 0, 0, 0, 0, &args);
    va_end(args);
    return r;
}

// The resampling kernels.
float CubicWeight(int i, float f) {
    const float f2 = f * f, f3 = f2 * f;
    return i == -1 ? -f + 2 * f2 - f3 : i == 0 ? 1 - 2 * f2 + f3 : i == 1 ? f + f2 - f3 : -f2 + f3;
}
float LanczosWeight(float x) {
    const float px = 3.14159265f * x;
    return std::fabs(px) < 1e-5f ? 1.0f : 3.0f * std::sin(px) * std::sin(px / 3.0f) / (px * px);
}

} // namespace

TEST_F(D3D11FilterWin, TheBlurFollowsItsFormulaDownToTheBottomRows) {
    // 128 x 100: the texture is as wide as the image, so every edge is read clamped; below row 99
    // the work graph repeats the last blurred row.
    const int bw = 128, bh = 100;
    const int busy = MakeGraph(bw, bh, BusyPixel), target = CreateScreenGraph(bw, bh, 1);
    ASSERT_GE(busy, 0);
    ASSERT_GE(target, 0);
    for (const int pixelWidth : {8, 16, 32}) {
        SCOPED_TRACE(pixelWidth);
        float weights[16];
        BuildGaussWeights(4.0f, pixelWidth, weights);
        ASSERT_EQ(ApplyGraphFilterToGraph(busy, target, 1, pixelWidth, 400), 0);
        const Image want = BlurOnce(BlurOnce(MakeImage(bw, bh, BusyPixel), weights, pixelWidth / 2, false), weights,
                                    pixelWidth / 2, true);
        EXPECT_EQ(MismatchesIn(target, bw, bh,
                               [&](int x, int y) { return want.p[size_t(y) * size_t(bw) + size_t(x)]; }),
                  0);
    }
    ReleaseHandle(busy);
    ReleaseHandle(target);
}

TEST_F(D3D11FilterWin, TheDownScaleAveragesEachBlock) {
    const int sw = 128, sh = 64;
    const int busy = MakeGraph(sw, sh, BusyPixel), target = CreateScreenGraph(sw, sh, 1);
    ASSERT_GE(busy, 0);
    ASSERT_GE(target, 0);
    const Image in = MakeImage(sw, sh, BusyPixel);
    for (const int factor : {2, 4, 8}) {
        SCOPED_TRACE(factor);
        ASSERT_EQ(ApplyGraphFilterToGraph(busy, target, 2, factor), 0);
        EXPECT_EQ(MismatchesIn(target, sw / factor, sh / factor,
                               [&](int x, int y) {
                                   Rgba m = {{0, 0, 0, 0}};
                                   for (int j = 0; j < factor; ++j)
                                       for (int i = 0; i < factor; ++i)
                                           for (int k = 0; k < 4; ++k)
                                               m.c[k] += in.Clamped(x * factor + i, y * factor + j).c[k] /
                                                         float(factor * factor);
                                   return m;
                               }),
                  0);
    }
    ReleaseHandle(busy);
    ReleaseHandle(target);
}

TEST_F(D3D11FilterWin, EachBlendAndChannelMixFollowsItsFormula) {
    // Blend alphas from 96 up, so the alpha-mixing modes never divide by 0.
    const int blend = MakeGraph(W, H, [](int x, int y) {
        return uint32_t(96 + (x * 5 + y * 3) % 160) << 24 | uint32_t((x * 7) & 255) << 16 |
               uint32_t((y * 9 + 40) & 255) << 8 | uint32_t(((x + y) * 13) & 255);
    });
    ASSERT_GE(blend, 0);
    const float r = 200.0f / 255.0f;
    for (int code = 0; code < GRAPH_BLEND_CODE_NUM; ++code) {
        if (code == 1 || code == 18) continue; // the channel mix
        SCOPED_TRACE(code);
        const bool pma = code >= GRAPH_BLEND_PMA_FIRST;
        const int kind = pma ? code - GRAPH_BLEND_PMA_FIRST : code;
        ASSERT_EQ(FillGraph(destination, 0, 0, 0, 0), 0);
        ASSERT_EQ(BlendWhole(source, blend, destination, 200, code), 0);
        const std::vector<uint32_t> blendPixels = ReadBack(blend);
        ASSERT_EQ(blendPixels.size(), size_t(W) * H);
        EXPECT_EQ(Mismatches([&](Rgba s, int x, int y) {
                      const Rgba b = Unpack(blendPixels[size_t(y) * W + size_t(x)]);
                      if (!pma) return BlendFormula(kind, s, b, r);
                      Rgba o = BlendFormula(kind, Unpremultiplied(s), Unpremultiplied(b), r);
                      for (int i = 0; i < 3; ++i) o.c[i] *= o.c[3];
                      return o;
                  }),
                  0);
    }
    // The channel mix by its precompiled, named and general programs: each output channel the
    // selected one (0..3 the source's, 4..7 the blend graph's, 8..15 one minus them).
    const int selectorSets[][4] = {{0, 1, 2, 7}, {4, 5, 6, 3}, {1, 1, 1, 4}, {5, 5, 5, 0},
                                   {2, 1, 0, 3}, {4, 5, 6, 7}, {0, 5, 2, 3}, {8, 9, 10, 3}};
    for (const auto &sel : selectorSets) {
        SCOPED_TRACE(testing::Message() << sel[0] << sel[1] << sel[2] << sel[3]);
        ASSERT_EQ(FillGraph(destination, 0, 0, 0, 0), 0);
        ASSERT_EQ(BlendWhole(source, blend, destination, 255, 1, sel[0], sel[1], sel[2], sel[3]), 0);
        const std::vector<uint32_t> blendPixels = ReadBack(blend);
        ASSERT_EQ(blendPixels.size(), size_t(W) * H);
        EXPECT_EQ(Mismatches([&](Rgba s, int x, int y) {
                      const Rgba b = Unpack(blendPixels[size_t(y) * W + size_t(x)]);
                      Rgba o;
                      for (int k = 0; k < 4; ++k) {
                          const int v = sel[k] & 7;
                          const float c = v < 4 ? s.c[v] : b.c[v - 4];
                          o.c[k] = sel[k] >= 8 ? 1 - c : c;
                      }
                      return o;
                  }),
                  0);
    }
    ReleaseHandle(blend);
}

TEST_F(D3D11FilterWin, ResamplingFollowsItsKernels) {
    // A 64 x 32 image (its texture exactly) resampled to 100 x 50, read clamped at the edges.
    const int sw = 64, sh = 32, dw = 100, dh = 50;
    const int busy = MakeGraph(sw, sh, BusyPixel), target = CreateScreenGraph(dw, dh, 1);
    ASSERT_GE(busy, 0);
    ASSERT_GE(target, 0);
    const Image in = MakeImage(sw, sh, BusyPixel);
    for (const bool lanczos : {false, true}) {
        SCOPED_TRACE(lanczos ? "Lanczos-3" : "bicubic");
        ASSERT_EQ(ApplyGraphFilterToGraph(busy, target, lanczos ? 18 : 17, dw, dh), 0);
        EXPECT_EQ(MismatchesIn(target, dw, dh,
                               [&](int x, int y) {
                                   const float px = (float(x) + 0.5f) / float(dw) * float(sw) - 0.5f;
                                   const float py = (float(y) + 0.5f) / float(dh) * float(sh) - 0.5f;
                                   const int x0 = int(std::floor(px)), y0 = int(std::floor(py));
                                   const float fx = px - float(x0), fy = py - float(y0);
                                   const int lo = lanczos ? -2 : -1, hi = lanczos ? 3 : 2;
                                   Rgba m = {{0, 0, 0, 0}};
                                   for (int j = lo; j <= hi; ++j)
                                       for (int i = lo; i <= hi; ++i) {
                                           const float wgt = lanczos ? LanczosWeight(float(i) - fx) *
                                                                           LanczosWeight(float(j) - fy)
                                                                     : CubicWeight(i, fx) * CubicWeight(j, fy);
                                           for (int k = 0; k < 4; ++k)
                                               m.c[k] += wgt * in.Clamped(x0 + i, y0 + j).c[k];
                                       }
                                   return m;
                               }),
                  0);
    }
    ReleaseHandle(busy);
    ReleaseHandle(target);
}
