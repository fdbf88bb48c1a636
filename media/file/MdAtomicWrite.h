// Files written so that a failure never loses the old one: the new bytes go to a temporary file
// in the same folder, which is flushed to the disk, closed (its close checked) and only then
// renamed over the old file (MoveFileExW with replace and write-through on Windows, fsync and
// rename natively). Until the rename the old file stays as it was; a failure at any step removes
// the temporary file, logs the step and the path, and returns failure.
//
// Every file the program and its tools write whole goes through here: the file layer's write-only
// files, the engine's "Game.ini" and text files, the CSV export, the tools' outputs.
#pragma once

#include <cstddef>
#include <cstdint>

// The steps of a write, in order; a test makes any one of them fail (SetAtomicWriteFailure).
enum ATOMIC_WRITE_STEP {
    ATOMIC_WRITE_NO_FAILURE = 0,
    ATOMIC_WRITE_OPEN = 1,   // the temporary file is made
    ATOMIC_WRITE_WRITE = 2,  // bytes go to it
    ATOMIC_WRITE_FLUSH = 3,  // they are flushed to the disk
    ATOMIC_WRITE_CLOSE = 4,  // it is closed
    ATOMIC_WRITE_RENAME = 5, // it replaces the old file
};

struct ATOMIC_WRITE;

// Starts replacing the file at `path` (wide, "\" or "/" separators). NULL when the temporary file
// cannot be made (logged).
ATOMIC_WRITE *BeginAtomicWrite(const char16_t *path);
// Writes at the file pointer. 0, or -1 when not all bytes were written; a failed write makes the
// commit fail too. `written` (may be NULL) gets the bytes written.
int AtomicWriteBytes(ATOMIC_WRITE *write, const void *data, size_t size, size_t *written);
// Moves the file pointer: origin 1 from the current position, 2 from the end, else from the start.
int AtomicWriteSeek(ATOMIC_WRITE *write, int64_t offset, int origin);
// Flushes, closes and renames the temporary file over the old one; frees the record whatever
// happens. 0, or -1 with the old file (or its absence) unchanged.
int CommitAtomicWrite(ATOMIC_WRITE *write);
// Gives the write up: the temporary file is closed and removed, the old file stays.
void AbandonAtomicWrite(ATOMIC_WRITE *write);

// The whole file in one call. 0, or -1 with the old file unchanged.
int WriteFileAtomically(const char16_t *path, const void *data, size_t size);
// Copies the file `from` over `to` (made or replaced whole). 0, or -1 when the source cannot be
// read or any write step fails, with `to` (or its absence) unchanged.
int CopyFileAtomically(const char16_t *from, const char16_t *to);

// For tests: from now on every write fails at `step` (ATOMIC_WRITE_NO_FAILURE: none) as if the
// system had refused that step. The temporary file is cleaned up as after a real failure.
void SetAtomicWriteFailure(int step);
int GetAtomicWriteFailure();
