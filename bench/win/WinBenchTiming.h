// Timing for the Windows-side measurements: the performance counter in seconds, and the best time
// per call of a function over rounds of calls.
#pragma once

#include <windows.h>

#include <algorithm>

inline double Now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return double(c.QuadPart) / double(frequency.QuadPart);
}

// Nanoseconds per call of f over n calls, the best of `rounds` rounds.
template <class F> double NanosecondsPerCall(int n, F f, int rounds = 5) {
    double best = 1e30;
    for (int round = 0; round < rounds; ++round) {
        const double t0 = Now();
        for (int i = 0; i < n; ++i) f();
        best = std::min(best, (Now() - t0) * 1e9 / n);
    }
    return best;
}
