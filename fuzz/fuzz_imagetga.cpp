// DecodeTGAImage over arbitrary bytes: Truevision TGA files (colour-mapped and true colour, plain and run-length encoded, with and without footer). The checks are those of every image loader (ImageLoadFuzz.h).
//
// Seeds: scripts/make-image-seeds.sh.
#include "ImageLoadFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    image_load_fuzz::FuzzLoader(DecodeTGAImage, data, size);
    return 0;
}
