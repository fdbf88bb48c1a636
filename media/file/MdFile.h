// The file layer: every read of a file in the media layer and in the engine goes through the
// current file-system table, whose default entries look into the resource archives before or
// after the loose files. The archive reader (MdArchive.h) lies above this layer: it registers its
// archive-aware table here (RegisterArchiveFileSystem below). Decoders read through a stream-access table, over a file
// stream or a block of memory. The engine opens and reads its data files as "File" handles.
//
// Paths of the file-system table are wide (UTF-16); entry points that take narrow text convert it
// from the layer's narrow character format first.
#pragma once

#include "MdPlatformFile.h"

#include <cstddef>
#include <cstdint>

// ---- file-system table -----------------------------------------------------------------------

// A stream: an opaque non-zero value returned by `Open`; 0 means failure.
typedef uintptr_t FILE_STREAM;
// A search: FIND_INVALID on failure.
typedef uintptr_t FILE_FIND;
static const FILE_FIND FIND_INVALID = ~uintptr_t(0);

struct FILE_SYSTEM_FUNCS {
    // path, read-cache flag, ignored (callers pass 1), asynchronous-read flag → stream or 0
    FILE_STREAM (*Open)(const char16_t *path, int useCache, int reserved, int asyncRead);
    int (*Close)(FILE_STREAM stream);
    int64_t (*Tell)(FILE_STREAM stream);
    int (*Seek)(FILE_STREAM stream, int64_t offset, int origin); // 0 start, 1 current, 2 end
    size_t (*Read)(void *buffer, size_t size, size_t count, FILE_STREAM stream);
    int (*Eof)(FILE_STREAM stream);
    int (*IdleCheck)(FILE_STREAM stream);
    int (*IsInArchive)(FILE_STREAM stream);
    int (*SetCurrentDir)(const char16_t *path);
    int (*GetCurrentDir)(char16_t *buffer);
    int (*GetCurrentDirSized)(char16_t *buffer, size_t bufferBytes);
    FILE_FIND (*FindFirst)(const char16_t *pattern, FIND_FILE_RECORD_W *record);
    int (*FindNext)(FILE_FIND find, FIND_FILE_RECORD_W *record);
    int (*FindClose)(FILE_FIND find);
};

// ---- stream-access tables ---------------------------------------------------------------------

struct STREAM_ACCESS_FUNCS {
    int64_t (*Tell)(void *stream);
    int (*Seek)(void *stream, int64_t offset, int origin);
    size_t (*Read)(void *buffer, size_t size, size_t count, void *stream);
    int (*Eof)(void *stream);
    int (*IdleCheck)(void *stream);
    int (*Close)(void *stream);
};

struct MEMORY_STREAM {
    const uint8_t *data;
    size_t size;
    size_t position;
    int endFlag;
};

// ---- read-only files (the loose-file side) ---------------------------------------------------

struct FILE_READER_THREAD;

// One open read-only file: directly, or served by a reader thread of its own that can keep a
// 128 KB read-ahead cache and read in the background.
struct READ_ONLY_FILE {
    int endFlag;      // position, size and end flag are kept by the plain table
    int64_t position;
    int64_t size;
    int asyncRead;
    void *file;       // direct mode
    int threadMode;
    int cacheFlag;
    FILE_READER_THREAD *reader; // thread mode
};
enum { FILE_READ_CACHE_SIZE = 131072 };

// Called with a zeroed record (its asyncRead set as wanted). 0, or -1.
int OpenReadOnlyFile(READ_ONLY_FILE *file, const char16_t *path, int useCache);
// Bytes read; in thread mode with asyncRead the bytes requested (the read then runs in the
// background until IdleCheckReadOnlyFile reports 1).
int64_t ReadReadOnlyFile(void *buffer, size_t size, size_t count, READ_ONLY_FILE *file);
int SeekReadOnlyFile(READ_ONLY_FILE *file, int64_t position);
int IdleCheckReadOnlyFile(READ_ONLY_FILE *file);
int CloseReadOnlyFile(READ_ONLY_FILE *file);

// The plain file-system table's functions over read-only files (also the loose-file side of the
// archive-aware table).
FILE_STREAM PlainFileOpen(const char16_t *path, int useCache, int reserved, int asyncRead);
int PlainFileClose(FILE_STREAM stream);
int64_t PlainFileTell(FILE_STREAM stream);
int PlainFileSeek(FILE_STREAM stream, int64_t offset, int origin);
size_t PlainFileRead(void *buffer, size_t size, size_t count, FILE_STREAM stream);
int PlainFileEof(FILE_STREAM stream);
int PlainFileIdleCheck(FILE_STREAM stream);
int PlainSetCurrentDir(const char16_t *path);
int PlainGetCurrentDir(char16_t *buffer);
int PlainGetCurrentDirSized(char16_t *buffer, size_t bufferBytes);
FILE_FIND PlainFindFirst(const char16_t *pattern, FIND_FILE_RECORD_W *record);
int PlainFindNext(FILE_FIND find, FIND_FILE_RECORD_W *record);
int PlainFindClose(FILE_FIND find);

// ---- streams through the current table --------------------------------------------------------

FILE_STREAM OpenFileStream(const char16_t *path, int useCache, int reserved, int asyncRead);
int CloseFileStream(FILE_STREAM stream);
int64_t TellFileStream(FILE_STREAM stream);
int SeekFileStream(FILE_STREAM stream, int64_t offset, int origin);
size_t ReadFileStream(void *buffer, size_t size, size_t count, FILE_STREAM stream);
int EofFileStream(FILE_STREAM stream);
int IdleCheckFileStream(FILE_STREAM stream);
int IsInArchiveFileStream(FILE_STREAM stream);

const STREAM_ACCESS_FUNCS *GetFileHandleStreamFuncs();
const STREAM_ACCESS_FUNCS *GetMemoryStreamFuncs();
// A new memory stream over `data` (not copied, not freed by its close). NULL when out of memory.
MEMORY_STREAM *OpenMemoryStream(const void *data, size_t size);

const FILE_SYSTEM_FUNCS *GetFileSystemFuncs();
// Installs a table; NULL installs the built-in one for the current archive setting.
int SetFileSystemFuncsW(const FILE_SYSTEM_FUNCS *funcs);
int SetFileSystemFuncs(const FILE_SYSTEM_FUNCS *funcs);
int IsDefaultFileSystemFuncs();

// ---- folders and paths ------------------------------------------------------------------------

int SetCurrentDirectoryStream(const char16_t *path);
int GetCurrentDirectoryStream(char16_t *buffer, size_t bufferBytes);
FILE_FIND FindFirstFileStream(const char *pattern, FIND_FILE_RECORD *record);
int FindNextFileStream(FILE_FIND find, FIND_FILE_RECORD *record);
int FindCloseFileStream(FILE_FIND find);

// Resolves `path` against `base` (NULL: the current folder) into `out` (capacity in bytes):
// "." and ".." are applied, components joined with "\". 0, or -1 when the result does not fit or
// the current folder cannot be read.
int ResolveFullPath(const char16_t *path, char16_t *out, size_t outBytes, const char16_t *base);
int ResolveFullPathNarrow(const char *path, char *out, size_t outBytes, const char *base);
// The name after the last "\", "/" or ":" and the folder before it. Outputs may be NULL.
int SplitFileNameAndFolder(const char16_t *path, char16_t *name, size_t nameBytes,
                           char16_t *folder, size_t folderBytes);
// Within the name part (at most 255 units): the extension after the last "." and the name before.
int SplitFileNameAndExtension(const char16_t *path, char16_t *name, size_t nameBytes,
                              char16_t *extension, size_t extensionBytes);

// ---- archive settings (made by the engine's start-up) ----------------------------------------

// The extension of archive files, without its dot: at most 63 units are kept; an empty or longer
// text clears it (MDA applies then). -1 when the narrow text cannot be converted.
int SetArchiveExtension(const char *extension);
int SetArchiveExtensionWide(const char16_t *extension);
int SetArchiveKeyText(const char *keyText); // NULL switches the key text off
int SetArchivePriority(int looseFirst);     // 0: archive before loose file
int SetUseArchive(int use);

struct ARCHIVE_SETTINGS {
    int useArchive;   // 1 at start
    int priority;     // 0: archive first
    int useKeyText;
    char keyText[64]; // at most 63 bytes and a terminator
    size_t keyTextLength;
    char16_t extension[64]; // empty: MDA
};
const ARCHIVE_SETTINGS *GetArchiveSettings();

// ---- the archive reader's table ---------------------------------------------------------------

// The file layer reaches the resource archives only through the archive-aware file-system table
// that the archive reader registers (InitArchiveLayer in MdArchive.h), never through its header.
// While archives are used (SetUseArchive) the registered table is the built-in one; until one is
// registered the built-in table is the plain one, so a program registers it before it reads its
// first file. The current table follows when it is the built-in one. NULL withdraws the table.
// Returns 0.
int RegisterArchiveFileSystem(const FILE_SYSTEM_FUNCS *archiveAware);

// ---- write-only and temporary files ----------------------------------------------------------

// A file written whole: the bytes go to a temporary file beside it, which replaces the old file
// only when CloseWriteOnlyFile has flushed and closed it (MdAtomicWrite.h). Until then the old
// file stays as it was; a failed write, flush, close or rename leaves it so for good. NULL when
// the temporary file cannot be made.
void *OpenWriteOnlyFile(const char16_t *path);
// 0, or -1 when not every byte was written (the close then fails too).
int WriteWriteOnlyFile(void *file, const void *data, size_t size, size_t *written);
// 0, or -1.
int SeekWriteOnlyFile(void *file, int64_t offset, int reserved, int origin);
// Ends the file: 0 once it has replaced the old one (or, for a temporary file, is closed); -1
// when anything failed, with the old file unchanged.
int CloseWriteOnlyFile(void *file);
// Gives the file up: the temporary file goes and the old file stays as it was (a temporary file of
// CreateTempFile is only closed).
void AbandonWriteOnlyFile(void *file);
// 0, or -1 when the file cannot be deleted.
int RemoveFile(const char16_t *path);
// A new temporary file in the system's temporary folder, open for writing in place (closed with
// CloseWriteOnlyFile); its path (narrow format) into `path` when given.
void *CreateTempFile(char *path, size_t pathBytes, const char *extension);
// As CreateTempFile, with the path in UTF-16 (pathUnits units, terminator included) and the
// extension (without its dot; null or empty for none) in UTF-16.
void *CreateTempFileWide(char16_t *path, size_t pathUnits, const char16_t *extension);

// ---- "File" handles ----------------------------------------------------------------------------

int InitFileAccess();
int EndFileAccess();
// A "File" handle, or 0 (not -1) when the file cannot be opened.
int OpenFileHandle(const char *path, int asyncRead);
// Bytes read, or -1 for an invalid handle.
int64_t ReadFileHandle(void *buffer, size_t size, int handle);
// The file's size, or -1 when it cannot be opened.
int64_t GetFileSizeByPath(const char *path);
