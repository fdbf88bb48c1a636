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
    // False (and the overrun flag set) for a count that is negative or whose entries of at least
    // `bytesEach` bytes cannot remain.
    bool CountFits(int32_t count, size_t bytesEach);
    bool ReadBytes(void *data, size_t n);
    bool ReadByte(uint8_t &v) { return ReadBytes(&v, 1); }
    bool ReadInt16(int16_t &v);
    bool ReadInt32(int32_t &v);
    size_t Remaining() const;

    // A string: int32 length with the NUL (int16 before format version 111), the text and its NUL.
    // Reading converts code-page text (utf8 0) to UTF-8 keeping its embedded code blocks, and
    // widens the short code blocks of files before version 125. Writing cuts a text to 32,000 bytes.
    void WriteString(const std::string &text);
    bool ReadString(std::string &text);
};

// How the save reader widens the short embedded codes of texts saved before version 125 (set by
// the interpreter, which owns the code forms; unset, texts stay as they are).
extern std::string (*ExpandTwoByteCodeBlocksHook)(const std::string &text);

// The one global save stream (main thread only).
SaveStream &GetSaveStream();
