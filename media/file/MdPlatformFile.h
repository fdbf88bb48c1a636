// The operating-system side of the file layer: raw files for reading and writing, temporary
// files, the current folder, the search for files and file times. Windows/MdFileWin.cpp
// implements it over Win32, Posix/MdFilePosix.cpp over POSIX for the native build.
//
// Paths are wide (UTF-16) and in the layer's form: "\" or "/" separate components. The POSIX half
// turns them into UTF-8 with "/" separators.
#pragma once

#include <cstddef>
#include <cstdint>

// Local date and time of a file.
struct FILE_DATE_RECORD {
    int year, month, day, hour, minute, second;
};

// One match of a file search (wide form).
struct FIND_FILE_RECORD_W {
    char16_t name[260];
    int isDirectory;
    int64_t size;
    FILE_DATE_RECORD creationTime;
    FILE_DATE_RECORD lastWriteTime;
    // Its short (8.3) name on a Windows volume that keeps them; empty where there is none or it is
    // the name itself (always on POSIX).
    char16_t shortName[14];
};

// The same with the name in the layer's narrow character format.
struct FIND_FILE_RECORD {
    char name[260];
    int isDirectory;
    int64_t size;
    FILE_DATE_RECORD creationTime;
    FILE_DATE_RECORD lastWriteTime;
};

// ---- reading ---------------------------------------------------------------------------------

// Opens an existing file for reading (others may read it too). Returns an opaque handle and its
// size, or NULL.
void *PlatFileOpenRead(const char16_t *path, int64_t *size);
// Reads up to `length` bytes at the file pointer. Returns the bytes read, or -1 on an error.
int64_t PlatFileRead(void *file, void *buffer, size_t length);
// Moves the file pointer to an absolute position. Returns 0, or -1 on failure.
int PlatFileSeek(void *file, int64_t position);
// Returns 0, or -1 when the handle cannot be closed.
int PlatFileClose(void *file);

// ---- writing ---------------------------------------------------------------------------------

// Creates a new file for writing with no sharing; fails (NULL) when the name exists. The POSIX
// half gives it the permissions of the file `modeOf` when that exists (the file it will replace).
void *PlatFileCreateNew(const char16_t *path, const char16_t *modeOf);
// Writes all bytes. 0, or -1 (`written`, when given, gets the bytes written).
int PlatFileWrite(void *file, const void *data, size_t size, size_t *written);
// origin: 1 from the current position, 2 from the end, anything else from the start.
int PlatFileSeekWrite(void *file, int64_t offset, int origin);
// Writes the file's data through to the disk. 0, or -1.
int PlatFileFlush(void *file);
// Renames `from` to `to`, replacing a file `to`, and makes the rename durable. 0, or -1 with both
// names as they were.
int PlatFileReplace(const char16_t *from, const char16_t *to);
// Renames `from` to `to` where nothing of that name exists (in the letter case the system compares
// names in), and makes the rename durable. 0, or -1 with both names as they were: so when `to`
// exists.
int PlatFileMoveNew(const char16_t *from, const char16_t *to);
// Deletes a file. Returns 0, or -1.
int PlatFileRemove(const char16_t *path);
// Creates a new, uniquely named file in the system's temporary folder (with ".extension" when
// `extension` is given), open for writing. Its full path goes to `path` (capacity in units).
void *PlatFileCreateTemp(char16_t *path, size_t pathUnits, const char16_t *extension);

// ---- folders and searching -------------------------------------------------------------------

// (The current folder: PlatSetCurrentDirectory and PlatGetCurrentDirectory of MdPlatform.h.)
// Starts a search ("folder\*.png"): 0 with the first match in `record` and the search in `*find`;
// 1 when nothing matches (the folder missing too); -1 when the system fails (a refused access, a
// failing disk). No search to close but with 0.
int PlatFindStart(const char16_t *pattern, FIND_FILE_RECORD_W *record, void **find);
// The same, NULL when nothing matches or the search fails.
void *PlatFindFirst(const char16_t *pattern, FIND_FILE_RECORD_W *record);
// 0 with the next match, -1 at the end, -2 when the system fails before the end.
int PlatFindNext(void *find, FIND_FILE_RECORD_W *record);
int PlatFindClose(void *find);
// True when the path names an existing folder.
bool PlatIsDirectory(const char16_t *path);

// A Win32 file time (100 ns units since 1601, UTC) as local date and time.
void PlatFileTimeToLocalDate(uint64_t fileTime, FILE_DATE_RECORD *date);
