// The input's mapping arithmetic: XInput and multimedia-joystick axes, POV, input words, the
// key-to-pad table, virtual keys, the wheel counter and touch points.
#include "MdInput.h"

#include <gtest/gtest.h>

#include <cstring>

// The dead zone is a share of 65536, scaled here to the thumb's range of 32767 to give the
// threshold h. What lies beyond h is stretched over the remaining 32767 - h = 21299 steps, so
// 20000 gives 8532 * 1000 / 21299 = 400.
TEST(InputMapping, XInputThumbAndTriggers) {
    const int dz = DEFAULT_PAD_DEAD_ZONE; // h = 22937 * 32767 / 65536 = 11468
    const int h = 11468;
    // A value of exactly h still reads 0, and h + 1 does too, because 1000 / 21299 truncates. The
    // rows with dead zone 65536 make h equal to 32767, which leaves no steps to divide by; the
    // ends must still read 1000 and -1000.
    const struct {
        int value, deadZone, expected;
    } thumbs[] = {
        {-32768, dz, -1000}, {32767, dz, 1000}, {0, dz, 0},      {h, dz, 0},
        {-h, dz, 0},         {h + 1, dz, 1000 / (32767 - h)},    {20000, dz, (20000 - h) * 1000 / (32767 - h)},
        {-20000, dz, (-20000 + h) * 1000 / (32767 - h)},         {-32767, 0, -32767 * 1000 / 32767},
        {100, 65536, 0},     {32767, 65536, 1000},               {-32768, 65536, -1000},
    };
    for (const auto &t : thumbs) EXPECT_EQ(MapXInputThumb(t.value, t.deadZone), t.expected) << t.value;

    // The same share of the trigger range: 22937 * 255 / 65536 = 89. Both triggers share one axis,
    // the first argument positive and the second negative, so two full pulls cancel.
    const int t = dz * 255 / 65536; // 89
    EXPECT_EQ(MapXInputTriggers(255, 0, dz), 1000);
    EXPECT_EQ(MapXInputTriggers(0, 255, dz), -1000);
    EXPECT_EQ(MapXInputTriggers(255, 255, dz), 0);
    EXPECT_EQ(MapXInputTriggers(t, 0, dz), 0);
    // 111 * 1000 / 166 = 668, truncated.
    EXPECT_EQ(MapXInputTriggers(200, 0, dz), (200 - t) * 1000 / (255 - t));
    EXPECT_EQ(MapXInputTriggers(255, 0, 65536), 0); // everything inside the dead zone
}

TEST(InputMapping, XInputGamepadFillsBothStates) {
    PAD_JOYSTICK_STATE joy;
    PAD_XINPUT_STATE x;
    // Right thumb fully down, D-pad up and right, A and start held.
    const unsigned buttons = XINPUT_BIT_DPAD_UP | XINPUT_BIT_DPAD_RIGHT | XINPUT_BIT_A | XINPUT_BIT_START;
    // The joystick state receives scaled axes, while the XInput state keeps raw values, so the
    // same right thumb reads 1000 in lRy and -32768 in thumbRY.
    MapXInputGamepad(buttons, 0, 0, 0, 32767, 0, -32768, DEFAULT_PAD_DEAD_ZONE, &joy, &x);
    EXPECT_EQ(joy.lRy, 1000);   // the XInput Y axes are negated
    EXPECT_EQ(joy.lY, -1000);   // left thumb fully up
    EXPECT_EQ(joy.lX, 0);
    // POV angles are hundredths of a degree clockwise from up, and all bits set means centred.
    EXPECT_EQ(joy.rgdwPOV[0], 4500u);
    EXPECT_EQ(joy.rgdwPOV[1], 0xFFFFFFFFu);
    EXPECT_EQ(joy.rgbButtons[0], 0x80);  // A
    EXPECT_EQ(joy.rgbButtons[7], 0x80);  // start
    EXPECT_EQ(joy.rgbButtons[1], 0);
    EXPECT_EQ(x.buttons[0], 1);          // wButtons bit 0: D-pad up
    EXPECT_EQ(x.buttons[3], 1);          // bit 3: D-pad right
    EXPECT_EQ(x.buttons[12], 1);         // bit 12: A
    EXPECT_EQ(x.buttons[13], 0);
    EXPECT_EQ(x.thumbRY, -32768);
    // Directions take the low four bits and button n takes 16 << n. Right can come only from the
    // POV here, as lX is 0, and the right thumb held down must not add the down bit.
    const unsigned word = ComputePadInputWord(joy);
    EXPECT_EQ(word & 0x0F, unsigned(PAD_INPUT_UP | PAD_INPUT_RIGHT)); // bits 8 and 4
    EXPECT_EQ(word & (16u << 0), 16u);
    EXPECT_EQ(word & (16u << 7), 16u << 7);

    // Opposite directions cancel: up with down reads as centred, not as either one.
    const struct {
        unsigned bits;
        uint32_t pov;
    } povs[] = {{0, 0xFFFFFFFFu},
                {XINPUT_BIT_DPAD_UP, 0},
                {XINPUT_BIT_DPAD_RIGHT, 9000},
                {XINPUT_BIT_DPAD_DOWN | XINPUT_BIT_DPAD_RIGHT, 13500},
                {XINPUT_BIT_DPAD_DOWN, 18000},
                {XINPUT_BIT_DPAD_DOWN | XINPUT_BIT_DPAD_LEFT, 22500},
                {XINPUT_BIT_DPAD_LEFT, 27000},
                {XINPUT_BIT_DPAD_UP | XINPUT_BIT_DPAD_LEFT, 31500},
                {XINPUT_BIT_DPAD_UP | XINPUT_BIT_DPAD_DOWN, 0xFFFFFFFFu}};
    for (const auto &p : povs) EXPECT_EQ(MapXInputDPadToPov(p.bits), p.pov) << p.bits;
}

TEST(InputMapping, WinmmAxis) {
    const int dz = DEFAULT_PAD_DEAD_ZONE;
    // This axis runs from 0 to 65535 around 32768, so the dead zone is halved for each side: h =
    // 11468 and g = 21300.
    const int h = dz / 2, g = 32768 - h;
    EXPECT_EQ(MapWinmmAxis(0, dz), -1000);
    EXPECT_EQ(MapWinmmAxis(32767, dz), 0);
    // The top end must reach 1000, although (32767 - h) * 1000 / g would truncate to 999.
    EXPECT_EQ(MapWinmmAxis(65535, dz), 1000);
    EXPECT_EQ(MapWinmmAxis(g, dz), 0);
    EXPECT_EQ(MapWinmmAxis(g - 1000, dz), -(1000 * 1000 / g));
    EXPECT_EQ(MapWinmmAxis(32768 + h, dz), 0);
    EXPECT_EQ(MapWinmmAxis(32768 + h + 5000, dz), 5000 * 1000 / g);
    // One step off the end without a dead zone already truncates to -999.
    EXPECT_EQ(MapWinmmAxis(1, 0), -(32767 * 1000 / 32768));
    EXPECT_EQ(MapWinmmAxis(100, 65536), 0); // no division by zero at the full dead zone
}

TEST(InputMapping, PadInputWordFromAxesPovAndButtons) {
    PAD_JOYSTICK_STATE joy;
    ClearPadJoystickState(&joy);
    EXPECT_EQ(ComputePadInputWord(joy), 0u);
    // A deflection of 1 is enough for a direction, since this step applies no dead zone of its
    // own.
    joy.lX = -1;
    joy.lY = 1;
    EXPECT_EQ(ComputePadInputWord(joy), unsigned(PAD_INPUT_LEFT | PAD_INPUT_DOWN));
    joy.lX = joy.lY = 0;
    joy.rgdwPOV[0] = 22500;
    joy.rgbButtons[23] = 0x80;
    joy.rgbButtons[24] = 0x80; // beyond button 23: not in the word
    EXPECT_EQ(ComputePadInputWord(joy), unsigned(PAD_INPUT_DOWN | PAD_INPUT_LEFT) | (16u << 23));
    // An angle other than the eight directions gives no bits; it is not rounded to the nearest
    // one.
    EXPECT_EQ(PovToDirectionBits(1234), 0u);
    EXPECT_EQ(PovToDirectionBits(0xFFFFFFFFu), 0u);
}

// The table is indexed by pad, then input, then key slot. Inputs 0 to 3 are the directions and
// button n is input 4 + n; -1 marks a slot without a key.
TEST(InputMapping, KeyTableDefaultsAndLookup) {
    static PAD_KEY_TABLE table;
    FillDefaultPadKeyTable(table);
    unsigned char keys[256] = {};
    EXPECT_EQ(ComputeKeyTableInputWord(table, 0, keys), 0u);
    keys[MD_DIK_Z] = 0x80;
    EXPECT_EQ(ComputeKeyTableInputWord(table, 0, keys), 16u); // button 0
    keys[MD_DIK_LEFT] = 0x80;
    keys[MD_DIK_SPACE] = 0x80;
    EXPECT_EQ(ComputeKeyTableInputWord(table, 0, keys), 16u | unsigned(PAD_INPUT_LEFT) | (16u << 9));
    keys[MD_DIK_NUMPAD8] = 0x01; // bit 7 clear: not down
    EXPECT_EQ(ComputeKeyTableInputWord(table, 0, keys) & PAD_INPUT_UP, 0u);
    // Index -1 gives the same word as pad 0.
    EXPECT_EQ(ComputeKeyTableInputWord(table, -1, keys), ComputeKeyTableInputWord(table, 0, keys));
    EXPECT_EQ(ComputeKeyTableInputWord(table, 1, keys), 0u); // pad 2 has no keys
    EXPECT_EQ(ComputeKeyTableInputWord(table, 16, keys), 0u);
    EXPECT_EQ(table[0][4 + 8][0], int(MD_DIK_ESCAPE)); // button 8
    EXPECT_EQ(table[0][4 + 10][0], -1);
}

// The extended flag tells Numpad Enter from Return, which share virtual key 0x0D. DIK codes put 0
// after 9, and F11 does not follow F10, so neither group maps by one fixed offset. A key without a
// DIK code gives 0.
TEST(InputMapping, VirtualKeysToDik) {
    const struct {
        int vk, extended, dik;
    } cases[] = {{'A', 0, MD_DIK_A},        {'Z', 0, MD_DIK_Z},         {'1', 0, MD_DIK_1},
                 {'9', 0, MD_DIK_1 + 8},    {'0', 0, MD_DIK_0},         {0x70, 0, MD_DIK_F1},
                 {0x79, 0, MD_DIK_F10},     {0x7A, 0, MD_DIK_F11},      {0x7B, 0, MD_DIK_F12},
                 {0x25, 0, MD_DIK_LEFT},    {0x28, 0, MD_DIK_DOWN},     {0x2E, 0, MD_DIK_DELETE},
                 {0x0D, 0, MD_DIK_RETURN},  {0x0D, 1, MD_DIK_NUMPADENTER}, {0x60, 0, MD_DIK_NUMPAD0},
                 {0x68, 0, MD_DIK_NUMPAD8}, {0xA1, 0, MD_DIK_RSHIFT},   {0xA3, 0, MD_DIK_RCONTROL},
                 {0x1B, 0, MD_DIK_ESCAPE},  {0x20, 0, MD_DIK_SPACE},    {0x07, 0, 0}};
    for (const auto &c : cases) EXPECT_EQ(VirtualKeyToDik(c.vk, c.extended), c.dik) << c.vk;
}

// Deltas of one sign add up and a turn is 120. The second argument of TakeWheelTurns decides
// whether the turns are taken out of the counter or only read.
TEST(InputMapping, WheelCounter) {
    int counter = 0;
    AccumulateWheelDelta(&counter, 120);
    AccumulateWheelDelta(&counter, 130);
    EXPECT_EQ(counter, 250);
    EXPECT_EQ(TakeWheelTurns(&counter, 0), 2);
    EXPECT_EQ(counter, 250);
    EXPECT_EQ(TakeWheelTurns(&counter, 1), 2); // a delta of 250 gives 2 and keeps 10
    EXPECT_EQ(counter, 10);
    // Adding would give 10 - 240 = -230 and only one turn back; dropping the old remainder gives
    // both.
    AccumulateWheelDelta(&counter, -240); // the other sign replaces the counter
    EXPECT_EQ(counter, -240);
    EXPECT_EQ(TakeWheelTurns(&counter, 1), -2);
    EXPECT_EQ(counter, 0);
}

TEST(InputMapping, TouchPoints) {
    TOUCH_INPUT_RECORD r;
    std::memset(&r, 0, sizeof r);
    r.pointCount = 2;
    r.points[1] = {0, 77, 12, 34, {9}};
    // The device starts at -1 so that the 0 expected below proves it was written.
    int x = 0, y = 0, id = 0, device = -1;
    unsigned char reserved[16];
    EXPECT_EQ(ReadTouchPoint(r, 1, &x, &y, &id, &device, reserved), 0);
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, 34);
    EXPECT_EQ(id, 77);
    EXPECT_EQ(device, 0);
    EXPECT_EQ(reserved[0], 9);
    EXPECT_EQ(ReadTouchPoint(r, 2, &x, &y, &id, &device, nullptr), -1); // the index equal to the count
    EXPECT_EQ(ReadTouchPoint(r, -1, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
    // Index 16 is below this count, so the refusal has to come from a limit that does not depend
    // on pointCount.
    r.pointCount = 99;
    EXPECT_EQ(ReadTouchPoint(r, 16, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
}
