// The movie renderer: formats, buffers and the writing of each drawn frame.
#include "MdMovieRender.h"

#include "MdBaseImage.h"
#include "MdGfx.h"
#include "MdMemory.h"
#include "MdYuvFrame.h"

#include <cstring>
#include <new>

// Takes uncompressed video samples in one of eleven formats and turns them into a top-row-first
// frame buffer and, for YUV with shader support, a Y plane and an interleaved U/V plane. A type is
// checked first, then stored, which fixes the sizes and drops the old buffers; each sample then
// makes whatever buffer is absent and writes into it. Storing and converting both hold frameLock_,
// the lock under which a reader takes the frame and clears newFrame. This table's order must
// follow MOVIE_RENDER_FORMAT, because the index of a match becomes the format index.
const MD_GUID MovieRenderSubtypes[MOVIE_RENDER_FORMAT_COUNT] = {
    {0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}}, // RGB24
    {0xE436EB7E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}}, // RGB32
    {0x32315659, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}, // YV12
    {0x3231564E, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}, // NV12
    {0x32595559, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}, // YUY2
    {0x59565955, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}, // UYVY
    {0x55595659, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}, // YVYU
    {0x3131564E, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}, // NV11
    {0xE436EB7B, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}}, // RGB565
    {0xE436EB7C, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}}, // RGB555
    {0xE436EB7A, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}}, // RGB8
};

namespace {

// Copies the bytes instead of casting the pointer, since a format block promises no alignment.
int32_t ReadInt32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return int32_t(v);
}

YUV_FRAME_FORMAT YuvFormatOf(int32_t formatIndex) {
    // Relies on YUV_FRAME_FORMAT listing its formats in the same order as MOVIE_RENDER_YV12 to
    // MOVIE_RENDER_NV11: YV12 gives 0 and NV11 gives 5. Call it for a YUV index only.
    return YUV_FRAME_FORMAT(formatIndex - MOVIE_RENDER_YV12);
}

// Bytes a row of an RGB format, rounded up to 4 as bitmaps are.
int32_t RgbPitch(int32_t formatIndex, int32_t width) {
    switch (formatIndex) {
    case MOVIE_RENDER_RGB24:
        // A width of 5 has 15 bytes of pixels, and (15 + 3) & ~3 gives a pitch of 16.
        return (width * 3 + 3) & ~3;
    case MOVIE_RENDER_RGB32:
        return width * 4;
    case MOVIE_RENDER_RGB565:
    case MOVIE_RENDER_RGB555:
        return (width * 2 + 3) & ~3;
    default:
        // RGB8 has one byte a pixel, so a width of 5 gives a pitch of 8.
        return (width + 3) & ~3;
    }
}

void *AllocFrameMemory(size_t bytes) { return AllocLibMemory(bytes, __FILE__, __LINE__); }

// The format index of an accepted type.
MD_HRESULT MatchVideoFormat(const MD_AM_MEDIA_TYPE *type, int32_t *formatIndex) {
    if (!type) return MD_E_POINTER;
    // The format type is tested before the major type, so a type wrong in both gives
    // MD_E_INVALIDARG. *formatIndex is written only on success.
    if (type->formattype != MD_FORMAT_VideoInfo) return MD_E_INVALIDARG;
    if (type->majortype != MD_MEDIATYPE_Video) return MD_E_FAIL;
    for (int32_t index = 0; index < MOVIE_RENDER_FORMAT_COUNT; ++index) {
        if (type->subtype != MovieRenderSubtypes[index]) continue;
        // Must come before the reads below, which take the width and height from inside the
        // header.
        if (!type->pbFormat || type->cbFormat < VIDEOINFO_HEADER_BYTES) return MD_E_INVALIDARG;
        const int32_t width = ReadInt32(type->pbFormat + VIDEOINFO_WIDTH);
        const int32_t height = ReadInt32(type->pbFormat + VIDEOINFO_HEIGHT);
        // A negative height means rows stored from the top down, so only 0 is refused outright.
        // The lower bound also keeps the later negation of the height from overflowing.
        if (width < 1 || width > MOVIE_RENDER_MAX_SIDE || height == 0 || height < -MOVIE_RENDER_MAX_SIDE ||
            height > MOVIE_RENDER_MAX_SIDE)
            return MD_E_INVALIDARG;
        *formatIndex = index;
        return MD_S_OK;
    }
    return MD_E_FAIL;
}

} // namespace

// Keeps the query and not its answer, so the shader model is asked for each time a YUV format is
// stored.
MD_CMovieRender::MD_CMovieRender(MD_IUnknown *outer, MD_HRESULT *result)
    : MD_CBaseVideoRenderer(MD_CLSID_MovieRenderer, nullptr, outer, result), shaderModel_(GetShaderModelVersion) {}

MD_CMovieRender::~MD_CMovieRender() { FreeBuffers(); }

MD_CMovieRender *CreateMovieRenderer(MD_IUnknown *outer, MD_HRESULT *result) {
    MD_CMovieRender *renderer = new (std::nothrow) MD_CMovieRender(outer, result);
    if (!renderer && result) *result = MD_E_OUTOFMEMORY;
    return renderer;
}

// The destructor calls this without the lock, so nothing may use the frame by then;
// StoreVideoFormat calls it with the lock held.
void MD_CMovieRender::FreeBuffers() {
    if (frame_.frameBuffer) FreeLibMemory(frame_.frameBuffer);
    if (frame_.planeBuffer) FreeLibMemory(frame_.planeBuffer);
    // uvPlane points into planeBuffer, so it is cleared but never freed by itself. The nulls are
    // what make EnsureFrameBuffers allocate again.
    frame_.frameBuffer = frame_.planeBuffer = frame_.uvPlane = nullptr;
    if (xrgbImage_) {
        // The pixels are a separate allocation and must go before the record that points to them.
        FreeBaseImagePixels(xrgbImage_);
        delete xrgbImage_;
        xrgbImage_ = nullptr;
    }
}

MD_HRESULT MD_CMovieRender::AcceptVideoFormat(const MD_AM_MEDIA_TYPE *type) {
    return MatchVideoFormat(type, &acceptedIndex_);
}

MD_HRESULT MD_CMovieRender::StoreVideoFormat(const MD_AM_MEDIA_TYPE *type) {
    // The pin stores only a type this renderer accepted; one of another subtype or with a bad
    // header (a sample's own type) leaves the format as it was.
    int32_t formatIndex = 0;
    if (MatchVideoFormat(type, &formatIndex) != MD_S_OK) return MD_E_INVALIDARG;
    // Held to the end of the method, so that a reader under FrameLock() can't see new sizes beside
    // old buffers.
    ScopedLock hold(&frameLock_);
    MOVIE_RENDER_FRAME &f = frame_;
    f.formatIndex = formatIndex;
    const int32_t height = ReadInt32(type->pbFormat + VIDEOINFO_HEIGHT);
    f.frameWidth = ReadInt32(type->pbFormat + VIDEOINFO_WIDTH);
    f.frameHeight = height < 0 ? -height : height;
    f.bottomUp = height < 0 ? 0 : 1;
    std::memcpy(&f.frameTime100ns, type->pbFormat + VIDEOINFO_AVG_TIME_PER_FRAME, 8);
    if (f.frameTime100ns < 0) f.frameTime100ns = 0;
    // EnsureFrameBuffers allocates only where a pointer is null. Without this, a larger format
    // would be written into buffers of the previous size.
    FreeBuffers();
    if (IsMovieRenderYuv(f.formatIndex)) {
        const YUV_FRAME_FORMAT yuv = YuvFormatOf(f.formatIndex);
        // The sign of the height counts for RGB only; YUV rows are taken as running from the top
        // down.
        f.bottomUp = 0;
        convertToXrgb_ = true;
        f.framePitch = f.frameWidth * 4;
        noShaderPlanes_ = shaderModel_() < 200;
        f.yWidth = f.yPitch = f.frameWidth;
        f.yHeight = f.frameHeight;
        YuvFramePlaneSize(yuv, f.frameWidth, f.frameHeight, &f.uvWidth, &f.uvHeight);
        // Each chroma position holds a U and a V byte, so a uvWidth of 320 gives a pitch of 640.
        f.uvPitch = f.uvWidth * 2;
        frameBytes_ = YuvFrameBytes(yuv, f.frameWidth, f.frameHeight);
    } else {
        f.framePitch = RgbPitch(f.formatIndex, f.frameWidth);
        frameBytes_ = size_t(f.framePitch) * size_t(f.frameHeight);
        if (f.formatIndex == MOVIE_RENDER_RGB8) {
            std::memset(f.palette, 0, sizeof(f.palette));
            // Can't wrap below 0, as MatchVideoFormat has required the 88 header bytes. With
            // cbFormat 152, 64 bytes are present: 16 colours are copied and the other 240 stay
            // zero.
            const uint32_t present = type->cbFormat - VIDEOINFO_COLOUR_TABLE;
            std::memcpy(f.palette, type->pbFormat + VIDEOINFO_COLOUR_TABLE,
                        present < sizeof(f.palette) ? present : sizeof(f.palette));
        }
    }
    // Does nothing for the first format, because formatStored_ is still false here.
    EnsureFrameBuffers();
    // Withdraws a frame of the old format that has not been read yet, since its pixels went with
    // the old buffers.
    f.newFrame = 0;
    // The first frame of the new format fills the new frame buffer, planes or not.
    frameBufferFilled_ = false;
    formatStored_ = true;
    return MD_S_OK;
}

size_t MD_CMovieRender::FrameBytes() const { return frameBytes_; }

// Makes only what is absent, with frameLock_ held by the caller. It runs for each sample too, so
// an allocation that failed is tried again at the next frame.
void MD_CMovieRender::EnsureFrameBuffers() {
    if (!formatStored_) return;
    MOVIE_RENDER_FRAME &f = frame_;
    if (convertToXrgb_ && !xrgbImage_) {
        xrgbImage_ = new (std::nothrow) BASEIMAGE{};
        // On failure the record is deleted as well, so that a non-null xrgbImage_ always has
        // pixels.
        if (xrgbImage_ && AllocBaseImageXRGB32(f.frameWidth, f.frameHeight, xrgbImage_) != 0) {
            delete xrgbImage_;
            xrgbImage_ = nullptr;
        }
    }
    if (!f.frameBuffer) f.frameBuffer = static_cast<uint8_t *>(AllocFrameMemory(size_t(f.framePitch) * f.frameHeight));
    if (!f.planeBuffer && !noShaderPlanes_ && IsMovieRenderYuv(f.formatIndex)) {
        const size_t yBytes = size_t(f.yHeight) * size_t(f.yPitch);
        // One block holds both planes. For 640 by 480 the Y plane takes 307200 bytes, and uvPlane
        // starts at that offset.
        f.planeBuffer = static_cast<uint8_t *>(AllocFrameMemory(yBytes + size_t(f.uvHeight) * size_t(f.uvPitch)));
        f.uvPlane = f.planeBuffer ? f.planeBuffer + yBytes : nullptr;
    }
}

MD_HRESULT MD_CMovieRender::ConvertVideoFrame(MD_IMediaSample *sample) {
    if (!sample) return MD_E_POINTER;
    ScopedLock hold(&frameLock_);
    if (!formatStored_) return MD_S_OK;
    EnsureFrameBuffers();
    uint8_t *data = nullptr;
    const int32_t length = sample->GetActualDataLength();
    // Dropping a sample still returns MD_S_OK and leaves the previous frame and newFrame as they
    // were. The length test guards the copies below, which read a whole frame: RGB24 of 5 by 2
    // needs 32 bytes, so a sample of 31 is dropped.
    if (MdFailed(sample->GetPointer(&data)) || !data || length < 0 || size_t(length) < frameBytes_) return MD_S_OK;
    MOVIE_RENDER_FRAME &f = frame_;
    const bool yuv = IsMovieRenderYuv(f.formatIndex);
    // Without planes every frame is written here; with planes only the first is. If the plane
    // allocation failed, planeBuffer is null and the frames keep coming through the frame buffer.
    if (f.frameBuffer && (!f.planeBuffer || !frameBufferFilled_)) {
        const uint8_t *source = data;
        bool converted = true;
        if (convertToXrgb_) {
            // A missing image or a failed conversion skips the copy and leaves frameBufferFilled_
            // unset, so the next sample tries again.
            converted = xrgbImage_ &&
                        YuvFrameToXrgb(YuvFormatOf(f.formatIndex), data, f.frameWidth, f.frameHeight, xrgbImage_) == 0;
            source = converted ? static_cast<const uint8_t *>(xrgbImage_->pixels) : nullptr;
        }
        if (converted) {
            frameBufferFilled_ = true;
            const size_t pitch = size_t(f.framePitch);
            // Source row 0 is the bottom row of the picture: with 480 rows it is copied to row
            // 479, and row 479 to row 0. Whole pitches are copied, padding included.
            if (f.bottomUp) {
                for (int32_t row = 0; row < f.frameHeight; ++row)
                    std::memcpy(f.frameBuffer + size_t(f.frameHeight - 1 - row) * pitch, source + size_t(row) * pitch,
                                pitch);
            } else {
                std::memcpy(f.frameBuffer, source, pitch * size_t(f.frameHeight));
            }
            f.newFrame = 1;
        }
    }
    // Not an alternative to the branch above: the first frame of a format goes into both the frame
    // buffer and the planes.
    if (f.planeBuffer && yuv) {
        YuvFrameToPlanes(YuvFormatOf(f.formatIndex), data, f.frameWidth, f.frameHeight, f.planeBuffer, f.uvPlane);
        f.newFrame = 1;
    }
    return MD_S_OK;
}
