// Base of the tests that read files through the archive-aware file layer: an archive stands for
// the folder of its name with the extension "kiro", no key text, archives before loose files. The
// archive layer is ended and the settings cleared afterwards.
#pragma once

#include "MdArchive.h"
#include "MdChar.h"
#include "MdFile.h"

#include <gtest/gtest.h>

class ArchiveFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetCharCodeFormat(CHAR_CODE_FORMAT_UTF8);
        SetFileSystemFuncs(nullptr);
        SetArchiveExtension("kiro");
        SetArchiveKeyText(nullptr);
        SetArchivePriority(0);
    }
    void TearDown() override {
        EndArchiveLayer();
        InitArchiveLayer();
        SetFileSystemFuncs(nullptr);
        SetArchiveExtension("");
        SetArchiveKeyText(nullptr);
    }
};
