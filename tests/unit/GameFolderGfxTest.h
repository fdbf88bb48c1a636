// A fixture for engine code that loads the game's files and draws: the software renderer at
// 640 x 480, file access over a temporary game folder, and error reports recorded as
// "line1|line2|line3".
#pragma once

#include "unit/GfxTestUtil.h"
#include "unit/TempFolder.h"

#include "data/DataServices.h"

#include "MdFile.h"

#include <memory>
#include <string>
#include <vector>

class GameFolderGfxTest : public gfxtest::GfxTest {
protected:
    void SetUp() override {
        GfxTest::SetUp();
        Start(640, 480, 32);
        filesStarted_ = InitFileAccess() == 0;
        savedFolder_ = GetGameFolderText();
        SetGameFolderText(folder.Utf8());
        DataServices services = MakeDefaultDataServices();
        services.reportError = [this](bool, const std::string &a, const std::string &b, const std::string &c) {
            reports.push_back(a + "|" + b + "|" + c);
        };
        scoped_ = std::make_unique<ScopedDataServices>(services);
    }
    void TearDown() override {
        scoped_.reset();
        SetGameFolderText(savedFolder_);
        if (filesStarted_) EndFileAccess();
        GfxTest::TearDown();
    }
    TempFolder folder;
    std::vector<std::string> reports;

private:
    bool filesStarted_ = false;
    std::string savedFolder_;
    std::unique_ptr<ScopedDataServices> scoped_;
};
