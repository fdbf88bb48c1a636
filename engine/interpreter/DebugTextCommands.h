// The debug text (code 106) and its clear (code 107), with the two watches a debug text switches:
// the picture watch (picture numbers whose changes the picture list logs) and the variable watch
// (absolute variable IDs whose writes by events are logged in the debug window).
//
// Forms of a debug text (prefixes matched at the very start, case-sensitive):
//   "MessageBox:" text                           the text, expanded, in the system's message box
//   "PictureWatch:" ["ON=" | "OFF="] number      adds or (OFF= or neither) removes a picture number
//   "ValWatch:" ["ON=" | "OFF="] variable ID     adds or removes a variable (made absolute here)
//   anything else                                appended to the debug window with its place
// Lines go into the debug window's kept text only while the window is open (InterpreterLinks.h).
#pragma once

#include <cstdint>
#include <set>
#include <string>

class EventInterpreter;

bool ExecDebugTextCommand(EventInterpreter &interpreter);       // 106
bool ExecClearDebugTextCommand(EventInterpreter &interpreter);  // 107

// The watches; they live for the process (not saved, not cleared at the title).
std::set<int32_t> &PictureWatchSet();
std::set<int32_t> &ValueWatchSet();

// The variable watch's log of a write of `id` (absolute) by an event, before the value is
// stored: one line with the new value and the place of the command, when the debug window is
// open and the variable is watched.
void LogWatchedIntWrite(int32_t id, int32_t value);
void LogWatchedStringWrite(int32_t id, const std::string &text);
// Whether any variable is watched (the writes test this before they log).
inline bool AnyValueWatched() { return !ValueWatchSet().empty(); }

// " -->[" and the place of the running command ("MapEv%d/", "ｺﾓﾝ%d/", "%d行]"), in UTF-8.
std::string FormatDebugPlace();
