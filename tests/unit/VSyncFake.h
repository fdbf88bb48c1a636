// A display for the vertical-blank wait in the tests: its blanks begin at chosen intervals (in
// microsecond ticks) on a clock that only its sleeps and blocking waits move, and it counts what
// it was asked. Installed with SetVSyncPlatform(&table) after Current() names it; the back ends'
// tests install one so that their starts make a vertical-blank object on every platform.
#pragma once

#include "MdGfxVSync.h"

#include <cstdint>
#include <vector>

namespace vsynctest {

// A display whose blanks begin at the given intervals (in microsecond ticks, repeated), on a clock
// that only sleeps and blocking waits move.
struct FakeDisplay {
    std::vector<uint64_t> intervals = {16667};
    uint64_t clock = 1000000;
    uint64_t nextBlank = 1000000;
    size_t nextInterval = 0;
    int createResult = 0, initializeResult = 0;
    int objects = 0, blockingWaits = 0, sleeps = 0, zeroSleeps = 0, cooperativeLevels = 0;
    std::vector<uint64_t> waitReturns;
    void *cooperativeWindow = &nextBlank; // the last cooperative level's window; not null before one
    int object = 0;

    static FakeDisplay *&Current() {
        static FakeDisplay *current = nullptr;
        return current;
    }
    // Moves the blank schedule past the clock.
    void Advance() {
        while (nextBlank <= clock) {
            nextBlank += intervals[nextInterval % intervals.size()];
            ++nextInterval;
        }
    }
    static VSYNC_PLATFORM_FUNCS Table() {
        VSYNC_PLATFORM_FUNCS f = {};
        f.createObject = [](void **out) {
            FakeDisplay &d = *Current();
            *out = d.createResult < 0 ? nullptr : &d.object;
            if (*out) ++d.objects;
            return d.createResult;
        };
        f.initialize = [](void *) { return Current()->initializeResult; };
        f.setCooperativeLevel = [](void *, void *window) {
            Current()->cooperativeWindow = window;
            return ++Current()->cooperativeLevels, 0;
        };
        f.waitForVerticalBlank = [](void *) {
            FakeDisplay &d = *Current();
            d.Advance();
            d.clock = d.nextBlank;
            d.Advance();
            ++d.blockingWaits;
            d.waitReturns.push_back(d.clock);
            return 0;
        };
        f.release = [](void *) { return uint32_t(--Current()->objects); };
        f.ticks = [] { return Current()->clock; };
        f.millisecondsToTicks = [](uint64_t ms) { return ms * 1000; };
        f.sleep = [](unsigned ms) {
            FakeDisplay &d = *Current();
            ++d.sleeps;
            if (ms == 0) ++d.zeroSleeps;
            d.clock += uint64_t(ms) * 1000;
        };
        return f;
    }
};

} // namespace vsynctest
