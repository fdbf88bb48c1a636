// The program's side of the event interpreter (see InterpreterWiring.h).
#include "app/InterpreterWiring.h"

#include "app/FrameLoop.h"
#include "app/EnginePaths.h"
#include "app/InputPolling.h"
#include "app/StartupState.h"
#include "app/WindowTitle.h"
#include "interpreter/InterpreterLinks.h"
#include "sound/SoundManager.h"

#include "MdFont.h"

void InstallProgramInterpreterLinks(void (*shutdownGame)()) {
    InterpreterLinks &links = GetInterpreterLinks();
    links.tickStep = [] { return GetStartupState().tickStep; };
    links.nowMicroseconds = [] { return GetFrameClock().Microseconds(); };
    // While a frame runs, the newest entry of the update-time history is the frame's start.
    links.frameStartMicroseconds = [] { return static_cast<uint64_t>(GetFrameRateState().updateTimes[0]); };
    links.escapePressed = [] { return GetGameInputState().escapePressed != 0; };
    links.shutdownGame = shutdownGame;
    links.setTextEntryFontType = [](int fontType) { SetDefaultFontType(fontType); };
    links.pumpMessages = [] { GetFrameClock().Pump(); };
    links.waitMilliseconds = [](int milliseconds) { GetFrameClock().Wait(milliseconds); };
    links.showWindowTitle = ShowWindowTitleText;
    links.isSafeGamePath = [](const std::string &path) { return IsSafeGamePath(path, 1); };
    links.soundFileMilliseconds = SoundFileMilliseconds;
}
