// The start and end of the sound system, its tables and its three tone buffers. The media
// layer's start calls InitSoundSystem after the sound converters started, its end EndSoundSystem
// (through g_MediaServices, MdSoundServices.h).
#pragma once

#include <cstdint>

#include "MdSoundRecords.h"

// Registers the three sound handle types, makes the locks, lists and tables, starts the output
// back end (MdSoundOutput.h) and its sound thread, and makes the tone buffers. 0; -1 when already
// started or when a step fails (the sound system is then ended again).
int InitSoundSystem();
// Stops the sound thread, releases the tone buffers, deletes every sound, soft-sound and music
// handle (handles without the keep flag first, soft sounds before players), ends the handle types
// and the output back end. 0; -1 only when the back end's end fails.
int EndSoundSystem();
// Stores the volume curve mode (0 or 1) the engine chooses at start-up. 0.
int SetVolumeCurveMode(int mode);

// The tone buffers (nothing in this system starts a tone; they exist, are serviced and ended).
int CreateToneBuffers();
// Writes 11024 bytes of the tone's table at its write position. -1 when the buffer cannot be
// locked or the tone has no table.
int RefillToneBuffer(int index);
int ReleaseToneBuffers();
// The per-frame service of the playing tone buffers: refills a ring whose write position is less
// than 5513 samples ahead of its play cursor, restores the volume and stops when those are due.
int ServiceToneBuffers();

// Completes an active capture of the mixed output: writes the 46-byte WAVE header at the start of
// its file and closes it. -1 when no capture is active (nothing in this system starts one).
int FinishSoundCapture();
// The capture file's header for `sampleCount` frames of 16-bit stereo at 44100 Hz.
void BuildSoundCaptureHeader(uint8_t header[46], int64_t sampleCount);
