// The variable operation command (code 121): operand 1 (calculation) operand 2, combined with the
// target's value by an assignment operator and stored, on integer variables, one cell of the
// variable database, a run of variables, or (joining texts) a string variable.
//
// Arguments: 1 the target (exactly 1,100,000,000: the variable-database cell of arguments 5, 6
// and 7), 2 and 3 the operands, 4 the flags word, 5 the last offset of a range. Flags: bit 0 limit
// to -999,999 .. 999,999; bit 1 real mode (double precision); bits 2, 3 the operands are literals
// even at 1,000,000 and more; bits 4, 5, 6 indirect target, operand 1, operand 2; bits 8..11 the
// assignment operator, 12..15 the calculation operator; bit 16 a range.
//
// Interpreted, integer results are computed in 64 bits and saturated at +-2,000,000,000; a real
// value is saturated before it becomes an integer (NaN gives 0), so no conversion is undefined.
//
// Two fast forms run a command the common-event compiler has prepared (its jump-target list
// {form, assignment, calculation, ...} with form 1 full or 2 simple, and three operand slots:
// target, operand 1, operand 2): 32-bit arithmetic that wraps, no limit, no checks, no watch log,
// no map refresh, and their own rounding of angles. A command whose compiled information is
// missing, short or no longer resolvable runs interpreted.
//
// Defined where the arithmetic alone would trap: -2,147,483,648 divided by -1 gives 2,000,000,000
// interpreted (saturated) and -2,147,483,648 in the fast forms (wrapped); any remainder by -1 is 0;
// a random number between a and b spans the 64-bit difference, so it lies between them for every
// pair; calculation operators 7..15 give 0.
#pragma once

#include <cstdint>

class EventInterpreter;
struct EventCommand;

// The pi of event commands' angles (not the full-precision one).
constexpr double kEventCommandPi = 3.1415926535;

bool ExecVariableCommand(EventInterpreter &interpreter);  // 121

// The assignment operators 0..8 with the interpreted form's 64-bit arithmetic saturated at
// +-2,000,000,000 (t the target's value, v the value to combine; a divisor of 0 counts as 1): the
// value to store, or false for the other operators.
bool AssignSaturated(int op, int32_t t, int32_t v, int32_t &out);

// Runs the command's fast form; false (nothing done) when it has none to run.
bool RunVariableFastForm(const EventCommand &command);
