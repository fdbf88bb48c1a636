// The scene control's cursor confinement under Win32 (see data/SceneControl.h).
#include "app/Windows/SceneControlWin.h"

#include "data/SceneControl.h"

#include "MdWindow.h"

#include <windows.h>

namespace {

bool ClientOrigin(int *x, int *y) {
    HWND window = static_cast<HWND>(QueryMainWindowHandle());
    POINT origin = {0, 0};
    // Client point (0, 0) is turned into screen coordinates in place; without a window, or on
    // failure, `x` and `y` stay untouched.
    if (!window || !ClientToScreen(window, &origin)) return false;
    *x = origin.x;
    *y = origin.y;
    return true;
}

// `rect` holds left, top, right and bottom in screen coordinates, as ClipCursor takes them; null
// sets the cursor free.
void ConfineCursor(const int *rect) {
    if (!rect) {
        ClipCursor(nullptr);
        return;
    }
    const RECT r = {rect[0], rect[1], rect[2], rect[3]};
    ClipCursor(&r);
}

}  // namespace

void InstallWindowsSceneControlServices() {
    SceneControlServices &services = GetSceneControlServices();
    services.clientOrigin = ClientOrigin;
    services.confineCursor = ConfineCursor;
}
