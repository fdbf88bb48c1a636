// Graphs from 32-bit ARGB pixels (ArgbGraph.h).
#include "ArgbGraph.h"

#include "MdColorFormat.h"
#include "MdGraphLoad.h"

namespace zvtools {

// Wraps 32-bit ARGB pixels, in rows without padding, as an image and makes a graph from it; the
// view only borrows the caller's pixels, so they must outlive it.
BASEIMAGE ArgbImageView(uint32_t *pixels, int width, int height) {
    BASEIMAGE image = {};
    InitColorDataFromMasks(&image.colorFormat, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
    image.width = width;
    image.height = height;
    image.pitch = width * 4;
    image.pixels = pixels;
    return image;
}

int CreateArgbGraph(uint32_t *pixels, int width, int height) {
    const BASEIMAGE image = ArgbImageView(pixels, width, height);
    return CreateGraphFromBaseImage(&image, nullptr, 1, nullptr);
}

} // namespace zvtools
