// Reads a format record as the image dump stores it. A record that passes validation must be safe
// to use: an image of that format is made, its pixels taken from the input, and every operation on
// pixels (single-pixel access, conversion to and from ARGB32, fills, flips, circles, premultiplying,
// halving, block expansion) runs on it between guard bytes.
#include "ImageFuzz.h"

#include "MdBaseImage.h"
#include "MdBaseImageUtil.h"
#include "MdCompressedImage.h"
#include "MdImageLayer.h"
#include "MdMemory.h"

using namespace image_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool tables = InitBaseImageLayer() == 0;
    (void)tables;
    COLOR_FORMAT f;
    if (ReadColorFormatRecord(data, size, &f) != 0) return 0;
    Reader r{data + COLOR_FORMAT_RECORD_BYTES, size - COLOR_FORMAT_RECORD_BYTES};
    const int w = 1 + int(r.U8() % 9), h = 1 + int(r.U8() % 9);
    BASEIMAGE img{};
    img.colorFormat = f;
    img.width = w;
    img.height = h;
    if (f.formatCode != 0) {
        const int64_t bytes = GetBaseImageDataSize(&img);
        if (bytes <= 0) std::abort();
        img.pixels = AllocLibMemory(size_t(bytes), "fuzz", __LINE__);
        for (int64_t i = 0; i < bytes; ++i) static_cast<uint8_t *>(img.pixels)[i] = uint8_t(r.U8());
    } else if (AllocBaseImageWithColorData(w, h, &f, &img) == 0) {
        for (int i = 0; i < img.pitch * h; ++i) static_cast<uint8_t *>(img.pixels)[i] = uint8_t(r.U8());
    } else {
        std::abort();
    }
    int c[4];
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            ReadBaseImagePixel(&img, x, y, &c[0], &c[1], &c[2], &c[3]);
            if (img.colorFormat.formatCode == 0) ReadBaseImagePixelARGB(&img, x, y);
            WriteBaseImagePixel(&img, x, y, int(r.U8()), int(r.U8()), int(r.U8()), int(r.U8()));
        }
    UnpackColorCode(&f, PackColorCode(&f, int(r.U8()), int(r.U8()), int(r.U8()), int(r.U8())), &c[0], &c[1], &c[2], &c[3]);

    BASEIMAGE argb{};
    if (AllocBaseImageARGB32(w, h, &argb) != 0) std::abort();
    BltBaseImageAt(0, 0, &img, &argb);
    BltBaseImageAt(int(r.U8() % 4) - 2, int(r.U8() % 4) - 2, &argb, &img);
    FillBaseImageRect(&img, int(r.U8() % 12) - 2, int(r.U8() % 12) - 2, int(r.U8() % 12), int(r.U8() % 12), 1, 2, 3, 4);
    ClearBaseImageRect(&img, int(r.U8() % 12) - 2, int(r.U8() % 12) - 2, int(r.U8() % 12), int(r.U8() % 12));
    FlipBaseImageHorizontally(&img);
    FlipBaseImageVertically(&img);
    DrawCircleOnBaseImage(&img, int(r.U8() % 12) - 2, int(r.U8() % 12) - 2, int(r.U8() % 8), 9, 8, 7, 6, int(r.U8() & 1));
    const int hw = w & ~1, hh = h & ~1;
    if (hw && hh) {
        std::vector<uint8_t> half(size_t(img.pitch) * h + 16);
        DownsampleHalfBlt(&img.colorFormat, half.data(), img.pitch, img.pixels, img.pitch, 0, 0, 0, 0, hw, hh);
    }
    PremultiplyBaseImageAlpha(&img);
    FreeBaseImagePixels(&argb);
    FreeBaseImagePixels(&img);
    return 0;
}
