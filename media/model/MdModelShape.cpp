// The shape buffers of model instances: per-model vertex buffers of the meshes that have shapes,
// their release, the per-draw shape update that writes the deformed vertices into them (or, where a
// list is drawn on the CPU, into its shape position array), and the Direct3D 11 common buffer that
// stages the update.
#include "MdModelVertexBuffer.h"

#include "MdModelInternal.h"

#include "MdGfx.h"
#include "MdGfxD3D11Wrap.h"
#include "MdGfxD3D9Wrap.h"
#include "MdGfxDispatch.h"
#include "MdGfxState.h"
#include "MdLog.h"
#include "MdMemory.h"

#include <cstring>

namespace {

// Locking with discard, as WriteList9 does, is allowed in Direct3D 9 only on a dynamic buffer, so
// the two flags go together with that lock.
enum : uint32_t { kUsageWriteOnly = 0x8, kUsageDynamic = 0x200 };

// One scratch block shared by every list that is staged. The block is null exactly when the
// capacity is 0, and both change together.
struct COMMON_BUFFER {
    void *block;
    size_t capacity;
} s_common = {};

// Gives null for a handle of another type and also for a model whose base is not set, so callers
// may follow the base pointer without testing it.
MODEL_HANDLE_DATA *Model(int handle, bool finishLoad) {
    // Both branches insist on the model type before the record is cast. The plain lookup checks
    // the type itself, while the other passes the wanted type along.
    HANDLE_RECORD *r = finishLoad ? GetHandleRecordForUse(handle, HANDLE_TYPE_MODEL)
                                  : (GetHandleType(handle) == HANDLE_TYPE_MODEL ? GetHandleRecord(handle) : nullptr);
    MODEL_HANDLE_DATA *m = reinterpret_cast<MODEL_HANDLE_DATA *>(r);
    return m && m->base ? m : nullptr;
}

// Direct3D 9: a rigid list goes the GPU way on a vertex-capable device, any other list when shaders
// are in use.
bool GpuWay9(const MODEL_TRIANGLE_LIST *list) {
    // SetUpShapes9 and WriteList9 must get the same answer for a list: the first decides here
    // whether to create a buffer, the second whether to lock one or fill the position array.
    return list->vertexType == 0 ? IsModelVertexCapable_D3D9() != 0 : g_GraphicsState.shaderAvailable != 0;
}

// The index of a mesh base in its model base, and of its first triangle list.
int MeshIndex(const MODEL_BASE_HANDLE_DATA *base, const MODEL_MESH_BASE *mesh) { return int(mesh - base->meshes); }

// Calls fn(mesh of the model, list index within the mesh) for every triangle list of every mesh
// with shapes in a frame with shapes; frames filtered by `frameFilter`.
template <class FrameFilter, class Fn> int ForEachShapedList(MODEL_HANDLE_DATA *model, FrameFilter frameFilter, Fn fn) {
    // A non-zero result from fn ends the whole walk with -1. Lists handled before that keep what
    // they were given.
    const MODEL_BASE_HANDLE_DATA *base = model->base;
    for (int f = 0; f < base->frameCount; ++f) {
        MODEL_FRAME *frame = &model->frames[f];
        // The filter sees only frames that have shapes of their own, so it need not test for them.
        if (frame->base->shapeCount < 1 || !frameFilter(frame)) continue;
        for (int m = 0; m < frame->base->meshCount; ++m) {
            MODEL_MESH_BASE *meshBase = frame->base->meshes[m];
            // A shaped frame can also own meshes that no shape touches; those have nothing to
            // deform.
            if (!meshBase->shape) continue;
            // The model's meshes run parallel to the base's, so the distance of the mesh base from
            // the start of its table is also the index of the instance's mesh.
            MODEL_MESH *mesh = &model->meshes[MeshIndex(base, meshBase)];
            for (int l = 0; l < meshBase->triangleListCount; ++l)
                if (fn(frame, mesh, l) != 0) return -1;
        }
    }
    return 0;
}

// A new buffer has no vertices yet, so both flags are needed: UpdateShapes returns at once without
// the model's flag and then passes over frames without their own.
void MarkShapeDue(MODEL_HANDLE_DATA *model, MODEL_TRIANGLE_LIST_STATE *state) {
    model->shapeUpdateDue = 1;
    if (state->frame) state->frame->shapeChanged = 1;
}

int SetUpShapes9(MODEL_HANDLE_DATA *model, int async) {
    // With neither route to the GPU no list needs a buffer, which counts as success.
    if (!IsModelVertexCapable_D3D9() && !g_GraphicsState.shaderAvailable) return 0;
    return ForEachShapedList(model, [](MODEL_FRAME *) { return true; }, [&](MODEL_FRAME *, MODEL_MESH *mesh, int l) {
        const MODEL_TRIANGLE_LIST *list = &mesh->base->triangleLists[l];
        MODEL_TRIANGLE_LIST_STATE *state = &mesh->listStates[l];
        // A list whose slot is already filled is passed over, so a repeated call adds only what is
        // absent and marks only those lists.
        if (!GpuWay9(list) || !state->shapeBuffers || state->shapeBuffers[0] || !list->vertexBuffer) return 0;
        IDirect3DVertexBuffer9 *vb = nullptr;
        // The buffer has the size of the list's undeformed one, for example 100 vertices of 32
        // bytes give 3200. slots[0] is read here as a 32-bit number, not as an address. Dynamic
        // buffers must be in the default pool, and Direct3D 9 requires that pool to be released
        // before a device reset.
        DeviceCreateVertexBuffer_D3D9(uint32_t(list->vertexBuffer->vertexStride) * uint32_t(list->vertexCount),
                                      kUsageDynamic | kUsageWriteOnly,
                                      uint32_t(reinterpret_cast<uintptr_t>(list->vertexBuffer->slots[0])),
                                      MD_D3DPOOL_DEFAULT, &vb, async);
        state->shapeBuffers[0] = vb;
        MarkShapeDue(model, state);
        return 0;
    });
}

// The pair has fixed roles: slot 0 is plain memory for lists of vertex type 3, slot 1 a Direct3D
// buffer for the others. TerminateModelVertexBuffers_Platform releases each slot by its role, so
// they must not be swapped.
int SetUpShapes11(MODEL_HANDLE_DATA *model, int async) {
    return ForEachShapedList(model, [](MODEL_FRAME *) { return true; }, [&](MODEL_FRAME *, MODEL_MESH *mesh, int l) {
        const MODEL_TRIANGLE_LIST *list = &mesh->base->triangleLists[l];
        MODEL_TRIANGLE_LIST_STATE *state = &mesh->listStates[l];
        if (!state->shapeBuffers) return 0;
        if (list->vertexType == 3) {
            if (state->shapeBuffers[0]) return 0;
            // Three floats of position per vertex, so 100 vertices take 1200 bytes. No normals are
            // kept for these lists.
            state->shapeBuffers[0] = LIB_ALLOC(size_t(list->vertexCount) * 12);
            // Stops the walk. The lists done so far stay filled and marked, and a later call skips
            // them and goes on from here.
            if (!state->shapeBuffers[0]) return -1;
        } else {
            if (state->shapeBuffers[1] || !list->vertexBuffer) return 0;
            // Default usage without CPU access means the buffer cannot be mapped; WriteList11
            // fills it through an update from the common buffer.
            const MD_D3D11_BUFFER_DESC desc = {uint32_t(list->vertexBuffer->vertexStride) * uint32_t(list->vertexCount),
                                               MD_D3D11_USAGE_DEFAULT, MD_D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
            ID3D11Buffer *buffer = nullptr;
            if (DeviceCreateBuffer_D3D11(&desc, nullptr, &buffer, async) < 0) return -1;
            state->shapeBuffers[1] = buffer;
        }
        MarkShapeDue(model, state);
        return 0;
    });
}

// The deformed vertices of every shaped mesh whose frame changed, from the undeformed geometry plus
// the weighted offsets of the frame's shapes.
void Deform(MODEL_HANDLE_DATA *model) {
    // Works in two passes: the first resets the vertices to the undeformed geometry, the second
    // adds offsets on top. Each vertex v has two entries in the deformed array, the position at 2v
    // and the normal at 2v + 1.
    const MODEL_BASE_HANDLE_DATA *base = model->base;
    for (int i = 0; i < base->meshCount; ++i) {
        const MODEL_MESH_BASE *mb = &base->meshes[i];
        MODEL_MESH *mesh = &model->meshes[i];
        // The frame's flag is read here and again in the second pass, so the caller may clear it
        // only after this function returns.
        if (!mb->shape || !mesh->deformed || !mesh->frame || !mesh->frame->shapeChanged) continue;
        const MODEL_FRAME_BASE *fb = mb->frameBase;
        for (int v = 0; v < mb->vertexCount; ++v) {
            MODEL_MESH_VERTEX head;
            // Records are vertexStride bytes apart, so they are stepped by bytes, and only the
            // fields before uv are copied out.
            std::memcpy(&head, mb->vertices + size_t(v) * size_t(mb->vertexStride), offsetof(MODEL_MESH_VERTEX, uv));
            VEC3F *out = &mesh->deformed[size_t(v) * 2];
            // Zeroing first means that an index outside its table gives a zero vector, not the
            // result of the previous update.
            out[0] = out[1] = VEC3F{0, 0, 0};
            if (head.positionIndex >= 0 && head.positionIndex < fb->positionCount)
                std::memcpy(&out[0], fb->positions + size_t(head.positionIndex) * size_t(fb->positionStride), 12);
            if (head.normalIndex >= 0 && head.normalIndex < fb->normalCount) out[1] = fb->normals[head.normalIndex].normal;
        }
    }
    for (int f = 0; f < base->frameCount; ++f) {
        MODEL_FRAME *frame = &model->frames[f];
        // With shapes off only the offsets are left out. The first pass has already run, so the
        // model goes back to its undeformed form.
        if (frame->base->shapeCount < 1 || !frame->shapeChanged || model->shapesOff) continue;
        for (int s = 0; s < frame->base->shapeCount; ++s) {
            const MODEL_SHAPE_STATE &state = frame->shapeStates[s];
            float weight;
            // Kind 1 takes the shape's own rate alone. Kind 0 adds the animations' share: a rate
            // of 0.2 with two slots of blend rate 0.5 and shape rates 0.6 and 0.4 gives 0.2 + 0.3
            // + 0.2 = 0.7. A shape of another kind adds nothing.
            if (state.kind == 1) {
                weight = state.rate;
            } else if (state.kind == 0) {
                weight = state.rate;
                for (int a = 0; frame->blends && a < model->animationSlotCount; ++a) {
                    const MODEL_FRAME_BLEND &b = frame->blends[a];
                    // A slot counts only when it is in use, is not excluded for this model and
                    // carries shape rates; the exclusion table itself may be null.
                    if (b.inUse && !(model->animationSlotExcluded && model->animationSlotExcluded[a]) && b.shapeRates)
                        weight += b.blendRate * b.shapeRates[s];
                }
            } else {
                continue;
            }
            // Written as a negated comparison so that a NaN weight is dropped too, along with
            // zero, tiny and negative ones. There is no upper limit: a weight of 1.5 overshoots
            // the shape.
            if (!(weight >= 1e-7f)) continue;
            const MODEL_SHAPE_BASE *shape = state.shape;
            for (int m = 0; shape && m < shape->meshCount; ++m) {
                const MODEL_SHAPE_MESH &sm = shape->meshes[m];
                // The shape names a mesh of the base, shared by all its models; the index leads to
                // this model's own copy.
                MODEL_MESH *mesh = &model->meshes[MeshIndex(base, sm.target)];
                if (!mesh->deformed) continue;
                for (uint32_t v = 0; v < sm.vertexCount; ++v) {
                    const MODEL_SHAPE_VERTEX &sv = sm.vertices[v];
                    if (sv.vertexIndex < 0 || sv.vertexIndex >= sm.target->vertexCount) continue;
                    VEC3F *out = &mesh->deformed[size_t(sv.vertexIndex) * 2];
                    // Offsets of several shapes add up on the same vertex, which is why the target
                    // has to be reset by the first pass beforehand.
                    out[0].x += weight * sv.position.x;
                    out[0].y += weight * sv.position.y;
                    out[0].z += weight * sv.position.z;
                    // Normals are summed in the same way and not brought back to unit length here.
                    out[1].x += weight * sv.normal.x;
                    out[1].y += weight * sv.normal.y;
                    out[1].z += weight * sv.normal.z;
                }
            }
        }
    }
}

// The deformed position of each list vertex, 12 bytes at `offset` of records of `stride` bytes.
void CopyDeformedPositions(const MODEL_TRIANGLE_LIST *list, const MODEL_MESH *mesh, uint8_t *out, int stride,
                           int offset) {
    for (int j = 0; j < list->vertexCount; ++j) {
        // List vertices refer to mesh vertices, and several may name the same one. An index
        // outside the mesh leaves that record as it was.
        const int index = list->vertexIndices[j];
        if (index < 0 || index >= mesh->base->vertexCount) continue;
        // Only the position half of the pair is copied. With a stride of 12 and offset 0, list
        // vertex 3 naming mesh vertex 5 reads entry 10 and writes at byte 36.
        std::memcpy(out + size_t(j) * size_t(stride) + offset, &mesh->deformed[size_t(index) * 2], 12);
    }
}

void WriteList9(const MODEL_BASE_HANDLE_DATA *base, MODEL_MESH *mesh, int l) {
    const MODEL_TRIANGLE_LIST *list = &mesh->base->triangleLists[l];
    MODEL_TRIANGLE_LIST_STATE *state = &mesh->listStates[l];
    void *buffer = state->shapeBuffers ? state->shapeBuffers[0] : nullptr;
    if (GpuWay9(list)) {
        if (!buffer || !list->vertexBuffer) return;
        void *data = nullptr;
        // Discard hands out fresh memory without the old vertices, so the whole list has to be
        // written again, not just the changed part. A failed lock leaves the list unwritten.
        if (LockBuffer_D3D9(buffer, 0, 0, &data, MD_D3DLOCK_DISCARD, 0) != 0 || !data) return;
        WriteModelListVertices(base, list, GRAPHICS_API_D3D9, mesh->deformed, static_cast<uint8_t *>(data));
        UnlockBuffer_D3D9(buffer, 0);
        return;
    }
    // From here on the list is drawn on the CPU, so the result goes into its position array,
    // provided it has one and no buffer.
    if (buffer || !state->shapePositions) return;
    // The record size and offset come from the same helpers for each list, because positions sit
    // inside larger records whose layout depends on the list.
    CopyDeformedPositions(list, mesh, AlignModelRecords(state->shapePositions), GetModelPositionRecordSize(list),
                          GetModelPositionOffset(list));
}

void WriteList11(const MODEL_BASE_HANDLE_DATA *base, MODEL_MESH *mesh, int l) {
    const MODEL_TRIANGLE_LIST *list = &mesh->base->triangleLists[l];
    MODEL_TRIANGLE_LIST_STATE *state = &mesh->listStates[l];
    if (!state->shapeBuffers) return;
    if (list->vertexType == 3) {
        uint8_t *block = static_cast<uint8_t *>(state->shapeBuffers[0]);
        if (block) CopyDeformedPositions(list, mesh, block, 12, 0);
        return;
    }
    ID3D11Buffer *buffer = static_cast<ID3D11Buffer *>(state->shapeBuffers[1]);
    if (!buffer || !list->vertexBuffer) return;
    const size_t bytes = size_t(list->vertexBuffer->vertexStride) * size_t(list->vertexCount);
    // When the common buffer cannot grow, the list's buffer keeps its previous vertices.
    if (SetUpModelCommonBuffer_D3D11(bytes) != 0) return;
    WriteModelListVertices(base, list, GRAPHICS_API_D3D11, mesh->deformed, static_cast<uint8_t *>(s_common.block));
    // For a buffer the box counts bytes along the first axis and must be one unit deep in the
    // other two, since an empty box copies nothing. 100 vertices of 32 bytes give the range 0 to
    // 3200, however large the common block is.
    const MD_D3D11_BOX box = {0, 0, 0, uint32_t(bytes), 1, 1};
    // Direct3D 11 takes its copy of the data during the call, so the next list can reuse the
    // common block straight away.
    ContextUpdateSubresource_D3D11(ComBase<ID3D11Resource>(buffer), 0, &box, s_common.block, 0, 0, 0);
}

int UpdateShapes(int handle, int api) {
    if (!g_ModelSystem.started) return -1;
    MODEL_HANDLE_DATA *model = Model(handle, true);
    if (!model) return -1;
    // The usual case for a model whose shapes have not changed since the last update.
    if (!model->shapeUpdateDue) return 0;
    model->shapeUpdateDue = 0;
    // Has to come before the loop below, which clears the frame flags that Deform goes by.
    Deform(model);
    const MODEL_BASE_HANDLE_DATA *base = model->base;
    for (int f = 0; f < base->frameCount; ++f) {
        MODEL_FRAME *frame = &model->frames[f];
        if (frame->base->shapeCount < 1 || !frame->shapeChanged) continue;
        frame->shapeChanged = 0;
        for (int m = 0; m < frame->base->meshCount; ++m) {
            MODEL_MESH_BASE *meshBase = frame->base->meshes[m];
            if (!meshBase->shape) continue;
            MODEL_MESH *mesh = &model->meshes[MeshIndex(base, meshBase)];
            if (!mesh->deformed) continue;
            for (int l = 0; l < meshBase->triangleListCount; ++l)
                api == GRAPHICS_API_D3D9 ? WriteList9(base, mesh, l) : WriteList11(base, mesh, l);
        }
    }
    return 0;
}

} // namespace

int SetUpModelShapeVertexBuffers_Platform(int modelHandle, int asyncFlag) {
    if (g_GraphicsApi != GRAPHICS_API_D3D9 && g_GraphicsApi != GRAPHICS_API_D3D11) return 0;
    if (!g_ModelSystem.started) return -1;
    // Only a synchronous call takes the lookup for use; an asynchronous one takes the plain record
    // lookup.
    MODEL_HANDLE_DATA *model = Model(modelHandle, asyncFlag == 0);
    if (!model) return -1;
    return g_GraphicsApi == GRAPHICS_API_D3D9 ? SetUpShapes9(model, asyncFlag) : SetUpShapes11(model, asyncFlag);
}

int TerminateModelVertexBuffers_Platform(int modelHandle) {
    if (g_GraphicsApi != GRAPHICS_API_D3D9 && g_GraphicsApi != GRAPHICS_API_D3D11) return 0;
    MODEL_HANDLE_DATA *model = Model(modelHandle, false);
    if (!model) return -1;
    // Walks the flat table of all lists, not frames and meshes, so it reaches every pair whatever
    // the shapes look like. The table may be null.
    for (int i = 0; model->listStates && i < model->base->triangleListCount; ++i) {
        void **pair = model->listStates[i].shapeBuffers;
        if (!pair) continue;
        // Slot 0 is a Direct3D object under one API and plain memory under the other, so the API
        // must still be the one the buffers were made with.
        if (g_GraphicsApi == GRAPHICS_API_D3D9) {
            ReleaseObject_D3D9(pair[0], 0);
        } else {
            LIB_FREE(pair[0]);
            ReleaseBuffer_D3D11(static_cast<ID3D11Buffer *>(pair[1]), 0);
        }
        // The set-up functions skip filled slots, so the pair must be emptied for the buffers to
        // be built again after a device restart.
        pair[0] = pair[1] = nullptr;
    }
    return 0;
}

int UpdateModelShapeVertices_Platform(int modelHandle) {
    if (g_GraphicsApi != GRAPHICS_API_D3D9 && g_GraphicsApi != GRAPHICS_API_D3D11) return 0;
    return UpdateShapes(modelHandle, g_GraphicsApi);
}

// The block only grows, and its contents are not carried over. A pointer taken earlier from
// GetModelCommonBuffer is invalid once a larger size has been asked for.
int SetUpModelCommonBuffer_D3D11(size_t size) {
    if (s_common.capacity >= size) return 0;
    LIB_FREE(s_common.block);
    // Emptied before the allocation, so a failure leaves a null block with capacity 0 and the next
    // call tries again.
    s_common = {};
    // The size plus 16 KiB of slack, rounded up to 16 bytes.
    const size_t bytes = (size + 16399) / 16 * 16;
    // 16399 is 16384 + 15: a request for 100 bytes gives 16499, rounded down to 16496. The slack
    // lets slightly larger lists follow without another allocation.
    s_common.block = LIB_ALLOC(bytes);
    if (!s_common.block) {
        WriteLogFormatUtf16(u"モデル処理用の汎用バッファの作成に失敗しました( サイズ %d byte )\n", int(bytes));
        return -1;
    }
    s_common.capacity = bytes;
    return 0;
}

int TerminateModelCommonBuffer_Platform() {
    LIB_FREE(s_common.block);
    s_common = {};
    return 0;
}

// The block stays owned here, and the caller must not free it. The capacity includes the slack,
// and the result is null while nothing has been allocated.
void *GetModelCommonBuffer(size_t *capacity) {
    if (capacity) *capacity = s_common.capacity;
    return s_common.block;
}
