// The layer's own signal processing between soft sounds (MdSoftSound.h), and the sound loads with
// a speed change built on it:
// - the resampler changes a sound's sample count so that pitch and duration change together
//   (band-limited interpolation, a windowed sinc of up to 129 taps in 14-bit fixed point from the
//   sound system's sine table);
// - the time stretch changes the sample count while keeping the pitch, repeating or dropping whole
//   pitch periods found by autocorrelation between 5 and 20 ms, each with a linear cross-fade;
// - a pitch change is a time stretch followed by a resampling back to the length it had.
// Both operations take 32-bit float sounds of 1 or 2 channels and never read outside the source.
#pragma once

#include <cstdint>

#include "MdSoundLoadParams.h"

// Fills `destination` with `source` resampled to the destination's sample count. -1 (nothing
// written) for a bad handle or a player, equal sample counts, formats that differ, or integer PCM;
// else 0. Other than 1 or 2 channels, or an empty source, leave the destination silent.
int ResampleSoftSoundLength(int source, int destination);
// Writes `source` stretched to the destination's sample count, its pitch kept. The same refusals;
// other than 1 or 2 channels write nothing. The destination is not cleared first: samples that no
// step writes keep what they held.
int TimeStretchSoftSound(int source, int destination);

// Loads a soft sound into a "Sound" handle, its pitch changed by the block's pitchShiftRate and/or
// its length by lengthStretchRate (each when switched on). 0, or a negative code: -1 the float
// copy, -2 and -3 the pitch change's work sounds, -4 the length change's, -5 no result, -6 the
// WAVE image, -7 the load into the handle. A rate that is not finite, not above 0, or gives fewer
// than one sample or more than a soft sound holds fails with the code of its work sound.
// `insideLoad`: the call runs inside the handle's asynchronous load.
int LoadSoundWithSpeedChange(int handle, const SOUND_LOAD_PARAMS *block, int softSound, int bufferCount,
                             int insideLoad);

// The sound loads' entry for a file image with a speed change (g_LoadSoundWithSpeedChange): decodes
// the image into a soft sound with the block's decoder settings and runs LoadSoundWithSpeedChange.
// SPEED_CHANGE_DECODE_FAILED when the image cannot be decoded.
int LoadSoundImageWithSpeedChange(int handle, const SOUND_LOAD_PARAMS *block, const void *image, int64_t size,
                                  int bufferCount, int insideLoad);
