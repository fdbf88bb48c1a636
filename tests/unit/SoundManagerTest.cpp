// The game's sound manager on a recording double of the media layer and of the MIDI player: BGM
// and BGS plays, fades and stops, the enabling setting, the volume scales, MIDI rows, loop tags,
// the SE queue with its tags and queued stops, releasing and unloading, and the reports.
#include "sound/SoundManager.h"
#include "unit/InterpreterTestSupport.h"
#include "unit/SoundRecordingMedia.h"

#include "GameWriter.h"
#include "MidiFileWriter.h"
#include "data/DataServices.h"
#include "data/Database.h"
#include "data/GameSettings.h"
#include "data/SceneControl.h"
#include "data/ScreenState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

// This file's own names, apart from those of the other files in its unity group.
namespace file_SoundManagerTest {

namespace {

using Calls = std::vector<std::string>;

// The fixture builds the BGM, BGS and SE types with this many rows. The row numbers, ring
// positions and MIDI list numbers expected further down (rows 10 to 19, list numbers 11 to 20)
// follow from it, so changing it means working those out again.
constexpr int kRows = 20;  // rows of each sound type; rows 10..19 are reserved for file names

std::vector<uint8_t> Bytes(const std::string &text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// A whole MIDI file (the manager hands only whole ones to the player), and its size as the
// player's calls show it.
const std::vector<uint8_t> kMidiSongBytes = zvtools::BuildMidiFile({{60, 64, 480}});
// Initialised from the byte vector above and in turn read by the size below. Within one source
// file such constants are set up in the order they are written, so these three must keep their
// order.
const std::string kMidiSong(kMidiSongBytes.begin(), kMidiSongBytes.end());
const std::string kMidiSongSize = std::to_string(kMidiSong.size());

// The global records a sound test touches (system database, settings, setup, data and game
// folders), fresh for the test and restored after it, with the doubles installed and a manager on
// them.
class SoundTest : public ::testing::Test {
protected:
    // The initialisers copy the global records before the body overwrites them. The member `sound`
    // is already constructed when the body runs, so the manager meets the tables filled here at
    // its first use, not at its construction.
    SoundTest()
        : savedSystem_(GetSystemDatabase()), savedSetup_(GetSoundSetup()), savedFolder_(GetDataFolderText()),
          doubles_(&media, &midi) {
        SetDataFolderText("Data/");
        SetGameFolderText("Data/");  // the sounds' files are named from the game folder
        // The "Maps" type takes number 0, which puts the three sound types at numbers 1, 2 and 3.
        // The tests rely on this: a sound kind's type number is the kind plus 1.
        Database db;
        zvtools::AddDatabaseType(db, "Maps", {{"file", true}}, 1);
        // The fields are numbered in this order: 0 the file, 1 the volume, 2 the tempo, 3 the loop
        // value. `Row` and the checks on the database use these numbers directly.
        for (const char *name : {"BGM", "BGS", "SE"})
            zvtools::AddDatabaseType(db, name, {{"file", true}, {"volume"}, {"tempo"}, {"loop"}}, kRows);
        GetSystemDatabase() = db;
        // Runs after the new database is in place. The test that resizes the BGM type has to call
        // it a second time for the same reason.
        RecordSoundTableSizes(GetSceneControl().soundTableSizes);
        // Entry 15 holds the game data version, here 220. The volume and MIDI curve tests change
        // this entry to reach the rules for older data, such as the handle scale that ends at 100
        // instead of 250.
        GetGameSettings().int16s.assign(22, 0);
        GetGameSettings().int16s[15] = 220;
        GetSoundSetup() = SoundSetup();
        // MIDI tests switch the player on themselves, before their first play. Without that, a
        // MIDI row stays silent even when its file is there.
        midi.available = false;
    }
    // The body runs before the members are destroyed, so the doubles are still installed while the
    // records are put back.
    ~SoundTest() override {
        GetSystemDatabase() = savedSystem_;
        GetSoundSetup() = savedSetup_;
        SetDataFolderText(savedFolder_);
        SetGameFolderText(savedGameFolder_);
    }

    // A sound row with its file in the data folder (an empty name: no file).
    void Row(int kind, int row, const std::string &name, int volume = 100, int tempo = 0, int loop = 0,
             const std::string &image = "sound data") {
        // Writes straight into the global system database, so calling it again for the same row
        // replaces that row. The type number is the kind plus 1.
        Database &db = GetSystemDatabase();
        db.SetDatabaseString(kind + 1, row, 0, name);
        db.SetDatabaseInt(kind + 1, row, 1, volume);
        db.SetDatabaseInt(kind + 1, row, 2, tempo);
        db.SetDatabaseInt(kind + 1, row, 3, loop);
        // A named row gets its file as well. A test that wants a missing file therefore erases
        // "Data/" plus the name after this call, and does so before the manager reads the row.
        if (!name.empty()) scope.data.files["Data/" + name] = Bytes(image);
    }
    // Plays with frames 0 and lets the fade end: the sound is at its full volume.
    void PlaySettled(int kind, int row) {
        // A fade of 0 frames still takes two updates: the first sets the incoming sound to 0, the
        // second to its final volume. The recorded calls are then dropped, so the next `Take` in a
        // test shows just what that test caused. Calls of the MIDI player are not dropped.
        sound.PlayDbSound(kind, row, 0, 0, -1);
        Update(2);
        media.Take();
    }
    // Each call is one tick of the manager. A fade over N frames needs N + 2 of them at tick step
    // 1 because its counter starts at N + 1 and the update at 0 still counts.
    void Update(int times = 1) {
        for (int i = 0; i < times; ++i) sound.UpdateSounds();
    }
    ScreenState &Screen() { return GetScreenState(); }

    // Holds the data folder's files and the list of reports that the tests read. As the first
    // member it is constructed before the others and destroyed after them.
    interp::InterpreterScope scope;
    // The double records calls as text lines and also keeps the resulting state (volume,
    // frequency, live and playing handles). Tests use the lines where the order matters and the
    // state where the outcome matters.
    RecordingSoundMedia media;
    RecordingMidiPlayer midi;

private:
    Database savedSystem_;
    SoundSetup savedSetup_;
    std::string savedFolder_;
    // Filled by this default initialiser, which like the others runs before the constructor body
    // sets the game folder to "Data/".
    std::string savedGameFolder_ = GetGameFolderText();
    ScopedSoundDoubles doubles_;

protected:
    // Stands last so that it is constructed after the doubles are installed and destroyed before
    // they and the two recorders go. Moving it above them would break both.
    SoundManager sound{&media};
};

// ---- BGM and BGS ------------------------------------------------------------------------------------

TEST_F(SoundTest, ABgmCrossFadeRunsFramesPlusOneTicksAndReleasesTheOutgoingSound) {
    // The volumes are the full 250 times the share of the counter that has run, cut to a whole
    // number. With frames 3 the counter starts at 4, so the steps are 250 x 1/4 = 62, 2/4 = 125
    // and 3/4 = 187. The outgoing sound takes the same steps downwards.
    struct Case {
        const char *what;
        int frames, tickStep;
        std::vector<int> incoming, outgoing;  // volumes per update until the fade ends
    } cases[] = {
        {"frames 0: the old at full, then both final", 0, 1, {0, 250}, {250, 0}},
        {"frames 3", 3, 1, {0, 62, 125, 187, 250}, {250, 187, 125, 62, 0}},
        {"tick step 2, frames 9: counters 10 8 6 4 2 0", 9, 2, {0, 50, 100, 150, 200, 250}, {250, 200, 150, 100, 50, 0}},
        {"a negative fade time is none", -1, 1, {0, 250}, {250, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new manager for each case, but the media double and the screen record are shared. The
        // record still names the last case's row, so it is set back to -1 before the first play.
        SoundManager manager(&media);
        Row(kSoundBgm, 1, "a.ogg");
        Row(kSoundBgm, 2, "b.ogg");
        Screen().currentBgmId = -1;
        // Step 1 lets the two updates below finish the first sound's fade in. The case's own step
        // is set only afterwards, for the cross fade being measured.
        GetSoundSetup().tickStep = 1;
        manager.PlayDbSound(kSoundBgm, 1, 0, 0, -1);
        manager.UpdateSounds();
        manager.UpdateSounds();
        const int a = manager.bgmHandle;
        GetSoundSetup().tickStep = c.tickStep;
        manager.PlayDbSound(kSoundBgm, 2, c.frames, 0, -1);
        const int b = manager.bgmHandle;
        ASSERT_NE(a, b);
        // Drops the calls made so far, so a "release" line found in the loop can only come from
        // the fade.
        media.Take();
        std::vector<int> incoming, outgoing;
        // The counter reads -1 once the fade is over. The limit of 20 updates ends the loop if
        // that does not happen, and the volume lists then show the difference.
        for (int i = 0; i < 20 && manager.bgmFadeCounter != -1; ++i) {
            // Removing the old entry makes its presence after the update a sign that this very
            // update set the outgoing sound's volume. Without it, a volume left from an earlier
            // update would be counted again.
            media.volume.erase(a);
            manager.UpdateSounds();
            incoming.push_back(media.volume[b]);
            if (media.volume.count(a)) outgoing.push_back(media.volume[a]);
            // The calls add up over the loop, so this checks both directions: no release in an
            // update before the fade ends, and one by the update in which the counter becomes -1.
            EXPECT_EQ(HasCall(media.calls, "release " + std::to_string(a)), manager.bgmFadeCounter == -1) << "update " << i;
        }
        EXPECT_EQ(incoming, c.incoming);
        EXPECT_EQ(outgoing, c.outgoing);
        EXPECT_EQ(manager.prevBgmHandle, 0);
        EXPECT_FALSE(media.live.count(a));
        EXPECT_TRUE(media.playing.count(b));
    }
}

// A play of the row already current is ignored, its fade time included, as the counter staying at
// -1 shows. The exception is a BGM with a start position, which is restarted there; a BGS ignores
// the position as well.
TEST_F(SoundTest, TheSameRowAgainRestartsOnlyABgmAndOnlyAtAStartPosition) {
    Row(kSoundBgm, 1, "a.ogg", 80);
    Row(kSoundBgs, 1, "rain.ogg");
    PlaySettled(kSoundBgm, 1);
    PlaySettled(kSoundBgs, 1);
    const int bgm = sound.bgmHandle;

    sound.PlayDbSound(kSoundBgm, 1, 30, 0, -1);
    sound.PlayDbSound(kSoundBgs, 1, 30, 1500, -1);
    EXPECT_EQ(media.Take(), Calls{});
    EXPECT_EQ(sound.bgmFadeCounter, -1);

    sound.PlayDbSound(kSoundBgm, 1, 30, 1500, -1);
    const std::string h = std::to_string(bgm);
    // The 0 at the end of the play line goes with a position set just before. A newly loaded row
    // started from its beginning records a 1 there, as the test of the row beyond the MIDI table
    // shows. The position has to be set between the stop and the play.
    EXPECT_EQ(media.Take(), (Calls{"stop " + h, "position " + h + " 1500", "play loop " + h + " 0"}));
    EXPECT_EQ(GetSceneControl().lastBgmVolume, 80);
}

// Three different row numbers mean a stop: 65535, -1 and -2. The music fades over the given frames
// and its sound is then deleted, so nothing remains loaded.
TEST_F(SoundTest, StopsOfBgmAndBgs) {
    Row(kSoundBgm, 1, "a.ogg");
    Row(kSoundBgs, 1, "rain.ogg");
    struct Case {
        const char *what;
        int kind, row, frames;
    } cases[] = {
        {"BGM row 65535 stops", kSoundBgm, 65535, 5},
        {"BGM row -1 with frames 0 deletes at once", kSoundBgm, -1, 0},
        {"BGS row -2 stops", kSoundBgs, -2, 5},
        {"BGS row -1", kSoundBgs, -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The row can be played again in each case because the stop before it has set the current
        // row back to -1. Otherwise the second play of row 1 would count as the same row and do
        // nothing.
        PlaySettled(c.kind, 1);
        const int handle = c.kind == kSoundBgm ? sound.bgmHandle : sound.bgsHandle;
        sound.PlayDbSound(c.kind, c.row, c.frames, 0, -1);
        // The screen record is cleared by the call itself, while the sound is still fading. Only
        // the handle has to wait for the updates.
        EXPECT_EQ(c.kind == kSoundBgm ? Screen().currentBgmId : Screen().currentBgsId, -1);
        EXPECT_EQ(c.kind == kSoundBgm ? Screen().playingBgmFile : Screen().playingBgsFile, "");
        // A fade of 5 frames has counters 6 down to 0, which are 7 updates, so frames + 2 is
        // exactly enough for the sound to be deleted.
        Update(c.frames + 2);
        EXPECT_FALSE(media.live.count(handle)) << "the stopped sound is deleted";
        EXPECT_EQ(sound.CountLoadedSounds(), 0);
        media.Take();
    }
}

// The setting works as two bits: 1 allows effects, 2 allows BGM and BGS, 3 both. The rows are
// entered in the screen record whatever the setting is, so the record tells what was asked for and
// not what sounds.
TEST_F(SoundTest, TheEnablingSettingDecidesWhatSounds) {
    Row(kSoundBgm, 1, "a.ogg");
    Row(kSoundBgs, 2, "rain.ogg");
    Row(kSoundSe, 3, "hit.wav");
    struct Case {
        int enabling;
        bool music, effects;
    } cases[] = {{0, false, false}, {1, false, true}, {2, true, false}, {3, true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.enabling);
        SoundManager manager(&media);
        GetSoundSetup().enabling = c.enabling;
        Screen().currentBgmId = Screen().currentBgsId = -1;
        manager.PlayDbSound(kSoundBgm, 1, 0, 0, -1);
        manager.PlayDbSound(kSoundBgs, 2, 0, 0, -1);
        manager.PlayDbSound(kSoundSe, 3, 0, 0, 0);
        EXPECT_EQ(Screen().currentBgmId, 1) << "the row is kept in every case";
        EXPECT_EQ(Screen().currentBgsId, 2);
        EXPECT_EQ(manager.bgmHandle != 0, c.music);
        EXPECT_EQ(manager.bgsHandle != 0, c.music);
        EXPECT_EQ(manager.seInstances.size(), c.effects ? 1u : 0u);
        if (!c.music) {
            // Row 5 has no file name, which with music enabled would be reported as an empty name.
            // The result true, together with the empty report list at the end, shows that the
            // setting is looked at before the row.
            EXPECT_TRUE(manager.LoadDbSound(kSoundBgm, 5)) << "a disabled kind loads nothing and succeeds";
        }
    }
    EXPECT_TRUE(scope.data.reports.empty());
}

// Row and master volume are multiplied as percentages, cut to a whole percent with a minimum of 1,
// and then scaled to 250, or to 100 for older data. BGM 50 x 50 gives 25 %, so 62; BGS 50 x 1
// gives 0, raised to 1 %, so 2. A row volume of 0 counts as 100 %.
TEST_F(SoundTest, VolumesOnTheHandleScale) {
    struct Case {
        const char *what;
        int version, kind, rowVolume, master, expected;
    } cases[] = {
        {"a BGM row volume of 0 plays at 100 %", 220, kSoundBgm, 0, 100, 250},
        {"BGM row and master volume multiply", 220, kSoundBgm, 50, 50, 62},
        {"older game data: 100 % is 100", 200, kSoundBgm, 100, 100, 100},
        {"a BGS volume that scales to 0 plays at 1", 220, kSoundBgs, 50, 1, 2},
        {"an SE row volume of 0 plays at the SE master volume", 220, kSoundSe, 0, 80, 200},
        {"a 100 % SE", 220, kSoundSe, 100, 100, 250},
        {"a 100 % SE of older game data", 200, kSoundSe, 100, 100, 100},
        {"an SE that scales to 0 plays at 1", 220, kSoundSe, 1, 10, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SoundManager manager(&media);
        Screen().currentBgmId = Screen().currentBgsId = -1;
        GetGameSettings().int16s[15] = int16_t(c.version);
        // The master volume is read from the screen record by sound kind. It has to be set before
        // the play because the effect's volume is fixed when it is queued.
        Screen().volumeCorrections[c.kind] = c.master;
        Row(c.kind, 4, "sound.ogg", c.rowVolume);
        manager.SizeSoundTables();  // as the title pass builds it
        manager.UpdateSounds();
        manager.PlayDbSound(c.kind, 4, 0, 0, 0);
        // Music reaches its volume through the fade, which takes two updates even at 0 frames. An
        // effect already has its volume when the play call returns, so no update is needed.
        if (c.kind != kSoundSe) {
            manager.UpdateSounds();
            manager.UpdateSounds();
        }
        const int handle = c.kind == kSoundBgm ? manager.bgmHandle : c.kind == kSoundBgs ? manager.bgsHandle
                                                                                          : manager.seInstances.at(0).handle;
        EXPECT_EQ(media.volume[handle], c.expected);
    }
}

// The sound's own frequency in the double is 44100, so tempo 150 gives 66150, 200 gives 88200 and
// 50 gives 22050. The base is the frequency at load: the change to 200 after a tempo of 0 still
// gives twice 44100.
TEST_F(SoundTest, TempoSetsTheFrequencyFromTheOneAtLoad) {
    Row(kSoundBgm, 1, "a.ogg", 100, 150);
    Row(kSoundBgm, 2, "b.ogg", 100, 0);
    Row(kSoundSe, 1, "hit.wav", 100, 50);
    sound.PlayDbSound(kSoundBgm, 1, 0, 0, -1);
    EXPECT_EQ(media.frequency[sound.bgmHandle], 66150);
    EXPECT_EQ(sound.bgmTempo, 150);
    // Entry 1 of the screen's BGM values is the tempo. Entry 0 is the volume and entry 2 the loop
    // value, in the order of the database fields after the file name.
    EXPECT_EQ(Screen().bgmValues[1], 150);
    sound.PlayDbSound(kSoundBgm, 2, 0, 0, -1);
    EXPECT_EQ(media.frequency[sound.bgmHandle], -1) << "tempo 0: the frequency at load";
    sound.ChangeBgmTempo(200);
    EXPECT_EQ(media.frequency[sound.bgmHandle], 88200);
    sound.PlayDbSound(kSoundSe, 1, 0, 0, 0);
    EXPECT_EQ(media.frequency[sound.seInstances.at(0).handle], 22050);
}

// The manager keeps one outgoing BGS beside the current one. When a third row starts during a
// fade, the oldest sound must be deleted at once, or its handle would be lost while it still
// plays.
TEST_F(SoundTest, AnOlderBgsFadeOutIsCutOffByAnyOtherRow) {
    Row(kSoundBgs, 1, "a.ogg");
    Row(kSoundBgs, 2, "b.ogg");
    Row(kSoundBgs, 3, "c.ogg");
    PlaySettled(kSoundBgs, 1);
    const int a = sound.bgsHandle;
    sound.PlayDbSound(kSoundBgs, 2, 60, 0, -1);
    Update(30);
    EXPECT_TRUE(media.playing.count(a)) << "fading out";
    sound.PlayDbSound(kSoundBgs, 3, 60, 0, -1);  // row 3 is not loaded yet
    EXPECT_FALSE(media.live.count(a)) << "the first BGS is not left playing";
    // 60 frames need 62 updates. After them the second BGS is gone too, which leaves the third as
    // the one live sound.
    Update(62);
    EXPECT_EQ(media.live.size(), 1u);
}

// ---- MIDI ------------------------------------------------------------------------------------------

TEST_F(SoundTest, MidiRowsGoToTheMidiPlayerWithTheKeyShiftClamped) {
    // For a MIDI row the loop field is no loop point but a key shift, limited to -24 through 24.
    // The player gets the file under the list number row + 1, so row 1 is played as number 2.
    midi.available = true;
    struct Case {
        int loop, key;
    } cases[] = {{30, 24}, {-30, -24}, {5, 5}, {0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.loop);
        SoundManager manager(&media);
        // Clears what the double has recorded up to now, so that the empty list at the end speaks
        // for this case's play alone.
        media.Take();
        Screen().currentBgmId = -1;
        Row(kSoundBgm, 1, "song.mid", 100, 0, c.loop, kMidiSong);
        manager.PlayDbSound(kSoundBgm, 1, 0, 0, -1);
        const Calls calls = midi.Take();
        EXPECT_TRUE(HasCall(calls, "add 2 " + kMidiSongSize)) << "handed to the player as list row + 1";
        // The play line holds the list number, the start position and the key shift.
        EXPECT_TRUE(HasCall(calls, "play 2 0 key " + std::to_string(c.key)));
        EXPECT_TRUE(manager.bgmIsMidi);
        // Music from the MIDI player has no media handle. Code that asks whether a BGM is playing
        // therefore has to look at `bgmIsMidi` besides the handle.
        EXPECT_EQ(manager.bgmHandle, 0);
        EXPECT_FALSE(manager.LoadDbSound(kSoundBgm, 1)) << "a MIDI row is never loaded as a sound";
        EXPECT_EQ(media.Take(), Calls{});
    }
}

TEST_F(SoundTest, AMidiBgmFadesInOnTheVolumeCurveAndPausesAtSilence) {
    // Traced with a fade of 1 frame: the counter runs 2, 1, 0, so three updates give the levels 0,
    // 50 and 100. The volume is set to -127 before the play, which keeps the first moments silent
    // until the first update.
    midi.available = true;
    Row(kSoundBgm, 1, "song.mid", 100, 120, 0, kMidiSong);
    sound.PlayDbSound(kSoundBgm, 1, 1, 0, -1);
    EXPECT_EQ(midi.Take(), (Calls{"add 2 " + kMidiSongSize, "volume -127", "tempo 120", "play 2 0 key 0"}));
    Update(3);
    // Level 0 -> trunc(-110 x 1.27) = -139 -> -125 on the curve; 50 -> -76; 100 -> -12.
    EXPECT_EQ(midi.Take(), (Calls{"volume -125", "volume -76", "volume -12"}));
    // The change to 0 runs over three ticks, so four updates complete it. Reaching silence pauses
    // the player instead of stopping it, and the first update of the way back up sends the
    // restart.
    sound.ChangeBgmVolume(0);
    Update(4);
    const Calls calls = midi.Take();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "pause"), 1) << "paused once at the end of the fade";
    sound.ChangeBgmVolume(100);
    Update(1);
    EXPECT_TRUE(HasCall(midi.Take(), "restart"));
}

// Two different reasons for silence are kept apart. Row 2 has a usable file but no player, which
// leaves its flag at 1 without a report; row 3 has no file, which gives flag -1 and the single
// report. Neither may touch the BGM that is playing.
TEST_F(SoundTest, MidiRowsStaySilentWithoutThePlayerOrTheirFile) {
    Row(kSoundBgm, 1, "a.ogg");
    Row(kSoundBgm, 2, "song.mid", 100, 0, 0, kMidiSong);
    Row(kSoundBgm, 3, "gone.mid");
    // `Row` has just entered this file, so it must be taken out again before the first play, since
    // the rows are checked when the tables are prepared.
    scope.data.files.erase("Data/gone.mid");
    PlaySettled(kSoundBgm, 1);
    const int a = sound.bgmHandle;
    sound.PlayDbSound(kSoundBgm, 2, 0, 0, -1);
    sound.PlayDbSound(kSoundBgm, 3, 0, 0, -1);
    Update(2);
    EXPECT_EQ(sound.midiFlags[2], 1);
    EXPECT_EQ(sound.midiFlags[3], -1);
    EXPECT_TRUE(media.playing.count(a)) << "nothing replaced the BGM that played";
    EXPECT_EQ(media.volume[a], 250) << "nor silenced it";
    ASSERT_EQ(scope.data.reports.size(), 1u);
    EXPECT_EQ(scope.data.reports[0].line1, "MIDI読み込みエラー");
    EXPECT_EQ(scope.data.reports[0].line2, "[初期化]MIDIファイル Type1-3:gone.mid が見つかりません\n");
    EXPECT_EQ(scope.data.reports[0].line3, "");
}

// For version 220 a value below -110 goes on at half the slope, rounded down: -127 lies 17 below,
// half of that is 8.5, and -118.5 becomes -119. The older versions listed halve the negative
// values, cut towards zero, so -127 becomes -63 and -3 becomes -1. Positive values pass unchanged.
TEST_F(SoundTest, TheMidiVolumeCurveDependsOnTheGameDataVersion) {
    struct Case {
        int version, x, expected;
    } cases[] = {{220, -127, -119}, {220, -110, -110}, {220, 5, 5}, {220, -111, -111},
                 {200, -127, -63},  {200, 5, 5},       {200, 0, 0},  {210, -3, -1}};
    for (const Case &c : cases) {
        GetGameSettings().int16s[15] = int16_t(c.version);
        EXPECT_EQ(sound.MidiVolumeCurve(c.x), c.expected) << c.version << " " << c.x;
    }
}

TEST_F(SoundTest, ABgmRowBeyondTheMidiTableIsAnOrdinaryRow) {
    sound.SizeSoundTables();
    // The table gets one flag for each row plus 20 spare ones, so 40 here. Rows 60 and 61 below
    // lie past its end and must be handled without an access to it.
    ASSERT_EQ(sound.midiFlags.size(), size_t(kRows + 20));
    // Type 1 is the BGM type. The rows are added after the table was sized, which is how a row
    // number can come to lie beyond it.
    GetSystemDatabase().ResizeDatabaseData(1, 100);
    RecordSoundTableSizes(GetSceneControl().soundTableSizes);
    Row(kSoundBgm, 60, "far.ogg");
    Row(kSoundBgm, 61, "missing.ogg");
    scope.data.files.erase("Data/missing.ogg");
    sound.PlayDbSound(kSoundBgm, 60, 0, 0, -1);
    EXPECT_NE(sound.bgmHandle, 0);
    EXPECT_TRUE(HasCall(media.Take(), "play loop " + std::to_string(sound.bgmHandle) + " 1"));
    sound.PlayDbSound(kSoundBgm, 61, 0, 0, -1);
    ASSERT_EQ(scope.data.reports.size(), 1u);
    EXPECT_EQ(scope.data.reports[0].line2, "ｼｽﾃﾑDBﾀｲﾌﾟ1-61:Data/missing.ogg が見つかりません");
}

// ---- Loop tags --------------------------------------------------------------------------------------

TEST_F(SoundTest, LoopTagsAreReadFromTheFirstThousandBytes) {
    // Positions are counted from 0, so a tag starting at 999 begins inside the first 1000 bytes
    // and one starting at 1000 does not. The limit applies to the start of the tag: its remaining
    // letters and digits may lie beyond it.
    const std::string pad999(999, 'x'), pad1000(1000, 'x');
    struct Case {
        const char *what;
        std::string image;
        int start, length;
    } cases[] = {
        {"both tags", "OggS..LOOPSTART=1000\x01LOOPLENGTH=44100\x02", 1000, 44100},
        {"the length alone", "LOOPLENGTH=44100", 0, 44100},
        {"a start followed by a letter", "LOOPSTART=x12", 0, 0},
        {"a tag past the first 1000 bytes", pad1000 + "LOOPSTART=5", 0, 0},
        {"a tag beginning at byte 999 is read whole", pad999 + "LOOPSTART=77", 77, 0},
        {"a later tag overwrites", "LOOPSTART=5 LOOPSTART=9", 9, 0},
        {"a tag cut off by the end", "LOOPSTART", 0, 0},
        {"digits beyond the int range saturate", "LOOPSTART=99999999999", INT32_MAX, 0},
        {"lower case is no tag", "loopstart=10", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The size is passed beside the data, and the scan has to stop there. The case of a tag
        // cut off by the end checks that a name without its equals sign and digits sets nothing.
        const LoopTags tags = ScanLoopTags(reinterpret_cast<const uint8_t *>(c.image.data()), c.image.size());
        EXPECT_EQ(tags.start, c.start);
        EXPECT_EQ(tags.length, c.length);
    }
    // The end is start + length, saturating; a 0 is not recorded.
    const std::string image = "LOOPSTART=2147483000 LOOPLENGTH=5000";
    // The sum would be 2147488000, which is above the int maximum of 2147483647, so the end stays
    // at that maximum. The first argument, here 7 and then 8, is the handle under which the values
    // are kept.
    sound.ReadLoopTags(7, reinterpret_cast<const uint8_t *>(image.data()), image.size());
    EXPECT_EQ(sound.loopStart[7], 2147483000);
    EXPECT_EQ(sound.loopEnd[7], INT32_MAX);
    // The 11 bytes are the text without its closing zero. A start of 0 leaves no entry at all, so
    // a lookup cannot tell it from a file without the tag.
    sound.ReadLoopTags(8, reinterpret_cast<const uint8_t *>("LOOPSTART=0"), 11);
    EXPECT_FALSE(sound.loopStart.count(8));
}

// A value in the row counts in milliseconds, the tags count in samples, and the two reach the
// media layer through different calls. With tags 4410 and 44100 the loop ends at 4410 + 44100 =
// 48510. A BGM without a start tag loops from millisecond 0 but still takes the end from its
// length.
TEST_F(SoundTest, ABgmLoopsFromItsRowValueElseFromItsTags) {
    struct Case {
        const char *what;
        int kind, loop;
        std::string image;
        Calls loopCalls;  // with H for the handle
    } cases[] = {
        {"tags", kSoundBgm, 0, "LOOPSTART=4410 LOOPLENGTH=44100", {"loop start H 4410", "loop end H 48510"}},
        {"the length alone", kSoundBgm, 0, "LOOPLENGTH=44100", {"loop start ms H 0", "loop end H 44100"}},
        {"no tags", kSoundBgm, 0, "data", {"loop start ms H 0"}},
        {"the row's milliseconds win and set no end", kSoundBgm, 2500, "LOOPSTART=4410 LOOPLENGTH=44100",
         {"loop start ms H 2500"}},
        {"a BGS sets no loop end", kSoundBgs, 0, "LOOPSTART=4410 LOOPLENGTH=44100", {"loop start H 4410"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SoundManager manager(&media);
        Screen().currentBgmId = Screen().currentBgsId = -1;
        Row(c.kind, 1, "loop.ogg", 100, 0, c.loop, c.image);
        media.Take();
        manager.PlayDbSound(c.kind, 1, 0, 0, -1);
        const std::string h = std::to_string(c.kind == kSoundBgm ? manager.bgmHandle : manager.bgsHandle);
        // Just the lines that set loop points are compared, so the load, volume and play calls
        // around them do not matter here.
        Calls loops;
        for (const std::string &line : media.Take())
            if (line.rfind("loop ", 0) == 0) loops.push_back(line);
        Calls expected;
        // The handle is known only after the play, so the letter H in each expected line is
        // replaced by it now. The line is taken by value because the replacement changes it.
        for (std::string line : c.loopCalls) expected.push_back(line.replace(line.find('H'), 1, h));
        EXPECT_EQ(loops, expected);
    }
}

// ---- Sound effects ----------------------------------------------------------------------------------

TEST_F(SoundTest, ATaggedSePlaysOnItsOwnDuplicateAndStopsByItsTag) {
    // A stop with a tag above 0 ends the effects of that tag, -1 ends this tagged one as well, and
    // 0 leaves it alone because 0 is for effects without a tag.
    Row(kSoundSe, 1, "hit.wav");
    struct Case {
        int stopTag;
        bool stops;
    } cases[] = {{5, true}, {7, false}, {-1, true}, {0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stopTag);
        SoundManager manager(&media);
        manager.PlayDbSound(kSoundSe, 1, 0, 0, 5);
        ASSERT_EQ(manager.seInstances.size(), 1u);
        const int dup = manager.seInstances[0].handle;
        // The tagged effect plays on a copy, so stopping it deletes the copy and leaves the row's
        // own sound out of it.
        EXPECT_NE(dup, manager.handles[kSoundSe][1]);
        manager.UpdateSounds();
        EXPECT_TRUE(media.playing.count(dup));
        manager.StopSoundEffects(c.stopTag);
        EXPECT_EQ(media.live.count(dup) == 0, c.stops) << "stopped and deleted";
        EXPECT_EQ(manager.seInstances.empty(), c.stops);
        media.Take();
    }
}

// The frames argument of an effect is a delay and not a fade. With step 2 a delay of 5 becomes 3,
// 1 and then 0 rather than -1, and the update that finds 0 starts the sound.
TEST_F(SoundTest, AnSeStartsAfterItsDelay) {
    Row(kSoundSe, 1, "hit.wav");
    GetSoundSetup().tickStep = 2;
    sound.PlayDbSound(kSoundSe, 1, 5, 0, 0);
    const int h = sound.seInstances.at(0).handle;
    int updates = 0;
    // The limit of 10 keeps the test from running forever if the effect does not start.
    while (!media.playing.count(h) && updates < 10) {
        Update();
        ++updates;
    }
    EXPECT_EQ(updates, 4) << "delays 5, 3, 1, 0: started by the fourth update";
}

TEST_F(SoundTest, AQueuedStopStopsTheUntaggedEffectsWhenDue) {
    Row(kSoundSe, 1, "a.wav");
    Row(kSoundSe, 2, "b.wav");
    Row(kSoundSe, 3, "c.wav");
    sound.PlayDbSound(kSoundSe, 1, 0, 0, 0);
    sound.PlayDbSound(kSoundSe, 3, 0, 0, 0);
    sound.PlayDbSound(kSoundSe, 2, 0, 0, 9);
    sound.LoadDbSound(kSoundSe, 3);
    // Entered by hand to stand for an effect whose reserved row was given to another file while it
    // was still playing. A stop of the untagged effects has to reach this list as well as the
    // queue.
    sound.replacedFileSes.push_back(sound.handles[kSoundSe][3]);
    Update();
    // Third in the queue, since entries stand in the order of the play calls.
    const int tagged = sound.seInstances.at(2).handle;
    const int a = sound.handles[kSoundSe][1];
    // For effects, row -1 does not stop at once but queues a stop with the frames as its delay.
    // Thirty updates count 30 down to 0 and the next one carries it out, which is why the check
    // comes before and after that update.
    sound.PlayDbSound(kSoundSe, -1, 30, 0, 0);
    Update(30);
    EXPECT_TRUE(media.playing.count(a)) << "not due yet";
    media.Take();
    Update();
    const Calls calls = media.Take();
    EXPECT_TRUE(HasCall(calls, "stop " + std::to_string(a)));
    EXPECT_TRUE(media.playing.count(tagged)) << "the tag-9 effect plays on";
    EXPECT_TRUE(sound.replacedFileSes.empty());
    ASSERT_EQ(sound.seInstances.size(), 1u);
    EXPECT_EQ(sound.seInstances[0].tag, 9);
}

// An untagged effect plays on the row's own handle. When it has ended, the next update deletes the
// handle and empties the row's entry, so a later play loads the file again and gets a new handle.
TEST_F(SoundTest, ADatabaseSeIsDeletedWhenItEndsAndLoadedAgainNextTime) {
    Row(kSoundSe, 1, "hit.wav");
    sound.PlayDbSound(kSoundSe, 1, 0, 0, 0);
    Update();
    const int first = sound.handles[kSoundSe][1];
    EXPECT_TRUE(media.playing.count(first));
    Update(3);
    EXPECT_EQ(sound.seInstances.size(), 1u) << "still playing";
    // The double's sounds play on until they are ended by hand, so the three updates before this
    // do not end the effect.
    media.End(first);
    Update();
    EXPECT_TRUE(sound.seInstances.empty());
    EXPECT_FALSE(media.live.count(first));
    EXPECT_EQ(sound.CountLoadedSounds(), 0);
    sound.PlayDbSound(kSoundSe, 1, 0, 0, 0);
    EXPECT_NE(sound.handles[kSoundSe][1], first);
}

TEST_F(SoundTest, ATaggedSeWhoseDuplicateFailsQueuesNothing) {
    Row(kSoundSe, 1, "hit.wav");
    Row(kSoundSe, 2, "other.wav");
    sound.PlayDbSound(kSoundSe, 2, 0, 0, 3);
    Update();
    const int other = sound.seInstances.at(0).handle;
    // From here on a copy cannot be made. The second effect carries the same tag 3 as the one
    // playing, so the test would notice if the failed play were taken for a stop of that tag.
    media.duplicateFails = true;
    sound.PlayDbSound(kSoundSe, 1, 0, 0, 3);
    sound.PlayDbSound(kSoundSe, 7, 0, 0, 0);  // a row without a file: reported, nothing queued
    EXPECT_EQ(sound.seInstances.size(), 1u);
    Update(2);
    EXPECT_TRUE(media.playing.count(other)) << "nothing stopped the effects of the tag";
}

// A master volume of 0 ends the call before the file is loaded, so the media layer sees nothing.
// This differs from a row volume of 0, which plays at the master volume.
TEST_F(SoundTest, AnSeMasterVolumeOfZeroPlaysNothing) {
    Row(kSoundSe, 1, "hit.wav");
    Screen().volumeCorrections[kSoundSe] = 0;
    sound.PlayDbSound(kSoundSe, 1, 0, 0, 0);
    EXPECT_TRUE(sound.seInstances.empty());
    EXPECT_EQ(media.Take(), Calls{});
}

// ---- Releasing and unloading ------------------------------------------------------------------------

TEST_F(SoundTest, ReleasingKeepsTheCurrentBgmAndBgs) {
    Row(kSoundBgm, 1, "a.ogg");
    Row(kSoundBgm, 2, "b.ogg");
    Row(kSoundBgs, 1, "rain.ogg");
    PlaySettled(kSoundBgm, 1);
    PlaySettled(kSoundBgs, 1);
    // Loads row 2 without playing it, which makes it the one sound here that may be released.
    ASSERT_TRUE(sound.LoadDbSound(kSoundBgm, 2));
    const int bgm = sound.bgmHandle, bgs = sound.bgsHandle, other = sound.handles[kSoundBgm][2];
    // False means that nothing was released. It is the answer for the current BGM and BGS, for a
    // row with nothing loaded and for a negative row, so the caller cannot tell these cases apart.
    EXPECT_FALSE(sound.ReleaseDbSound(kSoundBgm, 1));
    EXPECT_FALSE(sound.ReleaseDbSound(kSoundBgs, 1));
    EXPECT_FALSE(sound.ReleaseDbSound(kSoundBgm, 3)) << "nothing loaded";
    EXPECT_FALSE(sound.ReleaseDbSound(kSoundBgm, -1));
    EXPECT_TRUE(media.live.count(bgm) && media.live.count(bgs));
    EXPECT_TRUE(sound.ReleaseDbSound(kSoundBgm, 2));
    EXPECT_FALSE(media.live.count(other));
    EXPECT_EQ(sound.CountLoadedSounds(), 2);
}

TEST_F(SoundTest, UnloadingKeepsWhatPlaysOrIsQueuedUnlessAllGo) {
    Row(kSoundBgm, 1, "a.ogg");
    Row(kSoundBgm, 2, "b.ogg");
    Row(kSoundBgs, 1, "rain.ogg");
    Row(kSoundSe, 1, "hit.wav");
    PlaySettled(kSoundBgm, 1);
    PlaySettled(kSoundBgs, 1);
    sound.LoadDbSound(kSoundBgm, 2);
    // The delay of 60 keeps the effect waiting in the queue. Its sound must outlive the unloading,
    // or the queue would later start a deleted handle.
    sound.PlayDbSound(kSoundSe, 1, 60, 0, 0);  // queued, not playing
    const int idle = sound.handles[kSoundBgm][2], se = sound.handles[kSoundSe][1];
    EXPECT_TRUE(sound.UnloadSounds(false));
    EXPECT_FALSE(media.live.count(idle));
    EXPECT_TRUE(media.live.count(sound.bgmHandle) && media.live.count(sound.bgsHandle) && media.live.count(se));
    // The current BGM, the current BGS and the queued effect remain; the idle BGM of row 2 is
    // gone.
    EXPECT_EQ(sound.CountLoadedSounds(), 3);
    media.Take();
    EXPECT_TRUE(sound.UnloadSounds(true));
    EXPECT_EQ(sound.CountLoadedSounds(), 0);
    EXPECT_TRUE(HasCall(media.Take(), "delete all"));
}

TEST_F(SoundTest, ResetBringsBackANewManagersState) {
    Row(kSoundBgm, 1, "a.ogg", 100, 150);
    PlaySettled(kSoundBgm, 1);
    // The cache and the queue get made-up entries with handle 5, so that the check after the reset
    // cannot pass merely because both were empty before.
    sound.musicFileCache["Data/x.ogg"] = 5;
    sound.seInstances.push_back({5, 1, 0});
    EXPECT_TRUE(sound.ResetSoundManager());
    EXPECT_EQ(sound.bgmHandle, 0);
    EXPECT_EQ(sound.bgmTempo, 100);
    EXPECT_EQ(sound.bgmFadeCounter, -1);
    EXPECT_FALSE(sound.tablesPrepared);
    EXPECT_TRUE(sound.musicFileCache.empty() && sound.seInstances.empty());
    EXPECT_EQ(sound.CountLoadedSounds(), 0);
}

// ---- Reports ----------------------------------------------------------------------------------------

TEST_F(SoundTest, LoadFailuresAreReportedWithTheRowAndTheFile) {
    // Four ways a load can fail before decoding: no name, a missing file, and a MIDI file in a BGS
    // or an SE row. The type number in the text is the kind plus 1. The capital letters in
    // ding.MID show that the extension is compared without regard to case.
    Row(kSoundBgm, 4, "");
    Row(kSoundBgs, 2, "rain.ogg");
    scope.data.files.erase("Data/rain.ogg");
    Row(kSoundBgs, 3, "wind.mid");
    Row(kSoundSe, 5, "ding.MID");
    struct Case {
        // The texts are compared byte for byte. Note that the BGS headline has two ordinary spaces
        // before the kind where the SE headline has one full-width space.
        int kind, row;
        const char *line1, *line2;
    } cases[] = {
        {kSoundBgm, 4, "音声ファイル読み込みエラー",
         "ｼｽﾃﾑDBﾀｲﾌﾟ1-4 のファイル名を読み込もうとしましたが空欄です。ファイル名を設定してください。"},
        {kSoundBgs, 2, "音声ファイル読み込みエラー", "ｼｽﾃﾑDBﾀｲﾌﾟ2-2:Data/rain.ogg が見つかりません"},
        {kSoundBgs, 3, "音声ファイル読み込みエラー  BGSにMIDIが設定されています", "wind.mid"},
        {kSoundSe, 5, "音声ファイル読み込みエラー　SEにMIDIが設定されています", "ding.MID"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line2);
        scope.data.reports.clear();
        EXPECT_FALSE(sound.LoadDbSound(c.kind, c.row));
        ASSERT_EQ(scope.data.reports.size(), 1u);
        EXPECT_TRUE(scope.data.reports[0].flushSaves);
        EXPECT_EQ(scope.data.reports[0].line1, c.line1);
        EXPECT_EQ(scope.data.reports[0].line2, c.line2);
        // `rfind` with position 0 looks at the start of the string only, so this asks whether the
        // line begins with the given text. What follows it is left open.
        EXPECT_EQ(scope.data.reports[0].line3.rfind("処理地点:【", 0), 0u);
    }
    // A file the media layer cannot decode is reported as a missing one is.
    media.loadFails = true;
    scope.data.reports.clear();
    Row(kSoundSe, 6, "bad.wav");
    EXPECT_FALSE(sound.LoadDbSound(kSoundSe, 6)) << "an undecodable file";
    ASSERT_EQ(scope.data.reports.size(), 1u);
    EXPECT_TRUE(scope.data.reports[0].flushSaves);
    EXPECT_EQ(scope.data.reports[0].line1, "音声ファイル読み込みエラー");
    EXPECT_EQ(scope.data.reports[0].line2, "ｼｽﾃﾑDBﾀｲﾌﾟ3-6:Data/bad.wav が音声ファイルとして認識できませんでした");
    EXPECT_EQ(scope.data.reports[0].line3.rfind("処理地点:【", 0), 0u);
}

// A MIDI file without a track holding an event (here only its header) never reaches the player: a
// row's file is reported when the rows are prepared, and a file named by a text when it is loaded,
// each as its missing file is. A file cut short whose events are there goes to the player.
TEST_F(SoundTest, AMidiFileWithoutAnEventIsReportedAndNotHandedToThePlayer) {
    midi.available = true;
    // A MIDI file's header chunk is 14 bytes: a 4-byte name, a 4-byte length and 6 bytes of
    // values. Cutting there leaves a valid header and no track.
    const std::string header = kMidiSong.substr(0, 14);
    Row(kSoundBgm, 2, "header.mid", 100, 0, 0, header);
    // One byte less cuts into the end of the track and leaves the notes before it, so the file
    // still holds events.
    const std::string cut = kMidiSong.substr(0, kMidiSong.size() - 1);
    Row(kSoundBgm, 3, "cut.mid", 100, 0, 0, cut);
    // Playing row 2 prepares the whole table, which is why row 3 has its flag and its "add" call
    // without being played itself.
    sound.PlayDbSound(kSoundBgm, 2, 0, 0, -1);
    EXPECT_EQ(sound.midiFlags[2], -1) << "the row stays silent";
    EXPECT_EQ(sound.midiFlags[3], 1) << "the cut file goes to the player";
    ASSERT_EQ(scope.data.reports.size(), 1u);
    EXPECT_EQ(scope.data.reports[0].line1, "MIDI読み込みエラー");
    EXPECT_EQ(scope.data.reports[0].line2, "[初期化]MIDIファイル Type1-2:header.mid がMIDIファイルとして認識できませんでした\n");
    EXPECT_EQ(midi.Take(), Calls{"add 4 " + std::to_string(cut.size())});

    scope.data.reports.clear();
    scope.data.files["Data/named.mid"] = Bytes(header);
    // The numbers after the kind are the fade frames, the loop value, the volume, the tempo and
    // the start position. The text may override volume, tempo and loop with lines of its own.
    sound.PrepareSoundFromText(kSoundBgm, 0, 0, 100, 100, 0, "named.mid");
    ASSERT_EQ(scope.data.reports.size(), 1u);
    EXPECT_EQ(scope.data.reports[0].line1, "音声ファイル読み込みエラー");
    EXPECT_EQ(scope.data.reports[0].line2, "ｻｳﾝﾄﾞ:ﾌｧｲﾙ「Data/named.mid」が音声ファイルとして認識できませんでした\n");
    // Other calls to the player are allowed here; what must not appear is the file being handed
    // over.
    for (const std::string &call : midi.Take()) EXPECT_EQ(call.rfind("add", 0), std::string::npos) << call;
    scope.data.reports.clear();
    scope.data.files["Data/named.mid"] = Bytes(cut);
    sound.PrepareSoundFromText(kSoundBgm, 0, 0, 100, 100, 0, "named.mid");
    EXPECT_TRUE(scope.data.reports.empty());
    // The refused file has already used up reserved row 10, so this one gets row 11 and with it
    // list number 12.
    EXPECT_EQ(midi.Take(), Calls{"add 12 " + std::to_string(cut.size())});
}

// When the new file cannot be loaded, the old sound goes on but moves to the new row's volume: 40
// % of 250 is 100. The new row's values also enter the screen record. The two kinds differ in the
// current row: a BGM takes the failed row's number, a BGS keeps the old one.
TEST_F(SoundTest, AFailedLoadKeepsTheMusicAndFadesItToTheRowVolume) {
    for (int kind : {kSoundBgm, kSoundBgs}) {
        SCOPED_TRACE(kind);
        Row(kind, 1, "a.ogg");
        Row(kind, 2, "missing.ogg", 40, 0, 1500);
        scope.data.files.erase("Data/missing.ogg");
        PlaySettled(kind, 1);
        const int a = kind == kSoundBgm ? sound.bgmHandle : sound.bgsHandle;
        sound.PlayDbSound(kind, 2, 0, 0, -1);
        Update(2);
        EXPECT_EQ(kind == kSoundBgm ? sound.bgmHandle : sound.bgsHandle, a);
        EXPECT_EQ(media.volume[a], 100) << "40 % as stored";
        EXPECT_TRUE(media.playing.count(a));
        const int *record = kind == kSoundBgm ? Screen().bgmValues : Screen().bgsValues;
        EXPECT_EQ(record[0], 40);
        EXPECT_EQ(record[2], 1500);
    }
    EXPECT_EQ(Screen().currentBgmId, 2) << "the BGM's row is taken";
    EXPECT_EQ(Screen().currentBgsId, 1) << "the BGS's is not";
}

// Row 12 has a name in the database and a file, but no text has loaded it. A reserved row is not
// loaded by a play, so this is reported and treated as a stop with the given fade.
TEST_F(SoundTest, AReservedBgmRowWithoutASoundIsReportedAndStopsTheMusic) {
    Row(kSoundBgm, 1, "a.ogg");
    Row(kSoundBgm, 12, "named.ogg");
    PlaySettled(kSoundBgm, 1);
    const int a = sound.bgmHandle;
    sound.PlayDbSound(kSoundBgm, 12, 10, 0, -1);
    ASSERT_EQ(scope.data.reports.size(), 1u);
    EXPECT_EQ(scope.data.reports[0].line1, "サウンドデータを正常に読み込めませんでした");
    EXPECT_EQ(scope.data.reports[0].line2, "named.ogg");
    EXPECT_EQ(Screen().currentBgmId, -1);
    // A fade of 10 frames takes 12 updates, counters 11 down to 0.
    Update(12);
    EXPECT_FALSE(media.playing.count(a)) << "the music that played faded out";
}

// ---- Direct adjustments and facts --------------------------------------------------------------------

TEST_F(SoundTest, VolumeAndMasterChangesFadeTheCurrentBgm) {
    // A direct volume change fades over three ticks, hence the four updates, while a master change
    // is complete after one. From row volume 40 the handle stands at 100, and a master of 50 %
    // halves that to 50.
    Row(kSoundBgm, 1, "a.ogg", 80);
    PlaySettled(kSoundBgm, 1);
    const int h = sound.bgmHandle;
    sound.ChangeBgmVolume(40);
    EXPECT_EQ(Screen().bgmValues[0], 40);
    Update(4);
    EXPECT_EQ(media.volume[h], 100) << "over three ticks";
    sound.ChangeBgmMasterVolume(50);
    Update();
    EXPECT_EQ(media.volume[h], 50) << "at once";
    Screen().volumeCorrections[kSoundBgm] = 50;
    // This call multiplies the given volume by the master volume in the screen record: 100 x 50 %
    // is 50 % of 250, so 125.
    sound.ApplyBgmRawVolume(100);
    Update();
    EXPECT_EQ(media.volume[h], 125);
    EXPECT_EQ(GetSceneControl().lastBgmVolume, 100);
}

// 1234 and 5678 are fixed answers of the double. Without a playing sound the row is -1 and the
// length 0.
TEST_F(SoundTest, TheFactsOfThePlayingMusic) {
    Row(kSoundBgm, 1, "a.ogg");
    EXPECT_EQ(sound.PlayingRow(kSoundBgm), -1);
    EXPECT_EQ(sound.PlayingLengthMilliseconds(kSoundBgm), 0);
    PlaySettled(kSoundBgm, 1);
    EXPECT_EQ(sound.PlayingRow(kSoundBgm), 1);
    EXPECT_EQ(sound.PlayingPositionSamples(kSoundBgm), 1234);
    EXPECT_EQ(sound.PlayingLengthMilliseconds(kSoundBgm), 5678);
    EXPECT_EQ(sound.PlayingRow(kSoundBgs), -1);
    // The number is put straight into the record to look like music played by file name. Reserved
    // rows are reused in turn, so their number is not given out as the playing row.
    Screen().currentBgmId = 12;
    EXPECT_EQ(sound.PlayingRow(kSoundBgm), -1) << "a reserved row";
}

TEST_F(SoundTest, TheLengthOfASoundFile) {
    // No file is entered for this name; the double's load alone decides the result, and
    // `loadFails` turns it into -1.
    EXPECT_EQ(SoundFileMilliseconds("Data/a.ogg"), 5678);
    EXPECT_TRUE(media.live.empty()) << "the handle is deleted again";
    media.loadFails = true;
    EXPECT_EQ(SoundFileMilliseconds("Data/missing.ogg"), -1);
}

TEST_F(SoundTest, ASystemSePlaysARowThatNamesAFile) {
    Row(kSoundSe, 1, "cursor.wav");
    Row(kSoundSe, 2, "");
    // An empty name and a negative row are passed over without a report, unlike a direct load of a
    // row with an empty name.
    sound.PlaySystemSe(2);
    sound.PlaySystemSe(-1);
    EXPECT_TRUE(sound.seInstances.empty());
    sound.PlaySystemSe(1);
    ASSERT_EQ(sound.seInstances.size(), 1u);
    EXPECT_EQ(sound.seInstances[0].tag, -1);
    EXPECT_TRUE(scope.data.reports.empty());
}

}  // namespace

// ---- Sounds by file name and by text ----------------------------------------------------------------
// Rows 10..19 of each kind are the reserved rows (kRows 20).

TEST_F(SoundTest, TheLinesOfASoundText) {
    // The text holds up to four parts separated by line ends: the name, the volume, the tempo and
    // the loop value. A part that is absent takes the caller's value, while one that is present
    // but empty reads as 0. Numbers skip leading blanks and stop at the first other character, so
    // " 80x" is 80 and the rest "\n-5\n6" is -5.
    struct Case {
        const char *what;
        std::string text;
        int row;  // -1: refused
        int volume, tempo, loop, lastVolume;
        const char *name;
    } cases[] = {
        {"a name alone takes the caller's values", "bgm.ogg", 10, 70, 90, 3, 70, "bgm.ogg"},
        {"a one-character name without a line end", "b", 10, 70, 90, 3, 70, "b"},
        {"a one-character name before a line end", "b\n80", -1, 0, 0, 0, 70, ""},
        {"a line end first", "\nbgm.ogg", -1, 0, 0, 0, 70, ""},
        {"an empty text", "", -1, 0, 0, 0, 70, ""},
        {"a CR is no character of the name", "b\r\n80", -1, 0, 0, 0, 70, ""},
        {"three CR LF lines", "bgm.ogg\r\n80\r\n120", 10, 80, 120, 3, 80, "bgm.ogg"},
        {"two lines", "bgm.ogg\n80", 10, 80, 90, 3, 80, "bgm.ogg"},
        {"the rest after the third line end is the loop value", "bgm.ogg\n 80x\n-120\n\n-5\n6", 10, 80, -120, -5, 80,
         "bgm.ogg"},
        {"an empty volume line reads as 0", "bgm.ogg\n\n120", 10, 0, 120, 3, 0, "bgm.ogg"},
        {"INITIALIZE before a line end is a file name", "INITIALIZE\n", 10, 0, 90, 3, 0, "INITIALIZE"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SoundManager manager(&media);
        // The ring position and the name in row 10 are put back before each case, so that each
        // accepted text lands in row 10 again.
        GetSceneControl().soundTableSizes.counters[kSoundBgm] = 0;
        GetSystemDatabase().SetDatabaseString(1, 10, 0, "");
        for (const char *file : {"bgm.ogg", "b"}) scope.data.files["Data/" + std::string(file)] = Bytes("sound data");
        EXPECT_EQ(manager.PrepareSoundFromText(kSoundBgm, 0, 3, 70, 90, 0, c.text), c.row);
        EXPECT_EQ(GetSceneControl().lastSoundVolume, c.lastVolume);
        EXPECT_EQ(GetSystemDatabase().GetDatabaseDataCount(1), kRows) << "no row is added";
        // A refused text must not use up a reserved row, so the ring position is still 0.
        if (c.row < 0) {
            EXPECT_EQ(GetSceneControl().soundTableSizes.counters[kSoundBgm], 0);
            continue;
        }
        const Database &db = GetSystemDatabase();
        EXPECT_EQ(db.GetDatabaseString(1, c.row, 0), c.name);
        EXPECT_EQ(db.GetDatabaseInt(1, c.row, 1), c.volume);
        EXPECT_EQ(db.GetDatabaseInt(1, c.row, 2), c.tempo);
        EXPECT_EQ(db.GetDatabaseInt(1, c.row, 3), c.loop);
        EXPECT_EQ(GetSceneControl().soundTableSizes.counters[kSoundBgm], 1);
    }
    ASSERT_EQ(scope.data.reports.size(), 1u) << "only INITIALIZE before a line end is looked for";
    EXPECT_EQ(scope.data.reports[0].line1, "音声ファイル読み込みエラー");
    EXPECT_EQ(scope.data.reports[0].line2, "ｻｳﾝﾄﾞ:ﾌｧｲﾙ「Data/INITIALIZE」が見つかりません\n");
    EXPECT_EQ(scope.data.reports[0].line3, "");
}

// The exact text INITIALIZE works as a command, given here for an effect but acting on all kinds.
// The answer -10 tells the caller that there is no row to play.
TEST_F(SoundTest, InitializeStopsTheMusicAtOnceAndResetsTheManager) {
    Row(kSoundBgm, 1, "a.ogg");
    Row(kSoundBgs, 1, "rain.ogg");
    PlaySettled(kSoundBgm, 1);
    PlaySettled(kSoundBgs, 1);
    const int bgm = sound.bgmHandle, bgs = sound.bgsHandle;
    scope.data.files["Data/se.wav"] = Bytes("se");
    // Fills the effect cache first, so that its being empty afterwards shows the reset at work.
    ASSERT_EQ(sound.PrepareSoundFromText(kSoundSe, 0, 0, 100, 100, 0, "se.wav"), 10);
    EXPECT_EQ(sound.PrepareSoundFromText(kSoundSe, 0, 0, 100, 100, 0, "INITIALIZE"), -10);
    EXPECT_FALSE(media.playing.count(bgm));
    EXPECT_FALSE(media.playing.count(bgs));
    EXPECT_EQ(Screen().currentBgmId, -1);
    EXPECT_EQ(Screen().currentBgsId, -1);
    EXPECT_EQ(sound.bgmHandle, 0);
    EXPECT_TRUE(sound.seFileCache.empty());
    EXPECT_EQ(sound.CountLoadedSounds(), 0);
    EXPECT_TRUE(HasCall(media.Take(), "delete all"));
}

// The eleventh text (i = 10) gets row 10 + 10 % 10 = 10 again. Besides the ring, the test holds a
// second rule: only the row entered last keeps its name, and the other reserved rows are emptied.
TEST_F(SoundTest, ElevenBgmTextsGoRoundTheTenReservedRows) {
    for (int i = 0; i < 11; ++i) {
        const std::string name = "m" + std::to_string(i) + ".ogg";
        scope.data.files["Data/" + name] = Bytes("music");
        const int row = sound.PrepareSoundFromText(kSoundBgm, 0, 0, 100, 100, 0, name);
        EXPECT_EQ(row, 10 + i % 10) << name;
        for (int r = 10; r < 20; ++r)
            EXPECT_EQ(GetSystemDatabase().GetDatabaseString(1, r, 0), r == row ? name : "") << name << " row " << r;
        EXPECT_NE(sound.handles[kSoundBgm][row], 0);
        // The row and the file cache share one handle. Deleting a sound therefore has to clean up
        // both places.
        EXPECT_EQ(sound.musicFileCache["Data/" + name], sound.handles[kSoundBgm][row]);
    }
    EXPECT_EQ(GetSystemDatabase().GetDatabaseDataCount(1), kRows);
}

TEST_F(SoundTest, AStopWithoutFadeSilencesATextNamedMusic) {
    scope.data.files["Data/a.ogg"] = Bytes("a");
    const int row = sound.PrepareSoundFromText(kSoundBgm, 0, 0, 80, 100, 0, "a.ogg");
    sound.PlayDbSound(kSoundBgm, row, 0, 0, -1);
    Update(2);
    const int a = sound.bgmHandle;
    ASSERT_NE(a, 0);
    EXPECT_EQ(media.IsPlaying(a), 1);
    sound.PlayDbSound(kSoundBgm, -1, 0, 0, -1);
    Update(2);
    // Only the playing state is checked here, not whether the handle has been deleted.
    EXPECT_EQ(media.IsPlaying(a), 0) << "the reserved row's music stops at once";
}

// Preparing a text fills a row and loads the file; the caller then plays that row. If the file is
// already the current music, the call itself adjusts volume and tempo and answers -10.
TEST_F(SoundTest, ATextPlaysThroughItsRowAndTheSameMusicAgainOnlyFades) {
    scope.data.files["Data/a.ogg"] = Bytes("a");
    scope.data.files["Data/b.ogg"] = Bytes("b");
    const int row = sound.PrepareSoundFromText(kSoundBgm, 0, 0, 80, 100, 0, "a.ogg");
    sound.PlayDbSound(kSoundBgm, row, 0, 0, -1);
    Update(2);
    const int a = sound.bgmHandle;
    ASSERT_EQ(a, sound.musicFileCache["Data/a.ogg"]);
    EXPECT_EQ(media.volume[a], 200);
    EXPECT_EQ(Screen().playingBgmFile, "a.ogg");
    media.Take();

    // The same file: -10, no new row, the volume fades over frames + 1 ticks and the tempo follows.
    EXPECT_EQ(sound.PrepareSoundFromText(kSoundBgm, 3, 0, 40, 150, 0, "a.ogg\n40"), -10);
    EXPECT_EQ(GetSceneControl().soundTableSizes.counters[kSoundBgm], 1);
    // The tempo changes at once, 44100 x 1.5 = 66150, and nothing is stopped or loaded. The volume
    // moves in the updates below, from 200 to 100 in four steps of 25.
    EXPECT_EQ(media.Take(), Calls{"frequency " + std::to_string(a) + " 66150"});
    EXPECT_EQ(sound.bgmFadeLength, 4);
    EXPECT_EQ(Screen().bgmValues[0], 40);
    EXPECT_EQ(Screen().bgmValues[1], 150);
    std::vector<int> fade;
    for (int i = 0; i < 5; ++i) {
        Update();
        fade.push_back(media.volume[a]);
    }
    EXPECT_EQ(fade, (std::vector<int>{200, 175, 150, 125, 100}));

    // With a start position it restarts there, without reading the file again.
    media.Take();
    EXPECT_EQ(sound.PrepareSoundFromText(kSoundBgm, 0, 0, 40, 100, 1500, "a.ogg"), -10);
    const std::string h = std::to_string(a);
    EXPECT_EQ(media.Take(), (Calls{"stop " + h, "position " + h + " 1500", "play loop " + h + " 0", "frequency " + h + " 44100"}));

    // Another file takes the next row.
    EXPECT_EQ(sound.PrepareSoundFromText(kSoundBgm, 0, 0, 100, 100, 0, "b.ogg"), 11);
    EXPECT_EQ(sound.bgmHandle, a) << "played by the caller";

    // The same for a BGS, without a restart at a position.
    const int bgsRow = sound.PrepareSoundFromText(kSoundBgs, 0, 0, 100, 100, 0, "b.ogg");
    sound.PlayDbSound(kSoundBgs, bgsRow, 0, 0, -1);
    media.Take();
    // The start position of 1500 has no effect on a BGS that is already playing: the tempo change
    // is the one call made.
    EXPECT_EQ(sound.PrepareSoundFromText(kSoundBgs, 0, 0, 50, 200, 1500, "b.ogg"), -10);
    const std::string b = std::to_string(sound.bgsHandle);
    EXPECT_EQ(media.Take(), Calls{"frequency " + b + " 88200"});
    EXPECT_EQ(Screen().bgsValues[0], 50);
}

// Neither file is being played, so the rule for the same current music does not come in. The first
// two calls share one cached handle in rows 10 and 11. The third, with a start position, deletes
// it and loads again, so both older rows must lose it.
TEST_F(SoundTest, AStartPositionReadsACachedFileAnew) {
    scope.data.files["Data/a.ogg"] = Bytes("a");
    scope.data.files["Data/hit.wav"] = Bytes("hit");
    for (int kind : {kSoundBgm, kSoundSe}) {
        SCOPED_TRACE(kind);
        const std::string name = kind == kSoundSe ? "hit.wav" : "a.ogg";
        sound.PrepareSoundFromText(kind, 0, 0, 100, 100, 0, name);
        const int first = kind == kSoundSe ? sound.seFileCache["Data/" + name] : sound.musicFileCache["Data/" + name];
        sound.PrepareSoundFromText(kind, 0, 0, 100, 100, 0, name);
        EXPECT_TRUE(media.live.count(first)) << "cached";
        const int row = sound.PrepareSoundFromText(kind, 0, 0, 100, 100, 500, name);
        EXPECT_FALSE(media.live.count(first)) << "deleted";
        EXPECT_NE(sound.handles[kind][row], first);
        for (const auto &r : sound.handles[kind]) EXPECT_NE(r.second, first) << "no row keeps the deleted handle";
    }
}

TEST_F(SoundTest, AMidiBgmByNameGoesToTheListEachTimeAndAnAudioFileTakesItsNumberBack) {
    midi.available = true;
    scope.data.files["Data/song.mid"] = kMidiSongBytes;
    scope.data.files["Data/a.ogg"] = Bytes("a");
    // The MIDI file takes row 10 and list number 11. The nine audio texts take rows 11 to 19 and
    // give back the numbers 12 to 20, so a MIDI file left there by an earlier round cannot be
    // played in their place.
    for (int i = 0; i < 10; ++i) sound.PrepareSoundFromText(kSoundBgm, 0, 0, 100, 100, 0, i == 0 ? "song.mid" : "a.ogg");
    EXPECT_EQ(midi.Take(), (Calls{"add 11 " + kMidiSongSize, "delete 12", "delete 13", "delete 14", "delete 15", "delete 16",
                                  "delete 17", "delete 18", "delete 19", "delete 20"}))
        << "the audio file is loaded once but each new row gives its number back";
    EXPECT_EQ(sound.midiFlags[10], 1);
    EXPECT_EQ(sound.midiFlags[11], 0);
    const int row = sound.PrepareSoundFromText(kSoundBgm, 0, 0, 100, 100, 0, "song.mid");
    EXPECT_EQ(row, 10);
    EXPECT_EQ(midi.Take(), Calls{"add 11 " + kMidiSongSize}) << "handed again, not looked up in the cache";
    sound.PlayDbSound(kSoundBgm, row, 0, 0, -1);
    EXPECT_TRUE(HasCall(midi.Take(), "play 11 0 key 0"));
    EXPECT_TRUE(sound.bgmIsMidi);
    // Even for the music already playing, the file is first handed over under the next row's
    // number, 12. The restart still uses number 11 and the ring does not move on, so the audio
    // file below gets row 11 and gives 12 back.
    EXPECT_EQ(sound.PrepareSoundFromText(kSoundBgm, 0, 0, 100, 120, 2000, "song.mid"), -10) << "the same MIDI by name";
    EXPECT_EQ(midi.Take(), (Calls{"add 12 " + kMidiSongSize, "tempo 120", "stop", "play 11 2000 key 0"}));
    EXPECT_EQ(sound.midiFlags[11], 1) << "the same MIDI was handed to the next row's list number";
    EXPECT_EQ(sound.PrepareSoundFromText(kSoundBgm, 0, 0, 100, 100, 0, "a.ogg"), 11);
    EXPECT_EQ(midi.Take(), Calls{"delete 12"});
    EXPECT_EQ(sound.midiFlags[11], 0);
}

// The warning comes from ".jpg" inside the name, though the name ends in ".ogg". It does not stop
// the load, so the row still gets its sound.
TEST_F(SoundTest, AnImageFileNameIsWarnedAndStillLoaded) {
    scope.data.files["Data/pic.jpg.ogg"] = Bytes("a");
    const int row = sound.PrepareSoundFromText(kSoundBgs, 0, 0, 100, 100, 0, "pic.jpg.ogg");
    ASSERT_EQ(scope.data.reports.size(), 1u);
    EXPECT_EQ(scope.data.reports[0].line1, "音声ファイル読み込みエラー　強制終了の可能性があります");
    EXPECT_EQ(scope.data.reports[0].line2, "ｻｳﾝﾄﾞ:ﾌｧｲﾙ「Data/pic.jpg.ogg」は画像ファイルの可能性があります");
    EXPECT_EQ(scope.data.reports[0].line3.rfind("処理地点:【", 0), 0u);
    EXPECT_NE(sound.handles[kSoundBgs][row], 0);
}

TEST_F(SoundTest, AFileThatDoesNotDecodeIsReportedAsAMissingOneIs) {
    scope.data.files["Data/bad.ogg"] = Bytes("not a sound");
    media.loadFails = true;
    const int row = sound.PrepareSoundFromText(kSoundSe, 0, 0, 100, 100, 0, "bad.ogg");
    ASSERT_GE(row, 10);
    // Counted instead of read with brackets, since reading a map that way would create the entry
    // being looked for.
    EXPECT_EQ(sound.handles[kSoundSe].count(row), 0u);
    EXPECT_TRUE(sound.seFileCache.empty());
    ASSERT_EQ(scope.data.reports.size(), 1u);
    EXPECT_EQ(scope.data.reports[0].line1, "音声ファイル読み込みエラー");
    EXPECT_EQ(scope.data.reports[0].line2, "ｻｳﾝﾄﾞ:ﾌｧｲﾙ「Data/bad.ogg」が音声ファイルとして認識できませんでした\n");
    EXPECT_EQ(scope.data.reports[0].line3, "");
}

// A text with an unusable file still gets a reserved row, but the row has no handle and playing it
// queues nothing. The second name leads out of the data folder to a file that was entered, and is
// reported in the same words as a missing one.
TEST_F(SoundTest, MissingOrOutsideFilesGiveARowWithoutASound) {
    scope.data.files["secret.ogg"] = Bytes("a");
    for (const char *name : {"none.ogg", "../secret.ogg"}) {
        SCOPED_TRACE(name);
        scope.data.reports.clear();
        const int row = sound.PrepareSoundFromText(kSoundSe, 0, 0, 100, 100, 0, name);
        ASSERT_GE(row, 10);
        EXPECT_EQ(sound.handles[kSoundSe].count(row), 0u);
        EXPECT_TRUE(sound.seFileCache.empty());
        ASSERT_EQ(scope.data.reports.size(), 1u);
        EXPECT_EQ(scope.data.reports[0].line2, "ｻｳﾝﾄﾞ:ﾌｧｲﾙ「Data/" + std::string(name) + "」が見つかりません\n");
    }
    // Row 11 is the one given to the second name, as the first took row 10.
    sound.PlayDbSound(kSoundSe, 11, 0, 0, -1);
    EXPECT_TRUE(sound.seInstances.empty());
}

TEST_F(SoundTest, AnEffectStillPlayingWhenItsRowIsReusedCanBeStopped) {
    scope.data.files["Data/hit.wav"] = Bytes("hit");
    scope.data.files["Data/ding.wav"] = Bytes("ding");
    const int row = sound.PrepareSoundFromText(kSoundSe, 0, 0, 100, 100, 0, "hit.wav");
    sound.PlayDbSound(kSoundSe, row, 0, 0, 0);
    Update();
    const int hit = sound.handles[kSoundSe][row];
    ASSERT_TRUE(media.playing.count(hit));
    // Emptying the queue leaves the list of replaced effects as the one place from which the
    // playing sound can still be found.
    sound.seInstances.clear();
    // Ten more texts take rows 11 to 19 and then row 10, so the last of them replaces the row of
    // the effect that is still playing.
    for (int i = 0; i < 10; ++i) sound.PrepareSoundFromText(kSoundSe, 0, 0, 100, 100, 0, "ding.wav");
    EXPECT_EQ(sound.replacedFileSes, std::vector<int32_t>{hit});
    sound.StopSoundEffects(0);
    EXPECT_FALSE(media.playing.count(hit));
}

// A saved game can name music whose reserved row no longer holds it. The restore writes file,
// volume, tempo and loop value from the screen record into the first reserved row, 10, and loads
// the file. The ring position is left alone.
TEST_F(SoundTest, SavedMusicByFileNameIsEnteredAgainInTheRing) {
    midi.available = true;
    scope.data.files["Data/a.ogg"] = Bytes("a");
    scope.data.files["Data/song.mid"] = kMidiSongBytes;
    sound.SizeSoundTables();
    const size_t midiRows = sound.midiFlags.size();
    Screen().playingBgmFile = "a.ogg";
    Screen().bgmValues[0] = 60;
    Screen().bgmValues[1] = 110;
    Screen().bgmValues[2] = 1200;
    Screen().playingBgsFile = "";
    // A position other than 0 shows that the restore neither uses nor moves it: the restored music
    // goes to row 10, and the next text gets 10 + 7 = 17.
    GetSceneControl().soundTableSizes.counters[kSoundBgm] = 7;
    // Ten loads in a row: the ring wraps and the database keeps its rows.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(sound.RestoreSavedSoundRow(kSoundBgm, -3), 10);
    EXPECT_EQ(GetSceneControl().soundTableSizes.counters[kSoundBgm], 7);
    EXPECT_EQ(GetSystemDatabase().GetDatabaseDataCount(1), kRows);
    EXPECT_EQ(sound.midiFlags.size(), midiRows);
    const Database &db = GetSystemDatabase();
    EXPECT_EQ(db.GetDatabaseString(1, 10, 0), "a.ogg");
    EXPECT_EQ(db.GetDatabaseInt(1, 10, 1), 60);
    EXPECT_EQ(db.GetDatabaseInt(1, 10, 2), 110);
    EXPECT_EQ(db.GetDatabaseInt(1, 10, 3), 1200);
    EXPECT_EQ(sound.handles[kSoundBgm][10], sound.musicFileCache["Data/a.ogg"]);
    EXPECT_EQ(sound.PrepareSoundFromText(kSoundBgm, 0, 0, 100, 100, 0, "a.ogg"), 17) << "the text sounds go on in the ring";

    // An ordinary row and -1 come back unchanged. A reserved row such as 15, or a number below -1
    // such as -3, becomes row 10 if a file name was saved with it, and -1 if not.
    struct Case {
        int saved;
        std::string name;
        int expected;
    } cases[] = {{3, "a.ogg", 3}, {-1, "a.ogg", -1}, {15, "a.ogg", 10}, {-3, "", -1}, {15, "", -1}};
    for (const Case &c : cases) {
        Screen().playingBgsFile = c.name;
        EXPECT_EQ(sound.RestoreSavedSoundRow(kSoundBgs, c.saved), c.expected) << c.saved << " " << c.name;
    }

    Screen().playingBgmFile = "song.mid";
    // Drops the player calls caused by the audio files above, so the list below starts with the
    // restored MIDI file.
    midi.Take();
    EXPECT_EQ(sound.RestoreSavedSoundRow(kSoundBgm, 14), 10);
    sound.PlayDbSound(kSoundBgm, 10, 20, 0, -1);
    // The tempo of 110 comes from the saved values. The saved loop value of 1200 is read as a key
    // shift for a MIDI file and limited to 24.
    EXPECT_EQ(midi.Take(), (Calls{"add 11 " + kMidiSongSize, "volume -127", "tempo 110", "play 11 0 key 24"}));
}

} // namespace file_SoundManagerTest
