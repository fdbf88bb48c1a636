// Every file call an unpack makes, failed one at a time: each story below runs again and again,
// the platform's Nth file call failing in the Nth run (MdFileCallFault.h), until a run meets no
// fault. After every run, and after the last with no fault, what must hold whatever failed:
// - no file's only copy is gone: each file the folder held (or the game wrote since) is in place
//   with its latest bytes, or with bytes of a zip that landed after them (its unpack reported
//   success, or crashed once its record said every file was in place), or kept set aside in an
//   unpack's folder whose record names it and will put it back;
// - no older copy is put back over a file written after it (its latest bytes are the game's);
// - success is reported only with every entry in place with its bytes, and a failure's report
//   names what stands in the way (a path in the target folder);
// - the next unpack, with no fault, lands (or is refused naming a folder that keeps an old copy),
//   and then nothing of any unpack is left: the product's own leftovers block nothing.
// The stories: a zip over existing files; a crash, then the same patch again; a crash, the game
// rewriting a placed file, then another zip; two leftovers of crashed unpacks, then a zip; a zip
// refused half-way through placing, then a zip.
#include "app/DownloadFiles.h"
#include "app/UnpackRecord.h"
#include "text/LocaleTable.h"
#include "unit/EngineTestSupport.h"
#include "unit/TempFolder.h"

#include "ZipFileWriter.h"

#include "MdFileCallFault.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

// This file's own names, apart from those of the other files in its unity group.
namespace file_UnpackFaultSweepTest {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// One step of a story.
struct Step {
    enum Kind { kUnpack, kGameWrites, kHideLeftovers, kRestoreLeftovers } kind = kUnpack;
    Files zip;  // kUnpack: the archive's files; kGameWrites: what the game writes
    // kUnpack: the test's crash at move (or, with `deletion`, at deletion of a file set aside)
    // `crashAt`, or a move that fails without a crash with `crash` false; -1: none.
    int crashAt = -1;
    bool deletion = false;
    bool crash = true;
};

struct Story {
    const char *what;
    Files before;  // the folder's files before the story
    std::vector<Step> steps;
};

Step Unpack(Files zip, int crashAt = -1, bool deletion = false, bool crash = true) {
    Step step;
    step.zip = std::move(zip);
    step.crashAt = crashAt;
    step.deletion = deletion;
    step.crash = crash;
    return step;
}

Step GameWrites(Files files) {
    Step step;
    step.kind = Step::kGameWrites;
    step.zip = std::move(files);
    return step;
}

Step Marker(Step::Kind kind) {
    Step step;
    step.kind = kind;
    return step;
}

const Files kOld = {{"a.txt", "old a"}, {"sub/b.txt", "old b"}, {"keep.txt", "kept"}, {"ro.txt", "old ro"}};
// A patch: replacing some files (one read-only), adding some, some in new folders.
const Files kPatch = {{"a.txt", "new a"}, {"sub/b.txt", "new b"}, {"ro.txt", "new ro"}, {"c.txt", "new c"}, {"new/d.txt", "new d"}};
// Another patch, which brings one file of the first again as it was there.
const Files kOther = {{"a.txt", "new a"}, {"sub/b.txt", "other b"}, {"z.txt", "z"}};
// The next download after a story: it leaves the story's files alone, so that what a late clearing
// does to them shows.
const Files kNext = {{"keep.txt", "next keep"}, {"next/n.txt", "next n"}};

// What the folder's files may hold: each file's latest bytes as the user or the game wrote them,
// and the bytes of the zips that landed on it since.
struct Expected {
    std::map<std::string, std::string> latest;
    std::map<std::string, std::set<std::string>> landed;
    void Write(const Files &files) {
        for (const auto &[path, bytes] : files) {
            latest[path] = bytes;
            landed.erase(path);
        }
    }
    void Land(const Files &zip) {
        for (const auto &[path, bytes] : zip) landed[path].insert(bytes);
    }
};

std::string ReadFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void MakeWritable(const fs::path &root) {
    std::error_code ec;
    for (auto e = fs::recursive_directory_iterator(root, ec); !ec && e != fs::recursive_directory_iterator(); e.increment(ec))
        if (e->is_regular_file(ec))
            fs::permissions(e->path(), fs::perms::owner_write, fs::perm_options::add, ec);
}

// ".unzipN.tmp".
bool IsUnpackFolderName(const std::string &name) {
    return name.size() > 10 && name.compare(0, 6, ".unzip") == 0 && name.compare(name.size() - 4, 4, ".tmp") == 0 &&
           std::all_of(name.begin() + 6, name.end() - 4, [](char c) { return c >= '0' && c <= '9'; });
}

// The unpack folders below `out`.
std::vector<fs::path> UnpackFolders(const fs::path &out) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (auto e = fs::directory_iterator(out, ec); !ec && e != fs::directory_iterator(); e.increment(ec))
        if (IsUnpackFolderName(e->path().filename().string())) found.push_back(e->path());
    return found;
}

// True when an unpack folder below `out` keeps bytes of `allowed` set aside for `path`, with a
// record that names it and will put it back (files still being placed).
bool KeptSetAside(const fs::path &out, const std::string &path, const std::set<std::string> &allowed) {
    for (const fs::path &unpack : UnpackFolders(out)) {
        UnpackRecord record;
        if (!ParseUnpackRecord(ReadFile(unpack / "record"), record) || record.placed) continue;
        const fs::path aside = unpack / "replaced" / fs::u8path(path);
        if (!fs::is_regular_file(aside) || !allowed.count(ReadFile(aside))) continue;
        for (const UnpackRecordFile &file : record.files)
            if (file.path == path) return true;
    }
    return false;
}

// Every file the folder held or the game wrote holds its latest bytes or a landed zip's, or is
// kept set aside where the next unpack puts it back.
void ExpectNoCopyLost(const fs::path &out, const Expected &expected, const std::string &when) {
    for (const auto &[path, latest] : expected.latest) {
        const fs::path file = out / fs::u8path(path);
        const std::string bytes = fs::is_regular_file(file) ? ReadFile(file) : "(missing)";
        if (bytes == latest) continue;
        std::set<std::string> allowed = {latest};
        const auto landed = expected.landed.find(path);
        if (landed != expected.landed.end()) allowed.insert(landed->second.begin(), landed->second.end());
        if (allowed.count(bytes)) continue;
        EXPECT_TRUE(KeptSetAside(out, path, allowed))
            << when << ": " << path << " holds " << bytes << ", its latest bytes " << latest << " are nowhere";
    }
}

// The archives of the stories, made before any count starts: the writer's own calls are not the
// unpack's.
std::map<Files, std::string> g_zips;

void MakeZip(const TempFolder &folder, const Files &files) {
    std::vector<zvtools::ZipEntry> entries;
    for (const auto &[path, bytes] : files) entries.push_back({path, bytes});
    const std::vector<uint8_t> built = zvtools::BuildZip(entries, (folder / "scratch.zip").string());
    g_zips[files].assign(built.begin(), built.end());
}

// Runs an unpack of `zip` into `out`, with the story step's own crash or move failure; checks
// what its report says. True when the zip landed.
bool RunUnpack(const TempFolder &folder, const Step &step, const std::string &when, std::string &report) {
    const std::string &zip = g_zips.at(step.zip);
    const std::string out = folder.Utf8() + "out";
    if (step.crashAt >= 0) {
        if (step.deletion) SetUnzipDeleteFault(step.crashAt, step.crash);
        else SetUnzipMoveFault(step.crashAt, step.crash);
    }
    const bool ok = UnzipDownloadBytes({zip}, "s.zip", out, &report);
    SetUnzipMoveFault(-1, false);
    SetUnzipDeleteFault(-1, false);
    if (ok) {
        EXPECT_EQ(report, "") << when;
        for (const auto &[path, bytes] : step.zip)
            EXPECT_EQ(ReadFile(folder / ("out/" + path)), bytes) << when << ": success reported, " << path << " not in place";
        return true;
    }
    EXPECT_NE(report, "") << when;
    if (report == "crash") return step.deletion;  // a crash once every file was in place: it landed
    EXPECT_NE(report.find(out), std::string::npos) << when << ": the report names no path: " << report;
    return false;
}

// What one run of a story saw.
struct StoryRun {
    PLAT_FILE_FAULT_COUNT count;
    std::string failedCall;  // "call N (kind)" of the fault, for the messages
};

// Runs `story` in `folder`, the file call number `failAt` failing (0: none), and checks it.
StoryRun RunStory(const TempFolder &folder, const Story &story, uint64_t failAt) {
    const fs::path out = folder / "out", hidden = folder / "hidden";
    MakeWritable(folder.Path());
    fs::remove_all(out);
    fs::remove_all(hidden);
    Expected expected;
    for (const auto &[path, bytes] : story.before) folder.Write("out/" + path, bytes);
    expected.Write(story.before);
    if (story.before.count("ro.txt"))
        fs::permissions(out / "ro.txt", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);

    StoryRun run;
    const std::string label = std::string(story.what) + ", call " + std::to_string(failAt) + " failing";
    PlatArmFileFault(failAt);
    for (size_t i = 0; i < story.steps.size(); ++i) {
        const Step &step = story.steps[i];
        const std::string when = label + ", step " + std::to_string(i);
        std::error_code ec;
        switch (step.kind) {
        case Step::kUnpack: {
            std::string report;
            if (RunUnpack(folder, step, when, report)) expected.Land(step.zip);
            break;
        }
        case Step::kGameWrites:
            for (const auto &[path, bytes] : step.zip) folder.Write("out/" + path, bytes);
            expected.Write(step.zip);
            break;
        case Step::kHideLeftovers:
            // Out of the next unpack's sight, as a folder that an earlier clearing could not take.
            fs::create_directories(hidden);
            for (const fs::path &unpack : UnpackFolders(out)) fs::rename(unpack, hidden / unpack.filename(), ec);
            break;
        case Step::kRestoreLeftovers: {
            // The hidden ones take the lowest numbers, the later ones the next: as they would stand.
            std::vector<fs::path> later = UnpackFolders(out);
            int n = 1;
            for (const fs::path &unpack : later) fs::rename(unpack, hidden / ("later" + std::to_string(n++)), ec);
            std::vector<fs::path> earlier;
            for (auto e = fs::directory_iterator(hidden, ec); !ec && e != fs::directory_iterator(); e.increment(ec))
                if (e->path().filename().string().rfind(".unzip", 0) == 0) earlier.push_back(e->path());
            std::sort(earlier.begin(), earlier.end());
            n = 1;
            for (const fs::path &unpack : earlier) fs::rename(unpack, out / (".unzip" + std::to_string(n++) + ".tmp"), ec);
            for (size_t k = 1; k <= later.size(); ++k)
                fs::rename(hidden / ("later" + std::to_string(k)), out / (".unzip" + std::to_string(n++) + ".tmp"), ec);
            break;
        }
        }
    }
    run.count = PlatDisarmFileFault();
    run.failedCall = run.count.failed ? "call " + std::to_string(failAt) + " (" + PlatFileCallName(run.count.call) + ")" : "no call";
    const std::string after = std::string(story.what) + ", " + run.failedCall + " failing";
    ExpectNoCopyLost(out, expected, after);

    // The next unpack, with no fault, lands, or is refused naming a folder that keeps an old copy.
    Step next = Unpack(kNext);
    std::string report;
    if (RunUnpack(folder, next, after + ", then the next unpack", report)) {
        expected.Land(next.zip);
        ExpectNoCopyLost(out, expected, after + ", after the next unpack");
        EXPECT_TRUE(UnpackFolders(out).empty()) << after << ": an unpack's folder is left after the next unpack";
    } else {
        // The folder the report names.
        std::string named;
        for (const fs::path &unpack : UnpackFolders(out))
            if (report.find(unpack.filename().string()) != std::string::npos) named = unpack.filename().string();
        EXPECT_NE(named, "") << after << ": the next unpack is refused: " << report;
        bool keeps = false;
        for (const auto &[path, latest] : expected.latest)
            keeps = keeps || (!named.empty() && fs::is_regular_file(out / named / "replaced" / fs::u8path(path)));
        EXPECT_TRUE(keeps) << after << ": the next unpack is refused by a folder that keeps nothing of the user's: " << report;
    }
    return run;
}

const Story kStories[] = {
    {"a zip over existing files", kOld, {Unpack(kPatch)}},
    // Moves 0 and 1 set "a.txt" aside and place it, 2 and 3 place "c.txt" and "new/d.txt", 4 and 5
    // set "ro.txt" aside and place it, 6 sets "sub/b.txt" aside: the crash comes at its placing.
    {"a crash, then the same patch again", kOld, {Unpack(kPatch, 7), Unpack(kPatch)}},
    {"a crash, the game rewriting a placed file, then another zip",
     kOld,
     {Unpack(kPatch, 7), GameWrites({{"a.txt", "the game's a"}}), Unpack(kOther)}},
    {"two leftovers of crashed unpacks, one placed, one placing, then a zip",
     kOld,
     {Unpack(kPatch, 0, true), Marker(Step::kHideLeftovers), Unpack(kOther, 1), Marker(Step::kRestoreLeftovers),
      Unpack({{"keep.txt", "fresh keep"}, {"sub/b.txt", "fresh b"}})}},
    {"a zip refused half-way through placing, then a zip", kOld, {Unpack(kPatch, 7, false, false), Unpack(kOther)}},
};

TEST(UnpackFaultSweep, NoFailingFileCallCostsAFile) {
    // In memory where the system has such a folder: the thousands of runs flush their files.
    std::error_code ec;
    TempFolder folder(fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::path());
    ScopedLanguage english(kLanguageEnglish);
    MakeZip(folder, kNext);
    for (const Story &story : kStories)
        for (const Step &step : story.steps)
            if (step.kind == Step::kUnpack) MakeZip(folder, step.zip);
    for (const Story &story : kStories) {
        SCOPED_TRACE(story.what);
        uint64_t points = 0;
        for (uint64_t failAt = 1;; ++failAt) {
            const StoryRun run = RunStory(folder, story, failAt);
            if (!run.count.failed) break;
            points = failAt;
            if (::testing::Test::HasFailure()) break;  // the first fault point that costs a file is enough
        }
        // The story with no fault at all.
        RunStory(folder, story, 0);
        std::printf("[ fault points ] %s: %llu\n", story.what, static_cast<unsigned long long>(points));
        if (::testing::Test::HasFailure()) break;
    }
    MakeWritable(folder.Path());
}

}  // namespace
}  // namespace file_UnpackFaultSweepTest
