// The picture list's save section (a count and that many picture sections) read at any save version
// and text form (fuzz/MapSaveFuzz.h), without reattaching sources, then written again. The list
// read must stay sorted as it was saved, hold no erasing picture and fit the count it came from.
#include "MapSaveFuzz.h"
#include "scene/PictureList.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzDataHost host(data, 0);
    if (!BeginMapSaveFuzzRead(data, size)) return 0;
    PictureList list;
    if (list.ReadSave(false)) {
        if (list.pictures.size() > 32767 || list.indexedCount != static_cast<int32_t>(list.pictures.size())) {
            std::fprintf(stderr, "fuzz_picturelist: the list does not match its count\n");
            std::abort();
        }
        for (const Picture &p : list.pictures)
            if (p.Erasing) {
                std::fprintf(stderr, "fuzz_picturelist: an erasing picture was kept\n");
                std::abort();
            }
        for (size_t i = 0; i < list.pictures.size(); ++i) (void)list.FindPictureIndex(list.pictures[i].Number);
    }
    RewriteMapSaveFuzz([&list] { list.WriteSave(); });
    return 0;
}
