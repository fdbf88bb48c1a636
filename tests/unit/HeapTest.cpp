// The library heap and the memory manager over it.
#include "MdMemory.h"
#include "MdHeap.h"
#include "unit/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Page functions that count the blocks they hand out and take back.
struct PageCounter {
    // Both counters go up before the page call is made, so they count calls rather than successes.
    int allocated = 0;
    int freed = 0;
};
// The heap hands back the user pointer given to SetupLibHeap, here the fixture's PageCounter. The
// real page function gets nullptr in its place.
int CountingAlloc(void *user, LIB_HEAP_PAGE *page, size_t size) {
    static_cast<PageCounter *>(user)->allocated++;
    return HeapPageAllocate(nullptr, page, size);
}
void CountingFree(void *user, LIB_HEAP_PAGE *page) {
    static_cast<PageCounter *>(user)->freed++;
    HeapPageFree(nullptr, page);
}

class GrowingHeap : public ::testing::Test {
protected:
    void SetUp() override {
        // The heap starts with no block and asks the page functions for one on the first
        // allocation, growing by 1048576 bytes unless a request needs more.
        ASSERT_EQ(SetupLibHeap(&heap, LIB_HEAP_ALLOCATOR_TLSF, 16, 1, 1048576, &pages, CountingAlloc, HeapPageAddress,
                               HeapPageSize, CountingFree),
                  0);
    }
    // Runs before the members are destroyed, so pages is still there to count the blocks that the
    // shutdown gives back.
    void TearDown() override { ShutdownLibHeap(&heap); }
    LIB_HEAP heap;
    PageCounter pages;
};

// A heap over one given block of `area` bytes after the block record.
struct FixedHeap {
    // The 32 spare bytes leave room for moving the start up to a 16-byte boundary, which takes at
    // most 15.
    explicit FixedHeap(size_t tagArea) : memory(tagArea + HEAP_MEM_INFO_SIZE + 32) {
        unsigned char *base = memory.data();
        // Rounds up to a multiple of 16. An address 8 past a boundary moves by 8; the outer
        // remainder turns a step of 16 into 0 for one already aligned.
        base += (16 - reinterpret_cast<uintptr_t>(base) % 16) % 16;
        EXPECT_EQ(SetupLibHeap(&heap, LIB_HEAP_ALLOCATOR_TLSF, 16, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                               base, tagArea + HEAP_MEM_INFO_SIZE),
                  0);
    }
    ~FixedHeap() { ShutdownLibHeap(&heap); }
    // The heap's block lies inside this buffer, so the vector must not be resized while the heap
    // is in use.
    std::vector<unsigned char> memory;
    LIB_HEAP heap;
};

} // namespace

TEST(Heap, OneByteAllocationLeadsBackToItsTag) {
    FixedHeap h(4096);
    void *p = TlsfAllocate(&h.heap, 1, 0, "x.cpp", 7);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    // The four bytes just before the user bytes hold the distance back to the start of the tag.
    // This is how a bare pointer leads to its piece, whatever its alignment.
    uint32_t distance;
    std::memcpy(&distance, static_cast<char *>(p) - 4, 4);
    const char *tag = static_cast<char *>(p) - distance;
    EXPECT_EQ(std::memcmp(tag, "DMEM", 4), 0);
    EXPECT_EQ(GetMemoryTag(p)->userSize, 1u);
    EXPECT_EQ(FreeMemory(p), 0);
    EXPECT_EQ(HeapErrorCheck(&h.heap), 0);
    EXPECT_EQ(h.heap.useTagNum, 0);
    // The freed piece has merged with the free rest behind it, leaving the single tag that the
    // heap started with.
    EXPECT_EQ(h.heap.freeTagNum, 1);
}

TEST(Heap, RemainderOf144BytesBecomesAFreePieceButNotSmaller) {
    // 16 bytes take a piece of 160 + 16; the rest of the block's single tag is the remainder.
    struct Case {
        // A piece for 16 bytes is 144 bytes up to the user bytes, 16 for them and 16 for the end
        // guard, 176 in all. A remainder of 144 can stand as a free piece. One of 128 cannot, so
        // the allocation takes it in and its piece grows to 304.
        size_t tagArea;
        int freeTags;
        size_t usedSize;
    } cases[] = {{176 + 144, 1, 176}, {176 + 128, 0, 176 + 128}};
    for (const Case &c : cases) {
        FixedHeap h(c.tagArea);
        void *p = TlsfAllocate(&h.heap, 16, 0, "x.cpp", 1);
        ASSERT_NE(p, nullptr) << c.tagArea;
        EXPECT_EQ(h.heap.freeTagNum, c.freeTags) << c.tagArea;
        EXPECT_EQ(GetAllocSize(p), c.usedSize) << c.tagArea;
        EXPECT_EQ(HeapErrorCheck(&h.heap), 0);
        FreeMemory(p);
        // In both cases the free restores one tag, whether there is a split to undo or not.
        EXPECT_EQ(h.heap.freeTagNum, 1);
    }
}

TEST(Heap, TagKeepsTheLast17CharactersLineIdAndClock) {
    FixedHeap h(4096);
    SetHeapClock(&h.heap, 0x12345);
    void *p = TlsfAllocate(&h.heap, 8, 0, "abcdefghijklmnopqrst", 0x23456);
    void *q = TlsfAllocate(&h.heap, 8, 0, nullptr, -5);
    MEMORY_TAG *t = GetMemoryTag(p);
    // The name has 20 characters; the first three are dropped, because the end of a path tells
    // more than its start.
    EXPECT_STREQ(t->name, "defghijklmnopqrst");
    // Only the low 16 bits of the clock fit: 0x12345 becomes 0x2345.
    EXPECT_EQ(t->time, 0x2345);
    // The line number is split: 0x23456 puts 0x3456 here and the 2 above it into the flags.
    EXPECT_EQ(t->lineLow, 0x3456);
    EXPECT_EQ(t->flags & MEMTAG_LINE_HIGH_MASK, 2);
    MEMORY_TAG *u = GetMemoryTag(q);
    EXPECT_STREQ(u->name, "NoName");
    // A negative line number is stored as 0 rather than having its bits spread over both fields.
    EXPECT_EQ(u->lineLow, 0);
    EXPECT_EQ(u->flags & MEMTAG_LINE_HIGH_MASK, 0);
    // The ID is spread over two fields as well, so they have to be joined before they are
    // compared.
    EXPECT_NE((unsigned(t->idHigh) << 16 | t->idLow), (unsigned(u->idHigh) << 16 | u->idLow));
    FreeMemory(p);
    FreeMemory(q);
}

TEST(Heap, SmallAreaIsRefused) {
    // Aligned to 16 so that no bytes are lost at the start and the limit can be tested to the
    // byte.
    alignas(16) static unsigned char area[512];
    LIB_HEAP heap;
    EXPECT_EQ(SetupLibHeap(&heap, LIB_HEAP_ALLOCATOR_TLSF, 16, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, area,
                           223),
              -1);
    EXPECT_EQ(SetupLibHeap(&heap, LIB_HEAP_ALLOCATOR_TLSF, 16, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, area,
                           224),
              0);
    // 224 bytes less the 80 of the block record leave 144, the smallest piece that can exist. With
    // 223 the rest would be too short, which is why the setup above fails.
    EXPECT_EQ(heap.totalFreeSize, 144u);
    EXPECT_EQ(AttachHeapBlock(&heap, area, 0), -1);
    EXPECT_EQ(AttachHeapBlock(&heap, nullptr, 4096), -1); // no growth
    ShutdownLibHeap(&heap);
}

TEST_F(GrowingHeap, EmptiedGrowthBlockGoesBackAtOnce) {
    void *p = TlsfAllocate(&heap, 100, 0, "x", 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(pages.allocated, 1);
    EXPECT_EQ(GetHeapBlockCount(&heap), 1);
    // This was the block's only piece in use, so the free leaves the block empty and its pages are
    // returned within the same call.
    FreeMemory(p);
    EXPECT_EQ(pages.freed, 1);
    EXPECT_EQ(GetHeapBlockCount(&heap), 0);
    EXPECT_EQ(heap.totalFreeSize, 0u);
    p = TlsfAllocate(&heap, 100, 0, "x", 1);
    EXPECT_EQ(pages.allocated, 2);
    // A request larger than the growth size gets a block of its own that holds it.
    void *big = TlsfAllocate(&heap, 5 * 1048576, 0, "x", 2);
    ASSERT_NE(big, nullptr);
    // Writes every requested byte, so that the check below would find damaged guards or tags if
    // the block were too short.
    std::memset(big, 1, 5 * 1048576);
    EXPECT_EQ(GetHeapBlockCount(&heap), 2);
    EXPECT_EQ(HeapErrorCheck(&heap), 0);
    FreeMemory(big);
    FreeMemory(p);
    EXPECT_EQ(pages.freed, pages.allocated);
}

TEST_F(GrowingHeap, ReallocationKeepsThePointerWhenItCan) {
    char *a = static_cast<char *>(TlsfAllocate(&heap, 1000, 0, "x", 1));
    std::memset(a, 'a', 1000);
    // Shrinking keeps the pointer.
    EXPECT_EQ(ReallocMemory(a, 500, 0, "x", 2), a);
    EXPECT_EQ(GetMemoryTag(a)->userSize, 500u);
    // Growing into the free piece after it keeps the pointer.
    EXPECT_EQ(ReallocMemory(a, 4000, 0, "x", 3), a);
    // Only the first 500 bytes count, since the shrink gave up the rest of the original 1000.
    EXPECT_EQ(std::count(a, a + 500, 'a'), 500);
    // With a used piece right after it, growing moves and copies.
    char *b = static_cast<char *>(TlsfAllocate(&heap, 16, 0, "x", 4));
    // Proves that b lies directly behind a: the start of a's piece plus its size is b's tag, and
    // 144 bytes further are b's user bytes. Without this neighbour the next call could grow in
    // place and the test would show nothing.
    ASSERT_EQ(reinterpret_cast<uintptr_t>(b), reinterpret_cast<uintptr_t>(GetMemoryTag(a)) + GetAllocSize(a) + 144);
    char *c = static_cast<char *>(ReallocMemory(a, 8000, 0, "x", 5));
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, a);
    EXPECT_EQ(std::count(c, c + 500, 'a'), 500);
    // The same size only re-stamps.
    EXPECT_EQ(ReallocMemory(c, 8000, 0, "y", 6), c);
    EXPECT_STREQ(GetMemoryTag(c)->name, "y");
    // Zero size and an impossible size fail and keep the block.
    EXPECT_EQ(ReallocMemory(c, 0, 0, "x", 7), nullptr);
    // A size above half the address range cannot be met. The failed call must return nullptr
    // without touching c, as the byte count below confirms.
    EXPECT_EQ(ReallocMemory(c, SIZE_MAX / 2 + 1, 0, "x", 8), nullptr);
    EXPECT_EQ(std::count(c, c + 500, 'a'), 500);
    EXPECT_EQ(HeapErrorCheck(&heap), 0);
    FreeMemory(b);
    FreeMemory(c);
    // The old block a is never freed here, because the move to c already released it. A count of
    // zero shows that it did not stay behind.
    EXPECT_EQ(heap.useTagNum, 0);
}

TEST_F(GrowingHeap, LargerAlignmentsAreHonoured) {
    // 48 is not a power of two, so masking off low address bits would not be enough to meet it.
    for (size_t a : {32u, 64u, 256u, 4096u, 48u}) {
        void *p = TlsfAllocate(&heap, 10, a, "x", 1);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % a, 0u) << a;
        EXPECT_EQ(HeapErrorCheck(&heap), 0);
        FreeMemory(p);
    }
}

// Random allocations, frees and resizes against a shadow model, checking the heap after each step.
TEST_F(GrowingHeap, RandomisedAgainstShadowModel) {
    // The fixed seed repeats the same steps on each run, so a failing step number can be reached
    // again.
    std::mt19937 rng(12345);
    struct Shadow {
        size_t size;
        unsigned char fill;
    };
    std::map<unsigned char *, Shadow> live;
    auto randomSize = [&]() -> size_t {
        // Chooses a magnitude first and then a size up to it, so small blocks come up as often as
        // large ones. The largest possible size is 2 to the 18th, 262144 bytes.
        const int bits = std::uniform_int_distribution<int>(0, 18)(rng);
        return std::uniform_int_distribution<size_t>(1, size_t(1) << bits)(rng);
    };
    // Samples about 64 places instead of reading the whole block: for 262144 bytes the stride is
    // 4097. The last byte is tested separately because the stride may step over it.
    auto verify = [&](unsigned char *p, const Shadow &s) {
        for (size_t i = 0; i < s.size; i += 1 + s.size / 64)
            ASSERT_EQ(p[i], s.fill) << "offset " << i << " of " << s.size;
        ASSERT_EQ(p[s.size - 1], s.fill);
    };
    size_t usedBytes = 0;
    for (int step = 0; step < 4000; ++step) {
        // Of ten values, 0 to 3 allocate, 4 to 7 free, and 8 and 9 resize. With nothing live, it
        // allocates whatever the value.
        const int op = std::uniform_int_distribution<int>(0, 9)(rng);
        if (op < 4 || live.empty()) {
            const size_t size = randomSize();
            unsigned char *p = static_cast<unsigned char *>(TlsfAllocate(&heap, size, 0, "rand", step));
            ASSERT_NE(p, nullptr);
            ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
            // An address that is still in the model would mean that the heap handed out a piece
            // twice.
            ASSERT_EQ(live.count(p), 0u);
            // The low byte of the step, so blocks made close together differ, while the values
            // repeat after 256 steps.
            const unsigned char fill = static_cast<unsigned char>(step);
            std::memset(p, fill, size);
            live[p] = {size, fill};
        } else {
            auto it = live.begin();
            std::advance(it, std::uniform_int_distribution<size_t>(0, live.size() - 1)(rng));
            // The old contents are checked before the block is freed or resized, as this is the
            // last moment at which they are certain.
            verify(it->first, it->second);
            if (op < 8) {
                FreeMemory(it->first);
                live.erase(it);
            } else {
                const size_t size = randomSize();
                // A copy, because erasing the entry below ends the life of what the iterator
                // refers to.
                Shadow s = it->second;
                unsigned char *q = static_cast<unsigned char *>(ReallocMemory(it->first, size, 0, "re", step));
                ASSERT_NE(q, nullptr);
                live.erase(it);
                // A resize keeps only the bytes that both sizes share: going from 1000 to 300
                // keeps 300, and so does going from 300 to 1000.
                const size_t kept = std::min(s.size, size);
                for (size_t i = 0; i < kept; i += 1 + kept / 64) ASSERT_EQ(q[i], s.fill);
                // Fills the new size completely, so that one fill value describes the block again
                // for later checks.
                std::memset(q, s.fill, size);
                live[q] = {size, s.fill};
            }
        }
        ASSERT_EQ(HeapErrorCheck(&heap), 0);
        ASSERT_EQ(heap.useTagNum, static_cast<int>(live.size()));
        // No two live pieces overlap.
        unsigned char *prevEnd = nullptr;
        // Summed afresh on each step from the tags, then compared with the total that the heap
        // maintains itself.
        usedBytes = 0;
        for (auto &kv : live) {
            MEMORY_TAG *t = GetMemoryTag(kv.first);
            // The map is ordered by address, so it is enough to compare each piece's start, its
            // tag, with the end of the one before.
            ASSERT_GE(reinterpret_cast<unsigned char *>(t), prevEnd);
            prevEnd = reinterpret_cast<unsigned char *>(t) + t->size;
            // At least 144 bytes of each piece are not the user's; a smaller piece would let the
            // user bytes run past its end.
            ASSERT_GE(t->size, kv.second.size + 144);
            usedBytes += t->size;
        }
        ASSERT_EQ(heap.totalUseSize, usedBytes);
    }
    for (auto &kv : live) {
        verify(kv.first, kv.second);
        FreeMemory(kv.first);
    }
    // With no live pieces left, each growth block must have gone back, and so the page calls
    // balance.
    EXPECT_EQ(GetHeapBlockCount(&heap), 0);
    EXPECT_EQ(pages.allocated, pages.freed);
}

// ---- Fatal errors ----------------------------------------------------------------------------

using HeapDeathTest = GrowingHeap;

TEST_F(HeapDeathTest, DamagedEndGuardStopsTheFree) {
    char *p = static_cast<char *>(TlsfAllocate(&heap, 20, 0, "x", 1));
    // The guard follows the room and not the request: 20 bytes are rounded up to 32, so p[20] to
    // p[31] may be written without harm. The offset comes from the piece size because a piece can
    // be larger than needed.
    const size_t room = GetAllocSize(p) - 144 - 16;
    p[room + 0] = 0; // one byte past the room: the first byte of the end guard
    // Each EXPECT_DEATH runs its statement in a child process, so the block is still allocated and
    // damaged here for the second check.
    EXPECT_DEATH(FreeMemory(p), "FreeMemory Error : デバッグ領域の破壊を確認しました");
    EXPECT_DEATH(HeapErrorCheck(&heap), "HeapErrorCheck Error : デバッグ領域の破壊を確認しました");
}

TEST_F(HeapDeathTest, DamagedFrontGuardIsFound) {
    char *p = static_cast<char *>(TlsfAllocate(&heap, 20, 0, "x", 1));
    // The front guard starts right behind the tag header, so this damages its fourth byte while
    // the tag itself stays readable.
    reinterpret_cast<unsigned char *>(GetMemoryTag(p))[MEMTAG_HEADER_SIZE + 3] = 0;
    EXPECT_DEATH(ReallocMemory(p, 40, 0, "x", 2), "ReallocMemory Error : デバッグ領域の破壊");
}

TEST_F(HeapDeathTest, DoubleFreeAndBadPointersStop) {
    // Holds the growth block. Without it, freeing p would empty the block and return its pages,
    // and the calls below would read memory that is gone.
    void *keep = TlsfAllocate(&heap, 20, 0, "x", 1);
    void *p = TlsfAllocate(&heap, 20, 0, "x", 1);
    FreeMemory(p);
    EXPECT_DEATH(FreeMemory(p), "FreeMemory Error : 解放済みのメモリに対して再度解放しようとしました");
    EXPECT_DEATH(GetAllocSize(p), "GetAllocSize Error : 解放済みのメモリに対して");
    EXPECT_DEATH(ReallocMemory(p, 100, 0, "x", 1), "ReallocMemory Error : 解放済みのメモリに対して再確保");
    // All zeros, so the distance word before junk + 32 is 0 and the pointer itself is taken for
    // the tag. No tag mark is found there.
    alignas(16) unsigned char junk[64] = {};
    EXPECT_DEATH(FreeMemory(junk + 32), "FreeMemory Error : メモリタグの MagicID が不正です");
    FreeMemory(keep);
}

TEST_F(HeapDeathTest, CorruptCountsAreFoundByTheCheck) {
    void *p = TlsfAllocate(&heap, 20, 0, "x", 1);
    // The check counts the tags by walking them and finds 1, against a stored 2. Each corruption
    // is undone before the next, so that each check stops for its own reason.
    heap.useTagNum += 1;
    EXPECT_DEATH(HeapErrorCheck(&heap), "使用メモリタグの数が一致しません  UseNum:1  Heap->UseTagNum:2");
    heap.useTagNum -= 1;
    heap.totalFreeSize += 16;
    EXPECT_DEATH(HeapErrorCheck(&heap), "総メモリサイズが一致しません");
    heap.totalFreeSize -= 16;
    // Without the flag the piece looks free, next to the free rest of the block. Two free
    // neighbours must not occur, because freeing merges them.
    GetMemoryTag(p)->flags &= ~MEMTAG_USE;
    EXPECT_DEATH(HeapErrorCheck(&heap), "空きメモリタグが上位メモリアドレス方向に連続しています");
    // Must be set again before the free, which would otherwise take the block for one already
    // freed.
    GetMemoryTag(p)->flags |= MEMTAG_USE;
    FreeMemory(p);
}

// ---- Memory manager --------------------------------------------------------------------------

TEST(MemoryManager, SizesChooseTheHeapAndCountsFollow) {
    // Other code in the process may hold library blocks, so all expectations are differences from
    // these starting values.
    const int count0 = GetLibAllocCount();
    const unsigned total0 = GetLibAllocTotalSize();
    // Requests for zero bytes still get real blocks with addresses of their own, and each has to
    // be freed.
    void *z1 = LIB_ALLOC(0);
    void *z2 = LIB_ALLOC(0);
    ASSERT_NE(z1, nullptr);
    ASSERT_NE(z2, nullptr);
    EXPECT_NE(z1, z2);
    // 65536 bytes is the largest request that the small heap serves; one byte more goes to the
    // large heap.
    void *small = LIB_ALLOC(65536);
    void *large = LIB_ALLOC(65537);
    EXPECT_EQ(GetMemoryTag(small)->heap, GetLibSmallHeap());
    EXPECT_EQ(GetMemoryTag(large)->heap, GetLibLargeHeap());
    EXPECT_EQ(GetLibAllocCount(), count0 + 4);
    // The total counts whole pieces, with tags and guards, and not the sizes asked for.
    EXPECT_EQ(GetLibAllocTotalSize(),
              total0 + GetAllocSize(z1) + GetAllocSize(z2) + GetAllocSize(small) + GetAllocSize(large));
    // Freeing a null pointer succeeds and leaves the count as it was.
    EXPECT_EQ(LIB_FREE(nullptr), 0);
    EXPECT_EQ(GetLibAllocCount(), count0 + 4);
    LIB_FREE(z1);
    LIB_FREE(z2);
    LIB_FREE(small);
    LIB_FREE(large);
    EXPECT_EQ(GetLibAllocCount(), count0);
    EXPECT_EQ(GetLibAllocTotalSize(), total0);
    EXPECT_EQ(CheckLibHeaps(), 0);
}

TEST(MemoryManager, FailedReallocationKeepsTheBlockCountedOnce) {
    const int count0 = GetLibAllocCount();
    char *p = static_cast<char *>(LIB_ALLOC_ZEROED(300));
    EXPECT_EQ(std::count(p, p + 300, 0), 300);
    std::memset(p, 7, 300);
    const unsigned total = GetLibAllocTotalSize();
    // The failed call must leave block, count and total alone; taking the old piece off the books
    // before the outcome is known would break the lines below.
    EXPECT_EQ(LIB_REALLOC(p, SIZE_MAX / 2 + 1), nullptr);
    EXPECT_EQ(std::count(p, p + 300, 7), 300);
    EXPECT_EQ(GetLibAllocCount(), count0 + 1);
    EXPECT_EQ(GetLibAllocTotalSize(), total);
    // Read before the reallocation, since p may no longer be used once the call has succeeded.
    const unsigned oldPiece = static_cast<unsigned>(GetAllocSize(p));
    // The new size lies beyond the small heap's limit of 65536, so the 300 bytes have to survive a
    // change from a small to a large request.
    char *q = static_cast<char *>(LIB_REALLOC(p, 100000));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(std::count(q, q + 300, 7), 300);
    EXPECT_EQ(GetLibAllocTotalSize(), total - oldPiece + GetAllocSize(q)); // replaced, not added
    EXPECT_EQ(GetLibAllocCount(), count0 + 1);
    void *r = LIB_REALLOC(nullptr, 10); // a NULL block makes it an allocation
    EXPECT_EQ(GetLibAllocCount(), count0 + 2);
    LIB_FREE(r);
    LIB_FREE(q);
    EXPECT_EQ(GetLibAllocCount(), count0);
}

TEST(MemoryManager, ThreadsAllocateConcurrently) {
    struct Work {
        static void Run(void *) {
            // All four threads use the same seed and so make the same requests, which keeps them
            // competing for pieces of the same sizes.
            std::mt19937 rng(7);
            std::vector<void *> held;
            for (int i = 0; i < 20000; ++i) {
                // At most 50 blocks are held. Below that, an odd random number allocates and an
                // even one frees the newest block, if there is one.
                if (held.size() < 50 && (rng() & 1)) {
                    held.push_back(LIB_ALLOC(rng() % 2000 + 1));
                } else if (!held.empty()) {
                    LIB_FREE(held.back());
                    held.pop_back();
                }
            }
            for (void *p : held) LIB_FREE(p);
        }
    };
    const int count0 = GetLibAllocCount();
    PlatThread *t[4];
    for (auto &x : t) x = PlatThreadCreate(Work::Run, nullptr);
    // The counts are settled only after all threads have ended, so the joins have to come before
    // the comparison.
    for (auto *x : t) PlatThreadJoin(x);
    EXPECT_EQ(GetLibAllocCount(), count0);
    EXPECT_EQ(CheckLibHeaps(), 0);
}

// ---- Small blocks that come and go -----------------------------------------------------------
// Small blocks freed through the manager are kept for the thread's next requests of their size;
// each case runs on a fresh block and on one that has been freed and handed out again.

namespace {

// A block of `size` bytes; with `again` one that was freed before and handed out anew.
char *SmallBlock(size_t size, bool again) {
    char *p = static_cast<char *>(LIB_ALLOC(size));
    if (!again) return p;
    LIB_FREE(p);
    // The block just freed is kept for this thread's next request of its size, so this call is
    // expected to get it back. Nothing may be allocated in between.
    return static_cast<char *>(LIB_ALLOC(size));
}

// The first byte of a block's end guard from its user bytes: the guard's 16 bytes end its piece,
// whose start lies the distance word (just before the user bytes) back.
size_t EndGuardOffset(const char *p) {
    uint32_t distance = 0;
    std::memcpy(&distance, p - 4, 4);
    // For 40 bytes the piece is 144 + 48 + 16 = 208 and the distance is 144, so the guard starts
    // at offset 48, behind the request rounded up to 16.
    return GetAllocSize(const_cast<char *>(p)) - distance - 16;
}

} // namespace

TEST(MemoryManagerDeathTest, MisusedSmallBlocksStopAsBefore) {
    struct Case {
        const char *what;
        // Plain function pointers, so the lambdas below cannot capture anything; all they need
        // arrives as arguments.
        void (*misuse)(char *p, size_t size);
        // The prefix names the function that stops. Pointers to freed blocks or to no tag are
        // caught in GetAllocSize, while damaged guards get past it and are caught in FreeMemory.
        const char *message;
    } cases[] = {
        // The end guard closes the block's piece, which runs past the request rounded up to 16 where the heap
        // handed out a free piece too small to split (after other tests in the process).
        {"overrun into the end guard", [](char *p, size_t) { p[EndGuardOffset(p)] = 0; LIB_FREE(p); },
         "FreeMemory Error : デバッグ領域の破壊を確認しました"},
        {"underrun into the front guard", [](char *p, size_t) { p[-17] = 0; LIB_FREE(p); },
         "FreeMemory Error : デバッグ領域の破壊を確認しました"},
        {"double free", [](char *p, size_t) { LIB_FREE(p); LIB_FREE(p); },
         "GetAllocSize Error : 解放済みのメモリに対して確保メモリサイズの取得を行おうとしました"},
        {"reallocation after free", [](char *p, size_t) { LIB_FREE(p); LIB_REALLOC(p, 100); },
         "GetAllocSize Error : 解放済みのメモリに対して"},
        {"free of a pointer into a block",
         [](char *p, size_t) {
             const uint32_t distance = 16; // leads to the block's first bytes, which are no tag
             // Forges the distance word for the pointer p + 16. Bytes 12 to 15 lie within the
             // rounded room even of a 1-byte block, so no guard is damaged and only the missing
             // tag can be the cause.
             std::memcpy(p + 12, &distance, 4);
             LIB_FREE(p + 16);
         },
         "GetAllocSize Error : メモリタグの MagicID が不正です"},
    };
    for (const Case &c : cases)
        for (size_t size : {1, 40, 256, 257})
            for (bool again : {false, true}) {
                SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(size) + (again ? " bytes, again" : " bytes"));
                // The block is made inside the death statement as well, so it exists only in the
                // child and the test's own process keeps an undamaged heap.
                EXPECT_DEATH(c.misuse(SmallBlock(size, again), size), c.message);
            }
}

TEST(MemoryManager, DumpListsLiveSmallBlocksOnly) {
    // Room for the 17 characters that a tag keeps and the terminator. The path is shortened in the
    // same way as in the tags, so the dump can be searched for it.
    char name[18];
    MakeMemoryTagName(__FILE__, name);
    const std::string file = std::string("file:") + name;
    for (size_t size : {24, 200, 300}) {
        SCOPED_TRACE(size);
        LogCapture log;
        // Freed before the live block is made, so the live one may reuse this very piece. The dump
        // must then show it once, with its new line.
        void *gone = LIB_ALLOC(size);
        LIB_FREE(gone);
        // The allocation has to stay on the very next line, or the line number searched for in the
        // dump is wrong.
        const int line = __LINE__ + 1;
        void *live = LIB_ALLOC(size);
        std::memset(live, 0xC5, size);
        // Freed while the live block is still held, so at least one kept piece from this file
        // exists at the time of the dump and must not be listed.
        void *gone2 = LIB_ALLOC(size);
        LIB_FREE(gone2);
        DumpLibAllocations();
        // The space at the end stops a shorter number from matching the start of a longer one, as
        // 109 would match 1097.
        const std::string lineText = "line:" + std::to_string(line) + " ";
        EXPECT_EQ(log.Count(file), 1) << log.Bytes();
        EXPECT_EQ(log.Count(lineText), 1);
        // The size is right-aligned in ten columns: 24 is preceded by eight spaces.
        EXPECT_TRUE(log.Contains("user size:" + std::string(10 - std::to_string(size).size(), ' ') + std::to_string(size)));
        EXPECT_TRUE(log.Contains("data:[c5 c5 c5 c5 c5 c5 c5 c5 c5 c5 c5 c5 c5 c5 c5 c5]"));
        EXPECT_TRUE(log.Contains("Alloc num:" + std::to_string(GetLibAllocCount())));
        EXPECT_TRUE(log.Contains("Total size:" + std::to_string(GetLibAllocTotalSize()) + "("));
        LIB_FREE(live);
    }
}

TEST(MemoryManager, CountsFollowSmallBlocksThatComeAgain) {
    const int count0 = GetLibAllocCount();
    const unsigned total0 = GetLibAllocTotalSize();
    unsigned pieces = 0;
    std::vector<void *> held;
    // The sizes lie on both sides of the 16-byte rounding, of 256 and of the 65536 limit between
    // the heaps.
    for (size_t size : {1, 15, 16, 17, 100, 255, 256, 257, 4000, 65536, 65537}) {
        for (bool again : {false, true}) {
            SCOPED_TRACE(size);
            char *p = SmallBlock(size, again);
            const MEMORY_TAG *t = GetMemoryTag(p);
            // A block that is handed out again must carry the new request's exact size and not the
            // rounded one.
            EXPECT_EQ(t->userSize, size);
            EXPECT_EQ(std::string(t->name).back(), 'p'); // ".cpp": this file's name
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
            pieces += static_cast<unsigned>(GetAllocSize(p));
            held.push_back(p);
            EXPECT_EQ(GetLibAllocCount(), count0 + static_cast<int>(held.size()));
            EXPECT_EQ(GetLibAllocTotalSize(), total0 + pieces);
        }
    }
    // Growing a block that came again, then freeing everything.
    const unsigned before = static_cast<unsigned>(GetAllocSize(held[1]));
    // This is the 1-byte block that had come again. Its old piece size was read before the call,
    // so that the expected total can swap the old piece for the new.
    held[1] = LIB_REALLOC(held[1], 3000);
    pieces += static_cast<unsigned>(GetAllocSize(held[1])) - before;
    EXPECT_EQ(GetLibAllocTotalSize(), total0 + pieces);
    EXPECT_EQ(CheckLibHeaps(), 0);
    for (void *p : held) LIB_FREE(p);
    EXPECT_EQ(GetLibAllocCount(), count0);
    EXPECT_EQ(GetLibAllocTotalSize(), total0);
    EXPECT_EQ(CheckLibHeaps(), 0);
}

TEST(MemoryManager, ManyThreadsShareSmallBlocks) {
    // Eight threads allocate and free small blocks, each filled with its thread's byte and checked
    // before it goes; a third of them are freed by the next thread.
    struct Exchange {
        // Guards both the list and the bad counter while the workers run. After the joins they are
        // read without it.
        PlatMutex lock;
        std::vector<std::pair<unsigned char *, size_t>> blocks;
        int bad = 0;
    } exchange;
    struct Worker {
        Exchange *exchange;
        // Serves as the random seed and as the fill byte. It starts at 1, so zeroed memory never
        // passes for a worker's block.
        unsigned char id;
        static void Run(void *arg) {
            Worker &w = *static_cast<Worker *>(arg);
            std::mt19937 rng(w.id);
            std::vector<std::pair<unsigned char *, size_t>> held;
            auto release = [&w](std::pair<unsigned char *, size_t> b, unsigned char owner) {
                // A byte that differs means that another thread wrote into this block, or that the
                // block was handed out twice.
                if (std::count(b.first, b.first + b.second, owner) != static_cast<long>(b.second)) {
                    PlatMutexGuard guard(w.exchange->lock);
                    w.exchange->bad++;
                }
                LIB_FREE(b.first);
            };
            for (int i = 0; i < 20000; ++i) {
                if (held.size() < 40 && (rng() & 1)) {
                    const size_t size = rng() % 300 + 1;
                    unsigned char *p = static_cast<unsigned char *>(LIB_ALLOC(size));
                    std::memset(p, w.id, size);
                    held.emplace_back(p, size);
                } else if (!held.empty()) {
                    auto b = held.back();
                    held.pop_back();
                    // These blocks are not freed by the workers. They stay in the shared list
                    // until the freer thread releases them after all the joins.
                    if (rng() % 3 == 0) {
                        PlatMutexGuard guard(w.exchange->lock);
                        w.exchange->blocks.push_back(b);
                    } else {
                        release(b, w.id);
                    }
                }
            }
            // Frees what is still held, so that afterwards only the exchanged blocks are live and
            // the count below can be exact.
            for (auto b : held) release(b, w.id);
        }
    };
    const int count0 = GetLibAllocCount();
    const unsigned total0 = GetLibAllocTotalSize();
    // The number of tags in use in the heap itself. Pieces kept for reuse still count here,
    // although the manager's own count no longer includes them.
    const int used0 = GetLibSmallHeap()->useTagNum;
    Worker workers[8];
    PlatThread *threads[8];
    for (int i = 0; i < 8; ++i) {
        // Each thread works on its entry through a pointer, so the array has to outlive the
        // threads; the joins see to that.
        workers[i] = {&exchange, static_cast<unsigned char>(i + 1)};
        threads[i] = PlatThreadCreate(Worker::Run, &workers[i]);
    }
    for (PlatThread *t : threads) PlatThreadJoin(t);
    EXPECT_EQ(exchange.bad, 0);
    EXPECT_EQ(GetLibAllocCount(), count0 + static_cast<int>(exchange.blocks.size()));
    // Each live block has an ID of its own, whichever cache handed it out.
    std::set<unsigned> ids;
    for (auto b : exchange.blocks) {
        const MEMORY_TAG *t = GetMemoryTag(b.first);
        ids.insert(unsigned(t->idHigh) << 16 | t->idLow);
    }
    // A set drops duplicates, so equal sizes mean that no two live blocks share an ID.
    EXPECT_EQ(ids.size(), exchange.blocks.size());
    // Freed on another thread than the one that allocated them.
    struct Freer {
        static void Run(void *arg) {
            for (auto b : static_cast<Exchange *>(arg)->blocks) LIB_FREE(b.first);
        }
    };
    PlatThread *freer = PlatThreadCreate(Freer::Run, &exchange);
    PlatThreadJoin(freer);
    EXPECT_EQ(GetLibAllocCount(), count0);
    EXPECT_EQ(GetLibAllocTotalSize(), total0);
    EXPECT_EQ(CheckLibHeaps(), 0);
    // What the ended threads kept stays in the shared caches: at most 32 pieces for each of the 16
    // sizes in each of 16 caches.
    EXPECT_LE(GetLibSmallHeap()->useTagNum - used0, 16 * 16 * 32);
}

TEST(MemoryManager, ShortThreadsLeaveNoCacheBehind) {
    // Hundreds of threads that each end with freed small blocks kept, and blocks that another thread
    // allocated and frees after its maker ended.
    struct Round {
        void *handed[4];
        static void Run(void *arg) {
            Round &r = *static_cast<Round *>(arg);
            void *kept[20];
            for (void *&p : kept) p = LIB_ALLOC(40);
            for (void *&p : r.handed) p = LIB_ALLOC(40);
            // Each thread ends with 20 freed blocks of one size behind it, while its four handed
            // blocks outlive it.
            for (void *p : kept) LIB_FREE(p);
        }
    };
    const int count0 = GetLibAllocCount();
    const unsigned total0 = GetLibAllocTotalSize();
    const int used0 = GetLibSmallHeap()->useTagNum;
    // 400 threads free 20 blocks each, 8000 in all. If ended threads left their pieces behind, the
    // limit of 512 below would be far exceeded.
    for (int round = 0; round < 100; ++round) {
        Round rounds[4];
        PlatThread *threads[4];
        for (int i = 0; i < 4; ++i) threads[i] = PlatThreadCreate(Round::Run, &rounds[i]);
        for (PlatThread *t : threads) PlatThreadJoin(t);
        // Four threads with four handed blocks each make 16; the 20 that each thread freed must
        // not be counted.
        EXPECT_EQ(GetLibAllocCount(), count0 + 16);
        for (Round &r : rounds)
            for (void *p : r.handed) LIB_FREE(p);
        ASSERT_EQ(GetLibAllocCount(), count0) << "round " << round;
    }
    EXPECT_EQ(GetLibAllocTotalSize(), total0);
    EXPECT_EQ(CheckLibHeaps(), 0);
    // Kept pieces of one size: at most 32 in each of the 16 caches, however many threads ended.
    EXPECT_LE(GetLibSmallHeap()->useTagNum - used0, 16 * 32);
    LogCapture log;
    DumpLibAllocations();
    // The dump's count must agree with the starting value, so kept pieces are not reported as
    // allocations either.
    EXPECT_TRUE(log.Contains("Alloc num:" + std::to_string(count0))) << log.Bytes();
}
