// The native build's input has no devices: tests set the key state, the mouse and the cursor here.
#pragma once

int SetHeadlessKeyState(int dikCode, int down);
int SetHeadlessMouseButtons(int buttons);
int AddHeadlessWheelDelta(int delta);
int SetHeadlessCursorPosition(int x, int y);
