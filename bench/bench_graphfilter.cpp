// The software graph filters on a 640 x 480 32-bit ARGB graph, through ApplyGraphFilter (the whole
// call: the graph's pixels, the pixel work, the result in the graph), in the same run: the Gaussian
// blur at K = 8, 16 and 32 against a two-pass blur of the same kernel by pixman (13, 29 and 61 taps:
// a horizontal pass into a working image, then a vertical pass, each a one-dimensional separable
// convolution with the edges padded as the filter reads them), at strengths that leave no tap
// without weight. The hue, saturation and brightness, level (on straight and on premultiplied
// pixels) and invert filters have no peer: they are measured against a memcpy of the image, an
// overhead figure.
#include "BenchRatio.h"

#include "HeadlessGraphics.h"
#include "MdGfx.h"
#include "MdGraphFilter.h"
#include "MdImageFilter.h"

#include <cstring>
#include <vector>

#ifdef ZV_HAVE_PIXMAN
#include <pixman.h>
#endif

namespace {

constexpr int kW = 640, kH = 480;

struct Bench {
    int graph = -1;
    std::vector<uint32_t> pixels, copy;
    Bench() : pixels(size_t(kW) * kH), copy(size_t(kW) * kH) {
        zvtools::StartHeadlessGraphics(kW, kH);
        GRAPH_CREATE_PARAM p;
        CaptureGraphCreateParam(&p);
        p.blankAlpha = 1;
        graph = CreateBlankGraph(&p, kW, kH, 0, 0, 0, 0, nullptr);
        uint32_t seed = 7;
        for (uint32_t &v : pixels) v = (seed = seed * 1664525u + 1013904223u);
        Reset();
    }
    // The graph back at its first pixels, so that every iteration filters the same image.
    void Reset() {
        MEMIMG &img = GetGraphRecord(graph, 0)->source->image;
        for (int y = 0; y < kH; ++y) std::memcpy(img.pixels + y * img.base->pitch, &pixels[size_t(y) * kW], kW * 4);
    }
};

Bench &TheBench() {
    static Bench b;
    return b;
}

// A strength at which even the farthest tap pair of the kernel size keeps some weight.
int StrengthOf(int width) { return width * width / 16 * 100; }

void Gauss(benchmark::State &state, int width) {
    Bench &b = TheBench();
    for (auto _ : state) {
        if (ApplyGraphFilter(b.graph, 1, width, StrengthOf(width)) != 0) state.SkipWithError("filter failed");
        state.PauseTiming();
        b.Reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}

#ifdef ZV_HAVE_PIXMAN
// The filter parameters of a one-dimensional pass of the kernel: 4n - 3 weights along the axis, a
// single weight of 1 across it.
std::vector<pixman_fixed_t> PassParams(int width, bool horizontal) {
    const int k = GaussKernelSize(width), n = k / 2;
    float w[GAUSS_MAX_WEIGHTS];
    BuildGaussWeights(float(StrengthOf(width)) / 100.0f, k, w);
    std::vector<pixman_fixed_t> along, across = {pixman_fixed_1};
    for (int d = -(2 * n - 2); d <= 2 * n - 2; ++d)
        along.push_back(pixman_double_to_fixed(d == 0 ? w[0] : w[(std::abs(d) + 1) / 2] / 2.0));
    const std::vector<pixman_fixed_t> &xs = horizontal ? along : across, &ys = horizontal ? across : along;
    std::vector<pixman_fixed_t> params = {pixman_int_to_fixed(int(xs.size())), pixman_int_to_fixed(int(ys.size())), 0, 0};
    params.insert(params.end(), xs.begin(), xs.end());
    params.insert(params.end(), ys.begin(), ys.end());
    return params;
}

void GaussPixman(benchmark::State &state, int width) {
    Bench &b = TheBench();
    std::vector<uint32_t> between(size_t(kW) * kH);
    const std::vector<pixman_fixed_t> across = PassParams(width, true), down = PassParams(width, false);
    pixman_image_t *src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, b.pixels.data(), kW * 4);
    pixman_image_t *mid = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, between.data(), kW * 4);
    pixman_image_t *dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, b.copy.data(), kW * 4);
    pixman_image_set_filter(src, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, across.data(), int(across.size()));
    pixman_image_set_filter(mid, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, down.data(), int(down.size()));
    pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
    pixman_image_set_repeat(mid, PIXMAN_REPEAT_PAD);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, mid, 0, 0, 0, 0, 0, 0, kW, kH);
        pixman_image_composite32(PIXMAN_OP_SRC, mid, nullptr, dst, 0, 0, 0, 0, 0, 0, kW, kH);
    }
    pixman_image_unref(src);
    pixman_image_unref(mid);
    pixman_image_unref(dst);
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
#endif

void Tone(benchmark::State &state, int which) {
    Bench &b = TheBench();
    for (auto _ : state) {
        int r = 0;
        switch (which) {
        case 0: r = ApplyGraphFilter(b.graph, 5, 0, 60, 40, 20); break;
        case 1: r = ApplyGraphFilter(b.graph, 7, 20, 230, 180, 10, 250); break;
        case 3: r = ApplyGraphFilter(b.graph, 25, 20, 230, 180, 10, 250); break; // level, premultiplied
        default: r = ApplyGraphFilter(b.graph, 6); break;
        }
        if (r != 0) state.SkipWithError("filter failed");
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}

void Memcpy(benchmark::State &state) {
    Bench &b = TheBench();
    for (auto _ : state) {
        std::memcpy(b.copy.data(), b.pixels.data(), b.pixels.size() * 4);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}

void Gauss8(benchmark::State &s) { Gauss(s, 8); }
void Gauss16(benchmark::State &s) { Gauss(s, 16); }
void Gauss32(benchmark::State &s) { Gauss(s, 32); }
void Hsb(benchmark::State &s) { Tone(s, 0); }
void Level(benchmark::State &s) { Tone(s, 1); }
void Invert(benchmark::State &s) { Tone(s, 2); }
void LevelPma(benchmark::State &s) { Tone(s, 3); }
#ifdef ZV_HAVE_PIXMAN
void Gauss8Pixman(benchmark::State &s) { GaussPixman(s, 8); }
void Gauss16Pixman(benchmark::State &s) { GaussPixman(s, 16); }
void Gauss32Pixman(benchmark::State &s) { GaussPixman(s, 32); }
#endif

} // namespace

BENCHMARK(Gauss8)->Name("GaussK8/Ours")->Unit(benchmark::kMillisecond);
BENCHMARK(Gauss16)->Name("GaussK16/Ours")->Unit(benchmark::kMillisecond);
BENCHMARK(Gauss32)->Name("GaussK32/Ours")->Unit(benchmark::kMillisecond);
#ifdef ZV_HAVE_PIXMAN
BENCHMARK(Gauss8Pixman)->Name("GaussK8/Reference")->Unit(benchmark::kMillisecond);
BENCHMARK(Gauss16Pixman)->Name("GaussK16/Reference")->Unit(benchmark::kMillisecond);
BENCHMARK(Gauss32Pixman)->Name("GaussK32/Reference")->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(Hsb)->Name("Hsb/Ours")->Unit(benchmark::kMillisecond);
BENCHMARK(Memcpy)->Name("Hsb/Bare")->Unit(benchmark::kMillisecond);
BENCHMARK(Level)->Name("Level/Ours")->Unit(benchmark::kMillisecond);
BENCHMARK(Memcpy)->Name("Level/Bare")->Unit(benchmark::kMillisecond);
BENCHMARK(LevelPma)->Name("LevelPma/Ours")->Unit(benchmark::kMillisecond);
BENCHMARK(Memcpy)->Name("LevelPma/Bare")->Unit(benchmark::kMillisecond);
BENCHMARK(Invert)->Name("Invert/Ours")->Unit(benchmark::kMillisecond);
BENCHMARK(Memcpy)->Name("Invert/Bare")->Unit(benchmark::kMillisecond);

RATIO_BENCHMARK_MAIN();
