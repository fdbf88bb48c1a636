// Stream sounds: a "Sound" handle of kind 1 whose one output buffer is refilled while it plays.
// What exists of them so far: the handle with its buffer and its place on the stream list, and
// the stop, the play query and the deletion of such a handle. The stream sources, their decoders,
// the refill, the finishing pass of a stop in mode 1 and the buffers shared between handles come
// with the stream sounds themselves, in these functions.
#pragma once

#include "MdSoundRecords.h"

// mode 0 stops the buffer and clears its pause flags; mode 1 lets the stream finish its pass,
// which needs the refill: for now it changes nothing. 0, -1 for a bad handle or when the output
// does not run.
int StopStreamSoundHandle(int handle, int mode);
// 1 or 0, -1 for a bad handle: while paused by deactivation the state it had, else whether the
// buffer plays.
int IsStreamSoundPlaying(int handle);
// The stream part of SoundDeleteCallback: leaves the stream list and releases the buffer. 1 would
// keep the record while other handles share its buffer; 0.
int ReleaseStreamSoundRecord(SOUND_HANDLE_DATA *record);
