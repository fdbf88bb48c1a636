// The reference of the movie frame conversions: libswscale's YUV420P to BGRA of one frame, timed
// as a Google Benchmark loop (nearest-sample scaling at the same size).
#pragma once

#ifdef ZV_HAVE_SWSCALE
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

inline void RunSwscaleYuv420ToBgra(benchmark::State &state, const uint8_t *y, const uint8_t *u, const uint8_t *v,
                                   int width, int height) {
    SwsContext *ctx = sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height, AV_PIX_FMT_BGRA, SWS_POINT,
                                     nullptr, nullptr, nullptr);
    std::vector<uint8_t> out(size_t(width) * height * 4);
    const uint8_t *src[3] = {y, u, v};
    const int srcStride[3] = {width, width / 2, width / 2};
    uint8_t *dst[1] = {out.data()};
    const int dstStride[1] = {width * 4};
    for (auto _ : state) {
        sws_scale(ctx, src, srcStride, 0, height, dst, dstStride);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * width * height);
    sws_freeContext(ctx);
}
#endif
