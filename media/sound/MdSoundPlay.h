// Playing "Sound" handles and controlling them while they play: play types, volume on two scales,
// pan, frequency, positions and lengths, loop points, the pause while the window is inactive, and
// the per-frame processes that keep the stream sounds and the lists of the sound system up to date
// (run by the sound thread, or by the message pump through g_MediaServices).
//
// Units: volume 0..10000 (SetSoundHandleVolume) or 0..255 (ChangeSoundHandleVolume), stored in
// hundredths of a decibel; pan -10000..10000; frequency in Hz, 0 or -1 the data's own rate;
// positions in bytes of decoded PCM, samples or milliseconds. Every operation returns -1 for a bad
// handle or when the output does not run.
#pragma once

#include <cstdint>

#include "MdSoundRecords.h"

// Play types.
enum { SOUND_PLAY_WAIT = 0, SOUND_PLAY_BACKGROUND = 1, SOUND_PLAY_LOOP = 3 };

// fromTop 1 restarts from the beginning; 0 resumes where the buffer stands. A memory sound takes
// its next buffer each play (up to bufferCount voices at once) and does nothing (0) when that one
// still plays; a stream sound already playing returns -1 with fromTop 0. Play type 0 returns when
// the sound has ended or the program is to end.
int PlaySoundHandle(int handle, int playType, int fromTop);
int PlayStreamSoundHandle(int handle, int playType, int fromTop);
// The stream's side of a play: takes the ring over, stops, resets and refills it and gives it the
// handle's settings. 0, 1 when it already plays and fromTop is 0, -1 when there is no ring.
int PrepareStreamSoundBuffer(int handle, SOUND_HANDLE_DATA *record, int playType, int fromTop,
                             SOUND_OUTPUT_BUFFER **buffer);
// Moves a stream of at most one source to a byte position not past its end (a playing stream goes
// on playing, from there or where it was). 0 or -1.
int SeekStreamSound(int64_t bytes, int handle);
int SetStreamSoundPositionTime(int64_t milliseconds, int handle);

int SetSoundHandleVolume(int volume, int handle);
int ChangeSoundHandleVolume(int volume, int handle);
int GetSoundHandleChannelVolume(int channel, int handle); // 0..10000
int SetSoundHandlePan(int pan, int handle);
int GetSoundHandlePan(int handle);
int SetSoundHandleFrequency(int frequency, int handle);
int GetSoundHandleFrequency(int handle);

int64_t GetSoundCurrentPosition(int handle);
int64_t GetSoundCurrentTime(int handle);
int64_t GetSoundTotalSamples(int handle);
int64_t GetSoundTotalTime(int handle);
int SetSoundCurrentPosition(int64_t bytes, int handle);
int SetSoundPositionTime(int64_t milliseconds, int handle);

// Loop points (streams only: a memory sound becomes a stream sound under the same handle value
// first). Start before end; -1 clears a point; a position at or past the end, or a handle of two or
// more sources, is refused.
int SetSoundLoopSamples(int64_t start, int64_t end, int handle);
int SetSoundLoopTimes(int64_t startMs, int64_t endMs, int handle);
// The forms the loaders use: with `asynchronous` set (inside a load) the handle's pending load is
// not waited for and a memory sound is not converted.
int SetSoundLoopSamplesIn(int64_t start, int64_t end, int handle, int asynchronous);
int SetSoundLoopTimesIn(int64_t startMs, int64_t endMs, int handle, int asynchronous);
int SetSoundLoopStartSample(int64_t sample, int handle);
int SetSoundLoopEndSample(int64_t sample, int handle);
int SetSoundLoopStartTime(int64_t milliseconds, int handle);
int SetSoundLoopEndTime(int64_t milliseconds, int handle);

// Turns a memory sound into a stream sound with the same handle value, volume, pan, frequency,
// position and keep flag. The stream is built before the memory sound is given up: on failure the
// memory sound is left whole. 0 (also for a stream sound), -1.
int ConvertToStreamSound(int handle);

// 1 when the window loses activation: stops every playing buffer of the playing list and notes
// it; 0 when it regains it: plays exactly those again. 0.
int PauseSoundHandles(int deactivated);

// Per-frame processes. 0, -1 when the output does not run.
int ProcessStreamSounds();     // refills every active stream, then services the tone buffers
int Process3DSoundHandles();   // the back end's 3-D step for the playing 3-D handles
int ProcessPlayingSoundList(); // takes stopped handles off the playing list
int ProcessAutoDeleteSounds(); // deletes stopped handles of the auto-delete list
int ProcessMusicHandles();     // the MIDI back end's step for each playing "Music" handle
