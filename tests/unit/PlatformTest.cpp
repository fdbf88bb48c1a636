// The platform interface as the portable code relies on it.
#include "MdMemoryFacts.h"
#include "MdPlatform.h"
#include "unit/OutcomeWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

TEST(Platform, PagesAreZeroedAndWritable) {
    const size_t bytes = 3 * PlatPageSize() + 17;
    unsigned char *p = static_cast<unsigned char *>(PlatAllocPages(bytes));
    ASSERT_NE(p, nullptr);
    for (size_t i = 0; i < bytes; ++i) ASSERT_EQ(p[i], 0) << i;
    std::memset(p, 0xab, bytes);
    PlatFreePages(p, bytes);
    EXPECT_EQ(PlatAllocPages(0), nullptr);
}

// Pages written become part of the working set; the available physical memory is known.
TEST(Platform, MemoryFactsFollowTheProcess) {
    EXPECT_GT(PlatAvailablePhysicalBytes(), 0u);
    const uint64_t before = PlatWorkingSetBytes();
    EXPECT_GT(before, 0u);
    const size_t bytes = 64u << 20;
    uint8_t *pages = static_cast<uint8_t *>(PlatAllocPages(bytes));
    ASSERT_NE(pages, nullptr);
    for (size_t i = 0; i < bytes; i += PlatPageSize()) pages[i] = 1;
    EXPECT_GE(PlatWorkingSetBytes(), before + (bytes / 2));
    PlatFreePages(pages, bytes);
}

TEST(Platform, MutexIsRecursive) {
    PlatMutex m;
    m.Lock();
    EXPECT_TRUE(m.TryLock());
    m.Unlock();
    m.Unlock();
}

struct Counter {
    PlatMutex lock;
    PlatSemaphore done;
    long value = 0;
};

static void AddMany(void *arg) {
    Counter *c = static_cast<Counter *>(arg);
    for (int i = 0; i < 10000; ++i) {
        PlatMutexGuard g(c->lock);
        ++c->value;
    }
    c->done.Post();
}

TEST(Platform, ThreadsShareALockAndSignalEnd) {
    Counter c;
    PlatThread *t[4];
    for (auto &x : t) ASSERT_NE(x = PlatThreadCreate(AddMany, &c), nullptr);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(c.done.Wait(int(zvwait::kOutcomeCapMs)));
    for (auto *x : t) PlatThreadJoin(x);
    EXPECT_EQ(c.value, 40000);
}

// A thread let go the moment it is made (before it has begun to run) still runs its procedure
// with its argument.
TEST(Platform, ThreadsDetachedAtOnceStillRun) {
    // Outlives the test: a detached thread may still be returning from its last post.
    static Counter c;
    c.value = 0;
    for (int i = 0; i < 8; ++i) {
        PlatThread *t = PlatThreadCreate(AddMany, &c);
        ASSERT_NE(t, nullptr);
        PlatThreadDetach(t);
    }
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(c.done.Wait(int(zvwait::kOutcomeCapMs)));
    PlatMutexGuard g(c.lock);
    EXPECT_EQ(c.value, 80000);
}

TEST(Platform, SemaphoreKeepsAPostMadeBeforeTheWait) {
    PlatSemaphore s;
    s.Post(2);
    EXPECT_TRUE(s.Wait(0));
    EXPECT_TRUE(s.Wait(0));
    EXPECT_FALSE(s.Wait(0));
    const uint64_t t0 = PlatPerformanceCounter();
    EXPECT_FALSE(s.Wait(20));
    const double waitedMs = double(PlatPerformanceCounter() - t0) * 1000.0 / double(PlatPerformanceFrequency());
    EXPECT_GE(waitedMs, 15.0);
}

TEST(Platform, ClocksAdvance) {
    EXPECT_GT(PlatPerformanceFrequency(), 1000u);
    const uint32_t t0 = PlatTickCount();
    PlatSleep(30);
    // The tick count moves in steps of up to 16 ms on Windows: only its direction is certain.
    EXPECT_GE(PlatTickCount() - t0, 1u);
    EXPECT_LT(PlatTickCount() - t0, 60000u);
    EXPECT_GE(PlatProcessorCount(), 1u);
    EXPECT_NE(PlatCurrentThreadId(), 0u);
}
