// The Windows output back ends (MdSoundOutput.h): WASAPI in shared mode with the layer's own mixer,
// tried first, and DirectSound, used for the rest of the run when WASAPI cannot start. Every COM
// object is made through g_WinApi.CoCreateInstance and the other system calls the start and the
// MIDI hooks need go through g_WinApi too, so the tests can put fakes in their place and make
// either back end fail.
//
//   MdSoundOutputPlatformWin.cpp  the choice, the end, the table, the MIDI hooks, the services
//   MdSoundDirectSoundWin.cpp  DirectSound: start, device report, end, the output-buffer operations
//   MdSoundWasapiWin.cpp       WASAPI: start, play thread, clock, device-change watch and restart
#pragma once

#include <atomic>
#include <cstdint>

#include "Windows/MdWinAPI.h"

#include <audioclient.h>
#include <dsound.h>
#include <mmdeviceapi.h>

#include "MdPlatform.h"
#include "MdSoundOutput.h"

enum { SOUND_OUTPUT_NONE = 0, SOUND_OUTPUT_WASAPI = 1, SOUND_OUTPUT_DIRECTSOUND = 2 };

// The back end's state.
struct SOUND_OUTPUT_WIN {
    // Non-zero while a back end runs: the IDirectSound device with DirectSound, 1 with WASAPI. It is
    // as wide as a pointer, so the device fits on 64 bits.
    uintptr_t soundOutputActive;
    int32_t kind;              // SOUND_OUTPUT_*: the back end of this start (kept while WASAPI is down)
    int32_t wasapiUnavailable; // the WASAPI start failed once: the next starts go to DirectSound
    IDirectSoundBuffer *primaryBuffer;
    IDirectSoundBuffer *silentBuffer;
    // MIDI through MCI (nothing in this system opens it, so these stay 0 and empty).
    int32_t midiPlaying;
    int32_t midiLoop;
    uint32_t midiDeviceId;
    int32_t midiTempFile;
    wchar_t midiTempPath[MAX_PATH];
    int32_t currentMusic; // -1: none
};

extern SOUND_OUTPUT_WIN g_SoundOutputWin;

namespace DeDor {

// Watches the default render device: a change of the console role's default sets the flag the
// main thread's restart takes. The system calls it on a thread of its own.
class MD_CMMNotificationClient : public IMMNotificationClient {
public:
    explicit MD_CMMNotificationClient(std::atomic<int32_t> *changed) : refCount(1), changed_(changed) {}
    virtual ~MD_CMMNotificationClient() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR id) override;
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }

    std::atomic<int32_t> refCount;

private:
    std::atomic<int32_t> *changed_;
};

} // namespace DeDor

// The WASAPI back end's objects, in order of creation.
struct WASAPI_OUTPUT {
    IMMDeviceEnumerator *deviceEnumerator;
    DeDor::MD_CMMNotificationClient *notificationClient; // registered with the enumerator
    IMMDevice *device;
    IAudioClient *audioClient;
    int64_t defaultPeriod, minimumPeriod, period; // 100-nanosecond units
    IAudioClock *audioClock;
    IAudioRenderClient *renderClient;
    uint32_t bufferFrames;
    PlatThread *playThread;
    std::atomic<int32_t> playThreadRun;
    std::atomic<int32_t> deviceChanged;
    // The output clock continues across restarts: frames mixed before this device's start.
    uint64_t clockBaseFrames;
};

extern WASAPI_OUTPUT g_Wasapi;

// ---- WASAPI (MdSoundWasapiWin.cpp) -----------------------------------------------------------------

// Opens the console role's default render device in shared mode with its mix format, hands the
// format to the own mixer and starts the play thread. 0; -1 after cleaning up, with
// wasapiUnavailable set and ownMixing cleared.
int StartWasapiOutput();
// Stops and joins the play thread and releases every WASAPI object.
void EndWasapiOutput();
// The main thread's service after the default device changed: ends WASAPI and starts it again on
// the new default device. The mix goes on where it was (the clock continues, a new rate rescales
// it). When no device can be started the output is unavailable (every sound operation refuses)
// until a later change starts one; nothing reaches for a device that does not exist. 0.
int RestartWasapiOutput();
// The output clock: frames played at the output rate since the sound system started.
int GetWasapiOutputClock(uint64_t *position, uint64_t *frequency);
// Milliseconds the play thread sleeps between its turns: half the period, at least 1.
int WasapiPlayInterval(int64_t period);

// ---- DirectSound (MdSoundDirectSoundWin.cpp) -------------------------------------------------------

// Creates the device, the primary and the silent buffer and logs the device report. 0 or -1.
int StartDirectSoundOutput();
void EndDirectSoundOutput();
// Fills the output-buffer operations of the table with DirectSound's.
void FillDirectSoundBufferFuncs(SOUND_OUTPUT_FUNCS *funcs);
// The primary buffer's format for the device's capabilities.
WAVEFORMATEX DirectSoundPrimaryFormat(const DSCAPS &caps);

// ---- The table (MdSoundOutputPlatformWin.cpp) ------------------------------------------------------

// The Windows back end's table, as InstallPlatformSoundOutput installs it.
SOUND_OUTPUT_FUNCS WindowsSoundOutputFuncs();
// The MIDI hooks.
int OnMidiNotify();
