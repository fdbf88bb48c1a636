// The C run-time style pseudo-random generator that scrambles data files and save files and fills
// the save header. It is the project's own code, so every platform gives the same sequence:
//   state := state * 214013 + 2531011 (mod 2^32); result := (state >> 16) & 0x7FFF.
// One process-wide state stands for the run time's own: a seeded pass leaves it where it ended.
#pragma once

#include <cstdint>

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

// The process-wide generator (main thread only), seeded with 1 like the run time's.
CrtRandom &GetCrtRandom();
inline void CrtSrand(uint32_t seed) { GetCrtRandom().Seed(seed); }
inline int CrtRand() { return GetCrtRandom().Next(); }
