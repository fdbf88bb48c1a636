// The program's main function and its end.
#pragma once

#include <windows.h>

// Reads the command line, finds the game, starts the media layer and runs the title passes and
// the main loop. 0 when the main loop ended, -1 after a start-up failure shown in a message box.
int RunGame(HINSTANCE instance, HINSTANCE previousInstance, const wchar_t *commandLine, int showCommand);

// Releases everything in order, writes "Game.ini" back and ends the process (exit code 0).
[[noreturn]] void ShutdownGame();

// The instance handle kept for the debug window and the hot keys.
HINSTANCE GetGameInstanceHandle();
