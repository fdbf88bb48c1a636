// The units the map and its characters count in, read from the start-up's records: the tile size C
// in pixels, the tick step S (1/60-second ticks per update) and the logical screen (the screen in
// game pixels, the scale taken out). Character positions count half tiles; drawn positions and the
// display origin count quarter pixels (2C per half tile).
#pragma once

#include <cstdint>

int ChipSize();
int TickStep();
int LogicalScreenWidth();
int LogicalScreenHeight();

// n mod m brought into 0 .. m - 1 (m > 0; 0 when m is 0 or less).
inline int32_t WrapInto(int64_t n, int64_t m) {
    if (m <= 0) return 0;
    const int64_t r = n % m;
    return static_cast<int32_t>(r < 0 ? r + m : r);
}

// A 64-bit result kept inside the int32 range.
inline int32_t ClampToInt32(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}
