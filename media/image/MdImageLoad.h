// Image loading: a file or a memory image becomes a base image by being offered to a fixed list of
// image loaders, one after another, until one accepts it; then the options of the load apply (a
// left-right mirror, premultiplied alpha or the transparent colour keyed out, a Windows bitmap).
// A second entry loads a companion alpha image beside the main one.
//
// Every load reads the whole file into memory first and hands the loaders an in-memory stream. A
// load that fails writes one line to the layer's log naming the file (or the memory image) and the
// reason the last loader that recognised the data gave for refusing it.
#pragma once

#include "MdBaseImageRecord.h"
#include "MdBitmapConvert.h"
#include "MdFile.h"
#include "MdImageStream.h"

#include <cstdint>

// The parameters of one load (InitImageLoadParams fills them from the layer's settings).
struct IMAGE_LOAD_PARAM {
    int32_t headerOnly;                   // non-zero: describe the image (format, size), read no pixels
    FILE_SYSTEM_FUNCS fileFuncs;          // copy of the current file-system table: named files open here
    STREAM_ACCESS_FUNCS fileStreamFuncs;  // copy of GetFileHandleStreamFuncs()
    STREAM_ACCESS_FUNCS memoryStreamFuncs; // copy of GetMemoryStreamFuncs(): every load reads through it
    int32_t premultiply;                  // non-zero: premultiplied alpha, or the transparent colour keyed out
    int32_t transparentColorFlag;         // 1: the transparent colour is in use
    int32_t transparentColor;             // 0x00RRGGBB
};

// The two null-terminated loader tables: the built-in decoders in their fixed order (BMP, JPEG, the
// fast PNG decoder, PNG through libpng, TGA, DDS, TIFF, the "BGRA" and "DBIM" dumps) and the
// platform's decoder (the Windows Imaging Component). Until the image layer's start-up has run
// (PlatformLoadersLast, MdImageLayer.h) the platform table goes first, afterwards last.
extern const IMAGE_LOADER_FUNC DefaultImageLoaders[];
extern const IMAGE_LOADER_FUNC PlatformImageLoaders[];

// The settings InitImageLoadParams copies. The premultiply default is off and nothing turns it on;
// the graphics front end sets the transparent-colour flag when it starts and the colour with its
// SetTransparentColor.
struct IMAGE_LOAD_SETTINGS {
    int32_t premultiply;
    int32_t transparentColorFlag;
    int32_t transparentColor; // 0x00RRGGBB
};
extern IMAGE_LOAD_SETTINGS g_ImageLoadSettings;

int InitImageLoadParams(IMAGE_LOAD_PARAM *param, int headerOnly);
// Offers the stream to the loaders (the image is cleared before each). 0 when one accepted, -1.
int RunImageLoaders(const IMAGE_LOAD_PARAM *param, IMAGE_STREAM *stream, BASEIMAGE *image);

// Loads a file (fromMemory 0; name in the wide format) or a memory image (fromMemory non-zero).
// mirror: 1 mirrors left to right (other values do not). transparentColorOff: with the premultiply
// setting, an image without alpha is not keyed by the transparent colour. With makeDib the image
// becomes a Windows bitmap whose header (*dibInfo) and bits (*dibBits) the caller owns (free both
// with FreeLibMemory) and the destination is not written; otherwise the destination receives the
// image and owns its pixels. 0, or -1 (nothing written, nothing left allocated).
int LoadBaseImageWithParams(const IMAGE_LOAD_PARAM *param, const char16_t *fileName, const void *memory,
                            int memorySize, int fromMemory, int makeDib, int mirror, int transparentColorOff,
                            BASEIMAGE *destination, MD_BITMAPINFO **dibInfo, void **dibBits);
// The same with the parameters of InitImageLoadParams (header-only 0).
int LoadBaseImage(const char16_t *fileName, const void *memory, int memorySize, int fromMemory, int makeDib,
                  int mirror, int transparentColorOff, BASEIMAGE *destination, MD_BITMAPINFO **dibInfo,
                  void **dibBits);

// A GDI DIB section (an HBITMAP) of an image file (fromMemory 0) or memory image (non-zero), loaded
// with the default image-load parameters as a DIB and made with CreateDIBGraph (mirror flag and
// wanted format passed on). Null when the load fails (and always without Windows).
void *CreateDIBFromImage(const char16_t *fileName, const void *memory, int memorySize, int fromMemory, int mirrorFlag,
                         COLOR_FORMAT *wanted);
void *CreateDIBFromImageFile(const char16_t *fileName, int mirrorFlag, COLOR_FORMAT *wanted);

// Loads the main image and then, when alphaDestination is given, its alpha image: alpha mode 0 the
// companion file (MakeAlphaImageFileName of the main name), mode 1 the alpha memory image. -1 when
// the main image fails; 0 when both loaded; 1 when the main image loaded without an alpha image (none
// asked for, the companion missing or unreadable, another mode). A missing companion file is not
// logged.
int LoadBaseImageWithAlphaFile(const IMAGE_LOAD_PARAM *param, const char16_t *fileName, const void *memory,
                               int memorySize, int fromMemory, const void *alphaMemory, int alphaMemorySize,
                               int alphaMode, BASEIMAGE *destination, BASEIMAGE *alphaDestination, int mirror,
                               int transparentColorOff);

// How many of a file's first and last bytes IsImageFileSignature reads.
inline constexpr size_t kImageSignatureHeadBytes = 16, kImageSignatureTailBytes = 26;
// 1 when the bytes announce an image format: the leading bytes of PNG, JPEG, BMP, GIF, TIFF (either
// byte order), DDS, an icon or the layer's "BGRA" and "DBIM" dumps, or the footer that ends a
// version-2 TGA. `head` holds the file's first bytes and `tail` its last (fewer for a short file).
// 0 otherwise: such a file (an older TGA among them) may be something else, a movie.
int IsImageFileSignature(const void *head, size_t headBytes, const void *tail, size_t tailBytes);

// The companion alpha image's name: "_a" before the last "." of the whole path (pic.png gives
// pic_a.png, pic gives pic_a, C:\My.Game\pic gives C:\My_a.Game\pic), cut to fit destinationBytes
// with its terminator. Returns 0.
int MakeAlphaImageFileName(const char16_t *source, char16_t *destination, size_t destinationBytes);
