// The media layer's clocks: the multimedia timer in milliseconds, the performance counter (or the
// millisecond timer when the counter is not used) and the conversions of its ticks, and the local
// date and time. The layer's outer shell (MdSystem.h) reads the counter's frequency at its
// start-up; the window's timer check may switch the counter off. Windows/MdClockWin.cpp is the
// program's; Posix/MdClockPosix.cpp always uses the platform's counter.
#pragma once

#include <cstdint>

// timeGetTime AND 0x7FFFFFFF; -1 when the multimedia-timer library is missing.
int GetMillisecondCount();
// Microseconds from the performance counter (or the millisecond timer); all bits set without either.
uint64_t GetSystemMicroseconds();
// The performance counter, or milliseconds when it is not used, or 0.
uint64_t GetPerformanceTicks();
uint64_t ConvertMillisecondsToTicks(uint64_t milliseconds);
uint64_t ConvertTicksToMicroseconds(uint64_t ticks);
uint64_t ConvertTicksToNanoseconds(uint64_t ticks);
// value × multiplier / divisor in 128-bit arithmetic (a quotient beyond 64 bits is cut).
uint64_t MulDivUint64(uint64_t value, uint64_t multiplier, uint64_t divisor);
// Ticks per second of GetPerformanceTicks (1,000 when the counter is not used).
uint64_t GetPerformanceTickFrequency();
// Reads the counter's frequency (the layer's start-up); the counter is used when it has one.
void InitPerformanceCounter();
// 1 when the performance counter is used; the window's timer check may switch it off.
int IsPerformanceCounterUsed();
void SetPerformanceCounterUsed(int used);

struct LOCAL_DATE_TIME {
    int year, month, day, hour, minute, second;
};
int GetLocalDateTime(LOCAL_DATE_TIME *out);
// A FILETIME (100-ns units since 1601, UTC) as local date and time.
int ConvertFileTimeToLocal(uint64_t fileTime, LOCAL_DATE_TIME *out);
