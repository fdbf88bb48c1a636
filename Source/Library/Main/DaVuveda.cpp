// The media layer's memory manager (interim body over the C runtime until the library heap lands).
#include "DaVuveda.h"

#include <cstdlib>
#include <cstring>

#include "MdLog.h"
#include "MdThread.h"

namespace {
// Hands out C runtime blocks with a Header in front that remembers the requested size, so that
// release and reallocation can keep the running totals without being told a size. The caller's
// pointer is the address just after the Header, and stepping back one Header recovers the start of
// the real allocation. Allocating, reallocating and freeing update the same count and byte total
// under one shared lock.
struct Header {
    size_t size;
    size_t pad;
};
LIB_CRITICAL_SECTION *Lock() {
    static LIB_CRITICAL_SECTION cs;
    // The comma expression ties the set-up of cs to a static's initialisation, so it runs on the
    // first call only.
    static bool ready = (InitLibCriticalSection(&cs), true);
    (void)ready;
    return &cs;
}
int g_count;
unsigned int g_total;
} // namespace

void *AllocLibMemoryAligned(size_t size, size_t, const char *, int) {
    if (size == 0) size = 1;
    Header *h = static_cast<Header *>(std::malloc(sizeof(Header) + size));
    if (!h) return nullptr;
    h->size = size;
    LIB_CS_GUARD(Lock());
    ++g_count;
    g_total += static_cast<unsigned int>(size);
    return h + 1;
}
void *AllocLibMemory(size_t size, const char *f, int l) { return AllocLibMemoryAligned(size, 0, f, l); }
void *AllocLibMemoryZeroed(size_t size, const char *f, int l) {
    void *p = AllocLibMemoryAligned(size, 0, f, l);
    if (p) std::memset(p, 0, size);
    return p;
}
void *ReallocLibMemory(void *block, size_t newSize, const char *f, int l) {
    if (!block) return AllocLibMemoryAligned(newSize, 0, f, l);
    Header *h = static_cast<Header *>(block) - 1;
    const size_t old = h->size;
    if (newSize == 0) newSize = 1;
    Header *n = static_cast<Header *>(std::realloc(h, sizeof(Header) + newSize));
    if (!n) return nullptr;
    n->size = newSize;
    LIB_CS_GUARD(Lock());
    // The unsigned difference wraps when a block shrinks, yet the sum stays right: 100 to 40 adds
    // 2^32 - 60, which takes 60 off. g_count stays as it is, since one block replaces another.
    g_total += static_cast<unsigned int>(newSize - old);
    return n + 1;
}
int FreeLibMemory(void *block) {
    if (!block) return 0;
    Header *h = static_cast<Header *>(block) - 1;
    {
        LIB_CS_GUARD(Lock());
        --g_count;
        g_total -= static_cast<unsigned int>(h->size);
    }
    std::free(h);
    return 0;
}
int FreeLibMemoryCallback(void *block) { return FreeLibMemory(block); }
int GetLibAllocCount() { return g_count; }
unsigned int GetLibAllocTotalSize() { return g_total; }
int DumpLibAllocations() { return 0; }
int CheckLibHeaps() { return 0; }
int ServiceLibMemory() { return 0; }
int EndLibMemory() { return 0; }
