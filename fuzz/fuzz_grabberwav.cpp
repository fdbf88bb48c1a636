// The sample grabber's type matching and the WAVE writer's types and header on types from the
// input: the grabber answers S_OK or VFW_E_INVALID_MEDIA_TYPE exactly as the three-level match
// says, the writer takes only WAVEFORMATEX blocks of its bounds, and a header is either written
// whole into a buffer of the size asked (never past it, its fields those of the layout) or refused
// with nothing written. Every type copy comes back.
#include "MdSampleGrabber.h"
#include "MdWavDestFilter.h"

#include "FilterGraphFuzz.h"
#include "../tests/unit/FilterGraphTestTypes.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

// A GUID from a short list (so that matches are common): GUID_NULL, the audio, PCM, stream, WAVE
// and WAVEFORMATEX identifiers, or one of two others.
MD_GUID PickGuid(FuzzInput &in) {
    static const MD_GUID kGuids[] = {MD_GUID_NULL,        MD_MEDIATYPE_Audio,     MD_MEDIASUBTYPE_PCM,
                                     MD_MEDIATYPE_Stream, MD_MEDIASUBTYPE_WAVE,   MD_FORMAT_WaveFormatEx,
                                     {1, 2, 3, {4}},      {0x73647561, 0, 0x10, {0x80}}};
    return kGuids[in.Byte() % (sizeof kGuids / sizeof kGuids[0])];
}

// A type with a format block of 0 to a little over the writer's largest from the input.
void ReadType(FuzzInput &in, MD_AM_MEDIA_TYPE *type, std::vector<uint8_t> &block) {
    InitTypeRecord(type);
    type->majortype = PickGuid(in);
    type->subtype = PickGuid(in);
    type->formattype = PickGuid(in);
    const uint8_t sizePick = in.Byte();
    size_t bytes = sizePick < 0xF0 ? sizePick : kWavFormatMaxBytes - 8 + (sizePick & 0x0F);
    block.assign(bytes, 0);
    size_t got = 0;
    const uint8_t *from = in.Bytes(bytes, &got);
    if (got) std::memcpy(block.data(), from, got);
    type->cbFormat = static_cast<uint32_t>(bytes);
    type->pbFormat = bytes ? block.data() : nullptr;
}

uint32_t Le32(const uint8_t *at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    TaskMemoryCount typeBlocks;
    FuzzInput in(data, size);
    MD_AM_MEDIA_TYPE accepted, candidate;
    std::vector<uint8_t> acceptedBlock, candidateBlock;
    ReadType(in, &accepted, acceptedBlock);
    ReadType(in, &candidate, candidateBlock);
    {
        std::unique_ptr<MD_CSampleGrabber> grabber(CreateSampleGrabber(nullptr, nullptr));
        FUZZ_CHECK(grabber && grabber->SetAcceptedType(&accepted) == MD_S_OK);
        const MD_HRESULT hr = grabber->AcceptInputType(&candidate);
        bool match = true;
        if (accepted.majortype != MD_GUID_NULL) {
            match = candidate.majortype == accepted.majortype;
            if (match && accepted.subtype != MD_GUID_NULL) {
                match = candidate.subtype == accepted.subtype;
                if (match && accepted.formattype != MD_GUID_NULL) match = candidate.formattype == accepted.formattype;
            }
        }
        FUZZ_CHECK(hr == (match ? MD_S_OK : MD_VFW_E_INVALID_MEDIA_TYPE));
    }

    {
        MD_CWavDestFilter writer(nullptr, nullptr);
        const MD_HRESULT hr = writer.AcceptInputType(&candidate);
        const bool takes = candidate.formattype == MD_FORMAT_WaveFormatEx && candidate.cbFormat >= kWavFormatMinBytes &&
                           candidate.cbFormat <= kWavFormatMaxBytes;
        FUZZ_CHECK(hr == (takes ? MD_S_OK : MD_S_FALSE));
    }

    // The header into a buffer of exactly the capacity asked, with a guard after it.
    uint32_t dataBytes = 0;
    for (int i = 0; i < 4; ++i) dataBytes = dataBytes << 8 | in.Byte();
    const size_t needed = size_t(candidate.cbFormat) + kWavHeaderFixedBytes;
    const size_t capacity = (in.Byte() & 1) ? needed : needed - (in.Byte() % needed);
    std::vector<uint8_t> out(capacity + 16, 0xA5);
    const uint32_t written = BuildWavHeader(candidate.pbFormat, candidate.cbFormat, dataBytes, out.data(), capacity);
    for (size_t i = capacity; i < out.size(); ++i) FUZZ_CHECK(out[i] == 0xA5);
    if (capacity < needed || uint64_t(needed) + dataBytes > UINT32_MAX) {
        FUZZ_CHECK(written == 0);
        for (size_t i = 0; i < capacity; ++i) FUZZ_CHECK(out[i] == 0xA5);
    } else {
        const uint32_t length = candidate.cbFormat;
        FUZZ_CHECK(written == needed);
        FUZZ_CHECK(std::memcmp(out.data(), "RIFF", 4) == 0 && std::memcmp(out.data() + 8, "WAVEfmt ", 8) == 0);
        FUZZ_CHECK(Le32(out.data() + 4) == dataBytes + written - 8);
        FUZZ_CHECK(Le32(out.data() + 16) == length);
        FUZZ_CHECK(length == 0 || std::memcmp(out.data() + 20, candidate.pbFormat, length) == 0);
        FUZZ_CHECK(std::memcmp(out.data() + 20 + length, "data", 4) == 0);
        FUZZ_CHECK(Le32(out.data() + 24 + length) == dataBytes);
    }
    FUZZ_CHECK(typeBlocks.Blocks() == 0);
    return 0;
}
