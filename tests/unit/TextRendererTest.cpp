// The text renderer over a fake canvas whose glyphs advance by half their font size a typing unit:
// what each code block does to the pen, the lines and the typing; the waits and pauses; the right
// alignment after a measuring pass; the broken block streams that end the text.
#include "scene/TextRenderer.h"

#include "interpreter/ControlCodes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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
        return 1 + slot + 10 * edge + 100 * (kind + 1) + 1000 * size;
    }
    int MeasureText(const char *, int bytes, int handle) override { return (handle / 1000) / 2 * std::min(bytes, 2); }
    int uncacheableSize = -1;  // glyphs of this font size cannot be cached
    bool GlyphsUncacheable(int handle) override { return handle / 1000 == uncacheableSize; }
    int DrawText(const char *utf8, int bytes, const GlyphDraw &draw) override {
        drawn.push_back({std::string(utf8, size_t(bytes)), draw});
        return 0;
    }
    std::vector<int32_t> TextColours() override { return {0x111111, 0x222222, 0x333333}; }
    void Report(const std::string &a, const std::string &b, const std::string &) override { reports.push_back(a + "|" + b); }

    std::string DrawnText() const {
        std::string s;
        for (const Drawn &d : drawn) s += d.text;
        return s;
    }
};

std::string Block(int code, const std::string &digits = "", bool trailing = false) {
    return MakeCodeBlock(code, digits, trailing);
}
std::string Signed(int code, int n) { return Block(code, CodeBlockDigits(n + 5000, 2), true); }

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

Measured Measure(const std::string &text, const TextEnvironment &env = Env()) {
    TextLayout layout;
    FakeCanvas canvas;
    layout.SourceText = text;
    RenderText(layout, false, 0.0, 1.0, 1.0, canvas, env);
    Measured m{0, 0, layout.LineWidths};
    for (int32_t w : layout.LineWidths) m.width = std::max(m.width, int(w));
    for (size_t i = 0; i < layout.LineTops.size() && i < layout.LineHeights.size(); ++i)
        m.height = std::max(m.height, int(layout.LineTops[i] + layout.LineHeights[i]));
    return m;
}

TEST(TextRendererTest, CodesMoveThePenAndShapeTheLines) {
    TextEnvironment spaced = Env();
    spaced.messageLineSpacing = 8;
    TextEnvironment smallTiles = spaced;
    smallTiles.tileSizeSetting = 16;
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
        {"ruby and image text is passed over", Block(9) + "base,ruby]x" + Block(23) + "pic.png]", Env(), 10, 20},
    };
    for (const Row &r : rows) {
        const Measured m = Measure(r.text, r.env);
        EXPECT_EQ(m.width, r.width) << r.name;
        EXPECT_EQ(m.height, r.height) << r.name;
    }
}

TEST(TextRendererTest, ABrokenBlockStreamEndsTheText) {
    const std::string good = "ab" + Block(5);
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
    EXPECT_EQ(Measure(good).width, 20);
}

TEST(TextRendererTest, TypingDrawsWhatIsRevealedAndWaitsHoldIt) {
    TextLayout layout;
    FakeCanvas canvas;
    // "\!" after "ab", a timed wait after "cd", then "ef".
    layout.SourceText = "ab" + Block(15) + "cd" + Block(14) + "ef";
    layout.TypingSpeed = 30.0;  // one unit a frame
    auto frame = [&] {
        canvas.drawn.clear();
        RenderText(layout, true, 0.0, 1.0, 1.0, canvas, Env());
        const std::string shown = canvas.DrawnText();
        layout.Advance(1);
        return shown;
    };
    std::vector<std::string> frames;
    for (int i = 0; i < 6; ++i) frames.push_back(frame());
    EXPECT_EQ(frames, (std::vector<std::string>{"", "a", "ab", "ab", "ab", "ab"}));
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
    RenderText(layout, false, 0.0, 1.0, 1.0, canvas, Env());
    RenderText(layout, true, 0.0, 1.0, 1.0, canvas, Env());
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
    layout.SourceText = Block(2, CodeBlockDigits(9, 3), true) + Block(36, CodeBlockDigits(2, 3)) + "a" + Block(41) + "b";
    layout.Instant = 1;
    RenderText(layout, true, 0.0, 1.0, 1.0, canvas, env);
    ASSERT_EQ(canvas.drawn.size(), 3u);  // the shadow, "a", then "b" without a shadow
    EXPECT_EQ(canvas.reports.size(), 0u);
    EXPECT_EQ(canvas.drawn[0].draw.color, 0x222222u);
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
    EXPECT_EQ(canvas.drawn[1].draw.x, 10);
    ASSERT_EQ(canvas.reports.size(), 1u);
    EXPECT_NE(canvas.reports[0].find("\"b\""), std::string::npos) << canvas.reports[0];  // in the current language
    EXPECT_NE(canvas.reports[0].find(" 30"), std::string::npos) << canvas.reports[0];
}

}  // namespace
