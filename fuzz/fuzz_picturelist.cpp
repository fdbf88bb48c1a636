// The picture list's save section (a count and that many picture sections) read at any save version
// and text form (fuzz/MapSaveFuzz.h), without reattaching sources, then written again. The list
// read must be in ascending order of number whatever order the section held, hold no erasing
// picture, fit the count it came from, and the search must find each picture's number at or
// before the picture.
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
        for (size_t i = 0; i < list.pictures.size(); ++i) {
            const int32_t number = list.pictures[i].Number;
            if (i > 0 && list.pictures[i - 1].Number > number) {
                std::fprintf(stderr, "fuzz_picturelist: pictures %zu and %zu are out of order\n", i - 1, i);
                std::abort();
            }
            const int32_t found = list.FindPictureIndex(number);
            const size_t at = static_cast<size_t>(found);
            if (found < 0 || at > i || list.pictures[at].Number != number) {
                std::fprintf(stderr, "fuzz_picturelist: the search for %d misses picture %zu\n", number, i);
                std::abort();
            }
        }
    }
    RewriteMapSaveFuzz([&list] { list.WriteSave(); });
    return 0;
}
