// The media layer's memory manager over two library heaps.
#include "MdMemory.h"

#include <atomic>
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
std::atomic<LIB_ALLOC_FAIL_HOOK> g_failHook{nullptr};

// Each thread keeps up to kCacheDepth freed pieces of the small heap per size class (room for 16,
// 32, ... 256 user bytes) and hands them out again without a lock: the pieces stay occupied in the
// heap (see HoldPieceInCache) and are linked through their first user bytes. The thread's live
// count and byte total are kept beside them; the manager's totals are its own plus every thread's.
// A thread's pieces go back to the heap when it ends; the end of the layer (a new generation of
// heaps) drops them with the heaps.
const size_t kCachedMaxSize = 256;
const int kCacheClasses = static_cast<int>(kCachedMaxSize / 16);
const int kCacheDepth = 32;

struct ThreadCache {
    unsigned generation; // the heaps' generation the pieces belong to; 0: not in use
    int closed;          // the thread has ended (its cache is not used again)
    void *first[kCacheClasses + 1];
    int depth[kCacheClasses + 1];
    // Written by the thread only, read by the totals.
    std::atomic<int> count;
    std::atomic<unsigned> total;
    const char *lastFileName; // the tag name of the last file name pointer
    char lastTagName[18];
    ThreadCache *prev; // every registered cache, under the manager's lock
    ThreadCache *next;
};

thread_local ThreadCache t_cache; // constant-initialised: no guard on the fast paths
ThreadCache *g_caches = nullptr;
std::atomic<unsigned> g_generation{1};

void CloseThreadCache();
struct ThreadCacheCloser {
    ~ThreadCacheCloser() { CloseThreadCache(); }
};
thread_local ThreadCacheCloser t_cacheCloser;

inline void AddToThreadTotals(ThreadCache &c, int count, unsigned bytes) {
    c.count.store(c.count.load(std::memory_order_relaxed) + count, std::memory_order_relaxed);
    c.total.store(c.total.load(std::memory_order_relaxed) + bytes, std::memory_order_relaxed);
}

inline bool CacheCurrent(const ThreadCache &c) {
    return c.generation == g_generation.load(std::memory_order_relaxed);
}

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

// Under the manager's lock: puts the thread's cache in use for the current heaps.
void OpenThreadCache() {
    ThreadCache &c = t_cache;
    if (c.closed || CacheCurrent(c) || !g_mem.initialised) return;
    if (c.generation == 0) {
        (void)&t_cacheCloser; // its destructor gives the pieces back when the thread ends
        c.prev = nullptr;
        c.next = g_caches;
        if (g_caches) g_caches->prev = &c;
        g_caches = &c;
    }
    for (int i = 0; i <= kCacheClasses; ++i) {
        c.first[i] = nullptr;
        c.depth[i] = 0;
    }
    c.generation = g_generation.load(std::memory_order_relaxed);
}

// Under the manager's lock: gives the thread's pieces back to the small heap.
void EmptyThreadCache(ThreadCache &c) {
    for (int i = 0; i <= kCacheClasses; ++i) {
        while (c.first[i]) {
            void *p = c.first[i];
            std::memcpy(&c.first[i], p, sizeof p);
            ReleaseCachedPieceNoLock(p);
        }
        c.depth[i] = 0;
    }
}

void CloseThreadCache() {
    ThreadCache &c = t_cache;
    PlatMutexGuard guard(ManagerLock());
    if (c.closed || c.generation == 0) {
        c.closed = 1;
        return;
    }
    if (CacheCurrent(c)) EmptyThreadCache(c);
    g_mem.allocCount += c.count.load(std::memory_order_relaxed);
    g_mem.allocTotal += c.total.load(std::memory_order_relaxed);
    if (c.prev)
        c.prev->next = c.next;
    else
        g_caches = c.next;
    if (c.next) c.next->prev = c.prev;
    c.closed = 1;
    c.generation = 0;
}

// The manager's totals and every thread's, under the manager's lock.
int AllocCountNoLock() {
    int n = g_mem.allocCount;
    for (ThreadCache *c = g_caches; c; c = c->next) n += c->count.load(std::memory_order_relaxed);
    return n;
}
unsigned AllocTotalNoLock() {
    unsigned n = g_mem.allocTotal;
    for (ThreadCache *c = g_caches; c; c = c->next) n += c->total.load(std::memory_order_relaxed);
    return n;
}

// A piece of this thread's cache for `size` bytes at `lineNo`, or NULL.
inline void *AllocFromThreadCache(size_t size, size_t alignment, const char *fileName, int lineNo) {
    if (size > kCachedMaxSize || alignment > 16 || lineNo > 0xFFFF) return nullptr;
    ThreadCache &c = t_cache;
    const size_t cls = (size + 15) / 16;
    void *p = c.first[cls];
    if (!p || !CacheCurrent(c) || g_failHook.load(std::memory_order_relaxed)) return nullptr;
    std::memcpy(&c.first[cls], p, sizeof p);
    c.depth[cls] -= 1;
    if (fileName != c.lastFileName || !c.lastFileName) {
        MakeMemoryTagName(fileName, c.lastTagName);
        c.lastFileName = fileName;
    }
    ReviveCachedPiece(&g_mem.smallHeap, p, size, c.lastTagName, lineNo);
    AddToThreadTotals(c, 1, static_cast<unsigned>(GetMemoryTag(p)->size));
    return p;
}

// Keeps a freed block in this thread's cache when it can; false: free it the ordinary way.
inline bool FreeToThreadCache(void *block) {
    ThreadCache &c = t_cache;
    if (!CacheCurrent(c)) return false;
    const size_t room = CacheablePieceRoom(&g_mem.smallHeap, block, kCachedMaxSize);
    const size_t cls = room / 16;
    if (room == 0 || c.depth[cls] >= kCacheDepth) return false;
    HoldPieceInCache(block);
    std::memcpy(block, &c.first[cls], sizeof block);
    c.first[cls] = block;
    c.depth[cls] += 1;
    AddToThreadTotals(c, -1, 0u - static_cast<unsigned>(GetMemoryTag(block)->size));
    return true;
}

} // namespace

void *AllocLibMemoryAligned(size_t size, size_t alignment, const char *fileName, int lineNo) {
    if (size == 0) size = 1;
    if (void *p = AllocFromThreadCache(size, alignment, fileName, lineNo)) return p;
    PlatMutexGuard guard(ManagerLock());
    if (!g_mem.initialised && InitLibMemory() != 0) return nullptr;
    OpenThreadCache();
    const LIB_ALLOC_FAIL_HOOK hook = g_failHook.load(std::memory_order_relaxed);
    if (hook && hook(size, fileName, lineNo)) return nullptr;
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
    const LIB_ALLOC_FAIL_HOOK hook = g_failHook.load(std::memory_order_relaxed);
    if (hook && hook(newSize, fileName, lineNo)) return nullptr;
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
    g_failHook.store(hook, std::memory_order_relaxed);
}

int FreeLibMemory(void *block) {
    if (!block || FreeToThreadCache(block)) return 0;
    PlatMutexGuard guard(ManagerLock());
    OpenThreadCache();
    g_mem.allocTotal -= static_cast<unsigned int>(GetAllocSizeNoLock(block));
    g_mem.allocCount -= 1;
    FreeMemoryNoLock(block);
    return 0;
}

int FreeLibMemoryCallback(void *block) {
    FreeLibMemory(block);
    return 0;
}

int GetLibAllocCount() {
    PlatMutexGuard guard(ManagerLock());
    return AllocCountNoLock();
}
unsigned int GetLibAllocTotalSize() {
    PlatMutexGuard guard(ManagerLock());
    return AllocTotalNoLock();
}

int DumpLibAllocations() {
    PlatMutexGuard guard(ManagerLock());
    WriteLogUtf8("\n");
    WriteLogUtf8("Alloc memory dump\n");
    if (g_mem.initialised) {
        DumpHeapAllocations(&g_mem.smallHeap);
        DumpHeapAllocations(&g_mem.largeHeap);
    }
    const unsigned total = AllocTotalNoLock();
    char totals[256];
    CoreFormatNarrowVa(totals, sizeof totals, CHAR_CODE_FORMAT_UTF8, "\tTotal size:%d(%.3fkb)  Alloc num:%d", static_cast<int>(total),
                       static_cast<double>(static_cast<float>(total) / 1024.0f), AllocCountNoLock());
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
        // Every thread's pieces go with the heaps, and its totals with the manager's.
        g_generation.fetch_add(1, std::memory_order_relaxed);
        for (ThreadCache *c = g_caches; c; c = c->next) {
            c->count.store(0, std::memory_order_relaxed);
            c->total.store(0, std::memory_order_relaxed);
        }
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
