// The library lock, threads, ring buffer and current folder.
#include "MdMemory.h"
#include "MdChar.h"
#include "MdRingBuffer.h"
#include "MdThread.h"
#include "unit/OutcomeWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

// The lock keeps its own record of who entered it, and each entry overwrites the file, line and
// thread. The test reads the fields while holding the lock.
TEST(LibCriticalSection, RecordsTheLastLockerAndIsRecursive) {
    LIB_CRITICAL_SECTION cs;
    InitLibCriticalSection(&cs);
    EXPECT_STREQ(cs.fileName, "");
    // 600 characters overrun the field, so the name must be cut to 511.
    const std::string longName(600, 'f');
    EnterLibCriticalSection(&cs, longName.c_str(), 12);
    EXPECT_EQ(std::strlen(cs.fileName), 511u);
    EXPECT_EQ(cs.lineNo, 12);
    EXPECT_EQ(cs.threadId, GetCurrentLibThreadId());
    LOCK_LIB_CS(&cs); // the same thread enters again
    EXPECT_EQ(std::string(cs.fileName).find("ThreadTest.cpp") != std::string::npos, true);
    UNLOCK_LIB_CS(&cs);
    // Second leave for the second enter; a recursive lock is released only when the two balance.
    LeaveLibCriticalSection(&cs);
    EXPECT_NE(cs.lineNo, 12); // the fields stay after leaving
    EXPECT_NE(cs.lineNo, 0);
    DeleteLibCriticalSection(&cs);
}

namespace {

// Shared by the test and its worker thread through a plain pointer. It lives on the test's stack,
// so the thread has to be joined before it goes out of scope.
struct Cycle {
    PlatSemaphore started;
    PlatSemaphore resumed;
    std::atomic<int> runs{0};
};

void CycleThread(LIB_THREAD *, void *param) {
    Cycle *c = static_cast<Cycle *>(param);
    // Counted before the post, so a test that has waited on started sees the new value.
    c->runs++;
    c->started.Post();
    // The thread stops itself here, so resumed is posted only after another resume.
    SuspendCurrentThread();
    c->resumed.Post();
}

} // namespace

TEST(LibThread, WaitsForItsFirstResume) {
    Cycle c;
    LIB_THREAD t;
    ASSERT_EQ(CreateLibThread(&t, CycleThread, &c), 0);
    EXPECT_EQ(IsLibThreadCreated(&t), 1);
    EXPECT_NE(t.threadId, 0u);
    // This wait has to time out: a created thread runs nothing until its first resume.
    EXPECT_FALSE(c.started.Wait(50));
    EXPECT_EQ(c.runs.load(), 0);
    EXPECT_EQ(ResumeLibThread(&t), 1);
    ASSERT_TRUE(c.started.Wait(int(zvwait::kOutcomeCapMs)));
    // The result is not checked, because started is posted before the suspension and the thread
    // may still be between the two.
    ResumeLibThread(&t);
    ASSERT_TRUE(c.resumed.Wait(int(zvwait::kOutcomeCapMs)));
    EXPECT_EQ(JoinLibThread(&t), 1);
    // The join also clears the created state, so the close after it has nothing to do and returns
    // 0.
    EXPECT_EQ(IsLibThreadCreated(&t), 0);
    EXPECT_EQ(CloseLibThread(&t), 0);
}

// Create, resume, suspend, resume at once (the thread may not have reached its suspension yet) and
// end, many times while other threads keep the processors busy. Every wait is bounded, by the cap
// that only a hang reaches.
TEST(LibThread, CreateResumeStopCyclesUnderLoad) {
    std::atomic<bool> stop{false};
    std::vector<PlatThread *> load;
    for (int i = 0; i < 4; ++i)
        load.push_back(PlatThreadCreate(
            [](void *p) {
                auto *s = static_cast<std::atomic<bool> *>(p);
                // volatile keeps the compiler from dropping the busy loop.
                volatile unsigned x = 0;
                while (!s->load()) {
                    for (int k = 0; k < 10000; ++k) x = x + k;
                    PlatYield();
                }
            },
            &stop));
    for (int i = 0; i < 300; ++i) {
        Cycle c;
        LIB_THREAD t;
        ASSERT_EQ(CreateLibThread(&t, CycleThread, &c), 0) << i;
        // Runs through the priorities 0 to 4, 60 cycles each.
        SetLibThreadPriority(&t, i % 5);
        ResumeLibThread(&t);
        ASSERT_TRUE(c.started.Wait(int(zvwait::kOutcomeCapMs))) << "first resume lost in cycle " << i;
        ResumeLibThread(&t);
        ASSERT_TRUE(c.resumed.Wait(int(zvwait::kOutcomeCapMs))) << "second resume lost in cycle " << i;
        // c and t end with this iteration, so the thread must be finished first.
        JoinLibThread(&t);
        ASSERT_EQ(c.runs.load(), 1);
    }
    // Must come before the joins, as the load threads loop until they see it.
    stop = true;
    for (PlatThread *p : load) PlatThreadJoin(p);
}

TEST(RingBuffer, GrowsReadsAndPeeksAsSpecified) {
    RING_BUFFER r;
    InitRingBuffer(&r);
    // An empty ring gets 0 * 3 / 2 + 10 + 1000 bytes.
    EXPECT_EQ(ReserveRingBuffer(&r, 10), 0);
    EXPECT_EQ(r.capacity, 1010);
    FreeRingBuffer(&r);

    // 100 bytes stored in a ring of 120 that wrap, then 50 more: 100 * 3 / 2 + 50 + 1000.
    std::vector<unsigned char> bytes(200);
    for (int i = 0; i < 200; ++i) bytes[i] = static_cast<unsigned char>(i);
    InitRingBuffer(&r);
    r.data = static_cast<unsigned char *>(LIB_ALLOC(120));
    r.capacity = 120;
    r.readPos = 90;
    r.writePos = 70;
    r.storedBytes = 100;
    // Indexes 90 to 119 take the first 30 bytes and 0 to 69 the other 70, which is why writePos is
    // 70.
    for (int i = 0; i < 100; ++i) r.data[(90 + i) % 120] = bytes[i];
    ASSERT_EQ(ReserveRingBuffer(&r, 50), 0);
    EXPECT_EQ(r.capacity, 1200);
    EXPECT_EQ(r.readPos, 0);
    EXPECT_EQ(r.writePos, 100);
    EXPECT_EQ(std::memcmp(r.data, bytes.data(), 100), 0);
    FreeRingBuffer(&r);

    InitRingBuffer(&r);
    ASSERT_EQ(ReserveRingBuffer(&r, 20), 0); // capacity 1020
    std::vector<unsigned char> filler(1000, 0xEE), out(1000);
    ASSERT_EQ(WriteRingBuffer(&r, filler.data(), 1000), 0);
    // The last argument 0 consumes the bytes and 1 only peeks. Emptying the ring leaves readPos at
    // 1000, which the next write needs in order to wrap.
    ASSERT_EQ(ReadRingBuffer(&r, out.data(), 1000, 0), 0);
    EXPECT_EQ(r.readPos, 1000);
    ASSERT_EQ(WriteRingBuffer(&r, bytes.data(), 100), 0); // wraps: 20 at the end, 80 at the start
    EXPECT_EQ(r.capacity, 1020);
    EXPECT_EQ(r.writePos, 80);
    // 100 stored and 950 wanted exceed 1020, so the ring grows and the wrapped bytes are laid out
    // in order from index 0.
    ASSERT_EQ(ReserveRingBuffer(&r, 950), 0); // 100 * 3 / 2 + 950 + 1000
    EXPECT_EQ(r.capacity, 2100);
    EXPECT_EQ(r.readPos, 0);
    EXPECT_EQ(r.writePos, 100);
    EXPECT_EQ(std::memcmp(r.data, bytes.data(), 100), 0);

    // A peek changes nothing; a short read copies nothing.
    std::vector<unsigned char> got(200, 0);
    ASSERT_EQ(ReadRingBuffer(&r, got.data(), 30, 1), 0);
    EXPECT_EQ(r.storedBytes, 100);
    EXPECT_EQ(r.readPos, 0);
    EXPECT_EQ(std::memcmp(got.data(), bytes.data(), 30), 0);
    std::fill(got.begin(), got.end(), 0);
    // One byte more than is stored fails as a whole; the read of 100 below shows that nothing was
    // consumed.
    EXPECT_EQ(ReadRingBuffer(&r, got.data(), 101, 0), -1);
    EXPECT_EQ(got[0], 0);
    ASSERT_EQ(ReadRingBuffer(&r, got.data(), 100, 0), 0);
    EXPECT_EQ(r.storedBytes, 0);
    EXPECT_EQ(std::memcmp(got.data(), bytes.data(), 100), 0);
    FreeRingBuffer(&r);
    EXPECT_EQ(r.data, nullptr);
    EXPECT_EQ(r.capacity, 0);
}

// next numbers the bytes written and expect the bytes read, both compared by their low 8 bits, so
// a lost, repeated or swapped byte shows up as a mismatch.
TEST(RingBuffer, RandomTrafficKeepsOrder) {
    RING_BUFFER r;
    InitRingBuffer(&r);
    unsigned next = 0, expect = 0, seed = 1;
    for (int i = 0; i < 3000; ++i) {
        // A fixed seed and wrapping unsigned arithmetic give the same traffic on every run. The
        // first step gives 1103527590: n is 38 and bit 8 is 0, a read that is skipped because the
        // ring is empty.
        seed = seed * 1103515245u + 12345u;
        const int n = static_cast<int>((seed >> 16) % 700);
        if ((seed >> 8) & 1) {
            std::vector<unsigned char> w(static_cast<size_t>(n));
            for (auto &b : w) b = static_cast<unsigned char>(next++);
            ASSERT_EQ(WriteRingBuffer(&r, w.data(), n), 0);
        } else if (n <= r.storedBytes) {
            std::vector<unsigned char> g(static_cast<size_t>(n));
            ASSERT_EQ(ReadRingBuffer(&r, g.data(), n, 0), 0);
            for (unsigned char b : g) ASSERT_EQ(b, static_cast<unsigned char>(expect++));
        }
        ASSERT_LE(r.storedBytes, r.capacity);
    }
    FreeRingBuffer(&r);
}

TEST(CurrentFolder, SetAndGetRoundTrip) {
    const int charFormat = GetCurrentCharCodeFormat();
    SetCharCodeFormat(CHAR_CODE_FORMAT_UTF8); // as the engine sets it
    char before[2048];
    GetCurrentDirectoryText(before, sizeof before);
    ASSERT_NE(before[0], 0);
    // The name holds a non-ASCII character to exercise the UTF-8 conversion, and a random number
    // to keep runs apart.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                          std::filesystem::u8path("zv_cwd_\xE6\x97\xA5" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    const std::string utf8 = dir.u8string();
    ASSERT_EQ(SetCurrentDirectoryText(utf8.c_str()), 0);
    char now[2048];
    GetCurrentDirectoryText(now, sizeof now);
    // canonical resolves symbolic links, since the system may report the real path of a linked
    // temporary folder.
    EXPECT_EQ(std::filesystem::path(std::filesystem::u8path(now)), std::filesystem::canonical(dir));
    EXPECT_EQ(SetCurrentDirectoryText("/no/such/folder/zv"), -1);
    // Go back before the folder is removed; some systems refuse to delete a current folder.
    ASSERT_EQ(SetCurrentDirectoryText(before), 0);
    // Too short for an ordinary path; the call must still return the caller's buffer.
    char tiny[4];
    EXPECT_EQ(GetCurrentDirectoryText(tiny, sizeof tiny), tiny);
    std::filesystem::remove(dir);
    if (charFormat != 0) SetCharCodeFormat(charFormat);
}
