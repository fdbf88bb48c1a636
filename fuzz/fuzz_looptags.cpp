// The loop tags of a sound file image ("LOOPSTART=" and "LOOPLENGTH=" in its first 1000 bytes)
// over random images. The scan may read only the image (the sanitizer build checks every access),
// and the manager records only what it found: a start when the start is not 0, an end (start +
// length, within the int range) when the length is not 0.
#include "sound/SoundManager.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A copy of exactly `size` bytes, so a read past the end is caught.
    std::vector<uint8_t> image(data, data + size);
    const LoopTags tags = ScanLoopTags(image.empty() ? nullptr : image.data(), image.size());
    if (tags.start < 0 || tags.length < 0) {
        std::fprintf(stderr, "fuzz_looptags: a negative tag value\n");
        std::abort();
    }
    static SoundManager *manager = new SoundManager();
    manager->loopStart.clear();
    manager->loopEnd.clear();
    manager->ReadLoopTags(1, image.data(), image.size());
    if (manager->loopStart.count(1) != (tags.start != 0 ? 1u : 0u) || manager->loopEnd.count(1) != (tags.length != 0 ? 1u : 0u) ||
        (tags.length != 0 && manager->loopEnd[1] < tags.start)) {
        std::fprintf(stderr, "fuzz_looptags: the recorded loop does not match the tags\n");
        std::abort();
    }
    return 0;
}
