// The start-up's data location over real folders: the single archive, folder mode with its
// archives, and each refusal with its message.
#include "app/StartupDataLocation.h"
#include "app/StartupDecisions.h"
#include "unit/EngineTestSupport.h"
#include "unit/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

// This file's own names, apart from those of the other files in its unity group.
namespace file_StartupDataLocationTest {
// The temporary folder of TempFolder.h, not filetest's that other files of the group may use.
using ::TempFolder;

namespace {

// The 64-byte header of an archive: "MD", the version, the key type in the upper half of the
// field at offset 44.
std::string ArchiveHeader(int version, int keyType) {
    // Bytes not set here stay zero, among them the lower half of the field at offset 44. The key
    // type goes in low byte first: 300 is 0x12C, so byte 46 gets 0x2C and byte 47 gets 0x01.
    std::string h(64, '\0');
    h[0] = 'M';
    h[1] = 'D';
    h[2] = static_cast<char>(version & 0xFF);
    h[46] = static_cast<char>(keyType & 0xFF);
    h[47] = static_cast<char>(keyType >> 8);
    return h;
}

// GoogleTest builds a new fixture for each test, so every test begins with its own folder object
// and language setting.
class DataLocationStartTest : public ::testing::Test {
protected:
    // Looks at the disk afresh on each call, so a test can change files and resolve again. The
    // folder's text has to end in a separator, because "Data/" is appended to it directly.
    GameDataLocation Resolve() {
        return ResolveGameDataLocation(folder.Utf8(), "Data/", folder.Utf8() + "Data/", ".kiro");
    }
    void MakeDataFolder() { std::filesystem::create_directory(folder / "Data"); }

    TempFolder folder;
    // Held for the whole test, since the refusals are compared with the Japanese texts.
    ScopedLanguage japanese{0};
};

}  // namespace

// Neither Data.kiro nor Data/ exists here. The message ends with the full path of the folder
// looked for, its final slash included.
TEST_F(DataLocationStartTest, NoDataAtAll) {
    const GameDataLocation l = Resolve();
    EXPECT_FALSE(l.ok);
    EXPECT_EQ(l.message, "以下のゲームデータのフォルダが見つかりませんでした、起動を中止します。\r\n\r\n " + folder.Utf8() + "Data/");
}

// An empty folder is enough to start: without archives the type is 0 and the key text empty. After
// the call the working directory is the game's folder, not Data/ below it.
TEST_F(DataLocationStartTest, LooseDataFolder) {
    MakeDataFolder();
    const GameDataLocation l = Resolve();
    ASSERT_TRUE(l.ok) << l.message;
    EXPECT_FALSE(l.singleArchive);
    EXPECT_EQ(l.archiveType, 0);
    EXPECT_EQ(l.keyText, "");
    EXPECT_EQ(l.extension, ".kiro");
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(folder.Path()));
}

// Data/ exists as well, so the test would fail if the folder were preferred. Data.kiro is written
// anew in each pass, and only its key type changes.
TEST_F(DataLocationStartTest, SingleArchiveWinsOverTheFolder) {
    MakeDataFolder();
    const struct {
        int keyType, archiveType;
    } cases[] = {{0, 10}, {300, 11}, {314, 12}};
    for (const auto &c : cases) {
        folder.Write("Data.kiro", ArchiveHeader(8, c.keyType));
        const GameDataLocation l = Resolve();
        ASSERT_TRUE(l.ok) << l.message;
        EXPECT_TRUE(l.singleArchive);
        EXPECT_EQ(l.archiveType, c.archiveType);
        EXPECT_EQ(l.keyText, BuildArchiveKeyText(c.archiveType));
    }
}

// Each row breaks one thing: an unknown key type in a current header, version 7 with the valid key
// type 0, and bytes that do not begin with "MD". The last two share one message.
TEST_F(DataLocationStartTest, SingleArchiveRefusals) {
    const std::string path = folder.Utf8() + "Data.kiro";
    const struct {
        std::string bytes;
        std::string message;
    } cases[] = {
        {ArchiveHeader(8, 999), "以下のゲームデータの読み込みに失敗しました。起動を中止します。\r\n\r\n " + path},
        {ArchiveHeader(7, 0), "以下のゲームデータが古すぎるバージョンで読み込めないか、\r\nゲームデータと認識できませんでした。起動を中止します。\r\n\r\n " + path},
        {std::string(100, 'x'), "以下のゲームデータが古すぎるバージョンで読み込めないか、\r\nゲームデータと認識できませんでした。起動を中止します。\r\n\r\n " + path},
    };
    for (const auto &c : cases) {
        folder.Write("Data.kiro", c.bytes);
        const GameDataLocation l = Resolve();
        EXPECT_FALSE(l.ok);
        EXPECT_EQ(l.message, c.message);
    }
}

// Both real archives carry key type 300, so they agree on archive type 11. The text file lacks the
// "MD" header and must neither count as a type nor stop the start.
TEST_F(DataLocationStartTest, FolderModeArchives) {
    MakeDataFolder();
    folder.Write("Data/a.kiro", ArchiveHeader(8, 300));
    folder.Write("Data/readme.kiro", "not an archive");  // passed over
    folder.Write("Data/b.kiro", ArchiveHeader(8, 300));
    GameDataLocation l = Resolve();
    ASSERT_TRUE(l.ok) << l.message;
    EXPECT_FALSE(l.singleArchive);
    EXPECT_EQ(l.archiveType, 11);
    EXPECT_EQ(l.keyText, BuildArchiveKeyText(11));
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(folder.Path()));

    // Two archive types do not mix.
    folder.Write("Data/b.kiro", ArchiveHeader(8, 314));
    l = Resolve();
    EXPECT_FALSE(l.ok);
    EXPECT_TRUE(l.ownedByMainWindow);
    const std::string head = "以下の2つの暗号化データの種類が異なります。";
    EXPECT_EQ(l.message.compare(0, head.size(), head), 0);
    // A folder's listing order is not fixed, so either archive may be named first.
    const bool aFirst = l.message.find(" a.kiro\r\n\r\n b.kiro") != std::string::npos;
    const bool bFirst = l.message.find(" b.kiro\r\n\r\n a.kiro") != std::string::npos;
    EXPECT_TRUE(aFirst || bFirst) << l.message;
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(folder.Path()));
}

// Key type 0 is valid, so the version 6 alone causes this refusal.
TEST_F(DataLocationStartTest, FolderModeRefusals) {
    MakeDataFolder();
    folder.Write("Data/old.kiro", ArchiveHeader(6, 0));
    GameDataLocation l = Resolve();
    EXPECT_FALSE(l.ok);
    EXPECT_EQ(l.message, "以下の暗号化データは、古すぎるフォーマットのため\r\n読み込むことができませんでした。\r\n起動を中断します。\r\n\r\n ");

    // The old archive has to go first, or its refusal could hide the one for the unknown key type.
    std::filesystem::remove(folder / "Data/old.kiro");
    folder.Write("Data/new.kiro", ArchiveHeader(8, 1000));
    l = Resolve();
    EXPECT_FALSE(l.ok);
    // A position of 0 means that the message begins with this text; what follows is left
    // unchecked.
    EXPECT_EQ(l.message.find("以下の暗号化データは、現在の Zevud.exe では"), 0u);
}

// The basic data's place: "BasicData/" of the single archive, the data folder's "BasicData" archive
// (its name in any case), or loose files.
TEST_F(DataLocationStartTest, TheBasicDataLieInTheArchiveThatHoldsThem) {
    MakeDataFolder();
    folder.Write("Data/Picture.kiro", ArchiveHeader(8, 314));
    BasicDataPlace place = FindBasicDataPlace(Resolve());
    EXPECT_EQ(place.archive, "");
    EXPECT_EQ(place.folderInArchive, "");

    // The same key type as Picture.kiro, as mixed types would be refused. The place found keeps
    // the file's own lower-case spelling.
    folder.Write("Data/basicdata.kiro", ArchiveHeader(8, 314));
    place = FindBasicDataPlace(Resolve());
    EXPECT_EQ(place.archive, folder.Utf8() + "Data/basicdata.kiro");
    EXPECT_EQ(place.folderInArchive, "");

    // Data/basicdata.kiro still exists, yet the single archive wins and the basic data become a
    // folder inside it.
    folder.Write("Data.kiro", ArchiveHeader(8, 314));
    place = FindBasicDataPlace(Resolve());
    EXPECT_EQ(place.archive, folder.Utf8() + "Data.kiro");
    EXPECT_EQ(place.folderInArchive, "BasicData/");
}

TEST_F(DataLocationStartTest, ListsMatchingFilesOnly) {
    MakeDataFolder();
    folder.Write("Data/x.dat", "x");
    EXPECT_EQ(ListFolderFiles(folder.Utf8() + "Data/", "*.kiro").size(), 0u);
    const std::vector<FolderFileEntry> all = ListFolderFiles(folder.Utf8() + "Data/", "*.dat");
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].name, "x.dat");
    EXPECT_EQ(all[0].size, 1);
}

} // namespace file_StartupDataLocationTest
