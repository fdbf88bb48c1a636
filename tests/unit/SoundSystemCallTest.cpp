// The bound on the system's sound decoding: calls made on the caller's own thread in order, a call
// that does not return within the bound given up (logged, the caller stuck) while the decoder goes
// on, and the context let go of by the thread when the late call returns at last; a piece of work
// that marks its progress runs past the bound, one that stops moving is given up; an ended
// caller's thread serves the next caller, and the converters' end ends the threads so kept. The
// blocked calls here wait on a semaphore the test holds, so they outlast any bound; the calls that
// must end in time return at once and have a bound of minutes; the work that runs past the bound
// moves a clock of the test's.
#include "MdPlatform.h"
#include "MdSoundConvert.h"
#include "MdSoundConvertPlatformInternal.h"
#include "MdSoundSystemCall.h"
#include "unit/LogCapture.h"
#include "unit/OutcomeWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace file_SoundSystemCallTest {

namespace {

// A generous cap on the waits for what the thread does after the test let it go on.
constexpr int kCapMs = 120000;

struct Context {
    std::vector<int> calls;
    uint32_t callThread = 0, releaseThread = 0;
    PlatSemaphore *block = nullptr; // a call waits on it when set
    std::atomic<bool> released{false};
    static inline std::atomic<int> live{0};
    Context() { ++live; }
    ~Context() { --live; }
};

void Note(Context *c, int what) {
    c->callThread = PlatCurrentThreadId();
    c->calls.push_back(what);
}
void CallOne(void *p) { Note(static_cast<Context *>(p), 1); }
void CallTwo(void *p) { Note(static_cast<Context *>(p), 2); }
void BlockedCall(void *p) {
    Context *c = static_cast<Context *>(p);
    c->block->Wait();
    Note(c, 3);
}
void Release(void *p) {
    Context *c = static_cast<Context *>(p);
    c->releaseThread = PlatCurrentThreadId();
    c->released = true;
}
void Nothing(void *) {}
// The release of a context the thread owns: it frees it.
void ReleaseAndFree(void *p) {
    Context *c = static_cast<Context *>(p);
    if (c->block && c->calls.empty()) c->block->Wait(); // a release that blocks itself
    delete c;
}

// A caller over a new context that its release frees; its blocked calls wait on `block`.
SOUND_SYSTEM_CALLER *OwningCaller(PlatSemaphore *block) {
    Context *context = new Context;
    context->block = block;
    SOUND_SYSTEM_CALLER *caller = CreateSoundSystemCaller(context, ReleaseAndFree);
    if (!caller) delete context;
    return caller;
}

bool AwaitNoContexts() {
    for (int waited = 0; waited < kCapMs && Context::live > 0; waited += 10) PlatSleep(10);
    return Context::live == 0;
}

class SoundSystemCall : public ::testing::Test {
protected:
    void SetUp() override { saved_ = SetSoundSystemCallBound(kCapMs); }
    void TearDown() override {
        SetSoundSystemCallClock(nullptr);
        SetSoundSystemCallBound(saved_);
    }

private:
    int saved_ = 0;
};

} // namespace

TEST_F(SoundSystemCall, CallsRunInOrderOnTheCallersThreadAndTheReleaseLast) {
    Context context;
    SOUND_SYSTEM_CALLER *caller = CreateSoundSystemCaller(&context, Release);
    ASSERT_NE(caller, nullptr);
    EXPECT_TRUE(RunSoundSystemCall(caller, CallOne));
    EXPECT_TRUE(RunSoundSystemCall(caller, CallTwo));
    EXPECT_TRUE(RunSoundSystemCall(caller, CallOne));
    EXPECT_FALSE(IsSoundSystemCallerStuck(caller));
    EXPECT_EQ(context.calls, (std::vector<int>{1, 2, 1}));
    EXPECT_NE(context.callThread, PlatCurrentThreadId());
    EndSoundSystemCaller(caller);
    EXPECT_TRUE(context.released) << "the release ran before the end returned";
    EXPECT_EQ(context.releaseThread, context.callThread);
    EndSoundSystemCaller(nullptr);
}

// A call that does not return in time is given up: logged, the caller stuck and making no more
// calls, its end not waiting; when the call returns, the thread releases the context.
TEST_F(SoundSystemCall, ACallThatDoesNotReturnInTimeIsGivenUpAndItsContextReleasedLater) {
    LogCapture log;
    PlatSemaphore block(0);
    SOUND_SYSTEM_CALLER *caller = OwningCaller(&block);
    ASSERT_NE(caller, nullptr);
    ASSERT_TRUE(RunSoundSystemCall(caller, CallOne));
    SetSoundSystemCallBound(50);
    EXPECT_FALSE(RunSoundSystemCall(caller, BlockedCall));
    EXPECT_TRUE(IsSoundSystemCallerStuck(caller));
    EXPECT_TRUE(log.Contains("音声の変換処理が時間内に終わりませんでした")) << log.Bytes();
    EXPECT_FALSE(RunSoundSystemCall(caller, CallTwo)) << "a stuck caller makes no call";
    EndSoundSystemCaller(caller);
    EXPECT_EQ(Context::live, 1) << "the context waits for the late call";
    block.Post();
    EXPECT_TRUE(AwaitNoContexts()) << "the thread let go of the context when the call returned";
}

// A late call that returns before the end still ends the caller in the ordinary way, and the
// caller's thread then serves the next caller whole: its calls are made, on that thread.
TEST_F(SoundSystemCall, AGivenUpCallThatReturnedBeforeTheEndIsReleasedByTheEnd) {
    // Callers kept until the end of the test take every thread kept idle before it.
    std::vector<SOUND_SYSTEM_CALLER *> held;
    for (int i = 0; i < 16; ++i) held.push_back(CreateSoundSystemCaller(nullptr, Nothing));
    PlatSemaphore block(0);
    Context context;
    context.block = &block;
    SOUND_SYSTEM_CALLER *caller = CreateSoundSystemCaller(&context, Release);
    ASSERT_NE(caller, nullptr);
    SetSoundSystemCallBound(50);
    EXPECT_FALSE(RunSoundSystemCall(caller, BlockedCall));
    block.Post();
    // Returned as the caller records it (the context is the thread's until then).
    ASSERT_TRUE(zvwait::AwaitOutcome([caller] { return HasSoundSystemCallReturned(caller); }));
    SetSoundSystemCallBound(kCapMs);
    EndSoundSystemCaller(caller);
    EXPECT_TRUE(context.released);
    EXPECT_EQ(context.calls, std::vector<int>{3});

    Context next;
    caller = CreateSoundSystemCaller(&next, Release);
    ASSERT_NE(caller, nullptr);
    EXPECT_FALSE(IsSoundSystemCallerStuck(caller));
    EXPECT_TRUE(RunSoundSystemCall(caller, CallOne));
    EXPECT_EQ(next.calls, std::vector<int>{1});
    EXPECT_EQ(next.callThread, context.callThread) << "the thread of the caller ended before";
    EndSoundSystemCaller(caller);
    EXPECT_TRUE(next.released);
    for (SOUND_SYSTEM_CALLER *c : held) EndSoundSystemCaller(c);
}

// A release that does not end in time is left to the thread as well.
TEST_F(SoundSystemCall, AReleaseThatDoesNotEndInTimeIsLeftToTheThread) {
    LogCapture log;
    PlatSemaphore block(0);
    SOUND_SYSTEM_CALLER *caller = OwningCaller(&block);
    ASSERT_NE(caller, nullptr);
    SetSoundSystemCallBound(50);
    EndSoundSystemCaller(caller);
    EXPECT_TRUE(log.Contains("音声の変換処理が時間内に終わりませんでした")) << log.Bytes();
    EXPECT_EQ(Context::live, 1);
    block.Post();
    EXPECT_TRUE(AwaitNoContexts());
}

// The converters' end ends the caller threads kept for the next decoders: none is left. A caller
// whose given-up call still runs is not waited for: the end leaves the codec manager loaded for the
// call, the thread lets go of the context when the call returns, and an end after that frees the
// codec manager.
TEST_F(SoundSystemCall, TheConvertersEndEndsTheCallerThreadsKeptForTheNextDecoders) {
    ASSERT_EQ(StartSoundConverters(), 0);
    static const SOUND_ACM_FUNCS standIn = {};
    g_SoundAcm = &standIn; // in place of the system's codec manager that the start loaded
    LogCapture log;
    PlatSemaphore block(0);
    SOUND_SYSTEM_CALLER *stuck = OwningCaller(&block);
    ASSERT_NE(stuck, nullptr);
    SetSoundSystemCallBound(50);
    EXPECT_FALSE(RunSoundSystemCall(stuck, BlockedCall));
    SetSoundSystemCallBound(kCapMs);
    EndSoundSystemCaller(stuck);
    {
        Context first, second;
        SOUND_SYSTEM_CALLER *callers[] = {CreateSoundSystemCaller(&first, Release),
                                          CreateSoundSystemCaller(&second, Release)};
        for (SOUND_SYSTEM_CALLER *caller : callers) {
            ASSERT_NE(caller, nullptr);
            EXPECT_TRUE(RunSoundSystemCall(caller, CallOne));
        }
        for (SOUND_SYSTEM_CALLER *caller : callers) EndSoundSystemCaller(caller);
        EXPECT_TRUE(first.released && second.released);
    }
    EXPECT_GE(CountSoundSystemCallerThreads(), 2) << "the two ended in the ordinary way are kept";
    EXPECT_EQ(EndSoundConverters(), 0);
    EXPECT_EQ(CountSoundSystemCallerThreads(), 0) << "a caller thread is left";
    EXPECT_EQ(Context::live, 1) << "the given-up call still runs";
    EXPECT_GE(CountLateSoundSystemCalls(), 1);
    EXPECT_EQ(g_SoundAcm, &standIn) << "the codec manager was let go of under the call";
    block.Post();
    // The thread lets go of the context before it counts the late call as returned.
    ASSERT_TRUE(zvwait::AwaitOutcome([] { return CountLateSoundSystemCalls() == 0; }));
    EXPECT_EQ(Context::live, 0) << "the thread let go of the context when the call returned";
    ASSERT_EQ(StartSoundConverters(), 0);
    EXPECT_EQ(EndSoundConverters(), 0);
    EXPECT_EQ(g_SoundAcm, nullptr) << "the end with no call running kept the codec manager";
}

namespace {

// The test's clock for the bound, moved only by the work.
std::atomic<uint32_t> g_now{0};
uint32_t TestClock() { return g_now.load(); }

struct Work {
    SOUND_SYSTEM_CALLER *caller = nullptr;
    PlatSemaphore *block = nullptr;
    int moves = 0;           // progress marks that the decoder let go on
    bool goesOn = true;      // what the last mark answered
};
// Ten returns from the system, each 40 % of the bound after the one before.
void MovingWork(void *p) {
    Work *w = static_cast<Work *>(p);
    for (int i = 0; i < 10 && w->goesOn; ++i) {
        g_now += 400;
        w->goesOn = MarkSoundSystemProgress(w->caller);
        if (w->goesOn) ++w->moves;
    }
}
// A call into the system that goes the bound (and blocks until the test lets it go on), then a
// return.
void StallingWork(void *p) {
    Work *w = static_cast<Work *>(p);
    g_now += 1000;
    w->block->Wait();
    w->goesOn = MarkSoundSystemProgress(w->caller);
}
} // namespace

// A piece of work is waited for as long as it moves on, however long that is; once it stops moving
// for the bound it is given up, logged, and told to end at its next return from the system.
TEST_F(SoundSystemCall, APieceOfWorkIsGivenUpOnlyWhenItStopsMovingForTheBound) {
    SetSoundSystemCallClock(TestClock);
    SetSoundSystemCallBound(1000);
    LogCapture log;
    Work work;
    SOUND_SYSTEM_CALLER *caller = work.caller = CreateSoundSystemCaller(&work, Nothing);
    ASSERT_NE(caller, nullptr);
    const uint32_t start = g_now;
    EXPECT_TRUE(RunSoundSystemCall(caller, MovingWork));
    EXPECT_EQ(work.moves, 10);
    EXPECT_EQ(g_now - start, 4000u) << "four bounds";
    EXPECT_FALSE(log.Contains("音声の変換処理が時間内に終わりませんでした")) << log.Bytes();

    PlatSemaphore block(0);
    work.block = &block;
    EXPECT_FALSE(RunSoundSystemCall(caller, StallingWork));
    EXPECT_TRUE(IsSoundSystemCallerStuck(caller));
    EXPECT_TRUE(log.Contains("音声の変換処理が時間内に終わりませんでした")) << log.Bytes();
    block.Post();
    ASSERT_TRUE(zvwait::AwaitOutcome([caller] { return HasSoundSystemCallReturned(caller); }));
    EXPECT_FALSE(work.goesOn) << "the work given up is told to end";
    EndSoundSystemCaller(caller);
}

} // namespace file_SoundSystemCallTest
