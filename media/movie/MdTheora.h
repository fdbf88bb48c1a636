// The layer's own Ogg Theora decoder (libogg framing, libtheora's legacy decoder calls). An open
// reads the headers and indexes the whole file once: which data frame (video packet) each time
// frame (display slot at the stream's frame rate) shows, and which data frames are keyframes. One
// decode thread per movie then decodes ahead into a stock of frames (20 as the movie handles open
// it); the caller moves the wanted frame (AdvanceTheoraFrame, SeekTheoraFrame) and converts the
// wanted frame into the form it draws: a 32-bit XRGB image, a Y graph and an interleaved U/V graph
// for conversion on the GPU, or a platform surface (MdTheoraSurface.h).
//
// The caller is the main thread (or a loader thread during an asynchronous open); it meets the
// decode thread only through the state's lock and its two wake-ups: a side with nothing to do
// sleeps until the other has changed the state. Every wait on the thread also ends when the thread
// has stopped for good, so no caller waits on a dead thread.
#pragma once

#include "MdTheoraState.h"

#include <cstdint>

// A new state reading the stream, or null: the stream does not start with "OggS", holds no
// readable Theora stream, has no video frame, a frame rate with a zero term or a frame larger than
// THEORA_MAX_FRAME_SIDE, or memory or the thread cannot be had (logged). The state keeps a copy of
// `funcs` and the stream (it does not close it). asyncFlag: called from a loader thread.
THEORA_DECODE_STATE *OpenTheoraStream(const STREAM_ACCESS_FUNCS *funcs, void *stream, int stockCount, int noYuvGraphs,
                                      int asyncFlag);
int CloseTheoraStream(THEORA_DECODE_STATE *state);
int GetTheoraStreamInfo(THEORA_DECODE_STATE *state, THEORA_STREAM_INFO *info);
int GetTheoraCurrentFrame(THEORA_DECODE_STATE *state);
// n <= 0 does nothing; else the current time frame moves n ahead, wrapping once past the end.
int AdvanceTheoraFrame(THEORA_DECODE_STATE *state, int n);
// Clamps to 0 .. count - 1; a frame showing the wanted data frame already changes nothing.
int SeekTheoraFrame(THEORA_DECODE_STATE *state, int timeFrame);
int SeekTheoraTime(THEORA_DECODE_STATE *state, int64_t microseconds);
// Brings the wanted frame into each requested form that is outstanding. 1 when something was
// converted (or found done), 0 when nothing was to do or no frame can be had.
int ConvertTheoraFrame(THEORA_DECODE_STATE *state, int toImage, int toGraphs, int toSurface, int asyncFlag);
// The frame image, converted first when it does not hold the wanted frame.
BASEIMAGE *GetTheoraFrameImage(THEORA_DECODE_STATE *state);
int GetTheoraYGraph(THEORA_DECODE_STATE *state);
int GetTheoraUvGraph(THEORA_DECODE_STATE *state);

// The decode thread: one step (2 when the thread is to end) and the thread's body.
int RunTheoraDecodeStep(THEORA_DECODE_STATE *state);
int StartTheoraDecodeThread_Platform(THEORA_DECODE_STATE *state);

// Converts one frame into 32-bit XRGB pixels (bytes B, G, R, 255): 4:2:0 frames through the image
// layer's integer tables in 2 x 2 blocks, other layouts per pixel, each reading the chroma sample of
// its own row and column. The destination holds at least yWidth x yHeight pixels.
void ConvertTheoraYuvToXRGB(const THEORA_YUV_FRAME *frame, BASEIMAGE *destination);
