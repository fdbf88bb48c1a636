// MT19937 with the 1998 reference seeding.
#include "MdMersenneTwister.h"

// Seeding does all the work at once: it fills the state, twists it in place, tempers it into the
// outputs and resets the read index. The single global generator holds the result.
MERSENNE_TWISTER g_MersenneTwister;

namespace {

constexpr int kN = 624, kM = 397;
constexpr uint32_t kMatrix = 0x9908B0DFu, kUpper = 0x80000000u, kLower = 0x7FFFFFFFu;

uint32_t Twist(uint32_t current, uint32_t next, uint32_t far) {
    const uint32_t y = (current & kUpper) | (next & kLower);
    return far ^ (y >> 1) ^ ((y & 1) ? kMatrix : 0);
}

uint32_t Temper(uint32_t y) {
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

} // namespace

void FillMersenneTwisterSeedState(uint32_t seed, uint32_t *state) {
    for (int i = 0; i < kN; ++i) {
        // Each word joins the upper halves of two successive seed values.
        state[i] = seed & 0xFFFF0000u;
        seed = 69069 * seed + 1;
        state[i] |= seed >> 16;
        seed = 69069 * seed + 1;
    }
}

void SeedMersenneTwister(uint32_t seed) {
    MERSENNE_TWISTER &mt = g_MersenneTwister;
    uint32_t *s = mt.state;
    FillMersenneTwisterSeedState(seed, s);
    s[kN] = 0;
    mt.seeded = 1;
    for (int k = 0; k < kN - kM; ++k) s[k] = Twist(s[k], s[k + 1], s[k + kM]);
    // The last step reads s[624], which must be the already twisted first word.
    s[kN] = s[0];
    // From here the far word, 227 places back, is already twisted.
    for (int k = kN - kM; k < kN; ++k) s[k] = Twist(s[k], s[k + 1], s[k - (kN - kM)]);
    for (int k = 0; k < kN; ++k) mt.outputs[k] = Temper(s[k]);
    mt.readIndex = 0;
}
