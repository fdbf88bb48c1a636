// The colour filters on a system's hardware back end under wine64 (Mesa's llvmpipe), with the
// carried filter programs, shared by the Direct3D 11 and Direct3D 9 suites: each filter applied
// through the front end to a generated 130 x 70 image (colour gradients, an alpha ramp) equals a
// C++ evaluation of its formula on the same pixels within 2 in 255 per channel, and the software
// renderer's filter on the same image within the same bound but where the two are built to differ
// (listed by name in kTwinDifferences); an in-place filter and one into a graph that cannot be
// drawn into at an offset keep every pixel they should.
#pragma once

#include "GfxWinTestUtil.h"

#include "ArgbGraph.h"
#include "MdColorFormat.h"
#include "MdGraph.h"
#include "MdGraphFilter.h"
#include "MdGraphLoad.h"
#include "MdImageFilter.h"
#include "MdImageLayer.h"
#include "unit/LogCapture.h"

#include <objbase.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace filterwin {

using namespace gfxwin;

const int W = 130, H = 70;

struct Rgba {
    float c[4]; // r, g, b, a, 0..1
};

// The generated source pixel at (x, y) as 0xAARRGGBB.
inline uint32_t SourcePixel(int x, int y) {
    const uint32_t r = uint32_t(x * 255 / (W - 1)), g = uint32_t(y * 255 / (H - 1));
    const uint32_t b = uint32_t((x * 3 + y * 5) & 255), a = uint32_t(255 - (x + y) * 255 / (W + H - 2));
    return a << 24 | r << 16 | g << 8 | b;
}

inline Rgba Unpack(uint32_t argb) {
    return Rgba{{float((argb >> 16) & 255) / 255.0f, float((argb >> 8) & 255) / 255.0f, float(argb & 255) / 255.0f,
                 float(argb >> 24) / 255.0f}};
}

inline float Clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

// A texture graph holding the generated pixels (or those of fn).
inline int MakeGraph(int w, int h, const std::function<uint32_t(int, int)> &fn) {
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pixels[size_t(y) * size_t(w) + size_t(x)] = fn(x, y);
    return zvtools::CreateArgbGraph(pixels.data(), w, h);
}

// The graph's pixels as 0xAARRGGBB, read back through the front end.
inline std::vector<uint32_t> ReadBack(int graph) {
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
inline void ToHsl(const float c[3], float *h, float *s, float *l) {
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

inline void HueColor(float h, float out[3]) {
    const float t[6][3] = {{1, h, 0}, {2 - h, 1, 0}, {0, 1, h - 2}, {0, 4 - h, 1}, {h - 4, 0, 1}, {1, 0, 6 - h}};
    const int i = h < 1 ? 0 : h < 2 ? 1 : h < 3 ? 2 : h < 4 ? 3 : h < 5 ? 4 : 5;
    std::memcpy(out, t[i], sizeof t[i]);
}

inline void FromHsl(const float hue[3], float s, float l, float out[3]) {
    for (int k = 0; k < 3; ++k) {
        const float m = hue[k] + (0.5f - hue[k]) * (1.0f - s);
        out[k] = l <= 0.5f ? m * 2.0f * l : m + (1.0f - m) * (2.0f * l - 1.0f);
    }
}

inline float Luma(const Rgba &p) { return 0.299f * p.c[0] + 0.587f * p.c[1] + 0.114f * p.c[2]; }

// The premultiplied-alpha frame around a formula.
inline Rgba WithPma(const Rgba &in, const std::function<Rgba(Rgba)> &f) {
    Rgba p = in;
    const float k = p.c[3] < 0.001f ? 0.0f : 1.0f / p.c[3];
    for (int i = 0; i < 3; ++i) p.c[i] *= k;
    Rgba o = f(p);
    for (int i = 0; i < 3; ++i) o.c[i] *= o.c[3];
    return o;
}

// A value as an 8-bit unsigned-normalised channel stores it, and the step on the other side.
inline float Quantise(float v) { return float(std::lround(Clamp01(v) * 255.0f)) / 255.0f; }
inline float OtherQuantum(float v) {
    const float x = Clamp01(v) * 255.0f, q = float(std::lround(x));
    return (q > x ? std::max(q - 1.0f, 0.0f) : std::min(q + 1.0f, 255.0f)) / 255.0f;
}

// Where a colour filter on the GPU and its software twin are built to differ, on the generated
// image: the channel that may differ (0..3 red, green, blue, alpha; -1 any), how many channels at
// most and by how much.
struct TwinDifference {
    const char *what;
    int api; // the back end it holds for (0: both)
    int channel, mostChannels, largest;
};
const TwinDifference kTwinDifferences[] = {
    // The GPU adds the Cb term to green (0.34414 x Cb), the software subtracts it: twice that apart.
    {"mono", 0, 1, W * H, 20},
    // Luminance: the GPU's on floats, the software's truncated on the 4096 scale, so a pixel within
    // one step of the threshold is decided apart (a few pixels of the image).
    {"bright clip greater with fill", 0, -1, 40, 255},
    {"two colour", 0, -1, 40, 255},
    // The software works in integer lightness steps; Direct3D 9 also keeps its HSB intermediate in
    // 8 bits.
    {"brightness scale", 0, -1, W * H * 4, 8},
    {"hue, saturation, brightness", 0, -1, W * H * 4, 8},
    // The software writes the map's alpha, the GPU the source alpha times the map's.
    {"gradient map", 0, 3, W * H, 255},
    // The software road needs a UV graph: without one it fails.
    {"y, u and v in one graph", 0, -1, W * H * 4, 255},
    // The GPU converts limited-range values (1.164 (Y - 16)), the software full-range ones.
    {"y with a u and v graph", 0, -1, W * H * 4, 24},
    // Direct3D 11 only; the software road changes nothing.
    {"floating-point colour scale", GRAPHICS_API_D3D11, -1, W * H * 4, 255},
};

// The colour filters whose programs take the software twin's integer steps: equal to it in every
// channel of every pixel, not only within 2 (the level filter's float formula gave 255 where the
// twin's steps of 256ths give 254).
const char *const kExactTwins[] = {"invert", "level"};

// The suites' fixture: the back end of the selection code started in a window (COM started first
// for Direct3D 9, as the window layer does), a source graph of the generated pixels and a drawable
// destination of its size.
class ColourFilterWinTest : public ::testing::Test {
protected:
    ColourFilterWinTest(int selection, int api) : selection_(selection), api_(api) {}
    void SetUp() override {
        if (api_ == GRAPHICS_API_D3D9) CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // The software filters' alpha tables, as the media layer's start fills them.
        tablesStarted_ = InitBaseImageLayer() == 0;
        StartBackend();
    }
    void StartBackend() {
        ASSERT_EQ(StartBackendWindowGraphics(selection_, 320, 240, 32), 0);
        ASSERT_EQ(GetGraphicsApi(), api_);
        ASSERT_EQ(g_GraphicsState.shaderAvailable, 1);
        source = MakeGraph(W, H, SourcePixel);
        destination = CreateScreenGraph(W, H, 1);
        ASSERT_GE(source, 0);
        ASSERT_GE(destination, 0);
    }
    void TearDown() override {
        ReleaseHandle(source);
        ReleaseHandle(destination);
        EndBackendWindowGraphics();
        if (tablesStarted_) TerminateBaseImageLayer();
        if (api_ == GRAPHICS_API_D3D9) CoUninitialize();
    }
    // The destination against the formula at every pixel: the number of channels off by more than
    // 2 in 255 (the first few reported); a pixel that the alternate formula (when given) meets
    // within the bound counts as met.
    int Mismatches(const std::function<Rgba(Rgba, int, int)> &formula,
                   const std::function<Rgba(Rgba, int, int)> &alternate = nullptr) {
        return MismatchesIn(
            destination, W, H, [&](int x, int y) { return formula(Unpack(SourcePixel(x, y)), x, y); },
            alternate ? std::function<Rgba(int, int)>(
                            [&](int x, int y) { return alternate(Unpack(SourcePixel(x, y)), x, y); })
                      : nullptr);
    }
    // The same for the top-left w x h pixels of graph against want(x, y) (or alternate(x, y)).
    static int MismatchesIn(int graph, int w, int h, const std::function<Rgba(int, int)> &want,
                            const std::function<Rgba(int, int)> &alternate = nullptr) {
        int gw = 0, gh = 0;
        GetGraphDimensions(graph, &gw, &gh);
        const std::vector<uint32_t> got = ReadBack(graph);
        if (gw < w || gh < h || got.size() != size_t(gw) * size_t(gh)) return -1;
        auto offChannels = [](const Rgba &wanted, uint32_t g, int *which) {
            const int have[4] = {int((g >> 16) & 255), int((g >> 8) & 255), int(g & 255), int(g >> 24)};
            int off = 0;
            for (int k = 0; k < 4; ++k)
                if (std::abs(have[k] - int(std::lround(Clamp01(wanted.c[k]) * 255.0f))) > 2) ++off, *which = k;
            return off;
        };
        int bad = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Rgba wanted = want(x, y);
                const uint32_t g = got[size_t(y) * size_t(gw) + size_t(x)];
                int channel = 0;
                const int off = offChannels(wanted, g, &channel);
                if (off == 0 || (alternate && offChannels(alternate(x, y), g, &channel) == 0)) continue;
                if (bad < 5)
                    ADD_FAILURE() << "(" << x << ", " << y << ") channel " << channel << ": 0x" << std::hex << g
                                  << std::dec << " for " << std::lround(Clamp01(wanted.c[channel]) * 255.0f);
                bad += off;
            }
        return bad;
    }

    // One colour filter call: its name, the call from a source into a destination (map: the
    // gradient-map graph) and its formula on the back end under test (none: compared with its
    // software twin only).
    struct Case {
        const char *what;
        std::function<int(int source, int destination, int map)> apply;
        std::function<Rgba(Rgba)> formula;
        std::function<Rgba(Rgba)> alternate = nullptr; // also accepted where given
    };

    // The 256 x 1 gradient the gradient-map case reads.
    static int MakeGradientMap() {
        return MakeGraph(256, 1, [](int x, int) {
            return 0xFF000000u | uint32_t(x) << 16 | uint32_t(255 - x) << 8 | uint32_t(x / 2);
        });
    }

    // Code 14 into destination from a grey Y graph and a full-size UV graph, each generated. The
    // back ends and the software read their values from different channels (Y: red on the GPU, blue
    // in software; V: green on Direct3D 11, alpha on Direct3D 9, green in software; U: red on the
    // GPU, blue in software), so each value is in all the channels that may hold it.
    static int ApplyYuvFilterWithUvGraph(int destination) {
        const int y = MakeGraph(W, H, [](int x, int) { return 0xFF000000u | uint32_t(x * 255 / (W - 1)) * 0x010101u; });
        const int uv = MakeGraph(W, H, [](int x, int row) {
            const uint32_t u = uint32_t(row * 255 / (H - 1)), v = uint32_t((x * 3 + row * 5) & 255);
            return v << 24 | u << 16 | v << 8 | u;
        });
        const int result = y >= 0 && uv >= 0 ? ApplyGraphFilterToGraph(y, destination, 14, uv) : -1;
        ReleaseHandle(y), ReleaseHandle(uv);
        return result;
    }

    // Every colour filter the back ends draw, with its formula on this back end.
    std::vector<Case> ColourFilterCases() const {
        HSB_FILTER_PARAM hsb;
        const int hsbDegrees = 100, hsbSaturation = 60, hsbBright = -30;
        PrepareHsbFilter(0, float(hsbDegrees), float(hsbSaturation * 100.0 / 255.0), float(hsbBright * 100.0 / 255.0),
                         &hsb);
        const float hue = hsb.h * 6.0f, sat = hsb.s > 0 ? 5.0f * hsb.s : hsb.s, bright = hsb.b;
        const bool d3d9 = api_ == GRAPHICS_API_D3D9;
        // The HSB filter's formula; otherRounding: the intermediate hue rounded the other way.
        const auto hsbFormula = [=](Rgba p, bool otherRounding) {
            float b[3], h, s, l, hue3[3], out[3];
            for (int k = 0; k < 3; ++k)
                b[k] = Clamp01(bright > 0 ? p.c[k] + (1 - p.c[k]) * bright : p.c[k] * (1 + bright));
            ToHsl(b, &h, &s, &l);
            if (d3d9) {
                // Direct3D 9 keeps (hue / 6, saturation, lightness) in the 8-bit work graph between
                // its two passes; a hue on the edge between two steps may be stored either way.
                h = (otherRounding ? OtherQuantum(h / 6.0f) : Quantise(h / 6.0f)) * 6.0f;
                s = Quantise(s), l = Quantise(l);
            }
            h += hue;
            if (h < 0)
                h += 6;
            else if (h >= 6)
                h -= 6;
            HueColor(h, hue3);
            FromHsl(hue3, Clamp01(s * (1 + sat)), l, out);
            return Rgba{{Clamp01(out[0]), Clamp01(out[1]), Clamp01(out[2]), p.c[3]}};
        };
        return {
            {"mono", [](int s, int d, int) { return ApplyGraphFilterToGraph(s, d, 0, 51, -102); },
             [](Rgba p) {
                 const float y = Luma(p), cb = 51 * 100.0f / 255.0f / 200.0f, cr = -102 * 100.0f / 255.0f / 200.0f;
                 return Rgba{{y + 1.402f * cr, y + 0.34414f * cb - 0.71414f * cr, y + 1.772f * cb, p.c[3]}};
             }},
            {"invert", [](int s, int d, int) { return ApplyGraphFilterToGraph(s, d, 6); },
             [](Rgba p) {
                 return Rgba{{1 - p.c[0], 1 - p.c[1], 1 - p.c[2], p.c[3]}};
             }},
            {"invert, premultiplied", [](int s, int d, int) { return ApplyGraphFilterToGraph(s, d, 24); },
             [](Rgba p) { return WithPma(p, [](Rgba q) {
                              return Rgba{{1 - q.c[0], 1 - q.c[1], 1 - q.c[2], q.c[3]}};
                          }); }},
            {"bright clip greater with fill",
             [](int s, int d, int) { return ApplyGraphFilterToGraph(s, d, 3, 5, 128, 1, 0x00FF00, 200); },
             [](Rgba p) {
                 return Luma(p) > 128.0f / 255.0f ? Rgba{{0, 1, 0, 200.0f / 255.0f}} : p;
             }},
            {"brightness scale", [](int s, int d, int) { return ApplyGraphFilterToGraph(s, d, 4, 40, 200); },
             [](Rgba p) {
                 float h, s, l, hue3[3] = {1, 0, 0}, out[3];
                 ToHsl(p.c, &h, &s, &l);
                 if (s > 0) HueColor(h, hue3);
                 FromHsl(hue3, s, Clamp01((l - 40.0f / 255.0f) * (255.0f / 160.0f)), out);
                 return Rgba{{out[0], out[1], out[2], p.c[3]}};
             }},
            {"hue, saturation, brightness",
             [=](int s, int d, int) {
                 return ApplyGraphFilterToGraph(s, d, 5, 0, hsbDegrees, hsbSaturation, hsbBright);
             },
             [=](Rgba p) { return hsbFormula(p, false); }, [=](Rgba p) { return hsbFormula(p, true); }},
            {"level", [](int s, int d, int) { return ApplyGraphFilterToGraph(s, d, 7, 32, 224, 100, 16, 240); },
             [](Rgba p) {
                 Rgba o = p;
                 for (int k = 0; k < 3; ++k) {
                     const float t = Clamp01((p.c[k] - 32.0f / 255.0f) * (255.0f / 192.0f));
                     o.c[k] = 16.0f / 255.0f + t * (224.0f / 255.0f);
                 }
                 return o;
             }},
            {"two colour",
             [](int s, int d, int) { return ApplyGraphFilterToGraph(s, d, 8, 100, 0xFF0000, 255, 0x0000FF, 64); },
             [](Rgba p) {
                 return Luma(p) > 100.0f / 255.0f ? Rgba{{0, 0, 1, 64.0f / 255.0f}} : Rgba{{1, 0, 0, 1}};
             }},
            {"gradient map", [](int s, int d, int m) { return ApplyGraphFilterToGraph(s, d, 9, m, 0); },
             [](Rgba p) {
                 const float x = float(std::min(255, int(Luma(p) * 256.0f))) / 255.0f;
                 return Rgba{{x, 1 - x, float(int(x * 255.0f + 0.5f) / 2) / 255.0f, p.c[3]}};
             }},
            {"replacement",
             [](int s, int d, int) { return ApplyGraphFilterToGraph(s, d, 10, 0, 0, 0, 255, 1, 2, 3, 4); },
             [](Rgba p) {
                 return p.c[0] == 0 && p.c[1] == 0 && p.c[2] == 0 && p.c[3] == 1
                            ? Rgba{{1 / 255.0f, 2 / 255.0f, 3 / 255.0f, 4 / 255.0f}}
                            : p;
             }},
            {"to premultiplied alpha", [](int s, int d, int) { return ApplyGraphFilterToGraph(s, d, 11); },
             [](Rgba p) {
                 return Rgba{{p.c[0] * p.c[3], p.c[1] * p.c[3], p.c[2] * p.c[3], p.c[3]}};
             }},
            {"from premultiplied alpha", [](int s, int d, int) { return ApplyGraphFilterToGraph(s, d, 12); },
             [](Rgba p) {
                 const float k = p.c[3] < 0.001f ? 0.0f : 1.0f / p.c[3];
                 return Rgba{{p.c[0] * k, p.c[1] * k, p.c[2] * k, p.c[3]}};
             }},
            {"y, u and v in one graph", [](int s, int d, int) { return ApplyGraphFilterToGraph(s, d, 13); },
             [](Rgba p) {
                 const float y = 1.164f * (p.c[0] - 0.0625f), u = p.c[1] - 0.5f, v = p.c[2] - 0.5f;
                 return Rgba{{y + 1.596f * v, y - 0.391f * u - 0.813f * v, y + 2.018f * u, 1}};
             }},
            {"y with a u and v graph", [](int, int d, int) { return ApplyYuvFilterWithUvGraph(d); }, nullptr},
            {"floating-point colour scale",
             [](int s, int d, int) {
                 return ApplyGraphFilterToGraph(s, d, 20, 2.0, 1.0, 0.5, 1.0, 0.25, 0.0, 0.5, 0.0);
             },
             [=](Rgba p) {
                 // Direct3D 9 has no such program: the cleared destination stays.
                 if (d3d9) return Rgba{{0, 0, 0, 0}};
                 return Rgba{{(p.c[0] - 0.25f) * 2, p.c[1], (p.c[2] - 0.5f) * 0.5f, p.c[3]}};
             }},
        };
    }

    // Every colour filter the back end draws against its formula.
    void CheckEachColourFilter() {
        const int map = MakeGradientMap();
        ASSERT_GE(map, 0);
        for (const Case &c : ColourFilterCases()) {
            if (!c.formula) continue;
            SCOPED_TRACE(c.what);
            ASSERT_EQ(FillGraph(destination, 0, 0, 0, 0), 0);
            ASSERT_EQ(c.apply(source, destination, map), 0);
            EXPECT_EQ(Mismatches([&](Rgba p, int, int) { return c.formula(p); },
                                 c.alternate ? [&](Rgba p, int, int) { return c.alternate(p); }
                                             : std::function<Rgba(Rgba, int, int)>()),
                      0);
        }
        ReleaseHandle(map);
    }

    // Each case's result on the road now started, from source into destination cleared first: the
    // top-left W x H pixels as 0xAARRGGBB, or nothing when the call fails.
    static std::vector<std::vector<uint32_t>> RunCases(const std::vector<Case> &cases, int source, int destination,
                                                       int map) {
        std::vector<std::vector<uint32_t>> results;
        int gw = 0, gh = 0;
        GetGraphDimensions(destination, &gw, &gh);
        for (const Case &c : cases) {
            std::vector<uint32_t> pixels;
            if (FillGraph(destination, 0, 0, 0, 0) == 0 && c.apply(source, destination, map) == 0) {
                const std::vector<uint32_t> all = ReadBack(destination);
                if (gw >= W && gh >= H && all.size() == size_t(gw) * size_t(gh))
                    for (int y = 0; y < H; ++y)
                        pixels.insert(pixels.end(), all.begin() + ptrdiff_t(y) * gw,
                                      all.begin() + ptrdiff_t(y) * gw + W);
            }
            results.push_back(std::move(pixels));
        }
        return results;
    }

    // Every colour filter on this back end against its software twin, the software renderer's
    // filter on the same image in the same process (the back end ended, the software renderer started
    // in a window, then the back end started again). Each filter equals its twin within 2 in 255 per
    // channel but where the two are built to differ (kTwinDifferences); each comparison is printed
    // with its numbers and the pixel of its largest difference.
    void CheckAgainstTheSoftwareTwin() {
        const std::vector<Case> cases = ColourFilterCases();
        int map = MakeGradientMap();
        ASSERT_GE(map, 0);
        const std::vector<std::vector<uint32_t>> gpu = RunCases(cases, source, destination, map);
        ReleaseHandle(map), ReleaseHandle(source), ReleaseHandle(destination);
        EndBackendWindowGraphics();

        ASSERT_EQ(StartWindowGraphics(320, 240, 32), 0);
        ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_SOFTWARE);
        GRAPH_CREATE_PARAM param;
        CaptureGraphCreateParam(&param);
        param.blankAlpha = 1;
        source = MakeGraph(W, H, SourcePixel);
        destination = CreateBlankGraph(&param, W, H, 0, 0, 0, 0, nullptr);
        map = MakeGradientMap();
        const std::vector<std::vector<uint32_t>> software = RunCases(cases, source, destination, map);
        ReleaseHandle(map), ReleaseHandle(source), ReleaseHandle(destination);
        EndWindowGraphics();
        StartBackend();

        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].what);
            ASSERT_EQ(gpu[i].size(), size_t(W) * H);
            const TwinDifference *listed = nullptr;
            for (const TwinDifference &d : kTwinDifferences)
                if (std::strcmp(d.what, cases[i].what) == 0 && (d.api == 0 || d.api == api_)) listed = &d;
            // Channels off by more than 2 (and those of them the listing does not allow apart), the
            // largest difference and the first pixel that shows it.
            const bool exact = std::any_of(std::begin(kExactTwins), std::end(kExactTwins),
                                           [&](const char *name) { return std::strcmp(name, cases[i].what) == 0; });
            int off = 0, offElsewhere = 0, largest = 0, offAtAll = 0;
            size_t worst = 0;
            if (software[i].empty()) {
                off = W * H * 4, largest = 255;
                offElsewhere = listed && listed->channel < 0 ? 0 : off;
            } else {
                for (size_t p = 0; p < gpu[i].size(); ++p)
                    for (int k = 0; k < 4; ++k) {
                        const int shift = k == 3 ? 24 : 16 - 8 * k; // red, green, blue, alpha
                        const int d = std::abs(int((gpu[i][p] >> shift) & 255) - int((software[i][p] >> shift) & 255));
                        if (d > largest) largest = d, worst = p;
                        offAtAll += d > 0 ? 1 : 0;
                        if (d <= 2) continue;
                        ++off;
                        offElsewhere += listed && (listed->channel < 0 || listed->channel == k) ? 0 : 1;
                    }
            }
            std::printf("software twin: %-30s %5d of %d channels differ by more than 2, at most %3d", cases[i].what,
                        off, W * H * 4, largest);
            if (software[i].empty())
                std::printf(" (the software filter fails)\n");
            else
                std::printf(" (%d, %d: here %08X, software %08X)\n", int(worst % W), int(worst / W), gpu[i][worst],
                            software[i][worst]);
            EXPECT_EQ(offElsewhere, 0);
            if (exact) { EXPECT_EQ(offAtAll, 0) << "channels apart from the software twin at all"; }
            if (listed) {
                EXPECT_LE(off, listed->mostChannels);
                EXPECT_LE(largest, listed->largest);
            }
        }
    }

    // The Y/UV programs (a movie frame's conversion on the GPU) in the integer steps of the
    // processor's tables (YuvToRgbTables, units of 1/16384, floored), exactly: the Y, U and V of
    // one graph (code 13: its red, green and blue) and a Y graph with a U/V graph (code 14), so
    // that a frame turned into colour here equals the frame images the processor converts.
    void CheckYuvTakesTheMovieTablesSteps() {
        ASSERT_TRUE(tablesStarted_);
        auto converted = [](int y, int u, int v) {
            const auto &t = YuvToRgbTables;
            const int luma = t[YUV_LUMA][y];
            return uint32_t(ClampToByte((luma + t[YUV_RED_FROM_V][v]) >> 14)) << 16 |
                   uint32_t(ClampToByte((luma + t[YUV_GREEN_FROM_U][u] + t[YUV_GREEN_FROM_V][v]) >> 14)) << 8 |
                   uint32_t(ClampToByte((luma + t[YUV_BLUE_FROM_U][u]) >> 14));
        };
        struct Code {
            const char *what;
            std::function<int()> apply;
            std::function<uint32_t(int, int)> want;
        };
        const Code codes[] = {
            {"code 13: Y, U and V in one graph", [&] { return ApplyGraphFilterToGraph(source, destination, 13); },
             [&](int x, int y) {
                 const uint32_t p = SourcePixel(x, y);
                 return converted(int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255));
             }},
            {"code 14: a Y graph and a U/V graph", [&] { return ApplyYuvFilterWithUvGraph(destination); },
             [&](int x, int row) {
                 return converted(x * 255 / (W - 1), row * 255 / (H - 1), (x * 3 + row * 5) & 255);
             }},
        };
        for (const Code &c : codes) {
            SCOPED_TRACE(c.what);
            ASSERT_EQ(FillGraph(destination, 0, 0, 0, 0), 0);
            ASSERT_EQ(c.apply(), 0);
            int gw = 0, gh = 0;
            GetGraphDimensions(destination, &gw, &gh);
            const std::vector<uint32_t> got = ReadBack(destination);
            ASSERT_EQ(got.size(), size_t(gw) * size_t(gh));
            int off = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    const uint32_t have = got[size_t(y) * size_t(gw) + size_t(x)], want = c.want(x, y);
                    if ((have & 0xFFFFFF) == want && have >> 24 == 255) continue;
                    if (off++ < 5)
                        ADD_FAILURE() << "(" << x << ", " << y << "): 0x" << std::hex << have << " for 0x" << want;
                }
            EXPECT_EQ(off, 0);
        }
    }

    // In place (through a work graph, copied back) and into a texture graph at (60, 30).
    void CheckInPlaceAndAtAnOffset() {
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

    int selection_;  // the SelectGraphicsApi code of the back end
    int api_;
    LogCapture log;
    int source = -1, destination = -1;
    bool tablesStarted_ = false;
};

} // namespace filterwin
