// The playing length of a standard MIDI file image (bare, or in a RIFF "RMID" file), from its tempo
// map: the MIDI player stand-in answers it as the piece's length. Portable and bounded: every read is checked against the image,
// a malformed track ends where it breaks, and the sum saturates.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>

namespace smf {

inline uint32_t Big(const uint8_t *p, size_t bytes) {
    uint32_t v = 0;
    for (size_t i = 0; i < bytes; ++i) v = v << 8 | p[i];
    return v;
}

// A variable-length quantity of at most four bytes; false past the end.
inline bool ReadVarLength(const uint8_t *&p, const uint8_t *end, uint32_t &value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
        if (p >= end) return false;
        const uint8_t b = *p++;
        value = value << 7 | (b & 0x7F);
        if (!(b & 0x80)) return true;
    }
    return false;
}

inline uint32_t Little(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Milliseconds from the start to the last event of any track; -1 when the image is no MIDI file.
// A RIFF "RMID" file holds the MIDI file in its "data" chunk.
inline int64_t LengthMilliseconds(const uint8_t *data, size_t size) {
    if (size >= 12 && Big(data, 4) == 0x52494646u && Big(data + 8, 4) == 0x524D4944u) {  // "RIFF", "RMID"
        size_t at = 12, length = 0;
        for (; size - at >= 8; at += 8 + length + (length & 1 && 8 + length < size - at ? 1 : 0)) {
            length = std::min<size_t>(Little(data + at + 4), size - at - 8);
            if (Big(data + at, 4) == 0x64617461u) break;  // "data"
        }
        if (size - at < 8) return -1;
        data += at + 8;
        size = length;
    }
    if (size < 14 || Big(data, 4) != 0x4D546864u || Big(data + 4, 4) < 6) return -1;  // "MThd"
    const uint32_t division = Big(data + 12, 2);
    if (division == 0) return -1;
    const size_t headerEnd = 8 + size_t(Big(data + 4, 4));
    if (headerEnd > size) return -1;
    std::map<uint64_t, uint32_t> tempos;  // tick -> microseconds per quarter note
    uint64_t lastTick = 0;
    for (size_t at = headerEnd; size - at >= 8;) {
        const size_t length = Big(data + at + 4, 4);
        const bool track = Big(data + at, 4) == 0x4D54726Bu;  // "MTrk"
        at += 8;
        const uint8_t *p = data + at, *end = data + at + std::min(length, size - at);
        at = size_t(end - data);
        if (!track) continue;
        uint64_t tick = 0;
        uint8_t running = 0;
        while (p < end) {
            uint32_t delta;
            if (!ReadVarLength(p, end, delta)) break;
            tick += delta;
            if (p >= end) break;
            uint8_t status = *p;
            if (status & 0x80) ++p; else if (running) status = running; else break;
            uint32_t skip = 0;
            if (status == 0xFF) {
                if (p >= end) break;
                const uint8_t type = *p++;
                if (!ReadVarLength(p, end, skip) || skip > size_t(end - p)) break;
                if (type == 0x51 && skip == 3) tempos[tick] = Big(p, 3);
                if (type == 0x2F) {
                    p = end;
                    skip = 0;
                }
            } else if (status == 0xF0 || status == 0xF7) {
                if (!ReadVarLength(p, end, skip)) break;
            } else {
                running = status;
                skip = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
            }
            if (skip > size_t(end - p)) break;
            p += skip;
            lastTick = std::max(lastTick, tick);
        }
    }
    if (division & 0x8000) {  // frames per second and ticks per frame
        const uint32_t fps = 256 - (division >> 8), perFrame = division & 0xFF;
        if (fps == 0 || perFrame == 0) return -1;
        return int64_t(std::min<uint64_t>(lastTick * 1000 / (uint64_t(fps) * perFrame), INT32_MAX));
    }
    // Quarter notes at 500000 microseconds until the first tempo event.
    double microseconds = 0, tempo = 500000;
    uint64_t from = 0;
    for (const auto &t : tempos) {
        if (t.first >= lastTick) break;
        microseconds += double(t.first - from) * tempo / division;
        from = t.first;
        tempo = t.second;
    }
    microseconds += double(lastTick - from) * tempo / division;
    return int64_t(std::min(microseconds / 1000.0, double(INT32_MAX)));
}

}  // namespace smf
