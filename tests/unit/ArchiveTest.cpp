// Resource archives: archives built by the packer read back byte for byte (from memory, from a
// file, through the file-system table), entry lookup, keys, searches, preloading, and malformed
// archives.
#include "MdArchive.h"
#include "MdArchiveInternal.h"

#include "ArchiveFolderTest.h"
#include "FileTestUtil.h"
#include "MdChar.h"
#include "MdFileInternal.h"
#include "KiroArchive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>

#include "MdPlatform.h"

using namespace filetest;

namespace {

// A small game folder: every kind of stored file.
KiroNode SampleGame() {
    // Other tests count on this tree: MalformedTablesAreRefused needs BasicData as the first child
    // of the root and title.txt as the fourth, and several tests repeat the sizes and seeds, such
    // as 700 bytes for title.txt and 20000 for CommonEvent.dat. A file listed without a coding
    // leaves the choice to the packer.
    KiroNode root;
    root.isDirectory = true;
    root.children = {
        Folder("BasicData", {File("Game.dat", Text(5000, 1), KIRO_LZ),
                             File("DataBase.dat", Random(3000, 2, 16), KIRO_HUFFMAN),
                             File("CommonEvent.dat", Text(20000, 3), KIRO_LZ_HUFFMAN),
                             File("Empty.dat", {}, KIRO_STORE)}),
        Folder("MapData", {File("Map001.mps", Text(12000, 4)),
                           Folder("sub", {Folder("deep", {File("x.bin", Random(1000, 5), KIRO_STORE)})})}),
        Folder("Picture", {File("A.png", Random(64, 6), KIRO_STORE), File("A.B.png", Random(100, 7)),
                           File("big.png", Text(300000, 8), KIRO_LZ_HUFFMAN),
                           File("tenk.png", Random(10240, 9, 8), KIRO_HUFFMAN)}),
        File("title.txt", Text(700, 10)),
    };
    return root;
}

// A failed build is recorded with the packer's own message but does not stop the test: the image
// is returned as it is, and the caller's open is the next step to fail.
Bytes Build(const KiroNode &root, const KiroOptions &o) {
    Bytes image;
    std::string error;
    EXPECT_TRUE(BuildKiroArchive(root, o, image, &error)) << error;
    return image;
}

// Widens char by char, which is right for ASCII alone. A UTF-8 name such as é.txt would come out
// as separate units for its bytes, so tests with such names write u"" literals instead.
std::u16string U16(const std::string &s) { return std::u16string(s.begin(), s.end()); }

// Reads every file of the tree out of the archive and compares.
void ExpectSameFiles(RESOURCE_ARCHIVE *a, const KiroNode &root) {
    // ListFiles gives pairs of inner path and node, so the tree that went into the packer is also
    // the expected result. The ASSERTs below leave this helper, not the test that called it.
    std::vector<std::pair<std::string, const KiroNode *>> files;
    ListFiles(root, "", files);
    for (const auto &f : files) {
        SCOPED_TRACE(f.first);
        const std::u16string inner = U16(f.first);
        // With a null buffer the call returns the file's size, which the second call then has to
        // return again along with the bytes.
        const int64_t size = ReadResourceArchiveFile(a, inner.c_str(), nullptr, 0);
        ASSERT_EQ(size, int64_t(f.second->data.size()));
        // One byte more than the file needs. For Empty.dat the buffer still has an address, so the
        // call cannot be mistaken for the size query with null, and a result equal to the capacity
        // instead of the size would be caught.
        Bytes got(size_t(size) + 1);
        ASSERT_EQ(ReadResourceArchiveFile(a, inner.c_str(), got.data(), got.size()), size);
        got.resize(size_t(size));
        EXPECT_TRUE(got == f.second->data);
    }
}

struct OptionCase {
    const char *name;
    KiroOptions options;
};

// The same options object is changed from case to case, so a setting stays in force until it is
// overwritten: useKeyText, once set, holds for the three key cases. The plain and the UTF-16 cases
// start from fresh options and take over neither key nor span.
std::vector<OptionCase> OptionCases() {
    std::vector<OptionCase> cases;
    KiroOptions o;
    cases.push_back({"enciphered, default key", o});
    o.huffmanSpanKB = 4;
    cases.push_back({"partial Huffman, span 4", o});
    // Ends the partial coding of the case before. PartialHuffmanLayout shows the difference for a
    // stream of 10240 bytes: a span of 4 leaves 2048 bytes raw, a span of 255 leaves none.
    o.huffmanSpanKB = 255;
    o.useKeyText = true;
    o.keyText = "Secret key of the game";
    cases.push_back({"key text", o});
    o.keyText = "ab";
    cases.push_back({"short key text", o});
    o.keyText = "";
    cases.push_back({"empty key text", o});
    KiroOptions plain;
    plain.encipher = false;
    plain.compressTable = false;
    plain.huffmanSpanKB = 1;
    cases.push_back({"plain, table stored raw", plain});
    KiroOptions wide;
    // 1200 is the Windows number of little-endian UTF-16, so names are stored in two-byte units
    // here.
    wide.codePage = 1200;
    cases.push_back({"UTF-16 names", wide});
    return cases;
}

// Null means that no key text is used, which is a different case from a text of length zero. The
// pointer leads into the options object, so that object has to outlive the use of the result.
const char *KeyOf(const KiroOptions &o) { return o.useKeyText ? o.keyText.c_str() : nullptr; }

} // namespace

TEST(Archive, MemoryArchivesReadBackEveryFile) {
    const KiroNode game = SampleGame();
    for (const OptionCase &c : OptionCases()) {
        SCOPED_TRACE(c.name);
        // Not const, because the rounds with copy 0 open this very buffer, and with keep 0 as well
        // it is deciphered where it lies.
        Bytes image = Build(game, c.options);
        const Bytes original = image;
        // The four combinations share one image. Closing an archive therefore has to undo any
        // deciphering in place, or the next round would open bytes that no longer fit the key. The
        // comparison with the original comes after the close for the same reason.
        for (int copy = 0; copy < 2; ++copy)
            for (int keep = 0; keep < 2; ++keep) {
                SCOPED_TRACE(copy ? "copied" : "in place");
                SCOPED_TRACE(keep ? "kept enciphered" : "deciphered in place");
                RESOURCE_ARCHIVE a;
                ClearResourceArchive(&a);
                ASSERT_EQ(OpenResourceArchiveInMemory(&a, image.data(), image.size(), copy, keep,
                                                      KeyOf(c.options), nullptr),
                          0);
                ExpectSameFiles(&a, game);
                CloseResourceArchive(&a);
                EXPECT_TRUE(image == original) << "the caller's image comes back unchanged";
            }
    }
}

TEST(Archive, FileArchivesReadBackEveryFile) {
    TempFolder tmp;
    const KiroNode game = SampleGame();
    for (const OptionCase &c : OptionCases()) {
        SCOPED_TRACE(c.name);
        const fs::path file = tmp / "Data.kiro";
        // Written anew for each option case, after the archives of the previous case have been
        // closed.
        WriteFile(file, Build(game, c.options));
        const std::u16string path = Wide(file);
        // The file functions take the key as a pointer with a length, unlike
        // OpenResourceArchiveInMemory, which takes text alone. Without a key text the pair becomes
        // null and 0.
        const std::string key = c.options.useKeyText ? c.options.keyText : "";
        // 0 reads from the file as needed, 1 loads the whole archive into memory, 2 does so in the
        // background. ExpectSameFiles runs at once in the last round too, with no wait by the
        // test.
        for (int preload = 0; preload < 3; ++preload) {
            RESOURCE_ARCHIVE a;
            ClearResourceArchive(&a);
            const void *k = c.options.useKeyText ? key.data() : nullptr;
            const int r = preload ? OpenFileArchiveToMemory(&a, path.c_str(), k, key.size(), preload == 2)
                                  : OpenFileArchive(&a, path.c_str(), k, key.size());
            ASSERT_EQ(r, 0);
            ExpectSameFiles(&a, game);
            CloseResourceArchive(&a);
        }
    }
}

TEST(Archive, WrongKeyOrDamagedDataIsAnErrorNotGarbage) {
    const KiroNode game = SampleGame();
    KiroOptions o;
    o.useKeyText = true;
    o.keyText = "right";
    Bytes image = Build(game, o);
    RESOURCE_ARCHIVE a;
    ClearResourceArchive(&a);
    // The same variable is opened again below with neither a close nor a clear in between, so a
    // failed open has to leave it fit for another attempt.
    EXPECT_EQ(OpenResourceArchiveInMemory(&a, image.data(), image.size(), 1, 1, "wrong", nullptr), -1)
        << "the table block does not decode with another key";

    // Damage the stored bytes of a compressed file: its read fails, the others still work.
    ASSERT_EQ(OpenResourceArchiveInMemory(&a, image.data(), image.size(), 0, 1, "right", nullptr), 0);
    uint64_t offset = 0, size = 0;
    // 65001 is the code page number of UTF-8, the encoding of the path given. The size that comes
    // back is that of the unpacked file, 20000, while the offset leads to its stored bytes,
    // counted from the start of the image.
    ASSERT_EQ(FindResourceArchiveEntry(&a, 65001, "BasicData\\CommonEvent.dat", &offset, &size), 0);
    EXPECT_EQ(size, 20000u);
    // The archive was opened without a copy, so changing the image changes what the archive reads.
    // Bytes 100 to 139 of the stored data are hit, past the start of the stream.
    for (int i = 0; i < 40; ++i) image[size_t(offset) + 100 + size_t(i)] ^= 0x5A;
    // Even the size query has to fail: an answer of 20000 taken from the table without looking at
    // the data would not pass.
    EXPECT_EQ(ReadResourceArchiveFile(&a, u"BasicData\\CommonEvent.dat", nullptr, 0), -1);
    Bytes title(700);
    EXPECT_EQ(ReadResourceArchiveFile(&a, u"title.txt", title.data(), title.size()), 700);
    CloseResourceArchive(&a);
}

// The check of an archive file names its damage: the header, the directory (the table block, last
// in the file, which a cut loses), or the first compressed file whose data does not decode.
TEST(Archive, TheCheckOfAnArchiveFileNamesItsDamage) {
    TempFolder tmp;
    KiroOptions o;
    o.useKeyText = true;
    o.keyText = "right";
    const Bytes whole = Build(SampleGame(), o);
    RESOURCE_ARCHIVE a;
    ClearResourceArchive(&a);
    uint64_t offset = 0, size = 0;
    // A working copy, since the archive is opened in place just to learn where CommonEvent.dat is
    // stored. The lookup has to come before the case table, whose last lambda captures the offset
    // by value.
    Bytes image = whole;
    ASSERT_EQ(OpenResourceArchiveInMemory(&a, image.data(), image.size(), 0, 1, "right", nullptr), 0);
    ASSERT_EQ(FindResourceArchiveEntry(&a, 65001, "BasicData\\CommonEvent.dat", &offset, &size), 0);
    CloseResourceArchive(&a);
    // The damage follows the header's little-endian fields. The table's position in the file is at
    // byte 16, so flipping 0x40 in its sixth byte moves it by 2^46 and gives OUTSIDE. Cutting the
    // file in half has the same effect, as the table comes last. A cut of one byte leaves the
    // table's start inside the file and shows up only when the table is decoded, hence DIRECTORY.
    // The field at byte 24 is relative to the table block, and a bad value there counts as HEADER.
    struct Case {
        const char *name;
        std::function<void(Bytes &)> damage;
        const char *key;
        int expected;
        const char16_t *file;
    } cases[] = {
        {"whole", [](Bytes &) {}, "right", ARCHIVE_INTACT, u""},
        {"shorter than a header", [](Bytes &b) { b.resize(40); }, "right", ARCHIVE_DAMAGE_HEADER, u""},
        {"another version", [](Bytes &b) { b[2] = 7; }, "right", ARCHIVE_DAMAGE_HEADER, u""},
        {"the table's offset beyond the file", [](Bytes &b) { b[16 + 5] ^= 0x40; }, "right", ARCHIVE_DAMAGE_OUTSIDE, u""},
        {"the table's offset inside the file, past the table size", [](Bytes &b) { b[24] = 0xFF; b[25] = 0xFF; b[26] = 0xFF; },
         "right", ARCHIVE_DAMAGE_HEADER, u""},
        {"cut by one byte", [](Bytes &b) { b.pop_back(); }, "right", ARCHIVE_DAMAGE_DIRECTORY, u""},
        {"cut in half", [](Bytes &b) { b.resize(b.size() / 2); }, "right", ARCHIVE_DAMAGE_OUTSIDE, u""},
        {"the table's last bytes changed", [](Bytes &b) { for (size_t i = b.size() - 16; i < b.size(); ++i) b[i] ^= 0x5A; },
         "right", ARCHIVE_DAMAGE_DIRECTORY, u""},
        {"another key", [](Bytes &) {}, "wrong", ARCHIVE_DAMAGE_DIRECTORY, u""},
        {"a compressed file's data changed",
         [offset](Bytes &b) { for (size_t i = 0; i < 40; ++i) b[size_t(offset) + 100 + i] ^= 0x5A; }, "right",
         ARCHIVE_DAMAGE_FILE_DATA, u"BasicData\\CommonEvent.dat"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that damages do not add up.
        Bytes damaged = whole;
        c.damage(damaged);
        const fs::path file = tmp / "Data.kiro";
        WriteFile(file, damaged);
        ARCHIVE_CHECK check;
        const int result = CheckArchiveFile(Wide(file).c_str(), c.key, std::strlen(c.key), u"", &check);
        EXPECT_EQ(check.damage, c.expected);
        // The return value tells just intact (0) from damaged (-1); the kind of damage is found in
        // the check record.
        EXPECT_EQ(result, c.expected == ARCHIVE_INTACT ? 0 : -1);
        EXPECT_EQ(std::u16string(check.innerPath), std::u16string(c.file));
    }
    // Only the compressed files of the folder asked for are decoded (letters in any case).
    const struct {
        // The folder name has to fit a whole component. "basicdata" covers
        // BasicData\CommonEvent.dat and finds the damage, while "Basic" is a mere prefix, and
        // "BasicData\" with its separator matches no folder. In those rows, and with null, the
        // damaged file is not decoded and the archive passes as intact.
        const char *name;
        const char16_t *decodeBelow;
        int expected;
    } folders[] = {{"basicdata", u"basicdata", ARCHIVE_DAMAGE_FILE_DATA},
                   {"BasicData\\", u"BasicData\\", ARCHIVE_INTACT},
                   {"Basic", u"Basic", ARCHIVE_INTACT},
                   {"MapData", u"MapData", ARCHIVE_INTACT},
                   {"none", nullptr, ARCHIVE_INTACT}};
    Bytes damaged = whole;
    // Takes the damage of the last case, the one that changes a compressed file's data. A case
    // added to the table has to go before it, or this part would test something else.
    std::end(cases)[-1].damage(damaged);
    WriteFile(tmp / "Data.kiro", damaged);
    for (const auto &f : folders) {
        ARCHIVE_CHECK check;
        CheckArchiveFile(Wide(tmp / "Data.kiro").c_str(), "right", 5, f.decodeBelow, &check);
        EXPECT_EQ(check.damage, f.expected) << f.name;
    }
    ARCHIVE_CHECK check;
    // A file that cannot be opened fails like a damaged one, but with a kind of its own.
    EXPECT_EQ(CheckArchiveFile(Wide(tmp / "none.kiro").c_str(), "right", 5, u"", &check), -1);
    EXPECT_EQ(check.damage, ARCHIVE_DAMAGE_UNREADABLE);
}

TEST(Archive, MalformedArchivesDoNotOpen) {
    KiroOptions o;
    const Bytes good = Build(SampleGame(), o);
    // One byte of the header is overwritten. The fields are little-endian, so a high byte makes
    // the value huge: 0x10 at byte 15, the top byte of the data offset, stands for 2^60, and the
    // same holds at byte 23 for the table offset.
    struct Damage {
        const char *name;
        size_t at;
        uint8_t value;
    } damages[] = {
        {"magic", 0, 'X'},
        {"version 7", 2, 7},
        {"table size", 5, 0x7F},
        {"data offset beyond the file", 15, 0x10},
        {"table offset beyond the file", 23, 0x10},
        {"file table offset beyond the block", 30, 0x7F},
    };
    for (const Damage &d : damages) {
        SCOPED_TRACE(d.name);
        // Starts from the good image again, so that a refusal comes from this one byte.
        Bytes image = good;
        image[d.at] = d.value;
        RESOURCE_ARCHIVE a;
        ClearResourceArchive(&a);
        EXPECT_EQ(OpenResourceArchiveInMemory(&a, image.data(), image.size(), 1, 1, nullptr, nullptr), -1);
    }
    // The cuts run from no bytes at all to a loss of the last byte alone. That last cut leaves the
    // header whole and takes the end of the table block, so reading the header is not enough to
    // notice it.
    for (size_t cut : {size_t(0), size_t(10), size_t(64), good.size() - 1}) {
        Bytes image(good.begin(), good.begin() + long(cut));
        RESOURCE_ARCHIVE a;
        ClearResourceArchive(&a);
        EXPECT_EQ(OpenResourceArchiveInMemory(&a, image.data(), image.size(), 1, 1, nullptr, nullptr), -1)
            << "cut to " << cut;
    }
}

TEST(Archive, MalformedTablesAreRefused) {
    // Tables written plain and unenciphered, then edited: a directory that contains itself, a
    // file whose data lies beyond the archive, a name running past the block.
    KiroOptions o;
    // With neither cipher nor compression the table block in the image consists of the plain
    // records, so a byte at a known offset can be changed directly. Otherwise an edit would merely
    // spoil the decoding and not reach the checks of the single fields.
    o.encipher = false;
    o.compressTable = false;
    const Bytes good = Build(SampleGame(), o);
    ARCHIVE_HEADER h;
    // The header gives two kinds of offsets: tableOffset counts from the start of the image, while
    // fileTableOffset and dirTableOffset count from the start of the table block. This is why edit
    // adds the first, and the edits below add the others to its pointer.
    ParseArchiveHeader(good.data(), &h);
    // Applies one change to a fresh copy and returns the result of the open. The archive is closed
    // only if it did open.
    auto edit = [&](auto change) {
        Bytes image = good;
        uint8_t *table = image.data() + h.tableOffset;
        change(table);
        RESOURCE_ARCHIVE a;
        ClearResourceArchive(&a);
        const int r = OpenResourceArchiveInMemory(&a, image.data(), image.size(), 1, 1, nullptr, nullptr);
        if (r == 0) CloseResourceArchive(&a);
        return r;
    };
    // The control: the unedited image opens, so each refusal below is due to its edit.
    EXPECT_EQ(edit([](uint8_t *) {}), 0);
    // The first entry of the root is the folder BasicData: point it at the root's record.
    const uint64_t firstRootEntry = h.fileTableOffset + ARCHIVE_FILE_ENTRY_SIZE;
    // Field 40 of an entry holds the position of a file's data or, for a folder, of its directory
    // record, counted from the directory table. The root's record is at 0, so eight zero bytes
    // make BasicData contain the root, and a walk would never end.
    EXPECT_EQ(edit([&](uint8_t *t) { std::memset(t + firstRootEntry + 40, 0, 8); }), -1) << "cycle";
    // Root entries: BasicData, MapData, Picture, title.txt (LZ-coded); title.txt is the fourth.
    const uint64_t title = firstRootEntry + 3 * ARCHIVE_FILE_ENTRY_SIZE;
    // Byte 5 of the little-endian data offset: 0x10 there adds 2^44, far past the end of the
    // image.
    EXPECT_EQ(edit([&](uint8_t *t) { t[title + 40 + 5] = 0x10; }), -1) << "data beyond the archive";
    // Field 56 is the size after LZ. It is the stored size here because title.txt is LZ-coded
    // without Huffman; 0x10 in byte 4 adds 2^36.
    EXPECT_EQ(edit([&](uint8_t *t) { t[title + 56 + 4] = 0x10; }), -1) << "stored size beyond the archive";
    // The entry starts with the name's offset, which 0x10 in byte 5 raises by 2^44.
    EXPECT_EQ(edit([&](uint8_t *t) { t[title + 5] = 0x10; }), -1) << "name beyond the block";
    // A directory count that runs past the file table.
    const uint64_t rootRecord = h.dirTableOffset;
    // Field 16 of a directory record is its number of entries. 0x10 in byte 3 makes it at least
    // 2^28, about 268 million, where the root has four.
    EXPECT_EQ(edit([&](uint8_t *t) { t[rootRecord + 16 + 3] = 0x10; }), -1) << "count";
}

TEST(Archive, LookupIgnoresAsciiCaseOnly) {
    KiroNode root;
    root.isDirectory = true;
    root.children = {Folder("Data", {File("Hello.TXT", Text(10, 1)), File(u8"é.txt", Text(10, 2))})};
    Bytes image = Build(root, KiroOptions());
    RESOURCE_ARCHIVE a;
    ClearResourceArchive(&a);
    ASSERT_EQ(OpenResourceArchiveInMemory(&a, image.data(), image.size(), 0, 1, nullptr, nullptr), 0);
    // Both separators are accepted, "." and ".." are resolved, and a leading separator starts at
    // the root. The failure message shows the first five characters, so a path added here needs at
    // least that many.
    for (const char16_t *found : {u"Data\\Hello.TXT", u"DATA/hello.txt", u"data\\.\\HELLO.txt",
                                  u"\\data\\hello.txt", u"Data\\..\\Data\\hello.txt", u"Data\\é.txt"})
        EXPECT_EQ(ReadResourceArchiveFile(&a, found, nullptr, 0), 10) << std::string(found, found + 5);
    // É is not folded to é, since case is ignored for ASCII letters alone. The others fail because
    // a name is incomplete or in the wrong folder, the path climbs above the root, it names a
    // folder, or it goes on below a file.
    for (const char16_t *missing : {u"Data\\É.txt", u"Data\\Hello", u"Hello.txt", u"..\\Data\\hello.txt",
                                    u"Data", u"Data\\", u"Data\\hello.txt\\x", u""})
        EXPECT_EQ(ReadResourceArchiveFile(&a, missing, nullptr, 0), -1);
    CloseResourceArchive(&a);
}

TEST(Archive, PartialHuffmanLayout) {
    // A span of 4 KB over a 10 KB stream: its first and last 4 KB coded, 2 KB raw in between.
    ARCHIVE_FILE_ENTRY e{};
    // The LZ stream, not the file size of 50000, is what Huffman works on. With a span of 4 KB, 2
    // * 4096 = 8192 bytes are coded into 3000 and 10240 - 8192 = 2048 stay raw, so 3000 + 2048 =
    // 5048 bytes are stored.
    e.size = 50000;
    e.lzSize = 10240;
    e.huffmanSize = 3000;
    ARCHIVE_STORAGE st;
    ASSERT_EQ(GetArchiveStorage(&e, 4, &st), 0);
    EXPECT_EQ(st.huffmanInput, 10240u);
    EXPECT_EQ(st.huffmanOutput, 8192u);
    EXPECT_EQ(st.rawMiddle, 2048u);
    EXPECT_EQ(st.storedSize, 5048u);
    // Two spans of 255 KB are longer than the 10240 bytes of the stream, so there is no middle and
    // the whole stream is coded.
    ASSERT_EQ(GetArchiveStorage(&e, 255, &st), 0);
    EXPECT_EQ(st.rawMiddle, 0u);
    EXPECT_EQ(st.huffmanOutput, 10240u);
    e.lzSize = 8;
    EXPECT_EQ(GetArchiveStorage(&e, 4, &st), -1) << "an LZ stream shorter than its header";

    // And in a real archive: the 10 KB file coded with Huffman only.
    KiroOptions o;
    o.huffmanSpanKB = 4;
    Bytes image = Build(SampleGame(), o);
    RESOURCE_ARCHIVE a;
    ClearResourceArchive(&a);
    ASSERT_EQ(OpenResourceArchiveInMemory(&a, image.data(), image.size(), 1, 1, nullptr, nullptr), 0);
    // Takes the result out of the walk. The callback is a lambda without captures, passed as a
    // plain function, so its state travels through the user pointer.
    struct Found {
        ARCHIVE_FILE_ENTRY e;
        bool seen = false;
    } found;
    WalkResourceArchive(&a, [](void *u, const char16_t *path, const ARCHIVE_FILE_ENTRY *e) {
        if (std::u16string(path) == u"Picture\\tenk.png") {
            // The entry is copied, so that it can be examined after the walk has ended.
            static_cast<Found *>(u)->e = *e;
            static_cast<Found *>(u)->seen = true;
        }
        return 0;
    }, &found);
    ASSERT_TRUE(found.seen);
    // The span is not part of the entry, so the value the archive was built with has to be given
    // again.
    ASSERT_EQ(GetArchiveStorage(&found.e, 4, &st), 0);
    // Without an LZ stage the Huffman input is the file itself. It has 10240 bytes, so the figures
    // worked out above hold here too.
    EXPECT_EQ(found.e.lzSize, ARCHIVE_NONE);
    EXPECT_EQ(st.rawMiddle, 2048u);
    CloseResourceArchive(&a);
}

TEST(Archive, AutomaticCodingKeepsHuffmanOnlyWhereItSavesEnough) {
    // Random bytes of 200 values save some 4% under Huffman, of 16 values half; neither gains by LZ.
    // Under the default threshold (10%) only the second keeps its Huffman stage; with none both do.
    KiroNode root;
    root.isDirectory = true;
    // The number of distinct byte values sets the saving: 200 values need about 7.6 bits of 8, 16
    // values need 4. No coding is given, so the packer decides.
    root.children = {File("wide.bin", Random(20000, 11, 200)), File("narrow.bin", Random(20000, 12, 16))};
    for (int threshold : {10, 0}) {
        SCOPED_TRACE(threshold);
        KiroOptions o;
        o.huffmanMinSavingPercent = threshold;
        Bytes image = Build(root, o);
        RESOURCE_ARCHIVE a;
        ClearResourceArchive(&a);
        ASSERT_EQ(OpenResourceArchiveInMemory(&a, image.data(), image.size(), 1, 1, nullptr, nullptr), 0);
        std::map<std::u16string, ARCHIVE_FILE_ENTRY> entries;
        WalkResourceArchive(&a, [](void *u, const char16_t *path, const ARCHIVE_FILE_ENTRY *e) {
            (*static_cast<std::map<std::u16string, ARCHIVE_FILE_ENTRY> *>(u))[path] = *e;
            return 0;
        }, &entries);
        // The file of 200 values should have its Huffman stage exactly when the threshold is 0; at
        // 10 its saving of some 4% is too small.
        EXPECT_EQ(entries[u"wide.bin"].huffmanSize != ARCHIVE_NONE, threshold == 0);
        EXPECT_NE(entries[u"narrow.bin"].huffmanSize, ARCHIVE_NONE);
        EXPECT_EQ(entries[u"wide.bin"].lzSize, ARCHIVE_NONE);
        // Whatever coding was chosen, the contents have to come back the same.
        ExpectSameFiles(&a, root);
        CloseResourceArchive(&a);
    }
}

TEST(Archive, FileKeysUseNamesInnermostFirst) {
    // The key of MapData\sub\deep\x.bin is the key of "QMTRWELH" + "X.BIN" + "DEEP" + "SUB" +
    // "MAPDATA": decipher its stored bytes by hand.
    KiroOptions o;
    Bytes image = Build(SampleGame(), o);
    RESOURCE_ARCHIVE a;
    ClearResourceArchive(&a);
    // Opened as a copy, so the image keeps the stored, enciphered bytes that are read by hand
    // below.
    ASSERT_EQ(OpenResourceArchiveInMemory(&a, image.data(), image.size(), 1, 1, nullptr, nullptr), 0);
    uint64_t offset = 0, size = 0;
    ASSERT_EQ(FindResourceArchiveEntry(&a, 65001, "mapdata/SUB/deep/x.bin", &offset, &size), 0);
    CloseResourceArchive(&a);
    // x.bin is stored without compression, so its stored length equals its size. Stopping here on
    // any other value keeps the slice below within the file's data.
    ASSERT_EQ(size, 1000u);
    // The names are joined in upper case and without separators, although the tree and the lookup
    // above write them in other cases.
    const std::string text = "QMTRWELHX.BINDEEPSUBMAPDATA";
    uint8_t key[7];
    MakeArchiveKey(text.data(), text.size(), key);
    Bytes stored(image.begin() + long(offset), image.begin() + long(offset + size));
    CipherArchiveBytes(stored.data(), stored.size(), key, size);
    EXPECT_TRUE(stored == Random(1000, 5));
}

// The expected results are those of a "*" that ends at the first place where the next pattern
// character occurs and does not try a later one. For A.B.PNG against *.PNG it stops at the first
// dot, then B meets P and the match fails. In ABCBC against *C it stops at the first C and leaves
// BC over. A "*" at the end takes the whole rest.
TEST(Archive, SearchPatterns) {
    struct Case {
        const char16_t *name, *pattern;
        bool match;
    } cases[] = {
        {u"A.PNG", u"*.PNG", true},   {u"A.B.PNG", u"*.PNG", false}, {u"A.B.PNG", u"*", true},
        {u"A.B.PNG", u"A.*", true},   {u"ABC", u"A?C", true},        {u"AC", u"A?C", false},
        {u"ABC", u"*C", true},        {u"ABCBC", u"*C", false},      {u"", u"*", true},
        {u"MAP001.MPS", u"MAP*.MPS", true}, {u"X", u"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MatchArchivePattern(c.name, c.pattern), c.match)
            << std::string(c.name, c.name + WideLength(c.name)) << " / "
            << std::string(c.pattern, c.pattern + WideLength(c.pattern));
}

// ---- through the file-system table ------------------------------------------------------------

namespace {
// The temporary folder is a member, so it is destroyed after TearDown, when the base class has
// already ended the archive layer.
struct ArchiveFolders : ArchiveFolderTest {
    TempFolder tmp;
    KiroNode game = SampleGame();
    // Reads a whole file through the stream functions and checks the behaviour at its end on the
    // way. If the open fails, it returns the single byte 0xEE, which cannot be taken for an empty
    // file, and leaves inArchive as the caller set it.
    Bytes ReadAll(const fs::path &p, int *inArchive = nullptr) {
        const std::u16string w = Wide(p);
        FILE_STREAM s = OpenFileStream(w.c_str(), 0, 1, 0);
        if (!s) return Bytes{0xEE};
        if (inArchive) *inArchive = IsInArchiveFileStream(s);
        // Origin 2 is the end, as in fseek, so the position told there is the size. The stream
        // then has to go back to the start before the read.
        SeekFileStream(s, 0, 2);
        Bytes data(size_t(TellFileStream(s)));
        SeekFileStream(s, 0, 0);
        EXPECT_EQ(ReadFileStream(data.data(), 1, data.size(), s), data.size());
        // The end of file is asked for after a read beyond the last byte, since reading exactly up
        // to the end need not set it, as with C streams.
        Bytes extra(4);
        EXPECT_EQ(ReadFileStream(extra.data(), 1, 4, s), 0u);
        EXPECT_NE(EofFileStream(s), 0);
        CloseFileStream(s);
        return data;
    }
};
} // namespace

TEST_F(ArchiveFolders, LooseAndPackedFoldersGiveTheSameBytes) {
    WriteTree(tmp / "loose" / "Data", game);
    for (const OptionCase &c : OptionCases()) {
        SCOPED_TRACE(c.name);
        // Comes before the key and the file are changed, so that the archive of the previous case
        // is not carried over into this one.
        EndArchiveLayer();
        SetArchiveKeyText(KeyOf(c.options));
        // No folder packed/Data is written, so a path below it can be answered by the archive
        // alone.
        WriteFile(tmp / "packed" / "Data.kiro", Build(game, c.options));
        std::vector<std::pair<std::string, const KiroNode *>> files;
        ListFiles(game, "", files);
        for (const auto &f : files) {
            SCOPED_TRACE(f.first);
            std::string rel = f.first;
            // The tree's paths use backslashes, which are ordinary name characters outside
            // Windows, so they are turned before a native path is made.
            for (char &ch : rel)
                if (ch == '\\') ch = '/';
            // Start values that are neither 0 nor 1, so that a failed open also shows up in the
            // two checks of where the file came from.
            int looseIn = -1, packedIn = -1;
            const Bytes loose = ReadAll(tmp / "loose" / "Data" / fs::u8path(rel), &looseIn);
            const Bytes packed = ReadAll(tmp / "packed" / "Data" / fs::u8path(rel), &packedIn);
            EXPECT_EQ(looseIn, 0);
            EXPECT_EQ(packedIn, 1);
            // The loose file is compared with the source first. Comparing the two readings alone
            // would also pass if both were wrong in the same way.
            EXPECT_TRUE(loose == f.second->data);
            EXPECT_TRUE(packed == loose);
        }
    }
}

TEST_F(ArchiveFolders, StreamValuesAndFallbacks) {
    WriteFile(tmp / "Data.kiro", Build(game, KiroOptions()));
    // Present only as a loose file, which the archive-first order has to reach after the archive
    // has missed.
    WriteFile(tmp / "Data" / "only_loose.txt", Text(33, 1));
    WriteFile(tmp / "Data" / "title.txt", Text(5, 1)); // the archive's copy wins at priority 0
    const std::u16string inArchive = Wide(tmp / "Data" / "title.txt");
    FILE_STREAM s = OpenFileStream(inArchive.c_str(), 0, 1, 0);
    // 0 is the failure value of an open. An archive stream has its top four bits set and its slot
    // number below them.
    ASSERT_NE(s, 0u);
    EXPECT_EQ(s & 0xF0000000u, 0xF0000000u);
    EXPECT_EQ(s, 0xF0000000u) << "the first stream has slot 0";
    EXPECT_EQ(IsInArchiveFileStream(s), 1);
    SeekFileStream(s, 0, 2);
    EXPECT_EQ(TellFileStream(s), 700);
    CloseFileStream(s);

    SetArchivePriority(1); // loose files first
    s = OpenFileStream(inArchive.c_str(), 0, 1, 0);
    EXPECT_EQ(IsInArchiveFileStream(s), 0);
    SeekFileStream(s, 0, 2);
    // 5 bytes is the loose copy, 700 the packed one, so the size shows which of the two was
    // opened.
    EXPECT_EQ(TellFileStream(s), 5);
    CloseFileStream(s);
    SetArchivePriority(0);

    EXPECT_TRUE(ReadAll(tmp / "Data" / "only_loose.txt") == Text(33, 1)) << "falls back to the loose file";
    const std::u16string missing = Wide(tmp / "Data" / "missing.txt");
    EXPECT_EQ(OpenFileStream(missing.c_str(), 0, 1, 0), 0u);
    // A value without the archive mark in its top bits is no archive stream; below, the mark is
    // there but slot 77 holds no open stream. Both have to give an error.
    EXPECT_EQ(ArchiveAwareIsInArchive(0x12345u), -1);
    EXPECT_EQ(ArchiveAwareClose(0xF0000000u | 77), -1);

    // Archive use switched off: the plain table, loose files only.
    SetUseArchive(0);
    // Switching archives on or off does not count as setting an own table, so this stays 1 in both
    // states.
    EXPECT_EQ(IsDefaultFileSystemFuncs(), 1);
    EXPECT_TRUE(ReadAll(tmp / "Data" / "title.txt") == Text(5, 1));
    SetUseArchive(1);
    EXPECT_EQ(IsDefaultFileSystemFuncs(), 1);
}

// The file layer reaches archives only through the table the archive reader registers, and
// looks for the archive named by the extension set at the time of the lookup.
TEST_F(ArchiveFolders, FilesReachArchivesThroughTheRegisteredTable) {
    // Each source of title.txt has its own size: 700 bytes in Data.kiro, 9 in Data.pak, 5 as a
    // loose file. The bytes read thus tell which one answered.
    KiroNode other;
    other.isDirectory = true;
    other.children = {File("title.txt", Text(9, 2))};
    WriteFile(tmp / "Data.kiro", Build(game, KiroOptions()));
    WriteFile(tmp / "Data.pak", Build(other, KiroOptions()));
    WriteFile(tmp / "Data" / "title.txt", Text(5, 1));
    // The plain functions throughout, except that the in-archive query answers 7. The streams
    // behave as usual, and the 7 proves that this table was asked. The entries are given by
    // position, so they have to keep the order of the fields.
    const FILE_SYSTEM_FUNCS own = {
        PlainFileOpen,      PlainFileClose,     PlainFileTell,  PlainFileSeek,
        PlainFileRead,      PlainFileEof,       PlainFileIdleCheck,
        [](FILE_STREAM) { return 7; },
        PlainSetCurrentDir, PlainGetCurrentDir, PlainGetCurrentDirSized,
        PlainFindFirst,     PlainFindNext,      PlainFindClose,
    };
    // The steps run in order and each builds on the state left by the one before. After
    // "withdrawn" the extension is kiro again, so the last step finds Data.kiro as soon as the own
    // table is gone. The actions are plain function pointers, which is why the own table comes in
    // as a parameter.
    struct Step {
        const char *what;
        void (*act)(const FILE_SYSTEM_FUNCS *own);
        Bytes bytes;
        int inArchive;
    } steps[] = {
        {"registered", [](const FILE_SYSTEM_FUNCS *) { InitArchiveLayer(); }, Text(700, 10), 1},
        {"another extension", [](const FILE_SYSTEM_FUNCS *) { SetArchiveExtension("pak"); }, Text(9, 2), 1},
        {"no extension: MDA", [](const FILE_SYSTEM_FUNCS *) { SetArchiveExtension(""); }, Text(5, 1), 0},
        {"withdrawn",
         [](const FILE_SYSTEM_FUNCS *) {
             SetArchiveExtension("kiro");
             RegisterArchiveFileSystem(nullptr);
         },
         Text(5, 1), 0},
        {"an own table stays when one is registered",
         [](const FILE_SYSTEM_FUNCS *own) {
             SetFileSystemFuncs(own);
             InitArchiveLayer();
         },
         Text(5, 1), 7},
        {"the built-in table again", [](const FILE_SYSTEM_FUNCS *) { SetFileSystemFuncs(nullptr); }, Text(700, 10),
         1},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.act(&own);
        int inArchive = -1;
        EXPECT_TRUE(ReadAll(tmp / "Data" / "title.txt", &inArchive) == step.bytes);
        EXPECT_EQ(inArchive, step.inArchive);
        // A registered archive reader still counts as the default table; the answer is 0 only
        // while the own table is set.
        EXPECT_EQ(IsDefaultFileSystemFuncs(), step.inArchive == 7 ? 0 : 1);
    }
}

TEST_F(ArchiveFolders, SearchInsideArchives) {
    WriteFile(tmp / "Data.kiro", Build(game, KiroOptions()));
    // Gathers a search into a map from name to size, with -1 for folders. The order of the results
    // therefore plays no part in the comparisons.
    auto names = [&](const std::string &pattern) {
        const std::u16string w = Wide(tmp.path()) + u"/" + U16(pattern);
        std::map<std::string, int64_t> found;
        FIND_FILE_RECORD_W r;
        FILE_FIND f = ArchiveAwareFindFirst(w.c_str(), &r);
        // Without a match there is no handle to go on with or to close.
        if (f == FIND_INVALID) return found;
        // The first result is already in the record when the search opens, so it is stored before
        // the next one is asked for; 0 means that another was found.
        do {
            found[std::string(r.name, r.name + WideLength(r.name))] = r.isDirectory ? -1 : r.size;
        } while (ArchiveAwareFindNext(f, &r) == 0);
        ArchiveAwareFindClose(f);
        return found;
    };
    // A.B.png is not among the results, because the "*" of the pattern stops at its first dot.
    EXPECT_EQ(names("Data/Picture/*.png"),
              (std::map<std::string, int64_t>{{"A.png", 64}, {"big.png", 300000}, {"tenk.png", 10240}}));
    // The root of an archive lists "." but not ".."; the folder sub, one level further down, lists
    // both.
    EXPECT_EQ(names("Data/*"), (std::map<std::string, int64_t>{
                                   {".", -1}, {"BasicData", -1}, {"MapData", -1}, {"Picture", -1}, {"title.txt", 700}}));
    EXPECT_EQ(names("Data/MapData/sub/*"), (std::map<std::string, int64_t>{{".", -1}, {"..", -1}, {"deep", -1}}));
    EXPECT_TRUE(names("Data/Nothing/*").empty());
    EXPECT_TRUE(names("Data/*.xyz").empty());

    FIND_FILE_RECORD_W r;
    const std::u16string one = Wide(tmp.path()) + u"/Data/title.txt";
    FILE_FIND f = ArchiveAwareFindFirst(one.c_str(), &r);
    ASSERT_NE(f, FIND_INVALID);
    FILE_DATE_RECORD expected;
    // The expected date goes through the same conversion to local time, so the test does not
    // depend on the time zone of the machine.
    PlatFileTimeToLocalDate(UnixTimeToFileTime(1700000000), &expected);
    EXPECT_EQ(r.lastWriteTime.year, expected.year);
    EXPECT_EQ(r.lastWriteTime.minute, expected.minute);
    ArchiveAwareFindClose(f);
}

TEST_F(ArchiveFolders, PreloadedArchivesServeReads) {
    KiroOptions o;
    o.useKeyText = true;
    o.keyText = "preload";
    // PreloadArchive has no key parameter, so the key text has to be set before it is called.
    SetArchiveKeyText("preload");
    WriteFile(tmp / "Data.kiro", Build(game, o));
    const std::string archive = (tmp / "Data.kiro").u8string();
    for (int async = 0; async < 2; ++async) {
        ASSERT_EQ(PreloadArchive(archive.c_str(), async), 0);
        // The archive counts as open as soon as the call returns, also when it is loaded in the
        // background. The reads below follow without a wait, so they have to cope with a load
        // still under way.
        EXPECT_EQ(GetOpenArchiveCount(), 1);
        EXPECT_TRUE(ReadAll(tmp / "Data" / "BasicData" / "CommonEvent.dat") == Text(20000, 3));
        EXPECT_TRUE(ReadAll(tmp / "Data" / "Picture" / "big.png") == Text(300000, 8));
        ReleasePreloadedArchive(archive.c_str());
        EXPECT_EQ(GetOpenArchiveCount(), 0) << "closed once no stream uses it";
    }
    EXPECT_EQ(PreloadArchive((tmp / "None.kiro").u8string().c_str(), 0), -1);
}

TEST_F(ArchiveFolders, AsynchronousArchiveStreams) {
    WriteFile(tmp / "Data.kiro", Build(game, KiroOptions()));
    for (const char16_t *name : {u"/Data/BasicData/CommonEvent.dat", u"/Data/title.txt"}) {
        const std::u16string w = Wide(tmp.path()) + name;
        FILE_STREAM s = OpenFileStream(w.c_str(), 0, 1, 1);
        ASSERT_NE(s, 0u);
        while (!IdleCheckFileStream(s)) PlatSleep(1);
        // Larger than either file, so the read ends at the end of the file and its count gives the
        // size: 700 or 20000.
        Bytes data(30000);
        // The call returns the count, but the bytes are looked at only after the stream is idle
        // again, since until then the buffer may still be being filled.
        const size_t n = ReadFileStream(data.data(), 1, data.size(), s);
        while (!IdleCheckFileStream(s)) PlatSleep(1);
        data.resize(n);
        // The count picks the expected text. A wrong count is caught as well, because data was cut
        // to it.
        EXPECT_TRUE(data == (n == 700 ? Text(700, 10) : Text(20000, 3)));
        CloseFileStream(s);
    }
}

TEST(Archive, ExtractStaysInsideItsFolder) {
    SetCharCodeFormat(CHAR_CODE_FORMAT_UTF8);
    TempFolder tmp;
    KiroNode root;
    root.isDirectory = true;
    // Two harmless files among names that lead out of the target folder: up a level, through a
    // folder called "..", by a drive prefix, and with separators inside a single name.
    root.children = {File("ok.txt", Text(10, 1)), File("..", Text(10, 2)),
                     Folder("..", {File("evil.txt", Text(10, 3))}), File("C:evil.txt", Text(10, 4)),
                     File("a\\..\\..\\evil2.txt", Text(10, 5)), Folder("sub", {File("fine.txt", Text(10, 6))})};
    KiroOptions hostile; // names the packer refuses, as another writer could store them
    hostile.checkNames = false;
    Bytes image = Build(root, hostile);
    RESOURCE_ARCHIVE a;
    ClearResourceArchive(&a);
    ASSERT_EQ(OpenResourceArchiveInMemory(&a, image.data(), image.size(), 1, 1, nullptr, nullptr), 0);
    std::vector<std::string> problems;
    // The result is the number of files written, ok.txt and sub\fine.txt; the folder sub is not
    // counted.
    EXPECT_EQ(ExtractKiroArchive(&a, (tmp / "out").u8string(), &problems), 2);
    CloseResourceArchive(&a);
    // The file "..", the folder "..", the evil.txt inside it, "C:evil.txt" and the name with inner
    // separators. A refused folder and the file in it are thus reported separately.
    EXPECT_EQ(problems.size(), 5u);
    EXPECT_TRUE(fs::exists(tmp / "out" / "ok.txt"));
    EXPECT_TRUE(fs::exists(tmp / "out" / "sub" / "fine.txt"));
    size_t count = 0;
    // Walks the temporary folder and not just "out", because a name that climbs one level would
    // put its file beside "out".
    for (auto it = fs::recursive_directory_iterator(tmp.path()); it != fs::recursive_directory_iterator(); ++it)
        ++count;
    EXPECT_EQ(count, 4u) << "out, out/ok.txt, out/sub, out/sub/fine.txt and nothing else";
}

TEST(Archive, ShiftJisNames) {
    // テ and ト have the trail bytes 0x65 and 0x67 ("e", "g"), 表 the trail byte 0x5C ("\"): none
    // may be folded or taken for a separator.
    KiroNode root;
    // ト is 0x83 0x67 and エ is 0x83 0x47 in Shift-JIS, which differ just like "g" and "G". Folding
    // single bytes would make テスト.png and テスエ.png the same name, and their sizes of 20 and 40
    // would show the mix-up.
    root.isDirectory = true;
    root.children = {Folder(u8"画像", {File(u8"テスト.png", Text(20, 1)), File(u8"表示.txt", Text(30, 2)),
                                       File(u8"テスエ.png", Text(40, 3))})};
    KiroOptions o;
    o.codePage = 932;
    Bytes image = Build(root, o);
    RESOURCE_ARCHIVE a;
    ClearResourceArchive(&a);
    ASSERT_EQ(OpenResourceArchiveInMemory(&a, image.data(), image.size(), 1, 1, nullptr, nullptr), 0);
    // The code page is read back from the archive; the open was not told it.
    EXPECT_EQ(a.codePage, 932);
    EXPECT_EQ(ReadResourceArchiveFile(&a, u"画像\\テスト.png", nullptr, 0), 20);
    EXPECT_EQ(ReadResourceArchiveFile(&a, u"画像/テスト.PNG", nullptr, 0), 20);
    EXPECT_EQ(ReadResourceArchiveFile(&a, u"画像\\表示.txt", nullptr, 0), 30);
    EXPECT_EQ(ReadResourceArchiveFile(&a, u"画像\\テスエ.png", nullptr, 0), 40);
    // 表 is half of a file name. It would turn up as a component of its own if its trail byte were
    // taken for a separator.
    EXPECT_EQ(ReadResourceArchiveFile(&a, u"画像\\表", nullptr, 0), -1);
    uint64_t offset, size;
    const char sjis[] = "\x89\xe6\x91\x9c\\\x95\x5c\x8e\xa6.TXT"; // 画像\表示.TXT in Shift-JIS
    // The path is given in the archive's own code page here. The upper-case .TXT still finds .txt,
    // so the ASCII letters are folded and the trail bytes are left alone.
    ASSERT_EQ(FindResourceArchiveEntry(&a, 932, sjis, &offset, &size), 0);
    EXPECT_EQ(size, 30u);
    std::vector<std::u16string> names;
    WalkResourceArchive(&a, [](void *u, const char16_t *path, const ARCHIVE_FILE_ENTRY *) {
        static_cast<std::vector<std::u16string> *>(u)->push_back(path);
        return 0;
    }, &names);
    // The walk reports a folder before its contents and keeps the order of the tree.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"画像", u"画像\\テスト.png", u"画像\\表示.txt", u"画像\\テスエ.png"}));
    CloseResourceArchive(&a);

    // A name the code page cannot hold is refused by the packer.
    root.children.push_back(File(u8"Ω≈.txt", Text(5, 1)));
    // 1252 is the Western European code page. It lacks the Japanese names already in the tree as
    // well as Ω and ≈, so the refusal may come from any of them.
    o.codePage = 1252;
    std::string error;
    EXPECT_FALSE(BuildKiroArchive(root, o, image, &error));
    EXPECT_NE(error.find("cannot be written"), std::string::npos);
}

// ---- lookup rules: one answer in every way an archive is opened ------------------------------

namespace {

// same.txt, L1\same.txt, L1\deep\file.bin and the empty folder L2, each file of its own size.
KiroNode LookupTree() {
    // The sizes identify the file found: 10 is the same.txt of the root, 20 the one in L1, and 30
    // is file.bin.
    KiroNode root;
    root.isDirectory = true;
    root.children = {Folder("L1", {Folder("deep", {File("file.bin", Random(30, 1))}), File("same.txt", Text(20, 2))}),
                     Folder("L2", {}), File("same.txt", Text(10, 3))};
    return root;
}

// Equal to what ReadResourceArchiveFile returns for a file it does not find, so results can be
// compared with it directly.
const int64_t kMiss = -1;

// The two answers are given separately because a path can name neither: ".." is no file and, as it
// leaves the root, no folder either.
struct LookupCase {
    const char *path;
    int64_t fileSize; // kMiss: no file
    int folder;       // 1 names a folder, 0 not
};

// Every component a separator follows must be a folder; a run of separators is one separator (as
// in the file systems and in resolved paths); a path that ends in a separator names a folder; ".."
// goes up but never above the root; names are compared without regard to ASCII case.
const LookupCase kLookups[] = {
    {"L1/deep/file.bin", 30, 0},
    {"l1/DEEP/File.Bin", 30, 0},
    {"L1/deep/file.bin/", kMiss, 0},   // a trailing separator after a file
    {"L1\\deep\\file.bin\\", kMiss, 0},
    {"L1/deep/file.bin//", kMiss, 0},
    {"L1/deep/file.bin/.", kMiss, 0},
    {"L1/deep/file.bin/..", kMiss, 0},
    {"L1/same.txt/x", kMiss, 0},       // below a file
    {"L1/deep", kMiss, 1},             // a folder is no file
    {"L1/deep/", kMiss, 1},            // a trailing separator after a folder
    {"L2/", kMiss, 1},
    {"L1//same.txt", 20, 0},           // doubled separators
    {"L1\\\\same.txt", 20, 0},
    {"L1///deep//file.bin", 30, 0},
    {"L1//deep//", kMiss, 1},
    {"/L1/same.txt", 20, 0},           // from the root
    {"L1/./same.txt", 20, 0},
    {"L1/../same.txt", 10, 0},
    {"L1/deep/../../same.txt", 10, 0},
    {"L1/../L1/deep/file.bin", 30, 0},
    {"../same.txt", kMiss, 0},         // nothing above the root
    {"..", kMiss, 0},
    {"L1/..", kMiss, 1},
    {"same.txt", 10, 0},
    {"", kMiss, 1},                    // the root
    {"/", kMiss, 1},
    {".", kMiss, 1},
    {"missing.txt", kMiss, 0},
};

// The quotes keep an empty path visible in the message.
std::string Describe(const LookupCase &c) { return std::string("\"") + c.path + "\""; }

} // namespace

TEST(Archive, LookupRulesInEveryOpenMode) {
    SetCharCodeFormat(CHAR_CODE_FORMAT_UTF8);
    TempFolder tmp;
    const KiroNode tree = LookupTree();
    // Not const: one of the modes deciphers it in place, and the mode after that opens the same
    // bytes again, which works because closing restores them.
    Bytes image = Build(tree, KiroOptions());
    const fs::path file = tmp / "Data.kiro";
    WriteFile(file, image);
    const std::u16string filePath = Wide(file);
    // Gives the ways of opening one signature, so a mode takes the image or the file's path and
    // ignores the other.
    struct Mode {
        const char *name;
        int (*open)(RESOURCE_ARCHIVE *a, Bytes &image, const std::u16string &path);
    } modes[] = {
        {"memory, copied",
         [](RESOURCE_ARCHIVE *a, Bytes &i, const std::u16string &) {
             return OpenResourceArchiveInMemory(a, i.data(), i.size(), 1, 1, nullptr, nullptr);
         }},
        {"memory in place, deciphered in place",
         [](RESOURCE_ARCHIVE *a, Bytes &i, const std::u16string &) {
             return OpenResourceArchiveInMemory(a, i.data(), i.size(), 0, 0, nullptr, nullptr);
         }},
        {"memory in place, kept enciphered",
         [](RESOURCE_ARCHIVE *a, Bytes &i, const std::u16string &) {
             return OpenResourceArchiveInMemory(a, i.data(), i.size(), 0, 1, nullptr, nullptr);
         }},
        {"file", [](RESOURCE_ARCHIVE *a, Bytes &, const std::u16string &p) { return OpenFileArchive(a, p.c_str(), nullptr, 0); }},
        {"preloaded",
         [](RESOURCE_ARCHIVE *a, Bytes &, const std::u16string &p) {
             return OpenFileArchiveToMemory(a, p.c_str(), nullptr, 0, 0);
         }},
        {"preloaded in the background",
         [](RESOURCE_ARCHIVE *a, Bytes &, const std::u16string &p) {
             return OpenFileArchiveToMemory(a, p.c_str(), nullptr, 0, 1);
         }},
    };
    for (const Mode &m : modes) {
        SCOPED_TRACE(m.name);
        RESOURCE_ARCHIVE a;
        ClearResourceArchive(&a);
        ASSERT_EQ(m.open(&a, image, filePath), 0);
        // Three functions are asked about each path and have to agree. For "L1/deep" the read and
        // the entry lookup fail while the directory lookup succeeds; for "L1/same.txt/x" all three
        // fail.
        for (const LookupCase &c : kLookups) {
            const std::u16string inner = U16(c.path);
            EXPECT_EQ(ReadResourceArchiveFile(&a, inner.c_str(), nullptr, 0), c.fileSize) << Describe(c);
            uint64_t offset = 0, size = 0;
            EXPECT_EQ(FindResourceArchiveEntry(&a, 65001, c.path, &offset, &size), c.fileSize == kMiss ? -1 : 0)
                << Describe(c);
            uint64_t record = 0;
            EXPECT_EQ(FindArchiveDirectory(&a, inner.c_str(), &record), c.folder ? 0 : -1) << Describe(c);
        }
        CloseResourceArchive(&a);
    }
}

// Through the file layer a packed folder answers as the loose folder does, with the archive found
// by its name or preloaded.
TEST_F(ArchiveFolders, LookupRulesOfPackedAndLooseFolders) {
    const KiroNode tree = LookupTree();
    WriteTree(tmp / "loose" / "Data", tree);
    WriteFile(tmp / "packed" / "Data.kiro", Build(tree, KiroOptions()));
    const std::string preloaded = (tmp / "packed" / "Data.kiro").u8string();
    // Opens the path through the file layer and measures it, or returns kMiss. After a miss
    // inArchive is left as it was.
    auto sizeOf = [](const std::u16string &path, int *inArchive) {
        const FILE_STREAM s = OpenFileStream(path.c_str(), 0, 1, 0);
        if (!s) return kMiss;
        *inArchive = IsInArchiveFileStream(s);
        SeekFileStream(s, 0, 2);
        const int64_t size = TellFileStream(s);
        CloseFileStream(s);
        return size;
    };
    // The name serves as the trace text and, except for the preloaded round, as the name of the
    // subfolder.
    for (const char *folder : {"loose", "packed", "packed, preloaded"}) {
        SCOPED_TRACE(folder);
        const bool preload = std::strcmp(folder, "packed, preloaded") == 0;
        if (preload) {
            ASSERT_EQ(PreloadArchive(preloaded.c_str(), 0), 0);
        }
        // The separator at the end is part of the test: "/L1/same.txt" becomes Data//L1/same.txt,
        // with a doubled separator, and "../same.txt" leads to the folder that holds Data, where
        // there is no such file.
        const std::u16string base = Wide(tmp / (preload ? "packed" : folder) / "Data") + u"/";
        for (const LookupCase &c : kLookups) {
#ifndef _WIN32
            // Native loose file names differ by case; the archives' never do.
            if (!preload && std::strcmp(folder, "loose") == 0 && std::string(c.path) == "l1/DEEP/File.Bin") continue;
#endif
            int inArchive = -1;
            EXPECT_EQ(sizeOf(base + U16(c.path), &inArchive), c.fileSize) << Describe(c);
            // Where a file came from can be asked only of an open stream; after a miss the value
            // is still -1.
            if (c.fileSize != kMiss) {
                EXPECT_EQ(inArchive, std::strcmp(folder, "loose") != 0 ? 1 : 0) << Describe(c);
            }
        }
        if (preload) ReleasePreloadedArchive(preloaded.c_str());
    }
}
