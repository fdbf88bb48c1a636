// Text layouts: the classified font sizes by data version, pixel scale and platform family; the
// typing per frame and its cap by a speed block; waits that hold the typing; the fully-shown test
// that lags one frame; colours out of the table; the line metrics in game and screen pixels.
#include "scene/TextLayout.h"

#include "data/Database.h"

#include "GameWriter.h"
#include "MdGfx.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Pins down text layout without a renderer: a free function turns a requested font size into the
// one used, and a layout object is steered through its public fields. The typing tests set the
// text, call Restart, then call Advance once a frame and read the progress back, so Restart comes
// before the first Advance and again after a new text. The colour test fills the layout's table
// from a small database, and the metrics test records pen positions line by line.
TEST(TextLayoutTest, SizesAreClassifiedByVersionScaleAndPlatform) {
    // Some rows differ in a single input: 200 is held to 128 at scale 1 but to 64 at scale 2, and
    // 3 becomes 4 for version 300 but 7 for version 219.
    struct Row {
        int size, version, scale, platform, expected;
    } rows[] = {
        {24, 300, 1, 2, 24},  {200, 300, 1, 2, 128}, {3, 300, 1, 2, 4},   {3, 219, 1, 2, 7},   {200, 300, 2, 2, 64},
        {26, 300, 1, 2, 26},  {26, 300, 1, 1, 25},   {5, 300, 2, 2, 5},   {5, 300, 2, 1, 6},   {11, 300, 1, 1, 9},
        {100, 219, 2, 2, 64}, {1, 300, 2, 2, 2},     {-40, 300, 1, 2, 4}, {90, 219, 3, 2, 42}, {13, 300, 2, 0, 12},
    };
    for (const Row &r : rows)
        EXPECT_EQ(ClassifyFontSize(r.size, r.version, r.scale, r.platform), r.expected)
            << r.size << " v" << r.version << " P" << r.scale << " id" << r.platform;
}

TEST(TextLayoutTest, TypingRevealsUnitsPerFrameUpToASpeedBlock) {
    // The block starts at byte 10. A speed of 1000000 is lowered so that one frame reaches unit
    // 11: 11 x 30 = 330 at step 1, half of it at step 2. Step 400 would give 0.825, which is held
    // to 1, hence 400 / 30 units in that frame.
    const std::string speedAt10 = "0123456789" + std::string(kTypingSpeedBlock, sizeof kTypingSpeedBlock) + "NNN\x01";
    struct Row {
        std::string text;
        double speed;
        int tickStep;
        double afterOneFrame, speedAfterRestart;
    } rows[] = {
        {"plain text", 240.0, 1, 8.0, 240.0},
        {"plain text", 240.0, 2, 16.0, 240.0},
        {speedAt10, 1000000.0, 1, 11.0, 330.0},  // the first frame reaches the block
        {speedAt10, 1000000.0, 2, 11.0, 165.0},
        {speedAt10, 240.0, 1, 8.0, 240.0},  // a slower speed stays
        {speedAt10, 240.0, 400, 400.0 / 30, 1.0},  // never below 1
    };
    for (const Row &r : rows) {
        TextLayout layout;
        layout.SourceText = r.text;
        layout.TypingSpeed = r.speed;
        layout.Restart(r.tickStep);
        EXPECT_DOUBLE_EQ(layout.TypingSpeed, r.speedAfterRestart) << r.text << " S" << r.tickStep;
        layout.Advance(r.tickStep);
        EXPECT_DOUBLE_EQ(layout.TypingProgress, r.afterOneFrame) << r.text << " S" << r.tickStep;
        EXPECT_DOUBLE_EQ(layout.PreviousProgress, 0.0);
    }
}

TEST(TextLayoutTest, WaitsHoldTheTypingAndInstantTextsAreShownAtOnce) {
    TextLayout layout;
    // Sixteen letters at 8 units a frame need two frames that are not held: here the third and the
    // fifth Advance.
    layout.SourceText = "abcdefghijklmnop";
    layout.Restart(1);
    layout.WaitTicks = 2;
    layout.Advance(1);
    layout.Advance(1);
    EXPECT_EQ(layout.TypingProgress, 0.0);
    layout.Advance(1);  // the wait has run out
    EXPECT_EQ(layout.TypingProgress, 8.0);
    layout.KeyWaitPaused = 1;
    layout.Advance(1);
    EXPECT_EQ(layout.TypingProgress, 8.0);
    layout.KeyWaitPaused = 0;
    layout.Advance(1);
    EXPECT_TRUE(layout.IsTypingDone());
    // Done this frame, but the text was not complete before it.
    EXPECT_FALSE(layout.IsTextFullyShown(1));
    layout.Advance(1);
    EXPECT_TRUE(layout.IsTextFullyShown(1));

    // With Instant set, Restart alone completes the typing, takes over the new source text and
    // clears the pending key pause.
    layout.Instant = 1;
    layout.SourceText = "a new text";
    layout.KeyWaitPaused = 1;
    layout.Restart(1);
    EXPECT_TRUE(layout.IsTypingDone());
    EXPECT_EQ(layout.KeyWaitPaused, 0);
    EXPECT_EQ(layout.LaidOutText, "a new text");
    for (int i = 0; i < 1000; ++i) layout.Advance(1000);
    EXPECT_LE(layout.TypingProgress, kMaxTypingProgress);
}

TEST(TextLayoutTest, ColoursComeFromTheColourRowsAndOutOfTheTableAreBlack) {
    Database system;
    // The colours are read from type 12, so thirteen types are added to reach that index; it gets
    // two rows, one for each expected colour.
    for (int t = 0; t < 13; ++t) zvtools::AddDatabaseType(system, "T" + std::to_string(t), {{"r"}, {"g"}, {"b"}}, t == 12 ? 2 : 1);
    for (int field = 0; field < 3; ++field) system.SetDatabaseInt(12, 0, field, field == 0 ? 255 : 0);
    // The -7 in red and blue comes out as 0 in the packed colour.
    for (int field = 0; field < 3; ++field) system.SetDatabaseInt(12, 1, field, field == 1 ? 255 : -7);
    TextLayout layout;
    layout.RebuildColours(system);
    EXPECT_EQ(layout.ColoursDirty, 0);
    ASSERT_EQ(layout.Colours,
              (std::vector<int32_t>{int32_t(PackScreenColor(255, 0, 0)), int32_t(PackScreenColor(0, 255, 0))}));
    const int32_t black = int32_t(PackScreenColor(0, 0, 0));
    struct Row {
        int index;
        int32_t colour;
    } rows[] = {{-1, black}, {0, layout.Colours[0]}, {1, layout.Colours[1]}, {2, black}, {13, black}};
    for (const Row &r : rows) EXPECT_EQ(layout.ColourOf(r.index), r.colour) << r.index;
}

TEST(TextLayoutTest, LineMetricsKeepTheWidestPenInGameAndScreenPixels) {
    TextLayout layout;
    layout.PixelFactor = 4;  // two screen pixels a game pixel
    struct Step {
        int line, penX, penY, height;
    } steps[] = {{0, 40, 0, 24}, {0, 30, 0, 28}, {2, 100, 120, 20}};
    for (const Step &s : steps) {
        layout.LineIndex = s.line;
        layout.PenX = s.penX;
        layout.PenY = s.penY;
        layout.RecordLineMetrics(s.height);
    }
    EXPECT_EQ(layout.LineWidths, (std::vector<int32_t>{20, 0, 50}));
    EXPECT_EQ(layout.LinePixelWidths, (std::vector<int32_t>{40, 0, 100}));
    EXPECT_EQ(layout.LineTops, (std::vector<int32_t>{0, 0, 60}));
    EXPECT_EQ(layout.LineHeights, (std::vector<int32_t>{28, 0, 20}));
    EXPECT_EQ(layout.MaxLineWidth, 50);
    EXPECT_EQ(layout.MaxLinePixelWidth, 100);
}

}  // namespace
