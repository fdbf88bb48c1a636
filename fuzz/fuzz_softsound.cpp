// The resampler and the time stretch over random lengths, rates, channel counts and contents, and
// the sample conversions between the soft sounds they make.
//
// Checked: no error (ASan, UBSan); the operations refuse (-1) exactly what they must refuse; an
// empty source leaves the destination silent. The samples of both sounds are moved into blocks of
// their exact size from the C heap for each call, so a read outside the source or a write outside
// the destination is caught (the library heap's blocks lie inside larger areas).
//
// The bytes: channels, rates, lengths, a flag byte, then the source's floats (missing bytes read as
// 0). Seeds: scripts/make-softsound-seeds.sh.
#include "MdLog.h"
#include "MdSoftSound.h"
#include "MdSoundSpeedChange.h"
#include "MdSoundSystem.h"
#include "SoundCapture.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

struct Steer {
    const uint8_t *data;
    size_t size, at = 0;
    uint32_t Byte() { return at < size ? data[at++] : 0; }
    uint32_t Word() {
        const uint32_t low = Byte();
        return low | Byte() << 8;
    }
};

bool g_started = false;

void EndAtExit() {
    if (g_started) EndSoundSystem();
    g_started = false;
}

void Start() {
    if (g_started) return;
    zvtools::InstallSoundCapture(zvtools::SoundCaptureFormat());
    SetLogOutput(0);
    Check(InitSoundSystem() == 0);
    std::atexit(EndAtExit);
    g_started = true;
}

// Swaps a soft sound's samples for an exact-size block of the C heap, and back when it goes.
struct ExactSamples {
    SOFT_SOUND_DATA *sound;
    void *own;
    explicit ExactSamples(SOFT_SOUND_DATA *s) : sound(s), own(s->samples) {
        const size_t bytes = size_t(s->sampleCount) * s->format.blockAlign;
        void *exact = std::malloc(bytes ? bytes : 1);
        std::memcpy(exact, own, bytes);
        s->samples = exact;
    }
    ~ExactSamples() {
        std::memcpy(own, sound->samples, size_t(sound->sampleCount) * sound->format.blockAlign);
        std::free(sound->samples);
        sound->samples = own;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Start();
    Steer s{data, size};
    const int channels = int(s.Byte() % 4) + 1;          // 4: refused by neither, worked on by neither
    const int rate = int(s.Word() % 16000) + 1;           // the period search grows with the rate squared
    const int otherRate = s.Byte() % 8 == 0 ? rate + 1 : rate; // sometimes refused
    const int64_t n = s.Word() % 3000, m = s.Word() % 3000;
    const uint32_t flags = s.Byte();
    const int src = MakeSoftSound(channels, 32, rate, n, 1);
    const int dst = MakeSoftSound(channels, 32, otherRate, m, (flags & 1) ? 0 : 1);
    Check(src >= 0 && dst >= 0);
    SOFT_SOUND_DATA *source = GetSoftSoundData(src, 0), *destination = GetSoftSoundData(dst, 0);
    float *in = static_cast<float *>(source->samples);
    for (int64_t i = 0; i < n * channels; ++i) {
        uint32_t bits = s.Byte() | s.Byte() << 8 | s.Byte() << 16 | s.Byte() << 24;
        if (!(flags & 2)) bits = (bits & 0x807FFFFF) | 0x3E000000; // mostly finite values of a sound
        std::memcpy(&in[i], &bits, 4);
    }
    const bool refused = n == m || otherRate != rate || (flags & 1);
    {
        ExactSamples a(source), b(destination);
        const int r = (flags & 4) ? TimeStretchSoftSound(src, dst) : ResampleSoftSoundLength(src, dst);
        Check(r == (refused ? -1 : 0));
        if (!refused && n == 0 && (channels <= 2 || !(flags & 4)))
            for (int64_t i = 0; i < m * channels; ++i) Check(static_cast<float *>(destination->samples)[i] == 0.0f);
    }
    if (flags & 8) {
        const int pcm = MakeSoftSound(channels, (flags & 16) ? 8 : 16, rate, n, 0);
        SOFT_SOUND_DATA *p = GetSoftSoundData(pcm, 0);
        Check(p != nullptr);
        {
            ExactSamples a(source), b(p);
            Check(ConvertSoftSoundFloatToPcm(src, pcm) == 0);
            Check(ConvertSoftSoundPcmToFloat(pcm, src) == 0);
        }
        DeleteSoftSoundHandle(pcm);
    }
    DeleteSoftSoundHandle(src);
    DeleteSoftSoundHandle(dst);
    return 0;
}
