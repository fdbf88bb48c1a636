// The Direct3D 9 side of the model mesh draw: the material set-up with its blend modes and shader
// digits, and the software toon lighting's inputs read from the back end's constant and light caches.
#include "MdModelRender.h"

#include "MdModelSteps.h"

#include "MdGfx.h"
#include "MdGfxD3D9Blend.h"
#include "MdGfxD3D9ConstSets.h"
#include "MdGfxD3D9State.h"
#include "MdGfxState.h"
#include "MdGraph.h"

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
        const int block = 16 + 7 * i;
        for (int c = 0; c < 4; ++c) {
            l.diffuse[c] = Register(vs, block, c);
            l.specular[c] = Register(vs, block + 1, c);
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
    const int param = mesh->blendParamOverride != -1 ? mesh->blendParamOverride : material->blendParam;
    const float factor = float(param) * mesh->inheritedOpacity;
    // The factor's alpha byte, truncated and kept to a byte (a factor of 255 means none).
    const uint32_t alpha = !(factor > 0.0f) ? 0u : factor >= 255.0f ? 255u : uint32_t(int(factor));
    stages->textureFactor = alpha << 24 | 0xFFFFFFu;
    const int mode = shadow ? 0 : mesh->blendModeOverride != -1 ? mesh->blendModeOverride : material->blendMode;
    SetModelBlend_D3D9(stages, mode, mesh->frame->model->premultipliedAlpha);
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
