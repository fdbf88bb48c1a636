// The sound converter over arbitrary bytes (mutated WAVE, RF64, Ogg Vorbis and Opus files): the
// open refuses (-1) or accepts, and an accepted file decodes whole and in pieces with seeks, within
// bounds. The last byte of the input steers the decoders allowed, the Vorbis sample width and the
// walk; it is not part of the file.
//
// Checked: an open that fails leaves nothing allocated; the format handed out is sound; the open
// allocates within a bound; the whole conversion hands out whole blocks, no more than the stated
// size; a plain PCM WAVE hands out exactly the bytes of its data chunk (the valid prefix); reads
// never report more than asked; the close frees everything.
//
// Seeds: scripts/make-sound-seeds.sh (the project's WAVE writer, oggenc and opusenc).
#include "MdFile.h"
#include "MdMemory.h"
#include "MdSoundConvert.h"
#include "MdSoundSystemCall.h"
#include "../tests/unit/OutcomeWait.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// What one input may decode; a longer (valid) sound is decoded this far only.
const int64_t kDecodeBudget = int64_t(16) << 20;
// What an open may allocate: the block and the conversion buffer of a WAVE file, the Ogg readers.
const int64_t kOpenAllocationBound = int64_t(48) << 20;

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

struct Steer {
    uint32_t state;
    uint32_t Next(uint32_t range) {
        state = state * 1103515245u + 12345u;
        return range ? (state >> 8) % range : 0;
    }
};

} // namespace

// opusfile 0.12 itself leaks the comments of a chained link when an open fails after reading them
// (a plain op_open_memory of such a file leaks the same bytes); nothing its caller can free. The
// unit tests, which run under the leak checker without this, catch a reader the converter forgets.
extern "C" const char *__lsan_default_suppressions() { return "leak:libopusfile\n"; }

// A call into the system's sound decoders (the tests' stand-ins, or natively the graph manager that
// is not there) is given up only when it hangs: no refusal that a busy machine's bound made counts.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    SetSoundSystemCallBound(int(zvwait::kOutcomeCapMs));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const uint8_t steerByte = data[size - 1];
    --size;
    static const int kDisableBits[4] = {0, -2, -3, -5}; // all; all but WAVE; Vorbis only; Opus only
    const int disableBits = kDisableBits[steerByte & 3];
    const int vorbisSampleBytes = steerByte & 4 ? 1 : 2;
    Steer steer{uint32_t(steerByte >> 3) * 2654435761u + 1};

    std::vector<uint8_t> image(data, data + size);
    const int countBefore = GetLibAllocCount();
    const int64_t bytesBefore = int64_t(GetLibAllocTotalSize());
    MEMORY_STREAM *memory = OpenMemoryStream(image.empty() ? nullptr : image.data(), image.size());
    if (!memory) return 0;
    const STREAM_ACCESS_HANDLE set{*GetMemoryStreamFuncs(), memory};
    SOUND_CONVERT c;
    if (OpenSoundConverter(&c, &set, disableBits, vorbisSampleBytes, 0) != 0) {
        Check(c.open == 0);
        GetMemoryStreamFuncs()->Close(memory);
        Check(GetLibAllocCount() == countBefore);
        return 0;
    }
    Check(int64_t(GetLibAllocTotalSize()) - bytesBefore < kOpenAllocationBound);

    const SOUND_WAVE_FORMAT f = c.outFormat;
    Check(f.formatTag == 1 && f.channels > 0 && f.samplesPerSec > 0);
    Check(f.bitsPerSample == 8 || f.bitsPerSample == 16 || f.bitsPerSample == 24);
    Check(f.blockAlign == f.channels * (f.bitsPerSample / 8));
    Check(c.blockSize >= f.blockAlign && c.block != nullptr);
    const int64_t align = f.blockAlign;
    const int64_t stated = GetConvertedSize(&c);
    int64_t loopStart, loopEnd;
    if (GetConverterLoopArea(&c, &loopStart, &loopEnd) == 0) Check(loopStart >= 0 && loopEnd >= 0);
    else Check(loopStart == -1 && loopEnd == -1);
    // A WAVE file whose samples are handed out as stored (a converted one states half its data).
    const bool plainWave = c.method == SOUND_CONVERT_WAVE && c.dataSize == stated;

    // The whole conversion (of a stated size within the budget).
    std::vector<uint8_t> whole;
    bool haveWhole = false;
    if (stated >= 0 && stated <= kDecodeBudget) {
        SOUND_WAVE_FORMAT wf;
        void *buffer = nullptr;
        int64_t count = -1;
        if (ConvertWholeSound(&c, &wf, &buffer, &count) == 0) {
            Check(count >= 0 && count <= stated && count % align == 0);
            Check(std::memcmp(&wf, &f, sizeof f) == 0);
            const uint8_t *bytes = static_cast<const uint8_t *>(buffer);
            whole.assign(bytes, bytes + count);
            LIB_FREE(buffer);
            haveWhole = true;
            if (plainWave) {
                // Stored PCM is handed out as it lies in the data chunk.
                Check(c.dataPos >= 0 && uint64_t(c.dataPos) + uint64_t(count) <= image.size());
                Check(count == 0 || std::memcmp(whole.data(), image.data() + c.dataPos, size_t(count)) == 0);
            }
        }
    }

    // Pieces with seeks; WAVE pieces must match the whole conversion.
    std::vector<uint8_t> piece(70000);
    int64_t budget = kDecodeBudget;
    const int64_t samples = stated > 0 ? stated / align : 1;
    for (int step = 0; step < 24 && budget > 0; ++step) {
        if (steer.Next(3) == 0) {
            const int64_t sample = int64_t(steer.Next(uint32_t(samples < 0x7FFFFFFF ? samples + 2 : 0x7FFFFFFF))) - 1;
            Check(SeekSoundConverter(&c, sample) == 0);
        }
        const int64_t at = c.position;
        const uint32_t want = steer.Next(uint32_t(piece.size()));
        const int32_t got = ReadSoundConverter(&c, piece.data(), want);
        Check(got >= 0 && uint32_t(got) <= want);
        Check(c.blockValid >= 0 && c.blockRead >= 0 && c.blockRead + c.blockValid <= c.blockSize);
        if (haveWhole && c.method == SOUND_CONVERT_WAVE && got > 0) {
            Check(at >= 0 && uint64_t(at) + uint64_t(got) <= whole.size());
            Check(std::memcmp(piece.data(), whole.data() + at, size_t(got)) == 0);
        }
        budget -= want;
    }

    Check(CloseSoundConverter(&c) == 0);
    Check(CloseSoundConverter(&c) == -1);
    GetMemoryStreamFuncs()->Close(memory);
    Check(GetLibAllocCount() == countBefore);
    return 0;
}
