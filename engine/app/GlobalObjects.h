// The order in which the engine's process-wide objects are constructed (before the entry point)
// and, in reverse, destroyed (after the program's end).
#pragma once

#include <cstddef>

struct GlobalObjectEntry {
    const char *name;
    void (*construct)();  // uses the object's accessor, which constructs it on its first use
};

// The objects in construction order.
const GlobalObjectEntry *GetGlobalObjectTable(size_t *count);

// Constructs every object of the table in order, once (the program's start runs it before the
// entry point; later calls do nothing). Returns 1.
int ConstructGlobalObjects();
