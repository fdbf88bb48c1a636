// DecodeJPEGImage over arbitrary bytes: JPEG files through libjpeg (baseline, progressive, arithmetic, grey, CMYK). The checks are those of every image loader (ImageLoadFuzz.h).
//
// Seeds: scripts/make-image-seeds.sh.
#include "ImageLoadFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    image_load_fuzz::FuzzLoader(DecodeJPEGImage, data, size);
    return 0;
}
