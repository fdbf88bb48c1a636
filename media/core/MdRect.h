// The media layer's integer rectangle and the clip of one rectangle against another.
// MD_RECT has the layout of the Win32 RECT (four 32-bit ints), so the Windows halves may pass one
// where the other is expected; portable code never needs windows.h for it.
#pragma once

#include <cstdint>

struct MD_RECT {
    int32_t left;
    int32_t top;
    int32_t right;  // exclusive
    int32_t bottom; // exclusive
};
static_assert(sizeof(MD_RECT) == 16, "MD_RECT must keep the RECT layout");

// Clips `rect` in place against `clip`: a reversed rectangle first becomes empty (right raised to
// left, bottom raised to top; the corners are not swapped), then bottom, top, right and left are each
// clamped into the clip's range. A rectangle wholly outside comes back with zero width or height on
// the clip's edge. Always returns 0.
inline int ClipRectToRect(MD_RECT *rect, const MD_RECT *clip) {
    if (rect->right < rect->left) rect->right = rect->left;
    if (rect->bottom < rect->top) rect->bottom = rect->top;
    auto clamp = [](int32_t &v, int32_t lo, int32_t hi) {
        if (v > hi) v = hi;
        else if (v < lo) v = lo;
    };
    clamp(rect->bottom, clip->top, clip->bottom);
    clamp(rect->top, clip->top, clip->bottom);
    clamp(rect->right, clip->left, clip->right);
    clamp(rect->left, clip->left, clip->right);
    return 0;
}
