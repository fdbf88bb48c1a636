// Stream sounds: a "Sound" handle of kind 1 whose one output buffer is a ring that a refill keeps
// writing freshly decoded PCM into, just ahead of the play cursor. The sound is made of up to three
// sources (SOUND_STREAM_STATE, MdSoundRecords.h) played one after the other, each with its repeat
// count and loop points; several stream handles can sound through one handle's ring, one at a time.
//
// This unit holds what works on a stream record: the stop, the play query, the ownership of the
// ring, the refill with its source ends, loops and end of the data, the play position, and the
// stream part of a handle's deletion. Adding sources is MdSoundStreamSource.h; the play, the seek
// and the loop setters are MdSoundPlay.h.
//
// Locks: the refill, the position update and the start run under the "Sound" type lock.
#pragma once

#include <cstdint>

#include "MdSoundRecords.h"

// One locked range of a ring while the refill writes into it. The next byte written goes to buffer
// offset lockOffset + part1Bytes - left1 while left1 is not 0, else part2Bytes - left2.
struct STREAM_LOCK_CURSOR {
    int32_t lockOffset;
    void *part1;
    void *part2; // starts at buffer offset 0; NULL when the range does not wrap
    int32_t part1Bytes;
    int32_t part2Bytes;
    int32_t written1;
    int32_t written2;
    int32_t left1;
    int32_t left2;
};

// The sizes of a ring and its refill, in bytes, from the average bytes a second A and the block
// alignment B (64-bit: a file stream of 8 channels, 16 bits and 48 kHz passes 2^31 on the way).
struct STREAM_REFILL_SIZES {
    int64_t bufferSize; // B x ceiling((A x g / 256) / B), g = 3328 (13 s) for file streaming, else 256
    int64_t firstFill;  // whole blocks of A x 3264 / 256 (12.75 s) or A x 192 / 256 (0.75 s)
    int64_t target;     // the read-ahead kept, in 1/512 s: 6144 (12 s) or 192 (0.375 s)
    int64_t step;       // (A / 8 / B) x B: 1/8 s
    int64_t guard;      // B x ceiling((A x f / 256) / B), f = 3264 or 192: the span behind the write position
};
STREAM_REFILL_SIZES GetStreamRefillSizes(const SOUND_WAVE_FORMAT &format, int fileStreaming);

// A decode that returns 0 bytes before the converter's end is tried again at most this many times
// in a row before FillLockedFromConverter gives up.
enum { STREAM_ZERO_READ_RETRIES = 16 };

// mode 0 stops the ring now and clears its pause flags; mode 1 lets the stream finish its pass
// (the next source end moves on instead of repeating; a looping play becomes a background play).
// 0 also when another handle sounds through the ring (that one keeps playing); -1 for a bad handle
// or when the output does not run.
int StopStreamSoundHandle(int handle, int mode);
// 1 or 0, -1 for a bad handle: 0 while another handle sounds through the ring; while paused by
// deactivation the state it had; else whether the ring plays.
int IsStreamSoundPlaying(int handle);
// The stream part of SoundDeleteCallback: gives back its share of another handle's ring, keeps
// the record (1, deletePending) while others still share this one's ring, else leaves the stream
// list, closes the sources and releases the ring (0).
int ReleaseStreamSoundRecord(SOUND_HANDLE_DATA *record);

// The ring `record` sounds through (its own, or the first buffer of the handle it shares; a memory
// sound's first buffer). When another handle sounds through it: -1 with takeOver 0; with takeOver 1
// that handle's stream is stopped. On success the caller is the ring's owner.
int AcquireStreamBuffer(int handle, SOUND_HANDLE_DATA *record, SOUND_OUTPUT_BUFFER **buffer, int takeOver);
// Starts a stream that is not active: the ring from offset 0, the current source's decoder at the
// decode position, one refill. 0.
int StartStreamSound(int handle, int asynchronous);
// Back to the top of the sound, not active (the next start decodes from the beginning).
void ResetStreamToTop(SOUND_STREAM_STATE *stream);
// The refill of one stream (ProcessStreamSounds and StartStreamSound). 0, -1 for a bad handle.
int RefillStreamBuffer(int handle, int asynchronous);
// Brings playPos up to the ring's play cursor (`cursor`, or -1 to read it). 0.
int UpdateStreamPosition(int handle, int cursor, int asynchronous);
// The play position in bytes of the decoded sound, and in milliseconds (at most the total time).
int64_t GetStreamSoundCurrentPosition(int handle);
int64_t GetStreamSoundCurrentTime(int handle);

// Silence (127 for 8-bit data, else 0) into the free space of the locked range, at most `bytes`.
int FillStreamSilence(SOUND_HANDLE_DATA *record, STREAM_LOCK_CURSOR *cursor, int64_t bytes);
// Copies up to `bytes` decoded bytes from `convert` into the free space of the locked range;
// returns the count copied. Stops at the converter's end, and after STREAM_ZERO_READ_RETRIES
// empty reads in a row before it.
int64_t FillLockedFromConverter(STREAM_LOCK_CURSOR *cursor, SOUND_CONVERT *convert, int64_t bytes);
// The end-of-source step of the refill: counts the pass, jumps to the source's loop start, moves
// to the next source, repeats the list (play type 3) or ends the data, and positions the decoder
// for what follows. 0, or -1 when a jump already written has not been reached by the play cursor
// (the refill then writes nothing more this turn).
int AdvanceStreamSource(SOUND_HANDLE_DATA *record, STREAM_LOCK_CURSOR *cursor, int32_t playCursor);

// samples x 1000 / rate and ms x rate / 1000 with a 128-bit intermediate, truncated (negative
// values keep their sign); 0 for a rate of 0.
int64_t SoundSamplesToTime(int64_t samples, uint32_t rate);
int64_t SoundTimeToSamples(int64_t milliseconds, uint32_t rate);
