// The own mixer (MdSoundMixer.h). Each combination of accumulator, scaling, interpolation, sample
// width and mono or stereo source has its own inner loop (templates below), so no per-sample
// branch on the format is taken; the limiter and each device format have their own pass.
#include "MdSoundMixer.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "MdLog.h"
#include "MdMemory.h"
#include "MdSoundRecords.h"

namespace {

// Accumulators: integer without scaling, integer with scaling, float.
enum MixKind { kMixPlain = 0, kMixScaled = 1, kMixFloat = 2 };

// With integer mixing each voice adds at most 32768 in magnitude per frame; after this many
// voices the sums are brought back within ±2^30, so they never overflow.
const int kVoicesBeforeClamp = 32767;
const int32_t kClampLimit = int32_t(1) << 30;

struct Frame {
    int32_t a, b;
};

// One sample as a value of the 16-bit range: 16 bits as they are, 24 bits by their upper two
// bytes, 8 bits through the unsigned-to-signed table.
template <int Bytes> inline int32_t SampleAt(const uint8_t *p, const int16_t *table);
template <> inline int32_t SampleAt<1>(const uint8_t *p, const int16_t *table) { return table[p[0]]; }
template <> inline int32_t SampleAt<2>(const uint8_t *p, const int16_t *) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
template <> inline int32_t SampleAt<3>(const uint8_t *p, const int16_t *) {
    return int16_t(uint16_t(p[1] | (p[2] << 8)));
}

// The frames of one voice: a mono frame gives its sample to both sides; of more than two channels
// only the first two are read.
template <int Bytes, bool Mono> struct MixSource {
    const uint8_t *data;
    size_t frameBytes;
    const int16_t *table;
    int64_t length;
    bool loop;

    Frame At(int64_t i) const {
        const uint8_t *p = data + size_t(i) * frameBytes;
        const int32_t a = SampleAt<Bytes>(p, table);
        return Frame{a, Mono ? a : SampleAt<Bytes>(p + Bytes, table)};
    }
    // The frame after i: frame 0 after the last of a looping voice, silence after a non-looping one.
    Frame After(int64_t i) const {
        if (i + 1 < length) return At(i + 1);
        return loop ? At(0) : Frame{0, 0};
    }
};

template <MixKind K> struct Accumulate;
template <> struct Accumulate<kMixPlain> {
    typedef int32_t T;
    static void Direct(T *w, Frame f, float, float) {
        w[0] += f.a;
        w[1] += f.b;
    }
    static void Interpolated(T *w, double va, double vb, float, float) {
        w[0] += int32_t(va);
        w[1] += int32_t(vb);
    }
};
template <> struct Accumulate<kMixScaled> {
    typedef int32_t T;
    static void Direct(T *w, Frame f, float gl, float gr) {
        w[0] += int32_t(float(f.a) * gl);
        w[1] += int32_t(float(f.b) * gr);
    }
    static void Interpolated(T *w, double va, double vb, float gl, float gr) {
        w[0] += int32_t(va * double(gl));
        w[1] += int32_t(vb * double(gr));
    }
};
template <> struct Accumulate<kMixFloat> {
    typedef float T;
    static void Direct(T *w, Frame f, float gl, float gr) {
        w[0] += float(f.a) * gl;
        w[1] += float(f.b) * gr;
    }
    static void Interpolated(T *w, double va, double vb, float gl, float gr) {
        w[0] += float(va) * gl;
        w[1] += float(vb) * gr;
    }
};

// What one voice is mixed with.
struct VoiceMix {
    SOUND_OUTPUT_BUFFER *buffer;
    void *work;
    int32_t frames;
    float gl, gr;
    int64_t position; // 0 <= position < length
    double fraction;  // 0 <= fraction <= 1
    double step;      // source frames per output frame
    const int16_t *table;
};

// Ends a voice that played to its end: position at the end, off the play list.
void EndVoice(SOUND_OUTPUT_BUFFER *b) {
    b->resamplePosition = b->mixPosition = b->length > 0 ? b->length : 0;
    b->resamplePositionExact = double(b->resamplePosition);
    b->playing = 0;
    if (b->inOwnMixList) {
        UnlinkPointerListNode(&b->ownMixNode);
        b->ownMixNode.prev = b->ownMixNode.next = nullptr;
        b->inOwnMixList = 0;
    }
}

template <int Bytes, bool Mono> MixSource<Bytes, Mono> SourceOf(const VoiceMix &v) {
    const SOUND_OUTPUT_BUFFER *b = v.buffer;
    return MixSource<Bytes, Mono>{b->memory->data, size_t(b->format.blockAlign), v.table, b->length, b->loop != 0};
}

// The direct loop: one source frame per output frame. Returns true when the voice ended.
template <MixKind K, int Bytes, bool Mono> bool MixDirect(const VoiceMix &v) {
    typedef typename Accumulate<K>::T T;
    const MixSource<Bytes, Mono> src = SourceOf<Bytes, Mono>(v);
    T *w = static_cast<T *>(v.work);
    const float gl = v.gl, gr = v.gr;
    int64_t i = v.position, o = 0;
    const int64_t n = v.frames;
    while (o < n) {
        const int64_t left = src.length - i;
        const int64_t run = n - o < left ? n - o : left;
        for (int64_t j = 0; j < run; ++j) Accumulate<K>::Direct(w + 2 * (o + j), src.At(i + j), gl, gr);
        o += run;
        i += run;
        if (i >= src.length) {
            if (!src.loop) return true;
            i = 0;
        }
    }
    SOUND_OUTPUT_BUFFER *b = v.buffer;
    b->mixPosition = b->resamplePosition = int32_t(i);
    b->resamplePositionExact = double(i);
    return false;
}

// The interpolating loop: the two neighbouring source frames are kept, and a new one is read only
// when the position passes a whole frame. Returns true when the voice ended.
template <MixKind K, int Bytes, bool Mono> bool MixInterpolated(const VoiceMix &v) {
    typedef typename Accumulate<K>::T T;
    const MixSource<Bytes, Mono> src = SourceOf<Bytes, Mono>(v);
    T *w = static_cast<T *>(v.work);
    // Locals: the sums written through `w` could otherwise be taken to change them.
    const int64_t n = v.frames;
    const float gl = v.gl, gr = v.gr;
    const double step = v.step;
    int64_t i = v.position;
    double f = v.fraction;
    Frame s0 = src.At(i), s1 = src.After(i);
    for (int64_t o = 0; o < n; ++o) {
        const double va = s0.a + (s1.a - s0.a) * f;
        const double vb = s0.b + (s1.b - s0.b) * f;
        Accumulate<K>::Interpolated(w + 2 * o, va, vb, gl, gr);
        f += step;
        if (f >= 1.0) {
            if (f < 2.0) {
                // One frame passed: the next frame pair is the old second frame and its follower.
                f -= 1.0;
                if (++i == src.length) {
                    if (!src.loop) return true;
                    i = 0;
                }
                s0 = s1;
            } else {
                // Whole frames passed at once (exactly what subtracting 1.0 that many times gives).
                const int64_t passed = int64_t(f);
                f -= double(passed);
                i += passed;
                if (i >= src.length) {
                    if (!src.loop) return true;
                    i %= src.length;
                }
                s0 = src.At(i);
            }
            s1 = src.After(i);
        }
    }
    SOUND_OUTPUT_BUFFER *b = v.buffer;
    b->mixPosition = b->resamplePosition = int32_t(i);
    b->resamplePositionExact = double(i) + f;
    return false;
}

typedef bool (*VOICE_LOOP)(const VoiceMix &v);

template <MixKind K, int Bytes, bool Mono> constexpr VOICE_LOOP LoopOf(bool interpolate) {
    return interpolate ? MixInterpolated<K, Bytes, Mono> : MixDirect<K, Bytes, Mono>;
}

template <MixKind K> VOICE_LOOP ChooseWidth(int bytes, bool mono, bool interpolate) {
    switch (bytes) {
    case 1: return mono ? LoopOf<K, 1, true>(interpolate) : LoopOf<K, 1, false>(interpolate);
    case 2: return mono ? LoopOf<K, 2, true>(interpolate) : LoopOf<K, 2, false>(interpolate);
    default: return mono ? LoopOf<K, 3, true>(interpolate) : LoopOf<K, 3, false>(interpolate);
    }
}

VOICE_LOOP ChooseLoop(MixKind kind, int bytes, bool mono, bool interpolate) {
    switch (kind) {
    case kMixPlain: return ChooseWidth<kMixPlain>(bytes, mono, interpolate);
    case kMixScaled: return ChooseWidth<kMixScaled>(bytes, mono, interpolate);
    default: return ChooseWidth<kMixFloat>(bytes, mono, interpolate);
    }
}

// Mixes one voice of the play list into the first `frames` work frames.
void MixVoice(SOUND_OUTPUT_BUFFER *b, void *work, int32_t frames) {
    const SOUND_SYSTEM_DATA &s = g_SoundSystem;
    const uint32_t bytes = b->format.bitsPerSample / 8;
    if (!b->memory || b->length <= 0 || bytes < 1 || bytes > 3 || b->format.channels == 0) {
        EndVoice(b);
        return;
    }
    VoiceMix v;
    v.buffer = b;
    v.work = work;
    v.frames = frames;
    v.table = s.pcm8To16Table;

    const bool floatMix = s.floatOutput != 0;
    const float p = b->panFactor;
    v.gl = v.gr = b->gain;
    if (p > 0.0f) v.gl = b->gain * (1.0f - p);
    if (p < 0.0f) v.gr = (p + 1.0f) * b->gain;
    const bool scaled = b->gain != 1.0f || p != 0.0f || floatMix;
    if (floatMix) {
        v.gl *= 1.0f / 32768.0f;
        v.gr *= 1.0f / 32768.0f;
    }

    const uint32_t rate = b->format.samplesPerSec, outputRate = s.outputFormat.format.samplesPerSec;
    if (!b->resampling && rate != outputRate) {
        b->resampling = 1;
        b->resamplePositionExact = b->resamplePosition;
    }
    v.position = b->resamplePosition < 0 ? 0 : b->resamplePosition;
    v.fraction = 0.0;
    v.step = 1.0;
    if (b->resampling) {
        // Stored as position plus fraction, a fraction just below 1 can come back as 1.0 exactly;
        // the loop takes that (and steps on at once). Nothing else outside 0 .. 1 is used.
        v.fraction = b->resamplePositionExact - double(b->resamplePosition);
        if (!(v.fraction >= 0.0 && v.fraction <= 1.0)) v.fraction = 0.0;
        const double ratio = double(rate) / double(outputRate);
        v.step = b->frequency <= 0 ? ratio : ratio * (double(b->frequency) / double(rate));
    }
    // Played again at its end: a looping voice starts over, any other is done.
    if (v.position >= b->length) {
        if (!b->loop) {
            EndVoice(b);
            return;
        }
        v.position = 0;
        v.fraction = 0.0;
    }

    const MixKind kind = floatMix ? kMixFloat : (scaled ? kMixScaled : kMixPlain);
    if (ChooseLoop(kind, int(bytes), b->format.channels == 1, b->resampling != 0)(v)) EndVoice(b);
}

void ClampWork(int32_t *w, int32_t frames) {
    for (int32_t i = 0; i < 2 * frames; ++i) {
        if (w[i] > kClampLimit) w[i] = kClampLimit;
        else if (w[i] < -kClampLimit) w[i] = -kClampLimit;
    }
}

// ---- The limiter ---------------------------------------------------------------------------------

inline int32_t Scale(float g, int32_t x) { return int32_t(g * float(x)); }
inline float Scale(float g, float x) { return g * x; }

template <typename T> void RunLimiter(T *w, int32_t frames) {
    SOUND_SYSTEM_DATA &s = g_SoundSystem;
    const bool isFloat = std::is_floating_point<T>::value;
    const T top = isFloat ? T(1) : T(32767), bottom = isFloat ? T(-1) : T(-32768);
    const float topF = float(top), bottomF = float(bottom);
    const int32_t release = s.limiterRelease > 0 ? s.limiterRelease : 1;
    int32_t active = s.limiterActive, count = s.limiterCount;
    float gain = s.limiterGain;
    for (int32_t i = 0; i < frames; ++i) {
        T &l = w[2 * i];
        T &r = w[2 * i + 1];
        float g = 1.0f;
        T l2 = l, r2 = r;
        if (active) {
            g = gain + (1.0f - gain) * float(count) / float(release);
            l2 = Scale(g, l);
            r2 = Scale(g, r);
        }
        // A side beyond the limits sets the gain that brings it exactly to them, and the release
        // starts again from there.
        auto clip = [&](T scaled, T x) {
            if (!(scaled > top || scaled < bottom)) return false;
            gain = (scaled > top ? topF : bottomF) / float(x);
            g = gain;
            count = 0;
            active = 1;
            return true;
        };
        if (clip(l2, l)) r2 = Scale(g, r);
        clip(r2, r);
        if (active) {
            l = Scale(g, l);
            r = Scale(g, r);
            if (++count == release) active = count = 0;
        }
    }
    s.limiterActive = active;
    s.limiterCount = count;
    s.limiterGain = gain;
}

// ---- The device's sample formats -----------------------------------------------------------------

enum WriteKind { kWriteFloat, kWrite16, kWrite24In32, kWrite24, kWrite32, kWriteNothing };

WriteKind WriteKindOf(const SOUND_SYSTEM_DATA &s) {
    if (s.floatOutput) return kWriteFloat;
    switch (s.outputFormat.validBitsPerSample) {
    case 16: return kWrite16;
    case 24: return s.outputFormat.format.bitsPerSample == 24 ? kWrite24 : kWrite24In32;
    case 32: return kWrite32;
    default: return kWriteNothing;
    }
}

template <WriteKind W> inline void Put(uint8_t *p, int32_t v) {
    if (W == kWrite16) {
        const uint16_t x = uint16_t(v);
        std::memcpy(p, &x, 2);
    } else if (W == kWrite24) {
        const uint8_t x[3] = {0, uint8_t(v), uint8_t(uint32_t(v) >> 8)};
        std::memcpy(p, x, 3);
    } else {
        // The 16-bit sample in the top bits of a 32-bit container (24 valid bits included: the
        // container's top bits carry the valid ones), the bits below zero.
        const uint32_t x = uint32_t(uint16_t(v)) << 16;
        std::memcpy(p, &x, 4);
    }
}

template <WriteKind W, bool Mono> void WriteInteger(const int32_t *w, uint8_t *left, uint8_t *right, ptrdiff_t step,
                                                    int32_t frames) {
    for (int32_t i = 0; i < frames; ++i) {
        const int32_t l = w[2 * i], r = w[2 * i + 1];
        if (Mono) {
            Put<W>(left + i * step, (l + r) >> 1);
        } else {
            Put<W>(left + i * step, l);
            Put<W>(right + i * step, r);
        }
    }
}

template <bool Mono> void WriteFloat(const float *w, uint8_t *left, uint8_t *right, ptrdiff_t step, int32_t frames) {
    for (int32_t i = 0; i < frames; ++i) {
        if (Mono) {
            const float v = (w[2 * i] + w[2 * i + 1]) * 0.5f;
            std::memcpy(left + i * step, &v, 4);
        } else {
            std::memcpy(left + i * step, &w[2 * i], 4);
            std::memcpy(right + i * step, &w[2 * i + 1], 4);
        }
    }
}

template <WriteKind W> void WriteIntegerFrames(const int32_t *w, uint8_t *l, uint8_t *r, ptrdiff_t step, int32_t n,
                                               bool mono) {
    if (mono) WriteInteger<W, true>(w, l, r, step, n);
    else WriteInteger<W, false>(w, l, r, step, n);
}

void WriteFrames(const void *work, uint8_t *left, uint8_t *right, ptrdiff_t step, int32_t frames) {
    const SOUND_SYSTEM_DATA &s = g_SoundSystem;
    const bool mono = s.outputFormat.format.channels == 1;
    const int32_t *w = static_cast<const int32_t *>(work);
    switch (WriteKindOf(s)) {
    case kWriteFloat:
        if (mono) WriteFloat<true>(static_cast<const float *>(work), left, right, step, frames);
        else WriteFloat<false>(static_cast<const float *>(work), left, right, step, frames);
        break;
    case kWrite16: WriteIntegerFrames<kWrite16>(w, left, right, step, frames, mono); break;
    case kWrite24In32: WriteIntegerFrames<kWrite24In32>(w, left, right, step, frames, mono); break;
    case kWrite24: WriteIntegerFrames<kWrite24>(w, left, right, step, frames, mono); break;
    case kWrite32: WriteIntegerFrames<kWrite32>(w, left, right, step, frames, mono); break;
    case kWriteNothing: break;
    }
}

// Silence in the device's format, for frames the mixer cannot mix.
void WriteSilence(uint8_t *left, uint8_t *right, ptrdiff_t step, int32_t frames) {
    static const int32_t zero[2 * 64] = {};
    for (int32_t done = 0; done < frames;) {
        const int32_t n = frames - done < 64 ? frames - done : 64;
        WriteFrames(zero, left + done * step, right ? right + done * step : nullptr, step, n);
        done += n;
    }
}

// Mixes `frames` frames (at most the work buffer's capacity) and writes them.
void MixBlock(uint8_t *left, uint8_t *right, ptrdiff_t step, int32_t frames) {
    SOUND_SYSTEM_DATA &s = g_SoundSystem;
    void *work = s.mixBuffer;
    std::memset(work, 0, size_t(frames) * 8);
    const bool floatMix = s.floatOutput != 0;
    int voices = 0;
    for (POINTER_LIST_NODE *node = s.ownMixPlayListHead.next; node && node->next;) {
        POINTER_LIST_NODE *next = node->next; // the voice may leave the list
        MixVoice(static_cast<SOUND_OUTPUT_BUFFER *>(node->data), work, frames);
        if (!floatMix && ++voices == kVoicesBeforeClamp) {
            ClampWork(static_cast<int32_t *>(work), frames);
            voices = 0;
        }
        node = next;
    }
    if (floatMix) RunLimiter(static_cast<float *>(work), frames);
    else RunLimiter(static_cast<int32_t *>(work), frames);
    WriteFrames(work, left, right, step, frames);
    s.mixedFrames += uint64_t(frames);
}

// Sets the work buffer to `frames` zeroed frames. -1 (the old buffer kept) when that fails.
int ResizeWorkBuffer(int32_t frames) {
    SOUND_SYSTEM_DATA &s = g_SoundSystem;
    void *grown = LIB_REALLOC(s.mixBuffer, size_t(frames) * 8);
    if (!grown) return -1;
    std::memset(grown, 0, size_t(frames) * 8);
    s.mixBuffer = grown;
    s.mixBufferFrames = frames;
    return 0;
}

} // namespace

int MixOwnOutputBuffers(void *left, void *right, int step, int frames) {
    SOUND_SYSTEM_DATA &s = g_SoundSystem;
    if (!s.ownMixing) return -1;
    if (frames <= 0) return 0;
    LIB_CS_GUARD(&s.ownMixLock);
    if (frames > s.mixBufferFrames) ResizeWorkBuffer(frames);
    uint8_t *l = static_cast<uint8_t *>(left), *r = static_cast<uint8_t *>(right);
    for (int32_t done = 0; done < frames;) {
        uint8_t *atLeft = l + ptrdiff_t(done) * step, *atRight = r ? r + ptrdiff_t(done) * step : nullptr;
        const int32_t n = frames - done < s.mixBufferFrames ? frames - done : s.mixBufferFrames;
        if (n <= 0) {
            WriteSilence(atLeft, atRight, step, frames - done);
            s.mixedFrames += uint64_t(frames - done);
            break;
        }
        MixBlock(atLeft, atRight, step, n);
        done += n;
    }
    return 0;
}

int AllocOwnMixingBuffer(int value, int frames) {
    SOUND_SYSTEM_DATA &s = g_SoundSystem;
    LIB_CS_GUARD(&s.ownMixLock);
    s.mixBufferValue = value;
    FreeOwnMixingBuffer();
    if (frames < 0 || ResizeWorkBuffer(frames > 0 ? frames : 1) != 0) {
        WriteLogUtf16(u"自前ミキシング処理用のメモリの確保に失敗しました\n");
        return -1;
    }
    return 0;
}

void FreeOwnMixingBuffer() {
    SOUND_SYSTEM_DATA &s = g_SoundSystem;
    LIB_FREE(s.mixBuffer);
    s.mixBuffer = nullptr;
    s.mixBufferFrames = 0;
}
