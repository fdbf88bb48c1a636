// The marks a process holds on files while it works (MdPlatformFs.h): one holder at a time, a
// second opening of the file in this process refused as one in another process is (the unpack
// tests hold one from another process); a look that sees it held and takes nothing; a file made
// fresh only where none is; a look that makes no file; no mark through a link.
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
    EXPECT_FALSE(PlatFileMarkHeld(lock.c_str()));
    PlatFileMark *first = PlatTakeFileMark(lock.c_str(), true);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(PlatFileMarkHeld(lock.c_str()));
    EXPECT_EQ(PlatTakeFileMark(lock.c_str(), false), nullptr);
    EXPECT_EQ(PlatTakeFileMark(lock.c_str(), true), nullptr);
    PlatReleaseFileMark(first);
    EXPECT_TRUE(fs::is_regular_file(folder / "lock"));
    EXPECT_FALSE(PlatFileMarkHeld(lock.c_str()));
    EXPECT_EQ(PlatTakeFileMark(lock.c_str(), true), nullptr) << "a fresh mark on a file that is there";
    PlatFileMark *second = PlatTakeFileMark(lock.c_str(), false);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(PlatFileMarkHeld(lock.c_str()));
    PlatReleaseFileMark(second);
    EXPECT_FALSE(PlatFileMarkHeld(lock.c_str()));
    EXPECT_FALSE(PlatFileMarkHeld(none.c_str()));
    EXPECT_FALSE(fs::exists(folder / "none"));
    PlatReleaseFileMark(nullptr);
#ifndef _WIN32
    fs::create_symlink(folder / "lock", folder / "link");
    const std::u16string link = (folder / "link").u16string();
    EXPECT_EQ(PlatTakeFileMark(link.c_str(), false), nullptr);
    EXPECT_EQ(PlatTakeFileMark(link.c_str(), true), nullptr);
#endif
}

}  // namespace
}  // namespace file_FileMarkTest
