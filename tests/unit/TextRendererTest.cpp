// The text renderer over a fake canvas whose glyphs advance by half their font size a typing unit:
// what each code block does to the pen, the lines and the typing; the waits and pauses; the right
// alignment after a measuring pass; the broken block streams that end the text.
#include "scene/TextRenderer.h"

#include "interpreter/ControlCodes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs the text renderer against a canvas that records calls instead of drawing, with glyph widths
// simple enough to work out by hand. Small helpers build code blocks and an environment without
// spacing; the tests put the text into a layout, pass both to the measuring or the rendering
// function, and compare the sizes, the recorded draws and the layout's state. Typed texts are
// rendered first and advanced afterwards, frame by frame, on one layout that carries the progress,
// waits and pauses along. Records pile up over several renders, so a test that looks at single
// frames clears them in between.
class FakeCanvas : public TextCanvas {
public:
    struct Drawn {
        std::string text;
        GlyphDraw draw;
    };
    std::vector<Drawn> drawn;
    std::vector<std::string> reports;
    // A handle encodes size, edge and kind; glyphs advance by half the size a typing unit.
    int FontHandle(int slot, int size, int, int edge, int kind) override {
        // Size takes the thousands so that handle / 1000 gives it back, as long as the lower parts
        // stay below 1000: size 20 with slot, edge and kind 0 is 20101. The measuring, the cache
        // test and the ruby test rely on this.
        return 1 + slot + 10 * edge + 100 * (kind + 1) + 1000 * size;
    }
    int MeasureText(const char *utf8, int bytes, int handle) override {
        int units = 0;
        for (int i = 0; i < bytes;) {
            // At least one byte is taken each time, so the loop ends whatever length is reported
            // for a character. A character counts its bytes up to two: a two-byte and a three-byte
            // letter make 4 units, 40 pixels at size 20.
            const int n = std::max(1, Utf8CharBytes(utf8 + i, size_t(bytes - i)));
            units += std::min(n, 2);
            i += n;
        }
        // The halving is done in integers before the multiplication, so an odd size loses half a
        // pixel for each unit.
        return (handle / 1000) / 2 * units;
    }
    // Handles are positive, so -1 matches no size and everything can be cached unless a test sets
    // this.
    int uncacheableSize = -1;  // glyphs of this font size cannot be cached
    bool GlyphsUncacheable(int handle) override { return handle / 1000 == uncacheableSize; }
    int DrawText(const char *utf8, int bytes, const GlyphDraw &draw) override {
        drawn.push_back({std::string(utf8, size_t(bytes)), draw});
        return 0;
    }
    std::vector<int32_t> TextColours() override { return colours; }
    std::vector<int32_t> colours = {0x111111, 0x222222, 0x333333};
    // Icon 5 is graph 50, 16 x 12; "pic.png" graph 60, 64 x 32; a sub-graph is 1000 + its x + 100 y.
    int IconGraph(int number, int *width, int *height) override {
        if (number != 5) return -1;
        *width = 16;
        *height = 12;
        return 50;
    }
    std::vector<std::string> loaded;
    int ImageGraph(const std::string &name) override {
        // The name is recorded before the lookup, so a file that fails to load still shows up
        // here.
        loaded.push_back(name);
        return name == "pic.png" ? 60 : -1;
    }
    bool GraphSize(int graph, int *width, int *height) override {
        if (graph != 60) return false;
        *width = 64;
        *height = 32;
        return true;
    }
    struct Part {
        int x, y, width, height;
        // Needed by the comparison of whole vectors of parts.
        bool operator==(const Part &o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
    };
    std::vector<Part> parts;
    std::vector<int> released;
    int SubGraph(int x, int y, int width, int height, int) override {
        parts.push_back({x, y, width, height});
        return 1000 + x + 100 * y;
    }
    // Kept so that a test can match the released graphs against the sub-graphs it was given.
    void ReleaseGraph(int graph) override { released.push_back(graph); }
    std::vector<ImageDraw> images;
    void DrawImage(const ImageDraw &image) override { images.push_back(image); }
    std::vector<int> drawModes;
    void SetDrawMode(int mode) override { drawModes.push_back(mode); }
    void Report(const std::string &a, const std::string &b, const std::string &) override { reports.push_back(a + "|" + b); }

    std::string DrawnText() const {
        std::string s;
        for (const Drawn &d : drawn) s += d.text;
        return s;
    }
};

// Digits come ready encoded from CodeBlockDigits, whose second argument is the number of digits;
// the tests pass a trailing flag with the two-digit values and with the colour block 2.
std::string Block(int code, const std::string &digits = "", bool trailing = false) {
    return MakeCodeBlock(code, digits, trailing);
}
// Signed values travel with 5000 added, so that negative ones can be written as digits too: 7 is
// sent as 5007. The "size step" row spells out the same form, 5010 for a step of 10.
std::string Signed(int code, int n) { return Block(code, CodeBlockDigits(n + 5000, 2), true); }

// Font size 20 makes a typing unit 10 pixels wide, and with both spacings at zero the expected
// sizes are sums of glyphs alone.
TextEnvironment Env() {
    TextEnvironment env;
    env.defaultFontSize = 20;
    env.letterSpacing = 0;
    env.messageLineSpacing = 0;
    return env;
}

struct Measured {
    int width, height;
    std::vector<int32_t> lineWidths;
};

// Each call uses a new layout and canvas, so nothing carries over between rows. The line widths
// are copied out because the layout ends with the call.
Measured Measure(const std::string &text, const TextEnvironment &env = Env()) {
    TextLayout layout;
    FakeCanvas canvas;
    layout.SourceText = text;
    Measured m{0, 0, {}};
    MeasureText(layout, canvas, env, m.width, m.height);
    m.lineWidths = layout.LineWidths;
    return m;
}

TEST(TextRendererTest, CodesMoveThePenAndShapeTheLines) {
    TextEnvironment spaced = Env();
    spaced.messageLineSpacing = 8;
    TextEnvironment smallTiles = spaced;
    smallTiles.tileSizeSetting = 16;
    // Widths add up by hand. The size block gives 2 x 10 + 2 x 15 = 50 and the taller glyphs set
    // the height. The edge makes a space 12 wide instead of 10. The letter adjustment takes 2 from
    // each of three letters, 30 - 6. Placing the pen back at 3 keeps the width 20 already reached.
    // Line spacing 8 counts in full in one row and as 8 x 16 / 32 = 4 with 16-pixel tiles. The
    // icon row is 10 + 16 + 10.
    struct Row {
        const char *name;
        std::string text;
        TextEnvironment env;
        int width, height;
    } rows[] = {
        {"plain", "abcd", Env(), 40, 20},
        {"two-byte letters count two units", "\xC3\xA9\xE3\x81\x82", Env(), 40, 20},
        {"only blocks", Block(5) + Block(19) + Block(26), Env(), 0, 0},
        {"size block", "ab" + Block(3, CodeBlockDigits(30, 2), true) + "cd", Env(), 50, 30},
        {"size step", Block(39, CodeBlockDigits(5010, 2), true) + "ab", Env(), 30, 30},
        {"an edge widens spaces", Block(5) + "a b", Env(), 32, 20},
        {"letter adjustment", Block(7, std::string(1, char(120 + 2))) + "abc", Env(), 24, 20},
        {"pen moves", "ab" + Signed(24, 7), Env(), 27, 20},
        {"pen placed", "ab" + Signed(29, 3), Env(), 20, 20},
        {"backslash block", Block(1), Env(), 10, 20},
        {"line break", "ab\ncd", Env(), 20, 40},
        {"line spacing 8 of 32", "ab\ncd", spaced, 20, 48},
        {"line spacing with 16-pixel tiles", "ab\ncd", smallTiles, 20, 44},
        {"line start x", Signed(38, 30) + "ab\ncd", Env(), 50, 40},
        {"a ruby's base is laid out", Block(9) + "base,ruby]x", Env(), 50, 20},
        {"an image that cannot load takes no room", "x" + Block(23) + "none.png]", Env(), 10, 20},
        {"an icon", "a" + Block(22, CodeBlockDigits(5, 3)) + "b", Env(), 36, 20},
        {"an icon scaled", Block(37, CodeBlockDigits(200, 3)) + Block(22, CodeBlockDigits(5, 3)), Env(), 32, 24},
        {"an icon without a graph", "a" + Block(22, CodeBlockDigits(6, 3)) + "b", Env(), 20, 20},
        {"an image file", Block(23) + "pic.png]", Env(), 64, 32},
        {"a cut of an image", Block(34) + "<CUT/X0-16/Y0-16>pic.png]", Env(), 16, 16},
    };
    for (const Row &r : rows) {
        const Measured m = Measure(r.text, r.env);
        EXPECT_EQ(m.width, r.width) << r.name;
        EXPECT_EQ(m.height, r.height) << r.name;
    }
}

TEST(TextRendererTest, ABrokenBlockStreamEndsTheText) {
    const std::string good = "ab" + Block(5);
    // The byte after 0x01 is the block's length, here 1 and 127 in the two length rows. Their "cd"
    // is appended separately because a hex escape swallows every hex digit after it, and c and d
    // are hex digits.
    struct Row {
        const char *name;
        std::string text;
    } rows[] = {
        {"a lone 0x01 at the end", "ab\x01"},
        {"a block cut short", "ab" + Block(2, CodeBlockDigits(1, 3), true).substr(0, 4)},
        {"a length below 2", std::string("ab\x01\x01\x05") + "cd"},
        {"a length past the end", std::string("ab\x01\x7F\x02") + "cd"},
        {"a ruby without its closing", "ab" + Block(9) + "base,ruby"},
        {"an image name without its closing", "ab" + Block(23) + "pic.png"},
    };
    // Measuring and rendering must both stop at the break: 20 is the width of "ab" alone, and the
    // read position must not run past the text.
    for (const Row &r : rows) {
        EXPECT_EQ(Measure(r.text).width, 20) << r.name;
        TextLayout layout;
        FakeCanvas canvas;
        layout.SourceText = r.text;
        layout.Instant = 1;
        RenderText(layout, true, 0.0, 1.0, 1.0, canvas, Env());
        EXPECT_EQ(canvas.DrawnText(), "ab") << r.name;
        EXPECT_LE(size_t(layout.Position), r.text.size()) << r.name;
    }
    // The counterpart with a complete block at the end: it adds no width either.
    EXPECT_EQ(Measure(good).width, 20);
}

TEST(TextRendererTest, TypingDrawsWhatIsRevealedAndWaitsHoldIt) {
    TextLayout layout;
    FakeCanvas canvas;
    // "\!" after "ab", a timed wait after "cd", then "ef".
    layout.SourceText = "ab" + Block(15) + "cd" + Block(14) + "ef";
    layout.TypingSpeed = 30.0;  // one unit a frame
    auto frame = [&] {
        // Rendering comes before Advance, so the first frame shows progress 0, which is nothing.
        // The render also meets the blocks and sets the pause or wait that the following Advance
        // obeys.
        canvas.drawn.clear();
        RenderText(layout, true, 0.0, 1.0, 1.0, canvas, Env());
        const std::string shown = canvas.DrawnText();
        layout.Advance(1);
        return shown;
    };
    std::vector<std::string> frames;
    for (int i = 0; i < 6; ++i) frames.push_back(frame());
    EXPECT_EQ(frames, (std::vector<std::string>{"", "a", "ab", "ab", "ab", "ab"}));
    // The pause has no time limit; it lasts until the flag is cleared from outside, as the next
    // line does.
    EXPECT_EQ(layout.KeyWaitPaused, 1);
    layout.KeyWaitPaused = 0;  // a key releases the pause
    frames.clear();
    for (int i = 0; i < 24; ++i) frames.push_back(frame());
    // A block costs no typing: "c" shows with the progress the pause kept.
    EXPECT_EQ(frames[0], "abc");
    EXPECT_EQ(frames[1], "abcd");
    // The wait holds "ef" back for 16 frames, and the same place does not wait again.
    EXPECT_EQ(frames[17], "abcd");
    EXPECT_EQ(frames[18], "abcde");
    EXPECT_EQ(frames[19], "abcdef");
    EXPECT_EQ(frames[23], "abcdef");
    EXPECT_EQ(layout.WaitTicks, 0);
}

TEST(TextRendererTest, ARightAlignedLineIsDrawnByItsShortfallAfterAMeasure) {
    TextLayout layout;
    FakeCanvas canvas;
    layout.SourceText = "abcd\n" + Block(21) + "ab";
    layout.Instant = 1;
    layout.OriginX = 100;
    // Alignment needs the finished line widths, which a single pass does not know when it reaches
    // a line's first glyph. This pass, with drawing off, leaves them in the layout for the next
    // one.
    RenderText(layout, false, 0.0, 1.0, 1.0, canvas, Env());
    RenderText(layout, true, 0.0, 1.0, 1.0, canvas, Env());
    // Six draws are the six letters of the second pass: the measuring pass draws nothing and
    // neither does the line break, so index 4 is the first letter of the second line.
    ASSERT_EQ(canvas.drawn.size(), 6u);
    EXPECT_EQ(canvas.drawn[0].draw.x, 100);
    EXPECT_EQ(canvas.drawn[4].draw.x, 100 + 20 / 2 * 2);  // (40 - 20) x right x 0.5
    EXPECT_EQ(canvas.drawn[4].draw.y, 20);
    EXPECT_EQ(canvas.drawn[0].draw.color, 0x111111u);
}

TEST(TextRendererTest, ColourAndShadowCodesPickFromTheTable) {
    TextLayout layout;
    FakeCanvas canvas;
    TextEnvironment env = Env();
    env.shadowOffset = 2;
    // Block 2 sets the text colour and block 36 the shadow, whose value 2 picks the second colour
    // of the table. Block 41 ends the shadow before "b".
    layout.SourceText = Block(2, CodeBlockDigits(9, 3), true) + Block(36, CodeBlockDigits(2, 3)) + "a" + Block(41) + "b";
    layout.Instant = 1;
    RenderText(layout, true, 0.0, 1.0, 1.0, canvas, env);
    ASSERT_EQ(canvas.drawn.size(), 3u);  // the shadow, "a", then "b" without a shadow
    EXPECT_EQ(canvas.reports.size(), 0u);
    EXPECT_EQ(canvas.drawn[0].draw.color, 0x222222u);
    // The shadow is drawn before its glyph, which then covers it, and is moved by the offset of 2
    // from pen x 0.
    EXPECT_EQ(canvas.drawn[0].draw.x, 2);
    EXPECT_EQ(canvas.drawn[1].draw.color, 0x333333u);  // 9 is held to the last colour
    EXPECT_EQ(canvas.drawn[2].text, "b");
}

TEST(TextRendererTest, AGlyphTheFontCannotCacheIsReportedAndNeitherDrawnNorAdvanced) {
    TextLayout layout;
    FakeCanvas canvas;
    canvas.uncacheableSize = 30;
    layout.SourceText = "a" + Block(3, CodeBlockDigits(30, 2), true) + "b" + Block(3, CodeBlockDigits(20, 2), true) + "c";
    layout.Instant = 1;
    RenderText(layout, true, 0.0, 1.0, 1.0, canvas, Env());
    EXPECT_EQ(canvas.DrawnText(), "ac");
    // "c" stands right after "a"; had "b" moved the pen by its 15 pixels, it would be at 25.
    EXPECT_EQ(canvas.drawn[1].draw.x, 10);
    ASSERT_EQ(canvas.reports.size(), 1u);
    EXPECT_NE(canvas.reports[0].find("\"b\""), std::string::npos) << canvas.reports[0];  // in the current language
    EXPECT_NE(canvas.reports[0].find(" 30"), std::string::npos) << canvas.reports[0];
}

TEST(TextRendererTest, ARubyIsCentredOverItsBaseOrSpreadOverIt) {
    struct Row {
        const char *name;
        std::string ruby;
        // The wide ruby is 8 x 5 = 40, so centring it starts 10 pixels left of the base. The
        // narrow one gives each of its two letters a slot of 20 / 2 = 10 and centres it there;
        // integer division puts them at 2 and 12.
        std::vector<int> xs;  // of the ruby's draws
    } rows[] = {
        // The base "ab" is 20 wide; ruby glyphs (size 10) are 5 wide.
        {"wider: one string", "abcdefgh", {(20 + 0) / 2 - 40 / 2}},
        {"narrower: spread", "xy", {0 + (10 - 5) / 2, 10 + (10 - 5) / 2}},
    };
    for (const Row &r : rows) {
        TextLayout layout;
        FakeCanvas canvas;
        // The ruby takes colour 13, so the table must have fourteen entries; the canvas's usual
        // three would not reach it.
        canvas.colours.assign(14, 0x010101);
        canvas.colours[13] = 0xABCDEF;
        layout.SourceText = Block(9) + "ab," + r.ruby + "]c";
        layout.Instant = 1;
        RenderText(layout, true, 0.0, 1.0, 1.0, canvas, Env());
        // The three are the two base letters and the closing "c". The base is drawn first, so the
        // ruby's draws start at index 2.
        ASSERT_EQ(canvas.drawn.size(), 3 + r.xs.size()) << r.name;
        EXPECT_EQ(canvas.drawn[0].text + canvas.drawn[1].text, "ab") << r.name;
        std::string ruby;
        for (size_t i = 0; i < r.xs.size(); ++i) {
            const FakeCanvas::Drawn &d = canvas.drawn[2 + i];
            ruby += d.text;
            EXPECT_EQ(d.draw.x, r.xs[i]) << r.name;
            EXPECT_EQ(d.draw.y, 20 - 10 - 20) << r.name;  // line height + pen y - ruby size - base size
            EXPECT_EQ(d.draw.color, 0xABCDEFu) << r.name;
            EXPECT_EQ(d.draw.handle / 1000, 10) << r.name;
        }
        EXPECT_EQ(ruby, r.ruby) << r.name;
        EXPECT_EQ(canvas.drawn.back().text, "c") << r.name;
        // The pen continues after the base's 20 pixels, even where the ruby is 40 wide.
        EXPECT_EQ(canvas.drawn.back().draw.x, 20) << r.name;
        EXPECT_EQ(canvas.drawn.back().draw.color, 0x010101u) << r.name;  // the colour returns
    }
}

TEST(TextRendererTest, ARubyIsTypedWithItsBaseAndItsRubyCostsNoTyping) {
    TextLayout layout;
    FakeCanvas canvas;
    layout.SourceText = "a" + Block(9) + "bcdefg,xy]h";
    layout.TypingSpeed = 30.0;  // one unit a frame
    std::vector<std::string> frames;
    // Frame i is rendered with a progress of i units, so each expected entry is what that many
    // units reveal. The last frame repeats the one before because nothing is left to type.
    for (int i = 0; i < 8; ++i) {
        canvas.drawn.clear();
        RenderText(layout, true, 0.0, 1.0, 1.0, canvas, Env());
        frames.push_back(canvas.DrawnText());
        layout.Advance(1);
    }
    // The block's first byte takes a unit until the block is read; then the block and three more
    // bytes are hidden, and the base is typed up to its comma; the ruby shows when the comma is
    // reached, its text and "]" costing nothing, so "h" comes with it.
    EXPECT_EQ(frames, (std::vector<std::string>{"", "a", "abcd", "abcde", "abcdef", "abcdefg", "abcdefgxyh",
                                                "abcdefgxyh"}));
}

TEST(TextRendererTest, IconsAndImagesStandOnTheLineBottom) {
    TextLayout layout;
    FakeCanvas canvas;
    TextEnvironment env = Env();
    env.defaultDrawMode = 2;
    env.frameCounter = 25;
    layout.SourceText = "a" + Block(31, CodeBlockDigits(5, 3)) + Block(23) + "<ANIME/X4/Y2/10>pic.png]" +
                        Block(34) + "<CUT/X8-40/Y4-100>pic.png]" + Block(23) + "none.png]";
    layout.Instant = 1;
    layout.OriginX = 100;
    layout.OriginY = 50;
    RenderText(layout, true, 0.0, 1.0, 1.0, canvas, env);
    ASSERT_EQ(canvas.images.size(), 3u);
    // The icon: 16 x 12 at pen x 10 on a 20-high line.
    EXPECT_EQ(canvas.images[0].graph, 50);
    EXPECT_EQ(canvas.images[0].x1, 110);
    EXPECT_EQ(canvas.images[0].y1, 50 + 20 - 12);
    EXPECT_EQ(canvas.images[0].x2, 126);
    // The bottom comes from the line height of 20 at the time of this draw; the taller cut later
    // in the line does not move the icon.
    EXPECT_EQ(canvas.images[0].y2, 70);
    // Frame 25 / 10 = 2 of 4 x 2 frames of 16 x 16.
    EXPECT_EQ(canvas.images[1].graph, 1000 + 32);
    EXPECT_EQ(canvas.images[1].x1, 126);
    EXPECT_EQ(canvas.images[1].x2, 142);
    // The cut is held to the image: 32 wide, 32 high from (8, 4); it raises the line to 32.
    EXPECT_EQ(canvas.images[2].graph, 1000 + 8 + 400);
    EXPECT_EQ(canvas.images[2].x2 - canvas.images[2].x1, 32);
    EXPECT_EQ(canvas.images[2].y1, 50);
    EXPECT_EQ(canvas.images[2].y2, 50 + 32);
    // The cut asks for 96 rows, from 4 to 100, and is held to the image's full height of 32; its
    // 32 columns, from 8 to 40, fit as they are.
    EXPECT_EQ(canvas.parts, (std::vector<FakeCanvas::Part>{{32, 0, 16, 16}, {8, 4, 32, 32}}));
    // Sub-graphs made for a draw are given back; the icon's graph 50 and the whole image 60 are
    // not.
    EXPECT_EQ(canvas.released, (std::vector<int>{1032, 1408}));
    EXPECT_EQ(canvas.loaded.back(), "none.png");
    // Nearest filtering for the icon and the cut, then back to the default mode.
    EXPECT_EQ(canvas.drawModes, (std::vector<int>{0, 2, 0, 2}));
}

TEST(TextRendererTest, ImageNamesCarryCutsAndAnimations) {
    struct Row {
        const char *text;
        // Values follow the order file, cut, animated, x1, x2, y1, y2, framesX, framesY, wait;
        // those left out keep the type's defaults. In "X-4-+8" the first minus is a sign and the
        // second the separator, and a bound that is no number reads as 0. Frame counts and the
        // wait are at least 1, and a count is read from four digits, so 123456 gives 1234. A tag
        // without its ">" keeps its numbers but leaves the file name empty.
        ImageName name;
    } rows[] = {
        {"pic.png", {"pic.png"}},
        {"<CUT/X0-16/Y0-16>pic.png", {"pic.png", true, false, 0, 16, 0, 16}},
        {"<CUT/X-4-+8/Y2-x>a.png", {"a.png", true, false, -4, 8, 2, 0}},
        {"<CUT/X1>a.png", {"<CUT/X1>a.png"}},  // shorter than 14 bytes: a plain name
        {"<ANIME/X3/Y2/15>anim.png", {"anim.png", false, true, 0, 0, 0, 0, 3, 2, 15}},
        {"<ANIME/X0/Y-2/0>anim.png", {"anim.png", false, true, 0, 0, 0, 0, 1, 1, 1}},
        {"<ANIME/X123456/Y2/3>a.png", {"a.png", false, true, 0, 0, 0, 0, 1234, 2, 3}},
        {"<CUT/X0-16/Y0-16 no close", {"", true, false, 0, 16, 0, 16}},
    };
    for (const Row &r : rows) {
        const ImageName n = ParseImageName(r.text);
        EXPECT_EQ(n.file, r.name.file) << r.text;
        EXPECT_EQ(n.cut, r.name.cut) << r.text;
        EXPECT_EQ(n.animated, r.name.animated) << r.text;
        EXPECT_EQ((std::vector<int>{n.x1, n.x2, n.y1, n.y2, n.framesX, n.framesY, n.wait}),
                  (std::vector<int>{r.name.x1, r.name.x2, r.name.y1, r.name.y2, r.name.framesX, r.name.framesY,
                                    r.name.wait}))
            << r.text;
    }
}

// An empty text has no line at all, so its height is 0 and not the 20 of one line in the default
// font.
TEST(TextRendererTest, MeasuringAnEmptyTextGivesNothing) {
    const Measured m = Measure("");
    EXPECT_EQ(m.width, 0);
    EXPECT_EQ(m.height, 0);
}

}  // namespace
