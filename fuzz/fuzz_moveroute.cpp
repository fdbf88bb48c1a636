// Move routes read from a save stream.
#include "data/EventCommand.h"
#include "data/SaveStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    SaveStream &s = GetSaveStream();
    s.BeginRead(std::vector<uint8_t>(data, data + size));
    MoveRoute route;
    while (ReadMoveRoute(route, true) && s.Remaining() > 0) {
    }
    return 0;
}
