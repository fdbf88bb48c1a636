// The clocks for the native build: the platform's tick count and performance counter, always used.
#include "MdClock.h"

#include <ctime>

#include "MdPlatform.h"

namespace {

// Turns readings of the platform layer and the C library into the layer's time values. Ticks come
// from the performance counter, and the conversions scale them by its frequency through
// MulDivUint64; the counter is fixed in use, so its init and switch do nothing. Both date
// functions fill their result here, where the offsets of std::tm are undone: tm_year 124 and
// tm_mon 0 become year 2024, month 1.
void FromTm(const std::tm &t, LOCAL_DATE_TIME *out) {
    out->year = t.tm_year + 1900;
    out->month = t.tm_mon + 1;
    out->day = t.tm_mday;
    out->hour = t.tm_hour;
    out->minute = t.tm_min;
    out->second = t.tm_sec;
}

} // namespace

// Masked to 31 bits so the int is never negative; the count wraps to 0 after about 24.8 days.
int GetMillisecondCount() { return static_cast<int>(PlatTickCount() & 0x7FFFFFFF); }
void InitPerformanceCounter() {}
int IsPerformanceCounterUsed() { return 1; }
void SetPerformanceCounterUsed(int) {}
uint64_t GetPerformanceTickFrequency() { return PlatPerformanceFrequency(); }
uint64_t GetPerformanceTicks() { return PlatPerformanceCounter(); }

uint64_t GetSystemMicroseconds() { return MulDivUint64(GetPerformanceTicks(), 1000000, GetPerformanceTickFrequency()); }
uint64_t ConvertMillisecondsToTicks(uint64_t ms) { return MulDivUint64(ms, GetPerformanceTickFrequency(), 1000); }
uint64_t ConvertTicksToMicroseconds(uint64_t t) { return MulDivUint64(t, 1000000, GetPerformanceTickFrequency()); }
uint64_t ConvertTicksToNanoseconds(uint64_t t) { return MulDivUint64(t, 1000000000, GetPerformanceTickFrequency()); }

int GetLocalDateTime(LOCAL_DATE_TIME *out) {
    if (!out) return -1;
    const std::time_t now = std::time(nullptr);
    std::tm t;
    localtime_r(&now, &t);
    FromTm(t, out);
    return 0;
}

// For 116444736000000000 the division gives 11644473600, so seconds is 0, the start of 1970 in
// UTC; fractions of a second are dropped.
int ConvertFileTimeToLocal(uint64_t fileTime, LOCAL_DATE_TIME *out) {
    if (!out) return -1;
    // 100-ns units since 1601 to seconds since 1970.
    const std::time_t seconds = static_cast<std::time_t>(fileTime / 10000000ull) - 11644473600ll;
    std::tm t;
    if (!localtime_r(&seconds, &t)) return -1;
    FromTm(t, out);
    return 0;
}
