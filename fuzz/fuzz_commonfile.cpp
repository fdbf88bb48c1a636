// ".common" file reader, appending after the events already in the list.
#include "FuzzDataHost.h"
#include "data/CommonEvent.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzDataHost host(data, size);
    ResizeCommonEventList(3);
    LoadCommonEventFile("x.common", 2);
    InitCommonEventList();
    return 0;
}
