// The program entry of Zevud.exe: the main function, then the orderly end.
#include "app/Windows/GameMain.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previousInstance, PWSTR commandLine, int showCommand) {
    RunGame(instance, previousInstance, commandLine, showCommand);
    ShutdownGame();
}
