// Random sequences of sound-handle work while the own mixer runs on a second thread (the capture
// back end's mixing thread, as a device's play thread): memory and stream sounds of arbitrary
// formats, sizes and data made as a loader makes them, duplicated, locked and written, played,
// changed, stopped and deleted, all deleted at once, and the whole sound system ended and started
// again. Each input byte steers the next step.
//
// Checked: no error (ASan, UBSan); results within their ranges (play states, the pieces of a lock
// inside the wave data, positions within it); and after each input, with its handles deleted, the
// memory manager holds exactly the blocks it held before (no leak).
//
// The bytes: tools/lib/SoundMixSteps.h. Seeds: scripts/make-soundmix-seeds.sh (tools/soundmixseeds).
#include "MdLog.h"
#include "MdMemory.h"
#include "MdSoundBuffer.h"
#include "MdSoundHandle.h"
#include "MdSoundSystem.h"
#include "SoundCapture.h"
#include "SoundMixSteps.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

struct Steer {
    const uint8_t *data;
    size_t size, at = 0;
    bool Done() const { return at >= size; }
    uint32_t Byte() { return at < size ? data[at++] : 0; }
    uint32_t Word() {
        const uint32_t low = Byte();
        return low | Byte() << 8;
    }
    // A word times a factor below `factors` (the word first).
    uint32_t Product(uint32_t factors) {
        const uint32_t word = Word();
        return word * (Byte() % factors);
    }
};

bool g_started = false;

void EndAtExit() {
    if (g_started) EndSoundSystem();
    g_started = false;
}

void Start() {
    if (g_started) return;
    zvtools::SoundCaptureFormat format;
    format.mixThread = true;
    format.threadFrames = 64;
    format.workFrames = 32; // grows while it mixes
    zvtools::InstallSoundCapture(format);
    SetLogOutput(0); // the messages of refused steps would only fill a log file
    Check(InitSoundSystem() == 0);
    if (!g_started) std::atexit(EndAtExit);
    g_started = true;
}

SOUND_WAVE_FORMAT FormatFrom(Steer &s) {
    const uint16_t channels = uint16_t(s.Byte() % 4); // 0 is refused
    const uint16_t bits = zvtools::kSoundMixBits[s.Byte() % zvtools::kSoundMixBitsCount];
    const uint32_t rate = zvtools::kSoundMixRates[s.Byte() % zvtools::kSoundMixRatesCount];
    const uint16_t align = uint16_t(channels * (bits / 8));
    return SOUND_WAVE_FORMAT{1, channels, rate, rate * align, align, bits, 0};
}

// A memory sound as a loader makes it; -1 when refused.
int MakeMemorySound(Steer &s) {
    const SOUND_WAVE_FORMAT format = FormatFrom(s);
    const uint32_t bytes = s.Word() % 20000;
    const int buffers = int(s.Byte() % 12);
    const int flags = int(s.Byte());
    const int h = CreateSoundHandle(flags & 2 ? 1 : 0, flags & 1, 0);
    if (h < 0) return -1;
    SOUND_HANDLE_DATA *r = GetSoundHandleData(h, 0);
    r->waveFormat = format;
    r->dataSize = int32_t(bytes);
    r->data = LIB_ALLOC(bytes);
    for (uint32_t i = 0; i < bytes; ++i) static_cast<uint8_t *>(r->data)[i] = uint8_t(i * 131u + uint32_t(flags));
    r->dataRefCount = static_cast<int32_t *>(LIB_ALLOC(sizeof(int32_t)));
    *r->dataRefCount = 1;
    if (CreateSoundHandleBuffers(&format, bytes, SOUND_KIND_MEMORY, buffers, h, -1, 0) != 0) {
        DeleteTypedHandle(h);
        return -1;
    }
    return h;
}

int MakeStreamSound(Steer &s) {
    const SOUND_WAVE_FORMAT format = FormatFrom(s);
    const int h = CreateSoundHandle(0, 0, 0);
    if (h < 0) return -1;
    if (CreateSoundHandleBuffers(&format, s.Word() % 8000, SOUND_KIND_STREAM, 1, h, -1, 0) != 0) {
        DeleteTypedHandle(h);
        return -1;
    }
    return h;
}

// The bytes a valid buffer's wave data holds (own mixing).
uint32_t DataBytes(const SOUND_OUTPUT_BUFFER *b) { return b->memory ? b->memory->size : 0; }

void Lock(SOUND_OUTPUT_BUFFER *b, Steer &s) {
    const uint32_t offset = s.Product(3);
    const uint32_t size = s.Product(3);
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    if (LockOutputBuffer(b, offset, size, &p1, &n1, &p2, &n2) != 0) return;
    const uint8_t *data = b->memory->data, *end = data + DataBytes(b);
    Check(p1 && static_cast<uint8_t *>(p1) >= data && static_cast<uint8_t *>(p1) + n1 <= end);
    Check(!p2 || (p2 == data && data + n2 <= end));
    Check(n1 + n2 <= size);
    const int fill1 = int(s.Byte());
    std::memset(p1, fill1, n1);
    if (p2) {
        const int fill2 = int(s.Byte());
        std::memset(p2, fill2, n2);
    }
    UnlockOutputBuffer(b, p1, n1, p2, n2);
}

void Step(Steer &s, std::vector<int> &handles) {
    const uint32_t op = s.Byte() % zvtools::kMixStepCount;
    const int h = handles.empty() ? -1 : handles[s.Byte() % handles.size()];
    SOUND_HANDLE_DATA *r = h >= 0 ? GetSoundHandleData(h, 0) : nullptr;
    SOUND_OUTPUT_BUFFER *b = r ? &r->buffers[s.Byte() % MAX_SOUND_BUFFER_NUM] : nullptr;
    switch (op) {
    case zvtools::kMixMakeMemory:
    case zvtools::kMixMakeStream: {
        const int made = op == zvtools::kMixMakeMemory ? MakeMemorySound(s) : MakeStreamSound(s);
        if (made >= 0) handles.push_back(made);
        break;
    }
    case zvtools::kMixDuplicate: {
        const int copy = DuplicateSoundHandle(h, int(s.Byte() % 16));
        if (copy >= 0) handles.push_back(copy);
        break;
    }
    case zvtools::kMixLock:
        if (b) Lock(b, s);
        break;
    case zvtools::kMixPlay:
        if (b) PlayOutputBuffer(b, int(s.Byte() & 1));
        break;
    case zvtools::kMixStopHandle: StopSoundHandle(h, int(s.Byte() % 3)); break;
    case zvtools::kMixStopBuffer:
        if (b) StopOutputBuffer(b, 0);
        break;
    case zvtools::kMixVolume:
        if (b) {
            const int channel = int(s.Byte() % 9);
            SetOutputBufferVolume(b, channel, int32_t(int16_t(s.Word())) * 2);
        }
        break;
    case zvtools::kMixPan:
        if (b) SetOutputBufferPan(b, int32_t(int16_t(s.Word())));
        break;
    case zvtools::kMixFrequency:
        if (b) SetOutputBufferFrequency(b, int32_t(s.Product(5)) - 1000);
        break;
    case zvtools::kMixPosition:
        if (b) {
            SetOutputBufferPosition(b, s.Product(3));
            uint32_t play = 0, write = 0;
            if (GetOutputBufferPosition(b, &play, &write) == 0) {
                const uint32_t end = uint32_t(b->length) * b->format.blockAlign;
                Check(play <= end && write <= end);
            }
        }
        break;
    case zvtools::kMixDelete: DeleteTypedHandle(h); break;
    case zvtools::kMixDeleteAll: DeleteAllSoundHandles(); break;
    case zvtools::kMixAsk: {
        const int playing = IsSoundHandlePlaying(h);
        Check(playing >= -1 && playing <= 1);
        if (b) {
            const int buffer = IsOutputBufferPlaying(b);
            Check(buffer >= -1 && buffer <= 1);
        }
        break;
    }
    case zvtools::kMix3D:
        if (b) {
            const float x = float(int8_t(s.Byte()));
            const float v[3] = {x, float(int8_t(s.Byte())), 0.0f};
            SetOutputBuffer3DPosition(b, v);
            SetOutputBuffer3DRadius(b, float(s.Byte()));
            RefreshOutputBufferVolume(b);
        }
        break;
    case zvtools::kMixRestart:
        if (s.Byte() == zvtools::kMixRestartByte) { // the whole sound system ends and starts again
            EndSoundSystem();
            g_started = false;
            handles.clear();
            Start();
        }
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Start();
    const int before = GetLibAllocCount();
    Steer s{data, size};
    std::vector<int> handles;
    for (int steps = 0; steps < 300 && !s.Done(); ++steps) Step(s, handles);
    for (int h : handles) DeleteTypedHandle(h);
    Check(GetLibAllocCount() == before);
    return 0;
}
