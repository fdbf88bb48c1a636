// The input poll and the error reporter under Win32, with the media layer and its graphics
// started as the program starts them: keys sent with SendInput reach PollInput; a report's panel
// shows in the window and a Confirm sent with SendInput closes it; a window closed while a report
// waits ends the frame loop in order; a log another program holds loses the line, not the log.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/ErrorReporter.h"
#include "app/GameScene.h"
#include "app/InputPolling.h"
#include "app/MediaFrameClock.h"
#include "app/SubsystemSteps.h"
#include "data/SceneControl.h"
#include "unit/GameStateTestSupport.h"
#include "unit/TempFolder.h"
#include "unit/OutcomeWait.h"
#include "windows/SentKeys.h"

#include "MdChar.h"
#include "MdGfx.h"
#include "MdGfxServices.h"
#include "MdInput.h"
#include "MdSystem.h"
#include "MdWindow.h"
#include "Windows/MdWindowWin.h"

int SetHardwareRenderingWanted(int flag);

namespace {

// The colour of a window pixel read back through GDI, as 0x00RRGGBB.
uint32_t WindowPixel(HWND window, int x, int y) {
    HDC dc = GetDC(window);
    const COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(window, dc);
    return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}

// The media layer with the graphics front end in software at 640 x 480, the real input devices,
// the game scene running, and a fresh current folder for the error log.
class GameStateWin : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::current_path(folder.Path());
        SetCharCodeFormat(CHAR_CODE_FORMAT_UTF8);
        SetDirectInputWanted(0);
        InstallGraphicsServices();
        ASSERT_EQ(SetScreenMode(640, 480, 32, 0), 0);
        ASSERT_EQ(SetHardwareRenderingWanted(0), 0);
        SetWaitVSync(0);
        ASSERT_EQ(StartMediaLibrary(), 0);
        window = static_cast<HWND>(QueryMainWindowHandle());
        ASSERT_TRUE(window);
        SetForegroundWindow(window);
        SetFocus(window);
        // Keys go to the window in front: a key sent before can reach another.
        ASSERT_TRUE(PumpUntil([this] { return GetForegroundWindow() == window && IsMainWindowActive(); }));
        GetInputDevices() = MediaLayerInputDevices();
        SetFrameClock(&MediaLayerFrameClock());
        GetGameStateSetup() = GameStateSetup{32, 1, 640, 480, 0, false};
        SelectDrawTarget(-2);  // the back screen
        DrawBoxShape(0, 0, 640, 480, PackScreenColor(0, 0, 0), 1);
    }
    void TearDown() override {
        for (WORD vk : {WORD(VK_RETURN), WORD(VK_LEFT)}) SendKey(vk, true);
        PumpWindowMessages();
        EndMediaLibrary();
    }

    // Pumps the window's messages until the condition holds (true) or the wait's cap (false).
    template <class Condition> static bool PumpUntil(Condition condition) {
        return zvwait::AwaitOutcome(
            [&] {
                if (condition()) return true;
                PumpWindowMessages();
                return false;
            },
            zvwait::kOutcomeCapMs, 2);
    }

    TempFolder folder;
    gamestate::GameStateScope scope;  // restores the clock and the devices after the test
    HWND window = nullptr;
};

// Posts WM_CLOSE to the window when the test has not finished within the wait's cap, so a lost key
// cannot hang it.
class Watchdog {
public:
    explicit Watchdog(HWND window)
        : thread_([this, window] {
              if (!zvwait::AwaitOutcome([this] { return done_.load(); }, zvwait::kOutcomeCapMs, 10))
                  PostMessageW(window, WM_CLOSE, 0, 0);
          }) {}
    ~Watchdog() {
        done_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

TEST_F(GameStateWin, SentKeysReachPollInput) {
    InputState &input = GetGameInputState();
    ASSERT_EQ(input.buttons[0], 0);
    SendKey(VK_RETURN, false);
    SendKey(VK_LEFT, false);
    bool pressedSeen = false;
    EXPECT_TRUE(PumpUntil([&] {
        PollInput(input);
        pressedSeen = pressedSeen || input.buttonsPressed[0];
        return input.buttons[0] && input.directions[kDirLeft];
    }));
    EXPECT_TRUE(pressedSeen);
    EXPECT_EQ(input.keys[0x1C], 1);
    EXPECT_EQ(input.code8, 4);
    SendKey(VK_RETURN, true);
    SendKey(VK_LEFT, true);
    EXPECT_TRUE(PumpUntil([&] {
        PollInput(input);
        return !input.buttons[0] && !input.directions[kDirLeft];
    }));
}

TEST_F(GameStateWin, AReportsPanelShowsAndASentConfirmClosesIt) {
    static HWND shownIn = nullptr;
    static uint32_t panel = 0, above = 0, below = 0;
    shownIn = window;
    // The moment after the panel was presented: read the window back, then press Confirm.
    g_SubsystemSteps.refreshDebugWindow = [] {
        panel = WindowPixel(shownIn, 320, 240);
        above = WindowPixel(shownIn, 320, 150);
        below = WindowPixel(shownIn, 320, 300);
        SendKey(VK_RETURN, false);
    };
    PollInput(GetGameInputState());
    Watchdog watchdog(window);
    ReportError(true, "ERROR: a test report", "line two", "line three");
    EXPECT_EQ(GetSceneControl().sceneMode, 1) << "the report ended by the watchdog, not by Confirm";
    // The box (0, 50, 0) at alpha 240 over black; the text comes with the fonts.
    EXPECT_EQ(panel & 0xFF00FFu, 0u);
    EXPECT_GE((panel >> 8) & 0xFF, 45u);
    EXPECT_LE((panel >> 8) & 0xFF, 48u);
    EXPECT_EQ(above, 0u);
    EXPECT_EQ(below, 0u);
    EXPECT_EQ(folder.Read("Game_ErrorLog.txt"),
              "ERROR: a test report\r\r\nline two\r\r\nline three\r\r\n--------------------\r\r\n");
    EXPECT_EQ(GetSceneControl().lastErrorText, "ERROR: a test report\nline two\nline three");
}

TEST_F(GameStateWin, AWindowClosedWhileAReportWaitsEndsTheFrameLoopInOrder) {
    static HWND closing = nullptr;
    static int frames = 0;
    closing = window;
    frames = 0;
    // The report comes from the frame's last update before its stop test, as an interpreter's would.
    g_SubsystemSteps.runCommonEventRunners = []() {
        if (++frames == 3) ReportError(true, "reported in frame 3", "", "");
    };
    g_SubsystemSteps.refreshDebugWindow = [] { PostMessageW(closing, WM_CLOSE, 0, 0); };
    GameScene scene;
    ConstructScene(scene);
    Watchdog watchdog(window);
    RunGameSceneLoop(scene);
    DestroyScene(scene);
    EXPECT_EQ(frames, 3);
    EXPECT_EQ(GetSceneControl().sceneMode, -1);
    EXPECT_EQ(GetSceneControl().commandsThisFrame, 5000000);
    EXPECT_EQ(PumpWindowMessages(), -1);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(EndMediaLibrary(), 0);
    EXPECT_EQ(folder.Read("Game_ErrorLog.txt"), "reported in frame 3\r\r\n\r\r\n\r\r\n--------------------\r\r\n");
}

TEST_F(GameStateWin, ALogAnotherProgramHoldsLosesTheLineButKeepsItsContent) {
    folder.Write("Game_ErrorLog.txt", "earlier\r\r\n");
    HANDLE held = CreateFileW(L"Game_ErrorLog.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(AppendErrorLog("lost"));
    CloseHandle(held);
    EXPECT_EQ(folder.Read("Game_ErrorLog.txt"), "earlier\r\r\n");
    EXPECT_TRUE(AppendErrorLog("later"));
    EXPECT_EQ(folder.Read("Game_ErrorLog.txt"), "earlier\r\r\nlater\r\r\n");
}

}  // namespace
