// The program's main function and its end: the start-up sequence up to the first title pass, and
// the shutdown (its steps, in order, are app/ProgramEnd.cpp). The title passes and the main loop
// are app/TitlePass.cpp; steps of subsystems the player does not have yet are app/SubsystemSteps.h.
#include "app/Windows/GameMain.h"

#include "app/Clipboard.h"
#include "app/DebugHotKeys.h"
#include "app/DebugViews.h"
#include "app/DebugWindow.h"
#include "app/EnginePaths.h"
#include "text/EngineText.h"
#include "app/FileCommands.h"
#include "app/FrameLoop.h"
#include "app/GameIni.h"
#include "app/GameVariableHost.h"
#include "app/InterpreterWiring.h"
#include "app/MapSceneWiring.h"
#include "app/GameScene.h"
#include "app/GlobalObjects.h"
#include "app/GraphicsSteps.h"
#include "app/MediaFrameClock.h"
#include "app/ProgramEnd.h"
#include "app/ProgramServices.h"
#include "app/SaveWiring.h"
#include "app/SceneSteps.h"
#include "app/StartupDataLocation.h"
#include "app/StartupDecisions.h"
#include "app/StartupState.h"
#include "app/SubsystemSteps.h"
#include "app/TextSceneWiring.h"
#include "app/TitlePass.h"
#include "app/WindowTitle.h"
#include "app/Windows/DebugWindowWin.h"
#include "app/Windows/FileCommandsWin.h"
#include "app/Windows/ProgramEndWin.h"
#include "app/Windows/SceneControlWin.h"
#include "app/Windows/WinInetTransportWin.h"
#include "data/DataServices.h"
#include "data/Database.h"
#include "data/GameStateSetup.h"
#include "data/GameSettings.h"
#include "interpreter/EventInterpreter.h"
#include "scene/PictureCommands.h"
#include "sound/MidiPlayerDll.h"
#include "text/MessageCatalogue.h"

#include "MdChar.h"
#include "MdFile.h"
#include "MdGfxServices.h"
#include "MdInput.h"
#include "MdLive2D.h"
#include "MdLog.h"
#include "MdModel.h"
#include "MdMovie.h"
#include "MdPlatformFs.h"
#include "MdSoundServices.h"
#include "MdSystem.h"
#include "MdFont.h"
#include "MdWindow.h"
#include "MdArchive.h"

#include <cstdlib>
#include <cstring>

namespace {

// Null until RunGame stores the program's instance; GetGameInstanceHandle hands it out.
HINSTANCE g_instance = nullptr;
HWND g_mainWindow = nullptr;

// Copies unit by unit: wchar_t and char16_t are both 16 bits wide on Windows, so surrogate pairs
// come through unchanged.
std::wstring Wide(const std::string &utf8) {
    const std::u16string w = Utf8ToWideString(utf8);
    return std::wstring(w.begin(), w.end());
}

// The converted strings are temporaries that live until the modal call returns. The result is the
// identifier of the button pressed.
int ShowMessage(HWND owner, const std::string &text, const std::string &caption, UINT style = MB_OK) {
    return MessageBoxW(owner, Wide(text).c_str(), Wide(caption).c_str(), style);
}

int ShowServiceMessage(const std::string &text, const std::string &caption, int style) {
    return ShowMessage(nullptr, text, caption, static_cast<UINT>(style));
}

// The attribute is a promise to the compiler, so ShutdownGame must not return here.
[[noreturn]] void ExitProgram(int exitCode) { ShutdownGame(exitCode); }

// Depends on the test-play flag, so it is useful only after RunGame has parsed the command line.
void Log(const char *utf8) {
    if (GetStartupState().testPlay) WriteLogUtf8(utf8);
}

// The current folder belongs to the whole process; code that changes it for a listing has to see
// that it returns to the program's folder.
void SetCurrentFolder(const std::string &folder) { PlatSetCurrentFolder(Utf8ToWideString(folder).c_str()); }

// The list travels through the callback's LPARAM. The returned value steers the enumeration: zero
// stops it.
BOOL CALLBACK CollectMonitor(HMONITOR, HDC, LPRECT rect, LPARAM list) {
    return CollectMonitorRect(*reinterpret_cast<MonitorList *>(list), {rect->left, rect->top, rect->right, rect->bottom});
}

// The rectangle of the monitor nearest to the mouse cursor, of the first 32 the system lists.
void KeepMonitorUnderCursor(StartupState &start) {
    // If the cursor cannot be read, the point (0, 0) is used instead.
    POINT cursor = {0, 0};
    GetCursorPos(&cursor);
    MonitorList monitors;
    EnumDisplayMonitors(nullptr, nullptr, CollectMonitor, reinterpret_cast<LPARAM>(&monitors));
    MonitorRect nearest;
    // With no monitor found, the rectangle already in the start-up state is kept.
    if (NearestMonitorRect(monitors, cursor.x, cursor.y, &nearest)) {
        start.monitorRect[0] = nearest.left;
        start.monitorRect[1] = nearest.top;
        start.monitorRect[2] = nearest.right;
        start.monitorRect[3] = nearest.bottom;
    }
}

// Registers the fonts of one folder for the process; the font list gets prefix + name.
void RegisterFontsOf(const std::string &folder, const std::string &prefix) {
    // The fonts are added by bare file name, which resolves against the current folder.
    SetCurrentFolder(folder);
    for (const char *pattern : {"*.ttf", "*.ttc"}) {
        for (const FolderFileEntry &file : ListFolderFiles(folder, pattern)) {
            // FR_PRIVATE keeps the font to this process, and Windows removes it when the process
            // ends.
            AddFontResourceExW(Wide(file.name).c_str(), FR_PRIVATE, nullptr);
            // The stored name is relative to the program's folder: prefix "Data/" and "a.ttf" give
            // "Data/a.ttf".
            RegisteredFontFiles().push_back(Utf8ToWideString(prefix + file.name));
        }
    }
}

// Returns -1 for a missing path or a folder, which keeps 0 free for an empty file.
int64_t FileSize(const std::string &path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data)) return -1;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return -1;
    // The high half is widened before the shift, or its bits would be lost: high 1 and low 5 give
    // 4294967301.
    return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Loads archives into memory as far as the free physical memory allows, and records the ones that
// succeeded. One archive for the whole data folder takes precedence over the separate archives in
// the game folder.
void PreloadArchives(const std::string &exeFolder, const std::string &dataFolderText, const std::string &gameFolder) {
    PreloadedArchives().clear();
    MEMORYSTATUSEX memory;
    memory.dwLength = sizeof memory;
    // If the memory query fails, the budget is 0.
    uint64_t budget = GlobalMemoryStatusEx(&memory) ? ComputePreloadBudget(memory.ullAvailPhys) : 0;
    const std::string single = MakePreloadArchivePath(exeFolder, dataFolderText);
    const int64_t singleSize = FileSize(single);
    // The mere presence of the single archive ends the search. Even when it is too large or fails
    // to load, the game folder is not scanned. The current folder has not been changed yet, so
    // this return has nothing to restore.
    if (singleSize >= 0) {
        if (IsArchivePreloadable(static_cast<uint64_t>(singleSize), budget) && PreloadArchive(single.c_str(), 0) == 0)
            PreloadedArchives().push_back(single);
        return;
    }
    SetCurrentFolder(gameFolder);
    for (const FolderFileEntry &file : ListFolderFiles(gameFolder, "*.kiro")) {
        // A negative size must be refused before the cast, which would turn -1 into a huge
        // unsigned number.
        if (file.size < 0 || !IsArchivePreloadable(static_cast<uint64_t>(file.size), budget)) continue;
        // The size is charged before loading, whether or not the load succeeds. With a budget of
        // 300, an accepted file of 200 leaves 100 for the next test. The subtraction is unsigned,
        // so it relies on the test refusing sizes above the budget.
        budget -= static_cast<uint64_t>(file.size);
        const std::string path = gameFolder + file.name;
        if (PreloadArchive(path.c_str(), 0) == 0) PreloadedArchives().push_back(path);
        // Loading can take long, so window messages are handled between archives.
        PumpWindowMessages();
    }
    SetCurrentFolder(exeFolder);
}

// Draws one loading-screen step per value with a 16 ms pause after each; 11 values therefore wait
// 176 ms plus drawing time. The count must not exceed the array.
void Fade(const int *values, int count) {
    for (int i = 0; i < count; ++i) {
        DrawLoadingScreen(values[i]);
        WaitMilliseconds(16);
    }
}

int TitleWrite(const char *utf8) { return ApplyMainWindowTitle(utf8); }

}  // namespace

HINSTANCE GetGameInstanceHandle() { return g_instance; }

// Runs the whole program. It returns -1 when the start-up is refused and 0 after the main loop
// ends normally; other endings go through ShutdownGame. The order matters: services are installed
// before they are used, settings decide the screen before the media library starts, and
// window-dependent steps follow that start.
int RunGame(HINSTANCE instance, HINSTANCE, const wchar_t *commandLine, int) {
    ConstructGlobalObjects();
    StartupState &start = GetStartupState();
    GameSettings &settings = GetGameSettings();

    // ---- Command line and language ----------------------------------------------------------------
    g_instance = instance;
    // A null command line counts as an empty one.
    const std::wstring line = commandLine ? commandLine : L"";
    CommandLineText() = WideToUtf8String(std::u16string(line.begin(), line.end()));
    const CommandLineOptions options = ParseCommandLine(CommandLineText());
    start.testPlay = options.testPlay ? 1 : 0;
    start.debugWindowTokens = options.debugWindowTokens;
    SetDataFolderText(options.dataFolderText);

    // The data layer gets its message box and its way to end the program from here, before any
    // game data is read.
    GetDataServices() = MakeProgramDataServices({ShowServiceMessage, ExitProgram});
    SetVariableHost(&GetGameVariableHost());
    InstallProgramInterpreterLinks([] { ShutdownGame(kExitNormal); });
    InstallMapScene();
    InstallSaveServices([] { ShutdownGame(kExitNormal); });
    InstallDebugHotKeys();
    InstallDebugWindow();
    InstallDebugViews();
    InstallWindowsDebugAids();
    InstallWindowsSceneControlServices();
    InstallWinInetTransport();
    InstallFileCommands();
    InstallWindowsFileCommandServices();
    InstallWindowsProgramEnd();
    GetGameStateSetup().testPlay = start.testPlay != 0;
    InstallFileLayerMediaServices();
    InstallImageLayerMediaServices();
    InstallSoundServices();
    InstallMovieServices();
    InstallLive2DServices();
    InstallGraphicsServices();
    InstallModelServices();
    InstallGraphicsSteps();
    InstallSceneSteps();
    InstallPictureCommands();
    // The loader is only stored here; it is called further down, once the settings say whether
    // MIDI is used.
    g_SubsystemSteps.loadMidiPlayer = StartMidiPlayer;
    g_SubsystemSteps.clearMidiList = MidiPlayerClearList;
    InstallTextScene();
    InstallFontServices();
    SetFrameClock(&MediaLayerFrameClock());
    // Titles go nowhere while no sink is set, so this precedes the first start-up title.
    SetWindowTitleSink(TitleWrite);

    SetLogOutput(start.testPlay);
    // 65001 is the UTF-8 code page, matching the UTF-8 strings used throughout the program.
    SetCharCodeFormat(65001);
    // 1 is the default and also stays when the locale query fails; only the name "Japanese"
    // selects 0.
    LanguageId = 1;
    char languageName[64] = {};
    if (GetLocaleInfoA(0x800, 0x1001, languageName, sizeof languageName) && std::strcmp(languageName, "Japanese") == 0)
        LanguageId = 0;
    HDC screen = GetDC(nullptr);
    // Bits per pixel and plane times planes: 32 and 1 give a depth of 32. The screen setup and the
    // 24-bit check below use it.
    start.desktopColorDepth = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
    ReleaseDC(nullptr, screen);
    Log("Main 初期化開始\n");

    // ---- Media-layer presets and folders --------------------------------------------------------
    SetDirectInputWanted(1);
    SetWindowIconResource(100);
    RUN_SUBSYSTEM_STEP(requestHardwareRendering);
    // The folder texts are joined to file names without adding a separator, so each must already
    // end with one unless it is empty.
    const std::string exeFolder = ReplaceAllText(GetExeFolder(), "\\", "/");
    ExeFolderText() = exeFolder;
    const std::string dataFolderText = GetDataFolderText();
    const std::string gameFolder = exeFolder + dataFolderText;
    SetGameFolderText(gameFolder);
    // Only the file's existence counts, and only in test play. The other bits of the switch are
    // preserved.
    if (start.testPlay && PlatPathExists(Utf8ToWideString(exeFolder + "Game_PosErrorStop.txt").c_str()))
        start.positionWarningSwitch |= 1;
    SetUseArchive(1);
    RUN_SUBSYSTEM_STEP(removeDownloadFolder);

    // ---- Data location and archive key ----------------------------------------------------------
    GameDataLocation location = ResolveGameDataLocation(exeFolder, dataFolderText, gameFolder, ArchiveExtensionText());
    ArchiveExtensionText() = location.extension;
    // Runs before the general check of the location, so damaged archives are dealt with first.
    RefuseDamagedArchives(location);
    if (!location.ok) {
        ShowMessage(location.ownedByMainWindow ? static_cast<HWND>(QueryMainWindowHandle()) : nullptr, location.message, kReportBoxCaption);
        return -1;
    }
    // The media layer takes the extension without its dot: ".abc" becomes "abc", while an empty
    // text or a lone dot becomes "".
    SetArchiveExtension(location.extension.size() > 1 ? location.extension.c_str() + 1 : "");
    SetArchiveKeyText(location.keyText.c_str());
    SetArchivePriority(0);
    // The key text is overwritten once the media layer has been given it, so this must stay after
    // that call. The string keeps its length, and FindBasicDataPlace receives it blanked.
    std::fill(location.keyText.begin(), location.keyText.end(), '\0');
    start.basicData = FindBasicDataPlace(location);

    // ---- Basic settings and screen ----------------------------------------------------------------
    // A "Game.dat" that is damaged or missing has been shown; the game is not run on defaults.
    if (!LoadGameSettingsOrShowWhy(true)) return -1;
    RUN_SUBSYSTEM_STEP(enableGraphCreationDefault);
    // The boundary is inclusive: version 210 selects 1 and 211 selects 0.
    RUN_SUBSYSTEM_STEP(selectVolumeCurve, settings.VersionNumber() <= 210 ? 1 : 0);
    // Start-up continues while another window has the focus, whatever the project's setting says.
    SetRunWhileInactive(1);
    // Assumed usable until the player library fails to load below.
    start.midiUsable = 1;
    // Comes before the screen setup, which reads the same settings.
    RaiseMinimumSettingBytes(settings);
    Log("ゲーム基本情報ファイル読み込み完了\n");

    const ScreenSetup screenSetup = ComputeScreenSetup(settings, start.desktopColorDepth);
    start.colorBits = screenSetup.colorBits;
    start.tileSize = screenSetup.tileSize;
    start.screenScale = screenSetup.scale;
    start.screenWidth = screenSetup.width;
    start.screenHeight = screenSetup.height;
    start.tickStep = screenSetup.tickStep;
    // The scene state keeps its own copy of the screen values; a change to one set must be made to
    // the other as well.
    GameStateSetup &stateSetup = GetGameStateSetup();
    stateSetup.tileSize = screenSetup.tileSize;
    stateSetup.scale = screenSetup.scale;
    stateSetup.screenWidth = screenSetup.width;
    stateSetup.screenHeight = screenSetup.height;
    RUN_SUBSYSTEM_STEP(setScreenMode, screenSetup.width, screenSetup.height, screenSetup.colorBits, 60);
    AllowWindowResize(1, 1);
    RUN_SUBSYSTEM_STEP(setFullScreenFilter, settings.DrawMode() == 1 ? 1 : 0);
    RUN_SUBSYSTEM_STEP(resetScreenState);

    // ---- "Game.ini", display and window mode ----------------------------------------------------------
    int previousStart = 0;
    // Only the previous-start mark is wanted as an output; the other values are read from the
    // settings object. The mark is written as 1 just before the media library starts and as 0 once
    // start-up has come through, so reading 1 means that an earlier run died in between. Software
    // mode does not write the 1.
    ReadGameIni(&previousStart, nullptr, nullptr, nullptr, nullptr);
    start.gameIniRead = 1;
    GameIniSettings &ini = GetGameIniSettings();
    start.softMode = ini.softModeFlag;
    // Windowed mode is not offered on a 24-bit desktop: the flag is cleared before
    // ChangeWindowMode reads it, and the player is told.
    if (start.desktopColorDepth == 24 && ini.windowModeFlag == 1) {
        ini.windowModeFlag = 0;
        ShowMessage(nullptr,
                    TranslateText("24ビットカラーの画面モードでは、\r\nウィンドウモードでの起動ができません。\r\n強制的に全画面で起動します。"),
                    TranslateText("画面モード調整"));
    }
    // The file counts displays from 1 and the step from 0, so 1 selects display 0. Zero or less
    // passes -1, and the monitor under the cursor is recorded.
    if (ini.displayNumber >= 1) {
        RUN_SUBSYSTEM_STEP(selectDisplay, ini.displayNumber - 1);
    } else {
        RUN_SUBSYSTEM_STEP(selectDisplay, -1);
        KeepMonitorUnderCursor(start);
    }
    ChangeWindowMode(ini.windowModeFlag == 1 ? 1 : 0);
    if (ini.oldDirectXUse == 1) RUN_SUBSYSTEM_STEP(preferDirect3D9);
    if (previousStart == 1) {
        // After a failed start the game opens in a window, overriding the file's choice made just
        // above.
        ini.windowModeFlag = 1;
        ChangeWindowMode(1);
        ShowMessage(nullptr,
                    TranslateText("前回の起動失敗を検知しました。\r\nこのあと起動に失敗した場合は、【ゲームを閉じた後】、以下のどちらかをお試しください。\r\n\r\n-「Config」を起動し「グラフィック表示モード」を「ソフトウェアモード」にする。\r\n\r\n- または「Game.ini」を開き「SoftModeFlag」の行を「SoftModeFlag=1」に書き替える。"),
                    TranslateText("起動中です、初期化処理を行っています"));
    }
    // "Game.ini" keeps the player's FrameSkip whenever it is written, so a crash cannot lose it.
    if (ini.softModeFlag == 1)
        RUN_SUBSYSTEM_STEP(useSoftwareRenderingOnly);
    else
        WriteGameIni(1, ini.frameSkip);
    SelectWindowStylePreset(7);
    SetStartupWindowTitle(-1);
    SetWindowScale(1.0, -1.0);

    // ---- Media layer and loading screen -----------------------------------------------------------------
    if (StartMediaLibrary() != 0) {
        ShowMessage(nullptr,
                    TranslateText("起動に失敗しました。\r\nすでにZevud.exeが実行されている可能性があります。\r\n\r\n※タスクバー上にもZevudを確認できない場合は、\r\n　Ctrl+Alt+Delの「タスクマネージャ」からZevudプロセスを切ってください。"),
                    TranslateText("エラー"));
        // This failure has been reported to the player, so the mark is cleared and the next start
        // does not announce it again.
        WriteGameIni(0, ini.frameSkip);
        return -1;
    }
    SetStartupWindowTitle(0);
    // The images have to be loaded before the fade can draw them.
    DrawLoadingScreen(-1000);
    Fade(kFirstFadeInValues, 11);

    // ---- Fonts and archive preload ------------------------------------------------------------------------
    // The faces these files bring are the game's own: the fonts keep them whatever glyphs they have.
    RegisteredFontFiles().clear();
    // The pair of calls brackets both folders, so the fonts found in either belong to one
    // registration.
    BeginFontRegistration();
    RegisterFontsOf(exeFolder, "");
    RegisterFontsOf(gameFolder, dataFolderText);
    EndFontRegistration();
    // RegisterFontsOf leaves the current folder where it last searched, so it is set back here.
    SetCurrentFolder(exeFolder);
    PreloadArchives(exeFolder, dataFolderText, gameFolder);

    // From here the value is the gauge's percentage.
    DrawLoadingScreen(7);
    g_mainWindow = static_cast<HWND>(QueryMainWindowHandle());
    // The hook is set only after the media library has started.
    RUN_SUBSYSTEM_STEP(installDebugMessageHook);
    RUN_SUBSYSTEM_STEP(disableGraphCreationDefault);
    RUN_SUBSYSTEM_STEP(deleteErrorLog);
    RUN_SUBSYSTEM_STEP(readRefreshRate);
    SetStartupWindowTitle(1);

    // ---- Debug window, MIDI, databases ----------------------------------------------------------------------
    if (ini.windowModeFlag != 0)
        for (int i = 0; i < start.debugWindowTokens; ++i) RUN_SUBSYSTEM_STEP(createDebugWindow);
    // The loader runs only when the settings ask for MIDI, and its argument depends on settings
    // byte 6. A missing loader skips the whole condition, so midiUsable then remains 1.
    if (settings.MidiUse() == 1 && g_SubsystemSteps.loadMidiPlayer &&
        g_SubsystemSteps.loadMidiPlayer(settings.bytes[6] == 0 ? -1 : -1100) != 0) {
        // The pressed button is not examined: either one continues without MIDI.
        ShowMessage(nullptr,
                    TranslateText("実行ファイルの場所に「 GuruGuruSMF4.dll 」が見つかりませんでした。\r\nMIDI再生なしで起動します。"),
                    TranslateText("初期化失敗"), MB_OKCANCEL);
        start.midiUsable = 0;
    }
    // The critical part of the start-up is over, so a later crash no longer counts as a failed
    // start.
    WriteGameIni(0, ini.frameSkip);
    ClipboardTextAtStart() = WideToUtf8String(GetClipboardText());
    DrawLoadingScreen(12);
    ReloadDatabases(false);
    // Linking and indexing work on the loaded databases, so they follow the reload.
    LinkDatabasesAndIndexNames();

    // The scene lives on this stack frame and must outlast the main loop; ConstructScene and
    // DestroyScene form a pair around it.
    GameScene scene;
    ConstructScene(scene);
    RUN_SUBSYSTEM_STEP(setGraphRestoreCallback);

    // ---- Title passes and the main loop --------------------------------------------------------------------
    // A title pass that could not read the game's data has shown why; the program ends with 1.
    if (RunTitleAndMainLoop(scene) == kMainLoopDataFailed) ShutdownGame(kExitRefused);
    DestroyScene(scene);
    // Save writes still pending are completed before the program returns.
    RUN_SUBSYSTEM_STEP(flushPendingSaveWrites);
    return 0;
}

// The shared way out for the exit callbacks installed in RunGame and for the data layer's
// ExitProgram; the caller chooses only the exit code.
void ShutdownGame(int exitCode) { EndProgram(ProgramEndKind::kQuit, exitCode); }
