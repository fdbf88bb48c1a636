// Colour formats: builders, colour-code packing and unpacking, half floats and the format record of
// an image dump.
#include "MdColorFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Checks colour formats from construction to storage: builders fill a COLOR_FORMAT, packing and
// unpacking turn channel values into codes and back by its shifts, widths and masks, and the
// record functions write it to bytes and validate it on reading. Half floats are tested apart from
// this, by converting each of the 65536 bit patterns to float and back. Formats are local to their
// test, so no test depends on another having run. Where a test reuses one format for several
// builders, the order matters, because a builder can leave earlier values in place.
COLOR_FORMAT Masks(int depth, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    COLOR_FORMAT f;
    InitColorDataFromMasks(&f, depth, r, g, b, a);
    return f;
}

// Gives the bit pattern of a float, which tells -0 from +0 where == finds them equal.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

} // namespace

TEST(ImageColorFormat, MaskBuilderDerivesShiftsWidthsAndUnusedBits) {
    // The unused mask is what the depth leaves after the channel masks: 0x7C00, 0x3E0 and 0x1F
    // fill 0x7FFF of 16 bits, leaving 0x8000 at position 15, width 1. In the gapped case red
    // 0xF00F has its lowest run in bits 0 to 3, so shift 0 and width 4, yet its upper bits still
    // count as used and only 0x0F00 is left.
    struct Case {
        int depth;
        uint32_t r, g, b, a;
        uint32_t unused;
        int unusedPosition, unusedWidth, bytes;
        int rs, rw, gs, gw;
    } cases[] = {
        {32, 0xFF0000, 0xFF00, 0xFF, 0, 0xFF000000u, 24, 8, 4, 16, 8, 8, 8},
        {16, 0x7C00, 0x3E0, 0x1F, 0, 0x8000, 15, 1, 2, 10, 5, 5, 5},
        {16, 0xF800, 0x7E0, 0x1F, 0, 0, 0, 0, 2, 11, 5, 5, 6},
        {24, 0xFF, 0xFF00, 0xFF0000, 0, 0, 0, 0, 3, 0, 8, 8, 8},
        {32, 0x3FF00000, 0xFFC00, 0x3FF, 0, 0xC0000000u, 30, 2, 4, 20, 10, 10, 10},
        // A gapped mask counts only its lowest run.
        {16, 0xF00F, 0x0F0, 0, 0, 0x0F00, 8, 4, 2, 0, 4, 4, 4},
    };
    for (const Case &c : cases) {
        const COLOR_FORMAT f = Masks(c.depth, c.r, c.g, c.b, c.a);
        EXPECT_EQ(f.unusedMask, c.unused) << std::hex << c.r;
        EXPECT_EQ(f.unusedPosition, c.unusedPosition) << std::hex << c.r;
        EXPECT_EQ(f.unusedWidth, c.unusedWidth) << std::hex << c.r;
        EXPECT_EQ(f.bytesPerPixel, c.bytes);
        EXPECT_EQ(f.redShift, c.rs);
        EXPECT_EQ(f.redWidth, c.rw);
        EXPECT_EQ(f.greenShift, c.gs);
        EXPECT_EQ(f.greenWidth, c.gw);
    }
    COLOR_FORMAT multi;
    // Given a channel count, the builder ignores the depth and the masks: 4 channels of 16 bits
    // make 8 bytes per pixel.
    InitColorDataFromMasks(&multi, 99, 0xFF, 0, 0, 0, 4, 16, 1);
    EXPECT_EQ(multi.bytesPerPixel, 8);
    EXPECT_EQ(multi.bitDepth, 0);
    EXPECT_EQ(multi.redMask, 0u);
}

TEST(ImageColorFormat, BuildersKeepWhatTheyDoNotDescribe) {
    COLOR_FORMAT f;
    // A recognisable fill shows which fields a builder leaves alone.
    std::memset(&f, 0x5A, sizeof f);
    InitColorDataR5G6B5(&f);
    EXPECT_EQ(f.unusedMask, 0u);
    EXPECT_EQ(f.unusedPosition, 0x5A); // kept
    EXPECT_EQ(f.palette[7], 0x5A5A5A5Au);
    EXPECT_EQ(f.formatCode, 0);
    EXPECT_EQ(f.maxPaletteIndex, 0);
    InitColorDataX1R5G5B5(&f);
    EXPECT_EQ(f.unusedMask, 0x8000u);
    // This builder sets the unused mask but not its width, so the width cannot be relied on to
    // match the mask here.
    EXPECT_EQ(f.unusedWidth, 0x5A);
    InitColorDataXRGB32(&f);
    EXPECT_EQ(f.unusedMask, 0xFF000000u);
    EXPECT_EQ(f.unusedPosition, 24);
    EXPECT_EQ(f.alphaWidth, 0);

    InitColorDataPalette8(&f, 0);
    EXPECT_EQ(f.maxPaletteIndex, 255);
    EXPECT_EQ(f.unusedMask, 0xFF000000u);
    // Entry i: red (i & 7) * 255 / 7, green ((i >> 3) & 7) * 255 / 7, blue ((i >> 5) & 3) * 85.
    EXPECT_EQ(f.palette[0], 0u);
    EXPECT_EQ(f.palette[7], 0xFF0000u);
    EXPECT_EQ(f.palette[0x38], 0x00FF55u); // bit 5 feeds green and blue
    EXPECT_EQ(f.palette[0xFF], 0xFFFFFFu);
    InitColorDataPalette8(&f, 1);
    EXPECT_EQ(f.alphaMask, 0xFF000000u);
    EXPECT_EQ(f.unusedMask, 0u);
    // Index 9 has red level 1 and green level 1, each 1 * 255 / 7 = 36 or 0x24, and blue level 0,
    // below an opaque alpha byte.
    EXPECT_EQ(f.palette[9], 0xFF242400u);
    InitColorDataGrayPalette8(&f);
    EXPECT_EQ(f.palette[0x80], 0x808080u);
    // The grey builder clears the alpha mask that the palette with alpha had set.
    EXPECT_EQ(f.alphaMask, 0u);
}

TEST(ImageColorFormat, UpdateUnusedMaskLooksAtTheWidthsOnly) {
    COLOR_FORMAT f = Masks(16, 0x7C00, 0x3E0, 0x1F, 0);
    // A stale mask has to be replaced, not merged: widths of 5 + 5 + 5 leave the top bit of 16,
    // and four widths of 8 leave nothing of 32.
    f.unusedMask = 0;
    UpdateColorDataUnusedMask(&f);
    EXPECT_EQ(f.unusedMask, 0x8000u);
    f = Masks(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
    f.unusedMask = 0x1234;
    UpdateColorDataUnusedMask(&f);
    EXPECT_EQ(f.unusedMask, 0u);
}

TEST(ImageColorFormat, PackingKeepsTopBitsAndAddsTheUnusedMask) {
    COLOR_FORMAT r565, xrgb, argb4, abgr, pal, two, three, wide, f16;
    InitColorDataR5G6B5(&r565);
    InitColorDataXRGB32(&xrgb);
    argb4 = Masks(16, 0x0F00, 0x00F0, 0x000F, 0xF000);
    InitColorDataABGR32(&abgr);
    InitColorDataPalette8(&pal, 0);
    InitColorDataFromMasks(&two, 0, 0, 0, 0, 0, 2, 8, 0);
    InitColorDataFromMasks(&three, 0, 0, 0, 0, 0, 3, 8, 0);
    wide = Masks(32, 0x3FF00000, 0xFFC00, 0x3FF, 0);
    InitColorDataFromMasks(&f16, 0, 0, 0, 0, 0, 4, 16, 1);
    // A channel keeps its top bits: for 4-bit channels 0x1F, 0x2F, 0x3F and 0x4F become 1, 2, 3
    // and 4, giving 0x4123. Formats with a channel count put the first channel in the lowest byte,
    // hence 0x2211. A palette format returns an index; white is at 127 and at 255 because bit 7 of
    // the index takes no part in the default colours.
    struct Case {
        const COLOR_FORMAT *f;
        int r, g, b, a;
        uint32_t code;
    } cases[] = {
        {&r565, 255, 255, 255, 0, 0xFFFF},
        {&r565, 7, 3, 7, 255, 0},            // the low bits fall away
        {&xrgb, 1, 2, 3, 0, 0xFF010203u},   // top byte through the unused mask
        {&argb4, 0x1F, 0x2F, 0x3F, 0x4F, 0x4123},
        {&abgr, 1, 2, 3, 4, 0x04030201u},
        {&abgr, 0x101, 2, 3, 4, 0x04030201u}, // only the low byte of each value
        {&two, 0x11, 0x22, 0x33, 0x44, 0x2211},
        {&three, 0x11, 0x22, 0x33, 0x44, 0x332211},
        {&wide, 255, 255, 255, 255, 0xC0000000u}, // channels wider than 8 bits pack as 0
        {&f16, 255, 255, 255, 255, 0},
        {&pal, 255, 0, 0, 0, 7},
        {&pal, 255, 255, 255, 0, 127}, // the first of the two white entries
        {&pal, INT32_MAX, 0, 0, 0, 7},  // unscaled wide values: no overflow, the same choice
        {&pal, INT32_MIN, INT32_MIN, INT32_MIN, 0, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(PackColorCode(c.f, c.r, c.g, c.b, c.a), c.code) << c.r << "," << c.g;
    // Alpha is the last argument but lands in the top byte, and 0x112 is cut to 0x12.
    EXPECT_EQ(PackColorARGB8(0x112, 0x34, 0x56, 0x78), 0x78123456u);
}

TEST(ImageColorFormat, PaletteSearchTakesTheLowestIndexOnTies) {
    COLOR_FORMAT pal;
    InitColorDataPalette8Layout(&pal);
    // White everywhere keeps the other entries far from the dark blues searched for, so only the
    // planted ones compete.
    for (int i = 0; i < 256; ++i) pal.palette[i] = 0xFFFFFF;
    pal.palette[3] = 0x000010;   // distance 16^2 from (0, 0, 0x20)
    pal.palette[9] = 0x000030;   // the same distance
    pal.palette[200] = 0x000030; // a later copy
    pal.maxPaletteIndex = 10;     // the search looks at all 256 entries anyway
    EXPECT_EQ(PackColorCode(&pal, 0, 0, 0x20, 0), 3u);
    EXPECT_EQ(PackColorCode(&pal, 0, 0, 0x30, 0), 9u);
    // An exact match wins over nearer indices at distance 16^2, even beyond maxPaletteIndex.
    pal.palette[250] = 0x000020;
    EXPECT_EQ(PackColorCode(&pal, 0, 0, 0x20, 0), 250u);
}

TEST(ImageColorFormat, UnpackingScalesNarrowChannelsAndNeverDividesByZero) {
    COLOR_FORMAT r565, xrgb, argb, a1, two;
    InitColorDataR5G6B5(&r565);
    InitColorDataXRGB32(&xrgb);
    InitColorDataARGB32(&argb);
    a1 = Masks(16, 0x7C00, 0x3E0, 0x1F, 0x8000);
    InitColorDataFromMasks(&two, 0, 0, 0, 0, 0, 2, 8, 0);
    // A narrow channel is scaled by 255 over its largest value, with the fraction dropped: 0x8410
    // holds red 16, green 32 and blue 16, giving 131, 129 and 131. A 1-bit alpha therefore reads 0
    // or 255.
    struct Case {
        const COLOR_FORMAT *f;
        uint32_t code;
        int r, g, b, a;
    } cases[] = {
        {&r565, 0xFFFF, 255, 255, 255, 0},       // no alpha reads 0
        {&r565, 0x8410, 131, 129, 131, 0},       // 16 * 255 / 31, 32 * 255 / 63
        {&xrgb, 0xAB123456u, 0x12, 0x34, 0x56, 0},
        {&argb, 0x80123456u, 0x12, 0x34, 0x56, 0x80},
        {&a1, 0x8000, 0, 0, 0, 255},
        {&two, 0xFFFF, 0, 0, 0, 0},              // width-0 channels read 0
    };
    for (const Case &c : cases) {
        // Starting at -1 shows that a channel missing from the format is written as 0, not
        // skipped.
        int r = -1, g = -1, b = -1, a = -1;
        EXPECT_EQ(UnpackColorCode(c.f, c.code, &r, &g, &b, &a), 0);
        EXPECT_EQ(r, c.r) << std::hex << c.code;
        EXPECT_EQ(g, c.g) << std::hex << c.code;
        EXPECT_EQ(b, c.b) << std::hex << c.code;
        EXPECT_EQ(a, c.a) << std::hex << c.code;
    }
    // Null outputs are allowed, for callers that want only some channels.
    EXPECT_EQ(UnpackColorCode(&argb, 0, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(ImageColorFormat, HalfFloatsRoundTripAndDecodeToTheirIeeeValues) {
    for (uint32_t h = 0; h < 65536; ++h) {
        const float f = HalfFloatToFloat(uint16_t(h));
        const uint16_t back = FloatToHalfFloat(f);
        if (h == 0x8000) {
            EXPECT_EQ(Bits(f), 0x80000000u); // -0
            EXPECT_EQ(back, 0);               // and negative zero flushes to +0
            continue;
        }
        // Holds for NaN patterns too, so their fraction bits survive the round trip.
        ASSERT_EQ(back, h) << std::hex << h;
        const int exponent = (h >> 10) & 31;
        const double sign = (h & 0x8000) ? -1.0 : 1.0, fraction = h & 0x3FF;
        if (exponent == 31) {
            if (fraction == 0) EXPECT_TRUE(std::isinf(f) && (f < 0) == (sign < 0)) << std::hex << h;
            else EXPECT_TRUE(std::isnan(f)) << std::hex << h;
        } else if (exponent != 0) {
            // The stored exponent is biased by 15: 0x7BFF has exponent 30 and fraction 1023, so (1
            // + 1023 / 1024) * 2^15 = 65504.
            EXPECT_EQ(double(f), sign * std::ldexp(1.0 + fraction / 1024.0, exponent - 15)) << std::hex << h;
        } else if (h != 0) {
            // Below the normal range the exponent is moved like any other.
            EXPECT_EQ(double(f), sign * std::ldexp(1.0 + fraction / 1024.0, -15)) << std::hex << h;
        }
    }
    // Values too small for a half become +0 whatever their sign, and those too large become
    // infinity with the sign kept. One step above 1.0 is 1/1024, about 0.000977, so 1.0009 falls
    // back to 0x3C00. Near 65504 a step is 32, so 65535 stays on the largest finite half.
    struct Case {
        float f;
        uint16_t h;
    } cases[] = {
        {1.0f, 0x3C00},      {1.0e-6f, 0},          {-1.0e-6f, 0},           {65504.0f, 0x7BFF},
        {65535.0f, 0x7BFF},  // truncated, not rounded
        {1.0e10f, 0x7C00},   {-1.0e10f, 0xFC00},    {INFINITY, 0x7C00},      {-INFINITY, 0xFC00},
        {1.00097656f, 0x3C01}, {1.0009f, 0x3C00},
    };
    for (const Case &c : cases) EXPECT_EQ(FloatToHalfFloat(c.f), c.h) << c.f;
    float nan;
    // Dropping the low 13 fraction bits would leave 0, which means infinity, so the conversion has
    // to keep some fraction bit set.
    const uint32_t quietless = 0x7F800001u; // a NaN whose top fraction bits are 0
    std::memcpy(&nan, &quietless, 4);
    EXPECT_TRUE(std::isnan(HalfFloatToFloat(FloatToHalfFloat(nan))));
    EXPECT_TRUE(std::isnan(HalfFloatToFloat(FloatToHalfFloat(std::nanf("")))));
    EXPECT_EQ(HalfFloatToFloat(0x3C00), 1.0f);
}

TEST(ImageColorFormat, TheFormatRecordRoundTripsAndIsValidatedWhenRead) {
    COLOR_FORMAT f;
    InitColorDataPalette8(&f, 1);
    f.maxPaletteIndex = 17;
    // The record has 16 single-byte fields, then the masks from offset 16, the highest palette
    // index at 36 and the palette from 40, with 4 bytes to an entry.
    std::vector<uint8_t> bytes(COLOR_FORMAT_RECORD_BYTES);
    ASSERT_EQ(WriteColorFormatRecord(&f, bytes.data(), bytes.size()), 0);
    EXPECT_EQ(bytes[4], 1);                 // bytes per pixel
    EXPECT_EQ(bytes[16 + 12], 0x00);        // alpha mask, little-endian
    EXPECT_EQ(bytes[16 + 15], 0xFF);
    EXPECT_EQ(bytes[16 + 20], 17);          // highest palette index
    EXPECT_EQ(bytes[16 + 24 + 4 * 7 + 2], 0xFF); // entry 7: red byte
    COLOR_FORMAT back;
    ASSERT_EQ(ReadColorFormatRecord(bytes.data(), bytes.size(), &back), 0);
    // Compares the whole struct, so a field missing from the record would show up here.
    EXPECT_EQ(std::memcmp(&back, &f, sizeof f), 0);
    EXPECT_EQ(ReadColorFormatRecord(bytes.data(), bytes.size() - 1, &back), -1);

    // Each damaged record is refused and leaves a cleared record.
    struct Damage {
        const char *what;
        size_t offset;
        uint8_t value;
    } damages[] = {
        {"format code", 0, 8},      {"channel count", 1, 5},   {"bytes per pixel", 4, 2},
        {"bit depth", 5, 12},       {"red width", 8, 7},       {"alpha shift", 15, 31},
        {"red mask overlaps green", 16 + 1, 0xFF},  {"palette index", 16 + 23, 0x80},
    };
    // Zeroed first, because a builder may leave fields it does not describe and those are written
    // to the record as well.
    COLOR_FORMAT rgb{};
    InitColorDataRGB24(&rgb);
    for (const Damage &d : damages) {
        std::vector<uint8_t> damaged(COLOR_FORMAT_RECORD_BYTES);
        WriteColorFormatRecord(&rgb, damaged.data(), damaged.size());
        COLOR_FORMAT check;
        // Reading the intact record first proves that the later refusal comes from the changed
        // byte.
        ASSERT_EQ(ReadColorFormatRecord(damaged.data(), damaged.size(), &check), 0) << d.what;
        damaged[d.offset] = d.value;
        // A value the reader has to wipe, since the previous successful read filled this struct.
        check.bitDepth = 99;
        EXPECT_EQ(ReadColorFormatRecord(damaged.data(), damaged.size(), &check), -1) << d.what;
        EXPECT_EQ(check.bitDepth, 0) << d.what;
    }
    COLOR_FORMAT multi;
    InitColorDataFromMasks(&multi, 0, 0, 0, 0, 0, 4, 32, 1);
    EXPECT_EQ(IsColorFormatValid(&multi), 1);
    // Four 32-bit channels need 16 bytes, so 4 contradicts the channel layout.
    multi.bytesPerPixel = 4;
    EXPECT_EQ(IsColorFormatValid(&multi), 0);
    InitColorDataFromMasks(&multi, 0, 0, 0, 0, 0, 1, 8, 1); // no 8-bit floats
    EXPECT_EQ(IsColorFormatValid(&multi), 0);
    COLOR_FORMAT dxt;
    InitColorDataARGB32(&dxt);
    dxt.formatCode = 1;
    // With format code 1 the validator accepts a depth of 4 bits per pixel and refuses 8, although
    // the masks still come from the 32-bit builder.
    dxt.bitDepth = 4;
    EXPECT_EQ(IsColorFormatValid(&dxt), 1);
    dxt.bitDepth = 8;
    EXPECT_EQ(IsColorFormatValid(&dxt), 0);
}
