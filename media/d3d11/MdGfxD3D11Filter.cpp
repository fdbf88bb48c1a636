// The graph filters on the Direct3D 11 back end (MdGfxD3D11Filter.h).
#include "MdGfxD3D11Filter.h"

#include "MdGfxD3D11Internal.h"
#include "MdGfxD3D11Shaders.h"
#include "MdGfxD3D11ShadowMap.h"
#include "MdGfxD3D11State.h"
#include "MdGfxD3D11Stretch.h"
#include "MdGfxD3D11Target.h"
#include "MdGfxD3D11Texture.h"
#include "MdGfxD3D11Wrap.h"

#include "MdGfx.h"
#include "MdGraphFilter.h"
#include "MdGraphFilterBackend.h"
#include "MdGraphFilterPasses.h"

#include <algorithm>
#include <cstring>

namespace {

// A texture and its shader-resource view, or its render-target view.
struct FilterTexture {
    // The pointers are borrowed from the graph, shadow map or output records; nothing here takes
    // or releases a reference.
    ID3D11Texture2D *texture = nullptr;
    ID3D11ShaderResourceView *view = nullptr;
    ID3D11RenderTargetView *target = nullptr;
    // Stays null for a shadow map, which tells callers that there is no piece offset to add and no
    // piece size to use.
    const TEXTURE_DRAW_INFO *piece = nullptr; // graphs: the first piece
};

// The objects of a graph's first piece or of a shadow map; false for anything else.
bool TextureOf(int handle, FilterTexture *out, bool depth = false) {
    if (GRAPH_RECORD *g = GetGraphRecord(handle, 0)) {
        // A graph that fails here ends the search; its handle is not tried as a shadow map.
        if (!IsTextureGraph(g) || g->drawEntryCount <= 0 || !g->drawEntries[0].tile) return false;
        TILE_OBJECTS_D3D11 t = TileObjects(*g->drawEntries[0].tile);
        out->texture = depth ? t.DepthTexture() : t.Texture();
        out->view = depth ? t.DepthView() : t.View();
        out->target = t.TargetViews() ? t.TargetViews()[0] : nullptr;
        out->piece = &g->drawEntries[0];
        // Success promises the texture alone. The view and the target may still be null, so
        // callers test the one they need.
        return out->texture != nullptr;
    }
    // The depth argument has no effect on a shadow map, whose own texture and view are returned.
    if (SHADOW_MAP_RECORD *m = GetShadowMapRecord(handle, 0)) {
        SHADOW_MAP_OBJECTS_D3D11 o = ShadowMapObjects(m);
        out->texture = o.Texture();
        out->view = o.View();
        out->target = o.TargetView();
        return out->texture != nullptr;
    }
    return false;
}

// The render target of a pass destination (the screen: the sub back buffer when there is one).
bool TargetOf(int handle, FilterTexture *out) {
    if (handle == SCREEN_BACK) {
        if (g_D3D11SubBackBuffer.texture) {
            out->texture =
                g_D3D11SubBackBuffer.multisample ? g_D3D11SubBackBuffer.multisample : g_D3D11SubBackBuffer.texture;
            out->target = g_D3D11SubBackBuffer.target;
        } else {
            const OUTPUT_WINDOW &main = g_D3D11Outputs.records[g_D3D11Outputs.mainIndex];
            out->texture = main.backBuffer;
            out->target = main.backBufferTarget;
        }
        return out->texture && out->target;
    }
    if (GRAPH_RECORD *g = GetGraphRecord(handle, 0)) {
        if (!IsTextureGraph(g) || g->drawEntryCount <= 0 || !g->drawEntries[0].tile) return false;
        TILE_OBJECTS_D3D11 t = TileObjects(*g->drawEntries[0].tile);
        out->texture = t.Multisample() ? t.Multisample() : t.Texture();
        out->target = t.TargetViews() ? t.TargetViews()[0] : nullptr;
        return out->texture && out->target;
    }
    FilterTexture m;
    // What is left must be a shadow map with a render target; other handles are refused.
    if (!GetShadowMapRecord(handle, 0) || !TextureOf(handle, &m)) return false;
    *out = m;
    return out->target != nullptr;
}

// The source copy of the pass protocol: every piece of the graph at its place in the work graph.
int CopySourcePieces(GRAPH_RECORD *source, int workGraph) {
    FilterTexture work;
    if (!TargetOf(workGraph, &work)) return -1;
    for (int i = 0; i < source->drawEntryCount; ++i) {
        const TEXTURE_DRAW_INFO &e = source->drawEntries[i];
        if (!e.tile) return -1;
        TILE_OBJECTS_D3D11 t = TileObjects(*e.tile);
        if (!t.Texture() || !t.View()) return -1;
        // The source rectangle lies inside the piece's texture, the destination rectangle in the
        // whole picture: a piece with srcX 0, dstX 256 and width 44 is copied from 0..44 to
        // 256..300. Sizes are equal, so nothing is scaled. A bad piece stops the loop with the
        // earlier ones already copied.
        const MD_RECT from = {e.srcX, e.srcY, e.srcX + e.width, e.srcY + e.height};
        const MD_RECT to = {e.dstX, e.dstY, e.dstX + e.width, e.dstY + e.height};
        StretchRect_D3D11(t.Texture(), t.View(), &from, work.texture, work.target, &to, 0, 0);
    }
    return 0;
}

int BeginPasses(GRAPH_FILTER_INFO *info, const GRAPH_FILTER_ARGS *args) {
    // Without arguments the hue type counts as 0.
    CountFilterPasses(GRAPHICS_API_D3D11, info, args ? args->hueType : 0);
    return 0;
}

// The Direct3D 11 filter sequence: the program, the registers written at the start of the filter
// constant block (the others keep their values) and the pass draw.
int DrawPass(const GRAPH_FILTER_INFO *info, const FILTER_PASS_DRAW *draw) {
    if (!IsDeviceCreated_D3D11()) return -1;
    int shader = draw->shader;
    // A positive handle from the caller is used as it is. Otherwise the program number gives the
    // file name, and the shader is fetched through that program's cache entry, with
    // LoadFilterShader_D3D11 as the loader.
    if (shader <= 0) {
        const char *name = GetFilterShaderName(GRAPHICS_API_D3D11, draw->program);
        if (!name) return -1;
        shader = FetchFilterShader(&g_FilterShaderCache[draw->program], name, LoadFilterShader_D3D11);
        if (shader < 0) return -1;
    }
    if (draw->registerCount > 0) {
        SHADER_CONST_BLOCK_D3D11 *block = g_D3D11Blocks.filter;
        if (!block) return -1;
        // The copy is limited twice, by the register maximum and by the size of the block. A
        // register has 16 bytes, so three registers overwrite the first 48 bytes.
        const size_t bytes = sizeof(float[4]) * size_t(std::min<int>(draw->registerCount, FILTER_PASS_MAX_REGISTERS));
        std::memcpy(block->data, draw->registers, std::min<size_t>(bytes, size_t(block->size)));
        block->dirty = 1;
        // The upload has to come before the quad is drawn, or the pass would run with the
        // constants of the pass before it.
        UploadConstantBlock_D3D11(block);
    }
    STRETCH_CORNER_D3D11 corners[4] = {};
    if (draw->corners)
        for (int i = 0; i < 4; ++i) {
            corners[i].x = draw->corners[i].x;
            corners[i].y = draw->corners[i].y;
            std::memcpy(corners[i].uv, draw->corners[i].uv, sizeof corners[i].uv);
        }
    // The pass record uses 0 or less for "no third graph", while DrawFilterQuad_D3D11 takes 0 and
    // up as a handle, hence the change to -1. Missing corners are passed as null, not as four zero
    // corners.
    return DrawFilterQuad_D3D11(shader, info, draw->linear, draw->scale, draw->second, draw->secondDepth,
                                draw->corners ? corners : nullptr, draw->third > 0 ? draw->third : -1,
                                draw->thirdWrap, draw->swapGraphs);
}

// A plain copy between two graphs' textures (the blur's edge rows).
int StretchCopy(int source, const MD_RECT *from, int destination, const MD_RECT *to) {
    FilterTexture src, dst;
    // A copy within one texture is refused, because Direct3D 11 cannot read a texture in a shader
    // while it is bound as the render target.
    if (!TextureOf(source, &src) || !src.view || !TargetOf(destination, &dst) || src.texture == dst.texture) return -1;
    const int px = src.piece ? src.piece->srcX : 0, py = src.piece ? src.piece->srcY : 0;
    // The caller's rectangle is relative to the graph, so the first piece's place in its texture
    // is added; the destination rectangle is used unchanged.
    const MD_RECT in = {from->left + px, from->top + py, from->right + px, from->bottom + py};
    StretchRect_D3D11(src.texture, src.view, &in, dst.texture, dst.target, to, 0, 0);
    ResolveGraph_D3D11(GetGraphRecord(destination, 0));
    return 0;
}

// A channel-mix program of the filter code pack's slot.
int CreateMixShader(int index) {
    // Both the loaded mark and the code image are needed before the slot table is handed over;
    // otherwise the shared function receives null.
    return CreateMixShaderFromSlot(g_D3D11Shaders.packs2DLoaded && g_D3D11Shaders.filterCodeImage ? g_D3D11Shaders.filterCode : nullptr,
                                   D3D11_FILTER_CODE_SLOTS, index);
}

const GRAPH_FILTER_PASS_API kPassApi = {GRAPHICS_API_D3D11, CopySourcePieces, DrawPass, StretchCopy,
                                        LoadFilterShader_D3D11, CreateMixShader};

GRAPH_FILTER_BACKEND_FUNCS MakeFuncs() {
    // The table starts zeroed, so an operation that none of the calls below fills in stays null.
    GRAPH_FILTER_BACKEND_FUNCS f = {};
    f.BeginFilterPasses = BeginPasses;
    SetColourFilterOps(&f, &kPassApi);
    SetSamplingFilterOps(&f, &kPassApi);
    SetBlendFilterOps(&f, &kPassApi);
    SetSsaoFilterOps(&f, &kPassApi);
    return f;
}

} // namespace

const GRAPH_FILTER_BACKEND_FUNCS *GetGraphFilterFuncs_D3D11() {
    // Built at the first call and kept until the program ends, so callers may hold on to the
    // pointer.
    static const GRAPH_FILTER_BACKEND_FUNCS funcs = MakeFuncs();
    return &funcs;
}

int LoadFilterShader_D3D11(const char *name, int kind) {
    if (!g_D3D11Shaders.packs2DLoaded || !g_D3D11Shaders.filterArchiveImage) return -1;
    return LoadFilterShaderFromArchive(&g_D3D11Shaders.filterArchive, name, kind);
}

int DrawFilterQuad_D3D11(int shader, const GRAPH_FILTER_INFO *info, int linear, int scale, int second, int depth,
                         const STRETCH_CORNER_D3D11 *custom, int third, int wrap, int swapped) {
    FilterTexture src, dst, sec, thr;
    SHADER_RECORD *s = GetShaderRecord(shader, 0);
    // The handle must name a pixel shader, kind 1, whose Direct3D object exists.
    if (!s || s->kind != 1 || !s->backendArea[0]) return -1;
    if (!TextureOf(info->source, &src) || !src.view || !TargetOf(info->destination, &dst)) return -1;
    const int w = info->x2 - info->x1, h = info->y2 - info->y1;
    const int k = scale > 1 ? scale : 1;
    MD_RECT from = {info->x1, info->y1, info->x2, info->y2};
    // The size is divided as integers: a source 101 wide at scale 2 covers 50 target pixels, while
    // the source rectangle keeps its full width.
    const MD_RECT to = {info->dstX, info->dstY, info->dstX + w / k, info->dstY + h / k};
    MD_RECT secondRect = {0, 0, 0, 0};
    const MD_RECT *secondRectUsed = nullptr;
    // In a blend operation the blend graph takes the second slot, and the second argument is not
    // used.
    const int secondHandle = info->blendFlag ? info->blendGraph : second;
    if (info->blendFlag || second >= 0) {
        if (!TextureOf(secondHandle, &sec, depth && !info->blendFlag) || !sec.view) return -1;
        const int px = sec.piece ? sec.piece->srcX : 0, py = sec.piece ? sec.piece->srcY : 0;
        if (info->blendFlag && info->blendRectFlag) {
            secondRect = {info->blendX + px, info->blendY + py, 0, 0};
            // Without an explicit far corner the rectangle takes the source's size: blendX 10 with
            // a source width of 64 reads 10 to 74, plus the piece offset.
            secondRect.right = info->blendX2Y2Flag ? info->blendX2 + px : secondRect.left + w;
            secondRect.bottom = info->blendX2Y2Flag ? info->blendY2 + py : secondRect.top + h;
        } else if (sec.piece) {
            secondRect = {px, py, px + sec.piece->width, py + sec.piece->height};
        }
        // A shadow map without a blend rectangle passes null, because there is no piece to take a
        // size from.
        if (sec.piece || info->blendRectFlag) secondRectUsed = &secondRect;
    }
    if (info->blendFlag && swapped && secondRectUsed) {
        std::swap(src, sec);
        // The contents are exchanged, not the pointer: secondRectUsed still points at secondRect,
        // which now holds the source's rectangle.
        std::swap(from, secondRect);
    }
    if (third >= 0 && (!TextureOf(third, &thr) || !thr.view)) return -1;
    // DrawPass fills this block and uploads it, and the filter shaders read it at pixel slot 3, so
    // it is bound before each quad.
    BindPixelConstantBlocks_D3D11(3, 1, &g_D3D11Blocks.filter);
    STRETCH_EXTRA_D3D11 extra = {};
    extra.pixelShader = static_cast<ID3D11PixelShader *>(s->backendArea[0]);
    // After a swap sec is the source graph. Without a second graph both pointers are null.
    extra.secondTexture = sec.texture;
    extra.secondView = sec.view;
    extra.secondRect = secondRectUsed;
    extra.corners = custom;
    extra.thirdSampler = third >= 0 ? 1 : 0;
    extra.thirdView = thr.view;
    extra.thirdWrap = wrap;
    StretchRect_D3D11(src.texture, src.view, &from, dst.texture, dst.target, &to, linear,
                      info->gpuBlendMode == 1 ? 1 : 0, &extra);
    // A multisampled destination is drawn through its multisample texture: its texture, which the
    // next pass and every later read use, takes the picture now.
    ResolveGraph_D3D11(GetGraphRecord(info->destination, 0));
    return 0;
}
