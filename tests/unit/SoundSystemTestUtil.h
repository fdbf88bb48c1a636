// Helpers of the sound system tests: a fixture that starts the sound system on the capture back end
// (tools/lib/SoundCapture.h) and checks that its end gives back every allocation, memory sounds
// made the way a loader makes them, and the captured frames read back as numbers.
#pragma once

#include "MdMemory.h"
#include "MdSoundBuffer.h"
#include "MdSoundHandle.h"
#include "MdSoundOutput.h"
#include "MdSoundSystem.h"
#include "SoundCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace soundtest {

inline SOUND_WAVE_FORMAT PcmFormat(int channels, int bits, int rate) {
    const uint16_t align = uint16_t(channels * (bits / 8));
    return SOUND_WAVE_FORMAT{1, uint16_t(channels), uint32_t(rate), uint32_t(rate) * align, align, uint16_t(bits), 0};
}

// Little-endian PCM bytes of 16-bit-range values in `bits` bits (8: value / 257 + 128 rounded
// down; 24: the value in the upper two bytes, the low byte `low24`).
inline std::vector<uint8_t> EncodePcm(const std::vector<int32_t> &values, int bits, uint8_t low24 = 0) {
    std::vector<uint8_t> out;
    for (int32_t v : values) {
        if (bits == 8) {
            out.push_back(uint8_t((v + 32768) / 257));
        } else if (bits == 16) {
            out.push_back(uint8_t(v));
            out.push_back(uint8_t(uint32_t(v) >> 8));
        } else {
            out.push_back(low24);
            out.push_back(uint8_t(v));
            out.push_back(uint8_t(uint32_t(v) >> 8));
        }
    }
    return out;
}

// A memory sound as a loader makes it: the handle, its wave data with a share count, `buffers`
// output buffers, the data copied into each. -1 on failure.
inline int MakeMemorySound(const SOUND_WAVE_FORMAT &format, const std::vector<uint8_t> &pcm, int buffers = 1,
                           int keepOnDeleteAll = 0, int is3D = 0) {
    const int h = CreateSoundHandle(is3D, keepOnDeleteAll, 0);
    if (h < 0) return -1;
    SOUND_HANDLE_DATA *r = GetSoundHandleData(h, 0);
    r->waveFormat = format;
    r->dataSize = int32_t(pcm.size());
    r->data = LIB_ALLOC(pcm.size());
    if (!pcm.empty()) std::memcpy(r->data, pcm.data(), pcm.size());
    r->dataRefCount = static_cast<int32_t *>(LIB_ALLOC(sizeof(int32_t)));
    *r->dataRefCount = 1;
    if (CreateSoundHandleBuffers(&format, uint32_t(pcm.size()), SOUND_KIND_MEMORY, buffers, h, -1, 0) != 0) {
        DeleteTypedHandle(h);
        return -1;
    }
    r->frequency = int32_t(format.samplesPerSec);
    for (int i = 0; i < r->bufferCount; ++i) {
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t n1 = 0, n2 = 0;
        if (LockOutputBuffer(&r->buffers[i], 0, uint32_t(pcm.size()), &p1, &n1, &p2, &n2) != 0) {
            DeleteTypedHandle(h);
            return -1;
        }
        std::memcpy(p1, pcm.data(), n1);
        UnlockOutputBuffer(&r->buffers[i], p1, n1, p2, n2);
    }
    return h;
}

inline SOUND_OUTPUT_BUFFER *BufferOf(int handle, int index = 0) {
    SOUND_HANDLE_DATA *r = GetSoundHandleData(handle, 0);
    return r ? &r->buffers[index] : nullptr;
}

// The captured frames as numbers, channel by channel in each frame: integer samples as the signed
// value of their container (a 24-bit container sign-extended), float samples as they are.
inline std::vector<double> DecodeCapture(const std::vector<uint8_t> &bytes, const zvtools::SoundCaptureFormat &f) {
    std::vector<double> out;
    const int width = f.containerBits / 8;
    for (size_t at = 0; at + size_t(width) <= bytes.size(); at += size_t(width)) {
        const uint8_t *p = &bytes[at];
        if (f.floatSamples) {
            float v;
            std::memcpy(&v, p, 4);
            out.push_back(v);
        } else if (width == 2) {
            out.push_back(int16_t(uint16_t(p[0] | p[1] << 8)));
        } else if (width == 3) {
            const int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
            out.push_back(v);
        } else {
            int32_t v;
            std::memcpy(&v, p, 4);
            out.push_back(v);
        }
    }
    return out;
}

// A back end that mixes nothing itself and records what the front end asks of it: each output
// buffer gets a device buffer of bytes in memory. Operations named in `failing` fail.
struct RecordingBackEnd {
    struct Device {
        std::vector<uint8_t> bytes;
        bool playing = false, loop = false;
        uint32_t position = 0, frequency = 0;
    };
    static inline std::vector<std::string> calls;
    static inline std::set<std::string> failing;
    static inline std::function<void(SOUND_OUTPUT_BUFFER *)> onRelease;
    static inline bool running = false;

    static int Result(const char *name) {
        calls.push_back(name);
        return failing.count(name) ? -1 : 0;
    }
    static Device *Of(SOUND_OUTPUT_BUFFER *b) { return static_cast<Device *>(b->backEndObject); }

    static void Install() {
        calls.clear();
        failing.clear();
        onRelease = nullptr;
        SOUND_OUTPUT_FUNCS f{};
        f.StartSoundOutput = [] { running = true; return Result("Start"); };
        f.EndSoundOutput = [] { running = false; return Result("End"); };
        f.IsSoundOutputActive = [] { return running ? 1 : 0; };
        f.CreateBackEndBuffer = [](SOUND_OUTPUT_BUFFER *b, uint32_t bytes, const SOUND_WAVE_FORMAT *,
                                   const SOUND_OUTPUT_BUFFER *source, int) {
            if (Result("Create") < 0) return -1;
            Device *d = new Device;
            if (source) d->bytes = Of(const_cast<SOUND_OUTPUT_BUFFER *>(source))->bytes;
            else d->bytes.assign(bytes, 0);
            b->backEndObject = d;
            return 0;
        };
        f.InitBackEndBuffer3D = [](SOUND_OUTPUT_BUFFER *, const SOUND_OUTPUT_BUFFER *, int) { return Result("Init3D"); };
        f.IsBackEndBufferPlaying = [](SOUND_OUTPUT_BUFFER *b) {
            return Result("IsPlaying") < 0 || !Of(b) ? -1 : (Of(b)->playing ? 1 : 0);
        };
        f.GetBackEndBufferPosition = [](SOUND_OUTPUT_BUFFER *b, uint32_t *play, uint32_t *write) {
            *play = *write = Of(b)->position;
            return Result("GetPosition");
        };
        f.GetBackEndBufferFrequency = [](SOUND_OUTPUT_BUFFER *b, uint32_t *hz) {
            *hz = Of(b)->frequency;
            return Result("GetFrequency");
        };
        f.LockBackEndBuffer = [](SOUND_OUTPUT_BUFFER *b, uint32_t offset, uint32_t bytes, void **p1, uint32_t *n1,
                                 void **p2, uint32_t *n2) {
            if (Result("Lock") < 0) return -1;
            std::vector<uint8_t> &v = Of(b)->bytes;
            *p1 = v.data() + offset;
            *n1 = bytes < v.size() - offset ? bytes : uint32_t(v.size() - offset);
            *p2 = *n1 < bytes ? v.data() : nullptr;
            *n2 = bytes - *n1;
            return 0;
        };
        f.UnlockBackEndBuffer = [](SOUND_OUTPUT_BUFFER *, void *, uint32_t, void *, uint32_t) { return Result("Unlock"); };
        f.PlayBackEndBuffer = [](SOUND_OUTPUT_BUFFER *b, int loop) {
            if (Result("Play") < 0) return -1;
            Of(b)->playing = true;
            Of(b)->loop = loop != 0;
            return 0;
        };
        f.StopBackEndBuffer = [](SOUND_OUTPUT_BUFFER *b, int) {
            if (Result("Stop") < 0) return -1;
            Of(b)->playing = false;
            return 0;
        };
        f.SetBackEndBufferPosition = [](SOUND_OUTPUT_BUFFER *b, uint32_t bytes) {
            if (Result("SetPosition") < 0) return -1;
            Of(b)->position = bytes;
            return 0;
        };
        f.SetBackEndBufferFrequency = [](SOUND_OUTPUT_BUFFER *b, uint32_t hz) {
            if (Result("SetFrequency") < 0) return -1;
            Of(b)->frequency = hz;
            return 0;
        };
        f.RefreshBackEndBufferVolume = [](SOUND_OUTPUT_BUFFER *) { return Result("Volume"); };
        f.RefreshBackEndBuffer3D = [](SOUND_OUTPUT_BUFFER *, int) { return Result("Refresh3D"); };
        f.SetBackEndBuffer3DPosition = [](SOUND_OUTPUT_BUFFER *, const float *) { return Result("Position3D"); };
        f.SetBackEndBuffer3DRadius = [](SOUND_OUTPUT_BUFFER *, float) { return Result("Radius3D"); };
        f.SetBackEndBuffer3DVelocity = [](SOUND_OUTPUT_BUFFER *, const float *) { return Result("Velocity3D"); };
        f.ReleaseBackEndBuffer = [](SOUND_OUTPUT_BUFFER *b) {
            calls.push_back("Release");
            if (onRelease) onRelease(b);
            delete Of(b);
            b->backEndObject = nullptr;
            return 0;
        };
        InstallSoundOutput(&f);
    }
    // The calls since the last look, and forgets them.
    static std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
};

// Starts the sound system on the capture back end for one test and ends it afterwards, checking
// that the end gives back every block the sound system took.
class SoundSystemTest : public testing::Test {
protected:
    void StartSound(const zvtools::SoundCaptureFormat &format = zvtools::SoundCaptureFormat()) {
        format_ = format;
        allocations_ = GetLibAllocCount();
        zvtools::InstallSoundCapture(format);
        ASSERT_EQ(InitSoundSystem(), 0);
        started_ = true;
    }
    // The same on the recording back end (no own mixing).
    void StartRecording() {
        allocations_ = GetLibAllocCount();
        RecordingBackEnd::Install();
        ASSERT_EQ(InitSoundSystem(), 0);
        started_ = true;
    }
    void EndSound() {
        if (!started_) return;
        started_ = false;
        EXPECT_EQ(EndSoundSystem(), 0);
        InstallSoundOutput(nullptr);
        EXPECT_EQ(GetLibAllocCount(), allocations_) << "the sound system's end gave back every block";
    }
    void TearDown() override { EndSound(); }

    std::vector<double> Capture(int frames) { return DecodeCapture(zvtools::CaptureSoundFrames(frames), format_); }

    zvtools::SoundCaptureFormat format_;

private:
    int allocations_ = 0;
    bool started_ = false;
};

} // namespace soundtest
