// The program entry of Zevud.exe.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // The player's start-up sequence is not wired in yet: the program starts and ends cleanly.
    return 0;
}
