// The layer's two raw dumps over arbitrary bytes: "BGRA" (8- and 16-bit channels) and "DBIM" (a base
// image's fields and format record). Both loaders see every input; the checks are those of every
// image loader (ImageLoadFuzz.h).
//
// Seeds: scripts/make-image-seeds.sh.
#include "ImageLoadFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    image_load_fuzz::FuzzLoader(DecodeBGRAImage, data, size);
    image_load_fuzz::FuzzLoader(DecodeDBIMImage, data, size);
    return 0;
}
