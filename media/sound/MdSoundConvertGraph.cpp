// MP3 decoded whole through the system's filter graph into PCM held in memory (method 4): the
// layer's memory reader over a copy of the file at the head of a graph, the parser and decoder the
// graph manager chooses, the layer's sample grabber appending every PCM sample to a growing buffer,
// and a null renderer in place of the sound card; the graph runs without a reference clock, as
// fast as it can. Every system object is reached through the filter graph's function table, so
// natively (no graph manager there) the conversion refuses at its first system object.
//
// The graph is built, run to its end and taken down on a system caller's thread
// (MdSoundSystemCall.h), the build and the run one piece of work that marks each return from the
// system, while the decoder's thread pumps the window's messages: a graph manager that blocks on
// data it cannot read holds no load, and a slow build that moves on is waited for. The work ends
// the run when the graph delivers no sample in the bound's worth of waits for completion; the
// decoder gives it up when one call into the graph goes the bound without returning. Only data
// in which MPEG audio frames follow each other is given to the graph: a graph manager that takes
// any data would otherwise decode a few false frames of another file as if they were its sound.
#include "MdSoundConvertPlatformInternal.h"
#include "MdFilterGraphWinApi.h"
#include "MdLog.h"
#include "MdMemReader.h"
#include "MdMemory.h"
#include "MdSampleGrabber.h"
#include "MdSoundSystemCall.h"
#include "MdSystem.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The buffer starts at ten times the MP3's size and grows by this much (or more: a sample always
// fits).
const int64_t kGrowthStep = 1 << 20;
const int64_t kMaxMp3Bytes = INT32_MAX / 10;
// WaitForCompletion's time-out result, and the time each wait gives the graph.
const MD_HRESULT kWaitTimedOut = MdHresult(0x80004004u);
const int32_t kCompletionWaitMs = 100;
// How far into the data (after an ID3v2 tag) the first of two MPEG audio frames in a row may lie.
const int64_t kMp3SearchBytes = 64 * 1024;

template <class T> void ReleaseInterface(T *&p) {
    if (p) p->Release();
    p = nullptr;
}

const char16_t kBuildFailed[] = u"グラフの構築に失敗しました\n";

// Whether two MPEG audio frames of one version, layer and rate follow each other within the search
// bytes after an ID3v2 tag, or one such frame ends the data.
bool HoldsMp3Frames(const uint8_t *data, int64_t size) {
    const int64_t start = std::min(size, Mp3Id3v2TagLength(data, size_t(size)));
    const int64_t last = std::min(size - 4, start + kMp3SearchBytes);
    for (int64_t at = start; at <= last; ++at) {
        MP3_FRAME_INFO first, next;
        if (ParseMp3FrameHeader(data + at, &first) != 0 || first.frameBytes <= 0) continue;
        const int64_t follow = at + first.frameBytes;
        if (follow == size) return true;
        if (follow + 4 <= size && ParseMp3FrameHeader(data + follow, &next) == 0 &&
            next.versionIndex == first.versionIndex && next.layerIndex == first.layerIndex &&
            next.sampleRate == first.sampleRate)
            return true;
    }
    return false;
}

// What the conversion works on, the context of its system caller: the MP3's copy, the layer's
// filters and the system's objects, the PCM the grabber collects, and each step's results. The
// caller's thread lets go of all of it (TakeDown).
struct GraphConversion {
    uint8_t *mp3 = nullptr;
    int64_t size = 0;
    OwnedMediaType readerType, grabberType, connection;
    MD_CMemStream *stream = nullptr;
    MD_CMemReader *reader = nullptr;
    MD_IBaseFilter *nullRenderer = nullptr;
    MD_IGraphBuilder *graph = nullptr;
    MD_CSampleGrabber *grabber = nullptr;
    MD_IMediaFilter *mediaFilter = nullptr;
    MD_IMediaControl *control = nullptr;
    MD_IMediaEvent *event = nullptr;
    bool comStarted = false;
    PCM_GRAB grab;
    SOUND_WAVE_FORMAT format{};
    SOUND_SYSTEM_CALLER *caller = nullptr;
    const char16_t *failure = nullptr; // of the build or the run
    std::atomic<bool> built{false};    // the graph was built and started
    bool idle = false;                 // the run delivered nothing for the bound
};

// A call of the build into the system returned with `hr`: progress of the work. True when the call
// succeeded and the work goes on (it was neither given up nor asked to stop); what a call made
// before the work was to end is the release's (TakeDown) to let go of.
bool Succeeded(GraphConversion *g, MD_HRESULT hr) { return MarkSoundSystemProgress(g->caller) && MdSucceeded(hr); }

// Takes every filter out of the graph, one at a time (a removal ends the enumeration's validity).
// A removal disconnects the filter now, whoever else still holds the graph: the system's parser
// ends its read thread, which reads through the layer's reader, before the layer deletes it.
void RemoveGraphFilters(MD_IGraphBuilder *graph) {
    for (;;) {
        MD_IEnumFilters *filters = nullptr;
        if (MdFailed(graph->EnumFilters(reinterpret_cast<MD_IUnknown **>(&filters))) || !filters) return;
        MD_IBaseFilter *filter = nullptr;
        MD_ULONG fetched = 0;
        const bool any = filters->Next(1, &filter, &fetched) == MD_S_OK && fetched == 1 && filter;
        filters->Release();
        if (!any) return;
        const MD_HRESULT hr = graph->RemoveFilter(filter);
        filter->Release();
        if (MdFailed(hr)) return;
    }
}

// The renderer the graph chose (the first filter with a connected input pin and no output pin) is
// cut off and the null renderer takes its place; without one (the graph connected the reader to
// the grabber) the grabber goes straight into the null renderer.
bool ExchangeRenderer(GraphConversion *g, bool rendered) {
    bool exchanged = false;
    if (!rendered) {
        MD_IPin *nullInput = FindFilterPin(g->nullRenderer, MD_PINDIR_INPUT);
        exchanged = nullInput && Succeeded(g, g->graph->Connect(g->grabber->PinByIndex(1)->PinInterface(), nullInput));
        ReleaseInterface(nullInput);
        return exchanged;
    }
    MD_IEnumFilters *filters = nullptr;
    const MD_HRESULT listed = g->graph->EnumFilters(reinterpret_cast<MD_IUnknown **>(&filters));
    if (!Succeeded(g, listed) || !filters) {
        if (MdSucceeded(listed)) ReleaseInterface(filters);
        return false;
    }
    MD_IBaseFilter *filter = nullptr;
    MD_ULONG fetched = 0;
    bool found = false, goesOn = true;
    while (!found && goesOn && filters->Next(1, &filter, &fetched) == MD_S_OK && fetched == 1) {
        MD_IPin *in = FindFilterPin(filter, MD_PINDIR_INPUT);
        MD_IPin *out = FindFilterPin(filter, MD_PINDIR_OUTPUT);
        MD_IPin *upstream = nullptr;
        goesOn = MarkSoundSystemProgress(g->caller);
        if (goesOn && in && !out && MdSucceeded(in->ConnectedTo(&upstream)) && upstream) {
            found = true;
            g->graph->Disconnect(upstream);
            g->graph->Disconnect(in);
            MD_IPin *nullInput = FindFilterPin(g->nullRenderer, MD_PINDIR_INPUT);
            exchanged = nullInput && Succeeded(g, g->graph->Connect(upstream, nullInput));
            ReleaseInterface(nullInput);
            ReleaseInterface(upstream);
        }
        ReleaseInterface(in);
        ReleaseInterface(out);
        ReleaseInterface(filter);
    }
    filters->Release();
    return exchanged;
}

// Builds the graph over the MP3's copy and starts it; `failure` says what failed (or that the work
// was to end). Each return from the system is progress of the work.
const char16_t *BuildAndRun(GraphConversion *g) {
    // The graph manager makes the filters it needs on this thread.
    g->comStarted = MdSucceeded(g_FilterGraphWinApi.CoInitializeEx(nullptr, MD_COINIT_MULTITHREADED));
    if (!MarkSoundSystemProgress(g->caller)) return kBuildFailed;
    MD_HRESULT hr = MD_S_OK;
    g->stream = CreateMemStream(g->mp3, uint32_t(g->size), 0, 0xFFFFFFFFu);
    if (!g->stream) return u"MP3変換用 MD_CMemStream の作成に失敗しました\n";
    g->readerType.type.majortype = MD_MEDIATYPE_Stream;
    g->readerType.type.subtype = MD_MEDIASUBTYPE_MPEG1Audio;
    g->reader = CreateMemReader(g->stream, &g->readerType.type, &hr);
    if (!g->reader) return u"MP3変換用 MD_CMemReader の作成に失敗しました\n";
    hr = g_FilterGraphWinApi.CoCreateInstance(MD_CLSID_NullRenderer, nullptr, MD_CLSCTX_INPROC_SERVER, MD_IID_IBaseFilter,
                                              reinterpret_cast<void **>(&g->nullRenderer));
    if (!Succeeded(g, hr)) {
        if (MdFailed(hr)) g->nullRenderer = nullptr;
        return u"MP3変換用 NullRender の作成に失敗しました\n";
    }
    hr = g_FilterGraphWinApi.CoCreateInstance(MD_CLSID_FilterGraph, nullptr, MD_CLSCTX_INPROC, MD_IID_IGraphBuilder,
                                              reinterpret_cast<void **>(&g->graph));
    if (!Succeeded(g, hr)) {
        if (MdFailed(hr)) g->graph = nullptr;
        return u"MP3変換用 IGraphBuilder の作成に失敗しました\n";
    }
    g->grabber = CreateSampleGrabber(nullptr, &hr);
    if (!g->grabber) return u"MP3変換用 MD_CSampleGrabber の作成に失敗しました\n";
    g->grabberType.type.majortype = MD_MEDIATYPE_Audio;
    g->grabberType.type.subtype = MD_MEDIASUBTYPE_PCM;
    if (MdFailed(g->grabber->SetAcceptedType(&g->grabberType.type)))
        return u"サンプルグラバフィルタのメディアタイプの設定に失敗しました\n";
    if (!Succeeded(g, g->graph->AddFilter(g->grabber->FilterInterface(), u"SampleGrabber")))
        return u"サンプルグラバフィルタのグラフへの追加に失敗しました\n";
    if (!Succeeded(g, g->graph->AddFilter(g->reader->FilterInterface(), u"MemFile")))
        return u"メモリファイルフィルタのグラフへの追加に失敗しました\n";
    // The graph completes the chain downstream of the reader: through the grabber (in the graph
    // already, taking PCM audio only) into a renderer. A system without sound output has no
    // renderer to offer: the graph then connects the reader to the grabber (adding the parser and
    // decoder between them).
    MD_IPin *readerPin = g->reader->OutputPin()->PinInterface();
    const bool rendered = MdSucceeded(g->graph->Render(readerPin));
    if (!MarkSoundSystemProgress(g->caller)) return kBuildFailed;
    if (!rendered && !Succeeded(g, g->graph->Connect(readerPin, g->grabber->PinByIndex(0)->PinInterface())))
        return kBuildFailed;
    if (!Succeeded(g, g->graph->AddFilter(g->nullRenderer, u"File Renderer")))
        return u"ヌルレンダラーフィルタのグラフへの追加に失敗しました\n";
    if (!ExchangeRenderer(g, rendered)) return u"既存レンダラーをNullレンダラーと交換する処理が失敗しました\n";

    if (MdFailed(g->grabber->GetConnectionType(&g->connection.type)))
        return u"音声が含まれていないか、オーディオフォーマットの取得に失敗しました。\n";
    const MD_AM_MEDIA_TYPE &t = g->connection.type;
    if (t.formattype != MD_FORMAT_WaveFormatEx || t.cbFormat < 16 || !t.pbFormat)
        return u"サポート外のストリームフォーマットです。\n";
    // The connection's tag, channels, rate and alignment; the bits and average bytes follow from
    // them.
    SOUND_WAVE_FORMAT format{};
    std::memcpy(&format, t.pbFormat, std::min<size_t>(t.cbFormat, sizeof format));
    if (format.channels) format.bitsPerSample = uint16_t(format.blockAlign * 8 / format.channels);
    const uint16_t blockAlign = format.blockAlign;
    if (!MakeSoundPcmFormat(&format) || format.blockAlign != blockAlign) return u"サポート外のオーディオフォーマットです。\n";
    g->format = format;
    if (MdFailed(g->grabber->SetGrabCallback(GrabPCMSample, &g->grab))) return u"コールバック関数を設定できません\n";
    g->grab.pcm.pcmCapacity = g->size * 10;
    g->grab.pcm.pcmData = static_cast<uint8_t *>(LIB_ALLOC(size_t(g->grab.pcm.pcmCapacity)));
    if (!g->grab.pcm.pcmData) return u"PCMデータを格納するメモリ領域の確保に失敗しました\n";
    hr = g->graph->QueryInterface(MD_IID_IMediaFilter, reinterpret_cast<void **>(&g->mediaFilter));
    if (!Succeeded(g, hr)) {
        if (MdFailed(hr)) g->mediaFilter = nullptr;
        return u"IMediaFilter の取得に失敗しました\n";
    }
    g->mediaFilter->SetSyncSource(nullptr);
    hr = g->graph->QueryInterface(MD_IID_IMediaControl, reinterpret_cast<void **>(&g->control));
    if (!Succeeded(g, hr)) {
        if (MdFailed(hr)) g->control = nullptr;
        return u"IMediaControl の取得に失敗しました\n";
    }
    hr = g->graph->QueryInterface(MD_IID_IMediaEvent, reinterpret_cast<void **>(&g->event));
    if (!Succeeded(g, hr)) {
        if (MdFailed(hr)) g->event = nullptr;
        return u"IMediaEvent の取得に失敗しました\n";
    }
    g->control->Run();
    return nullptr;
}

// Runs the started graph to its end: the failure message, or null with the PCM grabbed. Each
// wait for completion that returns is progress of the work; waits that deliver no sample for the
// bound's worth of them end the run.
const char16_t *RunToCompletion(GraphConversion *g) {
    const int idleWaits = std::max(1, GetSoundSystemCallBound() / kCompletionWaitMs);
    int idle = 0;
    int64_t grabbed = 0;
    for (;;) {
        int32_t code = 0;
        const MD_HRESULT hr = g->event->WaitForCompletion(kCompletionWaitMs, &code);
        if (!MarkSoundSystemProgress(g->caller)) return u"MP3変換の途中でエラーが発生しました\n";
        // A failure other than the time-out would repeat for ever: the graph has stopped.
        if ((MdSucceeded(hr) && code == MD_EC_ERRORABORT) || (MdFailed(hr) && hr != kWaitTimedOut))
            return u"MP3変換の途中でエラーが発生しました\n";
        if (MdSucceeded(hr) && code == MD_EC_COMPLETE) {
            // A graph that ends without a whole sample frame decoded nothing (bytes that hold no
            // MP3): no sound of no length is handed out.
            if (!g->grab.pcm.pcmData) return u"PCMデータを格納するメモリ領域の再確保に失敗しました\n";
            if (g->grab.pcm.pcmBytes < g->format.blockAlign) return u"MP3変換で音声データが得られませんでした\n";
            return nullptr;
        }
        const int64_t now = g->grab.grabbed.load();
        idle = now != grabbed ? 0 : idle + 1;
        grabbed = now;
        if (idle >= idleWaits) {
            g->idle = true;
            return u"MP3変換の途中でエラーが発生しました\n";
        }
    }
}

// The conversion's work: the graph built, started and run to its end.
void ConvertCall(void *context) {
    GraphConversion *g = static_cast<GraphConversion *>(context);
    g->failure = BuildAndRun(g);
    if (g->failure || !MarkSoundSystemProgress(g->caller)) return;
    g->built = true;
    g->failure = RunToCompletion(g);
}

// The release of the conversion: the graph is stopped and emptied and let go before the layer's
// own filters are deleted; the reader (whose worker reads the stream) before the stream; COM ends
// last, once everything made under it (the media types too) is gone.
void TakeDown(void *context) {
    GraphConversion *g = static_cast<GraphConversion *>(context);
    if (g->control) g->control->Stop();
    if (g->graph) RemoveGraphFilters(g->graph);
    ReleaseInterface(g->event);
    ReleaseInterface(g->control);
    ReleaseInterface(g->mediaFilter);
    ReleaseInterface(g->graph);
    delete g->grabber;
    ReleaseInterface(g->nullRenderer);
    delete g->reader;
    delete g->stream;
    LIB_FREE(g->mp3);
    LIB_FREE(g->grab.pcm.pcmData);
    const bool comStarted = g->comStarted;
    delete g;
    if (comStarted) g_FilterGraphWinApi.CoUninitialize();
}

// Hands the conversion to the caller's thread and waits for it, pumping the window's messages
// between waits: the failure message, or null with the PCM grabbed. An application that is ending
// stops the run; a call into the graph that goes the bound without returning gives the work up.
const char16_t *AwaitConversion(SOUND_SYSTEM_CALLER *caller, GraphConversion *g) {
    if (!StartSoundSystemCall(caller, ConvertCall)) return kBuildFailed;
    bool ending = false;
    for (;;) {
        if (!ending && PumpWindowMessagesBody() != 0) {
            ending = true;
            StopSoundSystemCall(caller);
        }
        switch (AwaitSoundSystemCall(caller, kCompletionWaitMs)) {
        case SOUND_SYSTEM_CALL_RETURNED:
            if (ending) return u"MP3変換の途中でソフトが終了しました\n";
            if (g->failure && !g->built) return g->failure;
            if (g->idle) WriteLogUtf16(kSoundSystemCallTimedOutText);
            return g->failure;
        case SOUND_SYSTEM_CALL_GIVEN_UP:
            return g->built ? u"MP3変換の途中でエラーが発生しました\n" : kBuildFailed;
        default: break;
        }
    }
}

} // namespace

// The first pin of `filter` whose direction matches, with its reference, or null.
MD_IPin *FindFilterPin(MD_IBaseFilter *filter, MD_PIN_DIRECTION direction) {
    MD_IEnumPins *pins = nullptr;
    if (MdFailed(filter->EnumPins(&pins)) || !pins) return nullptr;
    MD_IPin *found = nullptr;
    MD_IPin *pin = nullptr;
    MD_ULONG fetched = 0;
    while (!found && pins->Next(1, &pin, &fetched) == MD_S_OK && fetched == 1) {
        MD_PIN_DIRECTION d;
        if (MdSucceeded(pin->QueryDirection(&d)) && d == direction) found = pin;
        else pin->Release();
    }
    pins->Release();
    return found;
}

// The grabber's callback: appends the sample's bytes to the PCM buffer, growing it until the
// sample fits. A failed growth frees the buffer; the end of the conversion reports it.
MD_HRESULT GrabPCMSample(MD_IMediaSample *sample, MD_REFERENCE_TIME *, MD_REFERENCE_TIME *, int32_t, void *user) {
    PCM_GRAB *grab = static_cast<PCM_GRAB *>(user);
    PCM_MEMORY_STATE *st = &grab->pcm;
    if (!st->pcmData) return MD_S_OK;
    uint8_t *data = nullptr;
    const int32_t n = sample->GetActualDataLength();
    if (n <= 0 || MdFailed(sample->GetPointer(&data)) || !data) return MD_S_OK;
    if (st->pcmBytes + n > st->pcmCapacity) {
        int64_t capacity = st->pcmCapacity + kGrowthStep;
        if (capacity < st->pcmBytes + n) capacity = st->pcmBytes + n;
        uint8_t *bigger = capacity <= INT32_MAX ? static_cast<uint8_t *>(LIB_ALLOC(size_t(capacity))) : nullptr;
        if (bigger) std::memcpy(bigger, st->pcmData, size_t(st->pcmBytes));
        LIB_FREE(st->pcmData);
        st->pcmData = bigger;
        if (!bigger) return MD_S_OK;
        st->pcmCapacity = capacity;
    }
    std::memcpy(st->pcmData + st->pcmBytes, data, size_t(n));
    st->pcmBytes += n;
    grab->grabbed += n;
    return MD_S_OK;
}

int ConvertMP3WithFilterGraph(SOUND_CONVERT *c) {
    PCM_MEMORY_STATE *st = NewConvertState<PCM_MEMORY_STATE>(c);
    GraphConversion *g = new (std::nothrow) GraphConversion;
    if (!g) return -1;
    // The whole source in memory.
    SeekConvertStream(c, 0, 2);
    g->size = TellConvertStream(c);
    SeekConvertStream(c, 0, 0);
    if (g->size > 0 && g->size <= kMaxMp3Bytes) g->mp3 = static_cast<uint8_t *>(LIB_ALLOC(size_t(g->size)));
    SOUND_SYSTEM_CALLER *caller = nullptr;
    if (!g->mp3 || ReadConvertStream(c, g->mp3, size_t(g->size)) != size_t(g->size) || !HoldsMp3Frames(g->mp3, g->size) ||
        !(caller = CreateSoundSystemCaller(g, TakeDown))) {
        TakeDown(g);
        return -1;
    }
    g->caller = caller;

    const char16_t *failure = AwaitConversion(caller, g);
    if (failure) {
        WriteLogUtf16(failure);
        EndSoundSystemCaller(caller);
        return -1;
    }
    // The graph has delivered its last sample: the PCM is the converter's.
    *st = g->grab.pcm;
    g->grab.pcm = PCM_MEMORY_STATE{};
    c->outFormat = g->format;
    EndSoundSystemCaller(caller);
    st->pcmBytes -= st->pcmBytes % c->outFormat.blockAlign; // whole sample frames
    st->pcmRead = 0;
    c->blockSize = c->outFormat.avgBytesPerSec;
    c->method = SOUND_CONVERT_PCM_MEMORY;
    return 0;
}
