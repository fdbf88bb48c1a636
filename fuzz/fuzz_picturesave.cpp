// A picture's save section read at any save version and text form (fuzz/MapSaveFuzz.h), without
// reattaching sources, written again, and its drawn geometry worked out as for the mouse-over test
// (every kind, nothing drawn).
#include "MapSaveFuzz.h"
#include "scene/Picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzDataHost host(data, 0);
    if (!BeginMapSaveFuzzRead(data, size)) return 0;
    Picture picture;
    picture.ReadSave(false);
    RewriteMapSaveFuzz([&picture] { picture.WriteSave(); });
    picture.Broken = picture.NotReady = 0;
    DrawPicture(picture, false);
    return 0;
}
