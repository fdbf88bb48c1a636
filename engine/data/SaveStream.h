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

    // A string of the variables and the variable-database sections: int32 length with the NUL (a
    // 16-bit length before format version 111), the text and its NUL. Reading converts code-page
    // text (utf8 0) to UTF-8 keeping its embedded code blocks, and widens the short code blocks of
    // files before version 125. Writing cuts a text to 32,000 bytes.
    void WriteString(const std::string &text);
    bool ReadString(std::string &text);
    // A text with a u16 length (with the NUL), cut like WriteString.
    void WriteText16(const std::string &text);
    // A text whose length field is `lengthWidth` bytes (2: unsigned, 4: signed, where a negative
    // length is an overrun), converted like ReadString; expandShortCodes widens the short code
    // blocks of files before version 125.
    bool ReadText(std::string &text, int lengthWidth, bool expandShortCodes);
};

// The longest text a save stores, in bytes without the NUL.
constexpr size_t kSaveTextLimit = 32000;
// The length of `text` cut to at most `limit` bytes at its first NUL and on a UTF-8 character
// boundary (a cut never splits a character).
size_t SaveTextLength(const std::string &text, size_t limit);

// How the save reader widens the short embedded codes of texts saved before version 125: the
// interpreter's ExpandTwoByteCodeBlocks, which InstallSaveCommands sets (unset, in the tests of
// this layer, texts stay as they are).
extern std::string (*ExpandTwoByteCodeBlocksHook)(const std::string &text);

// The one global save stream (main thread only).
SaveStream &GetSaveStream();
