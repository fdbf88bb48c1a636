// The data size of a base image's pixels.
#include "MdBaseImageRecord.h"

// Sums the level sizes of a single face without touching the pixels; faceCount is not read, so a
// cube map's total takes a multiplication by the caller.
int64_t GetBaseImageDataSize(const BASEIMAGE *image) {
    const int code = image->colorFormat.formatCode;
    if (code > 7) return -1;
    int64_t level, smallest;
    if (code == 0) {
        level = int64_t(image->pitch) * image->height;
        smallest = 0;
    } else {
        // A partial block counts whole: 5 x 4 pixels give 2 x 1 blocks.
        const int64_t blocks = ((int64_t(image->width) + 3) / 4) * ((int64_t(image->height) + 3) / 4);
        smallest = code == 1 ? 8 : 16;
        level = blocks * smallest;
    }
    int64_t total = level;
    for (int64_t i = 1; i < image->mipCount; ++i) {
        level /= 4;
        if (level <= smallest) {
            // Every remaining level has the smallest size.
            total += (int64_t(image->mipCount) - i) * smallest;
            break;
        }
        total += level;
    }
    return total;
}
