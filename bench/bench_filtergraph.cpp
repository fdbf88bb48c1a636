// Connecting and disconnecting the test source and sink of the filter graph (type negotiation with
// a refused first type, the allocator decision, the connection types on both pins), against a
// plain call chain that makes the same type copies, compares and allocator calls directly. And
// streaming: each sample taken from the memory allocator, stamped, received by the video renderer,
// planned on a free-running test clock and drawn, against the same sample handed straight to the
// renderer's draw callback.
#include "BenchTimeRatio.h"

#include "unit/FilterGraphTestFilters.h"
#include "unit/FilterRendererTestParts.h"

#include <cstdio>

namespace {

constexpr int kCycles = 100000;

const MD_GUID kVideo = TestGuid(1), kRgb = TestGuid(11), kYuv = TestGuid(12), kVideoInfo = TestGuid(21);
const TestTypeSpec kYuvType{kVideo, kYuv, kVideoInfo, std::vector<uint8_t>(88, 1)};
const TestTypeSpec kRgbType{kVideo, kRgb, kVideoInfo, std::vector<uint8_t>(88, 2)};

MD_HRESULT AcceptRgb(const MD_AM_MEDIA_TYPE *type) { return type->subtype == kRgb ? MD_S_OK : MD_E_FAIL; }

void BM_ConnectDisconnect_Filters(benchmark::State &state) {
    TestAllocator::Class allocators;
    TestFilter source, sink;
    TestOutputPin *out = source.AddOutput(u"Out");
    TestInputPin *in = sink.AddInput(u"In");
    out->script.proposed = {kYuvType, kRgbType};
    in->script.check = AcceptRgb;
    out->recordChecks = in->recordChecks = false;
    for (auto _ : state) {
        if (out->Connect(in->PinInterface(), nullptr) != MD_S_OK) state.SkipWithError("connect");
        out->Disconnect();
        in->Disconnect();
    }
}

// The same work without the classes: the proposed types copied out as the enumerator does, the
// sink's compare, the connection type copied into both pins, an allocator sized, held and let go.
void BM_ConnectDisconnect_PlainCalls(benchmark::State &state) {
    TestType proposed[2] = {TestType(kYuvType), TestType(kRgbType)};
    OwnedMediaType outType, inType;
    for (auto _ : state) {
        TestAllocator *allocator = nullptr;
        for (const TestType &candidate : proposed) {
            MD_AM_MEDIA_TYPE *record = CloneTypeRecord(&candidate.type);
            ClearTypeFormat(&outType.type);
            CopyTypeRecord(&outType.type, record);
            const bool accepted = AcceptRgb(record) == MD_S_OK;
            if (accepted) {
                ClearTypeFormat(&inType.type);
                CopyTypeRecord(&inType.type, record);
                allocator = new TestAllocator;
                MD_ALLOCATOR_PROPERTIES want{1, 4096, 1, 0}, actual{};
                allocator->SetProperties(&want, &actual);
                allocator->AddRef();
            }
            DestroyTypeRecord(record);
            if (accepted) break;
        }
        if (!allocator) state.SkipWithError("connect");
        for (int pin = 0; pin < 2; ++pin) {
            allocator->Decommit();
            allocator->Release();
        }
    }
}

constexpr int kSamples = 200000;
constexpr MD_REFERENCE_TIME kFrame = 333333;

void BM_StreamSamples_Renderer(benchmark::State &state) {
    TestClock clock;
    clock.jumps = true;
    TestRenderer renderer;
    RendererRig rig(&renderer);
    renderer.SetSyncSource(&clock);
    renderer.draws.reserve(kSamples);
    if (rig.connected != MD_S_OK || renderer.Run(0) != MD_S_OK) state.SkipWithError("connect");
    MD_REFERENCE_TIME start = 0;
    for (auto _ : state) {
        if (rig.Send(start, start + kFrame) != MD_S_OK) state.SkipWithError("send");
        start += kFrame;
    }
    if (renderer.draws.size() != static_cast<size_t>(kSamples)) state.SkipWithError("not every sample drawn");
}

void BM_StreamSamples_DrawDirect(benchmark::State &state) {
    TestRenderer renderer;
    renderer.draws.reserve(kSamples);
    MD_CMemAllocator allocator;
    MD_ALLOCATOR_PROPERTIES want{1, 4096, 1, 0}, actual{};
    allocator.SetProperties(&want, &actual);
    allocator.Commit();
    MD_IMediaSample *sample = nullptr;
    if (allocator.GetBuffer(&sample, nullptr, nullptr, 0) != MD_S_OK) state.SkipWithError("buffer");
    MD_REFERENCE_TIME start = 0;
    for (auto _ : state) {
        MD_REFERENCE_TIME stop = start + kFrame;
        sample->SetTime(&start, &stop);
        renderer.ConvertVideoFrame(sample);
        start += kFrame;
    }
    sample->Release();
}

BENCHMARK(BM_StreamSamples_Renderer)->Iterations(kSamples)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StreamSamples_DrawDirect)->Iterations(kSamples)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConnectDisconnect_Filters)->Iterations(kCycles)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConnectDisconnect_PlainCalls)->Iterations(kCycles)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
    return RunBenchmarksWithRatios(
        argc, argv,
        {{"processor-time ratio, connect-disconnect through the filter classes / plain calls",
          "BM_ConnectDisconnect_Filters/iterations:100000", "BM_ConnectDisconnect_PlainCalls/iterations:100000", true},
         {"processor-time ratio, a sample through allocator, renderer and clock / straight to the draw",
          "BM_StreamSamples_Renderer/iterations:200000", "BM_StreamSamples_DrawDirect/iterations:200000", true}});
}
