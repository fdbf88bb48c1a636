// Tile sets, read from "BasicData/TileSetData.dat" in any of its four format versions; older
// versions are widened to the newest layout while reading.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int kTilesetImageFiles = 32;

struct Tileset {
    std::string name;
    std::vector<std::string> imageFiles = std::vector<std::string>(kTilesetImageFiles);
    std::vector<uint8_t> tagBytes;
    std::vector<int32_t> tileFlags = std::vector<int32_t>(32);
    Tileset();
};

// Version bytes of the file (versions 1..4) and its end byte.
constexpr uint8_t kTilesetVersionByte1 = 0xCF;
constexpr uint8_t kTilesetEndByte = 0xCF;
inline uint8_t TilesetVersionByte(int version) { return static_cast<uint8_t>(0xCE + version); }
// Image files each version carries: 8, 8, 16, 32.
int TilesetImageFileCount(int version);

// The version of the last "TileSetData.dat" read (1..4).
extern int TilesetFormatVersion;

struct TilesetList {
    std::vector<Tileset> tilesets{Tileset()};

    // Reads game folder + "BasicData/TileSetData.dat". True on success.
    bool LoadTilesetData();
    // The same from any path (the loader above names its file by this path).
    bool LoadTilesetFile(const std::string &path);
    int32_t GetTilesetCount() const { return static_cast<int32_t>(tilesets.size()); }
};

// Reads one tile set at the data reader's position in the format of TilesetFormatVersion.
bool ReadTileset(Tileset &tileset);

void InitTileset(Tileset &tileset);
void InitTilesetList(TilesetList &list);
void DestroyTileset(Tileset &tileset);
void DestroyTilesetVector(std::vector<Tileset> &tilesets);
