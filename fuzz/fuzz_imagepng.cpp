// The two PNG loaders over arbitrary bytes: the fast decoder and the libpng loader, each with the
// checks of every image loader (ImageLoadFuzz.h). Where both accept a file and give it the same
// layout, their pixels are the same bytes (the fast decoder skips the CRCs and takes a few
// variants libpng refuses or reads otherwise, such as a tRNS longer than its palette: those files
// differ in layout or are refused by one of them).
//
// Seeds: scripts/make-image-seeds.sh.
#include "ImageLoadFuzz.h"

using image_load_fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    BASEIMAGE fast, lib;
    const int viaFast = image_load_fuzz::FuzzLoader(DecodePNGImageFast, data, size, &fast);
    const int viaLib = image_load_fuzz::FuzzLoader(DecodePNGImageLib, data, size, &lib);
    if (viaFast == 0 && viaLib == 0) {
        const bool sameLayout = fast.width == lib.width && fast.height == lib.height &&
                                fast.colorFormat.bytesPerPixel == lib.colorFormat.bytesPerPixel &&
                                (fast.colorFormat.alphaWidth != 0) == (lib.colorFormat.alphaWidth != 0);
        if (sameLayout) {
            Check(fast.pitch == lib.pitch);
            for (int y = 0; y < fast.height; ++y)
                Check(std::memcmp(static_cast<uint8_t *>(fast.pixels) + int64_t(y) * fast.pitch,
                                  static_cast<uint8_t *>(lib.pixels) + int64_t(y) * lib.pitch,
                                  size_t(fast.width) * fast.colorFormat.bytesPerPixel) == 0);
        }
    }
    if (viaFast == 0) FreeBaseImagePixels(&fast);
    if (viaLib == 0) FreeBaseImagePixels(&lib);
    return 0;
}
