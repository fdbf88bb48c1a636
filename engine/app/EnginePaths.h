// Path, folder and small file helpers shared by the engine's file, string, picture and save code.
// Paths are UTF-8 unless they say otherwise.
#pragma once

#include "data/GamePaths.h"

#include <string>

// The folder of the running program, ending in its separator ("\\" on Windows); "" when unknown.
std::u16string GetExeFolderWide();
std::string GetExeFolder();

// True for names of at least 4 bytes ending in ".avi", ".mpg", ".mp4" or ".ogv" (any letter case).
bool IsMovieFileName(const std::string &name);

// Writes the text (up to its NUL) as a text file, every "\n" as CR LF, creating or replacing it
// whole (through a temporary file beside it, so a failed write leaves the old file as it was).
// False when it could not be written whole; shows nothing.
bool WriteCrLfTextFile(const std::string &text, const std::string &path);
// Writes the text (up to its NUL) as a text file, every "\n" as CR LF, creating or replacing it.
// On failure shows the engine's write-error message box (through the program's services,
// data/DataServices.h) and returns false.
bool WriteTextFile(const std::string &text, const std::string &path);

// Converts a tile chip number between the two numberings of the chip commands; numbers that have
// no counterpart are reported as an engine error (with the running event's location) and give 0.
int ConvertChipNumber(int n);

// Where the running map event or common event and its line come from for error reports (the
// interpreter's FormatExecutionLocation once it exists); null gives an empty location.
using ExecutionLocationSource = std::string (*)();
ExecutionLocationSource SetExecutionLocationSource(ExecutionLocationSource source);
