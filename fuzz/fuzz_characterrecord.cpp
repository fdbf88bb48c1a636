// Character records read one after another at any save version (fuzz/MapSaveFuzz.h) until one
// fails or the input ends, each then written again.
#include "MapSaveFuzz.h"
#include "scene/GameCharacter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzDataHost host(data, 0);
    if (!BeginMapSaveFuzzRead(data, size)) return 0;
    std::vector<Game_Character> read;
    SaveStream &s = GetSaveStream();
    while (s.Remaining() > 0 && read.size() < 64) {
        Game_Character c;
        if (!c.ReadSaveRecord()) break;
        read.push_back(c);
    }
    RewriteMapSaveFuzz([&read] {
        for (const Game_Character &c : read) c.WriteSaveRecord();
    });
    return 0;
}
