// The Variable+ command (124): one fact of the running game (a property of a character, of a map
// cell or of a picture, or a system value) combined into an integer variable by an assignment
// operator. Arguments: 1 the target, 2 the flags word (bit 0 limit to +-999,999; bit 4 indirect
// target; bit 5 positions in half tiles; bits 8..11 the operator; 12..15 the kind: 1 character,
// 2 map position, 3 system value, 4 picture; 16..23 the position property), 3 and 4 by kind
// (character and property, X and Y, system value number, picture and property).
//
// ConvertTileNumber converts between the engine's tile numbering (autotiles 1..31, basic tiles from
// 32) and that of games older than format 230 or not in UTF-8 (autotiles 1..15, basic tiles from
// 16): direction 1 towards the engine's, -1 back.
#pragma once

#include <cstdint>

class EventInterpreter;

bool ExecVariablePlusCommand(EventInterpreter &interpreter);  // 124

int32_t ConvertTileNumber(int32_t tile, int direction);

// Installs the handler into the interpreter's dispatch.
void InstallVariablePlusCommand();

// The position report's one shot is armed again (a new program run; the tests).
void RearmPositionReport();
