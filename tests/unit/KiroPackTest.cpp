// The kiropack command and the packer and extractor under it: every folder the packer cannot pack
// as it is (names an archive could not give back, links leading out or round in a loop, things
// that are neither files nor folders) is refused with a message and a non-zero exit, leaving an
// old archive as it was; extraction never writes through a link in its target and replaces files
// only when asked.
#include "KiroPackCommand.h"

#include "FileTestUtil.h"
#include "KiroArchive.h"
#include "MdChar.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#ifndef _WIN32
#include <sys/stat.h>
#endif

// This file's own names, apart from those of the other files in its unity group.
namespace file_KiroPackTest {

using namespace filetest;
using filetest::TempFolder; // not the one another file of the unity group brings in

namespace {

// Runs the pack, extract and list commands inside the test process and judges them by their exit
// code, their two texts and the bytes left on disk. Kiropack is the way in for the command tests;
// the test of names goes one level lower and hands trees built in memory to BuildKiroArchive. The
// file tests work in a temporary folder of their own. They rely on Random giving the same bytes
// again for the same size and seed, so expected contents are recomputed rather than kept.
struct Outcome {
    int code;
    std::string out, err;
};

Outcome Kiropack(const std::vector<std::string> &args) {
    // The paths reach the command through u8string(), so the program-wide character format is set
    // to UTF-8 before each run and no test depends on what ran before it.
    SetCharCodeFormat(CHAR_CODE_FORMAT_UTF8);
    Outcome r;
    r.code = RunKiroPack(args, &r.out, &r.err);
    return r;
}

Bytes Contents(const fs::path &p) {
    Bytes b;
    ReadWholeFile(p.u8string(), b);
    return b;
}

#ifndef _WIN32
// A symbolic link at `link` (its folder made first) that leads to `target`.
void Link(const fs::path &target, const fs::path &link) {
    // create_symlink sets ec anew, so the assertion sees only its result; a folder that could not
    // be made shows up as the link failing. The target need not exist, which the dangling and
    // circular rows use, and a relative target counts from the link's own folder. A failed
    // assertion leaves only this function, so the caller has to look for it.
    std::error_code ec;
    fs::create_directories(link.parent_path(), ec);
    fs::create_symlink(target, link, ec);
    ASSERT_FALSE(ec) << ec.message();
}
#endif

// One row of the refusal table. `make` gets a path that does not exist yet and must create the
// folder itself if the row needs one.
struct BadFolder {
    const char *name;
    std::function<void(const fs::path &folder)> make;
    const char *message; // a part of the refusal
};

std::vector<BadFolder> BadFolders() {
    std::vector<BadFolder> rows;
#ifndef _WIN32
    // Native file names can hold what an archive cannot give back.
    rows.push_back({"files whose names differ only in case",
                    [](const fs::path &f) {
                        // Needs a file system that tells case apart; elsewhere the second write
                        // would land in the first file and leave nothing to refuse.
                        WriteFile(f / "Pictures" / "Title.png", Random(10, 1));
                        WriteFile(f / "Pictures" / "title.PNG", Random(20, 2));
                    },
                    "differ only in case"});
    rows.push_back({"a folder and a file whose names differ only in case",
                    [](const fs::path &f) {
                        // The clash is between entries of different kinds: "map" exists only as
                        // the parent of a.txt, while "MAP" is a file beside it.
                        WriteFile(f / "map" / "a.txt", Random(10, 1));
                        WriteFile(f / "MAP", Random(20, 2));
                    },
                    "differ only in case"});
    rows.push_back({"a backslash in a name",
                    [](const fs::path &f) {
                        // Made by hand because std::ofstream does not create missing folders.
                        fs::create_directories(f);
                        std::ofstream(f / "a\\b.txt") << "x";
                    },
                    "path separator"});
    rows.push_back({"a character Windows names cannot hold",
                    [](const fs::path &f) { WriteFile(f / "a:b.txt", Random(10, 1)); }, "Windows"});
    rows.push_back({"a link to a file out of the folder",
                    [](const fs::path &f) {
                        // The folder is game/Data within the temporary folder, so ".." is game:
                        // the file is outside what gets packed but still inside the temporary
                        // folder.
                        WriteFile(f / ".." / "outside.txt", Random(10, 1));
                        WriteFile(f / "inside.txt", Random(10, 2));
                        Link(f / ".." / "outside.txt", f / "copy.txt");
                    },
                    "leads out of the folder"});
    rows.push_back({"a link to a folder out of the folder",
                    [](const fs::path &f) {
                        fs::create_directories(f / "sub");
                        // Counted from Data/sub, "../.." is game, one level above the packed
                        // folder. As game contains Data, following the link would also go round in
                        // a loop; the row expects the message about leading out.
                        Link("../..", f / "sub" / "up");
                    },
                    "leads out of the folder"});
    rows.push_back({"a link back to the folder it lies in",
                    [](const fs::path &f) {
                        WriteFile(f / "deep" / "x.txt", Random(10, 1));
                        // Counted from Data/deep, ".." is Data itself: the link stays inside the
                        // folder, but following it would give deep/again/deep/again without end.
                        Link("..", f / "deep" / "again");
                    },
                    "a loop"});
    rows.push_back({"links that lead to each other",
                    [](const fs::path &f) {
                        // "b" does not exist yet when the link to it is made. Once both stand, a
                        // leads to b and b to a, so neither ever reaches a file or folder.
                        Link("b", f / "a");
                        Link("a", f / "b");
                    },
                    "into a loop of links"});
    rows.push_back({"a link that leads nowhere", [](const fs::path &f) { Link("missing", f / "dangling"); },
                    "leads nowhere"});
    rows.push_back({"a named pipe",
                    [](const fs::path &f) {
                        fs::create_directories(f);
                        // Opening a pipe to read normally waits for a writer, so a packer that
                        // opened it like a file would hang here instead of failing.
                        ASSERT_EQ(mkfifo((f / "pipe").c_str(), 0600), 0);
                    },
                    "neither a file nor a folder"});
#endif
    // `make` does nothing, so the path given to the packer does not exist. This is the only row on
    // Windows.
    rows.push_back({"no folder at all", [](const fs::path &) {}, "cannot read the folder"});
    return rows;
}

} // namespace

TEST(KiroPack, EachBadFolderIsRefusedAndTheOldArchiveStays) {
    // Plain random bytes, not an archive: they serve only to show whether the refused run touched
    // the target.
    const Bytes old = Random(99, 7);
    for (const BadFolder &row : BadFolders()) {
        SCOPED_TRACE(row.name);
        TempFolder tmp;
        const fs::path folder = tmp / "game" / "Data";
        row.make(folder);
        // A fatal assertion inside `make` or Link returns only from there; without this check the
        // packer would run on a half-made folder.
        if (HasFatalFailure()) return;
        const fs::path archive = tmp / "Data.kiro";
        WriteFile(archive, old);
        const Outcome r = Kiropack({"pack", folder.u8string(), archive.u8string()});
        EXPECT_EQ(r.code, KIROPACK_FAILED);
        EXPECT_NE(r.err.find("kiropack: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(Contents(archive) == old);
    }
}

// The names a tree can hold but an archive cannot give back, refused however the tree was made.
TEST(KiroPack, NamesTheArchiveCouldNotGiveBack) {
    // The trees are built in memory, so they can hold names that no file system would accept, such
    // as an empty one or the same name twice. The rows with "a" and "Sub" put the bad name one
    // level down, so the check has to descend into subfolders.
    struct Row {
        const char *name;
        std::vector<KiroNode> children;
        const char *message;
    } rows[] = {
        {"an empty name", {File("", Random(1, 1))}, "an empty name"},
        {"\".\"", {Folder(".", {})}, "stands for a folder"},
        {"\"..\"", {File("..", Random(1, 1))}, "stands for a folder"},
        {"a backslash", {File("a\\b", Random(1, 1))}, "path separator"},
        {"a slash (a doubled separator could never name it)", {Folder("a", {File("b//c", Random(1, 1))})}, "path separator"},
        {"a control character", {File("a\tb", Random(1, 1))}, "Windows"},
        {"case only", {Folder("Sub", {File("readme.TXT", Random(1, 1)), File("README.txt", Random(2, 2))})},
         "\"readme.TXT\" and \"README.txt\" in \"Sub\" differ only in case"},
        {"a file and a folder", {File("data", Random(1, 1)), Folder("DATA", {})}, "differ only in case"},
        {"the same name twice", {File("x", Random(1, 1)), File("x", Random(2, 2))}, "\"x\" stands twice in the top folder"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        KiroNode root;
        // The root carries no name; the message for the doubled name calls it "the top folder".
        root.isDirectory = true;
        root.children = row.children;
        std::vector<uint8_t> image;
        std::string error;
        EXPECT_FALSE(BuildKiroArchive(root, KiroOptions(), image, &error));
        EXPECT_NE(error.find(row.message), std::string::npos) << error;
        // The same tree must build once the check is off, which shows that the name alone caused
        // the refusal.
        KiroOptions unchecked;
        unchecked.checkNames = false;
        EXPECT_TRUE(BuildKiroArchive(root, unchecked, image, &error)) << "a hostile archive can still be made";
    }
    // Names that differ in anything but ASCII case are two names.
    KiroNode root;
    root.isDirectory = true;
    // In UTF-8 the two accented names begin with C3 A9 and C3 89, which differ by 0x20 just as "a"
    // and "A" do. Folding case by that bit on every byte would wrongly make them clash.
    root.children = {File(u8"é.txt", Random(1, 1)), File(u8"É.txt", Random(2, 2)), File("a.txt", Random(3, 3))};
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(BuildKiroArchive(root, KiroOptions(), image, &error)) << error;
}

#ifndef _WIN32
// Links inside the folder are followed: the archive holds what they lead to.
TEST(KiroPack, LinksInsideTheFolderArePacked) {
    TempFolder tmp;
    const fs::path folder = tmp / "Data";
    WriteFile(folder / "Picture" / "a.png", Random(40, 1));
    WriteFile(folder / "title.txt", Random(30, 2));
    // Both targets are relative and so count from the folder the links lie in.
    Link("title.txt", folder / "again.txt");
    Link("Picture", folder / "Image");
    const fs::path archive = tmp / "Data.kiro";
    const Outcome packed = Kiropack({"pack", folder.u8string(), archive.u8string()});
    ASSERT_EQ(packed.code, KIROPACK_DONE) << packed.err;
    const Outcome extracted = Kiropack({"extract", archive.u8string(), (tmp / "out").u8string()});
    ASSERT_EQ(extracted.code, KIROPACK_DONE) << extracted.err;
    EXPECT_EQ(extracted.out, "4 files extracted\n");
    EXPECT_TRUE(Contents(tmp / "out" / "again.txt") == Random(30, 2));
    EXPECT_TRUE(Contents(tmp / "out" / "Image" / "a.png") == Random(40, 1));
    // The link itself is not kept: Image comes out as a real folder with its own copy of a.png.
    EXPECT_FALSE(fs::is_symlink(tmp / "out" / "Image"));
}
#endif

namespace {
// Packs title.txt and Map/Map001.mps into tmp/Data.kiro and returns its path.
fs::path PackTwoFiles(const TempFolder &tmp) {
    // The extraction tests compare against these sizes and seeds, so a change here must be made
    // there too.
    WriteFile(tmp / "Data" / "title.txt", Random(30, 1));
    WriteFile(tmp / "Data" / "Map" / "Map001.mps", Random(50, 2));
    const fs::path archive = tmp / "Data.kiro";
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(Kiropack({"pack", (tmp / "Data").u8string(), archive.u8string()}).code, KIROPACK_DONE);
    return archive;
}
} // namespace

TEST(KiroPack, ExtractionReplacesFilesOnlyWhenAsked) {
    TempFolder tmp;
    const fs::path archive = PackTwoFiles(tmp);
    const fs::path out = tmp / "out";
    // Five bytes against the archive's thirty, so the old and the packed title.txt cannot be
    // mistaken for each other.
    WriteFile(out / "title.txt", Random(5, 9));

    const Outcome kept = Kiropack({"extract", archive.u8string(), out.u8string()});
    // A file that is kept makes the run fail but does not stop it: Map001.mps is still written,
    // and the count of 1 leaves out title.txt.
    EXPECT_EQ(kept.code, KIROPACK_FAILED);
    EXPECT_NE(kept.err.find("did not replace"), std::string::npos) << kept.err;
    EXPECT_EQ(kept.out, "1 files extracted\n");
    EXPECT_TRUE(Contents(out / "title.txt") == Random(5, 9));
    EXPECT_TRUE(Contents(out / "Map" / "Map001.mps") == Random(50, 2));

    const Outcome replaced = Kiropack({"extract", archive.u8string(), out.u8string(), "--overwrite"});
    EXPECT_EQ(replaced.code, KIROPACK_DONE) << replaced.err;
    EXPECT_TRUE(Contents(out / "title.txt") == Random(30, 1));

    // A folder where the archive has a file is never replaced.
    fs::remove(out / "title.txt");
    // The file has to be removed first, since a folder cannot be created where a file stands.
    fs::create_directories(out / "title.txt");
    const Outcome folder = Kiropack({"extract", archive.u8string(), out.u8string(), "--overwrite"});
    EXPECT_EQ(folder.code, KIROPACK_FAILED);
    EXPECT_NE(folder.err.find("is not a file"), std::string::npos) << folder.err;
}

#ifndef _WIN32
TEST(KiroPack, ExtractionNeverWritesThroughALink) {
    TempFolder tmp;
    const fs::path archive = PackTwoFiles(tmp);
    // The target holds a link to a folder outside and a link to a file outside.
    const fs::path out = tmp / "out";
    fs::create_directories(out);
    fs::create_directories(tmp / "elsewhere");
    WriteFile(tmp / "precious.txt", Random(7, 3));
    // One link stands in for a folder on the way to Map/Map001.mps, the other for the file
    // title.txt itself, so both the parents and the last part of a path are covered.
    Link(tmp / "elsewhere", out / "Map");
    Link(tmp / "precious.txt", out / "title.txt");
    // With --overwrite, existing files alone would be no reason to refuse, so the failure comes
    // from the links.
    const Outcome r = Kiropack({"extract", archive.u8string(), out.u8string(), "--overwrite"});
    EXPECT_EQ(r.code, KIROPACK_FAILED);
    EXPECT_NE(r.err.find("Map is a symbolic link"), std::string::npos) << r.err;
    // Both links are reported in one run, so extraction goes on after the first refusal.
    EXPECT_NE(r.err.find("title.txt is a symbolic link"), std::string::npos) << r.err;
    // Writing through the Map link would have left Map001.mps here.
    EXPECT_TRUE(fs::is_empty(tmp / "elsewhere"));
    EXPECT_TRUE(Contents(tmp / "precious.txt") == Random(7, 3));
    // The link must also not be swapped for a real file, even though replacing was asked for.
    EXPECT_TRUE(fs::is_symlink(out / "title.txt"));
}
#endif

TEST(KiroPack, CommandLines) {
    TempFolder tmp;
    WriteFile(tmp / "not.kiro", Random(100, 1));
    // Wrong command lines give KIROPACK_USAGE, and files that cannot be opened as archives give
    // KIROPACK_FAILED. The --span row names a folder "a" that the test never makes and still
    // expects the usage code, so options are judged before the folder is read. A missing archive
    // and one of random bytes share the same message.
    const struct {
        std::vector<std::string> args;
        int code;
        const char *message;
    } rows[] = {
        {{}, KIROPACK_USAGE, "usage:"},
        {{"unpack"}, KIROPACK_USAGE, "usage:"},
        {{"pack", "only-one"}, KIROPACK_USAGE, "usage:"},
        {{"pack", "a", "b", "--span", "300"}, KIROPACK_USAGE, "unknown or incomplete option --span"},
        {{"list", (tmp / "not.kiro").u8string()}, KIROPACK_FAILED, "is no archive this key opens"},
        {{"extract", (tmp / "none.kiro").u8string(), (tmp / "out").u8string()}, KIROPACK_FAILED,
         "is no archive this key opens"},
    };
    for (const auto &row : rows) {
        const Outcome r = Kiropack(row.args);
        EXPECT_EQ(r.code, row.code) << row.message;
        EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
    }
}

} // namespace file_KiroPackTest
