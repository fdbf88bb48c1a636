// soundmixseeds: writes the seeds of the sound mixing fuzz target (fuzz/fuzz_soundmix.cpp) into a
// folder, step by named step (tools/lib/SoundMixSteps.h). scripts/make-soundmix-seeds.sh runs it.
//
//   soundmixseeds <folder>
#include "SoundMixSteps.h"

#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

using zvtools::SoundMixSeed;
typedef SoundMixSeed::Target On;

// A 16-bit stereo memory sound of 4000 bytes with 3 buffers: played looping, duplicated, given a
// frequency and a position, asked, stopped to its end, deleted, and the system restarted.
SoundMixSeed PlayDuplicateStop() {
    SoundMixSeed s;
    s.MakeMemory(2, 16, 44100, 4000, 3, false, false)
        .Play(On{0, 0}, true)
        .Duplicate(On{0, 0}, 5)
        .Frequency(On{1, 1}, 10000)
        .Position(On{1, 0}, 256)
        .Ask(On{0, 0})
        .StopHandle(On{1, 0}, 1)
        .Delete(On{0, 0})
        .Restart();
    return s;
}

// An 8-bit mono 3-D sound and a 24-bit stream: a lock across the end, pan and volume, 3-D, a play,
// all deleted at once.
SoundMixSeed LockPanVolume() {
    SoundMixSeed s;
    s.MakeMemory(1, 8, 22050, 1000, 2, true, true)
        .MakeStream(2, 24, 48000, 8000 - 2)
        .Lock(On{0, 1}, 900, 200, 0xAA, 0xBB)
        .Pan(On{0, 0}, 10000)
        .Volume(On{0, 1}, 0, -2000)
        .Move3D(On{0, 0}, 5, -5, 20)
        .Play(On{1, 0}, true)
        .DeleteAll()
        .Ask(On{1, 0});
    return s;
}

// Formats the mixer cannot read (no channels, 32 and 0 bits, rate 0), a buffer count past the
// limit, and a lock and a position past the end.
SoundMixSeed RefusedFormats() {
    SoundMixSeed s;
    s.MakeMemory(0, 16, 44100, 16, 11, false, false, false)
        .MakeMemory(3, 32, 44100, 16, 11, false, false, false)
        .MakeMemory(2, 0, 0, 16, 11, false, false, false)
        .MakeMemory(3, 16, 8000, 16384, 11, true, false)
        .Play(On{0, 9}, false)
        .Lock(On{0, 3}, 16384, 4, -1)
        .Position(On{0, 9}, 2 * 0xFFFF);
    return s;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    try {
        const struct {
            const char *name;
            SoundMixSeed seed;
        } seeds[] = {
            {"play-duplicate-stop", PlayDuplicateStop()},
            {"lock-pan-volume", LockPanVolume()},
            {"refused-formats", RefusedFormats()},
        };
        for (const auto &s : seeds) {
            if (!s.seed.Write(folder + "/" + s.name)) {
                std::fprintf(stderr, "soundmixseeds: cannot write %s/%s\n", folder.c_str(), s.name);
                return 1;
            }
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "soundmixseeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
