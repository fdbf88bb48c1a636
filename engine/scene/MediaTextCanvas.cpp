// The program's text canvas (see TextRenderer.h): the font table's handles, the media layer's
// font measuring and drawing.
#include "scene/TextRenderer.h"

#include "data/DataServices.h"
#include "data/Database.h"
#include "scene/FontTable.h"
#include "scene/GraphicCache.h"

#include "MdFont.h"
#include "MdGfx.h"
#include "MdGraph.h"
#include "MdHandle.h"

#include <array>
#include <cstring>
#include <set>
#include <string>

namespace {

// Joins the text renderer to the font table, the graphic cache and the media layer. Most calls
// pass straight through, but widths of single characters and names of failed images are
// remembered, because both are asked for again while text is drawn. The width cache depends on the
// font table's generation number and is emptied when that changes. Handles from the font table and
// the graphic cache stay theirs; a graph made by SubGraph is given back through ReleaseGraph.
class MediaCanvas final : public TextCanvas {
public:
    int FontHandle(int slot, int size, int thickness, int edge, int kind) override {
        return GetFontTable().GetCachedFontHandle(slot, size, thickness, edge, kind);
    }
    int MeasureText(const char *utf8, int bytes, int handle) override {
        // One character's advance is asked again for every character drawn: it is kept per handle
        // and character until the font table makes its fonts anew.
        if (bytes < 1 || bytes > 4) return MeasureStringWidth(utf8, bytes, handle, 0);
        const uint32_t generation = GetFontTable().Generation;
        if (generation != widthGeneration_) {
            // A kept width may belong to a font made before the change, even under the same handle
            // number, so none survives.
            widths_.fill(CharWidth{});
            widthGeneration_ = generation;
        }
        uint32_t character = 0;
        // The one to four bytes of the character become its key, with the unused bytes left 0: the
        // letter A is 65 on a little-endian machine.
        std::memcpy(&character, utf8, size_t(bytes));
        // Handle and character choose one of 1024 slots. Two pairs that meet in a slot replace
        // each other, so both values are compared before a width is used, and a clash costs just
        // another measurement.
        CharWidth &entry = widths_[((character * 2654435761u) ^ uint32_t(handle)) % widths_.size()];
        if (entry.handle == handle && entry.character == character) return entry.width;
        // The media layer reads the text up to its NUL: the character alone.
        char text[8] = {};
        std::memcpy(text, utf8, size_t(bytes));
        const int width = MeasureStringWidth(text, bytes, handle, 0);
        // A negative width is a failure and is not kept, so the next request measures again.
        if (width >= 0) entry = {handle, character, width};
        return width;
    }
    bool GlyphsUncacheable(int handle) override { return !IsFontTextureCached(handle) || !IsValidFontHandle(handle); }
    int DrawText(const char *utf8, int bytes, const GlyphDraw &draw) override {
        // The media layer draws NUL-ended texts: a character (at most four bytes) or a ruby text.
        char small[8] = {};
        std::string large;
        const char *text = small;
        // Up to 7 bytes fit the zeroed buffer and still leave a NUL behind them; 8 or more go to
        // the string. A count of 0 or less draws an empty text.
        if (bytes < int(sizeof small)) {
            std::memcpy(small, utf8, size_t(std::max(0, bytes)));
        } else {
            large.assign(utf8, size_t(bytes));
            text = large.c_str();
        }
        switch (draw.kind) {
        case GlyphDraw::kPlain:
            return DrawStringWithFont(draw.x, draw.y, text, draw.color, draw.handle, draw.edgeColor, 0);
        case GlyphDraw::kScaled:
            return DrawStringScaledWithFontF(draw.fx, draw.fy, draw.scaleX, draw.scaleY, text, draw.color, draw.handle,
                                             draw.edgeColor, 0);
        case GlyphDraw::kRotated:
            // This call takes whole pixels, so the fraction of the position is cut off: 10.7
            // becomes 10.
            return DrawStringRotatedWithFont(int(draw.fx), int(draw.fy), draw.scaleX, draw.scaleY, 0.0f, 0.0f, draw.angle,
                                             draw.color, draw.handle, draw.edgeColor, 0, text);
        }
        return -1;
    }
    std::vector<int32_t> TextColours() override {
        // A temporary layout is made just to let RebuildColours fill its list from the system
        // database.
        TextLayout colours;
        colours.RebuildColours(GetSystemDatabase());
        return colours.Colours;
    }
    int IconGraph(int number, int *width, int *height) override {
        const FontTable &table = GetFontTable();
        // The slot must lie within the fixed limit and also within the list as it is now filled,
        // which can be shorter.
        if (number < 0 || number >= FontTable::kIconSlots || size_t(number) >= table.IconHandles.size()) return -1;
        const int graph = table.IconHandles[size_t(number)];
        // On this and the earlier failure return, the caller's width and height stay untouched.
        if (graph < 1) return -1;
        *width = table.IconWidths[size_t(number)];
        *height = table.IconHeights[size_t(number)];
        return graph;
    }
    int ImageGraph(const std::string &name) override {
        // A name that failed was reported once; it is not tried again every frame.
        GraphicCache &cache = GetGraphicCache();
        if (name.empty() || failedImages_.count(name) != 0) return -1;
        if (!cache.LoadGraphic(1, 1, 0, name)) {
            failedImages_.insert(name);
            return -1;
        }
        const std::vector<int32_t> *graphs = cache.Find(name);
        // The image was loaded as one piece (1 by 1), so its first graph is the whole picture.
        return graphs && !graphs->empty() ? (*graphs)[0] : -1;
    }
    bool GraphSize(int graph, int *width, int *height) override { return GetGraphDimensions(graph, width, height) == 0; }
    int SubGraph(int x, int y, int width, int height, int graph) override {
        return CreateSubGraph(x, y, width, height, graph);
    }
    void ReleaseGraph(int graph) override {
        // 0 and negative values stand for no graph, so a failed SubGraph result can be passed
        // here.
        if (graph > 0) ReleaseHandle(graph);
    }
    void DrawImage(const ImageDraw &image) override {
        if (!image.rotated) {
            BlitGraphStretched(image.x1, image.y1, image.x2, image.y2, image.graph, 1);
            return;
        }
        int width = 0, height = 0;
        GetGraphDimensions(image.graph, &width, &height);
        // Half the size is the turning point within the image, and it lands on (cx, cy): a 64 by
        // 32 image turns about its point (32, 16).
        BlitGraphRotatedScaledXY(image.cx, image.cy, width / 2, height / 2, image.scaleX, image.scaleY, image.angle,
                                 image.graph, 1, 0, 0);
    }
    void SetDrawMode(int mode) override { ApplyDrawMode(mode); }
    void Report(const std::string &line1, const std::string &line2, const std::string &line3) override {
        const DataServices &services = GetDataServices();
        // Without the link the report is dropped.
        if (services.reportError) services.reportError(true, line1, line2, line3);
    }

private:
    struct CharWidth {
        int handle = 0;  // 0: an empty entry (no font has handle 0)
        uint32_t character = 0;
        int width = 0;
    };
    std::array<CharWidth, 1024> widths_{};
    uint32_t widthGeneration_ = 0;
    // Grows only; a name in it yields -1 for as long as the canvas lives, even if its file appears
    // later.
    std::set<std::string> failedImages_;
};

}  // namespace

TextCanvas &MediaTextCanvas() {
    static MediaCanvas canvas;
    return canvas;
}
