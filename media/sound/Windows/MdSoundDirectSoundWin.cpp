// The DirectSound back end (MdSoundOutputWin.h): every output buffer is a secondary buffer and
// DirectSound mixes.
#include "Windows/MdSoundOutputWin.h"

#include <cstring>
#include <initializer_list>

#include "MdLog.h"
#include "MdSoundBuffer.h"

namespace {

// Runs a DirectSound device and supplies the operations that drive one secondary buffer for each
// output buffer. StartDirectSoundOutput keeps the device in g_SoundOutputWin.soundOutputActive,
// where Device() finds it again, then makes the primary buffer and a looping silent one.
// FillDirectSoundBufferFuncs enters the operations in the layer's table; CreateBuffer stores its
// object in backEndObject, and the playing, locking and level operations answer -1 while that is
// null. EndDirectSoundOutput releases the primary and silent buffers before the device.
const DWORD kSecondaryFlags = DSBCAPS_STATIC | DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2 |
                              DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY;
// Without the frequency control a buffer made with these flags still plays, but SetFrequency on it
// fails and gives -1.
const DWORD kFallbackFlags = DSBCAPS_STATIC | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN;

// Valid only while DirectSound is the running back end: with WASAPI the same field holds 1, which
// is no pointer.
IDirectSound *Device() { return reinterpret_cast<IDirectSound *>(g_SoundOutputWin.soundOutputActive); }

IDirectSoundBuffer *BufferOf(const SOUND_OUTPUT_BUFFER *b) {
    return static_cast<IDirectSoundBuffer *>(b->backEndObject);
}

WAVEFORMATEX WaveFormatOf(const SOUND_WAVE_FORMAT &f) {
    WAVEFORMATEX w;
    w.wFormatTag = f.formatTag;
    w.nChannels = f.channels;
    w.nSamplesPerSec = f.samplesPerSec;
    w.nAvgBytesPerSec = f.avgBytesPerSec;
    w.nBlockAlign = f.blockAlign;
    w.wBitsPerSample = f.bitsPerSample;
    // No extra bytes follow the structure, so DirectSound reads nothing past it.
    w.cbSize = 0;
    return w;
}

// A secondary buffer with every control, or else with volume and pan only.
IDirectSoundBuffer *CreateSecondary(DWORD bytes, WAVEFORMATEX *format) {
    DSBUFFERDESC desc;
    // The reserved fields must be zero, and dwSize tells DirectSound which version of the
    // structure it gets.
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    desc.dwFlags = kSecondaryFlags;
    desc.dwBufferBytes = bytes;
    desc.lpwfxFormat = format;
    IDirectSoundBuffer *buffer = nullptr;
    // A success code with a null buffer counts as a failure too and leads to the second attempt.
    if (SUCCEEDED(Device()->CreateSoundBuffer(&desc, &buffer, nullptr)) && buffer) return buffer;
    desc.dwFlags = kFallbackFlags;
    buffer = nullptr;
    if (SUCCEEDED(Device()->CreateSoundBuffer(&desc, &buffer, nullptr)) && buffer) return buffer;
    return nullptr;
}

void ReleaseDevice() {
    if (Device()) Device()->Release();
    // With the field at zero Device() is null, so CreateBuffer refuses and a second release does
    // nothing.
    g_SoundOutputWin.soundOutputActive = 0;
}

int FailStart(const char16_t *message) {
    WriteLogUtf16(message);
    ReleaseDevice();
    return -1;
}

void MakeSilentBuffer() {
    // Mono 16-bit at 22050 Hz: 2 bytes a frame and 44100 bytes a second, so the 18000 bytes below
    // last about 0.41 seconds.
    WAVEFORMATEX format = {WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
    IDirectSoundBuffer *silent = CreateSecondary(18000, &format);
    if (!silent) {
        WriteLogFormatUtf16(u"無音バッファの作成に失敗しました");
        return;
    }
    void *part1 = nullptr, *part2 = nullptr;
    DWORD bytes1 = 0, bytes2 = 0;
    if (FAILED(silent->Lock(0, 18000, &part1, &bytes1, &part2, &bytes2, 0))) {
        WriteLogFormatUtf16(u"無音バッファのロックに失敗しました");
        silent->Release();
        return;
    }
    // Zero is silence for signed 16-bit samples; 8-bit PCM would need 128.
    if (part1) std::memset(part1, 0, bytes1);
    if (part2) std::memset(part2, 0, bytes2);
    silent->Unlock(part1, bytes1, part2, bytes2);
    // Looping keeps a buffer playing until the end, so the mixer does not stop and start between
    // sounds. A failure on the way here costs only this buffer, not the start of the output.
    silent->Play(0, 0, DSBPLAY_LOOPING);
    g_SoundOutputWin.silentBuffer = silent;
}

BOOL CALLBACK LogDevice(LPGUID, LPCWSTR description, LPCWSTR module, LPVOID) {
    WriteLogFormatUtf16(u"Module Name : %15s   Description : %s ", reinterpret_cast<const char16_t *>(module),
                        reinterpret_cast<const char16_t *>(description));
    // TRUE asks for the next device; FALSE would end the list after this one.
    return TRUE;
}

const char16_t *OkOrNo(DWORD flags, DWORD flag) { return (flags & flag) ? u"OK" : u"NO"; }

// The device report: the devices DirectSound lists and the capabilities of this one.
void LogDeviceReport() {
    DSCAPS caps;
    std::memset(&caps, 0, sizeof caps);
    caps.dwSize = sizeof caps;
    Device()->GetCaps(&caps);
    // Every way out below undoes this indent, or all later log lines would stay shifted.
    IndentLog();
    WriteLogUtf16(u"DirectSound デバイスを列挙します\n");
    HMODULE library = LoadLibraryW(L"DSound.DLL");
    if (!library) {
        WriteLogUtf16(u"DSOUND.DLL のロードに失敗しました\n");
        UnindentLog();
        return;
    }
    typedef HRESULT(WINAPI * ENUMERATE)(LPDSENUMCALLBACKW, LPVOID);
    const ENUMERATE enumerate = reinterpret_cast<ENUMERATE>(
        reinterpret_cast<void (*)()>(GetProcAddress(library, "DirectSoundEnumerateW")));
    if (!enumerate) {
        FreeLibrary(library);
        WriteLogUtf16(u"DirectSound デバイスの列挙用関数のポインタ取得に失敗しました\n");
        UnindentLog();
        return;
    }
    IndentLog();
    // The callback runs for each device before this call returns, so the library can be freed
    // afterwards.
    enumerate(LogDevice, nullptr);
    UnindentLog();
    // The rates are divided by 1000 and the memory by 1024: 200000 prints as 200.00KHz and 65536
    // bytes as 64.00KB.
    WriteLogFormatUtf16(u"最大サンプリングレート:%.2fKHz 最小サンプリングレート:%.2fKHz ",
                        double(caps.dwMaxSecondarySampleRate) / 1000.0, double(caps.dwMinSecondarySampleRate) / 1000.0);
    WriteLogFormatUtf16(u"総サウンドメモリ領域:%.2fKB 空きサウンドメモリ領域:%.2fKB ",
                        double(caps.dwTotalHwMemBytes) / 1024.0, double(caps.dwFreeHwMemBytes) / 1024.0);
    WriteLogUtf16(u"利用可能サンプリング精度\n");
    WriteLogFormatUtf16(u"  Primary    16bit = %s  8bit = %s ", OkOrNo(caps.dwFlags, DSCAPS_PRIMARY16BIT),
                        OkOrNo(caps.dwFlags, DSCAPS_PRIMARY8BIT));
    WriteLogFormatUtf16(u"  Secondary  16bit = %s  8bit = %s ", OkOrNo(caps.dwFlags, DSCAPS_SECONDARY16BIT),
                        OkOrNo(caps.dwFlags, DSCAPS_SECONDARY8BIT));
    WriteLogUtf16(u"利用可能チャンネル\n");
    WriteLogFormatUtf16(u"  Primary    MONO = %s   STEREO = %s ", OkOrNo(caps.dwFlags, DSCAPS_PRIMARYMONO),
                        OkOrNo(caps.dwFlags, DSCAPS_PRIMARYSTEREO));
    WriteLogFormatUtf16(u"  Secondary  MONO = %s   STEREO = %s ", OkOrNo(caps.dwFlags, DSCAPS_SECONDARYMONO),
                        OkOrNo(caps.dwFlags, DSCAPS_SECONDARYSTEREO));
    FreeLibrary(library);
    UnindentLog();
}

// ---- The output-buffer operations ----------------------------------------------------------------

int Ok(HRESULT hr) { return SUCCEEDED(hr) ? 0 : -1; }

// With a source its format and size are used, and `bytes` and `format` are ignored. The new buffer
// gets the same size, but no samples are copied here.
int CreateBuffer(SOUND_OUTPUT_BUFFER *b, uint32_t bytes, const SOUND_WAVE_FORMAT *format,
                 const SOUND_OUTPUT_BUFFER *source, int) {
    if (!Device() || (!source && !format)) return -1;
    const SOUND_WAVE_FORMAT &f = source ? source->format : *format;
    // The product is taken in 64 bits so that it cannot wrap: a length of 0x40000000 with 4-byte
    // blocks gives 2^32, which the next line refuses, where 32 bits would give 0. A usual case is
    // 22050 * 4 = 88200 bytes.
    const uint64_t length = source ? uint64_t(uint32_t(source->length)) * source->format.blockAlign : bytes;
    if (length == 0 || length > 0xFFFFFFFFu) return -1;
    WAVEFORMATEX w = WaveFormatOf(f);
    IDirectSoundBuffer *buffer = CreateSecondary(DWORD(length), &w);
    if (!buffer) return -1;
    b->backEndObject = buffer;
    return 0;
}

// Makes no DirectSound call; it only sets the fields the 3-D model works from, copied from the
// source or set to defaults. Without is3D they stay untouched.
int InitBuffer3D(SOUND_OUTPUT_BUFFER *b, const SOUND_OUTPUT_BUFFER *source, int is3D) {
    if (!is3D) return 0;
    if (source) {
        std::memcpy(b->cone3D, source->cone3D, sizeof b->cone3D);
        b->radius3D = source->radius3D;
        b->innerRadius3D = source->innerRadius3D;
    } else {
        const float cone[4] = {0, 0, 0, 1};
        std::memcpy(b->cone3D, cone, sizeof cone);
        b->radius3D = 14.0f;
        b->innerRadius3D = 2.0f;
    }
    return 0;
}

int HasBuffer(const SOUND_OUTPUT_BUFFER *b) { return b->backEndObject ? 1 : 0; }

// Has three answers, so a plain truth test would take the failure value -1 for playing.
int IsPlaying(SOUND_OUTPUT_BUFFER *b) {
    DWORD status = 0;
    if (!BufferOf(b) || FAILED(BufferOf(b)->GetStatus(&status))) return -1;
    return (status & DSBSTATUS_PLAYING) ? 1 : 0;
}

// DirectSound mixes by itself, so there is no turn to take here.
int Process(SOUND_OUTPUT_BUFFER *) { return -1; }

// Both positions are byte offsets into the buffer, and either pointer may be null. On failure
// neither is written.
int GetPosition(SOUND_OUTPUT_BUFFER *b, uint32_t *play, uint32_t *write) {
    DWORD p = 0, w = 0;
    if (!BufferOf(b) || FAILED(BufferOf(b)->GetCurrentPosition(&p, &w))) return -1;
    if (play) *play = p;
    if (write) *write = w;
    return 0;
}

int GetFrequency(SOUND_OUTPUT_BUFFER *b, uint32_t *hz) {
    DWORD f = 0;
    if (!BufferOf(b) || FAILED(BufferOf(b)->GetFrequency(&f))) return -1;
    if (hz) *hz = f;
    return 0;
}

// A range that runs past the end wraps to the start and comes back in two parts: 300 bytes at
// offset 900 of a 1000-byte buffer give 100 and then 200. Without a wrap the second part is null
// with 0 bytes. Both parts go back through Unlock.
int Lock(SOUND_OUTPUT_BUFFER *b, uint32_t offset, uint32_t bytes, void **part1, uint32_t *bytes1, void **part2,
         uint32_t *bytes2) {
    DWORD n1 = 0, n2 = 0;
    if (!BufferOf(b) || FAILED(BufferOf(b)->Lock(offset, bytes, part1, &n1, part2, &n2, 0))) return -1;
    *bytes1 = n1;
    *bytes2 = n2;
    return 0;
}

int Unlock(SOUND_OUTPUT_BUFFER *b, void *part1, uint32_t bytes1, void *part2, uint32_t bytes2) {
    return BufferOf(b) ? Ok(BufferOf(b)->Unlock(part1, bytes1, part2, bytes2)) : -1;
}

int Play(SOUND_OUTPUT_BUFFER *b, int loop) {
    // Playback goes on from the current position, so SetPosition has to come first to play from
    // elsewhere.
    return BufferOf(b) ? Ok(BufferOf(b)->Play(0, 0, loop ? DSBPLAY_LOOPING : 0)) : -1;
}

// Stopping leaves the position where it is; a later Play continues from there.
int Stop(SOUND_OUTPUT_BUFFER *b, int) { return BufferOf(b) ? Ok(BufferOf(b)->Stop()) : -1; }

int SetPosition(SOUND_OUTPUT_BUFFER *b, uint32_t bytes) {
    return BufferOf(b) ? Ok(BufferOf(b)->SetCurrentPosition(bytes)) : -1;
}

int SetFrequency(SOUND_OUTPUT_BUFFER *b, uint32_t hz) {
    return BufferOf(b) ? Ok(BufferOf(b)->SetFrequency(hz)) : -1;
}

int RefreshVolume(SOUND_OUTPUT_BUFFER *b) {
    IDirectSoundBuffer *buffer = BufferOf(b);
    if (!buffer) return -1;
    int32_t volume = 0, pan = 0;
    GetOutputBufferDeviceLevels(b, &volume, &pan);
    // More than two channels take the volume first, the others the pan first.
    const bool volumeFirst = b->format.channels > 2;
    // Both settings are tried even if the first fails; either failure makes the result -1.
    int result = 0;
    if (volumeFirst) result |= Ok(buffer->SetVolume(volume));
    result |= Ok(buffer->SetPan(pan));
    if (!volumeFirst) result |= Ok(buffer->SetVolume(volume));
    return result;
}

int Release(SOUND_OUTPUT_BUFFER *b) {
    if (BufferOf(b)) BufferOf(b)->Release();
    b->backEndObject = nullptr;
    return 0;
}

} // namespace

// Takes the best the flags offer, and the secondary maximum rate capped at 44100 Hz. Stereo with
// 16 bits gives blocks of 2 * 16 / 8 = 4 bytes and 44100 * 4 = 176400 bytes a second; with neither
// flag the format is mono 8-bit.
WAVEFORMATEX DirectSoundPrimaryFormat(const DSCAPS &caps) {
    WAVEFORMATEX f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = (caps.dwFlags & DSCAPS_PRIMARYSTEREO) ? 2 : 1;
    f.wBitsPerSample = (caps.dwFlags & DSCAPS_PRIMARY16BIT) ? 16 : 8;
    f.nSamplesPerSec = caps.dwMaxSecondarySampleRate < 44100 ? caps.dwMaxSecondarySampleRate : 44100;
    f.nBlockAlign = WORD(f.nChannels * f.wBitsPerSample / 8);
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    f.cbSize = 0;
    return f;
}

int StartDirectSoundOutput() {
    SOUND_OUTPUT_WIN &o = g_SoundOutputWin;
    WriteLogUtf16(u"DirectSound の初期化を行います\n");
    WriteLogUtf16(u"DirectSound インターフェースの取得を行います....  ");
    IDirectSound *device = nullptr;
    if (!g_WinApi.CoCreateInstance ||
        FAILED(g_WinApi.CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_ALL, IID_IDirectSound,
                                         reinterpret_cast<void **>(&device))) ||
        !device) {
        o.soundOutputActive = 0;
        WriteLogUtf16(u"DirectSoundインターフェースの取得に失敗しました\n");
        return -1;
    }
    // Stored before the next steps, because ReleaseDevice and CreateSecondary reach the device
    // through this field.
    o.soundOutputActive = reinterpret_cast<uintptr_t>(device);
    WriteLogUtf16(u"成功\n");
    WriteLogUtf16(u"引き続きインターフェースの初期化処理...  ");
    // A device made by CoCreateInstance must be initialized before its other methods work; null
    // selects the default device.
    const HRESULT hr = device->Initialize(nullptr);
    if (FAILED(hr)) {
        WriteLogUtf16(u"初期化に失敗しました\n");
        WriteLogFormatUtf16(u"エラーコード %x", unsigned(hr));
        ReleaseDevice();
        return -1;
    }
    WriteLogUtf16(u"成功\n");

    HWND desktop = g_WinApi.GetDesktopWindow ? g_WinApi.GetDesktopWindow() : nullptr;
    // The priority level is what permits SetFormat on the primary buffer below; at the normal
    // level that call is refused.
    if (FAILED(device->SetCooperativeLevel(desktop, DSSCL_PRIORITY)))
        return FailStart(u"DirectSoundの協調レベルの設定に失敗しました\n");

    DSBUFFERDESC primary;
    std::memset(&primary, 0, sizeof primary);
    primary.dwSize = sizeof primary;
    // A primary buffer must be described with no size and no format, which the cleared structure
    // provides.
    primary.dwFlags = DSBCAPS_PRIMARYBUFFER;
    if (FAILED(device->CreateSoundBuffer(&primary, &o.primaryBuffer, nullptr)) || !o.primaryBuffer) {
        o.primaryBuffer = nullptr;
        return FailStart(u"DirectSoundのプライマリサウンドバッファの作成に失敗しました\n");
    }

    DSCAPS caps;
    std::memset(&caps, 0, sizeof caps);
    caps.dwSize = sizeof caps;
    device->GetCaps(&caps);
    WAVEFORMATEX format = DirectSoundPrimaryFormat(caps);
    // A refusal is only logged: the primary buffer keeps the format it had and DirectSound
    // converts to it.
    if (FAILED(o.primaryBuffer->SetFormat(&format)))
        WriteLogUtf16(u"DirectSoundのプライマリサウンドバッファのフォーマット設定に失敗しました\n");

    MakeSilentBuffer();
    LogDeviceReport();
    return 0;
}

void EndDirectSoundOutput() {
    SOUND_OUTPUT_WIN &o = g_SoundOutputWin;
    // Null entries are skipped, so the silent buffer may be missing if its creation failed.
    for (IDirectSoundBuffer **b : {&o.primaryBuffer, &o.silentBuffer}) {
        if (!*b) continue;
        (*b)->Stop();
        (*b)->Release();
        *b = nullptr;
    }
    ReleaseDevice();
    WriteLogUtf16(u"DirectSound の終了処理は正常に終了しました\n");
}

// Sets the buffer operations only; the start, end, clock, 3-D refresh and MIDI entries are left to
// WindowsSoundOutputFuncs.
void FillDirectSoundBufferFuncs(SOUND_OUTPUT_FUNCS *f) {
    f->CreateBackEndBuffer = CreateBuffer;
    f->InitBackEndBuffer3D = InitBuffer3D;
    f->HasBackEndBuffer = HasBuffer;
    f->IsBackEndBufferPlaying = IsPlaying;
    f->ProcessBackEndBuffer = Process;
    f->GetBackEndBufferPosition = GetPosition;
    f->GetBackEndBufferFrequency = GetFrequency;
    f->LockBackEndBuffer = Lock;
    f->UnlockBackEndBuffer = Unlock;
    f->PlayBackEndBuffer = Play;
    f->StopBackEndBuffer = Stop;
    f->SetBackEndBufferPosition = SetPosition;
    f->SetBackEndBufferFrequency = SetFrequency;
    f->RefreshBackEndBufferVolume = RefreshVolume;
    f->ReleaseBackEndBuffer = Release;
}
