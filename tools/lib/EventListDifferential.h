// The common-event compiler's differential: random common-event lists, each run once as written and
// once compiled, on the same variables, must leave the same variables behind.
//
// The lists are made the way the editor makes them (case headers after their condition, loops
// closed by their ends, indents by nesting), from a byte source: conditions of 1 to 4
// comparisons with their cases and sometimes an else case (now and then a case number out of
// order or missing), counted loops, endless loops that count their passes and break, breaks and
// continues, labels and jumps both ways, comment runs with debug texts among them, and variable
// operations on normal variables 0..7 and 30 (beyond the array), and on self variables 0..3 of the
// common event (self variable 4 counts the passes of endless loops). The values stay far from the
// 32-bit edges, so the compiled forms' wrap-around never shows; the angle and random operators,
// the compiled database forms and debug texts that act are left out (their differences are the
// documented ones).
#pragma once

#include "data/EventCommand.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zvtools {

// A list of at most about `maxCommands` commands (a structure begun is always closed), ending with
// code -1.
CommandList WriteRandomEventList(const std::function<uint8_t()> &nextByte, size_t maxCommands);

// What a run leaves: the normal variables, the self variables of common event 0 and the first
// lines of the reports; `finished` when the list ended within the command budget.
struct DifferentialRun {
    bool finished = false;
    std::vector<int32_t> variables;
    std::vector<int32_t> selfVariables;
    std::vector<std::string> reports;
};

// Runs `list` as common event 0 (compiled first when asked) from the given normal variables (16 of
// them; self variables start at 0), for at most `budget` commands, collecting its reports. It
// replaces common event 0, the variables and the scene control, and clears the interpreter's links:
// the caller keeps those of its own.
DifferentialRun RunEventList(const CommandList &list, bool compiled, const std::vector<int32_t> &variables,
                             int budget);

}  // namespace zvtools
