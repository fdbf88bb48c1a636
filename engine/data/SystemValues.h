// System values: the engine settings and state that event commands read and write like variables,
// at the variable IDs 9,000,000 + index (integers, index 0..141) and 9,900,000 + index (strings,
// index 1..67). The variable access hands them to the host (VariableHost, data/VariableStore.h),
// whose default answers with the rows below; the program's host adds the rows that need the rest
// of the program.
//
// The rows here are those the screen state, the scene control, the basic settings, the screen
// setup and the clock hold. A screen-state row goes to the ScreenState of the store the access
// runs through (a save slot's store reaches the slot's own), except for the rows the live
// ScreenState always answers; a store without a ScreenState reads 0 and stores nothing.
#pragma once

#include <cstdint>
#include <string>

struct VariableStore;

// True when the row is one of these; `value` then holds it.
bool ReadStoredSystemValue(const VariableStore &store, int index, int32_t &value);
// True when the row is one of these (the value was stored or, for a read-only row, dropped).
bool WriteStoredSystemValue(VariableStore &store, int index, int32_t value);
bool ReadStoredSystemString(int index, std::string &value);
bool WriteStoredSystemString(int index, const std::string &value);

// The reset history (system value 120: 0 none, 1 by F12, 2 by command); lives for the process.
int &ResetHistoryValue();

// System values 1..4 (message and choice window positions) back to their defaults (-1).
void ResetWindowPositionValues();
