// The movie renderer's frame writing and the YUV frame conversions over random formats, sizes,
// heights of either sign and sample lengths: a sample shorter than its frame is dropped, a whole one
// is written, and nothing reads past the sample (each lies in a heap block of exactly its length)
// or writes past the renderer's buffers. The conversions into images of random sizes refuse images
// smaller than the frame.
#include "ImageFuzz.h"

#include "MdBaseImage.h"
#include "MdImageLayer.h"
#include "MdMediaSample.h"
#include "MdMovieRender.h"
#include "MdYuvFrame.h"

#include <cstring>
#include <vector>

using namespace image_fuzz;

namespace {

int NoShaders() { return 0; }
int Shaders() { return 300; }

// A type of the layout and size, its colour table taken from the input.
std::vector<uint8_t> VideoInfo(Reader &r, int32_t width, int32_t height) {
    std::vector<uint8_t> block(VIDEOINFO_COLOUR_TABLE + (r.U8() & 1 ? 1024 : r.U8() * 4));
    for (uint8_t &b : block) b = uint8_t(r.U8());
    std::memcpy(block.data() + VIDEOINFO_WIDTH, &width, 4);
    std::memcpy(block.data() + VIDEOINFO_HEIGHT, &height, 4);
    return block;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool tables = (InitBaseImageLayer(), true);
    (void)tables;
    Reader r{data, size};
    const int layout = int(r.U8() % MOVIE_RENDER_FORMAT_COUNT);
    const int32_t width = int32_t(r.U8() % 41);
    const int32_t height = int32_t(r.U8() % 41) * (r.U8() & 1 ? -1 : 1);
    MD_CMovieRender renderer(nullptr, nullptr);
    renderer.SetShaderModelQuery(r.U8() & 1 ? Shaders : NoShaders);
    std::vector<uint8_t> block = VideoInfo(r, width, height);
    MD_AM_MEDIA_TYPE type{};
    type.majortype = MD_MEDIATYPE_Video;
    type.subtype = MovieRenderSubtypes[layout];
    type.formattype = MD_FORMAT_VideoInfo;
    type.cbFormat = uint32_t(block.size());
    type.pbFormat = block.data();
    const bool accepted = renderer.AcceptVideoFormat(&type) == MD_S_OK;
    if (accepted != (width > 0 && height != 0)) std::abort();
    if (renderer.StoreVideoFormat(&type) != (accepted ? MD_S_OK : MD_E_INVALIDARG)) std::abort();
    const size_t frameBytes = renderer.FrameBytes();
    for (int frame = 0; frame < 3 && r.n; ++frame) {
        // A length near the frame's: short by up to 128 bytes, whole, or longer.
        const int delta = int(int8_t(r.U8()));
        const int64_t length = int64_t(frameBytes) + delta;
        if (length < 0 || length > (1 << 20)) continue;
        std::vector<uint8_t> bytes(size_t(length) + (length == 0));
        for (uint8_t &b : bytes) b = uint8_t(r.U8());
        MD_CMediaSample sample(nullptr, bytes.data(), int32_t(length));
        sample.SetActualDataLength(int32_t(length));
        renderer.Frame().newFrame = 0;
        renderer.ConvertVideoFrame(&sample);
        const bool whole = accepted && size_t(length) >= frameBytes;
        if (renderer.Frame().newFrame != (whole ? 1 : 0)) std::abort();
    }
    // The conversions straight into an image of a random size.
    if (IsMovieRenderYuv(layout) && accepted) {
        const YUV_FRAME_FORMAT yuv = YUV_FRAME_FORMAT(layout - MOVIE_RENDER_YV12);
        const int h = height < 0 ? -height : height;
        std::vector<uint8_t> bytes(YuvFrameBytes(yuv, width, h));
        for (uint8_t &b : bytes) b = uint8_t(r.U8());
        BASEIMAGE image{};
        if (AllocBaseImageXRGB32(int(r.U8() % 41) + 1, int(r.U8() % 41) + 1, &image) != 0) return 0;
        const bool fits = image.width >= width && image.height >= h;
        if ((YuvFrameToXrgb(yuv, bytes.data(), width, h, &image) == 0) != fits) std::abort();
        FreeBaseImagePixels(&image);
    }
    return 0;
}
