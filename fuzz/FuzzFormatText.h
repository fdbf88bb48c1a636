// Shared by the formatting and scanning fuzz targets: a format text from fuzz input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Whole code units of `unit` bytes from data, up to the unit that would bring the count of units
// holding a '%' byte above maxPercents, then a terminator of 4 zero bytes (one in every format).
inline std::vector<uint8_t> FuzzFormatText(const uint8_t *data, size_t size, size_t unit, int maxPercents) {
    std::vector<uint8_t> text;
    int percents = 0;
    for (size_t i = 0; i + unit <= size; i += unit) {
        bool percent = false;
        for (size_t k = 0; k < unit; ++k) percent = percent || data[i + k] == '%';
        if (percent && ++percents > maxPercents) break;
        text.insert(text.end(), data + i, data + i + unit);
    }
    text.insert(text.end(), 4, 0);
    return text;
}
