// The media layer's memory manager over two library heaps.
#include "MdMemory.h"

#include <cstring>
#include <new>

#include "MdChar.h"
#include "MdCoreText.h"
#include "MdHeap.h"
#include "MdLog.h"
#include "MdPlatform.h"

namespace {

const size_t kSmallLimit = 65536;
const size_t kSmallGrowth = 4194304;  // 4 MB
const size_t kLargeGrowth = 33554432; // 32 MB

struct MemoryManager {
    int initialised;
    LIB_HEAP smallHeap;
    LIB_HEAP largeHeap;
    int allocCount;
    unsigned int allocTotal;
};

MemoryManager g_mem;
LIB_ALLOC_FAIL_HOOK g_failHook = nullptr;

// Created on first use, never deleted (blocks may be freed after static destruction has begun).
// Every use of the two heaps goes through this lock, so the manager allocates, frees and reads
// piece sizes without taking a heap's own lock again. It is the platform's recursive mutex itself:
// nothing reads a record of its last locker, so none is kept.
PlatMutex &ManagerLock() {
    alignas(PlatMutex) static unsigned char storage[sizeof(PlatMutex)];
    static PlatMutex *mutex = new (storage) PlatMutex();
    return *mutex;
}

void FreeForCharCode(void *block) { FreeLibMemory(block); }

int InitLibMemory() {
    g_mem.initialised = 1;
    // From now on the character-code functions take their work buffers from here too.
    SetCharCodeAllocator(AllocLibMemory, FreeForCharCode);
    if (SetupLibHeap(&g_mem.smallHeap, LIB_HEAP_ALLOCATOR_TLSF, 16, 1, kSmallGrowth, nullptr, HeapPageAllocate,
                     HeapPageAddress, HeapPageSize, HeapPageFree) != 0 ||
        SetupLibHeap(&g_mem.largeHeap, LIB_HEAP_ALLOCATOR_TLSF, 16, 1, kLargeGrowth, nullptr, HeapPageAllocate,
                     HeapPageAddress, HeapPageSize, HeapPageFree) != 0) {
        g_mem.initialised = 0;
        return -1;
    }
    return 0;
}

} // namespace

void *AllocLibMemoryAligned(size_t size, size_t alignment, const char *fileName, int lineNo) {
    PlatMutexGuard guard(ManagerLock());
    if (!g_mem.initialised && InitLibMemory() != 0) return nullptr;
    if (size == 0) size = 1;
    if (g_failHook && g_failHook(size, fileName, lineNo)) return nullptr;
    LIB_HEAP *heap = size <= kSmallLimit ? &g_mem.smallHeap : &g_mem.largeHeap;
    void *p = TlsfAllocateNoLock(heap, size, alignment, fileName, lineNo);
    if (!p) {
        DumpLibAllocations();
        CheckLibHeaps();
        return nullptr;
    }
    g_mem.allocTotal += static_cast<unsigned int>(GetMemoryTag(p)->size);
    g_mem.allocCount += 1;
    return p;
}

void *AllocLibMemory(size_t size, const char *fileName, int lineNo) {
    return AllocLibMemoryAligned(size, 0, fileName, lineNo);
}

void *AllocLibMemoryZeroed(size_t size, const char *fileName, int lineNo) {
    void *p = AllocLibMemoryAligned(size, 0, fileName, lineNo);
    if (p) std::memset(p, 0, size == 0 ? 1 : size);
    return p;
}

void *ReallocLibMemory(void *block, size_t newSize, const char *fileName, int lineNo) {
    if (!block) return AllocLibMemoryAligned(newSize, 0, fileName, lineNo);
    PlatMutexGuard guard(ManagerLock());
    if (g_failHook && g_failHook(newSize, fileName, lineNo)) return nullptr;
    const unsigned int oldSize = static_cast<unsigned int>(GetAllocSizeNoLock(block));
    void *p = ReallocMemoryNoLock(block, newSize, 0, fileName, lineNo);
    if (!p) {
        DumpLibAllocations();
        return nullptr;
    }
    g_mem.allocTotal = g_mem.allocTotal - oldSize + static_cast<unsigned int>(GetMemoryTag(p)->size);
    return p;
}

void SetLibAllocFailHook(LIB_ALLOC_FAIL_HOOK hook) {
    PlatMutexGuard guard(ManagerLock());
    g_failHook = hook;
}

int FreeLibMemory(void *block) {
    if (!block) return 0;
    PlatMutexGuard guard(ManagerLock());
    g_mem.allocTotal -= static_cast<unsigned int>(GetAllocSizeNoLock(block));
    g_mem.allocCount -= 1;
    FreeMemoryNoLock(block);
    return 0;
}

int FreeLibMemoryCallback(void *block) {
    FreeLibMemory(block);
    return 0;
}

int GetLibAllocCount() { return g_mem.allocCount; }
unsigned int GetLibAllocTotalSize() { return g_mem.allocTotal; }

int DumpLibAllocations() {
    PlatMutexGuard guard(ManagerLock());
    WriteLogUtf8("\n");
    WriteLogUtf8("Alloc memory dump\n");
    if (g_mem.initialised) {
        DumpHeapAllocations(&g_mem.smallHeap);
        DumpHeapAllocations(&g_mem.largeHeap);
    }
    char totals[256];
    CoreFormatNarrowVa(totals, sizeof totals, CHAR_CODE_FORMAT_UTF8, "\tTotal size:%d(%.3fkb)  Alloc num:%d", static_cast<int>(g_mem.allocTotal),
                       static_cast<double>(static_cast<float>(g_mem.allocTotal) / 1024.0f), g_mem.allocCount);
    WriteLogUtf8(totals);
    WriteLogUtf8("\n");
    return 0;
}

int CheckLibHeaps() {
    PlatMutexGuard guard(ManagerLock());
    if (!g_mem.initialised) return 0;
    if (HeapErrorCheck(&g_mem.smallHeap) < 0) return -1;
    if (HeapErrorCheck(&g_mem.largeHeap) < 0) return -1;
    return 0;
}

int ServiceLibMemory() {
    PlatMutexGuard guard(ManagerLock());
    if (!g_mem.initialised) return 0;
    const unsigned seconds = (PlatTickCount() / 1000) & 0xFFFF;
    SetHeapClock(&g_mem.smallHeap, seconds);
    SetHeapClock(&g_mem.largeHeap, seconds);
    ExpireHeapPageCache();
    return 0;
}

int EndLibMemory() {
    PlatMutexGuard guard(ManagerLock());
    if (g_mem.initialised) {
        g_mem.initialised = 0;
        ShutdownLibHeap(&g_mem.smallHeap);
        ShutdownLibHeap(&g_mem.largeHeap);
        g_mem.allocCount = 0;
        g_mem.allocTotal = 0;
        ReleaseHeapPageCache();
    }
    return 0;
}

LIB_HEAP *GetLibSmallHeap() { return &g_mem.smallHeap; }
LIB_HEAP *GetLibLargeHeap() { return &g_mem.largeHeap; }
