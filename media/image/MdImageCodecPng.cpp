// The PNG loader over libpng, for the files the fast decoder leaves (interlaced ones, streams not in
// memory, the rare variants it refuses). Its output formats are the fast decoder's: 8-bit samples,
// grey of 1, 2 and 4 bits scaled to 8 bits, blue before green before red, palettes with their tRNS
// alphas, and a tRNS key turned into alpha by the same byte comparison. Also the PNG encoder behind the
// PNG saver.
#include "MdImageDecodeInternal.h"
#include "MdImageDecoders.h"
#include "MdImageSave.h"
#include "MdImageSaveInternal.h"

#include "MdBaseImage.h"
#include "MdLog.h"
#include "MdMemory.h"

#include <csetjmp>
#include <cstring>

#include <png.h>

namespace {

// Reads and writes PNG files through libpng's callbacks. DecodePNGImageLib checks the signature
// and rewinds; DecodePng then reads the header, saves the tRNS data, sets the transformations,
// checks the size and reads the rows. SetOutputFormat decides whether those rows are final or
// RowsToArgb must rebuild them with alpha. EncodePNGFile goes the other way, from byte-ordered
// rows into a SaveFile. In both directions a library error jumps back to a setjmp in the function
// that owns the buffers, which frees them there.
const char kPng[] = "PNG";

// libpng holds a pointer to this record while it reads, so it must live as long as the read
// struct.
struct PngRead {
    IMAGE_STREAM *stream;
    int64_t dataSize; // the stream's end
};

// The callback has no return value, so a short read can be reported only through png_error, which
// does not return; libpng never goes on with a partly filled buffer.
void PngStreamRead(png_structp png, png_bytep data, size_t length) {
    PngRead *r = static_cast<PngRead *>(png_get_io_ptr(png));
    if (r->dataSize - TellImageStream(r->stream) < int64_t(length) || !ReadImageStream(r->stream, data, length))
        png_error(png, "Read Error");
}

// libpng requires that an error handler does not return. The reason is recorded before the jump
// because the landing branch in DecodePng only cleans up and returns -1.
void PngError(png_structp png, png_const_charp message) {
    SetImageDecodeRefusal(kPng, message);
    png_longjmp(png, 1);
}

// Shared by reader and writer; without a handler libpng would print its warnings to stderr.
void PngWarning(png_structp, png_const_charp) {}

// Samples per pixel as the file stores them, before any transformation; a palette index counts as
// one.
int ChannelCount(int colorType) {
    switch (colorType) {
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;
    }
}

// The transparency of the file, taken before the transformations change it.
struct PngTransparency {
    bool present = false;
    int count = 0;          // palette: alpha entries
    uint8_t alpha[256] = {};
    uint8_t key[3] = {};    // grey, or red, green, blue: the bytes compared
};

PngTransparency ReadTransparency(png_structp png, png_infop info, int colorType, int depth) {
    PngTransparency t;
    png_bytep alpha = nullptr;
    int count = 0;
    png_color_16p color = nullptr;
    if (!png_get_valid(png, info, PNG_INFO_tRNS) || !png_get_tRNS(png, info, &alpha, &count, &color)) return t;
    t.present = true;
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        // The limit keeps the copy below inside the 256-byte table.
        t.count = count < 0 ? 0 : count > 256 ? 256 : count;
        if (alpha) std::memcpy(t.alpha, alpha, size_t(t.count));
    } else if (color) {
        // A grey key sits in its own field of libpng's colour record and is compared through
        // key[0] alone; RGB uses all three bytes.
        t.key[0] = PngKeyByte(colorType == PNG_COLOR_TYPE_GRAY ? color->gray : color->red, depth);
        t.key[1] = PngKeyByte(color->green, depth);
        t.key[2] = PngKeyByte(color->blue, depth);
    }
    return t;
}

// Sets the output format and pitch of the colour type. True when the rows become 32-bit ARGB in a
// new block: grey with alpha, and grey or RGB with a tRNS key.
bool SetOutputFormat(BASEIMAGE *image, size_t rowBytes, int colorType, const PngTransparency &t, png_structp png,
                     png_infop info) {
    COLOR_FORMAT &f = image->colorFormat;
    // Right for rows used as they come; the ARGB case at the end replaces it. That is why
    // RowsToArgb gets rowBytes separately.
    image->pitch = int32_t(rowBytes);
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        InitColorDataPalette8Layout(&f);
        png_colorp palette = nullptr;
        int entries = 0;
        png_get_PLTE(png, info, &palette, &entries);
        if (entries > 256) entries = 256;
        for (int i = 0; i < entries; ++i)
            f.palette[i] = uint32_t(palette[i].blue) | uint32_t(palette[i].green) << 8 | uint32_t(palette[i].red) << 16;
        if (t.present) {
            // A tRNS chunk may be shorter than the palette, and the entries past its end are
            // opaque: with 4 colours and 2 alphas, entries 2 and 3 get 255.
            for (int i = 0; i < entries; ++i) f.palette[i] |= uint32_t(i < t.count ? t.alpha[i] : 255) << 24;
            // The layout builder does not know of the alphas, so the channel is declared here; the
            // top byte then belongs to alpha and no bits are left unused.
            f.alphaWidth = 8;
            f.alphaShift = 24;
            f.alphaMask = 0xFF000000u;
            f.unusedMask = 0;
        }
        return false;
    }
    if (colorType == PNG_COLOR_TYPE_RGB_ALPHA) {
        InitColorDataARGB32(&f);
        return false;
    }
    if (colorType == PNG_COLOR_TYPE_RGB && !t.present) {
        InitColorDataRGB24(&f);
        return false;
    }
    if (colorType == PNG_COLOR_TYPE_GRAY && !t.present) {
        InitColorDataGrayPalette8(&f);
        return false;
    }
    InitColorDataARGB32(&f);
    // Needs image->width, which DecodePng sets before the call.
    image->pitch = image->width * 4;
    return true;
}

// The rows as 32-bit ARGB in a new block (null when out of memory).
uint8_t *RowsToArgb(const BASEIMAGE *image, const uint8_t *rows, size_t rowBytes, int colorType, int depth,
                    const PngTransparency &t) {
    const int width = image->width, height = image->height;
    uint8_t *out = static_cast<uint8_t *>(AllocImageBytes(int64_t(width) * 4 * height, __LINE__));
    if (!out) return nullptr;
    const int scale = PngGreyScale(depth);
    for (int y = 0; y < height; ++y) {
        const uint8_t *s = rows + size_t(y) * rowBytes;
        uint8_t *d = out + size_t(y) * width * 4;
        for (int x = 0; x < width; ++x, d += 4) {
            if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
                d[0] = d[1] = d[2] = s[2 * x];
                d[3] = s[2 * x + 1];
            } else if (colorType == PNG_COLOR_TYPE_GRAY) {
                // The sample before its scaling to 8 bits is compared with the key.
                d[0] = d[1] = d[2] = s[x];
                d[3] = s[x] / scale == t.key[0] ? 0 : 255;
            } else {
                const uint8_t *p = s + 3 * x; // blue, green, red
                std::memcpy(d, p, 3);
                // The key is stored red first and the pixel blue first, hence the crossed indices.
                d[3] = p[2] == t.key[0] && p[1] == t.key[1] && p[0] == t.key[2] ? 0 : 255;
            }
        }
    }
    return out;
}

// The decode under libpng's jump point: everything the jump must release is in `rows` and the
// library's objects.
int DecodePng(IMAGE_STREAM *stream, BASEIMAGE *image, int headerOnly) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!png) return RefuseImage(kPng, "out of memory for the reader");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return RefuseImage(kPng, "out of memory for the reader");
    }
    // Assigned after setjmp and read after a jump, so it must be volatile; otherwise its value
    // there would be indeterminate.
    uint8_t *volatile rows = nullptr;
    PngRead read = {stream, ImageStreamEnd(stream)};
    // Must precede the first library call that reads the file, since errors from then on land
    // here.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (rows) FreeLibMemory(rows);
        return -1;
    }
    png_set_read_fn(png, &read, PngStreamRead);
    // The caller has rewound the stream, so libpng reads the signature itself.
    png_set_sig_bytes(png, 0);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
    const PngTransparency transparency = ReadTransparency(png, info, colorType, depth);
    // Together these leave one byte per sample: 16-bit samples are cut to 8 bits and packed
    // palette indices spread to a byte each, while colours come blue first. They have to be set
    // before png_read_update_info, which settles the row size used below.
    png_set_strip_16(png);
    png_set_packing(png);
    png_set_packswap(png);
    png_set_bgr(png);
    // Packing alone would spread a 2-bit grey as 0..3; this scales it to 0..255.
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    // Gives 7 for an interlaced file and 1 otherwise.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    // Measured at the file's own depth, not the widened rows: a 100 x 100 palette image of 1 bit
    // packs to 1,250 bytes though its rows here take 10,000.
    const int64_t packedBytes = int64_t(width) * height * depth * ChannelCount(colorType) / 8;
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX ||
        ImageBytes(int64_t(rowBytes), height) < 0 || !ImagePixelsWithinLimit(width, height) ||
        !DeflateCanYield(packedBytes, read.dataSize)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return RefuseImage(kPng, "the image is empty, larger than the layer loads, or larger than its data");
    }
    // The record is filled before any row is read, so a later failure returns -1 with size and
    // format already changed and the pixel pointer untouched.
    image->width = int32_t(width);
    image->height = int32_t(height);
    const bool toArgb = SetOutputFormat(image, rowBytes, colorType, transparency, png, info);
    if (headerOnly) {
        png_destroy_read_struct(&png, &info, nullptr);
        return 0;
    }
    rows = static_cast<uint8_t *>(AllocImageBytes(int64_t(rowBytes) * height, __LINE__));
    if (!rows) {
        png_destroy_read_struct(&png, &info, nullptr);
        return RefuseImage(kPng, "out of memory for the pixels");
    }
    // Each pass adds its pixels to the rows of the passes before.
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, rows + size_t(y) * rowBytes, nullptr);
    // Reads on to the end chunk; a file cut off before it still jumps to the error branch,
    // although every row has arrived.
    png_read_end(png, info);
    png_destroy_read_struct(&png, &info, nullptr);
    // No library call follows, so no jump can free the rows any more; they pass to the image or
    // are released after the conversion.
    uint8_t *pixels = rows;
    if (toArgb) {
        pixels = RowsToArgb(image, rows, rowBytes, colorType, depth, transparency);
        FreeLibMemory(rows);
        if (!pixels) return RefuseImage(kPng, "out of memory for the pixels");
    }
    image->pixels = pixels;
    return 0;
}

} // namespace

int DecodePNGImageLib(IMAGE_STREAM *stream, BASEIMAGE *image, int headerOnly) {
    uint8_t signature[8];
    if (!ReadImageStream(stream, signature, sizeof signature) || std::memcmp(signature, kPngSignature, 8) != 0)
        return -1;
    SeekImageStream(stream, 0, 0);
    return DecodePng(stream, image, headerOnly);
}

// ---- Encoder ---------------------------------------------------------------------------------------

namespace {

// Saving reports to the log instead of the decoder's refusal reason, then jumps to the cleanup in
// EncodePNGFile.
void PngWriteError(png_structp png, png_const_charp message) {
    WriteLogFormatUtf8("PNG: %s", message);
    png_longjmp(png, 1);
}

void PngFileWrite(png_structp png, png_bytep data, size_t length) {
    if (!static_cast<SaveFile *>(png_get_io_ptr(png))->Write(data, length)) png_error(png, "Write Error");
}

// Passed although empty, because for a null flush function libpng would use its default, which
// treats the io pointer as a FILE.
void PngFlush(png_structp) {}

} // namespace

int EncodePNGFile(const char16_t *fileName, const char *charName, const BASEIMAGE *image, int level) {
    if (!image || !image->pixels || image->width <= 0 || image->height <= 0) return -1;
    const bool alpha = image->colorFormat.alphaWidth != 0;
    BASEIMAGE rows;
    // Done before the file is opened, so a failed conversion never touches the target.
    if (MakeByteOrderImage(image, alpha, &rows) < 0) return -1;
    SaveFile file(fileName, charName);
    png_structp png = file.IsOpen() ? png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngWriteError, PngWarning)
                                    : nullptr;
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    png_bytep *volatile pointers = nullptr;
    // One branch serves setup failures and later jumps. A file that did not open leaves png null
    // and so info null, and the short circuit keeps png_jmpbuf from being used on a null struct.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (pointers) FreeLibMemory(pointers);
        FreeBaseImagePixels(&rows);
        return file.Finish(false);
    }
    png_set_write_fn(png, &file, PngFileWrite, PngFlush);
    // Lets libpng choose a filter for each row.
    png_set_filter(png, 0, PNG_ALL_FILTERS);
    png_set_compression_level(png, level);
    png_set_IHDR(png, info, png_uint_32(image->width), png_uint_32(image->height), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    pointers = static_cast<png_bytep *>(AllocLibMemory(sizeof(png_bytep) * size_t(image->height), "MdUseCLib", __LINE__));
    // Raised as a library error to reach the cleanup above; pointers is still null there, so only
    // the other objects are released.
    if (!pointers) png_error(png, "out of memory for the rows");
    for (int y = 0; y < image->height; ++y)
        pointers[y] = static_cast<png_bytep>(rows.pixels) + ptrdiff_t(y) * rows.pitch;
    png_write_image(png, pointers);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    FreeLibMemory(pointers);
    FreeBaseImagePixels(&rows);
    return file.Finish();
}
