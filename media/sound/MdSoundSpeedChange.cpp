// The resampler, the time stretch and the loads with a speed change (MdSoundSpeedChange.h).
#include "MdSoundSpeedChange.h"

#include <cmath>
#include <cstring>

#include "MdHandle.h"
#include "MdMemory.h"
#include "MdSoftSound.h"
#include "MdSoundLoad.h"
#include "MdSoundWaveImage.h"

namespace {

enum { FLOAT_FORMAT_TAG = 3, HALF_TAPS = 64 };

// Two soft sounds the resampler and the time stretch accept: valid, not players, different sample
// counts, one float format.
bool Compatible(const SOFT_SOUND_DATA *s, const SOFT_SOUND_DATA *d) {
    return s && d && s->sampleCount != d->sampleCount && s->format.formatTag == FLOAT_FORMAT_TAG &&
           d->format.formatTag == FLOAT_FORMAT_TAG && s->format.channels == d->format.channels &&
           s->format.samplesPerSec == d->format.samplesPerSec && s->format.bitsPerSample == d->format.bitsPerSample;
}

// ---- Resampler -------------------------------------------------------------------------------------

// The windowed sinc at a distance of x / 128 source frames, in 14-bit fixed point.
inline int32_t SincWeight(const int16_t *sine, int64_t x) {
    const int32_t t = int32_t(x * 402); // pi x the distance in 14-bit fixed point
    const int32_t sinc = t == 0 ? 16384 : int32_t(sine[uint16_t(x * 256)]) * 16384 / t;
    const int32_t window = sine[uint16_t((x * 65536) / 32896 + 16384)] / 2 + 8192;
    return window * sinc / 16384;
}

// The weights of the taps by their distance d = i - u from the position's frame (from -64 to 64 plus
// the frames one output frame steps over) and the position's fraction f in 1/128 frames: the table
// serves every output frame when it is small enough, else the weights are computed as they go.
class SincWeights {
public:
    SincWeights(const int16_t *sine, int64_t n, int64_t m) : sine_(sine) {
        const int64_t step = (n + m - 1) / m;
        if (step > MAX_TABLE_STEP) return;
        columns_ = 2 * HALF_TAPS + 1 + step;
        table_ = static_cast<float *>(LIB_ALLOC(size_t(128 * columns_) * sizeof(float)));
        if (!table_) return;
        for (int64_t f = 0; f < 128; ++f)
            for (int64_t d = -HALF_TAPS; d < columns_ - HALF_TAPS; ++d)
                table_[f * columns_ + d + HALF_TAPS] = float(SincWeight(sine, d * 128 + f));
    }
    ~SincWeights() { LIB_FREE(table_); }
    SincWeights(const SincWeights &) = delete;
    SincWeights &operator=(const SincWeights &) = delete;
    bool Tabled() const { return table_ != nullptr; }
    // The weights of one output frame's fraction, indexed by d + 64.
    const float *Row(int64_t f) const { return table_ + f * columns_; }
    float At(int64_t d, int64_t f) const { return float(SincWeight(sine_, d * 128 + f)); }

private:
    enum { MAX_TABLE_STEP = 2048 };
    const int16_t *sine_;
    float *table_ = nullptr;
    int64_t columns_ = 0;
};

template <int Channels, bool Tabled>
void Resample(const float *src, int64_t n, float *dst, int64_t m, const SincWeights &weights) {
    int64_t i = 0, r = 0;
    for (int64_t k = 0; k < m; ++k) {
        int64_t start = r != 0 ? i + 1 - HALF_TAPS : i - HALF_TAPS, end = i + HALF_TAPS;
        start = start < 0 ? 0 : start >= n ? n - 1 : start;
        end = end < 0 ? 0 : end >= n ? n - 1 : end;
        r += n;
        if (r >= m) {
            i += r / m;
            r %= m;
        }
        const int64_t f = (r * 128) / m;
        const float *row = Tabled ? weights.Row(f) : nullptr;
        float sum[Channels] = {};
        for (int64_t u = start; u <= end; ++u) {
            const float w = Tabled ? row[i - u + HALF_TAPS] : weights.At(i - u, f);
            for (int c = 0; c < Channels; ++c) sum[c] += w * src[u * Channels + c] * (1.0f / 16384.0f);
        }
        for (int c = 0; c < Channels; ++c) dst[k * Channels + c] = sum[c];
    }
}

template <int Channels> void Resample(const float *src, int64_t n, float *dst, int64_t m, const int16_t *sine) {
    const SincWeights weights(sine, n, m);
    if (weights.Tabled()) Resample<Channels, true>(src, n, dst, m, weights);
    else Resample<Channels, false>(src, n, dst, m, weights);
}

// ---- Time stretch ----------------------------------------------------------------------------------

// One channel of the source, with zeros after its end as far as any read reaches.
struct Channel {
    float *samples = nullptr;
    int64_t n = 0;
    ~Channel() { LIB_FREE(samples); }
    bool Load(const float *interleaved, int64_t count, int channels, int c, int64_t padding) {
        samples = static_cast<float *>(LIB_ALLOC_ZEROED(size_t(count + padding) * sizeof(float)));
        if (!samples) return false;
        for (int64_t k = 0; k < count; ++k) samples[k] = interleaved[k * channels + c];
        n = count;
        return true;
    }
    // The source beyond its end reads as silence.
    float At(int64_t k) const { return k < n ? samples[k] : 0.0f; }
};

struct StretchShape {
    int64_t w, pmin, pmax;
};

// The lag in [pmin, pmax] of the largest positive correlation over w samples at sp (the first of
// equals), or pmin when none is positive. Eight lags are summed side by side, each in its own
// order, so the sums are those of one lag at a time.
int64_t FindPeriod(const Channel &s, int64_t sp, const StretchShape &shape) {
    const float *a = s.samples + sp; // sp < n, and the padding covers sp + pmax + w
    int64_t best = shape.pmin;
    float bestSum = 0.0f;
    for (int64_t j = shape.pmin; j <= shape.pmax; j += 8) {
        float sum[8] = {};
        const float *b = a + j;
        for (int64_t k = 0; k < shape.w; ++k)
            for (int l = 0; l < 8; ++l) sum[l] += b[k + l] * a[k];
        for (int l = 0; l < 8 && j + l <= shape.pmax; ++l)
            if (sum[l] > bestSum) {
                bestSum = sum[l];
                best = j + l;
            }
    }
    return best;
}

// Writes one channel of the destination (interleaved, `channels` wide, m frames) from `s`.
void StretchChannel(const Channel &s, float *dst, int64_t m, int channels, int c, int64_t q512,
                    const StretchShape &shape) {
    const int64_t n = s.n;
    auto put = [&](int64_t at, float v) {
        if (at < m) dst[at * channels + c] = v;
    };
    if (n > m && q512 <= 512) {
        // Shorter by less than 1/512: no period fits the ratio; the first m samples as they are.
        for (int64_t k = 0; k < m; ++k) put(k, s.At(k));
        return;
    }
    int64_t sp = 0, dp = 0, len = 0;
    while (dp < m) {
        if (sp >= n) {
            for (; dp < m; ++dp) put(dp, 0.0f);
            return;
        }
        const int64_t p = FindPeriod(s, sp, shape);
        const float pf = float(p);
        if (n < m) {
            // One period repeated: A, then a cross-fade from the next period B back to A.
            for (int64_t k = 0; k < p; ++k) {
                const float a = s.At(sp + k), b = s.At(sp + p + k);
                put(dp + k, a);
                put(dp + p + k, (float(p - k) * b + float(k) * a) / pf);
            }
            if (dp + 2 * p < m && sp + p < n) {
                len = (q512 * p * 512 / (512 - q512) + 256) / 512;
                int64_t copy = len - p;
                if (sp + p + copy > n) len = (copy = n - sp - p) + p;
                if (dp + 2 * p + copy > m) len = (copy = m - dp - 2 * p) + p;
                for (int64_t k = 0; k < copy; ++k) put(dp + 2 * p + k, s.At(sp + p + k));
            }
            sp += len;
            dp += p + len;
        } else {
            // One period dropped: A and B fade into one period.
            for (int64_t k = 0; k < p; ++k)
                put(dp + k, (float(p - k) * s.At(sp + k) + float(k) * s.At(sp + p + k)) / pf);
            if (dp + p < m && sp + 2 * p < n) {
                len = ((p * 262144) / (q512 - 512) + 256) / 512;
                int64_t copy = len - p;
                if (sp + 2 * p + copy > n) len = (copy = n - sp - 2 * p) + p;
                if (dp + p + copy > m) len = (copy = m - dp - p) + p;
                for (int64_t k = 0; k < copy; ++k) put(dp + p + k, s.At(sp + 2 * p + k));
            }
            sp += p + len;
            dp += len;
        }
    }
}

// ---- The load with a speed change --------------------------------------------------------------------

// Deletes the soft sounds it holds when it goes.
struct WorkSounds {
    int handles[4] = {-1, -1, -1, -1};
    ~WorkSounds() {
        for (int h : handles)
            if (h >= 0) DeleteTypedHandle(h);
    }
};

// A float soft sound of `from`'s format with count x rate samples; -1 when the rate is not finite,
// not above 0, or the count is below 1 or more than a soft sound holds.
int MakeScaled(const SOFT_SOUND_DATA *from, double rate, int insideLoad) {
    if (!std::isfinite(rate) || rate <= 0.0) return -1;
    const double count = std::floor(double(from->sampleCount) * rate);
    if (!(count >= 1.0) || count > double(MAX_SOFT_SOUND_BYTES / from->format.blockAlign)) return -1;
    return CreateSoftSoundHandle(0, from->format.channels, 32, int(from->format.samplesPerSec), int64_t(count), 1, -1,
                                 0, insideLoad);
}

} // namespace

int ResampleSoftSoundLength(int source, int destination) {
    const SOFT_SOUND_DATA *s = GetSoftSoundData(source, 0);
    SOFT_SOUND_DATA *d = GetSoftSoundData(destination, 0);
    if (!Compatible(s, d)) return -1;
    const int channels = d->format.channels;
    float *dst = static_cast<float *>(d->samples);
    std::memset(dst, 0, size_t(d->sampleCount) * size_t(channels) * sizeof(float));
    if (s->sampleCount == 0 || d->sampleCount == 0) return 0; // nothing to read, or to write
    const float *src = static_cast<const float *>(s->samples);
    const int16_t *sine = g_SoundSystem.sineTable;
    if (channels == 1) Resample<1>(src, s->sampleCount, dst, d->sampleCount, sine);
    else if (channels == 2) Resample<2>(src, s->sampleCount, dst, d->sampleCount, sine);
    return 0;
}

int TimeStretchSoftSound(int source, int destination) {
    const SOFT_SOUND_DATA *s = GetSoftSoundData(source, 0);
    SOFT_SOUND_DATA *d = GetSoftSoundData(destination, 0);
    if (!Compatible(s, d)) return -1;
    const int channels = s->format.channels;
    if (channels != 1 && channels != 2) return 0;
    const int64_t n = s->sampleCount, m = d->sampleCount;
    if (m == 0) return 0;
    const double rate = double(s->format.samplesPerSec);
    StretchShape shape{int64_t(rate * 0.01), int64_t(rate * 0.005), int64_t(rate * 0.02)};
    // Below 200 Hz the shortest period would be 0 and a step would not move: one sample at least.
    if (shape.pmin < 1) shape.pmin = 1;
    if (shape.pmax < shape.pmin) shape.pmax = shape.pmin;
    const int64_t q512 = int64_t(double(n) / double(m) * 512.0);
    // The period search reads up to pmax + 7 + w past a position inside the source.
    const int64_t padding = shape.pmax + 8 + shape.w;
    for (int c = 0; c < channels; ++c) {
        Channel channel;
        if (!channel.Load(static_cast<const float *>(s->samples), n, channels, c, padding)) return -1;
        StretchChannel(channel, static_cast<float *>(d->samples), m, channels, c, q512, shape);
    }
    return 0;
}

int LoadSoundWithSpeedChange(int handle, const SOUND_LOAD_PARAMS *block, int softSound, int bufferCount,
                             int insideLoad) {
    SOFT_SOUND_DATA *source = GetSoftSoundData(softSound, insideLoad);
    if (!source) return -1;
    WorkSounds work;
    const int f = work.handles[0] = CreateSoftSoundHandle(0, source->format.channels, 32,
                                                          int(source->format.samplesPerSec), source->sampleCount, 1,
                                                          -1, 0, insideLoad);
    if (f < 0) return -1;
    if ((source->format.formatTag == FLOAT_FORMAT_TAG ? CopySoftSoundData(softSound, f)
                                                      : ConvertSoftSoundPcmToFloat(softSound, f)) != 0)
        return -1;
    const SOFT_SOUND_DATA *fd = GetSoftSoundData(f, insideLoad);
    if (block->pitchShiftOn) {
        double r = block->pitchShiftRate;
        if (!std::isfinite(r) || r <= 0.0) return -3;
        if (r > 2.0) {
            const int t = work.handles[1] = MakeScaled(fd, 2.0, insideLoad);
            if (t < 0) return -2;
            while (r > 2.0) {
                TimeStretchSoftSound(f, t);
                ResampleSoftSoundLength(t, f);
                r *= 0.5;
            }
            DeleteTypedHandle(t);
            work.handles[1] = -1;
        }
        const int t2 = work.handles[2] = MakeScaled(fd, r, insideLoad);
        if (t2 < 0) return -3;
        if (GetSoftSoundSampleCount(t2) != fd->sampleCount) {
            TimeStretchSoftSound(f, t2);
            ResampleSoftSoundLength(t2, f);
        }
    }
    int result = f;
    if (block->lengthStretchOn) {
        const int stretched = work.handles[3] = MakeScaled(fd, block->lengthStretchRate, insideLoad);
        if (stretched < 0) return -4;
        if (GetSoftSoundSampleCount(stretched) == fd->sampleCount) CopySoftSoundData(f, stretched);
        else TimeStretchSoftSound(f, stretched);
        result = stretched;
    }
    const SOFT_SOUND_DATA *rd = GetSoftSoundData(result, insideLoad);
    if (!rd) return -5;
    void *image = nullptr;
    int64_t imageSize = 0;
    if (BuildWaveFileImage(&image, &imageSize, &rd->format, int(sizeof rd->format), rd->samples,
                           rd->sampleCount * rd->format.blockAlign) != 0)
        return -6;
    SOUND_LOAD_PARAMS plain = *block;
    plain.dataKind = 0;
    plain.pitchShiftOn = plain.lengthStretchOn = 0;
    plain.pitchShiftRate = plain.lengthStretchRate = 1.0f;
    const int loaded = LoadSoundMemImageIntoHandle(&plain, 0, handle, image, imageSize, bufferCount, -1, 0, insideLoad);
    LIB_FREE(image);
    return loaded < 0 ? -7 : 0;
}

int LoadSoundImageWithSpeedChange(int handle, const SOUND_LOAD_PARAMS *block, const void *image, int64_t size,
                                  int bufferCount, int insideLoad) {
    const int soft = CreateSoftSoundFromFile(block, nullptr, image, size, 0, insideLoad);
    if (soft < 0) return SPEED_CHANGE_DECODE_FAILED;
    const int result = LoadSoundWithSpeedChange(handle, block, soft, bufferCount, insideLoad);
    DeleteTypedHandle(soft);
    return result;
}
