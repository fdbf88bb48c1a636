// Graphs made from 32-bit pixels 0xAARRGGBB held by the caller, for the tests, fuzz targets and
// benchmarks that need a graph of known pixels.
#pragma once

#include "MdBaseImage.h"

#include <cstdint>

namespace zvtools {

// A BASEIMAGE over width x height pixels 0xAARRGGBB (rows packed); the pixels stay the caller's.
BASEIMAGE ArgbImageView(uint32_t *pixels, int width, int height);
// A texture graph holding a copy of the pixels: its handle, or -1.
int CreateArgbGraph(uint32_t *pixels, int width, int height);

} // namespace zvtools
