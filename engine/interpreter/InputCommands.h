// The input commands: the key input command (123) stores a key, button, mouse, pad or touch value
// in a variable, optionally waiting for one; the auto input command (125) presses buttons, keys
// and mouse buttons for the next input poll; the input enable command (126) switches inputs on and
// off; the move-during-events commands (230, 231) let the player and map events move while the
// main event runs, or stop them. All work on the input record (data/InputState.h).
//
// In the commands' button bits, bit 0 is OK, 1 cancel, 2 sub, 4 down, 5 left, 6 right and 7 up.
// Key codes are 100 + a key index; a key index outside 0..255 is clamped to the nearest end.
#pragma once

class EventInterpreter;

bool ExecKeyInputCommand(EventInterpreter &interpreter);             // 123
bool ExecAutoInputCommand(EventInterpreter &interpreter);            // 125
bool ExecInputEnableCommand(EventInterpreter &interpreter);          // 126
bool ExecMoveDuringEventsOnCommand(EventInterpreter &interpreter);   // 230
bool ExecMoveDuringEventsOffCommand(EventInterpreter &interpreter);  // 231

// The key input command's value from this frame's input, stored in its variable (the command at
// pc, or at pc - 1 while the interpreter waits for it); a wait ends once a nonzero value is
// stored. Nothing happens in a frame after a load or while the string command's text entry is open.
void EvaluateKeyInputCommand(EventInterpreter &interpreter);

// Draws the open text entry of the interpreter's deepest callee, if it has one, in the system
// database's colours at the screen state's text-entry place.
void DrawInterpreterKeyInput(const EventInterpreter &interpreter);

// The auto input command has pressed Enter since this frame's input poll.
bool AutoInputPressedEnter();
