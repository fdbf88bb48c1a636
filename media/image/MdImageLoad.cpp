// The image loader tables, the dispatch over them, and the loads of files and memory images with
// their options and companion alpha images.
#include "MdImageLoad.h"

#include "MdBaseImage.h"
#include "MdBaseImageUtil.h"
#include "MdCompressedImage.h"
#include "MdImageDecodeInternal.h"
#include "MdImageDecoders.h"
#include "MdImageLayer.h"
#include "MdLog.h"
#include "MdMemory.h"

#include <cstring>

// Turns a named file or a block of memory into a BASEIMAGE or a Windows bitmap. The load functions
// share LoadImageData, which gets the bytes, opens a memory stream on them and has RunImageLoaders
// offer it to the decoders in table order. Mirroring and alpha options follow, then the bitmap
// conversion if one is wanted. Helpers that fail leave their reason with SetImageDecodeRefusal,
// and LoadImageData logs it. Global settings reach a load only through the copy
// InitImageLoadParams makes in the parameter block.
const IMAGE_LOADER_FUNC DefaultImageLoaders[] = {
    DecodeBMPImage,  DecodeJPEGImage, DecodePNGImageFast, DecodePNGImageLib, DecodeTGAImage,
    DecodeDDSImage,  DecodeTIFFImage, DecodeBGRAImage,    DecodeDBIMImage,   nullptr,
};
// The null entry ends the table; RunImageLoaders has no count and would read past a table without
// it.
const IMAGE_LOADER_FUNC PlatformImageLoaders[] = {DecodeImageWIC, nullptr};

IMAGE_LOAD_SETTINGS g_ImageLoadSettings = {0, 0, 0};

namespace {

// The whole file of a load, or the memory image.
struct LoadSource {
    void *fileBuffer = nullptr; // owned: the file's bytes
    MEMORY_STREAM *stream = nullptr;

    // Runs on every return of LoadImageData, so its early exits need no cleanup for these two. The
    // stream goes before the buffer it was opened on. For a memory image fileBuffer stays null, so
    // the caller's block is not freed.
    ~LoadSource() {
        if (stream) FreeLibMemory(stream);
        if (fileBuffer) FreeLibMemory(fileBuffer);
    }
};

// The layer's log line for a load that failed: the file (or the memory image) and the reason.
void LogLoadFailure(const char16_t *fileName, const char *reason) {
    char16_t wide[256];
    size_t n = 0;
    // Stops at 255 characters to leave room for the ending 0. ASCII values are the same in UTF-16
    // and are copied; other bytes become a question mark.
    for (; reason[n] && n + 1 < sizeof wide / sizeof wide[0]; ++n) {
        const unsigned char c = static_cast<unsigned char>(reason[n]);
        wide[n] = c < 0x80 ? char16_t(c) : u'?';
    }
    wide[n] = 0;
    WriteLogFormatUtf16(u"Image load failed: %s: %s", fileName ? fileName : u"(memory image)", wide);
}

// Reads the named file whole through the block's file-system table. 0; -1 when it cannot be opened
// (*missing set), is too large, or reads short.
int ReadWholeFile(const IMAGE_LOAD_PARAM *param, const char16_t *fileName, LoadSource *source, size_t *size,
                  bool *missing) {
    *missing = false;
    const FILE_STREAM file = param->fileFuncs.Open(fileName, 0, 1, 0);
    // Any failed open counts as missing, not just an absent file. LoadImageData uses this to keep
    // an optional alpha file out of the log.
    if (file == 0) {
        *missing = true;
        SetImageDecodeRefusal("file", "cannot be opened");
        return -1;
    }
    // The position at the end is the size. Without the seek back, the read below would start at
    // the end and get nothing.
    param->fileFuncs.Seek(file, 0, 2);
    const int64_t end = param->fileFuncs.Tell(file);
    param->fileFuncs.Seek(file, 0, 0);
    // A negative position, such as a failed Tell, is refused here, before the casts to size_t
    // could make it a huge size.
    if (end < 0 || end > INT32_MAX) {
        param->fileFuncs.Close(file);
        SetImageDecodeRefusal("file", "is too large for an image");
        return -1;
    }
    // Held by source from here on, so the later failure returns leave the freeing to its
    // destructor.
    source->fileBuffer = AllocLibMemory(size_t(end), BASEIMAGE_MEMORY_TAG, __LINE__);
    if (!source->fileBuffer) {
        param->fileFuncs.Close(file);
        SetImageDecodeRefusal("file", "out of memory for its bytes");
        return -1;
    }
    // With an element size of 1 the result counts bytes and can be compared with the size. An
    // empty file skips the read and passes as complete with 0 bytes.
    const size_t got = end > 0 ? param->fileFuncs.Read(source->fileBuffer, 1, size_t(end), file) : 0;
    param->fileFuncs.Close(file);
    if (got != size_t(end)) {
        SetImageDecodeRefusal("file", "reads shorter than its size");
        return -1;
    }
    *size = size_t(end);
    return 0;
}

// True only for 4-byte pixels with alpha in the top byte and blue in the lowest, so
// KeyOutTransparentColor can compare a pixel as one 32-bit value and edit it in place.
bool IsPlainArgb32(const COLOR_FORMAT &f) {
    return f.bitDepth == 32 && f.bytesPerPixel == 4 && f.floatFlag == 0 && f.unusedMask == 0 &&
           f.alphaMask == 0xFF000000u && f.redMask == 0xFF0000 && f.greenMask == 0xFF00 && f.blueMask == 0xFF &&
           f.channelCount == 0 && f.formatCode == 0;
}

// Turns every pixel of the transparent colour into 0 in an ARGB32 copy of the image.
int KeyOutTransparentColor(BASEIMAGE *image, uint32_t color) {
    if (!IsPlainArgb32(image->colorFormat)) {
        BASEIMAGE argb{};
        if (AllocBaseImageARGB32(image->width, image->height, &argb) != 0) return -1;
        // The original pixels are released only once the copy has succeeded. On failure they still
        // belong to the image, and ApplyLoadOptions frees them.
        if (BltBaseImageAt(0, 0, image, &argb) != 0) {
            FreeBaseImagePixels(&argb);
            return -1;
        }
        FreeBaseImagePixels(image);
        *image = argb;
    }
    // The top byte is forced to FF, so the one given in color is ignored and only opaque pixels
    // match: 0x0000FF00 finds 0xFF00FF00.
    const uint32_t key = color | 0xFF000000u;
    for (int y = 0; y < image->height; ++y) {
        uint8_t *row = static_cast<uint8_t *>(image->pixels) + ptrdiff_t(y) * image->pitch;
        for (int x = 0; x < image->width; ++x) {
            uint32_t v;
            std::memcpy(&v, row + 4 * x, 4);
            // Colour is cleared along with alpha, because a fully transparent premultiplied pixel
            // is 0 in all channels.
            if (v == key) std::memset(row + 4 * x, 0, 4);
        }
    }
    return 0;
}

// The options of a load on the decoded image. 0, or -1 with the image freed.
int ApplyLoadOptions(const IMAGE_LOAD_PARAM *param, int mirror, int transparentColorOff, BASEIMAGE *image) {
    // Only the value 1 mirrors. Expansion comes first, so the flip is given pixels and not
    // compressed blocks.
    if (mirror == 1) {
        if (ExpandCompressedBaseImage(image, 1) != 0) {
            FreeBaseImagePixels(image);
            SetImageDecodeRefusal("mirror", "the compressed image cannot be expanded");
            return -1;
        }
        FlipBaseImageHorizontally(image);
    }
    // This return also covers the transparent colour: with premultiply off, no keying takes place
    // even if transparentColorFlag is 1.
    if (!param->premultiply) return 0;
    // Keying is for images without alpha and takes the place of PremultiplyBaseImageAlpha. An
    // image that has alpha ignores the transparent colour and is premultiplied below.
    if (image->colorFormat.alphaWidth == 0 && param->transparentColorFlag == 1 && transparentColorOff == 0) {
        if (KeyOutTransparentColor(image, uint32_t(param->transparentColor)) != 0) {
            FreeBaseImagePixels(image);
            SetImageDecodeRefusal("transparent colour", "out of memory for the ARGB copy");
            return -1;
        }
        return 0;
    }
    if (PremultiplyBaseImageAlpha(image) != 0) {
        FreeBaseImagePixels(image);
        SetImageDecodeRefusal("premultiplied alpha", "the image cannot be converted");
        return -1;
    }
    return 0;
}

// The image as a Windows bitmap: the header and the bits go to the caller. 0, or -1 (image freed).
int MakeBitmapOutput(BASEIMAGE *image, MD_BITMAPINFO **dibInfo, void **dibBits) {
    if (ExpandCompressedBaseImage(image, 1) != 0) {
        FreeBaseImagePixels(image);
        SetImageDecodeRefusal("bitmap", "the compressed image cannot be expanded");
        return -1;
    }
    // On success this header passes to the caller, who frees it with FreeLibMemory as
    // CreateDIBFromImage does.
    MD_BITMAPINFO *info = static_cast<MD_BITMAPINFO *>(AllocLibMemory(sizeof(MD_BITMAPINFO), BASEIMAGE_MEMORY_TAG, __LINE__));
    if (!info) {
        FreeBaseImagePixels(image);
        SetImageDecodeRefusal("bitmap", "out of memory for its header");
        return -1;
    }
    void *bits = nullptr;
    const int converted = ConvertBaseImageToBitmap(image, info, &bits, 0, 0);
    // The caller's two pointers are written only after this check, so a failure leaves them as
    // they were.
    if (converted < 0) {
        FreeBaseImagePixels(image);
        FreeLibMemory(info);
        SetImageDecodeRefusal("bitmap", "the image cannot be converted");
        return -1;
    }
    // 1: the bitmap has bits of its own; 0: it took the image's pixels.
    if (converted == 1) FreeBaseImagePixels(image);
    *dibInfo = info;
    *dibBits = bits;
    return 0;
}

// Returns 0, or -1 with the failure logged, except for a file that cannot be opened while
// quietWhenMissing is set. A full load writes either destination or, with makeDib, dibInfo and
// dibBits; what it writes then belongs to the caller.
int LoadImageData(const IMAGE_LOAD_PARAM *param, const char16_t *fileName, const void *memory, int memorySize,
              int fromMemory, int makeDib, int mirror, int transparentColorOff, BASEIMAGE *destination,
              MD_BITMAPINFO **dibInfo, void **dibBits, bool quietWhenMissing) {
    // The reason outlives a load, so without this an unrecognised image could be logged with the
    // reason of an earlier one.
    ClearImageDecodeRefusal();
    LoadSource source;
    const void *data;
    size_t size;
    if (fromMemory) {
        if (!memory || memorySize < 0) {
            LogLoadFailure(nullptr, "no memory image");
            return -1;
        }
        data = memory;
        size = size_t(memorySize);
    } else {
        if (!fileName) {
            LogLoadFailure(u"(no name)", "no file name");
            return -1;
        }
        bool missing = false;
        if (ReadWholeFile(param, fileName, &source, &size, &missing) != 0) {
            if (!(missing && quietWhenMissing)) LogLoadFailure(fileName, GetImageDecodeRefusal());
            return -1;
        }
        data = source.fileBuffer;
    }
    source.stream = OpenMemoryStream(data, size);
    if (!source.stream) {
        LogLoadFailure(fromMemory ? nullptr : fileName, "out of memory for the stream");
        return -1;
    }
    // File loads use the memory stream functions too, since the whole file is already in a buffer.
    // The loaders therefore see one kind of stream.
    IMAGE_STREAM stream = {param->memoryStreamFuncs, source.stream};
    BASEIMAGE image;
    if (RunImageLoaders(param, &stream, &image) != 0) {
        const char *reason = GetImageDecodeRefusal();
        // An empty reason means that no loader recorded a refusal, which is reported as an unknown
        // format.
        LogLoadFailure(fromMemory ? nullptr : fileName, reason[0] ? reason : "no image loader recognises the data");
        return -1;
    }
    // A header-only load ends here, before the steps that work on pixels. It fills destination
    // even when makeDib is set, and leaves dibInfo and dibBits unwritten.
    if (param->headerOnly) {
        *destination = image;
        return 0;
    }
    // Options run first so that the bitmap is made from mirrored and premultiplied pixels. Both
    // helpers free the image when they fail, so freeing it here would be a second free.
    if (ApplyLoadOptions(param, mirror, transparentColorOff, &image) != 0 ||
        (makeDib && MakeBitmapOutput(&image, dibInfo, dibBits) != 0)) {
        LogLoadFailure(fromMemory ? nullptr : fileName, GetImageDecodeRefusal());
        return -1;
    }
    // After a bitmap conversion the pixels have been freed or taken over by the bitmap, so the
    // image must not be handed out as well.
    if (!makeDib) *destination = image;
    return 0;
}

} // namespace

// Copies the function tables and the current settings by value. A caller can change the block for
// one load, and later changes to g_ImageLoadSettings do not affect a block already filled.
int InitImageLoadParams(IMAGE_LOAD_PARAM *param, int headerOnly) {
    param->headerOnly = headerOnly;
    param->fileFuncs = *GetFileSystemFuncs();
    param->fileStreamFuncs = *GetFileHandleStreamFuncs();
    param->memoryStreamFuncs = *GetMemoryStreamFuncs();
    param->premultiply = g_ImageLoadSettings.premultiply;
    param->transparentColorFlag = g_ImageLoadSettings.transparentColorFlag;
    param->transparentColor = g_ImageLoadSettings.transparentColor;
    return 0;
}

int RunImageLoaders(const IMAGE_LOAD_PARAM *param, IMAGE_STREAM *stream, BASEIMAGE *image) {
    auto offer = [&](const IMAGE_LOADER_FUNC *table) {
        for (; *table; ++table) {
            // A loader that gave up may have moved the stream or partly filled the image, so the
            // next one starts from offset 0 with a zeroed image.
            stream->funcs.Seek(stream->handle, 0, 0);
            std::memset(image, 0, sizeof *image);
            // Any result but 0 moves on to the next loader; a refusal does not end the search.
            if ((*table)(stream, image, param->headerOnly) == 0) return true;
        }
        return false;
    };
    std::memset(image, 0, sizeof *image);
    // The platform table is tried first while PlatformLoadersLast is 0 and last once it is 1, so
    // it is offered at most once per load.
    if (PlatformLoadersLast == 0 && offer(PlatformImageLoaders)) return 0;
    if (offer(DefaultImageLoaders)) return 0;
    if (PlatformLoadersLast == 1 && offer(PlatformImageLoaders)) return 0;
    // Clears what the last failed loader may have left, so the caller gets no stale pixel pointer.
    std::memset(image, 0, sizeof *image);
    return -1;
}

// For callers with a parameter block of their own, for example one set to headerOnly. A file that
// cannot be opened is logged.
int LoadBaseImageWithParams(const IMAGE_LOAD_PARAM *param, const char16_t *fileName, const void *memory,
                            int memorySize, int fromMemory, int makeDib, int mirror, int transparentColorOff,
                            BASEIMAGE *destination, MD_BITMAPINFO **dibInfo, void **dibBits) {
    return LoadImageData(param, fileName, memory, memorySize, fromMemory, makeDib, mirror, transparentColorOff,
                     destination, dibInfo, dibBits, false);
}

// Builds a fresh block for a full decode, so the global settings at the time of the call apply.
int LoadBaseImage(const char16_t *fileName, const void *memory, int memorySize, int fromMemory, int makeDib,
                  int mirror, int transparentColorOff, BASEIMAGE *destination, MD_BITMAPINFO **dibInfo,
                  void **dibBits) {
    IMAGE_LOAD_PARAM param;
    InitImageLoadParams(&param, 0);
    return LoadImageData(&param, fileName, memory, memorySize, fromMemory, makeDib, mirror, transparentColorOff,
                     destination, dibInfo, dibBits, false);
}

void *CreateDIBFromImage(const char16_t *fileName, const void *memory, int memorySize, int fromMemory, int mirrorFlag,
                         COLOR_FORMAT *wanted) {
    IMAGE_LOAD_PARAM param;
    InitImageLoadParams(&param, 0);
    BASEIMAGE unused{};
    MD_BITMAPINFO *info = nullptr;
    void *bits = nullptr;
    // Mirror is passed as 0 because mirrorFlag goes to CreateDIBGraph below; honouring it here too
    // would ask for two flips.
    if (LoadImageData(&param, fileName, memory, memorySize, fromMemory, 1, 0, 0, &unused, &info, &bits, false) != 0)
        return nullptr;
    void *section = CreateDIBGraph(info, bits, mirrorFlag, wanted);
    // The header and bits are only input to CreateDIBGraph and are freed whether or not it
    // produced a section.
    FreeLibMemory(info);
    FreeLibMemory(bits);
    return section;
}

void *CreateDIBFromImageFile(const char16_t *fileName, int mirrorFlag, COLOR_FORMAT *wanted) {
    return CreateDIBFromImage(fileName, nullptr, 0, 0, mirrorFlag, wanted);
}

// Returns 0 when both images loaded, 1 when only the main one did and -1 when the main one failed.
// An alpha failure never undoes the main image, so on 1 the caller still owns destination.
int LoadBaseImageWithAlphaFile(const IMAGE_LOAD_PARAM *param, const char16_t *fileName, const void *memory,
                               int memorySize, int fromMemory, const void *alphaMemory, int alphaMemorySize,
                               int alphaMode, BASEIMAGE *destination, BASEIMAGE *alphaDestination, int mirror,
                               int transparentColorOff) {
    if (LoadImageData(param, fileName, memory, memorySize, fromMemory, 0, mirror, transparentColorOff, destination,
                  nullptr, nullptr, false) != 0)
        return -1;
    if (!alphaDestination) return 1;
    if (alphaMode == 0) {
        // The name is needed even when the main image came from memory, because the companion's
        // name is derived from it.
        if (!fileName) return 1;
        char16_t alphaName[1536]; // 3,072 bytes
        MakeAlphaImageFileName(fileName, alphaName, sizeof alphaName);
        // The companion gets the same mirror value so that both images line up. It is optional, so
        // a failed open is not logged, though a damaged file is.
        return LoadImageData(param, alphaName, nullptr, 0, 0, 0, mirror, 0, alphaDestination, nullptr, nullptr, true) == 0
                   ? 0
                   : 1;
    }
    // Here the caller supplied the alpha data itself, so a failure to load it is logged.
    if (alphaMode == 1)
        return LoadImageData(param, nullptr, alphaMemory, alphaMemorySize, 1, 0, mirror, 0, alphaDestination, nullptr,
                         nullptr, false) == 0
                   ? 0
                   : 1;
    return 1;
}

// Puts _a before the last dot, or at the end when there is none: face.png becomes face_a.png and
// face becomes face_a.
int MakeAlphaImageFileName(const char16_t *source, char16_t *destination, size_t destinationBytes) {
    const size_t capacity = destinationBytes / sizeof(char16_t);
    // The size is in bytes and rounds down to whole characters. With no room for even the ending
    // 0, nothing is written.
    if (capacity == 0) return 0;
    if (!source) source = u"";
    size_t length = 0, dot = SIZE_MAX;
    for (; source[length]; ++length)
        if (source[length] == u'.') dot = length;
    const size_t stem = dot == SIZE_MAX ? length : dot;
    size_t out = 0;
    auto put = [&](char16_t c) {
        // Characters that do not fit are dropped, keeping one place for the 0: with room for 8,
        // face.png gives "face_a." and the result is still 0.
        if (out + 1 < capacity) destination[out++] = c;
    };
    for (size_t i = 0; i < stem; ++i) put(source[i]);
    put(u'_');
    put(u'a');
    for (size_t i = stem; i < length; ++i) put(source[i]);
    destination[out] = 0;
    return 0;
}

// Checks signatures only and decodes nothing, so 1 does not promise that a loader will succeed.
// Either pointer may be null, which skips its checks.
int IsImageFileSignature(const void *head, size_t headBytes, const void *tail, size_t tailBytes) {
    const uint8_t *h = static_cast<const uint8_t *>(head);
    auto startsWith = [&](const void *sign, size_t bytes) {
        // The length is tested before the compare, so a short head fails to match and is not read
        // past its end.
        return h && headBytes >= bytes && std::memcmp(h, sign, bytes) == 0;
    };
    static const uint8_t kJpeg[] = {0xFF, 0xD8, 0xFF};
    static const uint8_t kTiffLittle[] = {'I', 'I', 42, 0}, kTiffBig[] = {'M', 'M', 0, 42};
    if (startsWith(kPngSignature, 8) || startsWith(kJpeg, 3) || startsWith("BM", 2) || startsWith("GIF87a", 6) ||
        startsWith("GIF89a", 6) || startsWith(kTiffLittle, 4) || startsWith(kTiffBig, 4) || startsWith("DDS ", 4) ||
        startsWith("BGRA", 4) || startsWith("DBIM", 4))
        return 1;
    // An icon: reserved 0, type 1, at least one image.
    static const uint8_t kIcon[] = {0, 0, 1, 0};
    // Bytes 4 and 5 hold the image count. Only zero matters, so they are combined without regard
    // to byte order: 0 0 1 0 3 0 passes as an icon with three images.
    if (startsWith(kIcon, 4) && headBytes >= 6 && (h[4] | h[5]) != 0) return 1;
    // A version-2 TGA ends with its signature, a dot and a 0.
    static const char kTgaFooter[] = "TRUEVISION-XFILE.";
    const size_t footerBytes = sizeof kTgaFooter; // with its 0
    // The footer's 18 bytes are compared with the last 18 of tail, so tail must stop exactly at
    // the end of the file.
    return tail && tailBytes >= footerBytes &&
                   std::memcmp(static_cast<const uint8_t *>(tail) + tailBytes - footerBytes, kTgaFooter, footerBytes) == 0
               ? 1
               : 0;
}
