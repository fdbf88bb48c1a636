// A string picture's text through the text renderer (see PictureTextDrawing.h).
#include "scene/PictureTextDrawing.h"

#include "scene/PictureLinks.h"
#include "scene/TextWindows.h"

#include <algorithm>

// Measures a string picture's text by running the renderer with drawing off and then reading the
// line metrics from the layout, so measuring and drawing share one routine. The installer puts
// this and the other text operations into the shared picture links, through which pictures reach
// them.
void MeasureTextLayout(TextLayout &text, TextCanvas &canvas, const TextEnvironment &environment, int &width,
                       int &height) {
    RenderText(text, false, 0.0, 1.0, 1.0, canvas, environment);
    width = height = 0;
    for (int32_t w : text.LineWidths) width = std::max(width, int(w));
    const size_t lines = std::min(text.LineTops.size(), text.LineHeights.size());
    // The sum is made in 64 bits and capped, so a huge top cannot overflow. Lines at tops 0 and
    // 24, each 20 high, give a height of 44.
    for (size_t i = 0; i < lines; ++i)
        height = std::max(height, int(std::min<int64_t>(int64_t(text.LineTops[i]) + text.LineHeights[i], INT32_MAX)));
}

void InstallPictureTextDrawing() {
    PictureLinks &links = GetPictureLinks();
    // The canvas and environment are fetched on every call, not captured at installation, so each
    // measurement uses the current ones.
    links.measureText = [](PictureText &text, int &width, int &height) {
        MeasureTextLayout(text, MediaTextCanvas(), GameTextEnvironment(), width, height);
    };
    links.advanceText = [](PictureText &text) { text.Advance(); };
    links.isTextFullyShown = [](const PictureText &text) { return text.IsTextFullyShown(CurrentTickStep()); };
    links.renderText = [](PictureText &text, double angle, double scaleX, double scaleY) {
        RenderText(text, true, angle, scaleX, scaleY, MediaTextCanvas(), GameTextEnvironment());
    };
}
