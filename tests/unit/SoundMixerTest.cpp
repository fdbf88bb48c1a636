// The own mixer, through the capture back end: its edge cases as a table, the limiter and its
// release, the device formats (the 24-in-32 container included), and random voices, formats and
// gains against a model of the mixing rules written plainly from them, frame by frame (exact on the
// unscaled integer path, within 1 of a 16-bit step elsewhere). Then the mixer on its own thread
// beside handle work on two others.
#include "unit/OutcomeWait.h"
#include "unit/SoundSystemTestUtil.h"

#include "MdSoundMixer.h"
#include "MdSoundOutput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace soundtest;

namespace {

// The fixture gives these tests their own suite name; the SoundMixerOff tests further down use
// plain TEST, so they run without it.
class SoundMixer : public SoundSystemTest {};

// The caller keeps first + (frames - 1) * step within 16 bits, since nothing is clamped here:
// Ramp(2000, -20000, 20) ends at 19980.
std::vector<int32_t> Ramp(int frames, int32_t first, int32_t step) {
    std::vector<int32_t> v(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) v[size_t(i)] = first + i * step;
    return v;
}

// Every other value of an interleaved stereo capture (channel 0 or 1).
std::vector<double> Channel(const std::vector<double> &frames, int channel, int channels = 2) {
    // The stride is the channel count, so channel 0 of a one-channel capture returns the capture
    // unchanged and mono cases take the same path as stereo ones.
    std::vector<double> out;
    for (size_t i = size_t(channel); i < frames.size(); i += size_t(channels)) out.push_back(frames[i]);
    return out;
}

// Each int32_t converts to double exactly, so the result can be compared with a capture by
// equality.
std::vector<double> Doubles(const std::vector<int32_t> &v) { return std::vector<double>(v.begin(), v.end()); }

} // namespace

// ---- Edge cases ----------------------------------------------------------------------------------

TEST_F(SoundMixer, EdgeCasesOfOneVoice) {
    // One voice on one device. Values are given in the 16-bit range whatever the width of the
    // format, and expected holds device values of the one channel compared. mixPosition and
    // playing are the state after the capture, not before it.
    struct Case {
        const char *what;
        zvtools::SoundCaptureFormat device;
        SOUND_WAVE_FORMAT format;
        std::vector<int32_t> values; // frames (interleaved when the format has channels)
        int loop, startFrame, volume, pan, frames;
        int channel;                 // of the capture to compare
        std::vector<double> expected;
        int mixPosition, playing;
    };
    zvtools::SoundCaptureFormat stereo, mono, floatStereo;
    mono.channels = 1;
    floatStereo.floatSamples = true;
    floatStereo.containerBits = floatStereo.validBits = 32;
    const std::vector<int32_t> tenths = Ramp(10, 100, 100);
    std::vector<double> tenLooped;
    // Two and a half passes over ten frames: index 24 gives 100 + 4 * 100 = 500, so the voice
    // stands at frame 5 afterwards and still plays.
    for (int i = 0; i < 25; ++i) tenLooped.push_back(100 + (i % 10) * 100);
    // A voice that writes its last frame stops within that same call: three frames captured from a
    // sound of three leave position 3 and playing 0. At 22050 on 44100 each output frame advances
    // half a source frame, so ten of them end at position 5 of 6, still playing. The mono fold
    // rounds down, not toward zero: (-3 + 0) >> 1 is -2. In the 8-bit row, byte b stands for b *
    // 257 - 32768, so byte 128 gives 128.
    const Case cases[] = {
        {"10 looped over 25", stereo, PcmFormat(1, 16, 44100), tenths, 1, 0, 0, 0, 25, 0, tenLooped, 5, 1},
        {"3 left of 8", stereo, PcmFormat(1, 16, 44100), tenths, 0, 7, 0, 0, 8, 0, {800, 900, 1000, 0, 0, 0, 0, 0}, 10, 0},
        {"22050 on 44100", stereo, PcmFormat(1, 16, 22050), Ramp(6, 0, 1000), 0, 0, 0, 0, 10, 1,
         {0, 500, 1000, 1500, 2000, 2500, 3000, 3500, 4000, 4500}, 5, 1},
        {"pan -10000 silences the right", stereo, PcmFormat(1, 16, 44100), tenths, 0, 0, 0, -10000, 3, 1, {0, 0, 0}, 3, 1},
        {"pan -10000 keeps the left", stereo, PcmFormat(1, 16, 44100), tenths, 0, 0, 0, -10000, 3, 0, {100, 200, 300}, 3, 1},
        {"a mono device gets a centred voice at its level", mono, PcmFormat(1, 16, 44100), {-7, 1001, -32768}, 0, 0, 0, 0,
         3, 0, {-7, 1001, -32768}, 3, 0},
        {"a mono device gets (L + R) >> 1", mono, PcmFormat(2, 16, 44100), {1001, 0, -3, 0}, 0, 0, 0, 0, 2, 0, {500, -2}, 2, 0},
        {"float: 16384 arrives as 0.5", floatStereo, PcmFormat(1, 16, 44100), {16384, -32768}, 0, 0, 0, 0, 2, 0, {0.5, -1.0},
         2, 0},
        {"8 bits through the table", stereo, PcmFormat(1, 8, 44100), {-32768, 32767, 128 * 257 - 32768}, 0, 0, 0, 0, 3, 0,
         {-32768, 32767, 128}, 3, 0},
        {"24 bits by their upper two bytes", stereo, PcmFormat(2, 24, 44100), {-2, 300, 4660, -1}, 0, 0, 0, 0, 2, 1,
         {300, -1}, 2, 0},
        {"of 3 channels the first two", stereo, PcmFormat(3, 16, 44100), {11, 22, 33, 44, 55, 66}, 0, 0, 0, 0, 2, 1,
         {22, 55}, 2, 0},
        {"volume -2000 is a tenth", stereo, PcmFormat(1, 16, 44100), {10000, -10000}, 0, 0, -2000, 0, 2, 0, {1000, -1000},
         2, 0},
    };
    for (const Case &c : cases) {
        // Each case starts and ends the sound system itself, because the device format is fixed at
        // the start and differs between rows.
        StartSound(c.device);
        const int h = MakeMemorySound(c.format, EncodePcm(c.values, c.format.bitsPerSample, 0x7F));
        ASSERT_GE(h, 0) << c.what;
        SOUND_OUTPUT_BUFFER *b = BufferOf(h);
        SetOutputBufferVolume(b, 0, c.volume);
        SetOutputBufferPan(b, c.pan);
        // The position is in bytes, so frames are multiplied by blockAlign: frame 7 of a mono
        // 16-bit sound is byte 14.
        if (c.startFrame) SetOutputBufferPosition(b, uint32_t(c.startFrame) * c.format.blockAlign);
        ASSERT_EQ(PlayOutputBuffer(b, c.loop), 0);
        const std::vector<double> out = Channel(Capture(c.frames), c.channel, c.device.channels);
        EXPECT_EQ(out, c.expected) << c.what;
        EXPECT_EQ(b->mixPosition, c.mixPosition) << c.what;
        EXPECT_EQ(b->playing, c.playing) << c.what;
        EXPECT_EQ(b->inOwnMixList, c.playing) << c.what << ": on the play list while it plays";
        EndSound();
    }
}

// The factor is written straight into the buffer, so it is exactly one half and no pan conversion
// takes part. A positive factor attenuates the left: 1000 gives 500, and -3001 gives -1500.5,
// which truncates toward zero to -1500. The right keeps both values.
TEST_F(SoundMixer, APanFactorOfOneHalfHalvesTheLeftOnly) {
    StartSound();
    const int h = MakeMemorySound(PcmFormat(1, 16, 44100), EncodePcm({1000, -3001}, 16));
    SOUND_OUTPUT_BUFFER *b = BufferOf(h);
    b->panFactor = 0.5f;
    PlayOutputBuffer(b, 0);
    EXPECT_EQ(Capture(2), (std::vector<double>{500, 1000, -1500, -3001}));
}

TEST_F(SoundMixer, DeviceSampleFormats) {
    struct {
        const char *what;
        int containerBits, validBits;
        std::vector<uint8_t> frame; // of the values 0x1234 and -1 (left, right)
    } cases[] = {
        {"16 bits", 16, 16, {0x34, 0x12, 0xFF, 0xFF}},
        // The sample in the container's top bits: -1 stays a small negative value.
        {"24 valid bits in 32", 32, 24, {0, 0, 0x34, 0x12, 0, 0, 0xFF, 0xFF}},
        {"24 bits in 3 bytes", 24, 24, {0, 0x34, 0x12, 0, 0xFF, 0xFF}},
        {"32 bits", 32, 32, {0, 0, 0x34, 0x12, 0, 0, 0xFF, 0xFF}},
        {"20 valid bits: nothing written", 32, 20, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        zvtools::SoundCaptureFormat device;
        device.containerBits = c.containerBits;
        device.validBits = c.validBits;
        StartSound(device);
        // Two equal frames make up the whole sound, so the capture of two ends the voice at
        // position 2. Only the first frame's bytes are compared, since the second would repeat
        // them.
        const int h = MakeMemorySound(PcmFormat(2, 16, 44100), EncodePcm({0x1234, -1, 0x1234, -1}, 16));
        PlayOutputBuffer(BufferOf(h), 0);
        const std::vector<uint8_t> bytes = zvtools::CaptureSoundFrames(2);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + ptrdiff_t(c.frame.size())), c.frame) << c.what;
        EXPECT_EQ(BufferOf(h)->mixPosition, 2) << c.what << ": the voice advances all the same";
        EndSound();
    }
}

TEST_F(SoundMixer, TwoFullScaleSourcesAndTheLimitersRelease) {
    StartSound();
    // Two voices whose first frame is full scale; after it each holds 16000, a sum of 32000.
    std::vector<int32_t> values(23000, 16000);
    values[0] = 32767;
    const int a = MakeMemorySound(PcmFormat(1, 16, 44100), EncodePcm(values, 16));
    const int b = MakeMemorySound(PcmFormat(1, 16, 44100), EncodePcm(values, 16));
    PlayOutputBuffer(BufferOf(a), 0);
    PlayOutputBuffer(BufferOf(b), 0);
    std::vector<double> out = Channel(Capture(10000), 0);
    const std::vector<double> rest = Channel(Capture(12100), 0); // the release continues across calls
    out.insert(out.end(), rest.begin(), rest.end());
    EXPECT_EQ(out[0], 32767) << "65534 brought to the limit";
    // The gain is limit over sum, 32767 / 65534, and stays stored as the starting point of the
    // release while the effective gain climbs from it.
    EXPECT_NEAR(g_SoundSystem.limiterGain, 0.5f, 1e-7);
    // The frame that triggered the limiter already counts as one step of the release, so frame 1
    // has a gain of 0.5 + 0.5 / 22050. Times 32000 that is about 16000.7, truncated to 16000.
    EXPECT_EQ(out[1], std::trunc((0.5f + 0.5f * 1.0f / 22050.0f) * 32000.0f));
    // Halfway through the release the gain is 0.75, and 0.75 * 32000 is 24000.
    EXPECT_EQ(out[11025], 24000);
    // The margin of 1 allows for truncation of the scaled samples to whole numbers.
    for (size_t i = 2; i < 22050; ++i) ASSERT_LE(out[i - 1] - 1, out[i]) << "the gain rises through the release " << i;
    EXPECT_LT(out[22049], 32000);
    // The count reaches 22050 at the end of frame 22049, which switches the limiter off, so the
    // next frame is the first one left unscaled.
    EXPECT_EQ(out[22050], 32000) << "back at 1.0 after half a second";
    EXPECT_EQ(g_SoundSystem.limiterActive, 0);
}

TEST_F(SoundMixer, AVoicePlayedAgainAtItsEndReadsNothingPastIt) {
    StartSound();
    const int h = MakeMemorySound(PcmFormat(1, 16, 22050), EncodePcm({1000, 2000, 3000}, 16));
    SOUND_OUTPUT_BUFFER *b = BufferOf(h);
    PlayOutputBuffer(b, 0);
    // Three frames at half the device rate last six output frames, so 20 is more than enough to
    // run the voice to its end.
    Capture(20);
    ASSERT_EQ(b->playing, 0);
    ASSERT_EQ(b->mixPosition, 3);
    PlayOutputBuffer(b, 0); // no position change: it is at its end
    EXPECT_EQ(Channel(Capture(4), 0), (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(b->playing, 0) << "a non-looping voice ends at once";
    EXPECT_EQ(b->mixPosition, 3);
    PlayOutputBuffer(b, 1);
    EXPECT_EQ(Channel(Capture(4), 0), (std::vector<double>{1000, 1500, 2000, 2500})) << "a looping one starts over";
}

// The neighbour of the last frame in a loop is the first frame, here the same one. A mixer that
// read past the end, or took silence as the neighbour, would show values other than 1234 at the
// half steps.
TEST_F(SoundMixer, ALoopingVoiceOfOneFrameInterpolatesWithItself) {
    StartSound();
    const int h = MakeMemorySound(PcmFormat(1, 16, 22050), EncodePcm({1234}, 16));
    PlayOutputBuffer(BufferOf(h), 1);
    EXPECT_EQ(Channel(Capture(5), 0), (std::vector<double>{1234, 1234, 1234, 1234, 1234}));
}

TEST_F(SoundMixer, AHighFrequencySkipsWholeFramesAtOnce) {
    StartSound();
    const int h = MakeMemorySound(PcmFormat(1, 16, 44100), EncodePcm(Ramp(100, 0, 10), 16));
    SOUND_OUTPUT_BUFFER *b = BufferOf(h);
    // Seven times the device rate advances seven source frames for each output frame, and with 10
    // between frames the output climbs by 70.
    SetOutputBufferFrequency(b, 44100 * 7);
    PlayOutputBuffer(b, 1);
    EXPECT_EQ(Channel(Capture(4), 0), (std::vector<double>{0, 70, 140, 210}));
    // About 45351 source frames for each output frame, over 450 turns of the loop at a time. Only
    // the bounds of the position are checked, as it must wrap to a frame inside the sound however
    // large the step is.
    SetOutputBufferFrequency(b, 2000000000); // far more frames a step than the voice has
    Capture(3);
    EXPECT_GE(b->mixPosition, 0);
    EXPECT_LT(b->mixPosition, 100);
    EXPECT_EQ(b->playing, 1);
}

TEST_F(SoundMixer, AWorkBufferGrowsWhenAskedForMore) {
    zvtools::SoundCaptureFormat device;
    // The buffer starts at 16 frames and 1000 are then asked for. The ramp has a different value
    // in each frame, so a lost, repeated or misplaced block would show in the comparison.
    device.workFrames = 16;
    StartSound(device);
    const int h = MakeMemorySound(PcmFormat(1, 16, 44100), EncodePcm(Ramp(1000, 1, 1), 16));
    PlayOutputBuffer(BufferOf(h), 0);
    const std::vector<double> out = Channel(Capture(1000), 0);
    EXPECT_EQ(out, Doubles(Ramp(1000, 1, 1)));
    EXPECT_EQ(g_SoundSystem.mixBufferFrames, 1000);
    // A request for zero frames succeeds even with null channel pointers and leaves the running
    // total at 1000, as the next check shows.
    EXPECT_EQ(MixOwnOutputBuffers(nullptr, nullptr, 4, 0), 0) << "nothing asked";
    EXPECT_EQ(g_SoundSystem.mixedFrames, 1000u);
}

// The nonzero fill shows whether the output was touched: the refusal must return -1 and leave the
// caller's sample as it was, not write silence over it.
TEST(SoundMixerOff, WithoutOwnMixingTheMixerWritesNothing) {
    int16_t frame[2] = {5, 5};
    EXPECT_EQ(MixOwnOutputBuffers(frame, frame + 1, 4, 1), -1);
    EXPECT_EQ(frame[0], 5);
}

// A back end starts its play thread right after it hands its format over: the limiter's release of
// that format is in place by then (the start of the sound system no longer writes it beside the
// running thread).
TEST(SoundMixerOff, TheFormatHandedOverCarriesTheLimitersRelease) {
    SOUND_SYSTEM_DATA &s = g_SoundSystem;
    // The call under test writes into the global state, so the fields are saved here and put back
    // at the end for the tests that follow.
    const SOUND_OUTPUT_FORMAT savedFormat = s.outputFormat;
    const int32_t savedFloat = s.floatOutput, savedOwn = s.ownMixing, savedRelease = s.limiterRelease;
    for (const uint32_t rate : {48000u, 22050u, 44100u}) {
        SOUND_OUTPUT_FORMAT f{};
        f.format = PcmFormat(2, 16, rate);
        f.validBitsPerSample = 16;
        // No rate in the list yields a release of 1, so a value that was simply left alone cannot
        // pass the check below.
        s.limiterRelease = 1;
        ASSERT_EQ(SetOwnMixingOutput(&f, 0), 0);
        EXPECT_EQ(s.limiterRelease, int32_t(rate / 2)) << rate;
    }
    s.outputFormat = savedFormat;
    s.floatOutput = savedFloat;
    s.ownMixing = savedOwn;
    s.limiterRelease = savedRelease;
}

// ---- Against a model -----------------------------------------------------------------------------

namespace {

// The mixing rules, written frame by frame as they are stated, independent of the mixer's loops.
struct Model {
    // One playing buffer. a and b are the left and right sources, equal for a mono sound. position
    // is the whole source frame; exact is the same place with its fraction, which counts only
    // while resampling. rate belongs to the sound, and a frequency of 0 or less means none was
    // set. After an end both positions equal length.
    struct Voice {
        std::vector<int32_t> a, b; // per frame, as 16-bit-range values
        int32_t length = 0;
        bool loop = false, playing = true;
        float gain = 1, panFactor = 0;
        uint32_t rate = 44100;
        int32_t frequency = -1, resampling = 0, position = 0;
        double exact = 0;
    };
    bool floatOut = false;
    uint32_t outRate = 44100;
    int channels = 2, containerBits = 16, validBits = 16;
    // Length of the limiter's release in output frames, half a second of the device rate; it must
    // not be zero, as Limit divides by it.
    int32_t release = 22050;
    bool limiterActive = false;
    float limiterGain = 1;
    int32_t limiterCount = 0;
    std::vector<Voice> voices; // in the play list's order: newest first

    // Device values as DecodeCapture gives them.
    std::vector<double> Mix(int n) {
        std::vector<double> l(size_t(n), 0.0), r(size_t(n), 0.0); // exact integers or floats
        // Sums are kept in 32 bits, so several full-scale voices add up without wrapping; five of
        // them reach at most 163840 in magnitude. The limiter brings the sum back into 16 bits
        // afterwards.
        std::vector<int32_t> li(size_t(n), 0), ri(size_t(n), 0);
        std::vector<float> lf(size_t(n), 0.0f), rf(size_t(n), 0.0f);
        // The order of the voices matters on a float device: float additions round, so another
        // order can give slightly different sums.
        for (Voice &v : voices) {
            if (!v.playing) continue;
            float gl = v.gain, gr = v.gain;
            const float p = v.panFactor;
            // A pan factor only lowers one side: above zero the left, below zero the right. At -1
            // the right gain is 0 and the left keeps the full gain.
            if (p > 0) gl = v.gain * (1.0f - p);
            if (p < 0) gr = (p + 1.0f) * v.gain;
            // With a gain of 1 and no pan an integer device gets the samples without
            // multiplication, which is what makes an exact comparison possible.
            const bool scaled = v.gain != 1.0f || p != 0.0f || floatOut;
            if (floatOut) {
                // Brings the 16-bit range to -1.0 up to just under 1.0, so 16384 becomes 0.5.
                gl *= 1.0f / 32768.0f;
                gr *= 1.0f / 32768.0f;
            }
            // A voice whose rate differs from the device's switches to resampling at its first
            // mix, starting from its whole position. The flag stays set from then on; a voice at
            // the device's own rate resamples only if it came with the flag set.
            if (!v.resampling && v.rate != outRate) {
                v.resampling = 1;
                v.exact = v.position;
            }
            int64_t i = v.position;
            double f = v.resampling ? v.exact - v.position : 0.0;
            // A voice can be started while it stands at its end. Without a loop it stops and adds
            // nothing; with one it restarts at frame 0, and the old fraction is dropped.
            if (i >= v.length) {
                if (!v.loop) {
                    End(v);
                    continue;
                }
                i = 0;
                f = 0;
            }
            // Each voice is truncated toward zero before it is added, so the rounding happens once
            // per voice and not on the sum. Interpolated samples are scaled in double and plain
            // ones in float, and the two can differ by a step.
            auto add = [&](int o, double va, double vb, bool interpolated) {
                if (floatOut) {
                    lf[size_t(o)] += float(va) * gl;
                    rf[size_t(o)] += float(vb) * gr;
                } else if (scaled) {
                    li[size_t(o)] += interpolated ? int32_t(va * double(gl)) : int32_t(float(va) * gl);
                    ri[size_t(o)] += interpolated ? int32_t(vb * double(gr)) : int32_t(float(vb) * gr);
                } else {
                    li[size_t(o)] += int32_t(va);
                    ri[size_t(o)] += int32_t(vb);
                }
            };
            // Finds the frame to interpolate toward. Past the last frame that is frame 0 for a
            // loop and silence otherwise: a last sample of 3000 at half rate is followed by 1500
            // and then the end.
            auto next = [&](int64_t at, int32_t *a, int32_t *b) {
                if (at + 1 < v.length) {
                    *a = v.a[size_t(at + 1)];
                    *b = v.b[size_t(at + 1)];
                } else if (v.loop) {
                    *a = v.a[0];
                    *b = v.b[0];
                } else {
                    *a = *b = 0;
                }
            };
            bool ended = false;
            if (!v.resampling) {
                for (int o = 0; o < n; ++o) {
                    add(o, v.a[size_t(i)], v.b[size_t(i)], false);
                    // The end is noticed right after the last frame is written, not at the start
                    // of the next call, so the voice stops in the call that used it up.
                    if (++i == v.length) {
                        if (v.loop) i = 0;
                        else {
                            ended = true;
                            break;
                        }
                    }
                }
                if (!ended) v.exact = double(i);
            } else {
                const double ratio = double(v.rate) / double(outRate);
                // Source frames advanced for each output frame: 22050 on 44100 gives 0.5, and a
                // frequency of 308700 on a 44100 device gives 7 whatever the sound's own rate.
                const double s = v.frequency <= 0 ? ratio : ratio * (double(v.frequency) / double(v.rate));
                int32_t a0 = v.a[size_t(i)], b0 = v.b[size_t(i)], a1, b1;
                next(i, &a1, &b1);
                for (int o = 0; o < n && !ended; ++o) {
                    add(o, a0 + (a1 - a0) * f, b0 + (b1 - b0) * f, true);
                    f += s;
                    // Steps one source frame at a time, so a step above 1 passes each frame in
                    // turn. The old neighbour becomes the current frame; at a loop's wrap it
                    // already holds frame 0, because next looked around the end.
                    while (f >= 1.0) {
                        f -= 1.0;
                        ++i;
                        a0 = a1;
                        b0 = b1;
                        if (i == v.length) {
                            if (!v.loop) {
                                ended = true;
                                break;
                            }
                            i = 0;
                        }
                        next(i, &a1, &b1);
                    }
                }
                // The fraction is kept for the next call, which recovers it as exact minus
                // position. Without it, the output would depend on how the frames are divided
                // among calls.
                if (!ended) v.exact = double(i) + f;
            }
            if (ended) End(v);
            else v.position = int32_t(i);
        }
        // The limiter works on the finished sum of all voices and before the fold to mono, so a
        // loud left channel lowers the gain even on a mono device.
        if (floatOut) Limit(lf, rf);
        else Limit(li, ri);
        std::vector<double> out;
        for (int o = 0; o < n; ++o) {
            for (int c = 0; c < channels; ++c) {
                if (floatOut) {
                    out.push_back(channels == 1 ? double((lf[size_t(o)] + rf[size_t(o)]) * 0.5f)
                                                : double(c == 0 ? lf[size_t(o)] : c == 1 ? rf[size_t(o)] : 0.0f));
                    continue;
                }
                int32_t x = channels == 1 ? (li[size_t(o)] + ri[size_t(o)]) >> 1
                                          : (c == 0 ? li[size_t(o)] : c == 1 ? ri[size_t(o)] : 0);
                // Only the first two channels carry sound; further ones are silent.
                if (c > 1) {
                    out.push_back(0);
                    continue;
                }
                const int16_t s = int16_t(x);
                // Values are scaled to where the sample sits in its container: the upper two of
                // three bytes are a factor of 256, the upper two of four a factor of 65536. Other
                // widths get zeros, like the 20-bit case of the format table.
                if (validBits == 16) out.push_back(s);
                else if (validBits == 24 && containerBits == 24) out.push_back(s * 256.0);
                else if (validBits == 24 || validBits == 32) out.push_back(s * 65536.0);
                else out.push_back(0);
            }
        }
        return out;
    }

    // The position is left at the end and not reset, so playing the voice again without moving it
    // meets the end check in Mix.
    static void End(Voice &v) {
        v.playing = false;
        v.position = v.length;
        v.exact = v.length;
    }

    // One gain serves both channels. Each frame first gets the gain released so far; if the left
    // still exceeds the range, a new gain is taken from its raw sum and the right is tested again
    // with it. If the right then exceeds too, its gain is the smaller of the two, so the left
    // stays in range. For example 65534 on the left gives 0.5, and 98301 on the right then lowers
    // it to a third.
    template <typename T> void Limit(std::vector<T> &l, std::vector<T> &r) {
        const bool isFloat = std::is_floating_point<T>::value;
        const float top = isFloat ? 1.0f : 32767.0f, bottom = isFloat ? -1.0f : -32768.0f;
        auto scale = [&](float g, T x) { return isFloat ? T(g * float(x)) : T(int32_t(g * float(x))); };
        for (size_t o = 0; o < l.size(); ++o) {
            float g = 1.0f;
            T l2 = l[o], r2 = r[o];
            if (limiterActive) {
                // Rises in a straight line from the stored gain at count 0 to 1.0 at the full
                // release.
                g = limiterGain + (1.0f - limiterGain) * float(limiterCount) / float(release);
                l2 = scale(g, l[o]);
                r2 = scale(g, r[o]);
            }
            if (float(l2) > top || float(l2) < bottom) {
                limiterGain = (float(l2) > top ? top : bottom) / float(l[o]);
                g = limiterGain;
                limiterCount = 0;
                limiterActive = true;
                r2 = scale(g, r[o]);
            }
            if (float(r2) > top || float(r2) < bottom) {
                limiterGain = (float(r2) > top ? top : bottom) / float(r[o]);
                g = limiterGain;
                limiterCount = 0;
                limiterActive = true;
            }
            if (limiterActive) {
                l[o] = scale(g, l[o]);
                r[o] = scale(g, r[o]);
                // The triggering frame is counted as well, so the release covers exactly that many
                // frames including it.
                if (++limiterCount == release) {
                    limiterActive = false;
                    limiterCount = 0;
                }
            }
        }
    }
};

// Reads little-endian samples. 24-bit ones drop their lowest byte, and the casts through 16 bits
// keep the sign: bytes 0xFF 0xFF give -1.
int32_t SampleOf(const std::vector<uint8_t> &pcm, size_t at, int bits, const int16_t *table) {
    if (bits == 8) return table[pcm[at]];
    if (bits == 16) return int16_t(uint16_t(pcm[at] | pcm[at + 1] << 8));
    return int16_t(uint16_t(pcm[at + 1] | pcm[at + 2] << 8));
}

} // namespace

TEST_F(SoundMixer, RandomVoicesFormatsAndGainsFollowTheRules) {
    // The fixed seed makes each run draw the same trials, so the trial number in a failure message
    // is enough to find the case again.
    std::mt19937 rng(20261212);
    auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    struct Device {
        int channels, containerBits, validBits;
        bool floatOut;
    };
    const Device devices[] = {{2, 16, 16, false}, {1, 16, 16, false}, {2, 32, 24, false}, {2, 24, 24, false},
                              {2, 32, 32, false}, {2, 32, 32, true},  {1, 32, 32, true},  {3, 16, 16, false}};
    const uint32_t rates[] = {11025, 22050, 44100, 48000, 32000};
    int exactTrials = 0, nearTrials = 0;
    for (int trial = 0; trial < 160; ++trial) {
        // The modulus must match the number of devices. As 3 and 8 share no factor, each device
        // meets both the unscaled and the scaled trials.
        const Device &d = devices[trial % 8];
        zvtools::SoundCaptureFormat device;
        device.channels = d.channels;
        device.containerBits = d.containerBits;
        device.validBits = d.validBits;
        device.floatSamples = d.floatOut;
        device.rate = pick(3) == 0 ? 48000 : 44100;
        // Between 64 and 1063 frames, while a capture asks for up to 900, so some trials also make
        // the work buffer grow in the middle of playing.
        device.workFrames = 64 + pick(1000);
        StartSound(device);
        Model model;
        model.floatOut = d.floatOut;
        model.outRate = uint32_t(device.rate);
        model.channels = d.channels;
        model.containerBits = d.containerBits;
        model.validBits = d.validBits;
        model.release = device.rate / 2;
        const bool unscaledTrial = trial % 3 == 0;
        bool allUnscaled = !d.floatOut;
        const int voices = 1 + pick(5);
        for (int k = 0; k < voices; ++k) {
            const int channels = 1 + pick(3), bits = 8 * (1 + pick(3));
            const uint32_t rate = unscaledTrial && pick(2) ? uint32_t(device.rate) : rates[pick(5)];
            // A quarter of the sounds have at most eight frames, so their loops wrap many times
            // within one capture.
            const int frames = 1 + pick(pick(4) == 0 ? 8 : 600);
            std::vector<uint8_t> pcm(size_t(frames) * size_t(channels) * size_t(bits / 8));
            for (uint8_t &byte : pcm) byte = uint8_t(rng());
            if (pick(4) == 0) // full-scale stretches, to wake the limiter
                for (size_t i = 1; i < pcm.size(); i += 2) pcm[i] = pick(2) ? 0x7F : 0x80;
            const SOUND_WAVE_FORMAT format = PcmFormat(channels, bits, int(rate));
            const int h = MakeMemorySound(format, pcm);
            ASSERT_GE(h, 0);
            SOUND_OUTPUT_BUFFER *b = BufferOf(h);
            if (!unscaledTrial) {
                SetOutputBufferVolume(b, 0, pick(3) ? -pick(4000) : 0);
                SetOutputBufferPan(b, pick(3) ? pick(20001) - 10000 : 0);
                if (pick(3) == 0) SetOutputBufferFrequency(b, 4000 + pick(120000));
            }
            SetOutputBufferPosition(b, uint32_t(pick(frames)) * format.blockAlign);
            const int loop = pick(2);
            ASSERT_EQ(PlayOutputBuffer(b, loop), 0);
            // Judged by the resulting gain and pan, not by the kind of trial: a scaled trial whose
            // draws all came out neutral is still compared exactly.
            if (b->gain != 1.0f || b->panFactor != 0.0f) allUnscaled = false;

            // The model copies the state the buffer has after the play call instead of working it
            // out from the volume, pan and position requested. This test therefore covers the
            // mixing alone, not those conversions.
            Model::Voice v;
            v.length = b->length;
            v.loop = loop != 0;
            v.gain = b->gain;
            v.panFactor = b->panFactor;
            v.rate = rate;
            v.frequency = b->frequency;
            v.resampling = b->resampling;
            v.position = b->resamplePosition;
            v.exact = b->resamplePositionExact;
            const size_t width = size_t(bits / 8);
            for (int i = 0; i < frames; ++i) {
                const size_t at = size_t(i) * size_t(channels) * width;
                v.a.push_back(SampleOf(pcm, at, bits, g_SoundSystem.pcm8To16Table));
                v.b.push_back(channels == 1 ? v.a.back() : SampleOf(pcm, at + width, bits, g_SoundSystem.pcm8To16Table));
            }
            // Inserted at the front to match the play list, where the newest voice comes first.
            model.voices.insert(model.voices.begin(), v);
        }
        // The capture sizes vary from 1 to 900, so positions, fractions and the limiter's release
        // must carry over correctly from call to call.
        for (int done = 0; done < 2400;) {
            const int n = 1 + pick(pick(3) == 0 ? 5 : 900);
            const std::vector<double> got = Capture(n), want = model.Mix(n);
            ASSERT_EQ(got.size(), want.size());
            // One 16-bit step in the units of the device, matching the factors used in Mix.
            const double unit = d.floatOut ? 1.0 / 32768.0 : d.validBits == 16 ? 1.0 : d.containerBits == 24 ? 256.0 : 65536.0;
            for (size_t i = 0; i < got.size(); ++i) {
                if (allUnscaled) ASSERT_EQ(got[i], want[i]) << "trial " << trial << " at " << done << "+" << i / size_t(d.channels);
                else ASSERT_LE(std::fabs(got[i] - want[i]), unit) << "trial " << trial << " at " << done << "+" << i;
            }
            done += n;
        }
        (allUnscaled ? exactTrials : nearTrials) += 1;
        EndSound();
    }
    // Guards the test itself: if the random draws changed so that hardly any trial took one of the
    // two comparisons, it would fail here instead of passing with little checked.
    EXPECT_GT(exactTrials, 20);
    EXPECT_GT(nearTrials, 60);
}

// ---- Beside other threads ------------------------------------------------------------------------

TEST_F(SoundMixer, TheMixerRunsBesideHandleWorkOnOtherThreads) {
    zvtools::SoundCaptureFormat device;
    device.mixThread = true;
    device.threadFrames = 64;
    StartSound(device);
    const std::vector<uint8_t> pcm = EncodePcm(Ramp(2000, -20000, 20), 16);
    const SOUND_WAVE_FORMAT format = PcmFormat(1, 16, 22050);
    std::atomic<int> shared{MakeMemorySound(format, pcm, 2)};
    std::atomic<bool> failed{false};
    const uint64_t mixedBefore = zvtools::CapturedFrameCount();
    // A handle's value is issued again once its type has made some 254 handles more: the owner makes
    // at most kAhead sounds while the other thread holds a value of the shared sound, so that the
    // value names that sound, or none, however long that thread is held off the processor.
    constexpr int kAhead = 100;
    std::atomic<int> made{0}, holding{-1}; // sounds the owner made; the count when the hold began

    // One thread duplicates the shared sound and plays, changes and deletes the copies; the other
    // deletes the shared sound and makes it again, and works on sounds of its own.
    std::thread duplicates([&] {
        std::mt19937 rng(1);
        // At least 400 turns, and on until the mixer has mixed a good many blocks meanwhile.
        const auto start = std::chrono::steady_clock::now();
        // The time limit keeps a stalled mixer from holding the test forever; the frame count
        // checked after the joins then reports it.
        for (int i = 0; i < 400 || (zvtools::CapturedFrameCount() < mixedBefore + 64 * 200 &&
                                    std::chrono::steady_clock::now() - start < std::chrono::milliseconds(zvwait::kOutcomeCapMs));
             ++i) {
            // The count is published before the shared value is read, so the owner measures its
            // lead from a point no later than the read. The other order would leave a gap in which
            // the owner could run ahead unseen.
            holding = made.load();
            const int copy = DuplicateSoundHandle(shared.load(), 1 + int(rng() % 3));
            holding = -1;
            if (copy < 0) continue; // the source was being deleted
            SOUND_OUTPUT_BUFFER *b = BufferOf(copy);
            PlayOutputBuffer(b, int(rng() % 2));
            SetOutputBufferFrequency(b, 8000 + int(rng() % 60000));
            SetOutputBufferVolume(b, 0, -int(rng() % 3000));
            SetOutputBufferPan(b, int(rng() % 20001) - 10000);
            // Positions are in bytes, two to a frame, so this lands on frames 0 to 1999. The whole
            // sound is 4000 bytes, the bound tested below.
            SetOutputBufferPosition(b, uint32_t(rng() % 2000) * 2);
            uint32_t play = 0;
            GetOutputBufferPosition(b, &play, nullptr);
            if (play > 4000) failed = true; // at most the end
            if (rng() % 2) StopSoundHandle(copy, int(rng() % 2));
            // The copy is known to this thread alone, so nothing else can have deleted it and the
            // deletion must succeed.
            if (DeleteTypedHandle(copy) != 0) failed = true;
        }
    });
    std::thread owner([&] {
        std::mt19937 rng(2);
        auto make = [&](int buffers) {
            // Waits only while the other thread holds a value and the lead has reached kAhead;
            // once that thread stores -1 the wait ends.
            for (int h; (h = holding.load()) >= 0 && made.load() - h >= kAhead;) std::this_thread::yield();
            ++made;
            return MakeMemorySound(format, pcm, buffers);
        };
        for (int i = 0; i < 200; ++i) {
            const int old = shared.load();
            // The new sound is published before the old one is deleted. The other thread may still
            // have read the old value, and its duplication then fails with a negative handle,
            // which it skips.
            shared = make(1 + int(rng() % 3));
            DeleteTypedHandle(old);
            const int own = make(3);
            // All three buffers loop, so they cannot run out by themselves and the handle must
            // still count as playing after the yield.
            for (int k = 0; k < 3; ++k) PlayOutputBuffer(BufferOf(own, k), 1);
            std::this_thread::yield();
            if (IsSoundHandlePlaying(own) != 1) failed = true;
            DeleteTypedHandle(own);
        }
    });
    // Both threads must be finished before the last shared sound is deleted, as either could still
    // use it.
    duplicates.join();
    owner.join();
    EXPECT_FALSE(failed);
    EXPECT_GE(zvtools::CapturedFrameCount(), mixedBefore + 64 * 200) << "the mixer ran meanwhile";
    DeleteTypedHandle(shared.load());
}
