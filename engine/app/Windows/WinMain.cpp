// The program entry of Zevud.exe: the main function, then the orderly end.
#include "app/Windows/GameMain.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previousInstance, PWSTR commandLine, int showCommand) {
    // A start-up refusal (RunGame's -1) ends the process with a non-zero code.
    const int result = RunGame(instance, previousInstance, commandLine, showCommand);
    ShutdownGame(result == 0 ? kExitNormal : kExitRefused);
}
