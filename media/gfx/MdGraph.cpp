// Graph handles: set-up of a graph's shared source image (texture tiles or one MEMIMG) and of its
// per-graph view, derivation of sub-graphs, deletion with the reference counts, the restore source,
// the queries, and the blank graphs made from the creation settings.
#include "MdGraph.h"

#include "MdImageLoad.h"
#include "MdMemory.h"
#include "MdLog.h"
#include "MdPlatform.h"
#include "MdGfxDispatch.h"
#include "MdGfxOs.h"
#include "MdGraphMovie.h"

#include <cstddef>
#include <cstring>

namespace {

// A valid graph record without waiting for a pending load (the record set-up runs inside loads).
GRAPH_RECORD *GraphNoWait(int handle) {
    // The type is checked before the cast, since handles of other types have records of another
    // layout.
    if (handle < 0 || GetHandleType(handle) != HANDLE_TYPE_GRAPH) return nullptr;
    return reinterpret_cast<GRAPH_RECORD *>(GetHandleRecord(handle));
}

// With asyncData the caller runs inside the load, so waiting for that load to finish would mean
// waiting for itself; otherwise a pending load is finished first.
GRAPH_RECORD *GraphFor(int handle, void *asyncData) {
    return asyncData ? GraphNoWait(handle) : GetGraphRecord(handle, 0);
}

// Counts the levels down to 1 x 1, the shorter side staying at 1: 256 x 64 gives 9 levels (256,
// 128, 64, 32, 16, 8, 4, 2, 1).
int FullMipChain(int width, int height) {
    int levels = 1;
    while ((width > 1 || height > 1) && levels < 32) {
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
        ++levels;
    }
    return levels;
}

// Falls back to 16384 while the device has reported no limit.
int DeviceMaxTextureSize() { return g_GraphicsState.caps.maxTextureSize > 0 ? g_GraphicsState.caps.maxTextureSize : 16384; }

// The draw entries sit at the end of the record, so a longer list means a larger record, measured
// from the offset of the first entry.
size_t DrawListRecordSize(int entries) {
    return offsetof(GRAPH_RECORD, drawEntries) + sizeof(TEXTURE_DRAW_INFO) * size_t(entries);
}

// One axis of a draw entry: where the piece starts in the graph and in the tile, and its length.
void EntryAxisInt(int use, int length, int tilePos, int tileUsed, int32_t *dst, int32_t *src, int32_t *size) {
    // The tile must overlap the view, or the size comes out zero or negative. A view from 100, 300
    // long, over tiles at 0 and 256 of 256 each: the first takes dst 0, src 100, size 156, the
    // second dst 156, src 0, size 144, and together they make 300.
    if (use < tilePos) {
        *dst = tilePos - use;
        *src = 0;
        *size = tileUsed;
        if (use + length - tilePos < *size) *size = use + length - tilePos;
    } else {
        *dst = 0;
        *src = use - tilePos;
        *size = length;
        if (tilePos + tileUsed - use < *size) *size = tilePos + tileUsed - use;
    }
}

void EntryAxisFloat(float use, float length, int tilePos, int tileUsed, int32_t *dst, float *dstF, int32_t *src,
                    float *srcF, int32_t *size, float *sizeF) {
    // Same split as EntryAxisInt but in floats; the integer fields are then derived so that they
    // cover every texel touched.
    const float tp = float(tilePos), tu = float(tileUsed);
    if (use < tp) {
        *dstF = tp - use;
        *srcF = 0.0f;
        *sizeF = tu;
        if (use + length - tp < *sizeF) *sizeF = use + length - tp;
    } else {
        *dstF = 0.0f;
        *srcF = use - tp;
        *sizeF = length;
        if (tp + tu - use < *sizeF) *sizeF = tp + tu - use;
    }
    *dst = int32_t(*dstF);
    *src = int32_t(*srcF);
    // Measured from the cut-off start, not from the exact one: source 10.5 with length 4 gives
    // 14.5 - 10 = 4.5, so the integer size grows from 4 to 5 to include the half texel.
    const float exact = *srcF + *sizeF - float(*src);
    *size = int32_t(exact);
    // The 0.01 keeps float rounding noise from adding a texel.
    if (exact - float(*size) > 0.01f) {
        *size += 1;
        // The extra texel must not reach past the used part of the tile.
        if (*src + *size > tileUsed) *size = tileUsed - *src;
    }
}

void FinishEntryVertices(TEXTURE_DRAW_INFO *e, float graphW, float graphH) {
    const TEXTURE_TILE *t = e->tile;
    // Texture coordinates are divided by the full texture size, not the used size, because the
    // image may fill only part of the texture.
    const float tw = float(t->textureWidth), th = float(t->textureHeight);
    const float x0 = e->dstXF, y0 = e->dstYF, x1 = e->dstXF + e->widthF, y1 = e->dstYF + e->heightF;
    const float u0 = e->srcXF / tw, v0 = e->srcYF / th;
    const float u1 = (e->srcXF + e->widthF) / tw, v1 = (e->srcYF + e->heightF) / th;
    e->vertex[0] = {x0, y0, u0, v0};
    e->vertex[1] = {x1, y0, u1, v0};
    e->vertex[2] = {x0, y1, u0, v1};
    e->vertex[3] = {x1, y1, u1, v1};
    for (int i = 0; i < 4; ++i) {
        const float x = e->vertex[i].x, y = e->vertex[i].y;
        // Marks corners on or above the diagonal from the graph's bottom left to its top right. A
        // 100 x 50 graph in one piece gets 1, 1, 1, 0: only the bottom right corner lies beyond
        // it. The width test avoids a division by zero.
        e->cornerFlags[i] = uint8_t(graphW > 0.0f && y <= graphH - x * (graphH / graphW) ? 1 : 0);
    }
}

void ReleaseRestoreSource(GRAPH_RECORD *g) {
    GRAPH_RESTORE_SOURCE *r = g->restoreSource;
    // The graph lets go of its pointer before the count drops, so it cannot keep one to a freed
    // block. The name and images lie inside that same block, so one free is enough.
    g->restoreSource = nullptr;
    if (r && --r->refCount <= 0) FreeLibMemory(r);
}

void ReleaseSource(GRAPH_SOURCE_IMAGE *s) {
    // Sub-graphs share the source; everything below runs for the last user alone.
    if (!s || --s->refCount > 0) return;
    if (s->movieHandle >= 0) ReleaseHandle(s->movieHandle);
    if (s->format.texture) {
        // Must come before the block is freed, since the tiles and their texture objects are
        // stored in it.
        ReleaseGraphTexture_Platform(s);
    } else {
        // The blend image pointer is global and would be left pointing into the freed source.
        if (g_GraphicsState.softwareBlendImage == &s->image) g_GraphicsState.softwareBlendImage = nullptr;
        MemImgRelease(&s->image);
    }
    FreeLibMemory(s);
}

// Rounds up to a multiple of 16: 20 becomes 32, and 32 stays 32.
size_t Align16(size_t v) { return (v + 15) & ~size_t(15); }

size_t BaseImageBytes(const BASEIMAGE *b) {
    // A missing image or a pitch or height that is not positive counts as no pixels, so that a
    // negative value never turns into a huge size.
    if (!b || !b->pixels || b->pitch <= 0 || b->height <= 0) return 0;
    return size_t(b->pitch) * size_t(b->height);
}

// Copies a base image header and its pixels to `at` (16-byte aligned); returns the bytes used.
size_t PlaceBaseImage(unsigned char *at, const BASEIMAGE *src, BASEIMAGE **out) {
    BASEIMAGE *copy = reinterpret_cast<BASEIMAGE *>(at);
    *copy = *src;
    const size_t header = Align16(sizeof(BASEIMAGE));
    const size_t bytes = BaseImageBytes(src);
    // The copied header still points at the caller's pixels; it is redirected to the copy so that
    // the caller may free its own.
    copy->pixels = bytes ? at + header : nullptr;
    if (bytes) std::memcpy(at + header, src->pixels, bytes);
    *out = copy;
    return header + Align16(bytes);
}

// A full path for a relative name: the current folder in front of it.
size_t FullPathOf(const char16_t *name, char16_t *out, size_t units) {
    size_t n = 0;
    while (name[n]) ++n;
    // A drive prefix or a leading slash or backslash counts as absolute. A name such as "a/b.png"
    // is relative.
    const bool absolute = (n >= 2 && name[1] == u':') || name[0] == u'/' || name[0] == u'\\';
    size_t at = 0;
    if (!absolute) {
        at = PlatGetCurrentDirectory(out, units);
        // A separator is added only when the folder does not end in one already.
        if (at && at + 1 < units && out[at - 1] != u'\\' && out[at - 1] != u'/') out[at++] = u'\\';
    }
    // A path too long for the buffer is cut; the bound leaves one unit for the terminator.
    for (size_t i = 0; i < n && at + 1 < units; ++i) out[at++] = name[i];
    out[at] = 0;
    return at;
}

} // namespace

// ---- Lookup and queries ----------------------------------------------------------------------------

GRAPH_RECORD *GetGraphRecord(int handle, int noWait) {
    // noWait hands back the record even while its load is pending, so its fields may not be filled
    // yet.
    if (noWait) return GraphNoWait(handle);
    return reinterpret_cast<GRAPH_RECORD *>(GetHandleRecordForUse(handle, HANDLE_TYPE_GRAPH));
}

int IsValidGraphHandle(int handle) { return GetGraphRecord(handle, 0) ? 1 : 0; }

MEMIMG *GetDrawTargetMemImg() {
    const int handle = g_GraphicsState.draw.renderTargets[0];
    GRAPH_RECORD *g = handle >= 0 ? GetGraphRecord(handle, 0) : nullptr;
    // Only a software graph has a memory image to draw into; a texture graph, a screen code or a
    // dead handle falls back to the screen image.
    if (g && !g->source->format.texture) return &g->memImg;
    return &g_GraphicsState.screenImage;
}

int GetGraphDimensions(int handle, int *widthOut, int *heightOut) {
    int w, h;
    if (handle == SCREEN_BACK || handle == SCREEN_FRONT) {
        GetMainScreenSize(&w, &h);
    } else if (handle >= 0 && GetHandleType(handle) == HANDLE_TYPE_SHADOWMAP) {
        // Shadow maps need their own lookup, because GetGraphRecord accepts graph handles only. On
        // failure the outputs stay untouched.
        SHADOW_MAP_RECORD *s = GetShadowMapRecord(handle, 0);
        if (!s) return -1;
        w = s->width;
        h = s->height;
    } else {
        GRAPH_RECORD *g = GetGraphRecord(handle, 0);
        if (!g) return -1;
        w = g->width;
        h = g->height;
    }
    if (widthOut) *widthOut = w;
    if (heightOut) *heightOut = h;
    return 0;
}

int GetGraphTextureSize(int handle, int *widthOut, int *heightOut) {
    if (handle >= 0 && GetHandleType(handle) == HANDLE_TYPE_SHADOWMAP) return GetGraphDimensions(handle, widthOut, heightOut);
    GRAPH_RECORD *g = GetGraphRecord(handle, 0);
    if (!g) return -1;
    int w = g->width, h = g->height;
    // Reports the first tile's texture, which may be larger than the image: 100 pixels take a 128
    // texture where powers of two are required. A graph split over several tiles still reports
    // just this one.
    if (g->source->format.texture && g->source->tileCount > 0) {
        w = g->source->tiles[0].textureWidth;
        h = g->source->tiles[0].textureHeight;
    }
    if (widthOut) *widthOut = w;
    if (heightOut) *heightOut = h;
    return 0;
}

int GetGraphHandleCount() { return GetHandleCount(HANDLE_TYPE_GRAPH); }

int IsGraphMultisampled(int handle) {
    GRAPH_RECORD *g = GetGraphRecord(handle, 0);
    return g && g->source->format.texture && g->source->format.multisampleCount != 0 ? 1 : 0;
}

int CheckBlendGraphCoversGraph(const GRAPH_RECORD *record) {
    // The size matters to the software path alone. There a missing blend graph fails just like one
    // that is too small.
    if (g_GraphicsState.hardwareActive) return 0;
    GRAPH_RECORD *b = GetGraphRecord(g_GraphicsState.draw.blendGraph, 0);
    if (!b || b->width < record->width || b->height < record->height) return -1;
    return 0;
}

int SetGraphCreateOption(int flag) {
    // Stored inverted: flag 0 sets protectedFlag, and graphs made with it survive ReleaseAllGraphs
    // until the library terminates.
    g_GraphicsState.createSettings.protectedFlag = flag == 0 ? 1 : 0;
    return 0;
}

int GetGraphCreateOption() { return g_GraphicsState.createSettings.protectedFlag ? 0 : 1; }

int SetGraphNotKeptOnReset(int handle, int flag) {
    // Works on a graph still loading, without waiting for it.
    GRAPH_RECORD *g = GraphNoWait(handle);
    if (!g) return -1;
    g->notKeptOnReset = flag != 0 ? 1 : 0;
    return 0;
}

int SetGraphDeletedFlagTarget(int handle, int *target) {
    GRAPH_RECORD *g = GetGraphRecord(handle, 0);
    if (!g) return -1;
    // ReleaseGraphRecord writes 1 through this pointer, so the caller's int must outlive the graph
    // or be replaced with null first.
    g->deletedFlagTarget = target;
    if (target) *target = 0;
    return 0;
}

int IsGraphKeptOnReleaseAll(HANDLE_RECORD *record) {
    const GRAPH_RECORD *g = reinterpret_cast<const GRAPH_RECORD *>(record);
    // The system flag holds even while terminating; the protected flag does not.
    return g->systemFlag || (g->protectedFlag && !g_GraphicsState.terminating) ? 1 : 0;
}

int ReleaseAllGraphs() {
    // Graphs pass the keep filter above; shadow maps are deleted without one, and their pass gives
    // the result.
    DeleteHandlesOfType(HANDLE_TYPE_GRAPH, IsGraphKeptOnReleaseAll);
    const int result = DeleteHandlesOfType(HANDLE_TYPE_SHADOWMAP, nullptr);
    ReleaseTransferSurfaces_Platform();
    return result;
}

int DeleteResetVolatileGraphs() {
    const HANDLE_TYPE_RECORD &t = g_HandleTypes[HANDLE_TYPE_GRAPH];
    if (!t.registered || t.count == 0) return 0;
    // t refers to the live table, so each pass sees the bounds and count as the deletions leave
    // them.
    for (int i = t.lowestIndex; t.registered && t.count > 0 && i <= t.highestIndex; ++i) {
        const GRAPH_RECORD *g = reinterpret_cast<const GRAPH_RECORD *>(t.slots[i]);
        if (g && g->source && g->notKeptOnReset) DeleteTypedHandle(g->header.handle);
    }
    return 0;
}

int ReleaseAllGraphTextures() {
    const HANDLE_TYPE_RECORD &t = g_HandleTypes[HANDLE_TYPE_GRAPH];
    for (int i = t.lowestIndex; t.registered && t.count > 0 && i <= t.highestIndex; ++i) {
        const HANDLE_RECORD *record = t.slots[i];
        if (!record) continue;
        // A load still running could be filling the texture about to be released.
        AwaitHandleLoad(record->handle);
        // The wait may end the handle; look again.
        const GRAPH_RECORD *g = reinterpret_cast<const GRAPH_RECORD *>(t.slots[i]);
        if (!g || !g->source) continue;
        // Only the device objects go; the records and sources stay. A source shared by sub-graphs
        // is met once for each graph that uses it.
        if (g->source->format.texture) ReleaseGraphTexture_Platform(g->source);
        // A movie's video surface is the device's too.
        if (g->source->movieHandle >= 0) InvalidateGraphMovieSurface(g->source->movieHandle);
    }
    return 0;
}

int DumpGraphHandle(HANDLE_RECORD *record) {
    const GRAPH_RECORD *g = reinterpret_cast<const GRAPH_RECORD *>(record);
    const char16_t *file = g->restoreSource && g->restoreSource->fileName ? g->restoreSource->fileName : u"None";
    WriteLogFormatUtf16(u"Handle:0x%08x Size:%dx%d UsePos:%d,%d File:%s", unsigned(record->handle), g->width, g->height,
                        g->useX, g->useY, file);
    return 0;
}

// ---- Set-up ----------------------------------------------------------------------------------------

int SetUpGraphFormatDesc(GRAPH_FORMAT_DESC *d, const GRAPH_CREATE_PARAM *p, int width, int height, int alpha,
                         int palette, int paletteBits, int blockCode, int mipCount) {
    std::memset(d, 0, sizeof *d);
    // This flag divides hardware graphs from software ones, and the later code branches on it.
    d->texture = uint8_t(g_GraphicsState.hardwareActive ? 1 : 0);
    d->managed = uint8_t(p->managed);
    d->option = uint8_t(p->option);
    d->formatOverride = uint8_t(p->formatOverride);
    d->cubeMap = uint8_t(p->cubeMap);
    d->blockCode = uint8_t(blockCode);
    int mips;
    // An explicit count wins. With -1 the parameter decides: -1 there means the full chain, 0
    // means one level, anything else is the count.
    if (mipCount != -1) mips = mipCount;
    else if (p->mipCount == -1) mips = FullMipChain(width, height);
    else if (p->mipCount == 0) mips = 1;
    else mips = p->mipCount;
    // The field is one byte, so the count is held within 0..255 instead of wrapping.
    d->mipCount = uint8_t(mips < 0 ? 0 : mips > 255 ? 255 : mips);
    if (p->renderTarget) {
        d->renderTarget = 1;
        d->alphaChannel = uint8_t(p->renderTargetAlpha ? 1 : 0);
        d->mipCount = 1;
    } else {
        d->alphaChannel = uint8_t(alpha ? 1 : 0);
        d->transparencyAsAlpha = uint8_t(p->transparencyAsAlpha ? 1 : 0);
        d->blendImage = uint8_t(p->blendImage ? 1 : 0);
    }
    if (d->texture) {
        // Bits asked for win; otherwise an alpha channel forces 32, and a graph without alpha
        // follows the screen.
        d->colorBits = uint8_t(p->colorBits ? p->colorBits : d->alphaChannel ? 32 : GetScreenColorBits());
        d->channelCount = uint8_t(p->channelCount);
        d->bitsPerChannel = uint8_t(p->channelCount > 0 ? p->bitsPerChannel : 0);
        d->floatChannels = uint8_t(p->floatChannels);
        // With a real alpha channel there is no need to derive alpha from the transparent colour.
        if (d->alphaChannel) d->transparencyAsAlpha = 0;
        // A blend image overrides the choices above. It must clear renderTarget before the next
        // test, which would otherwise overwrite its channel settings.
        if (d->blendImage) {
            d->colorBits = 32;
            d->transparencyAsAlpha = 0;
            d->alphaChannel = 1;
            d->renderTarget = 0;
        }
        // Render targets have channel, float and mip settings of their own, which replace the
        // general ones set above.
        if (d->renderTarget) {
            d->mipCount = uint8_t(p->renderTargetMipCount <= 0 ? 1 : p->renderTargetMipCount > 255 ? 255 : p->renderTargetMipCount);
            d->channelCount = uint8_t(p->renderTargetChannelCount);
            d->floatChannels = uint8_t(p->renderTargetFloat);
            d->multisampleCount = uint8_t(p->multisampleCount);
            d->multisampleQuality = uint8_t(p->multisampleQuality);
            d->bitsPerChannel = uint8_t(p->bitsPerChannel);
        }
        // Comes last so that a palette overrides every colour depth chosen before it: 4 bits for
        // 4, else 8.
        if (palette) d->colorBits = uint8_t(paletteBits == 4 ? 4 : 8);
    } else {
        // Software graphs have no device features, so those fields are cleared whatever the
        // parameters asked. Every software graph except a blend image can be drawn into.
        d->blockCode = 0;
        d->colorBits = uint8_t(p->colorBits ? p->colorBits : GetScreenColorBits());
        d->palette = uint8_t(palette ? 1 : 0);
        d->channelCount = d->bitsPerChannel = d->transparencyAsAlpha = d->floatChannels = 0;
        d->managed = d->cubeMap = d->mipCount = d->multisampleCount = d->multisampleQuality = 0;
        d->softwareSource = 1;
        d->renderTarget = uint8_t(d->blendImage ? 0 : 1);
    }
    return 0;
}

// Splits one axis into texture sizes. The width and the height are listed separately, and
// SetUpGraphRecord makes a grid from the two lists.
int ListTextureTileSizes(int size, int *out, int maxSize, int blockCompressed) {
    const int m = blockCompressed ? 4 : 1;
    const int T = maxSize > 0 ? maxSize : DeviceMaxTextureSize();
    int S = size;
    // Where other sizes than powers of two work, one texture of the size itself is enough, rounded
    // up to 4 for block formats.
    if ((!g_GraphicsState.caps.pow2Required || g_GraphicsState.caps.nonPow2Conditional) && S <= T) {
        out[0] = blockCompressed ? GraphRoundUp4(S) : S;
        return 1;
    }
    if (S <= m) {
        out[0] = m;
        return 1;
    }
    // Finds the largest halving of the limit that is no more than the size, stopping at the
    // minimum.
    int c = T;
    while (c > m && c > S) c /= 2;
    // If the next size up is still allowed, one texture holds everything: 300 with a limit of 1024
    // gives c = 256 and one texture of 512.
    if (2 * int64_t(c) <= T) {
        out[0] = c < S ? 2 * c : c;
        return 1;
    }
    int n = 0;
    while (n < MAX_TEXTURE_TILE_SIZES) {
        out[n++] = c;
        S -= c;
        if (S <= 0) break;
        // When more than three quarters of c is left, the last texture is doubled instead of
        // adding small ones. Size 1500 with limit 1024 takes 1024, leaving 476, then 256, leaving
        // 220; as 220 > 192 the 256 becomes 512, and the list is 1024, 512.
        if (S > 3 * c / 4 && c < T) {
            out[n - 1] = 2 * c;
            break;
        }
        while (S < c && c > m) c /= 2;
    }
    if (n >= 2 && out[n - 1] == out[n - 2] && 2 * int64_t(out[n - 1]) <= T) {
        out[n - 2] *= 2;
        --n;
    }
    return n;
}

int SetUpGraphRecord(const GRAPH_CREATE_PARAM *param, int handle, int width, int height, int alpha, int palette,
                     int paletteBits, int blockCode, int mipCount, void *asyncData) {
    // The tiles are planned on the stack, then the source is allocated and attached, the texture
    // or memory image made, and the draw list built last. A failure after the source is attached
    // leaves it on the record, and CreateBlankGraph then deletes the handle.
    GRAPH_RECORD *g = GraphNoWait(handle);
    if (!g || width <= 0 || height <= 0) return -1;
    GRAPH_FORMAT_DESC desc;
    SetUpGraphFormatDesc(&desc, param, width, height, alpha, palette, paletteBits, blockCode, mipCount);
    const bool blockCompressed = blockCode >= 1 && blockCode <= 7;

    TEXTURE_TILE tiles[MAX_TEXTURE_TILES];
    int tileCount = 0;
    if (desc.texture) {
        // An exact size is taken as one texture, with no splitting and no check against the device
        // limit here.
        if (param->exactSize) {
            tiles[0] = TEXTURE_TILE{nullptr, 0, 0, width, height, width, height};
            tileCount = 1;
        } else {
            int xs[MAX_TEXTURE_TILE_SIZES], ys[MAX_TEXTURE_TILE_SIZES];
            const int nx = ListTextureTileSizes(width, xs, param->maxTextureSize, blockCompressed);
            const int ny = ListTextureTileSizes(height, ys, param->maxTextureSize, blockCompressed);
            // A render target must fit in one texture, so a size that would need several tiles is
            // refused.
            if (desc.renderTarget && nx * ny > 1) return -1;
            if (nx * ny > MAX_TEXTURE_TILES) return -1;
            int y = 0;
            for (int j = 0; j < ny; ++j) {
                int x = 0;
                for (int i = 0; i < nx; ++i) {
                    // Tiles are listed row by row, their positions running on from the texture
                    // sizes: widths 1024 and 512 start at 0 and 1024.
                    tiles[tileCount++] = TEXTURE_TILE{nullptr, x, y, 0, 0, xs[i], ys[j]};
                    x += xs[i];
                }
                y += ys[j];
            }
            if (g_GraphicsState.caps.squareOnly) {
                // Fixed before the loop, so the squares appended below, already square, are not
                // visited again.
                const int listed = tileCount;
                for (int i = 0; i < listed; ++i) {
                    TEXTURE_TILE &t = tiles[i];
                    const bool wide = t.textureWidth > t.textureHeight;
                    const int s = wide ? t.textureHeight : t.textureWidth, l = wide ? t.textureWidth : t.textureHeight;
                    if (s == l || s <= 0) continue;
                    // Copied before t shrinks, since the further squares take their position from
                    // the original tile. A 1024 x 256 tile becomes 256 x 256 in place plus three
                    // more at x + 256, x + 512 and x + 768.
                    const TEXTURE_TILE whole = t;
                    t.textureWidth = t.textureHeight = s;
                    for (int k = 1; k < l / s; ++k) {
                        if (tileCount >= MAX_TEXTURE_TILES) return -1;
                        TEXTURE_TILE extra = whole;
                        extra.textureWidth = extra.textureHeight = s;
                        if (wide) extra.x += k * s;
                        else extra.y += k * s;
                        tiles[tileCount++] = extra;
                    }
                }
            }
        }
        for (int i = 0; i < tileCount; ++i) {
            TEXTURE_TILE &t = tiles[i];
            // Cuts the used part at the image edge: with width 1500, the tile at 1024 of texture
            // width 512 uses 476.
            t.usedWidth = width - t.x < t.textureWidth ? width - t.x : t.textureWidth;
            t.usedHeight = height - t.y < t.textureHeight ? height - t.y : t.textureHeight;
        }
    }

    // One block holds the source, then its tiles, then one texture object set per tile, so
    // ReleaseSource frees them all at once. The size here and the offsets used below must agree.
    const size_t head = Align16(sizeof(GRAPH_SOURCE_IMAGE));
    const size_t bytes = desc.texture ? head + Align16(sizeof(TEXTURE_TILE) * size_t(tileCount)) +
                                            sizeof(HW_TEXTURE_OBJECTS) * size_t(tileCount)
                                      : sizeof(GRAPH_SOURCE_IMAGE);
    GRAPH_SOURCE_IMAGE *s = static_cast<GRAPH_SOURCE_IMAGE *>(AllocLibMemoryZeroed(bytes, "MdGfx", __LINE__));
    if (!s) {
        WriteLogUtf16(u"グラフィックのオリジナル画像データ保存用メモリの確保に失敗しました\n");
        return -1;
    }
    // The block comes zeroed, and 0 would pass for a movie handle in ReleaseSource; -1 means none.
    s->movieHandle = -1;
    s->format = desc;
    s->colorKey = param->colorKey;
    s->width = width;
    s->height = height;
    s->exactSize = param->exactSize;
    // Counts this graph; each sub-graph made from it adds one.
    s->refCount = 1;
    g = GraphNoWait(handle);
    g->source = s;
    g->systemFlag = param->systemFlag;
    g->protectedFlag = param->protectedFlag;
    g->useX = g->useY = 0;
    g->useXF = g->useYF = 0.0f;
    g->width = width;
    g->height = height;
    g->widthF = float(width);
    g->heightF = float(height);

    if (desc.texture) {
        s->colorFormatIndex = GetTextureFormatIndex(&desc);
        s->mipCount = desc.mipCount;
        s->tileCount = tileCount;
        unsigned char *base = reinterpret_cast<unsigned char *>(s);
        // The tiles are copied from the stack into the block, and each gets its own object set
        // behind them.
        s->tiles = reinterpret_cast<TEXTURE_TILE *>(base + head);
        HW_TEXTURE_OBJECTS *objects =
            reinterpret_cast<HW_TEXTURE_OBJECTS *>(base + head + Align16(sizeof(TEXTURE_TILE) * size_t(tileCount)));
        for (int i = 0; i < tileCount; ++i) {
            s->tiles[i] = tiles[i];
            s->tiles[i].textureObjects = &objects[i];
        }
        if (desc.renderTarget && param->depthBuffer) {
            s->depthBuffer = 1;
            // A code rather than a bit count: 24 gives 1, 32 gives 2, anything else 0.
            s->depthBitsCode = param->depthBits == 24 ? 1 : param->depthBits == 32 ? 2 : 0;
        }
        // Called once the tiles, mip count and depth settings are all in place in the source.
        if (CreateGraphTexture_Platform(s, asyncData ? 1 : 0) < 0) return -1;
    } else if (desc.blendImage) {
        s->colorFormatIndex = 0;
        if (MemImgSetUp(&s->image, width, height, -1, 0, 2, 0, 0, 0, nullptr) < 0) {
            WriteLogUtf16(u"ブレンド画像用メモリイメージの作成に失敗しました\n");
            return -1;
        }
    } else {
        const bool bits16 = desc.colorBits == 16;
        s->colorFormatIndex = (bits16 ? GRAPH_MEMIMG_FORMAT_16 : GRAPH_MEMIMG_FORMAT_32) + (alpha ? 1 : 0);
        const int formatIndex = bits16 ? 0 : 1;
        uint32_t key = 0xFFFF;
        // A palette image keeps 0xFFFF; otherwise the key colour is packed into the image's own
        // pixel format, so it matches the stored pixels.
        if (!palette) {
            const uint32_t c = g_GraphicsState.createSettings.colorKey;
            key = PackColorCode(MemImgGetColorData(formatIndex, alpha, 0), int(c >> 16) & 255, int(c >> 8) & 255,
                                int(c) & 255, 255);
        }
        if (MemImgSetUp(&s->image, width, height, -1, key, formatIndex, palette, alpha, 0, nullptr) < 0) {
            WriteLogUtf16(u"メモリイメージの作成に失敗しました\n");
            return -1;
        }
    }
    // Needs the finished tiles or memory image, so it comes last.
    return SetUpGraphDrawList(handle, 0, asyncData);
}

// Rebuilds what the graph shows of its source from its use position and size: a view of the memory
// image for software, or one entry for each overlapped tile for textures. It must run again
// whenever those fields change.
int SetUpGraphDrawList(int handle, int floatMode, void *asyncData) {
    GRAPH_RECORD *g = GraphFor(handle, asyncData);
    if (!g || !g->source) return -1;
    GRAPH_SOURCE_IMAGE *s = g->source;
    if (!s->format.texture) {
        // An earlier view is released before the new one replaces it.
        MemImgRelease(&g->memImg);
        MemImgMakeView(&g->memImg, &s->image, g->useX, g->useY, g->width, g->height);
        return MemImgIsValid(&g->memImg) ? 0 : -1;
    }
    int flagged[MAX_TEXTURE_TILES];
    int count = 0;
    const double gx0 = floatMode ? double(g->useXF) : double(g->useX);
    const double gy0 = floatMode ? double(g->useYF) : double(g->useY);
    const double gx1 = gx0 + (floatMode ? double(g->widthF) : double(g->width));
    const double gy1 = gy0 + (floatMode ? double(g->heightF) : double(g->height));
    for (int i = 0; i < s->tileCount && i < MAX_TEXTURE_TILES; ++i) {
        const TEXTURE_TILE &t = s->tiles[i];
        // The comparisons are strict, so a tile that only touches the view's edge is left out: a
        // view from 0 to 256 does not take the tile starting at 256. This also meets the overlap
        // the axis helpers rely on.
        if (t.x < gx1 && gx0 < double(t.x) + t.usedWidth && t.y < gy1 && gy0 < double(t.y) + t.usedHeight)
            flagged[count++] = i;
    }
    if (count == 0) {
        WriteLogUtf16(u"テクスチャ描画情報の作成に失敗しました\n");
        return -1;
    }
    // The record grows when the list outgrows the entries it has room for, and returns to its
    // normal size when an enlarged one no longer needs the space.
    if (count > GRAPH_INPLACE_DRAW_ENTRIES || g->header.recordSize > int(sizeof(GRAPH_RECORD))) {
        const size_t want = count > GRAPH_INPLACE_DRAW_ENTRIES ? DrawListRecordSize(count) : sizeof(GRAPH_RECORD);
        if (ResizeHandleRecord(handle, int(want)) < 0) {
            WriteLogUtf16(u"画像描画情報格納用メモリの確保に失敗しました\n");
            return -1;
        }
        // Resizing may move the record, so the old pointer must not be used again.
        g = GraphNoWait(handle);
        g->header.recordSize = int(want);
    }
    g->drawEntryCount = count;
    TEXTURE_DRAW_INFO *entries = GraphDrawEntries(g);
    for (int n = 0; n < count; ++n) {
        // The tile pointer goes into the shared source, not into the record, so it stays good when
        // the record is resized.
        TEXTURE_TILE *t = &s->tiles[flagged[n]];
        TEXTURE_DRAW_INFO &e = entries[n];
        std::memset(&e, 0, sizeof e);
        e.tile = t;
        // Integer mode computes whole pixels and copies them to the floats; float mode computes
        // the floats and derives the integers from them.
        if (!floatMode) {
            EntryAxisInt(g->useX, g->width, t->x, t->usedWidth, &e.dstX, &e.srcX, &e.width);
            EntryAxisInt(g->useY, g->height, t->y, t->usedHeight, &e.dstY, &e.srcY, &e.height);
            e.dstXF = float(e.dstX);
            e.dstYF = float(e.dstY);
            e.srcXF = float(e.srcX);
            e.srcYF = float(e.srcY);
            e.widthF = float(e.width);
            e.heightF = float(e.height);
        } else {
            EntryAxisFloat(g->useXF, g->widthF, t->x, t->usedWidth, &e.dstX, &e.dstXF, &e.srcX, &e.srcXF, &e.width,
                           &e.widthF);
            EntryAxisFloat(g->useYF, g->heightF, t->y, t->usedHeight, &e.dstY, &e.dstYF, &e.srcY, &e.srcYF, &e.height,
                           &e.heightF);
        }
        FinishEntryVertices(&e, g->widthF, g->heightF);
    }
    return 0;
}

// ---- Deletion --------------------------------------------------------------------------------------

int ReleaseGraphRecord(GRAPH_RECORD *g) {
    // The software target never outlives the image it points into.
    if (g_GraphicsState.softwareTarget == &g->memImg) g_GraphicsState.softwareTarget = MemImgIsValid(&g_GraphicsState.screenImage) ? &g_GraphicsState.screenImage : nullptr;
    // The memory image is a view into the source's image, so it is let go before the source that
    // may be freed next.
    if (g->source && !g->source->format.texture) MemImgRelease(&g->memImg);
    ReleaseSource(g->source);
    g->source = nullptr;
    ReleaseRestoreSource(g);
    if (g->deletedFlagTarget) *g->deletedFlagTarget = 1;
    return 0;
}

// ---- Derivation ------------------------------------------------------------------------------------

int DeriveGraph(int newHandle, int floatMode, int x, float xf, int y, float yf, int w, float wf, int h, float hf,
                int baseHandle, void *asyncData) {
    GRAPH_RECORD *base = GraphFor(baseHandle, asyncData);
    GRAPH_RECORD *g = GraphFor(newHandle, asyncData);
    // The new handle must still be empty; one that already has a source would lose its reference
    // to it.
    if (!base || !g || !base->source || g->source) return -1;
    g->source = base->source;
    // The pixels are shared, not copied, so drawing into one graph shows in the others.
    g->source->refCount += 1;
    // Passing only baseHandle makes the new graph share the base's restore source instead of
    // storing a copy.
    SetGraphRestoreSource(newHandle, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr, 0,
                          0, 0, baseHandle, asyncData);
    g = GraphFor(newHandle, asyncData);
    base = GraphFor(baseHandle, asyncData);
    // Positions add up through the chain: a sub-graph at (10, 20) of one that starts at (100, 0)
    // gets useX 110 and useY 20, always measured in the source image.
    g->imageX = base->imageX + x;
    g->imageY = base->imageY + y;
    g->imageXF = base->imageXF + xf;
    g->imageYF = base->imageYF + yf;
    g->useX = base->useX + x;
    g->useY = base->useY + y;
    g->useXF = base->useXF + xf;
    g->useYF = base->useYF + yf;
    g->width = w;
    g->height = h;
    g->widthF = wf;
    g->heightF = hf;
    g->systemFlag = base->systemFlag;
    g->protectedFlag = base->protectedFlag;
    return SetUpGraphDrawList(newHandle, floatMode, asyncData) < 0 ? -1 : 0;
}

int DeriveGraphChecked(int newHandle, int floatMode, int x, float xf, int y, float yf, int w, float wf, int h,
                       float hf, int baseHandle, void *asyncData) {
    GRAPH_RECORD *base = GraphFor(baseHandle, asyncData);
    if (!base) return -1;
    // The integer and the float values are both checked in either mode, so callers must fill in
    // both sets.
    if (x < 0 || y < 0 || x >= base->width || y >= base->height) return -1;
    // Written as a negated test so that NaN is refused as well.
    if (!(xf >= 0.0f && yf >= 0.0f && xf < base->widthF && yf < base->heightF)) return -1;
    // A view without pixels shows nothing; it is refused rather than made.
    if (w <= 0 || h <= 0 || !(wf > 0.0f) || !(hf > 0.0f)) return -1;
    // A view running past the base is shortened, not refused: x 80 and w 50 in a base 100 wide
    // leave 20.
    if (w > base->width - x) w = base->width - x;
    if (h > base->height - y) h = base->height - y;
    if (wf > base->widthF - xf) wf = base->widthF - xf;
    if (hf > base->heightF - yf) hf = base->heightF - yf;
    return DeriveGraph(newHandle, floatMode, x, xf, y, yf, w, wf, h, hf, baseHandle, asyncData);
}

int CreateSubGraphF(int floatMode, int x, float xf, int y, float yf, int w, float wf, int h, float hf, int baseHandle,
                    void *asyncData) {
    // Checked before a handle is made, so a bad base costs nothing.
    if (!GraphFor(baseHandle, asyncData)) return -1;
    const int requested = g_GraphicsState.createSettings.requestedHandle;
    // A requested handle applies only when positive; -1 leaves the choice to the handle table.
    const int handle = CreateTypedHandle(HANDLE_TYPE_GRAPH, 0, requested > 0 ? requested : -1);
    if (handle < 0) return -1;
    if (DeriveGraphChecked(handle, floatMode, x, xf, y, yf, w, wf, h, hf, baseHandle, asyncData) < 0) {
        // Deriving may already have attached the shared source, so the new handle is deleted
        // rather than left half made.
        DeleteTypedHandle(handle);
        return -1;
    }
    return handle;
}

int CreateSubGraph(int x, int y, int w, int h, int baseHandle) {
    return CreateSubGraphF(0, x, float(x), y, float(y), w, float(w), h, float(h), baseHandle, nullptr);
}

// ---- Restore source --------------------------------------------------------------------------------

int SetGraphRestoreSource(int handle, const char16_t *fileName, const COLOR_FORMAT *colorFormat, void *bitmap,
                          void *alphaBitmap, const void *memImage, int memSize, const void *alphaMemImage,
                          int alphaMemSize, const BASEIMAGE *baseImage, const BASEIMAGE *alphaBaseImage, int reverse,
                          int loadOption, int colorKeyOff, int shareHandle, void *asyncData) {
    GRAPH_RECORD *g = GraphFor(handle, asyncData);
    if (!g) return -1;
    GRAPH_RECORD *share = shareHandle >= 0 ? GraphFor(shareHandle, asyncData) : nullptr;
    g = GraphFor(handle, asyncData);
    // The previous source is dropped before anything is known about the new one, so a call that
    // gives no data simply clears it.
    ReleaseRestoreSource(g);

    BASEIMAGE bitmapImage, alphaBitmapImage;
    if (bitmap && colorFormat) {
        // A bitmap that can be described takes the place of the base image argument and is stored
        // the same way.
        if (GfxOsDescribeBitmap(bitmap, colorFormat, &bitmapImage) == 0) baseImage = &bitmapImage;
        if (alphaBitmap && GfxOsDescribeBitmap(alphaBitmap, colorFormat, &alphaBitmapImage) == 0)
            alphaBaseImage = &alphaBitmapImage;
    }
    if (memSize < 0) memSize = 0;
    if (alphaMemSize < 0) alphaMemSize = 0;
    const bool anything = fileName || (memImage && memSize > 0) || baseImage;
    // With a valid graph to share from, the data arguments are ignored and only the reference is
    // taken.
    if (anything && !share) {
        char16_t path[2048];
        size_t pathUnits = 0;
        // The name is stored as a full path, so a later change of the current folder does not
        // break the restore. The 1 counts the terminator.
        if (fileName) pathUnits = FullPathOf(fileName, path, sizeof path / sizeof path[0]) + 1;
        // Adds up header, path, file images and base images under the same conditions as the
        // copying below. The two must be changed together, or the copies run past the block.
        size_t bytes = Align16(sizeof(GRAPH_RESTORE_SOURCE));
        bytes += Align16(pathUnits * sizeof(char16_t));
        if (memImage) bytes += Align16(size_t(memSize));
        if (memImage && alphaMemImage) bytes += Align16(size_t(alphaMemSize));
        if (baseImage) bytes += Align16(sizeof(BASEIMAGE)) + Align16(BaseImageBytes(baseImage));
        if (baseImage && alphaBaseImage) bytes += Align16(sizeof(BASEIMAGE)) + Align16(BaseImageBytes(alphaBaseImage));
        unsigned char *block = static_cast<unsigned char *>(AllocLibMemoryZeroed(bytes, "MdGfx", __LINE__));
        if (!block) {
            if (fileName)
                WriteLogUtf16(u"転送する画像ファイルのファイル名を保存するメモリ領域の確保に失敗しました\n");
            else if (memImage)
                WriteLogUtf16(u"転送する画像データを保存するメモリ領域の確保に失敗しました\n");
            else
                WriteLogUtf16(u"転送する基本イメージを保存するメモリ領域の確保に失敗しました\n");
            return -1;
        }
        // Fields not filled below stay null or 0, because the block was allocated zeroed.
        GRAPH_RESTORE_SOURCE *r = reinterpret_cast<GRAPH_RESTORE_SOURCE *>(block);
        size_t at = Align16(sizeof(GRAPH_RESTORE_SOURCE));
        if (fileName) {
            r->fileName = reinterpret_cast<char16_t *>(block + at);
            std::memcpy(r->fileName, path, pathUnits * sizeof(char16_t));
            at += Align16(pathUnits * sizeof(char16_t));
        }
        if (memImage) {
            // The file image is copied, so the caller's buffer need not outlive the call.
            r->memImage = block + at;
            r->memImageSize = memSize;
            std::memcpy(r->memImage, memImage, size_t(memSize));
            at += Align16(size_t(memSize));
            if (alphaMemImage) {
                r->alphaMemImage = block + at;
                r->alphaMemImageSize = alphaMemSize;
                std::memcpy(r->alphaMemImage, alphaMemImage, size_t(alphaMemSize));
                at += Align16(size_t(alphaMemSize));
            }
        }
        if (baseImage) {
            at += PlaceBaseImage(block + at, baseImage, &r->colorImage);
            if (alphaBaseImage) at += PlaceBaseImage(block + at, alphaBaseImage, &r->alphaImage);
        }
        r->reverse = reverse;
        r->loadOption = loadOption;
        r->colorKeyOff = colorKeyOff;
        r->refCount = 1;
        // Attached only once the block is complete.
        g->restoreSource = r;
    } else if (share) {
        g->restoreSource = share->restoreSource;
        // The shared graph may have no restore source, and then this one has none either.
        if (g->restoreSource) g->restoreSource->refCount += 1;
    }
    return 0;
}

int MoveSharedRestoreSource(int handle, const GRAPH_RESTORE_SOURCE *previous) {
    GRAPH_RECORD *g = GraphNoWait(handle);
    // Fails when there is no new source to hand on or when it is the same as the previous one.
    // previous is only compared, not read through.
    if (!g || !g->restoreSource || !previous || previous == g->restoreSource) return -1;
    const HANDLE_TYPE_RECORD &t = g_HandleTypes[HANDLE_TYPE_GRAPH];
    // Scans every graph, since a restore source keeps a count but no list of its users. Each one
    // still on the old source lets it go and takes a reference on the new one, so the old block is
    // freed once its last user has moved.
    for (int i = t.lowestIndex; t.registered && i <= t.highestIndex; ++i) {
        GRAPH_RECORD *other = reinterpret_cast<GRAPH_RECORD *>(t.slots[i]);
        if (!other || other == g || other->restoreSource != previous) continue;
        ReleaseRestoreSource(other);
        other->restoreSource = g->restoreSource;
        g->restoreSource->refCount += 1;
    }
    return 0;
}

// ---- Creation settings and blank graphs ------------------------------------------------------------

// The creation settings keep the managed-texture and depth-buffer settings inverted (both 0 mean on).
int CaptureGraphCreateParam(GRAPH_CREATE_PARAM *param) {
    *param = g_GraphicsState.createSettings;
    // Callers get the plain meaning, 1 for on, while the stored setting of 0 means on.
    param->managed = g_GraphicsState.createSettings.managed ? 0 : 1;
    param->depthBuffer = g_GraphicsState.createSettings.depthBuffer ? 0 : 1;
    // Channel counts, float channels and the handle list belong to a single creation, so they are
    // not taken over from the settings.
    param->floatChannels = 0;
    param->channelCount = 0;
    param->handleList = nullptr;
    param->handleListCount = 0;
    return 0;
}

namespace {
// The fixed part of the parameters of internal graphs.
void InitFixedCreateParam(GRAPH_CREATE_PARAM *param, int colorBits, int alpha) {
    // Cleared first, so that every field not named below is 0, whatever the user's creation
    // settings are.
    std::memset(param, 0, sizeof *param);
    param->colorKey = 0xFF00FF;
    param->colorBits = colorBits;
    param->blankAlpha = alpha;
    param->mipCount = 1;
    param->noAlphaImageFile = 1;
    param->reserved = 1;
}
} // namespace

int InitGraphCreateParam(GRAPH_CREATE_PARAM *param, int colorBits, int alpha, int transparencyAsAlpha) {
    // Ordinary internal graphs are managed; InitScreenCreateParam leaves that field at 0 and asks
    // for a render target instead.
    InitFixedCreateParam(param, colorBits, alpha);
    param->managed = 1;
    param->transparencyAsAlpha = transparencyAsAlpha;
    return 0;
}

int InitScreenCreateParam(GRAPH_CREATE_PARAM *param, int colorBits, int alpha) {
    InitFixedCreateParam(param, colorBits, alpha);
    param->renderTarget = 1;
    param->renderTargetAlpha = alpha;
    return 0;
}

int CreateBlankGraph(const GRAPH_CREATE_PARAM *param, int width, int height, int flag, int palette, int paletteBits,
                     int asyncFlag, void *asyncData) {
    (void)flag;
    (void)asyncFlag;
    if (!g_GraphicsState.initialised || width <= 0 || height <= 0) return -1;
    // A positive requested handle is passed on; otherwise -1 lets the table choose.
    const int handle =
        CreateTypedHandle(HANDLE_TYPE_GRAPH, 0, param->requestedHandle > 0 ? param->requestedHandle : -1);
    if (handle < 0) return -1;
    // Block code 0 means no block compression, and mip count -1 leaves the number of levels to the
    // parameters.
    if (SetUpGraphRecord(param, handle, width, height, param->blankAlpha, palette, paletteBits, 0, -1, asyncData) < 0) {
        DeleteTypedHandle(handle);
        return -1;
    }
    // Looked up after the set-up, which may have resized and so moved the record.
    GRAPH_RECORD *g = GraphNoWait(handle);
    // A new software graph starts cleared, not with whatever the memory held.
    if (!g->source->format.texture) MemImgFillRect(&g->source->image, nullptr, 0);
    return handle;
}

int CreateTextureGraph(int width, int height, int flag) {
    GRAPH_CREATE_PARAM p;
    CaptureGraphCreateParam(&p);
    return CreateBlankGraph(&p, width, height, flag, 0, 0, 0, nullptr);
}

int CreateScreenGraph(int width, int height, int alpha) {
    GRAPH_CREATE_PARAM p;
    CaptureGraphCreateParam(&p);
    p.renderTarget = 1;
    p.renderTargetAlpha = alpha;
    // A screen with alpha exists only with hardware drawing; it is refused here before a handle is
    // made.
    if (alpha && !g_GraphicsState.hardwareActive) return -1;
    return CreateBlankGraph(&p, width, height, 0, 0, 0, 0, nullptr);
}

int SetTransparentColor(int red, int green, int blue) {
    // An 8-bit screen leaves the key unchanged and still reports success, while
    // GetTransparentColor reports -1 there.
    if (GetScreenColorBits() == 8) return 0;
    // Packed as 0xRRGGBB: (255, 0, 255) gives 0xFF00FF. Only the low 8 bits of each part count, so
    // 256 becomes 0. Graphs that already exist keep the key they were made with.
    g_GraphicsState.createSettings.colorKey = (uint32_t(red & 255) << 16) | (uint32_t(green & 255) << 8) | uint32_t(blue & 255);
    // Image loads key out the same colour.
    g_ImageLoadSettings.transparentColor = int32_t(g_GraphicsState.createSettings.colorKey);
    return 0;
}

int GetTransparentColor(int *red, int *green, int *blue) {
    if (GetScreenColorBits() == 8) return -1;
    const uint32_t c = g_GraphicsState.createSettings.colorKey;
    // Each output may be null when the caller does not need that part.
    if (red) *red = int(c >> 16) & 255;
    if (green) *green = int(c >> 8) & 255;
    if (blue) *blue = int(c) & 255;
    return 0;
}
