// Resource archives: a game's data folder may be packed into one archive file named after the
// folder plus the archive extension. This reader opens archives from files or from memory, keeps
// a table of open archives, turns a file path into an archive and a path inside it, serves
// archived files as streams (deciphered and decoded), searches inside archives and preloads
// archives into memory. It lies above the file layer (MdFile.h): InitArchiveLayer registers the
// archive-aware file-system table there, which the file layer then uses by default.
#pragma once

#include "MdFile.h"
#include "MdArchiveFormat.h"

#include <cstddef>
#include <cstdint>

// One open archive.
struct RESOURCE_ARCHIVE {
    uint8_t headerBytes[ARCHIVE_HEADER_SIZE];
    ARCHIVE_HEADER header;
    int codePage;              // of the names
    FILE_STREAM fileStream;    // file archives: the archive file (plain read-only stream)
    uint8_t *image;            // memory archives: the whole archive
    uint8_t *table;            // the decoded table block
    const uint8_t *nameTable;
    const uint8_t *fileTable;
    const uint8_t *dirTable;
    uint64_t fileTableSize;    // bytes from the file table to the end of the block
    uint64_t dirTableSize;
    char16_t path[1024];
    int noCipher;
    uint8_t key[ARCHIVE_KEY_SIZE];
    uint8_t keyText[ARCHIVE_KEY_TEXT_MAX + 1];
    size_t keyTextLength;
    int inMemory;
    int imageOwnedByCaller;    // the image is the caller's memory, used in place
    int imageAllocated;        // the image was allocated here (copy or preload)
    uint64_t imageSize;        // memory archives: the image's size; file archives: the file's
    int stillEnciphered;       // the image may not be changed: each read deciphers its bytes
    int decipheredInPlace;     // the caller's image was deciphered in place: encipher it at close
    void *callerImage;
    int pendingLoad;           // the image is still being read in the background
    FILE_STREAM loadStream;
    int failed;                // a background load ended in a malformed archive
};

// ---- archive headers --------------------------------------------------------------------------

enum {
    ARCHIVE_HEADER_VALID = 0,
    ARCHIVE_HEADER_NOT_ARCHIVE = -1,   // shorter than a header, or not starting with "MD"
    ARCHIVE_HEADER_OTHER_VERSION = -2, // an "MD" archive of another version than this reader's
};
// Checks the first `size` bytes of a file as an archive header: ARCHIVE_HEADER_VALID, or why the
// bytes are not a header this reader accepts. The fields go to *header (when given) whenever the
// bytes hold a whole header. Whether its areas lie inside the archive is checked when one opens.
int CheckArchiveHeader(const void *bytes, size_t size, ARCHIVE_HEADER *header);
// The key type of a header: the upper 16 bits of its flags.
inline unsigned ArchiveKeyType(const ARCHIVE_HEADER &header) { return header.flags >> 16; }

// ---- archive objects ------------------------------------------------------------------------

void ClearResourceArchive(RESOURCE_ARCHIVE *archive);
// Opens an archive file. The key text (NULL: the default text) is used as bytes, at most 63.
int OpenFileArchive(RESOURCE_ARCHIVE *archive, const char16_t *path, const void *keyText,
                    size_t keyTextLength);
// Reads the whole archive file into memory (in the background when `async` is set) and
// deciphers every file in place once it is there.
int OpenFileArchiveToMemory(RESOURCE_ARCHIVE *archive, const char16_t *path, const void *keyText,
                            size_t keyTextLength, int async);
// An archive image in memory: copied when `copy` is set, else used in place. When the image may
// be changed (copied, or keepEnciphered 0) it is deciphered in place; the caller's own image is
// enciphered again when the archive closes. keyText: narrow text or NULL; path: NULL or a name.
int OpenResourceArchiveInMemory(RESOURCE_ARCHIVE *archive, void *image, size_t size,
                                int copy, int keepEnciphered, const char *keyText,
                                const char16_t *path);
int CloseResourceArchive(RESOURCE_ARCHIVE *archive);
// The in-memory image (after a pending load), NULL for a file archive.
const void *GetResourceArchiveImage(RESOURCE_ARCHIVE *archive);
// Finds a file by its path inside the archive; `name` is text in `codePage` (1200: UTF-16).
// The offset counts from the start of the image (data area + entry's data offset).
int FindResourceArchiveEntry(RESOURCE_ARCHIVE *archive, int codePage, const void *name,
                             uint64_t *offset, uint64_t *size);

// What is wrong with an archive file (CheckArchiveFile).
enum {
    ARCHIVE_INTACT = 0,
    ARCHIVE_DAMAGE_UNREADABLE = 1, // the file cannot be opened or read
    ARCHIVE_DAMAGE_HEADER = 2,     // shorter than a header, not a version-8 header, or its fields
                                   // contradict each other
    ARCHIVE_DAMAGE_OUTSIDE = 3,    // the header places the data or the table block past the end of the
                                   // file (a cut archive, or a changed header)
    ARCHIVE_DAMAGE_DIRECTORY = 4,  // the table block does not decode with the key, or its entries do
                                   // not hold together (a cut archive loses its table, which is last)
    ARCHIVE_DAMAGE_FILE_DATA = 5,  // a file's stored bytes do not decode to its size
};
struct ARCHIVE_CHECK {
    int damage;                // ARCHIVE_INTACT or ARCHIVE_DAMAGE_*
    char16_t innerPath[1024];  // ARCHIVE_DAMAGE_FILE_DATA: the file, as written ("A\B.dat")
};
// Opens an archive file with the key text (NULL: the default text), checks its header, its table
// and the places of its files, and decodes the stored bytes of every compressed file in the
// archive's folder `decodeBelow` ("" for every file; NULL for none: decoding a whole archive
// reads all of it): 0 when all of that reads, else -1 with the damage in *check. Stored bytes that
// are not compressed carry no check of their own: only their place is checked.
int CheckArchiveFile(const char16_t *path, const void *keyText, size_t keyTextLength, const char16_t *decodeBelow,
                     ARCHIVE_CHECK *check);

// Reads a whole file of the archive (decoded) into `buffer` (capacity `cap`). Returns its size,
// or -1 when there is no such file, it does not fit or its data is malformed. With buffer NULL
// returns the size only.
int64_t ReadResourceArchiveFile(RESOURCE_ARCHIVE *archive, const char16_t *innerPath,
                                void *buffer, size_t cap);

// Visits every entry, parents before children. `path` is the inner path as written ("A\B.png");
// a non-zero result of the visitor stops the walk. Returns 0, or -1 for a failed archive.
typedef int (*ARCHIVE_VISIT)(void *user, const char16_t *path, const ARCHIVE_FILE_ENTRY *entry);
int WalkResourceArchive(RESOURCE_ARCHIVE *archive, ARCHIVE_VISIT visit, void *user);

// ---- archive table and settings --------------------------------------------------------------

// Registers the archive-aware table below with the file layer (RegisterArchiveFileSystem in
// MdFile.h); until then no file path looks into an archive. Every program calls it before it
// reads its first file (the engine's start-up, the tests' environment); calling it again changes
// nothing. Returns 0.
int InitArchiveLayer();
// Closes every archive stream and archive; the table stays registered. Returns 0.
int EndArchiveLayer();
int PreloadArchive(const char *path, int async);
int ReleasePreloadedArchive(const char *path);

// Turns a file path into an open archive (its table slot, one use taken) and the path inside it.
// Returns the slot, or -1 when no folder of the path has an archive.
int LocateArchiveForPath(const char16_t *path, char16_t *innerPath, size_t innerUnits);
// Gives back a use taken by LocateArchiveForPath.
void ReleaseArchiveSlot(int slot);
// The number of archives in the table (for diagnostics and tests).
int GetOpenArchiveCount();

// ---- the archive-aware file-system table -------------------------------------------------------

FILE_STREAM ArchiveAwareOpen(const char16_t *path, int useCache, int reserved, int asyncRead);
int ArchiveAwareClose(FILE_STREAM stream);
int64_t ArchiveAwareTell(FILE_STREAM stream);
int ArchiveAwareSeek(FILE_STREAM stream, int64_t offset, int origin);
size_t ArchiveAwareRead(void *buffer, size_t size, size_t count, FILE_STREAM stream);
int ArchiveAwareEof(FILE_STREAM stream);
int ArchiveAwareIdleCheck(FILE_STREAM stream);
int ArchiveAwareIsInArchive(FILE_STREAM stream);
int ArchiveAwareSetCurrentDirectory(const char16_t *path);
int ArchiveAwareGetCurrentDirectory(char16_t *buffer);
int ArchiveAwareGetCurrentDirectorySized(char16_t *buffer, size_t bufferBytes);
FILE_FIND ArchiveAwareFindFirst(const char16_t *pattern, FIND_FILE_RECORD_W *record);
int ArchiveAwareFindNext(FILE_FIND find, FIND_FILE_RECORD_W *record);
int ArchiveAwareFindClose(FILE_FIND find);

// The pattern test of searches inside archives: "?" is any one character, "*" skips to the first
// following occurrence of the next pattern character (no backtracking). Both texts upper-case.
bool MatchArchivePattern(const char16_t *name, const char16_t *pattern);
