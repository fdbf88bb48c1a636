// Drawing of key-input fields through the graphics and font services: text, selection, cursor,
// wrapping, scrolling, and the IME's composition and candidates.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "MdChar.h"
#include "MdInputString.h"
#include "MdMediaServices.h"

// This file's own names, apart from those of the other files in its unity group.
namespace file_InputStringDrawTest {

namespace {

struct Call {
    char kind; // 't' text, 'b' filled box, 'o' outline
    int x1, y1, x2, y2;
    unsigned color;
    std::u16string text;
};
std::vector<Call> g_calls;
MD_RECT g_area = {0, 0, 640, 480};

// A text drawn as a run is recorded as one call per character at its place (8 pixels a unit), and
// as the whole run.
int DrawText(int x, int y, const char16_t *text, int length, unsigned color, int, unsigned, int) {
    for (int i = 0; length > 1 && i < length; ++i) g_calls.push_back({'t', x + 8 * i, y, 0, 0, color, std::u16string(1, text[i])});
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
    g_view = {composition, 3, 3, attributes, 3, clauses, 3, list.data(), list.size()};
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

namespace {

// A candidate block in the IMM32 layout whose header and offsets a row may spoil.
struct CandidateBlockSpec {
    uint32_t sizeField;      // 0: the block's size
    uint32_t count, selection;
    std::vector<uint32_t> offsets;
    size_t bytes;            // the block handed over
};

std::vector<unsigned char> MakeBlock(const CandidateBlockSpec &spec) {
    std::vector<unsigned char> block(spec.bytes, 0);
    const uint32_t header[6] = {spec.sizeField ? spec.sizeField : uint32_t(spec.bytes), 0, spec.count, spec.selection, 0,
                                5};
    std::memcpy(block.data(), header, std::min(sizeof header, block.size()));
    for (size_t i = 0; i < spec.offsets.size() && 24 + i * 4 + 4 <= block.size(); ++i)
        std::memcpy(block.data() + 24 + i * 4, &spec.offsets[i], 4);
    // Strings without terminators after the offsets.
    for (size_t i = 24 + spec.offsets.size() * 4; i + 1 < block.size(); i += 2) block[i] = 'x';
    return block;
}

} // namespace

// The IME's candidate block is read only as far as it holds: candidates whose offsets leave the
// block end the list, a list with none left or a selection outside them is no list.
TEST(ImeBlocks, CandidateListsAreCheckedAgainstTheirBlock) {
    const struct Row {
        const char *what;
        CandidateBlockSpec spec;
        int result;
        uint32_t count;
    } rows[] = {
        {"a good list of two", {0, 2, 1, {32, 36}, 48}, 0, 2},
        {"a count larger than the block holds", {0, 0x40000001, 0, {40, 42, 44, 46}, 48}, -1, 0},
        {"an offset past the block ends the list", {0, 3, 0, {36, 40, 48}, 48}, 0, 2},
        {"an offset into the offset table ends the list", {0, 2, 0, {36, 28}, 48}, 0, 1},
        {"an odd offset ends the list", {0, 2, 0, {37, 40}, 48}, -1, 0},
        {"a selection past the candidates left", {0, 3, 2, {36, 40, 48}, 48}, -1, 0},
        {"a size field larger than the block", {4096, 2, 0, {32, 36}, 40}, 0, 2},
        {"a size field smaller than the header", {20, 2, 0, {32, 36}, 48}, -1, 0},
        {"a block shorter than the header", {0, 1, 0, {}, 20}, -1, 0},
        {"no candidates", {0, 0, 0, {}, 24}, -1, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        const std::vector<unsigned char> block = MakeBlock(r.spec);
        CANDIDATE_LIST_VIEW list = {};
        ASSERT_EQ(ReadCandidateList(block.data(), block.size(), &list), r.result);
        if (r.result != 0) continue;
        EXPECT_EQ(list.count, r.count);
        // A string without its terminator runs to the block's end, no further.
        char16_t text[64];
        const uint32_t last = list.count - 1;
        uint32_t offset;
        std::memcpy(&offset, block.data() + 24 + last * 4, 4);
        EXPECT_EQ(CopyCandidateText(list, last, text, 64), int((list.bytes - offset) / 2));
    }
}

// Clause boundaries are used while they start at 0, rise and stay inside the composition; the
// rest is one clause. Attributes past their block count as not converting.
TEST(ImeBlocks, ClausesAndAttributesAreCheckedAgainstTheComposition) {
    static const unsigned char attributes[] = {1, 1, 0, 3};
    const struct Row {
        const char *what;
        std::vector<uint32_t> bounds;
        int attributeCount;
        std::vector<IME_CLAUSE> clauses;
    } rows[] = {
        {"good boundaries", {0, 2, 4, 6}, 4, {{0, 2, 1}, {2, 4, 0}, {4, 6, 0}}},
        {"none: one clause", {}, 4, {{0, 6, 1}}},
        {"not starting at 0: one clause", {1, 6}, 4, {{0, 6, 1}}},
        {"a boundary past the composition", {0, 3, 9}, 4, {{0, 3, 1}, {3, 6, 1}}},
        {"a boundary going back", {0, 4, 2, 6}, 4, {{0, 4, 1}, {4, 6, 0}}},
        {"a repeated boundary", {0, 0, 6}, 4, {{0, 6, 1}}},
        {"a last boundary short of the end", {0, 2}, 4, {{0, 2, 1}, {2, 6, 0}}},
        {"attributes shorter than the composition", {0, 2, 4, 6}, 1, {{0, 2, 1}, {2, 4, 0}, {4, 6, 0}}},
        {"no attributes", {0, 3, 6}, 0, {{0, 3, 0}, {3, 6, 0}}},
    };
    static const char16_t composition[] = u"abcdef";
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        IME_VIEW view = {composition, 6, 0, attributes, r.attributeCount, r.bounds.data(), int(r.bounds.size()),
                         nullptr, 0};
        IME_CLAUSE out[6];
        const int n = ReadImeClauses(view, out);
        ASSERT_EQ(n, int(r.clauses.size()));
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(out[i].start, r.clauses[i].start);
            EXPECT_EQ(out[i].end, r.clauses[i].end);
            EXPECT_EQ(out[i].converting, r.clauses[i].converting) << i;
        }
    }
}

} // namespace file_InputStringDrawTest
