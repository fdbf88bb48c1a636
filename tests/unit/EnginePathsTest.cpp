// Path and folder helpers, the safe-path test, clipboard logic and the small file helpers.
#include "app/Clipboard.h"
#include "app/EnginePaths.h"
#include "data/DataServices.h"
#include "text/EngineText.h"
#include "unit/EngineTestSupport.h"
#include "unit/TempFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string FakeLocation() { return "Common12 line3"; }

}  // namespace

TEST(EnginePaths, SafeGamePath) {
    struct Case {
        const char *path;
        bool safe;
    };
    const Case cases[] = {
        {"Save", true},
        {"Save/file.txt", true},
        {"Save\\sub\\file.txt", true},
        {"file.txt", true},
        {"a.b.c", true},
        {"", true},
        {"Console/conifer.txt", true},      // names that only begin like devices
        {"COM10.txt", true},
        {"nullish/LPT.txt", true},
        // Outside the game folder or not a plain name.
        {"C:/Windows/x.txt", false},
        {"C:x.txt", false},
        {"file.txt:stream", false},
        {"//server/share/x", false},
        {"\\\\server\\share\\x", false},
        {"/etc/passwd", false},
        {"\\Windows\\x", false},
        {"a/../../x", false},
        {"a/..", false},
        {"..", false},
        {"..x", false},
        {"../x", false},
        {"..\\x", false},
        {"%TEMP%/x", false},
        {"./x", false},
        {".\\x", false},
        {"a/./b", false},
        // Device names as any component, with or without an extension.
        {"CON", false},
        {"con.txt", false},
        {"Save/NUL", false},
        {"nul .txt", false},
        {"AUX/x", false},
        {"prn", false},
        {"COM1", false},
        {"com9.log", false},
        {"LPT3", false},
        {"COM\xC2\xB9", false},
        {"CONIN$", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(IsSafeGamePath(c.path, 1), c.safe) << c.path;
        EXPECT_EQ(IsSafeGamePath(c.path, 0), c.safe) << c.path;  // the strict flag changes nothing
    }
    // Only what a system call would see counts: the text ends at a NUL.
    EXPECT_TRUE(IsSafeGamePath(std::string("ok\0../x", 7), 1));
    EXPECT_FALSE(IsSafeGamePath(std::string("CON\0x", 5), 1));
}

TEST(EnginePaths, MovieFileNames) {
    struct Case {
        const char *name;
        bool movie;
    };
    const Case cases[] = {
        {"clip.avi", true}, {"clip.MPG", true}, {"a.MP4", true}, {"b.OgV", true}, {".avi", true},
        {"song.mp3", false}, {"avi", false},   {"", false},      {"x.avi.txt", false}, {"x.ogg", false},
    };
    for (const Case &c : cases) EXPECT_EQ(IsMovieFileName(c.name), c.movie) << c.name;
}

TEST(EnginePaths, ConvertChipNumber) {
    RecordingServices services;
    ScopedLanguage japanese(kLanguageJapanese);
    const ExecutionLocationSource previous = SetExecutionLocationSource(FakeLocation);
    struct Case {
        int n;
        int result;
    };
    const Case cases[] = {
        {8, 32}, {9, 33}, {0, 0}, {7, 7}, {-11, 8}, {-18, 15}, {-19, 16}, {-34, 31}, {INT_MAX, INT_MIN + 23},
    };
    for (const Case &c : cases) EXPECT_EQ(ConvertChipNumber(c.n), c.result) << c.n;
    EXPECT_TRUE(services.reports.empty());
    for (int n : {-5, -1, -10, -35, INT_MIN}) EXPECT_EQ(ConvertChipNumber(n), 0) << n;
    SetExecutionLocationSource(previous);
    ASSERT_EQ(services.reports.size(), 5u);
    EXPECT_EQ(services.reports[0], "チップ番号変換に失敗しました、開発者に連絡してください|変換しようとしたチップ番号 [-5]|Common12 line3");
    ScopedLanguage english(kLanguageEnglish);
    ConvertChipNumber(-1);
    EXPECT_EQ(services.reports.back(),
              "Failed to convert the chip number. Please contact the developer.|Chip number being converted [-1]|");
}

TEST(EnginePaths, MakeDirectoriesForPathCreatesBelowTheBase) {
    TempFolder temp;
    const std::string base = temp.Utf8();
    struct Case {
        const char *path;
        const char *returned;
        const char *folder;  // must exist afterwards below the base, or null
    };
    const Case cases[] = {
        {"one\\two\\file.txt", "file.txt", "one/two"},
        {"bare.txt", "bare.txt", nullptr},
        {"../up/file.csv", "file.csv", "up"},          // the ".." is removed: never above the base
        {"a//b/c.dat", "c.dat", "a/b"},
        {"dir/", "", "dir"},
        {"x/y", "y", "x"},
        {"\xE6\x97\xA5\xE6\x9C\xAC/f.txt", "f.txt", "\xE6\x97\xA5\xE6\x9C\xAC"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MakeDirectoriesForPath(c.path, base), c.returned) << c.path;
        if (c.folder) {
            EXPECT_TRUE(fs::is_directory(temp / c.folder)) << c.path;
        }
        EXPECT_TRUE(fs::equivalent(fs::current_path(), temp.Path())) << c.path;  // the base is current
    }
    EXPECT_FALSE(fs::exists(temp.Path().parent_path() / "up"));
    // Nothing but the named folders was made.
    size_t entries = 0;
    for (auto it = fs::recursive_directory_iterator(temp.Path()); it != fs::recursive_directory_iterator(); ++it)
        ++entries;
    EXPECT_EQ(entries, 8u);  // one, one/two, up, a, a/b, dir, x, the Japanese folder
}

TEST(EnginePaths, MakeDirectoriesForPathWithABaseWithoutSeparator) {
    TempFolder temp;
    std::string base = temp.Utf8();
    base.pop_back();
    EXPECT_EQ(MakeDirectoriesForPath("inner/f.txt", base), "f.txt");
    EXPECT_TRUE(fs::is_directory(temp / "inner"));
}

// The one name of a game's file: the game folder (any separators, with or without its last "/")
// followed by the name as it stands; without a game folder the name alone.
TEST(EnginePaths, PathInGameFolderNamesFromTheGameFolder) {
    const std::string saved = GetGameFolderText();
    const struct {
        const char *folder, *name, *path;
    } rows[] = {
        {"C:/Game/Data/", "Save/SaveData01.sav", "C:/Game/Data/Save/SaveData01.sav"},
        {"C:\\Game\\Data\\", "a.txt", "C:/Game/Data/a.txt"},
        {"C:/Game/Data", "a.txt", "C:/Game/Data/a.txt"},
        {"/game/Data/", "sub\\b.csv", "/game/Data/sub\\b.csv"},
        {"/game/Data/", "", "/game/Data/"},
        {"", "a.txt", "a.txt"},
        {"", "", ""},
    };
    for (const auto &row : rows) {
        SetGameFolderText(row.folder);
        EXPECT_EQ(PathInGameFolder(row.name), row.path) << row.folder << " + " << row.name;
    }
    SetGameFolderText(saved);
}

// Before a write the game folder is made when missing (a packed game has none), every missing
// level of it, with the folders of the name below it; the current folder stays.
TEST(EnginePaths, MakeFoldersInGameFolderMakesAMissingGameFolder) {
    const std::string saved = GetGameFolderText();
    const fs::path current = fs::current_path();
    TempFolder temp;
    const struct {
        const char *folder, *name, *returned, *made;  // the folder that must exist afterwards
    } rows[] = {
        {"Data/", "out.txt", "out.txt", "Data"},
        {"Data/", "Notes/Deep/out.txt", "out.txt", "Data/Notes/Deep"},
        {"Games/One/", "sub\\b.csv", "b.csv", "Games/One/sub"},
        {"Packed", "", "", "Packed"},
    };
    for (const auto &row : rows) {
        SetGameFolderText(temp.Utf8() + row.folder);
        EXPECT_EQ(MakeFoldersInGameFolder(row.name), row.returned) << row.folder << " + " << row.name;
        EXPECT_TRUE(fs::is_directory(temp / row.made)) << row.folder << " + " << row.name;
        EXPECT_EQ(fs::current_path(), current);
    }
    EXPECT_FALSE(fs::exists(temp / "out.txt"));
    // Without a game folder the name's folders are made below the current folder.
    fs::current_path(temp.Path());
    SetGameFolderText("");
    EXPECT_EQ(MakeFoldersInGameFolder("Here/f.txt"), "f.txt");
    EXPECT_TRUE(fs::is_directory(temp / "Here"));
    fs::current_path(current);
    SetGameFolderText(saved);
}

TEST(EnginePaths, WriteTextFileWritesCrLfLines) {
    RecordingServices services;
    TempFolder temp;
    EXPECT_TRUE(WriteTextFile("line1\nline2\n\xE6\x97\xA5", temp.Utf8() + "out.txt"));
    EXPECT_EQ(temp.Read("out.txt"), "line1\r\nline2\r\n\xE6\x97\xA5");
    EXPECT_TRUE(WriteTextFile("short", temp.Utf8() + "out.txt"));  // replaced whole
    EXPECT_EQ(temp.Read("out.txt"), "short");
    EXPECT_TRUE(WriteTextFile(std::string("cut\0here", 8), temp.Utf8() + "cut.txt"));  // not "nul.txt": a device on Windows
    EXPECT_EQ(temp.Read("cut.txt"), "cut");
    EXPECT_TRUE(services.boxes.empty());
}

TEST(EnginePaths, WriteTextFileFailureShowsTheMessage) {
    RecordingServices services;
    ScopedLanguage japanese(kLanguageJapanese);
    TempFolder temp;
    const std::string path = temp.Utf8() + "missing/out.txt";
    EXPECT_FALSE(WriteTextFile("x", path));
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0], "書き込みエラー|" + path + "に書き込めませんでした。\r\nアクセス権限などをご確認下さい。");
}

namespace {

// A clipboard that records what is done to it.
class FakeClipboard : public ClipboardBackend {
public:
    bool opens = true;
    bool takes = true;
    int openCount = 0, closeCount = 0, emptyCount = 0;
    bool has = false;
    std::u16string text;

    bool Open() override { return ++openCount, opens; }
    void Close() override { ++closeCount; }
    bool Empty() override {
        ++emptyCount;
        has = false;
        text.clear();
        return true;
    }
    bool HasUnicodeText() override { return has; }
    bool SetUnicodeText(const std::u16string &t) override {
        if (!takes) return false;
        text = t;
        has = true;
        return true;
    }
    std::u16string GetUnicodeText() override { return text; }
};

class ClipboardTest : public testing::Test {
protected:
    void SetUp() override { previous_ = SetClipboardBackend(&fake); }
    void TearDown() override { SetClipboardBackend(previous_); }
    FakeClipboard fake;
    ClipboardBackend *previous_ = nullptr;
};

}  // namespace

TEST_F(ClipboardTest, TextGoesInAsUnicodeAndComesBack) {
    EXPECT_TRUE(SetClipboardText("A\xE3\x81\x82\xF0\x9F\x98\x80"));
    EXPECT_EQ(fake.text, u"A\u3042\U0001F600");
    EXPECT_EQ(fake.openCount, 1);
    EXPECT_EQ(fake.closeCount, 1);
    EXPECT_EQ(fake.emptyCount, 1);
    EXPECT_EQ(GetClipboardText(), u"A\u3042\U0001F600");
    EXPECT_EQ(fake.closeCount, 2);
}

TEST_F(ClipboardTest, EmptyTextAndFailuresLeaveTheClipboardAlone) {
    fake.has = true;
    fake.text = u"kept";
    EXPECT_FALSE(SetClipboardText(""));
    EXPECT_EQ(fake.openCount, 0);
    EXPECT_EQ(fake.text, u"kept");

    fake.opens = false;
    EXPECT_FALSE(SetClipboardText("x"));
    EXPECT_EQ(fake.text, u"kept");
    EXPECT_EQ(GetClipboardText(), u"");
    EXPECT_EQ(fake.closeCount, 0);  // never closed what did not open

    fake.opens = true;
    fake.takes = false;
    EXPECT_FALSE(SetClipboardText("y"));  // not taken is not a success
    EXPECT_EQ(fake.closeCount, 1);

    fake.has = false;
    EXPECT_EQ(GetClipboardText(), u"");
}

TEST(EnginePaths, ExecutableFolderEndsInItsSeparator) {
    const std::u16string folder = GetExeFolderWide();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(folder.back() == u'\\' || folder.back() == u'/');
    EXPECT_TRUE(fs::is_directory(fs::u8path(GetExeFolder())));
}
