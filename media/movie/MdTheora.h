// The layer's own Ogg Theora decoder (libogg framing, libtheora's legacy decoder calls). An open
// reads the headers and indexes the whole file once: which data frame (video packet) each time
// frame (display slot at the stream's frame rate) shows, and which data frames are keyframes. One
// decode thread per movie then decodes ahead into a stock of frames (20 as the movie handles open
// it); the caller moves the wanted frame (AdvanceTheoraFrame, SeekTheoraFrame) and converts the
// wanted frame into the form it draws: a 32-bit XRGB image, a Y graph and an interleaved U/V graph
// for conversion on the GPU, or a platform surface (MdTheoraSurface.h).
//
// The caller is the main thread (or a loader thread during an asynchronous open); it meets the
// decode thread only through the state's lock. Every wait on the thread also ends when the thread
// has stopped for good, so no caller waits on a dead thread.
#pragma once

#include "MdBaseImage.h"
#include "MdFile.h"
#include "MdLock.h"
#include "MdThread.h"

#include <ogg/ogg.h>
#include <theora/theora.h>

#include <cstdint>

// Decode-thread states.
enum {
    THEORA_THREAD_IDLE = 0,     // the wanted frame is stocked and the stock is full
    THEORA_THREAD_DECODING = 1,
    THEORA_THREAD_SEEKING = 2,
    THEORA_THREAD_STOPPED = 3,  // for good: quit, or a stock buffer could not be had
    THEORA_THREAD_PAUSED = 4,
};

// Largest coded frame an open accepts (each side), and most display slots a stream may index.
enum { THEORA_MAX_FRAME_SIDE = 8192, THEORA_MAX_TIME_FRAMES = 1 << 22 };

// One decoded frame: the Y plane and the U and V planes interleaved per sample (U0 V0 U1 V1 ...),
// both with positive strides.
struct THEORA_YUV_FRAME {
    uint8_t *y;
    uint8_t *uv;
    int32_t yWidth, yHeight, yStride;
    int32_t uvWidth, uvHeight, uvStride; // uvWidth in samples, uvStride in bytes (2 x samples or more)
};

struct THEORA_FRAME_STOCK_ENTRY {
    int32_t valid;
    int32_t frame; // data frame
    THEORA_YUV_FRAME yuv;
    size_t yCapacity, uvCapacity;
};

struct THEORA_STREAM_INFO {
    double framesPerSecond;
    int32_t frameCount; // time frames
    int32_t width, height; // the displayed picture
};

struct THEORA_DECODE_STATE {
    LIB_CRITICAL_SECTION lock;
    // Under the lock.
    int32_t threadState;
    int32_t pauseRequest;
    int32_t quitRequest;
    int32_t seekPending;
    int32_t running;
    int32_t seekTarget;
    int32_t ended;
    int32_t idleSince;
    int32_t threadExited; // set by the thread as its last act
    LIB_THREAD thread;
    int32_t threadStartRequested;
    int32_t threadStartTimeMs;
    // The source.
    STREAM_ACCESS_FUNCS streamFuncs;
    void *stream;
    // Framing and decoder.
    ogg_sync_state oggSync;
    ogg_stream_state oggStream;
    int32_t oggStreamReady;
    theora_info theoraInfo;
    theora_comment theoraComment;
    theora_state theoraDecoder;
    int32_t decoderReady;
    int32_t serialNumber;
    // The index.
    int32_t *timeToData;
    uint8_t *keyframeFlags;
    int64_t dataFrameCount;
    int32_t timeFrameCount;
    int32_t tableCapacity;
    // Positions.
    int32_t currentFrame;   // time frame, -1 before the first seek
    int32_t wantedFrame;    // data frame, -1 before the first seek
    int32_t decodePosition; // data frame the decoder's output holds
    int32_t headerCount;
    // The stock.
    THEORA_FRAME_STOCK_ENTRY *stock;
    int32_t stockCount;
    // The forms.
    BASEIMAGE frameImage; // XRGB of the coded frame size
    int32_t imageDone;
    int32_t surfacePresent, surfaceLost, surfaceDone, surfaceWritten;
    uint32_t surfaceFourcc;
    void *surface;
    int32_t noYuvGraphs;
    int32_t yGraph, uvGraph;
    int32_t graphsDone;
};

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
void *GetTheoraFrameSurface(THEORA_DECODE_STATE *state);
void CreateTheoraFrameSurface(THEORA_DECODE_STATE *state, int asyncFlag);
int FlagTheoraSurfaceLost(THEORA_DECODE_STATE *state);

// The decode thread: one step (2 when the thread is to end) and the thread's body.
int RunTheoraDecodeStep(THEORA_DECODE_STATE *state);
int StartTheoraDecodeThread_Platform(THEORA_DECODE_STATE *state);

// Converts one frame into 32-bit XRGB pixels (bytes B, G, R, 255): 4:2:0 frames through the image
// layer's integer tables in 2 x 2 blocks, other layouts per pixel, each reading the chroma sample of
// its own row and column. The destination holds at least yWidth x yHeight pixels.
void ConvertTheoraYuvToXRGB(const THEORA_YUV_FRAME *frame, BASEIMAGE *destination);
