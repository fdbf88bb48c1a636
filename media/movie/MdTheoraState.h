// The records of the layer's Ogg Theora decoder (MdTheora.h): its state, the decoded frames of its
// stock and the stream's facts. The decoder, its surface glue and its conversions share them.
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

// A wake-up the decoder's two sides give each other: the semaphore its waiters sleep on (built in
// place by the open, destroyed by the close) and how many sleep on it, under the state's lock.
struct THEORA_WAKE {
    alignas(16) unsigned char semaphore[sizeof(PlatSemaphore)];
    int32_t built;
    int32_t waiters;
};

struct THEORA_DECODE_STATE {
    LIB_CRITICAL_SECTION lock;
    // Under the lock.
    THEORA_WAKE threadWake; // the decode thread waits on it for a request or a new wanted frame
    THEORA_WAKE callerWake; // callers wait on it for a frame, a pause, a seek's end or the thread's end
    int32_t threadWakeCount; // how often the thread was woken: a wait it decided on without the lock
                             // is skipped when this has changed since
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
    int32_t surfaceFullRange; // the device reads the surface in full range (the samples are stretched)
    void *surface;
    int32_t noYuvGraphs;
    int32_t yGraph, uvGraph;
    int32_t graphsDone;
};
