// The download service's files (see DownloadFiles.h): the unpack of a zip archive, which ties its
// three parts together (the zip reader, ZipReader.h; the unpack's own folder, its record and the
// clearing of earlier unpacks, UnpackRecord.h; the placement, UnpackPlacement.h), the names a
// download may write, the folders it makes, and the pending downloads moved at start.
#include "app/DownloadFiles.h"

#include "app/Download.h"
#include "app/UnpackPlacement.h"
#include "app/UnpackRecord.h"
#include "app/UnpackShared.h"
#include "app/ZipReader.h"
#include "data/GamePaths.h"
#include "text/EngineText.h"
#include "text/FileNameCase.h"
#include "text/LocaleTable.h"
#include "text/MessageCatalogue.h"

#include "MdAtomicWrite.h"
#include "MdFile.h"
#include "MdPlatformFile.h"
#include "MdPlatformFs.h"

#include <algorithm>
#include <cstring>

namespace unpack {

std::u16string ToWide(const std::string &utf8) { return Utf8ToWideString(utf8); }

// Replacing single bytes is sound in UTF-8: the byte of "\" never occurs inside a multi-byte
// character, so Japanese names pass through whole.
std::string Slashed(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Gives a folder exactly one form to append names to. An empty folder becomes "/", the root, which
// is why UnzipDownloadBytes and MoveFolderTree turn empty paths away before calling this.
std::string WithSlash(std::string folder) {
    folder = Slashed(std::move(folder));
    if (folder.empty() || folder.back() != '/') folder.push_back('/');
    return folder;
}

// Every language but Japanese gets the English text, and the choice is made anew at each call.
std::string ListText(const char *japanese, const char *english) {
    return LanguageId == kLanguageJapanese ? japanese : english;
}

std::string CancelledText() { return ListText("展開は中止されました", "The unpack was cancelled"); }

std::string CannotCreateText(const std::string &folder) {
    return ListText("フォルダを作成できませんでした: ", "The folder cannot be created: ") + folder;
}

std::string CannotTellText(const std::string &path) {
    return ListText("ファイルやフォルダの状態を確認できません: ", "What stands here cannot be told: ") + path;
}

// Calls `visit` for each entry that matches `pattern`, "." and ".." excepted, until it returns
// false. The result tells whether the system could list, not whether something was found: a start
// of 1 is a listing with nothing in it and gives true, another nonzero start gives false. No find
// handle is closed on those paths, since none was opened.
bool VisitListing(const std::string &pattern, const std::function<bool(const FIND_FILE_RECORD_W &)> &visit) {
    FIND_FILE_RECORD_W record;
    void *find = nullptr;
    const int start = PlatFindStart(ToWide(pattern).c_str(), &record, &find);
    if (start != 0) return start == 1;
    int more = 0;
    for (; more == 0; more = PlatFindNext(find, &record)) {
        const std::string name = WideToUtf8String(record.name);
        if (name != "." && name != ".." && !visit(record)) break;
    }
    PlatFindClose(find);
    // A visitor that stops early leaves `more` at 0, which counts as success; -2 is the one value
    // taken as a listing that broke off, so callers must not trust the entries seen until then to
    // be all.
    return more != -2;
}

// Two names with equal keys are one name to Windows: each part is put in upper case and loses its
// trailing dots and blanks, while the separators stay. "Docs/Read.me. " gives "DOCS/READ.ME". The
// key is for comparing, not for opening files, and a part made only of dots becomes empty in it.
std::string NameKey(const std::string &name) {
    std::string key;
    size_t start = 0;
    for (;;) {
        // With no further "/" the find gives npos, which the minimum turns into the end of the
        // name; that is also what ends the loop below.
        const size_t end = std::min(name.find('/', start), name.size());
        std::string component = FileNameUpperCaseUtf8(name.substr(start, end - start));
        while (!component.empty() && (component.back() == '.' || component.back() == ' ')) component.pop_back();
        key += component;
        if (end == name.size()) break;
        key.push_back('/');
        start = end + 1;
    }
    return key;
}

// Adds the parents of `name` from the outermost inwards: "a/b/c.txt" adds "a", then "a/b". Nothing
// checks whether `out` holds them already, so names that share a folder add it repeatedly.
void AddFoldersOf(const std::string &name, bool folder, std::vector<std::string> &out) {
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
        out.push_back(name.substr(0, slash));
    if (folder && !name.empty()) out.push_back(name.substr(0, name.size() - 1));
}

namespace {

std::atomic<UnzipStepHook> g_stepHook{nullptr}, g_clearHook{nullptr};
// Moves and deletions are numbered from 0, so -1 matches none and the faults are off until a test
// sets them.
std::atomic<int> g_moveFault{-1}, g_deleteFault{-1};
std::atomic<bool> g_moveFaultCrashes{false}, g_deleteFaultCrashes{false};

}  // namespace

// The hook is loaded once into a local, so the pointer tested is the pointer called even when
// another thread clears it in between.
void CallStepHook(int step, const std::atomic<bool> *cancel) {
    if (const UnzipStepHook hook = g_stepHook.load()) hook(step, cancel);
}

void CallClearHook(int deleted, const std::atomic<bool> *cancel) {
    if (const UnzipStepHook hook = g_clearHook.load()) hook(deleted, cancel);
}

// `crash` is written whatever the answer, so it has a meaning only together with true.
bool MoveFaultAt(int n, bool &crash) {
    crash = g_moveFaultCrashes.load();
    return n == g_moveFault.load();
}

bool DeleteFaultAt(int n, bool &crash) {
    crash = g_deleteFaultCrashes.load();
    return n == g_deleteFault.load();
}

}  // namespace unpack

namespace {

// A character Windows refuses in a name.
bool IsUnfitCharacter(unsigned char c) { return c < 0x20 || std::strchr("<>:\"|?*", c) != nullptr; }

}  // namespace


// Faults that leave the folder are looked for in the whole name before any unfit part is, so
// "CON/../x" is kOutside and not kUnfit. `path` grows part by part and may hold a beginning of the
// name after kUnfit: use it only with kNone. The folder "a//.\b\" gives "a/b/".
NameFault CheckNameInFolder(const std::string &given, bool folder, std::string &path) {
    const std::string name = unpack::Slashed(given);
    path.clear();
    if (name.empty()) return NameFault::kEmpty;
    if (name[0] == '/') return NameFault::kOutside;
    const size_t firstEnd = std::min(name.find('/'), name.size());
    // Setting bit 0x20 turns an upper case letter into its lower case, so one range covers both.
    // "C:x" without a separator is a drive too; "1:x" is not, and falls to the colon check below
    // as kUnfit.
    if (firstEnd >= 2 && name[1] == ':' && ((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z')) return NameFault::kOutside;
    std::vector<std::string> parts;
    // Running while `start` is at most the size lets a trailing "/" give a last, empty part: "a/"
    // splits into "a" and "", which is passed over further down.
    for (size_t start = 0; start <= name.size();) {
        const size_t end = std::min(name.find('/', start), name.size());
        parts.push_back(name.substr(start, end - start));
        start = end + 1;
    }
    for (const std::string &part : parts)
        if (part == "..") return NameFault::kOutside;
    // Must come before the parts are converted to UTF-16 to be measured. The check ends at an
    // embedded NUL, but such a name is refused anyway, as NUL is below 0x20.
    if (!IsValidUtf8(name.c_str())) return NameFault::kUnfit;
    for (const std::string &part : parts) {
        if (part.empty() || part == ".") continue;
        for (const char c : part)
            if (IsUnfitCharacter(static_cast<unsigned char>(c))) return NameFault::kUnfit;
        // The length counts UTF-16 units, not bytes: 255 times "é" is 510 bytes and passes, while
        // 128 characters outside the basic plane take 256 units and do not.
        if (part.back() == '.' || part.back() == ' ' || IsWindowsDeviceName(part) || Utf8ToWideString(part).size() > 255)
            return NameFault::kUnfit;
        path += path.empty() ? part : "/" + part;
    }
    // Reached by names such as "./". A folder returns before the "/" is added, because "/" alone
    // would read as the root.
    if (path.empty()) return folder ? NameFault::kNone : NameFault::kUnfit;
    if (folder) path.push_back('/');
    return NameFault::kNone;
}

void SetUnzipStepHook(UnzipStepHook hook) { unpack::g_stepHook.store(hook); }

void SetUnzipClearHook(UnzipStepHook hook) { unpack::g_clearHook.store(hook); }

void SetUnzipMoveFault(int move, bool crash) {
    unpack::g_moveFaultCrashes.store(crash);
    unpack::g_moveFault.store(move);
}

void SetUnzipDeleteFault(int deletion, bool crash) {
    unpack::g_deleteFaultCrashes.store(crash);
    unpack::g_deleteFault.store(deletion);
}

bool MakeDirectories(const std::string &path, std::vector<std::string> *made) {
    // The folders along the path: past a root, a share's "//", a doubled "/" and a drive.
    const std::string p = unpack::Slashed(path);
    std::vector<std::string> levels;
    // Only text before a "/" becomes a level, so the file name is never made into a folder.
    // "C:/Games//data/x.bin" gives "C:/Games" and "C:/Games//data": "C:" is left out as a drive,
    // and the second of the doubled separators adds nothing.
    for (size_t slash = p.find('/'); slash != std::string::npos; slash = p.find('/', slash + 1)) {
        if (slash == 0 || p[slash - 1] == '/') continue;
        std::string level = p.substr(0, slash);
        if (level.back() != ':') levels.push_back(std::move(level));
    }
    // The deepest that is there (a share's server name, which is none to the system, is never
    // looked at when a folder below it is there); then each one below it made.
    size_t there = levels.size();
    for (; there > 0; --there) {
        const PlatPathKind kind = PlatPathKindFollowed(unpack::ToWide(levels[there - 1]).c_str());
        if (kind == PlatPathKind::kFolder) break;
        if (kind != PlatPathKind::kMissing) return false;
    }
    for (size_t i = there; i < levels.size(); ++i) {
        if (!PlatCreateFolder(unpack::ToWide(levels[i]).c_str())) return false;
        // Recorded one at a time, so after a failure halfway `made` still names the folders
        // created, ready for RemoveFolders.
        if (made) made->push_back(levels[i]);
    }
    return true;
}

void RemoveFolders(std::vector<std::string> folders) {
    // A folder's path is longer than its parent's, so sorting by length empties the parents of
    // their subfolders before their own turn comes.
    std::sort(folders.begin(), folders.end(),
              [](const std::string &a, const std::string &b) { return a.size() > b.size(); });
    for (const std::string &folder : folders) PlatRemoveFolder(unpack::ToWide(folder).c_str());
}

bool UnzipDownloadBytes(const std::vector<std::string> &bytes, const std::string &zip, const std::string &destination,
                        std::string *report, const UnzipLimits &limits, const std::atomic<bool> *cancel,
                        std::string *note) {
    using namespace unpack;
    // Stands in for a null `report`, so the steps below can write their reason without testing for
    // it.
    std::string ignored;
    std::string &why = report ? *report : ignored;
    why.clear();
    if (note) note->clear();
    ZipReader reader(bytes);
    bool empty = false;
    if (!reader.Open(empty)) {
        // Nothing to unpack: the folder stays as it was.
        if (empty) return true;
        why = ListText("zipファイルを開けませんでした: ", "The zip file cannot be opened: ") + zip;
        return false;
    }
    // Every entry is checked before anything is written.
    ArchivePlan plan;
    if (!reader.Plan(zip, limits, plan, why)) return false;
    if (plan.names.empty()) return true;
    // No folder: "/" would name the root.
    if (destination.empty()) {
        why = CannotCreateText(destination);
        return false;
    }
    const std::string folder = WithSlash(destination);
    UnpackBudget budget{limits.totalBytes, cancel};
    EarlierUnpacks earlier;
    const bool cleared = ClearEarlierUnpacks(folder, budget, earlier, why);
    // Filled before the result of the clearing is tested, so the caller learns of unread folders
    // even when the unpack is refused.
    if (note && !earlier.unread.empty()) {
        *note = ListText("以前の展開のフォルダの記録を読めないため、そのまま残しました (元のファイルが残っている場合があります): ",
                         "The record of an earlier unpack's folder does not read: it is left as it is (old copies of "
                         "files may lie in it): ");
        for (size_t i = 0; i < earlier.unread.size(); ++i) *note += (i ? ", " : "") + earlier.unread[i];
    }
    // The fit is checked after the clearing, which may put files back or delete them and so change
    // what stands in the folder. It is skipped when the clearing failed, keeping that reason in
    // `why`.
    if (!cleared || !FitsTheFolder(folder, plan, why)) return false;
    // Unpacked whole into the unpack's own folder, then recorded, then put in place.
    UnpackFolder unpack;
    // Refusals up to here return directly. Once the unpack's folder is made, each failing step
    // goes through unpack.Fail with its cause in `reason`.
    if (!unpack.Make(folder, earlier.sequence, why)) return false;
    // With the unpack's folder made, which has a short name too where names have them.
    std::string reason;
    std::vector<std::string> resolved;
    if (!ResolveNamesOnDisk(folder, plan, resolved, reason)) return unpack.Fail(why, reason);
    // Filled while the entries are unpacked and handed to RecordOfPlacing, so the unpack has to
    // come before the record.
    std::vector<uint64_t> hashes;
    if (!reader.UnpackEntries(zip, plan, unpack.Unpacked(), budget, hashes, reason) ||
        !StandApartWhenUnpacked(unpack.Unpacked(), plan, reason))
        return unpack.Fail(why, reason);
    UnpackRecord record;
    std::vector<bool> stood;
    if (!RecordOfPlacing(folder, plan, resolved, hashes, unpack.Sequence(), record, stood, reason))
        return unpack.Fail(why, reason);
    // The record has to be written before PlaceEntries moves the first file: after a crash midway,
    // the next unpack needs it to put back what was set aside.
    if (!WriteRecord(unpack.Path(), record))
        return unpack.Fail(why, ListText("展開の記録を書き込めませんでした: ", "The unpack's record cannot be written: ") +
                                    unpack.Path() + kRecordName);
    return PlaceEntries(folder, unpack, plan, resolved, record, stood, budget, why);
}

bool UnzipDownload(const std::string &zip, const std::string &destination, std::string *report,
                   const UnzipLimits &limits, const std::atomic<bool> *cancel, std::string *note) {
    // The file's bytes in pieces of a mebibyte.
    std::vector<std::string> pieces;
    int64_t size = 0;
    void *file = PlatFileOpenRead(unpack::ToWide(zip).c_str(), &size);
    bool read = file != nullptr;
    // A file of 2.5 MiB is read as two pieces of 1048576 bytes and one of 524288. An empty file
    // gives no pieces, and the reader decides what that means.
    for (int64_t left = size; read && left > 0;) {
        std::string &piece = pieces.emplace_back(static_cast<size_t>(std::min<int64_t>(left, 1 << 20)), '\0');
        // A short read counts as a failure, so an archive cut off while it is read is never handed
        // on in part.
        read = PlatFileRead(file, &piece[0], piece.size()) == static_cast<int64_t>(piece.size());
        left -= static_cast<int64_t>(piece.size());
    }
    if (file) PlatFileClose(file);
    if (!read) {
        if (report) *report = unpack::ListText("zipファイルを開けませんでした: ", "The zip file cannot be opened: ") + zip;
        return false;
    }
    return UnzipDownloadBytes(pieces, zip, destination, report, limits, cancel, note);
}

namespace {

// MoveFolderTree passes both paths through WithSlash first, so "C:\Data" and "c:/data/" compare
// equal here.
bool SameFolderIgnoringCase(const std::string &a, const std::string &b) {
    return FileNameUpperCaseUtf8(a) == FileNameUpperCaseUtf8(b);
}

}  // namespace

// Works depth first and stops at the first failure. What was moved by then stays moved, and a
// later call carries on with what is left in the source.
bool MoveFolderTree(const std::string &sourceFolder, const std::string &destinationFolder) {
    if (sourceFolder.empty() || destinationFolder.empty()) return false;
    const std::string source = unpack::WithSlash(sourceFolder);
    const std::string destination = unpack::WithSlash(destinationFolder);
    if (!PlatIsFolder(unpack::ToWide(source.substr(0, source.size() - 1)).c_str())) return false;
    if (SameFolderIgnoringCase(source, destination)) return false;
    PlatCreateFolder(unpack::ToWide(destination.substr(0, destination.size() - 1)).c_str());

    // The names first: the moves change the folder being listed. A listing that fails is not an
    // empty folder: the files stay where they are, for the next start.
    std::vector<std::pair<std::string, bool>> entries;
    const bool listed = unpack::VisitListing(source + "*", [&entries](const FIND_FILE_RECORD_W &record) {
        const std::string name = WideToUtf8String(record.name);
        // Skipped names stay in the source without making the move fail.
        if (!name.empty() && name[0] != '.') entries.emplace_back(name, record.isDirectory != 0);
        // The visitor never stops the listing, so false from VisitListing can only mean that the
        // system failed.
        return true;
    });
    if (!listed) return false;
    for (const auto &[name, isFolder] : entries) {
        const std::string from = source + name, to = destination + name;
        if (isFolder) {
            if (!MoveFolderTree(from, to)) return false;
            // The outcome does not matter: a subfolder that still holds a skipped "." name is not
            // empty and stays.
            PlatRemoveFolder(unpack::ToWide(from).c_str());
        } else {
            // A move within one volume: the file replaces its namesake whole, or nothing changes.
            if (PlatFileReplace(unpack::ToWide(from).c_str(), unpack::ToWide(to).c_str()) != 0) {
                // The source is removed only after the copy succeeded, so a failed copy leaves the
                // file where it was for another try.
                if (CopyFileAtomically(unpack::ToWide(from).c_str(), unpack::ToWide(to).c_str()) != 0) return false;
                RemoveFile(unpack::ToWide(from).c_str());
            }
        }
    }
    return true;
}

void RemoveDownloadFolder(const std::string &dataFolder) {
    const std::string data = unpack::WithSlash(dataFolder);
    const std::string pending = data + kDownloadFolderName;
    if (!PlatIsFolder(unpack::ToWide(pending).c_str())) return;
    // The result is not needed: when something could not be moved, the folder is not empty and the
    // removal below leaves it standing.
    MoveFolderTree(pending, data.substr(0, data.size() - 1));
    PlatRemoveFolder(unpack::ToWide(pending).c_str());
}
