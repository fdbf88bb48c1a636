// The settings the program tests give Zevud.exe through its environment (app/ProgramTestSettings.h):
// the program that users build takes them too, so a bound on the system's sound decoding is taken
// only from 1 ms to three minutes; any other text leaves the program its own bound.
#include "app/ProgramTestSettings.h"

#include <gtest/gtest.h>

#include <string>

namespace file_ProgramTestSettingsTest {

TEST(ProgramTestSettings, TheSoundBoundIsTakenOnlyWithinAFewMinutes) {
    const struct {
        const char16_t *text;
        int ms;
    } cases[] = {
        {u"150000", 150000},     // what the program tests give
        {u"180000", 180000},     // the longest
        {u"1", 1},
        {u"007", 7},
        {u"180001", 0},          // a millisecond too long
        {u"2147483647", 0},      // the largest the old reading took: 24 days
        {u"2147483648", 0},
        {u"99999999999999", 0},
        {u"0", 0},
        {u"-5", 0},
        {u"+5", 0},
        {u" 5", 0},
        {u"5 ", 0},
        {u"5s", 0},
        {u"0x10", 0},
        {u"\uFF15", 0},          // a full-width digit
        {u"", 0},
    };
    for (const auto &c : cases) {
        std::string shown;
        for (const char16_t *p = c.text; *p; ++p) shown += *p < 128 ? char(*p) : '?';
        SCOPED_TRACE("\"" + shown + "\"");
        EXPECT_EQ(TestSoundSystemCallBoundMs(c.text), c.ms);
    }
}

} // namespace file_ProgramTestSettingsTest
