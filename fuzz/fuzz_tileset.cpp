// "TileSetData.dat" reader in all four versions.
#include "FuzzDataHost.h"
#include "data/Tileset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzDataHost host(data, size);
    TilesetList list;
    list.LoadTilesetFile("TileSetData.dat");
    return 0;
}
