// The stretch-rect pass (MdGfxD3D11Stretch.h).
#include "MdGfxD3D11Stretch.h"

#include "MdGfxD3D11Batch.h"
#include "MdGfxD3D11Shaders.h"
#include "MdGfxD3D11State.h"
#include "MdGfxD3D11Wrap.h"

#include "MdGfx.h"
#include "MdGfxHost.h"
#include "MdLog.h"

#include <cfloat>
#include <cstring>

// Copies a rectangle of one texture onto another by drawing a four-vertex strip with state objects
// of its own. InitStretchRect_D3D11 must fill g_D3D11Stretch first; it creates only what is null,
// which is why the structure starts zeroed, and TermStretchRect_D3D11 returns it to that state.
// StretchRect_D3D11 binds everything straight to the device and leaves the bindings recorded in
// g_D3D11State untouched, then uses that record to put the device back. The quad travels through
// the shared general vertex buffer, with a copy kept to avoid needless writes.
D3D11_STRETCH_OBJECTS g_D3D11Stretch = {};

namespace {

// The plain form keeps blending enabled with factors ONE and ZERO, which gives source * 1 + dest *
// 0, a copy. The alpha form changes target 0 only, the one the pass binds. It weights alpha like
// colour: source alpha 0.5 over dest alpha 1.0 gives 0.25 + 0.5 = 0.75.
MD_D3D11_BLEND_DESC BlendDesc(bool alpha) {
    MD_D3D11_BLEND_DESC d = {};
    for (MD_D3D11_RENDER_TARGET_BLEND_DESC &t : d.RenderTarget)
        t = MD_D3D11_RENDER_TARGET_BLEND_DESC{1,
                                              MD_D3D11_BLEND_ONE,
                                              MD_D3D11_BLEND_ZERO,
                                              MD_D3D11_BLEND_OP_ADD,
                                              MD_D3D11_BLEND_ONE,
                                              MD_D3D11_BLEND_ZERO,
                                              MD_D3D11_BLEND_OP_ADD,
                                              MD_D3D11_COLOR_WRITE_ENABLE_ALL};
    if (alpha) {
        MD_D3D11_RENDER_TARGET_BLEND_DESC &t = d.RenderTarget[0];
        t.SrcBlend = t.SrcBlendAlpha = MD_D3D11_BLEND_SRC_ALPHA;
        t.DestBlend = t.DestBlendAlpha = MD_D3D11_BLEND_INV_SRC_ALPHA;
    }
    return d;
}

// One address mode serves all three axes, and the LOD range is left open. The anisotropy of 16 has
// no effect with the point and linear filters used here.
MD_D3D11_SAMPLER_DESC SamplerDesc(uint32_t filter, uint32_t address) {
    return MD_D3D11_SAMPLER_DESC{filter, address, address, address, 0.0f, 16, MD_D3D11_COMPARISON_ALWAYS,
                                 {0, 0, 0, 0}, -FLT_MAX, FLT_MAX};
}

// A creation that failed: its place cleared, its text logged; -1.
template <class T> int Failed(T *&place, const char *text) {
    // InitStretchRect_D3D11 takes a non-null place as done, so clearing it makes the next call try
    // again.
    place = nullptr;
    WriteLogUtf8(text);
    return -1;
}

struct TextureSize {
    float width, height;
};

TextureSize SizeOf(ID3D11Texture2D *texture) {
    // A null texture leaves the zeroed description and so gives 0 by 0. The sizes are floats
    // because they serve as divisors for the coordinates.
    MD_D3D11_TEXTURE2D_DESC d = {};
    if (texture) Texture2DGetDesc_D3D11(texture, &d);
    return TextureSize{float(d.Width), float(d.Height)};
}

// A null rectangle means the whole texture; right and bottom are exclusive edges.
MD_RECT RectOr(const MD_RECT *rect, TextureSize size) {
    return rect ? *rect : MD_RECT{0, 0, int32_t(size.width), int32_t(size.height)};
}

} // namespace

int StretchRect_D3D11(ID3D11Texture2D *sourceTexture, ID3D11ShaderResourceView *sourceView, const MD_RECT *source,
                      ID3D11Texture2D *targetTexture, ID3D11RenderTargetView *targetView,
                      const MD_RECT *destination, int linearFilter, int alphaBlend,
                      const STRETCH_EXTRA_D3D11 *extra) {
    // A null extra acts as a zeroed one: no second or third texture, no corners, and the standard
    // shaders.
    const STRETCH_EXTRA_D3D11 none = {};
    const STRETCH_EXTRA_D3D11 &E = extra ? *extra : none;
    // Drawing queued earlier must reach the device before this pass, or it would land on top of
    // the copied picture. Both queues are emptied before any binding is changed.
    FlushVertexBatch_Platform(0);
    if (g_GraphicsHost.isModelDrawPending()) g_GraphicsHost.flushModelDrawQueue();

    const TextureSize src = SizeOf(sourceTexture), dst = SizeOf(targetTexture);
    const MD_RECT s = RectOr(source, src), d = RectOr(destination, dst);
    const bool second = E.secondTexture != nullptr;
    const TextureSize sec = second ? SizeOf(E.secondTexture) : TextureSize{1.0f, 1.0f};
    const MD_RECT t = second ? RectOr(E.secondRect, sec) : MD_RECT{0, 0, 0, 0};

    // Four corners: top-left, top-right, bottom-left, bottom-right.
    float vertices[4 * 18];
    uint32_t stride;
    if (E.corners) {
        // 18 floats a vertex: two for the position and 16 for the texture coordinates. With
        // corners given, the source and destination rectangles play no part.
        stride = 72;
        for (int i = 0; i < 4; ++i) {
            const STRETCH_CORNER_D3D11 &c = E.corners[i];
            float *v = vertices + i * 18;
            // Pixels to clip space, where y points up, hence the minus below. On a 640 by 480
            // target the point (160, 120) becomes (-0.5, 0.5).
            v[0] = c.x / dst.width * 2.0f - 1.0f;
            v[1] = -(c.y / dst.height * 2.0f - 1.0f);
            std::memcpy(v + 2, c.uv, sizeof c.uv);
        }
    } else {
        stride = 24;
        const float x0 = float(d.left) / dst.width * 2.0f - 1.0f, x1 = float(d.right) / dst.width * 2.0f - 1.0f;
        const float y0 = -(float(d.top) / dst.height * 2.0f - 1.0f), y1 = -(float(d.bottom) / dst.height * 2.0f - 1.0f);
        // Texels to the 0 to 1 range: left 64 and right 128 in a texture 256 wide give 0.25 and
        // 0.5. Swapping left and right in the source rectangle mirrors the picture.
        const float u0 = float(s.left) / src.width, u1 = float(s.right) / src.width;
        const float v0 = float(s.top) / src.height, v1 = float(s.bottom) / src.height;
        float su0 = 0, su1 = 0, sv0 = 0, sv1 = 0;
        if (second) {
            su0 = float(t.left) / sec.width, su1 = float(t.right) / sec.width;
            sv0 = float(t.top) / sec.height, sv1 = float(t.bottom) / sec.height;
        }
        const float quad[4][6] = {{x0, y0, u0, v0, su0, sv0},
                                  {x1, y0, u1, v0, su1, sv0},
                                  {x0, y1, u0, v1, su0, sv1},
                                  {x1, y1, u1, v1, su1, sv1}};
        // Packed tightly at the start of the array: 4 * 6 floats are 96 bytes, which equals stride
        // * 4. The rest stays unset and is not read, as the later compare and copies stop at that
        // length.
        std::memcpy(vertices, quad, sizeof quad);
    }
    ReserveGeneralVertexBuffer_D3D11(stride * 4);
    D3D11_GENERAL_BUFFERS &GB = g_D3D11GeneralBuffers;
    // Read after the reserve call, so that the pointer is the one the reservation left in place.
    ID3D11Buffer *buffer = GB.vertexBuffer;
    // Without a buffer to draw from nothing is drawn (and nothing of the device is changed).
    if (!buffer) return 0;
    // The length is compared along with the contents, so a 96-byte quad is not taken for the start
    // of a 288-byte one. The match is valid only while the buffer is unchanged, so other code that
    // writes there has to reset stretchQuadBytes.
    const uint32_t bytes = stride * 4;
    // The buffer still holds the same quad (each flip's, as a rule): a discarding map, which can
    // wait for the device, is not needed.
    if (GB.stretchQuadBytes != bytes || std::memcmp(GB.stretchQuad, vertices, bytes) != 0) {
        MD_D3D11_MAPPED_SUBRESOURCE mapped = {};
        // A discarding map makes the old contents undefined. Resetting the length first means a
        // failed map cannot leave the kept copy claiming a quad that is gone.
        GB.stretchQuadBytes = 0;
        if (ContextMapDirect_D3D11(ComBase<ID3D11Resource>(buffer), 0, MD_D3D11_MAP_WRITE_DISCARD, 0, &mapped) !=
                MD_S_OK ||
            !mapped.pData)
            return 0;
        std::memcpy(mapped.pData, vertices, bytes);
        ContextUnmap_D3D11(ComBase<ID3D11Resource>(buffer), 0, 0);
        std::memcpy(GB.stretchQuad, vertices, bytes);
        GB.stretchQuadBytes = bytes;
    }

    // The pass's own states, straight to the device.
    ContextOMSetRenderTargets_D3D11(1, &targetView, nullptr);
    // Comes after the target change on purpose: Direct3D 11 binds null in place of a view whose
    // texture is still bound for output, and the source may have been the render target until now.
    ContextPSSetShaderResources_D3D11(0, 1, &sourceView);
    if (E.secondView) ContextPSSetShaderResources_D3D11(1, 1, &E.secondView);
    if (E.thirdView) ContextPSSetShaderResources_D3D11(2, 1, &E.thirdView);
    // Covers the whole target, because the corner positions were scaled by its full size.
    const MD_D3D11_VIEWPORT viewport = {0.0f, 0.0f, dst.width, dst.height, 0.0f, 1.0f};
    ContextRSSetViewports_D3D11(1, &viewport);
    ID3D11SamplerState *sampler = linearFilter ? g_D3D11Stretch.linearSampler : g_D3D11Stretch.pointSampler;
    ContextPSSetSamplers_D3D11(0, 1, &sampler);
    if (second) ContextPSSetSamplers_D3D11(1, 1, &sampler);
    if (E.thirdSampler) {
        // Only the low byte of thirdWrap counts. The wrapping sampler is a point one even when the
        // pass itself filters linearly.
        ID3D11SamplerState *third = (E.thirdWrap & 0xFF) ? g_D3D11Stretch.pointWrapSampler : sampler;
        ContextPSSetSamplers_D3D11(2, 1, &third);
    }
    ContextRSSetState_D3D11(g_D3D11Stretch.rasterizer);
    ContextOMSetDepthStencilState_D3D11(g_D3D11Stretch.depthStencil, 0);
    const float factor[4] = {0, 0, 0, 0};
    ContextOMSetBlendState_D3D11(alphaBlend ? g_D3D11Stretch.alphaBlend : g_D3D11Stretch.copyBlend, factor, 0xFFFFFFFFu);
    ContextIASetPrimitiveTopology_D3D11(MD_D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    // Layout, stride and vertex shader must agree: corners use the 72-byte vertex with filter8 and
    // stretch8VS, rectangles the 24-byte one. A vertex shader supplied by the caller has to accept
    // the layout chosen here.
    ContextIASetInputLayout_D3D11(E.corners ? g_D3D11Layouts.filter8 : g_D3D11Layouts.stretch);
    const D3D11_SHADERS &H = g_D3D11Shaders;
    ContextPSSetShader_D3D11(E.pixelShader ? E.pixelShader : H.stretchPS);
    ContextVSSetShader_D3D11(E.vertexShader ? E.vertexShader : E.corners ? H.stretch8VS : H.stretchVS);
    const uint32_t offset = 0;
    ContextIASetVertexBuffers_D3D11(0, 1, &buffer, &stride, &offset);

    ContextDraw_D3D11(4, 0);
    g_GraphicsState.drawCount += 1;

    // Everything back as the state cache has it.
    ContextIASetVertexBuffers_D3D11(0, 1, &g_D3D11State.vertexBuffer, &g_D3D11State.vertexStride, &offset);
    // The cache holds the objects last applied, not changes still waiting. Since its dirty marks
    // are untouched, those changes are applied at the next commit as usual.
    ContextVSSetShader_D3D11(g_D3D11State.vertexShader);
    ContextPSSetShader_D3D11(g_D3D11State.pixelShader);
    ContextIASetInputLayout_D3D11(g_D3D11State.inputLayout);
    ContextIASetPrimitiveTopology_D3D11(g_D3D11State.topology);
    ContextOMSetBlendState_D3D11(g_D3D11State.blend, factor, 0xFFFFFFFFu);
    ContextOMSetDepthStencilState_D3D11(g_D3D11State.depthStencil, 0);
    ContextRSSetState_D3D11(g_D3D11State.rasterizer);
    ContextPSSetSamplers_D3D11(0, 1, &g_D3D11State.sampler[0]);
    // The conditions for slots 1 and 2 mirror those used when binding, here and for the views
    // below; a slot set under another condition would keep this pass's object.
    if (second) ContextPSSetSamplers_D3D11(1, 1, &g_D3D11State.sampler[1]);
    if (E.thirdSampler) ContextPSSetSamplers_D3D11(2, 1, &g_D3D11State.sampler[2]);
    // Before the views, for the same reason as above: the texture just drawn to may be one that
    // the cache lists as a shader resource.
    ApplyRenderTargets_D3D11();
    ContextRSSetViewports_D3D11(1, &g_D3D11State.viewport);
    ContextPSSetShaderResources_D3D11(0, 1, &g_D3D11State.psViews[0]);
    if (E.secondView) ContextPSSetShaderResources_D3D11(1, 1, &g_D3D11State.psViews[1]);
    if (E.thirdView) ContextPSSetShaderResources_D3D11(2, 1, &g_D3D11State.psViews[2]);
    return 0;
}

// Stops at the first failure with -1, keeping what was already made, so a repeated call creates
// only the rest. The opening log text has no line end; the success or failure text completes the
// line.
int InitStretchRect_D3D11() {
    WriteLogUtf8("画像の単純転送処理の初期化... ");
    // Each blend state when missing: one that failed before is made again even when the other stands.
    const MD_D3D11_BLEND_DESC copy = BlendDesc(false), alpha = BlendDesc(true);
    if (!g_D3D11Stretch.copyBlend && (DeviceCreateBlendState_D3D11(&copy, &g_D3D11Stretch.copyBlend) != MD_S_OK || !g_D3D11Stretch.copyBlend))
        return Failed(g_D3D11Stretch.copyBlend, "単純転送用の ID3D11BlendState の作成に失敗しました\n");
    if (!g_D3D11Stretch.alphaBlend && (DeviceCreateBlendState_D3D11(&alpha, &g_D3D11Stretch.alphaBlend) != MD_S_OK || !g_D3D11Stretch.alphaBlend))
        return Failed(g_D3D11Stretch.alphaBlend, "単純アルファブレンド転送用の ID3D11BlendState の作成に失敗しました\n");
    // Holds the address of a member of g_D3D11Stretch, so one loop can test, create and clear each
    // sampler in place.
    struct SamplerRow {
        ID3D11SamplerState **place;
        uint32_t filter, address;
        const char *failure;
    };
    const SamplerRow samplers[] = {
        {&g_D3D11Stretch.pointSampler, MD_D3D11_FILTER_MIN_MAG_MIP_POINT, MD_D3D11_TEXTURE_ADDRESS_CLAMP,
         "最近点サンプリング単純転送用の ID3D11SamplerState の作成に失敗しました\n"},
        {&g_D3D11Stretch.linearSampler, MD_D3D11_FILTER_MIN_MAG_MIP_LINEAR, MD_D3D11_TEXTURE_ADDRESS_CLAMP,
         "バイリニア補間単純転送用の ID3D11SamplerState の作成に失敗しました\n"},
        {&g_D3D11Stretch.pointWrapSampler, MD_D3D11_FILTER_MIN_MAG_MIP_POINT, MD_D3D11_TEXTURE_ADDRESS_WRAP,
         "最近点サンプリング及びWRAP単純転送用の ID3D11SamplerState の作成に失敗しました\n"},
    };
    for (const SamplerRow &row : samplers) {
        if (*row.place) continue;
        const MD_D3D11_SAMPLER_DESC desc = SamplerDesc(row.filter, row.address);
        if (DeviceCreateSamplerState_D3D11(&desc, row.place) != MD_S_OK || !*row.place)
            return Failed(*row.place, row.failure);
    }
    if (!g_D3D11Stretch.rasterizer) {
        // Back faces are culled and clockwise is the front, which suits the corner order top-left,
        // top-right, bottom-left. Scissoring is off, so a scissor rectangle left on the device
        // does not cut the copy.
        const MD_D3D11_RASTERIZER_DESC desc = {MD_D3D11_FILL_SOLID, MD_D3D11_CULL_BACK, 0, 0, 0.0f, 0.0f, 1, 0, 0, 0};
        if (DeviceCreateRasterizerState_D3D11(&desc, &g_D3D11Stretch.rasterizer) != MD_S_OK || !g_D3D11Stretch.rasterizer)
            return Failed(g_D3D11Stretch.rasterizer, "単純転送用の ID3D11RasterizerState の作成に失敗しました\n");
    }
    if (!g_D3D11Stretch.depthStencil) {
        const MD_D3D11_DEPTH_STENCILOP_DESC keep = {MD_D3D11_STENCIL_OP_KEEP, MD_D3D11_STENCIL_OP_KEEP,
                                                    MD_D3D11_STENCIL_OP_KEEP, MD_D3D11_COMPARISON_ALWAYS};
        // Depth and stencil are both off and nothing is written to them, matching the null depth
        // view the pass binds.
        const MD_D3D11_DEPTH_STENCIL_DESC desc = {0,    MD_D3D11_DEPTH_WRITE_MASK_ZERO, MD_D3D11_COMPARISON_ALWAYS, 0,
                                                  0xFF, 0xFF,                           keep,                       keep};
        if (DeviceCreateDepthStencilState_D3D11(&desc, &g_D3D11Stretch.depthStencil) != MD_S_OK || !g_D3D11Stretch.depthStencil)
            return Failed(g_D3D11Stretch.depthStencil, "単純転送用の ID3D11DepthStencilState の作成に失敗しました\n");
    }
    WriteLogUtf8("成功\n");
    return 0;
}

// The pass rebinds the cached states before it returns, so these objects are not left bound by it.
// After an Init that stopped early, some places are passed as null.
int TermStretchRect_D3D11() {
    ReleaseSamplerState_D3D11(g_D3D11Stretch.pointSampler);
    ReleaseSamplerState_D3D11(g_D3D11Stretch.linearSampler);
    ReleaseSamplerState_D3D11(g_D3D11Stretch.pointWrapSampler);
    ReleaseRasterizerState_D3D11(g_D3D11Stretch.rasterizer);
    ReleaseDepthStencilState_D3D11(g_D3D11Stretch.depthStencil);
    ReleaseBlendState_D3D11(g_D3D11Stretch.copyBlend);
    ReleaseBlendState_D3D11(g_D3D11Stretch.alphaBlend);
    // Clears the released pointers, without which a later Init would take them for finished
    // objects.
    g_D3D11Stretch = D3D11_STRETCH_OBJECTS{};
    return 0;
}
