// The engine's two pseudo-random generators.
//
// RandomParkMiller is the game's own randomness (event commands, variables, character movement)
// with one process-wide state that saves and replays record. CrtRandom is the C run-time style
// linear congruential generator that the data-file, save and list-file scrambling depend on; it is
// this program's own code so that every platform draws the same sequence (never the platform's
// rand()).
#pragma once

#include <cstdint>

// mode 0: advance and return the new state (1 .. 2,000,000,000); mode 2: set the state to `value`
// and return it; any other mode: return the state unchanged. A state of 0 is replaced by the tick
// count. Main thread only.
uint32_t RandomParkMiller(int mode, uint32_t value = 0);

// x := x * 214013 + 2531011 (mod 2^32); each draw returns (x >> 16) & 0x7FFF.
class CrtRandom {
public:
    explicit CrtRandom(uint32_t seed = 1) : state_(seed) {}
    void Seed(uint32_t seed) { state_ = seed; }
    int Next() {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int>((state_ >> 16) & 0x7FFFu);
    }
    uint32_t State() const { return state_; }

private:
    uint32_t state_;
};
