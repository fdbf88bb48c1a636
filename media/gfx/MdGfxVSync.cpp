// The vertical-blank wait over its platform table (MdGfxVSync.h).
#include "MdGfxVSync.h"

#include "MdLog.h"

namespace {

const VSYNC_PLATFORM_FUNCS *s_installed = nullptr;

void *s_object = nullptr;
uint64_t s_period = VSYNC_NOT_CALIBRATED;
// The counter right after the last blocking wait of WaitForVerticalBlank_Win; lives for the process.
uint64_t s_lastBlank = 0;

const VSYNC_PLATFORM_FUNCS &P() { return VSyncPlatform(); }

constexpr int kCalibrationTries = 60;
constexpr uint64_t kSteadyRun = 10;

} // namespace

const VSYNC_PLATFORM_FUNCS &VSyncPlatform() { return s_installed ? *s_installed : *GetSystemVSyncPlatform(); }

void SetVSyncPlatform(const VSYNC_PLATFORM_FUNCS *funcs) { s_installed = funcs; }

int CreateVSyncDirectDraw_Win() {
    ReleaseVSyncDirectDraw_Win();
    WriteLogUtf16(u"DirectDraw オブジェクトの取得を行います....  ");
    void *object = nullptr;
    if (P().createObject(&object) < 0 || !object) {
        WriteLogUtf16WithErrorCode(0x01020001, u"オブジェクトの取得に失敗しました\n");
        return -1;
    }
    WriteLogUtf16(u"成功\n");
    WriteLogUtf16(u"引き続き初期化処理... ");
    if (P().initialize(object) < 0) {
        WriteLogUtf16WithErrorCode(0x01020002, u"DirectDrawオブジェクトの初期化に失敗しました\n");
        P().release(object);
        return -1;
    }
    WriteLogUtf16(u"初期化に成功しました\n");
    // Bound to no window, which the normal level allows: the object only waits. Bound to the main
    // window, it gave the window an OpenGL pixel format of its own under Wine, and the Direct3D 9
    // device then switched the window to its own format and back at each use, making a new drawable
    // every time, so that a frame took seconds. The cooperative level's result changes nothing.
    P().setCooperativeLevel(object, nullptr);
    s_object = object;
    return 0;
}

int ReleaseVSyncDirectDraw_Win() {
    if (s_object) P().release(s_object);
    s_object = nullptr;
    return 0;
}

void CalibrateVSyncPeriod_Win() {
    s_period = VSYNC_NOT_CALIBRATED;
    if (s_object) {
        const VSYNC_PLATFORM_FUNCS &p = P();
        const uint64_t tolerance = p.millisecondsToTicks(1);
        p.waitForVerticalBlank(s_object);
        uint64_t previousTime = p.ticks();
        uint64_t previousInterval = 0, sum = 0, run = 0;
        // The first interval is compared with 0: it starts a run only above 1,000 Hz.
        for (int tries = 0; tries < kCalibrationTries && run < kSteadyRun; ++tries) {
            p.waitForVerticalBlank(s_object);
            const uint64_t time = p.ticks();
            const uint64_t interval = time - previousTime;
            const uint64_t difference = interval > previousInterval ? interval - previousInterval
                                                                    : previousInterval - interval;
            if (difference < tolerance) {
                sum += interval;
                ++run;
            } else {
                sum = 0;
                run = 0;
            }
            previousInterval = interval;
            previousTime = time;
            if (run == kSteadyRun) s_period = sum / run;
            p.sleep(5);
        }
    }
    WaitForVerticalBlank_Win();
}

void WaitForVerticalBlank_Win() {
    if (!s_object) return;
    const VSYNC_PLATFORM_FUNCS &p = P();
    // Sleeps until the expected blank is near: 4 ms after the last one without a period, else 3 ms
    // before the next one; a caller back within the same frame never catches the blank just past.
    // A period of 3 ms or less (above 333 Hz) leaves no sleep rather than one of 2^64 ticks.
    const uint64_t threeMs = p.millisecondsToTicks(3);
    const uint64_t lead = s_period == VSYNC_NOT_CALIBRATED ? p.millisecondsToTicks(4)
                          : s_period > threeMs            ? s_period - threeMs
                                                          : 0;
    if (p.ticks() - s_lastBlank >= lead) {
        p.waitForVerticalBlank(s_object);
        s_lastBlank = p.ticks();
        p.sleep(0);
        return;
    }
    p.sleep(0);
    while (p.ticks() - s_lastBlank < lead) p.sleep(1);
    p.waitForVerticalBlank(s_object);
    s_lastBlank = p.ticks();
}

void *GetVSyncDirectDrawObject() { return s_object; }

uint64_t GetVSyncPeriodTicks() { return s_period; }
