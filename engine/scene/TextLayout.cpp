// Text layouts (see TextLayout.h).
#include "scene/TextLayout.h"

#include "data/Database.h"
#include "data/GameSettings.h"
#include "data/GameStateSetup.h"
#include "data/SceneControl.h"
#include "data/ScreenState.h"
#include "interpreter/InterpreterLinks.h"

#include "MdFont.h"
#include "MdGfx.h"

#include <algorithm>
#include <cmath>

namespace {

// The platform id of the NT family; below it sizes are substituted.
constexpr int kNtPlatform = 2;

// One pass with the first match returned, so a substituted size is not looked up again.
int Substituted(int s, const std::initializer_list<std::pair<int, int>> &table) {
    for (const auto &[from, to] : table)
        if (s == from) return to;
    return s;
}

int64_t Truncated(double v) { return static_cast<int64_t>(v); }

}  // namespace

TextLayout::TextLayout() {
    SetDefaultFontType(kTextLayoutDefaultFontType);
    SetDefaultFontThickness(kTextLayoutDefaultFontThickness);
}

int CurrentTickStep() {
    const InterpreterLinks &links = GetInterpreterLinks();
    const int s = links.tickStep ? links.tickStep() : 1;
    // A step below 1 counts as 1, so typing and timed waits still move on each frame.
    return s >= 1 ? s : 1;
}

int32_t ClassifyFontSize(int size, int dataVersion, int pixelScale, int platformId) {
    const bool older = platformId < kNtPlatform;
    if (pixelScale >= 2) {
        int s = dataVersion < 220 ? std::min(size, 80) : size;
        s = std::max(s, 2);
        if (older) s = Substituted(s, {{4, 3}, {5, 6}, {9, 8}, {11, 10}, {13, 12}});
        // Keeps size times scale within 128 screen pixels: a requested 100 becomes 64 at scale 2
        // and 42 at scale 3.
        return std::min(s, 128 / pixelScale);
    }
    int s = dataVersion < 220 ? std::min(size, 128) : size;
    s = std::max(s, dataVersion < 220 ? 7 : 4);
    // Runs after the lower bound: with data version 200 a requested 5 has already become 7 and
    // stays so, while 11 becomes 9.
    if (older) s = Substituted(s, {{8, 7}, {10, 9}, {11, 9}, {13, 12}, {18, 17}, {22, 21}, {26, 25}});
    return std::min(s, 128);
}

int32_t TextLayout::ClassifySize(int size) {
    return ClassifyFontSize(size, GetGameSettings().VersionNumber(), GetGameStateSetup().scale,
                            GetSceneControl().systemPlatformId);
}

int32_t TextLayout::FontThickness() { return GetScreenState().fontWeight; }

void TextLayout::Restart(int tickStep) {
    LaidOutText = SourceText;
    LineWidths.clear();
    LineTops.clear();
    LineHeights.clear();
    MaxLineWidth = MaxLinePixelWidth = 0;
    if (Instant) {
        TypingProgress = kInstantProgress;
    } else {
        PreviousProgress = TypingProgress = 0;
    }
    VisibleText = SourceText;
    WaitPosition = WaitTicks = KeyWaitPosition = HiddenBytes = 0;
    KeyWaitPaused = AutoClose = 0;
    // The block is an array without a closing NUL, so its length must be given.
    const size_t b = VisibleText.find(std::string(kTypingSpeedBlock, sizeof kTypingSpeedBlock));
    if (b != std::string::npos) {
        const double s = tickStep >= 1 ? tickStep : 1;
        // Solves Advance's step for the speed that gains b + 1 units in one frame: a block at byte
        // 9 with step 2 caps the speed at 150, and 150 * 2 / 30 is 10 units. The floor of 1 keeps
        // the text moving.
        TypingSpeed = std::max(1.0, std::min(TypingSpeed, double(b + 1) * 30.0 / s));
    }
}

void TextLayout::Advance(int tickStep) {
    PreviousProgress = TypingProgress;
    // Tested before the countdown below, so the frame that uses up a wait still types nothing: a
    // wait of 3 at step 2 goes to 1, then -1, and typing resumes on the third frame.
    if (!KeyWaitPaused && WaitTicks <= 0)
        TypingProgress = std::min(kMaxTypingProgress, TypingProgress + double(tickStep) * TypingSpeed / 30.0);
    if (WaitTicks >= 1) WaitTicks -= tickStep;
}

void TextLayout::Advance() { Advance(CurrentTickStep()); }

bool TextLayout::IsTypingDone() const {
    return Truncated(TypingProgress) + HiddenBytes >= int64_t(VisibleText.size());
}

bool TextLayout::IsTextFullyShown(int tickStep) const {
    // Takes back one frame's gain; the added 1 makes up for the fraction lost in truncation. At
    // speed 240 and step 2 a frame gains 16, so 10 bytes with nothing hidden give 1 at progress 16
    // (false) and 17 at 32 (true).
    const double shown = double(Truncated(TypingProgress) + HiddenBytes) - double(tickStep) * TypingSpeed / 30.0 + 1.0;
    return shown >= double(VisibleText.size());
}

void TextLayout::RebuildColours(const Database &system) {
    constexpr int kColourType = 12;
    ColoursDirty = 0;
    // A negative count becomes 0, which leaves the table empty and makes ColourOf answer black.
    const int rows = std::max(0, system.GetDatabaseDataCount(kColourType));
    Colours.resize(size_t(rows));
    for (int row = 0; row < rows; ++row) {
        int channel[3];
        for (int field = 0; field < 3; ++field)
            channel[field] = std::max(0, int(system.GetDatabaseInt(kColourType, row, field)));
        Colours[size_t(row)] = int32_t(PackScreenColor(channel[0], channel[1], channel[2]));
    }
}

int32_t TextLayout::ColourOf(int index) const {
    if (index < 0 || size_t(index) >= Colours.size()) return int32_t(PackScreenColor(0, 0, 0));
    return Colours[size_t(index)];
}

void TextLayout::RecordLineMetrics(int height) {
    const size_t line = LineIndex >= 0 ? size_t(LineIndex) : 0;
    // The four lists grow separately but all reach this line, with zeros for lines skipped, so the
    // indexing below stays in range.
    for (std::vector<int32_t> *v : {&LineWidths, &LineTops, &LineHeights, &LinePixelWidths})
        if (v->size() < line + 1) v->resize(line + 1, 0);
    const int factor = PixelFactor >= 1 ? PixelFactor : 1;
    // The factor is twice the scale, hence the doubling: pen 300 at factor 4 is 150 game pixels.
    // 64 bits keep the product from overflowing.
    const int32_t w = int32_t(int64_t(PenX) * 2 / factor);
    // Widths only grow, so a pen moved back left does not shrink the line; top and height below
    // are overwritten, and the last call for a line decides them.
    if (LineWidths[line] < w) {
        LineWidths[line] = w;
        LinePixelWidths[line] = PenX;
        MaxLineWidth = std::max(MaxLineWidth, LineWidths[line]);
        MaxLinePixelWidth = std::max(MaxLinePixelWidth, LinePixelWidths[line]);
    }
    LineTops[line] = int32_t(int64_t(PenY) * 2 / factor);
    LineHeights[line] = height;
}
