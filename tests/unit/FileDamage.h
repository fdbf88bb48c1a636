// The damages the tests do to a game's files: cut by one byte, cut in half, replaced by random
// bytes, four flipped bits, or missing; and the readable text the basic data files of those tests
// carry, where four bits flip without breaking the file's structure.
#pragma once

#include "GameWriter.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace filedamage {

enum class Damage { kCutByOne, kCutInHalf, kRandomBytes, kFourFlippedBits, kMissing };

inline const char *DamageName(Damage d) {
    switch (d) {
    case Damage::kCutByOne: return "cut by one byte";
    case Damage::kCutInHalf: return "cut in half";
    case Damage::kRandomBytes: return "random bytes";
    case Damage::kFourFlippedBits: return "four flipped bits";
    case Damage::kMissing: break;
    }
    return "missing";
}

inline constexpr Damage kEveryDamage[] = {Damage::kCutByOne, Damage::kCutInHalf, Damage::kRandomBytes,
                                          Damage::kFourFlippedBits, Damage::kMissing};

// The file with the damage done; four bits flip in the byte at `flipAt` (the bits of `flipMask`).
// A missing file keeps its bytes (the caller leaves it out).
inline std::vector<uint8_t> Damaged(std::vector<uint8_t> b, Damage d, size_t flipAt = 0, uint8_t flipMask = 0x0F) {
    switch (d) {
    case Damage::kCutByOne: b.pop_back(); break;
    case Damage::kCutInHalf: b.resize(b.size() / 2); break;
    case Damage::kRandomBytes: {
        std::mt19937 random(12345);
        for (uint8_t &x : b) x = static_cast<uint8_t>(random());
        break;
    }
    case Damage::kFourFlippedBits: b.at(flipAt) ^= flipMask; break;
    case Damage::kMissing: break;
    }
    return b;
}

// A text of the data files: four bits flipped in it leave a readable file whose byte sum (one byte
// changed) no longer agrees.
inline constexpr char kDataText[] = "acegik";
inline size_t DataTextAt(const std::vector<uint8_t> &b) {
    return size_t(std::search(b.begin(), b.end(), kDataText, kDataText + 6) - b.begin());
}

// A data file's checked form: non-zero seeds make the reader check the byte sum.
inline zvtools::DataFileOptions CheckedDataFile() {
    zvtools::DataFileOptions o;
    o.seeds = {{3, 5, 7}};
    return o;
}

}  // namespace filedamage
