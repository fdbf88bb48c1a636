// The graph filters on the Direct3D 11 back end (MdGfxD3D11Filter.h).
#include "MdGfxD3D11Filter.h"

#include "MdGfxD3D11.h"
#include "MdGfxD3D11Internal.h"
#include "MdGfxD3D11Shaders.h"
#include "MdGfxD3D11ShadowMap.h"
#include "MdGfxD3D11State.h"
#include "MdGfxD3D11Stretch.h"
#include "MdGfxD3D11Texture.h"
#include "MdGfxD3D11Wrap.h"

#include "MdArchive.h"
#include "MdChar.h"
#include "MdGfx.h"
#include "MdGraphFilter.h"
#include "MdGraphFilterBackend.h"
#include "MdGraphFilterPasses.h"

#include <cstring>

namespace {

D3D11_SHADERS &H = g_D3D11Shaders;

// The colour conversions' registers.
const float kRgbToY[4] = {0.299f, 0.587f, 0.114f, 0.0f};

// A texture and its shader-resource view, or its render-target view.
struct FilterTexture {
    ID3D11Texture2D *texture = nullptr;
    ID3D11ShaderResourceView *view = nullptr;
    ID3D11RenderTargetView *target = nullptr;
    const TEXTURE_DRAW_INFO *piece = nullptr; // graphs: the first piece
};

// The objects of a graph's first piece or of a shadow map; false for anything else.
bool TextureOf(int handle, FilterTexture *out, bool depth = false) {
    if (GRAPH_RECORD *g = GetGraphRecord(handle, 0)) {
        if (!IsTextureGraph(g) || g->drawEntryCount <= 0 || !g->drawEntries[0].tile) return false;
        TILE_OBJECTS_D3D11 t = TileObjects(*g->drawEntries[0].tile);
        out->texture = depth ? t.DepthTexture() : t.Texture();
        out->view = depth ? t.DepthView() : t.View();
        out->target = t.TargetViews() ? t.TargetViews()[0] : nullptr;
        out->piece = &g->drawEntries[0];
        return out->texture != nullptr;
    }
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
        const MD_RECT from = {e.srcX, e.srcY, e.srcX + e.width, e.srcY + e.height};
        const MD_RECT to = {e.dstX, e.dstY, e.dstX + e.width, e.dstY + e.height};
        StretchRect_D3D11(t.Texture(), t.View(), &from, work.texture, work.target, &to, 0, 0);
    }
    return 0;
}

const GRAPH_FILTER_PASS_API kPassApi = {GRAPHICS_API_D3D11, CopySourcePieces};

int BeginPasses(GRAPH_FILTER_INFO *info, const GRAPH_FILTER_ARGS *args) {
    CountFilterPasses(GRAPHICS_API_D3D11, info, args ? args->hueType : 0);
    return 0;
}

int PreparePass(GRAPH_FILTER_INFO *info, int *source, int *destination) {
    return PrepareFilterPassOnDevice(&kPassApi, info, source, destination);
}

// The Direct3D 11 filter sequence: the shader, the registers written at the start of the filter
// constant block (count float4 registers; the others keep their values) and the pass draw.
int RunFilter(const GRAPH_FILTER_INFO *info, int index, const float (*registers)[4], int count, int linear,
              int second = -1) {
    if (!IsDeviceCreated_D3D11()) return -1;
    const char *name = GetFilterShaderName(GRAPHICS_API_D3D11, index);
    if (!name) return -1;
    const int shader = FetchFilterShader(&g_FilterShaderCache[index], name, LoadFilterShader_D3D11);
    if (shader < 0) return -1;
    SHADER_CONST_BLOCK_D3D11 *block = g_D3D11Blocks.filter;
    if (count > 0) {
        if (!block) return -1;
        std::memcpy(block->data, registers, sizeof(float[4]) * size_t(count));
        block->dirty = 1;
        UploadConstantBlock_D3D11(block);
    }
    return DrawFilterQuad_D3D11(shader, info, linear, 1, second, 0, nullptr, -1, 0);
}

void Set(float r[4], float x, float y, float z, float w) { r[0] = x, r[1] = y, r[2] = z, r[3] = w; }

void SetColor(float r[4], uint32_t argb) {
    Set(r, float((argb >> 16) & 255) / 255.0f, float((argb >> 8) & 255) / 255.0f, float(argb & 255) / 255.0f,
        float(argb >> 24) / 255.0f);
}

// ---- The colour filters -------------------------------------------------------------------------

int Mono(GRAPH_FILTER_INFO *info, float cb, float cr) {
    float c[2][4];
    std::memcpy(c[0], kRgbToY, sizeof c[0]);
    // The Cb term of the green factor is added, as the software twin adds it.
    Set(c[1], 1.402f * cr, 0.34414f * cb - 0.71414f * cr, 1.772f * cb, 0.0f);
    return RunFilter(info, FILTER_SHADER_MONO, c, 2, 0);
}

int BrightClip(GRAPH_FILTER_INFO *info, int compare, float level, int fillFlag, const float *fillColor, int pma) {
    const bool fill = fillFlag == 1 && fillColor;
    float c[3][4];
    Set(c[0], level, level, level, level);
    std::memcpy(c[1], kRgbToY, sizeof c[1]);
    if (fill) std::memcpy(c[2], fillColor, sizeof c[2]);
    const int index = FILTER_SHADER_BRIGHT_CLIP + (pma ? 1 : 0) + (fill ? 2 : 0) + (compare == 5 ? 4 : 0);
    return RunFilter(info, index, c, fill ? 3 : 2, 0);
}

int BrightnessScale(GRAPH_FILTER_INFO *info, int minimum, int maximum, int pma) {
    float c[1][4];
    // The front end keeps maximum above minimum; a call without it gets a step, not a division by 0.
    const int range = maximum > minimum ? maximum - minimum : 1;
    Set(c[0], float(minimum) / 255.0f, 255.0f / float(range), 0.0f, 0.0f);
    return RunFilter(info, FILTER_SHADER_BRIGHTNESS_SCALE + (pma ? 1 : 0), c, 1, 0);
}

int Hsb(GRAPH_FILTER_INFO *info, int type, float hue, float saturation, float bright, int pma) {
    float c[3][4];
    Set(c[0], hue, saturation > 0.0f ? 5.0f * saturation : saturation, bright, 0.0f);
    Set(c[1], 0.5f, 0.5f, 0.5f, 0.5f);
    Set(c[2], 1.0f, 1.0f, 1.0f, 1.0f);
    // Every type but the relative one keeps the hue fixed.
    return RunFilter(info, FILTER_SHADER_HSB + (pma ? 1 : 0) + (type == 0 ? 0 : 2), c, 3, 0);
}

int Invert(GRAPH_FILTER_INFO *info, int pma) {
    return RunFilter(info, FILTER_SHADER_INVERT + (pma ? 1 : 0), nullptr, 0, 0);
}

int Level(GRAPH_FILTER_INFO *info, float minimum, float maximum, float, float outMinimum, float outMaximum, int pma) {
    float c[1][4];
    // Equal limits make a step at the minimum: a large finite factor, so that a pixel at the
    // minimum gives 0 x factor = 0, where an infinite one would give 0 x inf = NaN.
    Set(c[0], minimum, maximum > minimum ? 1.0f / (maximum - minimum) : 1.0e30f, outMinimum, outMaximum);
    const int curve = GetLevelFilterCurveGraph();
    if (curve < 0) return -1;
    return RunFilter(info, FILTER_SHADER_LEVEL + (pma ? 1 : 0), c, 1, 1, curve);
}

int TwoColor(GRAPH_FILTER_INFO *info, float threshold, const float *low, const float *high, int pma) {
    if (!low || !high) return -1;
    float c[3][4];
    Set(c[0], kRgbToY[0], kRgbToY[1], kRgbToY[2], threshold / 255.0f);
    std::memcpy(c[1], low, sizeof c[1]);
    std::memcpy(c[2], high, sizeof c[2]);
    return RunFilter(info, FILTER_SHADER_TWO_COLOR + (pma ? 1 : 0), c, 3, 0);
}

int GradientMap(GRAPH_FILTER_INFO *info, int map, int reverse, int pma) {
    float c[1][4];
    std::memcpy(c[0], kRgbToY, sizeof c[0]);
    return RunFilter(info, FILTER_SHADER_GRADIENT_MAP + (pma ? 1 : 0) + (reverse ? 2 : 0), c, 1, 0, map);
}

int Replacement(GRAPH_FILTER_INFO *info, uint32_t find, uint32_t write, int pma) {
    float c[2][4];
    SetColor(c[0], find);
    SetColor(c[1], write);
    return RunFilter(info, FILTER_SHADER_REPLACEMENT + (pma ? 1 : 0), c, 2, 0);
}

int Premultiply(GRAPH_FILTER_INFO *info) { return RunFilter(info, FILTER_SHADER_PREMULTIPLY, nullptr, 0, 0); }
int Unpremultiply(GRAPH_FILTER_INFO *info) { return RunFilter(info, FILTER_SHADER_UNPREMULTIPLY, nullptr, 0, 0); }

int FloatColorScale(GRAPH_FILTER_INFO *info, const float *scale, const float *subtract) {
    float c[2][4];
    std::memcpy(c[0], scale, sizeof c[0]);
    std::memcpy(c[1], subtract, sizeof c[1]);
    return RunFilter(info, FILTER_SHADER_FLOAT_COLOR_SCALE, c, 2, 0);
}

int YuvToRgb(GRAPH_FILTER_INFO *info, int uvGraph) {
    const bool rra = info->code == 15 || info->code == 16;
    const bool uv = uvGraph >= 0;
    float c[1][4] = {{0.0f, 0.0f, 0.0f, 0.0f}};
    int yw, yh, ytw, yth;
    if (GetGraphDimensions(info->source, &yw, &yh) < 0 || GetGraphTextureSize(info->source, &ytw, &yth) < 0) return -1;
    const float yu = float(yw) / float(ytw), yv = float(yh) / float(yth);
    if (uv) {
        int uw, uh, utw, uth;
        if (GetGraphDimensions(uvGraph, &uw, &uh) < 0 || GetGraphTextureSize(uvGraph, &utw, &uth) < 0) return -1;
        const float uu = float(uw) / float(utw), uvv = float(uh) / float(uth);
        Set(c[0], uu / yu, uvv / yv, yu * 0.5f, uu * 0.5f);
    } else {
        Set(c[0], 0.0f, 0.0f, yu * 0.5f, 0.0f);
    }
    return RunFilter(info, FILTER_SHADER_YUV + (uv ? 1 : 0) + (rra ? 2 : 0), c, uv || rra ? 1 : 0, 0, uvGraph);
}

GRAPH_FILTER_BACKEND_FUNCS MakeFuncs() {
    GRAPH_FILTER_BACKEND_FUNCS f = {};
    f.BeginFilterPasses = BeginPasses;
    f.PrepareFilterPass = PreparePass;
    f.FinishFilterPasses = FinishFilterPassesOnDevice;
    f.ApplyMonoFilter = Mono;
    f.ApplyBrightClipFilter = BrightClip;
    f.ApplyBrightnessScaleFilter = BrightnessScale;
    f.ApplyHsbFilter = Hsb;
    f.ApplyInvertFilter = Invert;
    f.ApplyLevelFilter = Level;
    f.ApplyTwoColorFilter = TwoColor;
    f.ApplyGradientMapFilter = GradientMap;
    f.ApplyReplacementFilter = Replacement;
    f.ApplyPremultipliedAlphaFilter = Premultiply;
    f.ApplyInterpolatedAlphaFilter = Unpremultiply;
    f.ApplyYuvToRgbFilter = YuvToRgb;
    f.ApplyFloatColorScaleFilter = FloatColorScale;
    // Waiting for the blur, resampling, ambient-occlusion and blend filters: ApplyGaussFilter,
    // ApplyDownScaleFilter, ApplyBicubicScale, ApplyLanczos3Scale, ApplySsaoFilter,
    // ApplyBlendFilter, ApplyChannelMixBlend (null: their codes take the software road).
    return f;
}

} // namespace

const GRAPH_FILTER_BACKEND_FUNCS *GetGraphFilterFuncs_D3D11() {
    static const GRAPH_FILTER_BACKEND_FUNCS funcs = MakeFuncs();
    return &funcs;
}

int LoadFilterShader_D3D11(const char *name, int kind) {
    const uint8_t *image = static_cast<const uint8_t *>(GetResourceArchiveImage(&H.filterArchive));
    if (!H.packs2DLoaded || !H.filterArchiveImage || !image) return -1;
    uint64_t offset = 0, size = 0;
    if (FindResourceArchiveEntry(&H.filterArchive, CHAR_CODE_FORMAT_ASCII, name, &offset, &size) != 0 || size == 0 ||
        size > uint64_t(INT32_MAX))
        return -1;
    return CreateShaderHandle(kind, image + offset, int(size), 0, 0, nullptr);
}

int DrawFilterQuad_D3D11(int shader, const GRAPH_FILTER_INFO *info, int linear, int scale, int second, int depth,
                         const STRETCH_CORNER_D3D11 *custom, int third, int wrap) {
    FilterTexture src, dst, sec, thr;
    SHADER_RECORD *s = GetShaderRecord(shader, 0);
    if (!s || s->kind != 1 || !s->backendArea[0]) return -1;
    if (!TextureOf(info->source, &src) || !src.view || !TargetOf(info->destination, &dst)) return -1;
    const int w = info->x2 - info->x1, h = info->y2 - info->y1;
    const int k = scale > 1 ? scale : 1;
    const MD_RECT from = {info->x1, info->y1, info->x2, info->y2};
    const MD_RECT to = {info->dstX, info->dstY, info->dstX + w / k, info->dstY + h / k};
    MD_RECT secondRect = {0, 0, 0, 0};
    const MD_RECT *secondRectUsed = nullptr;
    const int secondHandle = info->blendFlag ? info->blendGraph : second;
    if (info->blendFlag || second >= 0) {
        if (!TextureOf(secondHandle, &sec, depth && !info->blendFlag) || !sec.view) return -1;
        const int px = sec.piece ? sec.piece->srcX : 0, py = sec.piece ? sec.piece->srcY : 0;
        if (info->blendFlag && info->blendRectFlag) {
            secondRect = {info->blendX + px, info->blendY + py, 0, 0};
            secondRect.right = info->blendX2Y2Flag ? info->blendX2 + px : secondRect.left + w;
            secondRect.bottom = info->blendX2Y2Flag ? info->blendY2 + py : secondRect.top + h;
        } else if (sec.piece) {
            secondRect = {px, py, px + sec.piece->width, py + sec.piece->height};
        }
        if (sec.piece || info->blendRectFlag) secondRectUsed = &secondRect;
    }
    if (third >= 0 && (!TextureOf(third, &thr) || !thr.view)) return -1;
    BindPixelConstantBlocks_D3D11(3, 1, &g_D3D11Blocks.filter);
    STRETCH_EXTRA_D3D11 extra = {};
    extra.pixelShader = static_cast<ID3D11PixelShader *>(s->backendArea[0]);
    extra.secondTexture = sec.texture;
    extra.secondView = sec.view;
    extra.secondRect = secondRectUsed;
    extra.corners = custom;
    extra.thirdSampler = third >= 0 ? 1 : 0;
    extra.thirdView = thr.view;
    extra.thirdWrap = wrap;
    StretchRect_D3D11(src.texture, src.view, &from, dst.texture, dst.target, &to, linear,
                      info->gpuBlendMode == 1 ? 1 : 0, &extra);
    return 0;
}
