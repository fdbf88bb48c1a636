// The program entry of Zevud.exe: the main function, then the orderly end.
#include "app/Windows/GameMain.h"

#ifdef ZV_PROGRAM_TEST_SETTINGS
#include "MdSoundSystemCall.h"

#include <cwchar>

namespace {

// A build for the program tests (ZV_PROGRAM_TEST_SETTINGS) takes the bound on the system's sound
// decoding from the environment, so that a test lengthens it and only a hang reaches it; without
// the variable, or with a value that is not a whole number above 0, the program keeps its own.
void TakeTestSettings() {
    wchar_t text[16] = {};
    const DWORD units = GetEnvironmentVariableW(L"ZEVUD_TEST_SOUND_SYSTEM_CALL_BOUND_MS", text, 16);
    if (units == 0 || units >= 16) return;
    wchar_t *end = nullptr;
    const long ms = std::wcstol(text, &end, 10);
    if (end != text && *end == L'\0' && ms > 0) SetSoundSystemCallBound(int(ms));
}

} // namespace
#endif

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previousInstance, PWSTR commandLine, int showCommand) {
#ifdef ZV_PROGRAM_TEST_SETTINGS
    TakeTestSettings();
#endif
    // A start-up refusal (RunGame's -1) ends the process with a non-zero code.
    const int result = RunGame(instance, previousInstance, commandLine, showCommand);
    ShutdownGame(result == 0 ? kExitNormal : kExitRefused);
}
