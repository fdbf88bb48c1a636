// The scene control's services that need Win32: the client area's origin and ClipCursor.
#pragma once

void InstallWindowsSceneControlServices();
