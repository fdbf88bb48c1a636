// The settings that the program tests give Zevud.exe through its environment, read at the start in a
// build with ZV_PROGRAM_TEST_SETTINGS (engine/app/Windows/WinMain.cpp). That build is the win64
// preset's, whose Zevud.exe is also the one the README builds and copies beside the demo game: a
// value is taken only within a range that cannot hold a player for long, however the variable is
// set.
#pragma once

#include <string_view>

// The bound on the system's sound decoding (MdSoundSystemCall.h), in milliseconds.
inline constexpr char16_t kTestSoundSystemCallBoundVariable[] = u"ZEVUD_TEST_SOUND_SYSTEM_CALL_BOUND_MS";
// The longest bound the variable gives: three minutes (the program tests give 150 s, so that only a
// hang reaches it).
inline constexpr int kMaxTestSoundSystemCallBoundMs = 180000;

// The bound that the variable's text names: decimal digits alone, a number from 1 to
// kMaxTestSoundSystemCallBoundMs. 0 for any other text: the program then keeps its own bound.
inline int TestSoundSystemCallBoundMs(std::u16string_view text) {
    if (text.empty()) return 0;
    int ms = 0;
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9') return 0;
        ms = ms * 10 + int(c - u'0');
        if (ms > kMaxTestSoundSystemCallBoundMs) return 0;
    }
    return ms;
}
