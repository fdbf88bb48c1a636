// The Direct3D 9 mesh draw: one mesh of one model, every triangle list (or one) through the
// fixed-function pipeline from the lists' CPU vertex arrays, skinned lists skinned on the CPU and toon
// materials lit in software, then the toon outline pass from the same arrays.
//
// Not built yet: the programmable-shader and instanced paths over the device vertex buffers (the
// model shader families of this back end are empty, so every list takes the paths below).
#include "MdModelRender.h"

#include "MdModelInternal.h"
#include "MdModelSteps.h"
#include "MdModelVertexBuffer.h"

#include "MdGfx.h"
#include "MdGfxCamera.h"
#include "MdGfxD3D9Blend.h"
#include "MdGfxD3D9State.h"
#include "MdGfxD3D9Wrap.h"
#include "MdGfxMath.h"
#include "MdGfxState.h"
#include "MdGraph.h"
#include "MdLog.h"

#include <cstring>

namespace {

MODEL_SYSTEM_STATE &S = g_ModelSystem;

enum : uint32_t { kTriangleList = 4, kIndex16 = 101, kMeshFvf = 0xd2, kOutlineFvf = 0x42 };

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
    S.identityWorld = 0;
}

void StoreIdentityWorld() {
    if (S.identityWorld) return;
    MAT4F identity;
    LoadIdentityMatrix(&identity);
    StoreWorldMatrix(&identity);
    S.identityWorld = 1;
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

bool IsToon(const MODEL_MESH *mesh) {
    const int type = mesh->material->base->type;
    return type == 1 || type == 2;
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

// One list of the mesh pass.
void DrawListMesh(MODEL_MESH *mesh, MODEL_TRIANGLE_LIST *list, const MODEL_TRIANGLE_LIST_STATE *state,
                  TEXTURE_STAGE_BLEND_D3D9 *stages, int specular, int *materialMode) {
    if (list->vertexType > 3 || list->vertexCount <= 0) return;
    if (!IndicesInside(list->faceIndices, list->faceIndexCount, list->vertexCount)) return;
    bool bonesScale = false;
    uint8_t *cpu = PrepareFixedDraw(mesh, list, state, stages, specular, false, materialMode, &bonesScale);
    if (!cpu) return;
    MODEL_FRAME *frame = mesh->frame;
    if (IsToon(mesh)) {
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
                     TEXTURE_STAGE_BLEND_D3D9 *stages, float width, int *stageMode) {
    if (list->vertexType > 3 || list->vertexCount <= 0 || list->outlineIndexCount == 0) return;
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
    TEXTURE_STAGE_BLEND_D3D9 stages = {};
    int vs = 0, ps = 0, vsAlt = 0, psAlt = 0, specular = 0;
    if (!SetUpModelMaterial_D3D9(&vs, &ps, &vsAlt, &psAlt, &stages, mesh, &specular)) return 0;
    const int lists = meshBase->triangleListCount;
    auto selected = [&](int i) { return listIndex < 0 || i == listIndex; };
    auto stateOf = [&](int i) { return mesh->listStates ? &mesh->listStates[i] : nullptr; };

    if (!model->hideMesh) {
        int materialMode = -1;
        for (int i = 0; i < lists; ++i)
            if (selected(i)) DrawListMesh(mesh, &meshBase->triangleLists[i], stateOf(i), &stages, specular, &materialMode);
    }

    const int hideOutline = S.userShaderMode ? model->hideOutline1 : model->hideOutline0;
    if (hideOutline || !IsToon(mesh) || IsDrawingShadowMap()) return 0;
    const MODEL_MATERIAL *material = mesh->material;
    if (material->outlineWidth > 1e-6f || material->outlineMinimumWidth > 1e-6f) {
        const float width = ComputeModelOutlineWidth(frame, material->outlineWidth, material->outlineMinimumWidth);
        SetUpModelOutlineMaterial_D3D9(&stages, mesh, width);
        int stageMode = -1;
        for (int i = 0; i < lists; ++i)
            if (selected(i)) DrawListOutline(mesh, &meshBase->triangleLists[i], stateOf(i), &stages, width, &stageMode);
    }
    // Undo the toon material's lighting switch-off.
    SetLightingEnable_D3D9(g_ShaderDrawState.lightingOff ? 0 : 1);
    return 0;
}
