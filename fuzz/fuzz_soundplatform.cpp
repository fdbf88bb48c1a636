// The platform decoders' portable half over arbitrary bytes (mutated IMA ADPCM WAVE files of sox,
// MP3 files of lame, frames and tags built by hand), with the codec manager of the tests in place
// of the system's: the MP3 frame header of the first four bytes, the ID3 tags and the frame scan,
// the compressed-WAVE opener with the check of its blocks, the filter graph's look for MPEG audio
// frames, and an accepted file decoded whole and in pieces with seeks around a loop start. The
// last byte of the input steers the decoders allowed and the walk; it is not part of the file.
//
// Checked: a refused open leaves nothing allocated and no codec stream open; an accepted one lies
// within the stream (data position and size) and decodes whole sample frames a block; reads never
// report more than asked and move the position by what they report; the close frees everything.
//
// Seeds: scripts/make-soundplatform-seeds.sh (wavegen, sox and lame), and FLAC and ADTS AAC behind
// stacked ID3v2 tags from scripts/make-id3-seeds.sh (ffmpeg and id3v2).
#include "MdFile.h"
#include "MdMemory.h"
#include "MdSoundConvertPlatformInternal.h"
#include "../tests/unit/SoundFakeCodec.h"
#include "MdSoundSystemCall.h"
#include "../tests/unit/OutcomeWait.h"

#include <cstdint>
#include <vector>

namespace {

const int64_t kDecodeBudget = int64_t(4) << 20;

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

} // namespace

// A call into the system's sound decoders (the tests' stand-ins, or natively the graph manager that
// is not there) is given up only when it hangs: no refusal that a busy machine's bound made counts.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    SetSoundSystemCallBound(int(zvwait::kOutcomeCapMs));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const uint8_t steer = data[size - 1];
    --size;
    // The filter graph alone looks for MPEG audio frames and then refuses (no graph manager here).
    static const int kOnly[4] = {SOUND_DECODER_NO_ACM_WAVE, SOUND_DECODER_NO_ACM_MP3,
                                 SOUND_DECODER_NO_ACM_WAVE | SOUND_DECODER_NO_ACM_MP3, SOUND_DECODER_NO_GRAPH_MP3};
    const int disableBits = 0x7F & ~kOnly[steer % 4];
    uint32_t walk = uint32_t(steer >> 2) * 2654435761u + 1;
    auto next = [&walk](uint32_t range) {
        walk = walk * 1103515245u + 12345u;
        return range ? (walk >> 8) % range : 0;
    };

    if (size >= 4) {
        MP3_FRAME_INFO f;
        const int r = ParseMp3FrameHeader(data, &f);
        Check(r == 0 || r == -1 || r == -2);
        if (r == 0) Check(f.frameBytes >= 0 && f.frameSamples > 0 && f.sampleRate >= 8000 && f.channels >= 1);
    }
    if (size >= 10) Check(Mp3Id3v2TagLength(data, size) >= 0);

    g_SoundAcm = &soundtest::kFakeAcm;
    soundtest::g_codec = soundtest::FakeCodec{};
    std::vector<uint8_t> image(data, data + size);
    const int countBefore = GetLibAllocCount();
    MEMORY_STREAM *memory = OpenMemoryStream(image.empty() ? nullptr : image.data(), image.size());
    if (!memory) return 0;
    const STREAM_ACCESS_HANDLE set{*GetMemoryStreamFuncs(), memory};
    SOUND_CONVERT c;
    if (OpenSoundConverter(&c, &set, disableBits, 2, 0) != 0) {
        Check(c.open == 0 && soundtest::g_codec.openStreams == 0);
        GetMemoryStreamFuncs()->Close(memory);
        Check(GetLibAllocCount() == countBefore);
        return 0;
    }
    Check(c.method == SOUND_CONVERT_ACM);
    Check(c.dataPos >= 0 && c.dataSize > 0 && uint64_t(c.dataPos) + uint64_t(c.dataSize) <= image.size());
    const int64_t align = c.outFormat.blockAlign;
    Check(align > 0 && c.blockSize >= align && c.blockSize % align == 0);

    SetConverterLoopStart(&c, next(4096));
    std::vector<uint8_t> piece(50000);
    int64_t budget = kDecodeBudget;
    for (int step = 0; step < 24 && budget > 0; ++step) {
        if (next(3) == 0) Check(SeekSoundConverter(&c, int64_t(next(40000))) == 0);
        // Reads count bytes, not frames: a read of an odd size leaves the position inside a frame.
        const uint32_t want = next(uint32_t(piece.size()));
        const int64_t before = c.position;
        const int32_t got = ReadSoundConverter(&c, piece.data(), want);
        Check(got >= 0 && uint32_t(got) <= want);
        Check(c.position == before + got);
        Check(c.blockValid >= 0 && c.blockRead >= 0 && c.blockRead + c.blockValid <= c.blockSize);
        budget -= want;
    }
    const int64_t stated = GetConvertedSize(&c);
    if (stated >= 0 && stated <= kDecodeBudget) {
        void *buffer = nullptr;
        int64_t count = -1;
        if (ConvertWholeSound(&c, nullptr, &buffer, &count) == 0) {
            Check(count >= 0 && count <= stated && count % align == 0);
            LIB_FREE(buffer);
        }
    }
    Check(CloseSoundConverter(&c) == 0);
    Check(soundtest::g_codec.openStreams == 0);
    GetMemoryStreamFuncs()->Close(memory);
    Check(GetLibAllocCount() == countBefore);
    return 0;
}
