// The Direct3D 11 mesh draw: one mesh of one model from the model base's device buffers through the
// model shader pack, with the mesh's textures and samplers, the shader pair and input layout each
// list's draw state chooses, the world, bone or instance matrices in their constant blocks, and the
// toon outline pass over the same buffers. In the model user-shader mode the front end's user
// shaders and user texture slots take the place of the built-in ones.
#include "MdModelRender.h"

#include "MdModelInternal.h"
#include "MdModelSteps.h"
#include "MdModelVertexBuffer.h"

#include "MdGfx.h"
#include "MdGfxD3D11Shaders.h"
#include "MdGfxD3D11ShadowMap.h"
#include "MdGfxD3D11State.h"
#include "MdGfxD3D11Texture.h"
#include "MdGfxD3D11Wrap.h"
#include "MdGfxState.h"
#include "MdGraph.h"
#include "MdLog.h"

#include <cmath>
#include <cstring>

namespace {

enum : uint32_t {
    kAddressClamp = 3,
    kFilterPoint = 0,
    kFilterLinear = 21,      // minification, magnification and mip linear
    kFilterAnisotropic = 85,
    kViewSlots = 11,         // the slots a mesh binds: textures 0 to 7, shadow maps 8 to 10
};

constexpr int kUserSlots = 16;  // the user texture slots of the user-shader mode

// The sampler filter of a texture entry's filter mode; a mode outside 0..2 filters linearly.
uint32_t ModelFilter(int mode) { return mode == 0 ? kFilterPoint : mode == 2 ? kFilterAnisotropic : kFilterLinear; }

// The addressing and filter of a texture entry on a sampler (W clamped).
void SetEntrySampler(int slot, const MODEL_TEXTURE *t) {
    SetTextureAddressUVW_D3D11(uint32_t(t->addressU), uint32_t(t->addressV), kAddressClamp, slot);
    SetSamplerFilter_D3D11(ModelFilter(t->filterMode), slot);
}

void SetClampLinearSampler(int slot) {
    SetTextureAddressUVW_D3D11(kAddressClamp, kAddressClamp, kAddressClamp, slot);
    SetSamplerFilter_D3D11(kFilterLinear, slot);
}

// A texture entry on a slot with its sampler; an index outside the table gives `fallback` (the
// sampler stays as it was).
ID3D11ShaderResourceView *EntryView(const MODEL_MESH *mesh, int slot, int index, ID3D11ShaderResourceView *fallback) {
    const MODEL_TEXTURE *t = GetModelMeshTexture(mesh, index);
    if (!t) return fallback;
    SetEntrySampler(slot, t);
    return GetModelTextureView_D3D11(t);
}

// A toon gradation on its slot: the entry's filter, clamped on every axis (read at a light level from
// 0 to 1 or above, a wrapped gradation would blend its dark end into full light); without an entry
// (a negative index, or one outside the table) `fallback`, read clamped and linear.
ID3D11ShaderResourceView *GradationView(const MODEL_MESH *mesh, int slot, int index, ID3D11ShaderResourceView *fallback) {
    const MODEL_TEXTURE *t = index >= 0 ? GetModelMeshTexture(mesh, index) : nullptr;
    if (!t) {
        SetClampLinearSampler(slot);
        return fallback;
    }
    SetTextureAddressUVW_D3D11(kAddressClamp, kAddressClamp, kAddressClamp, slot);
    SetSamplerFilter_D3D11(ModelFilter(t->filterMode), slot);
    return GetModelTextureView_D3D11(t);
}

// The texture transform of the mesh: the frame's texture-coordinate transform (the identity while it
// is off) with diffuse layer 0's scales, sent when either is in force.
void SetUpTextureTransform(const MODEL_MESH *mesh) {
    const MODEL_MATERIAL *material = mesh->material;
    const MODEL_FRAME *frame = mesh->frame;
    const MODEL_TEXTURE *t =
        material->diffuseLayerCount >= 1 ? GetModelMeshTexture(mesh, material->diffuseLayers[0].texture) : nullptr;
    const bool scaled = t && (std::fabs(t->scaleU - 1.0f) > 1e-4f || std::fabs(t->scaleV - 1.0f) > 1e-4f);
    if (frame->texCoordTransformOn || scaled) {
        g_GraphicsState.draw.textureMatrixApplied = 0;
        MAT4F m;
        if (frame->texCoordTransformOn) m = frame->texCoordTransform;
        else LoadIdentityMatrix(&m);
        if (scaled) {
            m.m[0][0] *= t->scaleU;
            m.m[1][1] *= t->scaleV;
        }
        SetTextureMatrix_D3D11(1, &m);
        return;
    }
    if (g_GraphicsState.draw.textureMatrixEnable) g_GraphicsState.draw.textureMatrixApplied = 0;
    SetTextureMatrix_D3D11(0, nullptr);
}

void CommitAndDraw(uint32_t indexCount, uint32_t firstIndex, int32_t baseVertex) {
    CommitDeviceStates_D3D11();
    ContextDrawIndexed_D3D11(indexCount, firstIndex, baseVertex);
    g_GraphicsState.drawCount += 1;
}

void RestoreView(bool shadowSensitive) {
    if (ModelMatricesCarryView(shadowSensitive ? 1 : 0)) SetViewMatrix_D3D11(&g_GraphicsState.camera.viewF);
}

// The instances of an instanced list batch by batch, their matrices in the bone block. The view is
// not touched.
void DrawInstanced(const MODEL_FRAME *frame, const MODEL_TRIANGLE_LIST *list, uint32_t indexCount, uint32_t firstIndex) {
    const MODEL_BASE_HANDLE_DATA *base = frame->model->base;
    SHADER_CONST_BLOCK_D3D11 *block = g_D3D11Blocks.model;
    if (!block) return;
    const int copies = GetModelListInstanceCopies(base, list, GetModelVertexClass(base, list, GRAPHICS_API_D3D11));
    ForEachModelInstanceBatch(frame, list, copies, BlockFloats(block), [&](int n, int) {
        block->dirty = 1;
        CommitAndDraw(uint32_t(n) * indexCount, firstIndex, list->baseVertex);
    });
}

// One list of either pass: its shaders, its buffers, its matrices and its draw.
void DrawList(MODEL_MESH *mesh, MODEL_TRIANGLE_LIST *list, const MODEL_TRIANGLE_LIST_STATE *state, bool outline,
              bool shadowSensitive) {
    const MODEL_VERTEX_BUFFER *node = list->vertexBuffer;
    if (list->vertexType > 3 || !node || !node->slots[0] || !node->slots[1]) return;
    const int count = outline ? list->outlineIndexCount : list->faceIndexCount;
    const uint32_t indexCount = uint32_t(count / 3 * 3);  // a partial triangle draws nothing
    const uint32_t firstIndex = uint32_t(outline ? list->firstOutlineIndex : list->firstFaceIndex);
    if (indexCount == 0) return;
    MODEL_FRAME *frame = mesh->frame;
    const bool instanced = frame->model->base->instanced && list->vertexType != 3;
    const int skin = list->vertexType == 0 && instanced ? 1 : list->vertexType;
    if (!MV1_D3D11_ShaderSetup(mesh, skin, outline ? 1 : 0)) return;
    SetIndexBuffer_D3D11(static_cast<ID3D11Buffer *>(node->slots[1]), MD_DXGI_FORMAT_R16_UINT);
    void *shapeBuffer = state && state->shapeBuffers ? state->shapeBuffers[1] : nullptr;
    SetVertexBuffer_D3D11(static_cast<ID3D11Buffer *>(shapeBuffer ? shapeBuffer : node->slots[0]),
                          uint32_t(node->vertexStride));
    if (instanced) {
        DrawInstanced(frame, list, indexCount, firstIndex);
        return;
    }
    switch (list->vertexType) {
    case 0: SetModelWorldMatrix_D3D11(&frame->localToWorld, shadowSensitive ? 1 : 0); break;
    case 3: {
        MAT4F identity;
        LoadIdentityMatrix(&identity);
        SetWorldMatrix_D3D11(&identity);
        // A list whose CPU array cannot be had draws its buffer as it is.
        SkinFreeBoneListToBuffer_D3D11(frame->base, list, frame, state);
        CommitAndDraw(indexCount, firstIndex, list->baseVertex);
        return;
    }
    default: SetModelBoneMatrices_D3D11(frame, list, shadowSensitive ? 1 : 0); break;
    }
    CommitAndDraw(indexCount, firstIndex, list->baseVertex);
    RestoreView(shadowSensitive);
}

// The model shader state of a list as the device and the mesh hold it now.
MODEL_SHADER_STATE_D3D11 ReadShaderState(const MODEL_MESH *mesh, int skin, int outline) {
    const MODEL_MATERIAL *material = mesh->material;
    const D3D11_DEVICE_STATE &D = g_D3D11State;
    MODEL_SHADER_STATE_D3D11 st = {};
    st.skin = skin;
    st.outline = outline;
    st.drawingShadowMap = IsDrawingShadowMap();
    st.alternatePass = g_ModelSystem.passMode == 1 ? 1 : 0;
    st.materialType = material->base->type;
    st.normalMap = material->base->normalMap;
    st.fogMode = D.fogEnable ? D.fogMode : 0;
    st.alphaTestEnable = material->alphaTestEnable;
    st.alphaTestFunc = material->alphaTestFunc;
    st.shadowMapInUse = g_ShadowMapSlotCount > 0 ? 1 : 0;
    st.diffuseLayerCount = material->diffuseLayerCount;
    st.secondLayerBlendType = material->diffuseLayerCount >= 2 ? material->diffuseLayers[1].blendType : 0;
    st.toonDiffuseBlendType = material->toonDiffuseBlendType;
    st.toonSpecularBlendType = material->toonSpecularBlendType;
    st.sphereMap = material->sphereMap;
    st.sphereMapBlendType = material->sphereMapBlendType;
    st.lighting = D.lightingEnable;
    for (int i = 0; i < 6; ++i) st.lightTypes[i] = D.lightEnable[i] ? D.lights[i].type : 0;
    return st;
}

bool HasCode(int slot) {
    return slot >= 0 && slot < D3D11_MODEL_SLOTS && g_D3D11Shaders.model[slot].code && g_D3D11Shaders.model[slot].size > 0;
}

// The view of a user texture slot's handle: a live graph's, else a live shadow map's (a pending load
// is finished first); null for anything else.
ID3D11ShaderResourceView *UserSlotView(int handle) {
    if (handle <= 0) return nullptr;
    if (GetGraphRecord(handle, 0)) return GetGraphTextureView_D3D11(handle);
    SHADOW_MAP_RECORD *map = GetShadowMapRecord(handle, 0);
    return map ? ShadowMapObjects(map).View() : nullptr;
}

// The front end's user texture slots over the mesh's views, each with the front end's addressing of
// its slot and its texture filter; the count of slots to bind grows to the highest one used.
int PutUserTextureSlots(ID3D11ShaderResourceView **views, int count) {
    const DRAW_SETTINGS &draw = g_GraphicsState.draw;
    int highest = -1;
    for (int i = 0; i < kUserSlots; ++i) {
        ID3D11ShaderResourceView *view = UserSlotView(g_ShaderDrawState.textureSlots[i]);
        if (!view) continue;
        views[i] = view;
        SetTextureAddressUVW_D3D11(uint32_t(draw.addressU[i]), uint32_t(draw.addressV[i]), uint32_t(draw.addressW[i]), i);
        SetSamplerFilter_D3D11(ModelFilter(draw.drawMode), i);
        highest = i;
    }
    return highest > 0 && highest + 1 > count ? highest + 1 : count;
}

// The front end's user vertex, geometry and pixel shaders that are set, bound in the model
// user-shader mode. true when at least one is set and none failed to bind.
bool BindUserShaders() {
    const SHADER_DRAW_STATE &user = g_ShaderDrawState;
    bool any = false, failed = false;
    if (user.vertexShader > 0) any = true, failed |= SetVertexShaderByHandle_D3D11(user.vertexShader) != 0;
    if (user.geometryShader > 0) any = true, failed |= SetGeometryShaderByHandle_D3D11(user.geometryShader) != 0;
    if (user.pixelShader > 0) any = true, failed |= SetPixelShaderByHandle_D3D11(user.pixelShader) != 0;
    return any && !failed;
}

// Binds the built-in vertex and pixel shader of a pair (each only when asked), made from the pack on
// first use; a shader that cannot be made is logged and gives false.
bool BindBuiltInPair(const MODEL_SHADER_PAIR_D3D11 &pair, bool pixelLit, bool vertex, bool pixel) {
    if (vertex) {
        ID3D11VertexShader *vs = GetModelVertexShader_D3D11(pair.vertex);
        if (!vs) {
            WriteLogFormatUtf16(pixelLit ? u"MV1_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その１\n"
                                         : u"MV1_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その２\n");
            return false;
        }
        SetVertexShader_D3D11(vs, 0);
    }
    if (pixel) {
        ID3D11PixelShader *ps = GetModelPixelShader_D3D11(pair.pixel);
        if (!ps) {
            WriteLogFormatUtf16(pixelLit ? u"MV1_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その１\n"
                                         : u"MV1_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その２\n");
            return false;
        }
        SetPixelShader_D3D11(ps, 0);
    }
    return true;
}

} // namespace

// ---- Outline material and textures ------------------------------------------------------------------

void SetUpModelOutlineMaterial_D3D11(MODEL_MESH *mesh, float width) {
    const MODEL_MATERIAL *material = mesh->material;
    g_GraphicsState.draw.materialChanged = 1;
    DRAW_MATERIAL m = {};
    std::memcpy(m.diffuse, material->outlineColor, sizeof(float) * 3);
    m.diffuse[3] = 1.0f;
    SetMaterial_D3D11(&m, g_GraphicsState.draw.materialExtra);
    SetModelFloat_D3D11(width);
    SetCullMode_D3D11(2);
    SetModelFactorAndBlend_D3D11(mesh);
    SetSpecularEnable_D3D11(0);
}

void SetUpModelTextures_D3D11(MODEL_MESH *mesh) {
    const MODEL_MATERIAL *material = mesh->material;
    SetUpTextureTransform(mesh);
    ID3D11ShaderResourceView *white = GetNoTextureGraphView_D3D11();
    ID3D11ShaderResourceView *views[kUserSlots] = {};
    views[0] = material->diffuseLayerCount >= 1 ? EntryView(mesh, 0, material->diffuseLayers[0].texture, white) : white;
    if (material->base->normalMap > 0) views[1] = EntryView(mesh, 1, material->base->normalMapTexture, nullptr);
    views[2] =
        material->specularMapLayerCount >= 1 ? EntryView(mesh, 2, material->specularMapLayers[0].texture, white) : white;
    if (IsToonMesh(mesh)) {
        const int type = material->base->type;
        const int diffuse = material->toonDiffuseGradation, specular = material->toonSpecularGradation;
        // Without an entry: type 1's default gradation of the (negative) index, type 2's white.
        views[3] = GradationView(mesh, 3, diffuse,
                                 diffuse < 0 && type == 1 ? GetGraphTextureView_D3D11(GetDefaultToonGraph(diffuse)) : white);
        views[4] = GradationView(mesh, 4, specular,
                                 specular < 0 ? GetGraphTextureView_D3D11(GetDefaultToonGraph(specular)) : white);
        if (material->sphereMap >= 0) {
            const MODEL_TEXTURE *t = GetModelMeshTexture(mesh, material->sphereMap);
            if (t) {
                views[5] = GetGraphTextureView_D3D11(GetModelSphereGraph(material, t));
                SetEntrySampler(5, t);
            } else {
                views[5] = white;
            }
        }
        views[6] = g_D3D11Aux.volumeView;
        SetClampLinearSampler(6);
    }
    if (material->diffuseLayerCount >= 2) views[7] = EntryView(mesh, 7, material->diffuseLayers[1].texture, white);
    for (int i = 0; i < 3; ++i) {
        if (g_ShadowMapSlots[i] > 0) views[8 + i] = GetShadowMapView_D3D11(g_ShadowMapSlots[i]);
        SetClampLinearSampler(8 + i);
    }
    const int count = g_ModelSystem.userShaderMode ? PutUserTextureSlots(views, int(kViewSlots)) : int(kViewSlots);
    SetPixelShaderResources_D3D11(0, count, views);
}

// ---- Shader choice and binding ----------------------------------------------------------------------

int MV1_D3D11_ShaderSetup(MODEL_MESH *mesh, int skin, int outline) {
    if (!LoadModelShaderPack_D3D11()) return 0;
    const MODEL_MATERIAL *material = mesh->material;
    if (material->alphaTestEnable) {
        SetAlphaTestRef_D3D11(material->alphaTestRef);
        // The alpha-test shaders compare with the material's own function.
        if (material->alphaTestFunc != 5) SetAlphaTestFunc_D3D11(material->alphaTestFunc);
    } else {
        SetAlphaTestRef_D3D11(-1);
    }
    const MODEL_SHADER_STATE_D3D11 st = ReadShaderState(mesh, skin, outline);
    MODEL_SHADER_CHOICE_D3D11 choice;
    ChooseModelShaders_D3D11(&st, &choice);
    const bool pixelLitUsable = choice.hasPixelLit && HasCode(choice.pixelLit.vertex) && HasCode(choice.pixelLit.pixel);
    const bool pixelLit = choice.pixelLitOnly || (pixelLitUsable && g_GraphicsState.lights.deviceSlotsUsed > 3);
    const MODEL_SHADER_PAIR_D3D11 &pair = pixelLit ? choice.pixelLit : choice.main;

    // In the user-shader mode the user's shaders replace the built-in ones; a stage the user left
    // without a shader keeps the built-in one (none for the geometry stage), and when no user shader
    // is set or one fails to bind the built-in choice runs alone.
    const SHADER_DRAW_STATE &user = g_ShaderDrawState;
    const bool userShaders = g_ModelSystem.userShaderMode && BindUserShaders();
    if (!userShaders || user.geometryShader <= 0)
        if (g_D3D11State.geometryShader) ResetGeometryShader_D3D11();
    if (!BindBuiltInPair(pair, pixelLit, !userShaders || user.vertexShader <= 0, !userShaders || user.pixelShader <= 0))
        return 0;
    const int normalMap = choice.inputLayout / 3, skinKey = choice.inputLayout % 3;
    if (Graphics_D3D11_InputLayout_Model_Create(normalMap, skinKey) != 0) return 0;
    SetInputLayout_D3D11(g_D3D11Layouts.model[normalMap][skinKey]);
    return 1;
}

// ---- The mesh draw ----------------------------------------------------------------------------------

int DrawModelMesh_D3D11(MODEL_MESH *mesh, int listIndex) {
    if (!IsDeviceCreated_D3D11()) return 0;
    SetPrimitiveTopology_D3D11(MD_D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    if (!SetUpModelMaterial_D3D11(mesh)) return 0;
    SetUpModelTextures_D3D11(mesh);
    MODEL_MESH_BASE *meshBase = mesh->base;
    const int lists = meshBase->triangleListCount;
    for (int i = 0; i < lists; ++i) meshBase->triangleLists[i].apiPrivate = nullptr;
    const bool shadowSensitive = IsModelShadowSensitive() != 0;
    auto selected = [&](int i) { return listIndex < 0 || i == listIndex; };
    auto stateOf = [&](int i) { return mesh->listStates ? &mesh->listStates[i] : nullptr; };
    MODEL_HANDLE_DATA *model = mesh->frame->model;

    if (!model->hideMesh)
        for (int i = 0; i < lists; ++i)
            if (selected(i)) DrawList(mesh, &meshBase->triangleLists[i], stateOf(i), false, shadowSensitive);

    const int hideOutline = g_ModelSystem.userShaderMode ? model->hideOutline1 : model->hideOutline0;
    if (hideOutline || !IsToonMesh(mesh) || IsDrawingShadowMap()) return 0;
    const MODEL_MATERIAL *material = mesh->material;
    if (!(material->outlineWidth > 1e-6f || material->outlineMinimumWidth > 1e-6f)) return 0;
    const float width = ComputeModelOutlineWidth(mesh->frame, material->outlineWidth, material->outlineMinimumWidth);
    SetUpModelOutlineMaterial_D3D11(mesh, width);
    ID3D11ShaderResourceView *white = GetNoTextureGraphView_D3D11();
    if (!white) white = GetNoTextureGraphView_D3D11();
    SetPixelShaderResources_D3D11(0, 1, &white);
    for (int i = 0; i < lists; ++i) {
        MODEL_TRIANGLE_LIST *list = &meshBase->triangleLists[i];
        if (selected(i) && list->outlineIndexCount != 0) DrawList(mesh, list, stateOf(i), true, shadowSensitive);
    }
    return 0;
}

int DrawModelMesh(MODEL_MESH *mesh, int listIndex) {
    if (g_GraphicsApi == GRAPHICS_API_D3D9) return DrawModelMesh_D3D9(mesh, listIndex);
    if (g_GraphicsApi == GRAPHICS_API_D3D11) return DrawModelMesh_D3D11(mesh, listIndex);
    return 0;
}
