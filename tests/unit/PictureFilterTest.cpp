// The pictures' image filters over the software renderer: each filter kind's arguments as the
// graph filter gets them, what a filtered picture draws, the private image that leaves the shared
// cached source and the other pictures of the file alone, its release on removal, erase, reload of
// the file and the list's clearing, and its lack of alpha on the software renderer.
#include "unit/GameFolderGfxTest.h"

#include "scene/CachedImageFiles.h"
#include "scene/Picture.h"
#include "scene/PictureLinks.h"
#include "scene/PictureList.h"
#include "scene/PictureSource.h"

#include "ImageFileWriter.h"
#include "MdGfx.h"
#include "MdGraph.h"
#include "MdGraphFilter.h"
#include "MdGraphLoad.h"

#include <string>
#include <vector>

using namespace gfxtest;

namespace {

constexpr int kWidth = 8, kHeight = 4;
const char kFile[] = "Picture/a.png";

// An 8 x 4 image: the left half (200, 100, 50), the right half (20, 40, 60).
std::string HalvesPng() {
    std::vector<uint8_t> raw;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (x < kWidth / 2) raw.insert(raw.end(), {200, 100, 50});
            else raw.insert(raw.end(), {20, 40, 60});
    const std::vector<uint8_t> png = zvtools::BuildSimplePng(kWidth, kHeight, 8, 2, raw, {1});
    return std::string(png.begin(), png.end());
}

bool Alive(int graph) { return GetGraphDimensions(graph, nullptr, nullptr) == 0; }

class PictureFilterTest : public GameFolderGfxTest {
protected:
    void SetUp() override {
        GameFolderGfxTest::SetUp();
        savedLinks_ = GetPictureLinks();
        folder.Write(kFile, HalvesPng());
    }
    void TearDown() override {
        GetPictureList().Clear(true);
        GetPictureSourceCache().ReleaseAll();
        GetPictureLinks() = savedLinks_;
        GameFolderGfxTest::TearDown();
    }
    // A picture of the file, split x by 1, shown at (0, 0) at full opacity.
    static Picture Shown(int32_t number, int32_t splitX, const char *file = kFile) {
        Picture p;
        p.Number = number;
        EXPECT_TRUE(p.AssignPictureSource(splitX, 1, file));
        p.SourceName = file;
        p.NotReady = 0;
        p.Broken = 0;
        p.FramesLeft = -1;
        p.TargetOpacity = p.StartOpacity = 255;
        return p;
    }
    // The graph's pixels as drawn at (0, 0) onto a cleared screen without blending.
    static std::vector<uint32_t> Drawn(int graph) {
        ApplyBlendMode(0, 255);
        ApplyDrawBright(255, 255, 255);
        ClearDrawTarget(nullptr);
        BlitGraph(0, 0, graph, 0);
        return ScreenPixels();
    }
    static std::vector<uint32_t> ScreenPixels() {
        std::vector<uint32_t> pixels;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) pixels.push_back(ScreenPixel(x, y) & 0xFFFFFF);
        return pixels;
    }

private:
    PictureLinks savedLinks_;
};

// Each kind reaches the graph filter with its code and arguments: the picture's private image
// equals the file's image filtered directly with those.
TEST_F(PictureFilterTest, EachKindCallsTheGraphFilterWithItsArguments) {
    const struct {
        const char *what;
        int32_t effect, p1, p2, p3, frames;
        int code, args[5];
    } rows[] = {
        {"hue shift 270 is -90", 21, 270, 20, -10, 0, 5, {0, -90, 20, -10}},
        {"hue shift -270 is 90", 21, -270, 0, 30, 0, 5, {0, 90, 0, 30}},
        {"hue shift 180 is -180", 21, 180, 0, 0, 0, 5, {0, -180, 0, 0}},
        {"hue set", 22, 30, 40, 50, 0, 5, {1, 30, 40, 50}},
        {"blur 5: width 8, strength 5 x 6 x 10", 23, 5, 0, 0, 0, 1, {8, 300}},
        {"blur 9: width 16, strength 9 x 10 x 10", 23, 9, 0, 0, 0, 1, {16, 900}},
        {"blur 20: width 32, strength 16 x 21 x 10", 23, 20, 0, 0, 0, 1, {32, 3360}},
        {"invert", 24, 0, 0, 0, 0, 6, {}},
        {"levels held to 0..255, gamma 100", 26, -5, 300, 10, 999, 7, {0, 255, 100, 10, 255}},
        {"levels narrowed", 26, 40, 200, 30, 220, 7, {40, 200, 100, 30, 220}},
    };
    for (const auto &row : rows) {
        Picture p = Shown(1, 1);
        p.ApplyEffect(row.effect, row.p1, row.p2, row.p3, row.frames);
        ASSERT_NE(p.FilterCopyHandle, -1) << row.what;
        const std::vector<uint32_t> filtered = Drawn(p.ImageHandle);

        const int reference = LoadGraphFile((folder.Utf8() + kFile).c_str(), 0);
        ASSERT_GE(reference, 0);
        const std::vector<uint32_t> unfiltered = Drawn(reference);
        ApplyGraphFilter(reference, row.code, row.args[0], row.args[1], row.args[2], row.args[3], row.args[4]);
        EXPECT_EQ(filtered, Drawn(reference)) << row.what;
        // A blur of two halves changes only near the edge.
        if (row.effect != 23) { EXPECT_NE(filtered, unfiltered) << row.what; }
        ReleaseHandle(reference);
        p.DiscardFilterCopy();
    }
}

// The effect command's filter changes what the picture draws; the other picture of the file, which
// shares its cached source, keeps the file's image; strings and shapes are not filtered.
TEST_F(PictureFilterTest, AFilterChangesOnlyThePictureItIsAppliedTo) {
    PictureList &list = GetPictureList();
    list.pictures = {Shown(1, 2), Shown(2, 2)};
    list.RebuildIndex();
    const std::vector<int32_t> cachedPieces = list.pictures[1].PieceHandles;
    const int cachedImage = list.pictures[1].ImageHandle;
    const std::vector<uint32_t> original = Drawn(cachedImage);

    list.ApplyPictureEffects(1, 1, 24, 0, 0, 0, 0);
    Picture &filtered = list.pictures[0];
    const Picture &other = list.pictures[1];
    EXPECT_EQ(filtered.FilterOps, (std::vector<std::vector<int32_t>>{{3, 0, 0, 0, 0}}));
    EXPECT_EQ(filtered.UnfilteredImageHandle, cachedImage);
    EXPECT_EQ(filtered.UnfilteredPieceHandles, cachedPieces);
    ASSERT_EQ(filtered.PieceHandles.size(), 2u);
    for (int piece : filtered.PieceHandles) {
        int w = 0, h = 0;
        GetGraphDimensions(piece, &w, &h);
        EXPECT_EQ(w, kWidth / 2);
        EXPECT_EQ(h, kHeight);
    }
    EXPECT_EQ(other.ImageHandle, cachedImage);
    EXPECT_EQ(other.PieceHandles, cachedPieces);
    EXPECT_EQ(Drawn(cachedImage), original);

    // Pattern 2 is the right half: inverted (20, 40, 60) on screen.
    filtered.Pattern = 2;
    ClearDrawTarget(nullptr);
    DrawPicture(filtered, true);
    EXPECT_EQ(ScreenPixel(1, 1) & 0xFFFFFF, PackScreenColor(235, 215, 195) & 0xFFFFFF);

    // A second filter works on the same private image.
    const int copy = filtered.FilterCopyHandle;
    filtered.ApplyEffect(24, 0, 0, 0, 0);
    EXPECT_EQ(filtered.FilterCopyHandle, copy);
    EXPECT_EQ(Drawn(filtered.ImageHandle), original);

    Picture text = Shown(3, 1);
    text.IsString = 1;
    text.ApplyFilter({3, 0, 0, 0, 0});
    Picture shape = Shown(4, 1);
    shape.ShapeKind = 0;
    shape.ApplyFilter({3, 0, 0, 0, 0});
    EXPECT_EQ(text.FilterCopyHandle, -1);
    EXPECT_EQ(shape.FilterCopyHandle, -1);
}

// The private image and its pieces are released by effect 27, an erase (at once or at the end of
// its fade), a new show, the reload of the file (filtered anew from the new image) and the
// clearing of the program's list; the cached source survives each.
TEST_F(PictureFilterTest, ThePrivateImageIsReleasedWhenItsPictureLetsGoOfIt) {
    const auto filteredPicture = [] {
        Picture p = Shown(1, 2);
        p.ApplyEffect(24, 0, 0, 0, 0);
        return p;
    };
    const auto released = [](const std::vector<int> &graphs) {
        for (int g : graphs)
            if (Alive(g)) return false;
        return true;
    };
    const auto ownGraphs = [](const Picture &p) {
        std::vector<int> graphs = p.PieceHandles;
        graphs.push_back(p.FilterCopyHandle);
        return graphs;
    };

    Picture removed = filteredPicture();
    std::vector<int> own = ownGraphs(removed);
    const int cached = removed.UnfilteredImageHandle;
    removed.ApplyEffect(27, 0, 0, 0, 0);
    EXPECT_TRUE(released(own));
    EXPECT_EQ(removed.ImageHandle, cached);
    EXPECT_TRUE(removed.FilterOps.empty());

    Picture erased = filteredPicture();
    own = ownGraphs(erased);
    erased.Erase(0, 0, kPictureKeepColorBit);
    EXPECT_TRUE(released(own));

    Picture faded = filteredPicture();
    own = ownGraphs(faded);
    faded.Erase(2, 0, kPictureKeepColorBit);
    EXPECT_FALSE(released(own));
    for (int i = 0; i < 3; ++i) faded.UpdateFrame();
    EXPECT_TRUE(released(own));

    Picture reshown = filteredPicture();
    own = ownGraphs(reshown);
    reshown.ShowFromFile(1, 1, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kPictureKeepColorBit, 0, 0, 0, kFile);
    EXPECT_TRUE(released(own));
    EXPECT_EQ(reshown.FilterCopyHandle, -1);

    // A reload of the file: the old private image goes, the new source is filtered again, and the
    // new cached pieces (which the other picture shows) stay alive.
    PictureList &list = GetPictureList();
    list.pictures = {filteredPicture(), Shown(2, 2)};
    list.RebuildIndex();
    GetPictureLinks().reattachPicturesOf = [](const std::string &key) { GetPictureList().ReattachPicturesOf(key); };
    own = ownGraphs(list.pictures[0]);
    InvalidateCachedImageFile(kFile);
    EXPECT_TRUE(released(own));
    const Picture &again = list.pictures[0];
    const Picture &other = list.pictures[1];
    ASSERT_NE(again.FilterCopyHandle, -1);
    EXPECT_EQ(again.UnfilteredImageHandle, other.ImageHandle);
    EXPECT_EQ(again.UnfilteredPieceHandles, other.PieceHandles);
    for (int piece : other.PieceHandles) EXPECT_TRUE(Alive(piece));
    EXPECT_EQ(Drawn(again.ImageHandle)[0], PackScreenColor(55, 155, 205) & 0xFFFFFF);

    own = ownGraphs(again);
    list.Clear(true);
    EXPECT_TRUE(released(own));
}

}  // namespace

// On the software renderer the private image is a screen graph without alpha (no alpha screen can
// be made there): the image is drawn into it over black, so a translucent pixel becomes its colour
// over black, opaque, and a pixel that is black there is the transparent colour. The hardware
// renderers give the private image an alpha channel, so a translucent filtered picture looks
// different on them by design; the filters themselves keep alpha (GraphFilterTest).
TEST_F(PictureFilterTest, OnTheSoftwareRendererTheFilteredImageHasNoAlpha) {
    const char file[] = "Picture/translucent.png";
    // Translucent orange, opaque blue, transparent white, opaque black.
    const std::vector<uint8_t> raw = {200, 100, 50, 128, 20, 40, 60, 255, 255, 255, 255, 0, 0, 0, 0, 255};
    const std::vector<uint8_t> png = zvtools::BuildSimplePng(4, 1, 8, 6, raw, {0});
    folder.Write(file, std::string(png.begin(), png.end()));
    // The first row of the graph drawn with its transparency over a filled screen.
    const auto over = [](int graph, uint32_t background) {
        ApplyBlendMode(0, 255);
        ApplyDrawBright(255, 255, 255);
        DrawBoxShape(0, 0, kWidth, kHeight, background, 1);
        BlitGraph(0, 0, graph, 1);
        std::vector<uint32_t> row;
        for (int x = 0; x < 4; ++x) row.push_back(ScreenPixel(x, 0) & 0xFFFFFF);
        return row;
    };
    const uint32_t black = PackScreenColor(0, 0, 0), grey = PackScreenColor(128, 128, 128);

    Picture p = Shown(1, 1, file);
    const int unfiltered = p.ImageHandle;
    p.ApplyEffect(24, 0, 0, 0, 0);
    p.ApplyEffect(24, 0, 0, 0, 0); // inverted twice: the colours as they were
    ASSERT_NE(p.FilterCopyHandle, -1);
    const std::vector<uint32_t> filteredOverGrey = over(p.ImageHandle, grey);
    const std::vector<uint32_t> unfilteredOverBlack = over(unfiltered, black);
    EXPECT_EQ(over(p.ImageHandle, black), unfilteredOverBlack);
    EXPECT_EQ(filteredOverGrey[0], unfilteredOverBlack[0]);  // opaque: the grey does not show through
    EXPECT_NE(filteredOverGrey[0], over(unfiltered, grey)[0]);
    EXPECT_EQ(filteredOverGrey[1], PackScreenColor(20, 40, 60) & 0xFFFFFF);
    EXPECT_EQ(filteredOverGrey[2], grey & 0xFFFFFF);
    EXPECT_EQ(filteredOverGrey[3], grey & 0xFFFFFF);  // the opaque black is the transparent colour
    p.DiscardFilterCopy();
}
