// The Direct3D 11 side of the model mesh draw: the material set-up with its blend modes, the world
// and bone matrices, and the CPU skinning of free-bone lists into their device buffer.
#include "MdModelRender.h"

#include "MdModelInternal.h"
#include "MdModelSteps.h"
#include "MdModelVertexBuffer.h"

#include "MdGfx.h"
#include "MdGfxD3D11State.h"
#include "MdGfxD3D11Wrap.h"
#include "MdGfxState.h"
#include "MdMemory.h"

#include <cstring>

namespace {

} // namespace

// ---- Direct3D 11 material --------------------------------------------------------------------------

void GetModelBlendParams_D3D11(int mode, int premultiplied, int alternatePass, int keepDestAlpha, int32_t params[9]) {
    // Only params[0], the blend code, and params[8], the keep-destination-alpha flag, vary; the
    // seven values between them are the same for every mode.
    const bool known = (mode >= 0 && mode <= 4) || mode == 10 || mode == 11 || mode == 14;
    // An unknown mode becomes 1 before the switch, so it also takes the premultiplied variant:
    // mode 7 gives code 17 with premultiplied alpha and 1 without.
    if (!known) mode = 1;
    int32_t code = mode, keep = keepDestAlpha ? 1 : 0;
    switch (mode) {
    case 1: code = premultiplied ? 17 : 1; break;
    case 2: code = premultiplied ? 18 : 2; break;
    case 3: code = 16; break;
    // Reached by modes 0, 4, 10, 11 and 14. Here the alternate pass drops the keep flag, while
    // modes 1 to 3 hold on to it in either pass.
    default: keep = !alternatePass && keepDestAlpha ? 1 : 0; break;
    }
    const int32_t out[9] = {code, 0, 1, 0, 0, 1, 0, 0, keep};
    std::memcpy(params, out, sizeof out);
}

void SetModelFactorAndBlend_D3D11(const MODEL_MESH *mesh) {
    const MODEL_MATERIAL *material = mesh->material;
    // An override of -1 means none is set and the material's own value applies; the blend mode
    // below follows the same rule.
    const int param = mesh->blendParamOverride != -1 ? mesh->blendParamOverride : material->blendParam;
    // The parameter is on a 0 to 255 scale and the opacity is a factor: 128 at opacity 0.5 gives
    // an alpha of about 0.25.
    SetTextureFactorColor_D3D11(1.0f, 1.0f, 1.0f, float(param) * mesh->inheritedOpacity / 255.0f);
    ApplyDrawAddColor(material->addColor[0], material->addColor[1], material->addColor[2]);
    const int alternate = g_ModelSystem.passMode == 1;
    // A shadow map or the alternate pass forces mode 0, even over a mesh's override.
    const int mode = IsDrawingShadowMap() || alternate ? 0
                     : mesh->blendModeOverride != -1 ? mesh->blendModeOverride
                                                     : material->blendMode;
    int32_t params[9];
    GetModelBlendParams_D3D11(mode, mesh->frame->model->premultipliedAlpha, alternate, g_GraphicsState.draw.keepDestAlpha, params);
    SetBlendParams_D3D11(params);
}

// Works on a copy of the material so the inherited colour scale never alters the model's own.
// False means the mesh is practically transparent; that is decided before any device state
// changes.
bool SetUpModelMaterial_D3D11(MODEL_MESH *mesh) {
    const MODEL_MATERIAL *material = mesh->material;
    DRAW_MATERIAL m;
    std::memcpy(m.diffuse, material->diffuse, sizeof m.diffuse);
    std::memcpy(m.ambient, material->ambient, sizeof m.ambient);
    std::memcpy(m.specular, material->specular, sizeof m.specular);
    std::memcpy(m.emissive, material->emissive, sizeof m.emissive);
    m.power = material->power;
    if (mesh->inheritedColorScaleOn) {
        // The product is tested, so an opaque material under a scale alpha of 0 is rejected.
        // Written as a negated comparison, the test also rejects NaN.
        if (!(mesh->inheritedColorScale[0][3] * material->diffuse[3] > 1e-7f)) return false;
        // The order must match the rows of inheritedColorScale: row 0 diffuse, 1 ambient, 2
        // specular, 3 emissive.
        float *colors[4] = {m.diffuse, m.ambient, m.specular, m.emissive};
        for (int k = 0; k < 4; ++k)
            for (int c = 0; c < 4; ++c) colors[k][c] *= mesh->inheritedColorScale[k][c];
    } else if (!(material->diffuse[3] > 1e-7f)) {
        return false;
    }
    // The extra values go into the shared draw state as well, which is marked changed because the
    // device is about to receive this mesh's material.
    std::memcpy(g_GraphicsState.draw.materialExtra, material->extra, sizeof material->extra);
    g_GraphicsState.draw.materialChanged = 1;
    SetMaterial_D3D11(&m, material->extra);
    SetCullMode_D3D11(IsDrawingShadowMap() ? 0 : mesh->base->cullMode);
    SetModelFactorAndBlend_D3D11(mesh);
    // Tests the scaled copy, so an inherited scale that blacks out the specular colour turns
    // specular off too, unless the vertices supply it. The colour's alpha plays no part.
    const bool specular = mesh->base->useVertexSpecular || m.specular[0] > 1e-5f || m.specular[1] > 1e-5f ||
                          m.specular[2] > 1e-5f;
    SetSpecularEnable_D3D11(specular ? 1 : 0);
    SetDiffuseFromVertex_D3D11(mesh->base->useVertexDiffuse ? 1 : 0);
    SetSpecularFromVertex_D3D11(mesh->base->useVertexSpecular ? 1 : 0);
    return true;
}

// ---- Direct3D 11 world and bone matrices ------------------------------------------------------------

namespace {

// For matrices that already contain the view: with the camera's view still on the device it would
// be applied twice. The camera's view is not put back here.
void ViewToIdentity() {
    MAT4F identity;
    LoadIdentityMatrix(&identity);
    SetViewMatrix_D3D11(&identity);
}

} // namespace

// Writes the matrix directly into the CPU side of the transform block, and the dirty flag marks it
// for upload. Without a block the call does nothing and leaves the view as it is.
void SetModelWorldMatrix_D3D11(const MODEL_MATRIX_SLOT *matrix, int shadowSensitive) {
    SHADER_CONST_BLOCK_D3D11 *block = g_D3D11Blocks.transform;
    if (!block) return;
    GetModelShaderMatrix(matrix, shadowSensitive, BlockFloats(block) + TRANSFORM_WORLD);
    block->dirty = 1;
    if (ModelMatricesCarryView(shadowSensitive)) ViewToIdentity();
}

void SetModelBoneMatrices_D3D11(const MODEL_FRAME *frame, const MODEL_TRIANGLE_LIST *list, int shadowSensitive) {
    SHADER_CONST_BLOCK_D3D11 *block = g_D3D11Blocks.model;
    if (!block) return;
    // The bones start at the beginning of the model block. The returned matrix count is not
    // needed, since the dirty flag covers the block as a whole.
    GetModelBoneShaderMatrices(frame, list, shadowSensitive, BlockFloats(block));
    block->dirty = 1;
    if (ModelMatricesCarryView(shadowSensitive)) ViewToIdentity();
}

// ---- Direct3D 11 free-bone skinning ------------------------------------------------------------------

namespace {

// The static fields of every vertex of a free-bone list in the rigid layout: position, the normal
// (with tangent and binormal when the stride has room for them), colours and two UV sets.
void FillFreeBoneVertices(const MODEL_FRAME_BASE *frameBase, const MODEL_TRIANGLE_LIST *list, uint8_t *cpu, int tangents) {
    const MODEL_MESH_BASE *mesh = list->meshBase;
    const uint8_t *records = AlignModelRecords(list->positions);
    const int size = GetModelPositionRecordSize(list);
    const uint8_t none[4] = {0, 0, 0, 0};
    const MODEL_NORMAL_ENTRY zero = {};
    for (int i = 0; i < list->vertexCount; ++i) {
        uint8_t *cursor = cpu + size_t(i) * size_t(GetModelVertexStride_D3D11(tangents, 0));
        const uint8_t *rec = records + size_t(i) * size_t(size);
        // Without an index table, or with an index outside the mesh, there is no source vertex:
        // the normal and colours become zero and the UV pointers null, while the position still
        // comes from the list's record.
        const int index = list->vertexIndices ? list->vertexIndices[i] : -1;
        const MODEL_MESH_VERTEX *mv = index >= 0 && index < mesh->vertexCount
                                          ? reinterpret_cast<const MODEL_MESH_VERTEX *>(mesh->vertices + size_t(index) * size_t(mesh->vertexStride))
                                          : nullptr;
        const MODEL_NORMAL_ENTRY &n =
            mv && mv->normalIndex >= 0 && mv->normalIndex < frameBase->normalCount ? frameBase->normals[mv->normalIndex] : zero;
        const float *uv0 = mv && mesh->uvSetCount >= 1 ? mv->uv[0] : nullptr;
        // The second UV set lies 8 bytes (two floats) after the first. A mesh with one set passes
        // that set twice, so both coordinates of the vertex agree.
        const float *uv1 = mv && mesh->uvSetCount >= 2 ? reinterpret_cast<const float *>(
                                                             reinterpret_cast<const uint8_t *>(mv->uv) + 8) : uv0;
        float position[3];
        std::memcpy(position, rec, 12);
        // The position and normal are rest-pose values, which skinning then replaces; the trailing
        // nulls leave out the optional fields that this layout does not use.
        WriteModelVertex_D3D11(&cursor, position, &n.normal.x, mv ? mv->diffuse : none, mv ? mv->specular : none, uv0, uv1,
                               tangents ? &n.tangent.x : nullptr, tangents ? &n.binormal.x : nullptr, nullptr, nullptr,
                               nullptr, nullptr);
    }
}

} // namespace

// Returns 0 when the buffer holds the skinned vertices and -1 when the list cannot be skinned this
// way.
int SkinFreeBoneListToBuffer_D3D11(const MODEL_FRAME_BASE *frameBase, MODEL_TRIANGLE_LIST *list,
                                   const MODEL_FRAME *frame, const MODEL_TRIANGLE_LIST_STATE *state) {
    // Nonzero marks the list as already skinned, so drawing it again costs nothing. The mark has
    // to be cleared before a new pose can reach the buffer.
    if (list->apiPrivate) return 0;
    const MODEL_VERTEX_BUFFER *node = list->vertexBuffer;
    if (!node || !node->slots[0] || list->vertexType != 3 || list->vertexCount <= 0) return -1;
    const int stride = node->vertexStride;
    // The layout is recognised by the buffer's stride alone. A stride matching neither the tangent
    // nor the plain layout is refused, since the CPU vertices and the upload box both rely on it.
    const int tangents = stride == GetModelVertexStride_D3D11(1, 0) ? 1 : 0;
    if (stride != GetModelVertexStride_D3D11(tangents, 0)) return -1;
    // On this API outlineVertices holds the CPU copy. It is allocated and given its colours and
    // UVs once; later poses only redo the skinning. ReleaseTriangleListCpuVertices_D3D11 frees it.
    uint8_t *cpu = static_cast<uint8_t *>(list->outlineVertices);
    if (!cpu) {
        cpu = static_cast<uint8_t *>(LIB_ALLOC(size_t(list->vertexCount) * size_t(stride)));
        if (!cpu) return -1;
        FillFreeBoneVertices(frameBase, list, cpu, tangents);
        list->outlineVertices = cpu;
    }
    const MODEL_SKIN_SOURCE bones = {frame->skinMatrices, frameBase->skinPointerCount,
                                     g_GraphicsState.camera.matrixPrecisionDouble};
    // Shape buffer 0 is read here as a CPU float array of deformed positions; null leaves the
    // list's own records as the source.
    const float *positions = state && state->shapeBuffers ? static_cast<const float *>(state->shapeBuffers[0]) : nullptr;
    SkinModelListVertices(list, AlignModelRecords(list->positions), &bones, positions, cpu, stride);
    list->apiPrivate = reinterpret_cast<void *>(uintptr_t(1));
    // For a buffer the box is in bytes with an exclusive right edge, and it limits the write to
    // this list's vertices: base vertex 100, 50 vertices and a stride of 48 cover bytes 4800 to
    // 7200.
    const MD_D3D11_BOX box = {uint32_t(list->baseVertex) * uint32_t(stride), 0, 0,
                              uint32_t(list->baseVertex + list->vertexCount) * uint32_t(stride), 1, 1};
    ContextUpdateSubresourceDirect_D3D11(ComBase<ID3D11Resource>(static_cast<ID3D11Buffer *>(node->slots[0])), 0, &box,
                                         cpu, 0, 0);
    return 0;
}
