// The output back end's table and its defaults (MdSoundOutput.h).
#include "MdSoundOutput.h"

namespace {

// Keeps the table of functions through which the sound front end reaches a device, and makes sure
// that no entry is ever null. Default functions fill the table first, and InstallSoundOutput then
// lays the caller's non-null entries over them, so front-end code calls through g_SoundOutput
// without checking pointers. Defaults that would need a device answer -1, while ending, releasing,
// 3-D and MIDI calls answer 0, since having nothing to do counts as success there. A back end that
// leaves mixing to the layer also calls SetOwnMixingOutput, which records the device format in the
// shared g_SoundSystem.
int Fail() { return -1; }
int Succeed() { return 0; }
int NoClock(uint64_t *, uint64_t *) { return -1; }
int NoReverbPreset(int, SOUND_REVERB_PARAM *) { return -1; }
int NoCreate(SOUND_OUTPUT_BUFFER *, uint32_t, const SOUND_WAVE_FORMAT *, const SOUND_OUTPUT_BUFFER *, int) { return -1; }
int NoSetup3D(SOUND_OUTPUT_BUFFER *, const SOUND_OUTPUT_BUFFER *, int) { return 0; }
int NoObject(const SOUND_OUTPUT_BUFFER *) { return 0; }
// As the default of IsBackEndBufferPlaying and ProcessBackEndBuffer, -1 means an error, not
// "stopped" or "busy". Process3DSoundHandles counts only 0 as busy, so this answer lets a handle
// leave the 3-D play list.
int NoBuffer(SOUND_OUTPUT_BUFFER *) { return -1; }
int NoBufferValue(SOUND_OUTPUT_BUFFER *, int) { return -1; }
int NoBufferBytes(SOUND_OUTPUT_BUFFER *, uint32_t) { return -1; }
// The output pointers stay untouched, as in NoClock, NoFrequency and NoLock, so a caller must
// check the result before it reads them.
int NoPosition(SOUND_OUTPUT_BUFFER *, uint32_t *, uint32_t *) { return -1; }
int NoFrequency(SOUND_OUTPUT_BUFFER *, uint32_t *) { return -1; }
int NoLock(SOUND_OUTPUT_BUFFER *, uint32_t, uint32_t, void **, uint32_t *, void **, uint32_t *) { return -1; }
int NoUnlock(SOUND_OUTPUT_BUFFER *, void *, uint32_t, void *, uint32_t) { return -1; }
int Nothing3D(SOUND_OUTPUT_BUFFER *, int) { return 0; }
int Nothing3DVector(SOUND_OUTPUT_BUFFER *, const float *) { return 0; }
int Nothing3DRadius(SOUND_OUTPUT_BUFFER *, float) { return 0; }
int NothingToRelease(SOUND_OUTPUT_BUFFER *) { return 0; }
// The 0 reads as "not playing" from IsMidiPlaying and as success from ProcessMidiObject, where a
// negative value would end the pass of ProcessMusicHandles.
int NoMidi(MUSIC_HANDLE_DATA *) { return 0; }
int NoMidiLoop(int) { return 0; }

int NotRunning() { return 0; }

SOUND_OUTPUT_FUNCS MakeDefaults() {
    // Value-initialised, so an entry added to the struct but forgotten below is null instead of
    // garbage; it still needs a default here and a Take line in InstallSoundOutput.
    SOUND_OUTPUT_FUNCS d{};
    d.StartSoundOutput = Fail;
    d.EndSoundOutput = Succeed;
    d.StartSoundThread = Succeed;
    d.StopSoundThread = Succeed;
    d.IsSoundOutputActive = NotRunning;
    d.GetOutputClock = NoClock;
    d.GetReverbPreset = NoReverbPreset;
    d.CreateBackEndBuffer = NoCreate;
    d.InitBackEndBuffer3D = NoSetup3D;
    d.HasBackEndBuffer = NoObject;
    d.IsBackEndBufferPlaying = NoBuffer;
    d.ProcessBackEndBuffer = NoBuffer;
    d.GetBackEndBufferPosition = NoPosition;
    d.GetBackEndBufferFrequency = NoFrequency;
    d.LockBackEndBuffer = NoLock;
    d.UnlockBackEndBuffer = NoUnlock;
    d.PlayBackEndBuffer = NoBufferValue;
    d.StopBackEndBuffer = NoBufferValue;
    d.SetBackEndBufferPosition = NoBufferBytes;
    d.SetBackEndBufferFrequency = NoBufferBytes;
    d.RefreshBackEndBufferVolume = NoBuffer;
    d.RefreshBackEndBuffer3D = Nothing3D;
    d.SetBackEndBuffer3DPosition = Nothing3DVector;
    d.SetBackEndBuffer3DRadius = Nothing3DRadius;
    d.SetBackEndBuffer3DVelocity = Nothing3DVector;
    d.ReleaseBackEndBuffer = NothingToRelease;
    d.IsMidiPlaying = NoMidi;
    d.SetMidiLoop = NoMidiLoop;
    d.StopMidi = NoMidi;
    d.ReleaseMidiObject = NoMidi;
    d.ProcessMidiObject = NoMidi;
    return d;
}

template <typename F> void Take(F *slot, F given) {
    if (given) *slot = given;
}

} // namespace

// Filled during static initialisation, so the defaults answer even when no back end is ever
// installed.
SOUND_OUTPUT_FUNCS g_SoundOutput = MakeDefaults();

int InstallSoundOutput(const SOUND_OUTPUT_FUNCS *funcs) {
    // Starting again from the defaults keeps entries of an earlier back end from surviving where
    // the new table has null.
    g_SoundOutput = MakeDefaults();
    if (!funcs) return 0;
    SOUND_OUTPUT_FUNCS &o = g_SoundOutput;
    Take(&o.StartSoundOutput, funcs->StartSoundOutput);
    Take(&o.EndSoundOutput, funcs->EndSoundOutput);
    Take(&o.StartSoundThread, funcs->StartSoundThread);
    Take(&o.StopSoundThread, funcs->StopSoundThread);
    Take(&o.IsSoundOutputActive, funcs->IsSoundOutputActive);
    Take(&o.GetOutputClock, funcs->GetOutputClock);
    Take(&o.GetReverbPreset, funcs->GetReverbPreset);
    Take(&o.CreateBackEndBuffer, funcs->CreateBackEndBuffer);
    Take(&o.InitBackEndBuffer3D, funcs->InitBackEndBuffer3D);
    Take(&o.HasBackEndBuffer, funcs->HasBackEndBuffer);
    Take(&o.IsBackEndBufferPlaying, funcs->IsBackEndBufferPlaying);
    Take(&o.ProcessBackEndBuffer, funcs->ProcessBackEndBuffer);
    Take(&o.GetBackEndBufferPosition, funcs->GetBackEndBufferPosition);
    Take(&o.GetBackEndBufferFrequency, funcs->GetBackEndBufferFrequency);
    Take(&o.LockBackEndBuffer, funcs->LockBackEndBuffer);
    Take(&o.UnlockBackEndBuffer, funcs->UnlockBackEndBuffer);
    Take(&o.PlayBackEndBuffer, funcs->PlayBackEndBuffer);
    Take(&o.StopBackEndBuffer, funcs->StopBackEndBuffer);
    Take(&o.SetBackEndBufferPosition, funcs->SetBackEndBufferPosition);
    Take(&o.SetBackEndBufferFrequency, funcs->SetBackEndBufferFrequency);
    Take(&o.RefreshBackEndBufferVolume, funcs->RefreshBackEndBufferVolume);
    Take(&o.RefreshBackEndBuffer3D, funcs->RefreshBackEndBuffer3D);
    Take(&o.SetBackEndBuffer3DPosition, funcs->SetBackEndBuffer3DPosition);
    Take(&o.SetBackEndBuffer3DRadius, funcs->SetBackEndBuffer3DRadius);
    Take(&o.SetBackEndBuffer3DVelocity, funcs->SetBackEndBuffer3DVelocity);
    Take(&o.ReleaseBackEndBuffer, funcs->ReleaseBackEndBuffer);
    Take(&o.IsMidiPlaying, funcs->IsMidiPlaying);
    Take(&o.SetMidiLoop, funcs->SetMidiLoop);
    Take(&o.StopMidi, funcs->StopMidi);
    Take(&o.ReleaseMidiObject, funcs->ReleaseMidiObject);
    Take(&o.ProcessMidiObject, funcs->ProcessMidiObject);
    return 0;
}

int SetOwnMixingOutput(const SOUND_OUTPUT_FORMAT *format, int floatOutput) {
    // Checked before anything is written, so a refused format leaves the earlier output settings
    // whole.
    if (!format || format->format.channels == 0 || format->format.samplesPerSec == 0) return -1;
    g_SoundSystem.outputFormat = *format;
    g_SoundSystem.floatOutput = floatOutput ? 1 : 0;
    // At 48000 Hz the release set below becomes 24000 samples, which is half a second.
    g_SoundSystem.ownMixing = 1;
    // Before the back end's play thread mixes with it.
    g_SoundSystem.limiterRelease = int32_t(format->format.samplesPerSec / 2);
    return 0;
}

int IsSoundOutputActive() { return g_SoundOutput.IsSoundOutputActive() ? 1 : 0; }
