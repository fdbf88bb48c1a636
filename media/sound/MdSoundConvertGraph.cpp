// MP3 decoded whole through the system's filter graph into PCM held in memory (method 4): the
// layer's memory reader over a copy of the file at the head of a graph, the parser and decoder the
// graph manager chooses, the layer's sample grabber appending every PCM sample to a growing buffer,
// and a null renderer in place of the sound card; the graph runs without a reference clock, as
// fast as it can. Every system object is reached through the filter graph's function table, so
// natively (no graph manager there) the conversion refuses at its first system object.
#include "MdSoundConvertPlatformInternal.h"
#include "MdLog.h"
#include "MdMemReader.h"
#include "MdMemory.h"
#include "MdSampleGrabber.h"
#include "MdSystem.h"

#include <algorithm>
#include <cstring>

namespace {

// The buffer starts at ten times the MP3's size and grows by this much (or more: a sample always
// fits).
const int64_t kGrowthStep = 1 << 20;
const int64_t kMaxMp3Bytes = INT32_MAX / 10;
// WaitForCompletion's time-out result.
const MD_HRESULT kWaitTimedOut = MdHresult(0x80004004u);

void Log(const char16_t *text) { WriteLogUtf16(text); }

template <class T> void ReleaseInterface(T *&p) {
    if (p) p->Release();
    p = nullptr;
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

// Takes every filter out of the graph, one at a time (a removal ends the enumeration's validity).
// A removal disconnects the filter now, whoever else still holds the graph: the system's parser
// ends its read thread, which reads through the layer's reader, before the layer deletes it.
static void RemoveGraphFilters(MD_IGraphBuilder *graph) {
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

// The grabber's callback: appends the sample's bytes to the PCM buffer, growing it until the
// sample fits. A failed growth frees the buffer; the end of the conversion reports it.
MD_HRESULT GrabPCMSample(MD_IMediaSample *sample, MD_REFERENCE_TIME *, MD_REFERENCE_TIME *, int32_t, void *user) {
    PCM_MEMORY_STATE *st = ConvertState<PCM_MEMORY_STATE>(static_cast<SOUND_CONVERT *>(user));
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
    return MD_S_OK;
}

int ConvertMP3WithFilterGraph(SOUND_CONVERT *c) {
    PCM_MEMORY_STATE *st = NewConvertState<PCM_MEMORY_STATE>(c);
    OwnedMediaType readerType, grabberType, connection;
    uint8_t *mp3 = nullptr;
    MD_CMemStream *stream = nullptr;
    MD_CMemReader *reader = nullptr;
    MD_IBaseFilter *nullRenderer = nullptr;
    MD_IGraphBuilder *graph = nullptr;
    MD_CSampleGrabber *grabber = nullptr;
    MD_IMediaFilter *mediaFilter = nullptr;
    MD_IMediaControl *control = nullptr;
    MD_IMediaEvent *event = nullptr;
    const char16_t *failure = nullptr;
    bool done = false;

    // The whole source in memory.
    SeekConvertStream(c, 0, 2);
    const int64_t size = TellConvertStream(c);
    SeekConvertStream(c, 0, 0);
    if (size > 0 && size <= kMaxMp3Bytes) mp3 = static_cast<uint8_t *>(LIB_ALLOC(size_t(size)));
    const bool haveCopy = mp3 && ReadConvertStream(c, mp3, size_t(size)) == size_t(size);

    do {
        if (!haveCopy) break;
        MD_HRESULT hr = MD_S_OK;
        stream = CreateMemStream(mp3, uint32_t(size), 0, 0xFFFFFFFFu);
        if (!stream) {
            failure = u"MP3変換用 MD_CMemStream の作成に失敗しました\n";
            break;
        }
        readerType.type.majortype = MD_MEDIATYPE_Stream;
        readerType.type.subtype = MD_MEDIASUBTYPE_MPEG1Audio;
        reader = CreateMemReader(stream, &readerType.type, &hr);
        if (!reader) {
            failure = u"MP3変換用 MD_CMemReader の作成に失敗しました\n";
            break;
        }
        auto createNullRenderer = [&nullRenderer] {
            return g_FilterGraphWinApi.CoCreateInstance(MD_CLSID_NullRenderer, nullptr, MD_CLSCTX_INPROC_SERVER,
                                                        MD_IID_IBaseFilter, reinterpret_cast<void **>(&nullRenderer));
        };
        if (MdFailed(createNullRenderer())) {
            g_FilterGraphWinApi.CoInitializeEx(nullptr, MD_COINIT_APARTMENTTHREADED);
            if (MdFailed(createNullRenderer())) {
                nullRenderer = nullptr;
                failure = u"MP3変換用 NullRender の作成に失敗しました\n";
                break;
            }
        }
        if (MdFailed(g_FilterGraphWinApi.CoCreateInstance(MD_CLSID_FilterGraph, nullptr, MD_CLSCTX_INPROC,
                                                          MD_IID_IGraphBuilder, reinterpret_cast<void **>(&graph)))) {
            graph = nullptr;
            failure = u"MP3変換用 IGraphBuilder の作成に失敗しました\n";
            break;
        }
        grabber = CreateSampleGrabber(nullptr, &hr);
        if (!grabber) {
            failure = u"MP3変換用 MD_CSampleGrabber の作成に失敗しました\n";
            break;
        }
        grabberType.type.majortype = MD_MEDIATYPE_Audio;
        grabberType.type.subtype = MD_MEDIASUBTYPE_PCM;
        if (MdFailed(grabber->SetAcceptedType(&grabberType.type))) {
            failure = u"サンプルグラバフィルタのメディアタイプの設定に失敗しました\n";
            break;
        }
        if (MdFailed(graph->AddFilter(grabber->FilterInterface(), u"SampleGrabber"))) {
            failure = u"サンプルグラバフィルタのグラフへの追加に失敗しました\n";
            break;
        }
        if (MdFailed(graph->AddFilter(reader->FilterInterface(), u"MemFile"))) {
            failure = u"メモリファイルフィルタのグラフへの追加に失敗しました\n";
            break;
        }
        // The graph completes the chain downstream of the reader: through the grabber (in the graph
        // already, taking PCM audio only) into a renderer. A system without sound output has no
        // renderer to offer: the graph then connects the reader to the grabber (adding the parser
        // and decoder between them) and the grabber goes straight into the null renderer.
        MD_IPin *readerPin = reader->OutputPin()->PinInterface();
        const bool rendered = MdSucceeded(graph->Render(readerPin));
        if (!rendered && MdFailed(graph->Connect(readerPin, grabber->PinByIndex(0)->PinInterface()))) {
            failure = u"グラフの構築に失敗しました\n";
            break;
        }
        if (MdFailed(graph->AddFilter(nullRenderer, u"File Renderer"))) {
            failure = u"ヌルレンダラーフィルタのグラフへの追加に失敗しました\n";
            break;
        }

        // The renderer the graph chose (the first filter with a connected input pin and no output
        // pin) is cut off and the null renderer takes its place.
        bool exchanged = false;
        MD_IEnumFilters *filters = nullptr;
        if (!rendered) {
            MD_IPin *nullInput = FindFilterPin(nullRenderer, MD_PINDIR_INPUT);
            exchanged = nullInput && MdSucceeded(graph->Connect(grabber->PinByIndex(1)->PinInterface(), nullInput));
            ReleaseInterface(nullInput);
        } else if (MdSucceeded(graph->EnumFilters(reinterpret_cast<MD_IUnknown **>(&filters))) && filters) {
            MD_IBaseFilter *filter = nullptr;
            MD_ULONG fetched = 0;
            bool found = false;
            while (!found && filters->Next(1, &filter, &fetched) == MD_S_OK && fetched == 1) {
                MD_IPin *in = FindFilterPin(filter, MD_PINDIR_INPUT);
                MD_IPin *out = FindFilterPin(filter, MD_PINDIR_OUTPUT);
                MD_IPin *upstream = nullptr;
                if (in && !out && MdSucceeded(in->ConnectedTo(&upstream)) && upstream) {
                    found = true;
                    graph->Disconnect(upstream);
                    graph->Disconnect(in);
                    MD_IPin *nullInput = FindFilterPin(nullRenderer, MD_PINDIR_INPUT);
                    exchanged = nullInput && MdSucceeded(graph->Connect(upstream, nullInput));
                    ReleaseInterface(nullInput);
                    ReleaseInterface(upstream);
                }
                ReleaseInterface(in);
                ReleaseInterface(out);
                ReleaseInterface(filter);
            }
            filters->Release();
        }
        if (!exchanged) {
            failure = u"既存レンダラーをNullレンダラーと交換する処理が失敗しました\n";
            break;
        }

        if (MdFailed(grabber->GetConnectionType(&connection.type))) {
            failure = u"音声が含まれていないか、オーディオフォーマットの取得に失敗しました。\n";
            break;
        }
        if (connection.type.formattype != MD_FORMAT_WaveFormatEx || connection.type.cbFormat < 16 ||
            !connection.type.pbFormat) {
            failure = u"サポート外のストリームフォーマットです。\n";
            break;
        }
        // The connection's tag, channels, rate and alignment; the bits and average bytes follow
        // from them.
        SOUND_WAVE_FORMAT format{};
        std::memcpy(&format, connection.type.pbFormat, std::min<size_t>(connection.type.cbFormat, sizeof format));
        if (format.channels) format.bitsPerSample = uint16_t(format.blockAlign * 8 / format.channels);
        const uint16_t blockAlign = format.blockAlign;
        if (!MakeSoundPcmFormat(&format) || format.blockAlign != blockAlign) {
            failure = u"サポート外のオーディオフォーマットです。\n";
            break;
        }
        c->outFormat = format;
        if (MdFailed(grabber->SetGrabCallback(GrabPCMSample, c))) {
            failure = u"コールバック関数を設定できません\n";
            break;
        }
        st->pcmCapacity = size * 10;
        st->pcmBytes = 0;
        st->pcmData = static_cast<uint8_t *>(LIB_ALLOC(size_t(st->pcmCapacity)));
        if (!st->pcmData) {
            failure = u"PCMデータを格納するメモリ領域の確保に失敗しました\n";
            break;
        }
        if (MdFailed(graph->QueryInterface(MD_IID_IMediaFilter, reinterpret_cast<void **>(&mediaFilter)))) {
            mediaFilter = nullptr;
            failure = u"IMediaFilter の取得に失敗しました\n";
            break;
        }
        mediaFilter->SetSyncSource(nullptr);
        if (MdFailed(graph->QueryInterface(MD_IID_IMediaControl, reinterpret_cast<void **>(&control)))) {
            control = nullptr;
            failure = u"IMediaControl の取得に失敗しました\n";
            break;
        }
        if (MdFailed(graph->QueryInterface(MD_IID_IMediaEvent, reinterpret_cast<void **>(&event)))) {
            event = nullptr;
            failure = u"IMediaEvent の取得に失敗しました\n";
            break;
        }

        control->Run();
        for (;;) {
            if (PumpWindowMessagesBody() != 0) {
                failure = u"MP3変換の途中でソフトが終了しました\n";
                break;
            }
            int32_t code = 0;
            hr = event->WaitForCompletion(100, &code);
            // A failure other than the time-out would repeat for ever: the graph has stopped.
            if ((MdSucceeded(hr) && code == MD_EC_ERRORABORT) || (MdFailed(hr) && hr != kWaitTimedOut)) {
                failure = u"MP3変換の途中でエラーが発生しました\n";
                break;
            }
            if (MdSucceeded(hr) && code == MD_EC_COMPLETE) {
                // A graph that ends without a whole sample frame decoded nothing (bytes that hold
                // no MP3): no sound of no length is handed out.
                if (!st->pcmData) failure = u"PCMデータを格納するメモリ領域の再確保に失敗しました\n";
                else if (st->pcmBytes < c->outFormat.blockAlign) failure = u"MP3変換で音声データが得られませんでした\n";
                else done = true;
                break;
            }
        }
    } while (false);

    if (failure) Log(failure);
    // The graph is stopped and emptied and let go before the layer's own filters are deleted; the
    // reader (whose worker reads the stream) before the stream.
    if (control) control->Stop();
    if (graph) RemoveGraphFilters(graph);
    ReleaseInterface(event);
    ReleaseInterface(control);
    ReleaseInterface(mediaFilter);
    ReleaseInterface(graph);
    delete grabber;
    ReleaseInterface(nullRenderer);
    delete reader;
    delete stream;
    LIB_FREE(mp3);
    if (!done) {
        LIB_FREE(st->pcmData);
        *st = PCM_MEMORY_STATE{};
        return -1;
    }
    st->pcmBytes -= st->pcmBytes % c->outFormat.blockAlign; // whole sample frames
    st->pcmRead = 0;
    c->blockSize = c->outFormat.avgBytesPerSec;
    c->method = SOUND_CONVERT_PCM_MEMORY;
    return 0;
}
