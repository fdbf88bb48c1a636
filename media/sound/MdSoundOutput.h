// The output back end: the one place where the sound front end meets a device. A back end hands
// its operations over as one SOUND_OUTPUT_FUNCS table (InstallSoundOutput); the front end calls
// them through g_SoundOutput, whose entries are never null: an entry a back end leaves null keeps
// the default written beside it.
//
// A back end either mixes nothing itself and gives every output buffer a device buffer of its own
// (the buffer operations below), or lets the layer mix: its start then calls SetOwnMixingOutput
// and AllocOwnMixingBuffer (MdSoundMixer.h) and feeds the device from MixOwnOutputBuffers, and
// the front end acts on the buffer records itself (MdSoundBuffer.h).
//
// What is installed: in the program the Windows back ends (Windows/MdSoundOutputWin.h: WASAPI with
// the own mixer, else DirectSound), through InstallSoundServices. The native build has no device:
// its tests, the fuzz targets and the benchmarks install the capture back end of tools/lib
// (SoundCapture.h), which own-mixes into memory.
#pragma once

#include <cstdint>

#include "MdSoundRecords.h"

struct SOUND_OUTPUT_FUNCS {
    // ---- Start and end (the sound system's start and end call them) ------------------------------
    int (*StartSoundOutput)();   // 0 or -1; default -1 (no device)
    int (*EndSoundOutput)();     // default 0
    int (*StartSoundThread)();   // default 0 (no thread)
    int (*StopSoundThread)();    // default 0
    int (*IsSoundOutputActive)(); // 1 while a back end runs; default 0
    // The device clock: its position and frequency (position / frequency seconds). Default -1.
    int (*GetOutputClock)(uint64_t *position, uint64_t *frequency);
    int (*GetReverbPreset)(int preset, SOUND_REVERB_PARAM *out); // default -1, `out` unchanged

    // ---- The back end's side of the output buffers (without own mixing; default -1) --------------
    // With a source the buffer duplicates the source's device buffer (bytes and format ignored).
    int (*CreateBackEndBuffer)(SOUND_OUTPUT_BUFFER *buffer, uint32_t bytes, const SOUND_WAVE_FORMAT *format,
                               const SOUND_OUTPUT_BUFFER *source, int is3D);
    int (*InitBackEndBuffer3D)(SOUND_OUTPUT_BUFFER *buffer, const SOUND_OUTPUT_BUFFER *source, int is3D); // default 0
    int (*HasBackEndBuffer)(const SOUND_OUTPUT_BUFFER *buffer); // default 0
    int (*IsBackEndBufferPlaying)(SOUND_OUTPUT_BUFFER *buffer);
    int (*ProcessBackEndBuffer)(SOUND_OUTPUT_BUFFER *buffer);
    int (*GetBackEndBufferPosition)(SOUND_OUTPUT_BUFFER *buffer, uint32_t *playBytes, uint32_t *writeBytes);
    int (*GetBackEndBufferFrequency)(SOUND_OUTPUT_BUFFER *buffer, uint32_t *hz);
    int (*LockBackEndBuffer)(SOUND_OUTPUT_BUFFER *buffer, uint32_t offset, uint32_t bytes, void **part1,
                             uint32_t *bytes1, void **part2, uint32_t *bytes2);
    int (*UnlockBackEndBuffer)(SOUND_OUTPUT_BUFFER *buffer, void *part1, uint32_t bytes1, void *part2, uint32_t bytes2);
    int (*PlayBackEndBuffer)(SOUND_OUTPUT_BUFFER *buffer, int loop);
    int (*StopBackEndBuffer)(SOUND_OUTPUT_BUFFER *buffer, int effectFlag);
    int (*SetBackEndBufferPosition)(SOUND_OUTPUT_BUFFER *buffer, uint32_t bytes);
    int (*SetBackEndBufferFrequency)(SOUND_OUTPUT_BUFFER *buffer, uint32_t hz); // 0: the format's rate
    int (*RefreshBackEndBufferVolume)(SOUND_OUTPUT_BUFFER *buffer);
    // The 3-D model and setters serve both roads. Defaults: 0 and nothing done.
    int (*RefreshBackEndBuffer3D)(SOUND_OUTPUT_BUFFER *buffer, int force);
    int (*SetBackEndBuffer3DPosition)(SOUND_OUTPUT_BUFFER *buffer, const float *xyz);
    int (*SetBackEndBuffer3DRadius)(SOUND_OUTPUT_BUFFER *buffer, float radius);
    int (*SetBackEndBuffer3DVelocity)(SOUND_OUTPUT_BUFFER *buffer, const float *xyz);
    // Called on both roads; releases the device buffer when the record holds one. Default 0.
    int (*ReleaseBackEndBuffer)(SOUND_OUTPUT_BUFFER *buffer);

    // ---- MIDI of "Music" handles (defaults: 0, nothing playing) ---------------------------------
    int (*IsMidiPlaying)(MUSIC_HANDLE_DATA *music);
    int (*SetMidiLoop)(int loop);
    int (*StopMidi)(MUSIC_HANDLE_DATA *music);
    int (*ReleaseMidiObject)(MUSIC_HANDLE_DATA *music);
    int (*ProcessMidiObject)(MUSIC_HANDLE_DATA *music);
};

// The installed back end; every entry is set.
extern SOUND_OUTPUT_FUNCS g_SoundOutput;

// Installs a back end (NULL: the defaults only). Call it while the sound system is not started.
// Returns 0.
int InstallSoundOutput(const SOUND_OUTPUT_FUNCS *funcs);

// For a back end that lets the layer mix, from its start (before its play thread mixes): sets
// ownMixing, the device format, the float flag and the limiter's release (half a second). -1 (nothing set) for a format without channels or rate. The valid bits decide how
// integer samples are written; 16, 24 and 32 are written, any other width receives nothing.
int SetOwnMixingOutput(const SOUND_OUTPUT_FORMAT *format, int floatOutput);

// The output is running (the back end says so).
int IsSoundOutputActive();
