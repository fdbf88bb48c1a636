// The TIFF loader over libtiff: the first image of the file, read strip by strip through libtiff's
// RGBA interface into 32-bit ARGB. A strip that does not decode refuses the file.
#include "MdImageDecodeInternal.h"
#include "MdImageDecoders.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <tiffio.h>

namespace {

const char kTiff[] = "TIFF";

// This is the handle libtiff hands back to each callback. It sits on DecodeTIFFImage's stack, so
// the TIFF must be closed before that function returns, as every path there does. The end is
// measured once, before the open.
struct TiffClient {
    IMAGE_STREAM *stream;
    int64_t end;
};

// The request is cut to what remains before the end: at position 990 of 1000, a request for 64
// bytes reads 10. At or past the end the count is zero or negative and returns here, since a
// negative count turned into size_t would become a huge read.
tmsize_t TiffStreamRead(thandle_t handle, void *buffer, tmsize_t count) {
    TiffClient *c = static_cast<TiffClient *>(handle);
    const int64_t remaining = c->end - TellImageStream(c->stream);
    if (count > remaining) count = tmsize_t(remaining);
    if (count <= 0) return 0;
    return tmsize_t(c->stream->funcs.Read(buffer, 1, size_t(count), c->stream->handle));
}

// Nothing is stored: the file is opened with "r", and the callback only fills its place in the
// open call.
tmsize_t TiffStreamWrite(thandle_t, void *, tmsize_t count) { return count; }

// The answer is the position the stream reports afterwards, not the offset asked for, so a seek
// that went elsewhere is visible to libtiff.
toff_t TiffStreamSeek(thandle_t handle, toff_t offset, int whence) {
    TiffClient *c = static_cast<TiffClient *>(handle);
    SeekImageStream(c->stream, int64_t(offset), whence == 1 ? 1 : whence == 2 ? 2 : 0);
    return toff_t(TellImageStream(c->stream));
}

// The stream belongs to the caller, so TIFFClose leaves it open.
int TiffStreamClose(thandle_t) { return 0; }
toff_t TiffStreamSize(thandle_t handle) { return toff_t(static_cast<TiffClient *>(handle)->end); }
// 0 means no mapping, so libtiff goes through the read and seek callbacks instead.
int TiffStreamMap(thandle_t, void **, toff_t *) { return 0; }
void TiffStreamUnmap(thandle_t, void *, toff_t) {}

// A later message replaces an earlier one. The nonzero result tells libtiff the message is
// handled, so its global handler does not run as well.
int TiffErrorHandler(TIFF *, void *, const char *module, const char *format, va_list args) {
    char text[200];
    std::vsnprintf(text, sizeof text, format, args);
    SetImageDecodeRefusal(kTiff, text);
    return 1;
}

int TiffWarningHandler(TIFF *, void *, const char *, const char *, va_list) { return 1; }

// The most image bytes one stored byte gives under `compression`; 0 where no bound is known (the
// fax codings, JPEG).
int64_t MaxExpansion(uint16_t compression) {
    switch (compression) {
    case COMPRESSION_NONE: return 1;
    // The best case is a two-byte run that gives 128 bytes, so 64 for each stored byte.
    case COMPRESSION_PACKBITS: return 64;
    case COMPRESSION_LZW: return 4096;
    case COMPRESSION_ADOBE_DEFLATE:
    // The longest match gives 258 bytes and takes at least 2 bits, so one byte yields at most 4 *
    // 258 = 1032.
    case COMPRESSION_DEFLATE: return 1032;
    default: return 0;
    }
}

// Whether the strips stored in the file can hold the image (as far as the coding bounds it).
bool StripsCanHoldImage(TIFF *tif, uint32_t height, int64_t fileSize) {
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    const int64_t expansion = MaxExpansion(compression);
    // Without a bound, or with tiles instead of strips, the image passes and decoding decides.
    if (expansion == 0 || TIFFIsTiled(tif)) return true;
    int64_t stored = 0;
    for (uint32_t i = 0, n = TIFFNumberOfStrips(tif); i < n && stored < fileSize; ++i)
        stored += int64_t(TIFFGetStrileByteCount(tif, i));
    // Strips may overlap or claim more than the file has; the cap keeps such counts from raising
    // the bound.
    if (stored > fileSize) stored = fileSize;
    const int64_t rowBytes = int64_t(TIFFScanlineSize64(tif));
    // Uncompressed rows of 3000 bytes at height 1000 need 3,000,000 bytes, so at least 2,995,904
    // must be stored. The 4096 is slack for small files.
    return rowBytes <= 0 || rowBytes * height <= stored * expansion + 4096;
}

} // namespace

// After the byte order mark is checked, libtiff is opened over the callbacks, and the sizes are
// tested before any pixel memory is taken. A file without the mark returns -1 and sets no reason.
// Offsets reach the stream unshifted, so the file must begin at stream position 0.
int DecodeTIFFImage(IMAGE_STREAM *stream, BASEIMAGE *image, int headerOnly) {
    TiffClient client = {stream, ImageStreamEnd(stream)};
    uint8_t order[2];
    if (!ReadImageStream(stream, order, 2) || !((order[0] == 'I' && order[1] == 'I') || (order[0] == 'M' && order[1] == 'M')))
        return -1;
    // Undoes the two-byte read, so libtiff starts at the byte order mark.
    SeekImageStream(stream, -2, 1);
    // The file is TIFF's: libtiff's own messages give the reason from here on.
    ClearImageDecodeRefusal();
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    if (!options) return RefuseImage(kTiff, "out of memory for the reader");
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(IMAGE_MAX_PIXEL_BYTES));
    TIFFOpenOptionsSetErrorHandlerExtR(options, TiffErrorHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, TiffWarningHandler, nullptr);
    TIFF *tif = TIFFClientOpenExt("Read", "r", &client, TiffStreamRead, TiffStreamWrite, TiffStreamSeek,
                                  TiffStreamClose, TiffStreamSize, TiffStreamMap, TiffStreamUnmap, options);
    TIFFOpenOptionsFree(options);
    // A reason left by TiffErrorHandler is kept; the general one is used only when the buffer is
    // still empty after the clearing above.
    if (!tif) return GetImageDecodeRefusal()[0] ? -1 : RefuseImage(kTiff, "the directory does not read");

    uint32_t width = 0, height = 0, rowsPerStrip = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    // A file without the tag reports 2^32 - 1: a strip holds at most the whole image.
    if (rowsPerStrip == 0 || rowsPerStrip > height) rowsPerStrip = height;
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX ||
        ImageBytes(int64_t(width) * 4, height) < 0) {
        TIFFClose(tif);
        return RefuseImage(kTiff, "the image is empty or larger than the layer loads");
    }
    // This comes before the headerOnly return, so a header-only call refuses the same files as a
    // full load.
    if (!StripsCanHoldImage(tif, height, client.end)) {
        TIFFClose(tif);
        return RefuseImage(kTiff, "the image is larger than its data");
    }
    InitColorDataARGB32(&image->colorFormat);
    image->width = int32_t(width);
    image->height = int32_t(height);
    image->pitch = int32_t(width) * 4;
    if (headerOnly) {
        TIFFClose(tif);
        return 0;
    }
    // One strip buffer serves every strip. With rowsPerStrip limited to the height it is never
    // larger than the image itself.
    uint32_t *strip = static_cast<uint32_t *>(AllocImageBytes(int64_t(width) * rowsPerStrip * 4, __LINE__));
    uint8_t *pixels = static_cast<uint8_t *>(AllocImageBytes(int64_t(width) * height * 4, __LINE__));
    bool read = strip && pixels;
    // Each start is a multiple of rowsPerStrip, which libtiff requires. The sum cannot wrap, as
    // both terms are at most INT32_MAX.
    for (uint32_t first = 0; read && first < height; first += rowsPerStrip) {
        // The final 1 makes libtiff stop at the first error instead of returning a partly decoded
        // strip.
        if (!TIFFReadRGBAStripExt(tif, first, strip, 1)) {
            if (!GetImageDecodeRefusal()[0]) SetImageDecodeRefusal(kTiff, "a strip does not decode");
            read = false;
            break;
        }
        // The strip's rows come bottom row first; each value holds red in its low byte.
        const uint32_t rows = rowsPerStrip < height - first ? rowsPerStrip : height - first;
        for (uint32_t i = 0; i < rows; ++i) {
            const uint32_t *s = strip + size_t(i) * width;
            // With height 10 and 4 rows per strip, the last strip has first 8 and rows 2: i = 0
            // goes to row 9 and i = 1 to row 8.
            uint8_t *d = pixels + (size_t(first) + rows - 1 - i) * width * 4;
            for (uint32_t x = 0; x < width; ++x, d += 4) {
                const uint32_t v = s[x];
                // The output bytes run blue, green, red, alpha: 0x80112233 is written as 11 22 33
                // 80.
                d[0] = uint8_t(v >> 16);
                d[1] = uint8_t(v >> 8);
                d[2] = uint8_t(v);
                d[3] = uint8_t(v >> 24);
            }
        }
    }
    TIFFClose(tif);
    if (strip) FreeLibMemory(strip);
    if (!read) {
        if (pixels) FreeLibMemory(pixels);
        // With both blocks allocated the failure was a strip, whose reason is already set;
        // otherwise memory ran out.
        return strip && pixels ? -1 : RefuseImage(kTiff, "out of memory for the pixels");
    }
    image->pixels = pixels;
    return 0;
}
