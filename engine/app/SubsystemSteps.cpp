#include "app/SubsystemSteps.h"

#include "app/ErrorReporter.h"
#include "app/FrameLoop.h"
#include "app/GameIni.h"
#include "app/InputPolling.h"
#include "data/SceneControl.h"
#include "data/ScreenState.h"
#include "data/SystemValues.h"
#include "interpreter/EventInterpreter.h"

#include "MdWindow.h"

namespace {

SubsystemSteps MakeSubsystemSteps() {
    SubsystemSteps s = {};
    s.resetScreenState = [] {
        GetScreenState().ResetScreenState();
        SetFrameSkipLevel(g_GameIniSettings.frameSkip);
    };
    s.deleteErrorLog = [] { DeleteErrorLog(); };
    s.recreateTransitionCaptures = [] { GetSceneControl().RecreateTransitionCaptures(); };
    s.applyMouseCursorByte = [] { SetMouseCursorVisible(GetScreenState().mousePointerShown); };
    s.startSceneControl = [] { GetSceneControl().StartSceneControl(); };
    s.clearInputState = [] { ClearInputState(GetGameInputState()); };
    s.resetSystemValues = ResetWindowPositionValues;
    s.checkPadHat = [] { CheckPadHatAtStart(GetGameInputState()); };
    s.pollInput = [] { PollInput(GetGameInputState()); };
    s.resetMainInterpreter = [] { ResetInterpreter(GetMainInterpreter(), true); };
    return s;
}

}  // namespace

SubsystemSteps g_SubsystemSteps = MakeSubsystemSteps();
