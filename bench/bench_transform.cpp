// 64 MB in samples of 64 KB from the test source to the test sink: through the copy transform
// (each sample copied into an output buffer), and through the in-place transform sharing one
// allocator (each sample passed on as it is), against a plain memcpy of the same bytes. The
// allocators are the media layer's own, standing in for the system's.
//
// Every buffer, the allocators' and the memcpy's, starts on a page, as the system's VirtualAlloc
// gives them: a 64 KB memcpy's speed depends on where its source and destination lie within a
// page. Where the destination lies a few bytes after the source (modulo 4 KB), the processor takes
// each load of the source for one that may read a store just made to the destination and waits
// for it: the same memcpy took 30 to 45 % longer. With buffers wherever the C heap put them, the
// flags given to the program alone moved them from one case to the other.
#include "BenchTimeRatio.h"

#include "unit/FilterTransformTestParts.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr int32_t kSampleBytes = 64 << 10;
constexpr int kSamples = 1024; // 64 MB

// The allocators CLSID_MemoryAllocator gives while a run lasts: the layer's own.
std::vector<std::unique_ptr<MD_CMemAllocator>> *g_made = nullptr;

// The allocators' blocks, and the memcpy's: zeroed and starting on a page, as VirtualAlloc gives them.
void *PageBlock(size_t bytes) {
    constexpr size_t kPage = 4096;
    void *block = bytes ? std::aligned_alloc(kPage, (bytes + kPage - 1) / kPage * kPage) : nullptr;
    if (block) std::memset(block, 0, bytes);
    return block;
}
int32_t FreePageBlock(void *block) {
    std::free(block);
    return 1;
}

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
        g_FilterGraphWinApi.VirtualAlloc = PageBlock;
        g_FilterGraphWinApi.VirtualFree = FreePageBlock;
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

// The bytes of the source's one buffer into the transform's output buffer (its allocator hands
// back the buffer released last), both blocks placed as the allocators' are.
void BM_Stream64MB_Memcpy(benchmark::State &state) {
    const std::unique_ptr<uint8_t, decltype(&FreePageBlock)> from(static_cast<uint8_t *>(PageBlock(kSampleBytes)),
                                                                  FreePageBlock),
        to(static_cast<uint8_t *>(PageBlock(kSampleBytes)), FreePageBlock);
    if (!from || !to) {
        state.SkipWithError("memory");
        return;
    }
    std::memset(from.get(), 0x5A, kSampleBytes);
    for (auto _ : state) {
        for (int i = 0; i < kSamples; ++i) {
            std::memcpy(to.get(), from.get(), kSampleBytes);
            benchmark::DoNotOptimize(to.get());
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
