// The data reader and the save stream behind one reading interface, for the records that both a
// data file and a save file carry (move routes, database types). The data reader throws
// kDataFileMalformed on a short file; the save stream answers false and sets its overrun flag.
#pragma once

#include "data/DataReader.h"
#include "data/SaveStream.h"

#include <cstring>
#include <string>

struct DataFileSource {
    DataReader &r = GetDataReader();
    bool Byte(uint8_t &v) {
        v = r.ReadByte();
        return true;
    }
    bool Int32(int32_t &v) {
        v = r.ReadInt32();
        return true;
    }
    bool Bytes(char *out, size_t n) {
        r.Need(n);
        if (n) std::memcpy(out, r.buffer.data() + r.position, n);
        r.position += n;
        return true;
    }
    bool String(std::string &out) {
        out = r.ReadString();
        return true;
    }
    // A count of elements taking at least minBytesEach bytes each, checked against what remains.
    bool Count(int64_t count, size_t minBytesEach) {
        r.CheckCount(count, minBytesEach);
        return true;
    }
};

struct SaveFileSource {
    SaveStream &s = GetSaveStream();
    bool Byte(uint8_t &v) { return s.ReadByte(v); }
    bool Int32(int32_t &v) { return s.ReadInt32(v); }
    bool Bytes(char *out, size_t n) { return s.ReadBytes(out, n); }
    bool String(std::string &out) { return s.ReadString(out); }
    bool Count(int64_t count, size_t minBytesEach) {
        if (count < 0 || (minBytesEach && static_cast<uint64_t>(count) > s.Remaining() / minBytesEach)) {
            s.overrun = 1;
            return false;
        }
        return true;
    }
};
