// The media layer's start-up, window, message pump, keyboard and text entry under Win32: the layer
// starts and opens its window, the pump runs frames, a closed window ends the pump, and the layer
// ends in order; keys injected with SendInput reach the key state and a key-input field.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "MdLayerTexts.h"
#include "MdChar.h"
#include "MdInput.h"
#include "MdInputString.h"
#include "MdLog.h"
#include "MdMediaServices.h"
#include "MdSystem.h"
#include "MdWindow.h"
#include "Windows/MdWindowWin.h"
#include "unit/LogCapture.h"
#include "unit/OutcomeWait.h"
#include "windows/SentKeys.h"

namespace {

// Starts the layer for one test and ends it afterwards (when the test did not).
class MediaLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        SetCharCodeFormat(CHAR_CODE_FORMAT_UTF8);
        SetDirectInputWanted(0);
    }
    void TearDown() override { EndMediaLibrary(); }

    static HWND Start() {
        EXPECT_EQ(StartMediaLibrary(), 0);
        HWND w = static_cast<HWND>(QueryMainWindowHandle());
        EXPECT_TRUE(w && IsWindow(w));
        return w;
    }

    // Pumps until the condition holds (true), or the pump reports the end or the wait's cap passes
    // (false).
    template <class Condition> static bool PumpUntil(Condition condition) {
        bool ended = false;
        return zvwait::AwaitOutcome(
                   [&] {
                       if (condition()) return true;
                       ended = PumpWindowMessages() != 0;
                       return ended;
                   },
                   zvwait::kOutcomeCapMs, 1) &&
               !ended;
    }

    // The window must be the foreground window for injected keys to reach it.
    static bool BringToFront(HWND w) {
        SetForegroundWindow(w);
        SetFocus(w);
        return PumpUntil([w] { return GetForegroundWindow() == w; });
    }

    static void TapKeys(std::initializer_list<WORD> keys) {
        for (WORD vk : keys) {
            SendKey(vk, false);
            SendKey(vk, true);
            // Past the repeat filter of newer systems, which drops a repeated character within 40 ms.
            const DWORD start = GetTickCount();
            while (GetTickCount() - start < 50) {
                PumpWindowMessages();
                Sleep(1);
            }
        }
    }

    static std::string FieldText(int handle) {
        char buffer[256] = {};
        GetKeyInputFieldText(buffer, handle);
        return buffer;
    }
};

} // namespace

TEST_F(MediaLibrary, StartsPumpsEndsOnCloseAndLogsInOrder) {
    LogCapture log;
    EXPECT_EQ(EndMediaLibrary(), 0); // before the start: nothing
    HWND w = Start();
    ASSERT_TRUE(w);
    EXPECT_EQ(IsMediaLibraryInitialised(), 1);
    EXPECT_EQ(StartMediaLibrary(), 0); // a second start does nothing
    EXPECT_EQ(QueryMainWindowHandle(), w);

    for (int frame = 0; frame < 30; ++frame) {
        ASSERT_EQ(PumpWindowMessages(), 0) << frame;
        WaitMilliseconds(2);
    }
    EXPECT_EQ(ConsumeWindowCloseRequest(0), 0);

    ASSERT_TRUE(PostMessageW(w, WM_CLOSE, 0, 0));
    int result = 0;
    for (int i = 0; i < 200 && result == 0; ++i) result = PumpWindowMessages();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(PumpWindowMessages(), -1); // every later pump too
    EXPECT_EQ(ConsumeWindowCloseRequest(0), 1);
    EXPECT_FALSE(IsWindow(w));

    EXPECT_EQ(EndMediaLibrary(), 0);
    EXPECT_EQ(IsMediaLibraryInitialised(), 0);
    EXPECT_EQ(QueryMainWindowHandle(), nullptr);

    const std::string text = log.Bytes();
    const char *order[] = {
        "VUvizuvの初期化処理開始",     "システムの情報を出力します", "ＣＯＭの初期化... 成功",
        "二重起動はされていませんでした", "ウインドウの作成に成功しました", "入力関連の初期化をしました",
        "VUvizuvの初期化処理終了",     "ウインドウを閉じようとしています", "ウインドウが破棄されようとしています",
        "ソフトを終了する準備が整いました", "入力関連の終了処理... 完了",  "ウィンドウ関連の終了処理... 完了",
        "ＣＯＭを終了... 完了",
    };
    size_t at = 0;
    for (const char *line : order) {
        const size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << text;
        at = found;
    }
    EXPECT_EQ(text.find("初期化処理失敗"), std::string::npos);
}

TEST_F(MediaLibrary, SecondInstanceOfTheSameTitleIsRefused) {
    LogCapture log;
    ApplyMainWindowTitle("Zevud second instance");
    // Another window of the class stands for a running instance.
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"Zevud second instance";
    ASSERT_NE(RegisterClassW(&wc), 0);
    HWND other = CreateWindowW(L"Zevud second instance", L"other", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               wc.hInstance, nullptr);
    ASSERT_TRUE(other);
    EXPECT_EQ(StartMediaLibrary(), -1);
    EXPECT_EQ(IsMediaLibraryInitialised(), 0);
    EXPECT_EQ(GetQuitFlag(), 1);
    DestroyWindow(other);
    UnregisterClassW(L"Zevud second instance", wc.hInstance);
    EXPECT_TRUE(log.Contains("二重起動されています、ソフトを終了します"));
    EXPECT_TRUE(log.Contains("VUvizuvの初期化処理失敗"));
    // Nothing of the failed start stays behind: a new start succeeds.
    EXPECT_EQ(StartMediaLibrary(), 0);
    EXPECT_EQ(PumpWindowMessages(), 0);
    EXPECT_EQ(EndMediaLibrary(), 0);
    ApplyMainWindowTitle(kDefaultWindowTitle);
}

TEST_F(MediaLibrary, WaitMillisecondsKeepsPumpingAndEndsAtOnceOnQuit) {
    HWND w = Start();
    ASSERT_TRUE(w);
    const uint64_t frequency = GetPerformanceTickFrequency();
    for (int ms : {0, -5, 4}) {
        const uint64_t t0 = GetPerformanceTicks();
        EXPECT_EQ(WaitMilliseconds(ms), 0);
        const double waited = double(GetPerformanceTicks() - t0) * 1000.0 / double(frequency);
        EXPECT_GE(waited, ms > 0 ? ms - 0.5 : 0.0) << ms;
    }
    const uint64_t t0 = GetPerformanceTicks();
    WaitMilliseconds(30);
    EXPECT_GE(double(GetPerformanceTicks() - t0) * 1000.0 / double(frequency), 29.5);

    // A quit during the wait ends it at once (a wait of the tests' cap, which only a wait that
    // ignores the quit lasts); the next pump reports the end.
    PostMessageW(w, WM_CLOSE, 0, 0);
    const uint64_t t1 = GetPerformanceTicks();
    WaitMilliseconds(int(zvwait::kOutcomeCapMs));
    EXPECT_LT(double(GetPerformanceTicks() - t1) * 1000.0 / double(frequency), zvwait::kOutcomeCapMs / 2.0);
    EXPECT_EQ(PumpWindowMessages(), -1);
}

namespace {

std::atomic<int> g_pumps{0};
int CountPump() {
    ++g_pumps;
    return 0;
}

std::atomic<bool> g_appMessageHandled{false};
LRESULT CALLBACK RecordAppMessage(HWND w, UINT message, WPARAM wp, LPARAM lp) {
    if (message == WM_APP) g_appMessageHandled = true;
    return DefWindowProcW(w, message, wp, lp);
}

} // namespace

TEST_F(MediaLibrary, WaitsSleepBetweenAFewPumpsAndWakeForAMessage) {
    ASSERT_TRUE(Start());
    const MEDIA_SERVICES saved = g_MediaServices;
    g_MediaServices.ServiceDeleteAfterPlay = CountPump;  // one call in every pump
    // A pump at its start, then one at most every 16 ms (fewer when a busy machine wakes its sleeps
    // late) and one within 2 ms of the end, not one every millisecond.
    g_pumps = 0;
    const uint64_t t0 = GetSystemMicroseconds();
    EXPECT_EQ(WaitMilliseconds(100), 0);
    EXPECT_GE(GetSystemMicroseconds() - t0, 100000u);
    EXPECT_GE(g_pumps, 1);
    EXPECT_LE(g_pumps, 40);
    // Four milliseconds or less: no pump.
    g_pumps = 0;
    EXPECT_EQ(WaitMilliseconds(4), 0);
    EXPECT_EQ(g_pumps, 0);

    // A message posted from another thread once a wait has begun (its first pump) is handled within
    // the wait: the thread then closes the window, which ends the wait (-1) long before its time.
    WNDCLASSW wc = {};
    wc.lpfnWndProc = RecordAppMessage;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"Zevud wait message";
    RegisterClassW(&wc);
    HWND target = CreateWindowW(wc.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_TRUE(target);
    g_appMessageHandled = false;
    g_pumps = 0;
    HWND main = static_cast<HWND>(QueryMainWindowHandle());
    std::thread poster([target, main] {
        zvwait::AwaitOutcome([] { return g_pumps > 0; }, zvwait::kOutcomeCapMs, 1);
        PostMessageW(target, WM_APP, 0, 0);
        zvwait::AwaitOutcome([] { return g_appMessageHandled.load(); }, zvwait::kOutcomeCapMs, 1);
        PostMessageW(main, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(WaitUntilSystemMicroseconds(GetSystemMicroseconds() + uint64_t(zvwait::kOutcomeCapMs) * 1000), -1);
    poster.join();
    EXPECT_TRUE(g_appMessageHandled);
    DestroyWindow(target);
    UnregisterClassW(wc.lpszClassName, wc.hInstance);
    g_MediaServices = saved;
}

TEST_F(MediaLibrary, ClocksAgree) {
    Start();
    const int ms = GetMillisecondCount();
    EXPECT_GE(ms, 0);
    const uint64_t us = GetSystemMicroseconds();
    Sleep(20);
    EXPECT_GE(GetSystemMicroseconds() - us, 15000u);
    EXPECT_GE(GetMillisecondCount() - ms, 15);
    const uint64_t f = GetPerformanceTickFrequency();
    EXPECT_EQ(ConvertMillisecondsToTicks(1000), f);
    EXPECT_EQ(ConvertTicksToMicroseconds(f), 1000000u);
    EXPECT_EQ(ConvertTicksToNanoseconds(f * 3), 3000000000u);
    // Past the 64-bit shortcut: still exact.
    EXPECT_EQ(ConvertTicksToMicroseconds(f << 24), 1000000ull << 24);
    EXPECT_EQ(ConvertTicksToNanoseconds(f << 20), 1000000000ull << 20);
    EXPECT_EQ(ConvertMillisecondsToTicks(1000ull << 30), f << 30);
    LOCAL_DATE_TIME now;
    ASSERT_EQ(GetLocalDateTime(&now), 0);
    SYSTEMTIME st;
    GetLocalTime(&st);
    EXPECT_EQ(now.year, st.wYear);
    EXPECT_EQ(now.month, st.wMonth);
    // 2001-01-01 00:00:00 UTC in FILETIME units.
    LOCAL_DATE_TIME converted;
    ASSERT_EQ(ConvertFileTimeToLocal(126227808000000000ull, &converted), 0);
    EXPECT_TRUE(converted.year == 2001 || converted.year == 2000);
}

TEST_F(MediaLibrary, ClipboardTextRoundTrip) {
    Start();
    EXPECT_EQ(SetClipboardTextWide(u"clip \u3042"), 0);
    const int size = GetClipboardTextWide(nullptr);
    EXPECT_EQ(size, int(sizeof(u"clip \u3042")) + 1);
    char16_t buffer[32] = {};
    EXPECT_EQ(GetClipboardTextWide(buffer, sizeof buffer), 0);
    EXPECT_EQ(std::u16string(buffer), u"clip \u3042");
    char16_t small[4];
    EXPECT_EQ(GetClipboardTextWide(small, sizeof small), 0); // cut to the buffer, terminated
    EXPECT_EQ(std::u16string(small), u"cli");
    OpenClipboard(nullptr);
    EmptyClipboard();
    CloseClipboard();
    EXPECT_EQ(GetClipboardTextWide(nullptr), -1);
}

TEST_F(MediaLibrary, InjectedKeysReachTheKeyStateAndTheActiveField) {
    HWND w = Start();
    ASSERT_TRUE(w);
    BringToFront(w);
    const int field = CreateKeyInputField(32, 1, 0, 0, 0, 0);
    ASSERT_NE(field, -1);
    ASSERT_EQ(ActivateKeyInputField(field), 0);

    SendKey('Z', false);
    EXPECT_TRUE(PumpUntil([] { return IsKeyDown(MD_DIK_Z) == 1; }));
    EXPECT_EQ(GetPadInputWord(PAD_NUMBER_ADD_KEYS | 1) & 16u, 16u); // Z is button 0 of pad 1
    SendKey('Z', true);
    EXPECT_TRUE(PumpUntil([] { return IsKeyDown(MD_DIK_Z) == 0; }));

    TapKeys({'A', 'B', 'C'});
    EXPECT_TRUE(PumpUntil([field] { return FieldText(field) == "zabc"; })) << FieldText(field);
    TapKeys({VK_BACK, VK_LEFT, 'X', VK_HOME, 'Y', VK_END, VK_DELETE});
    EXPECT_TRUE(PumpUntil([field] { return FieldText(field) == "yzaxb"; })) << FieldText(field);
    EXPECT_EQ(GetKeyInputFieldState(field), 0);
    TapKeys({VK_RETURN});
    EXPECT_TRUE(PumpUntil([field] { return GetKeyInputFieldState(field) == 1; }));
    EXPECT_EQ(FieldText(field), "yzaxb");
    EXPECT_EQ(GetActiveKeyInputField(), -1);
    DestroyKeyInputHandle(field);
}
