// The one UTF-8 encoder of the layer, below everything that writes UTF-8: the text layer's
// conversions and the native build's file names.
#pragma once

#include <cstdint>

// Writes `code` as 1 to 6 bytes (the 5- and 6-byte forms of the original definition for codes above
// U+1FFFFF) and returns the count; 0, writing nothing, for a code above 0x7FFFFFFF.
inline int EncodeUtf8(uint32_t code, uint8_t *out) {
    if (code < 0x80) {
        out[0] = static_cast<uint8_t>(code);
        return 1;
    }
    int n;
    uint8_t lead;
    if (code < 0x800) {
        n = 2;
        lead = 0xC0;
    } else if (code < 0x10000) {
        n = 3;
        lead = 0xE0;
    } else if (code <= 0x1FFFFF) {
        n = 4;
        lead = 0xF0;
    } else if (code <= 0x3FFFFFF) {
        n = 5;
        lead = 0xF8;
    } else if (code <= 0x7FFFFFFF) {
        n = 6;
        lead = 0xFC;
    } else {
        return 0;
    }
    for (int i = n - 1; i > 0; --i) {
        out[i] = static_cast<uint8_t>(0x80 | (code & 0x3F));
        code >>= 6;
    }
    out[0] = static_cast<uint8_t>(lead | code);
    return n;
}
