// The BMP and DDS savers, the JPEG and PNG savers over the codec adapters, and the output file and
// byte-order conversion the savers share (see MdImageSave.h).
#include "MdImageSave.h"
#include "MdImageSaveInternal.h"

#include "MdBaseImage.h"
#include "MdChar.h"
#include "MdCompressedImage.h"
#include "MdFile.h"
#include "MdLog.h"
#include "MdMemory.h"

#include <cstring>

namespace {

// Turns a base image into the bytes of an image file. The BMP saver builds its header and rows in
// memory, the DDS saver describes the pixel format first and then writes each image straight from
// its pixels, and the JPEG and PNG savers hand the work to their encoders. BMP and DDS output goes
// through SaveFile: open, Write as often as needed, then Finish once with the combined result.
// Block-compressed images are expanded for BMP and for MakeByteOrderImage, while DDS stores their
// blocks unchanged.
constexpr const char *kTag = "MdImageSave";

void PutLe16(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void PutLe32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Steps by pitch, not by width times pixel size, because rows may be padded. y is widened before
// the multiplication so that the offset is computed in pointer width.
const uint8_t *RowOf(const BASEIMAGE *image, int y) {
    return static_cast<const uint8_t *>(image->pixels) + ptrdiff_t(y) * image->pitch;
}

// A plain-pixel view of an image: the image itself, or an expanded copy of a block-compressed one
// (freed with the view).
class PlainImage {
public:
    // image_ is a copy of the record only, so with formatCode 0 it shares the caller's pixels.
    // expanded_ then stays false, which keeps the destructor from freeing pixels the view does not
    // own.
    explicit PlainImage(const BASEIMAGE *image) : image_(*image) {
        if (image_.colorFormat.formatCode == 0) {
            ok_ = true;
            return;
        }
        ok_ = ExpandCompressedBaseImage(&image_, 0) == 0;
        expanded_ = ok_;
    }
    ~PlainImage() {
        if (expanded_) FreeBaseImagePixels(&image_);
    }
    // A copied view would free the same expanded pixels a second time.
    PlainImage(const PlainImage &) = delete;
    PlainImage &operator=(const PlainImage &) = delete;
    bool ok() const { return ok_; }
    BASEIMAGE *get() { return &image_; }

private:
    BASEIMAGE image_;
    bool ok_ = false;
    bool expanded_ = false;
};

// A channel of a 2-byte pixel at the top of its output byte.
uint8_t TopAligned(uint32_t pixel, uint32_t mask, int shift, int width) {
    if (width == 0) return 0;
    const uint32_t v = (pixel & mask) >> shift;
    // Narrow channels are shifted up and their low bits stay zero: a full 5-bit channel gives 31
    // << 3 = 248, a full 6-bit one 63 << 2 = 252.
    return uint8_t(width >= 8 ? v >> (width - 8) : v << (8 - width));
}

// One 24-bit BMP row (blue, green, red per pixel) of image row y.
void FillBmpRow24(BASEIMAGE *image, int y, uint8_t *out) {
    const COLOR_FORMAT &f = image->colorFormat;
    const uint8_t *row = RowOf(image, y);
    const int w = image->width;
    // The masks apply to a little-endian pixel value, so a blue mask of 0xFF0000 means that blue
    // is byte 2 in memory. This case and the next two are shortcuts for common byte layouts; a
    // fourth byte is dropped.
    if (f.bytesPerPixel == 4 && f.blueMask == 0xFF0000 && f.greenMask == 0xFF00 && f.redMask == 0xFF) {
        for (int x = 0; x < w; ++x, out += 3) out[0] = row[4 * x + 2], out[1] = row[4 * x + 1], out[2] = row[4 * x];
    } else if (f.bytesPerPixel == 4 && f.blueMask == 0xFF && f.greenMask == 0xFF00 && f.redMask == 0xFF0000) {
        for (int x = 0; x < w; ++x, out += 3) out[0] = row[4 * x], out[1] = row[4 * x + 1], out[2] = row[4 * x + 2];
    } else if (f.bytesPerPixel == 3 && f.blueMask == 0xFF && f.greenMask == 0xFF00 && f.redMask == 0xFF0000) {
        std::memcpy(out, row, size_t(w) * 3);
    } else if (f.bytesPerPixel == 2) {
        for (int x = 0; x < w; ++x, out += 3) {
            // Put together from single bytes, so the row needs no 2-byte alignment and the masks
            // see the low byte first.
            const uint32_t p = uint32_t(row[2 * x]) | uint32_t(row[2 * x + 1]) << 8;
            out[0] = TopAligned(p, f.blueMask, f.blueShift, f.blueWidth);
            out[1] = TopAligned(p, f.greenMask, f.greenShift, f.greenWidth);
            out[2] = TopAligned(p, f.redMask, f.redShift, f.redWidth);
        }
    } else {
        // Any other layout, such as 4-byte pixels with unusual masks, is read pixel by pixel; the
        // alpha is not asked for.
        for (int x = 0; x < w; ++x, out += 3) {
            int r = 0, g = 0, b = 0;
            ReadBaseImagePixel(image, x, y, &r, &g, &b, nullptr);
            out[0] = uint8_t(b), out[1] = uint8_t(g), out[2] = uint8_t(r);
        }
    }
}

// The DDS pixel format of an image: flags, FourCC, bit count and masks. False (logged) when the
// format cannot be described.
struct DdsPixelFormat {
    // masks are in the order red, green, blue, alpha. bits and masks reach the file only when
    // flags has 0x40; the other formats are told apart by fourCc.
    uint32_t flags = 0, fourCc = 0, bits = 0, masks[4] = {};
    int blockBytes = 0; // DXT blocks
};

// The first letter lands in the lowest byte, so PutLe32 writes the letters in reading order:
// "DXT1" becomes 0x31545844.
uint32_t FourCcOf(const char *text) {
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
           uint32_t(uint8_t(text[3])) << 24;
}

// The order of the tests matters: the block code comes first, and float comes before the 16-bit
// integer case, which would otherwise also take 16-bit float channels. The result is built in a
// local and copied to *out only on success.
bool DescribeDdsFormat(const COLOR_FORMAT &f, DdsPixelFormat *out) {
    DdsPixelFormat d;
    const int c = f.channelCount;
    if (f.formatCode != 0) {
        // This has to come before the table lookup below, which has names for codes 1 to 5 only.
        if (f.formatCode > 5) {
            WriteLogUtf16(u"ＤＤＳセーブエラー：非対応の圧縮形式です\n");
            return false;
        }
        static const char *const kNames[] = {"DXT1", "DXT2", "DXT3", "DXT4", "DXT5"};
        d.flags = 0x4;
        d.fourCc = FourCcOf(kNames[f.formatCode - 1]);
        d.blockBytes = f.formatCode == 1 ? 8 : 16;
    } else if (c != 0 && f.floatFlag) {
        if (f.bitsPerChannel != 16 && f.bitsPerChannel != 32) {
            WriteLogUtf16(u"ＤＤＳセーブエラー：非対応のfloat型ビット数です\n");
            return false;
        }
        if (c != 1 && c != 2 && c != 4) {
            WriteLogUtf16(u"ＤＤＳセーブエラー：非対応のfloat型チャンネル数です\n");
            return false;
        }
        d.flags = 0x4;
        // The FourCC field holds a plain number here, not letters: 16-bit channels give 111, 112
        // or 113 for one, two or four channels, 32-bit ones 114, 115 or 116.
        d.fourCc = uint32_t((f.bitsPerChannel == 16 ? 111 : 114) + (c == 1 ? 0 : c == 2 ? 1 : 2));
    } else if (c != 0 && f.bitsPerChannel == 16) {
        if (c != 1 && c != 2 && c != 4) {
            WriteLogUtf16(u"ＤＤＳセーブエラー：非対応の整数型1チャンネル16ビットの型チャンネル数です\n");
            return false;
        }
        d.flags = 0x4;
        d.fourCc = c == 1 ? 81u : c == 2 ? 34u : 36u;
    } else if (c != 0) {
        // 8-bit channels in memory order: channel 0 in the lowest byte. Two channels keep the layout
        // the loader reads as two 8-bit channels.
        d.flags = 0x40;
        d.bits = uint32_t(8 * c);
        if (c == 1) d.masks[0] = 0xFF;
        else if (c == 2) d.masks[0] = 0xFF00, d.masks[1] = 0xFF;
        else if (c == 3) d.masks[0] = 0xFF, d.masks[1] = 0xFF00, d.masks[2] = 0xFF0000;
        else if (c == 4) d.masks[0] = 0xFF, d.masks[1] = 0xFF00, d.masks[2] = 0xFF0000, d.masks[3] = 0xFF000000u;
        else d.bits = 0;
    } else if (f.bytesPerPixel == 1 && (f.redMask | f.greenMask | f.blueMask) > 0xFF) {
        // Colour masks above 0xFF cannot select bits of a one-byte pixel, so they mark the byte as
        // a palette index.
        WriteLogUtf16(u"ＤＤＳセーブエラー：パレット形式は保存できません\n");
        return false;
    } else {
        d.flags = f.alphaWidth != 0 ? 0x41 : 0x40;
        d.bits = f.bitDepth;
        d.masks[0] = f.redMask;
        d.masks[1] = f.greenMask;
        d.masks[2] = f.blueMask;
        d.masks[3] = f.alphaMask;
    }
    *out = d;
    return true;
}

// The bytes of one image of a DDS file: its rows (width x bytes per pixel each), or its blocks.
bool WriteDdsImage(SaveFile &file, const BASEIMAGE *image, const DdsPixelFormat &d) {
    if (d.blockBytes) {
        // Partial blocks at the right and bottom edges count as whole ones: a 5 x 5 image has 2 x
        // 2 blocks, 64 bytes at 16 bytes a block. The blocks go out in one piece and the pitch is
        // not consulted.
        const size_t bytes = size_t((image->width + 3) / 4) * size_t((image->height + 3) / 4) * size_t(d.blockBytes);
        return file.Write(image->pixels, bytes);
    }
    // Leaves out the padding that the pitch may add, so rows follow one another directly in the
    // file.
    const size_t rowBytes = size_t(image->width) * image->colorFormat.bytesPerPixel;
    for (int y = 0; y < image->height; ++y)
        if (!file.Write(RowOf(image, y), rowBytes)) return false;
    return true;
}

} // namespace

// ---- Output file and conversion --------------------------------------------------------------------

SaveFile::SaveFile(const char16_t *fileName, const char *charName) {
    if (fileName) {
        file_ = OpenWriteOnlyFile(fileName);
        return;
    }
    if (!charName) return;
    char16_t wide[512]; // 1,024 bytes
    // The fourth argument is the converted name, whose buffer size is given in bytes, not
    // characters. If the conversion fails, file_ stays null and IsOpen tells the caller.
    if (ConvertStringCharCode(charName, -1, GetCurrentCharCodeFormat(), wide, sizeof wide, CHAR_CODE_FORMAT_UTF16LE) > 0)
        file_ = OpenWriteOnlyFile(wide);
}

SaveFile::~SaveFile() {
    if (file_) AbandonWriteOnlyFile(file_);
}

bool SaveFile::Write(const void *data, size_t size) {
    if (!file_ || failed_) return false;
    // An empty write counts as a success without reaching the file. After one failure the test
    // above refuses all later writes, so Finish cannot publish a file with a gap in it.
    if (size && WriteWriteOnlyFile(file_, data, size, nullptr) != 0) failed_ = true;
    return !failed_;
}

int SaveFile::Finish(bool ok) {
    // Cleared before the file is closed or abandoned, so the destructor does not touch the handle
    // again and a second Finish returns -1.
    void *file = file_;
    file_ = nullptr;
    if (!file) return -1;
    if (!ok || failed_) {
        AbandonWriteOnlyFile(file);
        return -1;
    }
    // A failing close fails the save too, even when every write succeeded.
    return CloseWriteOnlyFile(file) == 0 ? 0 : -1;
}

// The conversion itself is left to BltBaseImageAt, which is given a destination already allocated
// in the wanted format.
int MakeByteOrderImage(const BASEIMAGE *source, bool withAlpha, BASEIMAGE *out) {
    // Zeroed first, so that a failure before the allocation leaves an empty record, not stray
    // pointers.
    std::memset(out, 0, sizeof *out);
    PlainImage plain(source);
    if (!plain.ok()) return -1;
    COLOR_FORMAT format;
    if (withAlpha) InitColorDataABGR32(&format);
    else InitColorDataBGR24(&format);
    if (AllocBaseImageWithColorData(source->width, source->height, &format, out) < 0) return -1;
    if (BltBaseImageAt(0, 0, plain.get(), out) < 0) {
        FreeBaseImagePixels(out);
        return -1;
    }
    return 0;
}

// ---- BMP -------------------------------------------------------------------------------------------

int WriteBaseImageBMPFile(const char16_t *fileName, const BASEIMAGE *image) {
    if (!fileName || !image || !image->pixels || image->width <= 0 || image->height <= 0) return -1;
    PlainImage plain(image);
    if (!plain.ok()) {
        WriteLogUtf16(u"グラフィック保存用メモリの確保に失敗しました\n");
        return -1;
    }
    BASEIMAGE *img = plain.get();
    const COLOR_FORMAT &f = img->colorFormat;
    const bool palette = f.channelCount == 0 && f.bitDepth == 8 && f.bytesPerPixel == 1;
    const bool direct = f.channelCount == 0 && (f.bitDepth == 16 || f.bitDepth == 24 || f.bitDepth == 32);
    if (!palette && !direct) {
        WriteLogUtf16(u"ＢＭＰセーブエラー：非対応のピクセル形式です\n");
        return -1;
    }
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 gives 16 bytes at 24 bits and 8
    // with a palette. The 64-bit arithmetic keeps large sizes exact until the check below.
    const int64_t rowBytes = palette ? (int64_t(img->width) + 3) & ~int64_t(3) : (int64_t(img->width) * 3 + 3) & ~int64_t(3);
    const int64_t pixelBytes = rowBytes * img->height;
    // 14 bytes of file header and 40 of info header, plus 256 palette entries of 4 bytes.
    const uint32_t headerBytes = palette ? 54 + 1024 : 54;
    // The file size is stored in a 32-bit field, so a larger image is refused before anything is
    // allocated.
    if (pixelBytes + headerBytes > int64_t(UINT32_MAX)) {
        WriteLogUtf16(u"グラフィック保存用メモリの確保に失敗しました\n");
        return -1;
    }
    uint8_t *header = static_cast<uint8_t *>(AllocLibMemoryZeroed(headerBytes, kTag, __LINE__));
    if (!header) {
        WriteLogUtf16(u"BITMAPINFO構造体用メモリの確保に失敗しました\n");
        return -1;
    }
    // Zeroed memory also supplies the padding at the end of each row, which the row loop does not
    // write.
    uint8_t *pixels = static_cast<uint8_t *>(AllocLibMemoryZeroed(size_t(pixelBytes ? pixelBytes : 1), kTag, __LINE__));
    if (!pixels) {
        FreeLibMemory(header);
        WriteLogUtf16(u"グラフィック保存用メモリの確保に失敗しました\n");
        return -1;
    }
    header[0] = 'B';
    header[1] = 'M';
    PutLe32(header + 2, uint32_t(headerBytes + pixelBytes));
    // Where the pixels start: byte 54, or 1078 behind a palette.
    PutLe32(header + 10, headerBytes);
    PutLe32(header + 14, 40);
    PutLe32(header + 18, uint32_t(img->width));
    PutLe32(header + 22, uint32_t(img->height));
    PutLe16(header + 26, 1);
    PutLe16(header + 28, palette ? 8 : 24);
    if (palette) {
        for (int i = 0; i < 256; ++i) {
            PutLe32(header + 54 + 4 * i, f.palette[i]);
            // The fourth byte of a BMP palette entry is reserved, so whatever the image's palette
            // holds there is cleared.
            header[54 + 4 * i + 3] = 0;
        }
    }
    for (int y = 0; y < img->height; ++y) {
        // A positive height in the header means bottom-up rows, so image row 0 goes to the end of
        // the buffer.
        uint8_t *out = pixels + (img->height - 1 - y) * rowBytes;
        if (palette) std::memcpy(out, RowOf(img, y), size_t(img->width));
        else FillBmpRow24(img, y, out);
    }
    // Opened only now, when both buffers are complete, so a refused format or failed allocation
    // never creates an output file.
    SaveFile file(fileName, nullptr);
    int result = -1;
    if (!file.IsOpen()) {
        WriteLogUtf16(u"ＢＭＰセーブ用ファイルのオープンに失敗しました\n");
    } else {
        const bool ok = file.Write(header, headerBytes) && file.Write(pixels, size_t(pixelBytes));
        result = file.Finish(ok);
    }
    FreeLibMemory(pixels);
    FreeLibMemory(header);
    return result;
}

// ---- DDS -------------------------------------------------------------------------------------------

int WriteBaseImageDDSFile(const char16_t *fileName, const BASEIMAGE *images, int cubeMap, int mipCount) {
    if (!fileName || !images) return -1;
    const BASEIMAGE &first = images[0];
    DdsPixelFormat d;
    if (!DescribeDdsFormat(first.colorFormat, &d)) return -1;
    // A mipCount of 0 or 1 means a single level. A cube map with 3 levels takes 6 * 3 = 18 images.
    const int faces = cubeMap ? 6 : 1, levels = mipCount >= 2 ? mipCount : 1;
    for (int i = 0; i < faces * levels; ++i) {
        const BASEIMAGE &b = images[i];
        // The header describes one pixel format for the whole file, so each image must agree with
        // the first in block code and pixel size.
        if (!b.pixels || b.width <= 0 || b.height <= 0 || b.colorFormat.formatCode != first.colorFormat.formatCode ||
            b.colorFormat.bytesPerPixel != first.colorFormat.bytesPerPixel)
            return -1;
    }
    // The 4-byte magic and the 124-byte header; fields not set below stay zero.
    uint8_t h[128] = {};
    std::memcpy(h, "DDS ", 4);
    PutLe32(h + 4, 124);
    // These flags, the level count at h + 28 and the capabilities at h + 108 depend on the same
    // mipCount test and must change together.
    PutLe32(h + 8, mipCount >= 2 ? 0x2100F : 0x100F);
    PutLe32(h + 12, uint32_t(first.height));
    PutLe32(h + 16, uint32_t(first.width));
    PutLe32(h + 20, d.blockBytes ? uint32_t((first.width + 3) / 4 * d.blockBytes)
                                 : uint32_t(first.width) * first.colorFormat.bytesPerPixel);
    PutLe32(h + 28, mipCount >= 2 ? uint32_t(mipCount) : 0);
    PutLe32(h + 76, 32);
    PutLe32(h + 80, d.flags);
    PutLe32(h + 84, d.fourCc);
    if (d.flags & 0x40) {
        PutLe32(h + 88, d.bits);
        for (int i = 0; i < 4; ++i) PutLe32(h + 92 + 4 * i, d.masks[i]);
    }
    PutLe32(h + 108, (mipCount >= 2 ? 0x401008u : 0x1000u) | (d.flags == 0x41 ? 0x2u : 0u));
    PutLe32(h + 112, cubeMap ? 0xFE00 : 0);
    SaveFile file(fileName, nullptr);
    if (!file.IsOpen()) {
        WriteLogUtf16(u"ＤＤＳセーブ用ファイルのオープンに失敗しました\n");
        return -1;
    }
    bool ok = file.Write(h, sizeof h);
    // Stops at the first failed write; Finish then gets ok as false and abandons the file.
    for (int i = 0; ok && i < faces * levels; ++i) ok = WriteDdsImage(file, &images[i], d);
    return file.Finish(ok);
}

// ---- JPEG and PNG ----------------------------------------------------------------------------------

int WriteBaseImageJPEGFile(const char16_t *fileName, const BASEIMAGE *image, int quality, int option) {
    (void)option;
    // The null is charName, so only the wide name can name the file.
    return EncodeJPEGFile(fileName, nullptr, image, quality);
}

// The level goes to the encoder unchecked, as does the image.
int WriteBaseImagePNGFile(const char16_t *fileName, const BASEIMAGE *image, int level) {
    return EncodePNGFile(fileName, nullptr, image, level);
}
