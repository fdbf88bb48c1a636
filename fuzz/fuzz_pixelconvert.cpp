// Drives the converting blit with arbitrary formats (standard, varied and raw records),
// rectangles, positions, an optional alpha image and every flag, between guarded buffers sized the
// way callers size them. A write outside the destination rectangle's rows aborts.
#include "ImageFuzz.h"

#include "MdPixelConvert.h"

using namespace image_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Reader r{data, size};
    const COLOR_FORMAT dst = MakeFormat(r), src = MakeFormat(r), alpha = MakeFormat(r);
    const bool withAlpha = r.U8() & 1;
    const int sw = 1 + int(r.U8() % 24), sh = 1 + int(r.U8() % 8);
    MD_RECT rect;
    rect.left = int(r.U8() % uint32_t(sw));
    rect.right = rect.left + int(r.U8() % uint32_t(sw - rect.left + 1));
    rect.top = int(r.U8() % uint32_t(sh));
    rect.bottom = rect.top + int(r.U8() % uint32_t(sh - rect.top + 1));
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    const int dx = int(r.U8() % 8), dy = int(r.U8() % 4);
    const uint32_t flags = r.U8(), key = r.U32();

    const int srcPitch = int(RowBytes(src, 0, sw)) + int(r.U8() % 8);
    const int alphaPitch = int(RowBytes(alpha, 0, sw));
    const int dstPitch = int(RowBytes(dst, dx, w)) + int(r.U8() % 8);
    Guarded s(size_t(srcPitch) * sh, r), a(size_t(alphaPitch) * sh, r), d(size_t(dstPitch) * (dy + h), r);
    BltConvertPixelFormat(d.Data(), dstPitch, &dst, s.Data(), srcPitch, &src, withAlpha ? a.Data() : nullptr, alphaPitch,
                          withAlpha ? &alpha : nullptr, dx, dy, &rect, flags & 1, (flags >> 1) & 1, key,
                          int((flags >> 2) % 4), (flags >> 4) & 1, (flags >> 5) & 1, (flags >> 6) & 1, (flags >> 7) & 1);
    s.Check();
    a.Check();
    d.Check();
    return 0;
}
