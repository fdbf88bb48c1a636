// DecodeTIFFImage over arbitrary bytes: TIFF files through libtiff. The checks are those of every image loader (ImageLoadFuzz.h).
//
// Seeds: scripts/make-image-seeds.sh.
#include "ImageLoadFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    image_load_fuzz::FuzzLoader(DecodeTIFFImage, data, size);
    return 0;
}
