// What the unpack's files share (the zip reader, ZipReader.h; the unpack's record and its
// clearing, UnpackRecord.h; the placement, UnpackPlacement.h): paths in the system's wide form,
// the reports' texts in the game's language, what an unpack may still write, names as Windows
// compares them, and the test hooks of DownloadFiles.h.
#pragma once

#include "app/DownloadFiles.h"

#include "MdPlatformFile.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace unpack {

// UTF-8 with "/" or "\" separators as the platform calls take it.
std::u16string ToWide(const std::string &utf8);
// "\" turned into "/".
std::string Slashed(std::string path);
// With "/" separators and one "/" at the end.
std::string WithSlash(std::string folder);
// A report's text in the game's language: Japanese, or English for every other.
std::string ListText(const char *japanese, const char *english);
std::string CancelledText();
std::string CannotCreateText(const std::string &folder);
// The system could not tell what stands at `path` (a refused access, a failing disk).
std::string CannotTellText(const std::string &path);

// What an unpack may still write: the bytes left of its limit, and its cancel flag.
struct UnpackBudget {
    uint64_t left = 0;
    const std::atomic<bool> *cancel = nullptr;
    bool Cancelled() const { return cancel && cancel->load(); }
};

// Calls `visit` with each match the system lists for `pattern` ("folder/*", "." and ".." left out)
// until it returns false. False when the system fails to list them all; a folder that is not there
// lists nothing.
bool VisitListing(const std::string &pattern, const std::function<bool(const FIND_FILE_RECORD_W &)> &visit);

// A name as Windows compares it: each component in the upper case it compares names in (every
// letter, not only ASCII ones), without the trailing dots and blanks it drops. Two names of one
// key name one file.
std::string NameKey(const std::string &name);
// The folders along a name ("/" separators), the name itself when it is a folder's (without its
// "/").
void AddFoldersOf(const std::string &name, bool folder, std::vector<std::string> &out);

// The test hooks of DownloadFiles.h, called where the unpack's steps are.
void CallStepHook(int step, const std::atomic<bool> *cancel);
void CallClearHook(int deleted, const std::atomic<bool> *cancel);
// The test's faults of the moves into place and of the deletions of files set aside: true when
// move (or deletion) number `n` of this unpack fails, and `crash` then when it stops the unpack as
// if the program had ended.
bool MoveFaultAt(int n, bool &crash);
bool DeleteFaultAt(int n, bool &crash);

}  // namespace unpack
