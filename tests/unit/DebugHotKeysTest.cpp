// The function keys over stand-in devices and an injected desktop: F4's steps through the window
// scales, the permission bytes and "Game.ini" keys that forbid keys, F5, F8 and F12, and the
// screenshot (the PNG equals the draw target; a failed save; a held screenshot key with F12 never
// starts a second one).
#include "unit/GameFolderGfxTest.h"
#include "unit/GameStateTestSupport.h"

#include "app/DebugHotKeys.h"
#include "app/GameIni.h"
#include "app/GameVariableHost.h"
#include "data/GameSettings.h"
#include "data/SystemValues.h"

#include "MdGfx.h"
#include "MdWindow.h"

#include <png.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using gamestate::Fake;

enum : int { kDikF4 = 0x3E, kDikF5 = 0x3F, kDikF8 = 0x42, kDikF11 = 0x57, kDikF12 = 0x58, kDikPause = 0xC5 };

struct Desktop {
    int width = 1920, height = 1050;
    std::vector<bool> maximiseCalls;
};
Desktop &TheDesktop() {
    static Desktop d;
    return d;
}

class DebugHotKeys : public GameFolderGfxTest {
protected:
    void SetUp() override {
        GameFolderGfxTest::SetUp();
        scope_ = std::make_unique<gamestate::GameStateScope>();
        savedIni_ = GetGameIniSettings();
        savedSettings_ = GetGameSettings();
        savedOps_ = GetHotKeyWindowOps();
        savedCurrent_ = fs::current_path();
        fs::current_path(folder.Path());
        TheDesktop() = Desktop();
        MainWindowMaximised() = false;
        HotKeyWindowOps &ops = GetHotKeyWindowOps();
        ops = HotKeyWindowOps();
        ops.maximiseMainWindow = [](bool maximise) {
            TheDesktop().maximiseCalls.push_back(maximise);
            MainWindowMaximised() = maximise;
        };
        ops.fullScreenClientSize = [](int *w, int *h) {
            *w = TheDesktop().width;
            *h = TheDesktop().height;
        };
        ops.localTime = [](int fields[6]) {
            const int t[6] = {2026, 3, 4, 5, 6, 7};
            for (int i = 0; i < 6; ++i) fields[i] = t[i];
        };
        for (size_t b = 22; b <= 27; ++b) GetGameSettings().bytes.at(b) = 1;
        GetGameIniSettings() = GameIniSettings();
        SetWindowScale(1.0, 1.0);
    }
    void TearDown() override {
        fs::current_path(savedCurrent_);
        GetHotKeyWindowOps() = savedOps_;
        GetGameSettings() = savedSettings_;
        GetGameIniSettings() = savedIni_;
        MainWindowMaximised() = false;
        SetWindowScale(1.0, 1.0);
        scope_.reset();
        GameFolderGfxTest::TearDown();
    }
    // One press and release of a key, the hot keys served after the press.
    static void Press(int dik) {
        Fake().Key(dik, true);
        PollInput(GetGameInputState());
        RunDebugHotKeys();
        Fake().Key(dik, false);
        PollInput(GetGameInputState());
    }
    static double Scale() {
        double x = 0, y = 0;
        GetWindowScale(&x, &y);
        return x;
    }
    static const char *kShotName;
    // The screenshot's file in the game folder, the data folder below the program's (the current
    // folder), which a packed game has not made yet.
    static std::string ShotInGameFolder() {
        SetGameFolderText((fs::current_path() / "Data").generic_u8string() + "/");
        return "Data/" + std::string(kShotName);
    }
    std::unique_ptr<gamestate::GameStateScope> scope_;

private:
    GameIniSettings savedIni_;
    GameSettings savedSettings_;
    HotKeyWindowOps savedOps_;
    fs::path savedCurrent_;
};
const char *DebugHotKeys::kShotName = "ScreenShot_2026_0304_05_06_07.png";

TEST(DebugHotKeysScale, StepsThroughTheScalesThatFitThenMaximises) {
    struct Row {
        double scale;
        bool maximised;
        int width, height, desktopWidth, desktopHeight, next;
    } rows[] = {
        {1.0, false, 640, 480, 1920, 1050, 2},
        {2.0, false, 640, 480, 1920, 1050, 0},    // 3.01 x 480 exceeds 1,050
        {2.999, false, 640, 480, 1920, 1050, 0},  // truncated after adding 0.01: 3
        {1.0, true, 640, 480, 1920, 1050, 1},
        {1.0, false, 640, 480, 1287, 965, 2},     // 2.01 x 640 = 1,286.4 and 2.01 x 480 = 964.8 fit
        {1.0, false, 640, 480, 1286, 964, 0},
        {0.995, false, 800, 600, 0, 0, 0},        // no desktop size known
    };
    for (const Row &r : rows)
        EXPECT_EQ(NextWindowScale(r.scale, r.maximised, r.width, r.height, r.desktopWidth, r.desktopHeight), r.next)
            << r.scale << " " << r.desktopWidth << "x" << r.desktopHeight;
}

TEST_F(DebugHotKeys, F4GoesOneTwoMaximisedOne) {
    std::vector<std::string> seen;
    for (int i = 0; i < 4; ++i) {
        Press(kDikF4);
        seen.push_back(MainWindowMaximised() ? "max" : std::to_string(static_cast<int>(Scale())));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"2", "max", "1", "2"}));
    EXPECT_EQ(GetWindowStylePreset(), 7);
    // Full screen: the scale goes back to 1 and the window is never maximised.
    GetGameIniSettings().windowModeFlag = 0;
    TheDesktop().maximiseCalls.clear();
    Press(kDikF4);
    EXPECT_EQ(Scale(), 1.0);
    EXPECT_TRUE(TheDesktop().maximiseCalls.empty());
}

// System value 137 reads and sets the window scale in percent, held between 25 and what fits the
// desktop; 138 reads and switches the screen mode.
TEST_F(DebugHotKeys, TheWindowScaleAndScreenModeValues) {
    constexpr int32_t kScale = 9000137, kMode = 9000138;
    VariableHost *savedHost = &GetVariableHost();
    SetVariableHost(&GetGameVariableHost());
    ChangeWindowMode(1);
    GetGameIniSettings().windowModeFlag = 1;
    EXPECT_EQ(ReadIntVariable(kScale), 100);
    EXPECT_EQ(ReadIntVariable(kMode), 0);
    // 640 x 480 on a 1920 x 1050 desktop fits up to 218 percent (1,050 x 100 / 480).
    const struct {
        int32_t written, read;
    } scales[] = {{150, 150}, {10, 25}, {1000, 218}, {218, 218}, {-7, 25}};
    for (const auto &row : scales) {
        MainWindowMaximised() = true;
        WriteIntVariable(kScale, row.written);
        EXPECT_EQ(ReadIntVariable(kScale), row.read) << row.written;
        EXPECT_FALSE(MainWindowMaximised()) << row.written;
        EXPECT_EQ(GetWindowStylePreset(), 7);
    }
    EXPECT_EQ(LimitWindowScalePercent(500, 640, 480, 0, 0), 500) << "no desktop size known";

    WriteIntVariable(kScale, 150);
    WriteIntVariable(kMode, 2);
    EXPECT_EQ(IsWindowedMode(), 0);
    EXPECT_EQ(GetGameIniSettings().windowModeFlag, 0);
    EXPECT_EQ(ReadIntVariable(kMode), 2);
    WriteIntVariable(kMode, 1);
    EXPECT_EQ(IsWindowedMode(), 1);
    EXPECT_EQ(GetGameIniSettings().windowModeFlag, 1);
    EXPECT_TRUE(MainWindowMaximised());
    EXPECT_EQ(GetWindowStylePreset(), 2);
    EXPECT_EQ(ReadIntVariable(kMode), 1);
    // Back to a window from the virtual full screen: restored at scale 1, framed.
    WriteIntVariable(kMode, 0);
    EXPECT_FALSE(MainWindowMaximised());
    EXPECT_EQ(GetWindowStylePreset(), 7);
    EXPECT_EQ(ReadIntVariable(kScale), 100);
    EXPECT_EQ(ReadIntVariable(kMode), 0);
    // From a window the window keeps its scale; other values change nothing.
    WriteIntVariable(kScale, 200);
    WriteIntVariable(kMode, 0);
    EXPECT_EQ(ReadIntVariable(kScale), 200);
    WriteIntVariable(kMode, 3);
    WriteIntVariable(kMode, -1);
    EXPECT_EQ(ReadIntVariable(kMode), 0);
    EXPECT_EQ(ReadIntVariable(kScale), 200);
    SetVariableHost(savedHost);
}

TEST_F(DebugHotKeys, KeysTheSettingsForbidDoNothing) {
    SceneControl &control = GetSceneControl();
    struct Row {
        const char *what;
        int dik;
        size_t byte;      // permission byte cleared, or 0 for none
        int f12Reset;
        bool acts;
    } rows[] = {
        {"F5", kDikF5, 0, 1, true},          {"F5 forbidden", kDikF5, 23, 1, false},
        {"F8", kDikF8, 0, 1, true},          {"F8 forbidden", kDikF8, 24, 1, false},
        {"F4", kDikF4, 0, 1, true},          {"F4 forbidden", kDikF4, 22, 1, false},
        {"F11", kDikF11, 0, 1, true},        {"F11 forbidden", kDikF11, 25, 1, false},
        {"F12 forbidden", kDikF12, 26, 1, false}, {"F12_Reset=0", kDikF12, 0, 0, false},
        {"F12", kDikF12, 0, 1, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        for (size_t b = 22; b <= 27; ++b) GetGameSettings().bytes.at(b) = b == r.byte ? 0 : 1;
        GetGameIniSettings().f12Reset = r.f12Reset;
        SetFrameSkipLevel(0);
        control.windowTitleRequest = 0;
        control.sceneMode = 1;
        control.abortByte = 0;
        ResetHistoryValue() = 0;
        MainWindowMaximised() = false;
        SetWindowScale(1.0, 1.0);
        Press(r.dik);
        const bool acted = GetFrameRateState().frameSkipLevel != 0 || control.windowTitleRequest != 0 ||
                           Scale() != 1.0 || MainWindowMaximised() || control.sceneMode != 1;
        EXPECT_EQ(acted, r.acts);
        if (r.dik == kDikF12 && r.acts) {
            EXPECT_EQ(control.sceneMode, 0);
            EXPECT_EQ(control.abortByte, 1);
            EXPECT_EQ(ResetHistoryValue(), 1);
        }
    }
    ResetHistoryValue() = 0;
}

TEST_F(DebugHotKeys, F5CyclesTheFrameSkipAndF8TheTitleMode) {
    SetFrameSkipLevel(0);
    std::vector<int> levels;
    for (int i = 0; i < 3; ++i) {
        Press(kDikF5);
        levels.push_back(GetFrameRateState().frameSkipLevel);
    }
    EXPECT_EQ(levels, (std::vector<int>{1, 2, 0}));
    SceneControl &control = GetSceneControl();
    const int rows[][2] = {{0, 1}, {1, 0}, {-10, -1}, {-11, 0}};
    for (const auto &row : rows) {
        control.windowTitleRequest = row[0];
        Press(kDikF8);
        EXPECT_EQ(control.windowTitleRequest, row[1]) << row[0];
    }
}

// The screen read back as 0xRRGGBB.
std::vector<uint32_t> ReadScreen() {
    std::vector<uint32_t> pixels;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) pixels.push_back(gfxtest::ScreenPixel(x, y) & 0xFFFFFF);
    return pixels;
}

std::vector<uint32_t> ReadPng(const std::string &file) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
    std::vector<uint32_t> pixels;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) pixels.push_back(uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
    return pixels;
}

TEST_F(DebugHotKeys, ThePauseKeyWritesTheDrawTargetAsPng) {
    for (int i = 0; i < 40; ++i) DrawBoxShape(i * 16, i * 12, i * 16 + 30, i * 12 + 20, PackScreenColor(i * 6, 255 - i * 6, i), 1);
    const std::vector<uint32_t> before = ReadScreen();
    const std::string shot = ShotInGameFolder();
    scope_->clock.endAtPump = 2;  // the window closes while the notice shows
    Press(kDikPause);
    EXPECT_EQ(ReadPng(shot), before);
    EXPECT_FALSE(fs::exists(kShotName));  // not beside the program
    EXPECT_EQ(GetSceneControl().sceneMode, -1);

    // ScreenShotFlag=0 or permission byte 27 forbids it.
    fs::remove(shot);
    GetGameIniSettings().screenShotFlag = 0;
    Press(kDikPause);
    GetGameIniSettings().screenShotFlag = 1;
    GetGameSettings().bytes.at(27) = 0;
    Press(kDikPause);
    EXPECT_FALSE(fs::exists(shot));
}

TEST_F(DebugHotKeys, AFailedSaveLeavesNoFileAndTheNoticeStillEnds) {
    const std::string shot = ShotInGameFolder();
    fs::create_directories(shot);  // the file cannot be written where a folder stands
    GetSceneControl().sceneMode = 1;
    scope_->clock.endAtPump = 1;
    EXPECT_EQ(TakeScreenshotWithNotice(), kShotName);
    EXPECT_TRUE(fs::is_directory(shot));
    EXPECT_TRUE(reports.empty());
}

// F12 held with the screenshot key: the notice's wait runs the hot keys for the reset, which take
// no second screenshot (they would recurse without end).
TEST_F(DebugHotKeys, AHeldScreenshotKeyWithF12TakesOneScreenshot) {
    const std::string shot = ShotInGameFolder();
    Fake().Key(kDikPause, true);
    Fake().Key(kDikF12, true);
    PollInput(GetGameInputState());
    RunDebugHotKeys();
    EXPECT_TRUE(fs::exists(shot));
    EXPECT_EQ(GetSceneControl().sceneMode, 0);
    EXPECT_LE(scope_->clock.pumps, 2);
    ResetHistoryValue() = 0;
}

}  // namespace
