// The library lock, and the main window's messages, size, scale, style, activation and input
// under Win32.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MdLayerTexts.h"
#include "MdChar.h"
#include "MdInput.h"
#include "MdInputString.h"
#include "MdNetwork.h"
#include "MdSystem.h"
#include "MdWindow.h"
#include "Windows/MdInputWin.h"
#include "Windows/MdWindowWin.h"
#include "unit/LogCapture.h"
#include "unit/OutcomeWait.h"

#include <shlobj.h>

namespace {

// Each test of this fixture runs against a freshly started library and its real main window. Most
// tests send window messages straight to window_ with SendMessageW, whose handler has finished
// when the call returns, and then compare what the library's getters report. Posted messages and
// the after-effects of a setting need PumpWindowMessages first. Settings are process-wide, so a
// test that changes one leaves it for SetUp, TearDown or its own last lines to put back.
class MainWindow : public ::testing::Test {
protected:
    // The settings come before StartMediaLibrary, so the window is created with them: scale 1, no
    // resizing by the border, style preset 0. A failed ASSERT here skips the test body, but
    // TearDown still runs. The pumping at the end handles messages left over from creating the
    // window, so that they do not mix with those of the test.
    void SetUp() override {
        SetCharCodeFormat(CHAR_CODE_FORMAT_UTF8);
        SetDirectInputWanted(0);
        SetRunWhileInactive(1); // getters must not wait for an activation an unattended run may not get
        SetWindowScale(1.0, 1.0);
        AllowWindowResize(0, 1);
        SelectWindowStylePreset(0);
        ASSERT_EQ(StartMediaLibrary(), 0);
        window_ = static_cast<HWND>(QueryMainWindowHandle());
        ASSERT_TRUE(window_);
        for (int i = 0; i < 10; ++i) PumpWindowMessages();
    }
    // Resizing and the style preset are not reset here; SetUp sets both again for the next test of
    // the fixture.
    void TearDown() override {
        EndMediaLibrary();
        SetRunWhileInactive(0);
        SetWindowScale(1.0, 1.0);
    }

    // GetClientRect gives left and top as 0, so right and bottom are the width and height.
    SIZE ClientSize() const {
        RECT r;
        GetClientRect(window_, &r);
        return {r.right, r.bottom};
    }

    HWND window_ = nullptr;
};

} // namespace

// This thread takes the lock twice, then two threads queue behind it, the third only once the
// second is counted as a waiter, so their order is fixed. The first unlock must let nobody in; the
// second must let them in as they came, which gives the order 1, 2, 3.
TEST(LibraryLock, RecursiveAndFirstComeFirstServed) {
    std::mutex m;
    std::vector<int> order;
    // The list has its own mutex rather than relying on the library lock, so a lock that let two
    // threads in would show as a wrong order and not as a damaged vector.
    auto record = [&](int who) {
        std::lock_guard<std::mutex> g(m);
        order.push_back(who);
    };
    LockLibraryApi();
    LockLibraryApi(); // recursion
    std::thread second([&] {
        LockLibraryApi();
        record(2);
        Sleep(20);
        UnlockLibraryApi();
    });
    // The second thread is queued; then the third behind it.
    ASSERT_TRUE(zvwait::AwaitOutcome([] { return CountLibraryApiLockWaiters() == 1; }, zvwait::kOutcomeCapMs, 1));
    std::thread third([&] {
        LockLibraryApi();
        record(3);
        UnlockLibraryApi();
    });
    ASSERT_TRUE(zvwait::AwaitOutcome([] { return CountLibraryApiLockWaiters() == 2; }, zvwait::kOutcomeCapMs, 1));
    UnlockLibraryApi();
    // Nothing to wait for: a lock still held once that let a waiter in would show it meanwhile.
    Sleep(50);
    {
        std::lock_guard<std::mutex> g(m);
        EXPECT_TRUE(order.empty()); // still held once
    }
    // Recorded while this thread still holds the lock once, so 1 must come before both waiters.
    record(1);
    UnlockLibraryApi();
    second.join();
    third.join();
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], 1);
    EXPECT_EQ(order[1], 2);
    EXPECT_EQ(order[2], 3);
    // Unlocking a lock that is not held changes nothing.
    UnlockLibraryApi();
    // An unlock too many must not upset the count: this pair would hang or fail if it did.
    LockLibraryApi();
    UnlockLibraryApi();
}

TEST_F(MainWindow, ClientSizeFollowsTheScaleAndAnUnchangedScaleDoesNothing) {
    SIZE s = ClientSize();
    EXPECT_EQ(s.cx, 640);
    EXPECT_EQ(s.cy, 480);
    // 640 x 480 at 1.5 gives the client size 960 x 720 expected below.
    EXPECT_EQ(SetWindowScale(1.5, 0), 0); // y not positive: y = x
    for (int i = 0; i < 5; ++i) PumpWindowMessages();
    s = ClientSize();
    EXPECT_EQ(s.cx, 960);
    EXPECT_EQ(s.cy, 720);
    double x = 0, y = 0;
    EXPECT_EQ(GetWindowScale(&x, &y), 1.5);
    EXPECT_EQ(y, 1.5);

    // The same scale again neither recentres nor resizes.
    SetWindowPos(window_, nullptr, 7, 9, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    PumpWindowMessages();
    RECT before;
    GetWindowRect(window_, &before);
    EXPECT_EQ(SetWindowScale(1.5, 1.5), 0);
    PumpWindowMessages();
    RECT after;
    GetWindowRect(window_, &after);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.right, before.right);

    // Positions convert through the scale.
    int sx = 0, sy = 0;
    // The client area's origin on the desktop is the base, so the result does not depend on the
    // window's place or frame: 300 / 1.5 = 200 and 150 / 1.5 = 100.
    POINT origin = {0, 0};
    ClientToScreen(window_, &origin);
    ConvertDesktopToScreenPos(origin.x + 300, origin.y + 150, &sx, &sy);
    EXPECT_EQ(sx, 200);
    EXPECT_EQ(sy, 100);
}

// WM_SIZING passes the proposed window rectangle by pointer and the handler corrects it in place,
// so the test needs no real drag. Only the right edge is moved here; the height must be made to
// follow.
TEST_F(MainWindow, DraggingTheBorderKeepsTheAspectRatio) {
    AllowWindowResize(1, 1);
    PumpWindowMessages();
    EXPECT_TRUE(GetWindowLongW(window_, GWL_STYLE) & WS_THICKFRAME);
    RECT w, c;
    GetWindowRect(window_, &w);
    GetClientRect(window_, &c);
    // WM_SIZING works on the whole window while the ratio concerns the client area, so the frame's
    // share is measured first and taken off again in the checks.
    const int frameWidth = (w.right - w.left) - c.right, frameHeight = (w.bottom - w.top) - c.bottom;
    // Drag the right edge to a client width of 960.
    RECT proposed = {w.left, w.top, w.left + 960 + frameWidth, w.bottom};
    SendMessageW(window_, WM_SIZING, WMSZ_RIGHT, reinterpret_cast<LPARAM>(&proposed));
    EXPECT_EQ(proposed.right - proposed.left - frameWidth, 960);
    // The height went in as 480 plus the frame. A width of 960 is 1.5 times 640, so the handler
    // must have moved the bottom to 480 x 1.5 = 720.
    EXPECT_EQ(proposed.bottom - proposed.top - frameHeight, 720);
    double x, y;
    // The message alone sets the new scale, before the window itself has changed size.
    GetWindowScale(&x, &y);
    EXPECT_DOUBLE_EQ(x, 1.5);
    EXPECT_DOUBLE_EQ(y, 1.5);
}

TEST_F(MainWindow, StylePresetsAndModes) {
    // An unknown preset is refused and the present one stays.
    EXPECT_EQ(SelectWindowStylePreset(12), -1);
    EXPECT_EQ(GetWindowStylePreset(), 0);
    EXPECT_TRUE(GetWindowLongW(window_, GWL_STYLE) & WS_CAPTION);
    EXPECT_EQ(SelectWindowStylePreset(2), 0);
    PumpWindowMessages();
    EXPECT_FALSE(GetWindowLongW(window_, GWL_STYLE) & WS_CAPTION);
    EXPECT_FALSE(GetWindowLongW(window_, GWL_EXSTYLE) & WS_EX_WINDOWEDGE);
    EXPECT_EQ(SelectWindowStylePreset(3), 0);
    EXPECT_TRUE(GetWindowLongW(window_, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    // Presets differ in their frames, yet the client area must keep its 640 x 480.
    SIZE s = ClientSize();
    EXPECT_EQ(s.cx, 640);
    EXPECT_EQ(s.cy, 480);
    SelectWindowStylePreset(0);
    // Changing to the present mode touches nothing.
    RECT before;
    GetWindowRect(window_, &before);
    EXPECT_EQ(ChangeWindowMode(1), 0);
    RECT after;
    GetWindowRect(window_, &after);
    EXPECT_TRUE(EqualRect(&before, &after));
    EXPECT_EQ(IsWindowedMode(), 1);
}

TEST_F(MainWindow, TitleIconAndPosition) {
    // The title is UTF-8 bytes, read as such because SetUp chose that character format; Windows
    // must hold the same text in UTF-16.
    EXPECT_EQ(ApplyMainWindowTitle("\xE3\x82\xBF\xE3\x82\xA4\xE3\x83\x88\xE3\x83\xAB title"), 0);
    wchar_t title[64] = {};
    GetWindowTextW(window_, title, 64);
    EXPECT_STREQ(title, L"\u30BF\u30A4\u30C8\u30EB title");
    EXPECT_EQ(SetWindowIconResource(0), 0);
    EXPECT_NE(GetClassLongPtrW(window_, GCLP_HICON), 0);
    EXPECT_EQ(SetWindowPosition(30, 40), 0);
    PumpWindowMessages();
    int x = 0, y = 0;
    QueryWindowScreenPos(&x, &y);
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 40);
    ApplyMainWindowTitle(kDefaultWindowTitle);
}

TEST_F(MainWindow, MouseWheelClicksAndCursor) {
    // The wheel distance is the high word of wParam, and 120 is one notch.
    SendMessageW(window_, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    SendMessageW(window_, WM_MOUSEWHEEL, MAKEWPARAM(0, 130), 0);
    EXPECT_EQ(GetMouseWheelTurns(1), 2); // 250: two turns, 10 kept
    EXPECT_EQ(GetMouseWheelTurns(0), 0);
    // The 10 kept from before must be dropped: added to -240 it would leave -230, which is only
    // one whole turn.
    SendMessageW(window_, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-240)), 0); // the other sign replaces it
    EXPECT_EQ(GetMouseWheelTurns(1), -2);

    ClearMouseLogs();
    SendMessageW(window_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 20));
    SendMessageW(window_, WM_LBUTTONUP, 0, MAKELPARAM(11, 21));
    SendMessageW(window_, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 6));
    int button, x, y, state;
    // Only presses enter the click log, so the three messages give two clicks and the third read
    // fails. The last argument 1 takes the entry out of the log.
    ASSERT_EQ(GetMouseClickLog(&button, &x, &y, 1), 0);
    EXPECT_EQ(button, 1);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    ASSERT_EQ(GetMouseClickLog(&button, &x, &y, 1), 0);
    EXPECT_EQ(button, 2);
    EXPECT_EQ(GetMouseClickLog(&button, &x, &y, 1), -1);
    // The button log is separate: reading the clicks took nothing from it, and it counts the
    // release as well. Its second entry is that release, with state 1 and the position of the
    // button-up message.
    EXPECT_EQ(GetMouseButtonLogCount(), 3);
    ASSERT_EQ(GetMouseButtonLog(&button, &x, &y, &state, 1), 0);
    ASSERT_EQ(GetMouseButtonLog(&button, &x, &y, &state, 1), 0);
    EXPECT_EQ(button, 1);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(x, 11);

    EXPECT_EQ(SetCursorScreenPosition(100, 50), 0);
    EXPECT_EQ(GetCursorClientPosition(&x, &y), 0);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);
    EXPECT_EQ(IsCursorInClientArea(), 1);
}

TEST_F(MainWindow, HookedKeyMessagesReachTheInput) {
    // The rows run in order and build on each other: the first message sets or clears state 0, the
    // second state 1, and each must leave the other state as it was.
    const struct {
        UINT message;
        WPARAM wParam;
        int first, second;
    } kCases[] = {
        {WM_USER + 111, 1, 1, 0},
        {WM_USER + 112, 1, 1, 1},
        {WM_USER + 111, 0, 0, 1}, // anything but 1 clears
        {WM_USER + 112, 2, 0, 0},
    };
    for (const auto &c : kCases) {
        SendMessageW(window_, c.message, c.wParam, 0);
        EXPECT_EQ(GetHookedKeyState(0), c.first) << c.message << " " << c.wParam;
        EXPECT_EQ(GetHookedKeyState(1), c.second) << c.message << " " << c.wParam;
    }
}

TEST_F(MainWindow, PadsAndTouchWithoutDevices) {
    EXPECT_GE(GetPadCount(), 0);
    // One past the count is a pad that does not exist, whether or not the machine has pads
    // attached.
    const int missing = GetPadCount() + 1;
    EXPECT_EQ(GetPadInputWord(missing), 0u);
    PAD_JOYSTICK_STATE joy;
    // Filled with junk first, so the zeros below prove that the failing call still writes a
    // neutral state. The neutral hat value is all ones, since 0 would mean that the hat points up.
    std::memset(&joy, 0x55, sizeof joy);
    EXPECT_EQ(GetPadRawState(missing, &joy), -1);
    EXPECT_EQ(joy.lX, 0);
    EXPECT_EQ(joy.rgdwPOV[0], 0xFFFFFFFFu);
    PAD_XINPUT_STATE xs;
    std::memset(&xs, 0x55, sizeof xs);
    EXPECT_EQ(GetPadXInputState(missing, &xs), -1);
    EXPECT_EQ(xs.thumbLX, 0);
    EXPECT_EQ(IsXInputPad(missing), -1);
    EXPECT_EQ(SetPadDeadZone(missing, 0.2), -1);

    // The record is stored directly, so no touch device is needed; index 1 is already past the
    // single point.
    TOUCH_INPUT_RECORD r = {};
    r.pointCount = 1;
    r.points[0].id = 5;
    r.points[0].x = 40;
    r.points[0].y = 41;
    EXPECT_EQ(StoreTouchInput(&r), 0);
    EXPECT_EQ(GetTouchPointCount(), 1);
    int x, y, id, device;
    EXPECT_EQ(GetTouchPoint(0, &x, &y, &id, &device, nullptr), 0);
    EXPECT_EQ(id, 5);
    EXPECT_EQ(GetTouchPoint(1, &x, &y, &id, &device, nullptr), -1);
}

TEST_F(MainWindow, ModalLoopPausesAndResumes) {
    // With running while inactive switched on, as SetUp leaves it, the library would have no
    // reason to wait and the checks would show nothing.
    SetRunWhileInactive(0);
    EXPECT_EQ(IsMainWindowActive(), 1);
    SendMessageW(window_, WM_ENTERSIZEMOVE, 0, 0);
    EXPECT_EQ(IsMainWindowActive(), 0);
    EXPECT_EQ(ShouldWaitWhileInactive(), 1);
    SendMessageW(window_, WM_EXITSIZEMOVE, 0, 0); // outside the pump: handled at once
    EXPECT_EQ(IsMainWindowActive(), 1);
    EXPECT_EQ(ShouldWaitWhileInactive(), 0);
    EXPECT_EQ(WaitWhileInactive(), 0);
    // Inside the pump an activation is stored and handled after the drain.
    SendMessageW(window_, WM_ENTERSIZEMOVE, 0, 0);
    // Posted rather than sent, so that the message is delivered by the pump itself.
    PostMessageW(window_, WM_EXITSIZEMOVE, 0, 0);
    EXPECT_EQ(PumpWindowMessages(), 0);
    EXPECT_EQ(IsMainWindowActive(), 1);
    SetRunWhileInactive(1);
}

namespace {
constexpr UINT kEchoMessage = WM_APP + 7;
int s_echoes;
// Each echo posts its successor, so the queue never runs empty while this hook is set.
LRESULT CALLBACK EchoForever(HWND window, UINT message, WPARAM, LPARAM) {
    if (message == kEchoMessage) {
        ++s_echoes;
        PostMessageW(window, kEchoMessage, 0, 0);
    }
    return 0;
}
} // namespace

// A message whose handling posts the next one does not hold the pump: the rest waits for the next
// frame's pump.
TEST_F(MainWindow, AMessageThatKeepsComingDoesNotHoldThePump) {
    SetWindowMessageHook(EchoForever);
    s_echoes = 0;
    PostMessageW(window_, kEchoMessage, 0, 0);
    EXPECT_EQ(PumpWindowMessages(), 0);
    EXPECT_GT(s_echoes, 0);
    // One pump must stop within this many messages, although another is always waiting.
    EXPECT_LE(s_echoes, 10000);
    const int first = s_echoes;
    EXPECT_EQ(PumpWindowMessages(), 0);
    EXPECT_GT(s_echoes, first);
    // The hook goes first, so the echo still in the queue is taken by the last pump without
    // posting another.
    SetWindowMessageHook(nullptr);
    PumpWindowMessages();
}

TEST_F(MainWindow, SystemKeysAndCommandsAreSwallowed) {
    EXPECT_EQ(SendMessageW(window_, WM_SYSCHAR, 'x', 0), 0);
    // The results show that the handler answers these itself: 0 for the character, 1 for the
    // screen saver and monitor power commands.
    EXPECT_EQ(SendMessageW(window_, WM_SYSCOMMAND, SC_SCREENSAVE, 0), 1);
    EXPECT_EQ(SendMessageW(window_, WM_SYSCOMMAND, SC_MONITORPOWER, 2), 1);
    EXPECT_EQ(IsWindowedMode(), 1); // no key switches the mode
    LogCapture log;
    // The network was not started here, so a socket message must only log an error; servicing and
    // ending the network must also do no harm and return 0.
    EXPECT_EQ(SendMessageW(window_, NETWORK_SOCKET_MESSAGE, 1234, 0), 0);
    EXPECT_TRUE(log.Contains("通信エラー No.1"));
    EXPECT_EQ(ServiceNetwork(0), 0);
    EXPECT_EQ(EndNetwork(), 0);
    EXPECT_EQ(IsNetworkStarted(), 0);
}

TEST_F(MainWindow, DroppedFilesAreStored) {
    SetDragAndDropAllowed(1);
    // The list ends with an empty string: the written \0 closes the last path and the literal's
    // own terminator closes the list. sizeof counts both, so the copy below keeps them.
    const wchar_t files[] = L"C:\\a.txt\0C:\\folder\\b.png\0";
    HGLOBAL block = GlobalAlloc(GHND, sizeof(DROPFILES) + sizeof files);
    ASSERT_TRUE(block);
    DROPFILES *d = static_cast<DROPFILES *>(GlobalLock(block));
    // The offset from the start of the block to the list, which follows the header directly; fWide
    // marks it as UTF-16. GHND zeroed the other fields.
    d->pFiles = sizeof(DROPFILES);
    d->fWide = TRUE;
    std::memcpy(reinterpret_cast<char *>(d) + sizeof(DROPFILES), files, sizeof files);
    GlobalUnlock(block);
    SendMessageW(window_, WM_DROPFILES, reinterpret_cast<WPARAM>(block), 0);
    ASSERT_EQ(GetDroppedFileCount(), 2);
    EXPECT_EQ(std::u16string(GetDroppedFilePath(0)), u"C:\\a.txt");
    EXPECT_EQ(std::u16string(GetDroppedFilePath(1)), u"C:\\folder\\b.png");
    EXPECT_EQ(GetDroppedFilePath(2), nullptr);
    ClearDroppedFiles();
    EXPECT_EQ(GetDroppedFileCount(), 0);
    SetDragAndDropAllowed(0);
}

// With the newer filters in use, a character that arrives during a composition is dropped, so only
// the r typed after it remains. Without them both characters reach the field.
TEST_F(MainWindow, CompositionHoldsBackTypedCharacters) {
    ASSERT_EQ(GetOsVersionCode() > 267, g_TextInput.newSystemFilters == 1);
    const int field = CreateKeyInputField(16, 1, 0, 0, 0, 0);
    ActivateKeyInputField(field);
    SendMessageW(window_, WM_IME_STARTCOMPOSITION, 0, 0);
    EXPECT_EQ(g_TextInput.composing, 1);
    SendMessageW(window_, WM_CHAR, 'q', 0);
    SendMessageW(window_, WM_IME_ENDCOMPOSITION, 0, 0);
    EXPECT_EQ(g_TextInput.composing, 0);
    SendMessageW(window_, WM_CHAR, 'r', 0);
    PumpWindowMessages();
    char text[32] = {};
    GetKeyInputFieldText(text, field);
    if (g_TextInput.newSystemFilters) EXPECT_STREQ(text, "r");
    else EXPECT_STREQ(text, "qr");
    DestroyKeyInputHandle(field);
}

// The fixture switches DirectInput off before the start, so this test sets up and ends the library
// on its own with it switched on.
TEST(MainWindowDirectInput, InjectedKeysReachTheDirectInputKeyState) {
    SetCharCodeFormat(CHAR_CODE_FORMAT_UTF8);
    SetDirectInputWanted(1);
    SetRunWhileInactive(1);
    ASSERT_EQ(StartMediaLibrary(), 0);
    HWND w = static_cast<HWND>(QueryMainWindowHandle());
    SetForegroundWindow(w);
    // Keys go to the window in front: a key sent before can reach another.
    auto pumpUntil = [](auto done) {
        // Every try pumps before it asks, because the window takes in its messages only through
        // the pump; the wait gives up at the cap.
        return zvwait::AwaitOutcome(
            [&] {
                PumpWindowMessages();
                return done();
            },
            zvwait::kOutcomeCapMs, 2);
    };
    EXPECT_TRUE(pumpUntil([w] { return GetForegroundWindow() == w; }));
    INPUT in = {};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = 'X';
    // DirectInput names keys by scan code, so the event carries that as well as the virtual key.
    in.ki.wScan = static_cast<WORD>(MapVirtualKeyW('X', MAPVK_VK_TO_VSC));
    SendInput(1, &in, sizeof in);
    const bool down = pumpUntil([] { return IsKeyDown(MD_DIK_X) == 1; });
    // The release is sent even if the press was never seen, so the key does not stay down for the
    // rest of the system.
    in.ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(1, &in, sizeof in);
    // Without a press seen, the key would count as up at once and prove nothing, so up needs down.
    const bool up = down && pumpUntil([] { return IsKeyDown(MD_DIK_X) == 0; });
    EndMediaLibrary();
    SetDirectInputWanted(0);
    SetRunWhileInactive(0);
    EXPECT_TRUE(down);
    EXPECT_TRUE(up);
}
