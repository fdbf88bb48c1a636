// The own mixer: with own mixing (MdSoundOutput.h) the layer sums every playing output buffer
// itself. The back end asks for a block of device frames whenever the device needs one.
//
// Per voice: frames are read at the voice's rate and frequency (directly, or interpolated linearly
// when its rate differs from the output's or a frequency is set), scaled by its gain and pan, and
// summed into a work buffer of two accumulators a frame: int32 for an integer device, float for a
// float device (where a full-scale 16-bit sample sums to 1.0). A limiter brings a sum that would
// clip exactly to the limit and releases linearly over half a second; the frames are then written
// in the device's sample format. A non-looping voice that reaches its end leaves the play list.
#pragma once

#include <cstdint>

// Mixes `frames` frames: frame i goes to left + i x step and right + i x step (a mono device
// receives only the left pointer). 0; -1 when the layer does not mix (ownMixing clear). Holds the
// own-mix lock for the whole call. A work buffer that cannot grow to `frames` mixes in pieces of
// the size it has.
int MixOwnOutputBuffers(void *left, void *right, int step, int frames);

// The back end's set-up of its mixing: keeps `value` (the float-output flag) and a zeroed work
// buffer of `frames` frames, replacing the previous one. -1 when the memory cannot be had.
int AllocOwnMixingBuffer(int value, int frames);
// Frees the work buffer (the end of the sound system).
void FreeOwnMixingBuffer();
