#include "data/SaveStream.h"

#include <cstring>

void SaveStream::BeginRead(std::vector<uint8_t> bytes) {
    buffer = std::move(bytes);
    size = static_cast<int>(buffer.size());
    position = 0;
    lastWidth = 0;
    measureOnly = 0;
    overrun = 0;
}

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
        if (buffer.size() < end) buffer.resize(end);
        if (n) std::memcpy(buffer.data() + position, data, n);
        if (static_cast<int>(end) > size) size = static_cast<int>(end);
    }
    position += static_cast<int>(n);
}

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
    v = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                             (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24));
    return true;
}

SaveStream &GetSaveStream() {
    static SaveStream stream;
    return stream;
}
