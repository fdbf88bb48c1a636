// The Win32 side of the device input that the layer's other Windows files use: the key state for
// the text entry, the hooked keys, and the handlers the input gives the main window.
#pragma once

// The key state as the last refresh left it (no refresh, no wait).
int IsKeyStateDown_Win(int dikCode);
// The flags that WM_USER + 111 and WM_USER + 112 set (which 0 or 1).
int GetHookedKeyState(int which);
// Installs the device input's window handlers (MdWindowWin.h): mouse buttons, wheel, touch, the
// hooked keys, device changes and the activation. The layer's start-up calls it before the window
// is made.
void InstallInputWindowHandlers();
