// Save section 1 read into a save snapshot's map state at any save version (fuzz/MapSaveFuzz.h),
// then written again.
#include "MapSaveFuzz.h"
#include "scene/MapState.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzDataHost host(data, 0);
    if (!BeginMapSaveFuzzRead(data, size)) return 0;
    MapState map;
    map.ReadSave(false);
    RewriteMapSaveFuzz([&map] { map.WriteSave(); });
    TileLayersMissingFlag = false;
    return 0;
}
