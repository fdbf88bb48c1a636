// Uncompressed YUV video frames (video-range BT.601) into 32-bit XRGB images and into a Y plane with
// an interleaved U/V plane, for the six YUV layouts a movie graph's decoders deliver.
//
// A frame of width w and height h is tightly packed: the luma has w samples a row; a chroma plane
// or a packed row holds (w + 1) / 2 samples a row ((w + 3) / 4 for NV11), and 4:2:0 chroma has
// (h + 1) / 2 rows, so that every pixel of an odd size has its chroma sample.
//   YV12: Y plane, V plane, U plane.          NV12: Y plane, U/V pairs, half height.
//   IYUV: Y plane, U plane, V plane (the Media Foundation reader's frames).
//   YUY2: Y0 U Y1 V.  UYVY: U Y0 V Y1.  YVYU: Y0 V Y1 U.   NV11: Y plane, U/V pairs, full height.
// The plane splitters write a Y plane of w x h bytes and a U/V plane of (w / 2 or w / 4) pairs a row
// and (h / 2 or h) rows, the truncated sizes the movie renderer reports to the graph front end.
#pragma once

#include "MdBaseImageRecord.h"

#include <cstddef>
#include <cstdint>

// The first six in the order of the movie renderer's YUV formats.
enum YUV_FRAME_FORMAT {
    YUV_FRAME_YV12,
    YUV_FRAME_NV12,
    YUV_FRAME_YUY2,
    YUV_FRAME_UYVY,
    YUV_FRAME_YVYU,
    YUV_FRAME_NV11,
    YUV_FRAME_IYUV
};

// Bytes of a whole frame of that layout (0 for a size that is not positive).
size_t YuvFrameBytes(YUV_FRAME_FORMAT format, int width, int height);
// The truncated U/V plane size of the splitters: pairs a row and rows.
void YuvFramePlaneSize(YUV_FRAME_FORMAT format, int width, int height, int *uvWidth, int *uvHeight);

// A frame of YuvFrameBytes bytes into `destination`, a 32-bit image of at least width x height.
// 0; -1 (nothing written) without pixels or for a smaller image.
int YuvFrameToXrgb(YUV_FRAME_FORMAT format, const uint8_t *source, int width, int height, BASEIMAGE *destination);
// A frame into its Y plane (pitch width) and its U/V plane (pitch 2 x uvWidth).
void YuvFrameToPlanes(YUV_FRAME_FORMAT format, const uint8_t *source, int width, int height, uint8_t *yPlane,
                      uint8_t *uvPlane);

// 4:2:0 planes, each chroma sample covering 2 x 2 pixels: luma rows of yPitch bytes; U and V
// samples cStep bytes apart (1 planar, 2 interleaved) in rows of cPitch bytes.
struct YUV_PLANES {
    const uint8_t *y, *u, *v;
    size_t yPitch, cPitch;
    int cStep;
};
// The planes into a 32-bit image of at least width x height, through the BT.601 tables (SSE2
// where the build has it, with the same results). Odd sizes take the last chroma column or row.
void Yuv420ToXrgb(const YUV_PLANES &planes, int width, int height, BASEIMAGE *destination);

// The converters and splitters of each layout.
int YV12FrameToXrgb(const uint8_t *source, int width, int height, BASEIMAGE *destination);
int NV12FrameToXrgb(const uint8_t *source, int width, int height, BASEIMAGE *destination);
int YUY2FrameToXrgb(const uint8_t *source, int width, int height, BASEIMAGE *destination);
int UYVYFrameToXrgb(const uint8_t *source, int width, int height, BASEIMAGE *destination);
int YVYUFrameToXrgb(const uint8_t *source, int width, int height, BASEIMAGE *destination);
int NV11FrameToXrgb(const uint8_t *source, int width, int height, BASEIMAGE *destination);
void YV12FrameToPlanes(const uint8_t *source, int width, int height, uint8_t *yPlane, uint8_t *uvPlane);
void NV12FrameToPlanes(const uint8_t *source, int width, int height, uint8_t *yPlane, uint8_t *uvPlane);
void YUY2FrameToPlanes(const uint8_t *source, int width, int height, uint8_t *yPlane, uint8_t *uvPlane);
void UYVYFrameToPlanes(const uint8_t *source, int width, int height, uint8_t *yPlane, uint8_t *uvPlane);
void YVYUFrameToPlanes(const uint8_t *source, int width, int height, uint8_t *yPlane, uint8_t *uvPlane);
void NV11FrameToPlanes(const uint8_t *source, int width, int height, uint8_t *yPlane, uint8_t *uvPlane);
