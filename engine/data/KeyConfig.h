// The key configuration of the three configurable buttons (0 Confirm, 1 Cancel, 2 Sub), kept in
// the screen state so that it is saved with the game, and the display names of keys.
//
// Key codes: a keyboard key is 100 + its DirectInput key index (100..355). A pad button is a code
// 301..320 that stands for one bit of the pad state: 301 + n for 0x10 << n (301..317), and 318,
// 319 and 320 for 0x400, 0x2000 and 0x400000.
#pragma once

#include <string>

struct ScreenState;

// The pad state bit of a pad code 301..320, or 0.
unsigned PadMaskOfCode(int code);

// Assigns a keyboard code (100..355) or a pad code (301..320) to button 0..2. A code out of range
// changes nothing (reported in test play); a code another button holds is swapped with the
// button's previous one. True when the configuration was set.
bool SetKeyConfig(int code, int button, bool isKeyboard, ScreenState &state);
// The keyboard code of button 0..2 (0 for another button), or the pad code 301..315 of its mask
// 0x10..0x40000 (0 for any other mask).
int GetKeyConfig(int button, bool isKeyboard, const ScreenState &state);
// The name of the button's key, or of its pad button ("ボタン1".."ボタン15"; empty for other masks).
std::string GetKeyConfigName(int button, bool isKeyboard, const ScreenState &state);
// The display name of a key by its DirectInput index; "???" for a key without a name.
std::string GetKeyName(int keyIndex);
