// The sound command's decoding (flags, sources, operations) and the voice command's report, the
// system values of the playing music, and the sound steps of the title pass and the scene, on the
// process's sound manager over a recording double of the media layer.
#include "app/GameVariableHost.h"
#include "app/SoundSteps.h"
#include "app/SubsystemSteps.h"
#include "interpreter/CommandDispatch.h"
#include "interpreter/EventInterpreter.h"
#include "sound/SoundManager.h"
#include "unit/InterpreterTestSupport.h"
#include "unit/SoundRecordingMedia.h"

#include "GameWriter.h"
#include "data/DataServices.h"
#include "data/Database.h"
#include "data/SceneControl.h"
#include "data/ScreenState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace interp;

namespace {

// Flags word: operation, kind, row in bits 8..23 and the source of the row.
int32_t Flags(int operation, int kind, int row = 0, int source = 0) {
    // The mask keeps a negative row inside its 16 bits, so it can't spill into the source byte.
    // Flags(1, 2, 4) gives 0x421, and Flags(0, 0, 0, 1) gives 0x01000000.
    return int32_t(uint32_t(operation) | uint32_t(kind) << 4 | (uint32_t(row) & 0xFFFF) << 8 | uint32_t(source) << 24);
}

// Each test gets its own system database, sound setup, folders and sound manager, because these
// are process-wide. The constructor saves and replaces them, and the destructor puts them back.
class SoundCommands : public ::testing::Test {
protected:
    SoundCommands()
        : savedSystem_(GetSystemDatabase()), savedSetup_(GetSoundSetup()), savedFolder_(GetDataFolderText()),
          doubles_(&media, nullptr) {
        SetDataFolderText("Data/");
        SetGameFolderText("Data/");  // the sounds' files are named from the game folder
        Database db;
        zvtools::AddDatabaseType(db, "Maps", {{"file", true}}, 1);
        // These tables follow "Maps" at index 0, so a sound kind k is database type k + 1
        // throughout the tests.
        for (const char *name : {"BGM", "BGS", "SE"})
            zvtools::AddDatabaseType(db, name, {{"file", true}, {"volume"}, {"tempo"}, {"loop"}}, 20);
        GetSystemDatabase() = db;
        RecordSoundTableSizes(GetSceneControl().soundTableSizes);
        for (int kind = 0; kind < 3; ++kind)
            for (int row = 0; row < 8; ++row) {
                // Kind 1, row 3 becomes "s13.ogg", written to type 2 and present as
                // "Data/s13.ogg". Rows from 8 up keep no file name from here.
                const std::string name = "s" + std::to_string(kind) + std::to_string(row) + ".ogg";
                GetSystemDatabase().SetDatabaseString(kind + 1, row, 0, name);
                scope.data.files["Data/" + name] = {'x'};
            }
        scope.data.files["Data/music.ogg"] = {'x'};
        GetSoundSetup() = SoundSetup();
        // Comes last, so that the new manager starts with the test database, folders and setup
        // already in place.
        ReplaceSoundManager();
    }
    ~SoundCommands() override {
        // The destructor body runs before any member is destroyed, so the test's manager is
        // replaced while the doubles and the recording media still exist.
        ReplaceSoundManager();
        GetSystemDatabase() = savedSystem_;
        GetSoundSetup() = savedSetup_;
        SetDataFolderText(savedFolder_);
        SetGameFolderText(savedGameFolder_);
    }
    // Runs one command as the dispatcher does.
    void Exec(const EventCommand &c) {
        // The command is followed by a closing entry of code -1. The list is a member because the
        // interpreter keeps pointing into it after this call returns.
        list = {c, Cmd(-1)};
        ResetInterpreter(in, false);
        StartInterpreter(in, list, -1, 0);
        in.current = &list[0];
        const CommandEntry *entry = FindCommandEntry(c.Code());
        // A failed ASSERT leaves only Exec, so the calling test would still run on to its own
        // checks.
        ASSERT_TRUE(entry && entry->handler);
        EXPECT_EQ(entry->after, AfterCommand::kContinue);
        EXPECT_TRUE(entry->handler(in));
    }
    // Looked up on every call, since ReplaceSoundManager and the rebuild step swap the manager and
    // a kept reference could go stale.
    SoundManager &Sound() { return GetSoundManager(); }

    InterpreterScope scope;
    RecordingSoundMedia media;
    CommandList list;
    EventInterpreter in;

private:
    Database savedSystem_;
    SoundSetup savedSetup_;
    std::string savedFolder_;
    // This initializer runs before the constructor body, so it reads the game folder before the
    // body changes it.
    std::string savedGameFolder_ = GetGameFolderText();
    // Declared after media, so it is constructed later and destroyed earlier than the object it is
    // given.
    ScopedSoundDoubles doubles_;
};

TEST_F(SoundCommands, TheCommandPlaysLoadsAndReleasesByItsFlags) {
    struct Case {
        const char *what;
        std::vector<int32_t> args;  // after the code
        int32_t variable;           // normal variable 1
        int bgmRow;                 // the BGM row after the command
        // One more than the requested fade: 30 gives 31 and 0 gives 1. It stays -1 where no BGM
        // was started or stopped.
        int fadeLength;             // the BGM fade length after it
        size_t loaded;              // handles loaded after it (a fading one included)
    } cases[] = {
        {"BGM row 5 from the flags fades over argument 2", {Flags(0, 0, 5), 30}, 0, 5, 31, 1},
        {"the row from a variable", {Flags(0, 0, 0, 1), 0, Var(1)}, 3, 3, 1, 1},
        {"a variable holding -1 stops the BGM", {Flags(0, 0, 0, 1), 10, Var(1)}, -1, -1, 11, 1},
        {"row -2 plays nothing", {Flags(0, 0, 0, 1), 10, Var(1)}, -2, -1, -1, 0},
        {"row -2 loads nothing", {Flags(1, 1, 0, 1), 10, Var(1)}, -2, -1, -1, 0},
        {"a load in advance", {Flags(1, 2, 4), 0}, 0, -1, -1, 1},
        {"a start position with five arguments", {Flags(0, 0, 2), 0, 0, 1500}, 0, 2, 1, 1},
        {"the file form plays the first reserved row", {Flags(0, 0, 0, 2), 0, 0, 0, 100, 100, 0}, 0, 10, 1, 1},
        {"an unknown operation does nothing", {Flags(7, 0, 2), 0}, 0, -1, -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh manager keeps handles and fade lengths of one case out of the next. The current
        // BGM row lives in the screen state, so it is reset separately.
        ReplaceSoundManager();
        GetScreenState().currentBgmId = -1;
        scope.Set(1, c.variable);
        // The case's text selects this setup: only the "stops" case needs a BGM already playing.
        // Rewording it without that word would leave nothing to fade out, and its expected count
        // of one loaded handle relies on that BGM.
        if (std::string(c.what).find("stops") != std::string::npos) {
            Sound().PlayDbSound(kSoundBgm, 2, 0, 0, -1);
            Sound().UpdateSounds();
        }
        // Every case carries the file name, but only the one with source 2 plays it, through row
        // 10.
        Exec(Cmd(140, c.args, 0, {"music.ogg"}));
        EXPECT_EQ(GetScreenState().currentBgmId, c.bgmRow);
        EXPECT_EQ(Sound().bgmFadeLength, c.fadeLength);
        EXPECT_EQ(size_t(Sound().CountLoadedSounds()), c.loaded);
    }
    EXPECT_TRUE(scope.data.reports.empty());
}

TEST_F(SoundCommands, AStartPositionAndAnSeOptionReachTheManager) {
    // The start position is the fourth value after the code. In the SE command below, the second
    // value arrives as the delay and the seventh as the tag.
    Exec(Cmd(140, {Flags(0, 0, 2), 0, 0, 1500}));
    EXPECT_TRUE(HasCall(media.Take(), "position " + std::to_string(Sound().bgmHandle) + " 1500"));
    Exec(Cmd(140, {Flags(0, 2, 1), 6, 0, 0, 0, 0, 4}));
    ASSERT_EQ(Sound().seInstances.size(), 1u);
    EXPECT_EQ(Sound().seInstances[0].tag, 4);
    EXPECT_EQ(Sound().seInstances[0].delay, 6);
}

TEST_F(SoundCommands, ReleaseAndUnloadEveryCachedSound) {
    Sound().LoadDbSound(kSoundBgm, 3);
    Sound().LoadDbSound(kSoundSe, 1);
    Sound().LoadDbSound(kSoundBgs, 1);
    // Unlike in a play command, where -1 stops the BGM, here it must leave all three loaded sounds
    // alone.
    scope.Set(1, -1);
    Exec(Cmd(140, {Flags(2, 0, 0, 1), 0, Var(1)}));
    EXPECT_EQ(Sound().CountLoadedSounds(), 3) << "a release of -1 from a variable does nothing";
    Exec(Cmd(140, {Flags(2, 0, 3), 0}));
    EXPECT_EQ(Sound().CountLoadedSounds(), 2);
    // The flags name kind 1, yet the SE loaded above must go too: operation 3 ignores both kind
    // and row.
    Exec(Cmd(140, {Flags(3, 1, 0), 0}));
    EXPECT_EQ(Sound().CountLoadedSounds(), 0) << "every kind and row";
}

TEST_F(SoundCommands, TheVoiceCommandReportsAndTheEventGoesOn) {
    Exec(Cmd(141, {1, 2, 3}));
    ASSERT_EQ(scope.data.reports.size(), 1u);
    const RecordedReport &r = scope.data.reports[0];
    EXPECT_TRUE(r.flushSaves);
    EXPECT_EQ(r.line1, "【合成音声】＜エラー＞ KIRO RPGエディターVer2.00より、合成音声機能は使用できなくなりました。");
    EXPECT_EQ(r.line2, "この処理は実行されません。");
    // rfind with position 0 is a prefix test, so the location text after the bracket is left open.
    EXPECT_EQ(r.line3.rfind("処理地点:【", 0), 0u);
}

TEST_F(SoundCommands, TheSystemValuesOfThePlayingMusic) {
    GetSystemDatabase().SetDatabaseInt(1, 2, 1, 80);
    Sound().PlayDbSound(kSoundBgm, 2, 0, 0, -1);
    Sound().UpdateSounds();
    Sound().UpdateSounds();
    const int h = Sound().bgmHandle;
    VariableStore &store = GetVariableStore();
    GameVariableHost &host = GetGameVariableHost();
    host.WriteSystemValue(store, 95, 40);
    EXPECT_EQ(host.ReadSystemValue(store, 95), 40);
    // The written value reads back at once, but the volume at the media layer is checked only
    // after further updates. The frequency below is checked without one: 150 percent of 44100 is
    // 66150.
    for (int i = 0; i < 4; ++i) Sound().UpdateSounds();
    EXPECT_EQ(media.volume[h], 100);
    host.WriteSystemValue(store, 96, 150);
    EXPECT_EQ(host.ReadSystemValue(store, 96), 150);
    EXPECT_EQ(media.frequency[h], 66150);
    host.WriteSystemValue(store, 100, 50);
    Sound().UpdateSounds();
    // Half of the 100 reached before.
    EXPECT_EQ(media.volume[h], 50) << "the BGM master volume on the live screen state";
    EXPECT_EQ(host.ReadSystemValue(store, 100), 50);

    ScreenState slot;  // a save slot's screen state: stored there, the music untouched
    VariableStore slotStore;
    slotStore.systemState = &slot;
    host.WriteSystemValue(slotStore, 100, 10);
    // The update would expose a leak: had the slot's 10 reached the live state, the volume would
    // no longer be 50.
    Sound().UpdateSounds();
    EXPECT_EQ(slot.volumeCorrections[0], 10);
    EXPECT_EQ(media.volume[h], 50);
}

TEST_F(SoundCommands, TheTitleStopsAndRebuildsAndTheSceneUnloads) {
    // Zero-initialised, so steps that InstallSoundSteps doesn't set stay null.
    SubsystemSteps steps = {};
    InstallSoundSteps(steps);
    Sound().PlayDbSound(kSoundBgm, 2, 0, 0, -1);
    Sound().PlayDbSound(kSoundSe, 1, 30, 0, 0);
    Sound().UpdateSounds();
    ASSERT_TRUE(Sound().tablesPrepared);
    steps.stopSoundsForTitle();
    EXPECT_EQ(GetScreenState().currentBgmId, -1);
    EXPECT_TRUE(Sound().seInstances.empty());
    EXPECT_TRUE(media.playing.empty());
    // Drops the calls recorded so far, so that front() below is the first call the rebuild itself
    // makes.
    media.Take();
    steps.rebuildSound();
    EXPECT_EQ(media.Take().front(), "delete all");
    EXPECT_FALSE(Sound().tablesPrepared) << "a new manager";
    EXPECT_FALSE(Sound().midiFlags.empty());

    Sound().PlayDbSound(kSoundBgm, 3, 0, 0, -1);
    Sound().LoadDbSound(kSoundSe, 2);
    // Two sounds are loaded at this point, and only the SE that was loaded but not played goes.
    // The scene step after it releases the BGM as well.
    steps.unloadMapSounds();
    EXPECT_EQ(Sound().CountLoadedSounds(), 1) << "the playing BGM stays over a map change";
    steps.stopSceneSounds();
    EXPECT_EQ(Sound().CountLoadedSounds(), 0);

    GetScreenState().playingBgmFile = "named.ogg";
    steps.replaySavedSounds(4, 15);
    EXPECT_EQ(GetScreenState().currentBgmId, 4);
    EXPECT_EQ(GetScreenState().currentBgsId, -1) << "music by file name is not restored yet";
    // By the plus-one rule of the command cases this is a fade of 20, which is neither of the two
    // arguments.
    EXPECT_EQ(Sound().bgmFadeLength, 21);
}

}  // namespace
