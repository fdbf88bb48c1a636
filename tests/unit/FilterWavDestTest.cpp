// The WAVE writer: samples stamped with their file offsets, the header written at stop through the
// downstream IStream, the types it takes and proposes, the 4 GiB bound, and the failures at stop.
#include "unit/FilterTransformTestParts.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using WavRig = TransformRig<MD_CWavDestFilter, FileSink>;

// The seek failure in the header test. It differs from the other codes expected there, so a match
// shows that Stop hands back the stream's own code.
constexpr MD_HRESULT kAccessDenied = MdHresult(0x80070005u);

// The expected file, written out field by field from the layout.
std::vector<uint8_t> ExpectedFile(const std::vector<uint8_t> &format, const std::vector<uint8_t> &data) {
    // The constant 28 is what the layout adds to the format block: 12 bytes for RIFF, its size and
    // WAVE, 8 for the fmt tag and size, 8 for the data tag and size. An 18-byte format thus gives
    // a 46-byte header, a 16-byte one 44.
    std::vector<uint8_t> file;
    auto tag = [&file](const char *t) { file.insert(file.end(), t, t + 4); };
    auto u32 = [&file](uint32_t v) {
        // Low byte first, whatever the byte order of the machine that runs the test.
        for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    tag("RIFF");
    // The RIFF size leaves out its own tag and size field, hence the 8 taken off: 18 + 28 + 9192 -
    // 8 = 9230.
    u32(static_cast<uint32_t>(format.size() + 28 + data.size() - 8));
    tag("WAVE");
    tag("fmt ");
    u32(static_cast<uint32_t>(format.size()));
    file.insert(file.end(), format.begin(), format.end());
    tag("data");
    u32(static_cast<uint32_t>(data.size()));
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

uint32_t ReadU32(const std::vector<uint8_t> &file, size_t at) {
    // Each byte is widened before the shift, so that a top byte of 0x80 or more does not reach the
    // sign bit of an int. Nothing checks the bounds: the caller must know that four bytes follow.
    return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 | uint32_t(file[at + 3]) << 24;
}

// A writer whose data count a test can move close to the 32-bit bound.
class WavDestAt final : public MD_CWavDestFilter {
public:
    WavDestAt() : MD_CWavDestFilter(nullptr, nullptr) {}
    // Call this after the filter has started, because a start sets the count back to 0.
    void SetDataBytes(uint32_t bytes) { dataBytes_ = bytes; }
};

} // namespace

TEST(FilterWavDest, SamplesAreStampedWithFileOffsetsAndTheHeaderWrittenAtStop) {
    // The stamps are byte ranges in the file, not times. The first sample starts right behind the
    // header and each later one where the last ended: 46 + 4096 = 4142, 4142 + 4096 = 8238, 8238 +
    // 1000 = 9238.
    const struct {
        const char *what;
        std::vector<uint8_t> format;
        std::vector<int32_t> samples;
        std::vector<std::pair<MD_REFERENCE_TIME, MD_REFERENCE_TIME>> stamps;
        uint32_t header, riff, data;
    } cases[] = {
        {"18-byte format", PcmFormat(2, 44100, 16), {4096, 4096, 1000},
         {{46, 4142}, {4142, 8238}, {8238, 9238}}, 46, 9230, 9192},
        {"16-byte format", PcmFormat(1, 8000, 8, false), {100}, {{44, 144}}, 44, 136, 100},
    };
    for (const auto &c : cases) {
        MD_CWavDestFilter filter(nullptr, nullptr);
        WavRig rig(filter, PcmType(c.format));
        ASSERT_EQ(rig.ConnectInput(), MD_S_OK) << c.what;
        ASSERT_EQ(rig.ConnectOutput(), MD_S_OK) << c.what;
        EXPECT_EQ(filter.OutputPin()->ConnectionType().majortype, MD_MEDIATYPE_Stream) << c.what;
        EXPECT_EQ(filter.OutputPin()->ConnectionType().subtype, MD_MEDIASUBTYPE_WAVE) << c.what;
        ASSERT_EQ(rig.Run(), MD_S_OK) << c.what;
        EXPECT_EQ(filter.HeaderBytes(), c.header) << c.what;
        std::vector<uint8_t> data;
        for (size_t i = 0; i < c.samples.size(); ++i) {
            // Each sample gets its own fill byte, so that swapped or misplaced samples show up
            // when the whole file is compared.
            const uint8_t fill = static_cast<uint8_t>(0x30 + i);
            ASSERT_EQ(rig.out->Deliver(c.samples[i], fill), MD_S_OK) << c.what;
            data.insert(data.end(), static_cast<size_t>(c.samples[i]), fill);
        }
        EXPECT_EQ(rig.in->stamps, c.stamps) << c.what;
        EXPECT_EQ(rig.in->writes, 0) << c.what; // the header waits for the stop
        ASSERT_EQ(filter.Stop(), MD_S_OK) << c.what;
        EXPECT_EQ(rig.in->writes, 1) << c.what;
        // Asserted, not just expected, since the reads below index into the file without a check.
        ASSERT_EQ(rig.in->file.size(), c.header + data.size()) << c.what;
        EXPECT_EQ(ReadU32(rig.in->file, 4), c.riff) << c.what;
        // The data size is the last field of the header, so it sits 4 bytes before the first
        // sample at any format size.
        EXPECT_EQ(ReadU32(rig.in->file, c.header - 4), c.data) << c.what;
        EXPECT_EQ(rig.in->file, ExpectedFile(c.format, data)) << c.what;

        // A new start counts afresh.
        rig.in->stamps.clear();
        ASSERT_EQ(filter.Pause(), MD_S_OK);
        EXPECT_EQ(filter.DataBytes(), 0u) << c.what;
    }
}

// An unconnected output is no error: with no stream to write to, Stop succeeds and leaves the
// header out. Compare the connected pin without IStream further down, where Stop fails.
TEST(FilterWavDest, StoppingWithTheOutputUnconnectedWritesNothing) {
    MD_CWavDestFilter filter(nullptr, nullptr);
    WavRig rig(filter);
    ASSERT_EQ(rig.ConnectInput(), MD_S_OK);
    ASSERT_EQ(filter.Pause(), MD_S_OK);
    EXPECT_EQ(filter.State(), MD_State_Paused);
    EXPECT_EQ(filter.Stop(), MD_S_OK);
    EXPECT_EQ(filter.State(), MD_State_Stopped);
    EXPECT_EQ(rig.in->writes, 0);
}

TEST(FilterWavDest, TakesOnlyWaveFormatBlocks) {
    // The filter's own answer to a type and the outcome of a connection are listed apart: the
    // filter refuses with MD_S_FALSE, which the connecting pins turn into a failure code.
    const struct {
        const char *what;
        TestTypeSpec type;
        MD_HRESULT test, connect;
    } cases[] = {
        {"PCM in WAVEFORMATEX", PcmType(), MD_S_OK, MD_S_OK},
        {"any major type with WAVEFORMATEX", {TestGuid(1), TestGuid(2), MD_FORMAT_WaveFormatEx, PcmFormat(1, 8000, 8)},
         MD_S_OK, MD_S_OK},
        {"audio in another format type", {MD_MEDIATYPE_Audio, MD_MEDIASUBTYPE_PCM, TestGuid(21), PcmFormat(1, 8000, 8)},
         MD_S_FALSE, MD_VFW_E_TYPE_NOT_ACCEPTED},
        // A partial type makes the pins look for a complete one: there is none.
        {"stream without a format type", {MD_MEDIATYPE_Stream, MD_MEDIASUBTYPE_WAVE}, MD_S_FALSE,
         MD_VFW_E_NO_ACCEPTABLE_TYPES},
        // Every WAVE reader needs the 16 bytes of the PCM format.
        {"an 8-byte block", PcmType(std::vector<uint8_t>(8, 1)), MD_S_FALSE, MD_VFW_E_TYPE_NOT_ACCEPTED},
        {"no block", PcmType(std::vector<uint8_t>()), MD_S_FALSE, MD_VFW_E_TYPE_NOT_ACCEPTED},
    };
    for (const auto &c : cases) {
        MD_CWavDestFilter filter(nullptr, nullptr);
        WavRig rig(filter, c.type);
        TestType type(c.type);
        EXPECT_EQ(filter.AcceptInputType(&type.type), c.test) << c.what;
        EXPECT_EQ(rig.out->Connect(rig.Input()->PinInterface(), &type.type), c.connect) << c.what;
    }

    MD_CWavDestFilter filter(nullptr, nullptr);
    MD_CBasePin *output = filter.PinByIndex(1);
    // The second type has the right major type but no subtype, which shows that the output insists
    // on both.
    TestType wave(TestTypeSpec{MD_MEDIATYPE_Stream, MD_MEDIASUBTYPE_WAVE}), other(TestTypeSpec{MD_MEDIATYPE_Stream});
    EXPECT_EQ(output->CheckType(&wave.type), MD_S_OK);
    EXPECT_EQ(output->CheckType(&other.type), MD_S_FALSE);
    EXPECT_EQ(output->CheckType(nullptr), MD_E_POINTER);
    OwnedMediaType proposed;
    EXPECT_EQ(filter.ProposeOutputType(0, &proposed.type), MD_S_OK);
    EXPECT_EQ(proposed.type.subtype, MD_MEDIASUBTYPE_WAVE);
    // Only index 0 holds a type; the next index ends the list.
    EXPECT_EQ(filter.ProposeOutputType(1, &proposed.type), MD_VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(filter.ProposeOutputType(0, nullptr), MD_E_POINTER);
    TestAllocator *allocator = new TestAllocator;
    MD_ALLOCATOR_PROPERTIES request{};
    // Neither pin of this filter is connected, so there is no input to take a buffer size from.
    EXPECT_EQ(filter.SizeOutputBuffers(allocator, &request), MD_E_UNEXPECTED);
    allocator->Release();
}

TEST(FilterWavDest, NoSampleCarriesTheFilePast4GiB) {
    WavDestAt filter;
    WavRig rig(filter);
    ASSERT_EQ(rig.ConnectInput(), MD_S_OK);
    ASSERT_EQ(rig.ConnectOutput(), MD_S_OK);
    ASSERT_EQ(rig.Run(), MD_S_OK);
    rig.in->keepBytes = false; // the test file does not keep 4 GiB
    // The last byte the file can hold: offset 4 GiB - 1.
    filter.SetDataBytes(UINT32_MAX - 46 - 1000);
    ASSERT_EQ(rig.out->Deliver(1000), MD_S_OK);
    ASSERT_EQ(rig.in->stamps.size(), 1u);
    EXPECT_EQ(rig.in->stamps[0].second, MD_REFERENCE_TIME(UINT32_MAX));
    EXPECT_EQ(filter.DataBytes(), UINT32_MAX - 46);
    // One more byte would bring the end to 4294967296, which wraps to 0 in 32 bits. The sample is
    // refused before it goes downstream and the count stays as it was.
    EXPECT_EQ(rig.out->Deliver(1), MD_E_FAIL);
    EXPECT_EQ(rig.in->stamps.size(), 1u); // nothing delivered
    EXPECT_EQ(filter.DataBytes(), UINT32_MAX - 46);
}

TEST(FilterWavDest, UndeliveredSamplesAreNotCounted) {
    MD_CWavDestFilter filter(nullptr, nullptr);
    WavRig rig(filter);
    ASSERT_EQ(rig.ConnectInput(), MD_S_OK);
    ASSERT_EQ(rig.ConnectOutput(), MD_S_OK);
    ASSERT_EQ(rig.Run(), MD_S_OK);
    ASSERT_EQ(rig.out->Deliver(100), MD_S_OK);
    // MD_S_FALSE is a success code, so a test for failure alone would count this refused sample.
    // Only MD_S_OK from downstream may move the count.
    for (MD_HRESULT refusal : {MD_E_FAIL, MD_S_FALSE}) {
        rig.in->receiveResult = refusal;
        EXPECT_EQ(rig.out->Deliver(100), refusal);
        EXPECT_EQ(filter.DataBytes(), 100u);
    }
    rig.in->receiveResult.reset();
    ASSERT_EQ(rig.out->Deliver(100), MD_S_OK);
    // 46 + 100 = 146. Had the two refused samples been counted, this one would start at 346 and
    // leave a gap in the file.
    EXPECT_EQ(rig.in->stamps.back().first, 146); // right behind the first sample
}

TEST(FilterWavDest, HeaderFailuresAtStopKeepTheState) {
    // The seek comes before the write, so a failed seek leaves the write count at 0, while a
    // failed write has still been tried once.
    const struct {
        const char *what;
        bool answersStream;
        MD_HRESULT seek, write, result;
        int writes;
    } cases[] = {
        {"no IStream downstream", false, MD_S_OK, MD_S_OK, MD_E_NOINTERFACE, 0},
        {"Seek fails", true, kAccessDenied, MD_S_OK, kAccessDenied, 0},
        {"Write fails", true, MD_S_OK, MD_E_OUTOFMEMORY, MD_E_OUTOFMEMORY, 1},
    };
    for (const auto &c : cases) {
        MD_CWavDestFilter filter(nullptr, nullptr);
        WavRig rig(filter);
        ASSERT_EQ(rig.ConnectInput(), MD_S_OK) << c.what;
        ASSERT_EQ(rig.ConnectOutput(), MD_S_OK) << c.what;
        ASSERT_EQ(filter.Pause(), MD_S_OK) << c.what;
        // Set only after connecting and pausing, so that the failures meet nothing but Stop.
        rig.in->answersStream = c.answersStream;
        rig.in->seekResult = c.seek;
        rig.in->writeResult = c.write;
        EXPECT_EQ(filter.Stop(), c.result) << c.what;
        EXPECT_EQ(filter.State(), MD_State_Paused) << c.what;
        EXPECT_EQ(rig.in->writes, c.writes) << c.what;
        rig.in->answersStream = true;
        rig.in->seekResult = rig.in->writeResult = MD_S_OK;
        // Since the filter stayed paused, a second Stop tries the header again and succeeds once
        // the stream does.
        EXPECT_EQ(filter.Stop(), MD_S_OK) << c.what;
    }
}

TEST(FilterWavDest, FactoryTemplateMakesTheFilterWithItsPins) {
    EXPECT_EQ(std::u16string(g_WavDestFactoryTemplate.name), u"WAV Dest");
    EXPECT_EQ(*g_WavDestFactoryTemplate.classId, MD_CLSID_WavDest);
    EXPECT_EQ(g_WavDestFactoryTemplate.initialise, nullptr);
    ASSERT_NE(g_WavDestFactoryTemplate.setup, nullptr);
    EXPECT_EQ(g_WavDestFactoryTemplate.setup->dwMerit, MD_MERIT_DO_NOT_USE);
    EXPECT_EQ(g_WavDestFactoryTemplate.setup->nPins, 0u);
    MD_HRESULT hr = MD_S_OK;
    // The caller owns the new object, here through the unique_ptr.
    std::unique_ptr<MD_CUnknown> made(g_WavDestFactoryTemplate.create(nullptr, &hr));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(hr, MD_S_OK);
    auto *filter = static_cast<MD_CWavDestFilter *>(made.get());
    EXPECT_EQ(std::u16string(filter->PinByIndex(0)->Name()), u"In");
    EXPECT_EQ(std::u16string(filter->PinByIndex(1)->Name()), u"Out");
    // A failure already reported: no pins are made.
    MD_HRESULT failed = MD_E_FAIL;
    // The object comes back even when the code passed in is a failure, so the caller still has to
    // free it. The failure code is left as it was.
    std::unique_ptr<MD_CWavDestFilter> refused(CreateWavDestFilter(nullptr, &failed));
    EXPECT_EQ(failed, MD_E_FAIL);
    EXPECT_EQ(refused->InputPin(), nullptr);
}
