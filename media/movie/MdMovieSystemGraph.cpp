// The system player's DirectShow graph (MdMovieSystem.h).
#include "MdMovieSystem.h"

#include "MdClock.h"
#include "MdColorFormat.h"
#include "MdFile.h"
#include "MdFilterGraphPlatform.h"
#include "MdFilterGraphWinApi.h"
#include "MdGfx.h"
#include "MdGraphMovie.h"
#include "MdLog.h"
#include "MdMemory.h"
#include "MdMovie.h"
#include "MdMoviePlaneGraphs.h"
#include "MdMovieReader.h"
#include "MdMovieRender.h"
#include "MdPlatform.h"

#include <cstring>
#include <new>

struct SYSTEM_MOVIE {
    MOVIE_READER_STATE *reader = nullptr; // the source reader when it plays the file; else the graph
    MD_IGraphBuilder *graphBuilder = nullptr;
    MD_IMediaControl *mediaControl = nullptr;
    MD_IMediaSeeking *mediaSeeking = nullptr;
    MD_IBasicAudio *basicAudio = nullptr;
    MD_CMovieRender *renderer = nullptr;
    int64_t frameTime100ns = kDefaultMovieFrameTime100ns;
    int64_t stopFrame = 0;
    int64_t stopTime100ns = 0;
    bool tempFileMade = false;
    char16_t filePath[1536] = {};
};

namespace {

constexpr size_t kCopyChunk = 1 << 20;
constexpr uint32_t kSeekingNoPositioning = 0, kSeekingAbsolute = 1;

template <class T> void ReleaseInterface(T *&p) {
    if (p) p->Release();
    p = nullptr;
}

// The extension of the name's last part, without its dot; empty when there is none.
const char16_t *ExtensionOf(const char16_t *path) {
    const char16_t *dot = nullptr;
    for (const char16_t *p = path; *p; ++p) {
        if (*p == u'.') dot = p;
        if (*p == u'/' || *p == u'\\') dot = nullptr;
    }
    return dot ? dot + 1 : u"";
}

// Releases the graph's interfaces and deletes the renderer (taken out of the graph first, so that
// nothing the graph keeps can reach it) and the temporary copy.
void ReleaseGraph(SYSTEM_MOVIE *s) {
    if (s->mediaControl) s->mediaControl->Stop();
    if (s->graphBuilder && s->renderer) s->graphBuilder->RemoveFilter(s->renderer->FilterInterface());
    ReleaseInterface(s->basicAudio);
    ReleaseInterface(s->mediaSeeking);
    ReleaseInterface(s->mediaControl);
    ReleaseInterface(s->graphBuilder);
    delete s->renderer;
    s->renderer = nullptr;
    if (s->tempFileMade) RemoveFile(s->filePath);
    s->tempFileMade = false;
}

// The filter graph's build for a file (RenderFile) on a thread of its own, which the open waits for
// a bounded time. A build the open stopped waiting for takes over the graph's interfaces, the
// renderer and the temporary copy, and lets go of them when (if ever) its call returns.
struct GraphRender {
    PlatMutex lock;
    PlatSemaphore done;
    SYSTEM_MOVIE graph; // the interfaces, renderer and path of the movie being opened
    MD_HRESULT result = MD_E_FAIL;
    bool finished = false, abandoned = false;
};

void RenderOnThread(void *arg) {
    GraphRender *r = static_cast<GraphRender *>(arg);
    // The graph manager makes the filters it needs on the calling thread.
    const bool com = MdSucceeded(g_FilterGraphWinApi.CoInitializeEx(nullptr, MD_COINIT_MULTITHREADED));
    const MD_HRESULT result = r->graph.graphBuilder->RenderFile(r->graph.filePath, nullptr);
    bool abandoned;
    {
        PlatMutexGuard hold(r->lock);
        r->result = result;
        r->finished = true;
        abandoned = r->abandoned;
    }
    if (abandoned) ReleaseGraph(&r->graph);
    if (com) g_FilterGraphWinApi.CoUninitialize();
    if (abandoned) delete r;
    else r->done.Post();
}

// RenderFile on s->filePath within the movie open bound: its result, or a failure when it did not end
// in time (the graph, renderer and copy then go to the build, and s keeps none of them).
MD_HRESULT RenderWithin(SYSTEM_MOVIE *s) {
    GraphRender *r = new (std::nothrow) GraphRender;
    if (!r) return MD_E_FAIL;
    r->graph = *s;
    PlatThread *thread = PlatThreadCreate(RenderOnThread, r);
    if (!thread) {
        delete r;
        return MD_E_FAIL;
    }
    bool ended = r->done.Wait(GetMovieOpenBound());
    {
        PlatMutexGuard hold(r->lock);
        // A build that ends while the wait gives up still counts.
        ended = ended || r->finished;
        if (!ended) r->abandoned = true;
    }
    if (!ended) {
        WriteLogUtf16(kMovieOpenTimedOutText);
        PlatThreadDetach(thread);
        *s = SYSTEM_MOVIE{}; // the build lets go of them
        return MD_E_FAIL;
    }
    PlatThreadJoin(thread);
    const MD_HRESULT result = r->result;
    delete r;
    return result;
}

// The shader model the renderer is told: the device's where the graph front end converts Y and U/V
// graphs on the GPU, so that the renderer splits its YUV frames into planes; else 0, and every frame
// is converted on the processor.
int RendererShaderModel() { return GraphMovieYuvGraphsUsable() ? GetShaderModelVersion() : 0; }

// The graph around the renderer for s->filePath. On failure logs `message` (the open's message
// once the file is reached) and releases what was made.
int BuildGraph(SYSTEM_MOVIE *s, const char16_t *name) {
    const char16_t *failure = nullptr;
    MD_HRESULT result = MD_S_OK;
    if (MdFailed(g_FilterGraphWinApi.CoCreateInstance(MD_CLSID_FilterGraph, nullptr, MD_CLSCTX_INPROC_SERVER,
                                                      MD_IID_IGraphBuilder,
                                                      reinterpret_cast<void **>(&s->graphBuilder))) ||
        !s->graphBuilder) {
        s->graphBuilder = nullptr;
        failure = u"CoCreateInstance Error : CLSID_FilterGraph\n";
    } else if (!(s->renderer = CreateMovieRenderer(nullptr, &result)) || MdFailed(result) ||
               MdFailed(s->graphBuilder->AddFilter(s->renderer->FilterInterface(), u"MovieRenderer"))) {
        failure = u"Could not add renderer filter to graph!\n";
    } else if (MdFailed(s->graphBuilder->QueryInterface(MD_IID_IBasicAudio, reinterpret_cast<void **>(&s->basicAudio)))) {
        failure = u"QueryInterface Error : IID_IBasicAudio\n";
    } else if (MdFailed(
                   s->graphBuilder->QueryInterface(MD_IID_IMediaControl, reinterpret_cast<void **>(&s->mediaControl)))) {
        failure = u"QueryInterface Error : IID_IMediaControl\n";
    } else if (MdFailed(
                   s->graphBuilder->QueryInterface(MD_IID_IMediaSeeking, reinterpret_cast<void **>(&s->mediaSeeking)))) {
        failure = u"QueryInterface Error : IID_IMediaSeeking\n";
    }
    if (!failure) {
        s->renderer->SetShaderModelQuery(RendererShaderModel);
        if (MdFailed(RenderWithin(s))) {
            WriteLogFormatUtf16(u"Movie File Open Error : %s\n", name);
            ReleaseGraph(s);
            return -1;
        }
        return 0;
    }
    WriteLogUtf16(failure);
    ReleaseGraph(s);
    return -1;
}

// The stop position in time and in frames, and the frame time. A graph that cannot count in frames
// (Wine's) counts the stop position in the frame time of the renderer's type.
void ReadTiming(SYSTEM_MOVIE *s) {
    int64_t duration = 0;
    s->mediaSeeking->GetStopPosition(&s->stopTime100ns);
    s->stopFrame = 0;
    if (MdSucceeded(s->mediaSeeking->SetTimeFormat(&MD_TIME_FORMAT_FRAME))) {
        if (MdFailed(s->mediaSeeking->GetStopPosition(&s->stopFrame))) s->stopFrame = 0;
        s->mediaSeeking->SetTimeFormat(&MD_TIME_FORMAT_MEDIA_TIME);
    }
    s->mediaSeeking->GetDuration(&duration);
    s->frameTime100ns = SystemMovieFrameTime(duration, s->stopTime100ns, s->stopFrame);
    if (s->stopFrame <= 0) {
        int64_t typeFrameTime = 0;
        {
            ScopedLock hold(s->renderer->FrameLock());
            typeFrameTime = s->renderer->Frame().frameTime100ns;
        }
        if (typeFrameTime > 0) s->frameTime100ns = typeFrameTime;
        s->stopFrame = s->stopTime100ns > 0 ? (s->stopTime100ns + s->frameTime100ns / 2) / s->frameTime100ns : 0;
    }
}

// The movie's length from the graph's stop position in 100-ns units (0: not known).
void SetLength(MOVIE_HANDLE_DATA *m, int64_t stopTime100ns) {
    m->stopTime100ns = stopTime100ns > 0 ? stopTime100ns : 0;
    const int64_t lengthMs = m->stopTime100ns / 10000;
    m->lengthMs = lengthMs > INT32_MAX ? INT32_MAX : int32_t(lengthMs);
}

// Whether the graph's position has reached its stop. A graph that did not know its stop position
// at the open (a movie of unknown length) is asked again; until it knows, no position is the stop.
bool AtStop(MOVIE_HANDLE_DATA *m, SYSTEM_MOVIE *s, int64_t position) {
    if (s->stopTime100ns <= 0) {
        int64_t stop = 0;
        if (MdFailed(s->mediaSeeking->GetStopPosition(&stop)) || stop <= 0) return false;
        s->stopTime100ns = stop;
        SetLength(m, stop);
    }
    return position >= s->stopTime100ns;
}

void SetFrameColorFormat(BASEIMAGE *image, const MOVIE_RENDER_FRAME &f, int keepAlpha) {
    COLOR_FORMAT *format = &image->colorFormat;
    switch (f.formatIndex) {
    case MOVIE_RENDER_RGB24:
        InitColorDataRGB24(format);
        break;
    case MOVIE_RENDER_RGB32:
        if (keepAlpha) InitColorDataARGB32(format);
        else InitColorDataXRGB32(format);
        break;
    case MOVIE_RENDER_RGB565:
        InitColorDataR5G6B5(format);
        break;
    case MOVIE_RENDER_RGB555:
        InitColorDataX1R5G5B5(format);
        break;
    case MOVIE_RENDER_RGB8:
        InitColorDataPalette8(format, 0);
        for (int i = 0; i < 256; ++i) format->palette[i] = f.palette[i] | 0xFF000000u;
        break;
    default:
        InitColorDataXRGB32(format);
        break;
    }
}

} // namespace

int64_t SystemMovieFrameTime(int64_t duration100ns, int64_t stopTime100ns, int64_t stopFrame) {
    const int32_t frames = int32_t(uint32_t(uint64_t(stopFrame)));
    if (duration100ns == 0 || frames <= 0 || stopTime100ns <= 0) return kDefaultMovieFrameTime100ns;
    return stopTime100ns / frames;
}

int CopyMovieToTempFile(const char16_t *path, const char16_t *extension, char16_t *tempPath, size_t tempUnits) {
    const FILE_STREAM in = OpenFileStream(path, 0, 1, 0);
    if (!in) return -1;
    int64_t size = -1;
    if (SeekFileStream(in, 0, 2) == 0) size = TellFileStream(in);
    uint8_t *buffer = size >= 0 && SeekFileStream(in, 0, 0) == 0
                          ? static_cast<uint8_t *>(AllocLibMemory(kCopyChunk, __FILE__, __LINE__))
                          : nullptr;
    void *out = buffer ? CreateTempFileWide(tempPath, tempUnits, extension) : nullptr;
    bool copied = out != nullptr;
    for (int64_t left = size; copied && left > 0;) {
        const size_t chunk = left < int64_t(kCopyChunk) ? size_t(left) : kCopyChunk;
        size_t written = 0;
        copied = ReadFileStream(buffer, 1, chunk, in) == chunk && WriteWriteOnlyFile(out, buffer, chunk, &written) == 0 &&
                 written == chunk;
        left -= int64_t(chunk);
    }
    CloseFileStream(in);
    if (buffer) FreeLibMemory(buffer);
    if (!out) return -1;
    if (!copied) {
        AbandonWriteOnlyFile(out);
        RemoveFile(tempPath);
        return -1;
    }
    if (CloseWriteOnlyFile(out) != 0) {
        RemoveFile(tempPath);
        return -1;
    }
    return 0;
}

int TakeMovieRendererFrame(MD_CMovieRender *renderer, MOVIE_HANDLE_DATA *m) {
    ScopedLock hold(renderer->FrameLock());
    MOVIE_RENDER_FRAME &f = renderer->Frame();
    if (!f.newFrame) return 0;
    if (f.planeBuffer && UploadMoviePlanes(&m->lumaGraph, &m->chromaGraph,
                                           {f.planeBuffer, f.yWidth, f.yHeight, f.yPitch, 1},
                                           {f.uvPlane, f.uvWidth, f.uvHeight, f.uvPitch, 2}, 0)) {
        f.newFrame = 0;
        return 1;
    }
    // The frame buffer is shown (with planes, whose graphs could not be made, it keeps the first
    // frame only): graphs of an older frame or format go, so that they cannot be shown.
    ReleaseMoviePlaneGraphs(&m->lumaGraph, &m->chromaGraph);
    if (!f.frameBuffer) return 0;
    f.newFrame = 0;
    BASEIMAGE &image = m->frameImage;
    const size_t bytes = size_t(f.framePitch) * size_t(f.frameHeight);
    if (!image.pixels || image.width != f.frameWidth || image.height != f.frameHeight || image.pitch != f.framePitch) {
        if (image.pixels && !m->frameImageBorrowed) FreeLibMemory(image.pixels);
        image = BASEIMAGE{};
        m->frameImageBorrowed = 0;
        image.pixels = AllocLibMemory(bytes, __FILE__, __LINE__);
        if (!image.pixels) {
            m->currentFrame = nullptr;
            return 0;
        }
        image.width = f.frameWidth;
        image.height = f.frameHeight;
        image.pitch = f.framePitch;
    }
    SetFrameColorFormat(&image, f, m->openParam.keepAlpha);
    std::memcpy(image.pixels, f.frameBuffer, bytes);
    m->currentFrame = &image;
    return 1;
}

int OpenSystemMovie(MOVIE_HANDLE_DATA *m, const char16_t *path) {
    SYSTEM_MOVIE *s = new (std::nothrow) SYSTEM_MOVIE;
    if (!s) return -1;
    // Reach the file (an archived one through a temporary copy the graph manager can open).
    const FILE_STREAM probe = OpenFileStream(path, 0, 1, 0);
    const bool inArchive = probe && IsInArchiveFileStream(probe);
    if (probe) CloseFileStream(probe);
    bool reached = probe != 0;
    if (inArchive) {
        reached = CopyMovieToTempFile(path, ExtensionOf(path), s->filePath, sizeof s->filePath / 2) == 0;
        s->tempFileMade = reached;
    } else if (reached) {
        size_t i = 0;
        for (; path[i] && i + 1 < sizeof s->filePath / 2; ++i) s->filePath[i] = path[i] == u'/' ? u'\\' : path[i];
        s->filePath[i] = 0;
        reached = path[i] == 0;
    }
    if (!reached) {
        WriteLogFormatUtf16(u"Movie File Open Error : %s\n", path);
        delete s;
        return -1;
    }
    if (OpenMovieReader(m, s->filePath, 0, &s->reader) == 0) {
        m->systemMovie = s;
        return 0;
    }
    if (BuildGraph(s, path) != 0) {
        delete s;
        return -1;
    }
    ReadTiming(s);
    MOVIE_RENDER_FRAME &f = s->renderer->Frame();
    {
        ScopedLock hold(s->renderer->FrameLock());
        m->width = f.frameWidth;
        m->height = f.frameHeight;
    }
    if (m->width <= 0 || m->height <= 0) {
        // The graph rendered no video into the renderer (a file of sound only).
        WriteLogFormatUtf16(u"Movie File Open Error : %s\n", path);
        ReleaseGraph(s);
        delete s;
        return -1;
    }
    m->systemMovie = s;
    m->frameCount = int32_t(uint32_t(uint64_t(s->stopFrame)));
    SetLength(m, s->stopTime100ns);
    m->playbackRate = 1.0;
    // The first frame shows as soon as the graph delivers it; until then the image is black.
    BASEIMAGE &image = m->frameImage;
    image = BASEIMAGE{};
    image.pitch = m->width * 4;
    image.pixels = AllocLibMemoryZeroed(size_t(image.pitch) * size_t(m->height), __FILE__, __LINE__);
    if (!image.pixels) {
        ReleaseSystemMovie(m);
        return -1;
    }
    image.width = m->width;
    image.height = m->height;
    InitColorDataXRGB32(&image.colorFormat);
    m->frameImageBorrowed = 0;
    m->currentFrame = &image;
    // Paused, the graph cues its first frame.
    s->mediaControl->Pause();
    return 0;
}

void ReleaseSystemMovie(MOVIE_HANDLE_DATA *m) {
    SYSTEM_MOVIE *s = m->systemMovie;
    if (!s) return;
    ReleaseMovieReader(m, s->reader);
    s->reader = nullptr;
    ReleaseGraph(s);
    delete s;
    m->systemMovie = nullptr;
}

void EndSystemMovieModule() { EndMovieReaderModule(); }

MOVIE_READER_STATE *GetSystemMovieReader(const MOVIE_HANDLE_DATA *m) {
    return m->systemMovie ? m->systemMovie->reader : nullptr;
}

int StartSystemMovie(MOVIE_HANDLE_DATA *m) {
    SYSTEM_MOVIE *s = m->systemMovie;
    if (s->reader) {
        StartMovieReader(m, s->reader);
        return 0;
    }
    return MdFailed(s->mediaControl->Run()) ? -1 : 0;
}

int PauseSystemMovie(MOVIE_HANDLE_DATA *m) {
    SYSTEM_MOVIE *s = m->systemMovie;
    if (s->reader) {
        PauseMovieReader(m, s->reader);
        return 0;
    }
    return MdFailed(s->mediaControl->Pause()) ? -1 : 0;
}

int SeekSystemMovie(MOVIE_HANDLE_DATA *m, int milliseconds) {
    SYSTEM_MOVIE *s = m->systemMovie;
    if (s->reader) return SeekMovieReader(m, s->reader, milliseconds);
    if (!s->mediaSeeking || milliseconds < 0) return -1;
    int64_t position = int64_t(milliseconds) * 10000;
    return MdFailed(s->mediaSeeking->SetPositions(&position, kSeekingAbsolute, nullptr, kSeekingNoPositioning)) ? -1
                                                                                                                : 0;
}

int SetSystemMovieVolume(MOVIE_HANDLE_DATA *m, int volume) {
    SYSTEM_MOVIE *s = m->systemMovie;
    if (s->reader) return SetMovieReaderVolume(s->reader, volume);
    if (!s->basicAudio) return -1;
    volume = volume < 0 ? 0 : volume > 10000 ? 10000 : volume;
    s->basicAudio->put_Volume(volume - 10000);
    return 0;
}

int SetSystemMovieRate(MOVIE_HANDLE_DATA *m, double rate) {
    SYSTEM_MOVIE *s = m->systemMovie;
    if (s->reader) return SetMovieReaderRate(s->reader, rate);
    if (!s->mediaSeeking) return -1;
    s->mediaSeeking->SetRate(rate);
    return 0;
}

int QuerySystemMovieTime(MOVIE_HANDLE_DATA *m) {
    if (m->systemMovie->reader) return QueryMovieReaderTime(m, m->systemMovie->reader);
    int64_t position = 0;
    if (MdFailed(m->systemMovie->mediaSeeking->GetCurrentPosition(&position))) return -1;
    const int64_t ms = position / 10000;
    return ms > INT32_MAX ? INT32_MAX : ms < 0 ? 0 : int(ms);
}

int QuerySystemMoviePlaying(MOVIE_HANDLE_DATA *m) {
    SYSTEM_MOVIE *s = m->systemMovie;
    if (s->reader) return m->playing;
    int32_t state = 0;
    if (s->mediaControl->GetState(0, &state) != MD_S_OK) return m->playing;
    int64_t position = 0;
    s->mediaSeeking->GetCurrentPosition(&position);
    if (m->playMode & 2) return m->playing;
    if (state == 0 && AtStop(m, s, position)) {
        m->playing = 0;
        m->paused = 1;
    }
    return m->playing;
}

int64_t QuerySystemMovieFrameDuration(MOVIE_HANDLE_DATA *m) {
    const SYSTEM_MOVIE *s = m->systemMovie;
    return s->reader ? QueryMovieReaderFrameDuration(s->reader) : s->frameTime100ns / 10;
}

void UpdateSystemMovie(MOVIE_HANDLE_DATA *m) {
    SYSTEM_MOVIE *s = m->systemMovie;
    if (s->reader) {
        UpdateMovieReader(m, s->reader, int64_t(GetSystemMicroseconds()));
        return;
    }
    if (TakeMovieRendererFrame(s->renderer, m)) m->frameShownByGraph = 0;
    if (m->paused) return;
    int64_t position = 0;
    if (MdFailed(s->mediaSeeking->GetCurrentPosition(&position)) || !AtStop(m, s, position)) return;
    if (m->playMode & 2) {
        int64_t start = 0;
        s->mediaSeeking->SetPositions(&start, kSeekingAbsolute, nullptr, kSeekingNoPositioning);
        s->mediaControl->Run();
    } else {
        s->mediaControl->Pause();
        m->playing = 0;
        m->paused = 1;
    }
}
