#include "app/SubsystemSteps.h"

#include "app/ErrorReporter.h"
#include "app/FrameLoop.h"
#include "app/GameIni.h"
#include "app/InputPolling.h"
#include "data/SceneControl.h"
#include "data/ScreenState.h"
#include "data/SystemValues.h"
#include "interpreter/CommonEventCompiler.h"
#include "interpreter/CommonEventRunner.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/InputCommands.h"

#include "MdFont.h"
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
    s.compileCommonEvents = CompileCommonEvents;
    // The common-event runners run after the main interpreter. Until the map state (Map I) holds
    // them, a map load builds them when there are none and the title's new game objects clear them.
    s.runCommonEventRunners = RunCommonEventRunners;
    s.loadMap = [](int) { CreateCommonEventRunners(); };
    s.replaceGameObjects = ClearCommonEventRunners;
    // The main interpreter's and the runners' text entries; the map events' join them when Map I
    // builds them.
    s.drawTextEntries = [] {
        DrawInterpreterKeyInput(GetMainInterpreter());
        DrawCommonEventRunners();
    };
    // The error panel's font and text, with the default font of the media layer.
    s.setDefaultFont = [](const char *face, int size, int fontType, int thickness) {
        SetDefaultFontFace(face, -1);
        SetDefaultFontSize(size);
        SetDefaultFontType(fontType);
        SetDefaultFontThickness(thickness);
    };
    s.measureDefaultFontText = [](const char *text, int byteLength) {
        return MeasureStringWidthDefaultFont(text, byteLength, 0);
    };
    s.drawDefaultFontText = [](int x, int y, const char *text, unsigned color) {
        DrawStringDefaultFont(x, y, text, color, 0);
    };
    s.setDefaultFontSize = [](int size) { SetDefaultFontSize(size); };
    return s;
}

}  // namespace

SubsystemSteps g_SubsystemSteps = MakeSubsystemSteps();
