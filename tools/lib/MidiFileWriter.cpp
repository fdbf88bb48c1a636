/*
 * Builds a one-track MIDI file in memory that plays the given notes one after another at a fixed
 * tempo. The track is assembled first because its length stands in front of it in the file.
 */
#include "MidiFileWriter.h"

namespace zvtools {

namespace {

void PutBigEndian(std::vector<uint8_t> &out, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A variable-length quantity: seven bits a byte, most significant first, the high bit on all but
// the last.
void PutMidiQuantity(std::vector<uint8_t> &out, uint32_t value) {
    // 32 bits in groups of seven need at most five bytes.
    uint8_t bytes[5];
    int n = 0;
    do {
        // Groups come out lowest first and are written in reverse. 480 is 3 * 128 + 96, so it
        // becomes 0x83 0x60.
        bytes[n++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value);
    while (n > 0) {
        --n;
        out.push_back(static_cast<uint8_t>(bytes[n] | (n ? 0x80 : 0)));
    }
}

}  // namespace

std::vector<uint8_t> BuildMidiFile(const std::vector<MidiNote> &notes, uint16_t ticksPerQuarter,
                                   uint32_t microsecondsPerQuarter) {
    std::vector<uint8_t> track;
    track.insert(track.end(), {0x00, 0xFF, 0x51, 0x03});
    PutBigEndian(track, microsecondsPerQuarter, 3);
    for (const MidiNote &note : notes) {
        // The zero delta starts each note the moment the last one ends. Masking keeps the data
        // bytes below 0x80, where status bytes begin.
        track.insert(track.end(), {0x00, 0x90, static_cast<uint8_t>(note.key & 0x7F), static_cast<uint8_t>(note.velocity & 0x7F)});
        PutMidiQuantity(track, note.ticks);
        track.insert(track.end(), {0x80, static_cast<uint8_t>(note.key & 0x7F), 0x40});
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});

    std::vector<uint8_t> file = {'M', 'T', 'h', 'd'};
    PutBigEndian(file, 6, 4);
    PutBigEndian(file, 0, 2);  // format 0
    PutBigEndian(file, 1, 2);  // one track
    PutBigEndian(file, ticksPerQuarter, 2);
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    PutBigEndian(file, static_cast<uint32_t>(track.size()), 4);
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

}  // namespace zvtools
