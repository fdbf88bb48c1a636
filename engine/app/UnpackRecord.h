// The unpack's own folder in the target folder, the record it keeps there, and the clearing of
// what earlier unpacks left.
//
// An unpack works in a hidden folder of its own inside the target folder (".unzip1.tmp" to
// ".unzip100.tmp", named apart from every name there): its entries are unpacked below "new/",
// each file they replace is set aside below "replaced/" under its own path, and its record
// ("record", UnpackRecord, written whole each time) says what it is doing: files being placed, or
// every file in place. While it runs it holds its mark on the file "lock" there (PlatFileMark),
// which the system lets go when the process ends, however it ends.
//
// What a folder of such a name holds decides what a later unpack does with it
// (ClearEarlierUnpacks), the newest unpack's first:
// - its mark held: an unpack still runs there, and the new one is refused, naming it;
// - a record that reads: an earlier unpack's. Where files were being placed, each file set aside
//   goes back where what stands in its place is still what that unpack put there, or nothing (a
//   link set aside goes back as a link), and is left to be deleted where a newer file stands;
//   then the record says every file is in place, and the folder goes. A folder that does not go
//   whole then holds only copies no longer needed, which a later clearing deletes;
// - nothing but what an unpack makes before its first record (its mark file, a temporary file of
//   the record), or nothing at all: it goes;
// - anything else (a user's folder, a record that does not read): it stays as it is; one holding
//   a record that does not read is named, since old copies of files may lie in it.
// No answer of the system that could not be had is taken for one: where what stands at a path, a
// record or a file's bytes cannot be told, or a copy cannot be put back, nothing of that folder is
// deleted and the new unpack is refused, its report naming the folder and the file.
#pragma once

#include "app/UnpackShared.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PlatFileMark;

// The record an unpack keeps in its own folder, written whole (MdAtomicWrite.h) when the unpack
// starts, again once every entry is unpacked, and once every file is in place. It alone decides
// what a later unpack does with the folder, and in which order (the format is described at
// FormatUnpackRecord).
struct UnpackRecordFile {
    std::string path;   // below the target folder, "/" separators, as the file system has it
    uint64_t size = 0;  // the bytes the unpack put there
    uint64_t hash = 0;  // their UnpackHash
};
struct UnpackRecord {
    bool placed = false;  // every file is in place: what is set aside is no longer needed
    // Where the unpack stands among the unpacks into its target folder: greater than every other's
    // there when it started; 0 for a record written without it, which comes before all others.
    uint64_t sequence = 0;
    std::vector<UnpackRecordFile> files;
};
// The hash of the bytes of a file the unpack places: 64-bit FNV-1a, continued from `hash` (start
// with kUnpackHashStart).
constexpr uint64_t kUnpackHashStart = 0xcbf29ce484222325ull;
uint64_t UnpackHash(uint64_t hash, const void *data, size_t size);
std::string FormatUnpackRecord(const UnpackRecord &record);
// False for anything that is not a record as FormatUnpackRecord writes it, of this version.
bool ParseUnpackRecord(const std::string &text, UnpackRecord &record);
// The longest record read.
constexpr size_t kUnpackRecordMaxBytes = size_t(64) << 20;

namespace unpack {

// The parts of an unpack's own folder: the entries unpacked, the files set aside, the record and
// the mark's file.
extern const char kUnpackedPart[], kReplacedPart[], kRecordName[], kMarkName[];

// True when a part of `path` ("/" separators) is an unpack's own folder's name: ".unzip" + digits +
// ".tmp" in any letter case (more numbers than it takes: an archive has no business there).
bool InUnpackFolderName(const std::string &path);

// Writes the record into the unpack's folder `unpack` (ending in "/"). False when it cannot.
bool WriteRecord(const std::string &unpack, const UnpackRecord &record);

// The deletions of a clearing: they stop at the unpack's cancel, before the next one, and each is
// told to the test hook.
struct ClearingWork {
    const std::atomic<bool> *cancel = nullptr;
    int deletions = 0;
    bool Stopped() const { return cancel && cancel->load(); }
    void Deleted();
};
// Removes `path` with all it holds, read-only files included. A link (to a folder or a file) goes
// as a link: it is never entered, and what it leads to stays. With `work`, it stops at its cancel
// before the next deletion. False when something stays (or what stands there cannot be told).
bool RemoveTree(const std::string &path, ClearingWork *work = nullptr);

// What the clearing of earlier unpacks found besides what it cleared.
struct EarlierUnpacks {
    uint64_t sequence = 1;            // the new unpack's: after every record there
    std::vector<std::string> unread;  // folders whose record does not read, left as they are
};
// Clears what earlier unpacks into `folder` (ending in "/") left, as this file's head says. False
// with the reason in `why`, and nothing more cleared, when an unpack still runs there, when what
// to do with a folder cannot be told (a look, a record or a file's bytes the system does not
// give), when a copy set aside cannot be put back or its folder's record not be rewritten (that
// folder stays, its record as it was), or when `budget`'s cancel stopped it before its next
// deletion (the rest stays for the next unpack).
bool ClearEarlierUnpacks(const std::string &folder, const UnpackBudget &budget, EarlierUnpacks &found, std::string &why);

// The unpack's own folder in the target folder, with its mark held while the unpack runs, and the
// folders made for the target folder.
class UnpackFolder {
public:
    UnpackFolder() = default;
    UnpackFolder(const UnpackFolder &) = delete;
    UnpackFolder &operator=(const UnpackFolder &) = delete;
    // The folder stays where the unpack left it (a file set aside that could not be deleted, a
    // test's crash): the mark goes, as it would with the process.
    ~UnpackFolder();

    // Makes the target folder `folder` (ending in "/") where missing and the unpack's folder in
    // it, marked as running, holding its record (of `sequence`) from the start and the folder
    // "new/" the entries are unpacked into. Refused when another unpack started there meanwhile.
    // False with the reason in `why`, and nothing of it left (but what the system would not remove).
    bool Make(const std::string &folder, uint64_t sequence, std::string &why);
    // Ends in "/".
    const std::string &Path() const { return unpack_; }
    std::string Unpacked() const;
    uint64_t Sequence() const { return sequence_; }
    // Removes the unpack's folder (none before Make); with `failed`, the folders made for the
    // target folder too. False when something of it stays.
    bool Remove(bool failed);
    // Nothing of the unpack stays: false with `reason` in `why`.
    bool Fail(std::string &why, std::string reason);

private:
    std::string unpack_;
    std::vector<std::string> made_;
    PlatFileMark *mark_ = nullptr;
    uint64_t sequence_ = 0;
};

}  // namespace unpack
