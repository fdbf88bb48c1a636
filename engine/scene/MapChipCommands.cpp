// The map-chip and tileset commands (see MapChipCommands.h).
#include "scene/MapChipCommands.h"

#include "data/SceneControl.h"
#include "data/ScreenState.h"
#include "interpreter/CommandDispatch.h"
#include "interpreter/EventInterpreter.h"
#include "scene/CharacterSprite.h"
#include "scene/MapState.h"
#include "scene/SceneLinks.h"
#include "scene/TileMapRenderer.h"
#include "scene/VariablePlusCommand.h"

#include <algorithm>

namespace {

// The chip-setting command's argument that restores the table.
constexpr int32_t kRestoreTable = -1000000;
// Operands from here up name variables.
constexpr int32_t kFirstVariableOperand = 1000000;
// Engine chips below this are autotiles; an autotile fills with the all-joined pattern 4444.
constexpr int32_t kFirstBasicChip = 32;
constexpr int32_t kAllJoined = 4444;

// A chip operand in the engine's numbering.
int32_t ChipOf(EventInterpreter &in, int32_t operand) {
    // Only values read from a variable take this path; a literal operand goes to the linked
    // converter, or passes through unchanged when none is linked.
    if (operand >= kFirstVariableOperand) return ConvertTileNumber(in.ReadInt(operand), 1);
    const SceneLinks &links = GetSceneLinks();
    return links.convertChipNumber ? links.convertChipNumber(operand) : operand;
}

bool ChipImageMode() { return GetScreenState().chipImageMode == 1; }

// The pattern digit of one quarter from its vertical, horizontal and diagonal neighbours.
int QuarterDigit(bool vertical, bool horizontal, bool diagonal) {
    // The diagonal counts only when both sides join: 0 alone, 1 vertical only, 2 horizontal only,
    // 3 both without the diagonal, 4 all three.
    if (!vertical && !horizontal) return 0;
    if (!horizontal) return 1;
    if (!vertical) return 2;
    return diagonal ? 4 : 3;
}

}  // namespace

void FillMapChips(std::vector<int32_t> &layers, int32_t mapWidth, int32_t mapHeight, int layer, int64_t x, int64_t y,
                  int64_t w, int64_t h, int32_t chip) {
    const int64_t mw = mapWidth, mh = mapHeight;
    if (layer < 0 || layer >= kTileLayers || x < 0 || x >= mw || y < 0 || y >= mh) return;
    // With the layer and corner checked above, a full-sized buffer keeps the indices from cell()
    // in range.
    if (layers.size() < static_cast<size_t>(kTileLayers * mw * mh)) return;
    // Subtracting from the map's size avoids an overflow in x + w for a huge w. A w or h of zero
    // or less fills nothing.
    w = std::min(w, mw - x);
    h = std::min(h, mh - y);
    // Cells run down a column, then by column, then by layer: on a 20 x 15 map, cell (2, 3) of
    // layer 1 is (1 * 20 + 2) * 15 + 3 = 333.
    auto cell = [&](int64_t cx, int64_t cy) -> int32_t & { return layers[static_cast<size_t>((layer * mw + cx) * mh + cy)]; };
    // Autotiles are stored one unit up, so chip 5 becomes 6 * kAutotileUnit + 4444, while basic
    // chip 40 becomes plain 8.
    const int32_t value = chip < kFirstBasicChip ? chip * kAutotileUnit + kAutotileUnit + kAllJoined : chip - kFirstBasicChip;
    for (int64_t cx = x; cx < x + w; ++cx)
        for (int64_t cy = y; cy < y + h; ++cy) cell(cx, cy) = value;

    // The border of the rectangle grown by one cell, column by column; the cells strictly inside
    // keep the all-joined pattern.
    for (int64_t cx = std::max<int64_t>(0, x - 1); cx < std::min(mw, x + w + 1); ++cx) {
        for (int64_t cy = std::max<int64_t>(0, y - 1); cy < std::min(mh, y + h + 1); ++cy) {
            // All eight neighbours hold the same chip here, so the digits would come out as 4444
            // again; in a 3 x 3 fill only the centre is skipped.
            if (cx > x && cx < x + w - 1 && cy > y && cy < y + h - 1) continue;
            const int64_t a = cell(cx, cy) / kAutotileUnit;
            // 0 is a basic tile and 1 the empty autotile; neither is joined.
            if (a < 2) continue;
            // Matches by whole unit and ignores the digits, so cells already rewritten in this
            // pass do not disturb later ones.
            auto same = [&](int64_t dx, int64_t dy) {
                const int64_t nx = cx + dx, ny = cy + dy;
                if (nx < 0 || nx >= mw || ny < 0 || ny >= mh) return true;
                const int64_t v = cell(nx, ny);
                return v >= a * kAutotileUnit && v < (a + 1) * kAutotileUnit;
            };
            const bool up = same(0, -1), down = same(0, 1), left = same(-1, 0), right = same(1, 0);
            // A lone autotile in the map's top left corner gives 4120: up, left and their diagonal
            // lie off the map and count as joined, right and down do not.
            const int topLeft = QuarterDigit(up, left, same(-1, -1));
            const int topRight = QuarterDigit(up, right, same(1, -1));
            const int bottomLeft = QuarterDigit(down, left, same(-1, 1));
            const int bottomRight = QuarterDigit(down, right, same(1, 1));
            cell(cx, cy) = static_cast<int32_t>(a * kAutotileUnit + topLeft * 1000 + topRight * 100 + bottomLeft * 10 + bottomRight);
        }
    }
}

bool ExecChipSettingCommand(EventInterpreter &in) {
    MapState &map = GetMapState();
    const int32_t operand = CurrentArg(in, 1);
    if (operand == kRestoreTable) {
        map.tileAttributes = map.originalTileAttributes;
    } else {
        int64_t chip = ChipOf(in, operand);
        // The attribute index sits one higher in this mode; chip is 64-bit, so the addition cannot
        // overflow.
        if (ChipImageMode()) chip += 1;
        if (chip >= 0 && chip < int64_t(map.tileAttributes.size())) map.tileAttributes[static_cast<size_t>(chip)] = CurrentArg(in, 2);
    }
    // Requested even when the chip lay outside the table and nothing was written.
    GetSceneControl().reloadRequest = 1;
    return true;
}

bool ExecTilesetCommand(EventInterpreter &in) {
    MapState &map = GetMapState();
    const int32_t t = in.ReadInt(CurrentArg(in, 1));
    // A tile set number out of range leaves the map and the reload flags as they are.
    if (t < 0 || t >= map.tilesets.GetTilesetCount()) return true;
    map.UseTileset(t);
    ChipReloadRequest = true;
    if (ChipImageMode()) TileLayerCacheStale = true;
    GetSceneControl().reloadRequest = 1;
    return true;
}

bool ExecSetMapChipsCommand(EventInterpreter &in) {
    MapState &map = GetMapState();
    const int64_t layer = int64_t(in.ReadInt(CurrentArg(in, 1))) - 1;
    const int32_t x = in.ReadInt(CurrentArg(in, 2)), y = in.ReadInt(CurrentArg(in, 3));
    const int32_t w = in.ReadInt(CurrentArg(in, 4)), h = in.ReadInt(CurrentArg(in, 5));
    const int32_t chip = ChipOf(in, CurrentArg(in, 6));
    // FillMapChips does not check the chip: -1 would count as an autotile and store 0 units plus
    // 4444, which reads as a basic tile.
    if (layer < 0 || layer >= kTileLayers || chip < 0 || size_t(chip) >= map.tileAttributes.size()) return true;
    FillMapChips(map.mapData.layers, map.GetWidth(), map.GetHeight(), static_cast<int>(layer), x, y, w, h, chip);
    if (ChipImageMode()) TileLayerCacheStale = true;
    return true;
}

void InstallMapChipCommands() {
    SetCommandHandler(240, ExecChipSettingCommand);
    SetCommandHandler(241, ExecTilesetCommand);
    SetCommandHandler(242, ExecSetMapChipsCommand);
}
