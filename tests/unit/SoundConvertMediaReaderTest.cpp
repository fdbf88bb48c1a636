// The media-reader decoder and its byte stream natively, over a media reader of the tests: the
// byte stream's faces, positions and one-read-at-a-time rule with its reader thread; the decoder's
// blocks from scripted samples (a type change mid-stream, samples larger than the buffer or not a
// whole number of frames, samples before a seek target, a failed read answered by a rebuild); an
// open whose first reads give no audio refused; a reader that blocks given up within the bound,
// its byte stream cut from the converter's stream.
#include "SoundFakeMediaReader.h"
#include "SoundTestUtil.h"
#include "MdPlatform.h"
#include "MdSoundConvertPlatformInternal.h"
#include "MdSoundMFByteStream.h"
#include "MdSoundSystemCall.h"
#include "unit/LogCapture.h"
#include "unit/OutcomeWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// This file's own names, apart from those of the other files in its unity group.
namespace file_SoundConvertMediaReaderTest {

using namespace soundtest;
using soundtest::Bytes; // not the one another file of the unity group brings in

namespace {

class SoundConvertMediaReader : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = g_SoundMediaReader;
        g_SoundMediaReader = &kFakeReader;
        g_reader = FakeReader{};
        live_ = FakeUnknown::live;
        savedBound_ = SetSoundSystemCallBound(120000);
    }
    void TearDown() override {
        SetSoundSystemCallBound(savedBound_);
        g_SoundMediaReader = saved_;
        EXPECT_EQ(FakeUnknown::live, live_) << "a result or attribute store was kept";
    }
    const SOUND_MEDIA_READER_FUNCS *saved_ = nullptr;
    int live_ = 0;
    int savedBound_ = 0;
};

const int kMediaReaderOnly = 0x7F & ~SOUND_DECODER_NO_MEDIA_FOUNDATION;

// A generous cap on the waits for what a given-up reader's thread does once the test lets it go on.
constexpr int kCapMs = 120000;

Bytes Pattern(size_t bytes, uint8_t seed) {
    Bytes out(bytes);
    for (size_t i = 0; i < bytes; ++i) out[i] = uint8_t(i * 3 + seed);
    return out;
}

// Samples of the given sizes back to back, each timed at its first byte.
void ScriptSamples(std::initializer_list<size_t> sizes, Bytes *all) {
    int64_t at = 0;
    uint8_t seed = 1;
    for (size_t n : sizes) {
        Bytes b = Pattern(n, seed++);
        g_reader.samples.push_back({0, TimeOfByte(at), b});
        all->insert(all->end(), b.begin(), b.end());
        at += int64_t(n);
    }
}

// A memory source for the byte stream.
struct Source {
    Bytes bytes = Pattern(10000, 9);
    MEMORY_STREAM *memory = OpenMemoryStream(bytes.data(), bytes.size());
    STREAM_ACCESS_HANDLE set{*GetMemoryStreamFuncs(), memory};
    ~Source() { GetMemoryStreamFuncs()->Close(memory); }
};

} // namespace

TEST_F(SoundConvertMediaReader, ByteStreamFacesAndPositions) {
    Source source;
    MD_SoundConvertMFByteStream *s = CreateSoundConvertMFByteStream(&source.set, 10000, 0);
    ASSERT_NE(s, nullptr);
    uint32_t caps = 0;
    EXPECT_EQ(s->GetCapabilities(&caps), MD_S_OK);
    EXPECT_EQ(caps, 5u);
    uint64_t value = 0;
    EXPECT_EQ(s->GetLength(&value), MD_S_OK);
    EXPECT_EQ(value, 10000u);
    EXPECT_EQ(s->SetLength(5), MD_E_NOTIMPL);
    EXPECT_EQ(s->Write(nullptr, 0, nullptr), MD_E_NOTIMPL);
    EXPECT_EQ(s->Flush(), MD_E_NOTIMPL);

    void *out = reinterpret_cast<void *>(1);
    EXPECT_EQ(s->QueryInterface(MD_IID_IMFByteStream, &out), MD_S_OK);
    EXPECT_EQ(out, static_cast<MD_IMFByteStream *>(s));
    s->Release();
    EXPECT_EQ(s->QueryInterface(MD_IID_IMFAttributes, &out), MD_S_OK);
    EXPECT_NE(out, static_cast<MD_IMFByteStream *>(s)) << "the attribute store, not the stream";
    static_cast<MD_IUnknown *>(out)->Release();
    EXPECT_EQ(s->QueryInterface(MD_IID_IMediaSeeking, &out), MD_E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(s->QueryInterface(MD_IID_IUnknown, nullptr), MD_E_INVALIDARG);

    struct Case { int32_t origin; int64_t offset; MD_HRESULT result; uint64_t position; int32_t end; } seeks[] = {
        {0, 9999, MD_S_OK, 9999, 0}, {1, 1, MD_S_OK, 10000, 1}, {0, 20, MD_S_OK, 20, 0}, {2, 0, MD_E_INVALIDARG, 20, 0}};
    for (const Case &c : seeks) {
        SCOPED_TRACE(c.offset);
        uint64_t current = 0;
        EXPECT_EQ(s->Seek(c.origin, c.offset, 0, &current), c.result);
        EXPECT_EQ(s->GetCurrentPosition(&value), MD_S_OK);
        EXPECT_EQ(value, c.position);
        int32_t end = -1;
        EXPECT_EQ(s->IsEndOfStream(&end), MD_S_OK);
        EXPECT_EQ(end, c.end);
    }
    uint8_t buffer[64];
    MD_ULONG read = 99;
    ASSERT_EQ(s->SetCurrentPosition(10000), MD_S_OK);
    EXPECT_EQ(s->Read(buffer, 64, &read), MD_S_OK);
    EXPECT_EQ(read, 0u) << "at the end";
    ASSERT_EQ(s->SetCurrentPosition(100), MD_S_OK);
    EXPECT_EQ(s->Read(buffer, 64, &read), MD_S_OK);
    EXPECT_EQ(0, std::memcmp(buffer, source.bytes.data() + 100, 64));
    EXPECT_EQ(s->Close(), MD_S_OK) << "no thread: at once";
    EXPECT_EQ(s->Close(), MD_S_OK);
    EXPECT_EQ(s->Release(), 0u);
}

TEST_F(SoundConvertMediaReader, OneReadAtATime) {
    Source source;
    MD_SoundConvertMFByteStream *s = CreateSoundConvertMFByteStream(&source.set, 10000, 0);
    uint8_t first[100], second[100];
    // Without the thread the read stays pending.
    ASSERT_EQ(s->BeginRead(first, 100, nullptr, nullptr), MD_S_OK);
    EXPECT_EQ(s->BeginRead(second, 100, nullptr, nullptr), MD_E_FAIL);
    MD_ULONG read = 0;
    EXPECT_EQ(s->Read(second, 100, &read), MD_E_FAIL);
    EXPECT_EQ(s->Seek(0, 500, 0, nullptr), MD_E_FAIL) << "the source is the reader thread's";
    uint64_t position = 1;
    EXPECT_EQ(s->GetCurrentPosition(&position), MD_S_OK);
    EXPECT_EQ(position, 0u);
    FakeUnknown foreign;
    EXPECT_EQ(s->EndRead(&foreign, &read), MD_E_FAIL);
    EXPECT_TRUE(s->ReadPending()) << "a foreign result leaves the read pending";

    // The thread performs the pending read; the callback ends it.
    g_reader.invoke = [s](MD_IUnknown *result) {
        MD_ULONG got = 0;
        EXPECT_EQ(s->EndRead(result, &got), MD_S_OK);
        EXPECT_EQ(got, 100u);
    };
    ASSERT_EQ(s->StartReaderThread(), MD_S_OK);
    ASSERT_EQ(s->StartReaderThread(), MD_S_OK);
    // The request made before the thread started was counted: the thread takes it.
    zvwait::AwaitOutcome([&] { return !s->ReadPending(); }, zvwait::kOutcomeCapMs, 1);
    ASSERT_FALSE(s->ReadPending());
    EXPECT_EQ(0, std::memcmp(first, source.bytes.data(), 100));
    EXPECT_EQ(s->GetCurrentPosition(&position), MD_S_OK);
    EXPECT_EQ(position, 100u);
    ASSERT_EQ(s->BeginRead(second, 100, nullptr, nullptr), MD_S_OK);
    zvwait::AwaitOutcome([&] { return !s->ReadPending(); }, zvwait::kOutcomeCapMs, 1);
    EXPECT_EQ(0, std::memcmp(second, source.bytes.data() + 100, 100));
    EXPECT_EQ(g_reader.invoked.size(), 2u);
    EXPECT_EQ(s->Close(), MD_S_OK);
    EXPECT_FALSE(s->ThreadRunning());
    EXPECT_EQ(s->Close(), MD_S_OK);
    s->Release();
}

TEST_F(SoundConvertMediaReader, BlocksFromScriptedSamples) {
    Bytes all;
    ScriptSamples({4000, 10000, 6, 4002, 3000}, &all);
    // Whole frames of each sample: the 6-byte sample gives 4 bytes, the 4,002-byte one 4,000.
    Bytes expected;
    size_t at = 0;
    for (const Script &s : g_reader.samples) {
        const size_t whole = s.bytes.size() - s.bytes.size() % 4;
        expected.insert(expected.end(), all.begin() + at, all.begin() + at + whole);
        at += s.bytes.size();
    }
    MemoryConverter conv(Pattern(100, 0), 0x7F & ~SOUND_DECODER_NO_MEDIA_FOUNDATION);
    ASSERT_TRUE(conv.Opened());
    EXPECT_EQ(conv->method, SOUND_CONVERT_MEDIA_FOUNDATION);
    EXPECT_EQ(conv->blockSize, 4096);
    EXPECT_EQ(conv->dataSize, 2 * 176400);
    EXPECT_EQ(GetConvertedSize(conv.get()), 2 * 176400);
    EXPECT_EQ(ReadAllInPieces(conv.get()), expected);
    EXPECT_TRUE(IsConverterAtEnd(conv.get()));
}

TEST_F(SoundConvertMediaReader, TypeChangesSeeksAndRebuilds) {
    Bytes all;
    ScriptSamples({4000, 4000, 4000, 4000}, &all);
    {
        SCOPED_TRACE("a type change mid-stream: that sample is read past, the format stays");
        g_reader.samples[2].flags = SOUND_MEDIA_SAMPLE_TYPE_CHANGED;
        MemoryConverter conv(Pattern(100, 0), 0x7F & ~SOUND_DECODER_NO_MEDIA_FOUNDATION);
        ASSERT_TRUE(conv.Opened());
        Bytes expected(all.begin(), all.begin() + 8000);
        expected.insert(expected.end(), all.begin() + 12000, all.end());
        EXPECT_EQ(ReadAllInPieces(conv.get()), expected);
        EXPECT_EQ(conv->outFormat.channels, 2);
        g_reader.samples[2].flags = 0;
    }
    {
        SCOPED_TRACE("a type change at the start is the format");
        g_reader.samples[0].flags = SOUND_MEDIA_SAMPLE_TYPE_CHANGED;
        MemoryConverter conv(Pattern(100, 0), 0x7F & ~SOUND_DECODER_NO_MEDIA_FOUNDATION);
        ASSERT_TRUE(conv.Opened());
        EXPECT_EQ(conv->outFormat.channels, 1);
        EXPECT_EQ(conv->outFormat.samplesPerSec, 8000u);
        g_reader.samples[0].flags = 0;
    }
    MemoryConverter conv(Pattern(100, 0), 0x7F & ~SOUND_DECODER_NO_MEDIA_FOUNDATION);
    ASSERT_TRUE(conv.Opened());
    {
        SCOPED_TRACE("a seek: the samples that start before the target are dropped");
        ASSERT_EQ(SeekSoundConverter(conv.get(), 1500), 0); // byte 6,000, inside the second sample
        EXPECT_EQ(g_reader.positions.back(), 1500 * 10000000LL / 44100);
        EXPECT_EQ(ReadBytes(conv.get(), 4000), Bytes(all.begin() + 8000, all.begin() + 12000));
    }
    {
        SCOPED_TRACE("a failed read rebuilds the reader at the current position");
        ASSERT_EQ(SeekSoundConverter(conv.get(), 0), 0);
        EXPECT_EQ(ReadBytes(conv.get(), 4000), Bytes(all.begin(), all.begin() + 4000));
        const int opens = g_reader.opens;
        g_reader.failReadAt = int(g_reader.next);
        EXPECT_EQ(ReadBytes(conv.get(), 4000), Bytes(all.begin() + 4000, all.begin() + 8000));
        EXPECT_EQ(g_reader.opens, opens + 1);
        EXPECT_EQ(g_reader.positions.back(), 1000 * 10000000LL / 44100);
    }
}

// A media source may still be carrying out a seek after the call returned; a reader closed then
// can crash (under Wine). Whatever the converter did last, a move is followed by a read first.
TEST_F(SoundConvertMediaReader, NeverClosedRightAfterAMove) {
    Bytes all;
    ScriptSamples({4000, 4000, 4000}, &all);
    const struct Case {
        const char *name;
        std::function<void(SOUND_CONVERT *)> use;
    } cases[] = {
        {"opened and closed (the open seeks back to the start)", [](SOUND_CONVERT *) {}},
        {"closed after a seek", [](SOUND_CONVERT *c) { ASSERT_EQ(SeekSoundConverter(c, 1500), 0); }},
        {"closed after a read and a seek",
         [](SOUND_CONVERT *c) {
             ReadBytes(c, 4000);
             ASSERT_EQ(SeekSoundConverter(c, 0), 0);
         }},
        {"closed after reading to the end", [](SOUND_CONVERT *c) { ReadAllInPieces(c); }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        g_reader.closesAfterMove = 0;
        {
            MemoryConverter conv(Pattern(100, 0), 0x7F & ~SOUND_DECODER_NO_MEDIA_FOUNDATION);
            ASSERT_TRUE(conv.Opened());
            k.use(conv.get());
        }
        EXPECT_EQ(g_reader.closesAfterMove, 0);
    }
    // A format refused after the open's seek back to the start.
    g_reader.closesAfterMove = 0;
    g_reader.format.bitsPerSample = 32;
    EXPECT_FALSE(MemoryConverter(Pattern(100, 0), 0x7F & ~SOUND_DECODER_NO_MEDIA_FOUNDATION).Opened());
    EXPECT_EQ(g_reader.closesAfterMove, 0);
}

TEST_F(SoundConvertMediaReader, RefusalsLeaveNothingBehind) {
    const int allocations = GetLibAllocCount();
    g_reader.format.bitsPerSample = 32; // float: not a PCM the layer hands out
    {
        MemoryConverter conv(Pattern(100, 0), 0x7F & ~SOUND_DECODER_NO_MEDIA_FOUNDATION);
        EXPECT_FALSE(conv.Opened());
    }
    g_SoundMediaReader = nullptr;
    {
        MemoryConverter conv(Pattern(100, 0), 0x7F & ~SOUND_DECODER_NO_MEDIA_FOUNDATION);
        EXPECT_FALSE(conv.Opened()) << "no media reader";
    }
    EXPECT_EQ(GetLibAllocCount(), allocations);
}

// Behind an ID3v2 tag in which the frame scan finds no MPEG audio, a file of a kind that decoders
// read there (FLAC, ADTS AAC, Ogg, WAVE) reaches the system's reader; other bytes do not (a system
// decoder would guess at them and play noise). An MP3 behind its tag reaches it too. So behind the
// tags of taggers that put a new one before an old one, zero bytes between and after them; tags
// with nothing of such a kind behind them (random bytes, nothing, a tag that runs past the end) do
// not reach it.
TEST_F(SoundConvertMediaReader, BehindAnId3v2TagOnlyAKindThatDecodersReadThereReachesTheReader) {
    Bytes tag = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
    tag.resize(30, 0);
    auto behind = [](const Bytes &front, const Bytes &head) { return JoinedParts({front, head, Pattern(3000, 5)}); };
    Bytes frames; // MPEG-1 Layer III, 128 kbit/s, 44,100 Hz: frames of 417 bytes
    for (int i = 0; i < 6; ++i) {
        frames.insert(frames.end(), {0xFF, 0xFB, 0x90, 0x64});
        frames.resize(frames.size() + 413, 0);
    }
    const struct {
        const char *what;
        Bytes head;
    } kinds[] = {
        {"FLAC", {'f', 'L', 'a', 'C', 0, 0, 0, 34}},
        {"ADTS AAC", {0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC}},
        {"Ogg", {'O', 'g', 'g', 'S', 0, 2}},
        {"WAVE", {'R', 'I', 'F', 'F', 0x24, 0x10, 0, 0, 'W', 'A', 'V', 'E'}},
        {"RF64 WAVE", {'R', 'F', '6', '4', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E'}},
        {"MPEG audio", frames},
    };
    struct Case {
        std::string what;
        Bytes file;
        bool reaches;
    };
    std::vector<Case> cases = {
        {"random bytes", behind(tag, {}), false},
        {"a RIFF file of another form", behind(tag, {'R', 'I', 'F', 'F', 0x24, 0x10, 0, 0, 'A', 'V', 'I', ' '}), false},
        {"nothing", tag, false},
    };
    std::vector<Id3v2Front> fronts = Id3v2Fronts();
    fronts.insert(fronts.begin(), {"one ID3v2.3 tag with 20 bytes of padding", tag});
    for (const Id3v2Front &front : fronts)
        for (const auto &kind : kinds)
            cases.push_back({std::string(kind.what) + " behind " + front.what, behind(front.bytes, kind.head), true});
    const Bytes stacked = JoinedParts({Id3v23Tag(), Bytes(40, 0), Id3v24Tag()});
    const Bytes flac = {'f', 'L', 'a', 'C', 0, 0, 0, 34};
    cases.push_back({"random bytes behind stacked tags", behind(stacked, {}), false});
    cases.push_back({"stacked tags alone", stacked, false});
    cases.push_back({"stacked tags and zero bytes", JoinedParts({stacked, Bytes(100, 0)}), false});
    cases.push_back({"a second tag that runs past the end, FLAC inside it",
                     JoinedParts({Id3v23Tag(), {'I', 'D', '3', 3, 0, 0, 0, 0, 0x10, 0}, flac, Pattern(300, 5)}), false});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        g_reader = FakeReader{};
        g_reader.samples = {{0, 0, Pattern(400, 1)}};
        MemoryConverter conv(c.file, kMediaReaderOnly);
        EXPECT_EQ(g_reader.opens > 0, c.reaches);
        EXPECT_EQ(conv.Opened(), c.reaches);
    }
}

// A reader whose first reads give no audio (the end at once, a failed read, samples without bytes)
// has none that it can decode: the open is refused, as when no decoder takes the file.
TEST_F(SoundConvertMediaReader, AnOpenWhoseFirstReadsGiveNoAudioIsRefused) {
    const struct {
        const char *what;
        std::vector<Script> samples;
        int failReadAt;
    } cases[] = {
        {"the end at once", {}, -1},
        {"a failed first read", {{0, 0, Pattern(4000, 1)}}, 0},
        {"samples without bytes", {{0, 0, {}}, {0, 1000, {}}, {0, 2000, {}}, {0, 3000, {}}, {0, 4000, Pattern(40, 1)}}, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        g_reader.samples = c.samples;
        g_reader.failReadAt = c.failReadAt;
        const int allocations = GetLibAllocCount();
        {
            MemoryConverter conv(Pattern(100, 0), kMediaReaderOnly);
            EXPECT_FALSE(conv.Opened());
        }
        EXPECT_EQ(GetLibAllocCount(), allocations);
    }
    SCOPED_TRACE("a type change first, then audio");
    g_reader.samples = {{SOUND_MEDIA_SAMPLE_TYPE_CHANGED, 0, {}}, {0, 0, Pattern(400, 1)}};
    g_reader.failReadAt = -1;
    MemoryConverter conv(Pattern(100, 0), kMediaReaderOnly);
    EXPECT_TRUE(conv.Opened());
}

// A reader that does not come back from its creation, its first read or a read during play is
// given up within the bound: the open is refused or the data ends, logged, while the call still
// runs. Its byte stream was cut from the converter's stream (gone with the converter), so the
// late call reads nothing of it; when the call returns, the reader is closed on its own thread.
TEST_F(SoundConvertMediaReader, AReaderThatBlocksIsGivenUpWithinTheBound) {
    Bytes all;
    ScriptSamples({4000, 4000, 4000}, &all);
    const std::vector<Script> samples = g_reader.samples;
    enum Where { kOpen, kFirstRead, kPlay };
    for (Where where : {kOpen, kFirstRead, kPlay}) {
        SCOPED_TRACE(where == kOpen ? "its creation" : where == kFirstRead ? "its first read" : "a read during play");
        g_reader = FakeReader{};
        g_reader.samples = samples;
        LogCapture log;
        PlatSemaphore block(0);
        std::atomic<bool> returned{false};
        std::atomic<MD_ULONG> lateRead{99};
        // The call held gives up at once: the bound of minutes that the calls before it had (however
        // slowly a busy machine runs them) is lowered while it waits.
        auto hold = [&] {
            SetSoundSystemCallBound(1);
            block.Wait(kCapMs);
            // What the late call gets from the byte stream the converter had.
            uint8_t buffer[64];
            MD_ULONG read = 99;
            static_cast<MD_IMFByteStream *>(g_reader.byteStream)->Read(buffer, 64, &read);
            lateRead = read;
            returned = true;
        };
        if (where == kOpen) g_reader.onOpen = [&] { hold(); };
        if (where == kFirstRead) g_reader.onRead = [&](size_t) { hold(); };
        // During play: the second sample's read, once the open has read the first and moved back.
        if (where == kPlay) g_reader.onRead = [&](size_t next) {
            if (next == 1) hold();
        };
        const int closes = g_readerCloses;
        {
            MemoryConverter conv(Pattern(100, 0), kMediaReaderOnly);
            if (where == kPlay) {
                ASSERT_TRUE(conv.Opened());
                EXPECT_EQ(ReadAllInPieces(conv.get()), Bytes(all.begin(), all.begin() + 4000)) << "the data ends";
                // A loop back to the start, as a stream sound makes, finds the data ended too.
                ASSERT_EQ(SeekSoundConverter(conv.get(), 0), 0);
                EXPECT_TRUE(ReadBytes(conv.get(), 1000).empty());
            } else {
                EXPECT_FALSE(conv.Opened());
            }
        }
        SetSoundSystemCallBound(120000);
        EXPECT_FALSE(returned) << "the converter did not wait for the call";
        EXPECT_TRUE(log.Contains("音声の変換処理が時間内に終わりませんでした")) << log.Bytes();
        block.Post();
        // The reader closed and the byte stream with its attribute store let go on the call's thread.
        for (int waited = 0; waited < kCapMs && (g_readerCloses == closes || FakeUnknown::live != live_); waited += 10)
            PlatSleep(10);
        EXPECT_TRUE(returned);
        EXPECT_EQ(lateRead, 0u) << "the byte stream reads nothing of a source that is gone";
        EXPECT_EQ(g_readerCloses, closes + 1) << "the reader was closed when the call returned";
    }
}

} // namespace file_SoundConvertMediaReaderTest
