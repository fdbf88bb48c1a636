// The filter classes against the system's DirectShow: the project's test source and sink connect
// pin to pin and through the system's filter graph manager, run, pause and stop; the source feeds
// the system's null renderer; the graph's event sink, the filter mapper and the type library are
// reached through the project's own interface mirrors. Live objects and task-memory blocks (counted
// by a malloc spy) return to where they started.
#include <windows.h>
#include "windows/DirectShowHeaders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "MdBaseFilter.h"
#include "unit/FilterGraphTestFilters.h"
#include "unit/FilterRendererTestParts.h"
#include "unit/OutcomeWait.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace file_FilterGraphWinTest {

namespace {

// The identifiers used here (defined locally: the test links no DirectShow import library).
const GUID kClsidFilterGraph = {0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID kClsidNullRenderer = {0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
const GUID kIidGraphBuilder = {0x56A868A9, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID kIidMediaControl = {0x56A868B1, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID kIidMediaEvent = {0x56A868B6, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID kIidBaseFilter = {0x56A86895, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID kIidMallocSpy = {0x0000001D, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const GUID kClsidSystemClock = {0xE436EBB1, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID kIidReferenceClock = {0x56A86897, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID kIidMediaFilter = {0x56A86899, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const MD_GUID kMdIidReferenceClock = MD_DIRECTSHOW_GUID(0x56A86897);

const MD_GUID kVideo = TestGuid(1), kRgb = TestGuid(11), kYuv = TestGuid(12), kVideoInfo = TestGuid(21);
const TestTypeSpec kRgbType{kVideo, kRgb, kVideoInfo, {1, 2, 3, 4}};
const TestTypeSpec kYuvType{kVideo, kYuv, kVideoInfo, {5, 6, 7, 8}};

IBaseFilter *AsSystem(MD_IBaseFilter *filter) { return reinterpret_cast<IBaseFilter *>(filter); }
IPin *AsSystem(MD_IPin *pin) { return reinterpret_cast<IPin *>(pin); }
IReferenceClock *AsSystem(MD_IReferenceClock *clock) { return reinterpret_cast<IReferenceClock *>(clock); }

// The system's clock behind a front of the test's that notes the last wake-up asked for (its base
// and stream time), for the draw that follows it to take.
class NotingClock final : public MD_IReferenceClock {
public:
    struct Asked {
        bool asked = false;
        MD_REFERENCE_TIME base = 0, stream = 0;
    };
    explicit NotingClock(IReferenceClock *system) : system_(reinterpret_cast<MD_IReferenceClock *>(system)) {}
    ~NotingClock() {
        if (system_) system_->Release();
    }
    MD_HRESULT MD_COMCALL QueryInterface(const MD_GUID &iid, void **out) override {
        if (!out) return MD_E_POINTER;
        if (iid == kMdIidReferenceClock || iid == MD_IID_IUnknown) {
            *out = static_cast<MD_IReferenceClock *>(this);
            AddRef();
            return MD_S_OK;
        }
        *out = nullptr;
        return MD_E_NOINTERFACE;
    }
    // Lives on the test's stack: the count only balances.
    MD_ULONG MD_COMCALL AddRef() override { return MD_ULONG(++references); }
    MD_ULONG MD_COMCALL Release() override { return MD_ULONG(--references); }
    MD_HRESULT MD_COMCALL GetTime(MD_REFERENCE_TIME *time) override { return system_->GetTime(time); }
    MD_HRESULT MD_COMCALL AdviseTime(MD_REFERENCE_TIME base, MD_REFERENCE_TIME stream, uintptr_t event,
                                     uintptr_t *cookie) override {
        {
            std::lock_guard<std::mutex> hold(lock_);
            asked_ = {true, base, stream};
        }
        return system_->AdviseTime(base, stream, event, cookie);
    }
    MD_HRESULT MD_COMCALL AdvisePeriodic(MD_REFERENCE_TIME start, MD_REFERENCE_TIME period, uintptr_t semaphore,
                                         uintptr_t *cookie) override {
        return system_->AdvisePeriodic(start, period, semaphore, cookie);
    }
    MD_HRESULT MD_COMCALL Unadvise(uintptr_t cookie) override { return system_->Unadvise(cookie); }
    // The wake-up asked for since the last take, if any.
    Asked Take() {
        std::lock_guard<std::mutex> hold(lock_);
        const Asked asked = asked_;
        asked_ = Asked{};
        return asked;
    }
    bool Made() const { return system_ != nullptr; }
    std::atomic<long> references{1};

private:
    MD_IReferenceClock *system_;
    std::mutex lock_;
    Asked asked_;
};

// Counts the task-memory blocks of the whole process (the system's as well as ours).
class CountingSpy final : public IMallocSpy {
public:
    LONG outstanding = 0;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override {
        if (IsEqualIID(iid, kIidMallocSpy) || IsEqualIID(iid, IID_IUnknown)) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T bytes) override { return bytes; }
    void *STDMETHODCALLTYPE PostAlloc(void *block) override {
        if (block) InterlockedIncrement(&outstanding);
        return block;
    }
    void *STDMETHODCALLTYPE PreFree(void *block, BOOL spied) override {
        if (block && spied) InterlockedDecrement(&outstanding);
        return block;
    }
    void STDMETHODCALLTYPE PostFree(BOOL) override {}
    SIZE_T STDMETHODCALLTYPE PreRealloc(void *block, SIZE_T bytes, void **newBlock, BOOL spied) override {
        reallocFrom_ = block;
        reallocFree_ = bytes == 0 && block && spied;
        *newBlock = block;
        return bytes;
    }
    void *STDMETHODCALLTYPE PostRealloc(void *block, BOOL) override {
        if (!reallocFrom_ && block) InterlockedIncrement(&outstanding);
        if (reallocFree_) InterlockedDecrement(&outstanding);
        return block;
    }
    void *STDMETHODCALLTYPE PreGetSize(void *block, BOOL) override { return block; }
    SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T bytes, BOOL) override { return bytes; }
    void *STDMETHODCALLTYPE PreDidAlloc(void *block, BOOL) override { return block; }
    int STDMETHODCALLTYPE PostDidAlloc(void *, BOOL, int actual) override { return actual; }
    void STDMETHODCALLTYPE PreHeapMinimize() override {}
    void STDMETHODCALLTYPE PostHeapMinimize() override {}

private:
    void *reallocFrom_ = nullptr;
    bool reallocFree_ = false;
};

CountingSpy g_spy; // registered once for the process: a spy cannot leave while its blocks live

class FilterGraphWin : public ::testing::Test {
protected:
    void SetUp() override {
        // COM stays open for the process (the spy with it); each test opens it once more.
        static const HRESULT processWide = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ASSERT_TRUE(SUCCEEDED(processWide));
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        static const bool spying = SUCCEEDED(CoRegisterMallocSpy(&g_spy));
        spying_ = spying;
        liveAtStart_ = LiveObjectCount();
    }
    void TearDown() override {
        EXPECT_EQ(LiveObjectCount(), liveAtStart_);
        CoUninitialize();
    }
    // A system filter graph with our source and sink added.
    struct Graph {
        IGraphBuilder *builder = nullptr;
        IMediaControl *control = nullptr;
        IMediaEvent *events = nullptr;
        Graph() {
            EXPECT_EQ(CoCreateInstance(kClsidFilterGraph, nullptr, CLSCTX_INPROC_SERVER, kIidGraphBuilder,
                                       reinterpret_cast<void **>(&builder)),
                      S_OK);
            if (!builder) return;
            builder->QueryInterface(kIidMediaControl, reinterpret_cast<void **>(&control));
            builder->QueryInterface(kIidMediaEvent, reinterpret_cast<void **>(&events));
        }
        ~Graph() { Release(); }
        void Release() {
            if (events) events->Release();
            if (control) control->Release();
            if (builder) builder->Release();
            events = nullptr, control = nullptr, builder = nullptr;
        }
    };
    bool spying_ = false;
    int32_t liveAtStart_ = 0;
};

// Our source and sink with their pins.
struct SourceAndSink {
    TestFilter source{TestGuid(0x50)}, sink{TestGuid(0x51)};
    TestOutputPin *out = source.AddOutput(u"Out");
    TestInputPin *in = sink.AddInput(u"In");
    SourceAndSink() {
        out->script.proposed = {kYuvType, kRgbType};
        out->script.bufferBytes = 2048;
        in->script.check = [](const MD_AM_MEDIA_TYPE *type) { return type->subtype == kRgb ? MD_S_OK : MD_E_FAIL; };
    }
    // Both filters in the system's graph, connected by it, running.
    bool RunningIn(IGraphBuilder *builder, IMediaControl *control) {
        return builder->AddFilter(AsSystem(source.FilterInterface()), L"Test Source") == S_OK &&
               builder->AddFilter(AsSystem(sink.FilterInterface()), L"Test Sink") == S_OK &&
               builder->ConnectDirect(AsSystem(out->PinInterface()), AsSystem(in->PinInterface()), nullptr) == S_OK &&
               SUCCEEDED(control->Run());
    }
};

} // namespace

TEST_F(FilterGraphWin, TheSystemHasTheGraphManagerAndTheNullRenderer) {
    Graph graph;
    ASSERT_NE(graph.builder, nullptr);
    EXPECT_NE(graph.control, nullptr);
    EXPECT_NE(graph.events, nullptr);
    IBaseFilter *renderer = nullptr;
    ASSERT_EQ(CoCreateInstance(kClsidNullRenderer, nullptr, CLSCTX_INPROC_SERVER, kIidBaseFilter,
                               reinterpret_cast<void **>(&renderer)),
              S_OK);
    renderer->Release();
}

TEST_F(FilterGraphWin, PinToPinWithTheSystemsAllocator) {
    SourceAndSink f;
    ASSERT_EQ(f.out->Connect(f.in->PinInterface(), nullptr), MD_S_OK);
    EXPECT_EQ(f.in->ConnectionType().subtype, kRgb);
    ASSERT_NE(f.out->Allocator(), nullptr); // the system's memory allocator, through the sink
    EXPECT_EQ(f.out->Allocator(), f.in->Allocator());
    MD_ALLOCATOR_PROPERTIES props{};
    f.out->Allocator()->GetProperties(&props);
    EXPECT_GE(props.cbBuffer, 2048);

    ASSERT_EQ(f.sink.Pause(), MD_S_OK);
    ASSERT_EQ(f.source.Pause(), MD_S_OK); // commits the allocator
    ASSERT_EQ(f.sink.Run(0), MD_S_OK);
    ASSERT_EQ(f.source.Run(0), MD_S_OK);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(f.out->Deliver(1000), MD_S_OK) << i;
    EXPECT_EQ(f.in->received, 5);
    EXPECT_EQ(f.in->SampleProperties().lActual, 1000); // from the system sample's IMediaSample2
    EXPECT_EQ(f.in->SampleProperties().tStop, 400000);
    ASSERT_EQ(f.source.Stop(), MD_S_OK);
    ASSERT_EQ(f.sink.Stop(), MD_S_OK);
    EXPECT_EQ(f.out->Deliver(10), MD_VFW_E_NOT_COMMITTED);
    EXPECT_EQ(f.out->Disconnect(), MD_S_OK);
    EXPECT_EQ(f.in->Disconnect(), MD_S_OK);
}

TEST_F(FilterGraphWin, ThroughTheSystemsGraphManager) {
    for (int round = 0; round < 2; ++round) { // the second round counts the heap
        const LONG blocksBefore = g_spy.outstanding;
        {
            SourceAndSink f;
            Graph graph;
            ASSERT_NE(graph.builder, nullptr);
            ASSERT_EQ(graph.builder->AddFilter(AsSystem(f.source.FilterInterface()), L"Test Source"), S_OK);
            ASSERT_EQ(graph.builder->AddFilter(AsSystem(f.sink.FilterInterface()), L"Test Sink"), S_OK);
            EXPECT_EQ(std::u16string(f.source.Name()), u"Test Source");
            EXPECT_NE(f.sink.EventSink(), nullptr);
            IBaseFilter *found = nullptr;
            ASSERT_EQ(graph.builder->FindFilterByName(L"Test Sink", &found), S_OK);
            EXPECT_EQ(found, AsSystem(f.sink.FilterInterface()));
            found->Release();

            ASSERT_EQ(graph.builder->ConnectDirect(AsSystem(f.out->PinInterface()), AsSystem(f.in->PinInterface()),
                                                   nullptr),
                      S_OK);
            EXPECT_TRUE(f.in->IsConnected());
            EXPECT_EQ(f.in->ConnectionType().subtype, kRgb);

            ASSERT_TRUE(SUCCEEDED(graph.control->Pause()));
            EXPECT_EQ(f.source.State(), MD_State_Paused);
            EXPECT_EQ(f.sink.State(), MD_State_Paused);
            ASSERT_TRUE(SUCCEEDED(graph.control->Run()));
            OAFilterState state = -1;
            EXPECT_EQ(graph.control->GetState(1000, &state), S_OK);
            EXPECT_EQ(state, State_Running);
            EXPECT_EQ(f.source.State(), MD_State_Running);
            EXPECT_NE(f.sink.Clock(), nullptr); // the graph's clock
            MD_REFERENCE_TIME streamTime = -1;
            EXPECT_EQ(f.sink.CurrentStreamTime(&streamTime), MD_S_OK);
            for (int i = 0; i < 4; ++i) ASSERT_EQ(f.out->Deliver(512), MD_S_OK) << i;
            EXPECT_EQ(f.in->received, 4);
            ASSERT_TRUE(SUCCEEDED(graph.control->Pause()));
            EXPECT_EQ(f.sink.State(), MD_State_Paused);
            ASSERT_TRUE(SUCCEEDED(graph.control->Stop()));
            EXPECT_EQ(f.source.State(), MD_State_Stopped);
            EXPECT_EQ(f.sink.State(), MD_State_Stopped);
            graph.Release(); // the graph disconnects and lets go of our filters
            EXPECT_FALSE(f.out->IsConnected());
            EXPECT_FALSE(f.in->IsConnected());
            EXPECT_EQ(f.sink.Graph(), nullptr);
        }
        if (round == 1 && spying_) {
            EXPECT_EQ(g_spy.outstanding, blocksBefore);
        }
    }
}

TEST_F(FilterGraphWin, OurSourceFeedsTheSystemsNullRenderer) {
    SourceAndSink f;
    Graph graph;
    IBaseFilter *renderer = nullptr;
    ASSERT_EQ(CoCreateInstance(kClsidNullRenderer, nullptr, CLSCTX_INPROC_SERVER, kIidBaseFilter,
                               reinterpret_cast<void **>(&renderer)),
              S_OK);
    ASSERT_EQ(graph.builder->AddFilter(AsSystem(f.source.FilterInterface()), L"Test Source"), S_OK);
    ASSERT_EQ(graph.builder->AddFilter(renderer, L"Null Renderer"), S_OK);
    IEnumPins *pins = nullptr;
    IPin *rendererIn = nullptr;
    ASSERT_EQ(renderer->EnumPins(&pins), S_OK);
    ASSERT_EQ(pins->Next(1, &rendererIn, nullptr), S_OK);
    pins->Release();
    ASSERT_EQ(graph.builder->ConnectDirect(AsSystem(f.out->PinInterface()), rendererIn, nullptr), S_OK);
    EXPECT_EQ(f.out->ConnectionType().subtype, kYuv); // the renderer takes the first type
    ASSERT_NE(f.out->PeerInput(), nullptr);
    ASSERT_TRUE(SUCCEEDED(graph.control->Run()));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(f.out->Deliver(256), MD_S_OK) << i;
    OAFilterState state = -1;
    EXPECT_EQ(graph.control->GetState(1000, &state), S_OK); // the renderer has its first sample
    EXPECT_EQ(state, State_Running);
    EXPECT_EQ(f.out->SendStreamEnd(), MD_S_OK);
    ASSERT_TRUE(SUCCEEDED(graph.control->Stop()));
    EXPECT_EQ(f.source.State(), MD_State_Stopped);
    rendererIn->Release();
    graph.Release();
    EXPECT_FALSE(f.out->IsConnected());
    renderer->Release();
}

TEST_F(FilterGraphWin, SamplesWithoutIMediaSample2LeakNoType) {
    SourceAndSink f;
    Graph graph;
    ASSERT_TRUE(f.RunningIn(graph.builder, graph.control));
    f.in->script.check = nullptr; // every type
    const LONG before = g_spy.outstanding;
    for (int i = 0; i < 40; ++i) {
        TestSample sample(64);
        sample.type = kRgbType;
        ASSERT_EQ(f.out->SendSample(&sample), MD_S_OK) << i;
        EXPECT_TRUE(f.in->lastHadType);
    }
    TestSample untyped(64);
    ASSERT_EQ(f.out->SendSample(&untyped), MD_S_OK);
    ASSERT_TRUE(spying_);
    EXPECT_EQ(g_spy.outstanding, before); // 80 blocks when every copy leaked
    EXPECT_EQ(f.in->received, 41);
    graph.control->Stop();
}

TEST_F(FilterGraphWin, ARefusedTypeChangeReachesTheGraphsEvents) {
    SourceAndSink f;
    Graph graph;
    ASSERT_TRUE(f.RunningIn(graph.builder, graph.control));
    TestSample changed(64);
    changed.type = kYuvType; // the sink takes RGB only
    EXPECT_EQ(f.out->SendSample(&changed), MD_VFW_E_INVALIDMEDIATYPE);
    long code = 0;
    LONG_PTR first = 0, second = 0;
    bool seen = false;
    while (graph.events->GetEvent(&code, &first, &second, 200) == S_OK) {
        if (code == EC_ERRORABORT) {
            seen = true;
            EXPECT_EQ(static_cast<HRESULT>(first), static_cast<HRESULT>(MD_VFW_E_TYPE_NOT_ACCEPTED));
        }
        graph.events->FreeEventParams(code, first, second);
        if (seen) break;
    }
    EXPECT_TRUE(seen);
    graph.control->Stop();
}

TEST_F(FilterGraphWin, TypeInformationFromTheRegisteredLibrary) {
    {
        TestFilter owner; // holds the library's module while the cache lives
        DispatchTypeInfo cache;
        MD_ITypeInfo *info = nullptr;
        ASSERT_EQ(cache.GetTypeInfo(MD_IID_IMediaPosition, 0, 0, &info), MD_S_OK);
        ASSERT_NE(info, nullptr);
        EXPECT_NE(TypeLibraryModule(), nullptr);
        info->Release();
        char16_t name[] = u"Duration";
        char16_t *names[] = {name};
        int32_t id = -1;
        EXPECT_EQ(cache.GetIDsOfNames(MD_IID_IMediaPosition, names, 1, 0, &id), MD_S_OK);
        EXPECT_EQ(id, 0x60020000); // the interface's first method
    }
    EXPECT_EQ(TypeLibraryModule(), nullptr);
}

TEST_F(FilterGraphWin, RegistersThroughTheSystemsFilterMapper) {
    static const MD_GUID classId = TestGuid(0x5E7);
    static const MD_AMOVIESETUP_MEDIATYPE types[] = {{&kVideo, &kRgb}};
    static const MD_AMOVIESETUP_PIN pins[] = {{u"In", 1, 0, 0, 0, nullptr, nullptr, 1, types}};
    static const MD_AMOVIESETUP_FILTER setup = {&classId, u"Zevud Test Filter", 0x200000, 1, pins};
    TestFilter filter(classId);
    filter.registration = &setup;
    const std::wstring clsid = L"{000005E7-7E57-11F0-8000-5A6576756421}";
    const std::wstring filterKey = L"Filter\\" + clsid, classKey = L"CLSID\\" + clsid;
    const std::wstring typeKey = classKey + L"\\Pins\\In\\Types\\{00000001-7E57-11F0-8000-5A6576756421}"
                                            L"\\{0000000B-7E57-11F0-8000-5A6576756421}";
    auto value = [](const std::wstring &key, const wchar_t *name, void *data, DWORD bytes) {
        return RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_ANY, nullptr, data, &bytes);
    };
    ASSERT_EQ(filter.SetupInterface()->Register(), MD_S_OK);
    wchar_t name[64] = {};
    EXPECT_EQ(value(filterKey, nullptr, name, sizeof name), ERROR_SUCCESS);
    EXPECT_STREQ(name, L"Zevud Test Filter");
    DWORD merit = 0;
    EXPECT_EQ(value(classKey, L"Merit", &merit, sizeof merit), ERROR_SUCCESS);
    EXPECT_EQ(merit, 0x200000u);
    DWORD rendered = 0;
    EXPECT_EQ(value(classKey + L"\\Pins\\In", L"IsRendered", &rendered, sizeof rendered), ERROR_SUCCESS);
    EXPECT_EQ(rendered, 1u);
    HKEY opened = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, typeKey.c_str(), 0, KEY_READ, &opened), ERROR_SUCCESS);
    if (opened) RegCloseKey(opened);

    EXPECT_EQ(filter.SetupInterface()->Unregister(), MD_S_OK);
    EXPECT_NE(value(filterKey, nullptr, name, sizeof name), ERROR_SUCCESS);
    EXPECT_NE(value(classKey, L"Merit", &merit, sizeof merit), ERROR_SUCCESS);
}

// 300 frames at 30 frames a second from our source through the system's graph manager and clock
// into our video renderer. Each draw takes 15 ms; before frame 150 the source stalls for 300 ms, so
// the frames after it come late. The renderer is judged by what it asks of the system's clock and
// by never drawing before the clock wakes it; how soon the system wakes a thread after that is the
// machine's, which a busy one delays.
TEST_F(FilterGraphWin, OurRendererDrawsFramesAtTheirTimesOnTheSystemsClock) {
    constexpr int kFrames = 300, kStalled = 150;
    constexpr MD_REFERENCE_TIME kFrame = 333333, kDrawShift = 80000, kClockStep = 20000;
    TestFilter source{TestGuid(0x52)};
    TestOutputPin *out = source.AddOutput(u"Out");
    out->script.proposed = {kRgbType};
    out->script.bufferBytes = 256;
    {
        IReferenceClock *system = nullptr;
        ASSERT_EQ(CoCreateInstance(kClsidSystemClock, nullptr, CLSCTX_INPROC_SERVER, kIidReferenceClock,
                                   reinterpret_cast<void **>(&system)),
                  S_OK);
        NotingClock clock(system);
        std::vector<NotingClock::Asked> asked; // for each draw, the wake-up asked for before it
        TestRenderer renderer;
        renderer.onDraw = [&](MD_IMediaSample *) {
            asked.push_back(clock.Take());
            Sleep(15);
        };
        Graph graph;
        ASSERT_NE(graph.builder, nullptr);
        ASSERT_EQ(graph.builder->AddFilter(AsSystem(source.FilterInterface()), L"Test Source"), S_OK);
        ASSERT_EQ(graph.builder->AddFilter(AsSystem(renderer.FilterInterface()), L"Test Renderer"), S_OK);
        ASSERT_EQ(graph.builder->ConnectDirect(AsSystem(out->PinInterface()),
                                               AsSystem(renderer.InputPin()->PinInterface()), nullptr),
                  S_OK);
        IMediaFilter *graphFilter = nullptr;
        ASSERT_EQ(graph.builder->QueryInterface(kIidMediaFilter, reinterpret_cast<void **>(&graphFilter)), S_OK);
        ASSERT_EQ(graphFilter->SetSyncSource(AsSystem(&clock)), S_OK);
        graphFilter->Release();

        // The source pushes as soon as its allocator is committed; each Receive returns once drawn.
        std::vector<MD_HRESULT> results;
        std::thread streaming([&] {
            for (int i = 0; i < kFrames; ++i) {
                if (i == kStalled) Sleep(300);
                MD_IMediaSample *sample = nullptr;
                MD_HRESULT hr;
                while ((hr = out->GetOutputBuffer(&sample, nullptr, nullptr, 0)) == MD_VFW_E_NOT_COMMITTED) Sleep(1);
                if (MdFailed(hr)) {
                    results.push_back(hr);
                    return;
                }
                MD_REFERENCE_TIME start = i * kFrame, stop = start + kFrame;
                sample->SetTime(&start, &stop);
                sample->SetActualDataLength(16);
                results.push_back(out->SendSample(sample));
                sample->Release();
            }
            out->SendStreamEnd();
        });
        ASSERT_TRUE(SUCCEEDED(graph.control->Run()));
        streaming.join();
        long code = 0;
        LONG_PTR first = 0, second = 0;
        bool complete = false;
        while (!complete && graph.events->GetEvent(&code, &first, &second, zvwait::kOutcomeCapMs) == S_OK) {
            complete = code == EC_COMPLETE;
            graph.events->FreeEventParams(code, first, second);
        }
        EXPECT_TRUE(complete);
        ASSERT_EQ(results.size(), static_cast<size_t>(kFrames));
        for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], MD_S_OK) << i;

        // A frame that came before its time asks the clock for a wake-up on the graph's start time
        // at its start less the 8 ms by which the renderer draws early (up to a frame earlier once
        // frames have come late), and is drawn only once the clock has reached it. A frame that
        // came late (after the stall, or when the machine held the source up) is drawn at once,
        // without a wake-up, or dropped; some of those after the stall are dropped.
        ASSERT_EQ(asked.size(), renderer.draws.size());
        std::vector<bool> drawn(kFrames, false);
        const MD_REFERENCE_TIME base = renderer.StartTime();
        int waited = 0;
        for (size_t k = 0; k < renderer.draws.size(); ++k) {
            const TestRenderer::Draw &d = renderer.draws[k];
            const int frame = static_cast<int>(d.start / kFrame);
            drawn[frame] = true;
            if (!asked[k].asked) continue;
            ++waited;
            const MD_REFERENCE_TIME due = d.start >= kDrawShift ? d.start - kDrawShift : d.start;
            EXPECT_EQ(asked[k].base, base) << "frame " << frame;
            EXPECT_LE(asked[k].stream, due) << "frame " << frame;
            EXPECT_GE(asked[k].stream, due - kFrame) << "frame " << frame;
            EXPECT_GE(d.at, asked[k].base + asked[k].stream - kClockStep) << "frame " << frame << " drawn before its wake-up";
        }
        EXPECT_GT(waited, 0) << "no frame waited for the clock";
        int droppedLate = 0;
        for (int i = kStalled; i < kStalled + 40; ++i) droppedLate += drawn[i] ? 0 : 1;
        EXPECT_GT(droppedLate, 0);
        int32_t value = 0;
        renderer.get_FramesDroppedInRenderer(&value);
        EXPECT_GE(value, droppedLate);

        // Quality messages reached the source: late ones ask for less.
        ASSERT_FALSE(out->qualityNotices.empty());
        int lateNotices = 0;
        for (const MD_Quality &q : out->qualityNotices) lateNotices += q.Proportion < 1000 ? 1 : 0;
        EXPECT_GT(lateNotices, 0);

        ASSERT_TRUE(SUCCEEDED(graph.control->Stop()));
        graph.Release();
        EXPECT_FALSE(out->IsConnected());
    }
}

} // namespace file_FilterGraphWinTest
