// The completeness check of Standard MIDI Files (see MidiFileCheck.h).
#include "sound/MidiFileCheck.h"

#include <cstring>

namespace {

uint32_t MidiBe32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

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

bool IsWholeMidiTrack(const uint8_t *b, size_t at, size_t end) {
    uint8_t running = 0;
    while (at < end) {
        uint32_t delta = 0, length = 0;
        if (!ReadMidiQuantity(b, end, at, delta) || at >= end) return false;
        uint8_t status = b[at];
        if (status < 0x80) {
            if (!running) return false;  // data without a status to run on
            status = running;
        } else {
            ++at;
        }
        if (status < 0xF0) {
            running = status;
            const size_t data = (status & 0xE0) == 0xC0 ? 1 : 2;  // program change and channel pressure: 1
            if (end - at < data) return false;
            for (size_t i = 0; i < data; ++i)
                if (b[at + i] & 0x80) return false;
            at += data;
            continue;
        }
        running = 0;  // system-exclusive messages and meta events end running status
        if (status == 0xFF) {
            if (at >= end) return false;
            const uint8_t type = b[at++];
            if (!ReadMidiQuantity(b, end, at, length) || length > end - at) return false;
            at += length;
            if (type == 0x2F) return length == 0 && at == end;  // the end of the track ends the chunk
            continue;
        }
        if (status != 0xF0 && status != 0xF7) return false;  // no other system message in a file
        if (!ReadMidiQuantity(b, end, at, length) || length > end - at) return false;
        at += length;
    }
    return false;  // the chunk ended without its end-of-track event
}

}  // namespace

bool IsWholeMidiFile(const uint8_t *b, size_t size) {
    if (!b || size < 14 || std::memcmp(b, "MThd", 4) != 0) return false;
    const uint32_t headerLength = MidiBe32(b + 4);
    if (headerLength < 6 || headerLength > size - 8) return false;
    const unsigned format = unsigned(b[8]) << 8 | b[9];
    const unsigned tracks = unsigned(b[10]) << 8 | b[11];
    if (format > 2 || tracks == 0 || (format == 0 && tracks != 1)) return false;
    size_t at = 8 + size_t(headerLength);
    unsigned found = 0;
    while (size - at >= 8) {
        const uint32_t length = MidiBe32(b + at + 4);
        if (length > size - at - 8) return false;  // a chunk cut short
        if (std::memcmp(b + at, "MTrk", 4) == 0) {
            if (!IsWholeMidiTrack(b, at + 8, at + 8 + length)) return false;
            ++found;
        }
        at += 8 + size_t(length);
    }
    for (; at < size; ++at)
        if (b[at] != 0) return false;  // the start of a chunk cut short
    return found == tracks;
}
