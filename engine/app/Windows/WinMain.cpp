// The program entry of Zevud.exe: the main function, then the orderly end.
#include "app/Windows/GameMain.h"

#ifdef ZV_PROGRAM_TEST_SETTINGS
#include "MdSoundSystemCall.h"
#include "app/ProgramTestSettings.h"

namespace {

// A build for the program tests (ZV_PROGRAM_TEST_SETTINGS) takes the bound on the system's sound
// decoding from the environment, so that a test lengthens it and only a hang reaches it; without
// the variable, or with a value outside the range that app/ProgramTestSettings.h takes, the
// program keeps its own.
void TakeTestSettings() {
    wchar_t text[16] = {};
    const DWORD units =
        GetEnvironmentVariableW(reinterpret_cast<const wchar_t *>(kTestSoundSystemCallBoundVariable), text, 16);
    if (units == 0 || units >= 16) return;
    const int ms = TestSoundSystemCallBoundMs(std::u16string_view(reinterpret_cast<const char16_t *>(text), units));
    if (ms > 0) SetSoundSystemCallBound(ms);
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
