// The string command's operations that reach beyond the variables (code 122, see StringCommand.h):
// reading a text file or answering a "<<...>>" query, writing the target's text to a file, listing
// a folder, and reading a file as Base64 text. File names are relative to the game folder and must
// pass IsSafeGamePath; a refused name reads, writes and stores nothing (reported in test play, and
// always for a write). Files are read through the file layer, so archive members are found too;
// files are written whole through a temporary file, every line feed as CR LF.
//
// Queries: "<<GET_SOUNDTIME>>", "<<GET_FILE_EXIST>>", "<<GET_MAPEVENT_ID_FROM_NAME>>",
// "<<GET_MAPEVENT_NAME_FROM_ID>>", "<<GET_COMMONEVENT_ID_FROM_NAME>>",
// "<<GET_FILENAME_FROM_PICTURE>>", "<<GET_TILE_FILENAME>>", "<<GET_MAPEV_FILENAME>>" and
// "<<GET_STRING_WIDTH_COUNT>>", each followed by its argument; a text that begins with "<<" and
// with none of them is read as a file name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class EventInterpreter;

// The operation codes (the flags word AND 0x40F00).
enum : int32_t {
    kStringReadFile = 0x500,
    kStringWriteFile = 0x600,
    kStringListFolder = 0x700,
    kStringReadBase64 = 0xE00,
};

// Runs a file operation on the source text `text` (for a write, `targetText` is what is written).
// True when `text` now holds the result for the command's final step; false when the command ends
// without storing anything. `codeChoice` is argument 4, or -1 when the command has none.
bool RunStringFileOperation(EventInterpreter &interpreter, int32_t operation, int32_t codeChoice,
                            const std::string &targetText, std::string &text);

// The report line of a file the event commands may not write: a ".dat" or ".project" file inside
// a folder named "BasicData" (any letter case), or a file with a program's extension; empty when
// the file may be written.
std::string RefusedWriteText(const std::string &name);
// The names of a folder's entries (files and folders, without "." and ".."), in the order the
// system lists them; false when the path names no folder.
bool ListFolderEntryNames(const std::string &folder, std::vector<std::string> &names);
// The whole file through the file layer (loose or in an archive); false when it cannot be opened.
bool ReadGameFile(const std::string &path, std::string &bytes);
