// The map setting of extra tile images (see MapSettingTable.h).
#include "data/MapSettingTable.h"

#include "text/EngineText.h"

namespace {

// Cuts the field before `separator` from `rest`. keepWhenMissing: without the separator `rest`
// stays as it was (otherwise it becomes empty).
int32_t CutField(std::string &rest, const char *separator, bool keepWhenMissing) {
    const size_t at = rest.find(separator);
    if (at == std::string::npos) {
        const int32_t value = ReadLeadingDecimal(rest);
        // For "a=>5" the slot and X keep the text, so slot, X and Y all read 5; Y then clears it
        // for the fields behind.
        if (!keepWhenMissing) rest.clear();
        return value;
    }
    const int32_t value = ReadLeadingDecimal(std::string_view(rest).substr(0, at));
    // Skips one character, so a separator must be a single character.
    rest.erase(0, at + 1);
    return value;
}

}  // namespace

MapSettingResult ApplyMapSettingText(MapSettingTable &table, const std::string &text, int32_t *slotOut) {
    if (text == "RESET") {
        table = MapSettingTable();
        return MapSettingResult::kReset;
    }
    const size_t arrow = text.find("=>");
    if (arrow == std::string::npos) return MapSettingResult::kNoArrow;
    std::string rest = text.substr(arrow + 2);
    const int32_t slot = CutField(rest, ",", true);
    const int32_t x = CutField(rest, ",", true);
    const int32_t y = CutField(rest, "/", false);
    const int32_t frames = CutField(rest, ",", false);
    const int32_t step = CutField(rest, ",", false);
    // Set for refused slots too, but left untouched after "RESET" or a missing arrow.
    if (slotOut) *slotOut = slot;
    if (slot <= 0) return MapSettingResult::kIgnored;
    if (slot > kMapSettingMaxSlot) return MapSettingResult::kSlotTooLarge;
    const size_t n = static_cast<size_t>(slot) + 1;
    // The five lists grow together, so one size speaks for all. Slot 3 uses entry 4 and needs five
    // entries; entries passed over get an empty file name and zeros.
    if (n >= table.file.size()) {
        table.file.resize(n + 1);
        table.x.resize(n + 1);
        table.y.resize(n + 1);
        table.frames.resize(n + 1);
        table.step.resize(n + 1);
    }
    table.file[n] = text.substr(0, arrow);
    table.x[n] = x;
    table.y[n] = y;
    // Raised to at least 1, as is the step below, so an omitted field still gives a valid entry.
    table.frames[n] = frames < 1 ? 1 : frames;
    table.step[n] = step < 1 ? 1 : step;
    return MapSettingResult::kStored;
}
