#include "app/SubsystemSteps.h"

#include "app/Download.h"
#include "app/DownloadFiles.h"
#include "app/ErrorReporter.h"
#include "app/FrameLoop.h"
#include "app/GameIni.h"
#include "app/InputPolling.h"
#include "app/SoundSteps.h"
#include "data/GamePaths.h"
#include "data/SceneControl.h"
#include "data/ScreenState.h"
#include "data/SystemValues.h"
#include "interpreter/CommonEventCompiler.h"
#include "interpreter/CommonEventRunner.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/InputCommands.h"
#include "scene/MapState.h"

#include "MdFont.h"
#include "MdWindow.h"

namespace {

SubsystemSteps MakeSubsystemSteps() {
    SubsystemSteps s = {};
    s.resetScreenState = [] {
        GetScreenState().ResetScreenState();
        SetFrameSkipLevel(GetGameIniSettings().frameSkip);
    };
    s.deleteErrorLog = [] { DeleteErrorLog(); };
    // The download service: the downloads left pending in the game folder's "_NetDownloadData"
    // (where the download command puts a game's files for that folder), the frame's poll and the
    // abort at the end.
    s.removeDownloadFolder = [] { RemoveDownloadFolder(PathInGameFolder(std::string())); };
    s.pollDownload = PollDownload;
    s.abortDownload = AbortDownload;
    s.recreateTransitionCaptures = [] { GetSceneControl().RecreateTransitionCaptures(); };
    s.applyMouseCursorByte = [] { SetMouseCursorVisible(GetScreenState().mousePointerShown); };
    s.startSceneControl = [] { GetSceneControl().StartSceneControl(); };
    s.clearInputState = [] { ClearInputState(GetGameInputState()); };
    s.resetSystemValues = ResetWindowPositionValues;
    s.checkPadHat = [] { CheckPadHatAtStart(GetGameInputState()); };
    s.pollInput = [] { PollInput(GetGameInputState()); };
    s.resetMainInterpreter = [] { ResetInterpreter(GetMainInterpreter(), true); };
    s.compileCommonEvents = CompileCommonEvents;
    // The common-event runners run after the main interpreter; the map state builds, refreshes and
    // clears them.
    s.runCommonEventRunners = RunCommonEventRunners;
    // The main interpreter's text entry, the map events' and the runners'.
    s.drawTextEntries = [] {
        DrawInterpreterKeyInput(GetMainInterpreter());
        for (const Game_Event &e : GetMapState().events) e.DrawKeyInput();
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
    InstallSoundSteps(s);
    return s;
}

}  // namespace

SubsystemSteps g_SubsystemSteps = MakeSubsystemSteps();
