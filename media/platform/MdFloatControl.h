// The floating-point control of the calling thread: the x87 unit's control word (precision,
// rounding, exception masks) and the SSE unit's MXCSR (rounding, denormals, exception masks; the
// exception flags it has raised are no control and are left as they are).
//
// Direct3D 9 makes a device (without the flag that preserves it) by setting the thread's x87 unit
// to single precision. mingw-w64's C library computes exp, pow and their float forms on that unit,
// so the software filters' Gaussian weights and level curve would come out otherwise than on the
// software renderer. The Direct3D 9 back end reads the control before it makes a device and writes
// it back after (MdGfxD3D9Wrap.cpp).
//
// Elsewhere than on x86 both words read as 0 and writing changes nothing.
#pragma once

#include <cstdint>

#if defined(__i386__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

struct MD_FLOAT_CONTROL {
    uint16_t x87; // the x87 control word
    uint32_t sse; // MXCSR's control bits (its exception flags, bits 0..5, left out)
};

enum { MD_MXCSR_FLAGS = 0x3F };

inline MD_FLOAT_CONTROL ReadFloatControl() {
    MD_FLOAT_CONTROL c = {0, 0};
#if defined(__i386__) || defined(__x86_64__)
    __asm__ volatile("fnstcw %0" : "=m"(c.x87));
    c.sse = _mm_getcsr() & ~uint32_t(MD_MXCSR_FLAGS);
#endif
    return c;
}

inline void WriteFloatControl(const MD_FLOAT_CONTROL &c) {
#if defined(__i386__) || defined(__x86_64__)
    __asm__ volatile("fldcw %0" : : "m"(c.x87));
    _mm_setcsr((_mm_getcsr() & uint32_t(MD_MXCSR_FLAGS)) | (c.sse & ~uint32_t(MD_MXCSR_FLAGS)));
#else
    (void)c;
#endif
}

inline bool operator==(const MD_FLOAT_CONTROL &a, const MD_FLOAT_CONTROL &b) { return a.x87 == b.x87 && a.sse == b.sse; }
inline bool operator!=(const MD_FLOAT_CONTROL &a, const MD_FLOAT_CONTROL &b) { return !(a == b); }
