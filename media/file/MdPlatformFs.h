// Files and folders as the engine's own helpers reach them: existence tests, folder creation, the
// current folder, C run-time file streams with wide names and the executable's path. Paths are
// UTF-16 (the Win32 wide form); the POSIX half takes them as UTF-8 names. Windows/MdPlatformFsWin.cpp
// and Posix/MdPlatformFsPosix.cpp implement it.
#pragma once

#include <cstdio>
#include <string>

// True when a file or a folder of this name exists.
bool PlatPathExists(const char16_t *path);
// True when this names an existing folder.
bool PlatIsFolder(const char16_t *path);
// Creates one folder (its parent must exist). True when it was created or already was a folder.
bool PlatCreateFolder(const char16_t *path);
// Removes an empty folder. False when it is not a folder, is not empty or cannot be removed.
bool PlatRemoveFolder(const char16_t *path);
bool PlatSetCurrentFolder(const char16_t *path);
// The current folder, without a trailing separator; empty on failure.
std::u16string PlatGetCurrentFolder();
// fopen with a wide name. A folder is never opened as a file. nullptr on failure.
FILE *PlatOpenFile(const char16_t *path, const char *mode);
// The full path of the running program; empty on failure.
std::u16string PlatExecutablePath();
// The path separator the platform's own paths use ('\\' on Windows, '/' elsewhere).
char16_t PlatPathSeparator();
