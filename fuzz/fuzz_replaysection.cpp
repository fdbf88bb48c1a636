// The replay section of a save file, read into a recorder and played to its end. A bad section
// sets the stream's overrun flag; the count is checked against the bytes left before anything is
// sized, so no input allocates beyond its own length.
#include "data/ReplayRecorder.h"
#include "data/SaveStream.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    SaveStream &s = GetSaveStream();
    s.BeginRead(std::vector<uint8_t>(data, data + size));
    ReplayRecorder r;
    const bool ok = r.ReadReplaySection();
    if (ok == (s.overrun != 0)) std::abort();
    // Every entry takes two bytes or more: nothing is sized beyond what the section holds.
    if (r.codes.size() != r.values.size() || (r.codes.size() > 1 && r.codes.size() > size / 2)) std::abort();
    // Every run plays at most 249 frames, so the playback ends.
    uint8_t directions[4], buttons[4];
    const size_t frameLimit = 250 * (r.codes.size() + 1);
    size_t frames = 0;
    while (r.PlayReplayKeys(directions, buttons, nullptr))
        if (++frames > frameLimit) std::abort();
    return 0;
}
