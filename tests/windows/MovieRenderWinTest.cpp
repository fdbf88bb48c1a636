// The movie renderer in the system's filter graph manager: a test source connected to it with each
// of the eleven formats sends frames packed from RGB pictures by the project's packer, and the
// renderer's frame buffer gives each picture back within 3 per channel.
#include <windows.h>
#include <dshow.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "MdImageLayer.h"
#include "MdMovieRender.h"
#include "VideoFramePacker.h"
#include "unit/FilterGraphTestFilters.h"

namespace {

const GUID kClsidFilterGraph = {0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID kIidGraphBuilder = {0x56A868A9, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID kIidMediaControl = {0x56A868B1, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

const std::vector<zvtools::MovieRgb> kColours = {{33, 66, 99},   {231, 33, 132}, {66, 198, 165}, {165, 99, 33},
                                                 {198, 231, 66}, {99, 132, 231}, {132, 165, 198}, {231, 231, 33}};

std::vector<zvtools::MovieRgb> CellPicture(int width, int height, int shift) {
    std::vector<zvtools::MovieRgb> pixels(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels[size_t(y) * width + x] = kColours[(x / 4 + 2 * (y / 2) + shift) % 8];
    return pixels;
}

std::vector<uint8_t> VideoInfo(int width, int height) {
    std::vector<uint8_t> block(VIDEOINFO_COLOUR_TABLE + 1024, 0);
    std::memcpy(block.data() + VIDEOINFO_BITMAP_HEADER, "\x28\0\0\0", 4);
    std::memcpy(block.data() + VIDEOINFO_WIDTH, &width, 4);
    std::memcpy(block.data() + VIDEOINFO_HEIGHT, &height, 4);
    for (size_t i = 0; i < kColours.size(); ++i) {
        uint8_t *e = block.data() + VIDEOINFO_COLOUR_TABLE + 4 * i;
        e[0] = kColours[i].b, e[1] = kColours[i].g, e[2] = kColours[i].r;
    }
    return block;
}

// The largest channel difference between the renderer's frame buffer and the picture.
int FrameError(const MOVIE_RENDER_FRAME &f, const std::vector<zvtools::MovieRgb> &pixels) {
    int worst = 0;
    for (int y = 0; y < f.frameHeight; ++y) {
        const uint8_t *row = f.frameBuffer + size_t(y) * f.framePitch;
        for (int x = 0; x < f.frameWidth; ++x) {
            int r, g, b;
            uint32_t w = 0;
            switch (f.formatIndex) {
            case MOVIE_RENDER_RGB24:
                r = row[x * 3 + 2], g = row[x * 3 + 1], b = row[x * 3];
                break;
            case MOVIE_RENDER_RGB565:
                w = row[x * 2] | row[x * 2 + 1] << 8;
                r = (w >> 11) << 3 | (w >> 13), g = (w >> 5 & 63) << 2 | (w >> 9 & 3), b = (w & 31) << 3 | (w >> 2 & 7);
                break;
            case MOVIE_RENDER_RGB555:
                w = row[x * 2] | row[x * 2 + 1] << 8;
                r = (w >> 10 & 31) << 3 | (w >> 12 & 7), g = (w >> 5 & 31) << 3 | (w >> 7 & 7),
                b = (w & 31) << 3 | (w >> 2 & 7);
                break;
            case MOVIE_RENDER_RGB8:
                r = f.palette[row[x]] >> 16 & 255, g = f.palette[row[x]] >> 8 & 255, b = f.palette[row[x]] & 255;
                break;
            default:
                r = row[x * 4 + 2], g = row[x * 4 + 1], b = row[x * 4];
                break;
            }
            const zvtools::MovieRgb want = pixels[size_t(y) * f.frameWidth + x];
            worst = std::max({worst, std::abs(r - want.r), std::abs(g - want.g), std::abs(b - want.b)});
        }
    }
    return worst;
}

class MovieRenderWin : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        InitBaseImageLayer();
    }
    void TearDown() override { CoUninitialize(); }
};

TEST_F(MovieRenderWin, ElevenFormatsThroughTheSystemsGraphManager) {
    for (int layout = 0; layout < zvtools::kVideoLayoutCount; ++layout) {
        SCOPED_TRACE(testing::Message() << "layout " << layout);
        const int width = 12, height = 6;
        const bool yuv = IsMovieRenderYuv(layout);
        IGraphBuilder *builder = nullptr;
        IMediaControl *control = nullptr;
        ASSERT_EQ(CoCreateInstance(kClsidFilterGraph, nullptr, CLSCTX_INPROC_SERVER, kIidGraphBuilder,
                                   reinterpret_cast<void **>(&builder)),
                  S_OK);
        ASSERT_EQ(builder->QueryInterface(kIidMediaControl, reinterpret_cast<void **>(&control)), S_OK);
        {
            TestFilter source;
            TestOutputPin *out = source.AddOutput(u"Out");
            out->script.proposed = {TestTypeSpec(MD_MEDIATYPE_Video, MovieRenderSubtypes[layout], MD_FORMAT_VideoInfo,
                                                 VideoInfo(width, yuv ? -height : height))};
            MD_HRESULT created = MD_E_FAIL;
            MD_CMovieRender *renderer = CreateMovieRenderer(nullptr, &created);
            ASSERT_NE(renderer, nullptr);
            renderer->SetShaderModelQuery([] { return 0; });
            ASSERT_EQ(builder->AddFilter(reinterpret_cast<IBaseFilter *>(source.FilterInterface()), L"Test Source"), S_OK);
            ASSERT_EQ(builder->AddFilter(reinterpret_cast<IBaseFilter *>(renderer->FilterInterface()), L"MovieRenderer"),
                      S_OK);
            ASSERT_EQ(builder->ConnectDirect(reinterpret_cast<IPin *>(out->PinInterface()),
                                             reinterpret_cast<IPin *>(renderer->InputPin()->PinInterface()), nullptr),
                      S_OK);
            ASSERT_TRUE(SUCCEEDED(control->Run()));
            for (int frame = 0; frame < 3; ++frame) {
                const std::vector<zvtools::MovieRgb> picture = CellPicture(width, height, frame + layout);
                const std::vector<uint8_t> bytes =
                    zvtools::PackVideoFrame(zvtools::VideoLayout(layout), picture, width, height, !yuv, kColours);
                MD_IMediaSample *sample = nullptr;
                ASSERT_EQ(out->GetOutputBuffer(&sample, nullptr, nullptr, 0), MD_S_OK);
                uint8_t *data = nullptr;
                sample->GetPointer(&data);
                ASSERT_GE(sample->GetSize(), int32_t(bytes.size()));
                std::memcpy(data, bytes.data(), bytes.size());
                sample->SetActualDataLength(int32_t(bytes.size()));
                EXPECT_EQ(out->SendSample(sample), MD_S_OK);
                sample->Release();
                ScopedLock hold(renderer->FrameLock());
                MOVIE_RENDER_FRAME &f = renderer->Frame();
                EXPECT_EQ(f.newFrame, 1) << "frame " << frame;
                ASSERT_NE(f.frameBuffer, nullptr);
                EXPECT_LE(FrameError(f, picture), 3) << "frame " << frame;
                f.newFrame = 0;
            }
            control->Stop();
            builder->RemoveFilter(reinterpret_cast<IBaseFilter *>(renderer->FilterInterface()));
            builder->RemoveFilter(reinterpret_cast<IBaseFilter *>(source.FilterInterface()));
            control->Release();
            builder->Release();
            delete renderer;
        }
    }
}

} // namespace
