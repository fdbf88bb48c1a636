// Drawing of key-input fields through the graphics and font services: text, selection, cursor,
// wrapping, scrolling, and the IME's composition and candidates.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "MdChar.h"
#include "MdInputString.h"
#include "MdMediaServices.h"

namespace {

struct Call {
    char kind; // 't' text, 'b' filled box, 'o' outline
    int x1, y1, x2, y2;
    unsigned color;
    std::u16string text;
};
std::vector<Call> g_calls;
MD_RECT g_area = {0, 0, 640, 480};

int DrawText(int x, int y, const char16_t *text, int length, unsigned color, int, unsigned, int) {
    g_calls.push_back({'t', x, y, 0, 0, color, std::u16string(text, static_cast<size_t>(length))});
    return 0;
}
int DrawBox(int x1, int y1, int x2, int y2, unsigned color, int filled) {
    g_calls.push_back({filled ? 'b' : 'o', x1, y1, x2, y2, color, {}});
    return 0;
}
int Width(const char16_t *, int length, int, int) { return length * 8; } // 8 pixels a unit
int Size(int) { return 10; }                                               // line height 10 + 3
int Area(MD_RECT *r) {
    *r = g_area;
    return 0;
}
unsigned Pack(int r, int g, int b) { return 0xFF000000u | (r << 16) | (g << 8) | b; }

const Call *FindText(const std::u16string &text) {
    for (const Call &c : g_calls)
        if (c.kind == 't' && c.text == text) return &c;
    return nullptr;
}

IME_VIEW g_view;
int ViewSource(IME_VIEW *view) {
    *view = g_view;
    return 0;
}

class KeyInputDraw : public ::testing::Test {
protected:
    void SetUp() override {
        SetCharCodeFormat(CHAR_CODE_FORMAT_UTF8);
        saved_ = g_MediaServices;
        g_MediaServices.DrawStringWithFontW = DrawText;
        g_MediaServices.DrawBoxShape = DrawBox;
        g_MediaServices.MeasureStringWidthW = Width;
        g_MediaServices.QueryFontSize = Size;
        g_MediaServices.CopyDrawAreaRect = Area;
        g_MediaServices.PackScreenColor = Pack;
        g_area = {0, 0, 640, 480};
        g_calls.clear();
        SetTextInputEnvironment(nullptr);
        ResetTextInputCore();
        ResetKeyInputDrawSettings();
    }
    void TearDown() override {
        ResetTextInputCore();
        SetImeViewSource(nullptr);
        g_MediaServices = saved_;
    }
    static int Field(const char *text, int multi = 0) {
        const int h = CreateKeyInputField(64, 1, 0, 0, 0, multi);
        SetKeyInputFieldText(text, h);
        ActivateKeyInputField(h);
        return h;
    }
    MEDIA_SERVICES saved_;
};

} // namespace

TEST_F(KeyInputDraw, TextSelectionAndCursor) {
    const int h = Field("abc");
    SetKeyInputFieldSelection(h, 1, 2);
    SetKeyInputFieldCursor(h, 3);
    SetKeyInputFieldSelection(h, 1, 2);
    ASSERT_EQ(DrawKeyInputField(100, 50, h, 0), 0);
    const Call *a = FindText(u"a"), *b = FindText(u"b"), *c = FindText(u"c");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->x1, 100);
    EXPECT_EQ(b->x1, 108);
    EXPECT_EQ(c->x1, 116);
    EXPECT_EQ(a->color, 0xFFFFFFFFu);  // text: white
    EXPECT_EQ(b->color, 0xFF000000u);  // selected text: black
    bool selectionBox = false, cursorBox = false;
    for (const Call &k : g_calls) {
        if (k.kind == 'b' && k.x1 == 108 && k.x2 == 116 && k.y2 == 50 + 13) selectionBox = true;
        if (k.kind == 'b' && k.x2 - k.x1 == 2 && k.y2 - k.y1 == 10) cursorBox = k.x1 == 116;
    }
    EXPECT_TRUE(selectionBox);
    EXPECT_TRUE(cursorBox); // the cursor stands before "c" (the selection ends there)

    // An inactive field has no cursor; an ended one is not drawn.
    ActivateKeyInputField(-1);
    g_calls.clear();
    EXPECT_EQ(DrawKeyInputField(0, 0, h, 0), 0);
    for (const Call &k : g_calls) EXPECT_FALSE(k.kind == 'b' && k.x2 - k.x1 == 2);
    ActivateKeyInputField(h);
    PushInputChar(INPUT_CTRL_ENTER);
    ProcessKeyInputChars();
    EXPECT_EQ(DrawKeyInputField(0, 0, h, 0), -1);
    EXPECT_EQ(DrawKeyInputField(0, 0, -1, 0), -1);
}

TEST_F(KeyInputDraw, LinesWrapAndScrollToTheCursor) {
    g_area = {0, 0, 30, 40}; // three characters a line, three lines
    const int h = Field("abcdefg\nxyz", 1);
    ASSERT_EQ(DrawKeyInputField(0, 0, h, 0), 0);
    // From the start "xyz" would be a fourth line, below the area; the cursor (at the end) must be
    // visible, so the text scrolls forward by one character: "bcd" "efg" "xyz".
    const KEY_INPUT_FIELD *f = GetKeyInputField(h);
    EXPECT_EQ(f->scrollPos, 1);
    EXPECT_EQ(FindText(u"a"), nullptr);
    const struct {
        const char16_t *text;
        int x, y;
    } places[] = {{u"b", 0, 0}, {u"d", 16, 0}, {u"e", 0, 13}, {u"g", 16, 13}, {u"x", 0, 26}, {u"z", 16, 26}};
    for (const auto &p : places) {
        const Call *c = FindText(p.text);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->x1, p.x);
        EXPECT_EQ(c->y1, p.y);
    }
    // Back at the start, the scroll follows.
    SetKeyInputFieldCursor(h, 0);
    g_calls.clear();
    DrawKeyInputField(0, 0, h, 0);
    EXPECT_EQ(f->scrollPos, 0);
    EXPECT_NE(FindText(u"a"), nullptr);
}

TEST_F(KeyInputDraw, ImeCompositionAndCandidatePage) {
    const int h = Field("ab");
    g_TextInput.imeEnabled = g_TextInput.imeOpen = 1;
    static const char16_t composition[] = u"\u304B\u306A\u6F22";
    static const unsigned char attributes[] = {0, 0, 1};
    static const uint32_t clauses[] = {0, 2, 3};
    // A candidate list of seven with the seventh selected: the second page, two lines.
    std::vector<uint32_t> block(6 + 7);
    std::u16string strings;
    std::vector<uint32_t> offsets;
    for (int i = 0; i < 7; ++i) {
        offsets.push_back(static_cast<uint32_t>((6 + 7) * 4 + strings.size() * 2));
        strings += static_cast<char16_t>(u'A' + i);
        strings += u'\0';
    }
    std::vector<unsigned char> list((6 + 7) * 4 + strings.size() * 2);
    const uint32_t header[6] = {static_cast<uint32_t>(list.size()), 0, 7, 6, 0, 5};
    std::memcpy(list.data(), header, sizeof header);
    std::memcpy(list.data() + 24, offsets.data(), 7 * 4);
    std::memcpy(list.data() + (6 + 7) * 4, strings.data(), strings.size() * 2);
    g_view = {composition, 3, 3, attributes, 3, clauses, 3, list.data()};
    SetImeViewSource(ViewSource);
    ASSERT_EQ(DrawKeyInputField(10, 20, h, 1), 0);
    const Call *first = FindText(u"\u304B\u306A"), *second = FindText(u"\u6F22");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->x1, 10 + 16); // at the cursor after "ab"
    EXPECT_EQ(second->x1, 10 + 32);
    bool converting = false;
    for (const Call &k : g_calls)
        if (k.kind == 'b' && k.x1 == 42 && k.color == 0xFFFF0000u) converting = true;
    EXPECT_TRUE(converting);
    EXPECT_NE(FindText(u"1:F"), nullptr);
    const Call *g = FindText(u"2:G");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->color, 0xFFFFFF14u); // the selected candidate
    EXPECT_EQ(FindText(u"3:H"), nullptr);
    EXPECT_NE(FindText(u"7/7"), nullptr);
    // Without the imeDrawing flag nothing of the IME is drawn.
    g_calls.clear();
    DrawKeyInputField(10, 20, h, 0);
    EXPECT_EQ(FindText(u"7/7"), nullptr);
    g_TextInput.imeEnabled = g_TextInput.imeOpen = 0;
}

TEST_F(KeyInputDraw, ColorPairs) {
    int pairs[KEY_INPUT_COLOR_PAIR_NUM * 2];
    for (int &v : pairs) v = -1;
    pairs[0] = 0x123456;
    pairs[1] = 7;
    pairs[6 * 2] = 0x111111;
    pairs[6 * 2 + 1] = 0;
    SetKeyInputColors(pairs);
    EXPECT_EQ(g_KeyInputDraw.color[0], 0x123456u);
    EXPECT_EQ(g_KeyInputDraw.colorParam[0], 7);
    EXPECT_EQ(g_KeyInputDraw.color[6], 0x111111u);
    for (int &v : pairs) v = -1;
    SetKeyInputColors(pairs);
    EXPECT_EQ(g_KeyInputDraw.color[0], 0x123456u); // kept
    EXPECT_EQ(g_KeyInputDraw.color[6], 0xFFFFFF00u); // an IME slot returns to its default
    EXPECT_EQ(SetKeyInputColors(nullptr), -1);
}
