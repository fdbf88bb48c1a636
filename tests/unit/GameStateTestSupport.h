// Test support for the game state: the global records of the scene control, the screen state, the
// input and the start-up's screen kept and restored around a test, stand-in input devices that a
// test sets, and a clock whose waits and pump turns are counted.
#pragma once

#include "app/FrameLoop.h"
#include "app/InputPolling.h"
#include "app/StartupState.h"
#include "app/SubsystemSteps.h"
#include "data/GameStateSetup.h"
#include "data/SceneControl.h"
#include "data/ScreenState.h"
#include "data/VariableStore.h"

#include <cstring>
#include <vector>

namespace gamestate {

// Devices a test sets; the poll reads them through InputDevices.
struct FakeDevices {
    int active = 1;
    unsigned char keys[256] = {};
    unsigned padBits = 0;
    PAD_JOYSTICK_STATE raw = {};
    PAD_XINPUT_STATE xinput = {};
    int padCount = 0;
    int mouseButtons = 0;
    int wheel = 0;
    int cursorX = 10, cursorY = 10;
    int cursorSetting = 1;
    std::vector<int> visibilityCalls;
    double deadZone = -1;

    FakeDevices() { ClearPadJoystickState(&raw); }
    void Key(int dik, bool down) { keys[dik] = down ? 1 : 0; }
    void Hat(int hundredths) { raw.rgdwPOV[0] = hundredths < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(hundredths); }
};

inline FakeDevices &Fake() {
    static FakeDevices devices;
    return devices;
}

inline InputDevices FakeInputDevices() {
    InputDevices d;
    d.isWindowActive = [] { return Fake().active; };
    d.readKeys = [](unsigned char keys[256]) {
        std::memcpy(keys, Fake().keys, 256);
        return 0;
    };
    d.padInputWord = [](int) { return Fake().padBits; };
    d.padRawState = [](int, PAD_JOYSTICK_STATE *s) {
        *s = Fake().raw;
        return 0;
    };
    d.padXInputState = [](int, PAD_XINPUT_STATE *s) {
        *s = Fake().xinput;
        return 0;
    };
    d.padCount = [] { return Fake().padCount; };
    d.setPadDeadZone = [](int, double f) { return Fake().deadZone = f, 0; };
    d.mouseButtons = [] { return Fake().mouseButtons; };
    d.mouseWheelTurns = [](int) {
        const int w = Fake().wheel;
        Fake().wheel = 0;
        return w;
    };
    d.cursorPosition = [](int *x, int *y) {
        *x = Fake().cursorX;
        *y = Fake().cursorY;
        return 0;
    };
    d.setCursorVisible = [](int shown) {
        Fake().visibilityCalls.push_back(shown);
        Fake().cursorSetting = shown;
        return 0;
    };
    d.cursorSetting = [] { return Fake().cursorSetting; };
    return d;
}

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
// is saved and restored, the devices are the stand-ins, and the game scene runs (scene mode 1).
class GameStateScope {
public:
    GameStateScope()
        : control_(GetSceneControl()), screen_(GetScreenState()), setup_(GetGameStateSetup()), input_(GetGameInputState()),
          devices_(GetInputDevices()), steps_(g_SubsystemSteps), start_(GetStartupState()),
          services_(GetSceneControlServices()), storeState_(GetVariableStore().systemState) {
        Fake() = FakeDevices();
        GetInputDevices() = FakeInputDevices();
        g_SubsystemSteps = SubsystemSteps();
        GetGameStateSetup() = GameStateSetup();
        GetSceneControlServices() = SceneControlServices();
        GetScreenState() = ScreenState();
        GetSceneControl() = SceneControl();
        GetSceneControl().sceneMode = 1;
        ClearInputState(GetGameInputState());
        GetVariableStore().systemState = &GetScreenState();
        GetStartupState().tickStep = 1;
        previousClock_ = SetFrameClock(&clock);
    }
    ~GameStateScope() {
        SetFrameClock(previousClock_);
        GetSceneControl() = control_;
        GetScreenState() = screen_;
        GetGameStateSetup() = setup_;
        GetGameInputState() = input_;
        GetInputDevices() = devices_;
        g_SubsystemSteps = steps_;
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
    InputState input_;
    InputDevices devices_;
    SubsystemSteps steps_;
    StartupState start_;
    SceneControlServices services_;
    ScreenState *storeState_;
    FrameClock *previousClock_ = nullptr;
};

}  // namespace gamestate
