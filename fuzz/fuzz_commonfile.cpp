// ".common" file reader, appending after the events already in the list. A file it refuses (missing
// pieces, a bad format code, damaged events) leaves the list exactly as it was.
#include "FuzzDataHost.h"
#include "data/CommonEvent.h"

#include <algorithm>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzDataHost host(data, size);
    ResizeCommonEventList(3);
    CommonEventList &list = GetCommonEventList();
    for (size_t i = 0; i < list.size(); ++i) list[i].name = "kept" + std::to_string(i);
    const int32_t read = LoadCommonEventFile("x.common", 2);
    if (read < 0) {
        if (list.size() != 3) std::abort();
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].name != "kept" + std::to_string(i)) std::abort();
    } else if (list.size() != std::max<size_t>(3, 2 + static_cast<size_t>(read))) {
        std::abort();
    }
    InitCommonEventList();
    return 0;
}
