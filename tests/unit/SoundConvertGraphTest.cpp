// The filter-graph MP3 conversion's portable pieces: the grabber callback's growing buffer, the PCM
// held in memory read in pieces with seeks, and the refusal where there is no graph manager (the
// native build), which logs and leaves nothing allocated. Over a graph manager of the test's: only
// data holding MPEG audio frames is given to a graph; a build that does not end and a graph that
// delivers nothing are given up within the bound, and a build that moves on and a graph that keeps
// delivering run past it.
#include "SoundTestUtil.h"
#include "MdPlatform.h"
#include "MdSampleGrabber.h"
#include "MdSoundConvertPlatformInternal.h"
#include "MdSoundSystemCall.h"
#include "unit/FilterGraphManagerStubs.h"
#include "unit/FilterGraphTestFilters.h"
#include "unit/FilterTransformTestParts.h"
#include "unit/LogCapture.h"
#include "unit/OutcomeWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace file_SoundConvertGraphTest {

using namespace soundtest;

namespace {

// A converter record holding PCM in memory, as a successful conversion leaves it.
struct PcmMemoryConverter {
    SOUND_CONVERT c{};
    explicit PcmMemoryConverter(const Bytes &pcm, uint16_t channels) {
        c.outFormat = SOUND_WAVE_FORMAT{1, channels, 8000, 0, 0, 16, 0};
        MakeSoundPcmFormat(&c.outFormat);
        PCM_MEMORY_STATE *st = ConvertState<PCM_MEMORY_STATE>(&c);
        st->pcmData = static_cast<uint8_t *>(LIB_ALLOC(pcm.size()));
        std::memcpy(st->pcmData, pcm.data(), pcm.size());
        st->pcmCapacity = st->pcmBytes = int64_t(pcm.size());
        c.method = SOUND_CONVERT_PCM_MEMORY;
        c.blockSize = c.outFormat.avgBytesPerSec;
        c.block = static_cast<uint8_t *>(LIB_ALLOC(size_t(c.blockSize)));
        c.open = 1;
    }
    ~PcmMemoryConverter() {
        if (c.open) CloseSoundConverter(&c);
    }
};

Bytes Pattern(size_t bytes) {
    Bytes out(bytes);
    for (size_t i = 0; i < bytes; ++i) out[i] = uint8_t(i * 13 + i / 256);
    return out;
}

// Every decoder skipped but the filter graph.
const int kGraphOnly = 0x7F & ~SOUND_DECODER_NO_GRAPH_MP3;
// MPEG-1 Layer III, 128 kbit/s, 44,100 Hz, stereo: frames of 417 bytes.
const uint8_t kFrameHeader[4] = {0xFF, 0xFB, 0x90, 0x64};
Bytes Mp3Frames(int count) {
    Bytes out;
    for (int i = 0; i < count; ++i) {
        out.insert(out.end(), kFrameHeader, kFrameHeader + 4);
        out.resize(out.size() + 413, 0);
    }
    return out;
}

const MD_HRESULT kWaitTimedOut = MdHresult(0x80004004u);
// The caps of the test's graph manager on a blocked build and on waits that deliver nothing: they
// only turn a conversion that would wait for ever into a failure.
const int kGraphCapMs = 120000, kGraphCapWaits = 100000;

// The graph manager the conversion gets. Render fails, so the conversion connects the reader to
// the grabber itself: that connection joins a decoder of the test's (a source of 16-bit stereo PCM)
// to the grabber instead, and the grabber's output goes into the null renderer, a sink of the
// test's. Each wait for completion runs `wait` (by default: the time-out, nothing delivered, up to
// the cap); each of the build's calls (AddFilter, Render, Connect) runs `onBuildCall` first.
class FakeSoundGraph final : public StubGraphBuilder<>, public StubMediaControl, public StubMediaEvent {
public:
    TestAllocator::Class allocators;
    TestGraph events;
    TestFilter decoder{TestGuid(0xDEC)}, nullRenderer{TestGuid(0x4E11)};
    TestOutputPin *decoded = decoder.AddOutput(u"Out");
    TestInputPin *rendered = nullRenderer.AddInput(u"In");
    MD_CSampleGrabber *grabber = nullptr;
    PlatSemaphore *blockRender = nullptr; // Render waits on it when set
    std::atomic<bool> renderReturned{false};
    std::function<MD_HRESULT(FakeSoundGraph &, int32_t *)> wait;
    std::function<void()> onBuildCall;
    std::atomic<int> made{0}, waits{0}, stops{0};

    FakeSoundGraph() {
        decoded->script.proposed = {PcmType()};
        rendered->script.proposed = {PcmType()};
        decoder.JoinFilterGraph(&events, nullptr);
        nullRenderer.JoinFilterGraph(&events, nullptr);
    }
    ~FakeSoundGraph() {
        decoder.JoinFilterGraph(nullptr, nullptr);
        nullRenderer.JoinFilterGraph(nullptr, nullptr);
    }

    MD_HRESULT MD_COMCALL QueryInterface(const MD_GUID &iid, void **out) override {
        if (iid == MD_IID_IGraphBuilder) *out = static_cast<MD_IGraphBuilder *>(this);
        else if (iid == MD_IID_IMediaControl) *out = static_cast<MD_IMediaControl *>(this);
        else if (iid == MD_IID_IMediaEvent) *out = static_cast<MD_IMediaEvent *>(this);
        else if (iid == MD_IID_IMediaFilter) *out = static_cast<MD_IMediaFilter *>(&decoder);
        else return *out = nullptr, MD_E_NOINTERFACE;
        return MD_S_OK;
    }
    MD_ULONG MD_COMCALL AddRef() override { return 2; }
    MD_ULONG MD_COMCALL Release() override { return 1; }
    // IFilterGraph and IGraphBuilder
    MD_HRESULT MD_COMCALL AddFilter(MD_IBaseFilter *filter, const char16_t *name) override {
        if (onBuildCall) onBuildCall();
        MD_CBaseFilter *f = static_cast<MD_CBaseFilter *>(filter);
        if (std::u16string(name) == u"SampleGrabber") grabber = static_cast<MD_CSampleGrabber *>(f);
        if (f != &nullRenderer) f->JoinFilterGraph(&events, name);
        return MD_S_OK;
    }
    MD_HRESULT MD_COMCALL RemoveFilter(MD_IBaseFilter *) override { return MD_S_OK; }
    MD_HRESULT MD_COMCALL Disconnect(MD_IPin *pin) override { return pin->Disconnect(); }
    MD_HRESULT MD_COMCALL Connect(MD_IPin *out, MD_IPin *in) override {
        if (onBuildCall) onBuildCall();
        if (grabber && in == grabber->PinByIndex(0)->PinInterface()) return decoded->Connect(in, nullptr);
        return out->Connect(in, nullptr);
    }
    MD_HRESULT MD_COMCALL Render(MD_IPin *) override {
        if (onBuildCall) onBuildCall();
        if (blockRender) {
            // Held: given up at once. The bound of minutes that the build had until here (however
            // slowly a busy machine ran it) is lowered while it waits.
            SetSoundSystemCallBound(1);
            blockRender->Wait(kGraphCapMs);
        }
        renderReturned = true;
        return MD_E_FAIL;
    }
    // IMediaControl: the filters run and stop as a graph's do; a stop takes the chain apart.
    MD_HRESULT MD_COMCALL Run() override {
        for (MD_CBaseFilter *f : Chain()) f->Run(0);
        return MD_S_OK;
    }
    MD_HRESULT MD_COMCALL Stop() override {
        ++stops;
        for (MD_CBaseFilter *f : Chain()) f->Stop();
        for (MD_CBasePin *pin : {static_cast<MD_CBasePin *>(decoded), grabber->PinByIndex(0), grabber->PinByIndex(1),
                                 static_cast<MD_CBasePin *>(rendered)})
            if (pin->IsConnected()) pin->Disconnect();
        grabber->JoinFilterGraph(nullptr, nullptr);
        return MD_S_OK;
    }
    // IMediaEvent
    MD_HRESULT MD_COMCALL WaitForCompletion(int32_t, int32_t *code) override {
        ++waits;
        *code = 0;
        if (wait) return wait(*this, code);
        if (waits < kGraphCapWaits) return kWaitTimedOut;
        *code = MD_EC_COMPLETE;
        return MD_S_OK;
    }

private:
    std::vector<MD_CBaseFilter *> Chain() {
        return {&nullRenderer, static_cast<MD_CBaseFilter *>(grabber), &decoder};
    }
};

// The test's graph manager in place of the system's for the life of the object.
class FakeSoundGraphScope {
public:
    explicit FakeSoundGraphScope(FakeSoundGraph *graph) {
        Current() = graph;
        Previous() = g_FilterGraphWinApi.CoCreateInstance;
        g_FilterGraphWinApi.CoCreateInstance = [](const MD_GUID &classId, MD_IUnknown *outer, uint32_t context,
                                                  const MD_GUID &iid, void **out) -> MD_HRESULT {
            if (classId == MD_CLSID_NullRenderer) return Current()->nullRenderer.QueryInterface(iid, out);
            if (classId != MD_CLSID_FilterGraph) return Previous()(classId, outer, context, iid, out);
            ++Current()->made;
            return Current()->QueryInterface(iid, out);
        };
    }
    ~FakeSoundGraphScope() { Current() = nullptr; }

private:
    static FakeSoundGraph *&Current() {
        static FakeSoundGraph *current = nullptr;
        return current;
    }
    static decltype(FILTER_GRAPH_WIN_API::CoCreateInstance) &Previous() {
        static decltype(FILTER_GRAPH_WIN_API::CoCreateInstance) previous = nullptr;
        return previous;
    }
    FilterGraphWinApiOverride scope_;
};

class SoundConvertGraphOverTestGraph : public ::testing::Test {
protected:
    void SetUp() override { savedBound_ = SetSoundSystemCallBound(120000); }
    void TearDown() override {
        SetSoundSystemCallClock(nullptr);
        SetSoundSystemCallBound(savedBound_);
    }
    // Waits (within a generous cap) until the live filter-graph objects are back to `count`.
    static bool AwaitLive(int32_t count) {
        for (int waited = 0; waited < 120000 && LiveObjectCount() != count; waited += 10) PlatSleep(10);
        return LiveObjectCount() == count;
    }
    FakeSoundGraph graph;
    FakeSoundGraphScope scope{&graph};

private:
    int savedBound_ = 0;
};

} // namespace

TEST(SoundConvertGraph, GrabbedSamplesGrowTheBufferUntilTheyFit) {
    PCM_GRAB grab;
    PCM_MEMORY_STATE *st = &grab.pcm;
    st->pcmCapacity = 1000; // ten times a 100-byte MP3
    st->pcmData = static_cast<uint8_t *>(LIB_ALLOC(1000));
    struct Step {
        int32_t bytes;
        int64_t capacity; // after the sample
    };
    const Step steps[] = {
        {600, 1000},                        // fits
        {600, 1000 + (1 << 20)},            // past ten times: one step of 1 MiB
        {0, 1000 + (1 << 20)},              // an empty sample changes nothing
        {3 << 20, 1200 + (3 << 20)},        // larger than a step: exactly what it needs
        {100, 1200 + (3 << 20) + (1 << 20)} // and on from there by steps again
    };
    Bytes expected;
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        TestSample sample(steps[i].bytes);
        uint8_t *data = nullptr;
        sample.GetPointer(&data);
        const Bytes bytes = Pattern(size_t(steps[i].bytes) + i);
        std::memcpy(data, bytes.data() + i, size_t(steps[i].bytes));
        sample.SetActualDataLength(steps[i].bytes);
        EXPECT_EQ(GrabPCMSample(&sample, nullptr, nullptr, 0, &grab), MD_S_OK);
        expected.insert(expected.end(), bytes.begin() + i, bytes.begin() + i + steps[i].bytes);
        EXPECT_EQ(st->pcmCapacity, steps[i].capacity);
        ASSERT_EQ(st->pcmBytes, int64_t(expected.size()));
        EXPECT_EQ(grab.grabbed, int64_t(expected.size())) << "the conversion's sign of progress";
        EXPECT_EQ(0, std::memcmp(st->pcmData, expected.data(), expected.size()));
    }
    LIB_FREE(st->pcmData);
    // After a failed growth (no buffer) samples are dropped; the end of the conversion reports it.
    st->pcmData = nullptr;
    TestSample sample(64);
    sample.SetActualDataLength(64);
    EXPECT_EQ(GrabPCMSample(&sample, nullptr, nullptr, 0, &grab), MD_S_OK);
    EXPECT_EQ(st->pcmData, nullptr);
}

TEST(SoundConvertGraph, PcmInMemoryReadsInPiecesWithSeeks) {
    const Bytes pcm = Pattern(4 * 20000);
    PcmMemoryConverter conv(pcm, 2);
    EXPECT_EQ(GetConvertedSize(&conv.c), int64_t(pcm.size()));
    EXPECT_EQ(ReadAllInPieces(&conv.c), pcm);
    EXPECT_TRUE(IsConverterAtEnd(&conv.c));
    for (int64_t sample : {int64_t(5), int64_t(19999), int64_t(12345), int64_t(20000), int64_t(40000)}) {
        SCOPED_TRACE(sample);
        ASSERT_EQ(SeekSoundConverter(&conv.c, sample), 0);
        const Bytes got = ReadBytes(&conv.c, 1000);
        const size_t at = std::min(pcm.size(), size_t(sample * 4));
        EXPECT_EQ(got, Bytes(pcm.begin() + at, pcm.begin() + std::min(pcm.size(), at + 1000)));
    }
    EXPECT_EQ(CloseSoundConverter(&conv.c), 0);
}

TEST(SoundConvertGraph, WithoutAGraphManagerTheConversionRefusesAndLogs) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has a graph manager: win_tests convert through it";
#endif
    LogCapture log;
    const int allocations = GetLibAllocCount();
    const int32_t live = LiveObjectCount();
    {
        MemoryConverter conv(Mp3Frames(3), kGraphOnly);
        EXPECT_FALSE(conv.Opened());
    }
    EXPECT_TRUE(log.Contains("MP3変換用 NullRender の作成に失敗しました"));
    EXPECT_EQ(GetLibAllocCount(), allocations);
    EXPECT_EQ(LiveObjectCount(), live);
}

// Data in which no MPEG audio frame is followed by another (or ends the data) never reaches a
// graph: a graph manager that takes any data would decode false frames of it as sound.
TEST_F(SoundConvertGraphOverTestGraph, OnlyDataHoldingMpegAudioFramesIsGivenToAGraph) {
    Bytes oneFalseFrame = Pattern(3000);
    std::memcpy(oneFalseFrame.data() + 100, kFrameHeader, 4);
    Bytes tagged = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
    tagged.resize(30, 0xFF);
    const Bytes frames = Mp3Frames(2);
    tagged.insert(tagged.end(), frames.begin(), frames.end());
    Bytes afterJunk = Pattern(500);
    afterJunk.insert(afterJunk.end(), frames.begin(), frames.end());
    const struct {
        const char *what;
        Bytes data;
        bool graph;
    } cases[] = {
        {"no frame", Pattern(5000), false},
        {"one frame header in other bytes", oneFalseFrame, false},
        {"a WAVE header", Bytes{'R', 'I', 'F', 'F', 0, 1, 0, 0, 'W', 'A', 'V', 'E'}, false},
        {"frames after an ID3v2 tag", tagged, true},
        {"frames after other bytes", afterJunk, true},
        {"one frame that ends the data", Mp3Frames(1), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        graph.made = 0;
        MemoryConverter conv(c.data, kGraphOnly);
        EXPECT_FALSE(conv.Opened()) << "the graph of the test decodes nothing";
        EXPECT_EQ(graph.made > 0, c.graph);
    }
}

// A graph manager that does not come back from building the graph holds the conversion no longer
// than the bound: it fails, logged, while the build still runs; the caller's thread lets go of the
// graph when the build returns at last.
TEST_F(SoundConvertGraphOverTestGraph, ABuildThatDoesNotEndIsGivenUpWithinTheBound) {
    LogCapture log;
    ComEndCount comEnds;
    const int32_t live = LiveObjectCount();
    PlatSemaphore block(0);
    graph.blockRender = &block;
    {
        MemoryConverter conv(Mp3Frames(3), kGraphOnly);
        EXPECT_FALSE(conv.Opened());
    }
    SetSoundSystemCallBound(120000);
    EXPECT_FALSE(graph.renderReturned) << "the conversion did not wait for the build";
    EXPECT_TRUE(log.Contains("音声の変換処理が時間内に終わりませんでした")) << log.Bytes();
    block.Post();
    // The caller's thread has let go of the whole conversion once it has ended COM.
    EXPECT_TRUE(zvwait::AwaitOutcome([&] { return comEnds.Ends() == 1; }, 120000, 10));
    EXPECT_EQ(LiveObjectCount(), live) << "the build let go of the graph and the layer's filters when it ended";
}

namespace {

// The test's clock for the bound, moved only by the graph's calls, and the number of times the
// decoder read it.
std::atomic<uint32_t> g_now{0};
std::atomic<int> g_clockReads{0};
uint32_t TestClock() {
    ++g_clockReads;
    return g_now.load();
}
// A call into the graph that takes `ms` on the test's clock: it returns once the decoder has read
// the clock twice since (and so judged the time since the last progress mark by it), or after a
// cap when the decoder no longer looks.
void TakeOnTestClock(uint32_t ms) {
    g_now += ms;
    const int reads = g_clockReads;
    for (int waited = 0; g_clockReads < reads + 2 && waited < 10000; waited += 2) PlatSleep(2);
}

} // namespace

// A build whose calls into the graph each return within the bound runs as long as it needs, past
// the bound: it is not given up, and the conversion goes on to its run.
TEST_F(SoundConvertGraphOverTestGraph, ABuildThatMovesOnRunsPastTheBound) {
    LogCapture log;
    SetSoundSystemCallClock(TestClock);
    SetSoundSystemCallBound(1000);
    const uint32_t start = g_now;
    graph.onBuildCall = [] { TakeOnTestClock(400); };
    graph.wait = [](FakeSoundGraph &g, int32_t *code) {
        EXPECT_EQ(g.decoded->Deliver(400, 9), MD_S_OK);
        *code = MD_EC_COMPLETE;
        return MD_S_OK;
    };
    MemoryConverter conv(Mp3Frames(3), kGraphOnly);
    SetSoundSystemCallClock(nullptr);
    EXPECT_GE(g_now - start, 2000u) << "the build took twice the bound";
    EXPECT_FALSE(log.Contains("音声の変換処理が時間内に終わりませんでした")) << log.Bytes();
    ASSERT_TRUE(conv.Opened());
    EXPECT_EQ(ReadAllInPieces(conv.get()), Bytes(400, 9));
}

// A running graph that delivers nothing for the bound's worth of its waits for completion (of
// 100 ms each) is given up.
TEST_F(SoundConvertGraphOverTestGraph, AGraphThatDeliversNothingIsGivenUpAfterTheBound) {
    LogCapture log;
    const int32_t live = LiveObjectCount();
    {
        MemoryConverter conv(Mp3Frames(3), kGraphOnly);
        EXPECT_FALSE(conv.Opened());
    }
    EXPECT_EQ(graph.waits, GetSoundSystemCallBound() / 100);
    EXPECT_TRUE(log.Contains("音声の変換処理が時間内に終わりませんでした")) << log.Bytes();
    EXPECT_EQ(graph.stops, 1);
    EXPECT_TRUE(AwaitLive(live));
}

// A graph that delivers a sample within every bound's worth of waits runs as long as it needs, past
// the bound; its PCM is what the grabber took, in order.
TEST_F(SoundConvertGraphOverTestGraph, AGraphThatKeepsDeliveringRunsPastTheBound) {
    const int boundWaits = GetSoundSystemCallBound() / 100;
    Bytes expected;
    graph.wait = [&expected, boundWaits](FakeSoundGraph &g, int32_t *code) {
        if (g.waits > 3 * boundWaits) {
            *code = MD_EC_COMPLETE;
            return MD_S_OK;
        }
        if (g.waits % (boundWaits - 1) != 0) return kWaitTimedOut;
        const uint8_t fill = uint8_t(g.waits * 7);
        expected.insert(expected.end(), 400, fill);
        EXPECT_EQ(g.decoded->Deliver(400, fill), MD_S_OK);
        return kWaitTimedOut;
    };
    MemoryConverter conv(Mp3Frames(3), kGraphOnly);
    ASSERT_TRUE(conv.Opened());
    EXPECT_EQ(conv->method, SOUND_CONVERT_PCM_MEMORY);
    EXPECT_EQ(conv->outFormat.samplesPerSec, 44100u);
    EXPECT_EQ(ReadAllInPieces(conv.get()), expected);
    EXPECT_EQ(graph.stops, 1);
}

} // namespace file_SoundConvertGraphTest
