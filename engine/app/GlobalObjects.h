// The order in which the engine's process-wide objects are constructed (before the entry point)
// and, in reverse, destroyed (after the program's end).
#pragma once

#include <cstddef>

struct GlobalObjectEntry {
    // The engine's order numbers the entry covers (one object, or several that come to be
    // together); 0 for an object of the program's own, which sits among the engine's.
    int first;
    int last;
    const char *name;
    void (*construct)();  // uses the object's accessor, which constructs it on its first use; null
                          // where the program keeps no such object
};

// The engine's objects are numbered 1 to this; the last of them is destroyed first.
constexpr int kGlobalObjectOrderNumbers = 59;

// The objects in construction order.
const GlobalObjectEntry *GetGlobalObjectTable(size_t *count);

// Constructs every object of the table in order, once (the program's start runs it before the
// entry point; later calls do nothing). Returns 1.
int ConstructGlobalObjects();
