// Putting an unpack's files in place: where each entry goes, and the moves, all or nothing.
//
// Before anything is unpacked, each entry is held to the target folder as it stands: a file of
// the archive where a folder stands, or the reverse, refuses it (FitsTheFolder), and each entry is
// taken where the names on disk lead it (ResolveNamesOnDisk): a part that gives a file or folder
// there by another of its names (a Windows short name, another letter case) is taken under the
// name it stands under, so that an entry replaces a file under the name the file already has,
// never under a new one. One that leads into an unpack's own folder, or two that lead to one file,
// refuse the archive; so do entries that, once unpacked, are one file there or one of them the
// other's short name (StandApartWhenUnpacked).
//
// Once all are whole in the unpack's folder and the record names every file (RecordOfPlacing),
// they are moved into place (PlaceEntries): a file one replaces (a read-only one, or a link, too)
// is first set aside in the unpack's folder under its own path (never over another file there: that
// move fails instead), and deleted only once the record says every file is in place. A move that
// fails, a cancel, or a file that appears where an entry goes meanwhile puts back everything as it
// was; a file set aside that cannot be put back stays, with the record, for the next unpack's
// clearing (UnpackRecord.h). A crash at any moment loses no file: each one replaced is in its place
// or set aside where the record names it.
#pragma once

#include "app/UnpackRecord.h"
#include "app/UnpackShared.h"
#include "app/ZipReader.h"

#include <string>
#include <vector>

namespace unpack {

// Nothing of the archive may replace a folder of `folder` (ending in "/") by a file or a file by a
// folder (links followed, as writing through them does). False with the reason in `why`.
bool FitsTheFolder(const std::string &folder, const ArchivePlan &plan, std::string &why);

// The entries as the names standing in `folder` (ending in "/", the unpack's own folder made)
// lead them, into `resolved` (one an entry, "/" separators, a folder's ending in "/"): none into an
// unpack's own folder, no two onto one file or folder. False with the reason in `why`.
bool ResolveNamesOnDisk(const std::string &folder, const ArchivePlan &plan, std::vector<std::string> &resolved,
                        std::string &why);

// Every entry unpacked below `unpacked` (ending in "/") stands apart: each file and folder an
// entry names is there under that name, and no short name the system gave one there is another's
// name. False with the reason in `why`.
bool StandApartWhenUnpacked(const std::string &unpacked, const ArchivePlan &plan, std::string &why);

// The record of the unpack before its files are put in place: each file with its size and hash,
// under its resolved name; `stood` tells, for each, whether something stood there. False with the
// reason in `why` when what stands at one cannot be told.
bool RecordOfPlacing(const std::string &folder, const ArchivePlan &plan, const std::vector<std::string> &resolved,
                     const std::vector<uint64_t> &hashes, uint64_t sequence, UnpackRecord &record, std::vector<bool> &stood,
                     std::string &why);

// Moves every unpacked entry into place, all or nothing, and clears the unpack's folder once the
// record says every file is in place. False with the reason in `why`.
bool PlaceEntries(const std::string &folder, UnpackFolder &unpack, const ArchivePlan &plan,
                  const std::vector<std::string> &resolved, UnpackRecord &record, const std::vector<bool> &stood,
                  const UnpackBudget &budget, std::string &why);

}  // namespace unpack
