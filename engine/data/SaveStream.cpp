/*
 * Moves integers, raw bytes and texts between the program and one byte buffer through a shared
 * cursor. The writers end in WriteBytes and the readers pass Fits before they copy, so bounds and
 * the overrun flag are handled in few places. BeginRead or BeginWrite must come first, as they
 * reset the cursor and the flag. They leave utf8 and formatVersion alone, so those must be right
 * before any text is read.
 */
#include "data/SaveStream.h"

#include "data/DataText.h"

#include <cstring>

std::string (*ExpandTwoByteCodeBlocksHook)(const std::string &text) = nullptr;

void SaveStream::BeginRead(std::vector<uint8_t> bytes) {
    buffer = std::move(bytes);
    size = static_cast<int>(buffer.size());
    position = 0;
    lastWidth = 0;
    measureOnly = 0;
    overrun = 0;
}

// After a measuring pass, position holds the length the same writes would take, while buffer and
// size stay empty.
void SaveStream::BeginWrite(bool measure) {
    buffer.clear();
    size = 0;
    position = 0;
    lastWidth = 0;
    measureOnly = measure ? 1 : 0;
    overrun = 0;
}

void SaveStream::WriteBytes(const void *data, size_t n) {
    lastWidth = static_cast<int>(n);
    if (!measureOnly) {
        size_t end = static_cast<size_t>(position) + n;
        // The buffer and size only grow, so writing over an earlier field does not cut off what
        // follows it.
        if (buffer.size() < end) buffer.resize(end);
        if (n) std::memcpy(buffer.data() + position, data, n);
        if (static_cast<int>(end) > size) size = static_cast<int>(end);
    }
    position += static_cast<int>(n);
}

// The low byte goes first whatever the machine's byte order: 0x1234 is stored as 34 12.
void SaveStream::WriteInt16(int16_t v) {
    uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8)};
    WriteBytes(b, 2);
}

void SaveStream::WriteInt32(int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    uint8_t b[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                    static_cast<uint8_t>(u >> 24)};
    WriteBytes(b, 4);
}

// Takes the smaller of size and the buffer's real length, so a wrong size cannot lead a read past
// the buffer.
size_t SaveStream::Remaining() const {
    if (position < 0 || position >= size) return 0;
    size_t limit = static_cast<size_t>(size) < buffer.size() ? static_cast<size_t>(size) : buffer.size();
    return position < static_cast<int>(limit) ? limit - static_cast<size_t>(position) : 0;
}

bool SaveStream::Fits(size_t n) {
    if (n > Remaining()) {
        overrun = 1;
        return false;
    }
    return true;
}

// With 10 bytes left and entries of 2 bytes, a count of 5 passes and 6 fails. Readers call it
// before they allocate for the count.
bool SaveStream::CountFits(int32_t count, size_t bytesEach) {
    // Divided, not multiplied, so the test cannot overflow a 32-bit size.
    if (count < 0 || (bytesEach > 0 && static_cast<size_t>(count) > Remaining() / bytesEach)) {
        overrun = 1;
        return false;
    }
    return true;
}

// A failed read leaves the position and the destination as they were.
bool SaveStream::ReadBytes(void *data, size_t n) {
    if (!Fits(n)) return false;
    if (n) std::memcpy(data, buffer.data() + position, n);
    position += static_cast<int>(n);
    lastWidth = static_cast<int>(n);
    return true;
}

bool SaveStream::ReadInt16(int16_t &v) {
    uint8_t b[2];
    if (!ReadBytes(b, 2)) return false;
    v = static_cast<int16_t>(static_cast<uint16_t>(b[0] | (b[1] << 8)));
    return true;
}

bool SaveStream::ReadInt32(int32_t &v) {
    uint8_t b[4];
    if (!ReadBytes(b, 4)) return false;
    // Each byte is widened to unsigned before its shift, as shifting a promoted int by 24 could
    // reach the sign bit.
    v = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                             (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24));
    return true;
}

size_t SaveTextLength(const std::string &text, size_t limit) {
    size_t n = text.size();
    const void *nul = std::memchr(text.data(), 0, n);
    if (nul) n = static_cast<size_t>(static_cast<const char *>(nul) - text.data());
    if (n <= limit) return n;
    // With limit 5, "abcd" and a two-byte character (6 bytes) is cut to 4: byte 5 is a
    // continuation byte, byte 4 starts the character.
    n = limit;
    // Back over continuation bytes so the cut falls before the character they belong to.
    while (n > 0 && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

void SaveStream::WriteString(const std::string &text) {
    size_t n = SaveTextLength(text, kSaveTextLimit);
    // The length counts the NUL, so an empty text is stored as length 1 and one zero byte.
    WriteInt32(static_cast<int32_t>(n + 1));
    WriteBytes(text.data(), n);
    WriteByte(0);
}

void SaveStream::WriteText16(const std::string &text) {
    size_t n = SaveTextLength(text, kSaveTextLimit);
    // The cut at kSaveTextLimit keeps the length at 32,001 or less, which fits the 16-bit field.
    WriteInt16(static_cast<int16_t>(static_cast<uint16_t>(n + 1)));
    WriteBytes(text.data(), n);
    WriteByte(0);
}

bool SaveStream::ReadText(std::string &text, int lengthWidth, bool expandShortCodes) {
    int32_t length = 0;
    if (lengthWidth == 4) {
        if (!ReadInt32(length)) return false;
    } else {
        int16_t shortLength = 0;
        if (!ReadInt16(shortLength)) return false;
        // Through the unsigned type a stored length of 40,000 stays so instead of turning into
        // -25,536.
        length = static_cast<uint16_t>(shortLength);
    }
    if (length < 0) {
        overrun = 1;
        return false;
    }
    // If the text does not fit, the position stays behind the length field already read.
    if (!Fits(static_cast<size_t>(length))) return false;
    const char *p = reinterpret_cast<const char *>(buffer.data() + position);
    const void *nul = std::memchr(p, 0, static_cast<size_t>(length));
    size_t n = nul ? static_cast<size_t>(static_cast<const char *>(nul) - p) : static_cast<size_t>(length);
    text = utf8 ? std::string(p, n) : ConvertCodedDataTextToUtf8(p, n);
    // Steps over the whole stored length even when the text ended at an earlier NUL, so the next
    // field is read from its proper place.
    position += length;
    lastWidth = length;
    if (expandShortCodes && formatVersion < 125 && ExpandTwoByteCodeBlocksHook)
        text = ExpandTwoByteCodeBlocksHook(text);
    return true;
}

bool SaveStream::ReadString(std::string &text) {
    // WriteString always writes the 4-byte length, so its output reads back only with a
    // formatVersion of 111 or more.
    return ReadText(text, formatVersion >= 111 ? 4 : 2, true);
}

SaveStream &GetSaveStream() {
    static SaveStream stream;
    return stream;
}
