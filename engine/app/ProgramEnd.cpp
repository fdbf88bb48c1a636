// The program's orderly ends (see ProgramEnd.h).
#include "app/ProgramEnd.h"

#include "app/GameIni.h"
#include "app/StartupState.h"
#include "app/SubsystemSteps.h"
#include "interpreter/EventInterpreter.h"
#include "text/EngineText.h"

#include "MdArchive.h"
#include "MdFont.h"
#include "MdPlatform.h"
#include "MdPlatformFs.h"
#include "MdSystem.h"

#include <cstdlib>

namespace {

[[noreturn]] void ExitWithInterpreters(int code) {
    // The interpreters held by the global objects end with the process, after the media layer.
    DetachInterpretersAtExit();
    std::exit(code);
}

}  // namespace

ProgramEndSystem &GetProgramEndSystem() {
    static ProgramEndSystem system = {ResetAllFonts, EndMediaLibrary, PlatSleep, nullptr, nullptr, ExitWithInterpreters};
    return system;
}

void EndProgram(ProgramEndKind kind, int exitCode) {
    const ProgramEndSystem &system = GetProgramEndSystem();
    const StartupState &start = GetStartupState();
    const bool restart = kind != ProgramEndKind::kQuit;
    if (restart) RUN_SUBSYSTEM_STEP(flushPendingSaveWrites);
    RUN_SUBSYSTEM_STEP(destroyDebugWindow);
    RUN_SUBSYSTEM_STEP(abortDownload);
    for (const std::string &archive : PreloadedArchives()) ReleasePreloadedArchive(archive.c_str());
    RUN_SUBSYSTEM_STEP(releaseMediaResources);
    system.resetAllFonts();
    RUN_SUBSYSTEM_STEP(releaseGraphsAtEnd);
    if (start.midiUsable == 1) RUN_SUBSYSTEM_STEP(clearMidiList);
    if (kind == ProgramEndKind::kSpecialRestart) system.endMediaLibrary();
    // A start that stopped before reading "Game.ini" leaves the player's file as it was. The
    // FrameSkip written is the level in use (the title pass applies the file's value).
    if (start.gameIniRead) WriteGameIniFile(ExeFolderText() + "Game.ini", 0, GetGameIniSettings().frameSkip);
    system.waitMilliseconds(100);
    // The fonts were registered by names relative to the game folder.
    PlatSetCurrentFolder(Utf8ToWideString(ExeFolderText()).c_str());
    if (system.removeProcessFont)
        for (const std::u16string &font : RegisteredFontFiles()) system.removeProcessFont(font);
    if (kind != ProgramEndKind::kSpecialRestart) system.endMediaLibrary();
    if (restart) exitCode = system.startProgramAgain && system.startProgramAgain(CommandLineText()) ? 0 : 1;
    system.exitProcess(exitCode);
    std::abort();  // exitProcess does not return
}
