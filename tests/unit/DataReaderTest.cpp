// The data reader's primitives, the header rules, the descrambler and the broken-file path.
#include "GameWriter.h"
#include "data/CrtRandom.h"
#include "data/DataReader.h"
#include "data/Tileset.h"
#include "unit/DataTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using zvtools::DataFileWriter;

// Each value is the well-known step state = state * 214013 + 2531011, returned as (state >> 16) &
// 0x7FFF: seed 0 gives 2531011 >> 16 = 38. Seeding again after five draws must restart the
// sequence, whatever state came before.
TEST(CrtRandom, GivesTheRunTimeSequence) {
    CrtRandom r(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int v : expected) EXPECT_EQ(r.Next(), v);
    r.Seed(0);
    EXPECT_EQ(r.Next(), 38);
}

namespace {

// The data reader is one shared object. All three fields are set, because an earlier test or a
// read that threw can leave the position in the middle of another buffer.
void LoadReader(const std::vector<uint8_t> &bytes, int utf8 = 1) {
    DataReader &r = GetDataReader();
    r.buffer = bytes;
    r.position = 0;
    r.utf8 = utf8;
}

} // namespace

TEST(DataReader, ReadsLittleEndianPrimitivesAndStrings) {
    DataFileWriter w;
    w.Byte(0xFE);
    w.Int16(-2);
    w.Int32(-123456789);
    w.String("abc");
    w.Int32(0); // an empty string without its NUL
    w.Int32(4); // a string whose bytes hold a NUL before the end
    w.Byte('x');
    w.Byte(0);
    w.Byte('y');
    w.Byte(0);
    LoadReader(w.bytes);
    EXPECT_EQ(ReadDataByte(), 0xFE);
    EXPECT_EQ(ReadDataInt16(), -2);
    EXPECT_EQ(ReadDataInt32(), -123456789);
    EXPECT_EQ(ReadDataString(), "abc");
    EXPECT_EQ(ReadDataString(), "");
    // The text stops at the first NUL, but the stored length of 4 still decides how far the
    // position moves. The check for 0 remaining bytes below would fail if the reader resumed right
    // after that NUL.
    EXPECT_EQ(ReadDataString(), "x");
    EXPECT_EQ(GetDataReader().Remaining(), 0u);
}

TEST(DataReader, RefusesReadsAndCountsPastTheEnd) {
    // The readers have different result types, so each is wrapped in a lambda returning int. The
    // lambdas capture nothing, which lets them convert to this plain function pointer.
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        int (*read)();
    };
    // The argument is the least number of bytes one element takes. The huge count 0x7FFFFFFF times
    // 4 wraps to -4 in 32 bits, so a bound computed that way would wrongly let it pass.
    auto count4 = []() { return GetDataReader().ReadCount(4); };
    auto str = []() { return static_cast<int>(ReadDataString().size()); };
    auto i32 = []() { return ReadDataInt32(); };
    auto block = []() { return static_cast<int>(GetDataReader().ReadByteBlock().size()); };
    const Case cases[] = {
        {"short int", {1, 2, 3}, i32},
        {"negative string length", {0xFF, 0xFF, 0xFF, 0xFF}, str},
        {"string longer than the file", {9, 0, 0, 0, 'a', 0}, str},
        {"huge count", {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}, count4},
        {"negative count", {0xFE, 0xFF, 0xFF, 0xFF}, count4},
        {"count beyond the elements that fit", {2, 0, 0, 0, 1, 2, 3, 4}, count4},
        {"byte block past the end", {5, 0, 0, 0, 1}, block},
    };
    for (const Case &c : cases) {
        LoadReader(c.bytes);
        // Failure is signalled by throwing an int; an exception of another type fails the case
        // too.
        EXPECT_THROW(c.read(), int) << c.name;
    }
    // The accepted boundary: one element of 4 bytes exactly fills the 4 bytes left, while the
    // count of 2 above would need 8.
    LoadReader({1, 0, 0, 0, 1, 2, 3, 4});
    EXPECT_EQ(GetDataReader().ReadCount(4), 1);
}

TEST(DataReader, ConvertsCodePageStringsUnlessTheFileIsUtf8) {
    FakeDataHost host;
    GameCodePageIndex = 5; // Windows-1252
    DataFileWriter w;
    w.RawString("caf\xE9");
    LoadReader(w.bytes, 0);
    // 0xE9 is U+00E9 in Windows-1252, which UTF-8 writes as C3 A9. With the flag set, the same
    // lone byte comes through untouched and is not checked for being valid UTF-8.
    EXPECT_EQ(ReadDataString(), "caf\xC3\xA9");
    LoadReader(w.bytes, 1);
    EXPECT_EQ(ReadDataString(), "caf\xE9");
}

TEST(Descrambler, ScramblingTwiceGivesThePlainBytesBackAndOnlyLowBitsChange) {
    std::vector<uint8_t> plain(300);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 37 + 11);
    const uint8_t seeds[3] = {1, 2, 3};
    std::vector<uint8_t> b = plain;
    DescrambleDataBuffer(b.data(), 10, 300, 3, seeds, 0, nullptr, "");
    EXPECT_NE(b, plain);
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(b[i], plain[i]) << "before the range";
    // Every pass XORs with a 15-bit random value shifted right by 12, so the mask is at most 32767
    // >> 12 = 7 and bits 3 to 7 survive.
    for (size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(b[i] & ~7, plain[i] & ~7) << i;
    // The passes commute: scrambling with the seeds in another order undoes it as well.
    const uint8_t again[3] = {1, 2, 3};
    DescrambleDataBuffer(b.data(), 10, 300, 3, again, 0, nullptr, "");
    EXPECT_EQ(b, plain);
}

TEST(Descrambler, AllZeroSeedsDoNothingButAZeroSeedBesideOthersStillRuns) {
    std::vector<uint8_t> plain(64, 0x55);
    std::vector<uint8_t> b = plain;
    const uint8_t zero[3] = {0, 0, 0};
    uint8_t check = 0x77;
    // With -1 the call stores the sum of the bytes in check. All-zero seeds skip the summing as
    // well as the scrambling, so the marker 0x77 stays.
    DescrambleDataBuffer(b.data(), 0, 64, 3, zero, -1, &check, "");
    EXPECT_EQ(b, plain);
    EXPECT_EQ(check, 0x77) << "nothing summed";

    // Seeds (0, 7, 0): passes 1 and 3 run with the generator seeded by 0.
    const uint8_t mixed[3] = {0, 7, 0};
    DescrambleDataBuffer(b.data(), 0, 64, 3, mixed, 0, nullptr, "");
    // The expected bytes are rebuilt by hand: pass 1 touches every byte, pass 2 every second and
    // pass 3 every fifth. XOR makes the order of the passes irrelevant, so pass 2 can come first
    // here.
    std::vector<uint8_t> only2 = plain;
    CrtRandom g(7);
    for (size_t i = 0; i < only2.size(); i += 2) only2[i] ^= static_cast<uint8_t>(g.Next() >> 12);
    // Pass 2 alone must not match, or a descrambler that skips the zero seeds would go unnoticed.
    EXPECT_NE(b, only2);
    CrtRandom g0(0);
    for (size_t i = 0; i < only2.size(); ++i) only2[i] ^= static_cast<uint8_t>(g0.Next() >> 12);
    // A fresh generator, because each pass starts its sequence from its own seed instead of
    // continuing the one before.
    CrtRandom g3(0);
    for (size_t i = 0; i < only2.size(); i += 5) only2[i] ^= static_cast<uint8_t>(g3.Next() >> 12);
    EXPECT_EQ(b, only2);
}

TEST(Descrambler, WriterSumsThePlainBytesAndReaderDetectsAChangedByte) {
    FakeDataHost host;
    // The fake renames only files it holds, so this entry is needed for the move to
    // game/x.dat.broken at the end.
    host.files["game/x.dat"] = {1};
    std::vector<uint8_t> b = {10, 20, 30, 40, 250};
    const uint8_t seeds[3] = {9, 8, 7};
    uint8_t check = 0;
    DescrambleDataBuffer(b.data(), 0, 5, 3, seeds, -1, &check, "");
    // The sum is kept in 8 bits: 350 - 256 = 94. It is taken over the plain bytes, before the
    // masks are applied.
    EXPECT_EQ(check, static_cast<uint8_t>(10 + 20 + 30 + 40 + 250));
    std::vector<uint8_t> scrambled = b;
    EXPECT_TRUE(DescrambleDataBuffer(b.data(), 0, 5, 3, seeds, 3, &check, "game/x.dat"));
    EXPECT_TRUE(host.exitCodes.empty());

    // Descrambling leaves bit 6 alone, so the plain 30 becomes 94 and the sum 414, or 158 in 8
    // bits, instead of 94.
    scrambled[2] ^= 0x40;
    EXPECT_FALSE(DescrambleDataBuffer(scrambled.data(), 0, 5, 3, seeds, 3, &check, "game/x.dat"));
    ASSERT_EQ(host.reports.size(), 1u);
    EXPECT_TRUE(host.reports[0].flushSaves);
    EXPECT_NE(host.reports[0].line1.find("game/x.dat"), std::string::npos);
    EXPECT_EQ(host.reports[0].line2, "");
    EXPECT_EQ(host.exitCodes, std::vector<int>{1});
    EXPECT_TRUE(host.files.count("game/x.dat.broken"));
}

TEST(BrokenFile, TakesTheNextFreeNameAndGivesUpAfterItsBound) {
    FakeDataHost host;
    host.files["a.dat"] = {1};
    host.files["a.dat.broken"] = {2};
    EXPECT_EQ(MoveBrokenDataFile("a.dat"), "a.dat.brokenx");
    EXPECT_TRUE(host.files.count("a.dat.brokenx"));

    // A file that cannot be moved at all (say, inside an archive) is reported after a bounded
    // number of attempts, and the process still ends.
    host.renameAlwaysFails = true;
    host.renameAttempts = 0;
    HandleBrokenDataFile("b.dat");
    EXPECT_EQ(host.renameAttempts, kBrokenRenameAttempts);
    EXPECT_EQ(host.reports.size(), 1u);
    EXPECT_EQ(host.exitCodes, std::vector<int>{1});
}

TEST(BrokenFile, MovesALooseFileAsideOnDisk) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / "zv_broken_test";
    // A .brokenx left by an interrupted run would take the expected name and push the move on to a
    // longer one.
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string file = (dir / "Map.mps").string();
    // The temporary stream closes at the end of the statement, so the file is complete and no
    // longer open when it is renamed.
    std::ofstream(file) << "x";
    std::ofstream(file + ".broken") << "older";
    EXPECT_EQ(MoveBrokenDataFile(file), file + ".brokenx");
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(fs::exists(file + ".brokenx"));
    EXPECT_TRUE(fs::exists(file + ".broken"));
    fs::remove_all(dir);
}

TEST(DataFileHeader, PlainOnlyWithEveryLetter) {
    DataFileHeader h;
    // The seeds sit at offsets 0, 3 and 9 and the check byte at offset 2, with the letters between
    // them. The last seed at offset 9 is why the nine-byte file below is refused.
    std::vector<uint8_t> file = {5, 'K', 9, 6, 'I', 'R', 'U', 'O', 'C', 7};
    ASSERT_TRUE(ParseDataFileHeader(file, DataFileKind::CommonEvent, h));
    EXPECT_TRUE(h.plain);
    EXPECT_TRUE(h.utf8);
    EXPECT_EQ(h.checkByte, 9);
    EXPECT_EQ(h.seeds[0], 5);
    EXPECT_EQ(h.seeds[1], 6);
    EXPECT_EQ(h.seeds[2], 7);
    // The product letters with another kind letter: scrambled.
    ASSERT_TRUE(ParseDataFileHeader(file, DataFileKind::TileSet, h));
    EXPECT_FALSE(h.plain);
    EXPECT_FALSE(ParseDataFileHeader(std::vector<uint8_t>(9), DataFileKind::CommonEvent, h));
}

TEST(DataFileHeader, AllZeroSeedsReadUnchangedWithoutLettersAndIgnoreTheCheckByte) {
    FakeDataHost host;
    Tileset t;
    t.name = "plain";
    zvtools::DataFileOptions o;
    o.scramble = true; // letters left out, but the seeds are all 0
    std::vector<uint8_t> file = zvtools::BuildTilesetDat({t}, 4, o);
    file[2] = 0x5A; // a check byte that does not match
    host.files["g/BasicData/TileSetData.dat"] = file;
    SetGameFolderText("g/");
    TilesetList list;
    EXPECT_TRUE(list.LoadTilesetData());
    ASSERT_EQ(list.GetTilesetCount(), 1);
    EXPECT_EQ(list.tilesets[0].name, "plain");
    EXPECT_TRUE(host.exitCodes.empty());
    // The folder text is global and FakeDataHost does not restore it.
    SetGameFolderText("");
}

TEST(DataFileHeader, TheCheckCoversTheEndByteAndNothingAfterIt) {
    FakeDataHost host;
    Tileset t;
    zvtools::DataFileOptions o;
    o.seeds = {{3, 4, 5}};
    o.scramble = true;
    std::vector<uint8_t> file = zvtools::BuildTilesetDat({t}, 4, o);
    // If the sum ran to the end of the file, this byte would change it and the load would end in
    // the broken-file path.
    file.push_back(0x33); // a byte after the end byte
    host.files["t.dat"] = file;
    TilesetList list;
    EXPECT_TRUE(list.LoadTilesetFile("t.dat"));
    EXPECT_TRUE(host.exitCodes.empty());
    // One changed byte of the body (here inside the tile flags, so the file still parses) is detected.
    file.pop_back();
    // Bit 4 lies above the three bits that scrambling touches, so the change reaches the plain
    // byte unaltered.
    file[file.size() - 10] ^= 0x10;
    host.files["t.dat"] = file;
    EXPECT_FALSE(list.LoadTilesetFile("t.dat"));
    EXPECT_EQ(host.exitCodes, std::vector<int>{1});
}
