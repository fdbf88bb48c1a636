// The draw preparation of the Direct3D 11 back end on the recording fake: what a blit, a shape or
// a blend-texture draw ends up with (blend state, alpha test, pixel shader, views, samplers), the
// border blend's factors, and the packed vertex colour.
#include "unit/D3D11TestUtil.h"

#include <cstring>

// This file's own names, apart from those of the other files in its unity group.
namespace file_GfxD3D11DrawTest {

using d3d11test::D3D11Test;
using d3d11test::ProgramTag;

namespace {

// The tests write draw settings through D, call PrepareDraw_D3D11 with a flag word and read the
// result from S, the pixel constant block and g_D3D11DrawCache. Both names refer to globals, not
// fixture members, so tests write D settings back themselves at their end.
D3D11_DEVICE_STATE &S = g_D3D11State;
DRAW_SETTINGS &D = g_GraphicsState.draw;

// index counts 4-byte values. An integer entry such as PIXEL_ALPHA_FUNC is taken out by copying
// its bits; read as a float and converted, a stored 5 would become 0.
int32_t PixelInt(int index) {
    int32_t v;
    std::memcpy(&v, BlockFloats(g_D3D11Blocks.pixelBase) + index, 4);
    return v;
}
float PixelFloat(int index) { return BlockFloats(g_D3D11Blocks.pixelBase)[index]; }

// The slot of the base pack the bound pixel shader was made from.
int64_t BoundPixelSlot() {
    // Slots 7 to 20 are the 14 untextured shaders, 21 to 244 the textured ones in four rows of 56:
    // slot 80 is texturedPS[1][3], from 59 / 56 and 59 % 56. These bounds must match the arrays,
    // or a shader is reported under another slot.
    for (int slot = 7; slot < 245; ++slot) {
        const D3D11_SHADERS &h = g_D3D11Shaders;
        const ID3D11PixelShader *candidate =
            slot < 21 ? h.untexturedPS[slot - 7] : h.texturedPS[(slot - 21) / 56][(slot - 21) % 56];
        // Without the test on candidate, a null S.pixelShader would match the first empty entry
        // and not end at -1.
        if (candidate && candidate == S.pixelShader) return ProgramTag(SHADER_PACK_D3D11_BASE_2D, slot);
    }
    return -1;
}

// A started device with two texture and view pairs, for the drawn image and the blend texture.
// They are bare objects of the fake, enough to be passed in and compared.
class D3D11DrawTest : public D3D11Test {
protected:
    void SetUp() override {
        D3D11Test::SetUp();
        ASSERT_EQ(Start(), 0);
        texture = reinterpret_cast<ID3D11Texture2D *>(fake->Make(D3D11Fake::TEXTURE2D));
        view = reinterpret_cast<ID3D11ShaderResourceView *>(fake->Make(D3D11Fake::SHADER_RESOURCE_VIEW));
        blend = reinterpret_cast<ID3D11Texture2D *>(fake->Make(D3D11Fake::TEXTURE2D));
        blendView = reinterpret_cast<ID3D11ShaderResourceView *>(fake->Make(D3D11Fake::SHADER_RESOURCE_VIEW));
        // Whatever the start left pending is sent first and the call list emptied after, so that
        // the calls a test counts are its own.
        ApplyPendingDeviceStates_D3D11();
        fake->ClearCalls();
    }
    void TearDown() override {
        SetDrawTexture_D3D11(nullptr, nullptr);
        SetDrawBlendTexture_D3D11(nullptr, nullptr, 0, 0);
        D3D11Test::TearDown();
    }
    ID3D11Texture2D *texture = nullptr, *blend = nullptr;
    ID3D11ShaderResourceView *view = nullptr, *blendView = nullptr;
};

struct Outcome {
    int blendMode;      // of the blend state
    int alphaTest;      // 0 off
    // The reference is in 0..255 units. Both are checked even with the test off, where the cases
    // expect function 5 and reference -1.
    int function, reference;
    int shaderSlot;     // of the base pack
};

// Reads the state as it stands, so call it straight after PrepareDraw_D3D11. The block holds the
// reference as a fraction: 16 is expected as 16 / 255, about 0.063.
void ExpectOutcome(const Outcome &o) {
    EXPECT_EQ(S.blendParams[0], o.blendMode);
    EXPECT_EQ(S.alphaTestOn, o.alphaTest);
    EXPECT_EQ(PixelInt(PIXEL_ALPHA_FUNC), o.function);
    EXPECT_FLOAT_EQ(PixelFloat(PIXEL_ALPHA_REF), float(o.reference) / 255.0f);
    EXPECT_EQ(BoundPixelSlot(), ProgramTag(SHADER_PACK_D3D11_BASE_2D, o.shaderSlot));
    EXPECT_EQ(S.pixelShaderOwn, 1);
}

} // namespace

TEST_F(D3D11DrawTest, BlitsAndShapesGetTheirBlendAlphaTestAndShader) {
    const DRAW_PREP_FLAGS blit = DRAW_PREP_TRANSPARENT | DRAW_PREP_TEXTURED;
    struct Case {
        const char *name;
        int blendMode, drawMode;
        bool textured;
        DRAW_PREP_FLAGS flags;
        Outcome outcome;
    };
    // The cases share one device with no reset between them, so a case must also undo what the one
    // before left: the opaque image follows three cases with the alpha test on and has to turn it
    // off.
    const Case cases[] = {
        // Alpha channel in mode 0: alpha blending, and texels of alpha 0 dropped.
        {"alpha image, mode 0", 0, 0, true, blit | DRAW_PREP_INTEGER_COORDS | DRAW_PREP_SRC_ALPHA_CHANNEL,
         {1, 1, 5, 0, D3D11TexturedShaderSlot(0, 0, 0, 0, 0)}},
        // A transparent colour without alpha: no blending, texels of alpha 16 and below dropped.
        {"colour key, mode 0", 0, 0, true, blit | DRAW_PREP_INTEGER_COORDS | DRAW_PREP_SRC_COLOR_KEY,
         {0, 1, 5, 16, D3D11TexturedShaderSlot(0, 0, 0, 0, 0)}},
        // Rotated (no whole-pixel corners) and bilinear: the filtered edge needs blending.
        {"rotated colour key, bilinear", 0, 1, true, blit | DRAW_PREP_SRC_COLOR_KEY,
         {1, 1, 5, 0, D3D11TexturedShaderSlot(0, 0, 0, 0, 0)}},
        // An opaque image: its alpha is ignored (no depth test), mode 0's default test stays off.
        {"opaque image", 0, 0, true, DRAW_PREP_TEXTURED | DRAW_PREP_INTEGER_COORDS,
         {0, 0, 5, -1, D3D11TexturedShaderSlot(0, 0, 0, 1, 0)}},
        // Subtraction is drawn as mode 16.
        {"mode 3", 3, 0, true, blit | DRAW_PREP_INTEGER_COORDS | DRAW_PREP_SRC_ALPHA_CHANNEL,
         {16, 1, 5, 0, D3D11TexturedShaderSlot(0, 0, 0, 0, 0)}},
        {"mode 17 keeps its kind", 17, 0, true, blit | DRAW_PREP_INTEGER_COORDS | DRAW_PREP_SRC_ALPHA_CHANNEL,
         {17, 1, 5, 0, D3D11TexturedShaderSlot(0, 4, 0, 0, 0)}},
        // Shapes: untextured, no view bound.
        {"shape", 2, 0, false, DRAW_PREP_MODULATE_COLOR, {2, 0, 5, -1, D3D11UntexturedShaderSlot(0, 0)}},
        {"shape, mode 21", 21, 0, false, DRAW_PREP_MODULATE_COLOR, {21, 0, 5, -1, D3D11UntexturedShaderSlot(6, 0)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        D.blendMode = c.blendMode;
        D.drawMode = c.drawMode;
        SetDrawTexture_D3D11(c.textured ? texture : nullptr, c.textured ? view : nullptr);
        // Cleared after the texture is set, so the count below sees what PrepareDraw_D3D11 itself
        // sends.
        fake->ClearCalls();
        PrepareDraw_D3D11(c.flags);
        ExpectOutcome(c.outcome);
        EXPECT_EQ(g_D3D11DrawCache.vertexForm, c.textured ? 1 : 0);
        if (!c.textured) {
            EXPECT_EQ(fake->Count("PSSetShaderResources"), 0);
        }
    }
    D.blendMode = 0;
    D.drawMode = 0;
}

TEST_F(D3D11DrawTest, AnExplicitAlphaTestPicksTheGeneralVariant) {
    SetDrawTexture_D3D11(texture, view);
    // The image is opaque, so without these settings its alpha test would be off, as in the opaque
    // case above. An explicit mode turns it on with reference 200 / 255 and changes the last
    // argument of the shader slot from 0 to 1.
    D.alphaTestMode = MD_D3D11_COMPARISON_LESS;
    D.alphaTestRef = 200;
    PrepareDraw_D3D11(DRAW_PREP_TEXTURED | DRAW_PREP_INTEGER_COORDS);
    ExpectOutcome({0, 1, MD_D3D11_COMPARISON_LESS, 200, D3D11TexturedShaderSlot(0, 0, 0, 1, 1)});
    D.alphaTestMode = -1;
    D.alphaTestRef = 0;
}

TEST_F(D3D11DrawTest, BlendTexturesBindBothViewsAndSetTheFactor) {
    SetDrawTexture_D3D11(texture, view);
    SetDrawBlendTexture_D3D11(blend, blendView, 64, 32);
    EXPECT_EQ(g_D3D11DrawCache.blendTextureInvWidth, 1.0f / 64);
    const int32_t crossFade[1] = {51};
    SetDrawBlendTextureParams_D3D11(0, crossFade);
    fake->ClearCalls();
    PrepareDraw_D3D11(DRAW_PREP_TEXTURED | DRAW_PREP_INTEGER_COORDS);
    const std::vector<D3D11Fake::Call> bound = fake->CallsOf("PSSetShaderResources");
    ASSERT_EQ(bound.size(), 1u);
    // The recorded arguments are the first slot, the number of views and the first view; the
    // second view is not among them and is checked through S.psViews.
    EXPECT_EQ(bound[0].args, (std::vector<int64_t>{0, 2, fake->IdOf(view)}));
    EXPECT_EQ(S.psViews[1], blendView);
    EXPECT_FLOAT_EQ(PixelFloat(PIXEL_FACTOR_COLOR + 3), 0.2f);
    EXPECT_EQ(PixelFloat(PIXEL_FACTOR_COLOR), 1.0f);
    EXPECT_EQ(g_D3D11DrawCache.vertexForm, 2);
    // The blend texture: no depth test, so texture alpha is ignored.
    EXPECT_EQ(BoundPixelSlot(), ProgramTag(SHADER_PACK_D3D11_BASE_2D, D3D11TexturedShaderSlot(1, 0, 0, 1, 0)));

    // A border one pixel wide: alpha at or above the border position passes, no blending.
    const int32_t border[2] = {100, 1};
    // Kind 1 takes a position and a width. Width 1 is drawn by the alpha test alone: blend mode 1
    // is asked for, but the outcome has mode 0 and position 100 as the reference.
    SetDrawBlendTextureParams_D3D11(1, border);
    D.blendMode = 1;
    PrepareDraw_D3D11(DRAW_PREP_TEXTURED | DRAW_PREP_INTEGER_COORDS);
    ExpectOutcome({0, 1, MD_D3D11_COMPARISON_GREATER_EQUAL, 100, D3D11TexturedShaderSlot(2, 0, 0, 1, 1)});
    EXPECT_EQ(PixelFloat(PIXEL_FACTOR_COLOR + 2), 1.0f);
    EXPECT_EQ(PixelFloat(PIXEL_FACTOR_COLOR + 3), 0.0f);
    EXPECT_EQ(g_D3D11DrawCache.borderAtEnd, 0);
    // Wider borders blend through the factor's scale and offset; a border at 255 is marked.
    const int32_t wide[2] = {255, 10};
    // Width 10 leaves the alpha test off and keeps blend mode 1. Scale 4 and offset -1 are what
    // ComputeBorderScaleOffset_D3D11 gives for this position and width; they land in the factor's
    // third and fourth values.
    SetDrawBlendTextureParams_D3D11(1, wide);
    PrepareDraw_D3D11(DRAW_PREP_TEXTURED | DRAW_PREP_INTEGER_COORDS);
    EXPECT_EQ(S.alphaTestOn, 0);
    EXPECT_EQ(S.blendParams[0], 1);
    EXPECT_EQ(PixelFloat(PIXEL_FACTOR_COLOR + 2), 4.0f);
    EXPECT_EQ(PixelFloat(PIXEL_FACTOR_COLOR + 3), -1.0f);
    EXPECT_EQ(g_D3D11DrawCache.borderAtEnd, 1);
    D.blendMode = 0;
}

TEST_F(D3D11DrawTest, BorderScaleAndOffsetFollowTheWidthBands) {
    struct Case {
        int position, width;
        float scale, offset;
    };
    // Widths 64 and 65 pin the edge of the first band: at position 0 the scale goes from 4 to 2
    // and the offset from 64 / 255 to 128 / 255. The edge between the bands of 2 and 1 lies
    // somewhere from 100 to 200 and is not pinned here.
    const Case cases[] = {
        {0, 10, 4.0f, 64.0f / 255}, {255, 10, 4.0f, -1.0f}, {128, 100, 2.0f, -65.0f / 255},
        {64, 200, 1.0f, 127.0f / 255}, {0, 64, 4.0f, 64.0f / 255}, {0, 65, 2.0f, 128.0f / 255},
    };
    for (const Case &c : cases) {
        float scale = 0, offset = 0;
        ComputeBorderScaleOffset_D3D11(c.position, c.width, &scale, &offset);
        EXPECT_EQ(scale, c.scale) << c.position << " " << c.width;
        EXPECT_FLOAT_EQ(offset, c.offset) << c.position << " " << c.width;
    }
}

TEST_F(D3D11DrawTest, SamplerAddressesFollowTheSettingsOnlyWhenAsked) {
    SetTextureAddress_D3D11(MD_D3D11_TEXTURE_ADDRESS_WRAP, 5);
    SetTextureAddress_D3D11(MD_D3D11_TEXTURE_ADDRESS_WRAP, 2);
    // Without DRAW_PREP_TEX_ADDRESS the preparation puts sampler 2 back to clamp and leaves
    // sampler 5 at the wrap set above.
    PrepareDraw_D3D11(DRAW_PREP_TEXTURED);
    EXPECT_EQ(S.samplerDesc[5].AddressU, uint32_t(MD_D3D11_TEXTURE_ADDRESS_WRAP));
    EXPECT_EQ(S.samplerDesc[2].AddressU, uint32_t(MD_D3D11_TEXTURE_ADDRESS_CLAMP));
    D.addressU[5] = MD_D3D11_TEXTURE_ADDRESS_MIRROR;
    D.addressV[5] = MD_D3D11_TEXTURE_ADDRESS_BORDER;
    PrepareDraw_D3D11(DRAW_PREP_TEXTURED | DRAW_PREP_TEX_ADDRESS);
    EXPECT_EQ(S.samplerDesc[5].AddressU, uint32_t(MD_D3D11_TEXTURE_ADDRESS_MIRROR));
    EXPECT_EQ(S.samplerDesc[5].AddressV, uint32_t(MD_D3D11_TEXTURE_ADDRESS_BORDER));
    EXPECT_EQ(S.samplerDesc[5].AddressW, uint32_t(MD_D3D11_TEXTURE_ADDRESS_WRAP));
    D.addressU[5] = D.addressV[5] = MD_D3D11_TEXTURE_ADDRESS_CLAMP;
}

TEST_F(D3D11DrawTest, DepthCullingAndLightingFollowTheFlagWord) {
    D.depth3D[0] = 1;
    D.depth3D[1] = 1;
    D.depth3D[2] = MD_D3D11_COMPARISON_LESS;
    D.cullMode = 2;
    // depth3D holds enable, write and comparison in that order, and cull mode 2 comes out as
    // front-face culling.
    PrepareDraw_D3D11(DRAW_PREP_DEPTH_3D | DRAW_PREP_CULLING | DRAW_PREP_SPECULAR);
    EXPECT_EQ(S.depthStencilDesc.DepthEnable, 1);
    EXPECT_EQ(S.depthStencilDesc.DepthWriteMask, uint32_t(MD_D3D11_DEPTH_WRITE_MASK_ALL));
    EXPECT_EQ(S.depthStencilDesc.DepthFunc, uint32_t(MD_D3D11_COMPARISON_LESS));
    EXPECT_EQ(S.rasterizerDesc.CullMode, uint32_t(MD_D3D11_CULL_FRONT));
    EXPECT_EQ(S.specularEnable, 1);
    EXPECT_EQ(S.lightingEnable, 0);
    // The 2-D depth settings (off): depth and its writes off; no culling without the flag.
    PrepareDraw_D3D11(0);
    // D still holds the 3-D depth and culling settings of the first draw, so the change comes from
    // the flag word alone.
    EXPECT_EQ(S.depthStencilDesc.DepthEnable, 0);
    EXPECT_EQ(S.depthStencilDesc.DepthWriteMask, uint32_t(MD_D3D11_DEPTH_WRITE_MASK_ZERO));
    EXPECT_EQ(S.rasterizerDesc.CullMode, uint32_t(MD_D3D11_CULL_NONE));
    EXPECT_EQ(S.specularEnable, 0);
    EXPECT_EQ(g_D3D11DrawCache.lastFlags, 0u);
    D.depth3D[0] = D.depth3D[1] = 0;
    D.cullMode = 0;
}

TEST_F(D3D11DrawTest, VertexColourPacksBrightAndBlendParameter) {
    struct Case {
        int blendMode, param, paramAlpha, colorOrder;
        uint32_t bright, packed;
    };
    // With blend mode 1 or paramAlpha set, the parameter becomes the top byte, 100 being 0x64;
    // otherwise that byte is 0xFF. Colour order 0 swaps the outer colour bytes: 0x102030 becomes
    // 0x302010.
    const Case cases[] = {
        {0, 100, 0, 1, 0x102030, 0xFF102030}, {1, 100, 0, 1, 0x102030, 0x64102030},
        {0, 100, 1, 1, 0x102030, 0x64102030}, {1, 100, 0, 0, 0x102030, 0x64302010},
    };
    const GRAPHICS_DEVICE_CAPS caps = g_GraphicsState.caps;
    for (const Case &c : cases) {
        D.blendMode = c.blendMode;
        D.blendParam = c.param;
        D.paramAlpha = c.paramAlpha;
        D.bright = c.bright;
        g_GraphicsState.caps.colorOrder = c.colorOrder;
        EXPECT_EQ(GetDrawVertexColor_D3D11(), c.packed);
    }
    g_GraphicsState.caps = caps;
    D.blendMode = D.blendParam = D.paramAlpha = 0;
    D.bright = 0xFFFFFF;
}

TEST_F(D3D11DrawTest, UnchangedSettingsSendNothing) {
    SetDrawTexture_D3D11(texture, view);
    PrepareDraw_D3D11(DRAW_PREP_TEXTURED | DRAW_PREP_INTEGER_COORDS);
    // The first preparation's pending states must go out before the calls are cleared; left
    // waiting, they would be sent by the second ApplyPendingDeviceStates_D3D11 and fail the test.
    ApplyPendingDeviceStates_D3D11();
    fake->ClearCalls();
    PrepareDraw_D3D11(DRAW_PREP_TEXTURED | DRAW_PREP_INTEGER_COORDS);
    ApplyPendingDeviceStates_D3D11();
    EXPECT_TRUE(fake->Calls().empty());
    EXPECT_EQ(S.changed, 0);
}

} // namespace file_GfxD3D11DrawTest
