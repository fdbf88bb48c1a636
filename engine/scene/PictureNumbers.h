// The arithmetic the picture code shares: truncation toward zero held inside the int32 range, and
// the interpolation of a (target, start) pair by the frames left of its run.
#pragma once

#include <cmath>
#include <cstdint>

// trunc(v) as an int32; values beyond the range are held at its ends, NaN gives 0.
inline int32_t TruncToInt32(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// A 64-bit value held inside the int32 range.
inline int32_t HoldToInt32(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

// target + (start - target) x left / frames in integers (truncating toward zero, so it equals an
// effect's target - (target - start) x left / length); frames below 1 count as 1.
inline int32_t InterpolateInt(int32_t target, int32_t start, int32_t left, int32_t frames) {
    const int64_t n = frames >= 1 ? frames : 1;
    return HoldToInt32(int64_t(target) + (int64_t(start) - target) * left / n);
}

// The same in double precision.
inline double InterpolateDouble(double target, double start, int32_t left, int32_t frames) {
    return target + (start - target) * left / (frames >= 1 ? frames : 1);
}
