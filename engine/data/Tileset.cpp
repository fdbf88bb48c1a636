/*
 * Loads the tile set file into memory and brings each older layout up to 32 image names and a
 * 32-entry head in both tile lists. LoadTilesetFile checks the header and version byte, sets the
 * global TilesetFormatVersion, and then calls ReadTileset once per set; that function takes its
 * layout from the global, so the version must be set first. All reads go through the shared data
 * reader, in file order, and the file buffer is released on both the success and the failure path.
 */
#include "data/Tileset.h"

#include "data/DataReader.h"
#include "data/DataServices.h"
#include "data/GamePaths.h"
#include "data/DataText.h"

// Starts at the newest version, so a tile set read before any file was loaded is taken as version
// 4.
int TilesetFormatVersion = 4;

namespace {

// name, 8 image files, 0xFF, n, the unused byte, m
constexpr size_t kMinTilesetBytes = 4 + 8 * 4 + 1 + 4 + 1 + 4;

// Inserts `count` zeros at `index`; a shorter list is first padded with zeros up to the index.
template <class T> void InsertZerosAt(std::vector<T> &list, size_t index, size_t count) {
    // The insert position has to lie within the list. A list of 5 with index 8 is first padded to
    // 8, and 8 more zeros then make it 16.
    if (list.size() < index) list.resize(index, 0);
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), count, 0);
}

} // namespace

Tileset::Tileset() {
    // The first 32 tags are numbered 0 to 31, each entry holding its own index, while the flags
    // start at zero.
    tagBytes.resize(32);
    for (size_t i = 0; i < tagBytes.size(); ++i) tagBytes[i] = static_cast<uint8_t>(i);
}

int TilesetImageFileCount(int version) { return version >= 4 ? 32 : version == 3 ? 16 : 8; }

void InitTileset(Tileset &tileset) { tileset = Tileset(); }
void InitTilesetList(TilesetList &list) { list = TilesetList(); }
void DestroyTileset(Tileset &tileset) {
    // Swapping with an empty temporary gives the memory back at once; clear() could keep the
    // capacity.
    std::string().swap(tileset.name);
    std::vector<std::string>().swap(tileset.imageFiles);
    std::vector<uint8_t>().swap(tileset.tagBytes);
    std::vector<int32_t>().swap(tileset.tileFlags);
}
void DestroyTilesetVector(std::vector<Tileset> &tilesets) { std::vector<Tileset>().swap(tilesets); }

bool ReadTileset(Tileset &t) {
    DataReader &r = GetDataReader();
    const int version = TilesetFormatVersion;
    t.name = r.ReadString();
    // The list has 32 names whatever the version, so a version 3 set fills the first 16 and leaves
    // the rest empty.
    t.imageFiles.assign(kTilesetImageFiles, std::string());
    const int files = TilesetImageFileCount(version);
    for (int i = 0; i < files; ++i) t.imageFiles[static_cast<size_t>(i)] = r.ReadString();
    if (r.ReadByte() != 0xFF) {
        const DataServices &s = GetDataServices();
        if (s.messageBox)
            s.messageBox(DataMessageText("タイルセットのロードに失敗しました、ファイル破損の可能性があります"), std::string(),
                         kDataMsgOk);
    }
    t.tagBytes = r.ReadByteBlock();
    r.ReadByte(); // not used
    // Version 1 stores a flag in one byte and later versions in four; both end up as int32_t in
    // memory.
    const size_t flagBytes = version == 1 ? 1 : 4;
    int32_t m = r.ReadCount(flagBytes);
    t.tileFlags.assign(static_cast<size_t>(m), 0);
    for (int32_t &flag : t.tileFlags) flag = version == 1 ? r.ReadByte() : r.ReadInt32();
    // Two widening steps run in this order for versions 1 and 2: entry 8 moves to 16 here and to
    // 32 in the next step. A version 3 set needs only the second. Tags and flags shift together,
    // so an index still means the same tile in both.
    if (version <= 2) {
        InsertZerosAt(t.tagBytes, 8, 8);
        InsertZerosAt(t.tileFlags, 8, 8);
        // A flag with bit 0x10 or 0x100 also gains 0x200, so 0x10 becomes 0x210. Newer files are
        // read without this change.
        for (int32_t &flag : t.tileFlags)
            if (flag & 0x110) flag |= 0x200;
    }
    if (version <= 3) {
        InsertZerosAt(t.tagBytes, 16, 16);
        InsertZerosAt(t.tileFlags, 16, 16);
    }
    return true;
}

bool TilesetList::LoadTilesetData() { return LoadTilesetFile(PathInGameFolder("BasicData/TileSetData.dat")); }

bool TilesetList::LoadTilesetFile(const std::string &path) {
    const DataServices &services = GetDataServices();
    if (!ReadWholeDataFile(path)) {
        // Without it no map can be drawn: the player is told which file is missing.
        if (services.messageBox)
            services.messageBox(FormatDataText(DataMessageText("タイルセットデータ %s が見つかりません"), {path}),
                                DataMessageText("読み込みエラー"), kDataMsgOk);
        return false;
    }
    // Shared exit for failures after the file is in the buffer. The buffer is freed before the
    // message box opens, and the false result can be returned directly.
    auto failed = [&]() {
        FreeDataFileBuffer();
        if (services.messageBox)
            services.messageBox(DataMessageText("タイルセットデータの読み込みに失敗しました"),
                                DataMessageText("ファイル読み込みエラー"), kDataMsgOkCancel);
        return false;
    };
    DataReader &r = GetDataReader();
    DataFileHeader header;
    if (!BeginDataFile(DataFileKind::TileSet, header)) return failed();
    try {
        // A version byte the format does not have: a file overwritten or of another kind.
        uint8_t version = r.ReadByte();
        // The accepted bytes are 0xCF to 0xD2, and the check comes before the byte sets the global
        // version: 0xD1 then gives 0xD1 - 0xCE = 3.
        if (version < TilesetVersionByte(1) || version > TilesetVersionByte(4)) return failed();
        TilesetFormatVersion = version - 0xCE;
        int32_t n = r.ReadCount(kMinTilesetBytes);
        tilesets.resize(static_cast<size_t>(n));
        for (Tileset &t : tilesets) ReadTileset(t);
        if (r.ReadByte() != kTilesetEndByte) return failed();
    } catch (int) {
        // An int thrown while the body is read ends here. Sets read up to that point stay in the
        // list, so the caller must go by the result.
        return failed();
    }
    // The check needs the position where reading stopped and runs before the buffer is released.
    // Its result becomes the result of the load.
    bool intact = VerifyDataBody(header, r.position, path);
    FreeDataFileBuffer();
    return intact;
}
