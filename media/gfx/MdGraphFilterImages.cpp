// The software road's images: a graph's (or the screen's) pixels read into a 32-bit ARGB image, the
// three images of a filter call, and the result written back.
#include "MdGraphFilter.h"

#include "MdGfx.h"
#include "MdGraphLoad.h"

#include <cstring>

namespace {

// Locks a rectangle of the target (texture coordinates for a tile) and copies it into the image at
// (x, y). The lock is zeroed first, so a back end that leaves it empty reads as a failure.
int CopyLockedRect(int handle, const MD_RECT &lockRect, int tile, BASEIMAGE *image, int x, int y) {
    BASEIMAGE locked;
    std::memset(&locked, 0, sizeof locked);
    if (LockDrawTargetAsBaseImage(&lockRect, &locked, handle, 0, 0, 1, tile) < 0) return -1;
    int result = -1;
    if (locked.pixels && locked.width > 0 && locked.height > 0)
        result = BltBaseImageRect(0, 0, locked.width, locked.height, x, y, &locked, image);
    UnlockDrawTarget();
    return result;
}

// Copies a rectangle of the image into the graph at (x, y). A software graph without alpha keeps
// its colour-key use: the copy itself would switch it off, and a colour-keyed picture would show
// its key colour after a filter.
int WriteImageToGraph(int graph, const MD_RECT &rect, const BASEIMAGE *image, int x, int y) {
    GRAPH_RECORD *g = GetGraphRecord(graph, 0);
    MEMIMG_BASE *base = g && !IsTextureGraph(g) && g->source ? g->source->image.base : nullptr;
    const int32_t keyed = base ? base->useColorKey : 0;
    const int result = TransferBaseImageToGraph(&rect, x, y, graph, image, nullptr, 0, 0, 0, nullptr);
    if (base) base->useColorKey = keyed;
    return result < 0 ? -1 : 0;
}

} // namespace

int ReadGraphToBaseImage(int handle, BASEIMAGE *image, const MD_RECT *rect) {
    std::memset(image, 0, sizeof *image);
    GRAPH_RECORD *g = nullptr;
    MD_RECT area;
    if (handle == SCREEN_BACK) {
        int w, h;
        GetMainScreenSize(&w, &h);
        area = {0, 0, w, h};
    } else {
        g = GetGraphRecord(handle, 0);
        if (!g) return -1;
        area = {0, 0, g->width, g->height};
    }
    if (rect) {
        // Only a rectangle inside the graph: texture pieces would leave the rest unread.
        if (g && (rect->left < 0 || rect->top < 0 || rect->right > area.right || rect->bottom > area.bottom)) return -1;
        area = *rect;
    }
    if (area.right <= area.left || area.bottom <= area.top) return -1;
    if (AllocBaseImageARGB32(area.right - area.left, area.bottom - area.top, image) != 0) return -1;
    int result = 0;
    if (g && IsTextureGraph(g)) {
        // Each texture piece that overlaps the rectangle, from its own texture.
        const TEXTURE_DRAW_INFO *entries = GraphDrawEntries(g);
        for (int i = 0; i < g->drawEntryCount && result == 0; ++i) {
            const TEXTURE_DRAW_INFO &e = entries[i];
            const MD_RECT piece = {e.dstX, e.dstY, e.dstX + e.width, e.dstY + e.height};
            if (piece.right <= area.left || piece.left >= area.right || piece.bottom <= area.top ||
                piece.top >= area.bottom)
                continue;
            const MD_RECT overlap = {piece.left > area.left ? piece.left : area.left,
                                     piece.top > area.top ? piece.top : area.top,
                                     piece.right < area.right ? piece.right : area.right,
                                     piece.bottom < area.bottom ? piece.bottom : area.bottom};
            const MD_RECT texture = {overlap.left - e.dstX + e.srcX, overlap.top - e.dstY + e.srcY,
                                     overlap.right - e.dstX + e.srcX, overlap.bottom - e.dstY + e.srcY};
            result = CopyLockedRect(handle, texture, i, image, overlap.left - area.left, overlap.top - area.top);
        }
    } else {
        result = CopyLockedRect(handle, area, 0, image, 0, 0);
    }
    if (result != 0) {
        FreeBaseImagePixels(image);
        return -1;
    }
    return 0;
}

namespace {

// The graph of a filter call whose pixels can be worked on where they lie (ViewFilterAreaInPlace),
// or null.
MEMIMG *InPlaceImage(const GRAPH_FILTER_INFO *info) {
    if (info->blendFlag || info->source != info->destination || info->source == SCREEN_BACK) return nullptr;
    if (info->dstX != info->x1 || info->dstY != info->y1 || g_GraphicsState.hardwareActive) return nullptr;
    GRAPH_RECORD *g = GetGraphRecord(info->source, 0);
    if (!g || !g->source || IsTextureGraph(g) || !MemImgIsValid(&g->memImg)) return nullptr;
    MEMIMG *img = &g->memImg;
    const MEMIMG_BASE *b = img->base;
    const COLOR_FORMAT *f = b->colorFormat;
    // Exactly the layout of the software road's images: a read and a write back copy bytes.
    if (b->formatIndex != 1 || !b->hasAlpha || !f || f->formatCode != 0 || f->channelCount != 0 ||
        f->bytesPerPixel != 4 || f->alphaMask != 0xFF000000u || f->redMask != 0xFF0000u || f->greenMask != 0xFF00u ||
        f->blueMask != 0xFFu)
        return nullptr;
    if (info->x1 < 0 || info->y1 < 0 || info->x1 >= info->x2 || info->y1 >= info->y2 || info->x2 > img->width ||
        info->y2 > img->height || info->x2 > g->width || info->y2 > g->height)
        return nullptr;
    return img;
}

} // namespace

int ViewFilterAreaInPlace(const GRAPH_FILTER_INFO *info, BASEIMAGE *view) {
    MEMIMG *img = InPlaceImage(info);
    if (!img) return 0;
    std::memset(view, 0, sizeof *view);
    view->colorFormat = *img->base->colorFormat;
    view->width = info->x2 - info->x1;
    view->height = info->y2 - info->y1;
    view->pitch = img->base->pitch;
    view->pixels = img->pixels + ptrdiff_t(info->x1) * 4 + ptrdiff_t(info->y1) * img->base->pitch;
    return 1;
}

void FinishFilterInPlace(const GRAPH_FILTER_INFO *info) {
    MEMIMG *img = InPlaceImage(info);
    if (!img) return;
    // As after a write back (MemImgCopyFromBaseImage): the premultiplied copy and the run table are
    // stale, and rebuilt at once when the rectangle was the whole base.
    MEMIMG_BASE *b = img->base;
    b->premultValid = 0;
    b->runTableValid = 0;
    if (info->x2 - info->x1 == b->width && info->y2 - info->y1 == b->height && b->runTable) MemImgRebuildRunTable(img);
}

void FreeFilterImages(GRAPH_FILTER_INFO *info) {
    FreeBaseImagePixels(&info->sourceImage);
    FreeBaseImagePixels(&info->blendImage);
    FreeBaseImagePixels(&info->destinationImage);
}

int LoadFilterImages(GRAPH_FILTER_INFO *info, int newDestination, int width, int height, const MD_RECT *rect) {
    const MD_RECT area = rect ? *rect : MD_RECT{info->x1, info->y1, info->x2, info->y2};
    info->width = area.right - area.left;
    info->height = area.bottom - area.top;
    if (width >= 0 && height >= 0) {
        info->width = width;
        info->height = height;
    }
    std::memset(&info->sourceImage, 0, sizeof info->sourceImage);
    std::memset(&info->blendImage, 0, sizeof info->blendImage);
    std::memset(&info->destinationImage, 0, sizeof info->destinationImage);
    bool ok = ReadGraphToBaseImage(info->source, &info->sourceImage, &area) == 0;
    if (ok && info->blendFlag) ok = ReadGraphToBaseImage(info->blendGraph, &info->blendImage, &area) == 0;
    if (ok && newDestination) {
        // A fresh result holds transparent black, so pixels a body leaves unwritten are defined.
        ok = AllocBaseImageARGB32(info->width, info->height, &info->destinationImage) == 0 && info->width > 0 &&
             info->height > 0;
        if (ok) ClearBaseImageRect(&info->destinationImage, 0, 0, info->width, info->height);
    } else if (ok) {
        const MD_RECT at = {info->dstX, info->dstY, info->dstX + info->width, info->dstY + info->height};
        ok = ReadGraphToBaseImage(info->destination, &info->destinationImage, &at) == 0;
    }
    if (!ok) {
        FreeFilterImages(info);
        return -1;
    }
    return 0;
}

int StoreFilterResult(GRAPH_FILTER_INFO *info) {
    FreeBaseImagePixels(&info->sourceImage);
    FreeBaseImagePixels(&info->blendImage);
    BASEIMAGE &image = info->destinationImage;
    if (!image.pixels) return 0;
    int result;
    if (info->destination == SCREEN_BACK && !g_GraphicsState.hardwareActive) {
        // The software renderer draws nothing in blend mode 14: the result is copied into the
        // screen's pixels, which is what that mode at 255 draws on a device.
        result = MemImgCopyFromBaseImage(&image, nullptr, &g_GraphicsState.screenImage, 0, 0, info->width,
                                         info->height, info->dstX, info->dstY, 0);
    } else if (info->destination == SCREEN_BACK) {
        int mode, parameter;
        QueryBlendMode(&mode, &parameter);
        ApplyBlendMode(14, 255);
        result = BlitBaseImage(info->dstX, info->dstY, &image);
        ApplyBlendMode(mode, parameter);
    } else {
        result = WriteImageToGraph(info->destination, {0, 0, info->width, info->height}, &image, info->dstX,
                                   info->dstY);
    }
    FreeBaseImagePixels(&image);
    return result < 0 ? -1 : 0;
}

int ClearGraphArea(int graph, int x, int y, int w, int h) {
    BASEIMAGE clear = {};
    if (AllocBaseImageARGB32(w, h, &clear) != 0) return -1;
    PaintWholeBaseImage(&clear, 0, 0, 0, 0);
    const int result = WriteImageToGraph(graph, {0, 0, w, h}, &clear, x, y);
    FreeBaseImagePixels(&clear);
    return result;
}
