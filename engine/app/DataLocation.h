// Where a game's data is: the list file that carries the archive key text and the archive
// extension, and the probe that classifies one file by its archive header.
//
// List file: a binary file of at least 23,736 bytes named by one of five names and one of eight
// extensions (searched name by name, every extension of a name before the next name). Byte 2 is
// the extension index, byte 4 the scrambling seed, byte 19 the key length L, bytes 20..23,734 are
// scrambled (XOR with the C run-time generator's draws >> 12, seeded with byte 4), the key
// characters stand at 30 + k * (22,705 div L), and byte 23,735 is the check byte 149.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

constexpr size_t kListFileSize = 23736;
constexpr uint8_t kListFileCheckByte = 149;
constexpr size_t kListFileScrambleBegin = 20;
constexpr size_t kListFileScrambleEnd = 23735;  // one past the last scrambled byte
constexpr size_t kListFileKeyBegin = 30;
constexpr size_t kListFileKeySpan = 22705;
// Keys longer than this are refused: the list file holds no sound answer for them.
constexpr size_t kListFileMaxKeyLength = 127;
constexpr int kListFileNameCount = 5;
constexpr int kListFileExtensionCount = 8;
extern const char *const kListFileNames[kListFileNameCount];            // "Game", "List", ...
extern const char *const kListFileExtensions[kListFileExtensionCount];  // ".kiro", ".data", ...

// Scrambles or unscrambles (the same operation) bytes 20..23,734 of a list file in place, seeding
// the process-wide C run-time style generator with byte 4. `size` must be at least kListFileSize.
void ScrambleListFileBytes(uint8_t *bytes, size_t size);

// Decodes a list file as stored. False (and nothing set) when it is shorter than 23,736 bytes, its
// check byte is not 149, its extension index is above 7 or its key is longer than 127 characters.
// The key text ends at a NUL among its characters.
bool DecodeListFile(const uint8_t *bytes, size_t size, std::string *keyText, int *extensionIndex);

// Looks for the list file in `folder` (ending in its separator). Returns its key text ("" when
// there is none or it is invalid) and, for a valid file, sets *extensionOut to its extension with
// the dot.
std::string LocateGameDataInFolder(const std::u16string &folder, std::string *extensionOut);
// mode -1: the executable's folder; mode 0: the data folder (GetDataFolderText() below the
// executable's folder); any other mode returns "" at once.
std::string LocateGameData(int mode, std::string *extensionOut);

// Results of ProbeDataArchive.
enum : int {
    kProbeArchiveKeyType0 = 10,
    kProbeArchiveKeyType300 = 11,
    kProbeArchiveKeyType314 = 12,
    kProbeArchiveOldVersion = 9,       // "MD" archive of another version than 8
    kProbeArchiveUnknownKeyType = -3,  // version 8 with an unknown key type
    kProbeNotArchive = -2,             // the file exists but is not an archive (or is shorter than its header)
    kProbeFolderInstead = 0,           // no file, but a folder of the name without its extension
    kProbeMissing = -1,                // neither
};

// Classifies the file at `path` (UTF-8) by its 64-byte archive header, read with the archive
// reader's own check (MdArchive.h); a file shorter than a header is not an archive.
int ProbeDataArchive(const std::string &path);

// Reads `size` bytes with fread in pieces of at most 2^31 - 1 bytes; returns the bytes read.
size_t ReadFileChunked(void *buffer, FILE *file, uint64_t size);
