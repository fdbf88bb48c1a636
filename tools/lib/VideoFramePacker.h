// Packs RGB pictures into the eleven uncompressed video layouts a movie graph's decoders deliver,
// for the movie renderer's tests and benchmark: the YUV layouts by BT.601 video range
// (MovieRgbToYuv), each chroma sample the rounded mean of the pixels it covers; the RGB layouts
// with rows padded to 4 bytes, bottom-up when asked. Frame sizes and chroma layouts are those of
// the media layer's YUV frames (MdYuvFrame.h).
#pragma once

#include "TheoraFileWriter.h"

#include <cstdint>
#include <vector>

namespace zvtools {

// In the order of the movie renderer's format indexes.
enum class VideoLayout { RGB24, RGB32, YV12, NV12, YUY2, UYVY, YVYU, NV11, RGB565, RGB555, RGB8 };
inline constexpr int kVideoLayoutCount = 11;

// `pixels` holds width x height colours, top row first. RGB8 writes the index of the nearest
// palette colour.
std::vector<uint8_t> PackVideoFrame(VideoLayout layout, const std::vector<MovieRgb> &pixels, int width, int height,
                                    bool bottomUp = false, const std::vector<MovieRgb> &palette = {});

} // namespace zvtools
