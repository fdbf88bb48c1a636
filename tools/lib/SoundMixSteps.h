// The byte language of the sound mixing fuzz target (fuzz/fuzz_soundmix.cpp): its step codes, the
// tables its format bytes index, and a writer that puts named steps into bytes in the order the
// target reads them (tools/soundmixseeds writes the target's seeds with it).
//
// A step is its code byte; then, once handles were made, a byte choosing one of them (index into
// every handle made so far, deleted ones included); then, when that handle still exists, a byte
// choosing one of its ten buffers; then the step's own bytes (those of a step on a buffer only when
// a buffer was chosen). Words are two bytes, low first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zvtools {

enum SoundMixStep : uint8_t {
    kMixMakeMemory,  // channels, bits index, rate index, size word, buffer count, flags (1 keep, 2 3-D)
    kMixMakeStream,  // channels, bits index, rate index, size word
    kMixDuplicate,   // buffer count
    kMixLock,        // offset word, its factor (% 3), size word, its factor (% 3); then, when the lock
                     // succeeds, the fill byte of part 1 and, when there is a part 2, its fill byte
    kMixPlay,        // loop flag (& 1)
    kMixStopHandle,  // mode (% 3)
    kMixStopBuffer,  //
    kMixVolume,      // channel (% 9), volume word (signed, doubled)
    kMixPan,         // pan word (signed)
    kMixFrequency,   // word, factor (% 5): word x factor - 1000
    kMixPosition,    // word, factor (% 3): bytes
    kMixDelete,      //
    kMixDeleteAll,   //
    kMixAsk,         // the play queries
    kMix3D,          // x, y (signed bytes), radius
    kMixRestart,     // a byte; kMixRestartByte ends and starts the sound system
    kMixStepCount
};

// The restart byte: rare in mutations, since a restart (a new mixing thread) is slow.
const uint8_t kMixRestartByte = 0xA5;

const int kSoundMixBitsCount = 7, kSoundMixRatesCount = 8;
extern const uint16_t kSoundMixBits[kSoundMixBitsCount];   // 0 and 12 are refused
extern const uint32_t kSoundMixRates[kSoundMixRatesCount]; // 0 is refused

// A handle and one of its buffers, by their index among the handles made (in order) and the
// buffer's index. Ignored while no handle was made.
struct SoundMixTarget {
    int handle = 0, buffer = 0;
};

// Writes one input of the target. The writer keeps the list of handles as the target will (the
// caller says whether a making step succeeds), so the choice bytes land where the target reads
// them. A value the target cannot be steered to throws std::invalid_argument.
class SoundMixSeed {
public:
    typedef SoundMixTarget Target;

    SoundMixSeed &MakeMemory(int channels, int bits, uint32_t rate, uint32_t bytes, int buffers, bool keep, bool is3D,
                             bool made = true, Target t = {});
    SoundMixSeed &MakeStream(int channels, int bits, uint32_t rate, uint32_t bytes, bool made = true, Target t = {});
    SoundMixSeed &Duplicate(Target t, int buffers, bool made = true);
    // fill2 < 0: no part 2 is expected (or the lock is expected to fail when fill1 < 0 too).
    SoundMixSeed &Lock(Target t, uint32_t offset, uint32_t size, int fill1, int fill2 = -1);
    SoundMixSeed &Play(Target t, bool loop);
    SoundMixSeed &StopHandle(Target t, int mode);
    SoundMixSeed &StopBuffer(Target t);
    SoundMixSeed &Volume(Target t, int channel, int32_t volume);
    SoundMixSeed &Pan(Target t, int32_t pan);
    SoundMixSeed &Frequency(Target t, int32_t hz);
    SoundMixSeed &Position(Target t, uint32_t bytes);
    SoundMixSeed &Delete(Target t);
    SoundMixSeed &DeleteAll();
    SoundMixSeed &Ask(Target t);
    SoundMixSeed &Move3D(Target t, int x, int y, int radius);
    SoundMixSeed &Restart();

    const std::vector<uint8_t> &Bytes() const { return bytes_; }
    // Writes the bytes to `path`; false when it cannot.
    bool Write(const std::string &path) const;

private:
    // The code and choice bytes; true when a buffer is chosen (the buffer steps read their own
    // bytes only then).
    bool Step(SoundMixStep step, Target t);
    void Format(int channels, int bits, uint32_t rate);
    void Put(uint32_t byte) { bytes_.push_back(uint8_t(byte)); }
    void Word(uint32_t word) {
        Put(word & 0xFF);
        Put(word >> 8);
    }
    // value = word x factor with factor below `factors`.
    void Product(uint32_t value, uint32_t factors);
    void Made(bool made, bool keep);

    struct Handle {
        bool alive, keep;
    };
    std::vector<uint8_t> bytes_;
    std::vector<Handle> handles_;
};

} // namespace zvtools
