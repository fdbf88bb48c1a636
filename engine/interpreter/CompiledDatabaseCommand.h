// The database command (code 250) as the common-event compiler prepares it: a write or read of
// one integer field with a literal type and field, as 250100 (write) or 250101 (read), run inline
// by the dispatcher on the bound data number and variable (see CommonEventCompiler.h).
//
// Run: a negative data number is reported and ends the command. A write to a row that does not
// exist yet grows the type to it (unless the row was known to exist), but never beyond the row
// limit of a type; a read of a missing row reads the field's default value. Operators, in 32 bits
// with wrap-around: 0 :=, 1 +=, 2 -=, 3 *=, 4 /= (by 0: unchanged), 5 remainder (by 0: 1),
// 6 raise to, 7 lower to; 8..15 store nothing.
#pragma once

class Database;
class EventInterpreter;

// The database of a selector: 0 the variable, 1 the system, 2 the user database; null otherwise.
Database *DatabaseOfSelector(int selector);

// Runs a compiled write or read (codes 250100 and 250101; other modes do nothing). False when the
// command carries no compiled database information.
bool RunCompiledDatabaseCommand(EventInterpreter &interpreter);
