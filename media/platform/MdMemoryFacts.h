// The memory facts of this moment that a game can read: the process's working set (its pages
// resident in physical memory) and the physical memory still available, in bytes; 0 when the
// system does not give them. Windows/MdMemoryFactsWin.cpp asks Win32, Posix/MdMemoryFactsPosix.cpp
// the native system.
#pragma once

#include <cstdint>

uint64_t PlatWorkingSetBytes();
uint64_t PlatAvailablePhysicalBytes();
