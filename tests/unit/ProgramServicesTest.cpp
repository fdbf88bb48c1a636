// The program's services: the file layer's entries, and the report shown before the end.
#include "app/ProgramServices.h"

#include "app/ErrorReporter.h"
#include "data/DataReader.h"
#include "data/SceneControl.h"
#include "unit/EngineTestSupport.h"

#include "MdArchive.h"
#include "MdFile.h"
#include "MdMediaServices.h"

#include <gtest/gtest.h>

namespace {
// The service table and the archive reader's registration come back in the tear-down, however
// the assertions end.
class ProgramServices : public ::testing::Test {
protected:
    void TearDown() override {
        g_MediaServices = saved_;
        InitArchiveLayer();
    }

private:
    MEDIA_SERVICES saved_ = g_MediaServices;
};
} // namespace

// The start-up reads its first files right after this step: archives must be reachable from then.
TEST_F(ProgramServices, FileLayerStepRegistersTheArchiveReader) {
    RegisterArchiveFileSystem(nullptr);
    ASSERT_NE(GetFileSystemFuncs()->Open, &ArchiveAwareOpen);
    InstallFileLayerMediaServices();
    EXPECT_EQ(GetFileSystemFuncs()->Open, &ArchiveAwareOpen);
    EXPECT_EQ(IsDefaultFileSystemFuncs(), 1);
}

namespace {
std::vector<std::string> g_boxes;
std::vector<int> g_exitCodes;
} // namespace

// A file that fails its integrity check ends the program with 1; before the game scene runs the
// error reporter is silent, so the program shows the report in a message box first.
TEST_F(ProgramServices, AReportBeforeTheEndIsShownWhileTheReporterIsSilent) {
    g_boxes.clear();
    g_exitCodes.clear();
    ScopedLanguage japanese(kLanguageJapanese);
    const SceneControl savedControl = GetSceneControl();
    GetSceneControl().sceneMode = 0; // the title point
    {
        ScopedDataServices services(MakeProgramDataServices(
            {[](const std::string &text, const std::string &caption, int) {
                 g_boxes.push_back(caption + "|" + text);
                 return 1;
             },
             [](int code) { g_exitCodes.push_back(code); }}));
        EXPECT_TRUE(IsErrorReporterSilent());
        HandleBrokenDataFile("Data/BasicData/CommonEvent.dat");
    }
    GetSceneControl() = savedControl;
    EXPECT_EQ(g_boxes, (std::vector<std::string>{"Error!|ファイル Data/BasicData/CommonEvent.dat が改竄されたか、破損して"
                                                 "いる可能性があります。\nファイル名を変更しました。"}));
    EXPECT_EQ(g_exitCodes, std::vector<int>{1});
}
