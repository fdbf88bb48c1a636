// Files and folders as the engine's own helpers reach them: existence tests, folder creation, the
// current folder, C run-time file streams with wide names, the executable's path and the marks a
// process holds on files while it works (PlatFileMark). Paths are UTF-16 (the Win32 wide form);
// the POSIX half takes them as UTF-8 names. Windows/MdPlatformFsWin.cpp and
// Posix/MdPlatformFsPosix.cpp implement it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// True when a file or a folder of this name exists (links followed). A failure of the system reads
// as false here: where that matters, ask PlatPathKindOf or PlatPathKindFollowed.
bool PlatPathExists(const char16_t *path);
// True when this names an existing folder (links followed); false also when the system cannot tell.
bool PlatIsFolder(const char16_t *path);
// What a path names itself, a link not followed: a symbolic link (POSIX), or a reparse point
// (Windows: a symbolic link, a junction, a mount point) is kLink whatever it leads to; kOther is
// anything else that is neither a file nor a folder (a device, a pipe). kMissing only when the
// system says nothing is there (no such name, or a part along the path missing or no folder);
// kUnknown when it cannot tell (a refused access, a failing disk, no memory left).
enum class PlatPathKind { kMissing, kFile, kFolder, kLink, kOther, kUnknown };
PlatPathKind PlatPathKindOf(const char16_t *path);
// What a path leads to, links followed (along it and at its end): kFile, kFolder or kOther of what
// the last link leads to; kLink for a link that leads nowhere (to nothing, or round in a loop);
// kMissing and kUnknown as PlatPathKindOf has them.
PlatPathKind PlatPathKindFollowed(const char16_t *path);
// What a look-up found: kFound with its answer, kMissing when nothing is there, kFailed when the
// system could not tell.
enum class PlatLookup { kFound, kMissing, kFailed };
// The name that what the last part of an existing `path` opens (a link itself, not followed)
// stands under, into `name`: where `path` gives it by another of its names (its Windows short
// (8.3) name, another letter case where names are compared without it), that one; on POSIX, where
// a name names only itself, the last part. kMissing when nothing is there.
PlatLookup PlatNameOnDisk(const char16_t *path, std::u16string &name);
// Creates one folder (its parent must exist). True when it was created or already was a folder.
bool PlatCreateFolder(const char16_t *path);
// Removes an empty folder. False when it is not a folder, is not empty or cannot be removed.
bool PlatRemoveFolder(const char16_t *path);
// Makes an existing file writable, so that it can be deleted or replaced: clears its read-only
// attribute (Windows) or gives its owner the right to write it (POSIX). True when it is writable.
bool PlatMakeWritable(const char16_t *path);
// Hides an existing file or folder from the system's listings: sets its hidden attribute
// (Windows). A name that begins with "." is hidden on POSIX already, where this only tells that
// the path exists. True on success.
bool PlatHidePath(const char16_t *path);
bool PlatSetCurrentFolder(const char16_t *path);
// The current folder, without a trailing separator; empty on failure.
std::u16string PlatGetCurrentFolder();
// fopen with a wide name. A folder is never opened as a file. nullptr on failure.
FILE *PlatOpenFile(const char16_t *path, const char *mode);
// The full path of the running program; empty on failure.
std::u16string PlatExecutablePath();
// The bytes the calling user may still write on the volume that holds this existing folder;
// -1 when the system cannot tell (the folder does not exist, for one).
int64_t PlatFreeBytesForCaller(const char16_t *path);
// The path separator the platform's own paths use ('\\' on Windows, '/' elsewhere).
char16_t PlatPathSeparator();

// A mark a process holds on a file while it works on what the file stands for (an unpack on its
// folder): the file held open with an exclusive lock on it (LockFileEx on Windows, flock on POSIX),
// which the system lets go when the file is closed or the process ends, however it ends. A mark
// belongs to one opening of the file: a second take in the same process fails as one in another
// process does. A link is never followed: a link of the name is no file to mark.
struct PlatFileMark;
// Why a take gave no mark: another holds it (or has just looked at it), the name exists where a
// fresh mark was asked for, or the system refused (a file system without locks, no handle left,
// a link or a folder of the name, a failing disk).
enum class PlatMarkRefusal { kNone, kHeld, kExists, kFailed };
// Takes the mark on `path`. With `fresh`, on a file it creates (kExists when the name exists),
// waiting out a look of PlatFileMarkStateOf at it; otherwise on the file, made when missing, at
// once or not at all (kHeld while another holds it or has just looked at it). Null with the
// reason in `why` (may be null); a file the take made is removed again when it fails.
PlatFileMark *PlatTakeFileMark(const char16_t *path, bool fresh, PlatMarkRefusal *why = nullptr);
// Lets the mark go and closes the file, which stays. Null: nothing.
void PlatReleaseFileMark(PlatFileMark *mark);
// Whether a mark on `path` is held (by another process, or by a take in this one): kFree when none
// is, the file is missing, or the name is no file to mark (a link, a folder); kUnknown when the
// system cannot tell (the file cannot be opened or its lock tested). Makes no file.
enum class PlatMarkState { kFree, kHeld, kUnknown };
PlatMarkState PlatFileMarkStateOf(const char16_t *path);
