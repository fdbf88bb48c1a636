// Connecting and disconnecting the test source and sink of the filter graph (type negotiation with
// a refused first type, the allocator decision, the connection types on both pins), against a
// plain call chain that makes the same type copies, compares and allocator calls directly.
#include "BenchTimeRatio.h"

#include "unit/FilterGraphTestFilters.h"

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

BENCHMARK(BM_ConnectDisconnect_Filters)->Iterations(kCycles)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConnectDisconnect_PlainCalls)->Iterations(kCycles)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    TimeRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("time ratio, connect-disconnect through the filter classes / plain calls",
                        "BM_ConnectDisconnect_Filters/iterations:100000",
                        "BM_ConnectDisconnect_PlainCalls/iterations:100000");
    benchmark::Shutdown();
    return 0;
}
