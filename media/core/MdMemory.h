// The media layer's memory manager. Every block of the layer is allocated and freed here, never
// with the C runtime's allocator. Each allocation records the caller's source file and line; the
// manager counts live allocations and their bytes and writes the live ones to the log on request
// (DumpLibAllocations, called by the end of the layer).
//
// Blocks come from two library heaps (MdHeap): requests up to 65,536 bytes from the small-block
// heap (grows by 4 MB), larger ones from the large-block heap (grows by 32 MB). Default alignment
// is 16 bytes. Thread-safe: a few shared caches, each claimed by one thread at a time without a
// lock, keep freed blocks of up to 256 bytes for the next requests of their size (tag, guard bands
// and their checks, the dump and the totals as for any block); no thread owns them, so nothing is
// done when a thread ends, and they go back to the heap when a request finds it full.
//
// Use the macros, which pass the caller's file and line:
//     char *p = (char *)LIB_ALLOC(100);
//     p = (char *)LIB_REALLOC(p, 200);
//     LIB_FREE(p);
#pragma once

#include <cstddef>

// Size 0 is treated as 1. Returns NULL when out of memory (after dumping the allocations).
void *AllocLibMemory(size_t size, const char *fileName, int lineNo);
// As AllocLibMemory, with the requested bytes zero-filled.
void *AllocLibMemoryZeroed(size_t size, const char *fileName, int lineNo);
// The common body of the two above; alignment 0 is the default (16), otherwise rounded up to 16.
void *AllocLibMemoryAligned(size_t size, size_t alignment, const char *fileName, int lineNo);
// A NULL block makes it an allocation. On failure returns NULL and the old block stays valid.
void *ReallocLibMemory(void *block, size_t newSize, const char *fileName, int lineNo);
// Frees a block of AllocLibMemory; NULL is ignored. Returns 0.
int FreeLibMemory(void *block);
// FreeLibMemory in the shape of a close function (memory streams). Returns 0.
int FreeLibMemoryCallback(void *block);

// Live allocation count and live byte total (heap piece sizes, tags and guards included).
int GetLibAllocCount();
unsigned int GetLibAllocTotalSize();
// Writes every live allocation to the log.
int DumpLibAllocations();
// Full consistency check of both heaps: 0, or -1 when a check fails (a failed check is fatal).
int CheckLibHeaps();
// Once a frame: stamps new allocations with the current second count.
int ServiceLibMemory();
// Gives both heaps back to the system (memory still allocated is lost). Returns 0.
int EndLibMemory();

// For tests: while a hook is set, an allocation or reallocation for which it returns true fails
// (NULL, the old block kept, nothing dumped), as when memory runs out. It is called under the
// manager's lock and must not allocate. Null removes it.
using LIB_ALLOC_FAIL_HOOK = bool (*)(size_t size, const char *fileName, int lineNo);
void SetLibAllocFailHook(LIB_ALLOC_FAIL_HOOK hook);

#define LIB_ALLOC(size) AllocLibMemory((size), __FILE__, __LINE__)
#define LIB_ALLOC_ZEROED(size) AllocLibMemoryZeroed((size), __FILE__, __LINE__)
#define LIB_ALLOC_ALIGNED(size, alignment) AllocLibMemoryAligned((size), (alignment), __FILE__, __LINE__)
#define LIB_REALLOC(block, size) ReallocLibMemory((block), (size), __FILE__, __LINE__)
#define LIB_FREE(block) FreeLibMemory((block))

// The two heaps (for checks and diagnostics).
struct LIB_HEAP;
LIB_HEAP *GetLibSmallHeap();
LIB_HEAP *GetLibLargeHeap();
