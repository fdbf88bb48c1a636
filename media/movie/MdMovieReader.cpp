// The system player's source-reader path (MdMovieReader.h).
#include "MdMovieReader.h"

#include "MdClock.h"
#include "MdColorFormat.h"
#include "MdGraphMovie.h"
#include "MdHandle.h"
#include "MdMemory.h"
#include "MdMovie.h"
#include "MdMoviePlaneGraphs.h"
#include "MdMovieSystem.h"
#include "MdSoundConvert.h"
#include "MdSoundHandle.h"
#include "MdSoundPlay.h"
#include "MdYuvFrame.h"

#include <atomic>
#include <cstring>
#include <new>

namespace {
std::atomic<int> g_movieOpenBoundMs{kMovieOpenTimeoutMs};
} // namespace

int SetMovieOpenBound(int milliseconds) { return g_movieOpenBoundMs.exchange(milliseconds < 1 ? 1 : milliseconds); }

int GetMovieOpenBound() { return g_movieOpenBoundMs.load(); }

struct MOVIE_READER_STATE {
    MOVIE_READER *reader = nullptr;
    MOVIE_READER_INFO info{}; // the rate is 60/1 when the stream's has a 0 in it
    int64_t frameTime100ns = kDefaultMovieFrameTime100ns;
    int64_t totalFrames = 1;     // 0 while the length is not known (the source gave no duration)
    int64_t startTime100ns = -1; // the movie's start on the stream's clock: frame 0's (-1 until known)
    bool endOfStream = false;    // the last fetch met the end of the stream
    int64_t targetFrame = 0;
    int64_t lastSampleTime = -1;
    int64_t lastReadFrame = -1;
    int64_t clockLastUs = 0;
    int64_t elapsedUs = 0;
    int32_t sound = -1;
    int32_t soundFrequency = 0;
    double rate = 1.0;
    uint8_t *xrgbBuffer = nullptr;
    uint8_t *yPlane = nullptr;
    uint8_t *uvPlane = nullptr;
    uint32_t yWidth = 0, yHeight = 0, yPitch = 0;
    uint32_t uvWidth = 0, uvHeight = 0, uvPitch = 0;
    int32_t xrgbConverted = 0;  // the frame image holds the current frame
    int32_t planesUploaded = 0; // the movie's Y and U/V graphs hold it
};

namespace {

constexpr int64_t kUnitsPerSecond = 10000000;
// A reader that keeps sending stream ticks without a sample fails the fetch after this many.
constexpr int kMaxStreamTicks = 256;

size_t RoundUp(size_t value, size_t multiple) { return (value + multiple - 1) / multiple * multiple; }

// frame × rateDenominator × unitsPerSecond / rateNumerator: the start of a frame in the unit.
int64_t FrameStart(const MOVIE_READER_STATE *r, int64_t frame, uint64_t unitsPerSecond) {
    if (frame <= 0) return 0;
    const uint64_t t = MulDivUint64(uint64_t(frame), uint64_t(r->info.rateDenominator) * unitsPerSecond,
                                    r->info.rateNumerator);
    return t > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(t);
}

// The frame due at `timeUs`: the rate in 16.16 fixed point, as the Theora path counts.
int64_t FrameAtMicroseconds(const MOVIE_READER_STATE *r, int64_t timeUs) {
    if (timeUs <= 0) return 0;
    const uint64_t fixedRate = (uint64_t(r->info.rateNumerator) << 16) / r->info.rateDenominator;
    const uint64_t frame = MulDivUint64(uint64_t(timeUs), fixedRate, 65536ull * 1000000ull);
    return frame > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(frame);
}

// The reader's position of a movie time (100-ns units), counted from the first sample.
// A source's stamps are outside data: the sum saturates.
int64_t ReaderPosition(const MOVIE_READER_STATE *r, int64_t time100ns) {
    if (r->startTime100ns <= 0) return time100ns;
    return time100ns > INT64_MAX - r->startTime100ns ? INT64_MAX : time100ns + r->startTime100ns;
}

void PlaySound(MOVIE_READER_STATE *r) {
    if (r->sound >= 0) PlaySoundHandle(r->sound, 1, 0);
}

// Copies the sample's planes into yPlane and the interleaved uvPlane. 0, or -1 when no padding
// fits the sample's length.
int CopyPlanes(MOVIE_READER_STATE *r, const MOVIE_READER_SAMPLE &s) {
    MOVIE_READER_LAYOUT l;
    if (!s.data || MovieReaderLayout(r->info.width, r->info.height, s.bytes, &l) != 0) return -1;
    if (l.yPitch == r->yPitch) {
        std::memcpy(r->yPlane, s.data, size_t(r->yPitch) * r->yHeight);
    } else {
        for (uint32_t row = 0; row < r->yHeight; ++row)
            std::memcpy(r->yPlane + size_t(row) * r->yPitch, s.data + size_t(row) * l.yPitch, r->yWidth);
    }
    const uint8_t *u = s.data + l.yPitch * l.yRows;
    const uint8_t *v = u + l.chromaPitch * l.chromaRows;
    for (uint32_t row = 0; row < r->uvHeight; ++row) {
        const uint8_t *ur = u + size_t(row) * l.chromaPitch, *vr = v + size_t(row) * l.chromaPitch;
        uint8_t *out = r->uvPlane + size_t(row) * r->uvPitch;
        for (uint32_t x = 0; x < r->uvWidth; ++x) {
            out[2 * x] = ur[x];
            out[2 * x + 1] = vr[x];
        }
    }
    return 0;
}

// Whether frames go to the Y and U/V graphs: where the graph front end converts them on the GPU,
// and with chroma of half the luma's size, which its Y/UV filter takes (an odd side is converted on
// the processor).
bool FramesToGraphs(const MOVIE_READER_STATE *r) {
    return r->yWidth == 2 * r->uvWidth && r->yHeight == 2 * r->uvHeight && GraphMovieYuvGraphsUsable();
}

// Hands the copied planes over: uploaded into the movie's Y and U/V graphs, or converted into the
// frame image (also when the graphs cannot be made; graphs of an older frame are then deleted, so
// that they cannot be shown).
void Deliver(MOVIE_HANDLE_DATA *m, MOVIE_READER_STATE *r, bool toGraphs, int asyncFlag) {
    if (toGraphs && UploadMoviePlanes(&m->lumaGraph, &m->chromaGraph,
                                      {r->yPlane, int(r->yWidth), int(r->yHeight), int(r->yPitch), 1},
                                      {r->uvPlane, int(r->uvWidth), int(r->uvHeight), int(r->uvPitch), 2}, asyncFlag)) {
        r->planesUploaded = 1;
        return;
    }
    ReleaseMoviePlaneGraphs(&m->lumaGraph, &m->chromaGraph);
    r->planesUploaded = 0;
    if (r->xrgbConverted) return;
    const YUV_PLANES planes = {r->yPlane, r->uvPlane, r->uvPlane + 1, r->yPitch, r->uvPitch, 2};
    Yuv420ToXrgb(planes, int(r->yWidth), int(r->yHeight), &m->frameImage);
    r->xrgbConverted = 1;
}

// Reads up to the frame that is due and hands it over once per frame, as graphs or as the frame
// image. 0, or -1 (the shown frame left as it was) when a read fails, the stream ends or the
// sample is short.
int Fetch(MOVIE_HANDLE_DATA *m, MOVIE_READER_STATE *r, int asyncFlag = 0) {
    const bool toGraphs = FramesToGraphs(r);
    // Graphs deleted elsewhere (their handles read -1) are made again from the planes.
    if (toGraphs ? r->planesUploaded && m->lumaGraph >= 0 && m->chromaGraph >= 0 : r->xrgbConverted) return 0;
    int ticks = 0;
    r->endOfStream = false;
    while (r->lastReadFrame < r->targetFrame) {
        MOVIE_READER_SAMPLE s{};
        if (g_MovieReader->ReadSample(r->reader, &s) != 0) return -1;
        if (s.flags & MOVIE_READER_SAMPLE_END_OF_STREAM) {
            g_MovieReader->ReleaseSample(&s);
            r->endOfStream = true;
            return -1;
        }
        if (s.flags & MOVIE_READER_SAMPLE_STREAM_TICK) {
            g_MovieReader->ReleaseSample(&s);
            if (++ticks > kMaxStreamTicks) return -1;
            continue;
        }
        if (!s.handle) return -1;
        if (r->startTime100ns < 0) r->startTime100ns = MovieReaderStart(s.time, r->info.audioStart100ns);
        const int64_t sinceStart = s.time < INT64_MIN + r->startTime100ns ? INT64_MIN : s.time - r->startTime100ns;
        const int64_t frame = MovieReaderFrameOfTime(sinceStart, r->frameTime100ns,
                                                     r->info.rateNumerator, r->info.rateDenominator);
        r->lastSampleTime = s.time;
        r->lastReadFrame = frame;
        const bool due = frame >= r->targetFrame;
        const int copied = due ? CopyPlanes(r, s) : 0;
        const int released = g_MovieReader->ReleaseSample(&s);
        if (due && (copied != 0 || released != 0)) return -1;
    }
    Deliver(m, r, toGraphs, asyncFlag);
    m->frameShownByGraph = 0;
    return 0;
}

// The movie's length in frames and in time (100-ns units).
void SetLength(MOVIE_HANDLE_DATA *m, MOVIE_READER_STATE *r, int64_t frames, int64_t time100ns) {
    r->totalFrames = frames > int64_t(INT32_MAX) ? INT32_MAX : frames;
    m->frameCount = int32_t(r->totalFrames);
    m->stopTime100ns = time100ns;
    const int64_t lengthMs = time100ns / 10000;
    m->lengthMs = lengthMs > INT32_MAX ? INT32_MAX : int32_t(lengthMs);
}

// A movie whose length is not known learns it when a fetch meets the end of the stream after a
// frame was read: that frame is its last. True when it did.
bool LearnLength(MOVIE_HANDLE_DATA *m, MOVIE_READER_STATE *r) {
    if (r->totalFrames > 0 || !r->endOfStream || r->lastReadFrame < 0) return false;
    SetLength(m, r, r->lastReadFrame + 1, FrameStart(r, r->lastReadFrame + 1, kUnitsPerSecond));
    return true;
}

void Advance(MOVIE_HANDLE_DATA *m, MOVIE_READER_STATE *r, int64_t steps) {
    if (steps <= 0) return;
    r->targetFrame += steps;
    if (r->lastReadFrame < r->targetFrame) {
        r->xrgbConverted = r->planesUploaded = 0;
        // Past the end of a movie of unknown length: it shows its last frame, now that it is known.
        if (Fetch(m, r) != 0 && LearnLength(m, r) && SeekMovieReaderToFrame(m, r, r->totalFrames - 1) == 0) Fetch(m, r);
    }
}

// The clock, the sound and the read position at `frame`, after the reader was moved there.
void SettleAtFrame(MOVIE_HANDLE_DATA *m, MOVIE_READER_STATE *r, int64_t frame) {
    r->targetFrame = frame;
    r->elapsedUs = FrameStart(r, frame, 1000000);
    r->lastSampleTime = r->lastReadFrame = -1;
    r->xrgbConverted = r->planesUploaded = 0;
    if (r->sound < 0) return;
    const bool running = !m->paused;
    if (running) StopSoundHandle(r->sound, 0);
    SetSoundPositionTime(r->elapsedUs / 1000, r->sound);
    if (running) PlaySound(r);
}

void FreeBuffers(MOVIE_HANDLE_DATA *m, MOVIE_READER_STATE *r) {
    if (m->frameImage.pixels == r->xrgbBuffer) {
        m->frameImage.pixels = nullptr;
        m->frameImageBorrowed = 0;
        if (m->currentFrame == &m->frameImage) m->currentFrame = nullptr;
    }
    LIB_FREE(r->xrgbBuffer);
    LIB_FREE(r->yPlane);
    LIB_FREE(r->uvPlane);
    r->xrgbBuffer = r->yPlane = r->uvPlane = nullptr;
}

// Sizes and allocates the planes and the frame image, which the movie borrows. 0 or -1.
int MakeBuffers(MOVIE_HANDLE_DATA *m, MOVIE_READER_STATE *r) {
    const uint32_t w = r->info.width, h = r->info.height;
    r->yWidth = w;
    r->yHeight = h;
    r->yPitch = uint32_t(RoundUp(w, 16));
    r->uvWidth = (w + 1) / 2;
    r->uvHeight = (h + 1) / 2;
    r->uvPitch = uint32_t(RoundUp(size_t(r->uvWidth) * 2, 16));
    const size_t pitch = RoundUp(size_t(w) * 4, 16);
    r->xrgbBuffer = static_cast<uint8_t *>(LIB_ALLOC_ZEROED(pitch * h));
    r->yPlane = static_cast<uint8_t *>(LIB_ALLOC_ZEROED(size_t(r->yPitch) * h));
    // Neutral chroma: black until the first frame is copied.
    r->uvPlane = static_cast<uint8_t *>(LIB_ALLOC(size_t(r->uvPitch) * r->uvHeight));
    if (!r->xrgbBuffer || !r->yPlane || !r->uvPlane) return -1;
    std::memset(r->uvPlane, 128, size_t(r->uvPitch) * r->uvHeight);
    BASEIMAGE &image = m->frameImage;
    if (image.pixels && !m->frameImageBorrowed) LIB_FREE(image.pixels);
    image = BASEIMAGE{};
    image.width = int(w);
    image.height = int(h);
    image.pitch = int(pitch);
    image.pixels = r->xrgbBuffer;
    InitColorDataXRGB32(&image.colorFormat);
    m->frameImageBorrowed = 1;
    m->currentFrame = &image;
    return 0;
}

} // namespace

int MovieReaderLayout(uint32_t width, uint32_t height, size_t bytes, MOVIE_READER_LAYOUT *layout) {
    // The multiples each try rounds the luma pitch and rows and the chroma pitch and rows up to,
    // from the decoders' largest padding to none (a tightly packed frame of an odd size).
    static const struct {
        size_t yPitch, yRows, chromaPitch, chromaRows;
    } kTries[] = {{16, 32, 8, 16}, {16, 16, 8, 8}, {8, 8, 4, 4}, {4, 4, 2, 2}, {2, 2, 1, 1}, {1, 1, 1, 1}};
    // Sides are at most 2^14: the products stay far inside size_t, even on 32-bit builds.
    if (width == 0 || height == 0 || width > kMovieReaderMaxSide || height > kMovieReaderMaxSide) return -1;
    const size_t cw = (size_t(width) + 1) / 2, ch = (size_t(height) + 1) / 2;
    for (const auto &t : kTries) {
        const MOVIE_READER_LAYOUT l = {RoundUp(width, t.yPitch), RoundUp(height, t.yRows), RoundUp(cw, t.chromaPitch),
                                       RoundUp(ch, t.chromaRows)};
        if (l.yPitch * l.yRows + 2 * l.chromaPitch * l.chromaRows <= bytes) {
            *layout = l;
            return 0;
        }
    }
    return -1;
}

int64_t MovieReaderFrameOfTime(int64_t time100ns, int64_t frameTime100ns, uint32_t rateNumerator,
                               uint32_t rateDenominator) {
    const int64_t from = time100ns + frameTime100ns / 4;
    if (from <= 0 || rateDenominator == 0) return 0;
    const uint64_t fixedRate = (uint64_t(rateNumerator) << 12) / rateDenominator;
    const uint64_t frame = MulDivUint64(uint64_t(from), fixedRate, 4096ull * uint64_t(kUnitsPerSecond));
    return frame > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(frame);
}

int64_t MovieReaderStart(int64_t firstVideo100ns, int64_t audioStart100ns) {
    const int64_t start = audioStart100ns >= 0 && audioStart100ns < firstVideo100ns ? audioStart100ns : firstVideo100ns;
    return start > 0 ? start : 0;
}

int OpenMovieReader(MOVIE_HANDLE_DATA *m, const char16_t *path, int asyncFlag, MOVIE_READER_STATE **out) {
    *out = nullptr;
    if (!g_MovieReader || g_MovieReader->Start() != 0) return -1;
    MOVIE_READER_STATE *r = new (std::nothrow) MOVIE_READER_STATE;
    if (!r) return -1;
    r->reader = g_MovieReader->Open(path, &r->info);
    MOVIE_READER_INFO &info = r->info;
    const bool sized = info.width >= 1 && info.height >= 1 && info.width <= kMovieReaderMaxSide &&
                       info.height <= kMovieReaderMaxSide;
    if (!r->reader || !sized) {
        ReleaseMovieReader(m, r);
        return -1;
    }
    // A rate with a 0 in it, or one too fast for a frame time, counts in sixtieths of a second.
    const uint64_t frameTime = info.rateNumerator && info.rateDenominator
                                   ? uint64_t(info.rateDenominator) * uint64_t(kUnitsPerSecond) / info.rateNumerator
                                   : 0;
    if (frameTime == 0) {
        info.rateNumerator = 60;
        info.rateDenominator = 1;
        r->frameTime100ns = kDefaultMovieFrameTime100ns;
    } else {
        r->frameTime100ns = int64_t(frameTime);
    }
    // Rounded to the nearest frame: a duration a little short of whole frames keeps its last one.
    // A source without a duration gives a movie of unknown length (0 frames until its end is read).
    const int64_t duration = info.duration100ns > 0 ? info.duration100ns : 0;
    const uint64_t frames =
        duration ? MulDivUint64(uint64_t(duration) + uint64_t(r->frameTime100ns / 2), info.rateNumerator,
                                uint64_t(info.rateDenominator) * uint64_t(kUnitsPerSecond))
                 : 0;
    if (MakeBuffers(m, r) != 0) {
        ReleaseMovieReader(m, r);
        return -1;
    }
    m->width = int32_t(info.width);
    m->height = int32_t(info.height);
    // A movie of a duration shorter than a frame still shows its first frame.
    SetLength(m, r, duration ? int64_t(frames < 1 ? 1 : frames > uint64_t(INT32_MAX) ? INT32_MAX : frames) : 0,
              duration);
    m->playbackRate = 1.0;
    // A file whose first frame cannot be read goes to the filter graph instead.
    if (Fetch(m, r, asyncFlag) != 0) {
        ReleaseMovieReader(m, r);
        return -1;
    }
    r->sound = LoadMovieSoundHandle(path, nullptr, 0, ~int(SOUND_DECODER_NO_MEDIA_FOUNDATION), asyncFlag);
    if (r->sound >= 0) r->soundFrequency = GetSoundHandleFrequency(r->sound);
    *out = r;
    return 0;
}

void ReleaseMovieReader(MOVIE_HANDLE_DATA *m, MOVIE_READER_STATE *r) {
    if (!r) return;
    if (r->sound >= 0) ReleaseHandle(r->sound);
    r->sound = -1;
    if (r->reader) g_MovieReader->Close(r->reader);
    r->reader = nullptr;
    FreeBuffers(m, r);
    delete r;
}

void StartMovieReader(MOVIE_HANDLE_DATA *m, MOVIE_READER_STATE *r) {
    Fetch(m, r);
    PlaySound(r);
    r->clockLastUs = int64_t(GetSystemMicroseconds());
    r->elapsedUs = FrameStart(r, r->targetFrame, 1000000);
}

void PauseMovieReader(MOVIE_HANDLE_DATA *m, MOVIE_READER_STATE *r) {
    if (r->sound >= 0) StopSoundHandle(r->sound, 0);
    UpdateMovieFrame(m->header.handle);
}

int SeekMovieReaderToFrame(MOVIE_HANDLE_DATA *m, MOVIE_READER_STATE *r, int64_t frame) {
    if (frame < 0 || (r->totalFrames > 0 && frame >= r->totalFrames)) return -1;
    if (g_MovieReader->SetPosition(r->reader, ReaderPosition(r, FrameStart(r, frame, kUnitsPerSecond))) != 0) return -1;
    SettleAtFrame(m, r, frame);
    return 0;
}

int SeekMovieReader(MOVIE_HANDLE_DATA *m, MOVIE_READER_STATE *r, int milliseconds) {
    if (milliseconds < 0) return -1;
    const int64_t frame = FrameAtMicroseconds(r, int64_t(milliseconds) * 1000);
    if (r->totalFrames > 0 && frame >= r->totalFrames) return -1;
    const int64_t previous = r->targetFrame;
    if (g_MovieReader->SetPosition(r->reader, ReaderPosition(r, int64_t(milliseconds) * 10000)) != 0) return -1;
    SettleAtFrame(m, r, frame);
    if (Fetch(m, r) == 0) return 0;
    // No frame there (past the end of a movie of unknown length, or a failed read): the movie goes
    // back to the frame it showed.
    if (SeekMovieReaderToFrame(m, r, previous) == 0) Fetch(m, r);
    return -1;
}

int SetMovieReaderVolume(MOVIE_READER_STATE *r, int volume) {
    volume = volume < 0 ? 0 : volume > 10000 ? 10000 : volume;
    if (r->sound >= 0) SetSoundHandleVolume(volume, r->sound);
    return 0;
}

int SetMovieReaderRate(MOVIE_READER_STATE *r, double rate) {
    r->rate = rate;
    if (r->sound >= 0) SetSoundHandleFrequency(int(double(r->soundFrequency) * rate), r->sound);
    return 0;
}

int QueryMovieReaderTime(MOVIE_HANDLE_DATA *m, MOVIE_READER_STATE *r) {
    UpdateMovieFrame(m->header.handle);
    const int64_t ms = FrameStart(r, r->targetFrame, 1000);
    return ms > INT32_MAX ? INT32_MAX : int(ms);
}

int64_t QueryMovieReaderFrameDuration(const MOVIE_READER_STATE *r) { return r->frameTime100ns / 10; }

int64_t MovieReaderTargetFrame(const MOVIE_READER_STATE *r) { return r->targetFrame; }

void UpdateMovieReader(MOVIE_HANDLE_DATA *m, MOVIE_READER_STATE *r, int64_t now) {
    if (m->paused) {
        Fetch(m, r);
        return;
    }
    r->elapsedUs += ScaleMovieClockDelta(now - r->clockLastUs, r->rate);
    r->clockLastUs = now;
    int64_t target = FrameAtMicroseconds(r, r->elapsedUs);
    const bool loop = (m->playMode & 2) != 0;
    const bool lengthKnown = r->totalFrames > 0;
    if (lengthKnown && target >= r->totalFrames) target = loop ? target % r->totalFrames : r->totalFrames - 1;
    if (target < r->targetFrame) {
        SeekMovieReaderToFrame(m, r, target);
        m->lastFrameChangeUs = now;
    } else if (target > r->targetFrame) {
        int64_t steps = target - r->targetFrame;
        // Two frames due at once: one is taken unless the last change is two frames behind.
        const int64_t frameUs = r->frameTime100ns / 10;
        if (steps == 2 && (frameUs == 0 || (m->lastFrameChangeUs + r->frameTime100ns / 100 - now) / frameUs < 2))
            steps = 1;
        Advance(m, r, steps);
        m->lastFrameChangeUs = now;
    } else if (lengthKnown && target >= r->totalFrames - 1 && !loop &&
               (r->sound < 0 || IsSoundHandlePlaying(r->sound) != 1)) {
        m->playing = 0;
        m->paused = 1;
    }
}

void EndMovieReaderModule() {
    if (g_MovieReader) g_MovieReader->Shutdown();
}
