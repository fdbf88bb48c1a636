// The program's services of the file layer.
#include "app/ProgramServices.h"

#include "MdArchive.h"
#include "MdFile.h"
#include "MdMediaServices.h"

#include <gtest/gtest.h>

// The start-up reads its first files right after this step: archives must be reachable from then.
TEST(ProgramServices, FileLayerStepRegistersTheArchiveReader) {
    const MEDIA_SERVICES saved = g_MediaServices;
    RegisterArchiveFileSystem(nullptr);
    ASSERT_NE(GetFileSystemFuncs()->Open, &ArchiveAwareOpen);
    InstallFileLayerMediaServices();
    EXPECT_EQ(GetFileSystemFuncs()->Open, &ArchiveAwareOpen);
    EXPECT_EQ(IsDefaultFileSystemFuncs(), 1);
    g_MediaServices = saved;
    InitArchiveLayer();
}
