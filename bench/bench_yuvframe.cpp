// The movie frame conversion against libswscale, in the same run: a 1280 x 720 IYUV (planar 4:2:0)
// frame into 32-bit XRGB by the image layer's converter and by libswscale's YUV420P to BGRA.
#include "BenchRatio.h"
#include "BenchSwscale.h"

#include "MdBaseImage.h"
#include "MdImageLayer.h"
#include "MdMemory.h"
#include "MdYuvFrame.h"

#include <vector>


namespace {

constexpr int kW = 1280, kH = 720;

// Every sample different from its neighbours: Y rising along the rows, U and V by column.
const std::vector<uint8_t> &TheFrame() {
    static const std::vector<uint8_t> frame = [] {
        std::vector<uint8_t> f(YuvFrameBytes(YUV_FRAME_IYUV, kW, kH));
        for (int i = 0; i < kW * kH; ++i) f[size_t(i)] = uint8_t(16 + (i * 7) % 220);
        const size_t chroma = size_t(kW / 2) * (kH / 2);
        for (size_t i = 0; i < chroma; ++i) {
            f[size_t(kW) * kH + i] = uint8_t(16 + (i * 13) % 224);
            f[size_t(kW) * kH + chroma + i] = uint8_t(16 + (i * 29) % 224);
        }
        return f;
    }();
    return frame;
}

void ConvertOurs(benchmark::State &state) {
    InitBaseImageLayer();
    BASEIMAGE out = {};
    AllocBaseImageXRGB32(kW, kH, &out);
    for (auto _ : state) {
        YuvFrameToXrgb(YUV_FRAME_IYUV, TheFrame().data(), kW, kH, &out);
        benchmark::DoNotOptimize(out.pixels);
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
    LIB_FREE(out.pixels);
}
BENCHMARK(ConvertOurs)->Name("IyuvToXRGB1280x720/Ours");

#ifdef ZV_HAVE_SWSCALE
void ConvertReference(benchmark::State &state) {
    const uint8_t *frame = TheFrame().data();
    RunSwscaleYuv420ToBgra(state, frame, frame + kW * kH, frame + kW * kH + kW * kH / 4, kW, kH);
}
BENCHMARK(ConvertReference)->Name("IyuvToXRGB1280x720/Reference");
#endif

} // namespace

RATIO_BENCHMARK_MAIN();
