// The sound converters inside the media layer: with the sound services installed, the layer's
// start starts the converter system and its end ends it.
#include <gtest/gtest.h>

#include "MdSoundConvert.h"
#include "MdSoundServices.h"
#include "MdSystem.h"

TEST(SoundMediaLayer, TheLayerStartsAndEndsTheConverters) {
    InstallSoundServices();
    ASSERT_EQ(StartMediaLibrary(), 0);
    EXPECT_EQ(StartSoundConverters(), -1) << "the layer's start started them";
    EndMediaLibrary();
    EXPECT_EQ(EndSoundConverters(), -1) << "the layer's end ended them";
    EXPECT_EQ(StartSoundConverters(), 0);
    EXPECT_EQ(EndSoundConverters(), 0);
}
