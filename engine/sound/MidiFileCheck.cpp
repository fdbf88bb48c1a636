// Whether a MIDI file goes to the outside MIDI player (see MidiFileCheck.h).
#include "sound/MidiFileCheck.h"

#include <cstring>

namespace {

uint32_t MidiBe32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t RiffLe32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The end of a chunk whose body starts at `body` and claims `length` bytes: the end of the file
// when it claims more than the file holds.
size_t ChunkEnd(size_t body, uint64_t length, size_t size) { return length > size - body ? size : body + size_t(length); }

// A variable-length quantity of at most four bytes inside [at, end); false when it runs past.
bool ReadMidiQuantity(const uint8_t *b, size_t end, size_t &at, uint32_t &value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
        if (at >= end) return false;
        const uint8_t c = b[at++];
        value = value << 7 | (c & 0x7F);
        if (!(c & 0x80)) return true;
    }
    return false;
}

// The first event of the track body [at, end) reads whole.
bool TrackHoldsAnEvent(const uint8_t *b, size_t at, size_t end) {
    uint32_t delta = 0, length = 0;
    if (!ReadMidiQuantity(b, end, at, delta) || at >= end) return false;
    const uint8_t status = b[at++];
    if (status < 0x80) return false;  // data without a status to run on
    if (status < 0xF0) {
        const size_t data = (status & 0xE0) == 0xC0 ? 1 : 2;  // program change and channel pressure: 1
        if (end - at < data) return false;
        for (size_t i = 0; i < data; ++i)
            if (b[at + i] & 0x80) return false;
        return true;
    }
    if (status == 0xFF) {
        if (at++ >= end) return false;  // the meta event's type
    } else if (status != 0xF0 && status != 0xF7) {
        return false;  // no other system message in a file
    }
    return ReadMidiQuantity(b, end, at, length) && length <= end - at;
}

// Where the MIDI data lies: the whole file, or the "data" chunk of a RIFF "RMID" file. False when
// there is no RMID data chunk.
bool FindMidiData(const uint8_t *b, size_t size, size_t *from, size_t *end) {
    *from = 0;
    *end = size;
    if (size < 12 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "RMID", 4) != 0) return true;
    for (size_t at = 12; size - at >= 8;) {
        const size_t bodyEnd = ChunkEnd(at + 8, RiffLe32(b + at + 4), size);
        if (std::memcmp(b + at, "data", 4) == 0) {
            *from = at + 8;
            *end = bodyEnd;
            return true;
        }
        at = bodyEnd + (bodyEnd < size ? (bodyEnd - at) & 1 : 0);  // the pad byte of an odd chunk
    }
    return false;
}

}  // namespace

bool IsPlayableMidiFile(const uint8_t *b, size_t size) {
    if (!b) return false;
    size_t at = 0, end = 0;
    if (!FindMidiData(b, size, &at, &end)) return false;
    if (end - at < 14 || std::memcmp(b + at, "MThd", 4) != 0) return false;
    const uint32_t headerLength = MidiBe32(b + at + 4);
    if (headerLength < 6 || headerLength > end - at - 8) return false;
    for (at += 8 + size_t(headerLength); end - at >= 8;) {
        const size_t body = at + 8, bodyEnd = ChunkEnd(body, MidiBe32(b + at + 4), end);
        if (std::memcmp(b + at, "MTrk", 4) == 0 && TrackHoldsAnEvent(b, body, bodyEnd)) return true;
        at = bodyEnd;
    }
    return false;
}
