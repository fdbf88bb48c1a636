// The Direct3D 9 mesh draw: one mesh of one model, every triangle list (or one), then the toon
// outline pass. With programmable shaders, lists with device buffers draw through the model shader
// families: rigid lists in their frame's world, skinned lists with their bones in the vertex
// constants, lists of an instanced base in batches of instances; the others, and every list without
// programmable shaders or whose shaders cannot be had, draw through the fixed-function pipeline
// from their CPU vertex arrays, skinned lists skinned on the CPU and toon materials lit in software.
#include "MdModelRender.h"

#include "MdModelInternal.h"
#include "MdModelSteps.h"
#include "MdModelVertexBuffer.h"

#include "MdGfx.h"
#include "MdGfxCamera.h"
#include "MdGfxD3D9Blend.h"
#include "MdGfxD3D9ConstSets.h"
#include "MdGfxD3D9Shaders.h"
#include "MdGfxD3D9State.h"
#include "MdGfxD3D9Wrap.h"
#include "MdGfxMath.h"
#include "MdGfxState.h"
#include "MdGraph.h"
#include "MdLog.h"

#include <cstring>

namespace {

enum : uint32_t { kTriangleList = 4, kIndex16 = 101, kMeshFvf = 0xd2, kOutlineFvf = 0x42 };
// The vertex registers of the world, bone and instance matrices (constant set 0, three a matrix).
enum { kMatrixRegister = 94 };

// The flexible vertex format of a CPU vertex array: position, normal, both colours and the mesh's UV
// sets plus the two sets of the software toon lighting, every set of four floats.
uint32_t CpuVertexFvf(const MODEL_TRIANGLE_LIST *list) {
    const int sets = ModelCpuVertexSets(list);
    uint32_t fvf = kMeshFvf | uint32_t(sets) << 8;
    for (int i = 0; i < sets; ++i) fvf |= 2u << (16 + 2 * i);
    return fvf;
}

// Whether every index of a range names a vertex of the list: a draw from memory reads the vertices
// the indices name, so a list with an index past its end is not drawn.
bool IndicesInside(const uint16_t *indices, int count, int vertexCount) {
    if (!indices && count > 0) return false;
    for (int i = 0; i < count; ++i)
        if (indices[i] >= vertexCount) return false;
    return true;
}

void DrawFromMemory(const MODEL_TRIANGLE_LIST *list, const uint16_t *indices, int indexCount, const void *vertices,
                    uint32_t stride, uint32_t fvf) {
    const int triangles = indexCount / 3;
    if (triangles <= 0) return;
    SetVertexShader_D3D9(nullptr, 0);
    SetPixelShader_D3D9(nullptr, 0);
    SetIndexBuffer_D3D9(nullptr);
    SetStreamSource_D3D9(nullptr, 0);
    SetFVF_D3D9(fvf);
    BeginSceneIfNeeded_D3D9();
    DeviceDrawIndexedPrimitiveUP_D3D9(kTriangleList, 0, uint32_t(list->vertexCount), uint32_t(triangles), indices,
                                      kIndex16, vertices, stride);
    g_GraphicsState.drawCount += 1;
}

bool DoublePrecision() { return g_GraphicsState.camera.matrixPrecisionDouble != 0; }

// The frame's world matrix in the fixed-function form, converted once and kept in the frame.
const MAT4F &FrameWorld(MODEL_FRAME *frame) {
    if (!frame->worldMatrixValid) {
        MAT3X4F f;
        if (DoublePrecision()) ConvertTransposed3x4DToF(&f, &frame->localToWorld.d);
        else f = frame->localToWorld.f;
        ConvertTransposed3x4FToMatrixF(&frame->worldMatrix, &f);
        frame->worldMatrixValid = 1;
    }
    return frame->worldMatrix;
}

void StoreFrameWorld(MODEL_FRAME *frame) {
    StoreWorldMatrix(&FrameWorld(frame));
    g_ModelSystem.identityWorld = 0;
}

void StoreIdentityWorld() {
    if (g_ModelSystem.identityWorld) return;
    MAT4F identity;
    LoadIdentityMatrix(&identity);
    StoreWorldMatrix(&identity);
    g_ModelSystem.identityWorld = 1;
}

bool OutsideUnit(double squaredLength) { return squaredLength < 0.999 || squaredLength > 1.001; }

// Whether the world matrix scales: a column of its 3 x 3 part is not of unit length.
bool WorldScales(const MAT4F &m) {
    for (int c = 0; c < 3; ++c) {
        const double x = m.m[0][c], y = m.m[1][c], z = m.m[2][c];
        if (OutsideUnit(x * x + y * y + z * z)) return true;
    }
    return false;
}

// Whether any bone scales: a row of its 3 x 3 part is not of unit length.
bool BonesScale(const MODEL_MATRIX_SLOT *const *bones, int count) {
    for (int j = 0; j < count; ++j) {
        if (!bones[j]) continue;
        for (int r = 0; r < 3; ++r) {
            double sum = 0;
            for (int c = 0; c < 3; ++c) {
                const double v = DoublePrecision() ? bones[j]->d.m[r][c] : double(bones[j]->f.m[r][c]);
                sum += v * v;
            }
            if (OutsideUnit(sum)) return true;
        }
    }
    return false;
}

// The CPU vertex array of a list, built on first use; a list that cannot have one is reported and not
// drawn.
uint8_t *CpuVertices(MODEL_TRIANGLE_LIST *list) {
    if (!BuildModelCpuVertices_D3D9(list)) {
        WriteLogFormatUtf16(u"モデルのCPU頂点配列を作成できなかったため描画を行いませんでした( 頂点数 %d )\n",
                            int(list->vertexCount));
        return nullptr;
    }
    return static_cast<uint8_t *>(list->apiPrivate);
}

// Refreshes the positions (and for skinned lists the normals) of a list's CPU vertices for the
// current pose: a rigid shape mesh copies its deformed positions, skinned lists are skinned again.
// For toon materials `bonesScale` tells whether a bone scales. False when the list cannot be drawn.
bool FillCpuVertices(MODEL_MESH *mesh, MODEL_TRIANGLE_LIST *list, const MODEL_TRIANGLE_LIST_STATE *state,
                     uint8_t *cpu, bool *bonesScale) {
    const MODEL_FRAME *frame = mesh->frame;
    const bool shape = mesh->base->shape && state && state->shapePositions;
    const uint8_t *records = AlignModelRecords(shape ? state->shapePositions : list->positions);
    const int recordSize = GetModelPositionRecordSize(list);
    *bonesScale = false;
    if (list->vertexType == 0) {
        if (shape)
            for (int i = 0; i < list->vertexCount; ++i)
                std::memcpy(cpu + size_t(i) * list->cpuVertexStride, records + size_t(i) * size_t(recordSize), 12);
        return true;
    }
    if (!records) return false;
    const MODEL_MATRIX_SLOT *gathered[54];
    MODEL_SKIN_SOURCE bones = {};
    bones.doublePrecision = DoublePrecision() ? 1 : 0;
    if (list->vertexType == 3) {
        bones.matrices = frame->skinMatrices;
        bones.count = frame->base->skinPointerCount;
    } else {
        bones.count = GatherModelListBones(frame, list, gathered);
        if (bones.count < 0) return false;
        bones.matrices = gathered;
    }
    if (SkinModelListVertices(list, records, &bones, nullptr, cpu, list->cpuVertexStride) != 0) return false;
    *bonesScale = BonesScale(bones.matrices, bones.count);
    return true;
}

// Brings the device to a fixed-function draw of a list from memory: the frame's world (rigid lists)
// or the identity (skinned lists, whose vertices are skinned into the world), the fixed-function
// stages of the pass (once while *mode stays 0), no shaders, and the list's CPU vertices filled for
// the current pose. The CPU vertices, or null when the list cannot be drawn.
uint8_t *PrepareFixedDraw(MODEL_MESH *mesh, MODEL_TRIANGLE_LIST *list, const MODEL_TRIANGLE_LIST_STATE *state,
                          TEXTURE_STAGE_BLEND_D3D9 *stages, int specular, bool outline, int *mode, bool *bonesScale) {
    MODEL_BASE_HANDLE_DATA *base = mesh->frame->model->base;
    if (list->vertexType == 0) StoreFrameWorld(mesh->frame);
    if (*mode != 0) {
        if (outline) SetUpModelOutlineStages_D3D9(base, stages, mesh, 0);
        else SetUpModelMaterialStages_D3D9(base, stages, mesh, 0, specular);
        *mode = 0;
    }
    ClearVertexShader_D3D9(0);
    ClearPixelShader_D3D9(0);
    if (list->vertexType != 0) StoreIdentityWorld();
    uint8_t *cpu = CpuVertices(list);
    if (!cpu || !FillCpuVertices(mesh, list, state, cpu, bonesScale)) return nullptr;
    return cpu;
}

// ---- The shader paths ------------------------------------------------------------------------------

// The model shader indices of one draw: the back end's, with the material's digits added.
struct ShaderIndices {
    int vs, ps, vsAlt, psAlt;
};

// What the shader paths of one pass share: the indices, the stage description and the set-up mode
// (-1 none yet, 1 shaders, 0 fixed function).
struct PassState {
    ShaderIndices indices;
    TEXTURE_STAGE_BLEND_D3D9 *stages;
    int specular;
    int *mode;
    bool outline;
};

// Whether a list has its vertices and indices in device buffers.
bool HasDeviceBuffers(const MODEL_TRIANGLE_LIST *list) {
    const MODEL_VERTEX_BUFFER *node = list->vertexBuffer;
    return node && node->slots[1] && node->slots[2];
}

// The user shaders of the model user-shader mode, bound; false when one does not bind.
bool BindD3D9UserShaders() {
    if (!g_ModelSystem.userShaderMode) return true;
    const SHADER_DRAW_STATE &user = g_ShaderDrawState;
    if (user.vertexShader > 0 && SetVertexShaderHandle_D3D9(user.vertexShader) < 0) return false;
    if (user.pixelShader > 0 && SetPixelShaderHandle_D3D9(user.pixelShader) < 0) return false;
    return true;
}

// Binds a list's shaders (the built-in ones where no user shader stands in), its declaration, its
// vertex buffer (the shape buffer of its model when it has one), the pass's stages in shader mode
// and its index buffer. False when the shaders cannot be had: the list then takes the fixed path.
bool BindShaderList(MODEL_MESH *mesh, MODEL_TRIANGLE_LIST *list, const MODEL_TRIANGLE_LIST_STATE *state,
                    const PassState &pass, const ShaderIndices &x) {
    if (!BindD3D9UserShaders()) return false;
    const SHADER_DRAW_STATE &user = g_ShaderDrawState;
    const bool userVertex = g_ModelSystem.userShaderMode && user.vertexShader > 0;
    const bool userPixel = g_ModelSystem.userShaderMode && user.pixelShader > 0;
    if (!SetUpModelShaders_D3D9(userVertex ? -1 : x.vs, x.vsAlt, userPixel ? -1 : x.ps, x.psAlt)) return false;
    MODEL_BASE_HANDLE_DATA *base = mesh->frame->model->base;
    // The declaration of the list's buffer: its tangents and skin kind, at most the coordinate sets
    // the pass reads (two, one for the outline) and the buffer holds.
    const int cls = GetModelVertexClass(base, list, GRAPHICS_API_D3D9);
    const int sets = pass.outline ? 1 : 2;
    SelectVertexDeclaration_D3D9(ModelClassTangent(cls), ModelClassSkin(cls),
                                 ModelClassUvSets(cls) < sets ? ModelClassUvSets(cls) : sets);
    const MODEL_VERTEX_BUFFER *node = list->vertexBuffer;
    void *shape = state && state->shapeBuffers ? state->shapeBuffers[0] : nullptr;
    SetStreamSource_D3D9(static_cast<IDirect3DVertexBuffer9 *>(shape ? shape : node->slots[1]),
                         uint32_t(node->vertexStride));
    if (*pass.mode != 1) {
        if (pass.outline) SetUpModelOutlineStages_D3D9(base, pass.stages, mesh, 1);
        else SetUpModelMaterialStages_D3D9(base, pass.stages, mesh, 1, pass.specular);
        *pass.mode = 1;
    }
    SetIndexBuffer_D3D9(static_cast<IDirect3DIndexBuffer9 *>(node->slots[2]));
    return true;
}

void SendMatrices(const float *rows, int matrices) {
    SetShaderConstants_D3D9(&g_D3D9ConstSets, D3D9_CONST_VS_FLOAT, 0, kMatrixRegister, rows, 3 * matrices, 1);
}

// The view the matrices carry goes off the device while they draw, and back after.
void ViewForMatrices(bool carry, bool identity) {
    if (!carry) return;
    MD_D3DMATRIX m;
    if (identity) {
        MAT4F i;
        LoadIdentityMatrix(&i);
        std::memcpy(m.m, i.m, sizeof m.m);
    } else {
        std::memcpy(m.m, g_GraphicsState.camera.viewF.m, sizeof m.m);
    }
    SetViewMatrix_D3D9(&m);
}

void DrawIndexed(const MODEL_TRIANGLE_LIST *list, const MODEL_TRIANGLE_LIST_STATE *state, int copies, int first,
                 int triangles) {
    if (triangles <= 0) return;
    const bool shape = state && state->shapeBuffers && state->shapeBuffers[0];
    BeginSceneIfNeeded_D3D9();
    DeviceDrawIndexedPrimitive_D3D9(kTriangleList, shape ? 0 : list->baseVertex, 0,
                                    uint32_t(copies) * uint32_t(list->vertexCount), uint32_t(first),
                                    uint32_t(copies) * uint32_t(triangles));
    g_GraphicsState.drawCount += 1;
}

// The index range a pass draws of a list: its faces, or its outline.
void PassRange(const MODEL_TRIANGLE_LIST *list, bool outline, int *first, int *triangles) {
    *first = outline ? list->firstOutlineIndex : list->firstFaceIndex;
    *triangles = (outline ? list->outlineIndexCount : list->faceIndexCount) / 3;
}

// A rigid list of a base drawn without instancing, in its frame's world. False when its shaders
// cannot be had.
bool DrawRigidWithShaders(MODEL_MESH *mesh, MODEL_TRIANGLE_LIST *list, const MODEL_TRIANGLE_LIST_STATE *state,
                          const PassState &pass) {
    if (!BindShaderList(mesh, list, state, pass, pass.indices)) return false;
    const int sensitive = IsModelShadowSensitive();
    float rows[12];
    GetModelShaderMatrix(&mesh->frame->localToWorld, sensitive, rows);
    SendMatrices(rows, 1);
    const bool carry = ModelMatricesCarryView(sensitive) != 0;
    ViewForMatrices(carry, true);
    int first, triangles;
    PassRange(list, pass.outline, &first, &triangles);
    DrawIndexed(list, state, 1, first, triangles);
    ViewForMatrices(carry, false);
    return true;
}

// A skinned list with its bones, or any list of an instanced base batch by batch. The indices take
// the list's skin digits (four bones for a rigid list of an instanced base, whose vertices name their
// instance's matrix). False when its shaders cannot be had.
bool DrawSkinnedWithShaders(MODEL_MESH *mesh, MODEL_TRIANGLE_LIST *list, const MODEL_TRIANGLE_LIST_STATE *state,
                            const PassState &pass) {
    const bool eight = list->vertexType == 2;
    ShaderIndices x = pass.indices;
    x.vs += eight ? 640 : 320;
    x.vsAlt += eight ? 16 : 8;
    if (!BindShaderList(mesh, list, state, pass, x)) return false;
    MODEL_FRAME *frame = mesh->frame;
    MODEL_BASE_HANDLE_DATA *base = frame->model->base;
    int first, triangles;
    PassRange(list, pass.outline, &first, &triangles);
    float rows[12 * MODEL_SHADER_MATRICES] = {};
    if (base->instanced) {
        const int copies = GetModelListInstanceCopies(base, list, GetModelVertexClass(base, list, GRAPHICS_API_D3D9));
        ForEachModelInstanceBatch(frame, list, copies, rows, [&](int n, int matrices) {
            SendMatrices(rows, matrices);
            DrawIndexed(list, state, n, first, triangles);
        });
        return true;
    }
    const int sensitive = IsModelShadowSensitive();
    const int bones = GetModelBoneShaderMatrices(frame, list, sensitive, rows);
    if (bones > 0) SendMatrices(rows, bones);
    const bool carry = ModelMatricesCarryView(sensitive) != 0;
    ViewForMatrices(carry, true);
    DrawIndexed(list, state, 1, first, triangles);
    ViewForMatrices(carry, false);
    return true;
}

// A list through the shader families when it has device buffers and its shaders can be had: rigid
// lists of a base drawn without instancing in their world, the others skinned or instanced. Lists
// of type 3 are always skinned on the processor. False: the list takes the fixed path.
bool DrawWithShaders(MODEL_MESH *mesh, MODEL_TRIANGLE_LIST *list, const MODEL_TRIANGLE_LIST_STATE *state,
                     const PassState &pass) {
    if (!g_GraphicsState.caps.programmableShaders || list->vertexType > 2 || !HasDeviceBuffers(list)) return false;
    if (list->vertexType == 0 && !mesh->frame->model->base->instanced)
        return DrawRigidWithShaders(mesh, list, state, pass);
    return DrawSkinnedWithShaders(mesh, list, state, pass);
}

// One list of the mesh pass.
void DrawListMesh(MODEL_MESH *mesh, MODEL_TRIANGLE_LIST *list, const MODEL_TRIANGLE_LIST_STATE *state,
                  const PassState &pass) {
    if (list->vertexType > 3 || list->vertexCount <= 0) return;
    if (DrawWithShaders(mesh, list, state, pass)) return;
    TEXTURE_STAGE_BLEND_D3D9 *stages = pass.stages;
    const int specular = pass.specular;
    int *materialMode = pass.mode;
    if (!IndicesInside(list->faceIndices, list->faceIndexCount, list->vertexCount)) return;
    bool bonesScale = false;
    uint8_t *cpu = PrepareFixedDraw(mesh, list, state, stages, specular, false, materialMode, &bonesScale);
    if (!cpu) return;
    MODEL_FRAME *frame = mesh->frame;
    if (IsToonMesh(mesh)) {
        if (list->vertexType == 0) {
            const MAT4F &world = FrameWorld(frame);
            ComputeToonVertexLighting_D3D9(list, WorldScales(world) ? 1 : 0, &world);
        } else {
            ComputeToonVertexLighting_D3D9(list, bonesScale ? 1 : 0, nullptr);
        }
    }
    DrawFromMemory(list, list->faceIndices, list->faceIndexCount, cpu, list->cpuVertexStride, CpuVertexFvf(list));
}

// One list of the outline pass: the CPU vertices refreshed for this mesh's pose, pushed out along
// their normals by the width and drawn in the outline colour.
void DrawListOutline(MODEL_MESH *mesh, MODEL_TRIANGLE_LIST *list, const MODEL_TRIANGLE_LIST_STATE *state,
                     const PassState &pass, float width) {
    if (list->vertexType > 3 || list->vertexCount <= 0 || list->outlineIndexCount == 0) return;
    if (DrawWithShaders(mesh, list, state, pass)) return;
    TEXTURE_STAGE_BLEND_D3D9 *stages = pass.stages;
    int *stageMode = pass.mode;
    if (!IndicesInside(list->outlineIndices, list->outlineIndexCount, list->vertexCount)) return;
    bool bonesScale = false;
    uint8_t *cpu = PrepareFixedDraw(mesh, list, state, stages, 0, true, stageMode, &bonesScale);
    if (!cpu) return;
    if (!BuildModelOutlineVertices_D3D9(list)) {
        WriteLogFormatUtf16(u"モデルの輪郭線用頂点配列を作成できなかったため輪郭線の描画を行いませんでした( 頂点数 %d )\n",
                            int(list->vertexCount));
        return;
    }
    const float *colour = mesh->material->outlineColor;
    auto byte = [](float c) { return uint32_t(!(c > 0.0f) ? 0 : c >= 1.0f ? 255 : int(c * 255.0f)); };
    const uint32_t word = 0xFF000000u | byte(colour[0]) << 16 | byte(colour[1]) << 8 | byte(colour[2]);
    uint8_t *out = ModelOutlineRecords(list);
    for (int i = 0; i < list->vertexCount; ++i) {
        const uint8_t *v = cpu + size_t(i) * list->cpuVertexStride;
        float p[3], n[3];
        std::memcpy(p, v, 12);
        std::memcpy(n, v + 12, 12);
        for (int c = 0; c < 3; ++c) p[c] += n[c] * width;
        std::memcpy(out + size_t(i) * 16, p, 12);
        std::memcpy(out + size_t(i) * 16 + 12, &word, 4);
    }
    DrawFromMemory(list, list->outlineIndices, list->outlineIndexCount, out, 16, kOutlineFvf);
}

} // namespace

int DrawModelMesh_D3D9(MODEL_MESH *mesh, int listIndex) {
    if (!IsDeviceCreated_D3D9()) return 0;
    MODEL_FRAME *frame = mesh->frame;
    MODEL_HANDLE_DATA *model = frame->model;
    MODEL_MESH_BASE *meshBase = mesh->base;
    const bool programmable = g_GraphicsState.caps.programmableShaders != 0;
    if (programmable) {
        // The indices and light kinds of the lighting the front end asks for (a toon mesh before
        // this one may have left it off) and of the draw target.
        SetLightingEnable_D3D9(g_ShaderDrawState.lightingOff ? 0 : 1);
        RefreshShaderIndex_D3D9();
        SetModelLightKinds_D3D9();
    }
    const SHADER_USE_INDICES_D3D9 &use = g_D3D9ShaderUse;
    ShaderIndices x = {use.baseVertex, use.basePixel, use.sixLightVertex, use.baseSixLightPixel};
    TEXTURE_STAGE_BLEND_D3D9 stages = {};
    int specular = 0;
    if (!SetUpModelMaterial_D3D9(&x.vs, &x.ps, &x.vsAlt, &x.psAlt, &stages, mesh, &specular)) return 0;
    const int lists = meshBase->triangleListCount;
    auto selected = [&](int i) { return listIndex < 0 || i == listIndex; };
    auto stateOf = [&](int i) { return mesh->listStates ? &mesh->listStates[i] : nullptr; };

    if (!model->hideMesh) {
        int materialMode = -1;
        const PassState pass = {x, &stages, specular, &materialMode, false};
        for (int i = 0; i < lists; ++i)
            if (selected(i)) DrawListMesh(mesh, &meshBase->triangleLists[i], stateOf(i), pass);
    }

    const int hideOutline = g_ModelSystem.userShaderMode ? model->hideOutline1 : model->hideOutline0;
    if (hideOutline || !IsToonMesh(mesh) || IsDrawingShadowMap()) return 0;
    const MODEL_MATERIAL *material = mesh->material;
    if (material->outlineWidth > 1e-6f || material->outlineMinimumWidth > 1e-6f) {
        const float width = ComputeModelOutlineWidth(frame, material->outlineWidth, material->outlineMinimumWidth);
        SetUpModelOutlineMaterial_D3D9(&stages, mesh, width);
        // The outline programs: the fog of the device, no lights, the unlit pixel program.
        const D3D9_DEVICE_STATE &D = g_D3D9DeviceState;
        const int fog = D.fogEnable && D.fogVertexMode >= 0 && D.fogVertexMode <= 3 ? D.fogVertexMode : 0;
        int stageMode = -1;
        const PassState pass = {{(192 + fog) * 40, 0, 0, 0}, &stages, 0, &stageMode, true};
        for (int i = 0; i < lists; ++i)
            if (selected(i)) DrawListOutline(mesh, &meshBase->triangleLists[i], stateOf(i), pass, width);
    }
    // Undo the toon material's lighting switch-off.
    SetLightingEnable_D3D9(g_ShaderDrawState.lightingOff ? 0 : 1);
    return 0;
}
