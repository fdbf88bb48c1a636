// Map-file reader (events, pages, commands and move routes).
#include "FuzzDataHost.h"
#include "data/MapData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzDataHost host(data, size);
    MapData map;
    map.LoadMapFile("Map.mps");
    return 0;
}
