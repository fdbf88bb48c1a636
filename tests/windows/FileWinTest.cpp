// The Win32 half of the file layer, checked against Win32 itself: sharing of read-only and
// write-only files (written through a temporary file beside them), the temporary folder,
// drive-letter paths of the current folder, the names a file has on disk.
#include "MdChar.h"
#include "MdFile.h"
#include "MdPlatformFile.h"
#include "MdPlatformFs.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cwctype>
#include <string>

namespace {
std::wstring TempName(const wchar_t *name) {
    wchar_t folder[MAX_PATH + 1];
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + name;
}
const char16_t *U(const std::wstring &s) { return reinterpret_cast<const char16_t *>(s.c_str()); }
} // namespace

TEST(FileWin, SharingOfReadOnlyAndWriteOnlyFiles) {
    const std::wstring path = TempName(L"zv_filewin_share.bin");
    void *w = OpenWriteOnlyFile(U(path));
    ASSERT_NE(w, nullptr);
    // The bytes go to a temporary file beside the file, which is not shared: nobody else opens
    // it meanwhile. The file itself appears only at the close.
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(TempName(L".zv_filewin_share.bin.*.tmp").c_str(), &found);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    FindClose(find);
    HANDLE other = CreateFileW(TempName(found.cFileName).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(other, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(WriteWriteOnlyFile(w, "0123456789", 10, nullptr), 0);
    EXPECT_EQ(CloseWriteOnlyFile(w), 0);
    EXPECT_EQ(GetFileAttributesW(TempName(found.cFileName).c_str()), INVALID_FILE_ATTRIBUTES);

    // Read-only files let others read, not write.
    FILE_STREAM s = PlainFileOpen(U(path), 0, 1, 0);
    ASSERT_NE(s, 0u);
    HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    CloseHandle(reader);
    HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    char buffer[16] = {};
    EXPECT_EQ(PlainFileRead(buffer, 1, 16, s), 10u);
    PlainFileClose(s);
    EXPECT_EQ(RemoveFile(U(path)), 0);
    EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(FileWin, TemporaryFilesLieInTheTempFolder) {
    SetCharCodeFormat(CHAR_CODE_FORMAT_UTF8);
    char path[1024];
    void *t = CreateTempFile(path, sizeof path, "ogg");
    ASSERT_NE(t, nullptr);
    CloseWriteOnlyFile(t);
    wchar_t folder[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH, folder);
    char narrow[1024];
    WideCharToMultiByte(CP_UTF8, 0, folder, int(n), narrow, sizeof narrow, nullptr, nullptr);
    narrow[n] = 0;
    const std::string p = path;
    EXPECT_EQ(_strnicmp(p.c_str(), narrow, n), 0) << p << " in " << narrow;
    EXPECT_EQ(p.substr(p.size() - 4), ".ogg");
    EXPECT_EQ(p.find('\\', n), std::string::npos) << "directly in the folder";
    wchar_t wide[1024];
    MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, 1024);
    EXPECT_TRUE(DeleteFileW(wide));
}

TEST(FileWin, PathsResolveAgainstTheCurrentDrive) {
    wchar_t cwd[MAX_PATH + 1];
    GetCurrentDirectoryW(MAX_PATH, cwd);
    char16_t out[1024];
    ASSERT_EQ(ResolveFullPath(u"\\x\\y.txt", out, sizeof out, nullptr), 0);
    EXPECT_EQ(out[0], char16_t(cwd[0]));
    EXPECT_EQ(std::u16string(out + 1), u":\\x\\y.txt");
    ASSERT_EQ(ResolveFullPath(u"a.txt", out, sizeof out, nullptr), 0);
    std::wstring expected = std::wstring(cwd);
    if (expected.back() != L'\\') expected += L'\\';
    expected += L"a.txt";
    EXPECT_EQ(std::u16string(out), std::u16string(U(expected)));
}

// The name on disk of a file given by its long name, its short (8.3) name as the system answers
// it, another letter case, and the short name its listing carries; of a file whose name is 8.3
// already (no short name of its own); and of a file named as another's short name (made before
// the other), which that name opens in any letter case. Wine's listing of that name in another
// letter case answers the other file.
TEST(FileWin, NamesOnDiskOfALongNameItsShortNameAndAnotherCase) {
    const std::wstring folder = TempName(L"zv_filewin_names");
    const std::wstring aside = TempName(L"zv_filewin_names_aside");
    CreateDirectoryW(folder.c_str(), nullptr);
    CreateDirectoryW(aside.c_str(), nullptr);
    auto make = [](const std::wstring &path) {
        const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        return file != INVALID_HANDLE_VALUE;
    };
    auto shortOf = [](const std::wstring &path) {
        wchar_t buffer[MAX_PATH] = {};
        const DWORD got = GetShortPathNameW(path.c_str(), buffer, MAX_PATH);
        const std::wstring full = got > 0 && got < MAX_PATH ? buffer : L"";
        return full.substr(full.find_last_of(L'\\') + 1);
    };
    // The name on disk, "" where the look-up finds nothing and "?" where it fails.
    auto nameOnDisk = [](const std::wstring &path) {
        std::u16string name;
        const PlatLookup lookup = PlatNameOnDisk(U(path), name);
        return lookup == PlatLookup::kFound ? name : lookup == PlatLookup::kMissing ? u"" : u"?";
    };
    const std::wstring longName = L"LongFileName.txt";
    ASSERT_TRUE(make(folder + L"\\" + longName));
    ASSERT_TRUE(make(folder + L"\\a~1.txt"));
    const std::wstring shortName = shortOf(folder + L"\\" + longName);
    ASSERT_NE(shortName, longName) << "no short names on this volume";
    const struct {
        std::wstring given, name, shortName;
    } rows[] = {
        {longName, longName, shortName},
        {shortName, longName, shortName},
        {L"LONGFILENAME.TXT", longName, shortName},
        {L"a~1.txt", L"a~1.txt", L""},
        {L"A~1.TXT", L"a~1.txt", L""},
    };
    for (const auto &row : rows) {
        const std::wstring path = folder + L"\\" + row.given;
        EXPECT_EQ(nameOnDisk(path), std::u16string(U(row.name))) << row.given;
        FIND_FILE_RECORD_W record;
        void *find = PlatFindFirst(U(path), &record);
        ASSERT_NE(find, nullptr) << row.given;
        PlatFindClose(find);
        EXPECT_EQ(std::u16string(record.shortName), std::u16string(U(row.shortName))) << row.given;
    }
    EXPECT_EQ(nameOnDisk(folder + L"\\missing.txt"), u"");
    EXPECT_EQ(nameOnDisk(folder + L"\\missing\\a.txt"), u"") << "a folder along it missing";

    // A file named as the short name the long name has in a folder of its own, made first.
    ASSERT_TRUE(make(aside + L"\\" + longName));
    const std::wstring shortAside = shortOf(aside + L"\\" + longName);
    ASSERT_TRUE(DeleteFileW((aside + L"\\" + longName).c_str()));
    ASSERT_TRUE(DeleteFileW((folder + L"\\" + longName).c_str()));
    ASSERT_TRUE(make(folder + L"\\" + shortAside));
    ASSERT_TRUE(make(folder + L"\\" + longName));
    std::wstring lower = shortAside;
    for (wchar_t &c : lower) c = towlower(c);
    for (const std::wstring &given : {shortAside, lower})
        EXPECT_EQ(nameOnDisk(folder + L"\\" + given), std::u16string(U(shortAside))) << given;
    EXPECT_EQ(nameOnDisk(folder + L"\\" + longName), std::u16string(U(longName)));

    for (const std::wstring &file : {longName, shortAside, std::wstring(L"a~1.txt")})
        DeleteFileW((folder + L"\\" + file).c_str());
    RemoveDirectoryW(folder.c_str());
    RemoveDirectoryW(aside.c_str());
}
