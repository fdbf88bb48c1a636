// Output buffers: one playable voice each (SOUND_OUTPUT_BUFFER, MdSoundRecords.h). Every sound
// handle holds up to ten, a soft-sound player one, each tone buffer one.
//
// Each operation takes one of two roads, chosen by g_SoundSystem.ownMixing: without own mixing it
// forwards to the output back end (MdSoundOutput.h), which keeps a device buffer in the record;
// with own mixing the record itself is the voice, its wave data lies in a reference-counted
// OUTPUT_BUFFER_MEMORY block, and the own mixer (MdSoundMixer.h) plays the voices of the own-mix
// play list. The own-mix lock guards that list and every play field the mixer reads: the play,
// stop, position, frequency, volume and pan changes take it, so a mix never sees half a change.
//
// Unless said otherwise an operation returns 0 on success and -1 on failure, and refuses a buffer
// whose `valid` is 0. Callers pass records of their own; the operations keep no other state.
#pragma once

#include <cstdint>

#include "MdSoundRecords.h"

// ---- Wave memory of own-mixed buffers ------------------------------------------------------------

// A block with `size` bytes of zeroed wave data after its header (16-byte aligned), and with a
// second area of 2 x `size` bytes when asked; one reference. NULL when the memory cannot be had.
OUTPUT_BUFFER_MEMORY *AllocSoundBufferMemory(uint32_t size, int withSecondArea);
int AddSoundBufferMemoryRef(OUTPUT_BUFFER_MEMORY *block);
// Gives back one reference; the last frees the block. NULL is ignored.
int ReleaseSoundBufferMemoryRef(OUTPUT_BUFFER_MEMORY *block);

// ---- Lifetime ----------------------------------------------------------------------------------

// Without a source the buffer gets `bytes` of new wave data in `format`; with a (valid) source it
// shares the source's data and copies its settings (`bytes` and `format` are then ignored). Refuses
// a valid record, a format without a block alignment, and with own mixing a format the mixer
// cannot read (integer PCM of 8, 16 or 24 bits whose block alignment is channels x bytes).
int CreateOutputBuffer(SOUND_OUTPUT_BUFFER *buffer, uint32_t bytes, const SOUND_WAVE_FORMAT *format,
                       const SOUND_OUTPUT_BUFFER *source, int is3D);
int DuplicateOutputBuffer(SOUND_OUTPUT_BUFFER *buffer, const SOUND_OUTPUT_BUFFER *source, int is3D);
// Stops the buffer, releases its device buffer and its reference on the wave memory.
int ReleaseOutputBuffer(SOUND_OUTPUT_BUFFER *buffer);

// ---- Play control ------------------------------------------------------------------------------

int PlayOutputBuffer(SOUND_OUTPUT_BUFFER *buffer, int loop);
int StopOutputBuffer(SOUND_OUTPUT_BUFFER *buffer, int effectFlag);
// 1 playing, 0 not, -1 for an invalid buffer (or a back end that cannot tell).
int IsOutputBufferPlaying(SOUND_OUTPUT_BUFFER *buffer);

// ---- Position and frequency --------------------------------------------------------------------

// Play and write cursors in bytes (either may be NULL). With own mixing the write cursor is the
// mix position, and the play cursor follows the device clock while the buffer plays at its own
// rate and no frequency was ever set; otherwise it is the mix position too.
int GetOutputBufferPosition(SOUND_OUTPUT_BUFFER *buffer, uint32_t *playBytes, uint32_t *writeBytes);
// -1 when bytes / block alignment is not below the length.
int SetOutputBufferPosition(SOUND_OUTPUT_BUFFER *buffer, uint32_t bytes);
int GetOutputBufferFrequency(SOUND_OUTPUT_BUFFER *buffer, uint32_t *hz);
// 0 stores -1 (the format's own rate).
int SetOutputBufferFrequency(SOUND_OUTPUT_BUFFER *buffer, int32_t hz);

// ---- Volume and pan ----------------------------------------------------------------------------

int GetOutputBufferPan(SOUND_OUTPUT_BUFFER *buffer, int32_t *pan);
int GetOutputBufferVolume(SOUND_OUTPUT_BUFFER *buffer, int channel, int32_t *volume); // channel 0..7
int SetOutputBufferPan(SOUND_OUTPUT_BUFFER *buffer, int32_t pan); // clamped to -10000 .. 10000
int SetOutputBufferVolume(SOUND_OUTPUT_BUFFER *buffer, int channel, int32_t volume); // stored unchanged
int SetOutputBufferVolumeAll(SOUND_OUTPUT_BUFFER *buffer, int32_t volume);
// Pushes volume and pan to the back end, or with own mixing turns them into `gain` and
// `panFactor` (a level above 0 counts as 0: the own mixer never amplifies).
int RefreshOutputBufferVolume(SOUND_OUTPUT_BUFFER *buffer);
// The own mixer's conversions: a level to a gain (0.0 at -10000 and below, at most 1.0) and a pan
// to a pan factor (-1.0 .. 1.0).
float SoundLevelToGain(int32_t level);
float SoundPanToFactor(int32_t pan);
// The one volume (-10000 .. 0) and pan (-10000 .. 10000) that a device mixing the buffer itself
// takes for it. More than two channels: the first channel's volume (clamped) and the pan. One or
// two channels: the first channel's volume (for a 3-D buffer the first and second channels' after
// the 3-D gain, the 3-D pan lowering the side away from the sound) as a left and a right level,
// weighted by the pan and folded back into one level and one pan. The own mixer takes a 3-D
// buffer's gain and pan factor from these too.
void GetOutputBufferDeviceLevels(const SOUND_OUTPUT_BUFFER *buffer, int32_t *volume, int32_t *pan);

// ---- Data access -------------------------------------------------------------------------------

// One or two writable pieces covering `size` bytes from `offset`, wrapping at the end of the data.
// With own mixing: refused when the offset's frame is at or past the end or `size` is more than
// the data holds; the pieces never reach past the data.
int LockOutputBuffer(SOUND_OUTPUT_BUFFER *buffer, uint32_t offset, uint32_t size, void **part1, uint32_t *bytes1,
                     void **part2, uint32_t *bytes2);
int UnlockOutputBuffer(SOUND_OUTPUT_BUFFER *buffer, void *part1, uint32_t bytes1, void *part2, uint32_t bytes2);

// ---- 3-D ---------------------------------------------------------------------------------------

// Refuse a buffer that is not 3-D. A change below 0.001 on every axis is ignored; a change on a
// stopped buffer waits for the next refresh.
int SetOutputBuffer3DPosition(SOUND_OUTPUT_BUFFER *buffer, const float position[3]);
int SetOutputBuffer3DVelocity(SOUND_OUTPUT_BUFFER *buffer, const float velocity[3]);
int SetOutputBuffer3DRadius(SOUND_OUTPUT_BUFFER *buffer, float radius);
// Runs the back end's 3-D model when the parameters changed or `force` is set.
int RefreshOutputBuffer3D(SOUND_OUTPUT_BUFFER *buffer, int force);
// The 3-D model of both roads (a back end's RefreshBackEndBuffer3D): from the buffer's position
// and the listener (g_SoundSystem.listener) it sets `gain3D`, the listener cone's volume for the
// sound's direction times the distance factor (1 at the listener falling linearly to 0 at the
// audible radius and beyond), and `pan3D`, the sound's direction along the listener's right axis
// within -0.8 .. 0.8; then refreshes the buffer's volume. A sound at the listener has no
// direction (the cone sees it at 180 degrees). Nothing for a buffer that is not 3-D. 0.
int ApplySound3DModel(SOUND_OUTPUT_BUFFER *buffer, int force);
