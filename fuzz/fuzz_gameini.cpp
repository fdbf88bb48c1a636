// The "Game.ini" reader: any text reads into values in their ranges, and what is read writes back
// into a file that reads as the same settings.
#include "app/GameIni.h"

#include <cstdlib>
#include <string>

// Gives the form in which a proxy text is expected back after a write and a second read: "a=b"
// must return as "ab", since '=' does not survive the trip.
static std::string WithoutEquals(std::string s) {
    std::string out;
    for (char c : s)
        if (c != '=') out.push_back(c);
    return out;
}

// Both bounds are allowed; a value outside them aborts, which the fuzzer records as a crash on
// this input.
static void InRange(int v, int lo, int hi) {
    if (v < lo || v > hi) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    int start = 0;
    const GameIniSettings s = ParseGameIniText(text, &start);
    for (int v : {s.softModeFlag, s.seAndBgm, s.frameSkip, s.screenShotFlag, s.f12Reset, s.displayNumber, s.oldDirectXUse,
                  s.clipBoardUse, s.mainTextToClipBoard, s.selectedTextToClipBoardF2})
        InRange(v, 0, 9);
    InRange(s.windowModeFlag, -9, 99);
    if (s.proxy.find_first_of("\r\n ") != std::string::npos || s.proxyPort.find_first_of("\r\n ") != std::string::npos)
        std::abort();

    // The start value is not a member of GameIniSettings, so it passes through its own parameter
    // both ways. Beginning at 0, start2 exposes a nonzero start that was not written back.
    int start2 = 0;
    const GameIniSettings r = ParseGameIniText(FormatGameIniText(s, start, s.frameSkip), &start2);
    // Numbers must match exactly, while the proxy texts are compared with the first read's after
    // '=' is dropped.
    if (start2 != start || r.softModeFlag != s.softModeFlag || r.windowModeFlag != s.windowModeFlag ||
        r.seAndBgm != s.seAndBgm || r.frameSkip != s.frameSkip || r.screenShotFlag != s.screenShotFlag ||
        r.f12Reset != s.f12Reset || r.displayNumber != s.displayNumber || r.oldDirectXUse != s.oldDirectXUse ||
        r.clipBoardUse != s.clipBoardUse || r.mainTextToClipBoard != s.mainTextToClipBoard ||
        r.selectedTextToClipBoardF2 != s.selectedTextToClipBoardF2 || r.proxy != WithoutEquals(s.proxy) ||
        r.proxyPort != WithoutEquals(s.proxyPort))
        std::abort();
    return 0;
}
