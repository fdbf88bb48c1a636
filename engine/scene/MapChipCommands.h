// The event commands that change the current map's tiles: the chip setting (240) writes one tile's
// attribute word or restores the table the tile set came with, the tileset command (241) gives the
// map another tile set, and the set-map-chips command (242) fills a rectangle of one layer with a
// chip and joins the autotiles around it again. The first two ask the frame to refresh the tile set.
//
// A chip operand given literally is in the editor's numbering (ConvertChipNumber); one read from a
// variable is in the game's tile numbering (ConvertTileNumber). In the engine's numbering 0..31 are
// autotiles (0 the empty one) and 32 and up basic tiles.
#pragma once

#include <cstdint>
#include <vector>

class EventInterpreter;

bool ExecChipSettingCommand(EventInterpreter &interpreter);   // 240
bool ExecTilesetCommand(EventInterpreter &interpreter);       // 241
bool ExecSetMapChipsCommand(EventInterpreter &interpreter);   // 242

// Fills the rectangle (x, y, w, h) of `layer` in the layers [layer][x][y] of a w x h map with the
// engine chip `chip` (an autotile all joined, or a basic tile), cut at the map's edges, then
// recomputes the pattern digits of every autotile cell on the rectangle's border and around it
// (a neighbour beyond the map counts as the same autotile). Nothing when the layer or the corner
// lies outside the map.
void FillMapChips(std::vector<int32_t> &layers, int32_t mapWidth, int32_t mapHeight, int layer, int64_t x, int64_t y,
                  int64_t w, int64_t h, int32_t chip);

// Installs the three handlers into the interpreter's dispatch.
void InstallMapChipCommands();
