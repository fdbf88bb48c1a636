// The platform decoders' system services on Windows: the codec manager ("msacm32.dll", loaded by
// name) behind g_SoundAcm, and the Media Foundation source reader (from the layer's Win32 function
// table) behind g_SoundMediaReader.
#include "Windows/MdWinAPI.h"

#include <mmreg.h>
#include <msacm.h>

#include "MdSoundConvertPlatformInternal.h"
#include "Windows/MdMediaFoundationWin.h"

#include <cstring>

namespace {

// The loaded library and its entry points, all zero while nothing is loaded. The Acm functions
// below call through it without testing, so they may run only between a successful
// LoadAcmFunctions and FreeAcmFunctions.
struct AcmLibrary {
    HMODULE module;
    decltype(&::acmFormatSuggest) acmFormatSuggest;
    decltype(&::acmStreamOpen) acmStreamOpen;
    decltype(&::acmStreamClose) acmStreamClose;
    decltype(&::acmMetrics) acmMetrics;
    decltype(&::acmStreamPrepareHeader) acmStreamPrepareHeader;
    decltype(&::acmStreamConvert) acmStreamConvert;
    decltype(&::acmStreamUnprepareHeader) acmStreamUnprepareHeader;
    decltype(&::acmStreamSize) acmStreamSize;
};
AcmLibrary g_acm;

uint32_t AcmMaxFormatSize() {
    DWORD bytes = 0;
    // A failed query gives 0, which the caller has to tell from a real size.
    if (g_acm.acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &bytes) != MMSYSERR_NOERROR) return 0;
    return bytes;
}

int AcmSuggestPcm(const void *sourceFormat, SOUND_WAVE_FORMAT *pcm) {
    WAVEFORMATEX out{};
    out.wFormatTag = WAVE_FORMAT_PCM;
    // Only the format tag is binding (ACM_FORMATSUGGESTF_WFORMATTAG): the codec manager picks the
    // rate, channels and sample size that a codec can produce from the source. The cast drops
    // const only because the interface takes a plain pointer.
    const MMRESULT r = g_acm.acmFormatSuggest(nullptr, static_cast<WAVEFORMATEX *>(const_cast<void *>(sourceFormat)),
                                              &out, sizeof out, ACM_FORMATSUGGESTF_WFORMATTAG);
    if (r != MMSYSERR_NOERROR) return -1;
    static_assert(sizeof out == sizeof *pcm, "a WAVEFORMATEX is 18 bytes");
    // The two structs are copied as raw bytes, which the size assertion above guards against
    // running past either one.
    std::memcpy(pcm, &out, sizeof out);
    return 0;
}

SOUND_ACM_STREAM *AcmOpenStream(const void *sourceFormat, const SOUND_WAVE_FORMAT *pcm) {
    WAVEFORMATEX out;
    std::memcpy(&out, pcm, sizeof out);
    HACMSTREAM stream = nullptr;
    // With no driver named, the codec manager looks for one that can do the conversion. The
    // non-real-time flag also admits codecs that cannot keep up with playback.
    const MMRESULT r = g_acm.acmStreamOpen(&stream, nullptr,
                                           static_cast<WAVEFORMATEX *>(const_cast<void *>(sourceFormat)), &out,
                                           nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME);
    return r == MMSYSERR_NOERROR ? reinterpret_cast<SOUND_ACM_STREAM *>(stream) : nullptr;
}

void AcmCloseStream(SOUND_ACM_STREAM *stream) { g_acm.acmStreamClose(reinterpret_cast<HACMSTREAM>(stream), 0); }

// Converts one piece of the source with a header prepared for this call alone. The result is -1
// only when the header cannot be prepared; a conversion that fails returns 0 with `used` and
// `produced` both 0, so a caller must look at the counts to see whether it moved on.
int AcmConvert(SOUND_ACM_STREAM *stream, const uint8_t *source, uint32_t sourceBytes, uint8_t *dest,
               uint32_t destBytes, uint32_t *used, uint32_t *produced) {
    HACMSTREAM s = reinterpret_cast<HACMSTREAM>(stream);
    ACMSTREAMHEADER header{};
    header.cbStruct = sizeof header;
    header.pbSrc = const_cast<uint8_t *>(source);
    header.cbSrcLength = sourceBytes;
    header.pbDst = dest;
    header.cbDstLength = destBytes;
    if (g_acm.acmStreamPrepareHeader(s, &header, 0) != MMSYSERR_NOERROR) return -1;
    // Block alignment makes the codec take whole source blocks only, so `used` can be less than
    // `sourceBytes`; the bytes left over have to be offered again with the data that follows.
    const MMRESULT r = g_acm.acmStreamConvert(s, &header, ACM_STREAMCONVERTF_BLOCKALIGN);
    *used = r == MMSYSERR_NOERROR ? header.cbSrcLengthUsed : 0;
    *produced = r == MMSYSERR_NOERROR ? header.cbDstLengthUsed : 0;
    // The lengths are put back as prepared before the header is unprepared.
    header.cbSrcLength = sourceBytes;
    header.cbDstLength = destBytes;
    g_acm.acmStreamUnprepareHeader(s, &header, 0);
    return 0;
}

int AcmOutputSize(SOUND_ACM_STREAM *stream, uint32_t sourceBytes, uint32_t *outputBytes) {
    DWORD bytes = 0;
    // The flag says that the size passed in is the source's, so the answer is the room to provide
    // for the output.
    if (g_acm.acmStreamSize(reinterpret_cast<HACMSTREAM>(stream), sourceBytes, &bytes, ACM_STREAMSIZEF_SOURCE) !=
        MMSYSERR_NOERROR)
        return -1;
    *outputBytes = bytes;
    return 0;
}

// Filled by position, so the order has to follow the fields of SOUND_ACM_FUNCS.
const SOUND_ACM_FUNCS kAcmFuncs = {AcmMaxFormatSize, AcmSuggestPcm, AcmOpenStream, AcmCloseStream,
                                   AcmConvert,       AcmOutputSize};

// Looks up one entry point in the module loaded last; the slot is null when the library lacks it.
// The type of the slot gives the type of the function, so the name must match the slot.
template <class F> bool Take(F *slot, const char *name) {
    *slot = reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(g_acm.module, name)));
    return *slot != nullptr;
}

// ---- The media reader --------------------------------------------------------------------------

// The attributes and types asked for, by their published identifiers (no import library needed).
const GUID kMtMajorType = {0x48EBA18E, 0xF8C9, 0x4687, {0xBF, 0x11, 0x0A, 0x74, 0xC9, 0xF9, 0x6A, 0x8F}};
const GUID kMtSubtype = {0xF7E34C9A, 0x42E8, 0x4714, {0xB7, 0x4B, 0xCB, 0x29, 0xD7, 0x2C, 0x35, 0xE5}};
const GUID kMediaTypeAudio = {0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID kAudioFormatPcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID kPdDuration = {0x6C990D33, 0xBB8E, 0x477A, {0x85, 0x98, 0x0D, 0x5D, 0x96, 0xFC, 0xD8, 0x8A}};
const DWORD kFirstAudioStream = 0xFFFFFFFD; // MF_SOURCE_READER_FIRST_AUDIO_STREAM
const DWORD kMediaSource = 0xFFFFFFFF;      // MF_SOURCE_READER_MEDIASOURCE

// What a SOUND_MEDIA_READER handle really points to. Each pointer holds one reference, or is null
// when opening did not get that far; MediaCloseReader gives them back.
struct MediaReader {
    IMFSourceReader *reader;
    IMFMediaType *mediaType;   // the reader's current output type
    IMFMediaType *requestType; // the partial type asked for
};

int MediaStart() {
    EnsureWinApiTable_Win();
    const WIN_API_TABLE &w = g_WinApi;
    // Every entry the reader functions call is tested here once, and they then call through the
    // table untested. MFShutdown is not in the list because EndMediaFoundation_Win tests it
    // itself.
    if (!w.MfplatModule || !w.MfreadwriteModule || !w.MFStartup || !w.MFCreateSourceReaderFromByteStream ||
        !w.MFCreateMediaType || !w.MFCreateAttributes || !w.MFCreateAsyncResult || !w.MFInvokeCallback ||
        !w.MFCreateWaveFormatExFromMFMediaType)
        return -1;
    return StartMediaFoundation_Win(nullptr);
}

MD_HRESULT MediaCreateAttributes(MD_IUnknown **out) {
    return g_WinApi.MFCreateAttributes(reinterpret_cast<IMFAttributes **>(out), 0);
}

MD_HRESULT MediaCreateAsyncResult(MD_IUnknown *callback, MD_IUnknown *state, MD_IUnknown **out) {
    return g_WinApi.MFCreateAsyncResult(nullptr, reinterpret_cast<IMFAsyncCallback *>(callback),
                                        reinterpret_cast<IUnknown *>(state), reinterpret_cast<IMFAsyncResult **>(out));
}

MD_HRESULT MediaInvokeCallback(MD_IUnknown *result) {
    return g_WinApi.MFInvokeCallback(reinterpret_cast<IMFAsyncResult *>(result));
}

int WaveFormatOf(IMFMediaType *type, SOUND_WAVE_FORMAT *format) {
    WAVEFORMATEX *wave = nullptr;
    UINT32 bytes = 0;
    // The system allocates the structure and reports its size, extension included; it is freed
    // below with CoTaskMemFree.
    if (FAILED(g_WinApi.MFCreateWaveFormatExFromMFMediaType(type, &wave, &bytes, 0)) || !wave) return -1;
    *format = SOUND_WAVE_FORMAT{};
    // At most 18 bytes are kept: a 40-byte extensible format loses its extension, and a shorter
    // one leaves the remaining fields zero.
    std::memcpy(format, wave, bytes < sizeof *format ? bytes : sizeof *format);
    CoTaskMemFree(wave);
    return 0;
}

// Also the clean-up of a reader that was only partly opened, hence the test of each pointer. The
// handle itself must not be null.
void MediaCloseReader(SOUND_MEDIA_READER *handle) {
    MediaReader *r = reinterpret_cast<MediaReader *>(handle);
    if (r->reader) r->reader->Release();
    if (r->mediaType) r->mediaType->Release();
    if (r->requestType) r->requestType->Release();
    delete r;
}

SOUND_MEDIA_READER *MediaOpenReader(MD_IUnknown *byteStream, SOUND_WAVE_FORMAT *format) {
    MediaReader *r = new (std::nothrow) MediaReader{};
    if (!r) return nullptr;
    SOUND_MEDIA_READER *handle = reinterpret_cast<SOUND_MEDIA_READER *>(r);
    // `ok` carries the first failure through: each later step is skipped, and whatever was made
    // until then is released by MediaCloseReader at the end.
    bool ok = SUCCEEDED(g_WinApi.MFCreateSourceReaderFromByteStream(reinterpret_cast<IMFByteStream *>(byteStream),
                                                                    nullptr, &r->reader)) &&
              SUCCEEDED(g_WinApi.MFCreateMediaType(&r->requestType));
    // Only the major type and the PCM subtype are set, so the reader keeps the stream's own rate
    // and channels. The complete type it settled on is read back with GetCurrentMediaType, and
    // `format` is filled from that.
    ok = ok && SUCCEEDED(r->requestType->SetGUID(kMtMajorType, kMediaTypeAudio)) &&
         SUCCEEDED(r->requestType->SetGUID(kMtSubtype, kAudioFormatPcm)) &&
         SUCCEEDED(r->reader->SetCurrentMediaType(kFirstAudioStream, nullptr, r->requestType)) &&
         SUCCEEDED(r->reader->GetCurrentMediaType(kFirstAudioStream, &r->mediaType)) &&
         SUCCEEDED(r->reader->SetStreamSelection(kFirstAudioStream, TRUE)) && WaveFormatOf(r->mediaType, format) == 0;
    if (ok) return handle;
    MediaCloseReader(handle);
    return nullptr;
}

// Reads the next decoded piece of the first audio stream. A result of 0 does not promise data:
// `handle` is null when the reader returned no sample, as at the end of the stream, or when its
// buffer could not be had, while `flags` and `time` are set all the same. Only a failed read gives
// -1.
int MediaReadSample(SOUND_MEDIA_READER *handle, SOUND_MEDIA_SAMPLE *out) {
    MediaReader *r = reinterpret_cast<MediaReader *>(handle);
    *out = SOUND_MEDIA_SAMPLE{};
    DWORD index = 0, flags = 0;
    LONGLONG time = 0;
    IMFSample *sample = nullptr;
    if (FAILED(r->reader->ReadSample(kFirstAudioStream, 0, &index, &flags, &time, &sample))) return -1;
    out->flags = flags;
    out->time = time;
    if (!sample) return 0;
    IMFMediaBuffer *buffer = nullptr;
    const HRESULT hr = sample->ConvertToContiguousBuffer(&buffer);
    // The contiguous buffer has a reference of its own, so the sample can go before the data is
    // used.
    sample->Release();
    if (FAILED(hr) || !buffer) return 0;
    BYTE *data = nullptr;
    DWORD length = 0;
    if (FAILED(buffer->Lock(&data, nullptr, &length))) {
        buffer->Release();
        return 0;
    }
    // The buffer is handed over still locked: `data` stays valid until MediaReleaseSample, which
    // must be called for each sample with a handle.
    out->handle = buffer;
    out->data = data;
    out->bytes = length;
    return 0;
}

void MediaReleaseSample(SOUND_MEDIA_SAMPLE *sample) {
    if (!sample->handle) return;
    IMFMediaBuffer *buffer = static_cast<IMFMediaBuffer *>(sample->handle);
    // Unlocked before the reference is dropped, as the buffer may vanish with it. Clearing the
    // record afterwards makes a second release do nothing.
    buffer->Unlock();
    buffer->Release();
    *sample = SOUND_MEDIA_SAMPLE{};
}

int MediaCurrentFormat(SOUND_MEDIA_READER *handle, SOUND_WAVE_FORMAT *format) {
    MediaReader *r = reinterpret_cast<MediaReader *>(handle);
    IMFMediaType *type = nullptr;
    if (FAILED(r->reader->GetCurrentMediaType(kFirstAudioStream, &type))) return -1;
    // The old type is released only once the new one is in hand, so a failed query leaves the
    // reader's record as it was.
    if (r->mediaType) r->mediaType->Release();
    r->mediaType = type;
    return WaveFormatOf(type, format);
}

int MediaSetPosition(SOUND_MEDIA_READER *handle, int64_t time) {
    PROPVARIANT position;
    PropVariantInit(&position);
    // The null time format used below counts in 100-nanosecond units and expects a signed 64-bit
    // value: one second is 10000000.
    position.vt = VT_I8;
    position.hVal.QuadPart = time;
    const HRESULT hr = reinterpret_cast<MediaReader *>(handle)->reader->SetCurrentPosition(GUID_NULL, position);
    return SUCCEEDED(hr) ? 0 : -1;
}

int MediaDuration(SOUND_MEDIA_READER *handle, int64_t *duration) {
    PROPVARIANT value;
    PropVariantInit(&value);
    if (FAILED(reinterpret_cast<MediaReader *>(handle)->reader->GetPresentationAttribute(kMediaSource, kPdDuration,
                                                                                          &value)))
        return -1;
    // Signed and unsigned 64-bit values share the same storage in the variant, so one read serves
    // both. With any other type `duration` is left untouched and the result is -1.
    const bool ok = value.vt == VT_UI8 || value.vt == VT_I8;
    if (ok) *duration = int64_t(value.uhVal.QuadPart);
    PropVariantClear(&value);
    return ok ? 0 : -1;
}

// Filled by position, in the order of the fields of SOUND_MEDIA_READER_FUNCS.
const SOUND_MEDIA_READER_FUNCS kMediaReaderFuncs = {
    MediaStart,      MediaCreateAttributes, MediaCreateAsyncResult, MediaInvokeCallback, MediaOpenReader,
    MediaReadSample, MediaReleaseSample,    MediaCurrentFormat,     MediaSetPosition,    MediaDuration,
    MediaCloseReader,
};

// 0: started; -1: failed (not tried again); 1: not tried yet.
int g_mediaStart = 1;

} // namespace

// The first call decides, and later ones return its remembered result. `failedNow` is therefore
// true for one caller only, which lets a failure be reported once. The Win32 function table must
// be filled with a valid MFStartup beforehand, as it is called untested.
int StartMediaFoundation_Win(bool *failedNow) {
    if (failedNow) *failedNow = false;
    if (g_mediaStart == 1) {
        g_mediaStart = SUCCEEDED(g_WinApi.MFStartup(0x20070, 0)) ? 0 : -1;
        if (failedNow) *failedNow = g_mediaStart != 0;
    }
    return g_mediaStart;
}

void EndMediaFoundation_Win() {
    if (g_mediaStart == 0 && g_WinApi.MFShutdown) g_WinApi.MFShutdown();
    // Reset after a failed start as well, so the next start tries again.
    g_mediaStart = 1;
}

const SOUND_ACM_FUNCS *g_SoundAcm = nullptr;
// Set from the beginning, unlike g_SoundAcm: whether the reader can be used at all is found out by
// MediaStart.
const SOUND_MEDIA_READER_FUNCS *g_SoundMediaReader = &kMediaReaderFuncs;

int LoadAcmFunctions() {
    // A second call loads nothing more. After a failure the module is gone again, so the next call
    // makes a fresh attempt.
    if (g_acm.module) return g_SoundAcm ? 0 : -1;
    g_acm.module = LoadLibraryA("msacm32.dll");
    if (!g_acm.module) return -1;
    const bool all = Take(&g_acm.acmFormatSuggest, "acmFormatSuggest") &&
                     Take(&g_acm.acmStreamOpen, "acmStreamOpen") && Take(&g_acm.acmStreamClose, "acmStreamClose") &&
                     Take(&g_acm.acmMetrics, "acmMetrics") &&
                     Take(&g_acm.acmStreamPrepareHeader, "acmStreamPrepareHeader") &&
                     Take(&g_acm.acmStreamConvert, "acmStreamConvert") &&
                     Take(&g_acm.acmStreamUnprepareHeader, "acmStreamUnprepareHeader") &&
                     Take(&g_acm.acmStreamSize, "acmStreamSize");
    // One missing entry point refuses the whole library; freeing it also clears the slots already
    // filled, and g_SoundAcm stays null.
    if (!all) {
        FreeAcmFunctions();
        return -1;
    }
    g_SoundAcm = &kAcmFuncs;
    return 0;
}

int FreeAcmFunctions() {
    // The table is withdrawn before the library goes, and the slots are cleared after it so that
    // none points into unloaded code. Streams have to be closed before this, since AcmCloseStream
    // calls through those slots. Calling it with nothing loaded is allowed.
    g_SoundAcm = nullptr;
    if (g_acm.module) FreeLibrary(g_acm.module);
    g_acm = AcmLibrary{};
    return 0;
}
