// Internals shared by the archive objects (MdArchive.cpp) and the archive table and streams
// (MdArchiveStream.cpp): streams over one archive's files, directory queries and names.
#pragma once

#include "MdArchiveFormat.h"
#include "MdFile.h"

#include <cstddef>
#include <cstdint>

struct RESOURCE_ARCHIVE; // MdArchive.h

// A file of an archive opened for reading.
struct ARCHIVE_STREAM {
    RESOURCE_ARCHIVE *archive;
    ARCHIVE_FILE_ENTRY entry;
    ARCHIVE_STORAGE storage;
    FILE_STREAM fileStream;   // file archives: a stream of its own on the archive file
    int noCipher;
    uint8_t key[ARCHIVE_KEY_SIZE];
    uint8_t *data;            // the decoded file; NULL while read straight from the archive
    uint8_t *work;            // the stored bytes of a background whole-file read
    int endFlag;
    int64_t position;
    int async;
    int pending;              // 0 none, 1 whole-file read pending, 2 straight read pending
    uint64_t dataPosition;    // of the stored bytes in the archive file or image
    uint64_t filePointer;     // where the own stream stands (file archives)
    uint8_t *pendingDest;
    size_t pendingLength;
    uint64_t pendingKeyPosition;
};

int OpenArchiveStream(ARCHIVE_STREAM *stream, RESOURCE_ARCHIVE *archive, const char16_t *innerPath,
                      int async);
void CloseArchiveStream(ARCHIVE_STREAM *stream);
size_t ReadArchiveStream(ARCHIVE_STREAM *stream, void *buffer, size_t length);
int SeekArchiveStream(ARCHIVE_STREAM *stream, int64_t offset, int origin);
int64_t TellArchiveStream(ARCHIVE_STREAM *stream);
int EofArchiveStream(ARCHIVE_STREAM *stream);
int IdleCheckArchiveStream(ARCHIVE_STREAM *stream);

// Waits for a background load of the archive's image; 0, or -1 when it failed.
int WaitArchiveLoad(RESOURCE_ARCHIVE *archive);

// The directory record reached by a folder path inside the archive ("" or "\" is the root).
int FindArchiveDirectory(RESOURCE_ARCHIVE *archive, const char16_t *innerPath, uint64_t *record);
// Entry `index` of a directory; its names converted to wide (upper-case copy and as written).
int GetArchiveDirEntry(RESOURCE_ARCHIVE *archive, uint64_t record, uint64_t index,
                       ARCHIVE_FILE_ENTRY *entry, char16_t *upper, char16_t *written,
                       size_t units);
int GetArchiveDirRecord(RESOURCE_ARCHIVE *archive, uint64_t record, ARCHIVE_DIR_RECORD *dir);

// Names between wide text and an archive's code page.
size_t WideToArchiveName(int codePage, const char16_t *text, size_t units, uint8_t *out,
                         size_t cap, bool *ok);
size_t ArchiveNameToWide(int codePage, const uint8_t *bytes, size_t length, char16_t *out,
                         size_t units);
