// The main window's class name from its title, and the title's cut at a character boundary.
#include "MdWindowClassName.h"

#include <gtest/gtest.h>

#include <string>

namespace file_WindowClassNameTest {

std::u16string ClassName(const std::u16string &title) {
    char16_t out[WINDOW_CLASS_NAME_MAX + 1];
    const size_t n = MakeWindowClassName(title.c_str(), out);
    EXPECT_EQ(out[n], 0);
    return std::u16string(out, n);
}

bool IsHashSuffix(const std::u16string &name) {
    if (name.size() < 17 || name[name.size() - 17] != u'#') return false;
    for (size_t i = name.size() - 16; i < name.size(); ++i)
        if (!((name[i] >= u'0' && name[i] <= u'9') || (name[i] >= u'a' && name[i] <= u'f'))) return false;
    return true;
}

TEST(WindowClassName, ATitleThatFitsIsItsOwnNameALongerOneIsCutAndHashed) {
    const std::u16string ascii(1000, u'a');
    const std::u16string japanese(1000, u'\x3042');  // "あ"
    const struct {
        std::u16string title;
        bool own;  // the title is the class name as it is
    } cases[] = {
        {u"", true},
        {u"Program Test Game", true},
        {ascii.substr(0, WINDOW_CLASS_NAME_MAX), true},
        {ascii.substr(0, WINDOW_CLASS_NAME_MAX + 1), false},
        {ascii.substr(0, 254), false},
        {ascii.substr(0, 255), false},
        {ascii.substr(0, 256), false},
        {ascii, false},
        {japanese.substr(0, 300), false},
        {std::u16string(5000, u'x'), false},
    };
    for (const auto &c : cases) {
        const std::u16string name = ClassName(c.title);
        EXPECT_LE(name.size(), size_t(WINDOW_CLASS_NAME_MAX)) << c.title.size();
        if (c.own) {
            EXPECT_EQ(name, c.title);
            continue;
        }
        EXPECT_EQ(name.size(), size_t(WINDOW_CLASS_NAME_MAX)) << c.title.size();
        EXPECT_TRUE(IsHashSuffix(name)) << c.title.size();
        EXPECT_EQ(name.substr(0, name.size() - 17), c.title.substr(0, name.size() - 17)) << c.title.size();
        EXPECT_EQ(ClassName(c.title), name) << "two starts of one game agree";
    }
}

TEST(WindowClassName, LongTitlesThatDifferAnywhereGetDifferentNames) {
    const std::u16string base(600, u'a');
    const std::u16string name = ClassName(base);
    for (size_t at : {size_t(0), size_t(WINDOW_CLASS_NAME_MAX), size_t(511), size_t(599)}) {
        std::u16string other = base;
        other[at] = u'b';
        EXPECT_NE(ClassName(other), name) << at;
    }
    EXPECT_NE(ClassName(base + u"a"), name) << "a title one unit longer";
}

TEST(WindowClassName, NoCutSplitsASurrogatePair) {
    const std::u16string pair = u"\xD842\xDFB7";  // one character outside the basic plane
    const struct {
        std::u16string text;
        size_t limit, cut;
    } cases[] = {
        {u"abcdef", 4, 4},
        {u"abc", 10, 3},
        {u"abc" + pair + u"d", 4, 3},   // the limit falls inside the pair: both units go
        {u"abc" + pair + u"d", 5, 5},   // the pair whole
        {u"abc" + pair, 5, 5},
        {u"ab\xD842", 3, 3},            // a lone high unit at the end is the text's own
        {u"", 4, 0},
    };
    for (const auto &c : cases) EXPECT_EQ(CutUtf16AtCharBoundary(c.text.c_str(), c.limit), c.cut) << c.limit;

    // A class name's cut falls inside a pair: the pair goes whole, before the hash.
    std::u16string title(WINDOW_CLASS_NAME_MAX - 18, u'a');
    title += pair + std::u16string(200, u'b');
    const std::u16string name = ClassName(title);
    EXPECT_EQ(name.size(), size_t(WINDOW_CLASS_NAME_MAX - 1));
    EXPECT_EQ(name[name.size() - 18], u'a');
    EXPECT_TRUE(IsHashSuffix(name));
}

}  // namespace file_WindowClassNameTest
