// The Windows output back end's choice, end and table, the MIDI hooks and the layer services it
// fills (MdSoundOutputPlatform.h, Windows/MdSoundOutputWin.h).
#include "Windows/MdSoundOutputWin.h"

#include "MdLibraryState.h"
#include "MdLog.h"
#include "MdMediaServices.h"
#include "MdSoundBuffer.h"
#include "MdSoundOutputPlatform.h"
#include "MdSoundRecords.h"
#include "MdSoundThread.h"
#include "MdWindow.h"

// Picks the output back end, ends it and gives the layer the table through which it is reached.
// StartOutput tries WASAPI, then DirectSound, and records the choice in `kind`, which EndOutput
// and OutputClock branch on. InstallPlatformSoundOutput installs the table and sets the services
// for a device change and MIDI notifications.
SOUND_OUTPUT_WIN g_SoundOutputWin = {0, SOUND_OUTPUT_NONE, 0, nullptr, nullptr, 0, 0, 0, 0, {}, -1};

namespace {

// The back end's state and the layer's each hold the kind; setting both here keeps them equal.
void SetKind(int kind) {
    g_SoundOutputWin.kind = kind;
    g_SoundSystem.outputKind = kind;
}

// WASAPI first; DirectSound for the rest of the run once WASAPI has failed.
int StartOutput() {
    // Must come first: both starts create their objects through g_WinApi.
    EnsureWinApiTable_Win();
    SOUND_OUTPUT_WIN &o = g_SoundOutputWin;
    if (o.soundOutputActive) return -1;
    // A failed WASAPI start sets the flag and EndOutput leaves it set, so later starts skip
    // straight to DirectSound.
    if (!o.wasapiUnavailable && StartWasapiOutput() == 0) {
        o.soundOutputActive = 1;
        SetKind(SOUND_OUTPUT_WASAPI);
        return 0;
    }
    if (StartDirectSoundOutput() != 0) return -1;
    // soundOutputActive is not set here, because it already holds the device pointer.
    SetKind(SOUND_OUTPUT_DIRECTSOUND);
    return 0;
}

int EndOutput() {
    SOUND_OUTPUT_WIN &o = g_SoundOutputWin;
    if (o.midiTempFile) {
        CallDeleteFile_Win(o.midiTempPath);
        o.midiTempFile = 0;
        o.midiTempPath[0] = 0;
    }
    o.currentMusic = -1;
    // Decided by kind, not soundOutputActive: a failed WASAPI restart clears the latter while the
    // device watch is still registered and has to be released.
    if (o.kind == SOUND_OUTPUT_WASAPI) EndWasapiOutput();
    else if (o.kind == SOUND_OUTPUT_DIRECTSOUND) EndDirectSoundOutput();
    o.soundOutputActive = 0;
    SetKind(SOUND_OUTPUT_NONE);
    return 0;
}

int StartThread() {
    const int result = StartSoundThread();
    if (g_SoundOutputWin.kind == SOUND_OUTPUT_DIRECTSOUND) WriteLogUtf16(u"DirectSound の初期化は正常に終了しました\n");
    return result;
}

// Compared rather than cast to int, which could lose the upper half of a 64-bit device pointer:
// 0x100000000 would become 0.
int IsActive() { return g_SoundOutputWin.soundOutputActive != 0 ? 1 : 0; }

int OutputClock(uint64_t *position, uint64_t *frequency) {
    return g_SoundOutputWin.kind == SOUND_OUTPUT_WASAPI ? GetWasapiOutputClock(position, frequency) : -1;
}

// ---- MIDI through MCI ------------------------------------------------------------------------------

int IsMidiPlaying(MUSIC_HANDLE_DATA *) { return g_SoundOutputWin.midiPlaying; }

// Sends nothing to the device; the new value counts when OnMidiNotify next runs.
int SetMidiLoop(int loop) {
    g_SoundOutputWin.midiLoop = loop ? 1 : 0;
    return 0;
}

int StopMidi(MUSIC_HANDLE_DATA *) {
    SOUND_OUTPUT_WIN &o = g_SoundOutputWin;
    OnMidiNotify();
    for (int i = 0; i < 5; ++i) RunMessagePump();
    if (o.midiTempFile) {
        CallDeleteFile_Win(o.midiTempPath);
        o.midiTempFile = 0;
    }
    return 0;
}

// The library makes no MIDI object: nothing to release or to watch.
int NoMidiObject(MUSIC_HANDLE_DATA *) { return 0; }

// The message's arguments are not used; OnMidiNotify acts on the stored state alone.
int HandleMidiNotify(void *, unsigned, uintptr_t, intptr_t) { return OnMidiNotify(); }

} // namespace

int OnMidiNotify() {
    SOUND_OUTPUT_WIN &o = g_SoundOutputWin;
    if (!g_WinApi.mciSendCommandW) return 0;
    if (o.midiLoop) {
        MCI_PLAY_PARMS play = {};
        play.dwCallback = reinterpret_cast<DWORD_PTR>(QueryMainWindowHandle());
        play.dwFrom = 0;
        // MCI_NOTIFY makes the end of this pass reach the main window again, which keeps the loop
        // going.
        g_WinApi.mciSendCommandW(o.midiDeviceId, MCI_PLAY, MCI_FROM | MCI_NOTIFY, reinterpret_cast<DWORD_PTR>(&play));
        o.midiPlaying = 1;
    } else if (o.midiPlaying) {
        g_WinApi.mciSendCommandW(o.midiDeviceId, MCI_CLOSE, 0, 0);
        // Cleared so that another notification does not close the device a second time.
        o.midiPlaying = 0;
    }
    return 0;
}

SOUND_OUTPUT_FUNCS WindowsSoundOutputFuncs() {
    SOUND_OUTPUT_FUNCS f{};
    f.StartSoundOutput = StartOutput;
    f.EndSoundOutput = EndOutput;
    f.StartSoundThread = StartThread;
    f.StopSoundThread = StopSoundThread;
    f.IsSoundOutputActive = IsActive;
    f.GetOutputClock = OutputClock;
    FillDirectSoundBufferFuncs(&f);
    // The 3-D model serves both roads; these back ends keep no 3-D state of their own.
    f.RefreshBackEndBuffer3D = ApplySound3DModel;
    f.IsMidiPlaying = IsMidiPlaying;
    f.SetMidiLoop = SetMidiLoop;
    f.StopMidi = StopMidi;
    f.ReleaseMidiObject = NoMidiObject;
    f.ProcessMidiObject = NoMidiObject;
    return f;
}

int InstallPlatformSoundOutput() {
    const SOUND_OUTPUT_FUNCS f = WindowsSoundOutputFuncs();
    InstallSoundOutput(&f);
    // Can be installed whichever back end runs: it returns at once unless the default device
    // changed and the kind is WASAPI.
    g_MediaServices.ServiceAudioDeviceChange = RestartWasapiOutput;
    g_MediaServices.HandleMidiNotify = HandleMidiNotify;
    return 0;
}
