// The platform loader on Windows: the Windows Imaging Component decodes the first frame of anything it
// knows (GIF, ICO, and the formats the layer reads itself) from the memory image.
#include "MdImageDecodeInternal.h"
#include "MdImageDecoders.h"
#include "MdImageLayer.h"

#include "Windows/MdWinAPI.h"

#include <wincodec.h>

namespace {

// Decodes the first frame of an in-memory image through the Windows Imaging Component, using the
// shared factory that GetWicImagingFactory returns. Data runs from the memory stream through a
// decoder to frame 0, then either straight into the pixel buffer or through a converter to 32-bit
// BGRA, as ChooseFormat decides. A failing step leaves a refusal text, and one cleanup path
// releases every object whatever the outcome. The size, pitch and pixels reach the image only
// after the copy has succeeded.
const char kWic[] = "WIC";

// The WIC pixel formats the image takes as they are.
const GUID kBgra32 = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x0F}};
const GUID kRgba32 = {0xF5C7AD2D, 0x6A8D, 0x43DD, {0xA7, 0xA8, 0xA2, 0x99, 0x35, 0x26, 0x1A, 0xE9}};
const GUID kBgr32 = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x0E}};
const GUID kRgb32 = {0xD98C6B95, 0x3EFE, 0x47D6, {0xBB, 0x25, 0xEB, 0x17, 0x48, 0xAB, 0x0C, 0xF1}};
const GUID kBgr24 = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x0C}};
const GUID kRgb24 = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x0D}};

// Accepts null and clears the pointer, so the cleanup can pass objects that were never created.
template <class T> void Release(T *&object) {
    if (object) object->Release();
    object = nullptr;
}

// The image's format for a WIC pixel format: true when the pixels are taken as they are, false when
// they go through a converter to 32-bit BGRA.
bool ChooseFormat(const GUID &wic, COLOR_FORMAT *f) {
    // WIC names channels in memory order, the layer from the highest bits down, so BGRA pairs with
    // ARGB32 and RGBA with ABGR32.
    if (wic == kBgra32) return InitColorDataARGB32(f), true;
    if (wic == kRgba32) return InitColorDataABGR32(f), true;
    if (wic == kBgr32) return InitColorDataXRGB32(f), true;
    // Red lies in the lowest byte and the fourth byte is unused, hence the explicit masks with no
    // alpha.
    if (wic == kRgb32) return InitColorDataFromMasks(f, 32, 0xFF, 0xFF00, 0xFF0000, 0), true;
    if (wic == kBgr24) return InitColorDataRGB24(f), true;
    if (wic == kRgb24) return InitColorDataBGR24(f), true;
    // The format describes the converter's output, so it is right for the image on this path too.
    InitColorDataARGB32(f);
    return false;
}

} // namespace

int DecodeImageWIC(IMAGE_STREAM *stream, BASEIMAGE *image, int) {
    IWICImagingFactory *factory = static_cast<IWICImagingFactory *>(GetWicImagingFactory());
    const MEMORY_STREAM *memory = ImageStreamMemory(stream);
    // InitializeFromMemory takes a DWORD length, so larger data is turned away before the cast
    // below.
    if (!factory || !memory || memory->size > MAXDWORD) return -1;
    IWICStream *wicStream = nullptr;
    IWICBitmapDecoder *decoder = nullptr;
    IWICBitmapFrameDecode *frame = nullptr;
    IWICFormatConverter *converter = nullptr;
    void *pixels = nullptr;
    const char *refusal = nullptr;
    UINT width = 0, height = 0;
    int64_t pitch = 0;
    // The chain stops at the first failure, because each call needs the object made by the one
    // before. The stream reads the caller's bytes in place, so they have to stay valid until it is
    // released.
    if (FAILED(factory->CreateStream(&wicStream)) ||
        FAILED(wicStream->InitializeFromMemory(const_cast<BYTE *>(memory->data), DWORD(memory->size))) ||
        FAILED(factory->CreateDecoderFromStream(wicStream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder))) {
        // No decoder knows the data.
        refusal = "";
    } else {
        WICPixelFormatGUID format = {};
        if (FAILED(decoder->GetFrame(0, &frame)) || FAILED(frame->GetSize(&width, &height)) ||
            FAILED(frame->GetPixelFormat(&format))) {
            refusal = "the first frame does not read";
        } else {
            // Has to run before the pitch is computed, which reads bytesPerPixel. It writes to the
            // image directly, so the colour format may have changed even when the decode is
            // refused later.
            const bool direct = ChooseFormat(format, &image->colorFormat);
            // Rows are packed without padding: 3 pixels of 4 bytes give a pitch of 12.
            pitch = int64_t(image->colorFormat.bytesPerPixel) * width;
            IWICBitmapSource *source = frame;
            BOOL convertible = FALSE;
            // The size is checked before a converter or any pixel memory is created.
            if (!ImagePixelsWithinLimit(width, height) || ImageBytes(pitch, height) < 0) {
                refusal = "the image is empty or larger than the layer loads";
            } else if (!direct && (FAILED(factory->CreateFormatConverter(&converter)) ||
                                   FAILED(converter->CanConvert(format, kBgra32, &convertible)) || !convertible ||
                                   FAILED(converter->Initialize(frame, kBgra32, WICBitmapDitherTypeErrorDiffusion, nullptr,
                                                                0.0, WICBitmapPaletteTypeMedianCut)))) {
                refusal = "the pixels cannot be converted to 32-bit BGRA";
            } else if (!(pixels = AllocImageBytes(pitch * height, __LINE__))) {
                refusal = "out of memory for the pixels";
            } else {
                // source only borrows the frame or the converter, so it is not released on its
                // own.
                if (converter) source = converter;
                // The null rectangle asks for the whole frame.
                if (FAILED(source->CopyPixels(nullptr, UINT(pitch), UINT(pitch * height), static_cast<BYTE *>(pixels))))
                    refusal = "the pixels do not decode";
            }
        }
    }
    Release(converter);
    Release(frame);
    Release(decoder);
    Release(wicStream);
    // pixels may already be allocated when the copy fails, so it is freed here. A refusal without
    // text returns -1 directly instead of going through RefuseImage.
    if (refusal) {
        if (pixels) FreeLibMemory(pixels);
        return refusal[0] ? RefuseImage(kWic, refusal) : -1;
    }
    image->width = int32_t(width);
    image->height = int32_t(height);
    image->pitch = int32_t(pitch);
    // From here the image holds the buffer, which this function no longer frees.
    image->pixels = pixels;
    image->mipCount = 0;
    image->faceCount = 0;
    return 0;
}
