/*
 * Fills two tables of functions, the subsystem steps and the live load's links, with the save,
 * replay and shutdown work. While a replay plays, PlayReplayFrame supplies the input and marks the
 * end of the record, ReplayFrameBudget sets the pace, and EndFinishedReplay turns the mark into a
 * stop. These functions share the playing and finished flags and the one replay recorder.
 */
#include "app/SaveWiring.h"

#include "app/ErrorReporter.h"
#include "app/SubsystemSteps.h"
#include "data/DataText.h"
#include "data/Database.h"
#include "data/InputState.h"
#include "data/ParkMillerRandom.h"
#include "data/ReplayRecorder.h"
#include "scene/PictureList.h"
#include "scene/PictureSource.h"
#include "scene/SaveCommands.h"
#include "scene/SaveManager.h"
#include "text/MessageCatalogue.h"

namespace {
// Held at file scope because the shutdown link is a lambda without captures and cannot carry the
// argument of InstallSaveServices. It may stay null, in which case the link does nothing.
void (*g_shutdownGame)() = nullptr;

void ReportReplaySeedMismatch(int32_t stored, int32_t current) {
    ReportError(true, FormatDataText(TranslateText("乱数シードが違います 保存=%d 現在=%d"), {stored, current}), "", "");
}
}  // namespace

void PlayReplayFrame(uint8_t directions[4], uint8_t buttons[4]) {
    if (GetReplayRecorder().PlayReplayKeys(directions, buttons, ReportReplaySeedMismatch)) return;
    ReportError(true, TranslateText("リプレイデータが終了しました"), "", "");
    SetReplayFinished(true);
}

// Clears both flags together, so one finished replay gives true once and the next call gives
// false.
bool EndFinishedReplay() {
    if (!IsReplayPlaying() || !IsReplayFinished()) return false;
    SetReplayPlaying(false);
    SetReplayFinished(false);
    return true;
}

int ReplayFrameBudget(int baseBudget) {
    if (!IsReplayPlaying()) return baseBudget;
    const InputState &input = GetGameInputState();
    // Only marks the end: this turn still gets its budget, and EndFinishedReplay does the
    // stopping.
    if (input.buttons[1]) SetReplayFinished(true);
    if (!input.buttons[0]) return baseBudget;
    return input.buttons[2] ? 1 : 5;
}

void InstallSaveServices(void (*shutdownGame)()) {
    g_shutdownGame = shutdownGame;
    InstallSaveCommands();
    SubsystemSteps &s = g_SubsystemSteps;
    s.flushPendingSaveWrites = [] { FlushPendingSaveWrites(); };
    s.replaceSaveManager = ReplaceSaveManager;
    // A fresh record at the title; a playing replay instead seeds the generator with its first
    // recorded seed, so that the game repeats.
    s.resetReplayRecorder = [] {
        // Assigning a new recorder drops the old record, which a playing replay still needs for
        // its keys.
        if (!IsReplayPlaying()) {
            GetReplayRecorder() = ReplayRecorder();
        } else if (!GetReplayRecorder().values.empty()) {
            // Mode 2 sets the generator's state outright. With an empty record there is no seed to
            // take, and the generator keeps its state.
            RandomParkMiller(2, static_cast<uint32_t>(GetReplayRecorder().values[0]));
        }
    };
    s.replayPlaying = IsReplayPlaying;
    s.replayReachedEnd = IsReplayFinished;
    s.playReplayKeys = PlayReplayFrame;
    s.replayFinished = EndFinishedReplay;
    s.replayFastForwardBudget = ReplayFrameBudget;
    s.recordReplayKeys = [](const uint8_t directions[4], const uint8_t buttons[4]) {
        GetReplayRecorder().RecordReplayKeys(directions[0], directions[1], directions[2], directions[3], buttons[0],
                                             buttons[1], buttons[2], buttons[3]);
    };

    SaveLoadLinks &links = GetSaveLoadLinks();
    links.releaseGraphicsForLoad = [] {
        RUN_SUBSYSTEM_STEP(releaseEngineGraphics);
        RUN_SUBSYSTEM_STEP(releaseGraphs);
        RUN_SUBSYSTEM_STEP(recreateTransitionCaptures);
    };
    links.reloadDatabases = [] {
        ReloadDatabases(false);
        // Linking and name indexing come after the reload, so that they work on the newly loaded
        // databases.
        LinkDatabasesAndIndexNames();
    };
    links.livePictures = [] { return &GetPictureList(); };
    links.releasePictureSources = [] { GetPictureSourceCache().ReleaseAll(); };
    links.applyMouseCursor = [](bool) { RUN_SUBSYSTEM_STEP(applyMouseCursorByte); };
    links.shutdownGame = [] {
        if (g_shutdownGame) g_shutdownGame();
    };
}
