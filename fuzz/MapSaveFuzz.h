// The input form of the map save fuzz targets: byte 0 chooses the save version (90 + byte % 60, so
// 90..149: every layout the readers know), byte 1 bit 0 code-page texts in place of UTF-8; the
// rest is the section or records. tools/mapsaveseeds writes seeds in this form.
#pragma once

#include "FuzzDataHost.h"
#include "data/SaveStream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t kMapSaveFuzzPrefix = 2;

// Starts reading the input's body at the version and text form its prefix names; false when the
// input has no prefix.
inline bool BeginMapSaveFuzzRead(const uint8_t *data, size_t size) {
    if (size < kMapSaveFuzzPrefix) return false;
    SaveStream &s = GetSaveStream();
    s.BeginRead(std::vector<uint8_t>(data + kMapSaveFuzzPrefix, data + size));
    s.formatVersion = static_cast<uint16_t>(90 + data[0] % 60);
    s.utf8 = (data[1] & 1) ? 0 : 1;
    return true;
}

// Writes (sizing only) what was read, at the same version, then puts the stream back.
template <class Write> void RewriteMapSaveFuzz(Write write) {
    SaveStream &s = GetSaveStream();
    s.BeginWrite(true);
    write();
    s.formatVersion = 140;
    s.utf8 = 1;
}
