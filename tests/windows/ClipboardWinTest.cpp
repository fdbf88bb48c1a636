// Clipboard text through the system's clipboard.
#include "app/Clipboard.h"

#include <windows.h>

#include <gtest/gtest.h>

TEST(ClipboardWin, TextGoesInAndComesBack) {
    if (!OpenClipboard(nullptr)) GTEST_SKIP() << "no clipboard in this session";
    CloseClipboard();
    ASSERT_TRUE(SetClipboardText("Win clip \xE3\x81\x82\xF0\x9F\x98\x80"));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_EQ(GetClipboardText(), u"Win clip \u3042\U0001F600");
    // An empty text leaves the clipboard as it was.
    EXPECT_FALSE(SetClipboardText(""));
    EXPECT_EQ(GetClipboardText(), u"Win clip \u3042\U0001F600");
}
