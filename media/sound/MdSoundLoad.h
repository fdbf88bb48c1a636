// Loading sound data into "Sound" handles: from a file by path or from a file image in memory,
// now or on the loader threads (MdASyncLoad.h). A load decodes the whole data into memory (a memory
// sound), or makes a stream sound (MdSoundStream.h) decoding from a copy of the file image (data
// kind 2) or from the open file (kind 3). Data longer than 180 seconds and data with loop points
// are streamed. Loop points come from the parameter block, from the text file beside the sound
// file ("<name>_loop.txt") or from the data itself.
#pragma once

#include <cstdint>

#include "MdASyncLoad.h"
#include "MdSoundLoadParams.h"
#include "MdSoundRecords.h"

// ---- The loop text file -------------------------------------------------------------------------

// The loop file's path for a sound file's: up to its last "." and "_loop.txt". -1 when it does not
// fit in `outUnits` units.
int MakeLoopFilePath(const char16_t *path, char16_t *out, int outUnits);
// The bytes of the loop file that its conversion to 480 bytes of UTF-16 can use; the rest is
// never read.
enum { LOOP_FILE_TEXT_BYTES = 480, LOOP_FILE_READ_BYTES = 3 + (LOOP_FILE_TEXT_BYTES / 2) * 3 };
// The loop in a loop file's bytes: "LOOPSTART=" with "LOOPEND=" or "LOOPLENGTH=" in samples, in
// UTF-16 (with its byte-order mark), UTF-8 (with its mark) or Shift-JIS. 0 with start < end, else -1.
int ParseLoopFileText(const void *bytes, int64_t size, int64_t *loopStart, int64_t *loopEnd);
// Reads and parses the loop file of a sound file. 0 or -1.
int ReadLoopFile(const char16_t *soundPath, int64_t *loopStart, int64_t *loopEnd);

// Queues a load of `params` (and `path`, or NULL) with `process` on the handle, counting it on the
// handle; false when it cannot be queued.
bool QueueSoundLoad(int handle, ASYNC_LOAD_PROCESS process, const void *params, int paramsSize, const char16_t *path);

// ---- Loads --------------------------------------------------------------------------------------

// A whole file through the file system into a new block (LIB_FREE). Logs "File Open Error : %s"
// when it cannot be opened and `logOpenError` is set, "File Load : Memory Alloc Error : %s" when
// the memory cannot be had.
int ReadSoundFileImage(const char16_t *path, void **image, int64_t *size, int logOpenError);

// bufferCount: how many times a memory sound can sound at once (1..10). sharedStreamHandle: -1 or
// a stream handle whose ring a new stream sound shares. A load that created its handle leaves none
// behind on failure. With asynchronous loading enabled (and the call not inside a load itself) the
// handle comes back at once and the load runs on a loader thread.
int LoadSoundHandleFromFile(const SOUND_LOAD_PARAMS *block, const char16_t *path, int bufferCount,
                            int sharedStreamHandle, int asynchronousEnabled, int insideLoad);
int LoadSoundHandleFromMemImage(const void *image, int64_t size, int bufferCount, int sharedStreamHandle);
int LoadSoundMemImageIntoHandle(const SOUND_LOAD_PARAMS *block, int create, int handle, const void *image,
                                int64_t size, int bufferCount, int sharedStreamHandle, int asynchronousEnabled,
                                int insideLoad);
// The loads themselves into an existing handle (`asynchronous`: running inside a load).
// LoadSoundFileIntoHandle takes a bufferCount above 10 as 10; LoadSoundMemByMemImageBase refuses it.
int LoadSoundFileIntoHandle(const SOUND_LOAD_PARAMS *block, int handle, const char16_t *path, int bufferCount,
                            int sharedStreamHandle, int asynchronous);
int LoadSoundMemByMemImageBase(const SOUND_LOAD_PARAMS *block, int handle, const void *image, int64_t size,
                               int bufferCount, int sharedStreamHandle, int asynchronous);
// A stream source over a file (kind 3 keeps it open; the handle closes it) or over a file image.
int OpenStreamSoundFile(SOUND_LOAD_PARAMS *block, const char16_t *path, int loopCount, int handle, int kind,
                        int sharedStreamHandle, int asynchronous);
int OpenStreamSoundMemImage(SOUND_LOAD_PARAMS *block, const void *image, int64_t size, int loopCount, int handle,
                            int kind, int sharedStreamHandle, int asynchronous);

// Background music: streams from the open file (kind 3) for a path ending in "wav" (any case),
// else from its image (kind 2), one buffer; the default data kind is put back afterwards.
int LoadBgmFileW(const char16_t *path);
int LoadBgmFile(const char *path); // a path in the char format (MdChar.h)

// The load with a pitch or speed change (the block's pitchShiftOn or lengthStretchOn) runs the data
// through the time stretch and the resampler into a soft sound first (MdSoundSpeedChange.h, which
// the sound services install here): 0, a negative code, or SPEED_CHANGE_DECODE_FAILED when the
// image cannot be decoded. While this entry is null such a load fails with its log line.
enum { SPEED_CHANGE_DECODE_FAILED = -100 };
typedef int (*SOUND_SPEED_CHANGE_LOAD)(int handle, const SOUND_LOAD_PARAMS *block, const void *image, int64_t size,
                                       int bufferCount, int asynchronous);
extern SOUND_SPEED_CHANGE_LOAD g_LoadSoundWithSpeedChange;
