// The filter graph's function table behaves alike over Win32 (under wine64) and natively: strings,
// events and waits, critical sections, task memory, and the system facts the classes ask for.
#include "MdFilterGraphWinApi.h"
#include "unit/OutcomeWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// Calls the entries of g_FilterGraphWinApi directly and compares their answers with what Win32
// promises, so the same expectations hold for both implementations. The first four tests reach the
// table through a const reference and leave it unchanged. The last one replaces an entry and
// relies on a scope object to put it back, since the table is global and a leftover replacement
// would reach later tests. Events, sections, blocks and modules are given back by the test that
// made them.
TEST(FilterSupport, WinApiWideStringsCopyCompareAndMeasure) {
    const FILTER_GRAPH_WIN_API &api = g_FilterGraphWinApi;
    EXPECT_EQ(api.lstrlenW(u"Input"), 5);
    EXPECT_EQ(api.lstrlenW(u""), 0);
    EXPECT_EQ(api.lstrcmpW(u"In", u"In"), 0);
    EXPECT_NE(api.lstrcmpW(u"In", u"Out"), 0);
    EXPECT_NE(api.lstrcmpW(u"In", u"in"), 0);
    const struct {
        int32_t units;
        const char16_t *expected;
    } copies[] = {{8, u"Output"}, {7, u"Output"}, {4, u"Out"}, {1, u""}};
    // The count includes the terminator: 7 units just hold "Output" and its null, 4 keep "Out",
    // and 1 leaves room for the null alone.
    for (const auto &c : copies) {
        // The x fill makes a copy that ends too late differ from the expected string.
        char16_t buffer[8] = {u'x', u'x', u'x', u'x', u'x', u'x', u'x', u'x'};
        api.lstrcpynW(buffer, u"Output", c.units);
        EXPECT_EQ(std::u16string(buffer), std::u16string(c.expected)) << c.units;
    }
}

TEST(FilterSupport, WinApiEventsWaitAndResetByTheirKind) {
    const FILTER_GRAPH_WIN_API &api = g_FilterGraphWinApi;
    // The second argument selects manual reset and the third the initial state: this event resets
    // itself and starts unsignalled, the next one stays set until reset and starts signalled.
    void *automatic = api.CreateEventA(nullptr, 0, 0, nullptr);
    void *manual = api.CreateEventA(nullptr, 1, 1, nullptr);
    ASSERT_NE(automatic, nullptr);
    ASSERT_NE(manual, nullptr);
    void *both[2] = {automatic, manual};
    EXPECT_EQ(api.WaitForSingleObject(automatic, 0), MD_WAIT_TIMEOUT);
    // A zero third argument waits for either handle, and the result adds the index of the one that
    // was ready: only manual, at index 1, is signalled.
    EXPECT_EQ(api.WaitForMultipleObjects(2, both, 0, 0), MD_WAIT_OBJECT_0 + 1);
    EXPECT_EQ(api.WaitForSingleObject(manual, 0), MD_WAIT_OBJECT_0); // stays signalled
    api.ResetEvent(manual);
    EXPECT_EQ(api.WaitForMultipleObjects(2, both, 0, 20), MD_WAIT_TIMEOUT);
    api.SetEvent(automatic);
    EXPECT_EQ(api.WaitForMultipleObjects(2, both, 0, 0), MD_WAIT_OBJECT_0);
    EXPECT_EQ(api.WaitForSingleObject(automatic, 0), MD_WAIT_TIMEOUT); // taken by the wait

    // The order of the two threads doesn't matter: an auto-reset event set before the wait begins
    // stays signalled until a wait takes it.
    std::thread setter([&] { api.SetEvent(automatic); });
    EXPECT_EQ(api.MsgWaitForMultipleObjects(1, &automatic, 0, zvwait::kOutcomeCapMs, MD_QS_SENDMESSAGE), MD_WAIT_OBJECT_0);
    setter.join();
    EXPECT_EQ(api.CloseHandle(automatic), 1);
    EXPECT_EQ(api.CloseHandle(manual), 1);
}

TEST(FilterSupport, WinApiCriticalSectionsAreRecursiveAndExclusive) {
    const FILTER_GRAPH_WIN_API &api = g_FilterGraphWinApi;
    MD_CRITICAL_SECTION section;
    api.InitializeCriticalSection(&section);
    api.EnterCriticalSection(&section);
    api.EnterCriticalSection(&section); // the same thread again
    std::atomic<bool> entered{false};
    std::thread other([&] {
        api.EnterCriticalSection(&section);
        entered = true;
        api.LeaveCriticalSection(&section);
    });
    // Gives the other thread time to reach the section and block there; entered must still be
    // false because this thread holds it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered.load());
    api.LeaveCriticalSection(&section);
    // Two enters need two leaves: the first leave only lowers this thread's hold from two to one.
    EXPECT_FALSE(entered.load());
    api.LeaveCriticalSection(&section);
    // Joined before the section is deleted, as the other thread may still be leaving it.
    other.join();
    EXPECT_TRUE(entered.load());
    api.DeleteCriticalSection(&section);
}

TEST(FilterSupport, WinApiSystemFactsTheClassesAskFor) {
    const FILTER_GRAPH_WIN_API &api = g_FilterGraphWinApi;
    void *block = api.CoTaskMemAlloc(24);
    ASSERT_NE(block, nullptr);
    api.CoTaskMemFree(block);
    api.CoTaskMemFree(nullptr);

    MD_OSVERSIONINFOW version{};
    // The caller states the structure's size before the call; GetVersionExW uses it to tell which
    // layout it was given.
    version.dwOSVersionInfoSize = sizeof version;
    ASSERT_NE(api.GetVersionExW(&version), 0);
    EXPECT_GE(version.dwMajorVersion, 5u);

    char16_t folder[300];
    const uint32_t units = api.GetSystemDirectoryW(folder, 300);
    ASSERT_GT(units, 3u);
    ASSERT_LT(units, 300u);
    EXPECT_EQ(folder[1], u':'); // a full path with its drive
    EXPECT_EQ(api.lstrlenW(folder), static_cast<int32_t>(units));

    void *thread = api.GetCurrentThread();
    const int32_t priority = api.GetThreadPriority(thread);
    // Sets the priority the thread already has, so the write is exercised without changing how
    // later tests run.
    EXPECT_NE(api.SetThreadPriority(thread, priority), 0);
    EXPECT_EQ(api.GetThreadPriority(thread), priority);
    const uint32_t first = api.RegisterWindowMessageA("AMUnblock");
    // Registered messages are numbered from 0xC000 up, and the same string gives the same number
    // again.
    EXPECT_GE(first, 0xC000u);
    EXPECT_EQ(api.RegisterWindowMessageA("AMUnblock"), first);

    EXPECT_EQ(api.LoadLibraryA("NoSuchLibraryOfTheGraph.dll"), nullptr);
    // Read straight after the failed load, before another call can replace the thread's last
    // error.
    EXPECT_EQ(api.GetLastError(), 126u); // the module was not found
    void *automation = api.LoadLibraryA("OleAut32.dll");
    ASSERT_NE(automation, nullptr);
    EXPECT_NE(api.GetProcAddress(automation, "LoadRegTypeLib"), nullptr);
    EXPECT_NE(api.GetProcAddress(automation, "LoadTypeLib"), nullptr);
    EXPECT_EQ(api.GetProcAddress(automation, "NoSuchEntryPoint"), nullptr);
    EXPECT_NE(api.FreeLibrary(automation), 0);
}

TEST(FilterSupport, WinApiOverrideRestoresTheWholeTable) {
    const auto original = g_FilterGraphWinApi.GetTickCount;
    {
        FilterGraphWinApiOverride scope;
        // A lambda without captures converts to the plain function pointer that the table holds.
        g_FilterGraphWinApi.GetTickCount = [] { return 1234u; };
        EXPECT_EQ(g_FilterGraphWinApi.GetTickCount(), 1234u);
        EXPECT_EQ(scope.Saved().GetTickCount, original);
    }
    // Checked after the inner scope has closed, because the override's destructor is what restores
    // the table.
    EXPECT_EQ(g_FilterGraphWinApi.GetTickCount, original);
}
