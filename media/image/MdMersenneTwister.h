// The media layer's MT19937 generator (1998 reference seeding). The window start-up seeds it with the
// layer's millisecond count; seeding produces the first 624 outputs at once.
#pragma once

#include <cstdint>

struct MERSENNE_TWISTER {
    uint32_t state[625];   // 624 words and a copy of the first, used by the twist's last step
    uint32_t outputs[624]; // the tempered state
    int32_t readIndex;     // the next output to hand out
    int32_t seeded;        // 1 once seeded
};

extern MERSENNE_TWISTER g_MersenneTwister;

// Seeds the generator, twists the state once and tempers it into the outputs.
void SeedMersenneTwister(uint32_t seed);
// The 1998 reference seeding of a 624-word state (what SeedMersenneTwister starts from).
void FillMersenneTwisterSeedState(uint32_t seed, uint32_t *state);
