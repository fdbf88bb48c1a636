// Output buffers on both roads (MdSoundBuffer.h).
#include "MdSoundBuffer.h"

#include <cmath>
#include <cstring>

#include "MdBaseFunc.h"
#include "MdMemory.h"
#include "MdSoundOutput.h"

namespace {

// The flag is read afresh in each call and chooses between two roads: with it set, samples lie in
// b->memory and a mixer walks the own-mix play list; with it clear, calls pass on to
// g_SoundOutput, which keeps its own object per buffer. A buffer made on the back-end road has
// null memory, so PlayOutputBuffer and LockOutputBuffer refuse it once the flag is set. Play
// fields shared with the mixer change under the own-mix lock.
bool OwnMixing() { return g_SoundSystem.ownMixing != 0; }

LIB_CRITICAL_SECTION *OwnMixLock() { return &g_SoundSystem.ownMixLock; }

// The bytes of one frame as the own mixer reads it, or 0 when it cannot read the format.
uint32_t MixableFrameBytes(const SOUND_WAVE_FORMAT &f) {
    // Format tag 1 is integer PCM, so float data gives 0 here and CreateOutputBuffer refuses it on
    // the own-mix road.
    if (f.formatTag != 1 || f.channels == 0 || f.samplesPerSec == 0) return 0;
    if (f.bitsPerSample != 8 && f.bitsPerSample != 16 && f.bitsPerSample != 24) return 0;
    const uint32_t frame = uint32_t(f.channels) * (f.bitsPerSample / 8);
    // Samples must be tightly packed: 16-bit stereo needs a block alignment of 2 x 2 = 4, while
    // 24-bit mono padded to 4 bytes gives 3 against 4 and so 0.
    return frame == f.blockAlign ? frame : 0;
}

// Takes the buffer off the own-mix play list (under the own-mix lock).
void LeaveOwnMixList(SOUND_OUTPUT_BUFFER *b) {
    // The flag guards the unlink, so stopping a buffer that is not on the list merely clears
    // `playing`. The node's links are cleared so that it keeps no pointer to old neighbours.
    if (b->inOwnMixList) {
        UnlinkPointerListNode(&b->ownMixNode);
        b->ownMixNode.prev = b->ownMixNode.next = nullptr;
        b->inOwnMixList = 0;
    }
    b->playing = 0;
}

void GiveBackMemory(SOUND_OUTPUT_BUFFER *b) {
    // Memory is null for a back-end buffer, which the release accepts. Clearing the pointer
    // afterwards keeps the same buffer from dropping its reference twice.
    ReleaseSoundBufferMemoryRef(b->memory);
    b->memory = nullptr;
}

bool ChannelInRange(int channel) { return channel >= 0 && channel < SOUND_CHANNEL_VOLUME_NUM; }

// Every axis within 0.001 of the stored value.
bool NearlySame(const float *stored, const float *given, int count) {
    // The comparison is negated so that a NaN, for which every ordering test is false, counts as a
    // change.
    for (int i = 0; i < count; ++i)
        if (!(std::fabs(stored[i] - given[i]) < 0.001f)) return false;
    return true;
}

// The 3-D setters' common tail: the value is stored and the back end told; push it now unless
// the buffer is valid and stopped.
int After3DChange(SOUND_OUTPUT_BUFFER *b, int backEndResult) {
    if (backEndResult < 0) return -1;
    b->dirty3D = 1;
    // Setters leave a stopped buffer's change waiting behind dirty3D, for a later
    // RefreshOutputBuffer3D to push. A buffer that is not valid yet also goes on to the refresh,
    // which refuses it and leaves the mark set.
    if (b->valid && IsOutputBufferPlaying(b) == 0) return 0;
    RefreshOutputBuffer3D(b, 0);
    return 0;
}

// A level in hundredths of a decibel after a 3-D gain: 20 x log10(g) x 100, truncated, within
// -10000 .. 0 (a gain of 0 or less gives -10000).
int32_t GainToLevel(float g) {
    // Written as a negation so that NaN lands on -10000 too, before the logarithm. As an example,
    // a gain of 0.5 gives about -602.06, truncated to -602.
    if (!(g > 0.0f)) return -10000;
    float level = float(Log10Double(double(g))) * 20.0f * 100.0f;
    if (!(level > -10000.0f)) return -10000;
    if (level > 0.0f) return 0;
    return int32_t(level);
}

int32_t ClampLevel(int32_t level) { return level < -10000 ? -10000 : (level > 0 ? 0 : level); }

// Two channel levels under a pan, folded into the one level and pan of a device that mixes: each
// level, raised by 10000, is weighted by its side's share of the pan (integer division), and the
// louder side gives the level and, by its ratio to the other, the pan (single-precision quotient,
// divided first and then multiplied, truncated).
void FoldLevels(int32_t levelA, int32_t levelB, int32_t pan, int32_t *level, int32_t *foldedPan) {
    // Needs pan within -10000..10000, or a weight would turn negative. Two levels of -2000 with
    // pan 5000 give weights 5000 and 10000, so a = 4000 and b = 8000; the folded level is -2000
    // and the folded pan 10000 - 1.25 x 4000 = 5000. Equal levels thus pass their pan through,
    // apart from rounding.
    const int32_t weightA = pan >= 0 ? 10000 - pan : 10000;
    const int32_t weightB = pan >= 0 ? 10000 : 10000 + pan;
    const int32_t a = (ClampLevel(levelA) + 10000) * weightA / 10000;
    const int32_t b = (ClampLevel(levelB) + 10000) * weightB / 10000;
    // The divisor is the larger of two values that are not negative, so it is above zero; two
    // silent sides take the equal branch and give level -10000 with pan 0.
    if (a > b) {
        *foldedPan = -10000 + int32_t(10000.0f / float(a) * float(b));
        *level = a - 10000;
    } else if (a < b) {
        *foldedPan = 10000 - int32_t(10000.0f / float(b) * float(a));
        *level = b - 10000;
    } else {
        *foldedPan = 0;
        *level = a - 10000;
    }
}

float Dot(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The listener cone's volume for a sound seen at `angle` (radians, the full opening): the inner
// volume inside the inner angle, the outer volume beyond the outer angle, linear between.
float ConeVolume(const SOUND_LISTENER_3D &l, float angle) {
    // With inner angle 1.0, outer angle 2.0 and volumes 1.0 and 0.0, an angle of 1.5 gives 0.5.
    // The test for equal angles must precede the division, whose divisor would be zero.
    if (angle < l.innerAngle) return l.innerVolume;
    if (angle > l.outerAngle) return l.outerVolume;
    if (!(l.outerAngle > l.innerAngle)) return l.innerVolume; // both angles equal the sound's
    return l.innerVolume + (l.outerVolume - l.innerVolume) * (angle - l.innerAngle) / (l.outerAngle - l.innerAngle);
}

} // namespace

// ---- Wave memory ---------------------------------------------------------------------------------

OUTPUT_BUFFER_MEMORY *AllocSoundBufferMemory(uint32_t size, int withSecondArea) {
    // The header comes first and the data after it, so the data never lies over the header.
    const uint64_t header = sizeof(OUTPUT_BUFFER_MEMORY);
    // The sum is made in 64 bits so that a size near 4 GB cannot wrap to a small allocation; the
    // test against SIZE_MAX then refuses what a 32-bit build cannot address. Each 15 spare bytes
    // pay for rounding one area up to a 16-byte boundary.
    uint64_t total = header + 15 + uint64_t(size);
    if (withSecondArea) total += 15 + 2 * uint64_t(size);
    if (total > uint64_t(SIZE_MAX)) return nullptr;
    void *block = AllocLibMemoryZeroed(size_t(total), __FILE__, __LINE__);
    if (!block) return nullptr;
    OUTPUT_BUFFER_MEMORY *m = static_cast<OUTPUT_BUFFER_MEMORY *>(block);
    // Rounds up to the next multiple of 16: an address ending in 0x08 moves to 0x10, and one
    // ending in 0x10 stays. The data pointer is therefore inside the block and must not be freed
    // by itself; the header's address is what FreeLibMemory gets.
    const uintptr_t data = (reinterpret_cast<uintptr_t>(block) + header + 15) & ~uintptr_t(15);
    m->data = reinterpret_cast<uint8_t *>(data);
    // The second area has room for twice the size, and starts at the first 16-byte boundary after
    // the data.
    m->secondArea = withSecondArea ? reinterpret_cast<uint8_t *>((data + size + 15) & ~uintptr_t(15)) : nullptr;
    m->size = size;
    // The caller owns this first reference and gives it up with ReleaseSoundBufferMemoryRef.
    m->refCount = 1;
    return m;
}

int AddSoundBufferMemoryRef(OUTPUT_BUFFER_MEMORY *block) {
    if (!block) return -1;
    __atomic_add_fetch(&block->refCount, 1, __ATOMIC_ACQ_REL);
    return 0;
}

int ReleaseSoundBufferMemoryRef(OUTPUT_BUFFER_MEMORY *block) {
    if (!block) return 0;
    // Whoever takes the count to zero frees the block, header and samples together. The decrement
    // is atomic, so two buffers released at once cannot both see zero.
    if (__atomic_sub_fetch(&block->refCount, 1, __ATOMIC_ACQ_REL) == 0) FreeLibMemory(block);
    return 0;
}

// ---- Lifetime ------------------------------------------------------------------------------------

int CreateOutputBuffer(SOUND_OUTPUT_BUFFER *b, uint32_t bytes, const SOUND_WAVE_FORMAT *format,
                       const SOUND_OUTPUT_BUFFER *source, int is3D) {
    // `valid` is read before anything is set, so a new record must come in with it zero. It is set
    // again as the last step of a successful creation, and a failure leaves it zero.
    if (b->valid) return -1;
    if (source ? !source->valid : !format) return -1;
    const SOUND_WAVE_FORMAT &f = source ? source->format : *format;
    // The frame size divides below and in the position and lock calls, so zero is refused here.
    if (f.blockAlign == 0) return -1;
    // The length is kept as a signed 32-bit frame count, hence this limit. A duplicate takes over
    // a length that has already passed it.
    if (!source && bytes / f.blockAlign > uint32_t(INT32_MAX)) return -1;
    const bool own = OwnMixing();
    b->memory = nullptr;
    b->backEndObject = nullptr;
    b->is3D = is3D;
    if (own) {
        if (source) {
            if (!source->memory) return -1;
            // A duplicate shares the samples and adds a reference, so either buffer can be
            // released first. Data written through one is heard through both, while position,
            // volume and loop state belong to each buffer.
            b->memory = source->memory;
            AddSoundBufferMemoryRef(b->memory);
        } else {
            if (MixableFrameBytes(f) == 0) return -1;
            b->memory = AllocSoundBufferMemory(bytes, 0);
            if (!b->memory) return -1;
        }
    } else if (g_SoundOutput.CreateBackEndBuffer(b, bytes, format, source, is3D) < 0) {
        b->backEndObject = nullptr;
        return -1;
    }

    b->playing = b->mixPosition = b->resamplePosition = 0;
    b->resamplePositionExact = 0.0;
    b->resampling = b->loop = 0;
    b->panFactor = 0.0f;
    b->gain = 1.0f;
    b->clockStartValid = 0;
    b->clockStart = 0;
    b->frequencySet = 0;
    b->inOwnMixList = 0;
    b->ownMixNode = POINTER_LIST_NODE{};
    if (source) {
        b->pan = source->pan;
        std::memcpy(b->volume, source->volume, sizeof b->volume);
        b->frequency = source->frequency;
        b->length = source->length;
        b->format = source->format;
    } else {
        b->pan = 0;
        std::memset(b->volume, 0, sizeof b->volume);
        // A frequency of -1 stands for the format's own rate.
        b->frequency = -1;
        // Whole frames count and a remainder is dropped: 4003 bytes at 4 bytes a frame give 1000
        // frames.
        b->length = int32_t(bytes / f.blockAlign);
        b->format = f;
    }
    if (!is3D) {
        b->valid = 1;
        return 0;
    }

    // Marked dirty so that the first RefreshOutputBuffer3D pushes the state even without force.
    b->dirty3D = 1;
    if (!own && g_SoundOutput.InitBackEndBuffer3D(b, source, is3D) < 0) {
        // The device buffer made above goes too.
        g_SoundOutput.ReleaseBackEndBuffer(b);
        b->backEndObject = nullptr;
        GiveBackMemory(b);
        return -1;
    }
    // A duplicate starts from the source's 3-D state as it is now; later changes to either do not
    // reach the other.
    if (source) {
        std::memcpy(b->position3D, source->position3D, sizeof b->position3D);
        std::memcpy(b->front3D, source->front3D, sizeof b->front3D);
        std::memcpy(b->up3D, source->up3D, sizeof b->up3D);
        std::memcpy(b->velocity3D, source->velocity3D, sizeof b->velocity3D);
        std::memcpy(b->cone3D, source->cone3D, sizeof b->cone3D);
        b->radius3D = source->radius3D;
        b->innerRadius3D = source->innerRadius3D;
    } else {
        const float front[3] = {0, 0, 1}, up[3] = {0, 1, 0};
        std::memset(b->position3D, 0, sizeof b->position3D);
        std::memcpy(b->front3D, front, sizeof front);
        std::memcpy(b->up3D, up, sizeof up);
        std::memset(b->velocity3D, 0, sizeof b->velocity3D);
    }
    b->valid = 1;
    return 0;
}

int DuplicateOutputBuffer(SOUND_OUTPUT_BUFFER *buffer, const SOUND_OUTPUT_BUFFER *source, int is3D) {
    if (!source) return -1;
    return CreateOutputBuffer(buffer, 0, nullptr, source, is3D);
}

int ReleaseOutputBuffer(SOUND_OUTPUT_BUFFER *b) {
    if (!b->valid) return -1;
    // Memory is held by buffers made on the own-mix road, so the buffer itself and not the current
    // flag decides how it is taken out of play.
    if (b->memory) {
        // Off the play list before the memory can go: the mixer never sees a freed voice.
        LIB_CS_GUARD(OwnMixLock());
        LeaveOwnMixList(b);
    } else if (b->playing) {
        StopOutputBuffer(b, 0);
    }
    g_SoundOutput.ReleaseBackEndBuffer(b);
    b->backEndObject = nullptr;
    GiveBackMemory(b);
    b->valid = 0;
    return 0;
}

// ---- Play control --------------------------------------------------------------------------------

int PlayOutputBuffer(SOUND_OUTPUT_BUFFER *b, int loop) {
    if (!b->valid) return -1;
    if (!OwnMixing()) {
        b->loop = loop;
        return g_SoundOutput.PlayBackEndBuffer(b, loop) < 0 ? -1 : 0;
    }
    if (!b->memory) return -1;
    SOUND_SYSTEM_DATA &s = g_SoundSystem;
    LIB_CS_GUARD(OwnMixLock());
    b->loop = loop;
    // A second link of the same node would corrupt the list, so playing a buffer that is already
    // on it changes just the loop flag and `playing` and keeps its clock start.
    if (!b->inOwnMixList) {
        b->inOwnMixList = 1;
        LinkPointerListNode(&s.ownMixPlayListHead, &b->ownMixNode, b);
        const double r = double(b->format.samplesPerSec), f = double(s.mixedFrames);
        const double o = double(s.outputFormat.format.samplesPerSec);
        // The mixed output frames are converted to the sound's rate and the present position taken
        // off, so that a clock reading minus this start gives a buffer position. With 48000 frames
        // mixed at 48000 Hz, a 44100 Hz sound resumed at frame 100 gets 44100 - 100 = 44000.
        b->clockStart = DoubleToInt64(r * f / o) - b->resamplePosition;
        b->clockStartValid = 1;
    }
    b->playing = 1;
    return 0;
}

int StopOutputBuffer(SOUND_OUTPUT_BUFFER *b, int effectFlag) {
    if (!b->valid) return -1;
    if (!OwnMixing()) return g_SoundOutput.StopBackEndBuffer(b, effectFlag) < 0 ? -1 : 0;
    LIB_CS_GUARD(OwnMixLock());
    // The position fields are left alone, so a later play goes on from here and works out a new
    // clock start. The effect flag has no use on this road.
    LeaveOwnMixList(b);
    return 0;
}

int IsOutputBufferPlaying(SOUND_OUTPUT_BUFFER *b) {
    if (!b->valid) return -1;
    if (!OwnMixing()) {
        const int r = g_SoundOutput.IsBackEndBufferPlaying(b);
        return r < 0 ? -1 : (r ? 1 : 0);
    }
    LIB_CS_GUARD(OwnMixLock());
    return b->playing ? 1 : 0;
}

// ---- Position and frequency ----------------------------------------------------------------------

int GetOutputBufferPosition(SOUND_OUTPUT_BUFFER *b, uint32_t *playBytes, uint32_t *writeBytes) {
    if (!b->valid) return -1;
    if (!OwnMixing()) {
        uint32_t play = 0, write = 0;
        if (g_SoundOutput.GetBackEndBufferPosition(b, &play, &write) < 0) return -1;
        if (playBytes) *playBytes = play;
        if (writeBytes) *writeBytes = write;
        return 0;
    }
    // The clock first: the back end's clock takes no sound lock while the own-mix lock is held.
    uint64_t clockPosition = 0, clockFrequency = 0;
    const bool clock = g_SoundOutput.GetOutputClock(&clockPosition, &clockFrequency) == 0 && clockFrequency != 0;
    int32_t playing, clockValid, frequencySet, frequency, length, loop, mixPosition;
    int64_t clockStart;
    {
        // One consistent picture of the play fields (a 64-bit clock start is two words on 32 bits).
        LIB_CS_GUARD(OwnMixLock());
        playing = b->playing;
        clockValid = b->clockStartValid;
        frequencySet = b->frequencySet;
        frequency = b->frequency;
        length = b->length;
        loop = b->loop;
        mixPosition = b->mixPosition;
        clockStart = b->clockStart;
    }
    const uint32_t align = b->format.blockAlign;
    const uint32_t rate = b->format.samplesPerSec;
    // The write position is how far the mixer has read, which runs ahead of what the output clock
    // says has been heard.
    if (writeBytes) *writeBytes = uint32_t(mixPosition) * align;
    if (!playBytes) return 0;
    // The clock formula assumes the sound has run at its own rate since its start. After a
    // frequency or position change, while stopped, or without a usable clock, the mixer's position
    // is reported instead.
    if (playing == 1 && clockValid && !frequencySet && (frequency <= 0 || uint32_t(frequency) == rate) && clock) {
        // Turns the device clock into frames at the sound's rate: 96000 ticks at 48000 a second
        // are 88200 frames at 44100 Hz.
        const int64_t now = DoubleToInt64(double(rate) * double(clockPosition) / double(clockFrequency));
        // A clock start after now: the buffer's first frame has not been heard yet. (A negative
        // start, from a play at a later position, lies before now.)
        if (clockStart > now) {
            *playBytes = 0;
        } else {
            // Unsigned subtraction also gives the right distance for a negative start. With now
            // 1000, start 400 and 4-byte frames, d is 600: byte 2400 in a buffer of 1000 frames.
            // In one of 500 frames, a loop gives frame 100 and byte 400, and a single play stays
            // at the end, byte 2000.
            const uint64_t d = uint64_t(now) - uint64_t(clockStart);
            if (d < uint64_t(length)) *playBytes = uint32_t(d) * align;
            else if (loop && length > 0) *playBytes = uint32_t(d % uint64_t(length)) * align;
            else *playBytes = uint32_t(length) * align;
        }
    } else {
        *playBytes = uint32_t(mixPosition) * align;
    }
    return 0;
}

int SetOutputBufferPosition(SOUND_OUTPUT_BUFFER *b, uint32_t bytes) {
    if (!b->valid) return -1;
    // An offset inside a frame is rounded down, so byte 1003 with 4-byte frames is frame 250. The
    // end itself is refused, since no frame starts there. The back end receives the unrounded byte
    // offset.
    const uint32_t frame = bytes / b->format.blockAlign;
    if (frame >= uint32_t(b->length)) return -1;
    if (!OwnMixing()) return g_SoundOutput.SetBackEndBufferPosition(b, bytes) < 0 ? -1 : 0;
    LIB_CS_GUARD(OwnMixLock());
    // The mixer's three positions move together under the lock, with no fraction left, which is
    // why resampling can be switched off at the sound's own rate.
    b->mixPosition = b->resamplePosition = int32_t(frame);
    b->resamplePositionExact = double(frame);
    if (b->frequency < 0 || uint32_t(b->frequency) == b->format.samplesPerSec) b->resampling = 0;
    // The old clock start no longer matches the new position. Until a play that puts the buffer on
    // the list anew, GetOutputBufferPosition falls back to the mixer's position.
    b->clockStartValid = 0;
    return 0;
}

int GetOutputBufferFrequency(SOUND_OUTPUT_BUFFER *b, uint32_t *hz) {
    if (!b->valid) return -1;
    uint32_t value;
    if (!OwnMixing()) {
        if (g_SoundOutput.GetBackEndBufferFrequency(b, &value) < 0) return -1;
    } else {
        value = b->frequency > 0 ? uint32_t(b->frequency) : b->format.samplesPerSec;
    }
    if (hz) *hz = value;
    return 0;
}

int SetOutputBufferFrequency(SOUND_OUTPUT_BUFFER *b, int32_t hz) {
    if (!b->valid) return -1;
    const bool own = OwnMixing();
    {
        // The mixer reads the frequency and the fraction: it sees both before or both after.
        if (own) LOCK_LIB_CS(OwnMixLock());
        // Zero is stored as -1, the sound's own rate, while the back end below is given the
        // caller's value unchanged.
        b->frequency = hz == 0 ? -1 : hz;
        if (b->frequency > 0 && uint32_t(b->frequency) != b->format.samplesPerSec) {
            b->resampling = 1;
            // The exact position starts from the whole frame reached so far, so the change of rate
            // causes no jump.
            b->resamplePositionExact = b->resamplePosition;
        } else if (std::fabs(b->resamplePositionExact - b->resamplePosition) < 0.0001) {
            // Resampling ends only when no real fraction is left: an exact position of 100.00005
            // against 100 ends it, while 100.4 keeps it on so that the fraction is not lost.
            b->resampling = 0;
        }
        // Takes the clock out of GetOutputBufferPosition, because frames heard before and after a
        // rate change cannot be counted with one rate.
        b->frequencySet = 1;
        if (own) UNLOCK_LIB_CS(OwnMixLock());
    }
    if (own) return 0;
    return g_SoundOutput.SetBackEndBufferFrequency(b, uint32_t(hz)) < 0 ? -1 : 0;
}

// ---- Volume and pan ------------------------------------------------------------------------------

float SoundLevelToGain(int32_t level) {
    // The floor gives true silence, where the formula would still leave 0.00001. Between the
    // limits, -600 is -6 dB and gives about 0.501.
    if (level <= -10000) return 0.0f;
    if (level >= 0) return 1.0f;
    return PowFloat(10.0f, float(level) / 100.0f / 20.0f);
}

float SoundPanToFactor(int32_t pan) {
    // The end values return first, which also keeps the negation below from overflowing. A pan of
    // 600 gives 1 - 0.501 = 0.499 and -600 gives -0.499: the size says how much the far side
    // loses, the sign which side.
    if (pan <= -10000) return -1.0f;
    if (pan >= 10000) return 1.0f;
    if (pan == 0) return 0.0f;
    const int32_t magnitude = pan < 0 ? -pan : pan;
    const float x = PowFloat(10.0f, -float(magnitude) / 100.0f / 20.0f);
    return pan > 0 ? 1.0f - x : -(1.0f - x);
}

int GetOutputBufferPan(SOUND_OUTPUT_BUFFER *b, int32_t *pan) {
    if (!b->valid) return -1;
    if (pan) *pan = b->pan;
    return 0;
}

int GetOutputBufferVolume(SOUND_OUTPUT_BUFFER *b, int channel, int32_t *volume) {
    if (!b->valid || !ChannelInRange(channel)) return -1;
    if (volume) *volume = b->volume[channel];
    return 0;
}

int SetOutputBufferPan(SOUND_OUTPUT_BUFFER *b, int32_t pan) {
    if (!b->valid) return -1;
    // FoldLevels relies on this range for its weights.
    b->pan = pan < -10000 ? -10000 : (pan > 10000 ? 10000 : pan);
    return RefreshOutputBufferVolume(b);
}

int SetOutputBufferVolume(SOUND_OUTPUT_BUFFER *b, int channel, int32_t volume) {
    if (!b->valid || !ChannelInRange(channel)) return -1;
    // Stored as given and not clamped, so the getter returns the caller's number; the limits apply
    // when levels are turned into gains.
    b->volume[channel] = volume;
    return RefreshOutputBufferVolume(b);
}

int SetOutputBufferVolumeAll(SOUND_OUTPUT_BUFFER *b, int32_t volume) {
    if (!b->valid) return -1;
    for (int32_t &v : b->volume) v = volume;
    return RefreshOutputBufferVolume(b);
}

int RefreshOutputBufferVolume(SOUND_OUTPUT_BUFFER *b) {
    if (!b->valid) return -1;
    if (!OwnMixing()) return g_SoundOutput.RefreshBackEndBufferVolume(b) < 0 ? -1 : 0;
    // The own mixer takes one gain and one pan per buffer, so a sound without 3-D uses channel 0's
    // volume alone. Both are worked out first and then stored under one lock, so the mixer cannot
    // pair a new gain with an old pan.
    float gain, panFactor;
    if (b->is3D) {
        int32_t level, pan;
        GetOutputBufferDeviceLevels(b, &level, &pan);
        gain = SoundLevelToGain(level);
        panFactor = SoundPanToFactor(pan);
    } else {
        gain = SoundLevelToGain(b->volume[0]);
        panFactor = SoundPanToFactor(b->pan);
    }
    LIB_CS_GUARD(OwnMixLock());
    b->gain = gain;
    b->panFactor = panFactor;
    return 0;
}

void GetOutputBufferDeviceLevels(const SOUND_OUTPUT_BUFFER *b, int32_t *level, int32_t *pan) {
    // A single pan cannot describe more than two channels, so these take channel 0's level and the
    // plain pan; gain3D and pan3D do not enter.
    if (b->format.channels > 2) {
        *level = ClampLevel(b->volume[0]);
        *pan = b->pan;
        return;
    }
    if (!b->is3D) {
        FoldLevels(b->volume[0], b->volume[0], b->pan, level, pan);
        return;
    }
    // The 3-D pan lowers the side away from the sound, the 3-D gain both.
    float ga = PowFloat(10.0f, float(b->volume[0]) / 2000.0f);
    // Dividing by 2000 turns hundredths of a decibel into a linear factor. The 3-D pan and gain
    // are multiplied in as linear factors, and GainToLevel brings the products back to levels for
    // the fold.
    float gb = PowFloat(10.0f, float(b->volume[1]) / 2000.0f);
    if (b->pan3D < 0.0f) ga = (b->pan3D + 1.0f) * ga;
    if (b->pan3D > 0.0f) gb = (1.0f - b->pan3D) * gb;
    FoldLevels(GainToLevel(b->gain3D * ga), GainToLevel(b->gain3D * gb), b->pan, level, pan);
}

// ---- Data access ---------------------------------------------------------------------------------

int LockOutputBuffer(SOUND_OUTPUT_BUFFER *b, uint32_t offset, uint32_t size, void **part1, uint32_t *bytes1,
                     void **part2, uint32_t *bytes2) {
    if (!b->valid) return -1;
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    if (!OwnMixing()) {
        if (g_SoundOutput.LockBackEndBuffer(b, offset, size, &p1, &n1, &p2, &n2) < 0) return -1;
    } else {
        const OUTPUT_BUFFER_MEMORY *m = b->memory;
        const uint32_t align = b->format.blockAlign;
        const uint32_t length = uint32_t(b->length);
        const uint32_t start = offset / align, count = size / align;
        // A start inside the buffer keeps the offset below the memory size, so the subtraction
        // further down cannot wrap. A request larger than the memory is refused, as it would
        // overlap itself.
        if (!m || start >= length || size > m->size) return -1;
        // A range past the end comes back as two pieces. With 1000 frames of 4 bytes, offset 3600
        // and size 800 start at frame 900 and cover 200, giving 400 bytes at the end and 400 from
        // the beginning. The sum is made in 64 bits so it cannot overflow.
        if (uint64_t(start) + count > length) {
            p1 = m->data + offset;
            n1 = (length - start) * align;
            p2 = m->data;
            n2 = (count - (length - start)) * align;
        } else {
            p1 = m->data + offset;
            n1 = size;
        }
        // Pieces of a range that is not in whole frames stop at the data's end and at the offset.
        if (n1 > m->size - offset) n1 = m->size - offset;
        // The second piece must stop before the offset, where the first one begins.
        if (n2 > offset) n2 = offset;
    }
    if (part1) *part1 = p1;
    if (bytes1) *bytes1 = n1;
    if (part2) *part2 = p2;
    if (bytes2) *bytes2 = n2;
    return 0;
}

int UnlockOutputBuffer(SOUND_OUTPUT_BUFFER *b, void *part1, uint32_t bytes1, void *part2, uint32_t bytes2) {
    if (!b->valid) return -1;
    // The caller wrote straight into the buffer's memory, so there is nothing to hand back.
    if (OwnMixing()) return 0;
    return g_SoundOutput.UnlockBackEndBuffer(b, part1, bytes1, part2, bytes2) < 0 ? -1 : 0;
}

// ---- 3-D -----------------------------------------------------------------------------------------

int SetOutputBuffer3DPosition(SOUND_OUTPUT_BUFFER *b, const float position[3]) {
    if (!b->is3D) return -1;
    // The comparison is with the last stored value, not the last one given, so slow movement adds
    // up: steps of 0.0004 from zero are skipped at 0.0004 and 0.0008 and taken at 0.0012.
    if (NearlySame(b->position3D, position, 3)) return 0;
    std::memcpy(b->position3D, position, sizeof b->position3D);
    return After3DChange(b, g_SoundOutput.SetBackEndBuffer3DPosition(b, position));
}

int SetOutputBuffer3DVelocity(SOUND_OUTPUT_BUFFER *b, const float velocity[3]) {
    if (!b->is3D) return -1;
    if (NearlySame(b->velocity3D, velocity, 3)) return 0;
    std::memcpy(b->velocity3D, velocity, sizeof b->velocity3D);
    return After3DChange(b, g_SoundOutput.SetBackEndBuffer3DVelocity(b, velocity));
}

int SetOutputBuffer3DRadius(SOUND_OUTPUT_BUFFER *b, float radius) {
    if (!b->is3D) return -1;
    if (NearlySame(&b->radius3D, &radius, 1)) return 0;
    b->radius3D = radius;
    return After3DChange(b, g_SoundOutput.SetBackEndBuffer3DRadius(b, radius));
}

int RefreshOutputBuffer3D(SOUND_OUTPUT_BUFFER *b, int force) {
    if (!b->valid) return -1;
    if (!force && !b->dirty3D) return 0;
    if (g_SoundOutput.RefreshBackEndBuffer3D(b, force) < 0) return -1;
    // Cleared after success alone; when the back end fails, the mark stays and the next refresh
    // tries again.
    b->dirty3D = 0;
    return 0;
}

// Sets gain3D from distance and listener cone and pan3D from the sideways direction, then has
// RefreshOutputBufferVolume turn them into device levels. A buffer without 3-D is left as it is
// and counts as success.
int ApplySound3DModel(SOUND_OUTPUT_BUFFER *b, int force) {
    if (!b->is3D) return 0;
    const SOUND_LISTENER_3D &l = g_SoundSystem.listener;
    const float rel[3] = {b->position3D[0] - l.position[0], b->position3D[1] - l.position[1],
                          b->position3D[2] - l.position[2]};
    const float square = Dot(rel, rel);
    // A vector this short counts as none: a sound at the listener has no direction.
    const bool atListener = square < 1e-7f;
    const float d = atListener ? 1e-13f : SqrtFloat(square);
    // Volume falls in a straight line to nothing at the radius: distance 25 with radius 100 gives
    // 0.75. Because d is above zero even at the listener, a radius of zero takes the second branch
    // and is not divided by.
    const float distanceFactor = d <= b->radius3D ? 1.0f - d / b->radius3D : 0.0f;
    // At the listener the direction stays zero, so the pan is centred, and the cosine of 0 makes
    // the cone angle below half a turn.
    float dir[3] = {0.0f, 0.0f, 0.0f};
    if (!atListener)
        for (int i = 0; i < 3; ++i) dir[i] = rel[i] / d;
    // Rounding can carry the cosine of two unit vectors past 1: acos would give NaN.
    float cosine = Dot(l.front, dir);
    cosine = cosine > 1.0f ? 1.0f : (cosine < -1.0f ? -1.0f : cosine);
    // The angle from the front is doubled because the cone angles are full openings: a sound 30
    // degrees off the front is tested as 60.
    b->gain3D = ConeVolume(l, 2.0f * AcosFloat(cosine)) * distanceFactor;
    const float side = Dot(l.right, dir);
    // The limit of 0.8 leaves the lowered side a fifth of its gain, so a sound straight to one
    // side is still heard on both.
    b->pan3D = side > 0.8f ? 0.8f : (side < -0.8f ? -0.8f : side);
    RefreshOutputBufferVolume(b);
    return 0;
}
