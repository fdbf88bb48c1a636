// Frame pacing, frame skip and the measured frame rate (see FrameLoop.h).
#include "app/FrameLoop.h"

#include "app/GameIni.h"
#include "data/GameStateSetup.h"
#include "data/ScreenState.h"

#include <chrono>
#include <thread>

namespace {

// Both readings come from one steady clock, so a change of the system time moves no frame. There
// is no pump to ask and WaitUntil ends in true, so with this clock PaceFrame never returns false.
class SteadyFrameClock final : public FrameClock {
public:
    int Milliseconds() override {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count() & 0x7FFFFFFF);
    }
    uint64_t Microseconds() override {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
    }
    void Wait(int milliseconds) override {
        if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
    int Pump() override { return 0; }
    bool WaitUntil(uint64_t microseconds) override {
        const uint64_t now = Microseconds();
        if (now < microseconds) std::this_thread::sleep_for(std::chrono::microseconds(microseconds - now));
        return true;
    }
};

SteadyFrameClock g_steadyClock;
FrameClock *g_clock = &g_steadyClock;

void ShiftDurations(FrameTiming &t, int newest) {
    t.lastDurations[2] = t.lastDurations[1];
    t.lastDurations[1] = t.lastDurations[0];
    t.lastDurations[0] = newest;
}

// Precise pacing: the next frame starts more than 16,650 µs after this one started, and not before
// (pending wait - this frame's duration + 16) ms have passed. One wait to the later of the two,
// which pumps and sleeps through most of it and spins only its last part.
bool PacePrecisely(FrameTiming &t, FrameRateState &rate, FrameClock &clock) {
    const int duration = clock.Milliseconds() - t.frameStart;
    ShiftDurations(t, duration);
    uint64_t until = t.frameStartMicros + kPreciseFrameMicroseconds + 1;
    // With a duration of 5 and nothing pending this is 11 ms, which ends 16 ms after the frame
    // start, so the 16,651 µs limit decides. With 100 pending it is 111 ms, and the command's wait
    // decides.
    const int wait = rate.pendingWait - duration + 16;
    if (wait > 0) {
        const uint64_t waited = clock.Microseconds() + static_cast<uint64_t>(wait) * 1000;
        if (waited > until) until = waited;
    }
    if (!clock.WaitUntil(until)) return false;
    rate.pendingWait = 0;
    // PaceFrame cleared the flag before, so it only needs setting. At a speed factor of 0.5 the
    // accumulator reaches 1.0 on every second frame.
    if (t.drawAccumulator >= 1.0f) t.drawFlag = true;
    return true;
}

// Coarse pacing: keep three frames to the three-frame budget; a late frame is not drawn, but two
// frames in a row never go undrawn.
void PaceCoarsely(FrameTiming &t, FrameRateState &rate, FrameClock &clock) {
    const int now = clock.Milliseconds();
    const int overrun = now - t.frameBudget - t.frameStart;
    // After a drawn frame only lateness is added: a budget of 17 and a duration of 20 add 3, while
    // a frame that was early does not pay off older lag.
    if (t.drawnFlag)
        t.lag += overrun < 0 ? 0 : overrun;
    else
        t.lag = overrun;  // an undrawn frame does not carry its lateness on
    ShiftDurations(t, now - t.frameStart);

    if (t.lag <= 0) {
        if (t.drawnFlag) {
            // With a budget of 50 and durations of 10, 17 and 17 the wait is 6 ms. It is then
            // added to the newest duration, so the next turn counts the whole frame and not just
            // its work.
            int w = t.threeFrameBudget - t.lastDurations[0] - t.lastDurations[1] - t.lastDurations[2];
            if (w < 0) w = 0;
            if (w > 0) clock.Wait(w);
            t.lastDurations[0] += w;
            // The catch-up wait counts towards a command's wait; it never runs the pending wait
            // below 0, which would swallow the waits of later commands.
            rate.pendingWait = rate.pendingWait > w ? rate.pendingWait - w : 0;
        }
        t.drawFlag = t.drawAccumulator >= 1.0f;
        t.lateFrames = 0;
        // What is left of the pending wait is not added to the durations, so the next turns do not
        // shorten their own catch-up waits for it.
        if (rate.pendingWait >= 1) {
            clock.Wait(rate.pendingWait);
            rate.pendingWait = 0;
        }
        return;
    }

    ++t.lateFrames;
    t.drawFlag = false;
    // The first late frame is dropped. The second in a row is drawn if the accumulator allows it,
    // and its lag is forgiven so that lateness does not pile up.
    if (t.lateFrames > 1) {
        t.drawFlag = t.drawAccumulator >= 1.0f;
        t.lag = 0;
        t.lateFrames = 0;
    }
    if (rate.pendingWait >= 1) {
        // Time already lost counts as waited: a pending 30 with a lag of 10 waits 20 ms, while a
        // pending 4 only lowers that lag to 6.
        if (rate.pendingWait >= t.lag) {
            rate.pendingWait -= t.lag;
            t.lag = 0;
            if (rate.pendingWait > 0) clock.Wait(rate.pendingWait);
            rate.pendingWait = 0;
        } else {
            t.lag -= rate.pendingWait;
            rate.pendingWait = 0;
        }
    }
}

}  // namespace

FrameClock &GetFrameClock() { return *g_clock; }

FrameClock *SetFrameClock(FrameClock *clock) {
    FrameClock *previous = g_clock;
    g_clock = clock ? clock : &g_steadyClock;
    return previous;
}

// For a tick step of 1 the budgets are 17 and 50, not 17 and 51: the second is rounded on its own,
// so the rounding error is not tripled.
int BaseFrameBudget(int tickStep) { return static_cast<int>(tickStep * 16.6 + 0.5); }
int ThreeFrameBudget(int tickStep) { return static_cast<int>(tickStep * 16.6 * 3 + 0.5); }

FrameRateState &GetFrameRateState() {
    static FrameRateState state;
    return state;
}

void AddPendingFrameWait(int milliseconds) {
    FrameRateState &rate = GetFrameRateState();
    const long long sum = static_cast<long long>(rate.pendingWait) + milliseconds;
    rate.pendingWait = sum < 0 ? 0 : sum > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(sum);
}

void SetFrameSkipLevel(int level) {
    ScreenState &screen = GetScreenState();
    screen.ApplyFrameSkipLevel(level);
    // The copies take the level back from the screen state, after its clamping, so an out-of-range
    // argument reaches none of them.
    GetFrameRateState().frameSkipLevel = screen.frameSkipLevel;
    GetGameStateSetup().frameSkipLevel = screen.frameSkipLevel;
    GetGameIniSettings().frameSkip = screen.frameSkipLevel;
}

float GetFrameSpeedFactor() { return GetScreenState().GetFrameSpeedFactor(); }

void UpdateFrameTiming(bool countFrame) {
    FrameRateState &rate = GetFrameRateState();
    const int now = GetFrameClock().Milliseconds();
    if (!rate.started) {
        rate.started = true;
        rate.windowStart = now;
        rate.secondMark = now;
    }
    if (countFrame) {
        ++rate.frameCounter;
        // The two slots take turns, so each finished window replaces the older one. At 30 frames a
        // window the rate reads 30 after the first and 60 after the second, and only then does
        // PaceFrame pace precisely.
        if (now - rate.windowStart >= 500) {
            rate.halfSecondCounts[rate.ringSlot] = rate.frameCounter;
            rate.ringSlot ^= 1;
            rate.frameCounter = 0;
            rate.windowStart = now;
        }
    }
    const int sinceMark = now - rate.secondMark;
    if (sinceMark >= 1000) {
        const int seconds = sinceMark / 1000;
        rate.playSeconds += seconds;
        // The mark moves by whole seconds, not to the present reading, so the rest is kept: 2,300
        // ms add 2 seconds and leave 300 ms for the next.
        rate.secondMark += seconds * 1000;
    }
    rate.millisecondsIntoSecond = now - rate.secondMark;
    rate.measuredRate = rate.halfSecondCounts[0] + rate.halfSecondCounts[1];
}

void BeginFrameTiming(FrameTiming &t, int tickStep) {
    FrameClock &clock = GetFrameClock();
    t.drawAccumulator = 0;
    t.frameStart = clock.Milliseconds();
    t.frameStartMicros = clock.Microseconds();
    t.baseBudget = BaseFrameBudget(tickStep);
    t.threeFrameBudget = ThreeFrameBudget(tickStep);
    t.frameBudget = t.baseBudget;
    for (int &d : t.lastDurations) d = t.frameBudget;
    t.lateFrames = 0;
    t.lag = 0;
}

bool PaceFrame(FrameTiming &t) {
    FrameClock &clock = GetFrameClock();
    FrameRateState &rate = GetFrameRateState();
    t.drawFlag = false;
    t.drawAccumulator += GetFrameSpeedFactor();
    if (rate.measuredRate >= kPrecisePacingRate) {
        if (!PacePrecisely(t, rate, clock)) return false;
    } else {
        PaceCoarsely(t, rate, clock);
    }
    // Read after the wait, so the wait belongs to the frame that ended.
    t.frameStart = clock.Milliseconds();
    t.frameStartMicros = clock.Microseconds();
    return true;
}
