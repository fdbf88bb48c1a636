// The map setting of extra tile images: per slot an image file, an offset added to the tile's
// screen position, the number of frames the image is split into and the frames of one animation
// step. The screen state holds it (ScreenState::chipImages, not saved); the special command fills
// it from a text and requests a reload of the tile images; the tile renderer's image-chip mode
// loads and draws the images.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct MapSettingTable {
    std::vector<std::string> file;
    std::vector<int32_t> x, y;
    std::vector<int32_t> frames;  // at least 1 in a filled entry
    std::vector<int32_t> step;    // at least 1 in a filled entry
};

// The highest slot a map-setting text may fill; a slot above it is refused.
constexpr int32_t kMapSettingMaxSlot = 9999;

enum class MapSettingResult {
    kReset,        // "RESET": every list emptied
    kStored,       // an entry filled: the tile images want reloading
    kIgnored,      // a slot of 0 or below: nothing changed
    kNoArrow,      // the text holds no "=>": nothing changed
    kSlotTooLarge, // a slot above kMapSettingMaxSlot: nothing changed
};

// Applies a map-setting text: "RESET", or "file=>slot,x,y/frames,step". The fields are cut in
// turn (a missing "," after the slot or X cuts the next field from the same text again; a missing
// "/" or "," after Y or the frame count leaves the fields behind empty) and read as decimal
// integers; entry slot + 1 receives them, the lists growing to hold it. `slot` (may be null)
// receives the slot field.
MapSettingResult ApplyMapSettingText(MapSettingTable &table, const std::string &text, int32_t *slot = nullptr);
