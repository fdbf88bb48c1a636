// The image layer in the media layer's start-up and end: started and ended through the service
// table, its generator seeded when the window starts, and a failed image start failing the layer.
#include "MdChar.h"
#include "MdImageLayer.h"
#include "MdInput.h"
#include "MdMediaServices.h"
#include "MdMersenneTwister.h"
#include "MdSystem.h"
#include "app/ProgramServices.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(ImageLayerStartWin, TheMediaLayerStartsAndEndsTheImageLayer) {
    const MEDIA_SERVICES saved = g_MediaServices;
    SetCharCodeFormat(CHAR_CODE_FORMAT_UTF8);
    SetDirectInputWanted(0);
    InstallImageLayerMediaServices();
    std::memset(&g_MersenneTwister, 0, sizeof g_MersenneTwister);
    ASSERT_EQ(StartMediaLibrary(), 0);
    EXPECT_EQ(IsBaseImageLayerInitialised(), 1);
    EXPECT_EQ(g_MersenneTwister.seeded, 1); // seeded when the window started
    EXPECT_EQ(EndMediaLibrary(), 0);
    EXPECT_EQ(IsBaseImageLayerInitialised(), 0);

    // A failed image start fails the layer's start.
    g_MediaServices.InitBaseImageSystem = [] { return -1; };
    EXPECT_EQ(StartMediaLibrary(), -1);
    EndMediaLibrary();
    g_MediaServices = saved;
}
