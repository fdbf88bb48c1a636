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

// Freed pieces of the small heap of up to 256 user bytes are kept in a few caches, up to
// kCacheDepth per size class (room for 16, 32, ... 256 user bytes), and handed out again without
// the manager's lock: the pieces stay occupied in the heap (see HoldPieceInCache) and are linked
// through their first user bytes. A cache belongs to no thread: a thread claims one for a single
// allocation or free by setting its busy flag, and falls back to the locked path when that cache is
// busy. So nothing has to happen when a thread ends (its cache and the pieces in it serve the next
// thread that claims it), and a block may be freed on any thread. Each cache keeps the live count
// and byte total of what went through it; the manager's totals are its own plus every cache's.
// Whoever holds the manager's lock may claim caches too (waiting for each), never the other way
// round: a thread that holds a cache takes no lock.
const size_t kCachedMaxSize = 256;
const int kCacheClasses = static_cast<int>(kCachedMaxSize / 16);
const int kCacheDepth = 32;
const unsigned kCacheCount = 16;
const unsigned kCacheIds = 64;

struct alignas(64) BlockCache {
    std::atomic<int> busy; // claimed by one thread
    void *first[kCacheClasses + 1];
    int depth[kCacheClasses + 1];
    // Written by the claiming thread, read by the totals.
    std::atomic<int> count;
    std::atomic<unsigned> total;
    // IDs taken from the small heap's counter kCacheIds at a time: one shared counter touched at
    // each allocation had threads that allocate at once wait on each other's writes to it.
    unsigned nextId;
    unsigned idsLeft;
    const char *lastFileName; // the tag name of the last file name pointer
    char lastTagName[18];
};

BlockCache g_caches[kCacheCount]; // constant-initialised (zero)
std::atomic<unsigned> g_nextCache{0};
// The cache this thread tries first. A plain value without a destructor: an ending thread leaves
// nothing to clean up.
thread_local unsigned t_cacheIndex = kCacheCount;

// The thread's cache, claimed, or NULL when it is busy (the thread then tries the next one the next
// time).
inline BlockCache *ClaimCache() {
    unsigned i = t_cacheIndex;
    if (i >= kCacheCount) t_cacheIndex = i = g_nextCache.fetch_add(1, std::memory_order_relaxed) % kCacheCount;
    BlockCache &c = g_caches[i];
    if (c.busy.load(std::memory_order_relaxed) != 0 || c.busy.exchange(1, std::memory_order_acquire) != 0) {
        t_cacheIndex = (i + 1) % kCacheCount;
        return nullptr;
    }
    return &c;
}

inline void UnclaimCache(BlockCache &c) { c.busy.store(0, std::memory_order_release); }

// Under the manager's lock: claims every cache, waiting for threads that hold one, and lets them go
// again when it ends. Nested uses (a log line written while the list is dumped may allocate) claim
// nothing more.
int g_allClaimedDepth = 0; // under the manager's lock
struct AllCachesClaimed {
    AllCachesClaimed() {
        if (g_allClaimedDepth++ > 0) return;
        for (BlockCache &c : g_caches)
            while (c.busy.exchange(1, std::memory_order_acquire) != 0) PlatYield();
    }
    ~AllCachesClaimed() {
        if (--g_allClaimedDepth > 0) return;
        for (BlockCache &c : g_caches) UnclaimCache(c);
    }
    AllCachesClaimed(const AllCachesClaimed &) = delete;
    AllCachesClaimed &operator=(const AllCachesClaimed &) = delete;
};

inline void AddToCacheTotals(BlockCache &c, int count, unsigned bytes) {
    c.count.store(c.count.load(std::memory_order_relaxed) + count, std::memory_order_relaxed);
    c.total.store(c.total.load(std::memory_order_relaxed) + bytes, std::memory_order_relaxed);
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

// Under the manager's lock, with every cache claimed: gives the caches' pieces back to the small
// heap (`release`) or drops them with the heaps; the number of pieces.
int EmptyCaches(bool release) {
    int pieces = 0;
    for (BlockCache &c : g_caches)
        for (int i = 0; i <= kCacheClasses; ++i) {
            while (c.first[i]) {
                void *p = c.first[i];
                std::memcpy(&c.first[i], p, sizeof p);
                if (release) ReleaseCachedPieceNoLock(p);
                ++pieces;
            }
            c.depth[i] = 0;
        }
    return pieces;
}

// The manager's totals and every cache's, under the manager's lock.
int AllocCountNoLock() {
    int n = g_mem.allocCount;
    for (const BlockCache &c : g_caches) n += c.count.load(std::memory_order_relaxed);
    return n;
}
unsigned AllocTotalNoLock() {
    unsigned n = g_mem.allocTotal;
    for (const BlockCache &c : g_caches) n += c.total.load(std::memory_order_relaxed);
    return n;
}

// A cached piece for `size` bytes at `lineNo`, or NULL.
inline void *AllocFromCache(size_t size, size_t alignment, const char *fileName, int lineNo) {
    if (size > kCachedMaxSize || alignment > 16 || lineNo > 0xFFFF || g_failHook.load(std::memory_order_relaxed))
        return nullptr;
    const size_t cls = (size + 15) / 16;
    BlockCache *c = ClaimCache();
    if (!c) return nullptr;
    void *p = c->first[cls];
    if (p) {
        std::memcpy(&c->first[cls], p, sizeof p);
        c->depth[cls] -= 1;
        if (fileName != c->lastFileName || !c->lastFileName) {
            MakeMemoryTagName(fileName, c->lastTagName);
            c->lastFileName = fileName;
        }
        if (c->idsLeft == 0) {
            c->nextId = ReserveTagIds(&g_mem.smallHeap, kCacheIds);
            c->idsLeft = kCacheIds;
        }
        c->idsLeft -= 1;
        ReviveCachedPiece(&g_mem.smallHeap, p, size, c->lastTagName, lineNo, c->nextId++);
        AddToCacheTotals(*c, 1, static_cast<unsigned>(GetMemoryTag(p)->size));
    }
    UnclaimCache(*c);
    return p;
}

// Keeps a freed block in a cache when it can; false: free it the ordinary way.
inline bool FreeToCache(void *block) {
    BlockCache *c = ClaimCache();
    if (!c) return false;
    const size_t room = CacheablePieceRoom(&g_mem.smallHeap, block, kCachedMaxSize);
    const size_t cls = room / 16;
    const bool keep = room != 0 && c->depth[cls] < kCacheDepth;
    if (keep) {
        HoldPieceInCache(block);
        std::memcpy(block, &c->first[cls], sizeof block);
        c->first[cls] = block;
        c->depth[cls] += 1;
        AddToCacheTotals(*c, -1, 0u - static_cast<unsigned>(GetMemoryTag(block)->size));
    }
    UnclaimCache(*c);
    return keep;
}

} // namespace

void *AllocLibMemoryAligned(size_t size, size_t alignment, const char *fileName, int lineNo) {
    if (size == 0) size = 1;
    if (void *p = AllocFromCache(size, alignment, fileName, lineNo)) return p;
    PlatMutexGuard guard(ManagerLock());
    if (!g_mem.initialised && InitLibMemory() != 0) return nullptr;
    const LIB_ALLOC_FAIL_HOOK hook = g_failHook.load(std::memory_order_relaxed);
    if (hook && hook(size, fileName, lineNo)) return nullptr;
    LIB_HEAP *heap = size <= kSmallLimit ? &g_mem.smallHeap : &g_mem.largeHeap;
    void *p = TlsfAllocateNoLock(heap, size, alignment, fileName, lineNo);
    if (!p) {
        // What the caches keep must not make a request fail.
        int released = 0;
        {
            AllCachesClaimed claimed;
            released = EmptyCaches(true);
        }
        if (released > 0) p = TlsfAllocateNoLock(heap, size, alignment, fileName, lineNo);
    }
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
    if (!block || FreeToCache(block)) return 0;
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
    AllCachesClaimed claimed; // no piece changes while the list is read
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
    AllCachesClaimed claimed;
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
        {
            // The caches' pieces go with the heaps, and their totals with the manager's.
            AllCachesClaimed claimed;
            EmptyCaches(false);
            for (BlockCache &c : g_caches) {
                c.count.store(0, std::memory_order_relaxed);
                c.total.store(0, std::memory_order_relaxed);
            }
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
