// Reports of the interpreter: every text goes through the error reporter with the save flush set.
// The texts of the faults the interpreter guards against beyond the game data's own checks are
// the project's, in the two languages of the catalogue.
#pragma once

#include <string>

// Sends three lines to the error reporter (data services).
void ReportInterpreterError(const std::string &line1, const std::string &line2, const std::string &line3);

// The project's own reports (not in the catalogue), in the current language; each takes a number.
// A map event's self variable was read by an event that runs for no map event (test play only).
std::string SelfVariableReadWithoutEventText(int id);
// A command's indent is negative: the event ends.
std::string NegativeIndentText(int indent);
// A database command names a cell beyond the type, data and field numbers a cell ID holds.
std::string DatabaseCellOutOfRangeText(int type, int data, int field);
// The data-row command could not copy a row (the type or the source row is missing, or the
// target row lies beyond 0..9999).
std::string DatabaseRowCopyRefusedText(int type, int target, int source);
// A call would make the chain of called events longer than the number of interpreters it may hold.
std::string CallChainTooLongText(int limit);
// A map-setting text names a slot above the highest the table holds.
std::string MapSettingSlotTooLargeText(int slot, int limit);
