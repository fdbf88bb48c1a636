// Graph restore and reload (see MdGraphRestore.h).
#include "MdGraphRestore.h"

#include "MdGfx.h"
#include "MdGraphInternal.h"
#include "MdGraphLoad.h"

#include "MdBaseFunc.h"
#include "MdLog.h"

namespace {

// The images one reload pass decoded last, with what they were decoded from.
struct DecodedImages {
    bool valid = false;
    BASEIMAGE color = {};
    BASEIMAGE alpha = {};
    bool hasAlpha = false;
    // This name and the two memory pointers are borrowed from a graph's restore source and serve
    // only as the key for Matches; Free drops them without releasing them.
    const char16_t *fileName = nullptr; // one of the two
    const void *memImage = nullptr;
    const void *alphaMemImage = nullptr;
    int reverse = 0;
    int loadOption = 0;

    // Returns the record to its empty state, so a second call finds valid false and frees nothing.
    // The alpha pixels are released only when the decode delivered them.
    void Free() {
        if (valid) {
            FreeBaseImagePixels(&color);
            if (hasAlpha) FreeBaseImagePixels(&alpha);
        }
        *this = DecodedImages();
    }
    bool Matches(const GRAPH_RESTORE_SOURCE *r) const {
        // Mirroring and the load option go into the decode, so images made with other settings
        // cannot be reused even for the same source.
        if (!valid || r->reverse != reverse || r->loadOption != loadOption) return false;
        // Files match by the text of the name, memory images by address alone: equal bytes at two
        // addresses are decoded twice.
        if (r->fileName) return fileName && WideStrCmp(fileName, r->fileName) == 0;
        return memImage == r->memImage && alphaMemImage == r->alphaMemImage;
    }
    // Decodes the restore source's file or image in memory (with its companion alpha image). False
    // when it cannot be decoded.
    bool Decode(const GRAPH_RESTORE_SOURCE *r) {
        // The old pixels go first because the decode below writes into the same color and alpha
        // records.
        Free();
        IMAGE_LOAD_PARAM p;
        InitImageLoadParams(&p, 0);
        p.premultiply = r->loadOption;
        const int mirror = r->reverse ? 1 : 0;
        const int result =
            r->fileName ? LoadBaseImageWithAlphaFile(&p, r->fileName, nullptr, 0, 0, nullptr, 0, 0, &color, &alpha,
                                                     mirror, r->colorKeyOff)
                        : LoadBaseImageWithAlphaFile(&p, nullptr, r->memImage, r->memImageSize, 1, r->alphaMemImage,
                                                     r->alphaMemImageSize, 1, &color,
                                                     r->alphaMemImage ? &alpha : nullptr, mirror, r->colorKeyOff);
        if (result < 0) {
            *this = DecodedImages();
            return false;
        }
        valid = true;
        // A result of 0 means an alpha image came with the colour; a positive one means colour
        // only, and callers then pass null for alpha.
        hasAlpha = result == 0;
        fileName = r->fileName;
        memImage = r->memImage;
        alphaMemImage = r->alphaMemImage;
        reverse = r->reverse;
        loadOption = r->loadOption;
        return true;
    }
};

bool IsBlockCompressedSource(const GRAPH_SOURCE_IMAGE *s) {
    return s->format.texture && s->colorFormatIndex >= 12 && s->colorFormatIndex <= 18;
}

// Fills one graph from images: a block-compressed source whole and once, any other from the graph's
// image position.
void RefillGraph(GRAPH_RECORD *g, const BASEIMAGE *color, const BASEIMAGE *alpha) {
    const int handle = g->header.handle;
    if (IsBlockCompressedSource(g->source)) {
        const MD_RECT whole = {0, 0, color->width, color->height};
        TransferBaseImageToGraph(&whole, 0, 0, handle, color, alpha, 0, 0, 1, nullptr);
        // Marks the source as done for this pass. If two graphs share a compressed source, the
        // first uploads all of it and ReloadAllGraphs skips the second. Other sources stay
        // unmarked, since each graph refills only its own part.
        g->source->restored = 1;
        return;
    }
    TransferBaseImageToGraphFromPos(color, alpha, g->imageX, g->imageY, handle, GetUseColorKeyOnTransfer(), nullptr);
}

} // namespace

int SetGraphRestoreCallback(GRAPH_RESTORE_CALLBACK callback) {
    // Null selects the default reload rather than no callback, so HasGraphRestoreCallback gives 1
    // after any call of this function.
    g_GraphicsState.graphRestoreCallback = callback ? callback : ReloadAllGraphs;
    return 0;
}

int HasGraphRestoreCallback() { return g_GraphicsState.graphRestoreCallback ? 1 : 0; }

int RestoreGraphContents() {
    const int async = IsASyncLoadEnabled();
    // Asynchronous loading is off while the callback runs, because reloads such as
    // ReloadGraphFileW read this switch when they build their request. The saved setting returns
    // only after the fonts are recreated.
    SetASyncLoadEnabled(0);
    if (g_GraphicsState.graphRestoreCallback) g_GraphicsState.graphRestoreCallback();
    else ReloadAllGraphs();
    g_GraphicsHost.recreateAllFonts();
    SetASyncLoadEnabled(async);
    return 0;
}

int ReloadAllGraphs() {
    WriteLogUtf16(u"グラフィックを復帰します\n");
    HANDLE_TYPE_RECORD &t = g_HandleTypes[HANDLE_TYPE_GRAPH];
    if (t.registered && t.count > 0) {
        // The marks are cleared in a loop of their own. Clearing them during the refill would wipe
        // the mark an earlier graph had just set on a shared source, and that source would be
        // uploaded again.
        for (int i = t.lowestIndex; i <= t.highestIndex; ++i) {
            GRAPH_RECORD *g = reinterpret_cast<GRAPH_RECORD *>(t.slots[i]);
            if (g && g->source) g->source->restored = 0;
        }
        // One decode is kept for files and one for memory images, so graphs alternating between
        // the two kinds do not push each other out. Ten graphs in a row cut from one file with
        // equal settings cost a single decode.
        DecodedImages fromFile, fromMemory;
        for (int i = t.lowestIndex; i <= t.highestIndex; ++i) {
            GRAPH_RECORD *g = reinterpret_cast<GRAPH_RECORD *>(t.slots[i]);
            if (!g || !g->source || !g->restoreSource || g->source->restored) continue;
            const GRAPH_RESTORE_SOURCE *r = g->restoreSource;
            if (r->fileName || r->memImage) {
                DecodedImages &cache = r->fileName ? fromFile : fromMemory;
                if (!cache.Matches(r) && !cache.Decode(r)) {
                    if (r->fileName) WriteLogFormatUtf16(u"Image File Load Error : %s", r->fileName);
                    else WriteLogUtf16(u"メモリからの画像データのローができませんでした\n");
                    // A failed decode costs only this graph its contents; the pass goes on with
                    // the next slot.
                    continue;
                }
                RefillGraph(g, &cache.color, cache.hasAlpha ? &cache.alpha : nullptr);
            } else if (r->colorImage) {
                // These images belong to the restore source and need no decode, so they bypass the
                // caches and are not freed here.
                RefillGraph(g, r->colorImage, r->alphaImage);
            }
        }
        fromFile.Free();
        fromMemory.Free();
    }
    WriteLogUtf16(u"グラフィックの復帰が完了しました\n");
    return 0;
}

int ReloadGraphFile(const char *name, int handle, int reverse) {
    GraphWideName wide(name);
    if (!wide.get()) return -1;
    return ReloadGraphFileW(wide.get(), handle, reverse);
}

int ReloadGraphFileW(const char16_t *name, int handle, int reverse) {
    if (!name) return -1;
    GRAPH_LOAD_REQUEST r;
    InitGraphLoadRequest(&r);
    r.reload = 1;
    r.targetHandle = handle;
    r.fileName = name;
    r.textureFlag = 1;
    r.reverse = reverse;
    // The switch is read at the time of the call: within RestoreGraphContents it is 0, elsewhere
    // it follows the program's setting.
    return CreateGraphFromLoadRequest(&r, IsASyncLoadEnabled(), nullptr);
}
