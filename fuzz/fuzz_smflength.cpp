// The MIDI player stand-in's reading of a standard MIDI file's tempo map over random images: every
// read stays inside the image (the sanitizer build checks each access), the walk ends, and the
// length is -1 (no MIDI file) or within 0..INT32_MAX milliseconds.
#include "../tests/windows/midistandin/SmfLength.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::vector<uint8_t> image(data, data + size);
    const int64_t ms = smf::LengthMilliseconds(image.data(), image.size());
    if (ms < -1 || ms > INT32_MAX) {
        std::fprintf(stderr, "fuzz_smflength: a length out of range\n");
        std::abort();
    }
    return 0;
}
