// The tunes of the wave writer (tools/lib/WaveWriter.h, MakeTuneSignal): the demo game's BGM and
// sound effect are made from them.
#include "WaveWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Upward zero crossings of channel `channel` in frames [from, to).
int Crossings(const std::vector<float> &s, int channels, int channel, size_t from, size_t to) {
    int n = 0;
    for (size_t i = from + 1; i < to; ++i)
        if (s[(i - 1) * channels + channel] < 0 && s[i * channels + channel] >= 0) ++n;
    return n;
}

}  // namespace

// At 120 quarter notes a minute a sixteenth is 1/8 s: "A4:8" is a second of 440 Hz and "R:8" a second
// of silence; two voices are mixed into every channel and the tune lasts as long as its longest voice.
TEST(WaveTune, NotesHaveTheirPitchLengthAndVoices) {
    std::string error;
    const std::vector<float> tune = zvtools::MakeTuneSignal(2, 8000, "A4:8 R:8 | A5:4", 120, 0.3, error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(tune.size(), 2u * 16000);
    // The first half second holds both voices; from then on the first alone, then silence.
    EXPECT_NEAR(Crossings(tune, 2, 0, 4000, 8000), 220, 2);
    EXPECT_NEAR(Crossings(tune, 2, 1, 4000, 8000), 220, 2);
    EXPECT_GT(Crossings(tune, 2, 0, 0, 4000), 220);
    for (size_t i = 8000; i < 16000; ++i) ASSERT_EQ(tune[i * 2], 0.0f) << i;
    for (float v : tune) {
        ASSERT_LE(v, 1.0f);
        ASSERT_GE(v, -1.0f);
    }
    EXPECT_NEAR(Crossings(zvtools::MakeTuneSignal(1, 8000, "C#5:8", 120, 0.3, error), 1, 0, 0, 8000), 554, 2);
    EXPECT_NEAR(Crossings(zvtools::MakeTuneSignal(1, 8000, "Bb3:8", 120, 0.3, error), 1, 0, 0, 8000), 233, 2);
}

TEST(WaveTune, RefusesWhatIsNoNote) {
    for (const char *notes : {"H4:4", "A4", "A4:0", "A:4", "A44:4", "A4:x", "", "|"}) {
        std::string error;
        EXPECT_TRUE(zvtools::MakeTuneSignal(1, 8000, notes, 120, 0.3, error).empty()) << notes;
        EXPECT_NE(error, "") << notes;
    }
}
