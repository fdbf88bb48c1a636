// "Game.dat" reader.
#include "FuzzDataHost.h"
#include "data/DataText.h"
#include "data/GameSettings.h"
#include "text/MessageCatalogue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzDataHost host(data, size);
    GameSettings settings;
    LoadGameSettingsInto(settings, "Game.dat", true);
    // These globals outlive the call, so they are set to 1 here to keep one input's values from
    // reaching the next.
    CodePageIndex = 1;
    LanguageId = 1;
    return 0;
}
