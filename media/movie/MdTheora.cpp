// The Theora decoder: open with the headers and the whole-file index, the decode thread's steps,
// the positions and the close (MdTheora.h). The conversions are in MdTheoraConvert.cpp.
#include "MdTheora.h"

#include "MdBaseFunc.h"
#include "MdClock.h"
#include "MdLog.h"
#include "MdMemory.h"
#include "MdTheoraInternal.h"
#include "MdTheoraSurface.h"

#include <cstring>
#include <new>

namespace {

constexpr int kReadBlockBytes = 4096;
constexpr int kTableStep = 1000;

struct Locked {
    explicit Locked(THEORA_DECODE_STATE *s) : s_(s) { EnterLibCriticalSection(&s_->lock, __FILE__, __LINE__); }
    ~Locked() { LeaveLibCriticalSection(&s_->lock); }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;

private:
    THEORA_DECODE_STATE *s_;
};

// ---- The two sides' wake-ups -----------------------------------------------------------------
// A side that has nothing to do until the other acts counts itself a waiter and sleeps on the
// semaphore; the other side, having changed the state under the lock, posts once for each waiter.
// The count and the decision to wait are both under the lock, and a post made before its waiter
// sleeps is kept by the semaphore, so no wake-up is lost.

PlatSemaphore &SemaphoreOf(THEORA_WAKE &w) { return *reinterpret_cast<PlatSemaphore *>(w.semaphore); }

void BuildWake(THEORA_WAKE &w) {
    new (w.semaphore) PlatSemaphore(0);
    w.built = 1;
    w.waiters = 0;
}

void DestroyWake(THEORA_WAKE &w) {
    if (!w.built) return;
    SemaphoreOf(w).~PlatSemaphore();
    w.built = 0;
}

// Under the lock: wakes every waiter of `w`.
void Wake(THEORA_WAKE &w) {
    if (w.waiters == 0) return;
    SemaphoreOf(w).Post(unsigned(w.waiters));
    w.waiters = 0;
}

// Under the lock, held once: lets go of it, sleeps until a Wake of `w`, and takes it again.
void SleepUnlocked(THEORA_DECODE_STATE *s, THEORA_WAKE &w) {
    ++w.waiters;
    LeaveLibCriticalSection(&s->lock);
    SemaphoreOf(w).Wait(-1);
    EnterLibCriticalSection(&s->lock, __FILE__, __LINE__);
}

// Under the lock: the decode thread looks at the state again (a request, a new wanted frame).
void WakeThread(THEORA_DECODE_STATE *s) {
    ++s->threadWakeCount;
    Wake(s->threadWake);
}

// Under the lock: callers waiting for the thread look at the state again.
void WakeCallers(THEORA_DECODE_STATE *s) { Wake(s->callerWake); }

// Under the lock, on the decode thread: sleeps until the next WakeThread, unless one came after
// `wakes` was read.
void ThreadSleep(THEORA_DECODE_STATE *s, int32_t wakes) {
    if (s->threadWakeCount == wakes) SleepUnlocked(s, s->threadWake);
}

// One block of the stream into the sync layer; the bytes read (0 at the end or on failure).
int ReadBlock(THEORA_DECODE_STATE *s) {
    char *buffer = ogg_sync_buffer(&s->oggSync, kReadBlockBytes);
    if (!buffer) return 0;
    const size_t n = s->streamFuncs.Read(buffer, 1, kReadBlockBytes, s->stream);
    ogg_sync_wrote(&s->oggSync, long(n));
    return int(n);
}

// The next page of the sync layer, reading blocks as needed; 0 at the end of the stream.
int NextPage(THEORA_DECODE_STATE *s, ogg_page *page) {
    for (;;) {
        const int r = ogg_sync_pageout(&s->oggSync, page);
        if (r == 1) return 1;
        if (r == 0 && ReadBlock(s) == 0) return 0;
    }
}

// The next packet of the Theora stream (holes are passed over); 0 at the end of the stream.
int NextPacket(THEORA_DECODE_STATE *s, ogg_packet *packet) {
    for (;;) {
        const int r = ogg_stream_packetout(&s->oggStream, packet);
        if (r == 1) return 1;
        if (r < 0) continue;
        ogg_page page;
        if (!NextPage(s, &page)) return 0;
        ogg_stream_pagein(&s->oggStream, &page); // pages of other logical streams are refused
    }
}

void RestartFromTop(THEORA_DECODE_STATE *s) {
    ogg_sync_reset(&s->oggSync);
    ogg_stream_reset(&s->oggStream);
    s->streamFuncs.Seek(s->stream, 0, 0);
}

// The Theora stream among the first pages' logical streams, then its three headers. 1, or -1.
int ReadTheoraHeaders(THEORA_DECODE_STATE *s) {
    ogg_page page;
    ogg_packet packet;
    for (;;) {
        if (!NextPage(s, &page)) return -1;
        if (!ogg_page_bos(&page)) {
            if (!s->oggStreamReady) return -1;
            ogg_stream_pagein(&s->oggStream, &page);
            break;
        }
        if (s->oggStreamReady) continue;
        ogg_stream_state trial;
        if (ogg_stream_init(&trial, ogg_page_serialno(&page)) != 0) return -1;
        ogg_stream_pagein(&trial, &page);
        if (ogg_stream_packetout(&trial, &packet) == 1 &&
            theora_decode_header(&s->theoraInfo, &s->theoraComment, &packet) >= 0) {
            s->oggStream = trial;
            s->oggStreamReady = 1;
            s->serialNumber = ogg_page_serialno(&page);
            s->headerCount = 1;
        } else {
            ogg_stream_clear(&trial);
        }
    }
    while (s->headerCount < 3) {
        const int r = ogg_stream_packetout(&s->oggStream, &packet);
        if (r < 0) return -1;
        if (r == 0) {
            if (!NextPage(s, &page)) return -1;
            ogg_stream_pagein(&s->oggStream, &page);
            continue;
        }
        if (theora_decode_header(&s->theoraInfo, &s->theoraComment, &packet) < 0) return -1;
        ++s->headerCount;
    }
    return 1;
}

template <typename T> bool GrowTable(T **table, int32_t count, int32_t capacity) {
    T *grown = static_cast<T *>(LIB_ALLOC(sizeof(T) * size_t(capacity)));
    if (!grown) return false;
    if (*table) std::memcpy(grown, *table, sizeof(T) * size_t(count));
    LIB_FREE(*table);
    *table = grown;
    return true;
}

// Which data frame each time frame shows, and which data frames are keyframes. 0, or -1 (logged
// when memory fails; an unusable stream is refused silently).
int IndexTheoraStream(THEORA_DECODE_STATE *s) {
    ogg_packet packet;
    int64_t t = 0;
    while (NextPacket(s, &packet)) {
        const int key = theora_packet_iskeyframe(&packet);
        if (key < 0) continue; // a header
        if (packet.granulepos >= 0) t = theora_granule_frame(&s->theoraDecoder, packet.granulepos);
        if (s->dataFrameCount >= THEORA_MAX_TIME_FRAMES || t >= THEORA_MAX_TIME_FRAMES) return -1;
        const int32_t data = int32_t(s->dataFrameCount);
        if (data >= s->tableCapacity || s->timeFrameCount >= s->tableCapacity || t >= s->tableCapacity) {
            int32_t capacity = s->tableCapacity + kTableStep;
            while (capacity <= t) capacity += kTableStep;
            if (!GrowTable(&s->keyframeFlags, data, capacity)) {
                WriteLogUtf16(u"Theora キーフレーム情報格納用メモリの確保に失敗しました\n");
                return -1;
            }
            if (!GrowTable(&s->timeToData, s->timeFrameCount, capacity)) {
                WriteLogUtf16(u"Theora タイムフレームとデータフレーム対応情報格納用メモリの確保に失敗しました\n");
                return -1;
            }
            s->tableCapacity = capacity;
        }
        s->keyframeFlags[data] = key == 1 ? 1 : 0;
        while (t >= s->timeFrameCount) s->timeToData[s->timeFrameCount++] = data;
        ++s->dataFrameCount;
        ++t; // the next packet's slot unless its granule position says otherwise
    }
    return s->dataFrameCount > 0 && s->timeFrameCount > 0 ? 0 : -1;
}

// Decodes data frames first .. first + n - 1, the next n data packets of the stream. Packets before
// the last-but-one keyframe of that range are not fed to the decoder: the frames from there on do
// not depend on them. 1, or -1 when the stream ends first.
int DecodeTheoraPackets(THEORA_DECODE_STATE *s, int32_t first, int32_t n) {
    int32_t last = -1, lastButOne = -1;
    for (int64_t f = first; f < int64_t(first) + n && f < s->dataFrameCount; ++f)
        if (s->keyframeFlags[f]) {
            lastButOne = last;
            last = int32_t(f);
        }
    ogg_packet packet;
    int32_t frame = first;
    for (int32_t i = 0; i < n;) {
        if (!NextPacket(s, &packet)) return -1;
        if (theora_packet_iskeyframe(&packet) < 0) continue;
        if (packet.granulepos >= 0) {
            ogg_int64_t granule = packet.granulepos;
            theora_control(&s->theoraDecoder, TH_DECCTL_SET_GRANPOS, &granule, sizeof(granule));
        }
        if (!(lastButOne >= 0 && lastButOne > frame)) theora_decode_packetin(&s->theoraDecoder, &packet);
        ++frame;
        ++i;
    }
    s->decodePosition = first + n - 1;
    return 1;
}

bool EnsureBytes(uint8_t **buffer, size_t *capacity, size_t bytes) {
    if (*capacity == bytes && *buffer) return true;
    LIB_FREE(*buffer);
    *buffer = static_cast<uint8_t *>(LIB_ALLOC(bytes ? bytes : 1));
    *capacity = *buffer ? bytes : 0;
    return *buffer != nullptr;
}

// The decoder's picture into a stock entry: Y rows as they are, U and V interleaved. false when a
// buffer cannot be had.
bool TakeDecodedPicture(THEORA_DECODE_STATE *s, THEORA_FRAME_STOCK_ENTRY *e) {
    yuv_buffer yuv;
    if (theora_decode_YUVout(&s->theoraDecoder, &yuv) < 0) return true; // nothing new: keep what it had
    THEORA_YUV_FRAME &f = e->yuv;
    const int yStride = yuv.y_width, uvStride = yuv.uv_width * 2;
    if (!EnsureBytes(&f.y, &e->yCapacity, size_t(yStride) * size_t(yuv.y_height)) ||
        !EnsureBytes(&f.uv, &e->uvCapacity, size_t(uvStride) * size_t(yuv.uv_height)))
        return false;
    f.yWidth = yuv.y_width;
    f.yHeight = yuv.y_height;
    f.yStride = yStride;
    f.uvWidth = yuv.uv_width;
    f.uvHeight = yuv.uv_height;
    f.uvStride = uvStride;
    for (int row = 0; row < yuv.y_height; ++row)
        std::memcpy(f.y + size_t(row) * yStride, yuv.y + ptrdiff_t(row) * yuv.y_stride, size_t(yuv.y_width));
    for (int row = 0; row < yuv.uv_height; ++row) {
        const uint8_t *u = yuv.u + ptrdiff_t(row) * yuv.uv_stride;
        const uint8_t *v = yuv.v + ptrdiff_t(row) * yuv.uv_stride;
        uint8_t *out = f.uv + size_t(row) * uvStride;
        int x = 0;
        for (; x + 8 <= yuv.uv_width; x += 8)
            for (int k = 0; k < 8; ++k) {
                out[2 * (x + k)] = u[x + k];
                out[2 * (x + k) + 1] = v[x + k];
            }
        for (; x < yuv.uv_width; ++x) {
            out[2 * x] = u[x];
            out[2 * x + 1] = v[x];
        }
    }
    return true;
}

THEORA_FRAME_STOCK_ENTRY *FindStocked(THEORA_DECODE_STATE *s, int32_t frame) {
    for (int i = 0; i < s->stockCount; ++i)
        if (s->stock[i].valid && s->stock[i].frame == frame) return &s->stock[i];
    return nullptr;
}

bool ThreadGone(const THEORA_DECODE_STATE *s) {
    return s->threadState == THEORA_THREAD_STOPPED || s->threadExited;
}

void ClearDoneFlags(THEORA_DECODE_STATE *s) { s->imageDone = s->graphsDone = s->surfaceDone = 0; }

// The stock window: frames behind the wanted one go (but after a wrap to the start, the first frames
// of the file are the ones ahead), and so do frames past both the decoder and the window's end.
void TrimStock(THEORA_DECODE_STATE *s) {
    const int64_t windowEnd = int64_t(s->wantedFrame) + s->stockCount;
    for (int i = 0; i < s->stockCount; ++i) {
        THEORA_FRAME_STOCK_ENTRY &e = s->stock[i];
        if (!e.valid) continue;
        if (e.frame < s->wantedFrame) {
            const bool wrapped = windowEnd >= s->dataFrameCount && e.frame <= windowEnd - s->dataFrameCount;
            if (!wrapped) e.valid = 0;
        } else if (e.frame > s->decodePosition && e.frame > windowEnd) {
            e.valid = 0;
        }
    }
}

} // namespace

int RunTheoraDecodeStep(THEORA_DECODE_STATE *s) {
    EnterLibCriticalSection(&s->lock, __FILE__, __LINE__);
    const int32_t wakes = s->threadWakeCount;
    if (s->quitRequest) {
        s->threadState = THEORA_THREAD_STOPPED;
        WakeCallers(s);
        LeaveLibCriticalSection(&s->lock);
        return 2;
    }
    if (s->pauseRequest) {
        s->threadState = THEORA_THREAD_PAUSED;
        WakeCallers(s);
        ThreadSleep(s, wakes);
        LeaveLibCriticalSection(&s->lock);
        return 0;
    }
    if (s->seekPending) {
        s->threadState = THEORA_THREAD_SEEKING;
        const int32_t target = s->seekTarget;
        LeaveLibCriticalSection(&s->lock);
        RestartFromTop(s);
        const int r = DecodeTheoraPackets(s, 0, target + 1);
        Locked lock(s);
        for (int i = 0; i < s->stockCount; ++i) s->stock[i].valid = 0;
        s->decodePosition = target;
        s->seekPending = 0;
        s->ended = r < 0 ? 1 : 0;
        WakeCallers(s);
        return 0;
    }
    if (!s->running) {
        ThreadSleep(s, wakes);
        LeaveLibCriticalSection(&s->lock);
        return 0;
    }
    if (!s->ended) TrimStock(s);
    THEORA_FRAME_STOCK_ENTRY *slot = nullptr;
    for (int i = 0; i < s->stockCount && !slot; ++i)
        if (!s->stock[i].valid) slot = &s->stock[i];
    if (!slot) {
        if (!FindStocked(s, s->wantedFrame)) {
            // The stock is emptied and the next step decodes.
            for (int i = 0; i < s->stockCount; ++i) s->stock[i].valid = 0;
        } else {
            // Idle: nothing to do until the wanted frame moves (or a request comes).
            if (s->threadState != THEORA_THREAD_IDLE) {
                s->threadState = THEORA_THREAD_IDLE;
                s->idleSince = GetMillisecondCount();
                WakeCallers(s);
            }
            ThreadSleep(s, wakes);
        }
        LeaveLibCriticalSection(&s->lock);
        return 0;
    }
    if (s->threadState != THEORA_THREAD_DECODING) {
        s->threadState = THEORA_THREAD_DECODING;
        WakeCallers(s);
    }
    const int32_t wanted = s->wantedFrame;
    const bool positionStocked = FindStocked(s, s->decodePosition) != nullptr;
    const bool wantedStocked = FindStocked(s, wanted) != nullptr;
    LeaveLibCriticalSection(&s->lock);

    // Only this thread touches the decoder, the stream and decodePosition while running. The
    // decoder's own picture is stocked before it moves on (after a seek it is the wanted frame), but
    // not when the wanted frame lies behind it unstocked: a stock of one frame would only ever hold
    // that picture again.
    const bool wantedBehind = !wantedStocked && wanted < s->decodePosition;
    if (positionStocked || wanted > s->decodePosition || wantedBehind) {
        int64_t count = 1;
        if (!wantedStocked && wanted > s->decodePosition) count = wanted - s->decodePosition;
        // A wanted frame behind the decoder that is not stocked: on through the end to it.
        if (wantedBehind) count = s->dataFrameCount - s->decodePosition + wanted;
        int r;
        if (s->decodePosition + count >= s->dataFrameCount) {
            const int32_t t = int32_t(s->decodePosition + count - s->dataFrameCount);
            RestartFromTop(s);
            r = DecodeTheoraPackets(s, 0, t + 1);
        } else {
            r = DecodeTheoraPackets(s, s->decodePosition + 1, int32_t(count));
        }
        if (r < 0) {
            // The stream ended before the index did: nothing more comes of it until the wanted frame
            // moves or a seek starts over.
            Locked lock(s);
            s->ended = 1;
            WakeCallers(s);
            ThreadSleep(s, wakes);
            return 0;
        }
    }
    if (!TakeDecodedPicture(s, slot)) {
        // No memory for the frame: the thread stops for good, and every wait on it ends.
        Locked lock(s);
        s->threadState = THEORA_THREAD_STOPPED;
        WakeCallers(s);
        return 2;
    }
    Locked lock(s);
    slot->frame = s->decodePosition;
    slot->valid = 1;
    WakeCallers(s);
    return 0;
}

namespace {

void TheoraDecodeThreadMain(LIB_THREAD *, void *param) {
    THEORA_DECODE_STATE *s = static_cast<THEORA_DECODE_STATE *>(param);
    while (RunTheoraDecodeStep(s) != 2) {
    }
    Locked lock(s);
    s->threadExited = 1;
    WakeCallers(s);
}

} // namespace

int StartTheoraDecodeThread_Platform(THEORA_DECODE_STATE *s) {
    s->threadStartRequested = 1;
    s->threadState = THEORA_THREAD_IDLE;
    s->threadStartTimeMs = GetMillisecondCount();
    s->idleSince = s->threadStartTimeMs;
    if (CreateLibThread(&s->thread, TheoraDecodeThreadMain, s) != 0) {
        WriteLogUtf16(u"Theora ムービーデコード用スレッドの作成に失敗しました\n");
        return -1;
    }
    while (ResumeLibThread(&s->thread) != 1 && !s->threadExited) SleepMilliseconds(0);
    return 0;
}

THEORA_DECODE_STATE *OpenTheoraStream(const STREAM_ACCESS_FUNCS *funcs, void *stream, int stockCount, int noYuvGraphs,
                                      int asyncFlag) {
    if (!funcs || !stream || stockCount < 1) return nullptr;
    char magic[4] = {};
    if (funcs->Read(magic, 1, 4, stream) != 4 || std::memcmp(magic, "OggS", 4) != 0) return nullptr;
    funcs->Seek(stream, 0, 0);

    THEORA_DECODE_STATE *s = static_cast<THEORA_DECODE_STATE *>(LIB_ALLOC_ZEROED(sizeof(THEORA_DECODE_STATE)));
    if (!s) {
        WriteLogUtf16(u"Theora ムービーデコード処理用のメモリ確保に失敗しました\n");
        return nullptr;
    }
    InitLibCriticalSection(&s->lock);
    BuildWake(s->threadWake);
    BuildWake(s->callerWake);
    s->currentFrame = s->wantedFrame = -1;
    s->streamFuncs = *funcs;
    s->stream = stream;
    s->noYuvGraphs = noYuvGraphs;
    s->yGraph = s->uvGraph = -1;
    ogg_sync_init(&s->oggSync);
    theora_info_init(&s->theoraInfo);
    theora_comment_init(&s->theoraComment);

    const theora_info &info = s->theoraInfo;
    const bool usable = ReadTheoraHeaders(s) == 1 && info.fps_numerator != 0 && info.fps_denominator != 0 &&
                        info.width > 0 && info.height > 0 && info.width <= THEORA_MAX_FRAME_SIDE &&
                        info.height <= THEORA_MAX_FRAME_SIDE && info.frame_width <= info.width &&
                        info.frame_height <= info.height && theora_decode_init(&s->theoraDecoder, &s->theoraInfo) == 0;
    if (!usable) {
        CloseTheoraStream(s);
        return nullptr;
    }
    s->decoderReady = 1;
    RestartFromTop(s);
    if (IndexTheoraStream(s) != 0) {
        CloseTheoraStream(s);
        return nullptr;
    }
    CreateTheoraFrameSurface(s, asyncFlag);

    if (AllocBaseImageXRGB32(int(info.width), int(info.height), &s->frameImage) != 0) {
        WriteLogUtf16(u"Theora ムービーデコードフレームストック用画像バッファの確保に失敗しました\n");
        CloseTheoraStream(s);
        return nullptr;
    }
    s->stock = static_cast<THEORA_FRAME_STOCK_ENTRY *>(LIB_ALLOC_ZEROED(sizeof(THEORA_FRAME_STOCK_ENTRY) * size_t(stockCount)));
    if (!s->stock) {
        WriteLogUtf16(u"Theora ムービーデコードフレームストック用のメモリ確保に失敗しました\n");
        CloseTheoraStream(s);
        return nullptr;
    }
    s->stockCount = stockCount;
    s->pauseRequest = 1;
    if (StartTheoraDecodeThread_Platform(s) != 0) {
        CloseTheoraStream(s);
        return nullptr;
    }
    SeekTheoraFrame(s, 0);
    {
        Locked lock(s);
        s->running = 1;
        WakeThread(s);
    }
    ConvertTheoraFrame(s, 1, 1, 1, asyncFlag);
    return s;
}

int CloseTheoraStream(THEORA_DECODE_STATE *s) {
    if (!s) return 0;
    if (IsLibThreadCreated(&s->thread)) {
        {
            Locked lock(s);
            s->quitRequest = 1;
            WakeThread(s);
            while (!ThreadGone(s)) SleepUnlocked(s, s->callerWake);
        }
        JoinLibThread(&s->thread);
    }
    if (s->stock) {
        for (int i = 0; i < s->stockCount; ++i) {
            LIB_FREE(s->stock[i].yuv.y);
            LIB_FREE(s->stock[i].yuv.uv);
        }
        LIB_FREE(s->stock);
    }
    ReleaseTheoraFrameSurface_Platform(s);
    LIB_FREE(s->timeToData);
    LIB_FREE(s->keyframeFlags);
    LIB_FREE(s->frameImage.pixels);
    ReleaseTheoraGraphs(s);
    if (s->oggStreamReady) ogg_stream_clear(&s->oggStream);
    if (s->decoderReady) theora_clear(&s->theoraDecoder);
    theora_comment_clear(&s->theoraComment);
    theora_info_clear(&s->theoraInfo);
    ogg_sync_clear(&s->oggSync);
    DestroyWake(s->threadWake);
    DestroyWake(s->callerWake);
    DeleteLibCriticalSection(&s->lock);
    LIB_FREE(s);
    return 0;
}

int GetTheoraStreamInfo(THEORA_DECODE_STATE *s, THEORA_STREAM_INFO *info) {
    info->framesPerSecond = double(s->theoraInfo.fps_numerator) / double(s->theoraInfo.fps_denominator);
    info->frameCount = s->timeFrameCount;
    info->width = int32_t(s->theoraInfo.frame_width);
    info->height = int32_t(s->theoraInfo.frame_height);
    return 0;
}

int GetTheoraCurrentFrame(THEORA_DECODE_STATE *s) {
    Locked lock(s);
    return s->currentFrame;
}

int AdvanceTheoraFrame(THEORA_DECODE_STATE *s, int n) {
    if (n <= 0) return 0;
    Locked lock(s);
    int64_t frame = int64_t(s->currentFrame) + n;
    if (frame >= s->timeFrameCount) frame %= s->timeFrameCount;
    s->currentFrame = int32_t(frame);
    const int32_t data = s->timeToData[frame];
    if (data != s->wantedFrame) {
        s->wantedFrame = data;
        ClearDoneFlags(s);
        WakeThread(s);
    }
    return 0;
}

int SeekTheoraFrame(THEORA_DECODE_STATE *s, int timeFrame) {
    Locked lock(s);
    if (timeFrame < 0) timeFrame = 0;
    if (timeFrame >= s->timeFrameCount) timeFrame = s->timeFrameCount - 1;
    if (s->timeToData[timeFrame] == s->wantedFrame) return 0;
    ClearDoneFlags(s);
    s->pauseRequest = 1;
    WakeThread(s);
    // The thread ends the step it is in and pauses.
    while (s->threadState != THEORA_THREAD_PAUSED && !ThreadGone(s)) SleepUnlocked(s, s->callerWake);
    s->wantedFrame = s->timeToData[timeFrame];
    s->currentFrame = timeFrame;
    s->seekTarget = s->wantedFrame;
    s->seekPending = 1;
    s->pauseRequest = 0;
    WakeThread(s);
    return 0;
}

int SeekTheoraTime(THEORA_DECODE_STATE *s, int64_t microseconds) {
    THEORA_STREAM_INFO info;
    GetTheoraStreamInfo(s, &info);
    const double frame = double(microseconds) / (1000000.0 / info.framesPerSecond);
    const int64_t f = frame >= double(INT32_MAX) ? INT32_MAX : DoubleToInt64(frame);
    return SeekTheoraFrame(s, f < 0 ? 0 : int(f));
}

int ConvertTheoraFrame(THEORA_DECODE_STATE *s, int toImage, int toGraphs, int toSurface, int asyncFlag) {
    const bool surfaceWanted = toSurface && !s->surfaceDone && TheoraUsesFrameSurface(s);
    const bool graphsWanted = toGraphs && !s->graphsDone && s->noYuvGraphs != 1;
    const bool imageWanted = toImage && !s->imageDone;
    if (!surfaceWanted && !graphsWanted && !imageWanted) return 0;

    THEORA_FRAME_STOCK_ENTRY *entry = nullptr;
    {
        Locked lock(s);
        for (;;) {
            if (ThreadGone(s)) return 0;
            if (!s->seekPending && s->threadState != THEORA_THREAD_SEEKING) {
                entry = FindStocked(s, s->wantedFrame);
                if (entry) break;
                if (s->ended) return 0;
            }
            SleepUnlocked(s, s->callerWake);
        }
    }
    // The entry holding the wanted frame stays while the wanted frame does, and only this caller
    // changes it: it is read without the lock.
    if (surfaceWanted) {
        CopyTheoraFrameToSurface_Platform(s, &entry->yuv, asyncFlag);
        s->surfaceDone = 1;
    }
    if (graphsWanted) ConvertTheoraFrameToGraphs(s, &entry->yuv, asyncFlag);
    if (imageWanted) {
        ConvertTheoraYuvToXRGB(&entry->yuv, &s->frameImage);
        s->imageDone = 1;
    }
    return 1;
}

BASEIMAGE *GetTheoraFrameImage(THEORA_DECODE_STATE *s) {
    if (!s->imageDone) ConvertTheoraFrame(s, 1, 0, 0, 0);
    return &s->frameImage;
}

int GetTheoraYGraph(THEORA_DECODE_STATE *s) { return s->yGraph; }
int GetTheoraUvGraph(THEORA_DECODE_STATE *s) { return s->uvGraph; }
