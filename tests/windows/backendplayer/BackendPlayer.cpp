// ZevudBackends.exe: the program with its hardware back ends switched on, for the tests that hold the
// renderers to one picture (windows/ConformanceProgramTest.cpp). It is Zevud.exe's engine and start-up
// unchanged; only its entry installs the Direct3D 11 and Direct3D 9 back-end tables first, which the
// shipping program does not do yet. "Game.ini" then picks the renderer as it does for the program:
// "SoftModeFlag=1" the software renderer, "Old_DirectX_Use=1" Direct3D 9, otherwise Direct3D 11.
#include "app/Windows/GameMain.h"

#include "MdGfxD3D11.h"
#include "MdGfxD3D9.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previousInstance, PWSTR commandLine, int showCommand) {
    EnableDirect3D11BackendForTests(1);
    EnableDirect3D9BackendForTests(1);
    const int result = RunGame(instance, previousInstance, commandLine, showCommand);
    ShutdownGame(result == 0 ? kExitNormal : kExitRefused);
}
