// The map-setting text of the special command: any text fills at most one entry at a slot within
// the bound, the five lists stay the same length, and frames and steps stay at least 1.
#include "data/MapSettingTable.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    MapSettingTable table;
    ApplyMapSettingText(table, "seed.png=>2,1,1/2,2");
    const MapSettingResult result = ApplyMapSettingText(table, text);
    const size_t n = table.file.size();
    if (table.x.size() != n || table.y.size() != n || table.frames.size() != n || table.step.size() != n) abort();
    if (n > static_cast<size_t>(kMapSettingMaxSlot) + 2) abort();
    if (result == MapSettingResult::kReset && n != 0) abort();
    for (size_t i = 0; i < n; ++i)
        if (!table.file[i].empty() && (table.frames[i] < 1 || table.step[i] < 1)) abort();
    return 0;
}
