// The capture back end (SoundCapture.h).
#include "SoundCapture.h"

#include "MdSoundMixer.h"
#include "MdSoundOutput.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace zvtools {

namespace {

// Not atomic, unlike the state below: the mix thread reads it without a lock, so it must not
// change while that thread runs.
SoundCaptureFormat g_format;
std::atomic<bool> g_running{false};
std::atomic<bool> g_threadRun{false};
std::atomic<uint64_t> g_frames{0};
std::thread g_thread;

int BytesPerSample() { return g_format.containerBits / 8; }

// Mixes `frames` frames into `out` (CaptureFrameBytes() x frames bytes), as the play thread of a
// device does: the first channel at the frame's start, the second one sample further.
void MixInto(uint8_t *out, int frames) {
    // Channels are interleaved: for 16-bit stereo the second starts 2 bytes in, and both advance
    // by the 4-byte frame. Mono passes null.
    uint8_t *right = g_format.channels > 1 ? out + BytesPerSample() : nullptr;
    MixOwnOutputBuffers(out, right, CaptureFrameBytes(), frames);
    g_frames += uint64_t(frames);
}

void MixThread() {
    std::vector<uint8_t> scratch(size_t(CaptureFrameBytes()) * size_t(g_format.threadFrames));
    while (g_threadRun.load()) {
        MixInto(scratch.data(), g_format.threadFrames);
        // A device's play thread sleeps between its turns; so the others get the own-mix lock.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

// Refuses a second start. The mixer's format and work buffer come first and the thread last, since
// MixThread mixes as soon as it runs; if either setup call fails, the back end stays stopped.
int Start() {
    if (g_running) return -1;
    SOUND_OUTPUT_FORMAT f{};
    const int align = CaptureFrameBytes();
    // Bytes a second are rate x frame bytes: 44,100 x 4 = 176,400 for 16-bit stereo.
    f.format = SOUND_WAVE_FORMAT{uint16_t(g_format.floatSamples ? 3 : 1), uint16_t(g_format.channels),
                                 uint32_t(g_format.rate), uint32_t(g_format.rate) * uint32_t(align), uint16_t(align),
                                 uint16_t(g_format.containerBits), 22};
    f.validBitsPerSample = uint16_t(g_format.validBits);
    if (SetOwnMixingOutput(&f, g_format.floatSamples) != 0) return -1;
    if (AllocOwnMixingBuffer(g_format.floatSamples, g_format.workFrames) != 0) return -1;
    g_frames = 0;
    g_running = true;
    if (g_format.mixThread) {
        g_threadRun = true;
        g_thread = std::thread(MixThread);
    }
    return 0;
}

// The thread is joined before g_running drops, so no mixing turn is under way once End returns.
// Without a thread it only clears the flag, and it reports success even when nothing was started.
int End() {
    if (g_thread.joinable()) {
        g_threadRun = false;
        g_thread.join();
    }
    g_running = false;
    return 0;
}

int Running() { return g_running ? 1 : 0; }

// Position over frequency is the time in seconds: 22,050 frames at 44,100 are half a second. When
// stopped it fails and leaves both outputs untouched.
int Clock(uint64_t *position, uint64_t *frequency) {
    if (!g_running) return -1;
    *position = g_frames;
    *frequency = uint64_t(g_format.rate);
    return 0;
}

} // namespace

void InstallSoundCapture(const SoundCaptureFormat &format) {
    // Copied before the functions are installed, because Start and Clock read it.
    g_format = format;
    SOUND_OUTPUT_FUNCS funcs{};
    funcs.StartSoundOutput = Start;
    funcs.EndSoundOutput = End;
    funcs.IsSoundOutputActive = Running;
    funcs.GetOutputClock = Clock;
    InstallSoundOutput(&funcs);
}

void RemoveSoundCapture() { InstallSoundOutput(nullptr); }

int CaptureFrameBytes() { return g_format.channels * (g_format.containerBits / 8); }

std::vector<uint8_t> CaptureSoundFrames(int frames) {
    // With the mix thread on, its turns would take frames from between the caller's, so the caller
    // gets none.
    if (!g_running || g_format.mixThread || frames <= 0) return {};
    std::vector<uint8_t> out(size_t(CaptureFrameBytes()) * size_t(frames));
    MixInto(out.data(), frames);
    return out;
}

uint64_t CapturedFrameCount() { return g_frames; }

} // namespace zvtools
