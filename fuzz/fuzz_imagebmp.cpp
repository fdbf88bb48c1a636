// DecodeBMPImage over arbitrary bytes: Windows BMP files (stored rows of every bit count, RLE8 and RLE4, bit fields). The checks are those of every image loader (ImageLoadFuzz.h).
//
// Seeds: scripts/make-image-seeds.sh.
#include "ImageLoadFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    image_load_fuzz::FuzzLoader(DecodeBMPImage, data, size);
    return 0;
}
