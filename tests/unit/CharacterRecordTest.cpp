// The character record of save sections 1 and 4: its byte layout, what each save version carries
// (and leaves as it was in the character read into), and records that end early or claim more than
// they hold.
#include "data/SaveStream.h"
#include "unit/MapTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace maptest;

namespace {

int32_t Int32At(const std::vector<uint8_t> &b, size_t at) {
    return static_cast<int32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24));
}
int16_t Int16At(const std::vector<uint8_t> &b, size_t at) { return static_cast<int16_t>(b[at] | (b[at + 1] << 8)); }

// A character with a value in every saved field.
Game_Character Sample() {
    Game_Character c;
    c.id = 7;
    c.x = 3;
    c.y = 4;
    c.heightOffset = 5;
    c.erased = 1;
    c.graphicNumber = 9;
    c.SetGraphic("A.png");
    c.opacity = 200;
    c.direction = 6;
    c.passThrough = 1;
    c.moveSpeed = 5;
    c.routeIndex = 2;
    c.reservedList = {11, 12};
    c.animateWhileStanding = 1;
    c.flashPeriod = 30;
    c.moveUnit = 2;
    c.opacityTarget = -40;
    c.SetOverlayGraphic("o.png", 1);
    c.spriteEffect = 3;
    c.pixelOffsetX = 5;
    c.fineX += 20;
    c.stepInPlace = 1;
    c.standingPattern = 0;
    c.pageDirection = 8;
    return c;
}

std::vector<uint8_t> Write(const Game_Character &c, int version) {
    return WriteAtVersion(version, [&c] { c.WriteSaveRecord(); });
}

bool Read(Game_Character &c, const std::vector<uint8_t> &bytes, int version) {
    return ReadAtVersion(bytes, version, [&c] { return c.ReadSaveRecord(); });
}

TEST(CharacterRecord, CurrentLayoutPutsEachFieldAtItsOffset) {
    MapScope scope;
    const std::vector<uint8_t> b = Write(Sample(), 140);
    ASSERT_EQ(b.size(), 151u);
    EXPECT_EQ(Int32At(b, 0), 7);
    EXPECT_EQ(Int32At(b, 8), 4);
    EXPECT_EQ(b[16], 1);
    EXPECT_EQ(Int32At(b, 17), 9);
    EXPECT_EQ(Int16At(b, 21), 6);
    EXPECT_EQ(std::memcmp(b.data() + 23, "A.png", 6), 0);
    EXPECT_EQ(Int16At(b, 29), 200);   // opacity
    EXPECT_EQ(Int16At(b, 33), 6);     // direction
    EXPECT_EQ(b[38], 1);              // pass-through
    EXPECT_EQ(Int16At(b, 61), 5);     // move speed, after the two routes
    EXPECT_EQ(Int16At(b, 67), 2);     // route index
    EXPECT_EQ(Int32At(b, 74), 2);     // reserved entries
    EXPECT_EQ(Int32At(b, 82), 12);
    EXPECT_EQ(b[87], 1);              // animate while standing
    EXPECT_EQ(Int32At(b, 92), 30);    // flash period
    EXPECT_EQ(Int32At(b, 104), 2);    // move unit
    EXPECT_EQ(Int32At(b, 108), -40);  // opacity target
    EXPECT_EQ(Int16At(b, 120), 1);    // overlays
    EXPECT_EQ(std::memcmp(b.data() + 124, "o.png", 6), 0);
    EXPECT_EQ(Int32At(b, 130), 3);    // sprite effect
    EXPECT_EQ(Int32At(b, 135), 5);    // pixel offset X
    EXPECT_EQ(Int32At(b, 143), 1);    // step in place
    EXPECT_EQ(Int16At(b, 147), 0);    // standing pattern
    EXPECT_EQ(Int16At(b, 149), 8);    // page direction
}

TEST(CharacterRecord, EachVersionRestoresTheFieldsItCarries) {
    const int versions[] = {111, 112, 115, 120, 133, 137, 138, 139, 140};
    for (int v : versions) {
        MapScope scope;
        const Game_Character saved = Sample();
        Game_Character c;  // a receiver whose later fields differ
        c.animateWhileMoving = 0;
        c.flashPeriod = -1;
        c.moveUnit = 1;
        c.opacityTarget = 99;
        c.stepInPlace = 0;
        c.standingPattern = 2;
        c.pageDirection = 4;
        ASSERT_TRUE(Read(c, Write(saved, v), v)) << v;
        EXPECT_EQ(c.id, 7);
        EXPECT_EQ(c.graphicName, "A.png");
        EXPECT_EQ(c.reservedList, saved.reservedList);
        EXPECT_EQ(c.animateWhileMoving, v >= 112 ? 1 : 0) << v;
        EXPECT_EQ(c.flashPeriod, v >= 115 ? 30 : -1) << v;
        EXPECT_EQ(c.moveUnit, v >= 120 ? 2 : 1) << v;
        EXPECT_EQ(c.opacityTarget, v >= 133 ? -40 : 99) << v;
        EXPECT_EQ(c.overlayGraphics.size(), v >= 138 ? 1u : 0u) << v;
        // Before 138 the character stands on its cell; from 138 on the pixel offset comes back.
        EXPECT_EQ(c.pixelOffsetX, v >= 138 ? 5 : 0) << v;
        EXPECT_EQ(c.fineX, 64 * 3 + (v >= 138 ? 20 : 0)) << v;
        EXPECT_EQ(c.stepInPlace, v >= 139 ? 1 : 0) << v;
        EXPECT_EQ(c.standingPattern, v >= 140 ? 0 : 2) << v;
        EXPECT_EQ(c.pageDirection, v >= 140 ? 8 : 4) << v;
        EXPECT_EQ(GetSaveStream().position, GetSaveStream().size) << v;
    }
}

TEST(CharacterRecord, ARecordThatEndsEarlyIsRefused) {
    MapScope scope;
    const std::vector<uint8_t> full = Write(Sample(), 140);
    for (size_t cut = 0; cut < full.size(); ++cut) {
        Game_Character c;
        EXPECT_FALSE(Read(c, std::vector<uint8_t>(full.begin(), full.begin() + cut), 140)) << cut;
        EXPECT_EQ(GetSaveStream().overrun, 1) << cut;
    }
}

TEST(CharacterRecord, CountsBeyondTheBytesLeftAreRefused) {
    MapScope scope;
    std::vector<uint8_t> bytes = Write(Sample(), 140);
    // The reserved count claims far more entries than follow.
    bytes[74] = 0xFF;
    bytes[75] = 0xFF;
    bytes[76] = 0xFF;
    bytes[77] = 0x0F;
    Game_Character c;
    EXPECT_FALSE(Read(c, bytes, 140));
    // A negative overlay count.
    bytes = Write(Sample(), 140);
    bytes[120] = 0xFF;
    bytes[121] = 0xFF;
    EXPECT_FALSE(Read(c, bytes, 140));
}

TEST(CharacterRecord, OffsetsAndMoveUnitOutsideTheirRangeAreBroughtIntoIt) {
    MapScope scope;
    Game_Character saved = Sample();
    saved.pixelOffsetX = 1000000;
    saved.pixelOffsetY = -7;
    saved.moveUnit = 40;
    Game_Character c;
    ASSERT_TRUE(Read(c, Write(saved, 140), 140));
    EXPECT_EQ(c.pixelOffsetX, 15);
    EXPECT_EQ(c.pixelOffsetY, 0);
    EXPECT_EQ(c.moveUnit, 2);
    EXPECT_EQ(c.fineX, 64 * 3 + 4 * 15);
}

}  // namespace
