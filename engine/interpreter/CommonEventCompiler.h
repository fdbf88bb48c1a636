// The common-event compiler: rewrites the command lists of all common events in place so that
// long per-frame loops run cheaply, and behave as they did. It runs after the common events are
// read (the title point, a loaded save, a reload of the game data) and after a ".common" file
// added events. Map events are never compiled.
//
// What it leaves in a command (the jump-target list J and the operand list P of EventCommand; a
// P entry is the command's own argument for a literal, else a bound variable):
//   103000  the first of two or more adjacent comments (and, outside test play, debug texts and
//           their clears): J0 the run's last command.
//   111     a variable condition of 2..4 comparisons, and 111000 + operator one of a single
//           comparison: J0 1, J1 the count, J2..J5 the operators, J6..J9 where comparison i goes
//           (the case header numbered i + 1, else the branch end), J10 where it goes when none
//           holds (the header numbered 0, else the branch end); P the left and right slot of each.
//   401/420 a case header of such a condition: J {2, the branch end}; any other 401 and 420
//           (the latter as 420000): J {1, the next command at its indent}.
//   171000 J0 the loop end; 176000 J0 the loop start, J1 the loop end; 179000 (a counted loop
//           of the literal 0) J0 its loop end; 498000 (end of a 170 loop) and 498001 (of a
//           counted loop) J0 the loop start.
//   213     J {1, the label, k, then k loop changes: (-1, -1) a pop, (indent, passes) a push}.
//   121     J {form (1 full, 2 simple), assignment, calculation, 0...} (8 entries), P target and
//           the two operands; as 210000 + 10 assignment + calculation (assignments =, +=, -=, *=
//           of +, -, *) and 210040 + calculation (a division by two literals' nonzero sum or
//           difference) it runs inline.
//   250100 + mode  a database write (mode 0) or read (1) of one integer field: J {1, the
//           field's integer column, operator, mode, 1 when the row was known to exist, the
//           database selector}, P the data number and the variable; other modes do nothing.
//           Type, data and field names the database indexes are written into the command as
//           numbers.
// A command that cannot be compiled runs as it stands. In test play a debug text starting with
// "ValWatch:" in any common event leaves every common event as it is (the watch needs the
// interpreted writes) and says so in the window title.
#pragma once

void CompileCommonEvents();
