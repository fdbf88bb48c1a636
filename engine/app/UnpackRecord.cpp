// The unpack's own folder, its record, and the clearing of earlier unpacks (see UnpackRecord.h).
#include "app/UnpackRecord.h"

#include "app/DownloadFiles.h"
#include "text/FileNameCase.h"

#include "MdAtomicWrite.h"
#include "MdFile.h"
#include "MdPlatformFile.h"
#include "MdPlatformFs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// ---- The unpack's record -----------------------------------------------------------------------
//
// A text file "record" in the unpack's own folder, UTF-8, each line ending in "\n" and nothing
// after the last:
//
//   ZEVUD UNPACK RECORD 1        the magic line, with the format's version (no other is read)
//   placing | placed             the state: files are being put in place, or every one is
//   sequence N                   (may be missing) where the unpack stands among the unpacks into
//                                its target folder: N in decimal (no sign, no leading zero), 1 or
//                                more, greater than that of every record there when it started.
//                                A record without it (one written before it was kept) comes
//                                before every record with it. Earlier unpacks are cleared in this
//                                order, the newest first
//   file SIZE HASH PATH          one line for each file the unpack puts in place (none before its
//                                entries are unpacked): SIZE its bytes in decimal (no sign, no
//                                leading zero), HASH their UnpackHash as 16 lower-case hex digits,
//                                PATH its path below the target folder ("/" separators; a name
//                                CheckNameInFolder takes as it stands, no ".", ".." or empty part,
//                                no part of an unpack folder's name)
//   end                          the record is whole
//
// It is written whole through a temporary file (MdAtomicWrite.h): a crash leaves the old record or
// the new one. Anything else in the file (another version, a line out of place, a path that
// leaves the folder) is no record, and the folder that holds it is left as it is.

namespace {

constexpr char kRecordMagic[] = "ZEVUD UNPACK RECORD 1";
constexpr char kRecordSequence[] = "sequence ";

bool ParseDecimal(const std::string &text, uint64_t &value) {
    if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0')) return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

bool ParseHash(const std::string &text, uint64_t &value) {
    if (text.size() != 16) return false;
    value = 0;
    for (const char c : text) {
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return false;
        value = value << 4 | static_cast<uint64_t>(digit);
    }
    return true;
}

}  // namespace

uint64_t UnpackHash(uint64_t hash, const void *data, size_t size) {
    const auto *bytes = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    return hash;
}

std::string FormatUnpackRecord(const UnpackRecord &record) {
    std::string text = std::string(kRecordMagic) + "\n" + (record.placed ? "placed\n" : "placing\n");
    if (record.sequence > 0) text += std::string(kRecordSequence) + std::to_string(record.sequence) + "\n";
    for (const UnpackRecordFile &file : record.files) {
        char hash[17];
        std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(file.hash));
        text += "file " + std::to_string(file.size) + " " + hash + " " + file.path + "\n";
    }
    return text + "end\n";
}

bool ParseUnpackRecord(const std::string &text, UnpackRecord &record) {
    record = UnpackRecord();
    if (text.size() > kUnpackRecordMaxBytes || text.empty() || text.back() != '\n') return false;
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (lines.size() < 3 || lines[0] != kRecordMagic || lines.back() != "end") return false;
    if (lines[1] != "placing" && lines[1] != "placed") return false;
    record.placed = lines[1] == "placed";
    size_t first = 2;
    const size_t sequenceBytes = sizeof kRecordSequence - 1;
    if (lines[first].compare(0, sequenceBytes, kRecordSequence) == 0) {
        if (!ParseDecimal(lines[first].substr(sequenceBytes), record.sequence) || record.sequence == 0) return false;
        ++first;
    }
    for (size_t i = first; i + 1 < lines.size(); ++i) {
        const std::string &line = lines[i];
        const size_t sizeEnd = line.find(' ', 5);
        if (line.compare(0, 5, "file ") != 0 || sizeEnd == std::string::npos || line.size() < sizeEnd + 18 ||
            line[sizeEnd + 17] != ' ')
            return false;
        UnpackRecordFile file;
        file.path = line.substr(sizeEnd + 18);
        std::string path;
        if (!ParseDecimal(line.substr(5, sizeEnd - 5), file.size) || !ParseHash(line.substr(sizeEnd + 1, 16), file.hash) ||
            CheckNameInFolder(file.path, false, path) != NameFault::kNone || path != file.path ||
            unpack::InUnpackFolderName(path))
            return false;
        record.files.push_back(std::move(file));
    }
    return true;
}

namespace unpack {

const char kUnpackedPart[] = "new", kReplacedPart[] = "replaced", kRecordName[] = "record", kMarkName[] = "lock";

namespace {

// The names an unpack's own folder may take inside the target folder.
constexpr int kUnpackFolders = 100;
std::string UnpackFolderName(int n) { return ".unzip" + std::to_string(n) + ".tmp"; }

bool IsUnpackFolderPart(const std::string &part) {
    const std::string upper = FileNameUpperCaseUtf8(part);
    const size_t digits = upper.size() > 10 ? upper.size() - 10 : 0;
    if (digits == 0 || upper.compare(0, 6, ".UNZIP") != 0 || upper.compare(6 + digits, 4, ".TMP") != 0) return false;
    return std::all_of(upper.begin() + 6, upper.begin() + 6 + static_cast<long>(digits),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// The name of a temporary file the record is written through (MdAtomicWrite.h: "." + the name +
// "." + 16 hexadecimal digits + ".tmp"), which a crash may leave.
bool IsRecordTemporary(const std::string &name) {
    const std::string start = std::string(".") + kRecordName + ".";
    if (name.size() != start.size() + 16 + 4 || name.compare(0, start.size(), start) != 0 ||
        name.compare(name.size() - 4, 4, ".tmp") != 0)
        return false;
    return std::all_of(name.begin() + static_cast<long>(start.size()), name.end() - 4,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string RunningText(const std::string &unpack) {
    return ListText("同じフォルダへの別の展開が実行中です: ", "Another unpack into the same folder is still running: ") + unpack;
}

std::string RecordNotWrittenText(const std::string &unpack) {
    return ListText("展開の記録を書き込めませんでした: ", "The unpack's record cannot be written: ") + unpack + kRecordName;
}

std::string CannotListText(const std::string &folder) {
    return ListText("フォルダの内容を一覧できません: ", "The folder cannot be listed: ") + folder;
}

std::string CannotMarkText(const std::string &lock) {
    return ListText("展開の印を付けられません: ", "The mark of an unpack cannot be taken: ") + lock;
}

// The names in the folder `folder` (ending in "/") into `names`; none for an empty path, which
// would name the root. False when the system fails to list them all.
bool ListFolder(const std::string &folder, std::vector<std::string> &names) {
    names.clear();
    if (folder.empty() || folder == "/") return true;
    return VisitListing(folder + "*", [&names](const FIND_FILE_RECORD_W &record) {
        names.push_back(WideToUtf8String(record.name));
        return true;
    });
}

// The numbers n (1 to 100) of the names ".unzipN.tmp" that stand in `folder` (ending in "/") in
// any letter case, in order: the only ones an unpack's folder may have (each then looked at by its
// own name). False when the folder cannot be listed.
bool UnpackFolderNumbers(const std::string &folder, std::vector<int> &numbers) {
    numbers.clear();
    const bool listed = VisitListing(folder + ".unzip*.tmp", [&numbers](const FIND_FILE_RECORD_W &record) {
        const std::string upper = FileNameUpperCaseUtf8(WideToUtf8String(record.name));
        if (!IsUnpackFolderPart(upper) || upper[6] == '0' || upper.size() > 13) return true;
        const int n = std::stoi(upper.substr(6, upper.size() - 10));
        if (n >= 1 && n <= kUnpackFolders) numbers.push_back(n);
        return true;
    });
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return listed;
}

// What stands at `path` below `base` (ending in "/"), no link followed, the folders along it
// looked at on the way: kMissing when one of them is missing (nothing below it is there either),
// kOther when one is anything but a folder (a link, a file), kUnknown when the system cannot tell
// of one, else the kind of `path` itself.
PlatPathKind KindAlong(const std::string &base, const std::string &path) {
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const PlatPathKind kind = PlatPathKindOf(ToWide(base + path.substr(0, slash)).c_str());
        if (kind == PlatPathKind::kMissing || kind == PlatPathKind::kUnknown) return kind;
        if (kind != PlatPathKind::kFolder) return PlatPathKind::kOther;
    }
    return PlatPathKindOf(ToWide(base + path).c_str());
}

// What reading the record of a folder found.
enum class RecordRead { kRead, kNone, kUnread, kCannotTell };

// The record in the unpack folder `unpack` (ending in "/"), no link followed: kNone when there is
// no file of its name, kUnread when what is there is no record (another version, a folder, a
// link), kCannotTell when the system does not give it.
RecordRead ReadRecord(const std::string &unpack, UnpackRecord &record) {
    const std::u16string path = ToWide(unpack + kRecordName);
    const PlatPathKind kind = PlatPathKindOf(path.c_str());
    if (kind == PlatPathKind::kMissing) return RecordRead::kNone;
    if (kind == PlatPathKind::kUnknown) return RecordRead::kCannotTell;
    if (kind != PlatPathKind::kFile) return RecordRead::kUnread;
    int64_t size = 0;
    void *file = PlatFileOpenRead(path.c_str(), &size);
    if (!file) return RecordRead::kCannotTell;
    if (size <= 0 || static_cast<uint64_t>(size) > kUnpackRecordMaxBytes) {
        PlatFileClose(file);
        return RecordRead::kUnread;
    }
    std::string text(static_cast<size_t>(size), '\0');
    const bool read = PlatFileRead(file, &text[0], text.size()) == size;
    PlatFileClose(file);
    if (!read) return RecordRead::kCannotTell;
    return ParseUnpackRecord(text, record) ? RecordRead::kRead : RecordRead::kUnread;
}

// Whether a file holds the bytes an unpack put there.
enum class Holds { kSame, kOther, kCannotTell };

// Whether `path` is a file (no link) of `size` bytes whose bytes hash to `hash`: kOther for
// anything else there, kCannotTell when it cannot be read.
Holds HoldsBytes(const std::string &path, uint64_t size, uint64_t hash) {
    const std::u16string wide = ToWide(path);
    const PlatPathKind kind = PlatPathKindOf(wide.c_str());
    if (kind == PlatPathKind::kUnknown) return Holds::kCannotTell;
    if (kind != PlatPathKind::kFile) return Holds::kOther;
    int64_t length = 0;
    void *file = PlatFileOpenRead(wide.c_str(), &length);
    if (!file) return Holds::kCannotTell;
    if (length < 0 || static_cast<uint64_t>(length) != size) {
        PlatFileClose(file);
        return Holds::kOther;
    }
    uint64_t got = kUnpackHashStart;
    std::vector<char> piece(static_cast<size_t>(std::min<uint64_t>(size, 1 << 20)));
    bool read = true;
    for (uint64_t left = size; read && left > 0;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, piece.size()));
        read = PlatFileRead(file, piece.data(), n) == static_cast<int64_t>(n);
        got = UnpackHash(got, piece.data(), n);
        left -= n;
    }
    PlatFileClose(file);
    if (!read) return Holds::kCannotTell;
    return got == hash ? Holds::kSame : Holds::kOther;
}

// Removes an unpack's own folder `unpack` (no "/" at its end) with all it holds, letting go of the
// unpack's mark on it (`mark`, may be null) once all else is gone, its record last: a crash midway
// leaves the record with what it still governs. With `work`, it stops at its cancel before the
// next deletion. False when something stays.
bool RemoveUnpackFolder(const std::string &unpack, PlatFileMark *&mark, ClearingWork *work) {
    // An empty path would name the root: nothing there is listed or deleted.
    if (unpack.empty()) return false;
    std::vector<std::string> names;
    bool whole = ListFolder(unpack + "/", names);
    for (const std::string &name : names)
        if (name != kRecordName && name != kMarkName) whole = RemoveTree(unpack + "/" + name, work) && whole;
    PlatReleaseFileMark(mark);
    mark = nullptr;
    return whole && RemoveTree(unpack + "/" + kMarkName, work) && RemoveTree(unpack + "/" + kRecordName, work) &&
           PlatRemoveFolder(ToWide(unpack).c_str());
}

// What keeps a file set aside from going back: nothing, something in its way (a link along its
// path or where it goes, anything but a file there), what stands there not told (a look the
// system refuses, a file that cannot be read), or a move that failed.
enum class PutBack { kDone, kInTheWay, kCannotTell, kFailed };

// Puts the file a stopped unpack (its folder `unpack`) set aside for `file` back at its path in
// `folder`, where what stands there is still what that unpack put there, or nothing (the crash
// came between the two moves, or the file could not be put back after a failure). Where a newer
// file stands (one written since), that stays, and the copy set aside is left to go with the
// folder. A copy that is a link (the file replaced was one) goes back as a link. A link along
// either path, or where the file goes, stands in the way: no link is followed, and the copy stays.
PutBack PutBackSetAside(const std::string &folder, const std::string &unpack, const UnpackRecordFile &file) {
    const std::string setAside = std::string(kReplacedPart) + "/" + file.path;
    const PlatPathKind aside = KindAlong(unpack, setAside);
    // Nothing was set aside there.
    if (aside == PlatPathKind::kMissing) return PutBack::kDone;
    if (aside == PlatPathKind::kUnknown) return PutBack::kCannotTell;
    if (aside != PlatPathKind::kFile && aside != PlatPathKind::kLink) return PutBack::kInTheWay;
    const std::string target = folder + file.path;
    const PlatPathKind kind = KindAlong(folder, file.path);
    if (kind == PlatPathKind::kUnknown) return PutBack::kCannotTell;
    if (kind == PlatPathKind::kFile) {
        const Holds holds = HoldsBytes(target, file.size, file.hash);
        if (holds == Holds::kCannotTell) return PutBack::kCannotTell;
        if (holds == Holds::kOther) return PutBack::kDone;
    } else if (kind != PlatPathKind::kMissing) {
        return PutBack::kInTheWay;
    }
    return MakeDirectories(target, nullptr) && PlatFileReplace(ToWide(unpack + setAside).c_str(), ToWide(target).c_str()) == 0
               ? PutBack::kDone
               : PutBack::kFailed;
}

std::string PutBackText(PutBack result, const std::string &path) {
    switch (result) {
    case PutBack::kInTheWay:
        return ListText("リンクなどが途中にあります: ", "a link or another file stands in the way: ") + path;
    case PutBack::kCannotTell:
        return ListText("置き場所の状態を確認できません: ", "what stands there cannot be told: ") + path;
    default:
        return ListText("移動できません: ", "it cannot be moved: ") + path;
    }
}

// A folder of an unpack's name without a record holds nothing but what an unpack makes before
// its first record (its mark's empty file, a temporary file of the record), or nothing: 1;
// anything else: 0; -1 when it cannot be listed.
int HoldsOnlyAnUnpacksStart(const std::string &unpack) {
    bool ours = true;
    const bool listed = VisitListing(unpack + "/*", [&ours](const FIND_FILE_RECORD_W &record) {
        const std::string name = WideToUtf8String(record.name);
        const bool file = record.isDirectory == 0;
        ours = file && ((name == kMarkName && record.size == 0) || IsRecordTemporary(name));
        return ours;
    });
    return !ours ? 0 : listed ? 1 : -1;
}

// Another unpack's folder in `folder` (ending in "/") than `own`, whose mark is held: an unpack
// that still runs there, into `running`. False when the system cannot tell of one (its name in
// `running`).
bool FindRunningBeside(const std::string &folder, const std::string &own, std::string &running) {
    running.clear();
    std::vector<int> numbers;
    if (!UnpackFolderNumbers(folder, numbers)) {
        running = folder;
        return false;
    }
    for (const int n : numbers) {
        const std::string unpack = folder + UnpackFolderName(n);
        if (unpack + "/" == own) continue;
        const PlatPathKind kind = PlatPathKindOf(ToWide(unpack).c_str());
        if (kind == PlatPathKind::kUnknown) {
            running = unpack;
            return false;
        }
        if (kind != PlatPathKind::kFolder) continue;
        const PlatMarkState state = PlatFileMarkStateOf(ToWide(unpack + "/" + kMarkName).c_str());
        if (state == PlatMarkState::kFree) continue;
        running = state == PlatMarkState::kHeld ? unpack : unpack + "/" + kMarkName;
        return state == PlatMarkState::kHeld;
    }
    return true;
}

// A new folder for the unpack inside `folder` (ending in "/"), named apart from every name there,
// hidden, with the unpack's mark on it taken into `mark`. Empty when none can be made: with
// `taken` when every name is in use, else with the reason in `why`; a folder it made and could not
// mark is removed again.
std::string MakeUnpackFolder(const std::string &folder, PlatFileMark *&mark, bool &taken, std::string &why) {
    taken = true;
    for (int n = 1; n <= kUnpackFolders; ++n) {
        const std::string unpack = folder + UnpackFolderName(n);
        const std::u16string wide = ToWide(unpack);
        const PlatPathKind kind = PlatPathKindOf(wide.c_str());
        if (kind == PlatPathKind::kUnknown) {
            taken = false;
            why = CannotTellText(unpack);
            return std::string();
        }
        if (kind != PlatPathKind::kMissing) continue;
        taken = false;
        if (!PlatCreateFolder(wide.c_str())) {
            why = CannotCreateText(unpack);
            return std::string();
        }
        // Another process may make the same folder at the same moment: the one whose mark makes
        // the file owns it.
        PlatMarkRefusal refusal = PlatMarkRefusal::kNone;
        mark = PlatTakeFileMark(ToWide(unpack + "/" + kMarkName).c_str(), true, &refusal);
        if (!mark && refusal == PlatMarkRefusal::kExists) continue;
        if (!mark) {
            PlatRemoveFolder(wide.c_str());
            why = CannotMarkText(unpack + "/" + kMarkName);
            return std::string();
        }
        PlatHidePath(wide.c_str());
        return unpack + "/";
    }
    return std::string();
}

}  // namespace

bool InUnpackFolderName(const std::string &path) {
    for (size_t start = 0; start < path.size();) {
        const size_t end = std::min(path.find('/', start), path.size());
        if (IsUnpackFolderPart(path.substr(start, end - start))) return true;
        start = end + 1;
    }
    return false;
}

bool WriteRecord(const std::string &unpack, const UnpackRecord &record) {
    const std::string text = FormatUnpackRecord(record);
    return WriteFileAtomically(ToWide(unpack + kRecordName).c_str(), text.data(), text.size()) == 0;
}

void ClearingWork::Deleted() {
    CallClearHook(deletions, cancel);
    ++deletions;
}

bool RemoveTree(const std::string &path, ClearingWork *work) {
    if (path.empty() || (work && work->Stopped())) return false;
    const std::u16string wide = ToWide(path);
    auto removed = [work](bool gone) {
        if (gone && work) work->Deleted();
        return gone;
    };
    switch (PlatPathKindOf(wide.c_str())) {
    case PlatPathKind::kMissing:
        return true;
    case PlatPathKind::kUnknown:
        return false;
    case PlatPathKind::kFolder:
        break;
    case PlatPathKind::kFile:
        PlatMakeWritable(wide.c_str());
        return removed(RemoveFile(wide.c_str()) == 0);
    default:
        // A link to a folder is one on Windows, removed as a folder; elsewhere a link is a file.
        return removed(RemoveFile(wide.c_str()) == 0 || PlatRemoveFolder(wide.c_str()));
    }
    if (removed(PlatRemoveFolder(wide.c_str()))) return true;
    std::vector<std::string> names;
    bool whole = ListFolder(path + "/", names);
    for (const std::string &name : names) whole = RemoveTree(path + "/" + name, work) && whole;
    return whole && removed(PlatRemoveFolder(wide.c_str()));
}

bool ClearEarlierUnpacks(const std::string &folder, const UnpackBudget &budget, EarlierUnpacks &found, std::string &why) {
    struct Leftover {
        int number;
        std::string path;
        bool recorded;  // it holds a record (else only what an unpack makes before its first)
        UnpackRecord record;
    };
    std::vector<Leftover> leftovers;
    ClearingWork work{budget.cancel};
    auto refuse = [&why](std::string reason) {
        why = std::move(reason);
        return false;
    };
    std::vector<int> numbers;
    if (!UnpackFolderNumbers(folder, numbers)) return refuse(CannotListText(folder));
    for (const int n : numbers) {
        if (work.Stopped()) return refuse(CancelledText());
        const std::string unpack = folder + UnpackFolderName(n);
        const PlatPathKind kind = PlatPathKindOf(ToWide(unpack).c_str());
        if (kind == PlatPathKind::kUnknown) return refuse(CannotTellText(unpack));
        if (kind != PlatPathKind::kFolder) continue;
        const std::string lock = unpack + "/" + kMarkName;
        const PlatMarkState state = PlatFileMarkStateOf(ToWide(lock).c_str());
        if (state == PlatMarkState::kHeld) return refuse(RunningText(unpack));
        if (state == PlatMarkState::kUnknown) return refuse(CannotTellText(lock));
        Leftover leftover{n, unpack, true, UnpackRecord()};
        switch (ReadRecord(unpack + "/", leftover.record)) {
        case RecordRead::kRead:
            found.sequence = std::max(found.sequence, leftover.record.sequence + (leftover.record.sequence < UINT64_MAX));
            leftovers.push_back(std::move(leftover));
            break;
        case RecordRead::kUnread:
            found.unread.push_back(unpack);
            break;
        case RecordRead::kCannotTell:
            return refuse(ListText("以前の展開の記録を読み取れません: ", "The record of an earlier unpack cannot be read: ") + unpack +
                          "/" + kRecordName);
        case RecordRead::kNone: {
            // Made by an unpack that stopped before its first record: nothing of the user's.
            const int ours = HoldsOnlyAnUnpacksStart(unpack);
            if (ours < 0) return refuse(CannotListText(unpack));
            leftover.recorded = false;
            leftover.record.placed = true;
            if (ours > 0) leftovers.push_back(std::move(leftover));
            break;
        }
        }
    }
    std::stable_sort(leftovers.begin(), leftovers.end(), [](const Leftover &a, const Leftover &b) {
        return a.record.sequence != b.record.sequence ? a.record.sequence > b.record.sequence : a.number > b.number;
    });
    for (Leftover &leftover : leftovers) {
        if (work.Stopped()) return refuse(CancelledText());
        const std::string lock = leftover.path + "/" + kMarkName;
        PlatMarkRefusal refusal = PlatMarkRefusal::kNone;
        PlatFileMark *mark = PlatTakeFileMark(ToWide(lock).c_str(), false, &refusal);
        if (!mark) return refuse(refusal == PlatMarkRefusal::kHeld ? RunningText(leftover.path) : CannotMarkText(lock));
        if (!leftover.record.placed) {
            std::string stuck;
            const std::vector<UnpackRecordFile> &files = leftover.record.files;
            for (size_t i = 0; i < files.size() && !work.Stopped(); ++i) {
                const PutBack result = PutBackSetAside(folder, leftover.path + "/", files[i]);
                if (result != PutBack::kDone && stuck.empty()) stuck = PutBackText(result, files[i].path);
            }
            if (!stuck.empty() || work.Stopped()) {
                PlatReleaseFileMark(mark);
                if (stuck.empty()) return refuse(CancelledText());
                return refuse(ListText("以前の展開で退避したファイルをすべて元に戻すことはできません (",
                                       "An earlier unpack's files set aside cannot all be put back (") +
                              stuck + ListText(")。記録とともに次のフォルダに残してあります: ", "); they are kept, with its record, in ") +
                              leftover.path);
            }
            // Every copy still needed is back: what stays set aside is no longer needed, and no
            // later clearing may put it back, over a newer unpack's file of the same bytes.
            leftover.record.placed = true;
            if (!WriteRecord(leftover.path + "/", leftover.record)) {
                PlatReleaseFileMark(mark);
                return refuse(RecordNotWrittenText(leftover.path + "/"));
            }
        }
        // What stays (a file held open) holds nothing needed: a later clearing deletes it.
        if (!RemoveUnpackFolder(leftover.path, mark, &work) && work.Stopped()) return refuse(CancelledText());
    }
    return true;
}

UnpackFolder::~UnpackFolder() { PlatReleaseFileMark(mark_); }

std::string UnpackFolder::Unpacked() const { return unpack_ + kUnpackedPart + "/"; }

bool UnpackFolder::Make(const std::string &folder, uint64_t sequence, std::string &why) {
    if (!MakeDirectories(folder, &made_)) {
        RemoveFolders(made_);
        why = CannotCreateText(folder);
        return false;
    }
    bool taken = false;
    unpack_ = MakeUnpackFolder(folder, mark_, taken, why);
    if (unpack_.empty()) {
        RemoveFolders(made_);
        if (taken)
            why = ListText("展開用の作業フォルダを作成できません: .unzip1.tmp から .unzip100.tmp までの名前がすべて使われています "
                           "(記録を読めない以前の展開のフォルダ、またはその名前の別のフォルダ。不要なものを削除してください): ",
                           "No folder of the unpack's own can be made: the names .unzip1.tmp to .unzip100.tmp are all "
                           "taken (by folders of earlier unpacks whose record does not read, or other folders of such "
                           "names; remove those no longer needed) in ") +
                  folder;
        return false;
    }
    sequence_ = sequence;
    UnpackRecord record;
    record.sequence = sequence;
    if (!WriteRecord(unpack_, record)) return Fail(why, RecordNotWrittenText(unpack_));
    if (!PlatCreateFolder(ToWide(Unpacked()).c_str())) return Fail(why, CannotCreateText(Unpacked()));
    // Two unpacks that start at once each look for the other once their own mark is held: at
    // least one of them sees the other and gives way.
    std::string running;
    if (!FindRunningBeside(folder, unpack_, running)) return Fail(why, CannotTellText(running));
    if (!running.empty()) return Fail(why, RunningText(running));
    return true;
}

bool UnpackFolder::Remove(bool failed) {
    const bool whole = RemoveUnpackFolder(unpack_.substr(0, unpack_.size() - 1), mark_, nullptr);
    if (failed) RemoveFolders(made_);
    return whole;
}

bool UnpackFolder::Fail(std::string &why, std::string reason) {
    Remove(true);
    why = std::move(reason);
    return false;
}

}  // namespace unpack
