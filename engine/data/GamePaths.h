// The paths of the files that the player reads and writes for a game: the one function that names
// them from the game folder, the safe-path test that keeps them inside it, and the folders made
// for a file about to be written. Paths are UTF-8.
#pragma once

#include <string>
#include <string_view>

// The full path of `name`, a path relative to the game folder (the program's folder followed by
// the data folder text, data/DataServices.h): the game folder with "/" separators, one "/", then
// the name as it stands. Every file the player reads or writes on a game's behalf is named by it.
// Without a game folder (tools, tests) the name itself, relative to the current folder.
std::string PathInGameFolder(const std::string &name);
// Before a file or folder `name` (relative to the game folder) is written: makes the game folder
// when it is missing (a game packed into archives has none until it writes something) and the
// folders of `name` below it as MakeDirectoriesBelow does; returns the name's last component. The
// current folder stays as it was; folders that cannot be made are passed over (the write that
// follows fails and says so).
std::string MakeFoldersInGameFolder(const std::string &name);

// Creates the folders of `path` (relative; "\\" and "/" both separate, ".." is removed) below the
// folder `base`, and returns the path's last component (the file name). Leaves `base` as the
// current folder. Folders that cannot be created are passed over.
std::string MakeDirectoriesForPath(const std::string &path, const std::string &base);
// The same, leaving the current folder as it was (the event commands name their files by full
// paths, and the program's loads of the data folder rely on the current folder).
std::string MakeDirectoriesBelow(const std::string &path, const std::string &base);

// True when Windows takes the path component `component` (UTF-8) for a device, with or without an
// extension: CON, PRN, AUX, NUL, CONIN$, CONOUT$, CLOCK$, COM0..9 and LPT0..9 (and with the
// superscript digits one to three), in any letter case, blanks before the extension ignored.
bool IsWindowsDeviceName(std::string_view component);

// True when a file command may use the path: it must stay inside the game folder. Refused are
// rooted paths ("/x", "\\x", and so "//server" shares), drive letters and streams (":"), "%",
// ".." anywhere, "./" and ".\" anywhere, and the device names (CON, PRN, AUX, NUL, COM0..9,
// LPT0..9 and their kin, with or without an extension) as any component. `strict` is accepted for
// the callers' sake; every test applies whatever its value.
bool IsSafeGamePath(const std::string &path, int strict);
