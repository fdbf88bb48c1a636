// Putting an unpack's files in place (see UnpackPlacement.h).
#include "app/UnpackPlacement.h"

#include "MdFile.h"
#include "MdPlatformFile.h"
#include "MdPlatformFs.h"

#include <algorithm>
#include <map>

namespace unpack {
namespace {

std::string OtherNamesText() {
    return ListText("二つの項目が一つのファイルやフォルダを別々の名前で指しています: ",
                    "Two entries name one file or folder by two of its names: ");
}

// `name` (below `folder`, "/" separators) with each part that is there on disk named as it stands
// there, into `resolved`: where a part gives a file or folder by another of its names (a Windows
// short name, another letter case), the name it stands under. The parts from the first that is
// missing stay as they are. `known` keeps the parts resolved (by the name given up to them) for
// the next names. False when the system cannot tell of a part (its path in `failed`).
bool NameResolvedOnDisk(const std::string &folder, const std::string &name, std::map<std::string, std::string> &known,
                        std::string &resolved, std::string &failed) {
    resolved.clear();
    for (size_t start = 0; start < name.size();) {
        const size_t end = std::min(name.find('/', start), name.size());
        const std::string given = name.substr(0, end);
        auto at = known.find(given);
        if (at == known.end()) {
            const std::string part = folder + resolved + name.substr(start, end - start);
            std::u16string onDisk;
            const PlatLookup lookup = PlatNameOnDisk(ToWide(part).c_str(), onDisk);
            if (lookup == PlatLookup::kFailed) {
                failed = part;
                return false;
            }
            at = known.emplace(given, lookup == PlatLookup::kFound ? resolved + WideToUtf8String(onDisk) : std::string()).first;
        }
        if (at->second.empty()) {
            resolved += name.substr(start);
            return true;
        }
        resolved = at->second + name.substr(end, 1);
        start = end + 1;
    }
    return true;
}

// What lies below `folder` (ending in "/") + `below` (empty, or ending in "/"), each path from
// `folder` ("/" separators, as listed) by its NameKey, with the NameKey of the short name the
// system gave it there (empty where there is none). False when the system fails to list a folder
// (its path in `failed`).
bool ListWithShortNames(const std::string &folder, const std::string &below, std::map<std::string, std::string> &listed,
                        std::string &failed) {
    std::vector<std::string> folders;
    const bool whole = VisitListing(folder + below + "*", [&](const FIND_FILE_RECORD_W &record) {
        const std::string name = WideToUtf8String(record.name);
        listed[NameKey(below + name)] = record.shortName[0] ? NameKey(below + WideToUtf8String(record.shortName)) : "";
        if (record.isDirectory) folders.push_back(below + name + "/");
        return true;
    });
    if (!whole) {
        failed = folder + below;
        return false;
    }
    for (const std::string &f : folders)
        if (!ListWithShortNames(folder, f, listed, failed)) return false;
    return true;
}

// Moves the unpacked files into place all or nothing: a file that one replaces is set aside in
// the unpack's folder first, under its own path below "replaced/", and deleted only when the
// record says that every file is in place; Undo puts back what was done. Every file it replaced
// lies, at any moment, in its place or set aside where the next unpack finds it
// (ClearEarlierUnpacks).
class Placement {
public:
    Placement(const std::string &folder, const std::string &unpack)
        : folder_(folder), unpack_(unpack), aside_(unpack + kReplacedPart + "/") {}

    // Moves `from` to the target folder's `path` (the entry's resolved name, as the record has
    // it), setting aside what stands there; `stood` tells that something stood there when the
    // record was made. False when a move fails (the file set aside is then put back by Undo), when
    // a file stands there that did not then (Appeared), when what stands there cannot be told
    // (CannotTell), or when a test's fault stops the unpack as a crash.
    bool Place(const std::string &from, const std::string &path, bool stood) {
        const std::string target = folder_ + path;
        const PlatPathKind kind = PlatPathKindOf(ToWide(target).c_str());
        if (kind == PlatPathKind::kUnknown) {
            cannotTell_ = true;
            return false;
        }
        Step step;
        if (kind != PlatPathKind::kMissing) {
            // Another name of a file this unpack placed (a short name the system gave it here), or
            // another program's file, or a folder: none is set aside, which would delete it.
            if (!stood || (kind != PlatPathKind::kFile && kind != PlatPathKind::kLink)) {
                appeared_ = true;
                return false;
            }
            // A file already set aside under that path is never replaced: the move fails. A link
            // goes as a link: a rename follows nothing.
            step.target = target;
            step.aside = aside_ + path;
            if (!MakeDirectories(step.aside, nullptr) || !Move(step.target, step.aside, false)) return false;
        }
        steps_.push_back(step);
        if (!Move(from, target, true)) return false;
        steps_.back().placed = target;
        return true;
    }
    // Makes the missing folders along `path`, to be removed again by Undo.
    bool MakeFolders(const std::string &path) { return MakeDirectories(path, &made_); }
    bool Crashed() const { return crashed_; }
    bool Appeared() const { return appeared_; }
    bool CannotTell() const { return cannotTell_; }
    // The files placed where none stood that Undo could not remove (empty when none).
    const std::vector<std::string> &Strays() const { return strays_; }

    // Puts back what was done; false when a file set aside could not be put back (it is left in
    // the unpack's folder, which must then stay).
    bool Undo() {
        bool whole = true;
        for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) {
            // Where a file was set aside, putting it back replaces the new one all the same.
            if (!step->placed.empty() && RemoveFile(ToWide(step->placed).c_str()) != 0 && step->aside.empty())
                strays_.push_back(step->placed);
            if (!step->aside.empty() && PlatFileReplace(ToWide(step->aside).c_str(), ToWide(step->target).c_str()) != 0)
                whole = false;
        }
        RemoveFolders(made_);
        return whole;
    }
    // Every file is in place: the record says so (false when it cannot: nothing is deleted), then
    // the files it replaced go, read-only ones too, until `budget`'s cancel. True when all went:
    // otherwise the folder stays with its record for the next unpack, which deletes the rest.
    bool Finish(UnpackRecord &record, const UnpackBudget &budget, bool &recorded) {
        record.placed = true;
        recorded = WriteRecord(unpack_, record);
        if (!recorded) {
            record.placed = false;
            return false;
        }
        for (const Step &step : steps_) {
            if (step.aside.empty()) continue;
            if (budget.Cancelled()) return false;
            bool crash = false;
            if (DeleteFaultAt(deletions_++, crash)) {
                crashed_ = crash;
                return false;
            }
            PlatMakeWritable(ToWide(step.aside).c_str());
            if (RemoveFile(ToWide(step.aside).c_str()) != 0) return false;
        }
        return true;
    }

private:
    struct Step {
        std::string target;  // the file there, as on disk
        std::string aside;   // where it was set aside; empty when there was none
        std::string placed;  // the target once the new file is there
    };

    // Moves `from` to `to`, over a file there only with `replace`.
    bool Move(const std::string &from, const std::string &to, bool replace) {
        bool crash = false;
        if (MoveFaultAt(moves_++, crash)) {
            crashed_ = crash;
            return false;
        }
        return (replace ? PlatFileReplace : PlatFileMoveNew)(ToWide(from).c_str(), ToWide(to).c_str()) == 0;
    }

    std::string folder_;
    std::string unpack_;
    std::string aside_;
    std::vector<Step> steps_;
    std::vector<std::string> made_;
    std::vector<std::string> strays_;
    int moves_ = 0, deletions_ = 0;
    bool crashed_ = false, appeared_ = false, cannotTell_ = false;
};

}  // namespace

bool FitsTheFolder(const std::string &folder, const ArchivePlan &plan, std::string &why) {
    std::vector<std::string> along;
    for (size_t i = 0; i < plan.names.size(); ++i) {
        along.clear();
        AddFoldersOf(plan.names[i], plan.folders[i], along);
        for (const std::string &f : along) {
            const PlatPathKind kind = PlatPathKindFollowed(ToWide(folder + f).c_str());
            if (kind == PlatPathKind::kUnknown) {
                why = CannotTellText(folder + f);
                return false;
            }
            // Nothing below a missing folder is there either.
            if (kind == PlatPathKind::kMissing) break;
            if (kind != PlatPathKind::kFolder) {
                why = ListText("フォルダの場所にファイルがあります: ", "A file stands where a folder would go: ") + folder + f;
                return false;
            }
        }
        if (plan.folders[i]) continue;
        const PlatPathKind kind = PlatPathKindFollowed(ToWide(folder + plan.names[i]).c_str());
        if (kind == PlatPathKind::kUnknown) {
            why = CannotTellText(folder + plan.names[i]);
            return false;
        }
        if (kind == PlatPathKind::kFolder) {
            why = ListText("ファイルの場所にフォルダがあります: ", "A folder stands where a file would go: ") + folder + plan.names[i];
            return false;
        }
    }
    return true;
}

bool ResolveNamesOnDisk(const std::string &folder, const ArchivePlan &plan, std::vector<std::string> &resolved,
                        std::string &why) {
    std::map<std::string, std::string> known;
    resolved.clear();
    resolved.reserve(plan.names.size());
    for (size_t i = 0; i < plan.names.size(); ++i) {
        std::string name, failed;
        if (!NameResolvedOnDisk(folder, plan.names[i], known, name, failed)) {
            why = CannotTellText(failed);
            return false;
        }
        if (InUnpackFolderName(name)) {
            why = ListText("展開用の作業フォルダを別の名前で指す項目があります: ",
                           "An entry names an unpack's own folder by another of its names: ") +
                  plan.given[i];
            return false;
        }
        resolved.push_back(std::move(name));
    }
    const size_t clash = ClashingName(resolved, plan.folders);
    if (clash == plan.names.size()) return true;
    why = OtherNamesText() + plan.names[clash];
    return false;
}

bool StandApartWhenUnpacked(const std::string &unpacked, const ArchivePlan &plan, std::string &why) {
    // Every path the entries name, folders along them included: the entry that names it first.
    std::map<std::string, size_t> named;
    std::vector<std::string> along;
    for (size_t i = 0; i < plan.names.size(); ++i) {
        along.clear();
        AddFoldersOf(plan.names[i], plan.folders[i], along);
        if (!plan.folders[i]) along.push_back(plan.names[i]);
        for (const std::string &path : along) named.emplace(NameKey(path), i);
    }
    std::map<std::string, std::string> listed;
    std::string failed;
    if (!ListWithShortNames(unpacked, "", listed, failed)) {
        why = ListText("フォルダの内容を一覧できません: ", "The folder cannot be listed: ") + failed;
        return false;
    }
    size_t clash = plan.names.size();
    for (const auto &[key, entry] : named)
        if (listed.count(key) == 0) clash = std::min(clash, entry);
    for (const auto &[key, alias] : listed) {
        const auto other = alias.empty() || alias == key ? named.end() : named.find(alias);
        if (other != named.end()) clash = std::min(clash, other->second);
    }
    if (clash == plan.names.size()) return true;
    why = OtherNamesText() + plan.names[clash];
    return false;
}

bool RecordOfPlacing(const std::string &folder, const ArchivePlan &plan, const std::vector<std::string> &resolved,
                     const std::vector<uint64_t> &hashes, uint64_t sequence, UnpackRecord &record, std::vector<bool> &stood,
                     std::string &why) {
    record = UnpackRecord();
    record.sequence = sequence;
    stood.clear();
    for (size_t i = 0, file = 0; i < plan.names.size(); ++i) {
        if (plan.folders[i]) continue;
        const PlatPathKind kind = PlatPathKindOf(ToWide(folder + resolved[i]).c_str());
        if (kind == PlatPathKind::kUnknown) {
            why = CannotTellText(folder + resolved[i]);
            return false;
        }
        stood.push_back(kind != PlatPathKind::kMissing);
        record.files.push_back({resolved[i], plan.sizes[i], hashes[file++]});
    }
    return true;
}

bool PlaceEntries(const std::string &folder, UnpackFolder &unpack, const ArchivePlan &plan,
                  const std::vector<std::string> &resolved, UnpackRecord &record, const std::vector<bool> &stood,
                  const UnpackBudget &budget, std::string &why) {
    const std::string unpacked = unpack.Unpacked();
    Placement placement(folder, unpack.Path());
    auto undo = [&](std::string reason) {
        const bool whole = placement.Undo();
        for (const std::string &stray : placement.Strays())
            reason += ListText(" (配置したファイルを削除できませんでした: ", " (a file it placed cannot be removed: ") + stray + ")";
        if (whole) return unpack.Fail(why, reason);
        // A file set aside could not be put back: it stays in the unpack's folder, with its record.
        why = reason + ListText(" (元のファイルは次のフォルダにあります: ", " (the files it replaced are in ") + unpack.Path() + ")";
        return false;
    };
    const size_t count = plan.names.size();
    for (size_t i = 0, file = 0; i < count; ++i) {
        CallStepHook(static_cast<int>(count + i), budget.cancel);
        const std::string target = folder + resolved[i];
        const bool cancelled = budget.Cancelled();
        bool moved = !cancelled && placement.MakeFolders(target);
        if (moved && !plan.folders[i]) {
            moved = placement.Place(unpacked + plan.names[i], resolved[i], stood[file]);
            ++file;
        }
        if (moved) continue;
        if (placement.Crashed()) {
            why = "crash";
            return false;
        }
        if (placement.Appeared())
            return undo(ListText("ファイルの配置中に置き場所にファイルが現れました: ",
                                 "A file appeared where an entry goes while the files were put in place: ") +
                        target);
        if (placement.CannotTell()) return undo(CannotTellText(target));
        return undo(cancelled ? CancelledText() : ListText("ファイルを置き換えられませんでした: ", "A file cannot be replaced: ") + target);
    }
    CallStepHook(static_cast<int>(2 * count), budget.cancel);
    bool recorded = false;
    const bool cleared = placement.Finish(record, budget, recorded);
    if (placement.Crashed()) {
        why = "crash";
        return false;
    }
    if (!recorded)
        return undo(ListText("展開の記録を書き込めませんでした: ", "The unpack's record cannot be written: ") + unpack.Path() + kRecordName);
    // A file set aside that could not be deleted (one held open), or a cancel, leaves the folder
    // with its record, which says every file is in place: the next unpack deletes the rest.
    if (cleared) unpack.Remove(false);
    else RemoveTree(unpacked.substr(0, unpacked.size() - 1));
    return true;
}

}  // namespace unpack
