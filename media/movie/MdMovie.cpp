// Movie handles, their clock and their sound track (MdMovie.h).
#include "MdMovie.h"

#include "MdBaseFunc.h"
#include "MdClock.h"
#include "MdFile.h"
#include "MdLog.h"
#include "MdMediaServices.h"
#include "MdMemory.h"
#include "MdMovieSystem.h"
#include "MdSoundHandle.h"
#include "MdSoundLoad.h"
#include "MdSoundLoadParams.h"
#include "MdSoundPlay.h"
#include "MdTheoraSurface.h"

#include <cmath>

namespace {

// Plays movies through handles: a source is first tried as a Theora stream, and a file that fails
// this goes to the system player. For a Theora movie, UpdateMovieFrame turns wall time into
// elapsedUs and elapsedUs into a due frame, then steps the decoder there; starting and seeking
// rebase the same clock fields. The paused and playing flags together tell running, held and
// stopped movies apart. The graphics front end reaches these functions through a table and records
// in frameShownByGraph that it has taken the frame. StartMovieModule registers the handle type
// that OpenMovieHandle creates from, so it has to come first.
int32_t g_started = 0;

// The layer-wide open settings; nothing in the system changes them.
const MOVIE_OPEN_PARAM kDefaultOpenParam = {0, 0, 0};

constexpr int kTheoraStockFrames = 20;
constexpr int32_t kSoundOnlyVorbis = ~2; // every decoder disabled but Ogg Vorbis

// The start of a frame in microseconds: at 25 frames per second, frame 50 gives 40000 * 50 =
// 2000000.
int64_t FrameTimeUs(double framesPerSecond, int64_t frame) {
    return DoubleToInt64(1000000.0 / framesPerSecond * double(frame));
}

// The cast relies on HANDLE_RECORD being the first member of MOVIE_HANDLE_DATA. Callers must test
// for null before touching a field.
MOVIE_HANDLE_DATA *Lookup(int handle) {
    return reinterpret_cast<MOVIE_HANDLE_DATA *>(GetHandleRecordForUse(handle, HANDLE_TYPE_MOVIE));
}

// The sound plays with the movie's play type when it outlasts the video; otherwise in the
// background, started again from its top at each wrap of the video.
int SoundPlayType(const MOVIE_HANDLE_DATA *m) { return m->soundOutlastsVideo ? m->playMode : 1; }

// Start and resume: the clock runs again from the decoder's current frame. 0, or -1 when the
// system player refuses to run (the movie then stays as it was).
int RunClock(MOVIE_HANDLE_DATA *m, int playType) {
    // Has to come before the flags change: the early return relies on nothing having been written
    // yet.
    if (m->systemMovie && StartSystemMovie(m) != 0) return -1;
    m->paused = 0;
    m->playMode = playType;
    m->playing = 1;
    if (!m->isTheora) return 0;
    // Time spent paused must not count, so the clock restarts from now and elapsedUs goes back to
    // the start of the current frame. With the old clockLastUs the next update would jump ahead by
    // the whole pause.
    m->clockLastUs = int64_t(GetSystemMicroseconds());
    m->elapsedUs = FrameTimeUs(m->framesPerSecond, GetTheoraCurrentFrame(m->theoraDecoder));
    PlaySoundHandle(m->soundHandle, SoundPlayType(m), 0);
    return 0;
}

// Pause and hold. 0, or -1 when the system player refuses to pause (the movie then stays as it
// was, still playing).
int HoldClock(int handle, MOVIE_HANDLE_DATA *m, int keepPlaying) {
    if (m->isTheora) {
        StopSoundHandle(m->soundHandle, 0);
        // UpdateMovieFrame leaves a paused Theora movie alone, so this runs while paused is still
        // 0: it counts the time up to the pause and brings up the frame due by then.
        UpdateMovieFrame(handle);
    }
    if (m->systemMovie && PauseSystemMovie(m) != 0) return -1;
    m->paused = 1;
    // playing left at 1 beside paused at 1 marks a held movie, the pair ResumeAllMovies looks for.
    if (!keepPlaying) m->playing = 0;
    return 0;
}

// Empty slots inside the index range are null and are passed over. The bounds are read through a
// reference, so each round sees their present values.
template <typename F> void ForEachMovie(F visit) {
    HANDLE_TYPE_RECORD &t = g_HandleTypes[HANDLE_TYPE_MOVIE];
    if (!t.registered) return;
    for (int i = t.lowestIndex; i <= t.highestIndex && i < t.maxCount; ++i) {
        HANDLE_RECORD *r = t.slots[i];
        if (r) visit(r->handle, reinterpret_cast<MOVIE_HANDLE_DATA *>(r));
    }
}

// Opens the same source a second time, for its sound alone. Failure is no error: soundHandle stays
// negative and the movie plays without sound. lengthMs must be set beforehand, because the two
// lengths are compared here.
void LoadSoundTrack(MOVIE_HANDLE_DATA *m, const char16_t *path, const void *image, size_t size, int asyncFlag) {
    m->soundHandle = LoadMovieSoundHandle(path, image, size, kSoundOnlyVorbis, asyncFlag);
    if (m->soundHandle < 0) return;
    const int64_t length = GetSoundTotalTime(m->soundHandle);
    // A negative length counts as 0, so such a sound does not pass for one that outlasts the
    // video.
    m->soundLengthMs = length < 0 ? 0 : length > INT32_MAX ? INT32_MAX : int32_t(length);
    m->soundFrequency = GetSoundHandleFrequency(m->soundHandle);
    // Strictly longer: 10500 ms of sound against 10000 ms of video gives 1, equal lengths give 0.
    m->soundOutlastsVideo = m->soundLengthMs > m->lengthMs ? 1 : 0;
}

// sourceIsMemory must match the functions the stream was opened with. The pointer is cleared, so a
// second call does nothing.
void CloseSource(MOVIE_HANDLE_DATA *m) {
    if (!m->sourceStream) return;
    const STREAM_ACCESS_FUNCS *funcs = m->sourceIsMemory ? GetMemoryStreamFuncs() : GetFileHandleStreamFuncs();
    funcs->Close(m->sourceStream);
    m->sourceStream = nullptr;
}

} // namespace

// A given path takes precedence over the image. The caller owns the returned handle and has to
// release it.
int LoadMovieSoundHandle(const char16_t *path, const void *image, size_t size, int decoderDisableBits, int asyncFlag) {
    SOUND_LOAD_PARAMS block;
    InitSoundLoadParams(&block);
    block.keepOnDeleteAll = 1;
    block.dataKind = path ? 3 : 2;
    block.decoderDisableBits = decoderDisableBits;
    // The converter's last setting stays 0: it refuses any other value.
    const int handle = path ? LoadSoundHandleFromFile(&block, path, 1, -1, 0, asyncFlag)
                            : LoadSoundMemImageIntoHandle(&block, 1, -1, image, int64_t(size), 1, -1, 0, asyncFlag);
    return handle < 0 ? -1 : handle;
}

// Multiplies before dividing, so no precision is lost beyond that of the 16.16 rate. At 25 frames
// per second the rate is 1638400; 1000000 us times that, divided by 65536000000, gives frame 25.
// The result is not limited to the movie's length; UpdateMovieFrame wraps or clamps it.
int64_t ComputeMovieTargetFrame(int64_t elapsedUs, double framesPerSecond) {
    if (elapsedUs <= 0) return 0;
    uint32_t product[4];
    Multiply128(uint64_t(elapsedUs), uint64_t(DoubleToInt64(framesPerSecond * 65536.0)), product);
    uint64_t frame = 0;
    Divide128(product, 65536ull * 1000000ull, &frame);
    return frame > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(frame);
}

// A delta of 0 or less gives 0, so the play clock cannot run backwards. At rate 1.5 the factor is
// 98304, and 20000 us become 20000 * 98304 / 65536 = 30000.
int64_t ScaleMovieClockDelta(int64_t deltaUs, double rate) {
    if (deltaUs <= 0) return 0;
    if (rate >= 0.999999999 && rate <= 1.0000000001) return deltaUs;
    uint32_t product[4];
    Multiply128(uint64_t(deltaUs), uint64_t(DoubleToInt64(rate * 65536.0)), product);
    uint64_t scaled = 0;
    Divide128(product, 65536, &scaled);
    return int64_t(scaled);
}

int StartMovieModule() {
    if (g_started) return -1;
    if (RegisterHandleType(HANDLE_TYPE_MOVIE, sizeof(MOVIE_HANDLE_DATA), MAX_MOVIE_HANDLE_NUM, InitMovieHandleRecord,
                           TerminateMovieHandle, nullptr, u"Movie") != 0)
        return -1;
    // Set after registration has succeeded, so a failed start can be tried again.
    g_started = 1;
    return 0;
}

int EndMovieModule() {
    if (!g_started) return -1;
    // Handles go first, because TerminateMovieHandle still calls ReleaseSystemMovie for each movie
    // and needs the system movie module for it.
    DeleteAllHandlesOfType(HANDLE_TYPE_MOVIE);
    EndSystemMovieModule();
    g_started = 0;
    return 0;
}

int IsMovieModuleStarted() { return g_started; }

int InitMovieHandleRecord(HANDLE_RECORD *record) {
    MOVIE_HANDLE_DATA *m = reinterpret_cast<MOVIE_HANDLE_DATA *>(record);
    // -1 stands for no handle. TerminateMovieHandle releases any value from 0 up, so these must be
    // set before a failed open can delete the record.
    m->lumaGraph = m->chromaGraph = -1;
    m->soundHandle = -1;
    return 0;
}

int TerminateMovieHandle(HANDLE_RECORD *record) {
    MOVIE_HANDLE_DATA *m = reinterpret_cast<MOVIE_HANDLE_DATA *>(record);
    if (m->lumaGraph >= 0) ReleaseHandle(m->lumaGraph);
    if (m->chromaGraph >= 0) ReleaseHandle(m->chromaGraph);
    m->lumaGraph = m->chromaGraph = -1;
    // Comes before the pixels are dealt with below: a player that lent its own buffer to
    // frameImage can still recognise it there and take it back.
    ReleaseSystemMovie(m);
    if (m->isTheora) {
        // The decoder reads through the source stream, so it is closed before the stream is.
        CloseTheoraStream(m->theoraDecoder);
        m->theoraDecoder = nullptr;
        CloseSource(m);
        if (m->soundHandle >= 0) ReleaseHandle(m->soundHandle);
        m->soundHandle = -1;
        m->isTheora = 0;
    }
    // Borrowed pixels belong to the player that lent them; freeing them here would free them
    // twice.
    if (!m->frameImageBorrowed) LIB_FREE(m->frameImage.pixels);
    m->frameImage.pixels = nullptr;
    return 0;
}

int OpenMovieHandle(const MOVIE_OPEN_PARAM *param, const char16_t *path, const void *image, size_t size, int *width,
                    int *height, int asyncFlag) {
    const int handle = CreateTypedHandle(HANDLE_TYPE_MOVIE, asyncFlag, -1);
    if (handle < 0) return -1;
    MOVIE_HANDLE_DATA *m = reinterpret_cast<MOVIE_HANDLE_DATA *>(GetHandleRecord(handle));
    m->openParam = param ? *param : kDefaultOpenParam;

    const STREAM_ACCESS_FUNCS *funcs = path ? GetFileHandleStreamFuncs() : GetMemoryStreamFuncs();
    if (path) {
        m->sourceStream = reinterpret_cast<void *>(OpenFileStream(path, 0, 1, 0));
    } else {
        m->sourceStream = image ? OpenMemoryStream(image, size) : nullptr;
        // Set even when the stream could not be opened, so that CloseSource picks the functions by
        // the kind of source.
        m->sourceIsMemory = 1;
    }
    THEORA_DECODE_STATE *decoder =
        m->sourceStream ? OpenTheoraStream(funcs, m->sourceStream, kTheoraStockFrames, m->openParam.theoraRgbImage,
                                           asyncFlag)
                        : nullptr;
    if (decoder) {
        THEORA_STREAM_INFO info;
        GetTheoraStreamInfo(decoder, &info);
        m->theoraDecoder = decoder;
        m->isTheora = 1;
        m->framesPerSecond = info.framesPerSecond;
        m->frameCount = info.frameCount;
        m->width = info.width;
        m->height = info.height;
        const double lengthMs = 1000.0 / info.framesPerSecond * info.frameCount;
        // Clamped before the cast, since converting an out-of-range double to an integer is
        // undefined. 250 frames at 25 per second give 40.0 * 250 = 10000 ms.
        m->lengthMs = lengthMs >= double(INT32_MAX) ? INT32_MAX : int32_t(lengthMs);
        // Needs the lengthMs just computed.
        LoadSoundTrack(m, path, image, size, asyncFlag);
        m->playbackRate = 1.0;
        m->currentFrame = GetTheoraFrameImage(decoder);
    } else {
        // Lets go of the stream before the system player opens the file by its path.
        CloseSource(m);
    }
    // The system player takes a path, so a memory image that is not Theora fails here.
    if (!decoder && (!path || OpenSystemMovie(m, path) != 0)) {
        WriteLogUtf16(path ? u"ムービーファイルオープン処理時にエラーが発生しました\n"
                           : u"ムービーファイルオープン処理時に失敗しました\n");
        // The async count is lowered once on each way out after the handle was created, here
        // before the handle is deleted.
        if (asyncFlag) DecrementHandleASyncCount(handle);
        DeleteTypedHandle(handle);
        return -1;
    }
    if (width) *width = m->width;
    if (height) *height = m->height;
    // A new movie is stopped, not held: ResumeAllMovies passes it by, and so does StartMovieHandle
    // with resumeOnly 1.
    m->paused = 1;
    m->playing = 0;
    m->playMode = 1;
    if (asyncFlag) DecrementHandleASyncCount(handle);
    return handle;
}

int StartMovieHandle(int handle, int playType, int resumeOnly) {
    MOVIE_HANDLE_DATA *m = Lookup(handle);
    if (!m) return -1;
    // The kept type is fetched before the test for 0, so a kept 0 also becomes 1.
    if (playType == -1) playType = m->playMode;
    if (playType == 0) playType = 1;
    // A running movie returns success at once and keeps its present play type, whatever playType
    // asks for.
    if (!m->paused || (resumeOnly == 1 && !m->playing)) return 0;
    return RunClock(m, playType);
}

int PauseMovieHandle(int handle, int keepPlaying) {
    MOVIE_HANDLE_DATA *m = Lookup(handle);
    if (!m) return -1;
    if (m->paused) return 0;
    return HoldClock(handle, m, keepPlaying);
}

int PauseAllMovies() {
    if (!g_started) return -1;
    ForEachMovie([](int handle, MOVIE_HANDLE_DATA *m) {
        // Passes keepPlaying 1, so the movies paused here can be told from stopped ones later. One
        // movie's refusal does not keep the rest from being paused.
        if (!m->paused) HoldClock(handle, m, 1);
    });
    return 0;
}

int ResumeAllMovies() {
    if (!g_started) return -1;
    ForEachMovie([](int, MOVIE_HANDLE_DATA *m) {
        if (m->paused && m->playing) RunClock(m, m->playMode == 0 ? 1 : m->playMode);
    });
    return 0;
}

int SeekMovieHandle(int handle, int milliseconds) {
    MOVIE_HANDLE_DATA *m = Lookup(handle);
    if (!m) return -1;
    // A system movie of unknown length (no stop position) is not held to one.
    if (m->systemMovie)
        return m->stopTime100ns > 0 && milliseconds >= m->lengthMs ? -1 : SeekSystemMovie(m, milliseconds);
    // The length itself is out of range: a 10000 ms movie can be sought up to 9999.
    if (!m->isTheora || milliseconds < 0 || milliseconds >= m->lengthMs) return -1;
    SeekTheoraTime(m->theoraDecoder, int64_t(milliseconds) * 1000);
    m->frameShownByGraph = 0;
    // Follows the frame the decoder landed on, not the time asked for. At 25 frames per second,
    // landing on frame 25 sets 1000000 us even if 1010 ms was requested.
    m->elapsedUs = FrameTimeUs(m->framesPerSecond, GetTheoraCurrentFrame(m->theoraDecoder));
    m->clockLastUs = int64_t(GetSystemMicroseconds());
    // A running movie's sound follows at once, with its own play type (a looping track keeps looping).
    const bool running = !m->paused;
    if (running) StopSoundHandle(m->soundHandle, 0);
    // Done for a paused movie too, so that its sound is already in place at the next start.
    SetSoundPositionTime(milliseconds, m->soundHandle);
    if (running) PlaySoundHandle(m->soundHandle, SoundPlayType(m), 0);
    return 0;
}

int SetMovieHandleVolume(int volume, int handle) {
    MOVIE_HANDLE_DATA *m = Lookup(handle);
    if (!m) return -1;
    if (m->systemMovie) return SetSystemMovieVolume(m, volume);
    if (m->isTheora) SetSoundHandleVolume(volume, m->soundHandle);
    return 0;
}

int SetMovieHandleRate(int handle, double rate) {
    MOVIE_HANDLE_DATA *m = Lookup(handle);
    // The finite test also turns away NaN, which would pass the comparison with 0.
    if (!m || !std::isfinite(rate) || rate <= 0) return -1;
    if (m->systemMovie) return SetSystemMovieRate(m, rate);
    if (!m->isTheora) return 0;
    m->playbackRate = rate;
    // Scales the frequency noted at load, so repeated changes do not compound: 44100 at rate 1.5
    // gives 66150, and a later rate of 1.0 gives 44100 again.
    if (m->soundHandle >= 0) SetSoundHandleFrequency(int(DoubleToInt64(m->soundFrequency * rate)), m->soundHandle);
    return 0;
}

int QueryMoviePlaying(int handle) {
    MOVIE_HANDLE_DATA *m = Lookup(handle);
    if (!m) return -1;
    // A held Theora movie still reports 1, because holding leaves playing set.
    return m->systemMovie ? QuerySystemMoviePlaying(m) : m->playing;
}

int QueryMovieFrameCount(int handle) {
    MOVIE_HANDLE_DATA *m = Lookup(handle);
    return m ? m->frameCount : -1;
}

int64_t QueryMovieFrameDuration(int handle) {
    MOVIE_HANDLE_DATA *m = Lookup(handle);
    if (!m) return -1;
    if (m->systemMovie) return QuerySystemMovieFrameDuration(m);
    return m->isTheora ? FrameTimeUs(m->framesPerSecond, 1) : 0;
}

int QueryMovieTime(int handle) {
    MOVIE_HANDLE_DATA *m = Lookup(handle);
    if (!m) return -1;
    if (m->systemMovie) return QuerySystemMovieTime(m);
    if (!m->isTheora) return 0;
    // The query moves the movie on first, so it can change the frame, end the movie and run the
    // frame callback.
    UpdateMovieFrame(handle);
    // The time of the current frame, not of the clock: at 25 frames per second it moves in steps
    // of 40 ms, frame 30 giving 1200.
    const int64_t ms = DoubleToInt64(GetTheoraCurrentFrame(m->theoraDecoder) * 1000.0 / m->framesPerSecond);
    return ms > INT32_MAX ? INT32_MAX : int(ms);
}

int SetMovieFrameCallback(int handle, MOVIE_FRAME_CALLBACK callback, int data) {
    MOVIE_HANDLE_DATA *m = Lookup(handle);
    if (!m) return -1;
    m->frameCallback = callback;
    m->frameCallbackData = data;
    return 0;
}

int UpdateMovieFrame(int handle) {
    MOVIE_HANDLE_DATA *m = Lookup(handle);
    if (!m) return -1;
    if (m->systemMovie) UpdateSystemMovie(m);
    if (m->isTheora && !m->paused) {
        const int64_t now = int64_t(GetSystemMicroseconds());
        m->elapsedUs += ScaleMovieClockDelta(now - m->clockLastUs, m->playbackRate);
        m->clockLastUs = now;
        int64_t target = ComputeMovieTargetFrame(m->elapsedUs, m->framesPerSecond);
        const bool loop = (m->playMode & 2) != 0;
        // With 250 frames, a target of 260 becomes 10 when looping and 249 otherwise. elapsedUs
        // itself is not wrapped and keeps growing.
        if (target >= m->frameCount) target = loop ? target % m->frameCount : m->frameCount - 1;
        const int current = GetTheoraCurrentFrame(m->theoraDecoder);
        if (target != current) {
            int steps;
            if (target < current) {
                // The decoder is moved by a forward step count, so going back means running
                // through the end: from frame 240 to 10 of 250 takes 250 - 240 + 10 = 20 steps.
                steps = int(m->frameCount - current + target);
                if (!m->soundOutlastsVideo) PlaySoundHandle(m->soundHandle, 1, 1);
            } else {
                steps = int(target - current);
            }
            AdvanceTheoraFrame(m->theoraDecoder, steps);
            m->lastFrameChangeUs = now;
            m->frameShownByGraph = 0;
        } else if (target == m->frameCount - 1 && !loop &&
                   (m->soundHandle < 0 || IsSoundHandlePlaying(m->soundHandle) != 1)) {
            // Reached in an update that finds the last frame already current and no sound playing,
            // so a longer sound track is heard to its end before the movie stops.
            m->playing = 0;
            m->paused = 1;
        }
    }
    // Runs for paused movies too, which lets a graph pick up a frame after a seek or a surface
    // loss while paused.
    if (m->frameCallback) m->frameCallback(m, m->frameCallbackData);
    return 0;
}

int InvalidateMovieSurface(int handle) {
    MOVIE_HANDLE_DATA *m = Lookup(handle);
    if (!m) return -1;
    if (m->isTheora) FlagTheoraSurfaceLost(m->theoraDecoder);
    m->frameShownByGraph = 0;
    return 0;
}

MOVIE_HANDLE_DATA *LookupMovieHandle(int handle) { return Lookup(handle); }

// ---- Graph movies: the movie handles as the graphics front end reaches them --------------------------

namespace {

// Shared by all graph movies: setting it for one movie redirects the callback of the others as
// well.
GRAPH_MOVIE_FRAME_CALLBACK g_graphFrameCallback = nullptr;

int GraphMovieOpen(int graph, const MOVIE_OPEN_PARAM *param, const char16_t *name, const void *image, int size,
                   int *width, int *height, int option) {
    (void)graph;
    (void)option;
    return OpenMovieHandle(param, name, image, size < 0 ? 0 : size_t(size), width, height, 0);
}

int GraphMovieDescribe(int movie, GRAPH_MOVIE_FRAME *out) {
    MOVIE_HANDLE_DATA *m = Lookup(movie);
    if (!m) return -1;
    *out = GRAPH_MOVIE_FRAME{};
    // The fields from here on hold for either kind of movie; the graphs and surface are replaced
    // below for Theora.
    out->isTheora = m->isTheora;
    out->frameTaken = m->frameShownByGraph;
    out->width = m->width;
    out->height = m->height;
    out->hasAlpha = m->openParam.alphaInRightHalf;
    out->sideBySideAlpha = m->openParam.alphaInRightHalf;
    out->frame = m->currentFrame;
    out->lumaGraph = m->lumaGraph;
    out->chromaGraph = m->chromaGraph;
    out->noGpuConversion = m->openParam.theoraRgbImage;
    out->framePath = m->framePath;
    if (m->isTheora) {
        // A Theora frame's Y and U/V graphs and its video surface are the decoder's.
        THEORA_DECODE_STATE *s = m->theoraDecoder;
        out->lumaGraph = GetTheoraYGraph(s);
        out->chromaGraph = GetTheoraUvGraph(s);
        out->hasFrameSurface = TheoraUsesFrameSurface(s) ? 1 : 0;
        out->frameSurface = GetTheoraFrameSurface(s);
    }
    return 0;
}

// Brings the due Theora frame into the form of the path: 1 when the graph has not taken it yet.
int GraphMovieDecodeFrame(int movie, int path) {
    MOVIE_HANDLE_DATA *m = Lookup(movie);
    if (!m || !m->isTheora) return 0;
    THEORA_DECODE_STATE *s = m->theoraDecoder;
    // The path selects at most one of the three conversions, and it is carried out even if the
    // graph already has the frame.
    ConvertTheoraFrame(s, path == GRAPH_MOVIE_PATH_IMAGE, path == GRAPH_MOVIE_PATH_PLANES,
                       path == GRAPH_MOVIE_PATH_SURFACE, 0);
    if (path == GRAPH_MOVIE_PATH_IMAGE) m->currentFrame = GetTheoraFrameImage(s);
    return m->frameShownByGraph ? 0 : 1;
}

int GraphMovieSetFrameTaken(int movie, int path) {
    MOVIE_HANDLE_DATA *m = Lookup(movie);
    if (!m) return -1;
    // Stays set until UpdateMovieFrame changes the frame, a seek or an invalidation clears it.
    m->frameShownByGraph = 1;
    m->framePath = path;
    return 0;
}

// The front end's callback is one function for every graph movie; each movie keeps its graph as
// the callback's value.
int GraphMovieSetFrameCallback(int movie, GRAPH_MOVIE_FRAME_CALLBACK callback, int graph) {
    g_graphFrameCallback = callback;
    return SetMovieFrameCallback(
        movie,
        [](MOVIE_HANDLE_DATA *m, int value) { return g_graphFrameCallback ? g_graphFrameCallback(m->header.handle, value) : 0; },
        graph);
}

// Filled by position, so the order must follow the members of GRAPH_MOVIE_FUNCS. The table has
// static lifetime, which keeps the installed pointer valid.
const GRAPH_MOVIE_FUNCS kGraphMovieFuncs = {
    GraphMovieOpen,
    GraphMovieDescribe,
    GraphMovieDecodeFrame,
    GraphMovieSetFrameTaken,
    GraphMovieSetFrameCallback,
    UpdateMovieFrame,
    StartMovieHandle,
    PauseMovieHandle,
    SeekMovieHandle,
    SetMovieHandleVolume,
    SetMovieHandleRate,
    QueryMoviePlaying,
    QueryMovieFrameCount,
    QueryMovieTime,
    QueryMovieFrameDuration,
    InvalidateMovieSurface,
};

void InstallGraphMovieFuncs() { SetGraphMovieFuncs(&kGraphMovieFuncs); }

}  // namespace

// Stores function pointers and starts nothing: the handle type is registered once InitMovieSystem
// is called.
int InstallMovieServices() {
    g_MediaServices.InitMovieSystem = StartMovieModule;
    g_MediaServices.TermMovieSystem = EndMovieModule;
    g_MediaServices.PauseAllMovies = PauseAllMovies;
    g_MediaServices.ResumeAllMovies = ResumeAllMovies;
    InstallGraphMovieFuncs();
    return 0;
}
