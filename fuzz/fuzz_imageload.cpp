// RunImageLoaders over arbitrary bytes, through the loads of memory images with their options: the
// last input byte (not part of the image) chooses the mirror flag, premultiplied alpha or the
// transparent colour, the transparent-colour-off flag, a Windows bitmap as the output and the
// header-only read. Checked: a failed load writes nothing and leaves nothing allocated; an accepted
// image (or bitmap) has a size and readable pixels; freeing it frees everything. The signature
// check that keeps broken images from the movie readers reads no more than the first and last
// bytes it names, and answers for those alone as for the whole input.
//
// Seeds: scripts/make-image-seeds.sh (every format the table reads).
#include "ImageLoadFuzz.h"

#include "MdImageLayer.h"
#include "MdImageLoad.h"
#include "MdLog.h"

using image_load_fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    uint8_t steer;
    if (!image_load_fuzz::StartLoadTarget(data, &size, &steer)) return 0;
    IMAGE_LOAD_PARAM param;
    InitImageLoadParams(&param, steer & 1);
    param.premultiply = (steer >> 1) & 1;
    param.transparentColorFlag = (steer >> 2) & 1;
    param.transparentColor = 0xFF00FF;
    const int mirror = (steer >> 3) & 3, keyOff = (steer >> 5) & 1, makeDib = (steer >> 6) & 1;

    const size_t head = size < kImageSignatureHeadBytes ? size : kImageSignatureHeadBytes;
    const size_t tail = size < kImageSignatureTailBytes ? size : kImageSignatureTailBytes;
    const int announced = IsImageFileSignature(data, head, data + size - tail, tail);
    Check(announced == 0 || announced == 1);
    Check(announced == IsImageFileSignature(data, size, data, size));

    const int allocations = GetLibAllocCount();
    BASEIMAGE image;
    std::memset(&image, 0x5A, sizeof image);
    const BASEIMAGE untouched = image;
    MD_BITMAPINFO *info = nullptr;
    void *bits = nullptr;
    const int result = LoadBaseImageWithParams(&param, nullptr, data, int(size), 1, makeDib, mirror, keyOff, &image,
                                               &info, &bits);
    if (result != 0) {
        Check(std::memcmp(&image, &untouched, sizeof image) == 0);
        Check(GetLibAllocCount() == allocations);
        return 0;
    }
    if (param.headerOnly) {
        Check(image.pixels == nullptr && image.width > 0 && image.height > 0);
    } else if (makeDib) {
        Check(std::memcmp(&image, &untouched, sizeof image) == 0);
        Check(info != nullptr && bits != nullptr);
        const int64_t rowBytes = (int64_t(info->header.width) * info->header.bitCount / 8 + 3) & ~int64_t(3);
        const int rows = info->header.height < 0 ? -info->header.height : info->header.height;
        uint32_t sum = 0;
        for (int64_t i = 0; i < rowBytes * rows; ++i) sum += static_cast<const uint8_t *>(bits)[i];
        (void)sum;
        FreeLibMemory(info);
        FreeLibMemory(bits);
    } else {
        Check(image.pixels != nullptr);
        image_load_fuzz::TouchPixels(image);
        FreeBaseImagePixels(&image);
    }
    Check(GetLibAllocCount() == allocations);
    return 0;
}
