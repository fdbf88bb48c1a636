// The two Windows output back ends against each other, in the same run: the process's CPU time per
// second of 16 looping voices (16-bit stereo at 22,050, 44,100 and 48,000 Hz, mixed with their own
// volume and pan) played through WASAPI with the layer's own mixer, and the same voices through
// DirectSound, which mixes them itself. Run under wine64 with a sound device (scripts/wine-env.sh
// starts a private PulseAudio null sink); prints both and their ratio.
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "MdSoundHandle.h"
#include "MdSoundLoad.h"
#include "MdSoundPlay.h"
#include "MdSoundServices.h"
#include "MdSoundSystem.h"
#include "WaveWriter.h"
#include "Windows/MdSoundOutputWin.h"

namespace {

const int kVoices = 16;
const int kSeconds = 3;

decltype(g_WinApi.CoCreateInstance) g_realCoCreate = nullptr;
HRESULT WINAPI NoWasapi(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID *out) {
    if (IsEqualCLSID(clsid, __uuidof(MMDeviceEnumerator))) {
        *out = nullptr;
        return REGDB_E_CLASSNOTREG;
    }
    return g_realCoCreate(clsid, outer, context, iid, out);
}

double ProcessCpuSeconds() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const auto seconds = [](const FILETIME &t) {
        return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

std::vector<uint8_t> Voice(int index) {
    const int rates[] = {22050, 44100, 48000};
    const uint32_t rate = uint32_t(rates[index % 3]);
    std::vector<float> samples(size_t(rate) * 2);
    for (size_t i = 0; i < rate; ++i) {
        const double v = 0.05 * std::sin(2.0 * 3.14159265358979 * (220.0 + 30.0 * index) * double(i) / rate);
        samples[2 * i] = samples[2 * i + 1] = float(v);
    }
    zvtools::WaveFileSpec spec;
    spec.sampleRate = rate;
    return zvtools::BuildWaveFile(spec, zvtools::EncodeWaveSamples(samples, 1, 16));
}

// CPU seconds per second of playing, or a negative value when the back end did not start.
double Measure(int wantedKind) {
    if (InitSoundSystem() != 0 || g_SoundSystem.outputKind != wantedKind) {
        EndSoundSystem();
        return -1;
    }
    std::vector<std::vector<uint8_t>> images;
    for (int i = 0; i < kVoices; ++i) {
        images.push_back(Voice(i));
        const int h = LoadSoundHandleFromMemImage(images.back().data(), int64_t(images.back().size()), 1, -1);
        if (h < 0) break;
        SetSoundHandlePan((i - kVoices / 2) * 1000, h);
        SetSoundHandleVolume(9000, h);
        PlaySoundHandle(h, SOUND_PLAY_LOOP, 1);
    }
    Sleep(300); // the voices settle
    const double cpu0 = ProcessCpuSeconds();
    const DWORD t0 = GetTickCount();
    Sleep(kSeconds * 1000);
    const double cpu = ProcessCpuSeconds() - cpu0;
    const double wall = double(GetTickCount() - t0) / 1000.0;
    EndSoundSystem();
    return cpu / wall;
}

} // namespace

int main() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    EnsureWinApiTable_Win();
    InstallSoundServices();
    g_realCoCreate = g_WinApi.CoCreateInstance;
    const double wasapi = Measure(SOUND_OUTPUT_WASAPI);
    g_WinApi.CoCreateInstance = NoWasapi;
    g_SoundOutputWin.wasapiUnavailable = 0;
    const double directSound = Measure(SOUND_OUTPUT_DIRECTSOUND);
    g_WinApi.CoCreateInstance = g_realCoCreate;
    if (wasapi < 0 || directSound < 0) {
        std::printf("a back end did not start (WASAPI %s, DirectSound %s): no sound device?\n",
                    wasapi < 0 ? "no" : "yes", directSound < 0 ? "no" : "yes");
        return 1;
    }
    std::printf("16 voices, CPU seconds per second of playing:\n");
    std::printf("  WASAPI with the own mixer : %.4f\n", wasapi);
    std::printf("  DirectSound               : %.4f\n", directSound);
    std::printf("  ratio WASAPI / DirectSound: %.3f\n", directSound > 0 ? wasapi / directSound : 0.0);
    return 0;
}
