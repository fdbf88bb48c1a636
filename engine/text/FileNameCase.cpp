// The letter case Windows compares file names in (see FileNameCase.h).
#include "text/FileNameCase.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {

// The code units first, first + step, ... (count of them) map to the unit plus delta.
struct FileNameCaseRow {
    uint16_t first;
    uint16_t count;
    uint8_t step;
    int32_t delta;
};

#include "text/FileNameCaseData.inc"

}  // namespace

char16_t FileNameUpperCase(char16_t unit) {
    // The last row that begins at or before the unit.
    const FileNameCaseRow *row = std::upper_bound(std::begin(kFileNameUpperCase), std::end(kFileNameUpperCase), unit,
                                                  [](char16_t u, const FileNameCaseRow &r) { return u < r.first; });
    if (row == std::begin(kFileNameUpperCase)) return unit;
    --row;
    const unsigned offset = static_cast<unsigned>(unit - row->first);
    if (offset % row->step != 0 || offset / row->step >= row->count) return unit;
    return static_cast<char16_t>(static_cast<uint32_t>(unit + row->delta) & 0xFFFFu);
}

std::string FileNameUpperCaseUtf8(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        const auto byte = [&](size_t at) { return static_cast<unsigned char>(name[at]); };
        const unsigned char lead = byte(i);
        // One, two and three bytes: the code units of the plane; longer forms (surrogate pairs in
        // UTF-16, which Windows never changes) and stray bytes are copied.
        size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 0;
        if (length > name.size() - i) length = 0;
        for (size_t k = 1; k < length; ++k)
            if ((byte(i + k) & 0xC0) != 0x80) length = 0;
        uint32_t code = 0;
        if (length == 1) code = lead;
        if (length == 2) code = (lead & 0x1Fu) << 6 | (byte(i + 1) & 0x3Fu);
        if (length == 3) code = (lead & 0x0Fu) << 12 | (byte(i + 1) & 0x3Fu) << 6 | (byte(i + 2) & 0x3Fu);
        // Overlong forms and surrogates are no characters: copied as they are.
        if ((length == 2 && code < 0x80) || (length == 3 && (code < 0x800 || (code >= 0xD800 && code < 0xE000))))
            length = 0;
        if (length == 0) {
            out.push_back(name[i++]);
            continue;
        }
        const char16_t upper = FileNameUpperCase(static_cast<char16_t>(code));
        if (upper < 0x80) {
            out.push_back(static_cast<char>(upper));
        } else if (upper < 0x800) {
            out.push_back(static_cast<char>(0xC0 | upper >> 6));
            out.push_back(static_cast<char>(0x80 | (upper & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | upper >> 12));
            out.push_back(static_cast<char>(0x80 | (upper >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (upper & 0x3F)));
        }
        i += length;
    }
    return out;
}
