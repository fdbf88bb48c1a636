// The marks a process holds on files while it works (MdPlatformFs.h): one holder at a time, a
// second opening of the file in this process refused as one in another process is (the unpack
// tests hold one from another process); a look that sees it held and takes nothing; a file made
// fresh only where none is; a look that makes no file; no mark through a link. A take that gives no
// mark says why: held by another, the name there where a fresh one was asked for, or refused.
#include "MdPlatformFs.h"

#include "unit/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

// This file's own names, apart from those of the other files in its unity group.
namespace file_FileMarkTest {
namespace {

namespace fs = std::filesystem;

TEST(FileMark, OneHolderAtATime) {
    ::TempFolder folder;
    const std::u16string lock = (folder / "lock").u16string(), none = (folder / "none").u16string();
    PlatMarkRefusal why = PlatMarkRefusal::kFailed;
    EXPECT_EQ(PlatFileMarkStateOf(lock.c_str()), PlatMarkState::kFree);
    PlatFileMark *first = PlatTakeFileMark(lock.c_str(), true, &why);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(why, PlatMarkRefusal::kNone);
    EXPECT_EQ(PlatFileMarkStateOf(lock.c_str()), PlatMarkState::kHeld);
    EXPECT_EQ(PlatTakeFileMark(lock.c_str(), false, &why), nullptr);
    EXPECT_EQ(why, PlatMarkRefusal::kHeld);
    EXPECT_EQ(PlatTakeFileMark(lock.c_str(), true, &why), nullptr);
    EXPECT_EQ(why, PlatMarkRefusal::kExists);
    PlatReleaseFileMark(first);
    EXPECT_TRUE(fs::is_regular_file(folder / "lock"));
    EXPECT_EQ(PlatFileMarkStateOf(lock.c_str()), PlatMarkState::kFree);
    EXPECT_EQ(PlatTakeFileMark(lock.c_str(), true, &why), nullptr) << "a fresh mark on a file that is there";
    EXPECT_EQ(why, PlatMarkRefusal::kExists);
    PlatFileMark *second = PlatTakeFileMark(lock.c_str(), false);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(PlatFileMarkStateOf(lock.c_str()), PlatMarkState::kHeld);
    PlatReleaseFileMark(second);
    EXPECT_EQ(PlatFileMarkStateOf(lock.c_str()), PlatMarkState::kFree);
    EXPECT_EQ(PlatFileMarkStateOf(none.c_str()), PlatMarkState::kFree);
    EXPECT_FALSE(fs::exists(folder / "none"));
    PlatReleaseFileMark(nullptr);
#ifndef _WIN32
    fs::create_symlink(folder / "lock", folder / "link");
    const std::u16string link = (folder / "link").u16string();
    EXPECT_EQ(PlatTakeFileMark(link.c_str(), false, &why), nullptr);
    EXPECT_EQ(why, PlatMarkRefusal::kFailed);
    EXPECT_EQ(PlatTakeFileMark(link.c_str(), true, &why), nullptr);
    EXPECT_EQ(why, PlatMarkRefusal::kExists);
    EXPECT_EQ(PlatFileMarkStateOf(link.c_str()), PlatMarkState::kFree) << "a link is no file to mark";
#endif
}

}  // namespace
}  // namespace file_FileMarkTest
