// The WASAPI back end (MdSoundOutputWin.h): the default render device of the console role in shared
// mode, fed by the layer's own mixer from a play thread every half period.
#include "Windows/MdSoundOutputWin.h"

#include <cstring>

#include "MdLog.h"
#include "MdMemory.h"
#include "MdSoundMixer.h"
#include "MdSoundRecords.h"
#include "MdThread.h"

WASAPI_OUTPUT g_Wasapi;

namespace {

const PROPERTYKEY kDeviceFriendlyName = {
    {0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};
const GUID kSubtypeIeeeFloat = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
const HRESULT kBufferSizeNotAligned = HRESULT(0x88890019);
const int64_t kUnitsPerSecond = 10000000; // 100-nanosecond units

// Set while the restart runs: a failing start keeps watching for the next device change.
bool g_restarting = false;

template <typename T> void ReleaseCom(T *&object) {
    if (object) object->Release();
    object = nullptr;
}

// Guards the audio clock against its release by the restart while another thread reads it.
PlatMutex &ClockLock() {
    static PlatMutex lock;
    return lock;
}

void LogDeviceName(IMMDevice *device) {
    IPropertyStore *store = nullptr;
    if (FAILED(device->OpenPropertyStore(STGM_READ, &store)) || !store) return;
    PROPVARIANT name;
    std::memset(&name, 0, sizeof name);
    if (SUCCEEDED(store->GetValue(kDeviceFriendlyName, &name)) && name.vt == VT_LPWSTR && name.pwszVal)
        WriteLogFormatUtf16(u"デバイス名 : %s", reinterpret_cast<const char16_t *>(name.pwszVal));
    if (g_WinApi.PropVariantClear) g_WinApi.PropVariantClear(&name);
    store->Release();
}

// The 40 bytes of the mix format as the own mixer's output format (a plain WAVEFORMATEX has no
// valid bits: its container's bits count).
SOUND_OUTPUT_FORMAT OutputFormatOf(const WAVEFORMATEX *mix, int *floatOutput) {
    SOUND_OUTPUT_FORMAT f{};
    const bool extensible = mix->wFormatTag == WAVE_FORMAT_EXTENSIBLE && mix->cbSize >= 22;
    std::memcpy(&f, mix, extensible ? sizeof f : sizeof(WAVEFORMATEX));
    if (!extensible) f.validBitsPerSample = mix->wBitsPerSample;
    GUID subtype;
    std::memcpy(&subtype, f.subFormat, sizeof subtype);
    *floatOutput = extensible ? (IsEqualGUID(subtype, kSubtypeIeeeFloat) ? 1 : 0) : (mix->wFormatTag == 3 ? 1 : 0);
    return f;
}

void LogFormat(const SOUND_OUTPUT_FORMAT &f, int floatOutput) {
    WriteLogFormatUtf16(u"チャンネル数  　   : %d ch", int(f.format.channels));
    WriteLogFormatUtf16(u"量子化ビット深度   : %d bit", int(f.format.bitsPerSample));
    WriteLogFormatUtf16(u"有効ビット深度　   : %d bit", int(f.validBitsPerSample));
    WriteLogFormatUtf16(u"サンプリングレート : %d Hz", int(f.format.samplesPerSec));
    WriteLogFormatUtf16(floatOutput ? u"データ形式         : 浮動小数点型" : u"データ形式         : 整数型");
}

// Hands the device format to the own mixer. A restart on a device of another rate rescales the
// frames mixed so far, so every voice's clock start keeps its place; the device's clock then
// counts on from them.
int TakeMixFormat(const SOUND_OUTPUT_FORMAT &format, int floatOutput) {
    SOUND_SYSTEM_DATA &s = g_SoundSystem;
    LIB_CS_GUARD(&s.ownMixLock);
    const uint32_t oldRate = s.outputFormat.format.samplesPerSec, newRate = format.format.samplesPerSec;
    if (SetOwnMixingOutput(&format, floatOutput) != 0) return -1;
    if (oldRate != 0 && newRate != oldRate)
        s.mixedFrames = uint64_t(double(s.mixedFrames) * double(newRate) / double(oldRate));
    g_Wasapi.clockBaseFrames = s.mixedFrames;
    return 0;
}

void WasapiPlayThread(void *) {
    WASAPI_OUTPUT &w = g_Wasapi;
    const int interval = WasapiPlayInterval(w.period);
    const SOUND_OUTPUT_FORMAT &f = g_SoundSystem.outputFormat;
    const uint32_t align = f.format.blockAlign, channels = f.format.channels;
    const uint32_t sampleBytes = f.format.bitsPerSample / 8;
    while (w.playThreadRun.load() == 1) {
        SleepMilliseconds(interval);
        UINT32 padding = 0;
        w.audioClient->GetCurrentPadding(&padding);
        if (padding >= w.bufferFrames) continue;
        const UINT32 free = w.bufferFrames - padding;
        BYTE *data = nullptr;
        if (FAILED(w.renderClient->GetBuffer(free, &data)) || !data) continue;
        // The mixer writes the first two channels; the others of a 5.1 or 7.1 format stay silent.
        if (channels > 2) std::memset(data, 0, size_t(free) * align);
        MixOwnOutputBuffers(data, channels > 1 ? data + sampleBytes : nullptr, int(align), int(free));
        w.renderClient->ReleaseBuffer(free, 0);
    }
}

// Releases what the start made, in the order of the end; a failing restart keeps the watch.
void ReleaseWasapiObjects(bool keepWatch) {
    WASAPI_OUTPUT &w = g_Wasapi;
    ReleaseCom(w.renderClient);
    {
        PlatMutexGuard guard(ClockLock());
        ReleaseCom(w.audioClock);
    }
    ReleaseCom(w.audioClient);
    ReleaseCom(w.device);
    if (keepWatch) return;
    if (w.deviceEnumerator && w.notificationClient)
        w.deviceEnumerator->UnregisterEndpointNotificationCallback(w.notificationClient);
    ReleaseCom(w.deviceEnumerator);
    ReleaseCom(w.notificationClient);
}

// The clean-up of a failed start; `message` (NULL: logged already) names the failing step.
int FailStart(const char16_t *message, WAVEFORMATEX *mix) {
    if (mix && g_WinApi.CoTaskMemFree) g_WinApi.CoTaskMemFree(mix);
    ReleaseWasapiObjects(g_restarting);
    UnindentLog();
    if (message) WriteLogUtf16(message);
    g_SoundOutputWin.wasapiUnavailable = 1;
    g_SoundSystem.ownMixing = 0;
    return -1;
}

HRESULT Activate(IAudioClient **client) {
    return g_Wasapi.device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void **>(client));
}

// Initialize with the period in use; a period the device cannot align is replaced by the one of
// its buffer size, on a fresh audio client. Logs and returns the failure.
int InitializeClient(const WAVEFORMATEX *format) {
    WASAPI_OUTPUT &w = g_Wasapi;
    HRESULT hr = w.audioClient->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, w.period, 0, format, nullptr);
    if (hr == kBufferSizeNotAligned) {
        WriteLogFormatUtf16(u"オーディオクライアントの初期化が AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED "
                            u"エラーで失敗しました、遅延時間を調整します");
        UINT32 frames = 0;
        w.audioClient->GetBufferSize(&frames);
        w.bufferFrames = frames;
        WriteLogFormatUtf16(u"オーディオクライアントのバッファサンプル数 : %d sample", int(frames));
        const uint64_t rate = format->nSamplesPerSec ? format->nSamplesPerSec : 1;
        // frames < 2^32 and 10^7 < 2^24: the product fits in 64 bits.
        w.period = int64_t(uint64_t(kUnitsPerSecond) * frames / rate);
        WriteLogFormatUtf16(u"調整後の遅延時間   : %.1f μs ( %.3f ms )", double(w.period) / 10.0,
                            double(w.period) / 10000.0);
        ReleaseCom(w.audioClient);
        if (FAILED(Activate(&w.audioClient)) || !w.audioClient) {
            w.audioClient = nullptr;
            WriteLogUtf16(u"オーディオクライアントの再取得に失敗しました\n");
            return -1;
        }
        hr = w.audioClient->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, w.period, 0, format, nullptr);
    }
    if (FAILED(hr)) {
        WriteLogFormatUtf16(u"オーディオクライアントの初期化に失敗しました　エラーコード：%08x", unsigned(hr));
        return -1;
    }
    return 0;
}

} // namespace

namespace DeDor {

HRESULT STDMETHODCALLTYPE MD_CMMNotificationClient::QueryInterface(REFIID iid, void **out) {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IMMNotificationClient))) {
        AddRef();
        *out = static_cast<IMMNotificationClient *>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE MD_CMMNotificationClient::AddRef() { return ULONG(++refCount); }

ULONG STDMETHODCALLTYPE MD_CMMNotificationClient::Release() {
    const int32_t left = --refCount;
    if (left == 0) delete this;
    return ULONG(left);
}

HRESULT STDMETHODCALLTYPE MD_CMMNotificationClient::OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) {
    if (flow == eRender && role == eConsole) changed_->store(1);
    return S_OK;
}

} // namespace DeDor

int WasapiPlayInterval(int64_t period) {
    const int64_t half = period / 20000;
    return half < 1 ? 1 : int(half);
}

int StartWasapiOutput() {
    WASAPI_OUTPUT &w = g_Wasapi;
    g_SoundSystem.ownMixing = 1;
    WriteLogUtf16(u"WASAPI の初期化を行います\n");
    IndentLog();

    if (!w.deviceEnumerator) {
        if (!g_WinApi.CoCreateInstance ||
            FAILED(g_WinApi.CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                             __uuidof(IMMDeviceEnumerator),
                                             reinterpret_cast<void **>(&w.deviceEnumerator))) ||
            !w.deviceEnumerator) {
            w.deviceEnumerator = nullptr;
            return FailStart(u"IMMDeviceEnumerator の取得に失敗しました\n", nullptr);
        }
        w.notificationClient = new DeDor::MD_CMMNotificationClient(&w.deviceChanged);
        w.deviceEnumerator->RegisterEndpointNotificationCallback(w.notificationClient);
    }

    if (FAILED(w.deviceEnumerator->GetDefaultAudioEndpoint(eRender, eConsole, &w.device)) || !w.device) {
        w.device = nullptr;
        return FailStart(u"IMMDevice の取得に失敗しました\n", nullptr);
    }
    LogDeviceName(w.device);

    if (FAILED(Activate(&w.audioClient)) || !w.audioClient) {
        w.audioClient = nullptr;
        return FailStart(u"オーディオクライアントの取得に失敗しました\n", nullptr);
    }

    REFERENCE_TIME defaultPeriod = 0, minimumPeriod = 0;
    w.audioClient->GetDevicePeriod(&defaultPeriod, &minimumPeriod);
    w.defaultPeriod = defaultPeriod;
    w.minimumPeriod = minimumPeriod;
    WriteLogFormatUtf16(u"デフォルト遅延時間 : %.3f ms", double(w.defaultPeriod) / 10000.0);
    WriteLogFormatUtf16(u"最小遅延時間       : %.3f ms", double(w.minimumPeriod) / 10000.0);
    w.period = w.defaultPeriod;
    WriteLogFormatUtf16(u"遅延時間           : %.3f ms", double(w.period) / 10000.0);

    WAVEFORMATEX *mix = nullptr;
    if (FAILED(w.audioClient->GetMixFormat(&mix)) || !mix)
        return FailStart(u"WASAPI の共有モードのサウンドフォーマットの取得に失敗しました\n", nullptr);
    int floatOutput = 0;
    const SOUND_OUTPUT_FORMAT format = OutputFormatOf(mix, &floatOutput);
    LogFormat(format, floatOutput);
    if (InitializeClient(mix) != 0) return FailStart(nullptr, mix);

    if (FAILED(w.audioClient->GetService(__uuidof(IAudioClock), reinterpret_cast<void **>(&w.audioClock))) ||
        !w.audioClock) {
        w.audioClock = nullptr;
        return FailStart(u"オーディオクロックの取得に失敗しました\n", mix);
    }
    if (FAILED(w.audioClient->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void **>(&w.renderClient))) ||
        !w.renderClient) {
        w.renderClient = nullptr;
        return FailStart(u"オーディオレンダラーの取得に失敗しました\n", mix);
    }

    // Silence in the whole device buffer before the start: the device starts without a click.
    UINT32 frames = 0;
    w.audioClient->GetBufferSize(&frames);
    w.bufferFrames = frames;
    BYTE *data = nullptr;
    if (SUCCEEDED(w.renderClient->GetBuffer(frames, &data)) && data) {
        std::memset(data, 0, size_t(frames) * mix->nBlockAlign);
        w.renderClient->ReleaseBuffer(frames, 0);
    }

    if (TakeMixFormat(format, floatOutput) != 0 || AllocOwnMixingBuffer(floatOutput, int(w.bufferFrames)) != 0)
        return FailStart(u"自前ミキシング作業用バッファの確保に失敗しました\n", mix);

    w.playThreadRun.store(1);
    w.playThread = PlatThreadCreate(WasapiPlayThread, nullptr);
    if (!w.playThread) {
        w.playThreadRun.store(0);
        return FailStart(u"オーディオ再生用スレッドの作成に失敗しました\n", mix);
    }
    PlatThreadSetTimeCritical(w.playThread);

    if (g_WinApi.CoTaskMemFree) g_WinApi.CoTaskMemFree(mix);
    w.audioClient->Start();
    WriteLogFormatUtf16(u"動作モード         : 共有モード");
    UnindentLog();
    WriteLogUtf16(u"WASAPI の初期化は正常に終了しました\n");
    return 0;
}

namespace {

// Stops the play thread (waiting for it: it uses the objects) and releases the objects.
void StopDevice(bool keepWatch) {
    WASAPI_OUTPUT &w = g_Wasapi;
    if (w.playThread) {
        w.playThreadRun.store(0);
        PlatThreadJoin(w.playThread);
        w.playThread = nullptr;
    }
    if (w.audioClient) w.audioClient->Stop();
    ReleaseWasapiObjects(keepWatch);
}

} // namespace

void EndWasapiOutput() { StopDevice(false); }

int RestartWasapiOutput() {
    WASAPI_OUTPUT &w = g_Wasapi;
    SOUND_OUTPUT_WIN &o = g_SoundOutputWin;
    if (w.deviceChanged.exchange(0) == 0 || o.kind != SOUND_OUTPUT_WASAPI) return 0;
    // The watch stays while the old device goes, so a failing start can wait for the next change.
    StopDevice(true);
    g_restarting = true;
    const int started = StartWasapiOutput();
    g_restarting = false;
    if (started == 0) {
        o.soundOutputActive = 1;
        return 0;
    }
    // The buffers stay the own mixer's voices; nothing plays them until a device starts.
    g_SoundSystem.ownMixing = 1;
    o.soundOutputActive = 0;
    WriteLogUtf16(u"既定のデバイスで WASAPI を開始できません、サウンドの出力を止めます\n");
    return 0;
}

int GetWasapiOutputClock(uint64_t *position, uint64_t *frequency) {
    PlatMutexGuard guard(ClockLock());
    IAudioClock *clock = g_Wasapi.audioClock;
    const uint64_t rate = g_SoundSystem.outputFormat.format.samplesPerSec;
    UINT64 deviceFrequency = 0, devicePosition = 0;
    if (!clock || rate == 0 || FAILED(clock->GetFrequency(&deviceFrequency)) || deviceFrequency == 0 ||
        FAILED(clock->GetPosition(&devicePosition, nullptr)))
        return -1;
    // Position / frequency seconds in frames of the output rate, without overflowing.
    const uint64_t frames = devicePosition / deviceFrequency * rate + devicePosition % deviceFrequency * rate / deviceFrequency;
    if (position) *position = g_Wasapi.clockBaseFrames + frames;
    if (frequency) *frequency = rate;
    return 0;
}
