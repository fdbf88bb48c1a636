// Soft sounds: PCM or 32-bit float sample data in plain memory under a "SoftSound" handle (type 4,
// SOFT_SOUND_DATA), worked on by the CPU and never played by itself; and the soft-sound player, the
// same handle type owning an output buffer that a ring of frames feeds (nothing in the program makes
// one; the tests do). The loads with a speed change (MdSoundSpeedChange.h) decode into soft sounds.
//
// Every operation returns -1 for a handle that is not a valid "SoftSound" handle (a player where a
// soft sound is asked for, and the reverse) and finishes the handle's pending asynchronous load
// first, unless its `insideLoad` flag says it runs inside that very load.
#pragma once

#include <cstdint>

#include "MdSoundLoadParams.h"
#include "MdSoundRecords.h"

// The most sample bytes a soft sound holds: a WAVE image of them must stay a 32-bit file.
constexpr int64_t MAX_SOFT_SOUND_BYTES = INT32_MAX - 64;
// The highest rate a soft sound takes: the time stretch's period search grows with the square of
// the rate, and no game's sound comes near it.
constexpr int MAX_SOFT_SOUND_RATE = 192000;

// A new soft sound (isPlayer 0) or player (1). With copyFormatFrom >= 0 the channels, bits, rate
// and float flag are that soft sound's. A float sound is 32 bits (format tag 3) whatever `bits`
// says. Outside a load the call first waits while the window is inactive (unless the layer runs in
// the background). With asynchronous loading enabled (and the call not inside a load) the handle
// comes back at once and its storage is made on a loader thread; a failed set-up deletes the
// handle. The handle, or -1 (the handle deleted) when the sound system is not started, the format or
// size is refused (1 to 8 channels, 8, 16, 24 or 32 bits, 1 to MAX_SOFT_SOUND_RATE Hz, 0 <= sampleCount and
// sampleCount x block alignment <= MAX_SOFT_SOUND_BYTES) or the memory cannot be had.
int CreateSoftSoundHandle(int isPlayer, int channels, int bits, int rate, int64_t sampleCount, int isFloat,
                          int copyFormatFrom, int asynchronousEnabled, int insideLoad);
// The set-up of a new handle: the format taken from copyFormatFrom when given, then AddSoftSoundData.
int SetupSoftSoundHandle(int handle, int isPlayer, int channels, int bits, int rate, int64_t sampleCount, int isFloat,
                         int copyFormatFrom, int insideLoad);
// A soft sound with the global asynchronous switch (IsASyncLoadEnabled).
int MakeSoftSound(int channels, int bits, int rate, int64_t sampleCount, int isFloat);
// Sets the format of a new soft sound or player and makes its storage (players: the ring and a
// one-second stream output buffer, and a place on the player list). 0 or -1 with its log line.
int AddSoftSoundData(int handle, int isPlayer, int channels, int bits, int rate, int isFloat, int64_t sampleCount,
                     int insideLoad);

// A soft sound decoded from a file (`path`) or from a file image in memory (`path` NULL, `image` and
// `size`), with the block's decoder settings. With asynchronous loading enabled (and the call not
// inside a load) the handle comes back at once and the decoding runs on a loader thread; a failed
// load deletes the handle. The handle or -1.
int CreateSoftSoundFromFile(const SOUND_LOAD_PARAMS *block, const char16_t *path, const void *image, int64_t size,
                            int asynchronousEnabled, int insideLoad);
// The decoding into an existing soft sound (its format and samples replaced). 0 or -1.
int LoadSoftSoundFromSource(const SOUND_LOAD_PARAMS *block, int handle, const char16_t *path, const void *image,
                            int64_t size, int insideLoad);

// -1 for a player or a bad handle, else the handle manager's result.
int DeleteSoftSoundHandle(int handle);
// Each out pointer may be NULL. 0, -1 for a player.
int GetSoftSoundFormat(int handle, int *channels, int *bits, int *rate, int *isFloat);
int64_t GetSoftSoundSampleCount(int handle); // -1 for a player
// The record of a valid soft sound (not a player), or NULL.
SOFT_SOUND_DATA *GetSoftSoundData(int handle, int insideLoad);

// Sample conversions between soft sounds of equal sample count and channels (else -1, nothing
// written). Float to 8-bit: trunc(f x 128 + 127) clamped to 0..255; to 16-bit: trunc(f x 32768)
// clamped. 8-bit to float: (v - 127) / 128; 16-bit: v / 32768; 24-bit: v / 2^23. Other integer widths
// copy nothing.
int ConvertSoftSoundFloatToPcm(int source, int destination);
int ConvertSoftSoundPcmToFloat(int source, int destination);
// Equal count, channels, format tag and bits: copies the samples.
int CopySoftSoundData(int source, int destination);

// The players' per-frame step (the sound thread's ServiceSoundBuffers entry): keeps each playing
// player's output buffer `step` bytes ahead of its play cursor with queued frames or silence.
int ProcessSoftSoundPlayers();
// Stops playing players while the window is inactive (1) and plays them again (0).
int PauseSoftSoundPlayers(int deactivated);
