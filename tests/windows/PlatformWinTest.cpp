// The Win32 half of the platform interface, checked against Win32 itself.
#include "MdPlatform.h"

#include <gtest/gtest.h>
#include <windows.h>

TEST(PlatformWin, PagesComeFromVirtualAlloc) {
    void *p = PlatAllocPages(100000);
    ASSERT_NE(p, nullptr);
    MEMORY_BASIC_INFORMATION mbi;
    // VirtualQuery returns the number of bytes it wrote, 0 on failure, so the asserts keep an
    // unfilled mbi from being read.
    ASSERT_NE(VirtualQuery(p, &mbi, sizeof mbi), 0u);
    EXPECT_EQ(mbi.State, static_cast<DWORD>(MEM_COMMIT));
    EXPECT_EQ(mbi.Protect, static_cast<DWORD>(PAGE_READWRITE));
    PlatFreePages(p, 100000);
}

TEST(PlatformWin, ThreadIdAndCountersAreWin32s) {
    EXPECT_EQ(PlatCurrentThreadId(), GetCurrentThreadId());
    LARGE_INTEGER f;
    // The frequency is fixed at boot, so two separate reads must be equal; the counter itself
    // could advance between them.
    QueryPerformanceFrequency(&f);
    EXPECT_EQ(PlatPerformanceFrequency(), static_cast<uint64_t>(f.QuadPart));
}
