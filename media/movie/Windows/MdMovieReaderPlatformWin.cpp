// The movie reader's source reader on Windows: Media Foundation from the layer's Win32 function
// table, started once per run together with the sound decoder.
#include "Windows/MdWinAPI.h"

#include "MdLog.h"
#include "MdMovieReaderPlatform.h"
#include "Windows/MdMediaFoundationWin.h"

#include <new>

namespace {

// The attributes and types, by their published identifiers (no import library needed).
const GUID kMtMajorType = {0x48EBA18E, 0xF8C9, 0x4687, {0xBF, 0x11, 0x0A, 0x74, 0xC9, 0xF9, 0x6A, 0x8F}};
const GUID kMtSubtype = {0xF7E34C9A, 0x42E8, 0x4714, {0xB7, 0x4B, 0xCB, 0x29, 0xD7, 0x2C, 0x35, 0xE5}};
const GUID kMtFrameSize = {0x1652C33D, 0xD6B2, 0x4012, {0xB8, 0x34, 0x72, 0x03, 0x08, 0x49, 0xA3, 0x7D}};
const GUID kMtFrameRate = {0xC459A2E8, 0x3D2C, 0x4E44, {0xB1, 0x32, 0xFE, 0xE5, 0x15, 0x6C, 0x7B, 0xB0}};
const GUID kMtPixelAspect = {0xC6376A1E, 0x8D0A, 0x4027, {0xBE, 0x45, 0x6D, 0x9A, 0x0A, 0xD3, 0x9B, 0xB6}};
const GUID kMtDefaultStride = {0x644B4E48, 0x1E02, 0x4516, {0xB0, 0xEB, 0xC0, 0x1C, 0xA9, 0xD4, 0x9A, 0xC6}};
const GUID kMtAllIndependent = {0xC9173739, 0x5E56, 0x461C, {0xB7, 0x13, 0x46, 0xFB, 0x99, 0x5C, 0xB9, 0x5F}};
const GUID kMediaTypeVideo = {0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID kVideoFormatIyuv = {0x56555949, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID kPdDuration = {0x6C990D33, 0xBB8E, 0x477A, {0x85, 0x98, 0x0D, 0x5D, 0x96, 0xFC, 0xD8, 0x8A}};
const GUID kIidAsyncCallback = {0xA27003CF, 0x2354, 0x4F2A, {0x8D, 0x6A, 0xAB, 0x7C, 0xFF, 0x15, 0x43, 0x7E}};
const GUID kIidMediaSource = {0x279A808D, 0xAEC7, 0x40C8, {0x9C, 0x6B, 0xA6, 0xB4, 0x92, 0xC7, 0x8A, 0x66}};
const DWORD kFirstVideoStream = 0xFFFFFFFC; // MF_SOURCE_READER_FIRST_VIDEO_STREAM
const DWORD kFirstAudioStream = 0xFFFFFFFD; // MF_SOURCE_READER_FIRST_AUDIO_STREAM
// Stream ticks of the audio stream read before its first stamp is given up.
constexpr int kMaxAudioTicks = 256;
const DWORD kMediaSource = 0xFFFFFFFF;      // MF_SOURCE_READER_MEDIASOURCE

// Shuts down and lets go of a media source, or of the object the resolver gave in its place.
void DropSource(IUnknown *object) {
    IMFMediaSource *source = nullptr;
    if (SUCCEEDED(object->QueryInterface(kIidMediaSource, reinterpret_cast<void **>(&source))) && source) {
        source->Shutdown();
        source->Release();
    }
    object->Release();
}

// One asynchronous resolution of a file's media source. The resolver's work queue calls Invoke;
// the open waits for it a bounded time. The object lives until both are done with it, so that a
// resolution that ends after the open stopped waiting finds it still there and drops its source.
class Resolution final : public IMFAsyncCallback {
public:
    explicit Resolution(IMFSourceResolver *resolver) : resolver_(resolver) {
        resolver_->AddRef();
        done_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        InitializeCriticalSection(&lock_);
    }
    bool Made() const { return done_ != nullptr; }

    STDMETHODIMP QueryInterface(REFIID iid, void **out) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, kIidAsyncCallback)) {
            *out = static_cast<IMFAsyncCallback *>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(InterlockedIncrement(&refs_)); }
    STDMETHODIMP_(ULONG) Release() override {
        const LONG left = InterlockedDecrement(&refs_);
        if (left == 0) delete this;
        return ULONG(left);
    }
    STDMETHODIMP GetParameters(DWORD *, DWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(IMFAsyncResult *result) override {
        MF_OBJECT_TYPE type = MF_OBJECT_INVALID;
        IUnknown *object = nullptr;
        if (FAILED(resolver_->EndCreateObjectFromURL(result, &type, &object))) object = nullptr;
        EnterCriticalSection(&lock_);
        const bool awaited = !abandoned_;
        if (awaited) object_ = object;
        LeaveCriticalSection(&lock_);
        if (!awaited && object) DropSource(object);
        SetEvent(done_);
        return S_OK;
    }

    // The media source of the file, or null when the resolution failed or did not end in time (it
    // is then cancelled, and its source dropped should it come later).
    IMFMediaSource *Await(IUnknown *cancelCookie) {
        const bool ended = WaitForSingleObject(done_, DWORD(GetMovieOpenBound())) == WAIT_OBJECT_0;
        EnterCriticalSection(&lock_);
        abandoned_ = true;
        IUnknown *object = object_;
        object_ = nullptr;
        LeaveCriticalSection(&lock_);
        if (!ended) {
            WriteLogUtf16(kMovieOpenTimedOutText);
            if (cancelCookie) resolver_->CancelObjectCreation(cancelCookie);
        }
        IMFMediaSource *source = nullptr;
        if (object) {
            if (FAILED(object->QueryInterface(kIidMediaSource, reinterpret_cast<void **>(&source)))) source = nullptr;
            object->Release();
        }
        return source;
    }

private:
    ~Resolution() {
        if (object_) DropSource(object_);
        resolver_->Release();
        if (done_) CloseHandle(done_);
        DeleteCriticalSection(&lock_);
    }

    LONG refs_ = 1;
    IMFSourceResolver *resolver_;
    HANDLE done_ = nullptr;
    CRITICAL_SECTION lock_;
    bool abandoned_ = false;
    IUnknown *object_ = nullptr;
};

// A source reader over the file at the full path `url`, its media source resolved asynchronously
// within the movie open bound (a resolution still running then is cancelled).
HRESULT OpenSourceReader(const wchar_t *url, IMFSourceReader **reader) {
    *reader = nullptr;
    IMFSourceResolver *resolver = nullptr;
    if (FAILED(g_WinApi.MFCreateSourceResolver(&resolver)) || !resolver) return E_FAIL;
    Resolution *resolution = new (std::nothrow) Resolution(resolver);
    IMFMediaSource *source = nullptr;
    if (resolution && resolution->Made()) {
        IUnknown *cancelCookie = nullptr;
        if (SUCCEEDED(resolver->BeginCreateObjectFromURL(url, MF_RESOLUTION_MEDIASOURCE | MF_RESOLUTION_READ, nullptr,
                                                         &cancelCookie, resolution, nullptr)))
            source = resolution->Await(cancelCookie);
        if (cancelCookie) cancelCookie->Release();
    }
    if (resolution) resolution->Release();
    resolver->Release();
    if (!source) return E_FAIL;
    // The reader shuts the source down when it is released.
    const HRESULT result = g_WinApi.MFCreateSourceReaderFromMediaSource(source, nullptr, reader);
    if (FAILED(result)) source->Shutdown();
    source->Release();
    return result;
}

struct Reader {
    IMFSourceReader *reader;
    IMFMediaType *nativeType;
    IMFMediaType *outputType;
};

template <class T> void ReleaseInterface(T *&p) {
    if (p) p->Release();
    p = nullptr;
}

void CloseReader(MOVIE_READER *handle) {
    Reader *r = reinterpret_cast<Reader *>(handle);
    if (!r) return;
    ReleaseInterface(r->reader);
    ReleaseInterface(r->nativeType);
    ReleaseInterface(r->outputType);
    delete r;
}

int Start() {
    EnsureWinApiTable_Win();
    const WIN_API_TABLE &w = g_WinApi;
    if (!w.MfplatModule || !w.MfreadwriteModule || !w.MFStartup || !w.MFCreateSourceResolver ||
        !w.MFCreateSourceReaderFromMediaSource || !w.MFCreateMediaType)
        return -1;
    bool failedNow = false;
    const int started = StartMediaFoundation_Win(&failedNow);
    if (failedNow) WriteLogUtf16(u"MFStartup Error\n");
    return started;
}

void Shutdown() {
    EnsureWinApiTable_Win();
    EndMediaFoundation_Win();
}

uint64_t Pair(uint32_t high, uint32_t low) { return uint64_t(high) << 32 | low; }

// The native type's size, rate and aspect and the source's duration: every call must succeed.
bool ReadInfo(Reader *r, MOVIE_READER_INFO *info) {
    UINT64 size = 0, rate = 0, aspect = 0;
    if (r->reader->GetCurrentMediaType(kFirstVideoStream, &r->nativeType) != S_OK ||
        r->nativeType->GetUINT64(kMtFrameSize, &size) != S_OK || r->nativeType->GetUINT64(kMtFrameRate, &rate) != S_OK)
        return false;
    // A type without a pixel aspect (Wine's decoders give none) has square pixels.
    if (r->nativeType->GetUINT64(kMtPixelAspect, &aspect) != S_OK) aspect = Pair(1, 1);
    PROPVARIANT duration;
    PropVariantInit(&duration);
    if (r->reader->GetPresentationAttribute(kMediaSource, kPdDuration, &duration) != S_OK) return false;
    info->duration100ns = int64_t(duration.uhVal.QuadPart);
    PropVariantClear(&duration);
    info->width = uint32_t(size >> 32);
    info->height = uint32_t(size);
    info->rateNumerator = uint32_t(rate >> 32);
    info->rateDenominator = uint32_t(rate);
    info->aspectNumerator = uint32_t(aspect >> 32);
    info->aspectDenominator = uint32_t(aspect);
    return true;
}

// IYUV of the native size, rate and aspect; the attributes' own results are not needed (the
// stream's acceptance of the type is what counts).
bool SetOutputType(Reader *r, const MOVIE_READER_INFO &info) {
    if (FAILED(g_WinApi.MFCreateMediaType(&r->outputType)) || !r->outputType) return false;
    IMFMediaType *t = r->outputType;
    t->SetGUID(kMtMajorType, kMediaTypeVideo);
    t->SetGUID(kMtSubtype, kVideoFormatIyuv);
    t->SetUINT32(kMtDefaultStride, info.width);
    t->SetUINT64(kMtFrameRate, Pair(info.rateNumerator, info.rateDenominator));
    t->SetUINT64(kMtFrameSize, Pair(info.width, info.height));
    t->SetUINT32(kMtAllIndependent, 1);
    t->SetUINT64(kMtPixelAspect, Pair(info.aspectNumerator, info.aspectDenominator));
    if (r->reader->SetCurrentMediaType(kFirstVideoStream, nullptr, t) == S_OK) return true;
    // Wine's reader matches a type against its stream's own, which carry none of the optional
    // attributes: IYUV is asked for again by its major type and subtype only.
    IMFMediaType *plain = nullptr;
    if (FAILED(g_WinApi.MFCreateMediaType(&plain)) || !plain) return false;
    plain->SetGUID(kMtMajorType, kMediaTypeVideo);
    plain->SetGUID(kMtSubtype, kVideoFormatIyuv);
    const bool taken = r->reader->SetCurrentMediaType(kFirstVideoStream, nullptr, plain) == S_OK;
    plain->Release();
    return taken;
}

// The time stamp of the first audio stream's first sample as the source gives it (no decoder is
// set on the stream), or -1 when there is no audio stream or it gives no sample. The stream is
// selected for the read and left as it was found.
int64_t AudioStart(Reader *r) {
    BOOL selected = FALSE;
    if (FAILED(r->reader->GetStreamSelection(kFirstAudioStream, &selected))) return -1;
    if (!selected && FAILED(r->reader->SetStreamSelection(kFirstAudioStream, TRUE))) return -1;
    int64_t start = -1;
    for (int read = 0; read < kMaxAudioTicks; ++read) {
        DWORD index = 0, flags = 0;
        LONGLONG time = 0;
        IMFSample *sample = nullptr;
        if (FAILED(r->reader->ReadSample(kFirstAudioStream, 0, &index, &flags, &time, &sample))) break;
        if (sample) {
            sample->Release();
            start = time;
            break;
        }
        if (!(flags & MOVIE_READER_SAMPLE_STREAM_TICK)) break; // the end, or an error
    }
    if (!selected) r->reader->SetStreamSelection(kFirstAudioStream, FALSE);
    return start;
}

MOVIE_READER *Open(const char16_t *path, MOVIE_READER_INFO *info) {
    // The reader takes a URL: a relative name is made full against the current folder.
    wchar_t full[MAX_PATH * 4];
    const DWORD units = GetFullPathNameW(reinterpret_cast<const wchar_t *>(path), DWORD(sizeof full / sizeof *full),
                                         full, nullptr);
    if (units == 0 || units >= sizeof full / sizeof *full) return nullptr;
    Reader *r = new (std::nothrow) Reader{};
    if (!r) return nullptr;
    const bool ok = SUCCEEDED(OpenSourceReader(full, &r->reader)) && r->reader &&
                    ReadInfo(r, info) && SetOutputType(r, *info);
    if (ok) {
        info->audioStart100ns = AudioStart(r);
        return reinterpret_cast<MOVIE_READER *>(r);
    }
    CloseReader(reinterpret_cast<MOVIE_READER *>(r));
    return nullptr;
}

struct LockedSample {
    IMFSample *sample;
    IMFMediaBuffer *buffer;
};

int ReadSample(MOVIE_READER *handle, MOVIE_READER_SAMPLE *out) {
    Reader *r = reinterpret_cast<Reader *>(handle);
    *out = MOVIE_READER_SAMPLE{};
    DWORD index = 0, flags = 0;
    LONGLONG time = 0;
    IMFSample *sample = nullptr;
    if (FAILED(r->reader->ReadSample(kFirstVideoStream, 0, &index, &flags, &time, &sample))) return -1;
    out->flags = flags;
    out->time = time;
    if (!sample) return 0;
    IMFMediaBuffer *buffer = nullptr;
    BYTE *data = nullptr;
    DWORD length = 0;
    LockedSample *held = nullptr;
    if (SUCCEEDED(sample->GetBufferByIndex(0, &buffer)) && buffer && SUCCEEDED(buffer->Lock(&data, nullptr, &length))) {
        held = new (std::nothrow) LockedSample{sample, buffer};
        if (held) {
            out->data = data;
            out->bytes = length;
            out->handle = held;
            return 0;
        }
        buffer->Unlock();
    }
    if (buffer) buffer->Release();
    sample->Release();
    // A sample whose bytes cannot be reached fails the read.
    return -1;
}

int ReleaseSample(MOVIE_READER_SAMPLE *sample) {
    LockedSample *held = static_cast<LockedSample *>(sample->handle);
    *sample = MOVIE_READER_SAMPLE{};
    if (!held) return 0;
    const bool unlocked = SUCCEEDED(held->buffer->Unlock());
    held->buffer->Release();
    held->sample->Release();
    delete held;
    return unlocked ? 0 : -1;
}

int SetPosition(MOVIE_READER *handle, int64_t time100ns) {
    PROPVARIANT position;
    PropVariantInit(&position);
    position.vt = VT_I8;
    position.hVal.QuadPart = time100ns;
    return SUCCEEDED(reinterpret_cast<Reader *>(handle)->reader->SetCurrentPosition(GUID_NULL, position)) ? 0 : -1;
}

const MOVIE_READER_FUNCS kMovieReaderFuncs = {Start, Shutdown, Open, ReadSample, ReleaseSample, SetPosition, CloseReader};

} // namespace

const MOVIE_READER_FUNCS *g_MovieReader = &kMovieReaderFuncs;
