// The memory facts of the native system (see MdMemoryFacts.h).
#include "MdMemoryFacts.h"

#include <unistd.h>

#include <cstdio>

namespace {

uint64_t PageBytes() { return static_cast<uint64_t>(sysconf(_SC_PAGESIZE)); }

}  // namespace

uint64_t PlatWorkingSetBytes() {
    // /proc/self/statm: the program's size, then its resident pages.
    FILE *statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    unsigned long long size = 0, resident = 0;
    const bool read = std::fscanf(statm, "%llu %llu", &size, &resident) == 2;
    std::fclose(statm);
    return read ? resident * PageBytes() : 0;
}

uint64_t PlatAvailablePhysicalBytes() {
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    return pages > 0 ? static_cast<uint64_t>(pages) * PageBytes() : 0;
}
