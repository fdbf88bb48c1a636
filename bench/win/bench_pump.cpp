// The message pump and the timed wait under Win32, each against a reference measured in the same
// run:
//   - one PumpWindowMessages turn with no messages, against one bare PeekMessage poll;
//   - WaitMilliseconds(16) over 600 calls (mean and 99th-percentile error), against Sleep(16) with
//     the same raised timer resolution.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "MdChar.h"
#include "MdLog.h"
#include "MdSystem.h"
#include "MdWindow.h"
#include "WinBenchTiming.h"

namespace {

struct WaitErrors {
    double mean, p99, worst;
};

// Error (actual - requested, ms) of `count` waits of `ms`.
template <class F> WaitErrors MeasureWaits(int count, int ms, F wait) {
    std::vector<double> errors;
    errors.reserve(count);
    for (int i = 0; i < count; ++i) {
        const double t0 = Now();
        wait(ms);
        errors.push_back((Now() - t0) * 1000.0 - ms);
    }
    std::sort(errors.begin(), errors.end());
    double sum = 0;
    for (double e : errors) sum += e;
    const size_t p99 = std::min(errors.size() - 1, static_cast<size_t>(errors.size() * 0.99));
    return {sum / count, errors[p99], errors.back()};
}

} // namespace

int main() {
    SetLogOutput(0);
    SetCharCodeFormat(CHAR_CODE_FORMAT_UTF8);
    SetRunWhileInactive(1); // an unattended run must not wait for activation
    if (StartMediaLibrary() != 0) {
        std::fprintf(stderr, "the media layer did not start\n");
        return 1;
    }
    for (int i = 0; i < 200; ++i) {
        PumpWindowMessages();
        Sleep(1);
    }

    const int n = 20000;
    const double pump = NanosecondsPerCall(n, [] { PumpWindowMessages(); });
    const double peek = NanosecondsPerCall(n, [] {
        MSG m;
        PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
    });
    std::printf("PumpWindowMessages, no messages : %9.0f ns/turn\n", pump);
    std::printf("PeekMessageW poll (reference)   : %9.0f ns/call\n", peek);
    std::printf("ratio pump / peek               : %9.2f\n\n", pump / peek);

    const WaitErrors layer = MeasureWaits(600, 16, [](int ms) { WaitMilliseconds(ms); });
    const WaitErrors sleep = MeasureWaits(600, 16, [](int ms) { Sleep(static_cast<DWORD>(ms)); });
    std::printf("WaitMilliseconds(16) x 600: error mean %7.3f ms  p99 %7.3f ms  worst %7.3f ms\n", layer.mean,
                layer.p99, layer.worst);
    std::printf("Sleep(16) x 600 (reference): error mean %7.3f ms  p99 %7.3f ms  worst %7.3f ms\n", sleep.mean,
                sleep.p99, sleep.worst);
    std::printf("ratio of mean |error| wait / sleep: %.3f; of p99: %.3f\n",
                std::abs(layer.mean) / std::max(1e-6, std::abs(sleep.mean)),
                std::abs(layer.p99) / std::max(1e-6, std::abs(sleep.p99)));

    EndMediaLibrary();
    return 0;
}
