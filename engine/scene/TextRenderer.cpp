// The text renderer (see TextRenderer.h).
#include "scene/TextRenderer.h"

#include "interpreter/ControlCodes.h"
#include "scene/FontTable.h"
#include "text/MessageCatalogue.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Walks a layout's visible text from its first byte on every call, turning ordinary characters
// into glyph draws and code blocks into changes of state, with one pen moving along behind them.
// RenderText resets the pen and builds a Render, whose plain fields last for that call; Character,
// Ruby, Image and LineBreak then share the layout's pen and the current line height. Line metrics
// are recorded only while measuring, and alignment in a drawing pass reads the layout's line
// widths. Drawing stops where the typing progress or a wait holds the text back, and MeasureText
// takes its size from the recorded lines.
constexpr const char *kUncachedGlyph =
    "次の文字がキャッシュできませんでした。サイズを小さくしてください =>　文字「%s」 フォントサイズ %d";

// The report of a glyph the font cannot cache, in the current language.
std::string UncachedGlyphText(const std::string &character, int fontSize) {
    // The message is translated with its placeholders still in it, so the catalogue is asked for
    // one fixed text, not one for each character and size.
    std::string text = TranslateText(std::string_view(kUncachedGlyph));
    const size_t s = text.find("%s");
    if (s != std::string::npos) text.replace(s, 2, character);
    // The search starts past the inserted character, so a translation has to keep %s before %d; a
    // %d standing earlier stays as written.
    const size_t d = text.find("%d", s == std::string::npos ? 0 : s + character.size());
    if (d != std::string::npos) text.replace(d, 2, std::to_string(fontSize));
    return text;
}

// Lies far below what code 18 can set (two digits minus 1000), so it cannot be taken for a real
// spacing. While it stands, LineBreak uses the environment's message or choice spacing.
constexpr int kLineSpacingUnset = -1000000;
// The colour index of ruby text.
constexpr int kRubyColour = 13;
// The largest icon or image side and cut coordinate taken (game pixels).
constexpr int kMaxImageSize = 1 << 20;

// The state of one render: the layout, the canvas and what the codes set for this call only.
struct Render {
    // A reference, so what the codes change in the layout (pen, colours, waits, typing progress)
    // outlives the call, unlike the plain fields below.
    TextLayout &layout;
    TextCanvas &canvas;
    const TextEnvironment &env;
    bool draw;
    double angle, scaleX, scaleY;
    const std::string &text;
    // The tallest thing on the line so far, in game pixels. The pen is in screen pixels, so the
    // height is multiplied by PixelFactor / 2 before it moves the pen down.
    int lineHeight = 0;
    int antiAlias = 0;
    // Tested only against zero: before data version 203 a line break with nothing counted yet
    // leaves the pen's height alone.
    int charCount = 0;
    // Subtracted from the advance, as letterSpacing is, so a positive value draws the characters
    // closer together.
    int letterAdjust = 0;
    int lineSpacing = kLineSpacingUnset;
    int letterSpacing = 0;
    // 0, 1 or 2 halves of the line's free width are put before it: left, centred or right.
    int alignment = 0;
    bool instant = false;
    int lineStartX = 0;
    int shadowOffset = 0;
    int iconScale = 100;

    int Classify(int size) const { return ClassifyFontSize(size, env.dataVersion, env.pixelScale, env.platformId); }
    // Takes a distance back to the unscaled layout, since RenderText stretches the result by the
    // screen scale: at 200 percent, 50 becomes 25. The product is 64 bits wide and the divisor at
    // least 1, so it neither overflows nor divides by zero.
    int Scaled(int v) const { return int(int64_t(v) * 100 / std::max(1, env.screenScalePercent)); }
    // With a widest line of 200 and this one 120, alignment 1 gives 40 and alignment 2 gives 80. A
    // line without a recorded width counts as 0 wide.
    double AlignmentOffset() const {
        const size_t line = size_t(std::max(0, layout.LineIndex));
        const int lineWidth = line < layout.LinePixelWidths.size() ? layout.LinePixelWidths[line] : 0;
        return double(layout.MaxLinePixelWidth - lineWidth) * alignment * 0.5;
    }
    void Measured() {
        if (!draw) layout.RecordLineMetrics(lineHeight);
    }
    // Only lengthens the list: heights already recorded stay, and new entries start at 0, which
    // LineBreak reads as a line without spacing.
    void GrowLineHeights(size_t count) {
        if (layout.LineHeights.size() < count) layout.LineHeights.resize(count, 0);
    }
    // The typing has revealed the text up to byte `end` (always when measuring or instant).
    bool Revealed(int end) const { return !draw || instant || layout.HiddenBytes + int64_t(layout.TypingProgress) >= end; }
    void LineBreak();
    // An ordinary character; false when it was neither drawn nor advanced (its font cannot cache it).
    // A ruby's base never moves the pen back (noBackStep).
    bool Character(const char *bytes, int n, bool noBackStep = false);
    // Where a glyph goes with the pen at x (screen pixels from the origin, before the alignment) and
    // its top py below the origin (before the vertical scale).
    GlyphDraw Place(double x, double py) const;
    // Draws a text at a placed glyph with its shadow; false when the draw failed.
    bool DrawGlyph(const char *bytes, int n, GlyphDraw glyph, int colourIndex);
    void Code(int code, const char *args, int argBytes);
    // The ruby block's base and ruby text (base "," ruby), its comma and closing "]" at `comma` and
    // `close`. False when drawing stopped within the base (typing has not reached it).
    bool Ruby(size_t comma, size_t close);
    // An icon or image size in game pixels by the icon scale percent.
    int IconScaled(int size) const;
    // An icon or image graph of w x h game pixels drawn at the pen and passed (nearest: with
    // nearest filtering).
    void Image(int graph, int width, int height, bool nearest);
    // An image file by name, with its cut or animation prefix.
    void ImageFile(const std::string &name, bool nearest);
};

// The number of `count` base-64 digits (each byte the digit plus 14).
int Digits(const char *args, int argBytes, int count) {
    // Bytes 15 and 24 are the digits 1 and 10, giving 1 * 64 + 10 = 74. A missing byte reads as
    // 14, the digit 0, so short arguments are not read past their end.
    int value = 0;
    for (int i = 0; i < count; ++i) value = value * 64 + ((i < argBytes ? static_cast<unsigned char>(args[i]) : 14) - 14);
    return value;
}

// A glyph or image of width x height (game pixels) at (left, top) is near enough to the screen to be
// drawn.
bool Visible(double left, double top, int width, int height, const Render &r) {
    const TextEnvironment &env = r.env;
    const int p = std::max(1, env.pixelScale);
    // The margin is the scaled size plus two tiles. A 22 pixel glyph with 32 pixel tiles, at pixel
    // scale 1 and unstretched, is dropped once its left edge is at -86 or below.
    const double minY = -(std::trunc(r.scaleY * height) + 2 * env.tileSize) * p;
    const double minX = -(std::trunc(r.scaleX * width) + 2 * env.tileSize) * p;
    // The far edges are rounded down to whole game pixels: a height of 481 at pixel scale 2 counts
    // as 480.
    return top > minY && top < double(env.screenHeight / p * p) && left > minX && left < double(env.screenWidth / p * p);
}

// A decimal number with an optional sign at `at`, read up to the first other character or `limit`
// characters; 0 without a digit. `at` ends past what was read.
int ReadNumber(const std::string &text, size_t &at, size_t limit = std::string::npos) {
    // The limit counts the sign as well, so four characters of "-1234" give -123.
    const size_t end = limit == std::string::npos ? text.size() : std::min(text.size(), at + limit);
    bool negative = false;
    if (at < end && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    int64_t value = 0;
    while (at < end && text[at] >= '0' && text[at] <= '9') {
        // Capped at each digit, so a long run of digits cannot overflow, yet the whole run up to
        // the limit is still passed over.
        value = std::min<int64_t>(value * 10 + (text[at++] - '0'), kMaxImageSize);
    }
    return int(negative ? -value : value);
}

// Passes over `literal` at `at` when it is there.
void Skip(const std::string &text, size_t &at, const char *literal) {
    const size_t n = std::strlen(literal);
    // When the literal is missing, the position stays and the next number is read from there. The
    // position must not lie past the text's end, where compare would throw; ReadNumber stops at
    // the end at the latest.
    if (text.compare(at, n, literal) == 0) at += n;
}

}  // namespace

ImageName ParseImageName(const std::string &text) {
    ImageName name;
    const bool cut = text.size() >= 14 && text.compare(0, 6, "<CUT/X") == 0;
    const bool animated = text.size() >= 14 && text.compare(0, 8, "<ANIME/X") == 0;
    if (!cut && !animated) {
        name.file = text;
        return name;
    }
    const size_t close = text.find('>');
    // A prefix without its ">" leaves the file name empty, though its numbers are still read
    // below.
    name.file = close == std::string::npos ? std::string() : text.substr(close + 1);
    size_t at = 0;
    if (cut) {
        name.cut = true;
        at = 6;
        name.x1 = ReadNumber(text, at);
        // The dash has to be passed here, or ReadNumber would take it as the sign of x2.
        // "<CUT/X10-42/Y0-32>a.png" gives x1 10, x2 42, y1 0, y2 32 and the file "a.png".
        Skip(text, at, "-");
        name.x2 = ReadNumber(text, at);
        Skip(text, at, "/Y");
        name.y1 = ReadNumber(text, at);
        Skip(text, at, "-");
        name.y2 = ReadNumber(text, at);
        return name;
    }
    name.animated = true;
    at = 8;
    name.framesX = std::max(1, ReadNumber(text, at, 4));
    at = text.find("/Y", at);
    // A missing part sends the position to the text's end, where ReadNumber gives 0 and the lower
    // bound makes it 1. "<ANIME/X4/Y2/10>a.png" gives 4 by 2 frames with a wait of 10.
    at = at == std::string::npos ? text.size() : at + 2;
    name.framesY = std::max(1, ReadNumber(text, at, 4));
    at = text.find('/', at);
    at = at == std::string::npos ? text.size() : at + 1;
    name.wait = std::max(1, ReadNumber(text, at, 4));
    return name;
}

namespace {

// Finishes the old line before starting the next: first its height, then its spacing, and only
// then the new index. The index must still name the old line while its recorded height is looked
// up.
void Render::LineBreak() {
    TextLayout &l = layout;
    const int v = env.dataVersion;
    l.PenX = lineStartX;
    if (v >= 203 || charCount != 0) {
        // An empty line has no character to give it a height, so outside choices it takes the font
        // size, as after code 30 has cleared the height.
        if (!l.ChoiceMode && lineHeight == 0 && v >= 203) lineHeight = l.FontSize;
        l.PenY += lineHeight * l.PixelFactor / 2;
    }
    const size_t line = size_t(std::max(0, l.LineIndex));
    if (l.ChoiceMode) GrowLineHeights(line + 1);
    // Spacing follows only a line with a recorded height, so a drawing pass depends here on what
    // measuring stored.
    if (line < l.LineHeights.size() && l.LineHeights[line] != 0) {
        // The setting is one signed byte, so values above 127 come out negative, and the upper
        // bound is 32. With 32, a spacing of 6 and PixelFactor 2 the pen goes down 32 * 6 / 32 * 2
        // / 2 = 6.
        const int t = std::min(32, int(int8_t(env.tileSizeSetting)));
        if (lineSpacing == kLineSpacingUnset) {
            const int b = l.ChoiceMode ? env.choiceLineSpacing : env.messageLineSpacing;
            l.PenY += (t * b / 32 * l.PixelFactor) / 2;
        } else {
            l.PenY += (t * (lineSpacing * l.PixelFactor / 2)) / 32;
        }
    }
    l.LineIndex += 1;
    lineHeight = 0;
    // Outside choices the new line starts at the font's height, and measuring stores that at once,
    // so a line that stays empty still has a height. A choice line starts at 0 and grows with its
    // content.
    if (!l.ChoiceMode) {
        lineHeight = l.FontSize;
        GrowLineHeights(size_t(l.LineIndex) + 1);
        if (!draw) l.LineHeights[size_t(l.LineIndex)] = l.PixelFactor * l.FontSize / 2;
    }
}

// Picks the simplest kind that fits the transform. The plain kind fills the integer position and
// the other two the float one, so a reader of the result must go by its kind.
GlyphDraw Render::Place(double x, double py) const {
    const TextLayout &l = layout;
    const double a = AlignmentOffset();
    GlyphDraw glyph;
    if (angle == 0.0 && scaleX == 1.0 && scaleY == 1.0) {
        glyph.kind = GlyphDraw::kPlain;
        glyph.x = int(l.OriginX + std::trunc(a) + x);
        glyph.y = int(l.OriginY + py);
    } else if (angle == 0.0) {
        glyph.kind = GlyphDraw::kScaled;
        glyph.fx = float(l.OriginX + std::trunc(scaleX * a) + scaleX * x);
        glyph.fy = float(l.OriginY + scaleY * py);
    } else {
        glyph.kind = GlyphDraw::kRotated;
        // Stretches first, then turns about the text's origin. At a quarter turn a glyph 100
        // pixels along the first line lands 100 pixels below the origin.
        const double px = scaleX * x + std::trunc(scaleX * a), sy = scaleY * py;
        glyph.fx = float(l.OriginX + px * std::cos(angle) - sy * std::sin(angle));
        glyph.fy = float(l.OriginY + px * std::sin(angle) + sy * std::cos(angle));
        glyph.angle = angle;
    }
    glyph.scaleX = scaleX;
    glyph.scaleY = scaleY;
    return glyph;
}

bool Render::DrawGlyph(const char *bytes, int n, GlyphDraw glyph, int colourIndex) {
    const TextLayout &l = layout;
    // The shadow goes first so that the glyph covers it. Both positions are shifted because only
    // the glyph's kind says which one is used, and fill and edge share one colour. A failed shadow
    // is not reported to the caller.
    if (shadowOffset != 0) {
        GlyphDraw shadow = glyph;
        shadow.x += shadowOffset;
        shadow.y += shadowOffset;
        shadow.fx += float(shadowOffset);
        shadow.fy += float(shadowOffset);
        shadow.color = shadow.edgeColor = uint32_t(l.ColourOf(l.ShadowColourIndex));
        canvas.DrawText(bytes, n, shadow);
    }
    glyph.color = uint32_t(l.ColourOf(colourIndex));
    glyph.edgeColor = uint32_t(l.ColourOf(l.EdgeColourIndex));
    return canvas.DrawText(bytes, n, glyph) != -1;
}

bool Render::Character(const char *bytes, int n, bool noBackStep) {
    TextLayout &l = layout;
    // A carriage return takes no width and breaks nothing, so "\r\n" gives one line break.
    if (bytes[0] == '\r') return true;
    if (bytes[0] == '\n') {
        LineBreak();
        return true;
    }
    // Raised before drawing, because the glyph is placed by its distance from the line's bottom.
    lineHeight = std::max(lineHeight, l.FontSize);
    const int handle = canvas.FontHandle(l.FontSlot, l.FontSize * l.PixelFactor / 2, env.fontThickness,
                                         l.EdgeWidth, antiAlias);
    charCount += 1;
    if (draw) {
        const double a = AlignmentOffset();
        const double top = l.OriginY + std::trunc(scaleY * (lineHeight + l.PenY - l.FontSize));
        const double left = l.OriginX + std::trunc(scaleX * a) + std::trunc(scaleX * l.PenX);
        // The position tested is the unrotated one, which says little about where turned text
        // lands, so rotated glyphs skip the test.
        const bool shown = angle != 0.0 || Visible(left, top, l.FontSize, l.FontSize, *this);
        // Comes before the pen moves: a glyph that cannot be cached is reported and takes no room
        // on the line. Measuring does not ask, so there it keeps its width.
        if (!env.softMode && canvas.GlyphsUncacheable(handle)) {
            canvas.Report(UncachedGlyphText(std::string(bytes, size_t(n)), l.FontSize), std::string(), std::string());
            return false;
        }
        if (shown) {
            // Lets a smaller character stand on the line's bottom: a line height of 40, a font
            // size of 22 and PixelFactor 2 put it 18 pixels lower.
            const int dy = ((lineHeight - l.FontSize) * l.PixelFactor) / 2;
            GlyphDraw glyph = Place(l.PenX, l.PenY + dy);
            glyph.handle = handle;
            if (!DrawGlyph(bytes, n, glyph, l.ColourIndex))
                canvas.Report("Can't Draw Message.", l.SourceText, std::string(bytes, size_t(n)));
        }
    }
    const int w = canvas.MeasureText(bytes, n, handle);
    // One byte counts as a half-width unit and longer characters as two. With PixelFactor 2 and a
    // letter spacing of 2, an ASCII letter moves 1 pixel closer and a three-byte character 2.
    const int units = std::min(n, 2);
    const int extra = l.EdgeWidth != 0 && bytes[0] == ' ' ? 2 : 0;
    const int advance = w + extra - (l.PixelFactor * letterAdjust) / 2 - (l.PixelFactor * units * letterSpacing) / 4;
    l.PenX += noBackStep ? std::max(0, advance) : advance;
    if (!draw) {
        l.RecordLineMetrics(lineHeight);
        // Gives each choice of the environment a height entry, even when the text has fewer lines.
        if (l.ChoiceMode) GrowLineHeights(size_t(std::max(0, env.choiceCount)));
    }
    return true;
}

// Lays out the base through Character, then hangs the ruby over the width the pen covered. The
// ruby itself does not move the pen, so a ruby wider than its base does not widen the measured
// line.
bool Render::Ruby(size_t comma, size_t close) {
    TextLayout &l = layout;
    const int v = env.dataVersion;
    lineHeight = std::max(lineHeight, l.FontSize);
    Measured();
    if (v >= 230) l.HiddenBytes += 3;
    const int baseStartX = l.PenX;
    const int baseStart = l.Position;
    // The base, up to and including the comma, laid out as ordinary characters.
    while (size_t(l.Position) <= comma) {
        const size_t start = size_t(l.Position);
        // The length is bounded by the comma, so a cut character in the base cannot run into the
        // ruby text.
        const int n = std::max(1, Utf8CharBytes(text.data() + start, comma + 1 - start));
        l.Position += n;
        l.HiddenBytes += std::max(0, n - 2);
        if (draw && instant) l.TypingProgress = std::max(l.TypingProgress, double(l.Position - l.HiddenBytes));
        // From version 230 the base is typed character by character, and the pass ends here before
        // the ruby is drawn. Older versions lay out the whole block once it is reached.
        if (draw && !instant && v >= 230 && l.Position >= l.HiddenBytes + int64_t(l.TypingProgress)) return false;
        if (start != comma) Character(text.data() + start, n, true);
    }
    // The ruby over it, in the ruby size and colour 13.
    const int baseSize = l.FontSize;
    // The ruby size stays in the layout only until the base size is put back below; an early
    // return between the two would leave the following text small.
    l.FontSize = env.rubyFontSize;
    const int handle = canvas.FontHandle(l.FontSlot, l.FontSize * l.PixelFactor / 2, env.fontThickness, l.EdgeWidth,
                                         antiAlias);
    const char *ruby = text.data() + comma + 1;
    const int rubyBytes = int(close - comma - 1);
    if (draw && rubyBytes > 0) {
        const int baseWidth = l.PenX - baseStartX;
        const int rubyWidth = canvas.MeasureText(ruby, rubyBytes, handle);
        // Sets the ruby's bottom on the base's top: with PixelFactor 2, line height and base size
        // 22, ruby size 10 and the pen at 0, the top is 22 - 10 - 22 = -10.
        const double py = lineHeight + l.PenY - l.FontSize * l.PixelFactor / 2 - baseSize;
        auto drawRuby = [&](const char *bytes, int n, double x) {
            GlyphDraw glyph = Place(x, py);
            glyph.handle = handle;
            if (!DrawGlyph(bytes, n, glyph, kRubyColour))
                canvas.Report("Can't Draw Message.", l.SourceText, std::string(bytes, size_t(n)));
        };
        if (rubyWidth > baseWidth) {
            // A ruby wider than its base is centred as one text and may begin left of it: 60
            // pixels over a base from 0 to 44 start at 22 - 30 = -8.
            drawRuby(ruby, rubyBytes, (l.PenX + baseStartX) / 2 - rubyWidth / 2);
        } else {
            int count = 0;
            for (int i = 0; i < rubyBytes; i += std::max(1, Utf8CharBytes(ruby + i, size_t(rubyBytes - i)))) ++count;
            int index = 0;
            for (int i = 0; i < rubyBytes; ++index) {
                const int n = std::max(1, Utf8CharBytes(ruby + i, size_t(rubyBytes - i)));
                const int width = canvas.MeasureText(ruby + i, n, handle);
                // Each character is centred in an equal share of the base. Two characters 10 wide
                // over a base of 44 have shares of 22 and start at 6 and 28.
                const double x = baseStartX + std::trunc(double(index) / count * baseWidth) + (baseWidth / count - width) / 2;
                drawRuby(ruby + i, n, x);
                i += n;
            }
        }
    }
    l.FontSize = baseSize;
    charCount += 1;
    l.Position = int(close) + 1;
    Measured();
    const int baseBytes = int(comma) + 1 - baseStart;
    if (v >= 230) {
        // The ruby's bytes and the closing bracket count as hidden, so they take no typing time.
        l.HiddenBytes += rubyBytes + 1;
    } else if (draw && l.Position - baseBytes > l.TypingProgress) {
        l.TypingProgress = l.Position - baseBytes;
        l.HiddenBytes -= baseBytes;
    }
    return true;
}

int Render::IconScaled(int size) const {
    // The product is 64 bits wide and the result is held between 0 and kMaxImageSize, since the
    // scale from code 37 has no bound of its own. A size of 32 at 150 percent gives 48.
    return int(std::clamp<int64_t>(int64_t(size) * iconScale / 100, 0, kMaxImageSize));
}

void Render::Image(int graph, int width, int height, bool nearest) {
    TextLayout &l = layout;
    const int pf = l.PixelFactor;
    const int pixelScale = std::max(1, env.pixelScale);
    const bool doubled = env.screenScalePercent == 200;
    // Set before the draw and put back after it, so the sampling does not carry over to the glyphs
    // that follow.
    if (nearest && draw) canvas.SetDrawMode(0);
    // Raised first, because the three placements below all stand the image on the line's bottom.
    lineHeight = std::max(lineHeight, height);
    if (draw) {
        const double a = AlignmentOffset();
        ImageDraw image;
        image.graph = graph;
        bool shown = true;
        if (angle != 0.0) {
            // The image's centre, standing on the line's bottom, turned about the text's origin.
            const double left = scaleX * l.PenX + std::trunc(scaleX * a);
            const double top = scaleY * (l.PenY + (lineHeight - height) * pf / 2.0);
            const double cx = left + scaleX * width * pixelScale / 2.0, cy = top + scaleY * height * pixelScale / 2.0;
            image.rotated = true;
            image.cx = int(l.OriginX + cx * std::cos(angle) - cy * std::sin(angle));
            image.cy = int(l.OriginY + cx * std::sin(angle) + cy * std::cos(angle));
            image.scaleX = scaleX * pixelScale * iconScale / 100.0;
            image.scaleY = scaleY * pixelScale * iconScale / 100.0;
            image.angle = angle;
        } else if (!doubled) {
            image.x1 = int(l.OriginX + std::trunc(scaleX * a) + std::trunc(scaleX * l.PenX));
            // The top uses game pixels and the bottom makes up for the pixel scale. With
            // PixelFactor 4, a line height of 40 and an image height of 32, the box runs from 8 to
            // 32 * 2 / 2 + 40 = 72, twice the image's height.
            image.y1 = int(l.OriginY + std::trunc(scaleY * (l.PenY + lineHeight - height)));
            image.x2 = int(l.OriginX + std::trunc(scaleX * a) + std::trunc(scaleX * (width * pf / 2 + l.PenX)));
            image.y2 = int(l.OriginY + scaleY * (height * (pf - 2) / 2 + l.PenY + lineHeight));
            shown = Visible(l.OriginX + std::trunc(scaleX * l.PenX), image.y1, width, height, *this);
        } else {
            // How far the image rises above the line's top; negative when it is lower than the
            // line. With PixelFactor 2, a line height of 40 and an image height of 32 it is -8, so
            // the box runs from 8 to 40 before the stretch.
            const int d = pf * (2 * height / pf - lineHeight) / 2;
            image.x1 = int(l.OriginX + std::trunc(scaleX * a) + scaleX * l.PenX);
            image.x2 = int(l.OriginX + std::trunc(scaleX * a) + scaleX * (l.PenX + width * pf / pixelScale));
            image.y1 = int(l.OriginY + scaleY * (l.PenY - d));
            image.y2 = int(l.OriginY + scaleY * (l.PenY + pf * lineHeight / 2));
            shown = Visible(l.OriginX + scaleX * l.PenX, image.y1, width, height, *this);
        }
        if (shown) canvas.DrawImage(image);
        if (nearest) canvas.SetDrawMode(l.NearestFilter == 1 ? 0 : env.defaultDrawMode);
    }
    const int advanceWidth = doubled ? (2 / pixelScale) * width : width;
    l.PenX += pf * advanceWidth / 2 - pf * letterAdjust / 2;
    charCount += 1;
    Measured();
}

// Decodes the name before looking for a prefix, since the prefix is matched as plain text.
// Measuring also loads the graph, because the line needs its size.
void Render::ImageFile(const std::string &written, bool nearest) {
    const std::string text = DecodeControlCodesToText(written);
    ImageName name = ParseImageName(text);
    const int graph = canvas.ImageGraph(name.file);
    int width = 0, height = 0;
    // Returns before the pen moves, so an image that cannot be loaded takes no room.
    if (graph < 0 || !canvas.GraphSize(graph, &width, &height)) return;
    int x = 0, y = 0, w = width, h = height;
    if (name.cut) {
        x = name.x1;
        y = name.y1;
        // Capped at the graph's own size. A rectangle whose end is not past its start comes out
        // below 1 and is dropped further down.
        w = std::min(name.x2 - name.x1, width);
        h = std::min(name.y2 - name.y1, height);
    } else if (name.animated) {
        w = std::max(1, width / name.framesX);
        h = std::max(1, height / name.framesY);
        // A 128 x 64 graph in 4 x 2 frames has pieces of 32 x 32, 4 across and 8 in all. With a
        // wait of 10, counter 95 gives 9 % 8 = frame 1, at x 32 and y 0. An empty graph gives no
        // frames and leaves before the divisions by zero.
        const int across = width / w, frames = across * (height / h);
        if (frames < 1) return;
        const int frame = int((uint32_t(std::max(0, env.frameCounter)) / uint32_t(name.wait)) % uint32_t(frames));
        x = w * (frame % across);
        y = h * (frame / across);
    }
    if (!name.cut && !name.animated) {
        Image(graph, IconScaled(width), IconScaled(height), nearest);
        return;
    }
    if (w < 1 || h < 1) return;
    // The part is made for this one call and released after Image has used it; the returns above
    // come before it exists.
    const int part = canvas.SubGraph(x, y, w, h, graph);
    if (part < 0) return;
    Image(part, IconScaled(w), IconScaled(h), nearest);
    canvas.ReleaseGraph(part);
}

void Render::Code(int code, const char *args, int argBytes) {
    TextLayout &l = layout;
    const int v = env.dataVersion;
    auto signedValue = [&] { return Digits(args, argBytes, 2) - 5000; };
    switch (code) {
    case 1: Character("\\", 1); break;
    case 2: {
        const int count = int(l.Colours.size());
        // The lower bound is applied last, so an empty colour table gives index 0, not -1.
        l.ColourIndex = std::max(0, std::min(Digits(args, argBytes, 3), count - 1));
        break;
    }
    case 3:
        l.FontSize = Classify(Digits(args, argBytes, 2));
        lineHeight = std::max(lineHeight, l.FontSize);
        break;
    // Replaces the height outright, so unlike the font codes it can also lower the line.
    case 4: lineHeight = Digits(args, argBytes, 2); break;
    case 5: l.EdgeWidth = 1; break;
    case 6: l.EdgeWidth = 0; break;
    case 7: letterAdjust = (argBytes >= 1 ? static_cast<unsigned char>(args[0]) : 120) - 120; break;
    case 11: instant = false; break;
    case 12:
        if (draw) {
            // 0 and 65535 both mean the environment's typing speed.
            const int n = Digits(args, argBytes, 3);
            l.TypingSpeed = (n == 0 || n == 65535) ? double(env.stringTypingSpeed) : double(std::max(1, n));
        }
        charCount += 1;
        break;
    case 14:
        // Starts the wait once. A block ending at byte 40 stores 41, RenderText stops at 40 while
        // ticks remain, and later passes find 41 < 40 false and do not start it again.
        if (draw && l.WaitPosition < l.Position) {
            l.WaitTicks = 16;
            l.WaitPosition = l.Position + 1;
        }
        break;
    case 15:
        // Storing the block's end keeps later passes from pausing here again. RenderText stops at
        // the first character beyond it while the pause holds.
        if (draw && l.KeyWaitPosition < l.Position && !l.ChoiceMode) {
            l.KeyWaitPosition = l.Position;
            l.KeyWaitPaused = 1;
        }
        break;
    case 16:
        if (draw) l.AutoClose = 1;
        break;
    case 17: l.FontSlot = std::clamp(Digits(args, argBytes, 1), 0, 3); break;
    case 18: lineSpacing = Digits(args, argBytes, 2) - 1000; break;
    case 19: case 20: case 21: alignment = code - 19; break;
    case 22: case 31: {
        const int number = Digits(args, argBytes, 3);
        int width = 0, height = 0;
        // The number is checked against the icon slots before the canvas is asked. Code 31 draws
        // the same icon as 22, with nearest filtering.
        const int graph = number < FontTable::kIconSlots ? canvas.IconGraph(number, &width, &height) : -1;
        if (graph >= 1) Image(graph, IconScaled(width), IconScaled(height), code == 31);
        break;
    }
    case 24: case 25: case 29: case 30: {
        // Codes 24 and 25 move the pen by the distance and 29 and 30 set it; 24 and 29 act on x,
        // the others on y.
        const int n = Scaled(signedValue());
        int32_t &pen = (code == 24 || code == 29) ? l.PenX : l.PenY;
        pen = code <= 25 ? pen + n : n;
        // Before version 203 a pen move counts as content, so the next line break also moves down.
        if (v < 203) charCount += 1;
        if (code == 30 && v >= 220) lineHeight = 0;
        Measured();
        break;
    }
    case 26: antiAlias = 1; break;
    case 27: antiAlias = 0; break;
    case 32: instant = true; break;
    // A stored 0 becomes -1, the value RenderText starts with, so the code can also undo an
    // earlier choice.
    case 33: l.EdgeColourIndex = Digits(args, argBytes, 3) - 1; break;
    case 35: l.EdgeWidth = std::min(Digits(args, argBytes, 2), 9); break;
    case 36: l.ShadowColourIndex = Digits(args, argBytes, 3) - 1; break;
    case 37: iconScale = Digits(args, argBytes, 3); break;
    case 38: lineStartX = Scaled(signedValue()); break;
    case 39:
        l.FontSize = Classify(l.FontSize + signedValue());
        lineHeight = std::max(lineHeight, l.FontSize);
        break;
    // At least 1, so the code shows a shadow even when the environment's offset is 0.
    case 40: shadowOffset = std::max(1, env.shadowOffset); break;
    case 41: shadowOffset = 0; break;
    default: break;  // codes the expansion never makes; ruby and images read their text in RenderText
    }
}

}  // namespace

int Utf8CharBytes(const char *text, size_t left) {
    if (left == 0) return 0;
    const unsigned char c = static_cast<unsigned char>(text[0]);
    // The first byte alone decides: 0xE3 gives 3, or 2 when just two bytes are left. Continuation
    // bytes are not checked, and a stray one counts as 1.
    const int n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return int(std::min(size_t(n), left));
}

void RenderText(TextLayout &l, bool draw, double angle, double scaleX, double scaleY, TextCanvas &canvas,
                const TextEnvironment &env) {
    if (l.SourceText.empty()) return;
    // Must come before the text is referenced below: Render keeps a reference to the visible text
    // for the whole pass.
    if (l.SourceText != l.LaidOutText || l.VisibleText.empty()) l.Restart(env.tickStep);
    const int percent = env.screenScalePercent;
    // A whole-number factor: 200 percent doubles the stretch and 150 leaves it as it is.
    scaleX *= percent / 100;
    scaleY *= percent / 100;
    if (env.dataVersion < 230) angle = 0.0;
    if (l.ColoursDirty) {
        l.Colours = canvas.TextColours();
        l.ColoursDirty = 0;
    }
    l.Position = l.ColourIndex = l.FontSlot = l.EdgeWidth = 0;
    l.PenX = l.PenY = l.LineIndex = l.HiddenBytes = 0;
    const std::string &text = l.VisibleText;
    Render r{l, canvas, env, draw, angle, scaleX, scaleY, text};
    l.FontSize = r.Classify(env.defaultFontSize);
    l.EdgeColourIndex = l.ShadowColourIndex = -1;
    canvas.FontHandle(0, l.FontSize, env.fontThickness, 0, -1);
    // Twice the pixel scale, so that half steps survive integer arithmetic; sizes use it as
    // PixelFactor / 2. At 200 percent it is halved, because the doubled stretch already enlarges
    // the result.
    l.PixelFactor = 2 * std::max(1, env.pixelScale);
    if (percent == 200) l.PixelFactor /= 2;
    r.antiAlias = env.antiAliasIndex;
    r.letterSpacing = env.letterSpacing;
    r.shadowOffset = env.shadowOffset;

    const size_t size = text.size();
    while (size_t(l.Position) < size) {
        if (l.WaitTicks >= 1 && l.Position >= l.WaitPosition - 1) break;
        const size_t start = size_t(l.Position);
        const int n = std::max(1, Utf8CharBytes(text.data() + start, size - start));
        l.Position += n;
        // Typing counts a character of two or more bytes as two steps and a single byte as one.
        // Three characters of three bytes hide 3 of their 9 bytes and are shown at progress 6.
        l.HiddenBytes += std::max(0, n - 2);
        if (draw) {
            // Instant text pulls the progress along with it, so it stays shown when a later code
            // 11 returns to typing.
            if (r.instant)
                l.TypingProgress = std::max(l.TypingProgress, double(l.Position - l.HiddenBytes));
            else if (l.HiddenBytes + int64_t(l.TypingProgress) < l.Position)
                break;
        }
        if (l.KeyWaitPaused && l.KeyWaitPosition < l.Position) break;
        if (text[start] != '\x01') {
            r.Character(text.data() + start, n);
            continue;
        }
        // A code block: 0x01, its length L, its code and L - 2 argument bytes. One cut short (or a
        // length below 2) ends the text here.
        if (size - start < 3) break;
        const int length = static_cast<unsigned char>(text[start + 1]);
        if (length < 2 || size_t(length) + 1 > size - start) break;
        const int code = static_cast<unsigned char>(text[start + 2]);
        l.Position += 2;
        // The 0x01 was passed above as a one-byte character, so the position moves two more here
        // while all three bytes are hidden. Code runs only after the position is past the whole
        // block, since the waits store that end.
        l.HiddenBytes += 3;
        const int argBytes = length - 2;
        l.Position += argBytes;
        l.HiddenBytes += argBytes;
        r.Code(code, text.data() + start + 3, argBytes);
        if (code != 9 && code != 23 && code != 34) continue;
        // Ruby and image blocks carry a text up to its closing "]" (ruby: base "," ruby).
        const size_t close = text.find(']', size_t(l.Position));
        if (close == std::string::npos) break;
        if (code == 9) {
            const size_t comma = text.find(',', size_t(l.Position));
            // A missing comma is npos, the largest value, so this one test also catches it.
            if (comma > close || !r.Ruby(comma, close)) break;
            continue;
        }
        // The image name's bytes are typed like characters.
        const std::string name = text.substr(size_t(l.Position), close - size_t(l.Position));
        l.Position = int(close) + 1;
        // The image appears only when typing has passed the closing bracket, not piece by piece
        // with its name.
        if (draw && !r.Revealed(l.Position)) break;
        if (draw && r.instant) l.TypingProgress = std::max(l.TypingProgress, double(l.Position - l.HiddenBytes));
        r.ImageFile(name, code == 34);
    }
}

void MeasureText(TextLayout &layout, TextCanvas &canvas, const TextEnvironment &environment, int &width, int &height) {
    width = height = 0;
    RenderText(layout, false, 0.0, 1.0, 1.0, canvas, environment);
    // RenderText leaves an empty text's layout untouched, so line lists from an earlier text must
    // not be read here.
    if (layout.SourceText.empty()) return;
    for (int32_t w : layout.LineWidths) width = std::max(width, int(w));
    // The lists can differ in length, as choices add heights without tops. All lines are compared
    // because pen moves can put a later line above an earlier one.
    for (size_t i = 0; i < layout.LineTops.size() && i < layout.LineHeights.size(); ++i)
        height = std::max(height, int(layout.LineTops[i] + layout.LineHeights[i]));
}
