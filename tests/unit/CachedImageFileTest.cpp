// The drop of a file's cached picture sources: names compared in upper case with "\" as "/" and a
// leading data folder name cut, every split of the file released, other files kept, the pictures
// of the file attached again; and the file command's screenshots, after which a picture of the
// file that was overwritten loads the new image.
#include "unit/GameFolderGfxTest.h"

#include "app/FileCommands.h"
#include "app/StartupState.h"
#include "data/GameStateSetup.h"
#include "interpreter/EventInterpreter.h"
#include "scene/CachedImageFiles.h"
#include "scene/Picture.h"
#include "scene/PictureLinks.h"
#include "scene/PictureList.h"
#include "scene/PictureSource.h"
#include "unit/InterpreterTestSupport.h"

#include "ImageFileWriter.h"
#include "MdGraph.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string GreyPng(int width, int height) {
    const std::vector<uint8_t> raw(size_t(width) * size_t(height) * 3, 128);
    const std::vector<uint8_t> png = zvtools::BuildSimplePng(uint32_t(width), uint32_t(height), 8, 2, raw, {1});
    return std::string(png.begin(), png.end());
}

std::vector<std::string> &Reattached() {
    static std::vector<std::string> keys;
    return keys;
}

class CachedImageFiles : public GameFolderGfxTest {
protected:
    void SetUp() override {
        GameFolderGfxTest::SetUp();
        savedLinks_ = GetPictureLinks();
        savedDataFolder_ = GetDataFolderText();
        SetDataFolderText("Data/");
        Reattached().clear();
        GetPictureLinks().reattachPicturesOf = [](const std::string &key) { Reattached().push_back(key); };
    }
    void TearDown() override {
        GetPictureSourceCache().ReleaseAll();
        GetPictureLinks() = savedLinks_;
        SetDataFolderText(savedDataFolder_);
        GameFolderGfxTest::TearDown();
    }
    static std::vector<std::string> CachedNames() { return GetPictureSourceCache().CacheName; }
    static bool Released(int graph) { return GetGraphDimensions(graph, nullptr, nullptr) != 0; }

private:
    PictureLinks savedLinks_;
    std::string savedDataFolder_;
};

TEST_F(CachedImageFiles, EveryEntryOfTheFileGoesAndTheOthersStay) {
    const struct {
        const char *name;
        const char *key;
    } rows[] = {
        {"Picture/a.png", "PICTURE/A.PNG"},
        {"Data/picture\\A.PNG", "PICTURE/A.PNG"},
        {"DATA/Picture/a.png", "PICTURE/A.PNG"},
    };
    folder.Write("Picture/a.png", GreyPng(40, 20));
    folder.Write("Picture/b.png", GreyPng(10, 10));
    for (const auto &row : rows) {
        GetPictureSourceCache().ReleaseAll();
        Reattached().clear();
        Picture whole, halves, other;
        ASSERT_TRUE(whole.AssignPictureSource(1, 1, "Picture/a.png"));
        ASSERT_TRUE(halves.AssignPictureSource(2, 1, "Picture\\a.png"));
        ASSERT_TRUE(other.AssignPictureSource(1, 1, "Picture/b.png"));
        ASSERT_EQ(GetPictureSourceCache().Size(), 3u);
        InvalidateCachedImageFile(row.name);
        EXPECT_EQ(CachedNames(), std::vector<std::string>{"Picture/b.png"}) << row.name;
        EXPECT_TRUE(Released(whole.ImageHandle)) << row.name;
        EXPECT_TRUE(Released(halves.ImageHandle)) << row.name;
        for (int piece : halves.PieceHandles) EXPECT_TRUE(Released(piece)) << row.name;
        EXPECT_FALSE(Released(other.ImageHandle)) << row.name;
        EXPECT_EQ(GetPictureSourceCache().CacheGraph, std::vector<int32_t>{other.ImageHandle});
        EXPECT_EQ(Reattached(), std::vector<std::string>{row.key}) << row.name;
    }
    // A name nothing holds changes nothing.
    InvalidateCachedImageFile("Picture/none.png");
    EXPECT_EQ(CachedNames(), std::vector<std::string>{"Picture/b.png"});
    EXPECT_TRUE(reports.empty());
}

// The program's link attaches the pictures of the dropped file again: they show the new image,
// keep their split, and pictures of other files keep theirs.
TEST_F(CachedImageFiles, ThePicturesOfADroppedFileShowItsNewImage) {
    folder.Write("Picture/a.png", GreyPng(40, 20));
    folder.Write("Picture/b.png", GreyPng(10, 10));
    static PictureList list;
    list = PictureList();
    GetPictureLinks().reattachPicturesOf = [](const std::string &key) { list.ReattachPicturesOf(key); };
    const struct {
        int32_t number, splitX;
        const char *name;
    } shown[] = {{1, 2, "Picture\\a.png"}, {2, 1, "Picture/b.png"}};
    for (const auto &row : shown) {
        Picture p;
        p.Number = row.number;
        ASSERT_TRUE(p.AssignPictureSource(row.splitX, 1, row.name));
        p.SourceName = row.name;
        list.pictures.push_back(p);
    }
    list.RebuildIndex();
    const int32_t otherImage = list.Find(2)->ImageHandle;
    folder.Write("Picture/a.png", GreyPng(60, 30));
    InvalidateCachedImageFile("Data/picture/A.png");
    const Picture &a = *list.Find(1);
    EXPECT_EQ(a.SourceWidth, 60);
    EXPECT_EQ(a.SourceHeight, 30);
    EXPECT_EQ(a.SplitX, 2);
    EXPECT_FALSE(Released(a.ImageHandle));
    EXPECT_EQ(list.Find(2)->ImageHandle, otherImage);
    EXPECT_TRUE(reports.empty());
    list = PictureList();
}

// The file command saves screenshots over files that pictures show (both name files from the game
// folder, the command with either slash); the next use loads the new 640 x 480 image.
TEST_F(CachedImageFiles, AScreenshotOverAShownFileIsLoadedAgain) {
    interp::InterpreterScope scope;
    const fs::path exeFolder = folder.Path().parent_path();
    const std::string savedExe = ExeFolderText();
    const fs::path savedCurrent = fs::current_path();
    GameStateSetup &setup = GetGameStateSetup();
    const int savedWidth = setup.screenWidth, savedHeight = setup.screenHeight;
    setup.screenWidth = 640;
    setup.screenHeight = 480;
    // The program's folder holds the game folder, the fixture's folder.
    const std::string dataName = folder.Path().filename().string();
    SetDataFolderText(dataName + "/");
    ExeFolderText() = exeFolder.generic_string() + "/";
    // Without the program's links the commands name their files from the current folder.
    fs::current_path(folder.Path());
    struct Restore {
        std::function<void()> restore;
        ~Restore() { restore(); }
    } restore{[&] {
        fs::current_path(savedCurrent);
        ExeFolderText() = savedExe;
        setup.screenWidth = savedWidth;
        setup.screenHeight = savedHeight;
    }};
    const struct {
        int operation;
        std::string commandPath, pictureName;
    } rows[] = {
        {4, "shot.png", "shot.png"},
        {0, "Sub\\Shot.jpg", "Sub/Shot.jpg"},
        {4, "Sub/Deep/Shot.png", "Sub/Deep/Shot.png"},
    };
    fs::create_directories(folder.Path() / "Sub" / "Deep");
    for (const auto &row : rows) {
        std::string onDisk = row.commandPath;
        std::replace(onDisk.begin(), onDisk.end(), '\\', '/');
        std::ofstream(folder.Path() / onDisk, std::ios::binary) << GreyPng(30, 20);
        Picture before;
        ASSERT_TRUE(before.AssignPictureSource(1, 1, row.pictureName)) << row.commandPath;
        EXPECT_EQ(before.SourceWidth, 30);
        CommandList list = {interp::Cmd(1000, {row.operation}, 0, {row.commandPath}), interp::Cmd(-1)};
        EventInterpreter in;
        ResetInterpreter(in, false);
        StartInterpreter(in, list, -1, 0);
        in.current = &list[0];
        EXPECT_TRUE(ExecFileCommand(in));
        EXPECT_TRUE(scope.data.reports.empty()) << row.commandPath;
        EXPECT_TRUE(Released(before.ImageHandle)) << row.commandPath;
        Picture after;
        ASSERT_TRUE(after.AssignPictureSource(1, 1, row.pictureName)) << row.commandPath;
        EXPECT_EQ(after.SourceWidth, 640) << row.commandPath;
        EXPECT_EQ(after.SourceHeight, 480) << row.commandPath;
    }
}

// Released files leave the cache once no picture shows them: the picture that let a file go does
// not count, another picture that still shows it keeps it, a file shown again is not purged, and
// every purge forgets the released names.
TEST_F(CachedImageFiles, ReleasedFilesNoPictureShowsArePurged) {
    for (const char *name : {"Picture/a.png", "Picture/b.png", "Picture/c.png", "Picture/d.png"})
        folder.Write(name, GreyPng(8, 8));
    PictureList list;
    const struct {
        int32_t number;
        const char *name;
    } shown[] = {{5, "Picture/a.png"}, {6, "Picture/b.png"}, {7, "Picture/c.png"}};
    for (const auto &row : shown) {
        Picture p;
        p.Number = row.number;
        ASSERT_TRUE(p.AssignPictureSource(1, 1, row.name));
        p.SourceName = row.name;
        list.pictures.push_back(p);
    }
    Picture loose;
    ASSERT_TRUE(loose.AssignPictureSource(1, 1, "Picture/d.png"));
    list.RebuildIndex();
    const int32_t aImage = list.Find(5)->ImageHandle;

    TrackReleasedPictureFile(0, 5, "Picture/a.png");   // released by 5, which still shows it: purged
    TrackReleasedPictureFile(0, 5, "Picture/b.png");   // picture 6 still shows it: stays
    TrackReleasedPictureFile(1, -1, "Picture/c.png");  // released and shown again: stays
    TrackReleasedPictureFile(-1, 7, "Picture/c.png");
    TrackReleasedPictureFile(1, -1, "Picture/d.png");  // nothing shows it: purged
    TrackReleasedPictureFile(0, 1, "");                // an empty name is passed over
    TrackReleasedPictureFile(1, -1, "Picture/none.png");
    EXPECT_EQ(ReleasedPictureFileCount(), 4u);
    PurgeReleasedPictureFiles(list);
    EXPECT_EQ(CachedNames(), (std::vector<std::string>{"Picture/b.png", "Picture/c.png"}));
    EXPECT_TRUE(Released(aImage));
    EXPECT_TRUE(Released(loose.ImageHandle));
    EXPECT_EQ(ReleasedPictureFileCount(), 0u);
    // The releasing picture is forgotten with the set: b released without a number is kept.
    TrackReleasedPictureFile(1, -1, "Picture/b.png");
    PurgeReleasedPictureFiles(list);
    EXPECT_EQ(CachedNames(), (std::vector<std::string>{"Picture/b.png", "Picture/c.png"}));
    EXPECT_TRUE(reports.empty());
}

}  // namespace
