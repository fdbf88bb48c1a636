// The file layer: path resolution and splitting, memory streams, the plain table's read and seek
// rules, read-only files with their reader thread and cache, write-only and temporary files.
#include "MdFile.h"

#include "FileTestUtil.h"
#include "MdChar.h"
#include "MdFileInternal.h"
#include "MdPlatform.h"
#include "MdPlatformFile.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <string>

using namespace filetest;

namespace {
// Turns a terminated UTF-16 text into UTF-8, so that a failed comparison prints readable text. The
// result must fit in 4096 bytes.
std::string Narrow(const char16_t *s) {
    char out[4096];
    ConvertStringCharCode(s, -1, CHAR_CODE_FORMAT_UTF16LE, out, sizeof out, CHAR_CODE_FORMAT_UTF8);
    return out;
}
} // namespace

TEST(FilePath, ResolveFullPath) {
    SetCharCodeFormat(CHAR_CODE_FORMAT_UTF8);
    // Both slashes separate, and the result is joined with backslashes. A "." vanishes and a ".."
    // takes away the component before it, except as the last component, where both stay. For
    // "x\..\..\y" against "C:", x is added, the first ".." removes it, the second finds only the
    // drive and does nothing, and y gives "C:\y". A path with its own drive ignores the base, and
    // one that starts with a single backslash takes only the drive from it.
    struct Case {
        const char16_t *path, *base, *expected;
    } cases[] = {
        {u"..\\a\\.\\b.png", u"C:\\play\\data", u"C:\\play\\a\\b.png"},
        {u"\\x.txt", u"D:\\work", u"D:\\x.txt"},
        {u"x\\..\\..\\y", u"C:", u"C:\\y"},
        {u"a\\..", u"C:\\w", u"C:\\w\\a\\.."}, // a last ".." is kept
        {u"a\\.", u"C:\\w\\", u"C:\\w\\a\\."},
        {u"E:/g//Data/./x.dat", u"C:\\w", u"E:\\g\\Data\\x.dat"},
        {u"E:", u"C:\\w", u"E:"},
        {u"..\\..\\..\\..\\z", u"C:\\a\\b", u"C:\\z"}, // never above the drive
        {u"", u"C:\\w", u"C:\\w"},
        {u"\\\\server\\share\\f.txt", u"C:\\w", u"\\\\server\\share\\f.txt"},
        {u"a/b", u"/home/me", u"/home/me\\a\\b"}, // a POSIX base folder
        {u"../../../x", u"/home/me", u"\\x"},
        {u"\\x", u"/home/me", u"\\x"},
    };
    for (const Case &c : cases) {
        char16_t out[512];
        // The size is given in bytes, not characters: 1024 for these 512 units.
        ASSERT_EQ(ResolveFullPath(c.path, out, sizeof out, c.base), 0) << Narrow(c.path);
        EXPECT_EQ(Narrow(out), Narrow(c.expected)) << Narrow(c.path) << " against " << Narrow(c.base);
    }
    // Eight units hold seven characters and the terminator, but "C:\abcdefgh" has eleven
    // characters.
    char16_t small[8];
    EXPECT_EQ(ResolveFullPath(u"abcdefgh", small, sizeof small, u"C:\\"), -1) << "does not fit";
    // The whole path would fit in the 4096 units of the buffer, so this failure comes from the
    // length of the single component.
    std::u16string longName(1600, u'a');
    char16_t big[4096];
    EXPECT_EQ(ResolveFullPath(longName.c_str(), big, sizeof big, u"C:\\"), -1) << "component too long";

    // Against the current folder.
    char16_t cwd[1024], resolved[1024];
    ASSERT_EQ(GetCurrentDirectoryStream(cwd, sizeof cwd), 0);
    ASSERT_EQ(ResolveFullPath(u"x.txt", resolved, sizeof resolved, nullptr), 0);
    const std::string r = Narrow(resolved);
    // Only the last six characters are compared, since the current folder differs from run to run.
    EXPECT_EQ(r.substr(r.size() - 6), "\\x.txt");

    char narrow[256];
    // The narrow form reads its text in the code format set at the start of the test, so the two
    // UTF-8 bytes of "é" must come through unchanged.
    ASSERT_EQ(ResolveFullPathNarrow(u8"..\\é\\b.png", narrow, sizeof narrow, "C:\\play\\data"), 0);
    EXPECT_STREQ(narrow, u8"C:\\play\\é\\b.png");
}

TEST(FilePath, SplitNameFolderAndExtension) {
    char16_t name[64], folder[64], ext[64];
    // The cut is at the last separator of either kind. The separator itself is dropped, and an
    // earlier "/" in the folder is left as it was.
    SplitFileNameAndFolder(u"C:\\a/b\\pic.png", name, sizeof name, folder, sizeof folder);
    EXPECT_EQ(Narrow(name), "pic.png");
    EXPECT_EQ(Narrow(folder), "C:\\a/b");
    // A colon separates as well, and it is dropped too, so the folder is "C" and not "C:".
    SplitFileNameAndFolder(u"C:pic", name, sizeof name, folder, sizeof folder);
    EXPECT_EQ(Narrow(name), "pic");
    EXPECT_EQ(Narrow(folder), "C");
    // An output that is not wanted may be null with a size of 0.
    SplitFileNameAndFolder(u"pic", name, sizeof name, nullptr, 0);
    EXPECT_EQ(Narrow(name), "pic");
    // The folder is dropped and only the last dot counts, so "a.b.ogg" gives "a.b" and "ogg".
    SplitFileNameAndExtension(u"d.x\\a.b.ogg", name, sizeof name, ext, sizeof ext);
    EXPECT_EQ(Narrow(name), "a.b");
    EXPECT_EQ(Narrow(ext), "ogg");
    // The dot in the folder name must not be taken for the start of an extension.
    SplitFileNameAndExtension(u"d.x\\readme", name, sizeof name, ext, sizeof ext);
    EXPECT_EQ(Narrow(name), "readme");
    EXPECT_EQ(Narrow(ext), "");
    // Four units leave room for three characters and the terminator.
    char16_t tiny[4];
    SplitFileNameAndExtension(u"abcdef.txt", tiny, sizeof tiny, nullptr, 0);
    EXPECT_EQ(Narrow(tiny), "abc") << "cut to the buffer";
}

TEST(FileStreams, MemoryStreamReadsAndSeeks) {
    const uint8_t data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const STREAM_ACCESS_FUNCS *m = GetMemoryStreamFuncs();
    MEMORY_STREAM *s = OpenMemoryStream(data, sizeof data);
    ASSERT_NE(s, nullptr);
    uint8_t out[16] = {};
    // Three elements of 4 bytes ask for 12 of the 10 bytes. Only the two whole ones are read, the
    // position stops at 8, and the last 2 bytes wait for the next read.
    EXPECT_EQ(m->Read(out, 4, 3, s), 2u) << "two whole elements of 4";
    EXPECT_EQ(m->Tell(s), 8);
    EXPECT_EQ(m->Read(out, 4, 3, s), 1u) << "the 2 bytes left count as one element";
    EXPECT_EQ(out[0], 8);
    EXPECT_EQ(out[1], 9);
    // Reaching the last byte does not yet count as the end; the flag comes with the next read,
    // which finds nothing.
    EXPECT_EQ(m->Eof(s), 0);
    EXPECT_EQ(m->Read(out, 4, 3, s), 0u);
    EXPECT_NE(m->Eof(s), 0);
    EXPECT_EQ(m->Read(out, 4, 0, s), 0u);
    // A position before the start is held at 0, and the seek clears the end flag. In the same way
    // 5 past the end is held at 10, and 3 back from there gives 7.
    m->Seek(s, -5, 0);
    EXPECT_EQ(m->Tell(s), 0);
    EXPECT_EQ(m->Eof(s), 0);
    m->Seek(s, 5, 2);
    EXPECT_EQ(m->Tell(s), 10);
    m->Seek(s, -3, 1);
    EXPECT_EQ(m->Tell(s), 7);
    m->Seek(s, 4, 9); // unknown origin: position 0
    EXPECT_EQ(m->Tell(s), 0);
    EXPECT_EQ(m->IdleCheck(s), 1);
    EXPECT_EQ(m->Close(s), 0);
}

TEST(FileStreams, PlainTableReadRules) {
    TempFolder tmp;
    WriteFile(tmp / "sixty.bin", Random(60, 1));
    const std::u16string path = Wide(tmp / "sixty.bin");
    // Both ways of reading have to follow the same rules, so the same steps run once directly and
    // once through the reader thread.
    for (int useCache = 0; useCache < 2; ++useCache) {
        SCOPED_TRACE(useCache ? "reader thread with cache" : "direct");
        FILE_STREAM s = PlainFileOpen(path.c_str(), useCache, 1, 0);
        ASSERT_NE(s, 0u);
        uint8_t buf[100];
        EXPECT_EQ(PlainFileRead(buf, 1, 100, s), 60u) << "cut at the end";
        EXPECT_TRUE(Bytes(buf, buf + 60) == Random(60, 1));
        // Even a read that was cut at the end leaves the flag clear; only the following read,
        // which gets nothing, sets it.
        EXPECT_EQ(PlainFileEof(s), 0);
        EXPECT_EQ(PlainFileRead(buf, 1, 1, s), 0u);
        EXPECT_EQ(PlainFileEof(s), -1);
        // The position is now 58, with 2 bytes left. One element of 4 does not fit, so the read
        // gives 0, where the memory stream would hand out the rest as one element.
        EXPECT_EQ(PlainFileSeek(s, -2, 2), 0);
        EXPECT_EQ(PlainFileEof(s), 0);
        EXPECT_EQ(PlainFileRead(buf, 4, 1, s), 0u) << "never a partial element";
        EXPECT_EQ(PlainFileEof(s), -1);
        EXPECT_EQ(PlainFileSeek(s, 8, 7), -1) << "unknown origin";
        // Seeks are held inside the file: 100 back stops at 0, and 1000 from the start stops at
        // 60. Both still count as success.
        EXPECT_EQ(PlainFileSeek(s, -100, 1), 0);
        EXPECT_EQ(PlainFileTell(s), 0);
        EXPECT_EQ(PlainFileSeek(s, 1000, 0), 0);
        EXPECT_EQ(PlainFileTell(s), 60);
        EXPECT_EQ(PlainFileSeek(s, 10, 0), 0);
        // Three elements of 7 bytes from position 10 end at 10 + 21 = 31. The return value counts
        // elements, not bytes.
        EXPECT_EQ(PlainFileRead(buf, 7, 3, s), 3u);
        EXPECT_EQ(PlainFileTell(s), 31);
        EXPECT_EQ(buf[0], Random(60, 1)[10]);
        EXPECT_EQ(PlainFileRead(buf, 0, 3, s), 0u);
        EXPECT_EQ(PlainFileClose(s), 0);
    }
    // A missing file has to fail in the open itself, with the reader thread too, and not first in
    // a later read.
    EXPECT_EQ(PlainFileOpen(Wide(tmp / "missing").c_str(), 0, 1, 0), 0u);
    EXPECT_EQ(PlainFileOpen(Wide(tmp / "missing").c_str(), 1, 1, 0), 0u) << "thread mode";
    EXPECT_EQ(PlainFileOpen(Wide(tmp.path()).c_str(), 0, 1, 0), 0u) << "a folder is no file";
}

TEST(FileStreams, ReaderThreadCacheAndBackgroundReads) {
    TempFolder tmp;
    // Five reads of 65,536 bytes need 327,680, so with 400,000 bytes none of them meets the end.
    const Bytes content = Random(400000, 2);
    WriteFile(tmp / "big.bin", content);
    const std::u16string path = Wide(tmp / "big.bin");

    // Sequential 64 KB reads of a cached file; the read-ahead runs between them.
    READ_ONLY_FILE f = {};
    ASSERT_EQ(OpenReadOnlyFile(&f, path.c_str(), 1), 0);
    EXPECT_EQ(f.size, 400000);
    Bytes got(65536);
    for (int i = 0; i < 5; ++i) {
        // Before the second read the reader thread gets 250 ms to read ahead; the other reads
        // follow without a pause and may overtake it. The bytes must be right in both cases.
        PlatSleep(i == 1 ? 250 : 0);
        ASSERT_EQ(ReadReadOnlyFile(got.data(), 1, got.size(), &f), 65536);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), content.begin() + 65536 * i)) << i;
        // Moving the position on is the caller's part: the test adds the length after each read,
        // and the next read goes by it.
        f.position += 65536;
    }
    // A seek followed at once by a read is ordered behind it.
    f.position = 1000;
    // The position field is set before the seek, so that the field and the thread agree on 1000
    // when the read follows.
    ASSERT_EQ(SeekReadOnlyFile(&f, 1000), 0);
    ASSERT_EQ(ReadReadOnlyFile(got.data(), 1, 5000, &f), 5000);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 5000, content.begin() + 1000));
    EXPECT_EQ(CloseReadOnlyFile(&f), 0);

    // A background read returns the length at once; the data is there when idle.
    READ_ONLY_FILE g = {};
    // The choice of background reads is made before the open, on the zeroed record.
    g.asyncRead = 1;
    ASSERT_EQ(OpenReadOnlyFile(&g, path.c_str(), 0), 0);
    Bytes all(content.size());
    g.position = 0;
    // The returned length says what was asked for, not what has arrived. The buffer must not be
    // looked at or freed until IdleCheckReadOnlyFile gives non-zero.
    EXPECT_EQ(ReadReadOnlyFile(all.data(), 1, all.size(), &g), int64_t(all.size()));
    while (!IdleCheckReadOnlyFile(&g)) PlatSleep(1);
    EXPECT_TRUE(all == content);
    EXPECT_EQ(CloseReadOnlyFile(&g), 0);

    READ_ONLY_FILE missing = {};
    EXPECT_EQ(OpenReadOnlyFile(&missing, Wide(tmp / "none.bin").c_str(), 1), -1);
}

TEST(FileStreams, WriteOnlyAndTemporaryFiles) {
    SetCharCodeFormat(CHAR_CODE_FORMAT_UTF8);
    TempFolder tmp;
    const std::u16string path = Wide(tmp / "out.bin");
    // The old file has 500 bytes, so an open that kept its contents would show in the length read
    // back.
    WriteFile(tmp / "out.bin", Random(500, 3));
    void *f = OpenWriteOnlyFile(path.c_str());
    ASSERT_NE(f, nullptr);
    size_t written = 0;
    EXPECT_EQ(WriteWriteOnlyFile(f, "abcdef", 6, &written), 0);
    EXPECT_EQ(written, 6u);
    // "XY" at position 1 turns "abcdef" into "aXYdef". The next seek goes one back from the end,
    // where "Z" replaces the "f".
    SeekWriteOnlyFile(f, 1, 0, 0);
    WriteWriteOnlyFile(f, "XY", 2, nullptr);
    SeekWriteOnlyFile(f, -1, 0, 2);
    WriteWriteOnlyFile(f, "Z", 1, nullptr);
    EXPECT_EQ(CloseWriteOnlyFile(f), 0);
    Bytes back;
    ASSERT_TRUE(ReadWholeFile((tmp / "out.bin").u8string(), back));
    EXPECT_EQ(std::string(back.begin(), back.end()), "aXYdeZ") << "the old file was replaced";
    EXPECT_EQ(RemoveFile(path.c_str()), 0);
    EXPECT_FALSE(fs::exists(tmp / "out.bin"));

    char tempPath[2048];
    void *t = CreateTempFile(tempPath, sizeof tempPath, "wav");
    ASSERT_NE(t, nullptr);
    // Closing leaves the temporary file in place, as the checks below need it; the test removes it
    // itself at the end.
    CloseWriteOnlyFile(t);
    const std::string p = tempPath;
    EXPECT_EQ(p.substr(p.size() - 4), ".wav");
    const fs::path made = fs::u8path(p);
    EXPECT_TRUE(fs::exists(made));
    // The same folder as the system's temporary one (compared by text: "\\" and "/" alike,
    // without a trailing separator, letters in one case).
    auto norm = [](const fs::path &p) {
        std::string s = p.u8string();
        for (char &c : s) c = c == '\\' ? '/' : char(std::tolower(static_cast<unsigned char>(c)));
        while (s.size() > 1 && s.back() == '/') s.pop_back();
        return s;
    };
    EXPECT_EQ(norm(made.parent_path()), norm(fs::temp_directory_path()));
    fs::remove(made);
}

// A move to a new name never replaces a file: onto an existing one (in another letter case too,
// where the file system takes it as the same name, as Windows's do) it fails with both files as
// they were; onto a free name the file moves.
TEST(FileStreams, AMoveToANewNameNeverReplacesAFile) {
    // Each file holds one letter of its own, so the contents tell which file lies under which name
    // after a move.
    TempFolder tmp;
    WriteFile(tmp / "from.bin", Bytes{'f'});
    WriteFile(tmp / "to.bin", Bytes{'t'});
    WriteFile(tmp / "\xc3\xa9.bin", Bytes{'e'});  // "é.bin"
    // Only "to.bin" was made, so finding "TO.bin" means that the file system takes both as one
    // name.
    const bool caseBlind = fs::exists(tmp / "TO.bin");
    // A file that cannot be read gives "-", which is the content of none of them.
    auto read = [&](const char *name) {
        Bytes back;
        return ReadWholeFile((tmp / name).u8string(), back) ? std::string(back.begin(), back.end()) : std::string("-");
    };
    std::vector<const char *> taken = {"to.bin"};
    if (caseBlind) taken.insert(taken.end(), {"TO.bin", "\xc3\x89.bin"});  // "É.bin"
    for (const char *name : taken) {
        // The source must survive each refused move, because the next round and the final
        // successful move use it again.
        EXPECT_EQ(PlatFileMoveNew(Wide(tmp / "from.bin").c_str(), Wide(tmp / name).c_str()), -1) << name;
        EXPECT_EQ(read("from.bin"), "f") << name;
        EXPECT_EQ(read("to.bin"), "t") << name;
        EXPECT_EQ(read("\xc3\xa9.bin"), "e") << name;
    }
    EXPECT_EQ(PlatFileMoveNew(Wide(tmp / "from.bin").c_str(), Wide(tmp / "new.bin").c_str()), 0);
    EXPECT_FALSE(fs::exists(tmp / "from.bin"));
    EXPECT_EQ(read("new.bin"), "f");
    // A move without a source fails and must not leave an empty target behind.
    EXPECT_EQ(PlatFileMoveNew(Wide(tmp / "missing.bin").c_str(), Wide(tmp / "other.bin").c_str()), -1);
    EXPECT_FALSE(fs::exists(tmp / "other.bin"));
}

TEST(FileStreams, ArchiveSettings) {
    // Of the 70 characters 63 are kept, and the rest is dropped without an error.
    const std::string seventy(70, 'k');
    SetArchiveKeyText(seventy.c_str());
    EXPECT_EQ(GetArchiveSettings()->keyTextLength, 63u);
    EXPECT_EQ(std::string(GetArchiveSettings()->keyText), seventy.substr(0, 63));
    EXPECT_EQ(GetArchiveSettings()->useKeyText, 1);
    SetArchiveKeyText(nullptr);
    EXPECT_EQ(GetArchiveSettings()->useKeyText, 0);

    // Switching archive use swaps the built-in table only when the built-in one is installed.
    SetFileSystemFuncs(nullptr);
    // The table is copied, not pointed to, as the installed one is about to be changed and its
    // Open is compared later.
    const FILE_SYSTEM_FUNCS archiveAware = *GetFileSystemFuncs();
    SetUseArchive(0);
    EXPECT_NE(GetFileSystemFuncs()->Open, archiveAware.Open);
    EXPECT_EQ(GetFileSystemFuncs()->IsInArchive(1), 0);
    // This starts as a copy of the plain table. Its IsInArchive gives 7, a value that shows
    // afterwards whether this table is still installed.
    FILE_SYSTEM_FUNCS own = *GetFileSystemFuncs();
    own.IsInArchive = [](FILE_STREAM) { return 7; };
    SetFileSystemFuncsW(&own);
    EXPECT_EQ(IsDefaultFileSystemFuncs(), 0);
    SetUseArchive(1);
    EXPECT_EQ(GetFileSystemFuncs()->IsInArchive(1), 7) << "a caller's table stays";
    // Null installs the built-in table again. Archive use was set to 1 in the meantime, so it is
    // the archive-aware one.
    SetFileSystemFuncs(nullptr);
    EXPECT_EQ(GetFileSystemFuncs()->Open, archiveAware.Open);
}

TEST(FileStreams, FindLooseFiles) {
    SetCharCodeFormat(CHAR_CODE_FORMAT_UTF8);
    TempFolder tmp;
    // The three sizes differ, so a size found under the wrong name would show.
    WriteFile(tmp / "a.png", Random(3, 1));
    WriteFile(tmp / "b.PNG", Random(4, 1));
    WriteFile(tmp / "c.txt", Random(5, 1));
    const std::string pattern = (tmp / "*.png").u8string();
    FIND_FILE_RECORD r;
    FILE_FIND f = FindFirstFileStream(pattern.c_str(), &r);
    ASSERT_NE(f, FIND_INVALID);
    // The map sorts by name, which makes the comparison independent of the order in which the file
    // system lists the files.
    std::map<std::string, int64_t> found;
    // FindFirstFileStream has already filled the record with the first match, so it is stored
    // before the next one is asked for.
    do found[r.name] = r.size;
    while (FindNextFileStream(f, &r) == 0);
    FindCloseFileStream(f);
    EXPECT_EQ(found, (std::map<std::string, int64_t>{{"a.png", 3}, {"b.PNG", 4}}));
    EXPECT_EQ(FindFirstFileStream((tmp / "*.none").u8string().c_str(), &r), FIND_INVALID);
}
