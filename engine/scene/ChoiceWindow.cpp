// The choice window (see ChoiceWindow.h).
#include "scene/ChoiceWindow.h"

#include "data/GameSettings.h"
#include "data/GameStateSetup.h"
#include "data/SceneControl.h"
#include "data/ScreenState.h"
#include "sound/SoundManager.h"
#include "text/MessageCatalogue.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int kSkinData = 1, kCursorData = 2;
constexpr int kCursorUpdatesPerFrame = 5;
// PulsePhase climbs by 3 and wraps at 140, and the alpha is its distance from 70 plus 185. Phase 0
// gives 255 and phase 70 gives 185, so the sum stays within 185 to 255.
constexpr int kPulsePeriod = 140, kPulseStep = 3, kPulseMiddle = 70, kCursorAlphaLow = 185;
// Fading in from 0 takes four updates (64, 128, 192, then 255 by the clamp).
constexpr int kFadeInStep = 64, kFadeOutStep = 60;
constexpr int kListOpenDelay = 4;
// From this data version the list has its margins; before it the old geometry applies.
constexpr int kMarginVersion = 230;
constexpr int kOldSizeExtra = 26;
constexpr int kDirectionUp = 8, kDirectionDown = 2;
// The piece order of a nine-slice draw: corners before the edges they sit on.
constexpr int kNineSliceOrder[9] = {1, 3, 2, 4, 6, 5, 7, 9, 8};

void PlayChoiceSound(int which) {
    GetSoundManager().PlaySystemSe(GetScreenState().choiceSoundEffects[which]);
}
constexpr int kDecideSound = 0, kCursorSound = 1, kCancelSound = 2;

int DataVersion() { return GetGameSettings().VersionNumber(); }

// The old geometry's column of the tile size: 3, 2, 1 for 48, 40, 32, else 0.
int OldGeometryColumn(int tile) { return tile == 48 ? 3 : tile == 40 ? 2 : tile == 32 ? 1 : 0; }

}  // namespace

ChoiceWindow::ChoiceWindow(WindowGraphics &graphics, TextCanvas &canvas) : graphics_(graphics), canvas_(canvas) {
    ListText.ChoiceMode = 1;
    LoadImages();
}

ChoiceWindow::~ChoiceWindow() { ReleaseImages(); }

// The cursor handle normally sits in CursorPieces[0] too, so it is released on its own only when
// the list does not hold it; otherwise it would be released twice. Clearing the lists and flags
// lets LoadImages and the destructor both call this.
void ChoiceWindow::ReleaseImages() {
    if (CursorLoaded && CursorHandle != -1 && (CursorPieces.empty() || CursorPieces[0] != CursorHandle))
        graphics_.Release(CursorHandle);
    for (int32_t g : SkinPieces)
        if (g != -1) graphics_.Release(g);
    for (int32_t g : CursorPieces)
        if (g != -1) graphics_.Release(g);
    SkinPieces.clear();
    CursorPieces.clear();
    CursorHandle = -1;
    SkinLoaded = CursorLoaded = 0;
}

// Old images are released first, so a repeated call replaces the set. A failed skin does not stop
// the cursor from loading; each has its own loaded flag.
void ChoiceWindow::LoadImages() {
    ReleaseImages();
    const std::string skinName = ReadWindowImageEntry(kSkinData).name;
    const WindowImageEntry cursor = ReadWindowImageEntry(kCursorData);
    const std::string &cursorName = cursor.name;
    CursorFrames = cursor.frames;
    CursorCounter = 0;

    int width = 0, height = 0;
    const int skin = graphics_.LoadSplit(3, 3, &SkinPieces, skinName);
    SkinLoaded = skin != -1;
    SkinPieceWidth = SkinPieceHeight = 0;
    if (SkinLoaded && graphics_.Size(skin, &width, &height)) {
        SkinPieceWidth = width / 3;
        SkinPieceHeight = height / 3;
    }
    // When no pieces were cut, the single image is kept in the list so that ReleaseImages frees
    // it. Draw needs ten entries, so no frame is drawn from it.
    if (SkinLoaded && SkinPieces.empty()) SkinPieces.push_back(skin);

    // The cursor image stacks its animation frames vertically, each a block of 3 by 3 cells. Two
    // frames therefore mean 6 rows and 18 cells.
    CursorHandle = graphics_.LoadSplit(3, 3 * CursorFrames, &CursorPieces, cursorName);
    CursorLoaded = CursorHandle != -1;
    CursorPieceWidth = CursorPieceHeight = 0;
    if (!CursorLoaded) return;
    if (CursorPieces.empty()) CursorPieces.push_back(CursorHandle);
    if (graphics_.Size(CursorHandle, &width, &height)) {
        CursorPieceWidth = width / 3;
        CursorPieceHeight = height / (3 * CursorFrames);
    }
    // The integer division gives 0 when the image has fewer pixel rows than cell rows: a height of
    // 24 with 9 frames is 24 / 27 = 0. This is only reported; the cursor stays loaded.
    if (CursorPieceHeight == 0) {
        canvas_.Report(TranslateText("システムデータベース タイプ10「ウィンドウ画像」、データ2の"),
                       TranslateText("選択肢カーソル指定の「縦分割数」が[画像サイズ/3]を超えています！"),
                       TranslateText("「縦分割数」を減らしてください。一部環境でゲームが強制終了する可能性があります。"));
    }
}

// A laid-out height of 0 marks a choice that has no line on screen. The range test matters because
// the choice count and the number of laid-out lines can differ.
bool ChoiceWindow::ChoiceHasLine(int c) const {
    return c >= 0 && size_t(c) < ListText.LineHeights.size() && ListText.LineHeights[size_t(c)] != 0;
}

// Moves Current with wrap-around and passes over choices without a line. With first set, Current
// stays where it is if it already has one. Adding n before the second modulo keeps the result from
// going negative: with three choices, stepping up from 0 gives -1, then 2.
void ChoiceWindow::StepToLine(int step, bool first) {
    const int n = GetSceneControl().choiceCount;
    if (n <= 0) return;  // a list without choices has nowhere to step
    if (!first) Current = ((Current + step) % n + n) % n;
    // Limited to n steps, so a list in which no choice has a line still ends the loop.
    for (int i = 0; i < n && !ChoiceHasLine(Current); ++i) Current = ((Current + step) % n + n) % n;
}

// Runs once per frame: animation first, then the waits, then input for an open list or the opening
// of a new one. The pulse and frame counters advance before the early returns, so they keep moving
// while the list waits.
void ChoiceWindow::Update(const WindowInput &input) {
    SceneControl &control = GetSceneControl();
    const ScreenState &screen = GetScreenState();
    PulsePhase = (PulsePhase + kPulseStep) % kPulsePeriod;
    CursorAlpha = std::abs(PulsePhase - kPulseMiddle) + kCursorAlphaLow;
    CursorCounter = (CursorCounter + 1) % (CursorFrames * kCursorUpdatesPerFrame);
    // A list attached to a message waits until the message is fully shown, and a free one runs
    // only while that flag is clear. Until then the reported position is -1.
    if (control.choiceWithMessage != control.messageFullyShown) {
        control.choiceCursorPosition = -1;
        return;
    }
    // During the delay neither the text, the fade nor the input advances.
    if (OpenDelay > 0) {
        --OpenDelay;
        return;
    }
    ListText.Advance();
    if (Visible && FadeIn)
        SkinAlpha = std::min(255, SkinAlpha + kFadeInStep);
    else
        SkinAlpha = std::max(0, SkinAlpha - kFadeOutStep);

    if (IsOpen) {
        if (!ListText.IsTypingDone()) return;
        // Close hands Current to the waiter, so each caller must set Current before calling this.
        // A negative sound closes silently.
        auto closeWith = [&](int sound) {
            Close();
            if (sound >= 0) PlayChoiceSound(sound);
            control.choiceCursorPosition = Current;
        };
        // Option bit 4 makes a forced close return its own result code; without it the choice
        // under the cursor is the answer.
        if (control.closeChoiceRequest) {
            if (control.choiceOptions & 4) Current = kChoiceClosedByRequest;
            return closeWith(-1);
        }
        // Movement is handled before the decide key, so pressing both in one frame picks the
        // choice just moved to.
        if (input.direction == kDirectionUp || input.direction == kDirectionDown) {
            StepToLine(input.direction == kDirectionUp ? -1 : 1, false);
            PlayChoiceSound(kCursorSound);
        }
        if (input.decide) return closeWith(kDecideSound);
        if (control.choiceCancelIndex != -1 && input.cancel) {
            Current = control.choiceCancelIndex;
            return closeWith(kCancelSound);
        }
        if ((control.choiceOptions & 1) && input.special1) {
            Current = kChoiceSpecialKey1;
            return closeWith(kCancelSound);
        }
        if ((control.choiceOptions & 2) && input.special2) {
            Current = kChoiceSpecialKey2;
            return closeWith(kCancelSound);
        }
        if (screen.mouseInputForMessages == 1) {
            // CursorRect indexes both line lists unchecked, so the loop is bounded by both sizes
            // as well as by the choice count.
            const int lines = std::min<int>(control.choiceCount, int(ListText.LineTops.size()));
            for (int c = 0; c < lines && size_t(c) < ListText.LineHeights.size(); ++c) {
                const Rect r = CursorRect(c);
                if (input.mouseX > r.left && input.mouseX < r.right && input.mouseY > r.top && input.mouseY < r.bottom) {
                    Current = c;
                    break;
                }
            }
            if (input.mouseLeft) return closeWith(kDecideSound);
            if (control.choiceCancelIndex != -1 && input.mouseRight) {
                Current = control.choiceCancelIndex;
                return closeWith(kCancelSound);
            }
        }
        control.choiceCursorPosition = Current;
        return;
    }
    // Visible and the default delay are set before Open because Open may change both: an attached
    // list takes the message wait instead, and a list without lines closes itself. Place would
    // show the window again, so it runs only if the list is still open.
    if (!control.choiceText.empty()) {
        IsOpen = 1;
        control.windowByte = 1;
        Visible = 1;
        OpenDelay = kListOpenDelay;
        Open();
        if (IsOpen) Place();
        return;
    }
    if (Visible) {
        Visible = 0;
        control.windowByte = 0;
    }
    control.choiceCursorPosition = -1;
}

void ChoiceWindow::Open() {
    SceneControl &control = GetSceneControl();
    ScreenState &screen = GetScreenState();
    const int n = control.choiceCount;
    // The preset position is held within 0 to n - 1 and then reset, so it applies to one list
    // only. With no choices the result is 0.
    Current = std::max(0, std::min(screen.nextChoicePosition, n - 1));
    screen.nextChoicePosition = 0;
    if (control.choiceWithMessage) OpenDelay = screen.messageWait;
    if (!control.choiceText.empty()) {
        ListText.LaidOutText.clear();
        ListText.SourceText = control.choiceText;
    }
    // This pass does not draw; it lays out the text so the line tops, widths and heights below can
    // be read. Instant is forced on for it and then restored, so later drawing keeps its own
    // setting.
    const uint8_t instant = ListText.Instant;
    ListText.Instant = 1;
    RenderText(ListText, false, 0.0, 1.0, 1.0, canvas_, GameTextEnvironment());
    ListText.Instant = instant;

    bool anyLine = false;
    for (int32_t h : ListText.LineHeights) anyLine = anyLine || h != 0;
    // With nothing to choose, the list answers at once with the cancel index. An index of -1
    // reaches the waiter as 1.
    if (!anyLine) {
        Current = control.choiceCancelIndex;
        Close();
        control.choiceCursorPosition = Current;
        return;
    }
    StepToLine(1, true);
    TextWidth = 0;
    for (int32_t w : ListText.LineWidths) TextWidth = std::max(TextWidth, w);
    TextHeight = 0;
    if (!ListText.LineTops.empty() && !ListText.LineHeights.empty()) {
        // The height is the bottom of the last line: tops 0, 24, 48 with heights of 24 give 72.
        const size_t last = std::min(ListText.LineTops.size(), ListText.LineHeights.size()) - 1;
        TextHeight = ListText.LineTops[last] + ListText.LineHeights[last];
    }
    if (DataVersion() < kMarginVersion) {
        TextWidth += kOldSizeExtra;
        TextHeight += kOldSizeExtra;
    }
}

void ChoiceWindow::Place() {
    const ScreenState &screen = GetScreenState();
    const int scale = WindowPixelScale();
    const int tile = GetGameStateSetup().tileSize;
    // With 0 the skin stays at alpha 0 and is not drawn, while the cursor appears without waiting
    // for a fade.
    if (screen.choiceWindowShown == 0) {
        FadeIn = 0;
        SkinAlpha = 0;
    } else if (screen.choiceWindowShown == 1) {
        FadeIn = 1;
    }
    // X is the centre of the text in both cases: a tile size of 32 and a width of 100 give 320 -
    // 50 = 270. A given Y is the top edge, and only the default Y is centred.
    WindowX = (screen.choiceWindowX == -1 ? 10 * tile : screen.choiceWindowX) - TextWidth / 2;
    WindowY = screen.choiceWindowY == -1 ? 170 / scale - TextHeight / 2 : screen.choiceWindowY;
    if (DataVersion() >= kMarginVersion) {
        ListText.OriginX = float(WindowX * scale);
        ListText.OriginY = float((screen.choiceMarginY + WindowY) * scale);
    } else {
        // The old inset follows the tile size: 32 gives 12 + 2 = 14. Text origins are multiplied
        // by the scale here, while WindowX and WindowY stay unscaled.
        const int e2 = (4 * tile) / 10 + 2;
        ListText.OriginX = float((e2 + WindowX) * scale);
        ListText.OriginY = float((e2 + WindowY) * scale);
    }
    Visible = 1;
}

// The waiter gets Current + 2, so choice 0 arrives as 2; this must happen before the waiter is
// cleared. Emptying choiceText keeps the next Update from opening the same list again.
void ChoiceWindow::Close() {
    SceneControl &control = GetSceneControl();
    IsOpen = 0;
    ListText.SourceText.clear();
    Visible = 0;
    if (control.choiceWaiter.Get()) control.ReturnChoiceToWaiter(Current + 2);
    control.choiceText.clear();
    control.SetChoiceWaiter(-1, nullptr);
    control.windowByte = 0;
    control.closeChoiceRequest = 0;
    control.closeMessageRequest = 0;
    SkinAlpha = 0;
    control.attachedChoiceClosed = control.choiceWithMessage ? 1 : 0;
}

ChoiceWindow::Rect ChoiceWindow::SkinRect() const {
    const ScreenState &screen = GetScreenState();
    // The side margins lie outside WindowX, but the top margin lies below WindowY, where Place
    // starts the text. WindowY 50, margin 6 and text height 40 give a frame from 50 to 102.
    if (DataVersion() >= kMarginVersion)
        return {WindowX - screen.choiceMarginX, WindowY, WindowX + TextWidth + screen.choiceMarginX,
                WindowY + 2 * screen.choiceMarginY + TextHeight};
    const int m = OldGeometryColumn(GetGameStateSetup().tileSize);
    static constexpr int kRight[4] = {-8, 3, 13, 16};
    static constexpr int kBottomNew[4] = {-10, 2, 8, 12};
    static constexpr int kBottomOld[4] = {-10, 2, 2, 12};
    const int v = DataVersion();
    // The two tables differ only for a tile size of 40, where the bottom is extended by 8 instead
    // of 2.
    const int bottom = (v >= 228 ? kBottomNew : kBottomOld)[m];
    return {m == 0 ? WindowX - 1 : WindowX, WindowY, WindowX + TextWidth + kRight[m], WindowY + TextHeight + bottom};
}

// The index must be valid in both LineTops and LineHeights. The result is unscaled, as it serves
// both the mouse test and DrawNineSlice, which applies the scale itself.
ChoiceWindow::Rect ChoiceWindow::CursorRect(int c) const {
    const ScreenState &screen = GetScreenState();
    const int scale = WindowPixelScale();
    const int top = ListText.LineTops[size_t(c)], height = ListText.LineHeights[size_t(c)];
    if (DataVersion() >= kMarginVersion) {
        const int a = std::min(screen.choiceMarginX, 4) / scale, b = 3 / scale;
        return {WindowX - a, WindowY + screen.choiceMarginY + top - b, WindowX + TextWidth + a,
                WindowY + screen.choiceMarginY + top + height + b};
    }
    const int tile = GetGameStateSetup().tileSize;
    const int m = OldGeometryColumn(tile);
    // For a tile size of 32, e is 12 and the left edge is WindowX + 6 + 12 - 8, that is WindowX +
    // 10.
    const int e = (4 * tile) / 10;
    static constexpr int kLeft[4] = {-3, -8, -8, -13};
    static constexpr int kRight[4] = {-9, 3, 13, 21};
    return {WindowX + tile / 5 + e + kLeft[m], WindowY + top + e + (m == 0 ? 1 : 0),
            WindowX + TextWidth - e + kRight[m], WindowY + top + height + e + 3};
}

// Reads pieces[1] to pieces[9], row by row, and never pieces[0]. Corners keep the size w by h
// while edges and centre stretch: a box from 100 to 180 with w 16 has its middle column from 116
// to 164.
void ChoiceWindow::DrawNineSlice(const Rect &r, const int32_t *pieces, int w, int h) {
    const int s = WindowPixelScale();
    const Rect boxes[10] = {
        {0, 0, 0, 0},
        {r.left, r.top, r.left + w, r.top + h},
        {r.left + w, r.top, r.right - w, r.top + h},
        {r.right - w, r.top, r.right, r.top + h},
        {r.left, r.top + h, r.left + w, r.bottom - h},
        {r.left + w, r.top + h, r.right - w, r.bottom - h},
        {r.right - w, r.top + h, r.right, r.bottom - h},
        {r.left, r.bottom - h, r.left + w, r.bottom},
        {r.left + w, r.bottom - h, r.right - w, r.bottom},
        {r.right - w, r.bottom - h, r.right, r.bottom},
    };
    for (int piece : kNineSliceOrder) {
        const Rect &b = boxes[piece];
        graphics_.DrawStretched(b.left * s, b.top * s, b.right * s, b.bottom * s, pieces[piece]);
    }
}

void ChoiceWindow::Draw() {
    if (!Visible) return;
    const ScreenState &screen = GetScreenState();
    if (SkinAlpha != 0 && SkinLoaded && SkinPieces.size() >= 10) {
        graphics_.BlendMode(SkinAlpha == 255 ? kWindowBlendNone : kWindowBlendAlpha, SkinAlpha);
        DrawNineSlice(SkinRect(), SkinPieces.data(), SkinPieceWidth, SkinPieceHeight);
    }
    // With a fading skin the cursor waits until the skin is fully opaque.
    const bool cursorShown = (FadeIn == 0 || SkinAlpha == 255) && Current >= 0 && CursorLoaded;
    if (cursorShown && size_t(Current) < ListText.LineTops.size() && size_t(Current) < ListText.LineHeights.size()) {
        // The frame is clamped to the frames the image was cut into.
        const int frames = int((CursorPieces.size() - 1) / 9);
        // A counter of 7 selects frame 1. An image that was not cut has one entry, which gives 0
        // frames and k = -1, so no cursor is drawn.
        const int k = std::min(CursorCounter / kCursorUpdatesPerFrame, std::min(CursorFrames, frames) - 1);
        if (k >= 0) {
            graphics_.BlendMode(screen.choiceCursorDrawMode + 1, CursorAlpha);
            // Moving the pointer by 9 per frame keeps the 1 to 9 numbering: frame 1 uses entries
            // 10 to 18.
            DrawNineSlice(CursorRect(Current), CursorPieces.data() + 9 * k, CursorPieceWidth, CursorPieceHeight);
        }
    }
    // Resets the blend so the cursor's mode and alpha do not carry over to the text.
    graphics_.BlendMode(kWindowBlendNone, 255);
    if (OpenDelay <= 0) RenderText(ListText, true, 0.0, 1.0, 1.0, canvas_, GameTextEnvironment());
}
