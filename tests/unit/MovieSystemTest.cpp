// The system player's portable pieces: the temporary copy of an archived movie, the frame time
// from the graph's positions, the hand-off of the renderer's frames into the movie's own image,
// and the refusal of a file when there is no graph manager (natively).
#include "ArchiveFolderTest.h"
#include "FileTestUtil.h"
#include "unit/FilterRendererTestParts.h"

#include "MdArchive.h"
#include "MdFile.h"
#include "MdImageLayer.h"
#include "MdMemory.h"
#include "MdMovie.h"
#include "MdMovieRender.h"
#include "MdMovieSystem.h"
#include "VideoFramePacker.h"
#include "unit/MovieRenderTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

using namespace filetest;

namespace {

class MovieTempCopy : public ArchiveFolderTest {
protected:
    TempFolder tmp;
};

TEST_F(MovieTempCopy, ArchivedAndLooseFilesCopyWholeWithTheirExtension) {
    KiroNode game;
    game.isDirectory = true;
    game.children = {File("intro.avi", Random((3 << 20) + 17, 5), KIRO_STORE), File("empty.mpg", {}, KIRO_STORE)};
    Bytes image;
    std::string error;
    ASSERT_TRUE(BuildKiroArchive(game, KiroOptions(), image, &error)) << error;
    WriteFile(tmp / "Data.kiro", image);
    WriteFile(tmp / "Movie" / "loose.mp4", Text(1000, 3));
    const struct {
        fs::path path;
        const char16_t *extension;
        Bytes bytes;
    } cases[] = {
        {tmp / "Data" / "intro.avi", u"avi", game.children[0].data},
        {tmp / "Data" / "empty.mpg", u"mpg", {}},
        {tmp / "Movie" / "loose.mp4", u"", Text(1000, 3)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.u8string());
        char16_t temp[1536] = {};
        ASSERT_EQ(CopyMovieToTempFile(Wide(c.path).c_str(), c.extension, temp, 1536), 0);
        const fs::path copy{std::u16string(temp)};
        // Without an extension asked for, the platform's temporary files keep their own.
        if (*c.extension) EXPECT_EQ(copy.extension().u16string(), u"." + std::u16string(c.extension));
        std::ifstream in(copy, std::ios::binary);
        const Bytes got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(got == c.bytes);
        in.close();
        EXPECT_EQ(RemoveFile(temp), 0);
    }
    char16_t temp[64] = {};
    EXPECT_EQ(CopyMovieToTempFile(Wide(tmp / "Data" / "missing.avi").c_str(), u"avi", temp, 64), -1);
    EXPECT_EQ(temp[0], 0) << "no temporary file for a missing movie";
}

TEST(MovieSystem, FrameTimeFromTheGraphPositions) {
    const struct {
        int64_t duration, stopTime, stopFrame, frameTime;
    } cases[] = {
        {100000000, 100000000, 300, 333333},
        {0, 100000000, 300, kDefaultMovieFrameTime100ns},  // no duration
        {100000000, 100000000, 0, kDefaultMovieFrameTime100ns}, // no frame count: no division by 0
        {100000000, 100000000, int64_t(1) << 32 | 250, 400000}, // the count's low 32 bits
        {100000000, 100000000, -5, kDefaultMovieFrameTime100ns},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SystemMovieFrameTime(c.duration, c.stopTime, c.stopFrame), c.frameTime) << c.stopFrame;
}

TEST(MovieSystem, NoGraphManagerNatively) {
    filetest::TempFolder tmp;
    WriteFile(tmp / "clip.avi", Text(100, 1));
    MOVIE_HANDLE_DATA movie = {};
    EXPECT_EQ(OpenSystemMovie(&movie, Wide(tmp / "clip.avi").c_str()), -1);
    EXPECT_EQ(movie.systemMovie, nullptr);
    EXPECT_EQ(OpenSystemMovie(&movie, Wide(tmp / "missing.avi").c_str()), -1);
}

TEST(MovieSystem, RendererFramesReachTheMoviesOwnImage) {
    InitBaseImageLayer();
    const std::vector<zvtools::MovieRgb> &palette = movierendertest::kColours;
    const struct {
        zvtools::VideoLayout layout;
        int keepAlpha;
        int bytesPerPixel;
        bool paletted;
    } cases[] = {
        {zvtools::VideoLayout::RGB24, 0, 3, false}, {zvtools::VideoLayout::RGB32, 1, 4, false},
        {zvtools::VideoLayout::RGB565, 0, 2, false}, {zvtools::VideoLayout::RGB8, 0, 1, true},
        {zvtools::VideoLayout::YV12, 0, 4, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.layout));
        const int width = 6, height = 4;
        std::vector<zvtools::MovieRgb> picture(size_t(width) * height, palette[1]);
        picture[0] = palette[0];
        MD_CMovieRender renderer(nullptr, nullptr);
        renderer.SetShaderModelQuery([] { return 0; });
        RendererRig rig(&renderer, 2, 4096, movierendertest::VideoType(c.layout, width, -height));
        ASSERT_EQ(rig.connected, MD_S_OK);
        ASSERT_EQ(renderer.Run(0), MD_S_OK);
        MOVIE_HANDLE_DATA movie = {};
        movie.openParam.keepAlpha = c.keepAlpha;
        EXPECT_EQ(TakeMovieRendererFrame(&renderer, &movie), 0) << "no frame yet";
        ASSERT_EQ(rig.SendBytes(zvtools::PackVideoFrame(c.layout, picture, width, height, false, palette)), MD_S_OK);
        ASSERT_EQ(TakeMovieRendererFrame(&renderer, &movie), 1);
        EXPECT_EQ(renderer.Frame().newFrame, 0);
        EXPECT_EQ(TakeMovieRendererFrame(&renderer, &movie), 0) << "each frame is taken once";
        ASSERT_EQ(movie.currentFrame, &movie.frameImage);
        const BASEIMAGE &image = movie.frameImage;
        EXPECT_EQ(image.width, width);
        EXPECT_EQ(image.height, height);
        EXPECT_EQ(image.colorFormat.bytesPerPixel, c.bytesPerPixel);
        EXPECT_NE(image.pixels, renderer.Frame().frameBuffer) << "a copy, not the renderer's buffer";
        EXPECT_EQ(std::memcmp(image.pixels, renderer.Frame().frameBuffer, size_t(image.pitch) * height), 0);
        if (c.paletted) {
            EXPECT_EQ(image.colorFormat.palette[1], 0xFFE72184u) << "the type's colour 1 (231, 33, 132), opaque";
        }
        FreeLibMemory(movie.frameImage.pixels);
    }
}

} // namespace
