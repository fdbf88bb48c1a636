// The sound steps of the program (see SoundSteps.h).
#include "app/SoundSteps.h"

#include "app/GameIni.h"
#include "app/StartupState.h"
#include "app/SubsystemSteps.h"
#include "sound/SoundManager.h"
#include "sound/SoundMedia.h"

#include "MdSoundSystem.h"

namespace {
// A loaded game's music fades in over this many frames.
constexpr int kSavedMusicFadeFrames = 20;
}  // namespace

// The lambdas capture nothing and fetch the sound manager and media at each call, so they stay
// valid after rebuildSound has replaced the manager.
void InstallSoundSteps(SubsystemSteps &s) {
    s.selectVolumeCurve = [](int older) { SetVolumeCurveMode(older); };
    s.stopSoundsForTitle = [] {
        // The setup is written here, ahead of rebuildSound, so that the next manager finds the
        // current settings.
        GetSoundSetup().enabling = GetGameIniSettings().seAndBgm;
        GetSoundSetup().tickStep = GetStartupState().tickStep;
        SoundManager &sound = GetSoundManager();
        for (int kind : {kSoundBgm, kSoundBgs, kSoundSe}) sound.PlayDbSound(kind, -1, 0, 0, -1);
        for (int i = 0; i < 3; ++i) sound.UpdateSounds();
    };
    s.rebuildSound = [] {
        // The loaded media goes before its manager is replaced. The new manager then has its
        // tables sized before its first update.
        GetSoundMedia().DeleteAll();
        ReplaceSoundManager();
        GetSoundManager().SizeSoundTables();
        GetSoundManager().UpdateSounds();
    };
    s.stopSceneSounds = [] {
        // There may be no MIDI player, hence the test; the effects and the unloading do not depend
        // on it.
        if (MidiPlayer *midi = GetMidiPlayer()) midi->Stop();
        GetSoundManager().StopSoundEffects(0);
        GetSoundManager().UnloadSounds(true);
    };
    s.releaseMediaResources = [] { GetSoundMedia().DeleteAll(); };
    s.updateSounds = [] { GetSoundManager().UpdateSounds(); };
    s.unloadMapSounds = [] { GetSoundManager().UnloadSounds(false); };
    s.replaySavedSounds = [](int bgmRow, int bgsRow) {
        SoundManager &sound = GetSoundManager();
        // Both rows are restored before either plays. PlayDbSound gets the number that the restore
        // returns, not the saved row itself.
        const int bgm = sound.RestoreSavedSoundRow(kSoundBgm, bgmRow);
        const int bgs = sound.RestoreSavedSoundRow(kSoundBgs, bgsRow);
        sound.PlayDbSound(kSoundBgm, bgm, kSavedMusicFadeFrames, 0, -1);
        sound.PlayDbSound(kSoundBgs, bgs, kSavedMusicFadeFrames, 0, -1);
    };
}
