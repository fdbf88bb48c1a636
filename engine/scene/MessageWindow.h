// The message window: it picks up the message command's pending text (SceneControl::messageText),
// types it out with the text renderer, shows the animated key-wait icon while the text waits for
// a key, and closes on the decide or cancel key (a left click in mouse mode 1), on "\^" once the
// text is shown, or on the close-message command; closing releases the waiting interpreter. A
// message that carries a choice stays on screen under the list and closes with it. It draws no
// frame: only the text and the wait icon (system database type 10, data 0: a vertical strip of
// frames, each shown for 5 updates).
#pragma once

#include "scene/TextLayout.h"
#include "scene/TextWindows.h"

#include <cstdint>

class MessageWindow {
public:
    MessageWindow(WindowGraphics &graphics, TextCanvas &canvas);
    ~MessageWindow();
    MessageWindow(const MessageWindow &) = delete;
    MessageWindow &operator=(const MessageWindow &) = delete;

    // (Re)loads the wait icon and closes what was shown without releasing a waiter.
    void LoadSkin();
    void Update(const WindowInput &input);
    void Draw();
    // Ends the message and releases the waiting interpreter.
    void Close();

    TextLayout MainText;
    uint8_t IsOpen = 0;
    uint8_t WaitIconVisible = 0;
    int32_t WaitIconHandle = -1;
    int32_t Placed = 0;
    int32_t TextTop = 0;           // screen pixels
    int32_t OpenDelay = 0;         // frames before the text is shown
    int32_t WaitIconCounter = 0;   // 0 .. WaitIconFrames * 5 - 1
    int32_t WaitIconFrames = 1;
    int32_t WaitIconWidth = 0, WaitIconHeight = 0;
    uint8_t WaitIconLoaded = 0;

    // Where the wait icon's current frame is drawn: its screen rectangle (x1, y1)-(x2, y2) and its
    // source row. False when no icon is drawn.
    struct IconPlacement {
        int x1, y1, x2, y2, sourceY, frameHeight;
        bool stretched;
    };
    bool WaitIconPlacement(IconPlacement *placement) const;

private:
    void Open();
    void Place();

    WindowGraphics &graphics_;
    TextCanvas &canvas_;
};

// Updates each frame for one wait-icon frame.
constexpr int kWaitIconUpdatesPerFrame = 5;
