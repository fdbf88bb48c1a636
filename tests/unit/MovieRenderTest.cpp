// The movie renderer on the filter graph's own table: a test source connected with each of the
// eleven formats sends frames packed from RGB pictures by the project's packer, and the renderer's
// frame buffer and planes give the pictures back.
#include "unit/FilterRendererTestParts.h"

#include "MdImageLayer.h"
#include "MdMovieRender.h"
#include "VideoFramePacker.h"
#include "unit/MovieRenderTestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

using zvtools::MovieRgb;
using zvtools::PackVideoFrame;
using zvtools::VideoLayout;
using namespace movierendertest;

namespace {

// Checks how the movie renderer stores a video type, takes samples and lays out its frame buffer
// and planes. Store and Accept hand it a type directly, without a filter graph; the tests that
// stream connect a RendererRig instead, call Run and then send bytes. The shader model query, set
// before a type is stored, decides the path: at 0 each frame is converted into the frame buffer,
// at 200 a YUV frame goes into the planes. Expected pictures come from CellPicture, and results
// are read from the renderer's own frame record.
MD_HRESULT Store(MD_CMovieRender *renderer, const TestTypeSpec &spec) {
    TestType type(spec);
    return renderer->StoreVideoFormat(&type.type);
}
MD_HRESULT Accept(MD_CMovieRender *renderer, const TestTypeSpec &spec) {
    TestType type(spec);
    return renderer->AcceptVideoFormat(&type.type);
}

int ShaderModel0() { return 0; }
// Reports shader model 2.0, at which the renderer also makes Y and U/V planes for the YUV layouts;
// the RGB layouts get none even then.
int ShaderModel200() { return 200; }

class MovieRender : public ::testing::Test {
protected:
    void SetUp() override { InitBaseImageLayer(); }
};

// Runs 11 layouts, 2 sizes and 2 row orders, 44 cases, each on a new renderer. The tolerance of 3
// leaves room for the rounding of the YUV conversions and of 6-bit green.
TEST_F(MovieRender, ElevenFormatsComeBackWithinThreePerChannel) {
    for (int layout = 0; layout < zvtools::kVideoLayoutCount; ++layout) {
        // 8 x 4 divides evenly into every chroma cell, while 7 x 5 leaves cut cells at the edges
        // and padded rows: 7 RGB24 pixels take 21 bytes, rounded up to 24.
        for (const auto &size : {std::pair<int, int>{8, 4}, {7, 5}}) {
            for (const bool bottomUp : {false, true}) {
                SCOPED_TRACE(testing::Message() << "layout " << layout << ", " << size.first << " x " << size.second
                                                << (bottomUp ? ", bottom-up" : ", top-down"));
                const int width = size.first, height = size.second;
                const std::vector<MovieRgb> picture = CellPicture(width, height, layout);
                const bool yuv = IsMovieRenderYuv(layout);
                // The YUV layouts are always top row first, whatever the sign of the height.
                const std::vector<uint8_t> frame =
                    PackVideoFrame(VideoLayout(layout), picture, width, height, bottomUp && !yuv, kColours);
                MD_CMovieRender renderer(nullptr, nullptr);
                renderer.SetShaderModelQuery(ShaderModel0);
                // A bottom-up case passes a positive height for YUV too, though its frame was
                // packed top row first, so a renderer that obeyed the sign there would return the
                // picture upside down.
                RendererRig rig(&renderer, 2, 4096,
                                VideoType(VideoLayout(layout), width, bottomUp ? height : -height));
                ASSERT_EQ(rig.connected, MD_S_OK);
                const MOVIE_RENDER_FRAME &f = renderer.Frame();
                EXPECT_EQ(f.formatIndex, layout);
                EXPECT_EQ(f.frameBuffer, nullptr) << "nothing made before the first frame";
                EXPECT_EQ(renderer.FrameBytes(), frame.size());
                ASSERT_EQ(renderer.Run(0), MD_S_OK);
                ASSERT_EQ(rig.SendBytes(frame), MD_S_OK);
                ASSERT_NE(f.frameBuffer, nullptr);
                EXPECT_EQ(f.planeBuffer, nullptr) << "no planes below shader model 2.0";
                EXPECT_EQ(f.newFrame, 1);
                EXPECT_EQ(f.bottomUp, bottomUp && !yuv ? 1 : 0);
                EXPECT_LE(FrameError(f, picture), 3);
                // Below shader model 2.0 every frame is converted into the frame buffer.
                const std::vector<MovieRgb> next = CellPicture(width, height, layout + 3);
                // The shift by 3 gives every cell another colour than before, so a frame buffer
                // still holding the first picture would exceed the tolerance.
                ASSERT_EQ(rig.SendBytes(PackVideoFrame(VideoLayout(layout), next, width, height, bottomUp && !yuv,
                                                       kColours)),
                          MD_S_OK);
                EXPECT_LE(FrameError(f, next), 3);
            }
        }
    }
}

TEST_F(MovieRender, PitchesAndPlaneSizes) {
    const struct {
        VideoLayout layout;
        int width, height;
        // RGB rows are padded to a multiple of 4 bytes, so 5 pixels take 15 bytes in RGB24 and get
        // 16. YUV layouts convert to 4 bytes a pixel: 7 x 4 = 28. Chroma sizes round down, 7 / 2 =
        // 3 and for NV11 7 / 4 = 1, and a U/V pair takes 2 bytes, hence pitches 6 and 2.
        int framePitch, uvWidth, uvHeight, uvPitch;
    } cases[] = {
        {VideoLayout::RGB24, 5, 3, 16, 0, 0, 0},  {VideoLayout::RGB32, 5, 3, 20, 0, 0, 0},
        {VideoLayout::RGB565, 5, 3, 12, 0, 0, 0}, {VideoLayout::RGB555, 5, 3, 12, 0, 0, 0},
        {VideoLayout::RGB8, 5, 3, 8, 0, 0, 0},    {VideoLayout::YV12, 7, 5, 28, 3, 2, 6},
        {VideoLayout::NV12, 7, 5, 28, 3, 2, 6},   {VideoLayout::YUY2, 7, 5, 28, 3, 5, 6},
        {VideoLayout::UYVY, 7, 5, 28, 3, 5, 6},   {VideoLayout::YVYU, 7, 5, 28, 3, 5, 6},
        {VideoLayout::NV11, 7, 5, 28, 1, 5, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "layout " << int(c.layout));
        MD_CMovieRender renderer(nullptr, nullptr);
        renderer.SetShaderModelQuery(ShaderModel200);
        ASSERT_EQ(Store(&renderer, VideoType(c.layout, c.width, -c.height)), MD_S_OK);
        const MOVIE_RENDER_FRAME &f = renderer.Frame();
        EXPECT_EQ(f.framePitch, c.framePitch);
        EXPECT_EQ(f.frameHeight, c.height);
        if (IsMovieRenderYuv(int(c.layout))) {
            EXPECT_EQ(f.yWidth, c.width);
            EXPECT_EQ(f.yPitch, c.width);
            EXPECT_EQ(f.uvWidth, c.uvWidth);
            EXPECT_EQ(f.uvHeight, c.uvHeight);
            EXPECT_EQ(f.uvPitch, c.uvPitch);
        }
        // A second format makes the buffers at once.
        ASSERT_EQ(Store(&renderer, VideoType(c.layout, c.width, -c.height)), MD_S_OK);
        EXPECT_NE(f.frameBuffer, nullptr);
        EXPECT_EQ(f.planeBuffer != nullptr, IsMovieRenderYuv(int(c.layout)));
        EXPECT_EQ(f.newFrame, 0);
    }
}

// At shader model 2.0 only the first frame is converted into the frame buffer; later ones go to
// the planes alone. Sending two pictures tells the two stores apart.
TEST_F(MovieRender, PlanesFollowEveryFrameWhileTheFrameBufferKeepsTheFirst) {
    for (const VideoLayout layout : {VideoLayout::YV12, VideoLayout::NV12, VideoLayout::YUY2, VideoLayout::UYVY,
                                     VideoLayout::YVYU, VideoLayout::NV11}) {
        SCOPED_TRACE(testing::Message() << "layout " << int(layout));
        const int width = 7, height = 5;
        MD_CMovieRender renderer(nullptr, nullptr);
        renderer.SetShaderModelQuery(ShaderModel200);
        RendererRig rig(&renderer, 2, 4096, VideoType(layout, width, -height));
        ASSERT_EQ(rig.connected, MD_S_OK);
        ASSERT_EQ(renderer.Run(0), MD_S_OK);
        MOVIE_RENDER_FRAME &f = renderer.Frame();
        const std::vector<MovieRgb> first = CellPicture(width, height, 0), second = CellPicture(width, height, 5);
        for (const auto *picture : {&first, &second}) {
            const std::vector<uint8_t> frame = PackVideoFrame(layout, *picture, width, height);
            // Nothing in this test takes the frame, so the mark is cleared by hand to show that
            // the next sample sets it again.
            f.newFrame = 0;
            ASSERT_EQ(rig.SendBytes(frame), MD_S_OK);
            EXPECT_EQ(f.newFrame, 1);
            ASSERT_NE(f.planeBuffer, nullptr);
            // The chroma plane follows the luma rows in the same buffer: with 5 rows of 7 bytes it
            // starts at byte 35.
            ASSERT_EQ(f.uvPlane, f.planeBuffer + size_t(f.yHeight) * f.yPitch);
            // Each plane sample is the one the packer wrote for its pixel or chroma cell.
            const int cellW = layout == VideoLayout::NV11 ? 4 : 2;
            const int cellH = layout == VideoLayout::YV12 || layout == VideoLayout::NV12 ? 2 : 1;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    uint8_t luma, u, v;
                    // The expected values come from the packer's own conversion, so the planes
                    // must match exactly, with no tolerance.
                    zvtools::MovieRgbToYuv((*picture)[size_t(y) * width + x], &luma, &u, &v);
                    EXPECT_EQ(f.planeBuffer[size_t(y) * f.yPitch + x], luma);
                    // Each chroma cell is checked once, at its top left pixel, and cells cut by
                    // the edge are skipped: for YV12 x = 6 gives cell 3, outside uvWidth 3.
                    if (x / cellW < f.uvWidth && y / cellH < f.uvHeight && x % cellW == 0 && y % cellH == 0) {
                        // U and V lie side by side whatever the sample's own order. For YV12,
                        // pixel (4, 2) is found at 1 * 6 + 2 * 2 = byte 10 of the plane.
                        const uint8_t *pair = f.uvPlane + size_t(y / cellH) * f.uvPitch + size_t(x / cellW) * 2;
                        EXPECT_EQ(pair[0], u) << x << "," << y;
                        EXPECT_EQ(pair[1], v) << x << "," << y;
                    }
                }
            }
            EXPECT_LE(FrameError(f, first), 3) << "the frame buffer keeps the first frame";
        }
    }
}

TEST_F(MovieRender, AcceptsVideoInfoOfTheElevenFormatsOnly) {
    MD_CMovieRender renderer(nullptr, nullptr);
    EXPECT_EQ(renderer.AcceptVideoFormat(nullptr), MD_E_POINTER);
    const struct {
        TestTypeSpec spec;
        // The result of AcceptVideoFormat: a wrong major type or subtype is MD_E_FAIL, a wrong
        // format type or unusable header MD_E_INVALIDARG. A block of exactly
        // VIDEOINFO_HEADER_BYTES will do even for RGB8; one byte less is refused.
        MD_HRESULT result;
    } cases[] = {
        {VideoType(VideoLayout::YV12, 8, 4), MD_S_OK},
        {VideoType(VideoLayout::RGB8, 8, -4, VIDEOINFO_HEADER_BYTES), MD_S_OK},
        {TestTypeSpec(MD_MEDIATYPE_Video, MovieRenderSubtypes[2], TestGuid(3), VideoType(VideoLayout::YV12, 8, 4).block),
         MD_E_INVALIDARG},
        {TestTypeSpec(MD_MEDIATYPE_Audio, MovieRenderSubtypes[2], MD_FORMAT_VideoInfo,
                      VideoType(VideoLayout::YV12, 8, 4).block),
         MD_E_FAIL},
        {TestTypeSpec(MD_MEDIATYPE_Video, TestGuid(9), MD_FORMAT_VideoInfo, VideoType(VideoLayout::YV12, 8, 4).block),
         MD_E_FAIL},
        // Headers the renderer cannot size a frame from.
        {VideoType(VideoLayout::YV12, 8, 4, VIDEOINFO_HEADER_BYTES - 1), MD_E_INVALIDARG},
        {VideoType(VideoLayout::YV12, 0, 4), MD_E_INVALIDARG},
        {VideoType(VideoLayout::YV12, 8, 0), MD_E_INVALIDARG},
        {VideoType(VideoLayout::RGB32, MOVIE_RENDER_MAX_SIDE + 1, 4), MD_E_INVALIDARG},
        {VideoType(VideoLayout::RGB32, 8, -MOVIE_RENDER_MAX_SIDE - 1), MD_E_INVALIDARG},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(Accept(&renderer, cases[i].spec), cases[i].result) << "case " << i;
        if (cases[i].result != MD_S_OK) {
            // Storing checks the type again by itself and reports each refusal as MD_E_INVALIDARG,
            // also where the check alone gave MD_E_FAIL.
            EXPECT_EQ(Store(&renderer, cases[i].spec), MD_E_INVALIDARG) << "case " << i;
        }
    }
    // Checking another type while frames stream leaves the stored format's layout alone.
    ASSERT_EQ(Store(&renderer, VideoType(VideoLayout::NV12, 8, 4)), MD_S_OK);
    EXPECT_EQ(Accept(&renderer, VideoType(VideoLayout::RGB24, 8, 4)), MD_S_OK);
    EXPECT_EQ(renderer.Frame().formatIndex, MOVIE_RENDER_NV12);
}

// A sample smaller than the frame is no streaming error: the send succeeds, but no new frame is
// marked.
TEST_F(MovieRender, ShortSamplesAreDroppedUnread) {
    for (const VideoLayout layout : {VideoLayout::RGB24, VideoLayout::YV12, VideoLayout::NV11, VideoLayout::YUY2}) {
        SCOPED_TRACE(testing::Message() << "layout " << int(layout));
        MD_CMovieRender renderer(nullptr, nullptr);
        renderer.SetShaderModelQuery(ShaderModel200);
        RendererRig rig(&renderer, 2, 4096, VideoType(layout, 7, -5));
        ASSERT_EQ(rig.connected, MD_S_OK);
        ASSERT_EQ(renderer.Run(0), MD_S_OK);
        std::vector<uint8_t> frame = PackVideoFrame(layout, CellPicture(7, 5, 1), 7, 5, false, kColours);
        frame.pop_back();
        ASSERT_EQ(rig.SendBytes(frame), MD_S_OK);
        EXPECT_EQ(renderer.Frame().newFrame, 0);
        EXPECT_EQ(rig.SendBytes({}), MD_S_OK);
        EXPECT_EQ(renderer.Frame().newFrame, 0);
    }
}

} // namespace
