// DecodeDDSImage over arbitrary bytes: DirectDraw Surface files (D3DFORMAT codes, DXT and BC7 blocks, RGB masks, mip chains, cube maps). The checks are those of every image loader (ImageLoadFuzz.h).
//
// Seeds: scripts/make-image-seeds.sh.
#include "ImageLoadFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    image_load_fuzz::FuzzLoader(DecodeDDSImage, data, size);
    return 0;
}
