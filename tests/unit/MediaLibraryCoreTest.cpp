// The media layer's outer shell as portable code sees it: start and end, the pump's end report,
// the timed wait, the clocks and the clipboard text. Natively it runs without a window; under
// Windows with the real one.
#include <gtest/gtest.h>

#include <string>

#include "MdChar.h"
#include "MdInput.h"
#include "MdInputString.h"
#include "MdSystem.h"
#include "MdWindow.h"
#ifndef _WIN32
#include "Posix/MdInputPosix.h"
#endif
#include "unit/LogCapture.h"

namespace {

// The product is formed in double before the division, so fractions of a millisecond survive.
// `since` must be an earlier tick value, because the unsigned difference would wrap otherwise.
double ElapsedMs(uint64_t since) {
    return double(GetPerformanceTicks() - since) * 1000.0 / double(GetPerformanceTickFrequency());
}

class MediaLibraryCore : public ::testing::Test {
protected:
    void SetUp() override {
        SetCharCodeFormat(CHAR_CODE_FORMAT_UTF8);
        SetRunWhileInactive(1);
    }
    // Runs also after a failed ASSERT has left the test early. Tests that already ended the
    // library are fine, since ending it when it is not running returns 0.
    void TearDown() override {
        EndMediaLibrary();
        SetRunWhileInactive(0);
    }
};

} // namespace

TEST_F(MediaLibraryCore, StartsOnceEndsOnceAndLogsBoth) {
    LogCapture log;
    EXPECT_EQ(EndMediaLibrary(), 0);
    ASSERT_EQ(StartMediaLibrary(), 0);
    EXPECT_EQ(StartMediaLibrary(), 0);
    EXPECT_EQ(IsMediaLibraryInitialised(), 1);
    EXPECT_EQ(PumpWindowMessages(), 0);
    EXPECT_EQ(EndMediaLibrary(), 0);
    EXPECT_EQ(IsMediaLibraryInitialised(), 0);
    const std::string text = log.Bytes();
    const size_t start = text.find("VUvizuvの初期化処理開始");
    const size_t done = text.find("VUvizuvの初期化処理終了");
    // Both marks must be found before their order means anything: npos is the largest size_t, so a
    // missing end mark would pass the less-than check.
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(done, std::string::npos);
    EXPECT_LT(start, done);
}

TEST_F(MediaLibraryCore, WaitsAndClocks) {
    ASSERT_EQ(StartMediaLibrary(), 0);
    // Zero and negative waits return 0 at once; the 5 ms only allow for scheduling.
    for (int ms : {0, -3}) {
        const uint64_t t0 = GetPerformanceTicks();
        EXPECT_EQ(WaitMilliseconds(ms), 0);
        EXPECT_LT(ElapsedMs(t0), 5.0) << ms;
    }
    const uint64_t t0 = GetPerformanceTicks();
    WaitMilliseconds(20);
    EXPECT_GE(ElapsedMs(t0), 19.5);
    // A wait until a time ends at that time or after it, also one that is short or already past.
    for (uint64_t ahead : {0, 300, 3000, 25000}) {
        const uint64_t until = GetSystemMicroseconds() + ahead;
        EXPECT_EQ(WaitUntilSystemMicroseconds(until), 0) << ahead;
        EXPECT_GE(GetSystemMicroseconds(), until) << ahead;
    }
    EXPECT_GE(GetMillisecondCount(), 0);
    const uint64_t f = GetPerformanceTickFrequency();
    EXPECT_EQ(ConvertMillisecondsToTicks(2000), 2 * f);
    EXPECT_EQ(ConvertTicksToMicroseconds(f / 2), 500000u);
    // 2^21 seconds fit in 64 bits as nanoseconds, but ticks times 1000000000 do not once the
    // frequency exceeds about 8796, so a plain multiply-then-divide fails here.
    EXPECT_EQ(ConvertTicksToNanoseconds(f << 21), 1000000000ull << 21);
    LOCAL_DATE_TIME t;
    // Noon UTC keeps the local date at January 1 for zones from UTC-12 to just below UTC+12.
    ASSERT_EQ(ConvertFileTimeToLocal(126227808000000000ull + 36000000000ull * 12, &t), 0); // 2001-01-01 12:00 UTC
    EXPECT_EQ(t.year, 2001);
    EXPECT_EQ(t.month, 1);
    EXPECT_EQ(t.day, 1);
    ASSERT_EQ(GetLocalDateTime(&t), 0);
    EXPECT_GE(t.year, 2020);
}

TEST_F(MediaLibraryCore, QuitEndsThePumpAndTheWait) {
    ASSERT_EQ(StartMediaLibrary(), 0);
    EXPECT_EQ(GetQuitFlag(), 0);
    RequestLibraryQuit();
    EXPECT_EQ(PumpWindowMessages(), -1);
    const uint64_t t0 = GetPerformanceTicks();
    // A pending quit cuts the two-second wait short. Both limits below count from the same t0, so
    // the two waits together must stay under one second.
    WaitMilliseconds(2000);
    EXPECT_LT(ElapsedMs(t0), 1000.0);
    EXPECT_EQ(WaitUntilSystemMicroseconds(GetSystemMicroseconds() + 2000000), -1);
    EXPECT_LT(ElapsedMs(t0), 1000.0);
    EndMediaLibrary();
    ASSERT_EQ(StartMediaLibrary(), 0); // a new start clears it
    EXPECT_EQ(PumpWindowMessages(), 0);
}

TEST_F(MediaLibraryCore, ClipboardText) {
    ASSERT_EQ(StartMediaLibrary(), 0);
    ASSERT_EQ(SetClipboardTextWide(u"copied text"), 0);
    // A null buffer asks for the size in bytes: eleven characters and the terminator make 24, and
    // the call reports one more, 25.
    EXPECT_EQ(GetClipboardTextWide(nullptr), int(sizeof(u"copied text")) + 1);
    char16_t buffer[6];
    // The size is in bytes, 12 here, which leaves five characters and the terminator. Cutting the
    // text still returns 0.
    ASSERT_EQ(GetClipboardTextWide(buffer, sizeof buffer), 0);
    EXPECT_EQ(std::u16string(buffer), u"copie");
}

#ifndef _WIN32
TEST_F(MediaLibraryCore, HeadlessKeysReachTheKeyStateAndTheFields) {
    ASSERT_EQ(StartMediaLibrary(), 0);
    SetHeadlessKeyState(MD_DIK_Z, 1);
    EXPECT_EQ(IsKeyDown(MD_DIK_Z), 1);
    // Z is bit 4 (16) of the pad word, and it shows only when the keys are added to pad 1.
    EXPECT_EQ(GetPadInputWord(PAD_NUMBER_ADD_KEYS | 1), 16u);
    EXPECT_EQ(GetPadInputWord(1), 0u);
    SetHeadlessKeyState(MD_DIK_Z, 0);
    const int field = CreateKeyInputField(8, 1, 0, 0, 0, 0);
    ActivateKeyInputField(field);
    // \x1D moves the caret left, so c lands before b. The literal is split because c is a hex
    // digit and would otherwise join the escape.
    for (char16_t c : std::u16string(u"ab\x1D" u"c")) PushInputChar(c);
    EXPECT_EQ(PumpWindowMessages(), 0);
    char text[16] = {};
    GetKeyInputFieldText(text, field);
    EXPECT_STREQ(text, "acb");
    // At 120 per notch, 250 is two whole turns with 10 left over.
    AddHeadlessWheelDelta(250);
    EXPECT_EQ(GetMouseWheelTurns(1), 2);
}
#endif
