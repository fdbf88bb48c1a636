// The choice window: it picks up the choice command's pending list (SceneControl::choiceText, one
// choice a line), shows it over a nine-slice skin with an animated nine-slice cursor on the current
// choice, and lets the player move the cursor (empty choices are passed over), decide, cancel,
// press one of the two extra keys or use the mouse. Closing hands the chosen index plus 2 to the
// waiting interpreter; a list attached to a message opens once the message is fully shown, and the
// message closes with it. Window images: system database type 10, data 1 the skin (3 x 3), data 2
// the cursor (3 wide, 3 high per frame, field 1 the frame count).
#pragma once

#include "scene/TextLayout.h"
#include "scene/TextWindows.h"

#include <cstdint>
#include <vector>

class ChoiceWindow {
public:
    ChoiceWindow(WindowGraphics &graphics, TextCanvas &canvas);
    ~ChoiceWindow();
    ChoiceWindow(const ChoiceWindow &) = delete;
    ChoiceWindow &operator=(const ChoiceWindow &) = delete;

    void LoadImages();
    void ReleaseImages();
    void Update(const WindowInput &input);
    void Draw();
    // Ends the list and hands Current + 2 to the waiting interpreter.
    void Close();

    struct Rect {
        int left, top, right, bottom;  // game pixels
    };
    // The skin's rectangle and the cursor's on choice c (c must have line metrics).
    Rect SkinRect() const;
    Rect CursorRect(int c) const;

    TextLayout ListText;
    int32_t FadeIn = 0;
    uint8_t IsOpen = 0;
    std::vector<int32_t> SkinPieces;    // the whole skin, then its 9 pieces row by row
    std::vector<int32_t> CursorPieces;  // the whole cursor image, then 9 pieces per frame
    int32_t SkinPieceWidth = 0, CursorPieceWidth = 0, SkinPieceHeight = 0, CursorPieceHeight = 0;
    int32_t CursorFrames = 1;
    int32_t CursorCounter = 0;
    int32_t CursorHandle = -1;
    int32_t SkinAlpha = 0;
    int32_t PulsePhase = 0;
    int32_t CursorAlpha = 255;
    int32_t Current = 0;
    int32_t Visible = 0;
    int32_t WindowX = 0, WindowY = 0;   // game pixels
    int32_t TextWidth = 0, TextHeight = 0;
    int32_t OpenDelay = 0;
    uint8_t SkinLoaded = 0, CursorLoaded = 0;

private:
    void Open();
    void Place();
    // Steps from Current `step` (1 or -1) at most n times to a choice with a line.
    void StepToLine(int step, bool first);
    bool ChoiceHasLine(int c) const;
    void DrawNineSlice(const Rect &r, const int32_t *pieces, int w, int h);

    WindowGraphics &graphics_;
    TextCanvas &canvas_;
};

// The result of a list closed by the close-choice command when option bit 2 is set, and of the
// two extra keys (before the 2 the waiter receives on top).
constexpr int kChoiceClosedByRequest = 100;
constexpr int kChoiceSpecialKey1 = 98;
constexpr int kChoiceSpecialKey2 = 99;
// Most choices a list holds (the choice texts of the scene control).
constexpr int kMaxChoices = 10;
