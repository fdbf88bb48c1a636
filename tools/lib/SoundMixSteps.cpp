// The sound mixing fuzz target's byte language (SoundMixSteps.h).
#include "SoundMixSteps.h"

#include <cstdio>
#include <stdexcept>

namespace zvtools {

// Seeds store indices into these two tables, so reordering entries changes what existing seeds
// mean. 16 stands here twice; IndexOf finds the first, index 1.
const uint16_t kSoundMixBits[kSoundMixBitsCount] = {8, 16, 24, 16, 32, 0, 12};
const uint32_t kSoundMixRates[kSoundMixRatesCount] = {44100, 22050, 48000, 8000, 1, 0, 192000, 11025};

namespace {

template <typename T, int N> uint32_t IndexOf(const T (&table)[N], T value) {
    for (int i = 0; i < N; ++i)
        if (table[i] == value) return uint32_t(i);
    throw std::invalid_argument("soundmix seed: a value outside the target's table");
}

} // namespace

// Writes one to three bytes: the code alone while no handle exists, code and handle for a deleted
// one, and the buffer too for a live one. Play on live handle 1, buffer 2 starts 4, 1, 2.
bool SoundMixSeed::Step(SoundMixStep step, Target t) {
    Put(step);
    if (handles_.empty()) return false;
    if (t.handle < 0 || size_t(t.handle) >= handles_.size())
        throw std::invalid_argument("soundmix seed: no such handle");
    Put(uint32_t(t.handle));
    if (!handles_[size_t(t.handle)].alive) return false;
    Put(uint32_t(t.buffer));
    return true;
}

// Format(2, 16, 44100) writes 2, 1, 0: the channel count itself, then two table indices.
void SoundMixSeed::Format(int channels, int bits, uint32_t rate) {
    if (channels < 0 || channels > 3) throw std::invalid_argument("soundmix seed: channels are 0 .. 3");
    Put(uint32_t(channels));
    Put(IndexOf(kSoundMixBits, uint16_t(bits)));
    Put(IndexOf(kSoundMixRates, rate));
}

// Takes the smallest factor that divides the value and leaves a 16-bit word. 70,000 does not fit
// with factor 1, so it becomes word 35,000 and factor 2; 70,001 with `factors` 3 throws. Zero is
// written as word 0, factor 0.
void SoundMixSeed::Product(uint32_t value, uint32_t factors) {
    for (uint32_t factor = value == 0 ? 0 : 1; factor < factors; ++factor) {
        if ((factor == 0 && value == 0) || (factor && value % factor == 0 && value / factor <= 0xFFFF)) {
            Word(factor ? value / factor : 0);
            Put(factor);
            return;
        }
    }
    throw std::invalid_argument("soundmix seed: a value the target cannot be steered to");
}

// A failed make adds nothing, so later handle indices stay those of the target.
void SoundMixSeed::Made(bool made, bool keep) {
    if (made) handles_.push_back(Handle{true, keep});
}

SoundMixSeed &SoundMixSeed::MakeMemory(int channels, int bits, uint32_t rate, uint32_t bytes, int buffers, bool keep,
                                       bool is3D, bool made, Target t) {
    if (bytes >= 20000 || buffers < 0 || buffers >= 12) throw std::invalid_argument("soundmix seed: memory sound");
    // The result is ignored here: a making step's own bytes follow whether or not a buffer was
    // chosen. The choice bytes refer to the handles made before this one.
    Step(kMixMakeMemory, t);
    Format(channels, bits, rate);
    Word(bytes);
    Put(uint32_t(buffers));
    Put((keep ? 1u : 0u) | (is3D ? 2u : 0u));
    Made(made, keep);
    return *this;
}

SoundMixSeed &SoundMixSeed::MakeStream(int channels, int bits, uint32_t rate, uint32_t bytes, bool made, Target t) {
    if (bytes >= 8000) throw std::invalid_argument("soundmix seed: stream sound");
    Step(kMixMakeStream, t);
    Format(channels, bits, rate);
    Word(bytes);
    // Streams are never marked keep, so DeleteAll counts them as deleted.
    Made(made, false);
    return *this;
}

SoundMixSeed &SoundMixSeed::Duplicate(Target t, int buffers, bool made) {
    Step(kMixDuplicate, t);
    Put(uint32_t(buffers));
    // The copy inherits the source's keep flag. Step has already checked the index, except when
    // the list is empty, which is tested here.
    Made(made, made && !handles_.empty() && handles_[size_t(t.handle)].keep);
    return *this;
}

SoundMixSeed &SoundMixSeed::Lock(Target t, uint32_t offset, uint32_t size, int fill1, int fill2) {
    // When no buffer is chosen the target reads no more of this step, so further bytes would be
    // taken for the next step's code.
    if (!Step(kMixLock, t)) return *this;
    Product(offset, 3);
    Product(size, 3);
    if (fill1 >= 0) Put(uint32_t(fill1));
    if (fill2 >= 0) Put(uint32_t(fill2));
    return *this;
}

SoundMixSeed &SoundMixSeed::Play(Target t, bool loop) {
    if (!Step(kMixPlay, t)) return *this;
    Put(loop ? 1 : 0);
    return *this;
}

SoundMixSeed &SoundMixSeed::StopHandle(Target t, int mode) {
    Step(kMixStopHandle, t);
    // Written even for a deleted handle, unlike the loop flag of Play.
    Put(uint32_t(mode));
    return *this;
}

SoundMixSeed &SoundMixSeed::StopBuffer(Target t) {
    Step(kMixStopBuffer, t);
    return *this;
}

SoundMixSeed &SoundMixSeed::Volume(Target t, int channel, int32_t volume) {
    if (volume % 2 != 0 || volume < -65536 || volume > 65534) throw std::invalid_argument("soundmix seed: volume");
    if (!Step(kMixVolume, t)) return *this;
    Put(uint32_t(channel));
    // The target doubles the word, so half the volume is stored, which is why odd volumes are
    // refused. -10,000 becomes -5,000, the bytes 0x78, 0xEC.
    Word(uint32_t(uint16_t(int16_t(volume / 2))));
    return *this;
}

SoundMixSeed &SoundMixSeed::Pan(Target t, int32_t pan) {
    if (pan < -32768 || pan > 32767) throw std::invalid_argument("soundmix seed: pan");
    if (!Step(kMixPan, t)) return *this;
    Word(uint32_t(uint16_t(int16_t(pan))));
    return *this;
}

SoundMixSeed &SoundMixSeed::Frequency(Target t, int32_t hz) {
    if (hz < -1000) throw std::invalid_argument("soundmix seed: frequency");
    if (!Step(kMixFrequency, t)) return *this;
    // Undoes the target's word x factor - 1000. 44,100 Hz is 45,100 x 1; 192,000 Hz is 193,000,
    // which first works as 48,250 x 4.
    Product(uint32_t(hz + 1000), 5);
    return *this;
}

SoundMixSeed &SoundMixSeed::Position(Target t, uint32_t bytes) {
    if (!Step(kMixPosition, t)) return *this;
    Product(bytes, 3);
    return *this;
}

SoundMixSeed &SoundMixSeed::Delete(Target t) {
    Step(kMixDelete, t);
    // Marked, not erased: the target still counts deleted handles, so the later ones keep their
    // indices.
    if (!handles_.empty()) handles_[size_t(t.handle)].alive = false;
    return *this;
}

SoundMixSeed &SoundMixSeed::DeleteAll() {
    // This step has no target of its own, but the choice bytes are still read, so handle 0 and
    // buffer 0 stand in.
    Step(kMixDeleteAll, Target{});
    for (Handle &h : handles_)
        if (!h.keep) h.alive = false;
    return *this;
}

SoundMixSeed &SoundMixSeed::Ask(Target t) {
    Step(kMixAsk, t);
    return *this;
}

SoundMixSeed &SoundMixSeed::Move3D(Target t, int x, int y, int radius) {
    if (!Step(kMix3D, t)) return *this;
    // Negative coordinates go out as two's complement: -1 is the byte 0xFF.
    Put(uint32_t(uint8_t(int8_t(x))));
    Put(uint32_t(uint8_t(int8_t(y))));
    Put(uint32_t(radius));
    return *this;
}

SoundMixSeed &SoundMixSeed::Restart() {
    Step(kMixRestart, Target{});
    Put(kMixRestartByte);
    // After a restart the numbering begins again at 0, and the next step has no choice bytes until
    // something is made.
    handles_.clear();
    return *this;
}

bool SoundMixSeed::Write(const std::string &path) const {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes_.data(), 1, bytes_.size(), f) == bytes_.size();
    // fclose comes first so that the file is closed even after a short write; its own failure
    // counts too, since buffered bytes may reach the disk only then.
    return std::fclose(f) == 0 && ok;
}

} // namespace zvtools
