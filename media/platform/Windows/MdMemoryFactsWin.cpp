// The memory facts over Win32 (see MdMemoryFacts.h).
#include "MdMemoryFacts.h"

#include <windows.h>
#include <psapi.h>

// Reads the process's working set and the machine's free physical memory from Win32, whose calls
// need the structure's size filled in first; a failed query gives 0.
uint64_t PlatWorkingSetBytes() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    return K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) ? counters.WorkingSetSize : 0;
}

uint64_t PlatAvailablePhysicalBytes() {
    MEMORYSTATUSEX status = {};
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? status.ullAvailPhys : 0;
}
