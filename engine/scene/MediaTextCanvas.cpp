// The program's text canvas (see TextRenderer.h): the font table's handles, the media layer's
// font measuring and drawing.
#include "scene/TextRenderer.h"

#include "data/DataServices.h"
#include "data/Database.h"
#include "scene/FontTable.h"

#include "MdFont.h"
#include "MdGraph.h"
#include "MdHandle.h"

#include <cstring>

namespace {

class MediaCanvas final : public TextCanvas {
public:
    int FontHandle(int slot, int size, int thickness, int edge, int kind) override {
        return GetFontTable().GetCachedFontHandle(slot, size, thickness, edge, kind);
    }
    int MeasureText(const char *utf8, int bytes, int handle) override {
        return MeasureStringWidth(utf8, bytes, handle, 0);
    }
    bool GlyphsUncacheable(int handle) override { return !IsFontTextureCached(handle) || !IsValidFontHandle(handle); }
    int DrawText(const char *utf8, int bytes, const GlyphDraw &draw) override {
        // The media layer draws NUL-ended texts: a character is at most four bytes.
        char text[8] = {};
        std::memcpy(text, utf8, size_t(std::min(bytes, 4)));
        switch (draw.kind) {
        case GlyphDraw::kPlain:
            return DrawStringWithFont(draw.x, draw.y, text, draw.color, draw.handle, draw.edgeColor, 0);
        case GlyphDraw::kScaled:
            return DrawStringScaledWithFontF(draw.fx, draw.fy, draw.scaleX, draw.scaleY, text, draw.color, draw.handle,
                                             draw.edgeColor, 0);
        case GlyphDraw::kRotated:
            return DrawStringRotatedWithFont(int(draw.fx), int(draw.fy), draw.scaleX, draw.scaleY, 0.0f, 0.0f, draw.angle,
                                             draw.color, draw.handle, draw.edgeColor, 0, text);
        }
        return -1;
    }
    std::vector<int32_t> TextColours() override {
        TextLayout colours;
        colours.RebuildColours(GetSystemDatabase());
        return colours.Colours;
    }
    int IconGraph(int number, int *width, int *height) override {
        const FontTable &table = GetFontTable();
        if (number < 0 || number >= FontTable::kIconSlots || size_t(number) >= table.IconHandles.size()) return -1;
        const int graph = table.IconHandles[size_t(number)];
        if (graph < 1) return -1;
        *width = table.IconWidths[size_t(number)];
        *height = table.IconHeights[size_t(number)];
        return graph;
    }
    bool GraphSize(int graph, int *width, int *height) override { return GetGraphDimensions(graph, width, height) == 0; }
    void ReleaseGraph(int graph) override {
        if (graph > 0) ReleaseHandle(graph);
    }
    void Report(const std::string &line1, const std::string &line2, const std::string &line3) override {
        const DataServices &services = GetDataServices();
        if (services.reportError) services.reportError(true, line1, line2, line3);
    }
};

}  // namespace

TextCanvas &MediaTextCanvas() {
    static MediaCanvas canvas;
    return canvas;
}
