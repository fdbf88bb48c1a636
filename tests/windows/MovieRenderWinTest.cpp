// The movie renderer in the system's filter graph manager: a test source connected to it with each
// of the eleven formats sends frames packed from RGB pictures by the project's packer, and the
// renderer's frame buffer gives each picture back within 3 per channel.
#include <windows.h>
#include "windows/DirectShowHeaders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "MdImageLayer.h"
#include "MdMovieRender.h"
#include "VideoFramePacker.h"
#include "unit/FilterGraphTestFilters.h"
#include "unit/MovieRenderTestUtil.h"

namespace file_MovieRenderWinTest {

using namespace movierendertest;

namespace {

// Drives the project's movie renderer through the operating system's own filter graph manager. For
// each layout the test builds a fresh graph, joins a scripted source pin straight to the
// renderer's input pin, runs the graph and pushes three packed pictures through it. After each
// send it reads the renderer's shared frame record under the frame lock and compares it with the
// source picture. COM must be up before the graph is created, and the graph must let go of both
// filters before they are destroyed.
const GUID kClsidFilterGraph = {0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID kIidGraphBuilder = {0x56A868A9, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID kIidMediaControl = {0x56A868B1, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

class MovieRenderWin : public ::testing::Test {
protected:
    void SetUp() override {
        // SUCCEEDED also accepts S_FALSE, the answer when COM is already initialised on this
        // thread; that call too needs its matching CoUninitialize.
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
            // The sign of the height and the packer's `!yuv` argument below both follow `yuv`, so
            // the declared row order and the packed bytes must change together: a YUV layout is
            // proposed with height -6, an RGB one with 6.
            out->script.proposed = {VideoType(zvtools::VideoLayout(layout), width, yuv ? -height : height)};
            MD_HRESULT created = MD_E_FAIL;
            MD_CMovieRender *renderer = CreateMovieRenderer(nullptr, &created);
            ASSERT_NE(renderer, nullptr);
            renderer->SetShaderModelQuery([] { return 0; });
            // The cast passes the project's own interface type to the system, so its virtual table
            // must match the SDK's IBaseFilter exactly.
            ASSERT_EQ(builder->AddFilter(reinterpret_cast<IBaseFilter *>(source.FilterInterface()), L"Test Source"), S_OK);
            ASSERT_EQ(builder->AddFilter(reinterpret_cast<IBaseFilter *>(renderer->FilterInterface()), L"MovieRenderer"),
                      S_OK);
            // ConnectDirect inserts no converter between the pins, so the renderer itself has to
            // accept the layout.
            ASSERT_EQ(builder->ConnectDirect(reinterpret_cast<IPin *>(out->PinInterface()),
                                             reinterpret_cast<IPin *>(renderer->InputPin()->PinInterface()), nullptr),
                      S_OK);
            // Run may return S_FALSE while the graph is still changing state, hence SUCCEEDED and
            // not S_OK.
            ASSERT_TRUE(SUCCEEDED(control->Run()));
            for (int frame = 0; frame < 3; ++frame) {
                // The picture number shifts with the layout: layout 2 sends pictures 2, 3 and 4.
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
                // Held to the end of this turn, so the checks and the flag's reset happen under
                // one lock, which is free again before the next send.
                ScopedLock hold(renderer->FrameLock());
                MOVIE_RENDER_FRAME &f = renderer->Frame();
                EXPECT_EQ(f.newFrame, 1) << "frame " << frame;
                ASSERT_NE(f.frameBuffer, nullptr);
                EXPECT_LE(FrameError(f, picture), 3) << "frame " << frame;
                // Cleared so that the next turn's check for 1 proves a new delivery, not a
                // leftover flag.
                f.newFrame = 0;
            }
            control->Stop();
            // The source lives on this block's stack and the renderer is deleted by hand, so the
            // graph is stopped and gives up both first.
            builder->RemoveFilter(reinterpret_cast<IBaseFilter *>(renderer->FilterInterface()));
            builder->RemoveFilter(reinterpret_cast<IBaseFilter *>(source.FilterInterface()));
            control->Release();
            builder->Release();
            delete renderer;
        }
    }
}

} // namespace

} // namespace file_MovieRenderWinTest
