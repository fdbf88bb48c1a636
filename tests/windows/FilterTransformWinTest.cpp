// The transform filters in the system's filter graph manager: a test PCM source, the sample grabber
// and the WAVE writer feeding a test file sink through IStream, the written file read back with sox
// (a test-only tool, run as a Unix program from Wine); and an in-place test filter that, once the
// graph has reconnected it, passes 1,000 samples on in their own buffers.
#include <windows.h>
#include "windows/DirectShowHeaders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "unit/FilterTransformTestParts.h"
#include "windows/UnixShell.h"

namespace file_FilterTransformWinTest {

namespace {

const GUID kClsidFilterGraph = {0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID kIidGraphBuilder = {0x56A868A9, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID kIidMediaControl = {0x56A868B1, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

// The cast changes only the static type and takes no reference. It relies on the MD_ interfaces
// having the same vtable order and calling convention as the system's, because the graph manager
// calls straight through these pointers.
IBaseFilter *AsSystem(MD_IBaseFilter *filter) { return reinterpret_cast<IBaseFilter *>(filter); }
IPin *AsSystem(MD_IPin *pin) { return reinterpret_cast<IPin *>(pin); }

// Holds two COM references to one filter graph object. COM must be initialised on the thread
// before it is built, and it must be gone before CoUninitialize. If creation fails both pointers
// stay null, so the tests check `builder` before using either.
struct SystemGraph {
    IGraphBuilder *builder = nullptr;
    IMediaControl *control = nullptr;
    SystemGraph() {
        CoCreateInstance(kClsidFilterGraph, nullptr, CLSCTX_INPROC_SERVER, kIidGraphBuilder,
                         reinterpret_cast<void **>(&builder));
        if (builder) builder->QueryInterface(kIidMediaControl, reinterpret_cast<void **>(&control));
    }
    ~SystemGraph() { Release(); }
    // Nulling both pointers makes a second call harmless: the tests release the graph themselves,
    // and the destructor then finds nothing left to do.
    void Release() {
        if (control) control->Release();
        if (builder) builder->Release();
        control = nullptr, builder = nullptr;
    }
    HRESULT Add(MD_CBaseFilter &filter, const wchar_t *name) {
        return builder->AddFilter(AsSystem(filter.FilterInterface()), name);
    }
    // ConnectDirect puts no other filter in between, unlike the graph's Connect, so the chain is
    // exactly the one the test names. The null type leaves the two pins to agree on a format.
    HRESULT Connect(MD_CBasePin *out, MD_CBasePin *in) {
        return builder->ConnectDirect(AsSystem(out->PinInterface()), AsSystem(in->PinInterface()), nullptr);
    }
};

// Brackets each test with COM set-up and a count of live objects, so that a leaked reference fails
// the test even when its own checks pass.
class FilterTransformWin : public ::testing::Test {
protected:
    void SetUp() override {
        // S_FALSE, given when the thread already has COM, counts as success too and also has to be
        // balanced by CoUninitialize.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        liveAtStart_ = LiveObjectCount();
    }
    void TearDown() override {
        // The test body has returned by now and its local filters and graph are destroyed, so a
        // count above the starting one means that something was not released.
        EXPECT_EQ(LiveObjectCount(), liveAtStart_);
        CoUninitialize();
    }
    int32_t liveAtStart_ = 0;
};

// One second of a 440 Hz tone, 16-bit stereo at 44,100 Hz (the right channel at half level).
std::vector<uint8_t> ToneBytes() {
    // Yields 44,100 frames of 4 bytes, 176,400 bytes in all, left channel first.
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 44100; ++i) {
        const double v = std::sin(2 * 3.14159265358979 * 440 * i / 44100.0);
        for (int channel = 0; channel < 2; ++channel) {
            const int16_t s = static_cast<int16_t>(std::lround(v * (channel ? 8000 : 16000)));
            // Low byte first, as PCM in a WAVE file is stored. At i = 25 the sine is almost 1, so
            // left is 16000 (0x3E80), stored 80 3E, and right is 8000 (0x1F40), stored 40 1F.
            bytes.push_back(static_cast<uint8_t>(s & 0xFF));
            bytes.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
        }
    }
    return bytes;
}

// Sends `bytes` downstream in samples of at most `chunk` bytes, stamped in 100 ns units.
MD_HRESULT SendBytes(TestOutputPin *out, const std::vector<uint8_t> &bytes, size_t chunk) {
    // 44,100 frames of 4 bytes; it has to match the format of the bytes passed in, or the time
    // stamps drift.
    constexpr int64_t kBytesPerSecond = 176400;
    for (size_t at = 0; at < bytes.size(); at += chunk) {
        // The last sample takes what is left: 176,400 bytes in chunks of 4,096 make 43 full
        // samples and one of 272. `chunk` must be above zero and no larger than the buffers, since
        // the copy below does not check their size.
        const size_t n = std::min(chunk, bytes.size() - at);
        MD_IMediaSample *sample = nullptr;
        MD_HRESULT hr = out->GetOutputBuffer(&sample, nullptr, nullptr, 0);
        if (MdFailed(hr)) return hr;
        uint8_t *data = nullptr;
        sample->GetPointer(&data);
        std::memcpy(data, bytes.data() + at, n);
        sample->SetActualDataLength(static_cast<int32_t>(n));
        // Multiplying before dividing keeps the precision, and needs 64 bits: byte 4,096 gives
        // 40,960,000,000 / 176,400 = 232,199. The stop time uses the same formula, so it equals
        // the next sample's start and the stream has no gaps.
        MD_REFERENCE_TIME start = int64_t(at) * 10000000 / kBytesPerSecond;
        MD_REFERENCE_TIME stop = int64_t(at + n) * 10000000 / kBytesPerSecond;
        sample->SetTime(&start, &stop);
        hr = out->SendSample(sample);
        // Released before the result is looked at, so a refused sample still gives up its
        // reference.
        sample->Release();
        // Stops on success codes other than S_OK as well, since S_FALSE from downstream means that
        // no more data is wanted.
        if (hr != MD_S_OK) return hr;
    }
    return MD_S_OK;
}

// A file that cannot be opened reads as an empty vector.
std::vector<uint8_t> ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST_F(FilterTransformWin, PcmThroughTheGrabberIntoAWaveFileThatSoxReadsBack) {
    const std::vector<uint8_t> tone = ToneBytes();
    // Declared outside the block so that they outlive the filters: the grabber's callback writes
    // to one, and the sink's bytes are copied to the other.
    std::vector<uint8_t> grabbed, file;
    {
        TestFilter source{TestGuid(0x70)};
        TestOutputPin *out = source.AddOutput(u"Out");
        out->script.proposed = {PcmType()};
        out->script.bufferBytes = 4096;
        out->script.check = [](const MD_AM_MEDIA_TYPE *t) {
            return t->subtype == MD_MEDIASUBTYPE_PCM && t->formattype == MD_FORMAT_WaveFormatEx ? MD_S_OK : MD_E_FAIL;
        };
        std::unique_ptr<MD_CSampleGrabber> grabber(CreateSampleGrabber(nullptr, nullptr));
        ASSERT_NE(grabber, nullptr);
        TestType accepted(TestTypeSpec{MD_MEDIATYPE_Audio, MD_MEDIASUBTYPE_PCM});
        ASSERT_EQ(grabber->SetAcceptedType(&accepted.type), MD_S_OK);
        // Captures nothing, so it can be passed as a plain function; the target vector comes in
        // through `user`. It appends the actual length and not the buffer size, so the short last
        // sample adds just its 272 bytes.
        auto append = [](MD_IMediaSample *sample, MD_REFERENCE_TIME *, MD_REFERENCE_TIME *, int32_t,
                         void *user) -> MD_HRESULT {
            uint8_t *data = nullptr;
            sample->GetPointer(&data);
            auto *to = static_cast<std::vector<uint8_t> *>(user);
            to->insert(to->end(), data, data + sample->GetActualDataLength());
            return MD_S_OK;
        };
        ASSERT_EQ(grabber->SetGrabCallback(append, &grabbed), MD_S_OK);
        MD_CWavDestFilter wav(nullptr, nullptr);
        FileSink sink;
        {
            // The graph lives in a block inside that of the filters, so it lets go of them before
            // they are destroyed, even when an ASSERT returns early.
            SystemGraph graph;
            ASSERT_NE(graph.builder, nullptr);
            ASSERT_EQ(graph.Add(source, L"Test Source"), S_OK);
            ASSERT_EQ(graph.Add(*grabber, L"SampleGrabber"), S_OK);
            ASSERT_EQ(graph.Add(wav, L"WAV Dest"), S_OK);
            ASSERT_EQ(graph.Add(sink, L"File Sink"), S_OK);
            ASSERT_EQ(graph.Connect(out, grabber->PinByIndex(0)), S_OK);
            // The graph reconnects the grabber's input with the type agreed downstream.
            ASSERT_EQ(graph.Connect(grabber->PinByIndex(1), wav.PinByIndex(0)), S_OK);
            EXPECT_TRUE(grabber->InputPin()->IsConnected());
            ASSERT_EQ(graph.Connect(wav.PinByIndex(1), &sink.pin), S_OK);
            OwnedMediaType connected;
            ASSERT_EQ(grabber->GetConnectionType(&connected.type), MD_S_OK);
            // 18 bytes is a WAVEFORMATEX with its trailing cbSize field and no extra data; the
            // size of the written header below depends on it.
            EXPECT_EQ(connected.type.cbFormat, 18u);

            // Run may answer S_FALSE while the change of state is still under way, so any success
            // code is accepted.
            ASSERT_TRUE(SUCCEEDED(graph.control->Run()));
            ASSERT_EQ(SendBytes(out, tone, 4096), MD_S_OK);
            EXPECT_EQ(out->SendStreamEnd(), MD_S_OK);
            EXPECT_EQ(sink.pin.endOfStreams, 1);
            ASSERT_TRUE(SUCCEEDED(graph.control->Stop())); // the header is written here
            EXPECT_EQ(wav.DataBytes(), tone.size());
            graph.Release();
        }
        // Copied after Stop, once the header is in place, and before the sink goes out of scope.
        file = sink.pin.file;
    }
    EXPECT_EQ(grabbed, tone);
    // The 46 bytes are 12 for RIFF and WAVE, 8 + 18 for the fmt chunk and 8 for the data chunk's
    // header.
    ASSERT_EQ(file.size(), 46 + tone.size());

    const std::string base = UnixTempBase("zevud-wavdest");
    {
        // Wine's Z: drive is the Unix root, so this is the file that sox opens without the prefix.
        // The block closes the stream, which flushes it before sox starts.
        std::ofstream written("Z:" + base + ".wav", std::ios::binary);
        written.write(reinterpret_cast<const char *>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    // The raw output has no header and keeps the tone's own format, so it can be compared with the
    // source byte for byte. Error messages go to a file that must end up empty.
    const int code = RunUnixCommand("sox -V1 " + base + ".wav -t raw -e signed-integer -b 16 -c 2 -r 44100 " + base +
                                        ".raw 2> " + base + ".err",
                                    base + ".done");
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(ReadFile("Z:" + base + ".err").empty()) << "sox complained";
    EXPECT_EQ(ReadFile("Z:" + base + ".raw"), tone);
    for (const char *ext : {".wav", ".raw", ".err", ".done"}) std::remove(("Z:" + base + ext).c_str());
}

TEST_F(FilterTransformWin, InPlaceFilterPassesSamplesInTheirOwnBuffers) {
    TestFilter source{TestGuid(0x71)}, sink{TestGuid(0x72)};
    TestOutputPin *out = source.AddOutput(u"Out");
    TestInputPin *in = sink.AddInput(u"In");
    out->script.proposed = {PcmType()};
    out->script.bufferBytes = 2048;
    InPlaceTransform filter;
    std::vector<uint8_t *> sent, arrived;
    // Records the buffer's address and not its contents, since the test is about whether the
    // filter copies.
    in->onReceive = [&arrived](MD_IMediaSample *s) {
        uint8_t *data = nullptr;
        s->GetPointer(&data);
        arrived.push_back(data);
    };
    {
        SystemGraph graph;
        ASSERT_NE(graph.builder, nullptr);
        ASSERT_EQ(graph.Add(source, L"Test Source"), S_OK);
        ASSERT_EQ(graph.Add(filter, L"In Place"), S_OK);
        ASSERT_EQ(graph.Add(sink, L"Test Sink"), S_OK);
        ASSERT_EQ(graph.Connect(out, filter.PinByIndex(0)), S_OK);
        ASSERT_EQ(graph.Connect(filter.PinByIndex(1), in), S_OK);
        // Reconnected by the graph: one allocator, the sink's, on both sides.
        ASSERT_TRUE(filter.InputPin()->IsConnected());
        // With one allocator on both sides the filter can hand on the very sample it received; two
        // allocators would call for a copy into another buffer.
        EXPECT_FALSE(filter.AllocatorsDiffer());
        EXPECT_EQ(out->Allocator(), in->Allocator());
        // The output pin answers position requests through the system's pass-through.
        MD_IUnknown *seeking = nullptr;
        EXPECT_EQ(filter.OutputPin()->QueryInterface(MD_IID_IMediaSeeking, reinterpret_cast<void **>(&seeking)), MD_S_OK);
        // The query added a reference, which would otherwise upset the live object count in
        // TearDown.
        if (seeking) seeking->Release();

        ASSERT_TRUE(SUCCEEDED(graph.control->Run()));
        for (int i = 0; i < 1000; ++i) {
            MD_IMediaSample *sample = nullptr;
            ASSERT_EQ(out->GetOutputBuffer(&sample, nullptr, nullptr, 0), MD_S_OK);
            uint8_t *data = nullptr;
            sample->GetPointer(&data);
            sent.push_back(data);
            // Well within the 2,048 bytes asked for; the contents are left as they are because
            // nothing compares them.
            sample->SetActualDataLength(1000);
            ASSERT_EQ(out->SendSample(sample), MD_S_OK) << i;
            // Returns the buffer to the allocator. Without it the pool would run dry and
            // GetOutputBuffer would wait for a free one. Addresses therefore may repeat in `sent`.
            sample->Release();
        }
        ASSERT_TRUE(SUCCEEDED(graph.control->Stop()));
        graph.Release();
    }
    // Comparing whole vectors checks count, order and address together: a dropped, repeated or
    // copied sample would show here. The next line asks the same of what the filter itself saw.
    EXPECT_EQ(arrived, sent);
    EXPECT_EQ(filter.seenBuffers, sent);
}

} // namespace file_FilterTransformWinTest
