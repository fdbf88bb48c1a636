// The movie renderer ("MovieRenderer"): the video renderer at the end of every system movie graph.
//
// The graph's decoders connect to it with one of eleven uncompressed formats. On the streaming
// thread each drawn frame is written into the renderer's buffers: the frame buffer, top row first
// (the frame in its own format for the RGB formats, converted into 32-bit XRGB for the YUV ones),
// and, for the YUV formats when the device has pixel shaders of model 2.0 or later, a Y plane with
// an interleaved U/V plane that the graph front end converts on the GPU. With planes the frame
// buffer keeps the first frame only, and later frames go only into the planes.
//
// The movie player reads the frame on the main thread under FrameLock(). The buffers are remade
// only by a new format (under the same lock) and freed only by the destructor, so a reader never
// meets freed or half-written memory. A sample shorter than its frame is dropped.
#pragma once

#include "MdBaseImageRecord.h"
#include "MdBaseRenderer.h"

#include <cstdint>

inline constexpr MD_GUID MD_CLSID_MovieRenderer = {
    0x71771540, 0x2017, 0x11CF, {0xAE, 0x26, 0x00, 0x20, 0xAF, 0xD7, 0x97, 0x67}};
inline constexpr MD_GUID MD_MEDIATYPE_Video = {
    0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr MD_GUID MD_FORMAT_VideoInfo = {
    0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

// The accepted formats; the value is the renderer's format index.
enum MOVIE_RENDER_FORMAT : int32_t {
    MOVIE_RENDER_RGB24 = 0,
    MOVIE_RENDER_RGB32 = 1,
    MOVIE_RENDER_YV12 = 2,
    MOVIE_RENDER_NV12 = 3,
    MOVIE_RENDER_YUY2 = 4,
    MOVIE_RENDER_UYVY = 5,
    MOVIE_RENDER_YVYU = 6,
    MOVIE_RENDER_NV11 = 7,
    MOVIE_RENDER_RGB565 = 8,
    MOVIE_RENDER_RGB555 = 9,
    MOVIE_RENDER_RGB8 = 10,
    MOVIE_RENDER_FORMAT_COUNT = 11
};
// The DirectShow subtype of each format index.
extern const MD_GUID MovieRenderSubtypes[MOVIE_RENDER_FORMAT_COUNT];
inline bool IsMovieRenderYuv(int32_t formatIndex) {
    return formatIndex >= MOVIE_RENDER_YV12 && formatIndex <= MOVIE_RENDER_NV11;
}

// Byte offsets in a VIDEOINFOHEADER format block: the frame time (100-ns units), the bitmap
// header's width, height and bit count,
// and the colour table of a VIDEOINFO that follows the bitmap header.
enum : uint32_t {
    VIDEOINFO_AVG_TIME_PER_FRAME = 40,
    VIDEOINFO_BITMAP_HEADER = 48,
    VIDEOINFO_WIDTH = VIDEOINFO_BITMAP_HEADER + 4,
    VIDEOINFO_HEIGHT = VIDEOINFO_BITMAP_HEADER + 8,
    VIDEOINFO_BIT_COUNT = VIDEOINFO_BITMAP_HEADER + 14,
    VIDEOINFO_HEADER_BYTES = VIDEOINFO_BITMAP_HEADER + 40,
    VIDEOINFO_COLOUR_TABLE = VIDEOINFO_HEADER_BYTES,
};
// The largest frame side the renderer takes.
inline constexpr int32_t MOVIE_RENDER_MAX_SIDE = 16384;

// What the movie player reads of the renderer (under FrameLock()).
struct MOVIE_RENDER_FRAME {
    int32_t formatIndex;
    uint32_t palette[256];  // RGB8: blue, green, red and a reserved byte each
    uint8_t *frameBuffer;   // frameHeight rows of framePitch bytes, top row first
    uint8_t *planeBuffer;   // the Y plane (yHeight rows of yPitch bytes), then the U/V plane
    uint8_t *uvPlane;       // uvHeight rows of uvPitch bytes
    int32_t newFrame;       // 1 after a frame was written; the player clears it
    int32_t bottomUp;       // the source rows run from the bottom up
    int32_t frameWidth, frameHeight, framePitch;
    int32_t yWidth, yHeight, yPitch;
    int32_t uvWidth, uvHeight, uvPitch;
    int64_t frameTime100ns; // the type's frame time, 0 when it gives none
};

class MD_CMovieRender final : public MD_CBaseVideoRenderer {
public:
    MD_CMovieRender(MD_IUnknown *outer, MD_HRESULT *result);
    // Frees the frame buffer, the planes and the XRGB image.
    ~MD_CMovieRender() override;

    // S_OK for FORMAT_VideoInfo video of the eleven subtypes with a whole bitmap header and a side
    // of 1..MOVIE_RENDER_MAX_SIDE; E_POINTER without a type, E_INVALIDARG for another format type
    // or a short or out-of-range header, E_FAIL otherwise. The frame's format index changes only
    // when a type is stored, so a type checked while frames stream cannot change their layout.
    MD_HRESULT AcceptVideoFormat(const MD_AM_MEDIA_TYPE *type) override;
    // Takes the frame size, pitches, plane sizes and palette of the type and remakes the buffers
    // (at once from the second format on; the first frame makes them the first time).
    MD_HRESULT StoreVideoFormat(const MD_AM_MEDIA_TYPE *type) override;
    // Writes the sample into the frame buffer and the planes; E_POINTER without a sample.
    MD_HRESULT ConvertVideoFrame(MD_IMediaSample *sample) override;

    MD_CCritSec *FrameLock() { return &frameLock_; }
    // The frame and its sizes; read and clear newFrame under FrameLock().
    MOVIE_RENDER_FRAME &Frame() { return frame_; }
    // The bytes a sample of the stored format must hold.
    size_t FrameBytes() const;

    // The shader model query (GetShaderModelVersion by default), for the tests.
    void SetShaderModelQuery(int (*query)()) { shaderModel_ = query; }

private:
    void EnsureFrameBuffers();
    void FreeBuffers();

    MD_CCritSec frameLock_;
    MOVIE_RENDER_FRAME frame_{};
    int (*shaderModel_)();
    bool formatStored_ = false;
    bool noShaderPlanes_ = false;
    bool frameBufferFilled_ = false;
    bool convertToXrgb_ = false;
    BASEIMAGE *xrgbImage_ = nullptr;
    size_t frameBytes_ = 0;
    int32_t acceptedIndex_ = 0;
};

// A new renderer with no format, or null (E_OUTOFMEMORY in *result) when memory runs out.
MD_CMovieRender *CreateMovieRenderer(MD_IUnknown *outer, MD_HRESULT *result);
