// The graph filters on the Direct3D 9 back end (MdGfxD3D9Filter.h).
#include "MdGfxD3D9Filter.h"

#include "MdGfxD3D9Batch.h"
#include "MdGfxD3D9Blit.h"
#include "MdGfxD3D9ConstSets.h"
#include "MdGfxD3D9Draw.h"
#include "MdGfxD3D9Internal.h"
#include "MdGfxD3D9Shaders.h"
#include "MdGfxD3D9ShadowMap.h"
#include "MdGfxD3D9State.h"
#include "MdGfxD3D9Target.h"
#include "MdGfxD3D9Wrap.h"

#include "MdGfx.h"
#include "MdGfxDispatch.h"
#include "MdGraph.h"
#include "MdGraphFilterBackend.h"
#include "MdGraphFilterPasses.h"

#include <cstdint>
#include <cstring>
#include <utility>

// Runs graph filters as textured quads on Direct3D 9, behind a table of functions that the shared
// filter code calls. BeginPasses saves the draw state in this one global and sets the filters'
// own; DrawPass then picks the shader, registers and textures of a pass and hands over to
// DrawFilterQuad_D3D9, which builds the four vertices, binds the target and draws. EndPasses gives
// the state back. Each begin must be paired with an end before the next begin, because a second
// push would overwrite the saved state with the filters' own settings.
FILTER_DRAW_STATE_BACKUP g_FilterDrawStateBackup_D3D9 = {};

namespace {

enum : uint32_t {
    FVF_FILTER_QUAD = 0x2C4,   // XYZRHW, diffuse, specular, two coordinate pairs
    FVF_FILTER_CUSTOM = 0x844, // XYZRHW, diffuse, eight coordinate pairs
    BLEND_MODE_COPY = 14,
    ALPHA_TEST_ALWAYS = 8,
};

// The pass quad's vertex: the source's coordinates first, the blend graph's second.
struct FilterVertex {
    // The order of the fields is fixed by the flexible vertex format: position, diffuse, specular,
    // then the coordinate pairs. With rhw the position is already in screen pixels, so no
    // transform applies.
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u0, v0, u1, v1;
};
// 16 bytes of position, 8 of colours and 16 of coordinates; the size is also the stride given to
// the draw.
static_assert(sizeof(FilterVertex) == 40, "the two-pair filter vertex");

// The resampling quad's vertex: eight coordinate pairs.
struct CustomVertex {
    float x, y, z, rhw;
    uint32_t diffuse;
    float uv[8][2];
};
// 16 + 4 + 64 bytes. DrawFilterQuad_D3D9 receives these vertices as an untyped pointer and uses a
// literal stride of 84, so the two must change together.
static_assert(sizeof(CustomVertex) == 84, "the eight-pair filter vertex");

// The front end's shader-draw bindings a filter changes: the selected shaders and its first
// texture slots.
struct SHADER_DRAW_BINDINGS_BACKUP {
    int32_t vertexShader, pixelShader;
    int32_t textureSlots[8];
    int32_t slotCount;
};

// slotCount must not exceed the eight entries of textureSlots; DrawPass asks for one or two.
SHADER_DRAW_BINDINGS_BACKUP SaveShaderDrawBindings(int slotCount) {
    SHADER_DRAW_BINDINGS_BACKUP b = {};
    b.vertexShader = g_ShaderDrawState.vertexShader;
    b.pixelShader = g_ShaderDrawState.pixelShader;
    b.slotCount = slotCount;
    for (int i = 0; i < slotCount; ++i) b.textureSlots[i] = g_ShaderDrawState.textureSlots[i];
    return b;
}

void RestoreShaderDrawBindings(const SHADER_DRAW_BINDINGS_BACKUP &b) {
    // A saved 0 stands for an empty slot and is handed back as -1, the value used here to clear
    // one.
    for (int i = 0; i < b.slotCount; ++i) SetShaderTextureSlot(i, b.textureSlots[i] ? b.textureSlots[i] : -1);
    SelectFilterVertexShader(b.vertexShader);
    SelectFilterPixelShader(b.pixelShader);
}

// The render target of a pass destination (the screen: the sub back buffer when there is one);
// *graph receives the destination graph.
IDirect3DSurface9 *TargetOf(int handle, GRAPH_RECORD **graph) {
    *graph = nullptr;
    // The screen and shadow maps leave *graph null, and DrawFilterQuad_D3D9 relies on that to
    // resolve multisampling for graphs only. An unknown handle gives a null surface.
    if (handle == SCREEN_BACK)
        return g_D3D9SubBackBuffer.surface ? g_D3D9SubBackBuffer.surface : g_D3D9DeviceInfo.backBuffer;
    if (GRAPH_RECORD *g = GetGraphRecord(handle, 0)) {
        *graph = g;
        return GraphTargetSurface_D3D9(g, 0);
    }
    if (SHADOW_MAP_RECORD *m = GetShadowMapRecord(handle, 0)) return ShadowMapObjects_D3D9(m).Surface();
    return nullptr;
}

// The blend graph's coordinates at the quad's corners (a blend operation's second texture).
bool SetBlendCoordinates(const GRAPH_FILTER_INFO *info, int w, int h, FilterVertex v[4]) {
    GRAPH_RECORD *b = GetGraphRecord(info->blendGraph, 0);
    // Only the first piece of the blend graph is read, so a graph without pieces cannot be
    // blended.
    if (!b || b->drawEntryCount < 1) return false;
    const TEXTURE_DRAW_INFO &piece = GraphDrawEntries(b)[0];
    float u0, v0, u1, v1;
    if (info->blendRectFlag) {
        int tw = 0, th = 0;
        if (GetGraphTextureSize(info->blendGraph, &tw, &th) < 0 || tw <= 0 || th <= 0) return false;
        // The piece's position inside its texture is added before dividing by the texture size.
        // With blendX 10, srcX 2, a width of 50 and a texture 100 wide, u runs from 0.12 to 0.62.
        const int px = piece.srcX, py = piece.srcY;
        const int x2 = info->blendX2Y2Flag ? info->blendX2 : info->blendX + w;
        const int y2 = info->blendX2Y2Flag ? info->blendY2 : info->blendY + h;
        u0 = float(info->blendX + px) / float(tw), v0 = float(info->blendY + py) / float(th);
        u1 = float(x2 + px) / float(tw), v1 = float(y2 + py) / float(th);
    } else {
        // Without a rectangle the whole piece is stretched over the quad: corner 0 is top left,
        // corner 1 gives the right edge and corner 2 the bottom edge.
        u0 = piece.vertex[0].u, v0 = piece.vertex[0].v, u1 = piece.vertex[1].u, v1 = piece.vertex[2].v;
    }
    for (int i = 0; i < 4; ++i) {
        v[i].u1 = i & 1 ? u1 : u0;
        v[i].v1 = i & 2 ? v1 : v0;
    }
    return true;
}

// ---- The pass protocol's pieces on this back end -------------------------------------------------

int CopySourcePieces(GRAPH_RECORD *source, int workGraph) {
    // The pieces of the source are drawn together into the work graph. Slot 0 stays bound to that
    // graph afterwards; the pop at the end of the call puts the saved target back. A failing piece
    // stops the copy with the earlier ones already drawn.
    IDirect3DSurface9 *surface = GraphTargetSurface_D3D9(GetGraphRecord(workGraph, 0), 0);
    if (!surface || SetRenderTarget_D3D9(surface, 0) < 0) return -1;
    for (int i = 0; i < source->drawEntryCount; ++i)
        if (DrawGraphTileVertices_D3D9(source, i) < 0) return -1;
    return 0;
}

int BeginPasses(GRAPH_FILTER_INFO *info, const GRAPH_FILTER_ARGS *args) {
    CountFilterPasses(GRAPHICS_API_D3D9, info, args ? args->hueType : 0);
    // A gradient map that is the multisampled draw target is read through its texture.
    const int code = info->code;
    if (!info->blendFlag && (code == 9 || code == 27) && args && info->drawTargetGraph &&
        GetGraphRecord(args->gradientGraph, 0) == info->drawTargetGraph) {
        // The scene is closed for the resolve and opened again below, before any state is pushed
        // or pass drawn.
        EndSceneIfBegun_D3D9();
        ResolveMultiSampleTarget_D3D9(info->drawTargetGraph, g_GraphicsState.draw.renderTargetFaces[0]);
    }
    BeginSceneIfNeeded_D3D9();
    PushFilterDrawState_D3D9(&g_FilterDrawStateBackup_D3D9, info->gpuBlendMode);
    return 0;
}

int EndPasses(GRAPH_FILTER_INFO *) { return PopFilterDrawState_D3D9(&g_FilterDrawStateBackup_D3D9); }

// The Direct3D 9 filter sequence: sampling, program, bindings saved, registers written into
// constant set 1 from c0, the pass draw, everything given back. The draw's failure fails the pass.
int DrawPass(const GRAPH_FILTER_INFO *info, const FILTER_PASS_DRAW *draw) {
    if (!IsDeviceCreated_D3D9()) return -1;
    // Sampling is chosen anew for each pass, replacing the bilinear mode set by the push.
    ApplyDrawMode(draw->linear ? 1 : 0);
    int shader = draw->shader;
    // A positive handle is a shader the caller already made. Otherwise the program number selects
    // both the file name and the cache entry, with LoadFilterShader_D3D9 passed as the loader.
    if (shader <= 0) {
        const char *name = GetFilterShaderName(GRAPHICS_API_D3D9, draw->program);
        if (!name) return -1;
        shader = FetchFilterShader(&g_FilterShaderCache[draw->program], name, LoadFilterShader_D3D9);
        if (shader < 0) return -1;
    }
    // The resampling filters' own corners, on pixel centres.
    CustomVertex custom[4] = {};
    if (draw->corners)
        for (int i = 0; i < 4; ++i) {
            // Direct3D 9 puts pixel centres on whole coordinates, so the half-pixel shift makes
            // texels and pixels line up.
            custom[i].x = draw->corners[i].x - 0.5f;
            custom[i].y = draw->corners[i].y - 0.5f;
            custom[i].rhw = 1.0f;
            custom[i].diffuse = 0xFFFFFFFFu;
            std::memcpy(custom[i].uv, draw->corners[i].uv, sizeof custom[i].uv);
        }
    const bool second = draw->second >= 0;
    // The failures above return before anything is bound. From here on there is no early return,
    // so the bindings and registers are given back whether or not the draw succeeds.
    const SHADER_DRAW_BINDINGS_BACKUP saved = SaveShaderDrawBindings(second ? 2 : 1);
    SelectShaderConstantSets_D3D9(&g_D3D9ConstSets, 3);
    if (draw->registerCount > 0)
        SetShaderConstants_D3D9(&g_D3D9ConstSets, D3D9_CONST_PS_FLOAT, 1, 0, draw->registers, draw->registerCount, 1);
    SelectFilterPixelShader(shader);
    // If the second texture cannot be bound the quad is skipped, but the restoring below still
    // runs.
    int result = second && SetShaderTextureSlot(1, draw->second) < 0 ? -1 : 0;
    if (result == 0) result = DrawFilterQuad_D3D9(info, draw->scale, draw->corners ? custom : nullptr, draw->swapGraphs);
    RestoreShaderDrawBindings(saved);
    if (draw->registerCount > 0)
        ResetShaderConstants_D3D9(&g_D3D9ConstSets, D3D9_CONST_PS_FLOAT, 1, 0, draw->registerCount);
    return result < 0 ? -1 : 0;
}

// A plain copy between two drawable graphs (the blur's edge rows): StretchRect, nearest sampling.
int StretchCopy(int source, const MD_RECT *from, int destination, const MD_RECT *to) {
    GRAPH_RECORD *src = GetGraphRecord(source, 0), *dst = GetGraphRecord(destination, 0);
    if (!IsDeviceCreated_D3D9() || !src || !dst || src->drawEntryCount < 1 || dst->drawEntryCount < 1) return -1;
    IDirect3DSurface9 *in = GraphTargetSurface_D3D9(src, 0), *out = GraphTargetSurface_D3D9(dst, 0);
    // A copy within one surface is refused, so two graphs sharing a texture cannot use this path.
    if (!in || !out || in == out) return -1;
    const TEXTURE_DRAW_INFO &a = GraphDrawEntries(src)[0], &b = GraphDrawEntries(dst)[0];
    // Graph coordinates become texture coordinates by adding the piece's offset: a row {0, 0, 64,
    // 1} in a piece at (2, 2) is copied as {2, 2, 66, 3}.
    const MD_RECT inRect = {from->left + a.srcX, from->top + a.srcY, from->right + a.srcX, from->bottom + a.srcY};
    const MD_RECT outRect = {to->left + b.srcX, to->top + b.srcY, to->right + b.srcX, to->bottom + b.srcY};
    // Queued draws may still have to reach either surface, so they are sent before its pixels are
    // copied or overwritten.
    FlushPendingDraws_D3D9();
    EndSceneIfBegun_D3D9();
    const int copied = DeviceStretchRect_D3D9(in, &inRect, out, &outRect, MD_D3DTEXF_POINT);
    return copied == MD_D3D_OK ? 0 : -1;
}

// A channel-mix program of the code pack's slot.
int CreateMixShader(int index) {
    return CreateMixShaderFromSlot(g_D3D9Packs.ready && g_D3D9Packs.codeImage ? g_D3D9Packs.code : nullptr,
                                   D3D9_CODE_SLOTS, index);
}

const GRAPH_FILTER_PASS_API kPassApi = {GRAPHICS_API_D3D9, CopySourcePieces,       DrawPass,
                                        StretchCopy,       LoadFilterShader_D3D9, CreateMixShader};

GRAPH_FILTER_BACKEND_FUNCS MakeFuncs() {
    // Entries that none of the setters below fills stay null, which marks a filter as not drawn by
    // this back end.
    GRAPH_FILTER_BACKEND_FUNCS f = {};
    f.BeginFilterPasses = BeginPasses;
    f.EndFilterPasses = EndPasses;
    SetColourFilterOps(&f, &kPassApi);
    // Lanczos-3 included: its program is the one filter program of shader model 3.0 (36 reads a
    // pixel); a device without that model cannot make it, and the call fails, logged.
    SetSamplingFilterOps(&f, &kPassApi);
    SetBlendFilterOps(&f, &kPassApi);
    // Ambient occlusion has no Direct3D 9 form.
    return f;
}

} // namespace

const GRAPH_FILTER_BACKEND_FUNCS *GetGraphFilterFuncs_D3D9() {
    // Built on the first call and kept for the life of the program, so callers may hold the
    // pointer and must not free it.
    static const GRAPH_FILTER_BACKEND_FUNCS funcs = MakeFuncs();
    return &funcs;
}

int LoadFilterShader_D3D9(const char *name, int kind) {
    if (!g_D3D9Packs.ready || !g_D3D9Packs.filterImage) return -1;
    return LoadFilterShaderFromArchive(&g_D3D9Packs.filter, name, kind);
}

int PushFilterDrawState_D3D9(FILTER_DRAW_STATE_BACKUP *b, int blendMode) {
    // The slot count is held within 1 to 8, the size of the backup array: a reported 0 becomes 1
    // and 16 becomes 8.
    const int slots = g_GraphicsState.caps.renderTargetSlots < 1 ? 1 : g_GraphicsState.caps.renderTargetSlots > 8 ? 8 : g_GraphicsState.caps.renderTargetSlots;
    // Slots past the device's count are stored as null, which the pop passes over. The pointers
    // are copied without taking a reference here.
    for (int i = 0; i < 8; ++i) b->renderTargets[i] = i < slots ? g_D3D9DeviceState.renderTargets[i] : nullptr;
    for (int i = 1; i < slots; ++i)
        if (g_D3D9DeviceState.renderTargets[i]) SetRenderTarget_D3D9(nullptr, i);
    b->blendMode = g_GraphicsState.draw.blendMode, b->blendParam = g_GraphicsState.draw.blendParam;
    b->alphaTestMode = g_GraphicsState.draw.alphaTestMode, b->alphaTestRef = g_GraphicsState.draw.alphaTestRef;
    b->drawMode = g_GraphicsState.draw.drawMode;
    b->fogEnable = g_GraphicsState.draw.fogEnable;
    // The front end records lighting as an "off" flag, while EnableLighting takes an "on" value,
    // so it is inverted once here and the pop can pass it straight back.
    b->lightingEnable = g_ShaderDrawState.lightingOff ? 0 : 1;
    ApplyBlendMode(blendMode ? blendMode : int(BLEND_MODE_COPY), 255);
    ApplyDrawMode(1);
    ApplyAlphaTest(ALPHA_TEST_ALWAYS, 0);
    ApplyFogEnable(0);
    EnableLighting(0);
    // Cleared first so that the pop releases nothing when there is no device or no depth surface.
    b->depthStencil = nullptr;
    if (IsDeviceCreated_D3D9()) {
        // Getting the surface adds a reference, which the pop must release. Unbinding it also
        // matters for size: Direct3D 9 needs a depth surface at least as large as the render
        // target, and a work graph may be larger.
        DeviceGetDepthStencilSurface_D3D9(&b->depthStencil);
        DeviceSetDepthStencilSurface_D3D9(nullptr);
    }
    return 0;
}

int PopFilterDrawState_D3D9(FILTER_DRAW_STATE_BACKUP *b) {
    // The surface is bound again before the saved reference is dropped, so the device holds its
    // own reference by then.
    if (IsDeviceCreated_D3D9()) DeviceSetDepthStencilSurface_D3D9(b->depthStencil);
    if (b->depthStencil) ReleaseObject_D3D9(b->depthStencil, 0);
    b->depthStencil = nullptr;
    for (int i = 0; i < 8; ++i)
        if (b->renderTargets[i]) SetRenderTarget_D3D9(b->renderTargets[i], i);
    // Setting render target 0 makes Direct3D 9 reset the viewport to the whole surface. The
    // refresh flag is raised for this one call so the draw area is sent even if it looks
    // unchanged, and then returns to its earlier value.
    const int32_t forced = g_D3D9DeviceState.forceRefresh;
    g_D3D9DeviceState.forceRefresh = 1;
    SetViewportRect_D3D9(g_GraphicsState.draw.drawArea.left, g_GraphicsState.draw.drawArea.top, g_GraphicsState.draw.drawArea.right, g_GraphicsState.draw.drawArea.bottom);
    g_D3D9DeviceState.forceRefresh = forced;
    EnableLighting(b->lightingEnable);
    ApplyFogEnable(b->fogEnable);
    ApplyAlphaTest(b->alphaTestMode, b->alphaTestRef);
    ApplyDrawMode(b->drawMode);
    ApplyBlendMode(b->blendMode, b->blendParam);
    return 0;
}

int DrawFilterQuad_D3D9(const GRAPH_FILTER_INFO *info, int scale, const void *custom, int swapped) {
    if (!GetGraphRecord(info->source, 0) && !GetShadowMapRecord(info->source, 0)) return -1;
    GRAPH_RECORD *destination = nullptr;
    IDirect3DSurface9 *target = TargetOf(info->destination, &destination);
    if (!target) return -1;
    int tw = 0, th = 0;
    if (GetGraphTextureSize(info->source, &tw, &th) < 0 || tw <= 0 || th <= 0) return -1;
    // The divided size is a whole number, so a width of 101 at scale 4 gives 25 pixels. Only the
    // destination shrinks; the texture coordinates still span the full source rectangle.
    const int w = info->x2 - info->x1, h = info->y2 - info->y1, k = scale > 1 ? scale : 1;
    // With dstX 10, a source 64 wide and scale 4, the edges are 9.5 and 25.5, which covers exactly
    // pixels 10 to 25.
    const float left = float(info->dstX) - 0.5f, top = float(info->dstY) - 0.5f;
    const float right = float(info->dstX + w / k) - 0.5f, bottom = float(info->dstY + h / k) - 0.5f;
    FilterVertex v[4] = {};
    // Bit 0 of the index selects the right edge and bit 1 the bottom one, giving top left, top
    // right, bottom left, bottom right: the order a two-triangle strip needs.
    for (int i = 0; i < 4; ++i) {
        v[i].x = i & 1 ? right : left;
        v[i].y = i & 2 ? bottom : top;
        v[i].rhw = 1.0f;
        v[i].diffuse = v[i].specular = 0xFFFFFFFFu;
        v[i].u0 = float(i & 1 ? info->x2 : info->x1) / float(tw);
        v[i].v0 = float(i & 2 ? info->y2 : info->y1) / float(th);
    }
    const bool swap = info->blendFlag && swapped;
    if (info->blendFlag) {
        if (!SetBlendCoordinates(info, w, h, v)) return -1;
        SetShaderTextureSlot(swap ? 0 : 1, info->blendGraph);
    }
    if (swap)
        for (FilterVertex &c : v) std::swap(c.u0, c.u1), std::swap(c.v0, c.v1);
    SetShaderTextureSlot(swap ? 1 : 0, info->source);
    if (SetRenderTarget_D3D9(target, 0) < 0) return -1;
    FlushPendingDraws_D3D9();
    BeginSceneIfNeeded_D3D9();
    PrepareDrawForUserShader_D3D9(0, -1, 1, 1);
    // The quad is drawn in pixels without a vertex shader, whatever culling the 3-D draws use.
    ClearVertexShader_D3D9(0);
    if (g_D3D9DeviceState.cullMode != 0) SetCullMode_D3D9(0);
    SetFVF_D3D9(custom ? FVF_FILTER_CUSTOM : FVF_FILTER_QUAD);
    const int drawn = custom ? DeviceDrawPrimitiveUP_D3D9(MD_D3DPT_TRIANGLESTRIP, 2, custom, 84)
                             : DeviceDrawPrimitiveUP_D3D9(MD_D3DPT_TRIANGLESTRIP, 2, v, sizeof(FilterVertex));
    g_GraphicsState.drawCount += 1;
    // Resolving brings the drawn samples into the graph's texture, where a following pass can read
    // them.
    if (destination && IsGraphMultisampled(info->destination)) {
        EndSceneIfBegun_D3D9();
        ResolveMultiSampleTarget_D3D9(destination, 0);
    }
    return drawn == MD_D3D_OK ? 0 : -1;
}
