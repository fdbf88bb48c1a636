// Expands block-compressed images of arbitrary codes, sizes, level and face counts whose blocks are
// the fuzz input, and checks what the expansion promises: plain ARGB32 pixels of the stated pitch,
// the size kept, one level, and the alphas each format can give.
#include "ImageFuzz.h"

#include "MdBaseImage.h"
#include "MdCompressedImage.h"
#include "MdMemory.h"

using namespace image_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Reader r{data, size};
    BASEIMAGE img{};
    InitColorDataARGB32(&img.colorFormat);
    const int code = int(r.U8() % 9);
    img.colorFormat.formatCode = uint8_t(code);
    img.colorFormat.bitDepth = uint8_t(code == 1 ? 4 : 8);
    img.width = int(r.U8() % 40);
    img.height = int(r.U8() % 40);
    img.mipCount = int(r.U8() % 5);
    img.faceCount = (r.U8() & 1) ? 6 : 0;
    if (code == 0) return 0;
    const int64_t face = GetBaseImageDataSize(&img);
    if (face < 0) {
        if (code <= 7) std::abort(); // only unknown codes have no size
        return 0;
    }
    const int64_t total = face * (img.faceCount ? 6 : 1);
    uint8_t *blocks = static_cast<uint8_t *>(AllocLibMemory(size_t(total), "fuzz", __LINE__));
    if (!blocks) return 0;
    for (int64_t i = 0; i < total; ++i) blocks[i] = uint8_t(r.U8());
    img.pixels = blocks;
    const int width = img.width, height = img.height;
    const int result = ExpandCompressedBaseImage(&img, 1);
    if (result != 0) {
        // Refused: the image is unchanged.
        if (img.pixels != blocks || img.colorFormat.formatCode != code) std::abort();
        if (code <= 5 && width > 0 && height > 0) std::abort();
        FreeLibMemory(blocks);
        return 0;
    }
    if (img.colorFormat.formatCode != 0 || img.mipCount != 1 || img.width != width || img.height != height) std::abort();
    if (img.pitch != (width + 3) / 4 * 16) std::abort();
    const int rows = (height + 3) / 4 * 4 * (img.faceCount ? 6 : 1);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < (width + 3) / 4 * 4; ++x) {
            const uint8_t alpha = static_cast<uint8_t *>(img.pixels)[y * img.pitch + 4 * x + 3];
            if (code == 1 && alpha != 0 && alpha != 255) std::abort();
            if ((code == 2 || code == 3) && alpha % 17 != 0) std::abort();
        }
    FreeBaseImagePixels(&img);
    return 0;
}
