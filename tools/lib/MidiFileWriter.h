// Standard MIDI files for the tests: format 0, one track that sets the tempo and plays its notes one
// after another on channel 0, then ends.
#pragma once

#include <cstdint>
#include <vector>

namespace zvtools {

struct MidiNote {
    uint8_t key = 60;
    uint8_t velocity = 64;
    uint32_t ticks = 480;  // how long it sounds
};

std::vector<uint8_t> BuildMidiFile(const std::vector<MidiNote> &notes, uint16_t ticksPerQuarter = 480,
                                   uint32_t microsecondsPerQuarter = 500000);

}  // namespace zvtools
