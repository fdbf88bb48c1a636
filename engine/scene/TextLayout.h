// A text layout: the state of one piece of displayed text (the message window's, the choice window's
// and each string picture's): the text, where it is drawn, how far it has been typed out, the font
// state at the pen, the line metrics a measuring pass leaves and the colour table. The owner sets
// the text and the origin; the text renderer lays the text out and draws or measures it (restarting
// the layout when the text changed, recording each line's metrics); Advance types it out once a
// frame.
//
// Units: a game pixel is a pixel of the game's logical screen, a screen pixel one of the drawn
// screen (PixelScale of them per game pixel). Font sizes are in game pixels, the pen in screen
// pixels. PixelFactor is twice the screen pixels per game pixel, so a size s is s * PixelFactor / 2
// screen pixels.
//
// Typing: a character of n bytes costs min(n, 2) typing units (the bytes beyond two count into
// HiddenBytes); code blocks are hidden whole and cost nothing. A character whose end position p
// satisfies p <= HiddenBytes + trunc(TypingProgress) is revealed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Database;

// The media layer's default font as every new text layout leaves it: anti-aliased (8x8 grey levels)
// at thickness 5.
constexpr int kTextLayoutDefaultFontType = 34, kTextLayoutDefaultFontThickness = 5;

struct TextLayout {
    std::string VisibleText;   // a copy of SourceText made at the restart
    std::string SourceText;    // the text the owner sets (control codes expanded into code blocks)
    std::string LaidOutText;   // SourceText of the last restart: a difference starts a new layout
    float OriginX = 0, OriginY = 0;  // top-left corner of the text, screen pixels
    int32_t PenX = 0, PenY = 0;      // pen relative to the origin, screen pixels
    int32_t LineIndex = 0;
    int32_t Position = 0;            // byte index of the next character of VisibleText
    int32_t ColourIndex = 0;
    int32_t FontSize = 24;           // game pixels, a classified size
    int32_t EdgeWidth = 0;           // 0..9
    double TypingSpeed = 240.0;      // typing units per 30 ticks
    double TypingProgress = 0;
    double PreviousProgress = 0;
    uint8_t Instant = 0;             // a restart reveals everything at once
    std::vector<int32_t> LineWidths;       // per line: widest pen x, game pixels
    std::vector<int32_t> LineTops;         // per line: pen y, game pixels
    std::vector<int32_t> LineHeights;      // per line: the largest size met, game pixels
    std::vector<int32_t> LinePixelWidths;  // per line: widest pen x, screen pixels
    int32_t FontSlot = 0;            // 0..3
    uint8_t ChoiceMode = 0;          // a choice list, one choice a line
    uint8_t KeyWaitPaused = 0;       // typing stopped at a key-wait code until the owner clears it
    uint8_t AutoClose = 0;           // the text asked its window to close once fully shown
    int32_t WaitPosition = 0;        // just after the last timed-wait code processed
    int32_t WaitTicks = 0;           // remaining ticks of a timed wait
    int32_t KeyWaitPosition = 0;     // the last key-wait code processed
    int32_t MaxLineWidth = 0;        // game pixels
    int32_t MaxLinePixelWidth = 0;   // screen pixels
    int32_t HiddenBytes = 0;         // bytes before Position that cost no typing
    int32_t PixelFactor = 1;         // set at the start of each render
    uint8_t ColoursDirty = 1;        // Colours are rebuilt before the next render
    int32_t EdgeColourIndex = -1;    // -1: black
    int32_t ShadowColourIndex = -1;  // -1: black
    std::vector<int32_t> Colours;    // packed screen colours, one per row of system database type 12
    int32_t NearestFilter = 0;       // after a nearest-filtered image the draw mode returns to 0

    // The defaults above. A new layout also makes the media layer's default font anti-aliased
    // (type 34, 8x8 grey levels) with thickness 5, which the engine's own default-font texts use.
    TextLayout();

    void InvalidateColours() { ColoursDirty = 1; }
    // Rebuilds Colours from a database's colour rows (type 12 of the system database: red, green
    // and blue in fields 0..2, a negative one counting as 0) and clears ColoursDirty.
    void RebuildColours(const Database &system);
    // Starts a new layout of SourceText (RenderText calls it when the text changed): typing from 0
    // (everything at once when Instant), waits and metrics cleared. A typing-speed block caps the
    // starting speed so the first frame reaches no further than that block. S: the tick step.
    void Restart(int tickStep);
    // The per-frame typing step (S the tick step; the no-argument form uses the game's).
    void Advance(int tickStep);
    void Advance();
    bool IsTypingDone() const;
    // The text was complete before this frame's Advance.
    bool IsTextFullyShown(int tickStep) const;
    // Entry `index` of Colours, black for an index out of range.
    int32_t ColourOf(int index) const;
    // The font thickness of every handle the text asks for (the screen state's font weight).
    static int32_t FontThickness();
    // The font size used for a requested size by the game's data version and pixel scale.
    static int32_t ClassifySize(int size);
    // During a measuring render: the metrics of line LineIndex with this height.
    void RecordLineMetrics(int height);
    // Measures the text with the game's canvas and values (scene/TextRenderer.h MeasureText): the
    // widest line and the bottom of the lowest, game pixels.
    void MeasureText(int &width, int &height);
};

// ClassifySize with every input given: data version, pixel scale and the system's platform id (2 the
// NT family; below it the older family, whose sizes are substituted).
int32_t ClassifyFontSize(int size, int dataVersion, int pixelScale, int platformId);

// The game's tick step (1/60-second ticks per frame).
int CurrentTickStep();

// The speed block: code 12 of the code blocks.
constexpr char kTypingSpeedBlock[] = {'\x01', '\x06', '\x0C'};
// Progress of an instant text, and the most a text can gain.
constexpr double kInstantProgress = 1000000.0;
constexpr double kMaxTypingProgress = 50000000.0;
