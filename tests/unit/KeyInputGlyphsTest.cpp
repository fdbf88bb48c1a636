// Key-input fields drawn with real glyphs into the software screen and read back: the fallback
// font natively, Debian's IPA Gothic under wine64. What a field draws is compared pixel for pixel
// with the texts and boxes it should show, drawn one by one with the font and the shapes: lines
// wrap at the draw area's edge (an area narrower than a character still ends each line), the text
// scrolls to the cursor, the selection has its colours, the IME's page of candidates shows with its
// "n/m" line below the composition or above it near the bottom, and colour pairs of -1 keep a slot
// while the IME's box slots go back to their defaults.
#include "MdFont.h"
#include "MdInputString.h"
#include "MdMediaServices.h"
#include "MdChar.h"
#include "unit/GfxTestUtil.h"

#if !defined(_WIN32)
#include "Posix/MdFontPlatformPosix.h"
#endif

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using gfxtest::GfxTest;

constexpr int kWidth = 640, kHeight = 480;

std::vector<uint32_t> Snapshot() {
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) pixels[size_t(y) * kWidth + x] = gfxtest::ScreenPixel(x, y);
    return pixels;
}

// The first pixel where two snapshots differ, as "x,y", or "" when they are equal.
std::string FirstDifference(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return std::to_string(i % kWidth) + "," + std::to_string(i / kWidth);
    return "";
}

// A rectangle of one colour's pixels: the bounding box of every pixel of that colour.
MD_RECT BoundsOf(const std::vector<uint32_t> &pixels, uint32_t color) {
    MD_RECT r = {kWidth, kHeight, -1, -1};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (pixels[size_t(y) * kWidth + x] == color) {
                if (x < r.left) r.left = x;
                if (y < r.top) r.top = y;
                if (x + 1 > r.right) r.right = x + 1;
                if (y + 1 > r.bottom) r.bottom = y + 1;
            }
    return r;
}

// A candidate list block in the IMM32 layout.
std::vector<unsigned char> CandidateBlock(const std::vector<std::u16string> &candidates, uint32_t selection) {
    const uint32_t count = uint32_t(candidates.size());
    std::vector<unsigned char> block(24 + count * 4);
    for (const std::u16string &c : candidates) {
        const uint32_t offset = uint32_t(block.size());
        std::memcpy(block.data() + 24 + (&c - candidates.data()) * 4, &offset, 4);
        block.resize(block.size() + (c.size() + 1) * 2);
        std::memcpy(block.data() + offset, c.c_str(), (c.size() + 1) * 2);
    }
    const uint32_t header[6] = {uint32_t(block.size()), 0, count, selection, 0, 5};
    std::memcpy(block.data(), header, sizeof header);
    return block;
}

IME_VIEW g_view;
int ViewSource(IME_VIEW *view) {
    *view = g_view;
    return 0;
}

class KeyInputGlyphs : public GfxTest {
protected:
    void SetUp() override {
        GfxTest::SetUp();
        Start(kWidth, kHeight);
        SetCharCodeFormat(CHAR_CODE_FORMAT_UTF8);
#if !defined(_WIN32)
        ClearFontFilesPosix();  // no face: the default font is the fallback font
#endif
        ASSERT_EQ(InitFontSystem(), 0);
        saved_ = g_MediaServices;
        savedHost_ = g_GraphicsHost;
        InstallFontServices();
        g_MediaServices.CopyDrawAreaRect = CopyDrawAreaRect;
        g_MediaServices.DrawBoxShape = [](int x1, int y1, int x2, int y2, unsigned color, int filled) {
            return DrawBoxShape(x1, y1, x2, y2, color, filled);
        };
        g_MediaServices.PackScreenColor = [](int r, int g, int b) -> unsigned { return PackScreenColor(r, g, b); };
        g_MediaServices.GetMainScreenSize = GetMainScreenSize;
        SetTextInputEnvironment(nullptr);
        ResetTextInputCore();
        ResetKeyInputDrawSettings();
#if defined(_WIN32)
        font_ = CreateFontToHandle("IPAGothic", 16, 6, MD_FONTTYPE_NORMAL, -1, -1, 0, -1);
        ASSERT_GE(font_, 0);
        SetKeyInputFont(font_);
#else
        font_ = EnsureDefaultFontHandle();
#endif
        size_ = QueryFontSize(font_);
        ASSERT_GT(size_, 0);
        lineHeight_ = size_ + size_ / 10 * 3;
        advance_ = MeasureStringWidthW(u"M", 1, -1, font_, 0);
        ASSERT_GT(advance_, 0);
        ASSERT_EQ(MeasureStringWidthW(u"i", 1, -1, font_, 0), advance_) << "the layouts below want a fixed pitch";
        // Colours that tell the slots apart.
        int pairs[KEY_INPUT_COLOR_PAIR_NUM * 2];
        const int rgb[KEY_INPUT_COLOR_PAIR_NUM][3] = {
            {250, 250, 250}, {0, 0, 90},   {0, 255, 0},   {200, 200, 255}, {120, 0, 0},  {0, 90, 0},
            {90, 90, 0},     {150, 0, 0},  {0, 200, 200}, {10, 10, 10},    {255, 0, 255}, {240, 240, 240},
            {0, 0, 60},      {255, 128, 0}, {60, 0, 60},  {255, 255, 40},  {40, 255, 255}};
        for (int i = 0; i < KEY_INPUT_COLOR_PAIR_NUM; ++i) {
            pairs[2 * i] = int(PackScreenColor(rgb[i][0], rgb[i][1], rgb[i][2]));
            pairs[2 * i + 1] = 0;
        }
        SetKeyInputColors(pairs);
        ClearScreen();
    }
    void TearDown() override {
        ResetTextInputCore();
        SetImeViewSource(nullptr);
        g_TextInput.imeEnabled = g_TextInput.imeOpen = 0;
        g_MediaServices = saved_;
        g_GraphicsHost = savedHost_;
        TerminateFontSystem();
        GfxTest::TearDown();
    }

    static void ClearScreen() {
        ApplyDrawArea(0, 0, kWidth, kHeight);
        DrawBoxShape(0, 0, kWidth, kHeight, PackScreenColor(0, 0, 0), 1);
    }
    static unsigned Slot(int slot) { return g_KeyInputDraw.color[slot]; }
    void Text(int x, int y, const std::u16string &text, int colorSlot, int edgeSlot) const {
        DrawStringWithFontW(x, y, text.c_str(), int(text.size()), Slot(colorSlot), font_, Slot(edgeSlot), 0);
    }
    void Cursor(int x, int y) const { DrawBoxShape(x, y, x + 2, y + size_, Slot(KEY_INPUT_COLOR_CURSOR), 1); }
    int Field(const std::u16string &text, int multiLine) const {
        const int h = CreateKeyInputField(256, 1, 0, 0, 0, multiLine);
        char utf8[1024];
        ConvertStringCharCode(text.c_str(), -1, CHAR_CODE_FORMAT_UTF16LE, utf8, sizeof utf8, CHAR_CODE_FORMAT_UTF8);
        SetKeyInputFieldText(utf8, h);
        ActivateKeyInputField(h);
        return h;
    }

    MEDIA_SERVICES saved_;
    GRAPHICS_HOST savedHost_;
    int font_ = -1, size_ = 0, lineHeight_ = 0, advance_ = 0;
};

} // namespace

// Each row: a field's text in a draw area (its width in tenths of a half-width character) with the
// cursor at a character, and the lines the screen must show then, with the cursor's line and column.
TEST_F(KeyInputGlyphs, LinesWrapAndScrollToTheCursor) {
    struct Line {
        const char16_t *text;
    };
    struct Row {
        const char *what;
        const char16_t *text;
        int multiLine;
        int areaTenths, areaLines; // the draw area from the field's corner
        int cursor;
        std::vector<Line> lines;
        int cursorLine, cursorColumn; // the column in characters of the cursor's line (none past the lines)
        bool sameField = false; // the previous row's field, as it was left
    };
    std::vector<Row> rows = {
        {"a long line wraps at the area's edge", u"abcdefghij", 0, 45, 5, 10, {{u"abcd"}, {u"efgh"}, {u"ij"}}, 2, 2},
        {"line feeds and wrapping together", u"ab\ncdefg\nh", 1, 45, 5, 1, {{u"ab"}, {u"cdef"}, {u"g"}, {u"h"}}, 0, 1},
        {"the text scrolls until the cursor's line shows", u"one\ntwo\nsix\nten", 1, 100, 2, 15, {{u"six"}, {u"ten"}},
         1, 3},
        {"back at the start it scrolls back", u"one\ntwo\nsix\nten", 1, 100, 2, 0, {{u"one"}, {u"two"}}, 0, 0, true},
        // The cursor after the last character stands past the edge: it begins the next line.
        {"an area narrower than a character ends each line", u"xyz", 0, 5, 5, 3, {{u"x"}, {u"y"}, {u"z"}}, 3, 0},
    };
#if defined(_WIN32)
    // IPA Gothic's full-width characters, about twice as wide as the others.
    rows.push_back({"full-width characters wrap as wholes", u"\u65E5\u672C\u8A9E\u304B\u306A", 0, 45, 5, 5,
                    {{u"\u65E5\u672C"}, {u"\u8A9E\u304B"}, {u"\u306A"}}, 2, 1});
#endif
    const int x0 = 40, y0 = 30;
    int handle = -1;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        if (!r.sameField) {
            if (handle >= 0) DestroyKeyInputHandle(handle);
            handle = Field(r.text, r.multiLine);
        }
        SetKeyInputFieldCursor(handle, r.cursor);
        ClearScreen();
        ApplyDrawArea(0, 0, x0 + r.areaTenths * advance_ / 10, y0 + r.areaLines * lineHeight_);
        ASSERT_EQ(DrawKeyInputField(x0, y0, handle, 0), 0);
        const std::vector<uint32_t> drawn = Snapshot();

        ClearScreen();
        ApplyDrawArea(0, 0, x0 + r.areaTenths * advance_ / 10, y0 + r.areaLines * lineHeight_);
        for (size_t i = 0; i < r.lines.size(); ++i)
            Text(x0, y0 + int(i) * lineHeight_, r.lines[i].text, KEY_INPUT_COLOR_TEXT, KEY_INPUT_COLOR_TEXT_EDGE);
        const size_t line = size_t(r.cursorLine);
        const int before = line < r.lines.size() && r.cursorColumn > 0
                               ? MeasureStringWidthW(r.lines[line].text, r.cursorColumn, -1, font_, 0)
                               : 0;
        Cursor(x0 + before, y0 + r.cursorLine * lineHeight_);
        EXPECT_EQ(FirstDifference(drawn, Snapshot()), "");
    }
    DestroyKeyInputHandle(handle);
}

// The selected characters on the selection's background in the selected text's colours; the rest in
// the text's; an inactive field has no cursor.
TEST_F(KeyInputGlyphs, SelectionColours) {
    const int h = Field(u"abcdef", 0);
    SetKeyInputFieldSelection(h, 1, 4);
    ASSERT_EQ(DrawKeyInputField(10, 10, h, 0), 0);
    const std::vector<uint32_t> drawn = Snapshot();
    ClearScreen();
    Text(10, 10, u"a", KEY_INPUT_COLOR_TEXT, KEY_INPUT_COLOR_TEXT_EDGE);
    DrawBoxShape(10 + advance_, 10, 10 + 4 * advance_, 10 + lineHeight_, Slot(KEY_INPUT_COLOR_SELECT_BACK), 1);
    Text(10 + advance_, 10, u"bcd", KEY_INPUT_COLOR_SELECT_TEXT, KEY_INPUT_COLOR_SELECT_EDGE);
    Text(10 + 4 * advance_, 10, u"ef", KEY_INPUT_COLOR_TEXT, KEY_INPUT_COLOR_TEXT_EDGE);
    Cursor(10 + GetKeyInputFieldCursor(h) * advance_, 10); // the selection's moving end
    EXPECT_EQ(FirstDifference(drawn, Snapshot()), "");

    ActivateKeyInputField(-1);
    ClearScreen();
    ASSERT_EQ(DrawKeyInputField(10, 10, h, 0), 0);
    const std::vector<uint32_t> inactive = Snapshot();
    ClearScreen();
    Text(10, 10, u"abcdef", KEY_INPUT_COLOR_TEXT, KEY_INPUT_COLOR_TEXT_EDGE);
    EXPECT_EQ(FirstDifference(inactive, Snapshot()), "");
}

// Twelve candidates with the eighth selected: the page of the sixth to the tenth, numbered 1 to 5,
// the selected one in its colour, and "8/12", in a box below the composition; near the bottom of
// the screen the box goes above it.
TEST_F(KeyInputGlyphs, CandidatePageBelowOrAbove) {
    std::vector<std::u16string> candidates;
    for (int i = 0; i < 12; ++i) candidates.push_back(u"cand" + std::u16string(1, char16_t(u'A' + i)));
    const std::vector<unsigned char> block = CandidateBlock(candidates, 7);
    static const char16_t composition[] = u"nihongo";
    static const unsigned char attributes[] = {0, 0, 0, 1, 1, 1, 1};
    static const uint32_t clauses[] = {0, 3, 7};
    g_view = {composition, 7, 7, attributes, 7, clauses, 3, block.data(), block.size()};
    SetImeViewSource(ViewSource);
    g_TextInput.imeEnabled = g_TextInput.imeOpen = 1;

    const struct Row {
        const char *what;
        int y;
        bool above;
    } rows[] = {{"below the composition", 40, false}, {"above it near the bottom", kHeight - 2 * lineHeight_, true}};
    const int h = Field(u"ab", 0);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        ClearScreen();
        ASSERT_EQ(DrawKeyInputField(20, r.y, h, 1), 0);
        const std::vector<uint32_t> drawn = Snapshot();
        const MD_RECT box = BoundsOf(drawn, Slot(KEY_INPUT_COLOR_IME_CANDIDATE_FRAME));
        ASSERT_GT(box.right, box.left);
        if (r.above) {
            EXPECT_LE(box.bottom, r.y);
        } else {
            EXPECT_GE(box.top, r.y + lineHeight_);
        }
        // Six lines of text fill it: five candidates and the count.
        EXPECT_GE(box.bottom - box.top, 6 * lineHeight_);
        EXPECT_LT(box.bottom - box.top, 7 * lineHeight_);
        // The box starts under the clause being converted, after "ab" and "nih".
        EXPECT_EQ(box.left, 20 + 5 * advance_);

        // Inside the frame: the box's colour, the five lines of the page and the count.
        ClearScreen();
        DrawBoxShape(box.left, box.top, box.right, box.bottom, Slot(KEY_INPUT_COLOR_IME_CANDIDATE_BOX), 1);
        const int textX = box.left + 4, textY = box.top + 4;
        const char16_t *page[] = {u"1:candF", u"2:candG", u"3:candH", u"4:candI", u"5:candJ"};
        for (int i = 0; i < 5; ++i)
            Text(textX, textY + i * lineHeight_, page[i], i == 2 ? KEY_INPUT_COLOR_IME_SELECTED : KEY_INPUT_COLOR_IME_TEXT,
                 KEY_INPUT_COLOR_IME_CANDIDATE_EDGE);
        Text(textX, textY + 5 * lineHeight_, u"8/12", KEY_INPUT_COLOR_IME_COUNT, KEY_INPUT_COLOR_IME_CANDIDATE_EDGE);
        const std::vector<uint32_t> expected = Snapshot();
        for (int y = box.top + 1; y < box.bottom - 1; ++y)
            for (int x = box.left + 1; x < box.right - 1; ++x)
                ASSERT_EQ(drawn[size_t(y) * kWidth + x], expected[size_t(y) * kWidth + x]) << x << "," << y;
    }
    DestroyKeyInputHandle(h);
}

// The composition at the cursor: each clause on its box (the one being converted in its own
// colour), the text, the underlines and the composition's cursor.
TEST_F(KeyInputGlyphs, CompositionClausesAtTheCursor) {
    static const char16_t composition[] = u"nihongo";
    static const unsigned char attributes[] = {1, 1, 1, 0, 0, 0, 0};
    static const uint32_t clauses[] = {0, 3, 7};
    g_view = {composition, 7, 5, attributes, 7, clauses, 3, nullptr, 0};
    SetImeViewSource(ViewSource);
    g_TextInput.imeEnabled = g_TextInput.imeOpen = 1;
    const int h = Field(u"ab", 0);
    ASSERT_EQ(DrawKeyInputField(20, 40, h, 1), 0);
    const std::vector<uint32_t> drawn = Snapshot();
    const MD_RECT converting = BoundsOf(drawn, Slot(KEY_INPUT_COLOR_IME_CONVERTING));
    const MD_RECT other = BoundsOf(drawn, Slot(KEY_INPUT_COLOR_IME_CLAUSE));
    EXPECT_EQ(converting.left, 20 + 2 * advance_);
    EXPECT_EQ(other.left, 20 + 5 * advance_);
    EXPECT_EQ(other.right, 20 + 9 * advance_);
    const MD_RECT cursor = BoundsOf(drawn, Slot(KEY_INPUT_COLOR_IME_CURSOR));
    EXPECT_EQ(cursor.left, 20 + 7 * advance_);
    EXPECT_EQ(cursor.right - cursor.left, 2);
    const MD_RECT lines = BoundsOf(drawn, Slot(KEY_INPUT_COLOR_IME_LINE));
    EXPECT_EQ(lines.top, 40 + size_);
    // The IME's drawing flag off: only the field.
    ClearScreen();
    DestroyKeyInputHandle(h);
    const int plain = Field(u"ab", 0);
    ASSERT_EQ(DrawKeyInputField(20, 40, plain, 0), 0);
    EXPECT_EQ(BoundsOf(Snapshot(), Slot(KEY_INPUT_COLOR_IME_CONVERTING)).right, -1);
    DestroyKeyInputHandle(plain);
}

// Pairs of -1 keep a slot's colour, except the IME's box and cursor slots, which go back to their
// defaults: the clause being converted shows red again.
TEST_F(KeyInputGlyphs, ColourPairsOfMinusOne) {
    int pairs[KEY_INPUT_COLOR_PAIR_NUM * 2];
    for (int &v : pairs) v = -1;
    const unsigned text = Slot(KEY_INPUT_COLOR_TEXT);
    SetKeyInputColors(pairs);
    EXPECT_EQ(Slot(KEY_INPUT_COLOR_TEXT), text);
    static const char16_t composition[] = u"kana";
    static const unsigned char attributes[] = {1, 1, 1, 1};
    g_view = {composition, 4, 4, attributes, 4, nullptr, 0, nullptr, 0};
    SetImeViewSource(ViewSource);
    g_TextInput.imeEnabled = g_TextInput.imeOpen = 1;
    const int h = Field(u"", 0);
    ASSERT_EQ(DrawKeyInputField(0, 0, h, 1), 0);
    const MD_RECT red = BoundsOf(Snapshot(), PackScreenColor(255, 0, 0));
    EXPECT_EQ(red.left, 0);
    EXPECT_EQ(red.right, 4 * advance_);
    DestroyKeyInputHandle(h);
}
