// The framing check of sound files (WAVE, Ogg, MP3) and the check of MIDI files before the MIDI
// player gets them, over arbitrary images: every read stays inside the image (the sanitizer build
// checks each access), every walk ends, and an irregular framing is named with its reason.
//
// Seeds: files of the other sound targets' corpora, and FLAC and ADTS AAC behind stacked ID3v2 tags
// from scripts/make-id3-seeds.sh.
#include "MdSoundFileCheck.h"
#include "sound/MidiFileCheck.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::vector<uint8_t> image(data, data + size);
    const char *reason = nullptr;
    const int result = CheckSoundFileImage(image.data(), image.size(), &reason);
    if (result != SOUND_FILE_WHOLE && (result != SOUND_FILE_IRREGULAR || !reason || !*reason)) {
        std::fprintf(stderr, "fuzz_soundfilecheck: an irregular framing without its reason\n");
        std::abort();
    }
    IsPlayableMidiFile(image.data(), image.size());
    return 0;
}
