// The Direct3D 9 side of the model mesh draw on the recording fake: the blend modes, the texture
// factor, the material set-up and the material's digits of the model shader indices.
#include "unit/ModelRenderTestUtil.h"

#include "MdModelSteps.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace modeltest;

namespace {

// One toon mesh of a model, with its material and base.
struct MeshRecords {
    MODEL_HANDLE_DATA model = DrawStateModel();
    MODEL_FRAME frame = {};
    MODEL_MESH_BASE meshBase = {};
    MODEL_MATERIAL_BASE materialBase = {};
    MODEL_MATERIAL material = {};
    MODEL_MESH mesh = {};
    MeshRecords() {
        frame.model = &model;
        meshBase.cullMode = 2;
        material.base = &materialBase;
        for (int c = 0; c < 4; ++c) material.diffuse[c] = 1.0f;
        material.blendMode = 1;
        material.blendParam = 255;
        material.sphereMap = -1;
        mesh.frame = &frame;
        mesh.base = &meshBase;
        mesh.material = &material;
        mesh.inheritedOpacity = 1.0f;
        mesh.blendModeOverride = mesh.blendParamOverride = -1;
    }
};

int s_shadowMap = 0;

} // namespace

TEST(ModelMaterialD3D9, BlendModesAndThePremultipliedFlag) {
    struct Case {
        int mode, premultiplied;
        int32_t enable, src, dest, op;
    };
    const Case cases[] = {
        {1, 0, 1, 5, 6, 1}, {1, 1, 1, 2, 6, 1}, {10, 1, 1, 5, 6, 1}, {2, 1, 1, 2, 2, 1}, {3, 0, 1, 5, 2, 3},
        {3, 1, 1, 2, 2, 3}, {4, 0, 1, 1, 3, 1}, {11, 1, 1, 1, 3, 1}, {14, 0, 1, 2, 1, 1},
        // Modes without a model form of their own draw as the alpha blend.
        {6, 0, 1, 5, 6, 1}, {13, 1, 1, 2, 6, 1}, {40, 0, 1, 5, 6, 1},
    };
    for (const Case &c : cases) {
        TEXTURE_STAGE_BLEND_D3D9 stages = {};
        SetModelBlend_D3D9(&stages, c.mode, c.premultiplied);
        EXPECT_EQ(stages.alphaBlendEnable, c.enable) << c.mode;
        EXPECT_EQ(stages.srcBlend, c.src) << c.mode << " " << c.premultiplied;
        EXPECT_EQ(stages.destBlend, c.dest) << c.mode;
        EXPECT_EQ(stages.blendOp, c.op) << c.mode;
    }
    g_D3D9BlendCache.blend.srcBlend = 9;
    TEXTURE_STAGE_BLEND_D3D9 stages = {};
    stages.alphaBlendEnable = 1;
    SetModelBlend_D3D9(&stages, 0, 1);
    EXPECT_EQ(stages.alphaBlendEnable, 0);
    EXPECT_EQ(stages.srcBlend, 9) << "mode 0 keeps the back end's factors";
}

TEST(ModelMaterialD3D9, ShaderDigitsOfEachMaterialKind) {
    struct Case {
        const char *what;
        void (*change)(MeshRecords &);
        int specular;
        int vs, ps, vsAlt, psAlt;  // from the starting indices below
    };
    const int start[4] = {7975, 7, 0, 0};  // vs: family 2, light 7, fog 3, normal map, specular; ps: light 3, specular
    const Case cases[] = {
        {"special type 5 loses its lighting digits", [](MeshRecords &m) { m.materialBase.type = 5; }, 0, 0, 1 + 5 * 230400, 0, 0},
        {"toon 1 with both gradations", [](MeshRecords &m) {
             m.materialBase.type = 1;
             m.material.toonDiffuseBlendType = 2;
             m.material.toonSpecularBlendType = 1;
         }, 1, 7976, 7 + 1920 + 160 + 80 + 1, 0, 161280 + 1344 + 672 + 1},
        {"toon 1 without specular has no specular gradation digit", [](MeshRecords &m) {
             m.materialBase.type = 1;
             m.material.toonSpecularBlendType = 1;
         }, 0, 7975, 7 + 1920, 0, 161280},
        {"toon 2 with a multiplied sphere", [](MeshRecords &m) {
             m.materialBase.type = 2;
             m.material.sphereMap = 0;
             m.material.sphereMapBlendType = 2;
         }, 0, 7975, 7 + 2880 + 320, 0, 169344 + 2688},
        {"normal: second layer add, normal map, specular map", [](MeshRecords &m) {
             m.material.diffuseLayerCount = 2;
             m.material.diffuseLayers[1].blendType = 1;
             m.materialBase.normalMap = 1;
             m.material.specularMapLayerCount = 1;
         }, 0, 7975 + 160, 7 + 2 * 3840 + 20 + 40, 4, 2 * 16128 + 168 + 336},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MeshRecords m;
        c.change(m);
        int vs = start[0], ps = start[1], vsAlt = start[2], psAlt = start[3];
        AddModelMaterialShaderDigits_D3D9(&m.mesh, c.specular, &vs, &ps, &vsAlt, &psAlt);
        EXPECT_EQ(vs, c.vs);
        EXPECT_EQ(ps, c.ps);
        EXPECT_EQ(vsAlt, c.vsAlt);
        EXPECT_EQ(psAlt, c.psAlt);
    }
}

TEST_F(ModelDrawStateD3D9, MaterialSetUpFillsTheDescriptionOrNothingWhenTransparent) {
    MeshRecords r;
    r.material.alphaTestEnable = 1;
    r.material.alphaTestFunc = 7;
    r.material.alphaTestRef = 16;
    r.material.power = 3;
    TEXTURE_STAGE_BLEND_D3D9 stages = {};
    int vs = 0, ps = 0, vsAlt = 0, psAlt = 0, specular = -1;
    ASSERT_TRUE(SetUpModelMaterial_D3D9(&vs, &ps, &vsAlt, &psAlt, &stages, &r.mesh, &specular));
    EXPECT_EQ(stages.textureFactor, 0xFFFFFFFFu) << "a blend parameter of 255 at full opacity: no factor";
    EXPECT_EQ(stages.alphaTestEnable, 1);
    EXPECT_EQ(stages.alphaFunc, 7);
    EXPECT_EQ(stages.alphaRef, 16);
    EXPECT_EQ(stages.srcBlendAlpha, -1);
    EXPECT_EQ(stages.srcBlend, 5);
    EXPECT_EQ(specular, 0);
    EXPECT_EQ(g_D3D9DeviceState.cullMode, 2);
    EXPECT_EQ(g_D3D9DeviceState.material.Power, 3.0f);

    r.mesh.inheritedOpacity = 0.5f;
    r.material.blendParam = 129;
    r.material.blendMode = 6;
    ASSERT_TRUE(SetUpModelMaterial_D3D9(&vs, &ps, &vsAlt, &psAlt, &stages, &r.mesh, &specular));
    EXPECT_EQ(stages.textureFactor, 64u << 24 | 0xFFFFFFu) << "truncated";
    EXPECT_EQ(stages.alphaBlendEnable, 1) << "mode 6 draws as the alpha blend";

    // While a shadow map is drawn, blending and culling are off whatever the material says.
    MODEL_RENDER_STEPS steps = {};
    steps.isDrawingShadowMap = [] { return s_shadowMap; };
    SetModelRenderSteps(&steps);
    s_shadowMap = 1;
    stages.alphaBlendEnable = 1;
    ASSERT_TRUE(SetUpModelMaterial_D3D9(&vs, &ps, &vsAlt, &psAlt, &stages, &r.mesh, &specular));
    EXPECT_EQ(stages.alphaBlendEnable, 0);
    EXPECT_EQ(g_D3D9DeviceState.cullMode, 0);
    s_shadowMap = 0;

    r.mesh.inheritedColorScaleOn = 1;
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 4; ++c) r.mesh.inheritedColorScale[k][c] = 1.0f;
    r.mesh.inheritedColorScale[0][3] = 0.0f;
    r.material.power = 8;
    EXPECT_FALSE(SetUpModelMaterial_D3D9(&vs, &ps, &vsAlt, &psAlt, &stages, &r.mesh, &specular));
    EXPECT_EQ(g_D3D9DeviceState.material.Power, 3.0f) << "nothing is sent for a transparent material";
}
