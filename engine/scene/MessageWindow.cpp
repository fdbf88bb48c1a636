// The message window (see MessageWindow.h).
#include "scene/MessageWindow.h"

#include "data/GameSettings.h"
#include "data/GameStateSetup.h"
#include "data/SceneControl.h"
#include "data/ScreenState.h"
#include "scene/SceneLinks.h"

#include <algorithm>

namespace {

// The wait icon's row of the window images.
constexpr int kWaitIconData = 0;
// The open delay is the started message's snapshot of system value 10 from this data version.
constexpr int kMessageSnapshotVersion = 315;

bool SoftMode() {
    const SceneLinks &links = GetSceneLinks();
    // An unset link counts as soft mode off.
    return links.softModeFlag && links.softModeFlag() != 0;
}

}  // namespace

MessageWindow::MessageWindow(WindowGraphics &graphics, TextCanvas &canvas) : graphics_(graphics), canvas_(canvas) {
    LoadSkin();
}

MessageWindow::~MessageWindow() {
    if (WaitIconHandle != -1) graphics_.Release(WaitIconHandle);
}

void MessageWindow::LoadSkin() {
    // Runs on every reload as well, so the old image is released before its handle is overwritten.
    if (WaitIconHandle != -1) graphics_.Release(WaitIconHandle);
    WaitIconHandle = -1;
    IsOpen = WaitIconVisible = 0;
    Placed = TextTop = OpenDelay = 0;
    const WindowImageEntry icon = ReadWindowImageEntry(kWaitIconData);
    WaitIconFrames = icon.frames;
    WaitIconHandle = graphics_.LoadSplit(1, 1, nullptr, icon.name);
    WaitIconLoaded = WaitIconHandle != -1;
    // Colours worked out with the previous skin must not outlive it.
    MainText.InvalidateColours();
    WaitIconWidth = WaitIconHeight = 0;
    if (WaitIconLoaded) graphics_.Size(WaitIconHandle, &WaitIconWidth, &WaitIconHeight);
    WaitIconCounter = 0;
}

// One update: an opening delay blocks everything else, then an open window handles its typing, key
// waits and closing, and a closed one looks for a new text. The open branch always returns, so a
// window closed here takes its next text one update later at the earliest.
void MessageWindow::Update(const WindowInput &input) {
    SceneControl &control = GetSceneControl();
    const ScreenState &screen = GetScreenState();
    control.messageFullyShown = 0;
    // Holds the state from before this update, even if the window opens or closes further down.
    control.messageWasOpen = IsOpen;
    // The count runs through one whole animation, so dividing it by the updates per frame gives a
    // frame from 0 to WaitIconFrames - 1.
    WaitIconCounter = (WaitIconCounter + 1) % (WaitIconFrames * kWaitIconUpdatesPerFrame);
    if (OpenDelay > 0) {
        // Placed again when the delay ends, so position settings changed during the delay take
        // effect.
        if (--OpenDelay == 0) Place();
        return;
    }
    MainText.Advance();
    const bool click = screen.mouseInputForMessages == 1 && input.mouseLeft;
    const bool key = input.decide || input.cancel || click;
    if (IsOpen) {
        // A close request is passed over while a choice is attached; the window then waits for
        // attachedChoiceClosed.
        if (!control.choiceWithMessage && control.closeMessageRequest) {
            Close();
            return;
        }
        if (MainText.KeyWaitPaused) {
            WaitIconVisible = 1;
            // The key that ends a pause is used up by the return, so the same press cannot also
            // close the window.
            if (key) MainText.KeyWaitPaused = 0;
            return;
        }
        if (!MainText.IsTypingDone()) return;
        control.messageFullyShown = 1;
        WaitIconVisible = 1;
        if (control.choiceWithMessage) {
            // With a choice attached, the keys belong to the choice, so no wait icon is shown and
            // a key does not close the message.
            WaitIconVisible = 0;
            if (control.attachedChoiceClosed) Close();
            return;
        }
        if (key) Close();
        if (MainText.AutoClose) Close();
        return;
    }
    if (!control.messageText.empty()) {
        IsOpen = 1;
        control.windowByte = 1;
        control.messageShown = 1;
        Open();
        Place();
        Placed = 1;
    } else if (Placed) {
        Placed = 0;
        control.windowByte = 0;
    }
}

void MessageWindow::Open() {
    SceneControl &control = GetSceneControl();
    const ScreenState &screen = GetScreenState();
    MainText.TypingSpeed = double(float(screen.messageSpeed));
    if (!control.messageText.empty()) {
        // The old layout goes with the old source, so the new text is laid out from its beginning.
        MainText.LaidOutText.clear();
        MainText.SourceText = control.messageText;
    }
    // From version 315 the delay is the value ExecMessageCommand stored with the message; older
    // data reads the setting at the moment of opening.
    OpenDelay = GetGameSettings().VersionNumber() >= kMessageSnapshotVersion ? control.messageValue : screen.messageWait;
    RenderText(MainText, false, 0.0, 1.0, 1.0, canvas_, GameTextEnvironment());
}

void MessageWindow::Place() {
    const ScreenState &screen = GetScreenState();
    const GameStateSetup &setup = GetGameStateSetup();
    const int scale = WindowPixelScale();
    // -1 selects the default place, taken from the screen size and so not scaled: a 640 pixel wide
    // screen gives 640 / 2 / 20 = 16. Other values are game pixels and are multiplied.
    MainText.OriginX = float(screen.messageWindowX == -1 ? (setup.screenWidth / 2) / 20 : screen.messageWindowX * scale);
    // The default top on a 480 pixel high screen is 480 * 9.5 / 15 = 304.
    const int y = screen.messageWindowY == -1 ? int(setup.screenHeight * 9.5 / 15) : screen.messageWindowY * scale;
    TextTop = y;
    Placed = 1;
    MainText.OriginY = float(y);
}

void MessageWindow::Close() {
    SceneControl &control = GetSceneControl();
    WaitIconVisible = 0;
    MainText.SourceText.clear();
    IsOpen = 0;
    control.messageShown = 0;
    // The waiter is released before SetMessageWaiter empties its place; the other way round the
    // interpreter could no longer be reached and would stay waiting.
    if (control.messageWaiter.Get()) control.ReleaseMessageWaiter();
    control.closeMessageRequest = 0;
    // Update would open the same message again if this text stayed.
    control.messageText.clear();
    control.SetMessageWaiter(-1, nullptr);
    control.windowByte = 0;
    control.choiceWithMessage = 0;
    control.attachedChoiceClosed = 0;
}

bool MessageWindow::WaitIconPlacement(IconPlacement *p) const {
    if (!WaitIconLoaded || !WaitIconVisible || WaitIconHandle == -1) return false;
    const ScreenState &screen = GetScreenState();
    const GameStateSetup &setup = GetGameStateSetup();
    const int scale = WindowPixelScale();
    // The frames lie one below another: an image 128 high with 4 frames has frames of 32, and
    // frame 2 starts at row 64.
    const int fh = WaitIconHeight / WaitIconFrames;
    const int cx = screen.pauseCursorX;
    const int x = cx - WaitIconWidth / 2;
    // The width minus its half keeps odd widths whole: with cx 100 and width 33 the icon runs from
    // 84 to 117, then both ends are scaled.
    const int right = (cx + WaitIconWidth - WaitIconWidth / 2) * scale;
    p->sourceY = (WaitIconCounter / kWaitIconUpdatesPerFrame) * fh;
    p->frameHeight = fh;
    p->stretched = scale >= 2;
    if (screen.messageWindowY == -1) {
        const int top = int(setup.screenHeight * 14.2 / 15);
        p->x1 = scale >= 2 ? x * scale : x;
        p->y1 = top;
        p->x2 = scale >= 2 ? right : x + WaitIconWidth;
        // At height 960, scale 2, tile size 32 and a frame of 32, the top is 908 and the bottom
        // (32 + 454) * 2 = 972, twice the frame height.
        p->y2 = scale >= 2 ? (fh + int(14.2 * setup.tileSize)) * scale : top + fh;
    } else {
        const int y = std::max(0, std::min(int(setup.screenHeight * 14.5 / 15), screen.messageWindowY + screen.pauseCursorY));
        p->x1 = scale >= 2 ? x * scale : x;
        p->y1 = scale >= 2 ? y * scale : y;
        p->x2 = scale >= 2 ? right : x + WaitIconWidth;
        p->y2 = scale >= 2 ? WaitIconHeight * scale / WaitIconFrames + y * scale : y + fh;
    }
    return true;
}

void MessageWindow::Draw() {
    IconPlacement p;
    if (WaitIconPlacement(&p)) {
        if (SoftMode())
            graphics_.BlendMode(kWindowBlendAlpha, 254);
        else
            graphics_.BlendMode(kWindowBlendNone, 255);
        if (!p.stretched) {
            graphics_.DrawRegion(p.x1, p.y1, 0, p.sourceY, WaitIconWidth, p.frameHeight, WaitIconHandle);
        } else {
            // DrawStretched takes a whole graph, so the current frame is cut out for this one draw
            // and released right after it. A failed cut draws no icon.
            const int frame = graphics_.SubGraph(0, p.sourceY, WaitIconWidth, p.frameHeight, WaitIconHandle);
            if (frame != -1) {
                graphics_.DrawStretched(p.x1, p.y1, p.x2, p.y2, frame);
                graphics_.Release(frame);
            }
        }
    }
    // The text was prepared in Open but stays hidden until Update has counted the delay down. The
    // blend mode is set again because the icon may have changed it.
    if (OpenDelay <= 0) {
        graphics_.BlendMode(kWindowBlendNone, 255);
        RenderText(MainText, true, 0.0, 1.0, 1.0, canvas_, GameTextEnvironment());
    }
}
