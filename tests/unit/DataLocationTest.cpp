// The list file (written by the tool library's writer, found and decoded by the start-up's search)
// and the archive probe.
#include "app/DataLocation.h"
#include "MdArchiveFormat.h"
#include "text/EngineText.h"
#include "MdPlatformFs.h"
#include "unit/TempFolder.h"

#include "ListFileWriter.h"

#include <gtest/gtest.h>

// This file's own names, apart from those of the other files in its unity group.
namespace file_DataLocationTest {
// The temporary folder of TempFolder.h, not filetest's that other files of the group may use.
using ::TempFolder;

namespace {

std::u16string WideFolder(const TempFolder &temp) { return Utf8ToWideString(temp.Utf8()); }

// The first `size` bytes of an archive header (the archive layout's writer) with this magic,
// version and key type, the other fields zero.
std::string ArchiveHeader(unsigned magic, unsigned version, unsigned keyType, size_t size = ARCHIVE_HEADER_SIZE) {
    ARCHIVE_HEADER header = {};
    header.magic = static_cast<uint16_t>(magic);
    header.version = static_cast<uint16_t>(version);
    header.flags = static_cast<uint32_t>(keyType) << 16;
    uint8_t bytes[ARCHIVE_HEADER_SIZE];
    WriteArchiveHeader(&header, bytes);
    return std::string(reinterpret_cast<const char *>(bytes), size);
}

}  // namespace

TEST(DataLocation, WrittenListFilesDecode) {
    struct Case {
        std::string key;
        int extension;
        uint8_t seed;
    };
    const Case cases[] = {
        {"", 0, 0}, {"K", 7, 1}, {"ABCDE", 3, 0xFF}, {"secret key text", 1, 77}, {std::string(127, 'z'), 5, 9},
    };
    for (const Case &c : cases) {
        zvtools::ListFileOptions options;
        options.keyText = c.key;
        options.extensionIndex = c.extension;
        options.seed = c.seed;
        const std::vector<uint8_t> bytes = zvtools::BuildListFile(options);
        ASSERT_EQ(bytes.size(), kListFileSize);
        std::string key = "unset";
        int extension = -1;
        ASSERT_TRUE(DecodeListFile(bytes.data(), bytes.size(), &key, &extension)) << c.key;
        EXPECT_EQ(key, c.key);
        EXPECT_EQ(extension, c.extension);
    }
}

TEST(DataLocation, KeyCharactersStandAtTheirSteps) {
    zvtools::ListFileOptions options;
    options.keyText = "VWXYZ";
    std::vector<uint8_t> bytes = zvtools::BuildListFile(options);
    ScrambleListFileBytes(bytes.data(), bytes.size());  // unscrambles: the same operation
    const size_t offsets[] = {30, 4571, 9112, 13653, 18194};
    for (size_t k = 0; k < 5; ++k) EXPECT_EQ(bytes[offsets[k]], options.keyText[k]) << k;
    EXPECT_EQ(bytes[19], 5);
    EXPECT_EQ(bytes[kListFileSize - 1], kListFileCheckByte);
}

TEST(DataLocation, BadListFilesAreRefused) {
    zvtools::ListFileOptions options;
    options.keyText = "key";
    const std::vector<uint8_t> good = zvtools::BuildListFile(options);

    // Each change is made to the plain bytes, which are then scrambled again.
    auto changed = [&](size_t offset, uint8_t value) {
        std::vector<uint8_t> bytes = good;
        ScrambleListFileBytes(bytes.data(), bytes.size());
        bytes[offset] = value;
        ScrambleListFileBytes(bytes.data(), bytes.size());
        return bytes;
    };
    const std::vector<uint8_t> bad[] = {
        changed(kListFileSize - 1, 148),  // check byte
        changed(2, 8),                    // extension index
        changed(19, 128),                 // key too long
        std::vector<uint8_t>(good.begin(), good.end() - 1),  // one byte short
        {},
    };
    for (const auto &bytes : bad) {
        std::string key = "unset";
        int extension = -1;
        EXPECT_FALSE(DecodeListFile(bytes.data(), bytes.size(), &key, &extension));
        EXPECT_EQ(key, "unset");
        EXPECT_EQ(extension, -1);
    }
    // A longer file is fine: only its first 23,736 bytes count.
    std::vector<uint8_t> longer = good;
    longer.resize(longer.size() + 1000, 0xAB);
    std::string key;
    EXPECT_TRUE(DecodeListFile(longer.data(), longer.size(), &key, nullptr));
    EXPECT_EQ(key, "key");
    // A NUL among the key characters ends the key.
    options.keyText = std::string("ab\0cd", 5);
    const std::vector<uint8_t> withNul = zvtools::BuildListFile(options);
    EXPECT_TRUE(DecodeListFile(withNul.data(), withNul.size(), &key, nullptr));
    EXPECT_EQ(key, "ab");
    // The writer refuses what cannot be stored.
    options.keyText = std::string(128, 'k');
    EXPECT_TRUE(zvtools::BuildListFile(options).empty());
    options.keyText = "k";
    options.extensionIndex = 8;
    EXPECT_TRUE(zvtools::BuildListFile(options).empty());
}

TEST(DataLocation, SearchOrderTriesEveryExtensionOfANameFirst) {
    TempFolder temp;
    zvtools::ListFileOptions list;
    list.keyText = "FROM-LIST";
    list.extensionIndex = 0;
    ASSERT_TRUE(zvtools::WriteListFile(temp.Utf8() + "List.kiro", list));

    std::string extension = "unchanged";
    EXPECT_EQ(LocateGameDataInFolder(WideFolder(temp), &extension), "FROM-LIST");
    EXPECT_EQ(extension, ".kiro");

    zvtools::ListFileOptions game;
    game.keyText = "FROM-GAME";
    game.extensionIndex = 3;
    ASSERT_TRUE(zvtools::WriteListFile(temp.Utf8() + "Game.data", game));
    EXPECT_EQ(LocateGameDataInFolder(WideFolder(temp), &extension), "FROM-GAME");
    EXPECT_EQ(extension, ".bin");  // byte 2 selects the extension, not the file's own

    // The first name that exists is the list file: a broken one hides the later valid ones.
    temp.Write("Game.kiro", "broken");
    extension = "unchanged";
    EXPECT_EQ(LocateGameDataInFolder(WideFolder(temp), &extension), "");
    EXPECT_EQ(extension, "unchanged");
}

TEST(DataLocation, NamesAndExtensionsInOrder) {
    const char *names[] = {"Game", "List", "Data2", "GameFile", "BasicData2"};
    const char *extensions[] = {".kiro", ".data", ".pak", ".bin", ".assets", ".content", ".res", ".resource"};
    for (int i = 0; i < kListFileNameCount; ++i) EXPECT_STREQ(kListFileNames[i], names[i]);
    for (int i = 0; i < kListFileExtensionCount; ++i) EXPECT_STREQ(kListFileExtensions[i], extensions[i]);
    // The last name with the last extension is still found.
    TempFolder temp;
    zvtools::ListFileOptions options;
    options.keyText = "last";
    options.extensionIndex = 7;
    ASSERT_TRUE(zvtools::WriteListFile(temp.Utf8() + "BasicData2.resource", options));
    std::string extension;
    EXPECT_EQ(LocateGameDataInFolder(WideFolder(temp), &extension), "last");
    EXPECT_EQ(extension, ".resource");
}

TEST(DataLocation, NoListFileLeavesTheExtension) {
    TempFolder temp;
    std::string extension = "unchanged";
    EXPECT_EQ(LocateGameDataInFolder(WideFolder(temp), &extension), "");
    EXPECT_EQ(extension, "unchanged");
    EXPECT_EQ(LocateGameData(1, &extension), "");
    EXPECT_EQ(LocateGameData(-2, &extension), "");
    EXPECT_EQ(extension, "unchanged");
}

TEST(DataLocation, ProbeClassifiesArchives) {
    TempFolder temp;
    struct Case {
        const char *name;
        std::string bytes;
        int result;
    };
    const Case cases[] = {
        {"key0.kiro", ArchiveHeader(0x444D, 8, 0), kProbeArchiveKeyType0},
        {"key300.kiro", ArchiveHeader(0x444D, 8, 300), kProbeArchiveKeyType300},
        {"key314.kiro", ArchiveHeader(0x444D, 8, 314), kProbeArchiveKeyType314},
        {"key7.kiro", ArchiveHeader(0x444D, 8, 7), kProbeArchiveUnknownKeyType},
        {"old.kiro", ArchiveHeader(0x444D, 7, 0), kProbeArchiveOldVersion},
        {"new.kiro", ArchiveHeader(0x444D, 9, 0), kProbeArchiveOldVersion},
        {"zip.kiro", ArchiveHeader(0x4B50, 8, 0), kProbeNotArchive},
        {"short.kiro", ArchiveHeader(0x444D, 8, 0, 63), kProbeNotArchive},
        {"empty.kiro", "", kProbeNotArchive},
        {"long.kiro", ArchiveHeader(0x444D, 8, 314) + std::string(5000, 'x'), kProbeArchiveKeyType314},
    };
    for (const Case &c : cases) {
        temp.Write(c.name, c.bytes);
        EXPECT_EQ(ProbeDataArchive(temp.Utf8() + c.name), c.result) << c.name;
    }
}

TEST(DataLocation, ProbeOfAMissingArchiveLooksForTheFolder) {
    TempFolder temp;
    std::filesystem::create_directories(temp / "Data");
    std::filesystem::create_directories(temp / "my.game/Data");
    struct Case {
        std::string path;
        int result;
    };
    const Case cases[] = {
        {"Data.kiro", kProbeFolderInstead},
        {"Data", kProbeFolderInstead},       // no extension: the folder itself
        {"Other.kiro", kProbeMissing},
        {"Other", kProbeMissing},
        {"my.game/Data.kiro", kProbeFolderInstead},
        {"my.game/Data", kProbeFolderInstead},  // the "." of a folder name starts no extension
        {"my.game/None", kProbeMissing},
    };
    for (const Case &c : cases) EXPECT_EQ(ProbeDataArchive(temp.Utf8() + c.path), c.result) << c.path;
}

TEST(DataLocation, ReadFileChunked) {
    TempFolder temp;
    temp.Write("f.bin", "0123456789");
    FILE *f = PlatOpenFile(Utf8ToWideString(temp.Utf8() + "f.bin").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buffer[16] = {};
    EXPECT_EQ(ReadFileChunked(buffer, f, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(ReadFileChunked(buffer, f, 16), 6u);  // short at the end
    EXPECT_EQ(std::string(buffer, 6), "456789");
    std::fclose(f);
}

} // namespace file_DataLocationTest
