// 64 MB in samples of 64 KB from the test source to the test sink: through the copy transform
// (each sample copied into an output buffer), and through the in-place transform sharing one
// allocator (each sample passed on as it is), against a plain memcpy of the same bytes. The
// allocators are the media layer's own, standing in for the system's.
#include "BenchTimeRatio.h"

#include "unit/FilterTransformTestParts.h"

#include <memory>

namespace {

constexpr int32_t kSampleBytes = 64 << 10;
constexpr int kSamples = 1024; // 64 MB

// The allocators CLSID_MemoryAllocator gives while a run lasts: the layer's own.
std::vector<std::unique_ptr<MD_CMemAllocator>> *g_made = nullptr;

MD_HRESULT MakeLayerAllocator(const MD_GUID &classId, MD_IUnknown *, uint32_t, const MD_GUID &iid, void **out) {
    if (classId != MD_CLSID_MemoryAllocator) return MD_REGDB_E_CLASSNOTREG;
    g_made->emplace_back(new MD_CMemAllocator);
    return g_made->back()->InnerQueryInterface(iid, out);
}

template <class Transform> void StreamThrough(benchmark::State &state, Transform &filter, bool reconnect) {
    std::vector<std::unique_ptr<MD_CMemAllocator>> made; // outlives the pins holding them
    g_made = &made;
    {
        TransformRig<Transform> rig(filter);
        FilterGraphWinApiOverride allocators; // in place of the rig's test allocators
        g_FilterGraphWinApi.CoCreateInstance = MakeLayerAllocator;
        rig.out->script.bufferBytes = kSampleBytes;
        if (rig.ConnectInput() != MD_S_OK || rig.ConnectOutput() != MD_S_OK ||
            (reconnect && rig.ReconnectInput() != MD_S_OK) || rig.Run() != MD_S_OK) {
            state.SkipWithError("connect");
            return;
        }
        for (auto _ : state) {
            for (int i = 0; i < kSamples; ++i) {
                MD_IMediaSample *sample = nullptr;
                if (rig.out->GetOutputBuffer(&sample, nullptr, nullptr, 0) != MD_S_OK) {
                    state.SkipWithError("buffer");
                    return;
                }
                sample->SetActualDataLength(kSampleBytes);
                const MD_HRESULT hr = rig.out->SendSample(sample);
                sample->Release();
                if (hr != MD_S_OK) {
                    state.SkipWithError("send");
                    return;
                }
            }
        }
        if (rig.in->received != kSamples * static_cast<int>(state.iterations())) state.SkipWithError("lost samples");
    }
}

void BM_Stream64MB_CopyTransform(benchmark::State &state) {
    CopyTransform filter;
    filter.outputBytes = kSampleBytes;
    StreamThrough(state, filter, false);
}

void BM_Stream64MB_InPlace(benchmark::State &state) {
    InPlaceTransform filter;
    StreamThrough(state, filter, true);
}

void BM_Stream64MB_Memcpy(benchmark::State &state) {
    std::vector<uint8_t> from(kSampleBytes, 0x5A), to(kSampleBytes);
    for (auto _ : state) {
        for (int i = 0; i < kSamples; ++i) {
            std::memcpy(to.data(), from.data(), kSampleBytes);
            benchmark::DoNotOptimize(to.data());
            benchmark::ClobberMemory();
        }
    }
}

BENCHMARK(BM_Stream64MB_CopyTransform)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stream64MB_InPlace)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stream64MB_Memcpy)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    return RunBenchmarksWithRatios(argc, argv,
                                   {{"processor-time ratio, 64 MB through the copy transform / memcpy of the same bytes",
                                     "BM_Stream64MB_CopyTransform/iterations:20", "BM_Stream64MB_Memcpy/iterations:20", true},
                                    {"processor-time ratio, 64 MB through the in-place transform / memcpy of the same bytes",
                                     "BM_Stream64MB_InPlace/iterations:20", "BM_Stream64MB_Memcpy/iterations:20", true}});
}
