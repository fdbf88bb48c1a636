// The Direct3D 9 side of the model mesh draw: the material set-up with its blend modes and shader
// digits, and the software toon lighting's inputs read from the back end's constant and light caches.
#include "MdModelRender.h"

#include "MdModelInternal.h"
#include "MdModelSteps.h"

#include "MdGfx.h"
#include "MdGfxD3D9Blend.h"
#include "MdGfxD3D9ConstSets.h"
#include "MdGfxD3D9State.h"
#include "MdGfxD3D9Texture.h"
#include "MdGfxMath.h"
#include "MdGfxState.h"
#include "MdGraph.h"

#include <cmath>
#include <cstring>

namespace {

float Register(const uint8_t *values, int reg, int component) {
    float f;
    std::memcpy(&f, values + size_t(reg) * 16 + size_t(component) * 4, 4);
    return f;
}

} // namespace

// ---- Toon lighting inputs --------------------------------------------------------------------------

void ReadToonLightingInput_D3D9(TOON_LIGHTING_INPUT *out) {
    *out = TOON_LIGHTING_INPUT{};
    // The library's own constants (set 0) as the model vertex shader reads them.
    const uint8_t *vs = g_D3D9ConstSets.sets[D3D9_CONST_VS_FLOAT][0].values;
    for (int c = 0; c < 3; ++c) out->ambient[c] = Register(vs, 1, c);
    for (int c = 0; c < 4; ++c) {
        out->materialDiffuse[c] = Register(vs, 11, c);
        out->materialSpecular[c] = Register(vs, 12, c);
    }
    out->power = Register(vs, 13, 0);
    // The vertex shader holds the blocks of the first four device lights, enabled from slot 0 on.
    int count = 0;
    while (count < 4 && g_D3D9DeviceState.lightEnable[count]) ++count;
    out->lightCount = count;
    for (int i = 0; i < count; ++i) {
        const MD_D3DLIGHT9 &record = g_D3D9DeviceState.lights[i];
        TOON_LIGHT_INPUT &l = out->lights[i];
        l.type = int32_t(record.Type);
        l.position[0] = record.Position.x;
        l.position[1] = record.Position.y;
        l.position[2] = record.Position.z;
        l.direction[0] = record.Direction.x;
        l.direction[1] = record.Direction.y;
        l.direction[2] = record.Direction.z;
        l.theta = record.Theta;
        l.phi = record.Phi;
        // The block holds the light's own diffuse and specular colours (the model shaders multiply
        // them by the material's) and the light ambient already times the material ambient; the
        // lighting takes all three as products with the material.
        const int block = 16 + 7 * i;
        for (int c = 0; c < 4; ++c) {
            l.diffuse[c] = Register(vs, block, c) * out->materialDiffuse[c];
            l.specular[c] = Register(vs, block + 1, c) * out->materialSpecular[c];
            l.ambient[c] = Register(vs, block + 2, c);
        }
        l.attenuation[0] = Register(vs, block + 3, 2);
        l.attenuation[1] = Register(vs, block + 3, 3);
        l.attenuation[2] = Register(vs, block + 4, 0);
    }
    out->view = g_GraphicsState.camera.viewF;
}

void ComputeToonVertexLighting_D3D9(MODEL_TRIANGLE_LIST *list, int scaled, const MAT4F *world) {
    TOON_LIGHTING_INPUT in;
    ReadToonLightingInput_D3D9(&in);
    ComputeToonVertexLighting(list, scaled, world, &in);
}

// ---- Material --------------------------------------------------------------------------------------

namespace {

enum : int32_t { kZero = 1, kOne = 2, kSrcColor = 3, kSrcAlpha = 5, kInvSrcAlpha = 6, kOpAdd = 1, kOpRevSubtract = 3 };

void Blend(TEXTURE_STAGE_BLEND_D3D9 *stages, int32_t src, int32_t dest, int32_t op) {
    stages->alphaBlendEnable = 1;
    stages->srcBlend = src;
    stages->destBlend = dest;
    stages->blendOp = op;
}

// The texture factor of a mesh: the blend parameter (the mesh's override unless -1) times the
// inherited opacity as the alpha byte, truncated and kept to a byte, over white. 0xFFFFFFFF (a
// parameter of 255 at full opacity) means no factor.
uint32_t ModelTextureFactor(const MODEL_MESH *mesh) {
    const int param = mesh->blendParamOverride != -1 ? mesh->blendParamOverride : mesh->material->blendParam;
    const float factor = float(param) * mesh->inheritedOpacity;
    const uint32_t alpha = !(factor > 0.0f) ? 0u : factor >= 255.0f ? 255u : uint32_t(int(factor));
    return alpha << 24 | 0xFFFFFFu;
}

// The blend mode a mesh draws with: none while a shadow map is drawn, else the mesh's override
// unless -1, else the material's.
int ModelBlendMode(const MODEL_MESH *mesh) {
    if (IsDrawingShadowMap()) return 0;
    return mesh->blendModeOverride != -1 ? mesh->blendModeOverride : mesh->material->blendMode;
}

} // namespace

void SetModelBlend_D3D9(TEXTURE_STAGE_BLEND_D3D9 *stages, int mode, int premultiplied) {
    const int32_t source = premultiplied ? kOne : kSrcAlpha;
    switch (mode) {
    case 0: {
        const TEXTURE_STAGE_BLEND_D3D9 &now = g_D3D9BlendCache.blend;
        stages->alphaBlendEnable = 0;
        stages->srcBlend = now.srcBlend;
        stages->destBlend = now.destBlend;
        stages->blendOp = now.blendOp;
        break;
    }
    case 2: Blend(stages, source, kOne, kOpAdd); break;
    case 3: Blend(stages, source, kOne, kOpRevSubtract); break;
    case 4:
    case 11: Blend(stages, kZero, kSrcColor, kOpAdd); break;
    case 10: Blend(stages, kSrcAlpha, kInvSrcAlpha, kOpAdd); break;
    case 14: Blend(stages, kOne, kZero, kOpAdd); break;
    default: Blend(stages, source, kInvSrcAlpha, kOpAdd); break;  // 1, and the modes without a model form
    }
}

void AddModelMaterialShaderDigits_D3D9(const MODEL_MESH *mesh, int specular, int *vs, int *ps, int *vsAlt, int *psAlt) {
    const MODEL_MATERIAL *material = mesh->material;
    const MODEL_MATERIAL_BASE *base = material->base;
    const int type = base->type;
    if (type >= 3 && type <= 8) {
        *psAlt -= (*psAlt / 2 % 84) * 2;
        *ps -= (*ps / 2 % 10) * 2;
        *vs -= (*vs / 3840 % 3) * 3840;
        *vs -= (*vs / 2 % 20) * 2;
        *vs -= (*vs / 40 % 4) * 40;
        *vs -= (*vs / 160 % 2) * 160;
        *vs -= *vs % 2;
        *ps += type * 230400;
    } else if (type == 1) {
        *ps += 1920;
        *psAlt += 161280;
        if (material->toonDiffuseBlendType == 2) *ps += 160, *psAlt += 1344;
        if (material->toonSpecularBlendType == 1 && specular) *ps += 80, *psAlt += 672;
    } else if (type == 2) {
        *ps += 2880;
        *psAlt += 169344;
        if (material->sphereMap >= 0) {
            if (material->sphereMapBlendType == 2) *ps += 320, *psAlt += 2688;
            else if (material->sphereMapBlendType == 1) *ps += 640, *psAlt += 5376;
        }
    }
    if (material->diffuseLayerCount >= 2) {
        const int layer = material->diffuseLayers[1].blendType + 1;
        *ps += layer * 3840;
        *psAlt += layer * 16128;
    }
    if (base->normalMap) *vs += 160, *ps += 20, *vsAlt += 4, *psAlt += 168;
    if (specular) *vs += 1, *ps += 1, *psAlt += 1;
    if (material->specularMapLayerCount != 0) *ps += 40, *psAlt += 336;
}

bool SetUpModelMaterial_D3D9(int *vs, int *ps, int *vsAlt, int *psAlt, TEXTURE_STAGE_BLEND_D3D9 *stages,
                             MODEL_MESH *mesh, int *specularOut) {
    const MODEL_MATERIAL *material = mesh->material;
    const int type = material->base->type;
    float colors[4][4];
    std::memcpy(colors[0], material->diffuse, 16);
    std::memcpy(colors[1], material->ambient, 16);
    std::memcpy(colors[2], material->specular, 16);
    std::memcpy(colors[3], material->emissive, 16);
    if (mesh->inheritedColorScaleOn)
        for (int k = 0; k < 4; ++k)
            for (int c = 0; c < 4; ++c) colors[k][c] *= mesh->inheritedColorScale[k][c];
    if (!(colors[0][3] > 1e-7f)) return false;
    MD_D3DMATERIAL9 m;
    std::memcpy(&m.Diffuse, colors[0], 16);
    std::memcpy(&m.Ambient, colors[1], 16);
    std::memcpy(&m.Specular, colors[2], 16);
    std::memcpy(&m.Emissive, colors[3], 16);
    m.Power = material->power;
    GRAPHICS_STATE &G = g_GraphicsState;
    std::memcpy(G.draw.materialExtra, material->extra, sizeof material->extra);
    G.draw.materialChanged = 1;
    SetMaterial_D3D9(&m, material->extra);
    const int shadow = IsDrawingShadowMap();
    SetCullMode_D3D9(shadow ? 0 : mesh->base->cullMode);
    ApplyDrawAddColor(material->addColor[0], material->addColor[1], material->addColor[2]);

    stages->alphaTestEnable = material->alphaTestEnable;
    stages->alphaFunc = material->alphaTestFunc;
    stages->alphaRef = material->alphaTestRef;
    stages->separateAlphaEnable = 0;
    stages->srcBlendAlpha = stages->destBlendAlpha = stages->blendOpAlpha = -1;
    stages->textureFactor = ModelTextureFactor(mesh);
    SetModelBlend_D3D9(stages, ModelBlendMode(mesh), mesh->frame->model->premultipliedAlpha);
    stages->stageCount = material->diffuseLayerCount;

    const bool programmable = G.caps.programmableShaders != 0;
    const bool toon = type == 1 || type == 2;
    int specular = mesh->base->useVertexSpecular || colors[2][0] > 1e-5f || colors[2][1] > 1e-5f ||
                   colors[2][2] > 1e-5f;
    if (!programmable && toon) specular = 0;
    *specularOut = specular;
    SetSpecularEnable_D3D9(specular);
    // The software toon lighting writes both vertex colours.
    SetDiffuseSource_D3D9(!programmable && toon ? 1 : mesh->base->useVertexDiffuse ? 1 : 0);
    SetSpecularSource_D3D9(!programmable && toon ? 1 : mesh->base->useVertexSpecular ? 1 : 0);
    if (type >= 1 && type <= 8) SetLightingEnable_D3D9(0);
    else EnableLighting(g_ShaderDrawState.lightingOff ? 0 : 1);
    AddModelMaterialShaderDigits_D3D9(mesh, specular, vs, ps, vsAlt, psAlt);
    return true;
}

// ---- Texture stages --------------------------------------------------------------------------------

namespace {

// The vertex-shader float register (constant set 2) the outline shader reads its width from.
enum { kModelOutlineWidthRegister = 42 };
// The vertex registers of the texture-coordinate rows and the pixel registers of the toon outline
// colour and reciprocal width (constant set 2).
enum { kModelTexCoordRegister = 88, kModelOutlineColorRegister = 6 };

enum : int16_t {
    kArgDiffuse = 0, kArgCurrent = 1, kArgTexture = 2, kArgFactor = 3, kArgSpecular = 4, kArgTemp = 5,
    kOpDisable = 1, kOpSelectArg1 = 2, kOpModulate = 4, kOpModulate2X = 5, kOpAddColor = 7,
    kOpBlendTextureAlpha = 13, kOpBlendFactorAlpha = 14, kOpBlendCurrentAlpha = 16,
};

// A stage's texture handle (0 none), coordinate index and result to the current register, with its
// colour and alpha operations.
void SetStage(TEXTURE_STAGE_BLEND_D3D9 *stages, int stage, int32_t handle, int32_t texCoord, int16_t colorArg1,
              int16_t colorArg2, int16_t colorOp, int16_t alphaArg1, int16_t alphaArg2, int16_t alphaOp) {
    TEXTURE_STAGE_RECORD_D3D9 &r = stages->stages[stage];
    r.texture = nullptr;
    r.textureHandle = handle;
    r.texCoordIndex = texCoord;
    r.resultTemp = 0;
    r.colorArg1 = colorArg1;
    r.colorArg2 = colorArg2;
    r.colorOp = colorOp;
    r.alphaArg1 = alphaArg1;
    r.alphaArg2 = alphaArg2;
    r.alphaOp = alphaOp;
}

// No-texture graph 1, made on first use.
int32_t NoTextureGraph() {
    if (MakeNoTextureGraphsIfMissing()) BeginSceneIfNeeded_D3D9();
    return GetNoTextureGraph(1) > 0 ? GetNoTextureGraph(1) : 0;
}

// The fixed-function stages that end every model chain from stage e on: the texture factor's
// stage when there is a factor (blend mode 11 fades the colour towards the factor by its alpha,
// other modes multiply the alpha by it), then the closing stage. The description's stage count
// becomes the closing stage + 1.
void CloseFixedStages(TEXTURE_STAGE_BLEND_D3D9 *stages, int e, int blendMode) {
    stages->stages[e].resultTemp = 0;
    if (stages->textureFactor != 0xFFFFFFFFu) {
        if (blendMode == 11)
            SetStage(stages, e, 0, 0, kArgCurrent, kArgFactor, kOpBlendFactorAlpha, kArgCurrent, kArgDiffuse,
                     kOpSelectArg1);
        else
            SetStage(stages, e, 0, 0, kArgCurrent, kArgDiffuse, kOpSelectArg1, kArgCurrent, kArgFactor, kOpModulate);
        ++e;
    }
    SetStage(stages, e, 0, 0, kArgTexture, kArgDiffuse, kOpDisable, kArgTexture, kArgDiffuse, kOpDisable);
    stages->stageCount = e + 1;
}

// Sends a fixed-function stage chain with its operations and coordinate indices. The back end
// takes a description on its shader path (textures only) whenever it may and the device runs
// shaders, so the chain goes with shaders not allowed.
void ApplyFixedStages(const TEXTURE_STAGE_BLEND_D3D9 *stages) { SetTextureStageBlend_D3D9(stages, 0, 1, 0); }

} // namespace

void SetUpModelOutlineMaterial_D3D9(TEXTURE_STAGE_BLEND_D3D9 *stages, MODEL_MESH *mesh, float width) {
    const MODEL_MATERIAL *material = mesh->material;
    MD_D3DMATERIAL9 m = {};
    m.Diffuse.r = material->outlineColor[0];
    m.Diffuse.g = material->outlineColor[1];
    m.Diffuse.b = material->outlineColor[2];
    m.Diffuse.a = 1.0f;
    GRAPHICS_STATE &G = g_GraphicsState;
    G.draw.materialChanged = 1;
    SetMaterial_D3D9(&m, G.draw.materialExtra);
    const float widths[4] = {width, width, width, width};
    SetShaderConstants_D3D9(&g_D3D9ConstSets, D3D9_CONST_VS_FLOAT, 2, kModelOutlineWidthRegister, widths, 1, 1);
    SetCullMode_D3D9(2);  // clockwise faces culled: the inflated back faces show
    ApplyDrawAddColor(material->addColor[0], material->addColor[1], material->addColor[2]);
    stages->alphaTestEnable = material->alphaTestEnable;
    stages->alphaFunc = material->alphaTestFunc;
    stages->alphaRef = material->alphaTestRef;
    stages->textureFactor = ModelTextureFactor(mesh);
    // The outline colour is not premultiplied, whatever the model's textures are.
    SetModelBlend_D3D9(stages, ModelBlendMode(mesh), 0);
    stages->stageCount = 1;
    SetSpecularEnable_D3D9(0);
    SetLightingEnable_D3D9(0);
}

void SetUpModelOutlineStages_D3D9(MODEL_BASE_HANDLE_DATA *, TEXTURE_STAGE_BLEND_D3D9 *stages, MODEL_MESH *mesh,
                                  int shaderMode) {
    const int32_t white = NoTextureGraph();
    if (shaderMode) {
        stages->stageCount = 3;
        stages->stages[0].texture = nullptr;
        stages->stages[0].textureHandle = white;
        stages->stages[0].texCoordIndex = 0;
        SetTextureStageBlend_D3D9(stages, 1, 1, 1);
        ResetTexCoordIndices_D3D9();
        return;
    }
    SetStage(stages, 0, white, 0, kArgTexture, kArgDiffuse, kOpModulate, kArgTexture, kArgDiffuse, kOpModulate);
    CloseFixedStages(stages, 1, ModelBlendMode(mesh));
    ApplyFixedStages(stages);
}

namespace {

enum : uint32_t { kD3D9AddressClamp = 3, kFilterMag = 16, kFilterMin = 17, kFilterMip = 18 };

// Minification, magnification and mip filters of a texture filter mode (point, linear, anisotropic);
// a mode outside 0..2 filters linearly.
void SetModelSamplerFilters(int sampler, int mode) {
    static const uint32_t kRows[3][3] = {{1, 1, 0}, {2, 2, 0}, {3, 2, 2}};
    const uint32_t *row = kRows[mode >= 0 && mode <= 2 ? mode : 1];
    SetSamplerFilter_D3D9(sampler, kFilterMin, row[0]);
    SetSamplerFilter_D3D9(sampler, kFilterMag, row[1]);
    SetSamplerFilter_D3D9(sampler, kFilterMip, row[2]);
}

const MODEL_TEXTURE *ModelTexture(const MODEL_MESH *mesh, int index) { return GetModelMeshTexture(mesh, index); }

// Puts a graph on a stage with the stage's coordinate index and a result to the current register.
void PutGraph(TEXTURE_STAGE_BLEND_D3D9 *stages, int stage, int32_t graph, int32_t texCoord) {
    TEXTURE_STAGE_RECORD_D3D9 &r = stages->stages[stage];
    r.texture = nullptr;
    r.textureHandle = graph > 0 ? graph : 0;
    r.texCoordIndex = texCoord;
    r.resultTemp = 0;
}

// Binds a model texture on a stage: its graph, its U and V modes (W clamped) and its filters. A
// texture index outside the table binds the white no-texture graph.
void BindModelTexture(TEXTURE_STAGE_BLEND_D3D9 *stages, int stage, const MODEL_MESH *mesh, int index,
                      int32_t texCoord) {
    const MODEL_TEXTURE *t = ModelTexture(mesh, index);
    if (!t) {
        PutGraph(stages, stage, NoTextureGraph(), texCoord);
        return;
    }
    PutGraph(stages, stage, GetModelTextureGraph(t), texCoord);
    SetTextureAddressUVW_D3D9(uint32_t(t->addressU), uint32_t(t->addressV), kD3D9AddressClamp, stage);
    SetModelSamplerFilters(stage, t->filterMode);
}

// A default toon graph (-1 the four-step ramp, -2 the gradation) with the scene reopened after its
// making.
int32_t DefaultToonGraph(int index) {
    const int graph = GetDefaultToonGraph(index);
    BeginSceneIfNeeded_D3D9();
    return graph;
}

// The sphere map's graph, with the scene reopened when the no-texture graphs had to be made.
int32_t SphereGraph(const MODEL_MATERIAL *material, const MODEL_TEXTURE *t) {
    const int graph = GetModelSphereGraph(material, t);
    BeginSceneIfNeeded_D3D9();
    return graph;
}

// The sphere map on a stage with its own addressing and filters (the shader path) or clamped on all
// three axes (the fixed path).
void BindSphereMap(TEXTURE_STAGE_BLEND_D3D9 *stages, int stage, const MODEL_MESH *mesh, int32_t texCoord,
                   bool clampAll) {
    const MODEL_TEXTURE *t = ModelTexture(mesh, mesh->material->sphereMap);
    if (!t) {
        PutGraph(stages, stage, NoTextureGraph(), texCoord);
        return;
    }
    PutGraph(stages, stage, SphereGraph(mesh->material, t), texCoord);
    SetTextureAddressUVW_D3D9(clampAll ? kD3D9AddressClamp : uint32_t(t->addressU),
                              clampAll ? kD3D9AddressClamp : uint32_t(t->addressV), kD3D9AddressClamp, stage);
    SetModelSamplerFilters(stage, t->filterMode);
}

// A gradation texture clamped on all three axes with its filters.
void BindGradation(TEXTURE_STAGE_BLEND_D3D9 *stages, int stage, const MODEL_MESH *mesh, int index, int32_t texCoord) {
    const MODEL_TEXTURE *t = ModelTexture(mesh, index);
    if (!t) {
        PutGraph(stages, stage, NoTextureGraph(), texCoord);
        return;
    }
    PutGraph(stages, stage, GetModelTextureGraph(t), texCoord);
    SetTextureAddressUVW_D3D9(kD3D9AddressClamp, kD3D9AddressClamp, kD3D9AddressClamp, stage);
    SetModelSamplerFilters(stage, t->filterMode);
}

// Stage 0's texture: the first diffuse layer, or white without one.
void PutDiffuseTexture(TEXTURE_STAGE_BLEND_D3D9 *stages, const MODEL_MESH *mesh) {
    const MODEL_MATERIAL *material = mesh->material;
    if (material->diffuseLayerCount >= 1) BindModelTexture(stages, 0, mesh, material->diffuseLayers[0].texture, 0);
    else PutGraph(stages, 0, NoTextureGraph(), 0);
}

void SetUpShaderStages(TEXTURE_STAGE_BLEND_D3D9 *stages, MODEL_MESH *mesh, float su, float sv, bool scaled) {
    const MODEL_MATERIAL *material = mesh->material;
    const int type = material->base->type;
    const MODEL_FRAME *frame = mesh->frame;
    float rows[2][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}};
    if (frame->texCoordTransformOn) {
        const MAT4F &m = frame->texCoordTransform;
        for (int c = 0; c < 2; ++c)
            for (int r = 0; r < 4; ++r) rows[c][r] = m.m[r][c];
    }
    // A disabled transform is the identity, scaled or not.
    if (frame->texCoordTransformOn || scaled) {
        rows[0][0] *= su;
        rows[1][1] *= sv;
    }
    SetShaderConstants_D3D9(&g_D3D9ConstSets, D3D9_CONST_VS_FLOAT, 2, kModelTexCoordRegister, rows, 2, 1);

    for (int s = 0; s < 12; ++s) {
        stages->stages[s].texture = nullptr;
        stages->stages[s].textureHandle = 0;
    }
    PutDiffuseTexture(stages, mesh);
    stages->stageCount = 1;
    PutGraph(stages, 1, 0, 1);
    if (material->base->normalMap) {
        BindModelTexture(stages, 1, mesh, material->base->normalMapTexture, 1);
        stages->stageCount = 2;
    }
    PutGraph(stages, 2, 0, 2);
    const bool toon = type == 1 || type == 2;
    if (material->specularMapLayerCount != 0) {
        BindModelTexture(stages, 2, mesh, material->specularMapLayers[0].texture, 2);
        stages->stageCount = 3;
    } else if (toon) {
        PutGraph(stages, 2, NoTextureGraph(), 2);
    }
    if (toon) {
        stages->stageCount = 5;
        if (material->toonDiffuseGradation >= 0) BindGradation(stages, 3, mesh, material->toonDiffuseGradation, 3);
        else PutGraph(stages, 3, type == 1 ? DefaultToonGraph(material->toonDiffuseGradation) : NoTextureGraph(), 3);
        if (material->toonSpecularGradation >= 0) BindGradation(stages, 4, mesh, material->toonSpecularGradation, 4);
        else PutGraph(stages, 4, DefaultToonGraph(material->toonSpecularGradation), 4);
        if (material->sphereMap >= 0) {
            stages->stageCount = 6;
            BindSphereMap(stages, 5, mesh, 5, false);
        }
        SetModelSamplerFilters(6, 1);
        SetTextureAddressUVW_D3D9(kD3D9AddressClamp, kD3D9AddressClamp, kD3D9AddressClamp, 6);
        const float width = material->outlineWidth;
        const float reciprocal = width != 0.0f ? 1.0f / width : 0.0f;
        const float outline[2][4] = {
            {material->outlineColor[0], material->outlineColor[1], material->outlineColor[2], material->outlineColor[3]},
            {reciprocal, reciprocal, reciprocal, reciprocal},
        };
        SetShaderConstants_D3D9(&g_D3D9ConstSets, D3D9_CONST_PS_FLOAT, 2, kModelOutlineColorRegister, outline, 2, 1);
    }
    PutGraph(stages, 7, 0, 0);
    if (material->diffuseLayerCount >= 2) {
        BindModelTexture(stages, 7, mesh, material->diffuseLayers[1].texture, 0);
        stages->stageCount = 8;
    }
    for (int i = 0; i < 3; ++i) {
        PutGraph(stages, 8 + i, g_ShadowMapSlots[i], 0);
        SetTextureAddressUVW_D3D9(kD3D9AddressClamp, kD3D9AddressClamp, kD3D9AddressClamp, 8 + i);
        SetModelSamplerFilters(8 + i, 1);
    }
    stages->stageCount = 11;
    if (g_ModelSystem.userShaderMode) {
        const DRAW_SETTINGS &draw = g_GraphicsState.draw;
        int highest = -1;
        for (int i = 0; i < 16; ++i) {
            const int32_t handle = g_ShaderDrawState.textureSlots[i];
            if (handle > 0) {
                PutGraph(stages, i, handle, stages->stages[i].texCoordIndex);
                SetTextureAddressUVW_D3D9(uint32_t(draw.addressU[i]), uint32_t(draw.addressV[i]),
                                          uint32_t(draw.addressW[i]), i);
                SetModelSamplerFilters(i, draw.drawMode);
                highest = i;
            } else if (i >= stages->stageCount) {
                PutGraph(stages, i, 0, 0);
            }
        }
        if (highest > 0 && highest + 1 > stages->stageCount) stages->stageCount = highest + 1;
    }
    SetTextureStageBlend_D3D9(stages, 1, 1, 1);
    // The toon shader turns colours to their full brightness through a volume texture on stage 6.
    if (type == 1 && stages->stages[6].textureHandle == 0)
        if (IDirect3DBaseTexture9 *volume = BrightnessVolume_D3D9()) SetStageTexture_D3D9(6, volume);
    ResetTexCoordIndices_D3D9();
}

void SetUpFixedStages(TEXTURE_STAGE_BLEND_D3D9 *stages, MODEL_MESH *mesh, int blendMode, float su, float sv,
                      bool scaled) {
    const MODEL_MATERIAL *material = mesh->material;
    const int type = material->base->type;
    const MODEL_FRAME *frame = mesh->frame;
    MAT4F m;
    if (frame->texCoordTransformOn || !scaled) m = frame->texCoordTransform;
    else LoadIdentityMatrix(&m);
    if (scaled) {
        m.m[0][0] *= su;
        m.m[1][1] *= sv;
    }
    MD_D3DMATRIX transform;
    std::memcpy(transform.m, m.m, sizeof transform.m);
    SetTextureTransform_D3D9(scaled || frame->texCoordTransformOn ? 1 : 0, &transform, -1);

    const int count = stages->stageCount;
    PutDiffuseTexture(stages, mesh);
    stages->stageCount = count;
    SetStage(stages, 0, stages->stages[0].textureHandle, 0, kArgTexture, kArgDiffuse, kOpModulate, kArgTexture,
             kArgDiffuse, kOpModulate);
    int e = 1;
    int toonStage = -1;
    if (type == 2 && material->sphereMap >= 0 && material->sphereMapBlendType != 3) {
        BindSphereMap(stages, 1, mesh, 2, true);
        const int16_t op = material->sphereMapBlendType == 1 ? kOpAddColor : kOpModulate;
        SetStage(stages, 1, stages->stages[1].textureHandle, 2, kArgTexture, kArgCurrent, op, kArgCurrent,
                 kArgCurrent, kOpSelectArg1);
        toonStage = 2;
    } else if (type == 1 || type == 2) {
        toonStage = 1;
    } else if (material->diffuseLayerCount >= 2) {
        BindModelTexture(stages, 1, mesh, material->diffuseLayers[1].texture, 1);
        static const int16_t kLayerOps[4] = {kOpBlendTextureAlpha, kOpAddColor, kOpModulate, kOpModulate2X};
        const int layer = material->diffuseLayers[1].blendType;
        SetStage(stages, 1, stages->stages[1].textureHandle, 1, kArgTexture, kArgCurrent,
                 kLayerOps[layer >= 1 && layer <= 3 ? layer : 0], kArgCurrent, kArgCurrent, kOpSelectArg1);
        e = 2;
    }
    if (toonStage >= 0) {
        const int b = toonStage;
        if (material->toonDiffuseGradation >= 0) BindGradation(stages, b, mesh, material->toonDiffuseGradation, 1);
        else PutGraph(stages, b, DefaultToonGraph(material->toonDiffuseGradation), 1);
        // Gradation blend types other than 0 (by texture alpha) and 2 (multiply) blend by alpha too.
        const int16_t diffuseOp = material->toonDiffuseBlendType == 2 ? kOpModulate : kOpBlendTextureAlpha;
        SetStage(stages, b, stages->stages[b].textureHandle, 1, kArgTexture, kArgCurrent, diffuseOp, kArgCurrent,
                 kArgCurrent, kOpSelectArg1);
        e = b + 1;
        if (type == 2) {
            SetStage(stages, e, 0, -1, kArgSpecular, kArgCurrent, kOpAddColor,
                     kArgCurrent, kArgCurrent, kOpSelectArg1);
            ++e;
        } else {
            const int blend = material->toonSpecularBlendType;
            const bool temp = TempRegisterUsable_D3D9() != 0;
            const int index = material->toonSpecularGradation;
            // Without the temporary register an added gradation always comes from a default graph:
            // its own kind when the index names one, else the four-step ramp.
            if (index < 0) PutGraph(stages, e, DefaultToonGraph(index), 2);
            else if (!temp && blend == 1) PutGraph(stages, e, DefaultToonGraph(-1), 2);
            else BindGradation(stages, e, mesh, index, 2);
            const int32_t graph = stages->stages[e].textureHandle;
            // Specular blend types other than 0 (by texture alpha) and 1 (add) blend by alpha too.
            if (!temp) {
                SetStage(stages, e, graph, 2, kArgTexture, kArgCurrent, blend == 1 ? kOpAddColor : kOpBlendTextureAlpha,
                         kArgCurrent, kArgCurrent, kOpSelectArg1);
                ++e;
            } else {
                stages->stages[b].resultTemp = 1;
                SetStage(stages, e, graph, 2, kArgTexture, kArgSpecular, kOpModulate, kArgCurrent, kArgCurrent,
                         kOpSelectArg1);
                if (blend == 1)
                    SetStage(stages, e + 1, 0, 0, kArgTemp, kArgCurrent, kOpAddColor, kArgTemp, kArgCurrent,
                             kOpSelectArg1);
                else
                    SetStage(stages, e + 1, 0, 0, kArgCurrent, kArgTemp, kOpBlendCurrentAlpha, kArgTemp, kArgCurrent,
                             kOpSelectArg1);
                e += 2;
            }
        }
    }
    CloseFixedStages(stages, e, blendMode);
    ApplyFixedStages(stages);
}

} // namespace

void SetUpModelMaterialStages_D3D9(MODEL_BASE_HANDLE_DATA *, TEXTURE_STAGE_BLEND_D3D9 *stages, MODEL_MESH *mesh,
                                   int shaderMode, int specular) {
    const MODEL_MATERIAL *material = mesh->material;
    const int type = material->base->type;
    const int blendMode = ModelBlendMode(mesh);
    SetSpecularEnable_D3D9(!shaderMode && (type == 1 || type == 2) ? 0 : specular);
    float su = 1.0f, sv = 1.0f;
    bool scaled = false;
    if (material->diffuseLayerCount >= 1)
        if (const MODEL_TEXTURE *t = ModelTexture(mesh, material->diffuseLayers[0].texture)) {
            scaled = std::fabs(t->scaleU - 1.0f) > 1e-4f || std::fabs(t->scaleV - 1.0f) > 1e-4f;
            su = t->scaleU;
            sv = t->scaleV;
        }
    if (shaderMode) SetUpShaderStages(stages, mesh, su, sv, scaled);
    else SetUpFixedStages(stages, mesh, blendMode, su, sv, scaled);
}
