// YUV video frames (NV11, NV12, YV12, UYVY, YUY2, YVYU; tightly packed, full-range Y) into 32-bit
// pixels (bytes blue, green, red, 255), or split into a luminance plane and an interleaved U, V
// chroma plane.
#pragma once

#include "MdBaseImageRecord.h"

#include <cstddef>
#include <cstdint>

enum YUV_LAYOUT { YUV_NV11, YUV_NV12, YUV_YV12, YUV_UYVY, YUV_YUY2, YUV_YVYU };

// Bytes of a frame, and of the chroma plane its splitter writes (one row of width bytes per image
// row for the packed layouts, per two rows for NV12 and YV12, width / 2 bytes per row for NV11); -1
// for a negative size or an unknown layout.
int64_t GetYuvFrameSize(int layout, int width, int height);
int64_t GetYuvChromaPlaneSize(int layout, int width, int height);

// Converts a frame into the destination's pixels and pitch (its format is not looked at): 4:2:0
// layouts two rows and two columns at a time, the packed ones two columns, NV11 four, so odd last
// columns and rows stay unwritten. 0, or -1 when the frame is shorter than its layout needs or the
// destination (size, pitch, pixels) cannot hold it.
int DecodeYuvToXRGB32(int layout, const void *frame, size_t frameSize, int width, int height, BASEIMAGE *destination);
// Copies the Y samples into the luminance plane (width x height bytes) and the chroma samples as
// U, V pairs into the chroma plane. 0, or -1 when the frame or a plane is too small.
int SplitYuvToPlanes(int layout, const void *frame, size_t frameSize, int width, int height, void *luma,
                     size_t lumaSize, void *chroma, size_t chromaSize);

#define MD_YUV_NAMED(name, layout)                                                                              \
    inline int Decode##name##ToXRGB32(const void *frame, size_t frameSize, int width, int height, BASEIMAGE *dst) { \
        return DecodeYuvToXRGB32(layout, frame, frameSize, width, height, dst);                                  \
    }                                                                                                            \
    inline int Split##name##ToPlanes(const void *frame, size_t frameSize, int width, int height, void *luma,       \
                                     size_t lumaSize, void *chroma, size_t chromaSize) {                         \
        return SplitYuvToPlanes(layout, frame, frameSize, width, height, luma, lumaSize, chroma, chromaSize);    \
    }
MD_YUV_NAMED(NV11, YUV_NV11)
MD_YUV_NAMED(NV12, YUV_NV12)
MD_YUV_NAMED(YV12, YUV_YV12)
MD_YUV_NAMED(UYVY, YUV_UYVY)
MD_YUV_NAMED(YUY2, YUV_YUY2)
MD_YUV_NAMED(YVYU, YUV_YVYU)
#undef MD_YUV_NAMED
