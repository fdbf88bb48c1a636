// "CommonEvent.dat" reader.
#include "FuzzDataHost.h"
#include "data/CommonEvent.h"

// The load's result is ignored, so InitCommonEventList runs after refused input as well.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzDataHost host(data, size);
    LoadCommonEventData("BasicData/CommonEvent.dat");
    InitCommonEventList();
    return 0;
}
