// The start-up, window and activation code against stand-ins of the graphics, sound and movie
// services: the 24-bit refusal, the full-screen display-mode check, pausing in a menu loop and
// the end on a change to an 8- or 24-bit desktop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MdChar.h"
#include "MdMediaServices.h"
#include "MdSystem.h"
#include "MdWindow.h"
#include "Windows/MdWindowWin.h"
#include "unit/LogCapture.h"

namespace {

struct Recorder {
    int colorBits = 32;
    int fitMode = 0;
    int hardware = 1;
    std::vector<SCREEN_MODE_ENTRY> modes;
    std::vector<std::string> calls;
};
Recorder g_rec;

void Note(const std::string &call) { g_rec.calls.push_back(call); }

int ColorBits() { return g_rec.colorBits; }
int FitModeOf() { return g_rec.fitMode; }
int Hardware() { return g_rec.hardware; }
int ModeCount(int) { return static_cast<int>(g_rec.modes.size()); }
// Does no range check: mode must be below the count ModeCount reports, or the vector is read past
// its end.
int ModeEntry(SCREEN_MODE_ENTRY *e, int mode, int) {
    *e = g_rec.modes[static_cast<size_t>(mode)];
    return 0;
}
// Stores the new depth as well as noting the call, so a later ColorBits reports the mode just set:
// after a switch to 32 bits it no longer answers 16.
int SetMode(int w, int h, int bits, int rate) {
    Note("SetScreenMode " + std::to_string(w) + "x" + std::to_string(h) + "x" + std::to_string(bits) + " " +
         std::to_string(rate));
    g_rec.colorBits = bits;
    return 0;
}
int PauseSounds(int pause) {
    Note(pause ? "pause sounds" : "resume sounds");
    return 0;
}
int PauseMovies() {
    Note("pause movies");
    return 0;
}
int ResumeMovies() {
    Note("resume movies");
    return 0;
}
// Halving makes a converted position differ from the one passed in, so a test can tell that this
// function was used.
int WindowToScreen(int x, int y, int *ox, int *oy) {
    *ox = x / 2;
    *oy = y / 2;
    return 0;
}

// Matches the whole text of a call, so a wanted string must be spelt exactly as Note received it;
// order and repetition are not checked.
bool Called(const std::string &call) {
    for (const auto &c : g_rec.calls)
        if (c == call) return true;
    return false;
}

class MediaServices : public ::testing::Test {
protected:
    // The table is copied before any entry is replaced, since TearDown puts back that copy.
    void SetUp() override {
        SetCharCodeFormat(CHAR_CODE_FORMAT_UTF8);
        saved_ = g_MediaServices;
        g_rec = Recorder();
        g_MediaServices.GetScreenColorBits = ColorBits;
        g_MediaServices.GetFullScreenFitMode = FitModeOf;
        g_MediaServices.IsHardwareRenderingUsed = Hardware;
        g_MediaServices.GetDisplayModeCount = ModeCount;
        g_MediaServices.GetDisplayModeEntry = ModeEntry;
        g_MediaServices.SetScreenMode = SetMode;
        g_MediaServices.PauseAllSounds = PauseSounds;
        g_MediaServices.PauseAllMovies = PauseMovies;
        g_MediaServices.ResumeAllMovies = ResumeMovies;
        g_MediaServices.ConvertWindowPosToScreenPos = WindowToScreen;
        SetRunWhileInactive(1);
    }
    void TearDown() override {
        EndMediaLibrary();
        g_MediaServices = saved_;
        StoreWindowedFlag(1);
        SetRunWhileInactive(0);
    }
    MEDIA_SERVICES saved_;
};

} // namespace

TEST_F(MediaServices, A24BitScreenIsRefusedBeforeTheWindow) {
    LogCapture log;
    g_rec.colorBits = 24;
    EXPECT_EQ(StartMediaLibrary(), -1);
    EXPECT_EQ(QueryMainWindowHandle(), nullptr);
    EXPECT_EQ(IsMediaLibraryStarting(), 0);
    EXPECT_TRUE(log.Contains("VUvizuvは２４ビットカラーモードに対応していません"));
    EXPECT_TRUE(log.Contains("VUvizuvの初期化処理失敗"));
    EXPECT_FALSE(log.Contains("ウインドウを表示します"));
    // The same process then starts at 32 bits, which shows the refusal left no state that blocks a
    // new start.
    g_rec.colorBits = 32;
    EXPECT_EQ(StartMediaLibrary(), 0);
}

TEST_F(MediaServices, FullScreen640x480x16WithoutThatModeBecomes32Bits) {
    LogCapture log;
    StoreWindowedFlag(0);
    g_rec.fitMode = 1;
    g_rec.colorBits = 16;
    // Neither entry fits 640x480 at 16 bits: the first has another size, the second another depth.
    // With hardware rendering on, the start therefore asks for 640x480 at 32.
    g_rec.modes = {{800, 600, 32, 60}, {640, 480, 32, 60}};
    ASSERT_EQ(StartMediaLibrary(), 0);
    EXPECT_TRUE(Called("SetScreenMode 640x480x32 -1"));
    EXPECT_TRUE(log.Contains("設定されている画面設定 640x480 16bit color"));
    EXPECT_TRUE(log.Contains("対応している画面モードなし"));
    EXPECT_TRUE(log.Contains("フルスクリーンモード用のウインドウを作成します"));
    HWND w = static_cast<HWND>(QueryMainWindowHandle());
    ASSERT_TRUE(w);
    EXPECT_TRUE(GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_TOPMOST);
    // In full screen the scale is 1 and positions go through the graphics layer's conversion.
    double x = 0, y = 0;
    EXPECT_EQ(GetWindowScale(&x, &y), 1.0);
    EXPECT_EQ(y, 1.0);
    int sx, sy;
    ConvertDesktopToScreenPos(100, 60, &sx, &sy);
    EXPECT_EQ(sx, 50);
    EXPECT_EQ(sy, 30);
}

TEST_F(MediaServices, SoftwareRenderingAccepts32BitsForA16BitRequest) {
    StoreWindowedFlag(0);
    g_rec.fitMode = 1;
    g_rec.colorBits = 16;
    // The only change of substance from the previous test: without hardware rendering the 32-bit
    // entry serves the 16-bit request, so no mode change is noted.
    g_rec.hardware = 0;
    g_rec.modes = {{640, 480, 32, 60}};
    ASSERT_EQ(StartMediaLibrary(), 0);
    EXPECT_FALSE(Called("SetScreenMode 640x480x32 -1"));
}

TEST_F(MediaServices, AMenuLoopPausesUntilItEnds) {
    SetRunWhileInactive(0);
    ASSERT_EQ(StartMediaLibrary(), 0);
    HWND w = static_cast<HWND>(QueryMainWindowHandle());
    // Drops the calls made during start-up, so the checks see only what the messages cause.
    g_rec.calls.clear();
    // SendMessageW returns after the window procedure has handled the message, so the result can
    // be checked without pumping.
    SendMessageW(w, WM_ENTERMENULOOP, FALSE, 0);
    EXPECT_TRUE(Called("pause sounds"));
    EXPECT_TRUE(Called("pause movies"));
    EXPECT_FALSE(Called("resume sounds"));
    SendMessageW(w, WM_EXITMENULOOP, 0, 0);
    EXPECT_TRUE(Called("resume sounds"));
    EXPECT_TRUE(Called("resume movies"));
    // Running while inactive: nothing pauses.
    SetRunWhileInactive(1);
    g_rec.calls.clear();
    SendMessageW(w, WM_ENTERMENULOOP, FALSE, 0);
    SendMessageW(w, WM_EXITMENULOOP, 0, 0);
    EXPECT_FALSE(Called("pause sounds"));
}

TEST_F(MediaServices, DesktopDepthChanges) {
    ASSERT_EQ(StartMediaLibrary(), 0);
    HWND w = static_cast<HWND>(QueryMainWindowHandle());
    g_rec.calls.clear();
    // For this message wParam carries the new depth and lParam the desktop size. At 16 bits the
    // window survives and the pump goes on.
    SendMessageW(w, WM_DISPLAYCHANGE, 16, MAKELPARAM(1024, 768));
    EXPECT_TRUE(Called("resume movies"));
    EXPECT_TRUE(IsWindow(w));
    EXPECT_EQ(PumpWindowMessages(), 0);
    // At 24 bits the window is already destroyed when the send returns; the pump reports the end
    // afterwards with -1.
    SendMessageW(w, WM_DISPLAYCHANGE, 24, MAKELPARAM(1024, 768));
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(IsWindowClosing(), 1);
    EXPECT_EQ(PumpWindowMessages(), -1);
}
