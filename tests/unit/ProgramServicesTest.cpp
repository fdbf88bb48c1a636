// The program's services of the file layer.
#include "app/ProgramServices.h"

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
