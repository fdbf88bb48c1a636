// The Direct3D 9 side of the model mesh draw on the recording fake: the blend modes, the texture
// factor, the material set-up and the material's digits of the model shader indices.
#include "unit/ModelRenderTestUtil.h"

#include "MdModelInternal.h"
#include "MdModelSteps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace modeltest;

namespace {

// One toon mesh of a model, with its material and base.
struct MeshRecords {
    // The constructor links these records by address, so a copied MeshRecords would still point
    // into its source. The tests therefore build one in place for each use.
    MODEL_HANDLE_DATA model = DrawStateModel();
    MODEL_FRAME frame = {};
    MODEL_MESH_BASE meshBase = {};
    MODEL_MATERIAL_BASE materialBase = {};
    MODEL_MATERIAL material = {};
    MODEL_MESH mesh = {};
    // The defaults describe an opaque white material: alpha blend, parameter 255, full opacity, no
    // sphere map and no overrides. A test then changes just the fields it is about.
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

// Kept outside the test because the render step is a plain function pointer. Its lambda can
// capture nothing, but it can read a static variable.
int s_shadowMap = 0;

} // namespace

// Runs the blend table through SetModelBlend_D3D9, then checks separately that mode 0 switches
// blending off but takes its factor from the cached state.
TEST(ModelMaterialD3D9, BlendModesAndThePremultipliedFlag) {
    struct Case {
        int mode, premultiplied;
        int32_t enable, src, dest, op;
    };
    // The numbers are Direct3D 9 blend values. For mode 1 the source factor is 5, source alpha,
    // and becomes 2, one, when the colour is already multiplied by its alpha. Mode 10 keeps 5 even
    // with the flag. Mode 3 uses operation 3, the reverse subtraction.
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
    // No row of the table gives a source factor of 9, so finding it in the result proves that it
    // was copied from the cache.
    g_D3D9BlendCache.blend.srcBlend = 9;
    TEXTURE_STAGE_BLEND_D3D9 stages = {};
    // Set to 1 beforehand so that the 0 below is seen to be written by the call.
    stages.alphaBlendEnable = 1;
    SetModelBlend_D3D9(&stages, 0, 1);
    EXPECT_EQ(stages.alphaBlendEnable, 0);
    EXPECT_EQ(stages.srcBlend, 9) << "mode 0 keeps the back end's factors";
}

// The shader indices are sums of digits with fixed weights. Each case starts from indices that
// already hold the light and fog digits and checks what the material adds to them or takes away.
TEST(ModelMaterialD3D9, ShaderDigitsOfEachMaterialKind) {
    struct Case {
        const char *what;
        void (*change)(MeshRecords &);
        int specular;
        // The expected indices after the call: vertex and pixel shader of the main path, then the
        // same two for the alternate path.
        int vs, ps, vsAlt, psAlt;  // from the starting indices below
    };
    const int start[4] = {7975, 7, 0, 0};  // vs: family 2, light 7, fog 3, normal map, specular; ps: light 3, specular
    // Toon 1 with both gradations and specular gives the pixel index 7 + 1920 + 160 + 80 + 1 =
    // 2168. The case without specular stops at 7 + 1920 = 1927, although its specular blend type
    // is set. Special type 5 throws the starting digits away: the vertex index falls from 7975 to
    // 0, and the pixel index is 1 + 5 * 230400.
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
        // The call changes the indices in place, so each case needs new copies of the starting
        // values.
        int vs = start[0], ps = start[1], vsAlt = start[2], psAlt = start[3];
        AddModelMaterialShaderDigits_D3D9(&m.mesh, c.specular, &vs, &ps, &vsAlt, &psAlt);
        EXPECT_EQ(vs, c.vs);
        EXPECT_EQ(ps, c.ps);
        EXPECT_EQ(vsAlt, c.vsAlt);
        EXPECT_EQ(psAlt, c.psAlt);
    }
}

// Calls the set-up four times on the same records: opaque, half faded, while a shadow map is
// drawn, and transparent. The order matters, since later checks compare with what earlier calls
// left in the device state.
TEST_F(ModelDrawStateD3D9, MaterialSetUpFillsTheDescriptionOrNothingWhenTransparent) {
    MeshRecords r;
    r.material.alphaTestEnable = 1;
    r.material.alphaTestFunc = 7;
    r.material.alphaTestRef = 16;
    r.material.power = 3;
    TEXTURE_STAGE_BLEND_D3D9 stages = {};
    // specular starts at -1 so that the expected 0 must have been written. The material has a
    // power but a black specular colour.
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

    // 129 * 0.5 = 64.5 is cut to 64, so the factor is 0x40FFFFFF. Rounding up would give 65 and
    // fail.
    r.mesh.inheritedOpacity = 0.5f;
    r.material.blendParam = 129;
    r.material.blendMode = 6;
    ASSERT_TRUE(SetUpModelMaterial_D3D9(&vs, &ps, &vsAlt, &psAlt, &stages, &r.mesh, &specular));
    EXPECT_EQ(stages.textureFactor, 64u << 24 | 0xFFFFFFu) << "truncated";
    EXPECT_EQ(stages.alphaBlendEnable, 1) << "mode 6 draws as the alpha blend";

    // While a shadow map is drawn, blending and culling are off whatever the material says.
    MODEL_RENDER_STEPS steps = {};
    // The set-up learns through this step whether a shadow map is being drawn. The test answers
    // with its own variable and can switch the state between calls.
    steps.isDrawingShadowMap = [] { return s_shadowMap; };
    SetModelRenderSteps(&steps);
    s_shadowMap = 1;
    // Blending is turned on by hand first, so the 0 afterwards shows that the shadow-map path
    // clears it. Culling likewise goes from 2 to 0.
    stages.alphaBlendEnable = 1;
    ASSERT_TRUE(SetUpModelMaterial_D3D9(&vs, &ps, &vsAlt, &psAlt, &stages, &r.mesh, &specular));
    EXPECT_EQ(stages.alphaBlendEnable, 0);
    EXPECT_EQ(g_D3D9DeviceState.cullMode, 0);
    // Switched back so that the last call takes the normal path and fails because of transparency
    // alone.
    s_shadowMap = 0;

    r.mesh.inheritedColorScaleOn = 1;
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 4; ++c) r.mesh.inheritedColorScale[k][c] = 1.0f;
    // Row 0 scales the diffuse colour, so its alpha of 0 makes the whole mesh invisible. The new
    // power of 8 is a probe that must not reach the device, where 3 from the first call remains.
    r.mesh.inheritedColorScale[0][3] = 0.0f;
    r.material.power = 8;
    EXPECT_FALSE(SetUpModelMaterial_D3D9(&vs, &ps, &vsAlt, &psAlt, &stages, &r.mesh, &specular));
    EXPECT_EQ(g_D3D9DeviceState.material.Power, 3.0f) << "nothing is sent for a transparent material";
}

// ---- Texture stages --------------------------------------------------------------------------------

namespace {

// A stage's graph, coordinate index and operations as the description holds them.
struct StageExpect {
    // An expected -1 means that the stage leaves its coordinate index alone, since the chain test
    // presets all of them to -1.
    int32_t texCoord;
    int16_t colorArg1, colorArg2, colorOp, alphaArg1, alphaArg2, alphaOp;
};

// Compares one stage with its expectation. The texture handle is left out because it depends on
// the graphs made at run time, so the tests check it themselves.
void ExpectStage(const TEXTURE_STAGE_BLEND_D3D9 &stages, int stage, const StageExpect &e) {
    const TEXTURE_STAGE_RECORD_D3D9 &r = stages.stages[stage];
    SCOPED_TRACE(stage);
    EXPECT_EQ(r.texCoordIndex, e.texCoord);
    EXPECT_EQ(r.colorArg1, e.colorArg1);
    EXPECT_EQ(r.colorArg2, e.colorArg2);
    EXPECT_EQ(r.colorOp, e.colorOp);
    EXPECT_EQ(r.alphaArg1, e.alphaArg1);
    EXPECT_EQ(r.alphaArg2, e.alphaArg2);
    EXPECT_EQ(r.alphaOp, e.alphaOp);
}

// D3DTA_ and D3DTOP_ values.
enum : int16_t { DIF = 0, CUR = 1, TEX = 2, TFA = 3, SPE = 4, TMP = 5 };
// In Direct3D 9 the operations 13, 14 and 16 mix the two arguments, weighted by the alpha of the
// texture, of the texture factor and of the current result.
enum : int16_t { DISABLE = 1, SEL1 = 2, MOD = 4, MOD2X = 5, ADD = 7, BTA = 13, BFA = 14, BCA = 16 };
// A disabled colour operation ends the cascade in Direct3D 9, so each chain needs this stage at
// its end, or leftovers of an earlier draw in the higher stages would still take part.
const StageExpect kClosing = {0, TEX, DIF, DISABLE, TEX, DIF, DISABLE};
const StageExpect kDiffuse = {0, TEX, DIF, MOD, TEX, DIF, MOD};

// Reads one component out of the recorded constants, which are raw bytes with 16 per register.
// Register 42, component 3 lies at byte 42 * 16 + 12 = 684. The copy avoids reading a float
// through a byte pointer.
float ConstantFloat(int kind, int reg, int component) {
    float f;
    std::memcpy(&f, g_D3D9ConstSets.sets[kind][2].values + reg * 16 + component * 4, 4);
    return f;
}

// Two textures in the model's table.
struct TexturedRecords : MeshRecords {
    MODEL_TEXTURE_BASE textureBase = {};
    MODEL_TEXTURE textures[2] = {};
    MODEL_BASE_HANDLE_DATA modelBase = {};
    // Runs after the MeshRecords constructor and adds the texture table to the model already
    // linked there.
    TexturedRecords() {
        modelBase.textureCount = 2;
        model.base = &modelBase;
        model.textures = textures;
        textureBase.graph = 0;
        // Both textures share one base, so setting textureBase.graph later changes the graph of
        // both at once.
        for (MODEL_TEXTURE &t : textures) {
            t.base = &textureBase;
            t.addressU = t.addressV = 1;
            t.scaleU = t.scaleV = 1.0f;
            t.filterMode = 2;
        }
        material.diffuseLayerCount = 1;
        material.diffuseLayers[0].texture = 0;
        // -1 names no texture of the table. Zero would not do, since it is the index of the first
        // one.
        material.toonDiffuseGradation = material.toonSpecularGradation = -1;
    }
};

} // namespace

// Sets values that an ordinary material would honour, the premultiplied flag and a colour alpha of
// 0.5, and checks that the outline ignores both.
TEST_F(ModelDrawStateD3D9, OutlineMaterialIsUnlitCulledClockwiseAndNotPremultiplied) {
    MeshRecords r;
    // Without this flag the source factor would be 5 anyway. With it, an ordinary mode 1 material
    // would get 2, so the check below can tell the two apart.
    r.model.premultipliedAlpha = 1;
    r.material.outlineColor[0] = 0.25f;
    r.material.outlineColor[3] = 0.5f;
    r.material.blendParam = 128;
    TEXTURE_STAGE_BLEND_D3D9 stages = {};
    SetUpModelOutlineMaterial_D3D9(&stages, &r.mesh, 1.5f);
    EXPECT_EQ(g_D3D9DeviceState.material.Diffuse.r, 0.25f);
    EXPECT_EQ(g_D3D9DeviceState.material.Diffuse.a, 1.0f) << "the outline is opaque";
    EXPECT_EQ(g_D3D9DeviceState.material.Power, 0.0f);
    EXPECT_EQ(g_D3D9DeviceState.cullMode, 2);
    EXPECT_EQ(g_D3D9DeviceState.lighting, 0);
    EXPECT_EQ(g_D3D9DeviceState.specularEnable, 0);
    // The width passed in, 1.5, arrives unchanged in the w component of vertex constant 42.
    EXPECT_EQ(ConstantFloat(D3D9_CONST_VS_FLOAT, 42, 3), 1.5f);
    EXPECT_EQ(stages.srcBlend, 5) << "the premultiplied form is not applied to the outline";
    // Parameter 128 at full opacity gives 0x80FFFFFF. The factor's alpha fades the outline, not
    // the colour alpha, which is forced to 1.
    EXPECT_EQ(stages.textureFactor, 128u << 24 | 0xFFFFFFu);
    EXPECT_EQ(stages.stageCount, 1);
}

// Parameter 255 gives a full factor, so the chain is diffuse and closing, two stages. With 100 a
// factor stage comes in between and makes three.
TEST_F(ModelDrawStateD3D9, OutlineStagesAddTheFactorStageOnlyWithAFactor) {
    struct Case {
        int blendMode, blendParam;
        int stageCount;
        StageExpect factor;
    };
    // Mode 11 mixes the colour towards the factor by the factor's alpha. Mode 1 passes the colour
    // through and multiplies the alpha by the factor.
    const Case cases[] = {
        {1, 255, 2, kClosing},
        {11, 100, 3, {0, CUR, TFA, BFA, CUR, DIF, SEL1}},
        {1, 100, 3, {0, CUR, DIF, SEL1, CUR, TFA, MOD}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.blendMode * 1000 + c.blendParam);
        MeshRecords r;
        r.material.blendMode = c.blendMode;
        r.material.blendParam = c.blendParam;
        TEXTURE_STAGE_BLEND_D3D9 stages = {};
        // The material call comes first because it writes the blend and the factor into the same
        // description that the stage call then extends.
        SetUpModelOutlineMaterial_D3D9(&stages, &r.mesh, 1.0f);
        SetUpModelOutlineStages_D3D9(nullptr, &stages, &r.mesh, 0);
        EXPECT_EQ(stages.stageCount, c.stageCount);
        EXPECT_GT(stages.stages[0].textureHandle, 0) << "the white graph, made on first use";
        EXPECT_EQ(stages.stages[0].textureHandle, GetNoTextureGraph(1));
        ExpectStage(stages, 0, kDiffuse);
        ExpectStage(stages, 1, c.factor);
        // In the two-stage case this is stage 1 again, already compared above. In the others it is
        // the stage behind the factor.
        ExpectStage(stages, c.stageCount - 1, kClosing);
    }
    MeshRecords r;
    TEXTURE_STAGE_BLEND_D3D9 stages = {};
    // The last argument of 1 selects the shader path. It yields three stages although this
    // description is empty and has no factor.
    SetUpModelOutlineStages_D3D9(nullptr, &stages, &r.mesh, 1);
    EXPECT_EQ(stages.stageCount, 3);
    EXPECT_EQ(stages.stages[0].textureHandle, GetNoTextureGraph(1));
}

// Checks the whole texture cascade of each fixed-function material. Stage 0 is texture times
// diffuse and the last stage closes, so a chain of n entries gives n + 2 stages.
TEST_F(ModelDrawStateD3D9, FixedStageChainsOfEachMaterialKind) {
    struct Case {
        const char *what;
        void (*change)(TexturedRecords &);
        int tempRegister;
        int stageCount;
        std::vector<StageExpect> chain;  // from stage 1 on, before the closing stage
    };
    // Toon 2 with a factor shows the full order: diffuse, sphere, toon ramp, specular, factor,
    // closing, which is 4 + 2 = 6 stages. The specular stage has no texture and so leaves the
    // coordinate index at -1.
    const Case cases[] = {
        {"plain: diffuse and closing", [](TexturedRecords &) {}, 0, 2, {}},
        {"second layer multiplied", [](TexturedRecords &m) {
             m.material.diffuseLayerCount = 2;
             m.material.diffuseLayers[1] = {{0, 0}, 1, 2};
         }, 0, 3, {{1, TEX, CUR, MOD, CUR, CUR, SEL1}}},
        {"second layer of an unknown blend type blends by alpha", [](TexturedRecords &m) {
             m.material.diffuseLayerCount = 2;
             m.material.diffuseLayers[1] = {{0, 0}, 1, 9};
         }, 0, 3, {{1, TEX, CUR, BTA, CUR, CUR, SEL1}}},
        {"toon 1 without the temporary register, specular added", [](TexturedRecords &m) {
             m.materialBase.type = 1;
             m.material.toonSpecularBlendType = 1;
             m.material.toonSpecularGradation = 1;
         }, 0, 4, {{1, TEX, CUR, BTA, CUR, CUR, SEL1}, {2, TEX, CUR, ADD, CUR, CUR, SEL1}}},
        {"toon 1 through the temporary register", [](TexturedRecords &m) {
             m.materialBase.type = 1;
             m.material.toonDiffuseBlendType = 2;
         }, 1, 5,
         {{1, TEX, CUR, MOD, CUR, CUR, SEL1}, {2, TEX, SPE, MOD, CUR, CUR, SEL1}, {0, CUR, TMP, BCA, TMP, CUR, SEL1}}},
        {"toon 2 with an added sphere and a factor", [](TexturedRecords &m) {
             m.materialBase.type = 2;
             m.material.sphereMap = 1;
             m.material.sphereMapBlendType = 1;
             m.material.blendParam = 100;
         }, 0, 6,
         {{2, TEX, CUR, ADD, CUR, CUR, SEL1}, {1, TEX, CUR, BTA, CUR, CUR, SEL1}, {-1, SPE, CUR, ADD, CUR, CUR, SEL1},
          {0, CUR, DIF, SEL1, CUR, TFA, MOD}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TexturedRecords m;
        c.change(m);
        // This device ability is global and decides which toon chain is built, so it has to be set
        // for each case before the calls.
        g_D3D9DeviceInfo.tempRegisterUsable = c.tempRegister;
        TEXTURE_STAGE_BLEND_D3D9 stages = {};
        int vs = 0, ps = 0, vsAlt = 0, psAlt = 0, specular = 0;
        // The set-up runs first because the stage call needs its results: the texture factor in
        // stages and the specular flag.
        ASSERT_TRUE(SetUpModelMaterial_D3D9(&vs, &ps, &vsAlt, &psAlt, &stages, &m.mesh, &specular));
        // Written after the set-up and before the stage call, so a remaining -1 can be put down to
        // the stage call.
        for (auto &s : stages.stages) s.texCoordIndex = -1;
        SetUpModelMaterialStages_D3D9(&m.modelBase, &stages, &m.mesh, 0, specular);
        EXPECT_EQ(stages.stageCount, c.stageCount);
        ExpectStage(stages, 0, kDiffuse);
        for (size_t i = 0; i < c.chain.size(); ++i) ExpectStage(stages, int(i) + 1, c.chain[i]);
        ExpectStage(stages, c.stageCount - 1, kClosing);
    }
}

// Tries all four pairs of temporary register and blend type. Only an added specular without the
// register uses the default graph; the other three keep the material's own gradation, graph 77.
TEST_F(ModelDrawStateD3D9, ToonSpecularWithoutTheTemporaryRegisterTakesTheDefaultGraph) {
    TexturedRecords m;
    m.materialBase.type = 1;
    m.material.toonSpecularGradation = 1;
    m.textureBase.graph = 77;
    TEXTURE_STAGE_BLEND_D3D9 stages = {};
    for (int temp = 0; temp < 2; ++temp) {
        for (int blend = 0; blend < 2; ++blend) {
            g_D3D9DeviceInfo.tempRegisterUsable = temp;
            m.material.toonSpecularBlendType = blend;
            SetUpModelMaterialStages_D3D9(&m.modelBase, &stages, &m.mesh, 0, 1);
            const int32_t expected = !temp && blend == 1 ? GetDefaultToonGraph(-1) : 77;
            // If no default graph could be made, the stage must hold 0 and not a negative handle.
            EXPECT_EQ(stages.stages[2].textureHandle, expected > 0 ? expected : 0) << temp << blend;
        }
    }
}

// Runs the shader path of the stage set-up, repeats it with a user shader's texture, then takes
// the fixed-function path on the same material to see where the texture scale goes.
TEST_F(ModelDrawStateD3D9, ShaderStagesPlaceEveryTextureAndTheCoordinateRows) {
    TexturedRecords m;
    // Only texture 0 is scaled. Uneven factors, 2 across and 1 down, show up a swap of the two
    // coordinate rows.
    m.textures[0].scaleU = 2.0f;
    m.textureBase.graph = 77;
    m.material.diffuseLayerCount = 2;
    m.material.diffuseLayers[1].texture = 1;
    m.material.specularMapLayerCount = 1;
    m.material.specularMapLayers[0].texture = 5;  // outside the table: white
    m.materialBase.type = 1;
    m.material.outlineWidth = 0.5f;
    m.material.outlineColor[1] = 1.0f;
    // Shadow map slot 1 lands in stage 9. The slot is global, so it is cleared right after the
    // call, when its handle is already in the description.
    g_ShadowMapSlots[1] = 33;
    TEXTURE_STAGE_BLEND_D3D9 stages = {};
    SetUpModelMaterialStages_D3D9(&m.modelBase, &stages, &m.mesh, 1, 0);
    g_ShadowMapSlots[1] = 0;
    EXPECT_EQ(stages.stageCount, 11);
    // Two vertex constants from register 88 on hold the coordinate rows: the first multiplies u by
    // 2 and the second keeps v.
    const float rows[8] = {2, 0, 0, 0, 0, 1, 0, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(ConstantFloat(D3D9_CONST_VS_FLOAT, 88 + i / 4, i % 4), rows[i]) << "a scaled texture without transform";
    EXPECT_EQ(stages.stages[0].textureHandle, 77);
    // The first index picks the W axis and the second the stage. 3 is the Direct3D 9 value for
    // clamping.
    EXPECT_EQ(g_D3D9DeviceState.address[2][0], 3u) << "W clamped";
    EXPECT_EQ(g_D3D9DeviceState.minFilter[0], 3u) << "anisotropic";
    EXPECT_EQ(stages.stages[2].textureHandle, GetNoTextureGraph(1));
    const int32_t ramp = GetDefaultToonGraph(-1);
    EXPECT_EQ(stages.stages[3].textureHandle, ramp > 0 ? ramp : 0);
    EXPECT_EQ(stages.stages[3].texCoordIndex, 3);
    EXPECT_EQ(stages.stages[7].textureHandle, 77);
    EXPECT_EQ(stages.stages[9].textureHandle, 33);
    EXPECT_EQ(ConstantFloat(D3D9_CONST_PS_FLOAT, 6, 1), 1.0f);
    // The pixel shader gets 1 / 0.5 = 2 and not the width itself.
    EXPECT_EQ(ConstantFloat(D3D9_CONST_PS_FLOAT, 7, 0), 2.0f) << "the reciprocal outline width";

    // The user shaders' textures go over the model's and lengthen the chain.
    g_ModelSystem.userShaderMode = 1;
    // User slot 13 goes to stage 13. The chain must reach that far, so the count grows from 11 to
    // 13 + 1 = 14.
    g_ShaderDrawState.textureSlots[13] = 44;
    SetUpModelMaterialStages_D3D9(&m.modelBase, &stages, &m.mesh, 1, 0);
    g_ModelSystem.userShaderMode = 0;
    g_ShaderDrawState.textureSlots[13] = 0;
    EXPECT_EQ(stages.stageCount, 14);
    EXPECT_EQ(stages.stages[13].textureHandle, 44);

    // In fixed-function mode the scale becomes the texture transform of stages 0 to 3.
    SetUpModelMaterialStages_D3D9(&m.modelBase, &stages, &m.mesh, 0, 0);
    for (int stage = 0; stage < 4; ++stage) {
        EXPECT_EQ(g_D3D9DeviceState.texTransformUse[stage], 1) << stage;
        EXPECT_EQ(g_D3D9DeviceState.texTransform[stage].m[0][0], 2.0f) << stage;
        EXPECT_EQ(g_D3D9DeviceState.texTransform[stage].m[1][1], 1.0f) << stage;
    }
}
