// The pictures' cost per frame: 1,000 and 10,000 pictures of 32 x 32 pieces updated
// (Picture::UpdateFrame) and drawn (DrawPicture: effects, anchor, culling, blend and bright) on the
// 640 x 480 software screen, against BlitGraphStretched of the same pieces at the same rectangles in
// the same run. The ratio is what the picture record adds to the plain blits.
#include "scene/Picture.h"

#include "BenchSoftwareGraphics.h"
#include "BenchTimeRatio.h"

#include "MdGfx.h"
#include "MdGraph.h"

#include <vector>

namespace {

constexpr int kPieceSize = 32;

struct Scene {
    std::vector<int32_t> pieces;
    std::vector<Picture> pictures;

    explicit Scene(int count) {
        StartSoftwareGraphicsForBench(640, 480);
        GRAPH_CREATE_PARAM p;
        CaptureGraphCreateParam(&p);
        const int whole = CreateBlankGraph(&p, kPieceSize * 4, kPieceSize, 0, 0, 0, 0, nullptr);
        for (int j = 0; j < 4; ++j) {
            FillGraphRect(whole, j * kPieceSize + 2, 2, kPieceSize - 4, kPieceSize - 4, 60 * j + 30, 90, 200, 255);
            pieces.push_back(CreateSubGraph(j * kPieceSize, 0, kPieceSize, kPieceSize, whole));
        }
        pictures.resize(size_t(count));
        for (int i = 0; i < count; ++i) {
            Picture &pic = pictures[size_t(i)];
            pic.Number = i;
            pic.ImageHandle = whole;
            pic.PieceHandles = pieces;
            pic.PieceWidth = pic.PreviousPieceWidth = kPieceSize;
            pic.PieceHeight = pic.PreviousPieceHeight = kPieceSize;
            pic.NotReady = 0;
            pic.FramesLeft = -1;
            pic.Pattern = 1 + i % 4;
            pic.TargetOpacity = pic.StartOpacity = 200;
            pic.TargetX = pic.StartX = (i * 37) % 600;
            pic.TargetY = pic.StartY = (i * 53) % 440;
            pic.TargetZoomX = pic.StartZoomX = 100 + i % 3 * 25;
        }
    }
};

Scene &TheScene(int count) {
    static Scene small(1000), large(10000);
    return count == 1000 ? small : large;
}

void BM_PictureUpdateAndDraw(benchmark::State &state) {
    Scene &scene = TheScene(int(state.range(0)));
    for (auto _ : state)
        for (Picture &p : scene.pictures) {
            p.UpdateFrame();
            DrawPicture(p, true);
        }
}

// The same pieces at the rectangles the pictures were drawn at, with the same blend.
void BM_BlitGraphStretchedSamePieces(benchmark::State &state) {
    Scene &scene = TheScene(int(state.range(0)));
    struct Blit {
        int x1, y1, x2, y2, graph;
    };
    std::vector<Blit> blits;
    for (Picture &p : scene.pictures) {
        DrawPicture(p, false);
        blits.push_back({int(p.DrawnLeft), int(p.DrawnTop), int(p.DrawnRight), int(p.DrawnBottom),
                         p.PieceHandles[size_t(p.Pattern - 1)]});
    }
    for (auto _ : state) {
        for (const Blit &b : blits) {
            ApplyBlendMode(1, 200);
            BlitGraphStretched(b.x1, b.y1, b.x2, b.y2, b.graph, 1);
        }
        ApplyBlendMode(0, 255);
    }
}

BENCHMARK(BM_PictureUpdateAndDraw)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlitGraphStretchedSamePieces)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    return RunBenchmarksWithRatios(
        argc, argv,
        {{"processor-time ratio, 1,000 pictures updated and drawn / BlitGraphStretched of the same pieces",
          "BM_PictureUpdateAndDraw/1000", "BM_BlitGraphStretchedSamePieces/1000", true},
         {"processor-time ratio, 10,000 pictures updated and drawn / BlitGraphStretched of the same pieces",
          "BM_PictureUpdateAndDraw/10000", "BM_BlitGraphStretchedSamePieces/10000", true}});
}
