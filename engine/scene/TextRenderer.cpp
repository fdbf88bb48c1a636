// The text renderer (see TextRenderer.h).
#include "scene/TextRenderer.h"

#include "text/MessageCatalogue.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char *kUncachedGlyph =
    "次の文字がキャッシュできませんでした。サイズを小さくしてください =>　文字「%s」 フォントサイズ %d";

// The report of a glyph the font cannot cache, in the current language.
std::string UncachedGlyphText(const std::string &character, int fontSize) {
    std::string text = TranslateText(std::string_view(kUncachedGlyph));
    const size_t s = text.find("%s");
    if (s != std::string::npos) text.replace(s, 2, character);
    const size_t d = text.find("%d", s == std::string::npos ? 0 : s + character.size());
    if (d != std::string::npos) text.replace(d, 2, std::to_string(fontSize));
    return text;
}

constexpr int kLineSpacingUnset = -1000000;

// The state of one render: the layout, the canvas and what the codes set for this call only.
struct Render {
    TextLayout &layout;
    TextCanvas &canvas;
    const TextEnvironment &env;
    bool draw;
    double angle, scaleX, scaleY;
    const std::string &text;
    int lineHeight = 0;
    int antiAlias = 0;
    int charCount = 0;
    int letterAdjust = 0;
    int lineSpacing = kLineSpacingUnset;
    int letterSpacing = 0;
    int alignment = 0;
    bool instant = false;
    int lineStartX = 0;
    int shadowOffset = 0;

    int Classify(int size) const { return ClassifyFontSize(size, env.dataVersion, env.pixelScale, env.platformId); }
    int Scaled(int v) const { return int(int64_t(v) * 100 / std::max(1, env.screenScalePercent)); }
    double AlignmentOffset() const {
        const size_t line = size_t(std::max(0, layout.LineIndex));
        const int lineWidth = line < layout.LinePixelWidths.size() ? layout.LinePixelWidths[line] : 0;
        return double(layout.MaxLinePixelWidth - lineWidth) * alignment * 0.5;
    }
    void Measured() {
        if (!draw) layout.RecordLineMetrics(lineHeight);
    }
    void GrowLineHeights(size_t count) {
        if (layout.LineHeights.size() < count) layout.LineHeights.resize(count, 0);
    }
    void LineBreak();
    void Character(const char *bytes, int n);
    void Code(int code, const char *args, int argBytes);
};

// The number of `count` base-64 digits (each byte the digit plus 14).
int Digits(const char *args, int argBytes, int count) {
    int value = 0;
    for (int i = 0; i < count; ++i) value = value * 64 + ((i < argBytes ? static_cast<unsigned char>(args[i]) : 14) - 14);
    return value;
}

bool Visible(double left, double top, int fontSize, const Render &r) {
    const TextEnvironment &env = r.env;
    const int p = std::max(1, env.pixelScale);
    const double minY = -(std::trunc(r.scaleY * fontSize) + 2 * env.tileSize) * p;
    const double minX = -(std::trunc(r.scaleX * fontSize) + 2 * env.tileSize) * p;
    return top > minY && top < double(env.screenHeight / p * p) && left > minX && left < double(env.screenWidth / p * p);
}

void Render::LineBreak() {
    TextLayout &l = layout;
    const int v = env.dataVersion;
    l.PenX = lineStartX;
    if (v >= 203 || charCount != 0) {
        if (!l.ChoiceMode && lineHeight == 0 && v >= 203) lineHeight = l.FontSize;
        l.PenY += lineHeight * l.PixelFactor / 2;
    }
    const size_t line = size_t(std::max(0, l.LineIndex));
    if (l.ChoiceMode) GrowLineHeights(line + 1);
    if (line < l.LineHeights.size() && l.LineHeights[line] != 0) {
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
    if (!l.ChoiceMode) {
        lineHeight = l.FontSize;
        GrowLineHeights(size_t(l.LineIndex) + 1);
        if (!draw) l.LineHeights[size_t(l.LineIndex)] = l.PixelFactor * l.FontSize / 2;
    }
}

void Render::Character(const char *bytes, int n) {
    TextLayout &l = layout;
    if (bytes[0] == '\r') return;
    if (bytes[0] == '\n') {
        LineBreak();
        return;
    }
    lineHeight = std::max(lineHeight, l.FontSize);
    const int handle = canvas.FontHandle(l.FontSlot, l.FontSize * l.PixelFactor / 2, env.fontThickness,
                                         l.EdgeWidth, antiAlias);
    charCount += 1;
    if (draw) {
        const double a = AlignmentOffset();
        const bool plainAngle = angle == 0.0 || env.dataVersion < 230;
        const double top = l.OriginY + std::trunc(scaleY * (lineHeight + l.PenY - l.FontSize));
        const double left = l.OriginX + std::trunc(scaleX * a) + std::trunc(scaleX * l.PenX);
        const bool shown = !plainAngle || Visible(left, top, l.FontSize, *this);
        if (!env.softMode && canvas.GlyphsUncacheable(handle)) {
            canvas.Report(UncachedGlyphText(std::string(bytes, size_t(n)), l.FontSize), std::string(), std::string());
            return;
        }
        if (shown) {
            const int dy = ((lineHeight - l.FontSize) * l.PixelFactor) / 2;
            GlyphDraw glyph;
            glyph.handle = handle;
            if (plainAngle && scaleX == 1.0 && scaleY == 1.0) {
                glyph.kind = GlyphDraw::kPlain;
                glyph.x = int(l.OriginX + std::trunc(a) + l.PenX);
                glyph.y = int(l.OriginY + l.PenY + dy);
            } else if (plainAngle) {
                glyph.kind = GlyphDraw::kScaled;
                glyph.fx = float(l.OriginX + std::trunc(scaleX * a) + scaleX * l.PenX);
                glyph.fy = float(l.OriginY + scaleY * (l.PenY + dy));
            } else {
                glyph.kind = GlyphDraw::kRotated;
                const double px = scaleX * l.PenX + std::trunc(scaleX * a), py = scaleY * (l.PenY + dy);
                glyph.fx = float(l.OriginX + px * std::cos(angle) - py * std::sin(angle));
                glyph.fy = float(l.OriginY + px * std::sin(angle) + py * std::cos(angle));
                glyph.angle = angle;
            }
            glyph.scaleX = scaleX;
            glyph.scaleY = scaleY;
            if (shadowOffset != 0) {
                GlyphDraw shadow = glyph;
                shadow.x += shadowOffset;
                shadow.y += shadowOffset;
                shadow.fx += float(shadowOffset);
                shadow.fy += float(shadowOffset);
                shadow.color = shadow.edgeColor = uint32_t(l.ColourOf(l.ShadowColourIndex));
                canvas.DrawText(bytes, n, shadow);
            }
            glyph.color = uint32_t(l.ColourOf(l.ColourIndex));
            glyph.edgeColor = uint32_t(l.ColourOf(l.EdgeColourIndex));
            if (canvas.DrawText(bytes, n, glyph) == -1)
                canvas.Report("Can't Draw Message.", l.SourceText, std::string(bytes, size_t(n)));
        }
    }
    const int w = canvas.MeasureText(bytes, n, handle);
    const int units = std::min(n, 2);
    const int extra = l.EdgeWidth != 0 && bytes[0] == ' ' ? 2 : 0;
    l.PenX += w + extra - (l.PixelFactor * letterAdjust) / 2 - (l.PixelFactor * units * letterSpacing) / 4;
    if (!draw) {
        l.RecordLineMetrics(lineHeight);
        if (l.ChoiceMode) GrowLineHeights(size_t(std::max(0, env.choiceCount)));
    }
}

void Render::Code(int code, const char *args, int argBytes) {
    TextLayout &l = layout;
    const int v = env.dataVersion;
    auto signedValue = [&] { return Digits(args, argBytes, 2) - 5000; };
    switch (code) {
    case 1: Character("\\", 1); break;
    case 2: {
        const int count = int(l.Colours.size());
        l.ColourIndex = std::max(0, std::min(Digits(args, argBytes, 3), count - 1));
        break;
    }
    case 3:
        l.FontSize = Classify(Digits(args, argBytes, 2));
        lineHeight = std::max(lineHeight, l.FontSize);
        break;
    case 4: lineHeight = Digits(args, argBytes, 2); break;
    case 5: l.EdgeWidth = 1; break;
    case 6: l.EdgeWidth = 0; break;
    case 7: letterAdjust = (argBytes >= 1 ? static_cast<unsigned char>(args[0]) : 120) - 120; break;
    case 11: instant = false; break;
    case 12:
        if (draw) {
            const int n = Digits(args, argBytes, 3);
            l.TypingSpeed = (n == 0 || n == 65535) ? double(env.stringTypingSpeed) : double(std::max(1, n));
        }
        charCount += 1;
        break;
    case 14:
        if (draw && l.WaitPosition < l.Position) {
            l.WaitTicks = 16;
            l.WaitPosition = l.Position + 1;
        }
        break;
    case 15:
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
    case 24: case 25: case 29: case 30: {
        const int n = Scaled(signedValue());
        int32_t &pen = (code == 24 || code == 29) ? l.PenX : l.PenY;
        pen = code <= 25 ? pen + n : n;
        if (v < 203) charCount += 1;
        if (code == 30 && v >= 220) lineHeight = 0;
        Measured();
        break;
    }
    case 26: antiAlias = 1; break;
    case 27: antiAlias = 0; break;
    case 32: instant = true; break;
    case 33: l.EdgeColourIndex = Digits(args, argBytes, 3) - 1; break;
    case 35: l.EdgeWidth = std::min(Digits(args, argBytes, 2), 9); break;
    case 36: l.ShadowColourIndex = Digits(args, argBytes, 3) - 1; break;
    case 38: lineStartX = Scaled(signedValue()); break;
    case 39:
        l.FontSize = Classify(l.FontSize + signedValue());
        lineHeight = std::max(lineHeight, l.FontSize);
        break;
    case 40: shadowOffset = std::max(1, env.shadowOffset); break;
    case 41: shadowOffset = 0; break;
    default: break;  // codes the expansion never makes, and those drawn later (icons, ruby, images)
    }
}

}  // namespace

int Utf8CharBytes(const char *text, size_t left) {
    if (left == 0) return 0;
    const unsigned char c = static_cast<unsigned char>(text[0]);
    const int n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return int(std::min(size_t(n), left));
}

void RenderText(TextLayout &l, bool draw, double angle, double scaleX, double scaleY, TextCanvas &canvas,
                const TextEnvironment &env) {
    if (l.SourceText.empty()) return;
    if (l.SourceText != l.LaidOutText || l.VisibleText.empty()) l.Restart(env.tickStep);
    const int percent = env.screenScalePercent;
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
        l.HiddenBytes += std::max(0, n - 2);
        if (draw) {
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
        l.HiddenBytes += 3;
        const int argBytes = length - 2;
        l.Position += argBytes;
        l.HiddenBytes += argBytes;
        r.Code(code, text.data() + start + 3, argBytes);
        // The text that ruby and image blocks carry, up to its closing "]", is passed over.
        if (code == 9 || code == 23 || code == 34) {
            const size_t close = text.find(']', size_t(l.Position));
            if (close == std::string::npos) break;
            const int skipped = int(close + 1 - size_t(l.Position));
            l.Position += skipped;
            l.HiddenBytes += skipped;
        }
    }
}
