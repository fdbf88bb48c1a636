// Test support for the game state: the global records of the scene control, the screen state and
// the start-up's screen kept and restored around a test, and a clock whose waits and pump turns
// are counted.
#pragma once

#include "app/FrameLoop.h"
#include "app/StartupState.h"
#include "data/GameStateSetup.h"
#include "data/SceneControl.h"
#include "data/ScreenState.h"
#include "data/VariableStore.h"

namespace gamestate {

// A clock that counts its waits and pump turns; the pump reports the end from a chosen turn on.
class CountingClock final : public FrameClock {
public:
    int64_t nowUs = 1000000;
    int waits = 0;
    int waitedMs = 0;
    int pumps = 0;
    int endAtPump = -1;
    int Milliseconds() override { return static_cast<int>(nowUs / 1000); }
    uint64_t Microseconds() override { return static_cast<uint64_t>(nowUs); }
    void Wait(int ms) override {
        ++waits;
        waitedMs += ms;
        nowUs += int64_t(ms) * 1000;
    }
    int Pump() override {
        ++pumps;
        return endAtPump >= 0 && pumps >= endAtPump ? -1 : 0;
    }
};

// Keeps the global game state of one test apart from the others: every record a test may change
// is saved and restored, and the game scene runs (scene mode 1).
class GameStateScope {
public:
    GameStateScope()
        : control_(GetSceneControl()), screen_(GetScreenState()), setup_(GetGameStateSetup()), start_(GetStartupState()),
          services_(GetSceneControlServices()), storeState_(GetVariableStore().systemState) {
        GetGameStateSetup() = GameStateSetup();
        GetSceneControlServices() = SceneControlServices();
        GetScreenState() = ScreenState();
        GetSceneControl() = SceneControl();
        GetSceneControl().sceneMode = 1;
        GetVariableStore().systemState = &GetScreenState();
        GetStartupState().tickStep = 1;
        previousClock_ = SetFrameClock(&clock);
    }
    ~GameStateScope() {
        SetFrameClock(previousClock_);
        GetSceneControl() = control_;
        GetScreenState() = screen_;
        GetGameStateSetup() = setup_;
        GetStartupState() = start_;
        GetSceneControlServices() = services_;
        GetVariableStore().systemState = storeState_;
    }
    GameStateScope(const GameStateScope &) = delete;
    GameStateScope &operator=(const GameStateScope &) = delete;

    CountingClock clock;

private:
    SceneControl control_;
    ScreenState screen_;
    GameStateSetup setup_;
    StartupState start_;
    SceneControlServices services_;
    ScreenState *storeState_;
    FrameClock *previousClock_ = nullptr;
};

}  // namespace gamestate
