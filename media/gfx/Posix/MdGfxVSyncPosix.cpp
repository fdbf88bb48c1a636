// The native build's stand-in for the vertical-blank wait's system: a 60 Hz display on a virtual
// clock of microseconds. A wait moves the clock to the next blank and a sleep moves it on, so the
// wait's logic runs as on a display while no time passes.
#include "MdGfxVSync.h"

namespace {

uint64_t s_clock = 0;
int s_object = 0;

constexpr uint64_t kTicksPerSecond = 1000000;
constexpr uint64_t kRefreshRate = 60;

uint64_t Blank(uint64_t k) { return k * kTicksPerSecond / kRefreshRate; }

// The first blank after the clock: blank k starts at k / 60 s, rounded down to a tick.
uint64_t NextBlank(uint64_t now) {
    uint64_t k = now * kRefreshRate / kTicksPerSecond;
    while (Blank(k) <= now) ++k;
    return Blank(k);
}

VSYNC_PLATFORM_FUNCS MakeTable() {
    VSYNC_PLATFORM_FUNCS f = {};
    f.createObject = [](void **object) {
        *object = &s_object;
        return 0;
    };
    f.initialize = [](void *) { return 0; };
    f.setCooperativeLevel = [](void *, void *) { return 0; };
    f.waitForVerticalBlank = [](void *) {
        s_clock = NextBlank(s_clock);
        return 0;
    };
    f.release = [](void *) { return 0u; };
    f.ticks = [] { return s_clock; };
    f.millisecondsToTicks = [](uint64_t ms) { return ms * (kTicksPerSecond / 1000); };
    f.sleep = [](unsigned ms) { s_clock += uint64_t(ms) * (kTicksPerSecond / 1000); };
    return f;
}

} // namespace

const VSYNC_PLATFORM_FUNCS *GetSystemVSyncPlatform() {
    static const VSYNC_PLATFORM_FUNCS table = MakeTable();
    return &table;
}
