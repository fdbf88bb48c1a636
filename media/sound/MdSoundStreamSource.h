// The sources of stream sounds: AddSreamSound (the name the layer's interface gives it) adds a
// decoder over a sound file to a "Sound" handle and makes the handle a stream sound on its first
// source; ReadStreamIntoMemory reads a whole stream into memory for it.
#pragma once

#include <cstdint>

#include "MdSoundRecords.h"

// Source kinds: 0 decoded whole at once and held as a WAVE image; 2 the file image held in memory
// and decoded while playing; 3 decoded while playing from the caller's stream, which the source keeps.
enum { STREAM_SOURCE_DECODED = 0, STREAM_SOURCE_MEMORY_IMAGE = 2, STREAM_SOURCE_OPEN_FILE = 3 };

// Adds a source over `stream` to `handle` (at most three; every source after the first must
// decode to the first one's format byte for byte). `block` gives the decoder settings; for kinds 2
// and 3 without loop positions of its own it receives the loop stored in the data. closeStreamNow:
// 1 when the source read the whole stream (the caller may close it), 0 when it keeps it. The first
// source makes the ring: its own (one second, thirteen for kind 3) or, with sharedStreamHandle a
// stream handle of the same format that shares none itself, that handle's. 0, or -1 with the
// source taken apart and the handle left with its earlier sources.
int AddSreamSound(SOUND_LOAD_PARAMS *block, const STREAM_ACCESS_HANDLE *stream, int loopCount, int handle,
                  int sourceKind, int *closeStreamNow, int sharedStreamHandle, int asynchronous);
// The whole stream in a new block of the layer's allocator; the stream is left at offset 0. -1
// with its log line when the memory cannot be had.
int ReadStreamIntoMemory(const STREAM_ACCESS_HANDLE *stream, void **data, int64_t *size);

// The largest ring a stream sound makes (a format that would need more is refused).
enum { STREAM_BUFFER_MAX_BYTES = 1 << 28 };
