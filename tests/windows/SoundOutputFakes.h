// Fakes of the sound devices the Windows output back ends open: DirectSound with its buffers and
// WASAPI's enumerator, device, audio client, clock and render client. They are handed out by a
// stand-in for CoCreateInstance put into the Win32 function table; each call is written to a
// journal and any of them can be made to fail by its name.
#pragma once

#include "Windows/MdSoundOutputWin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace soundfakes {

// Each fake reads these values from the journal when it is called, so a test must change them
// before the back end makes the call that asks for them. The periods are in WASAPI's units of 100
// ns: 30000 is 3 ms. The 480 frames of the buffer are 10 ms at 48000 Hz, matching the default
// period.
struct DeviceSetup {
    int channels = 2;
    int rate = 48000;
    int bits = 32;
    bool floatSamples = true;
    int64_t defaultPeriod = 100000; // 10 ms
    int64_t minimumPeriod = 30000;
    uint32_t bufferFrames = 480;
    DWORD maxSecondaryRate = 100000;
    DWORD capsFlags = DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY16BIT;
};

// The state all fakes share, since the back end creates them itself and a test has no pointer to
// them. A test writes failing, failWith and device to steer the fakes, and reads the rest to see
// what the back end did.
struct Journal {
    std::vector<std::string> calls;
    std::set<std::string> failing;
    std::map<std::string, HRESULT> failWith; // the failure's code, E_FAIL when not named
    // Goes up in FakeUnknown's constructor and down in its destructor, so a value above the one a
    // test began with means a reference was not released.
    int live = 0;                            // fake objects alive
    DeviceSetup device;
    IMMNotificationClient *registered = nullptr;
    int activations = 0;
    // Guards render, released and rendered while the render client and the clock use them; the
    // list of calls is outside it.
    std::mutex renderMutex;
    std::vector<uint8_t> render;   // the device buffer handed out
    std::vector<uint8_t> released; // the last one given back
    uint32_t rendered = 0;         // frames given back in all
};

// Being a static inside an inline function, the journal is built at first use and is the same
// object in every source file that includes this header.
inline Journal &J() {
    static Journal j;
    return j;
}

// Records the call; the failure's code when the call is to fail, else S_OK.
inline HRESULT Step(const std::string &name) {
    Journal &j = J();
    // The call is recorded before the failure is looked up, so a call made to fail still appears
    // in the journal.
    j.calls.push_back(name);
    // The whole name has to match, arguments included: failing "SetVolume -600" leaves "SetVolume
    // 0" working. A code in failWith has no effect unless the name is in failing too, and the name
    // goes on failing until it is taken out.
    if (!j.failing.count(name)) return S_OK;
    auto code = j.failWith.find(name);
    return code == j.failWith.end() ? E_FAIL : code->second;
}

// Compares whole names: after a looping start, Called("Play") is false and Called("Play looping")
// is true.
inline bool Called(const std::string &name) {
    const auto &c = J().calls;
    return std::find(c.begin(), c.end(), name) != c.end();
}

// The IUnknown part of every fake COM object: it counts references, deletes the object at the last
// Release and keeps the journal's live count. QueryInterface refuses every interface, so the back
// end can reach an object only through the call that hands it out.
template <class I> class FakeUnknown : public I {
public:
    FakeUnknown() { ++J().live; }
    // Virtual because Release deletes through this base: without it the members of a derived fake,
    // such as a buffer's data, would not be destroyed.
    virtual ~FakeUnknown() { --J().live; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is copied first, since refs_ is gone once the object has deleted itself.
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

private:
    // Starts at one: that reference belongs to whoever receives the new object, so the creating
    // calls hand it out without an AddRef.
    ULONG refs_ = 1;
};

// ---- DirectSound ---------------------------------------------------------------------------------

class FakeBuffer : public FakeUnknown<IDirectSoundBuffer> {
public:
    explicit FakeBuffer(const DSBUFFERDESC *desc) : bytes_(desc->dwBufferBytes), flags_(desc->dwFlags) {
        // A description without a format, as DirectSound requires for a primary buffer, leaves
        // format_ all zero until SetFormat fills it.
        if (desc->lpwfxFormat) format_ = *desc->lpwfxFormat;
        // At least one byte is kept, so that Lock has real memory to point to even when the
        // description asks for a size of 0.
        data_.resize(bytes_ ? bytes_ : 1);
    }
    HRESULT STDMETHODCALLTYPE GetCaps(LPDSBCAPS) override { return S_OK; }
    // Both cursors stand at 0 whether or not the buffer plays, and SetCurrentPosition does not
    // move them.
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LPDWORD play, LPDWORD write) override {
        if (play) *play = 0;
        if (write) *write = 0;
        return Step("GetCurrentPosition");
    }
    HRESULT STDMETHODCALLTYPE GetFormat(LPWAVEFORMATEX, DWORD, LPDWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetVolume(LPLONG) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetPan(LPLONG) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetFrequency(LPDWORD f) override {
        *f = format_.nSamplesPerSec;
        return Step("GetFrequency");
    }
    // No time passes in the fake: once started, even a sound that does not loop is reported as
    // playing until Stop is called. The looping bit is not reported.
    HRESULT STDMETHODCALLTYPE GetStatus(LPDWORD status) override {
        *status = playing_ ? DSBSTATUS_PLAYING : 0;
        return Step("GetStatus");
    }
    HRESULT STDMETHODCALLTYPE Initialize(LPDIRECTSOUND, LPCDSBUFFERDESC) override { return S_OK; }
    // Gives one region and never wraps: in a buffer of 1000 bytes, a lock of 200 at offset 900
    // yields 100 bytes and an empty second part. The offset must lie within the buffer, because
    // the remaining size is an unsigned subtraction.
    HRESULT STDMETHODCALLTYPE Lock(DWORD offset, DWORD bytes, LPVOID *p1, LPDWORD n1, LPVOID *p2, LPDWORD n2,
                                   DWORD) override {
        const HRESULT hr = Step("Lock");
        if (FAILED(hr)) return hr;
        *p1 = data_.data() + offset;
        *n1 = std::min<DWORD>(bytes, DWORD(data_.size()) - offset);
        if (p2) *p2 = nullptr;
        if (n2) *n2 = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Play(DWORD, DWORD, DWORD flags) override {
        playing_ = true;
        looping_ = (flags & DSBPLAY_LOOPING) != 0;
        // The two ways of starting have separate names, so a test can check for, or fail, one
        // without the other.
        return Step(looping_ ? "Play looping" : "Play");
    }
    HRESULT STDMETHODCALLTYPE SetCurrentPosition(DWORD at) override {
        return Step("SetCurrentPosition " + std::to_string(at));
    }
    HRESULT STDMETHODCALLTYPE SetFormat(LPCWAVEFORMATEX f) override {
        format_ = *f;
        // The format becomes part of the name, for example "SetFormat 2ch 16bit 44100Hz", so a
        // test checks all three values with one string.
        return Step("SetFormat " + std::to_string(f->nChannels) + "ch " + std::to_string(f->wBitsPerSample) + "bit " +
                    std::to_string(f->nSamplesPerSec) + "Hz");
    }
    HRESULT STDMETHODCALLTYPE SetVolume(LONG v) override { return Step("SetVolume " + std::to_string(v)); }
    HRESULT STDMETHODCALLTYPE SetPan(LONG p) override { return Step("SetPan " + std::to_string(p)); }
    HRESULT STDMETHODCALLTYPE SetFrequency(DWORD f) override { return Step("SetFrequency " + std::to_string(f)); }
    HRESULT STDMETHODCALLTYPE Stop() override {
        playing_ = false;
        return Step("Stop");
    }
    HRESULT STDMETHODCALLTYPE Unlock(LPVOID, DWORD, LPVOID, DWORD) override { return Step("Unlock"); }
    HRESULT STDMETHODCALLTYPE Restore() override { return S_OK; }

    DWORD bytes_, flags_;
    WAVEFORMATEX format_{};
    std::vector<uint8_t> data_;
    bool playing_ = false, looping_ = false;
};

class FakeDirectSound : public FakeUnknown<IDirectSound> {
public:
    HRESULT STDMETHODCALLTYPE CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER *out, LPUNKNOWN) override {
        const bool primary = (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) != 0;
        // The flags are written in decimal: DSBCAPS_CTRLPAN with DSBCAPS_CTRLVOLUME (0x40 and
        // 0x80) gives "CreateBuffer flags 192".
        const HRESULT hr = Step(primary ? "CreatePrimary" : "CreateBuffer flags " + std::to_string(desc->dwFlags));
        if (FAILED(hr)) return hr;
        *out = new FakeBuffer(desc);
        return S_OK;
    }
    // Does not go through Step, so it leaves no entry in the journal and cannot be made to fail; a
    // test shapes the answer through the device setup.
    HRESULT STDMETHODCALLTYPE GetCaps(LPDSCAPS caps) override {
        caps->dwFlags = J().device.capsFlags;
        caps->dwMaxSecondarySampleRate = J().device.maxSecondaryRate;
        caps->dwMinSecondarySampleRate = 100;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER, LPDIRECTSOUNDBUFFER *) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND, DWORD level) override {
        return Step(level == DSSCL_PRIORITY ? "SetCooperativeLevel priority" : "SetCooperativeLevel other");
    }
    HRESULT STDMETHODCALLTYPE Compact() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetSpeakerConfig(LPDWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetSpeakerConfig(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Initialize(LPCGUID) override { return Step("InitializeDirectSound"); }
};

// ---- WASAPI --------------------------------------------------------------------------------------

// Counts the frames given back since the device it belongs to started.
class FakeClock : public FakeUnknown<IAudioClock> {
public:
    // The journal's count runs on when the back end opens another device, so the clock keeps the
    // count at its own creation and starts from 0.
    FakeClock() : start_(J().rendered) {}
    // Position divided by frequency gives seconds, and both carry the same factor of 4, which
    // cancels whatever the frame size is: 480 frames at 48000 Hz are 1920 / 192000 = 0.01 s.
    HRESULT STDMETHODCALLTYPE GetFrequency(UINT64 *f) override {
        *f = UINT64(J().device.rate) * 4; // bytes a second, as shared-mode clocks count
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPosition(UINT64 *position, UINT64 *) override {
        std::lock_guard<std::mutex> lock(J().renderMutex);
        *position = UINT64(J().rendered - start_) * 4;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCharacteristics(DWORD *) override { return S_OK; }

private:
    uint32_t start_;
};

class FakeRender : public FakeUnknown<IAudioRenderClient> {
public:
    explicit FakeRender(uint32_t align) : align_(align) {}
    // The device buffer is filled with 0xAB before it is handed out: what the back end leaves is seen.
    HRESULT STDMETHODCALLTYPE GetBuffer(UINT32 frames, BYTE **data) override {
        // The lock covers only this call, not the caller's writing into the buffer. The pointer
        // handed out holds until the next GetBuffer, which may reallocate the vector.
        std::lock_guard<std::mutex> lock(J().renderMutex);
        J().render.assign(size_t(frames) * align_, 0xAB);
        *data = J().render.data();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32 frames, DWORD) override {
        std::lock_guard<std::mutex> lock(J().renderMutex);
        // Keeps only the frames given back, which may be fewer than were asked for, and never
        // reads past the buffer: 480 frames of 8 bytes are 3840 bytes. The copy stays readable
        // after the next GetBuffer has overwritten render.
        J().released.assign(J().render.begin(), J().render.begin() + std::min(J().render.size(), size_t(frames) * align_));
        J().rendered += frames;
        return S_OK;
    }

private:
    uint32_t align_;
};

class FakeClient : public FakeUnknown<IAudioClient> {
public:
    // The format is not examined; only the share mode and the duration are recorded, in units of
    // 100 ns, so a shared 10 ms buffer reads "Initialize shared 100000".
    HRESULT STDMETHODCALLTYPE Initialize(AUDCLNT_SHAREMODE mode, DWORD, REFERENCE_TIME duration, REFERENCE_TIME,
                                         const WAVEFORMATEX *, LPCGUID) override {
        return Step(std::string(mode == AUDCLNT_SHAREMODE_SHARED ? "Initialize shared " : "Initialize exclusive ") +
                    std::to_string(duration));
    }
    // The size comes from the device setup alone; the duration passed to Initialize does not
    // change it.
    HRESULT STDMETHODCALLTYPE GetBufferSize(UINT32 *frames) override {
        *frames = J().device.bufferFrames;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetStreamLatency(REFERENCE_TIME *) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetCurrentPadding(UINT32 *padding) override {
        *padding = 0; // the device has played everything: the whole buffer is free each turn
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsFormatSupported(AUDCLNT_SHAREMODE, const WAVEFORMATEX *, WAVEFORMATEX **) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMixFormat(WAVEFORMATEX **out) override {
        const HRESULT hr = Step("GetMixFormat");
        if (FAILED(hr)) return hr;
        const DeviceSetup &d = J().device;
        // WASAPI's caller frees the mix format with CoTaskMemFree, so it has to come from the
        // matching allocator.
        auto *f = static_cast<WAVEFORMATEXTENSIBLE *>(CoTaskMemAlloc(sizeof(WAVEFORMATEXTENSIBLE)));
        std::memset(f, 0, sizeof *f);
        f->Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        f->Format.nChannels = WORD(d.channels);
        f->Format.nSamplesPerSec = DWORD(d.rate);
        f->Format.wBitsPerSample = WORD(d.bits);
        // With the default setup a frame is 2 * 32 / 8 = 8 bytes, which makes 384000 bytes a
        // second below.
        f->Format.nBlockAlign = WORD(d.channels * d.bits / 8);
        f->Format.nAvgBytesPerSec = f->Format.nSamplesPerSec * f->Format.nBlockAlign;
        // The number of bytes that WAVEFORMATEXTENSIBLE adds after the WAVEFORMATEX at its start.
        f->Format.cbSize = 22;
        // A 32-bit integer device reports 24 valid bits in its 32-bit container; for every other
        // setup the two numbers agree.
        f->Samples.wValidBitsPerSample = WORD(d.bits == 32 && !d.floatSamples ? 24 : d.bits);
        // Six channels get the six speaker bits of 5.1; any other count gets front left and front
        // right.
        f->dwChannelMask = d.channels == 6 ? 0x3F : 3;
        const GUID floatType = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
        const GUID pcmType = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
        f->SubFormat = d.floatSamples ? floatType : pcmType;
        *out = &f->Format;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDevicePeriod(REFERENCE_TIME *def, REFERENCE_TIME *min) override {
        *def = J().device.defaultPeriod;
        *min = J().device.minimumPeriod;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Start() override { return Step("Start"); }
    HRESULT STDMETHODCALLTYPE Stop() override { return Step("Stop"); }
    HRESULT STDMETHODCALLTYPE Reset() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE) override { return S_OK; }
    // Only the clock and the render client are offered. The result is null unless the call
    // succeeds, and each pointer is cast to its interface before it becomes a void pointer,
    // because the caller will use that address as the interface.
    HRESULT STDMETHODCALLTYPE GetService(REFIID iid, void **out) override {
        *out = nullptr;
        if (IsEqualIID(iid, __uuidof(IAudioClock))) {
            const HRESULT hr = Step("GetService clock");
            if (SUCCEEDED(hr)) *out = static_cast<IAudioClock *>(new FakeClock());
            return hr;
        }
        if (IsEqualIID(iid, __uuidof(IAudioRenderClient))) {
            const HRESULT hr = Step("GetService render");
            // The frame size is fixed here from the same setup GetMixFormat reads, so the setup
            // must not change between the two calls, or the buffer would not fit the format the
            // back end was told.
            if (SUCCEEDED(hr)) *out = static_cast<IAudioRenderClient *>(new FakeRender(uint32_t(J().device.channels * J().device.bits / 8)));
            return hr;
        }
        return E_NOINTERFACE;
    }
};

class FakeDevice : public FakeUnknown<IMMDevice> {
public:
    HRESULT STDMETHODCALLTYPE Activate(REFIID iid, DWORD, PROPVARIANT *, void **out) override {
        *out = nullptr;
        // Counted before the outcome is known, so failed attempts are included; a second
        // activation shows that the back end opened a device again.
        ++J().activations;
        const HRESULT hr = Step("Activate");
        if (FAILED(hr)) return hr;
        if (!IsEqualIID(iid, __uuidof(IAudioClient))) return E_NOINTERFACE;
        *out = static_cast<IAudioClient *>(new FakeClient());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD, IPropertyStore **store) override {
        *store = nullptr;
        return E_NOTIMPL; // the name is only logged; its failure is ignored
    }
    HRESULT STDMETHODCALLTYPE GetId(LPWSTR *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetState(DWORD *) override { return E_NOTIMPL; }
};

class FakeEnumerator : public FakeUnknown<IMMDeviceEnumerator> {
public:
    HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow, DWORD, IMMDeviceCollection **) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice **out) override {
        *out = nullptr;
        // Asking for anything but the console render endpoint still yields a device, but under
        // another name, so the journal shows the wrong request.
        const HRESULT hr = Step(flow == eRender && role == eConsole ? "GetDefaultAudioEndpoint" : "other endpoint");
        if (FAILED(hr)) return hr;
        *out = new FakeDevice();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR, IMMDevice **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RegisterEndpointNotificationCallback(IMMNotificationClient *client) override {
        // The journal keeps the client with a reference of its own, which lets a test call its
        // notifications as the system would.
        J().registered = client;
        client->AddRef();
        return Step("Register");
    }
    HRESULT STDMETHODCALLTYPE UnregisterEndpointNotificationCallback(IMMNotificationClient *client) override {
        // Only the client that is registered gives up a reference, so a second unregistration
        // releases nothing. The pointer is cleared first, because Release may destroy the client.
        if (J().registered == client) {
            J().registered = nullptr;
            client->Release();
        }
        return Step("Unregister");
    }
};

// Knows two classes, and any other is reported as not registered. Failing "CreateEnumerator"
// closes the way to WASAPI while DirectSound can still be created. The requested interface is not
// checked: the enumerator and IDirectSound are what the caller gets.
inline HRESULT WINAPI FakeCoCreateInstance(REFCLSID clsid, LPUNKNOWN, DWORD, REFIID, LPVOID *out) {
    *out = nullptr;
    if (IsEqualCLSID(clsid, __uuidof(MMDeviceEnumerator))) {
        const HRESULT hr = Step("CreateEnumerator");
        if (SUCCEEDED(hr)) *out = static_cast<IMMDeviceEnumerator *>(new FakeEnumerator());
        return hr;
    }
    if (IsEqualCLSID(clsid, CLSID_DirectSound)) {
        const HRESULT hr = Step("CreateDirectSound");
        if (SUCCEEDED(hr)) *out = static_cast<IDirectSound *>(new FakeDirectSound());
        return hr;
    }
    return REGDB_E_CLASSNOTREG;
}

// Puts the fake into the function table for the life of the object and makes the back ends start
// from nothing; gives the table and the back end's state back afterwards.
class FakeDevices {
public:
    FakeDevices() {
        // The table has to be filled before its entry is saved and replaced, so that the
        // destructor has the real function to put back.
        EnsureWinApiTable_Win();
        saved_ = g_WinApi.CoCreateInstance;
        g_WinApi.CoCreateInstance = FakeCoCreateInstance;
        Journal &j = J();
        // Failures and device settings are wiped here, so a test sets them after creating this
        // object. The live count is left alone: were it zeroed while older fakes exist, their
        // destructors would take it below zero.
        j.calls.clear();
        j.failing.clear();
        j.failWith.clear();
        j.device = DeviceSetup();
        j.activations = 0;
        j.rendered = 0;
        g_SoundOutputWin.wasapiUnavailable = 0;
    }
    // Puts back the table entry but closes nothing: fakes the back end still holds live on until
    // it releases them.
    ~FakeDevices() {
        g_WinApi.CoCreateInstance = saved_;
        g_SoundOutputWin.wasapiUnavailable = 0;
    }
    FakeDevices(const FakeDevices &) = delete;
    FakeDevices &operator=(const FakeDevices &) = delete;

private:
    decltype(g_WinApi.CoCreateInstance) saved_;
};

} // namespace soundfakes
