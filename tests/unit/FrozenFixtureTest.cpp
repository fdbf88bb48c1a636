// Frozen fixtures: files in tests/fixtures written byte by byte from the file formats by
// tests/fixtures/make_fixtures.py (its own LZ and Huffman coders, cipher and scrambler, not the
// project's writers), read here by the project's readers and compared with contents spelled out
// in this file. A mistake made alike in the project's writers and readers passes their round
// trips but not these. The tests read the committed files; they never run the script.
#include "ArchiveFolderTest.h"
#include "MdArchive.h"
#include "MdArchiveInternal.h"
#include "MdChar.h"
#include "MdFile.h"
#include "TestFolders.h"
#include "data/Database.h"
#include "data/DataServices.h"
#include "data/GameSettings.h"
#include "text/LocaleTable.h"
#include "text/MessageCatalogue.h"
#include "unit/DataTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

std::string FixturePath(const std::string &name) { return std::string(ZV_FIXTURE_DIR) + "/" + name; }

std::u16string WideFixturePath(const std::string &name) {
    return std::filesystem::u8path(FixturePath(name)).u16string();
}

Bytes ReadFixture(const std::string &name) {
    std::ifstream in(std::filesystem::u8path(FixturePath(name)), std::ios::binary);
    EXPECT_TRUE(in.good()) << "missing fixture " << FixturePath(name);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A path for a trace line: non-ASCII characters as "?".
std::string Ascii(const std::u16string &text) {
    std::string out;
    for (char16_t c : text) out += c < 0x80 ? char(c) : '?';
    return out;
}

Bytes B(const std::string &s) { return Bytes(s.begin(), s.end()); }

Bytes operator+(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes Repeat(const std::string &s, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += s;
    return B(out);
}

// The fixture script's filler: s = s * 1103515245 + 12345 (32 bits), one byte (s >> 16) a step.
Bytes Noise(uint32_t seed, size_t count) {
    Bytes out;
    uint32_t s = seed;
    for (size_t i = 0; i < count; ++i) {
        s = s * 1103515245u + 12345u;
        out.push_back(uint8_t(s >> 16));
    }
    return out;
}

// ---- the archive ------------------------------------------------------------------------------

struct ArchiveFile {
    const char16_t *path;   // inner path as written
    const char16_t *lookup; // the same file named in other letter case and with other separators
    Bytes data;
    bool lz, huffman, partial; // how the fixture stores it
};

std::vector<ArchiveFile> ArchiveFiles() {
    std::string lines, rows;
    char line[64];
    for (int i = 1; i <= 20; ++i) {
        std::snprintf(line, sizeof line, "Line %02d: frozen bytes, read back as written.\r\n", i);
        lines += line;
    }
    for (int i = 0; i < 50; ++i) {
        std::snprintf(line, sizeof line, "Row %03d of the table block;\n", i);
        rows += line;
    }
    Bytes digits;
    for (uint8_t b : Noise(7, 2500)) digits.push_back(uint8_t('0' + b % 10));
    return {
        {u"Readme.txt", u"README.TXT", B("Frozen fixture: this file is stored as it is.\r\n"), false, false, false},
        {u"Empty.txt", u"/empty.TXT", {}, false, false, false},
        {u"BasicData\\LzOnly.dat", u"basicdata/lzonly.DAT",
         Noise(1, 300) + B("\x80") + Repeat("abc", 7) + Repeat("z", 64) + Noise(1, 300) + B("tail") +
             Repeat("\x80", 6) + B(" end"),
         true, false, false},
        {u"BasicData\\HuffOnly.dat", u"BASICDATA\\.\\HUFFONLY.dat", B(lines), false, true, false},
        {u"BasicData\\Both.dat", u"画像\\..\\BasicData/both.dat", B(rows), true, true, false},
        {u"画像\\Partial.bin", u"画像/PARTIAL.BIN", digits, false, true, true},
        // The trail byte of ヂ (0x83 0x61) is an "a" that is not folded; the "a" after it is.
        {u"画像\\Sub\\ヂa.bin", u"画像/sub/ヂA.BIN", Noise(3, 2200) + Noise(3, 400), true, true, true},
    };
}

// Reads every file of the archive whole and compares; false at the first difference.
bool ArchiveHoldsExpectedFiles(RESOURCE_ARCHIVE *a) {
    bool same = true;
    for (const ArchiveFile &f : ArchiveFiles()) {
        for (const char16_t *path : {f.path, f.lookup}) {
            Bytes got(f.data.size() + 1);
            const int64_t n = ReadResourceArchiveFile(a, path, got.data(), got.size());
            got.resize(n < 0 ? 0 : size_t(n));
            if (n != int64_t(f.data.size()) || got != f.data) same = false;
        }
    }
    return same;
}

// Opens the image from memory (copied, kept enciphered) and compares every file.
bool ImageHoldsExpectedFiles(Bytes image) {
    RESOURCE_ARCHIVE a;
    ClearResourceArchive(&a);
    if (OpenResourceArchiveInMemory(&a, image.data(), image.size(), 1, 1, nullptr, nullptr) != 0) return false;
    const bool same = ArchiveHoldsExpectedFiles(&a);
    CloseResourceArchive(&a);
    return same;
}

// Reads a file through an archive stream in odd pieces from an odd position, after a seek from
// the end, so deciphering at positions and straight reads are both exercised.
void ExpectPiecewiseReads(RESOURCE_ARCHIVE *a, const ArchiveFile &f) {
    ARCHIVE_STREAM s;
    ASSERT_EQ(OpenArchiveStream(&s, a, f.path, 0), 0);
    const int64_t size = int64_t(f.data.size());
    const int64_t start = size / 3 + (size > 0 ? 1 : 0);
    EXPECT_EQ(SeekArchiveStream(&s, start - size, 2), 0);
    EXPECT_EQ(TellArchiveStream(&s), start);
    Bytes got;
    uint8_t piece[37];
    for (size_t n; (n = ReadArchiveStream(&s, piece, sizeof piece)) != 0;) got.insert(got.end(), piece, piece + n);
    EXPECT_NE(EofArchiveStream(&s), 0);
    EXPECT_TRUE(got == Bytes(f.data.begin() + start, f.data.end()));
    CloseArchiveStream(&s);
}

} // namespace

TEST(FrozenFixture, ArchiveReadsFromFileAndMemory) {
    const std::u16string path = WideFixturePath("Frozen.kiro");
    const Bytes fixture = ReadFixture("Frozen.kiro");
    ASSERT_FALSE(fixture.empty());

    // From the file: read at each access, or preloaded (synchronously or in the background).
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode == 0 ? "file" : mode == 1 ? "preloaded" : "preloaded in the background");
        RESOURCE_ARCHIVE a;
        ClearResourceArchive(&a);
        ASSERT_EQ(mode == 0 ? OpenFileArchive(&a, path.c_str(), nullptr, 0)
                            : OpenFileArchiveToMemory(&a, path.c_str(), nullptr, 0, mode == 2),
                  0);
        EXPECT_TRUE(ArchiveHoldsExpectedFiles(&a));
        for (const ArchiveFile &f : ArchiveFiles()) ExpectPiecewiseReads(&a, f);
        CloseResourceArchive(&a);
    }

    // From memory: copied or used in place, deciphered once or at each read.
    for (int copy = 0; copy < 2; ++copy)
        for (int keep = 0; keep < 2; ++keep) {
            SCOPED_TRACE(copy ? "memory, copied" : "memory, in place");
            SCOPED_TRACE(keep ? "kept enciphered" : "deciphered in place");
            Bytes image = fixture;
            RESOURCE_ARCHIVE a;
            ClearResourceArchive(&a);
            ASSERT_EQ(OpenResourceArchiveInMemory(&a, image.data(), image.size(), copy, keep, nullptr, nullptr), 0);
            EXPECT_EQ(a.codePage, 932);
            EXPECT_TRUE(ArchiveHoldsExpectedFiles(&a));
            for (const ArchiveFile &f : ArchiveFiles()) ExpectPiecewiseReads(&a, f);
            CloseResourceArchive(&a);
            EXPECT_TRUE(image == fixture) << "the caller's image comes back as it was";
        }
}

TEST(FrozenFixture, ArchiveTreeNamesAndCodings) {
    Bytes image = ReadFixture("Frozen.kiro");
    RESOURCE_ARCHIVE a;
    ClearResourceArchive(&a);
    ASSERT_EQ(OpenResourceArchiveInMemory(&a, image.data(), image.size(), 1, 1, nullptr, nullptr), 0);

    // Every entry, parents before children, named as written; the codings the fixture claims.
    std::vector<std::pair<std::u16string, ARCHIVE_FILE_ENTRY>> entries;
    ASSERT_EQ(WalkResourceArchive(&a, [](void *u, const char16_t *path, const ARCHIVE_FILE_ENTRY *e) {
        static_cast<decltype(entries) *>(u)->emplace_back(path, *e);
        return 0;
    }, &entries), 0);
    std::vector<std::u16string> paths;
    for (const auto &e : entries) paths.push_back(e.first);
    EXPECT_EQ(paths, (std::vector<std::u16string>{u"Readme.txt", u"Empty.txt", u"BasicData", u"BasicData\\LzOnly.dat",
                                                  u"BasicData\\HuffOnly.dat", u"BasicData\\Both.dat", u"画像",
                                                  u"画像\\Partial.bin", u"画像\\Sub", u"画像\\Sub\\ヂa.bin"}));
    for (const ArchiveFile &f : ArchiveFiles()) {
        SCOPED_TRACE(Ascii(f.path));
        const ARCHIVE_FILE_ENTRY *e = nullptr;
        for (const auto &entry : entries)
            if (entry.first == f.path) e = &entry.second;
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->size, f.data.size());
        EXPECT_EQ(e->lzSize != ARCHIVE_NONE, f.lz);
        EXPECT_EQ(e->huffmanSize != ARCHIVE_NONE, f.huffman);
        ARCHIVE_STORAGE st;
        ASSERT_EQ(GetArchiveStorage(e, a.header.huffmanSpanKB, &st), 0);
        EXPECT_EQ(st.rawMiddle != 0, f.partial);
    }
    EXPECT_EQ(a.header.huffmanSpanKB, 1);

    // A name in the archive's code page: 画像\Sub\ヂa.bin in Shift-JIS, its last "a" in either case.
    uint64_t offset = 0, size = 0;
    EXPECT_EQ(FindResourceArchiveEntry(&a, 932, "\x89\xe6\x91\x9c\\Sub\\\x83\x61\x41.bin", &offset, &size), 0);
    EXPECT_EQ(size, 2600u);
    EXPECT_EQ(FindResourceArchiveEntry(&a, 932, "\x89\xe6\x91\x9c\\Sub\\\x83\x41\x61.bin", &offset, &size), -1)
        << "ア (0x83 0x41) is another character than ヂ (0x83 0x61)";
    EXPECT_EQ(ReadResourceArchiveFile(&a, u"画像\\Sub", nullptr, 0), -1) << "a folder is no file";
    CloseResourceArchive(&a);
}

namespace {
class FrozenArchiveFolder : public ArchiveFolderTest {};
} // namespace

TEST_F(FrozenArchiveFolder, FilesReadThroughTheFileLayer) {
    // tests/fixtures/Frozen.kiro stands for the folder tests/fixtures/Frozen.
    for (const ArchiveFile &f : ArchiveFiles()) {
        SCOPED_TRACE(Ascii(f.path));
        const std::u16string path = WideFixturePath("Frozen") + u"/" + f.path;
        FILE_STREAM s = OpenFileStream(path.c_str(), 0, 1, 0);
        ASSERT_NE(s, 0u);
        EXPECT_EQ(IsInArchiveFileStream(s), 1);
        Bytes got(f.data.size() + 16);
        got.resize(ReadFileStream(got.data(), 1, got.size(), s));
        EXPECT_TRUE(got == f.data);
        CloseFileStream(s);
    }

    auto find = [](const std::string &pattern) {
        const std::u16string w = WideFixturePath(pattern);
        std::map<std::u16string, int64_t> found;
        FIND_FILE_RECORD_W r;
        FILE_FIND f = ArchiveAwareFindFirst(w.c_str(), &r);
        if (f == FIND_INVALID) return found;
        do found[r.name] = r.isDirectory ? -1 : r.size;
        while (ArchiveAwareFindNext(f, &r) == 0);
        ArchiveAwareFindClose(f);
        return found;
    };
    EXPECT_EQ(find("Frozen/BasicData/*.dat"),
              (std::map<std::u16string, int64_t>{{u"LzOnly.dat", 700}, {u"HuffOnly.dat", 920}, {u"Both.dat", 1400}}));
    EXPECT_EQ(find("Frozen/*"), (std::map<std::u16string, int64_t>{
                                    {u".", -1}, {u"Readme.txt", 47}, {u"Empty.txt", 0}, {u"BasicData", -1}, {u"画像", -1}}));
    EXPECT_EQ(find("Frozen/画像/sub/*"), (std::map<std::u16string, int64_t>{{u".", -1}, {u"..", -1}, {u"ヂa.bin", 2600}}));
}

// ---- "Game.dat" -----------------------------------------------------------------------------------

namespace {

const char kGameDatPath[] = "Data/BasicData/Game.dat";

// What the reader must make of the fixture: the file's values after its clamps and rules.
struct ExpectedGameSettings {
    std::vector<int8_t> bytes{48, 4, 4, 0, 30, 1, 0, 5, 1, 0, // 0..9
                              2,  7, 9, 0, 1,  6, 5, 1, 2, 0, // 10..19
                              0,  1, 1, 0, 1,  0, 1, 0, 1, 1, // 20..29
                              1,  1, 1, 3, -3};               // 30..34
    std::vector<std::string> strings{u8"フローズン・テスト", "unused", std::string("KIRO\xC2", 5), "Font Zero",
                                     "Font One", "", "Font Three", "Actor01.png", "v1.0", "Load/Back.png",
                                     "Load/Gauge.png", "Starting <TITLE>", "<TITLE> <TITLE_PLUS>"};
    // The file holds 77, 0, -4, 3..14, 10000, 3000, 50, 314, 12, -7, 1234: movement entries below 1
    // read as 1, a Shift-JIS file's version 10000 as 229, the screen size is clamped (byte 21 is 1).
    std::vector<int16_t> int16s{77, 1, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 229, 1920, 100, 314, 12, -7, 1234};
};

// Loads `file` as "Game.dat"; true when it loads, with every value as expected and nothing reported.
bool GameDatReadsAsExpected(const Bytes &file) {
    FakeDataHost host;
    host.files[kGameDatPath] = file;
    GameSettings read;
    const int result = LoadGameSettingsInto(read, kGameDatPath, true);
    const ExpectedGameSettings want;
    return result == 1 && host.reports.empty() && host.messages.empty() && read.bytes == want.bytes &&
           read.strings == want.strings && read.int16s == want.int16s && read.utf8 == 0 && CodePageIndex == 1 &&
           LanguageId == kLanguageJapanese;
}

} // namespace

TEST(FrozenFixture, GameDatReadsItsFields) {
    const Bytes file = ReadFixture("Game.dat");
    ASSERT_EQ(file.size(), 339u);
    FakeDataHost host;
    host.files[kGameDatPath] = file;
    CodePageIndex = 3;
    LanguageId = kLanguageEnglish;
    GameSettings read;
    ASSERT_EQ(LoadGameSettingsInto(read, kGameDatPath, true), 1);
    const ExpectedGameSettings want;
    EXPECT_EQ(read.bytes, want.bytes);
    EXPECT_EQ(read.strings, want.strings);
    EXPECT_EQ(read.int16s, want.int16s);
    EXPECT_EQ(read.utf8, 0);
    EXPECT_EQ(CodePageIndex, 1) << "byte 17 is 1: the Japanese code page";
    EXPECT_EQ(LanguageId, kLanguageJapanese) << "byte 20 is 0";
    EXPECT_TRUE(host.messages.empty());
    EXPECT_TRUE(host.reports.empty());

    // The end byte (0xC2, the last byte) changed to 0xC0: refused with the corrupt-file report.
    Bytes damaged = file;
    damaged[338] ^= 0x02;
    host.files[kGameDatPath] = damaged;
    EXPECT_EQ(LoadGameSettingsInto(read, kGameDatPath, true), 0);
    ASSERT_EQ(host.reports.size(), 1u);
    EXPECT_TRUE(host.reports[0].flushSaves);
    EXPECT_EQ(host.reports[0].line1, "基本情報データ Game.dat が破損しているか、この実行ファイルが古くて読み込めません");
    EXPECT_EQ(host.reports[0].line2, "");
    EXPECT_TRUE(host.exitCodes.empty());
}

// ---- a database and its damaged copy --------------------------------------------------------------

namespace {

struct DatabaseFiles {
    FakeDataHost host;
    Database db;
    DatabaseFiles(const Bytes &dat, const Bytes &project) {
        SetDataFolderText("D/");
        host.files["D/BasicData/DataBase.dat"] = dat;
        host.files["D/BasicData/DataBase.project"] = project;
    }
    ~DatabaseFiles() {
        SetDataFolderText("Data/");
        DatabaseFormatVersion = 0xC1;
    }
    int Load() { return db.LoadDatabase("BasicData/DataBase"); }
};

// Every value of the fixture's database, written out.
bool DatabaseHoldsExpectedValues(const Database &db) {
    if (db.types.size() != 2 || db.defs.size() != 2) return false;
    const DatabaseTypeData &t0 = db.types[0], &t1 = db.types[1];
    const DatabaseTypeDef &d0 = db.defs[0], &d1 = db.defs[1];
    std::vector<uint8_t> settings(100, 0);
    settings[0] = 1, settings[1] = 2, settings[2] = 3;
    return t0.layoutCode == -2 && t0.dataNameSource == 1 && t0.fieldKinds == std::vector<int32_t>{1000, 2000, 1001} &&
           t0.rows.size() == 2 && t0.rows[0].ints == std::vector<int32_t>{100, -5} &&
           t0.rows[0].strings == std::vector<std::string>{u8"スライム"} &&
           t0.rows[1].ints == std::vector<int32_t>{250, 7} && t0.rows[1].strings == std::vector<std::string>{"Bat"} &&
           t1.layoutCode == -2 && t1.dataNameSource == 0 && t1.fieldKinds == std::vector<int32_t>{2000, 1000} &&
           t1.rows.size() == 1 && t1.rows[0].ints == std::vector<int32_t>{42} &&
           t1.rows[0].strings == std::vector<std::string>{"x"} &&
           d0.name == "Monsters" && d0.fieldNames == std::vector<std::string>{"HP", u8"名前", "Level"} &&
           d0.dataNames == std::vector<std::string>{"Slime", "Bat"} && d0.memo == "frozen memo" &&
           d0.settingBytes == settings && d0.fieldTexts == std::vector<std::string>{"", "name text", ""} &&
           d0.fieldTextLists == std::vector<std::vector<std::string>>{{"a", "b"}, {}, {}} &&
           d0.fieldNumberLists == std::vector<std::vector<int32_t>>{{5, 6}, {}, {}} &&
           d0.defaultValues == std::vector<int32_t>{10, 0, 1} && d1.name == "Old" &&
           d1.fieldNames == std::vector<std::string>{"Text", "Num"} && d1.dataNames == std::vector<std::string>{"only"} &&
           d1.memo.empty() && d1.settingBytes == std::vector<uint8_t>(100, 0) &&
           d1.defaultValues == std::vector<int32_t>{0, 0};
}

bool DatabaseReadsAsExpected(const Bytes &dat) {
    DatabaseFiles files(dat, ReadFixture("DataBase.project"));
    return files.Load() == 1 && files.host.reports.empty() && files.host.messages.empty() &&
           files.host.exitCodes.empty() && DatabaseHoldsExpectedValues(files.db);
}

} // namespace

TEST(FrozenFixture, DatabaseReadsItsValues) {
    DatabaseFiles files(ReadFixture("DataBase.dat"), ReadFixture("DataBase.project"));
    ASSERT_EQ(files.Load(), 1);
    EXPECT_TRUE(DatabaseHoldsExpectedValues(files.db));
    EXPECT_EQ(DatabaseFormatVersion, 0xC2);
    EXPECT_EQ(files.db.GetDatabaseInt(0, 1, 2), 7);
    EXPECT_EQ(files.db.GetDatabaseString(0, 0, 1), u8"スライム");
    EXPECT_EQ(files.db.GetDatabaseInt(1, 0, 1), 42);
    EXPECT_EQ(files.db.GetDatabaseString(1, 0, 0), "x");
    EXPECT_TRUE(files.host.reports.empty());
    EXPECT_TRUE(files.host.exitCodes.empty());
}

TEST(FrozenFixture, DamagedDatabaseIsMovedAsideAndReported) {
    const Bytes intact = ReadFixture("DataBase.dat"), broken = ReadFixture("DataBase-broken.dat");
    ASSERT_EQ(broken.size(), intact.size());
    size_t differences = 0;
    for (size_t i = 0; i < intact.size(); ++i) differences += intact[i] != broken[i];
    ASSERT_EQ(differences, 1u) << "the damaged copy differs in one byte, a row value";

    DatabaseFiles files(broken, ReadFixture("DataBase.project"));
    EXPECT_EQ(files.Load(), 0);
    ASSERT_EQ(files.host.reports.size(), 1u);
    EXPECT_TRUE(files.host.reports[0].flushSaves);
    EXPECT_EQ(files.host.reports[0].line1,
              "ファイル D/BasicData/DataBase.dat が改竄されたか、破損している可能性があります。\nファイル名を変更しました。");
    EXPECT_EQ(files.host.reports[0].line2, "");
    EXPECT_EQ(files.host.reports[0].line3, "");
    EXPECT_EQ(files.host.exitCodes, std::vector<int>{1});
    EXPECT_EQ(files.host.files.count("D/BasicData/DataBase.dat"), 0u);
    EXPECT_EQ(files.host.files.count("D/BasicData/DataBase.dat.broken"), 1u);
}

// ---- one changed byte -----------------------------------------------------------------------------

TEST(FrozenFixture, OneChangedByteFailsTheChecks) {
    // Each fixture passes as it is; changed in one byte of a part that is checked, it no longer
    // reads as expected (or is refused).
    const Bytes archive = ReadFixture("Frozen.kiro");
    ASSERT_TRUE(ImageHoldsExpectedFiles(archive));
    std::vector<size_t> archiveBytes = {0, 2, 8, 16, 24, 32, 44, 48}; // magic, version, offsets, flags, span
    {
        Bytes image = archive;
        RESOURCE_ARCHIVE a;
        ClearResourceArchive(&a);
        ASSERT_EQ(OpenResourceArchiveInMemory(&a, image.data(), image.size(), 1, 1, nullptr, nullptr), 0);
        archiveBytes.push_back(size_t(a.header.tableOffset));     // the table block
        archiveBytes.push_back(image.size() - 1);                  // its last byte
        struct Ranges {
            RESOURCE_ARCHIVE *a;
            std::vector<size_t> *at;
        } ranges{&a, &archiveBytes};
        WalkResourceArchive(&a, [](void *u, const char16_t *, const ARCHIVE_FILE_ENTRY *e) {
            Ranges *r = static_cast<Ranges *>(u);
            ARCHIVE_STORAGE st;
            if (e->attributes & ARCHIVE_ATTR_DIRECTORY || GetArchiveStorage(e, r->a->header.huffmanSpanKB, &st) ||
                st.storedSize == 0)
                return 0;
            const size_t first = size_t(r->a->header.dataOffset + e->dataOffset);
            for (size_t at : {first, first + size_t(st.storedSize) / 2, first + size_t(st.storedSize) - 1})
                r->at->push_back(at);
            return 0;
        }, &ranges);
        CloseResourceArchive(&a);
    }
    EXPECT_EQ(archiveBytes.size(), 8u + 2u + 6u * 3u) << "six files with stored bytes";
    for (size_t at : archiveBytes) {
        Bytes changed = archive;
        changed[at] ^= 0xFF;
        EXPECT_FALSE(ImageHoldsExpectedFiles(changed)) << "archive byte " << at;
    }

    const Bytes game = ReadFixture("Game.dat");
    ASSERT_TRUE(GameDatReadsAsExpected(game));
    // Seed 1, seed 2, byte setting 0, a title byte, the string count, int16 setting 19, an addend
    // of the assembled value, the end byte.
    for (size_t at : {0, 8, 14, 57, 49, 266 + 2 * 19, 318, 338}) {
        Bytes changed = game;
        changed[at] ^= 0x10;
        EXPECT_FALSE(GameDatReadsAsExpected(changed)) << "Game.dat byte " << at;
    }

    const Bytes dat = ReadFixture("DataBase.dat");
    ASSERT_TRUE(DatabaseReadsAsExpected(dat));
    // A seed, the check byte, the format byte, a field kind, a row value, a string byte, the
    // closing format byte.
    for (size_t at : {size_t(0), size_t(2), size_t(10), size_t(27), size_t(62), size_t(68), dat.size() - 1}) {
        Bytes changed = dat;
        changed[at] ^= 0x01;
        EXPECT_FALSE(DatabaseReadsAsExpected(changed)) << "DataBase.dat byte " << at;
    }
}
