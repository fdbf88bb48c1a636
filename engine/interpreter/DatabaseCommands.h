// The database commands. Code 250 writes one cell of a database from a value, a variable or a
// text, or reads a cell, a type, data or field name or number, or a row or field count into a
// variable; it also resets rows of the variable database to their defaults. Code 252 inserts,
// removes or copies rows of the variable database. Code 251 copies a run of rows of one type from
// a CSV file in the game folder into a database, or from a database into such a file.
//
// Arguments: 1 the type, 2 the data (row), 3 the field (250 only), each an operand; 4 the flags
// word: bits 0..3 the source kind, 4..7 the operator (250), 8..11 the database (0 variable,
// 1 system, 2 user), 12..15 the mode, 16, 17, 18 the type, data and field given by name (texts 1,
// 2 and 3, looked up in DatabaseNameIndex); 5 the source or target (250), the count or source row
// (251, 252). Text 0 is the written text (250) or the CSV file's path (251).
//
// Integer operators wrap in 32 bits; a division by 0 divides by 1, and -2,147,483,648 / -1 gives
// -2,147,483,648 (its remainder 0). A cell's type, data and field must lie in 0..99, 0..9999 and
// 0..99, the numbers a cell ID holds; other numbers are reported and change nothing. No command
// lets a type grow beyond 10,000 rows; negative numbers change nothing.
#pragma once

class EventInterpreter;

bool ExecDatabaseCommand(EventInterpreter &interpreter);     // 250
bool ExecDatabaseCsvCommand(EventInterpreter &interpreter);  // 251
bool ExecDatabaseRowCommand(EventInterpreter &interpreter);  // 252
