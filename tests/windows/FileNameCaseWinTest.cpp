// The letter case file names are compared in (text/FileNameCase.h, a generated table) against the
// system's own upper case of every UTF-16 code unit, and against the file system: a file found by
// a name in the other letter case is found by the same upper case. Differences are printed.
#include "text/FileNameCase.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace file_FileNameCaseWinTest {
namespace {

namespace fs = std::filesystem;

using UpcaseChar = WCHAR(NTAPI *)(WCHAR);

TEST(FileNameCaseWin, EveryUnitIsUpperCasedAsTheSystemDoes) {
    const auto upcase = reinterpret_cast<UpcaseChar>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlUpcaseUnicodeChar")));
    ASSERT_NE(upcase, nullptr);
    int differences = 0;
    for (unsigned unit = 0; unit <= 0xFFFF; ++unit) {
        const unsigned system = upcase(static_cast<WCHAR>(unit));
        const unsigned table = FileNameUpperCase(static_cast<char16_t>(unit));
        if (system == table) continue;
        if (++differences <= 20) std::printf("U+%04X: the system U+%04X, the table U+%04X\n", unit, system, table);
    }
    EXPECT_EQ(differences, 0);
}

// A file made under one name is the file of the other where the table says the two are one name,
// and no other: letters of Latin, Greek, Cyrillic and full-width forms, "ß" and "SS", "ı" and "I".
TEST(FileNameCaseWin, TheFileSystemTakesNamesAsTheTableDoes) {
    wchar_t base[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, base), 0u);
    const fs::path folder = fs::path(base) / ("zvcase-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(folder);
    const struct {
        const char16_t *made, *other;
    } pairs[] = {
        {u"\u00e9.txt", u"\u00c9.txt"}, {u"\u0434.txt", u"\u0414.txt"}, {u"\u03c3.txt", u"\u03a3.txt"},
        {u"\uff41.txt", u"\uff21.txt"}, {u"\u00ff.txt", u"\u0178.txt"}, {u"stra\u00dfe.txt", u"STRASSE.txt"},
        {u"\u0131.txt", u"I.txt"},      {u"\u03c2.txt", u"\u03a3.txt"},
    };
    for (const auto &row : pairs) {
        const std::wstring made(reinterpret_cast<const wchar_t *>(row.made));
        const std::wstring other(reinterpret_cast<const wchar_t *>(row.other));
        std::ofstream(folder / made) << "x";
        auto key = [](const std::wstring &name) {
            std::u16string k;
            for (const wchar_t c : name) k.push_back(FileNameUpperCase(static_cast<char16_t>(c)));
            return k;
        };
        const bool oneName = key(made) == key(other);
        EXPECT_EQ(GetFileAttributesW((folder / other).c_str()) != INVALID_FILE_ATTRIBUTES, oneName)
            << fs::path(other).u8string() << " beside " << fs::path(made).u8string();
        fs::remove(folder / made);
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
}

}  // namespace
}  // namespace file_FileNameCaseWinTest
