// Tile sets in the four format versions, widened to the newest layout.
#include "GameWriter.h"
#include "data/Tileset.h"
#include "unit/DataTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Tile set files are built in memory by BuildTilesetDat and read back through
// TilesetList::LoadTilesetData, while FakeDataHost serves the bytes and records the message boxes.
// Load stores the bytes under kPath and sets the game folder to the matching "T/", so the two have
// to change together. The first two tests look at the widened lists of good files, the last at
// missing and damaged ones.
const char kPath[] = "T/BasicData/TileSetData.dat";

// Every tag is 1, so a 0 in a loaded list marks an inserted tile. The first three flags hold bit
// 4, neither bit 4 nor 8, and bit 8: the cases in which versions 1 and 2 do or do not gain bit 9.
Tileset TilesetOfVersion(int version) {
    Tileset t;
    t.name = "Town";
    for (int i = 0; i < TilesetImageFileCount(version); ++i) t.imageFiles[static_cast<size_t>(i)] = "img" + std::to_string(i);
    size_t tiles = version <= 2 ? 8 : version == 3 ? 16 : 32;
    t.tagBytes.assign(tiles, 1);
    t.tileFlags.assign(tiles, 0);
    t.tileFlags[0] = 0x10;
    t.tileFlags[1] = 0x01;
    t.tileFlags[2] = 0x100;
    return t;
}

// The folder text is reset whatever the load returned, so a refused file leaves no folder behind
// for the next step.
bool Load(FakeDataHost &host, const std::vector<uint8_t> &bytes, TilesetList &list) {
    host.files[kPath] = bytes;
    SetGameFolderText("T/");
    bool ok = list.LoadTilesetData();
    SetGameFolderText("");
    return ok;
}

} // namespace

TEST(Tileset, VersionsAreWidenedToTheNewestLayout) {
    for (int version = 1; version <= 4; ++version) {
        FakeDataHost host;
        TilesetList list;
        Tileset written = TilesetOfVersion(version);
        // 0x100 would not fit in one byte. 0x20 does, and with neither bit 4 nor bit 8 set it is
        // expected back unchanged.
        if (version == 1) written.tileFlags[2] = 0x20; // one byte per flag in version 1
        // Two equal sets are written and the second is examined, so a first set read too long or
        // too short shows up as well.
        ASSERT_TRUE(Load(host, zvtools::BuildTilesetDat({written, written}, version), list)) << version;
        EXPECT_EQ(TilesetFormatVersion, version);
        ASSERT_EQ(list.GetTilesetCount(), 2);
        const Tileset &t = list.tilesets[1];
        SCOPED_TRACE(version);
        EXPECT_EQ(t.name, "Town");
        ASSERT_EQ(t.imageFiles.size(), 32u);
        for (int i = 0; i < 32; ++i)
            EXPECT_EQ(t.imageFiles[static_cast<size_t>(i)],
                      i < TilesetImageFileCount(version) ? "img" + std::to_string(i) : "");
        ASSERT_EQ(t.tagBytes.size(), 32u);
        ASSERT_EQ(t.tileFlags.size(), 32u);
        const size_t kept = version <= 2 ? 8 : version == 3 ? 16 : 32;
        for (size_t i = 0; i < 32; ++i) {
            bool inserted = i >= kept; // the zeros inserted at 8 and 16 (the file's tiles were all 1)
            EXPECT_EQ(t.tagBytes[i], inserted ? 0 : 1) << i;
            if (inserted) {
                EXPECT_EQ(t.tileFlags[i], 0) << i;
            }
        }
        if (version <= 2) {
            EXPECT_EQ(t.tileFlags[0], 0x210) << "bit 4 adds bit 9";
            EXPECT_EQ(t.tileFlags[1], 0x01);
            EXPECT_EQ(t.tileFlags[2], version == 1 ? 0x20 : 0x300) << "bit 8 adds bit 9";
        } else {
            EXPECT_EQ(t.tileFlags[0], 0x10) << "stored unchanged";
            EXPECT_EQ(t.tileFlags[2], 0x100);
        }
        EXPECT_TRUE(host.messages.empty());
    }
}

TEST(Tileset, ShortListsArePaddedBeforeTheInsertion) {
    FakeDataHost host;
    TilesetList list;
    Tileset t;
    t.tagBytes = {7, 7, 7};
    t.tileFlags = {0x10};
    ASSERT_TRUE(Load(host, zvtools::BuildTilesetDat({t}, 1), list));
    const Tileset &r = list.tilesets[0];
    ASSERT_EQ(r.tagBytes.size(), 32u);
    EXPECT_EQ(r.tagBytes[2], 7);
    EXPECT_EQ(r.tagBytes[3], 0);
    ASSERT_EQ(r.tileFlags.size(), 32u);
    EXPECT_EQ(r.tileFlags[0], 0x210);
}

TEST(Tileset, FailuresAndMessages) {
    FakeDataHost host;
    TilesetList list;
    SetGameFolderText("T/");
    EXPECT_FALSE(list.LoadTilesetData()) << "missing";
    SetGameFolderText("");
    ASSERT_EQ(host.messages.size(), 1u) << "a missing file is named";
    EXPECT_EQ(host.messages[0].text, "タイルセットデータ T/BasicData/TileSetData.dat が見つかりません");
    EXPECT_EQ(host.messages[0].caption, "読み込みエラー");
    host.messages.clear();
    std::vector<uint8_t> bytes = zvtools::BuildTilesetDat({TilesetOfVersion(4)}, 4);
    EXPECT_EQ(bytes.back(), kTilesetEndByte);
    EXPECT_EQ(bytes[10], 0xD2);

    std::vector<uint8_t> unknown = bytes;
    unknown[10] = 0xD3;
    EXPECT_FALSE(Load(host, unknown, list));
    std::vector<uint8_t> end = bytes;
    end.back() = 0xD2;
    EXPECT_FALSE(Load(host, end, list));
    // An unknown version byte (a file overwritten) and a wrong end byte are one damage.
    ASSERT_EQ(host.messages.size(), 2u);
    for (const RecordedMessage &m : host.messages) {
        EXPECT_EQ(m.text, "タイルセットデータの読み込みに失敗しました");
        EXPECT_EQ(m.style, kDataMsgOkCancel);
    }
    // One of the two messages stays, so the next load's message has index 1 and brings the count
    // back to 2.
    host.messages.erase(host.messages.begin());

    // A tile set without its 0xFF byte: a message, then reading goes on.
    Tileset t = TilesetOfVersion(4);
    std::vector<uint8_t> noMarker = zvtools::BuildTilesetDat({t}, 4);
    // Offset of the 0xFF byte: 15 bytes precede the name, and each string takes a 4-byte length,
    // its characters and one closing byte. "Town" takes 9, which gives 24; "img0" then adds
    // another 9.
    size_t marker = 10 + 1 + 4 + (4 + t.name.size() + 1);
    for (const std::string &f : t.imageFiles) marker += 4 + f.size() + 1;
    ASSERT_EQ(noMarker[marker], 0xFF);
    noMarker[marker] = 0xFE;
    EXPECT_TRUE(Load(host, noMarker, list));
    ASSERT_EQ(host.messages.size(), 2u);
    EXPECT_EQ(host.messages[1].caption, "");

    // Each prefix is refused, from the empty file (n = 0) to the one lacking its last two bytes (n
    // = size - 2).
    for (size_t n = 0; n + 1 < bytes.size(); ++n) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(Load(host, cut, list)) << n;
    }
}
