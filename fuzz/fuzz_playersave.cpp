// Save section 4 (the player, its followers and their histories) read into a player at any save
// version (fuzz/MapSaveFuzz.h), then written again.
#include "MapSaveFuzz.h"
#include "scene/GamePlayer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzDataHost host(data, 0);
    if (!BeginMapSaveFuzzRead(data, size)) return 0;
    Game_Player player;
    player.ReadSave();
    RewriteMapSaveFuzz([&player] { player.WriteSave(); });
    return 0;
}
