// The text renderer measuring and drawing random block streams: it reads nothing past the text,
// ends at any break, keeps its pen and lines finite and its typing positions inside the text.
#include "scene/TextRenderer.h"

#include <cstdlib>
#include <string>

namespace {

class CountingCanvas : public TextCanvas {
public:
    int FontHandle(int, int size, int, int, int) override { return 1 + (size & 0xFFF); }
    int MeasureText(const char *, int bytes, int handle) override { return (handle & 31) * bytes; }
    bool GlyphsUncacheable(int handle) override { return handle % 97 == 0; }
    int DrawText(const char *, int bytes, const GlyphDraw &) override { return bytes == 4 ? -1 : 0; }
    std::vector<int32_t> TextColours() override { return {1, 2, 3}; }
    // Every third icon and every image name of even length have a graph (images 64 x 32).
    int IconGraph(int number, int *width, int *height) override {
        *width = *height = number & 63;
        return number % 3 == 0 ? 1 : -1;
    }
    int ImageGraph(const std::string &name) override { return name.size() % 2 == 0 ? 2 : -1; }
    bool GraphSize(int, int *width, int *height) override {
        *width = 64;
        *height = 32;
        return true;
    }
    int SubGraph(int x, int y, int width, int height, int) override {
        if (width < 1 || height < 1) std::abort();
        return x >= 0 && y >= 0 ? 3 : -1;
    }
    void Report(const std::string &, const std::string &, const std::string &) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    TextEnvironment env;
    env.dataVersion = data[0] & 1 ? 300 : 200;
    env.pixelScale = data[0] & 2 ? 2 : 1;
    env.screenScalePercent = data[0] & 4 ? 200 : 100;
    env.choiceCount = data[1] % 11;
    env.letterSpacing = int(int8_t(data[1]));
    TextLayout layout;
    layout.ChoiceMode = data[0] & 8 ? 1 : 0;
    layout.Instant = data[0] & 16 ? 1 : 0;
    layout.SourceText.assign(reinterpret_cast<const char *>(data + 2), size - 2);
    CountingCanvas canvas;
    RenderText(layout, false, 0.0, 1.0, 1.0, canvas, env);
    for (int frame = 0; frame < 3; ++frame) {
        RenderText(layout, true, data[0] & 32 ? 0.5 : 0.0, 1.0, 1.0, canvas, env);
        layout.Advance(1 + frame);
        layout.KeyWaitPaused = 0;
    }
    const size_t n = layout.VisibleText.size();
    // A ruby hides three bytes beyond its own (data version 230 on); before that version a ruby
    // being typed takes its base's bytes back off the hidden ones for the frame.
    const int64_t hidden = layout.HiddenBytes;
    if (layout.Position < 0 || size_t(layout.Position) > n || hidden < -int64_t(n) || hidden > 2 * int64_t(n))
        std::abort();
    if (layout.LineWidths.size() > n + 12 || layout.LineHeights.size() > n + 12) std::abort();
    return 0;
}
