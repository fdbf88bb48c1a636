// The engine's input poll per frame under Win32, against the bare media-layer reads it is made of,
// measured in the same run: PollInput (keyboard, pad 1, mouse, wheel, cursor, with its direction,
// button, repeat and mouse rules) against GetAllKeyStates, GetPadInputWord, GetPadRawState,
// GetPadXInputState, GetPadCount, GetMouseButtons, GetMouseWheelTurns, GetCursorClientPosition and
// IsMainWindowActive called once each.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/InputPolling.h"
#include "data/ScreenState.h"

#include "MdChar.h"
#include "MdInput.h"
#include "MdLog.h"
#include "MdSystem.h"
#include "MdWindow.h"
#include "WinBenchTiming.h"

namespace {

volatile unsigned g_sink;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BareReads() {
    unsigned char keys[256];
    GetAllKeyStates(keys);
    PAD_JOYSTICK_STATE raw;
    PAD_XINPUT_STATE xinput;
    unsigned bits = GetPadInputWord(1);
    GetPadRawState(1, &raw);
    GetPadXInputState(1, &xinput);
    bits += static_cast<unsigned>(GetPadCount());
    bits += static_cast<unsigned>(GetMouseButtons());
    bits += static_cast<unsigned>(GetMouseWheelTurns(1));
    int x = 0, y = 0;
    GetCursorClientPosition(&x, &y);
    bits += static_cast<unsigned>(IsMainWindowActive() + x + y + keys[0x1C] + raw.lX + xinput.leftTrigger);
    g_sink = bits;
}

}  // namespace

int main(int argc, char **argv) {
    SetLogOutput(0);
    SetCharCodeFormat(CHAR_CODE_FORMAT_UTF8);
    SetRunWhileInactive(1);  // an unattended run must not wait for activation
    if (StartMediaLibrary() != 0) {
        std::fprintf(stderr, "the media layer did not start\n");
        return 1;
    }
    for (int i = 0; i < 200; ++i) {
        PumpWindowMessages();
        Sleep(1);
    }
    InputState &state = GetGameInputState();
    GetScreenState().mousePointerShown = 1;  // the poll leaves the cursor alone, as the reads do

    // Each read is a system call under Wine and the machine may be busy: the two are interleaved
    // call by call and compared by their medians, so that both see the same conditions.
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    std::vector<double> poll, bare;
    poll.reserve(n);
    bare.reserve(n);
    // The order alternates: the layer reads the keyboard and the pads at most once a millisecond,
    // so whichever comes first in a millisecond pays for the device read.
    for (int i = 0; i < n; ++i) {
        const bool pollFirst = (i & 1) == 0;
        const double t0 = Now();
        if (pollFirst) PollInput(state);
        else BareReads();
        const double t1 = Now();
        if (pollFirst) BareReads();
        else PollInput(state);
        const double t2 = Now();
        poll.push_back((pollFirst ? t1 - t0 : t2 - t1) * 1e9);
        bare.push_back((pollFirst ? t2 - t1 : t1 - t0) * 1e9);
    }
    const double pollMedian = Median(poll), bareMedian = Median(bare);
    std::printf("PollInput per frame, median       : %9.0f ns\n", pollMedian);
    std::printf("bare media-layer reads (reference): %9.0f ns\n", bareMedian);
    std::printf("ratio PollInput / bare reads       : %9.2f\n", pollMedian / bareMedian);
    EndMediaLibrary();
    return 0;
}
