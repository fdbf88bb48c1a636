// The game scene's frame loop: pacing to the game's frame rate, frame skip by a speed factor,
// skipping the drawing of late frames (never two in a row), the flip of the previous frame at the
// start of the next turn and the measured frame rate with the play clock.
//
// Everything here runs on a FrameClock: the media layer's clocks, timed wait and message pump in
// the program, a test's own clock in the tests.
#pragma once

#include <cstdint>

// ---- Clock -------------------------------------------------------------------------------------

class FrameClock {
public:
    virtual ~FrameClock() = default;
    // The millisecond clock (GetMillisecondCount).
    virtual int Milliseconds() = 0;
    // The microsecond clock (GetSystemMicroseconds).
    virtual uint64_t Microseconds() = 0;
    // A timed wait that keeps the window's messages flowing (WaitMilliseconds).
    virtual void Wait(int milliseconds) = 0;
    // One turn of the message pump: 0 while the program goes on, -1 once it is to end.
    virtual int Pump() = 0;
    // Waits until the microsecond clock reaches `microseconds`, keeping the window's messages
    // flowing; false at once when the pump reports the end. This form pumps and reads the clock
    // until then; the media layer's sleeps through most of the wait (WaitUntilSystemMicroseconds).
    virtual bool WaitUntil(uint64_t microseconds) {
        for (;;) {
            if (Pump() != 0) return false;
            if (Microseconds() >= microseconds) return true;
        }
    }
};

// The clock in use; a steady clock with sleeps and no messages until one is installed.
FrameClock &GetFrameClock();
// Installs a clock (null: the built-in one) and returns the previous one.
FrameClock *SetFrameClock(FrameClock *clock);

// ---- Frame timing of the game scene --------------------------------------------------------------

// round(S × 16.6) and round(S × 16.6 × 3) for the tick step S, rounding by x + 0.5 truncated.
int BaseFrameBudget(int tickStep);
int ThreeFrameBudget(int tickStep);

// Precise pacing holds frames 16,650 µs apart once the measured rate reaches 54.
constexpr int kPrecisePacingRate = 54;
constexpr uint64_t kPreciseFrameMicroseconds = 16650;

// The timing fields of the game scene.
struct FrameTiming {
    bool drawFlag = false;       // this frame is to be drawn (read by the frame)
    float drawAccumulator = 0;   // gains the speed factor each frame; the frame clears it when it draws
    int frameStart = 0;          // ms, start of the current frame
    int frameBudget = 17;        // T: the base budget, or a replay's fast-forward budget
    int baseBudget = 17;
    int threeFrameBudget = 50;
    int lastDurations[3] = {17, 17, 17};  // newest first
    uint64_t frameStartMicros = 0;
    bool drawnFlag = false;      // the frame that just ended was drawn (set by the frame)
    int lateFrames = 0;          // late frames in a row on the coarse path
    int lag = 0;                 // ms the coarse path is behind
};

// Process-wide frame-rate state.
struct FrameRateState {
    int pendingWait = 0;         // ms of extra waiting asked for by event commands
    int measuredRate = 0;        // M: frames of the last two completed half-second windows
    int halfSecondCounts[2] = {0, 0};
    int ringSlot = 0;
    int frameCounter = 0;        // frames of the current half-second window
    bool started = false;
    int windowStart = 0;         // ms
    int secondMark = 0;          // ms
    int playSeconds = 0;         // whole seconds of play since the process started
    int millisecondsIntoSecond = 0;
    int frameSkipLevel = 0;      // 0..2 (its speed factor is the screen state's)
    int64_t updateTimes[5] = {0, 0, 0, 0, 0};  // µs, newest first
};

FrameRateState &GetFrameRateState();

// Adds to the pending wait (the wait command); the result is never below 0.
void AddPendingFrameWait(int milliseconds);

// Clamps the level to 0..2, stores it with its speed factor (1.0, 0.5 or 0.25) in the screen
// state and keeps it as the frame-skip level and as FrameSkip of "Game.ini".
void SetFrameSkipLevel(int level);
float GetFrameSpeedFactor();

// Counts a frame (when countFrame is true), rolls the half-second windows and the play seconds,
// and updates the measured rate.
void UpdateFrameTiming(bool countFrame);

// The entry of the loop: clears the accumulator, takes the frame start and sets the budgets.
void BeginFrameTiming(FrameTiming &timing, int tickStep);

// Steps 2 to 4 of a turn: the draw flag, the speed factor, the pacing wait and the new frame
// start. False when the message pump reported the end while the pacing waited.
bool PaceFrame(FrameTiming &timing);
