// The program's main function and its end.
#pragma once

#include <windows.h>

// The process's exit codes: the game ended normally, or the program refused to go on (a start-up
// refusal, data it cannot read, a file that fails its integrity check), after showing why.
constexpr int kExitNormal = 0;
constexpr int kExitRefused = 1;

// Reads the command line, finds the game, starts the media layer and runs the title passes and
// the main loop. 0 when the main loop ended, -1 after a start-up failure shown in a message box.
int RunGame(HINSTANCE instance, HINSTANCE previousInstance, const wchar_t *commandLine, int showCommand);

// Releases everything in order, writes "Game.ini" back and ends the process with `exitCode`.
[[noreturn]] void ShutdownGame(int exitCode);

// The instance handle kept for the debug window and the hot keys.
HINSTANCE GetGameInstanceHandle();
