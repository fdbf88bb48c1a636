// The part of the draw-call path that the blits and the shapes share: the destination rectangle's
// clamp into the draw area, the blend-mode-3 emulation and the masked-draw bracket around one
// dispatch, and saturating conversions of coordinates. Internal to the graphics front end.
#pragma once

#include "MdRect.h"
#include "MdMask.h"

#include <cstdint>

// Kept when inside the draw area, else each coordinate clamped into it.
MD_RECT ClampToDrawArea(MD_RECT r);
// The three passes of a subtraction on devices without it (inverse, add, inverse again).
void BeginBlendMode3Emulation(const MD_RECT &r);
void EndBlendMode3Emulation(const MD_RECT &r);
// Truncation toward zero that saturates (NaN gives 0), and the int clamp of a 64-bit value.
int TruncToInt(double v);
inline int ClampToInt(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int(v); }

// Dispatches directly unless masking or the emulation needs the destination rectangle.
template <typename RectFn, typename Dispatch> int RunDrawBracket(bool emulate, RectFn rectFn, Dispatch dispatch) {
    const bool mask = IsMaskDrawingOn();
    if (!emulate && !mask) return dispatch();
    const MD_RECT r = rectFn();
    if (mask) BeginMaskedDraw(r);
    int result;
    if (emulate) {
        BeginBlendMode3Emulation(r);
        result = dispatch();
        EndBlendMode3Emulation(r);
    } else {
        result = dispatch();
    }
    if (mask) EndMaskedDraw(r);
    return result;
}
