// The save buffer and its cursor, shared by every save-section writer and reader. Writers put each
// field at the position, little-endian, and advance it (in the measuring pass they only advance);
// readers first test that the field fits before the size and otherwise set the overrun flag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SaveStream {
    std::vector<uint8_t> buffer; // the bytes written, or the bytes of the file being read
    int size = 0;                // bytes in the buffer when reading
    int position = 0;            // next byte to write or read
    int lastWidth = 0;           // width of the last field moved
    int measureOnly = 0;         // writers only advance the position
    uint8_t overrun = 0;         // a read would have passed the size
    int utf8 = 1;                // the strings are UTF-8
    uint16_t formatVersion = 140;

    // Starts reading `bytes`.
    void BeginRead(std::vector<uint8_t> bytes);
    // Starts writing (or measuring) from position 0.
    void BeginWrite(bool measure);

    void WriteBytes(const void *data, size_t n);
    void WriteByte(uint8_t v) { WriteBytes(&v, 1); }
    void WriteInt16(int16_t v);
    void WriteInt32(int32_t v);

    // False (and the overrun flag set) when `n` bytes do not remain.
    bool Fits(size_t n);
    bool ReadBytes(void *data, size_t n);
    bool ReadByte(uint8_t &v) { return ReadBytes(&v, 1); }
    bool ReadInt16(int16_t &v);
    bool ReadInt32(int32_t &v);
    size_t Remaining() const;
};

// The one global save stream (main thread only).
SaveStream &GetSaveStream();
