// The clocks under Win32: the multimedia timer and the performance counter.
#include "MdClock.h"

#include "MdBaseFunc.h"
#include "Windows/MdWinAPI.h"

// winnt.h names its own 128-bit multiply so; the layer's is meant here.
#undef Multiply128

namespace {

// Measures time with the performance counter when it is in use and with timeGetTime otherwise, and
// converts between ticks, milliseconds, microseconds and nanoseconds. The shared g_counter selects
// the source: readings and frequency switch together, so fallback ticks are milliseconds at a
// frequency of 1000. InitPerformanceCounter has to run before the counter can be turned on. The
// two date functions go through the Win32 table and do not depend on that state.
struct PERFORMANCE_COUNTER_STATE {
    int used;
    uint64_t frequency;
};

PERFORMANCE_COUNTER_STATE g_counter;

void CopySystemTime(const SYSTEMTIME &t, LOCAL_DATE_TIME *out) {
    out->year = t.wYear;
    out->month = t.wMonth;
    out->day = t.wDay;
    out->hour = t.wHour;
    out->minute = t.wMinute;
    out->second = t.wSecond;
}

} // namespace

// The function table must already be loaded, since this call does not load it. A frequency left at
// 0 keeps the counter off.
void InitPerformanceCounter() {
    LARGE_INTEGER frequency;
    frequency.QuadPart = 0;
    g_WinApi.QueryPerformanceFrequency(&frequency);
    g_counter.frequency = static_cast<uint64_t>(frequency.QuadPart);
    g_counter.used = g_counter.frequency != 0;
}

int IsPerformanceCounterUsed() { return g_counter.used; }
// Turning the counter on is ignored while the frequency is 0, so the divisions by it never see
// zero.
void SetPerformanceCounterUsed(int used) { g_counter.used = used && g_counter.frequency ? 1 : 0; }

int GetMillisecondCount() {
    if (!g_WinApi.WinmmModule) LoadWinApiTable_Win();
    if (!g_WinApi.timeGetTime) return -1;
    return static_cast<int>(g_WinApi.timeGetTime() & 0x7FFFFFFF);
}

uint64_t GetPerformanceTickFrequency() { return g_counter.used ? g_counter.frequency : 1000; }

uint64_t GetSystemMicroseconds() {
    EnsureWinApiTable_Win();
    if (g_counter.used) {
        LARGE_INTEGER counter;
        g_WinApi.QueryPerformanceCounter(&counter);
        return MulDivUint64(static_cast<uint64_t>(counter.QuadPart), 1000000, g_counter.frequency);
    }
    // All bits set marks that no clock is available; 0 would be a valid reading.
    if (!g_WinApi.timeGetTime) return ~0ull;
    return static_cast<uint64_t>(g_WinApi.timeGetTime()) * 1000;
}

uint64_t GetPerformanceTicks() {
    EnsureWinApiTable_Win();
    if (g_counter.used) {
        LARGE_INTEGER counter;
        g_WinApi.QueryPerformanceCounter(&counter);
        return static_cast<uint64_t>(counter.QuadPart);
    }
    if (g_WinApi.timeGetTime) return g_WinApi.timeGetTime();
    return 0;
}

uint64_t ConvertMillisecondsToTicks(uint64_t milliseconds) {
    const uint64_t frequency = GetPerformanceTickFrequency();
    uint32_t product[4];
    Multiply128(frequency, milliseconds, product);
    // The product's words run from low to high. At a frequency of 10000000, 5 ms gives 50000000,
    // the upper words are 0 and the result is 50000 ticks; larger products need the 128-bit
    // division.
    if (product[2] == 0 && product[3] == 0)
        return ((static_cast<uint64_t>(product[1]) << 32) | product[0]) / 1000;
    uint64_t quotient = 0;
    Divide128(product, 1000, &quotient);
    return quotient;
}

uint64_t ConvertTicksToMicroseconds(uint64_t ticks) {
    const uint64_t frequency = GetPerformanceTickFrequency();
    // Below 2^40 ticks the product stays under about 1.1e18 and fits 64 bits, which spares the
    // wide multiply.
    if (ticks < (1ull << 40)) return ticks * 1000000 / frequency;
    return MulDivUint64(ticks, 1000000, frequency);
}

uint64_t ConvertTicksToNanoseconds(uint64_t ticks) {
    const uint64_t frequency = GetPerformanceTickFrequency();
    // The limit is lower here because the factor is 1000 times larger: 2^32 * 1000000000 is about
    // 4.3e18.
    if (ticks < (1ull << 32)) return ticks * 1000000000 / frequency;
    return MulDivUint64(ticks, 1000000000, frequency);
}

int GetLocalDateTime(LOCAL_DATE_TIME *out) {
    if (!out) return -1;
    EnsureWinApiTable_Win();
    SYSTEMTIME t;
    g_WinApi.GetLocalTime(&t);
    CopySystemTime(t, out);
    return 0;
}

int ConvertFileTimeToLocal(uint64_t fileTime, LOCAL_DATE_TIME *out) {
    if (!out) return -1;
    EnsureWinApiTable_Win();
    FILETIME utc, local;
    utc.dwLowDateTime = static_cast<DWORD>(fileTime);
    utc.dwHighDateTime = static_cast<DWORD>(fileTime >> 32);
    SYSTEMTIME t;
    // Local time is taken first and then split into fields; if either step fails, out stays
    // untouched.
    if (!g_WinApi.FileTimeToLocalFileTime(&utc, &local) || !g_WinApi.FileTimeToSystemTime(&local, &t)) return -1;
    CopySystemTime(t, out);
    return 0;
}
