// The zip reader of the unpack: a downloaded archive held in memory and read through minizip. It
// checks every entry's record before anything is written (the plan: each name as CheckNameInFolder
// takes it, none inside a folder of an unpack's name, no two on one file or a file and a folder of
// one name, no enciphered entry, no method but stored and deflated, the sizes declared within the
// limits), and unpacks each entry into a file below a folder, held to what the archive says of it:
// its packed data exactly as long as the central directory declares, a deflate stream that ends
// exactly there (or stored bytes), unpacking to exactly the declared size with the declared
// CRC-32, and a local header and data descriptor that agree. An entry that fails any of these is
// the archive's damage, named in the report. The end record is found behind a comment of up to
// 65,535 bytes, which puts it further from the end than minizip looks.
#pragma once

#include "app/DownloadFiles.h"
#include "app/UnpackShared.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace unpack {

// What an archive holds, read and checked before anything is written, one item an entry in the
// archive's order.
struct ArchivePlan {
    std::vector<std::string> names;  // the checked paths below the target folder, "/" separators
    std::vector<bool> folders;       // the entry is a folder's (its name ends in "/")
    std::vector<std::string> given;  // the names as the archive gives them, for reports
    std::vector<uint64_t> sizes;     // the bytes each file declares (0 for a folder)
};

// Two entries that would land on one file as Windows compares names (NameKey), or a file and a
// folder of one name: the index of the second of them, or names.size() when there is none.
size_t ClashingName(const std::vector<std::string> &names, const std::vector<bool> &folders);

class ZipReader {
public:
    // The archive's bytes in pieces (a download's body as it arrived), which must outlive it.
    explicit ZipReader(const std::vector<std::string> &pieces);
    ~ZipReader();
    ZipReader(const ZipReader &) = delete;
    ZipReader &operator=(const ZipReader &) = delete;

    // Opens the archive: false when it is none; then `empty` tells an archive of no entry (its end
    // record alone, as zipfile and the zip tool write one), which unpacks to nothing.
    bool Open(bool &empty);
    // Reads and checks every entry's record into `plan`. False with the reason in `why` (naming the
    // entry, or the archive `zip`).
    bool Plan(const std::string &zip, const UnzipLimits &limits, ArchivePlan &plan, std::string &why);
    // Unpacks every entry of `plan` below `unpacked` (ending in "/"), each file written whole
    // (MdAtomicWrite.h); `hashes` gets the UnpackHash of each file's bytes, in order. Stops at the
    // budget's cancel, before each entry and each piece of one, and at an entry that unpacks to
    // more than it declared or than the budget's bytes. False with the reason in `why`: the
    // archive's damage naming the entry, or what could not be written naming the path.
    bool UnpackEntries(const std::string &zip, const ArchivePlan &plan, const std::string &unpacked, UnpackBudget &budget,
                       std::vector<uint64_t> &hashes, std::string &why);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace unpack
