// The save and load commands: 220 saves the game, loads it at once or loads it through the
// restart point; 221 reads one variable of a save file; 222 writes one (kept in the save cache and
// written at the next flush).
#pragma once

#include <string>

class EventInterpreter;

bool ExecSaveLoadCommand(EventInterpreter &in);
bool ExecReadSaveVariableCommand(EventInterpreter &in);
bool ExecWriteSaveVariableCommand(EventInterpreter &in);

// A file prefix taken from a text: every 0x01 0x02 0x01 becomes a backslash, and every run of
// backslashes one backslash.
std::string CleanSavePrefix(std::string prefix);

// Installs the three commands, the save links the map scene can fill (fonts) and the save
// reader's widening of short code blocks.
void InstallSaveCommands();
