// The model vertex packer: the class of each triangle list, its place in the node chains, and its
// vertices and indices in the device format of its class, with the copies of an instanced base.
#include "MdModelVertexBuffer.h"

#include "MdGfxDispatch.h"
#include "MdMemory.h"

#include <cstring>

namespace {

// What one list vertex is made of, whatever the format it is written in.
struct SourceVertex {
    float position[3];
    // Point into the frame's normal table or at kZero3. They are not copies, so they hold only as
    // long as that table does.
    const float *normal, *tangent, *binormal;
    uint8_t diffuse[4], specular[4];
    float uv[8][2];
    int uvCount;
    float weights[8];
    // Matrix slots as stored in the records, before WriteModelListVertices multiplies them by 3.
    uint8_t slots[8];
};

// Stands in for a missing normal, tangent or binormal, so the writers can copy 12 bytes without
// testing.
const float kZero3[3] = {0, 0, 0};

// Joins two sources: the list's own record j gives position, weights and slots, and the mesh
// vertex named by vertexIndices[j] gives colours, UV sets and the index of its normal.
void ReadSource(const MODEL_TRIANGLE_LIST *list, int j, const VEC3F *deformed, SourceVertex *v) {
    std::memset(v, 0, sizeof *v);
    v->normal = v->tangent = v->binormal = kZero3;
    const MODEL_MESH_BASE *mesh = list->meshBase;
    const uint8_t *rec = AlignModelRecords(list->positions) + size_t(j) * size_t(GetModelPositionRecordSize(list));
    float w[8] = {};
    std::memcpy(v->position, rec + GetModelPositionOffset(list), 12);
    if (list->vertexType == 1 || list->vertexType == 2) {
        // Weights open the record: four floats for type 1, eight for type 2. The slots lie behind
        // them in two separate groups of four bytes.
        std::memcpy(w, rec, list->vertexType == 1 ? 16 : 32);
        std::memcpy(v->slots, rec + 44, 4);
        if (list->vertexType == 2) std::memcpy(v->slots + 4, rec + 60, 4);
    }
    std::memcpy(v->weights, w, sizeof w);
    const int index = list->vertexIndices[j];
    // A bad index keeps the record's position and weights but leaves zero colours, zero normals
    // and no UV sets. A deformed position is not applied either.
    if (index < 0 || index >= mesh->vertexCount) return;
    const uint8_t *mv = mesh->vertices + size_t(index) * size_t(mesh->vertexStride);
    MODEL_MESH_VERTEX head;
    // Only the part before the UV sets is copied. Their number varies by mesh, so they are read
    // from the raw bytes, and the step between vertices is the mesh's stride.
    std::memcpy(&head, mv, offsetof(MODEL_MESH_VERTEX, uv));
    std::memcpy(v->diffuse, head.diffuse, 4);
    std::memcpy(v->specular, head.specular, 4);
    // Limited to the eight sets that v->uv can hold.
    v->uvCount = mesh->uvSetCount < 0 ? 0 : mesh->uvSetCount > 8 ? 8 : mesh->uvSetCount;
    std::memcpy(v->uv, mv + offsetof(MODEL_MESH_VERTEX, uv), size_t(v->uvCount) * 8);
    const MODEL_FRAME_BASE *frame = mesh->frameBase;
    if (frame && frame->normals && head.normalIndex >= 0 && head.normalIndex < frame->normalCount) {
        const MODEL_NORMAL_ENTRY &n = frame->normals[head.normalIndex];
        v->normal = &n.normal.x;
        v->tangent = &n.tangent.x;
        v->binormal = &n.binormal.x;
    }
    // Two vectors per mesh vertex, position then normal, so the position of vertex 5 is entry 10.
    // The index is that of the mesh vertex, not j.
    if (deformed) std::memcpy(v->position, &deformed[size_t(index) * 2], 12);
}

// Offsets of the Direct3D 9 formats by skin kind and tangent flag: blend indices, the second
// quadruple, weights, tangent, binormal, normal, diffuse (specular follows), the first UV set; and
// the stride without UV sets. -1: not in the format.
struct D3D9Layout {
    int indices0, indices1, weights, tangent, binormal, normal, diffuse, uv0, strideBase;
};
// Indexed by skin kind, then tangent flag. For a four-bone format without tangents: position at 0,
// indices at 12, weights at 16, normal at 32, diffuse at 44, specular at 48, UV sets from 52.
const D3D9Layout kD3D9Layouts[3][2] = {
    {{-1, -1, -1, -1, -1, 12, 24, 32, 64}, {-1, -1, -1, 12, 24, 36, 48, 56, 56}},
    {{12, -1, 16, -1, -1, 32, 44, 52, 52}, {12, -1, 16, 32, 44, 56, 68, 76, 76}},
    {{12, 16, 20, -1, -1, 52, 64, 72, 72}, {12, 16, 20, 52, 64, 76, 88, 96, 96}},
};

void WriteD3D9Vertex(const SourceVertex &v, int cls, int skin, const uint8_t *indices, uint8_t *out) {
    const D3D9Layout &l = kD3D9Layouts[ModelClassSkin(cls)][ModelClassTangent(cls)];
    std::memcpy(out, v.position, 12);
    if (l.indices0 >= 0) std::memcpy(out + l.indices0, indices, 4);
    if (l.indices1 >= 0) std::memcpy(out + l.indices1, indices + 4, 4);
    // Eight weights lie in one run here, unlike Direct3D 11, where each group of four follows its
    // own indices.
    if (l.weights >= 0) std::memcpy(out + l.weights, v.weights, skin == 2 ? 32 : 16);
    if (l.tangent >= 0) {
        std::memcpy(out + l.tangent, v.tangent, 12);
        std::memcpy(out + l.binormal, v.binormal, 12);
    }
    std::memcpy(out + l.normal, v.normal, 12);
    // Colours keep the byte order of the mesh; the Direct3D 11 writer swaps bytes 0 and 2.
    std::memcpy(out + l.diffuse, v.diffuse, 4);
    std::memcpy(out + l.diffuse + 4, v.specular, 4);
    const int sets = ModelClassUvSets(cls);
    for (int i = 0; i < sets; ++i) {
        // Set 1 of a mesh with a single UV set repeats set 0.
        const int from = i < v.uvCount ? i : (i == 1 && v.uvCount == 1 ? 0 : -1);
        // A set the mesh lacks is written as 0, 0, 1, 1, so the vertex has no unwritten UV bytes.
        const float uv[4] = {from >= 0 ? v.uv[from][0] : 0.0f, from >= 0 ? v.uv[from][1] : 0.0f, 1.0f, 1.0f};
        std::memcpy(out + l.uv0 + 16 * i, uv, 16);
    }
}

} // namespace

uint8_t *AlignModelRecords(const void *positions) {
    // 0x1008 becomes 0x1010, while 0x1010 stays. The block behind the pointer therefore needs up
    // to 15 spare bytes.
    return reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(positions) + 15) & ~uintptr_t(15));
}

int GetModelPositionRecordSize(const MODEL_TRIANGLE_LIST *list) {
    switch (list->vertexType) {
    case 0: return 32;
    case 1: return 48;
    // Other types carry their record size in the list.
    case 2: return 64;
    default: return list->freeBoneRecordSize;
    }
}

int GetModelPositionOffset(const MODEL_TRIANGLE_LIST *list) {
    return list->vertexType == 1 ? 16 : list->vertexType == 2 ? 48 : 0;
}

int GetModelVertexClass(const MODEL_BASE_HANDLE_DATA *base, const MODEL_TRIANGLE_LIST *list, int api) {
    int skin;
    switch (list->vertexType) {
    // On an instanced base a rigid list takes the four-bone format, because its blend index then
    // tells the copies apart.
    case 0: skin = base->instanced ? 1 : 0; break;
    case 1: skin = 1; break;
    case 2: skin = 2; break;
    case 3:
        // Lists of type 3 get no buffer on Direct3D 9; on Direct3D 11 they use the rigid format.
        if (api != GRAPHICS_API_D3D11) return -1;
        skin = 0;
        break;
    default: return -1;
    }
    const MODEL_MESH_BASE *mesh = list->meshBase;
    const int tangent = mesh->materialBase && mesh->materialBase->normalMap ? 1 : 0;
    // The Direct3D 11 format has exactly two UV sets, whatever the mesh holds.
    int uv = 2;
    if (api == GRAPHICS_API_D3D9) {
        uv = mesh->uvSetCount < 0 ? 0 : mesh->uvSetCount > 8 ? 8 : mesh->uvSetCount;
        // A single set is widened to two, and WriteD3D9Vertex fills the second with the first.
        if (uv == 1) uv = 2;
    }
    // Skin 1 with tangents and 2 sets gives (1 * 2 + 1) * 9 + 2 = 29. The ModelClass functions
    // undo it: 29 / 18 = 1, 29 / 9 % 2 = 1, 29 % 9 = 2. The highest class is 53.
    return (skin * 2 + tangent) * 9 + uv;
}

int GetModelVertexStride_D3D9(int cls) {
    // Each UV set takes four floats. Class 20, four-bone without tangents and with 2 sets, gives
    // 52 + 32 = 84 bytes.
    return kD3D9Layouts[ModelClassSkin(cls)][ModelClassTangent(cls)].strideBase + 16 * ModelClassUvSets(cls);
}

uint32_t GetModelVertexFvf_D3D9(int cls) {
    // Formats with blend data or tangents have no code here and return 0.
    if (ModelClassSkin(cls) != 0 || ModelClassTangent(cls) != 0) return 0;
    const uint32_t u = uint32_t(ModelClassUvSets(cls));
    // With 2 sets this gives 0x2D2, and the loop adds 0xA0000, for 0xA02D2.
    uint32_t fvf = 0xD2 | u << 8; // XYZ, NORMAL, DIFFUSE, SPECULAR and the texture count
    for (uint32_t i = 0; i < u; ++i) fvf |= 2u << (i * 2 + 16); // TEXCOORDSIZE4 of set i
    return fvf;
}

// Must equal what WriteModelVertex_D3D11 writes: 64 fixed bytes, 24 for tangent and binormal, and
// 20 for each group of four indices and four weights. Tangents with eight bones give 88 + 40 =
// 128.
int GetModelVertexStride_D3D11(int tangent, int skin) {
    int stride = tangent ? 88 : 64;
    if (skin == 1) stride += 20;
    if (skin == 2) stride += 40;
    return stride;
}

void WriteModelVertex_D3D11(uint8_t **cursor, const float *position, const float *normal, const uint8_t *diffuse,
                            const uint8_t *specular, const float *uv0, const float *uv1, const float *tangent,
                            const float *binormal, const uint8_t *indices0, const float *weights0,
                            const uint8_t *indices1, const float *weights1) {
    uint8_t *p = *cursor;
    std::memcpy(p, position, 12);
    std::memcpy(p + 12, normal, 12);
    // Bytes 0 and 2 change places: 10, 20, 30, 255 is written as 30, 20, 10, 255.
    const uint8_t d[4] = {diffuse[2], diffuse[1], diffuse[0], diffuse[3]};
    const uint8_t s[4] = {specular[2], specular[1], specular[0], specular[3]};
    std::memcpy(p + 24, d, 4);
    std::memcpy(p + 28, s, 4);
    // A vertex with one UV set repeats it; with none, both sets become 0, 0, 1, 1.
    if (!uv1) uv1 = uv0;
    const float set0[4] = {uv0 ? uv0[0] : 0.0f, uv0 ? uv0[1] : 0.0f, 1.0f, 1.0f};
    const float set1[4] = {uv1 ? uv1[0] : 0.0f, uv1 ? uv1[1] : 0.0f, 1.0f, 1.0f};
    std::memcpy(p + 32, set0, 16);
    std::memcpy(p + 48, set1, 16);
    p += 64;
    // Each optional part in the order of the format, only when given.
    const auto put = [&p](const void *part, size_t bytes) {
        if (!part) return;
        std::memcpy(p, part, bytes);
        p += bytes;
    };
    // The order of these calls is the layout. WriteModelListBuffers relies on the second group of
    // indices starting 20 bytes after the first.
    put(tangent, 12);
    put(binormal, 12);
    put(indices0, 4);
    put(weights0, 16);
    put(indices1, 4);
    put(weights1, 16);
    *cursor = p;
}

int GetModelListInstanceCopies(const MODEL_BASE_HANDLE_DATA *base, const MODEL_TRIANGLE_LIST *list, int cls) {
    if (!base->instanced) return 1;
    // Counts below 1 are taken as 1.
    int copies = list->instancesPerDraw < 1 ? 1 : list->instancesPerDraw;
    // 16-bit indices: every copy's vertices lie within 65,536 of the list's base vertex.
    if (list->vertexCount > 0 && copies > 65536 / list->vertexCount) copies = 65536 / list->vertexCount;
    // Blend indices are 3 x (slot + copy x slots per copy) and must stay below 256: a rigid list has
    // one slot per copy (3k), a skinned list its skin-matrix count.
    const int perCopy = list->vertexType == 0 || ModelClassSkin(cls) == 0 ? 1 : (list->skinMatrixCount < 1 ? 1 : list->skinMatrixCount);
    // With one slot per copy the last of 86 copies has index 3 * 85 = 255. With 4 slots, 86 / 4
    // leaves 21 copies, and the highest index is 3 * (3 + 20 * 4) = 249.
    if (copies > 86 / perCopy) copies = 86 / perCopy;
    // Both limits can divide down to 0, for instance with more than 86 slots per copy; one copy is
    // still kept.
    return copies < 1 ? 1 : copies;
}

// Walks the lists in order and appends each to the newest node of its class, so lists of one class
// that follow each other share buffers until a count limit is reached.
int AssignModelVertexBufferNodes(MODEL_BASE_HANDLE_DATA *base, int api) {
    MODEL_VERTEX_BUFFER *current[MODEL_VERTEX_CLASS_COUNT] = {};
    // Nodes left from an earlier placement hold no device objects (a set-up base is never placed
    // again): they go.
    FreeModelVertexBufferNodes(base);
    for (int i = 0; i < base->triangleListCount; ++i) {
        MODEL_TRIANGLE_LIST *list = base->triangleLists[i];
        list->vertexBuffer = nullptr;
        const int cls = GetModelVertexClass(base, list, api);
        if (cls < 0) continue;
        const int copies = GetModelListInstanceCopies(base, list, cls);
        // Computed in 64 bits so that the products and the limit tests below cannot overflow.
        const int64_t vertices = int64_t(list->vertexCount) * copies;
        const int64_t indices = (int64_t(list->faceIndexCount) + list->outlineIndexCount) * copies;
        MODEL_VERTEX_BUFFER *node = current[cls];
        // A node at 390,000 vertices refuses a list of 4,000, as 394,000 reaches the limit of
        // 393,216. A single list above the limit still gets a node to itself.
        const bool full = node && (node->indexCount + indices >= MODEL_NODE_MAX_INDICES ||
                                   node->vertexCount + vertices >= MODEL_NODE_MAX_VERTICES);
        // A full node that holds nothing yet takes the list itself: an empty node would make a
        // zero-length buffer, which no device creates.
        if (!node || (full && (node->vertexCount > 0 || node->indexCount > 0))) {
            MODEL_VERTEX_BUFFER *fresh = static_cast<MODEL_VERTEX_BUFFER *>(LIB_ALLOC_ZEROED(sizeof(MODEL_VERTEX_BUFFER)));
            if (!fresh) {
                FreeModelVertexBufferNodes(base);
                return -1;
            }
            fresh->deviceObjects = fresh->slots;
            fresh->previous = node;
            if (node) node->next = fresh;
            else base->classHead[cls] = fresh;
            base->classTail[cls] = fresh;
            base->classNodeCount[cls] += 1;
            base->vertexBufferNodeTotal += 1;
            current[cls] = node = fresh;
        }
        // The limited count is stored, so GetModelListInstanceCopies returns the same number when
        // the buffers are written. A different number there would overrun the space reserved here.
        if (base->instanced) list->instancesPerDraw = copies;
        list->vertexBuffer = node;
        list->baseVertex = node->vertexCount;
        list->firstFaceIndex = node->indexCount;
        // Outline indices follow all face copies: with 300 indices in the node, 60 face indices
        // and 3 copies, they start at 480.
        list->firstOutlineIndex = node->indexCount + list->faceIndexCount * copies;
        node->vertexCount += int32_t(vertices);
        node->indexCount += int32_t(indices);
    }
    // A class whose last node holds no index is drawn without buffers.
    for (int c = 0; c < MODEL_VERTEX_CLASS_COUNT; ++c)
        if (base->classTail[c] && base->classTail[c]->indexCount == 0)
            RemoveModelVertexBufferNode(base, c, base->classTail[c]);
    return 0;
}

// Frees the node's memory only, so its device objects must be released first. Callers walking the
// chain have to read the next pointer beforehand.
void RemoveModelVertexBufferNode(MODEL_BASE_HANDLE_DATA *base, int cls, MODEL_VERTEX_BUFFER *node) {
    if (node->previous) node->previous->next = node->next;
    else base->classHead[cls] = node->next;
    if (node->next) node->next->previous = node->previous;
    else base->classTail[cls] = node->previous;
    // Lists placed in this node would otherwise keep a dangling pointer.
    for (int i = 0; i < base->triangleListCount; ++i)
        if (base->triangleLists[i]->vertexBuffer == node) base->triangleLists[i]->vertexBuffer = nullptr;
    base->classNodeCount[cls] -= 1;
    base->vertexBufferNodeTotal -= 1;
    LIB_FREE(node);
}

void FreeModelVertexBufferNodes(MODEL_BASE_HANDLE_DATA *base) {
    for (int c = 0; c < MODEL_VERTEX_CLASS_COUNT; ++c) {
        for (MODEL_VERTEX_BUFFER *n = base->classHead[c]; n;) {
            MODEL_VERTEX_BUFFER *next = n->next;
            LIB_FREE(n);
            n = next;
        }
        base->classHead[c] = base->classTail[c] = nullptr;
        base->classNodeCount[c] = 0;
    }
    base->vertexBufferNodeTotal = 0;
    // The lists' node pointers refer to the memory just freed, so they are cleared with the
    // chains.
    for (int i = 0; i < base->triangleListCount; ++i) {
        MODEL_TRIANGLE_LIST *list = base->triangleLists[i];
        list->vertexBuffer = nullptr;
        list->baseVertex = 0;
        list->firstFaceIndex = 0;
    }
}

void WriteModelListVertices(const MODEL_BASE_HANDLE_DATA *base, const MODEL_TRIANGLE_LIST *list, int api,
                            const VEC3F *deformed, uint8_t *out) {
    const int cls = GetModelVertexClass(base, list, api);
    if (cls < 0) return;
    const int skin = ModelClassSkin(cls);
    const int tangent = ModelClassTangent(cls);
    // Such a list has no weights of its own and gets fixed ones, bound to a single matrix.
    const bool rigidInstanced = list->vertexType == 0 && skin == 1;
    // Nothing is written for this case; the output keeps what it held.
    if (api == GRAPHICS_API_D3D11 && list->vertexType == 3 && base->instanced) return;
    const int stride = api == GRAPHICS_API_D3D11 ? GetModelVertexStride_D3D11(tangent, skin) : GetModelVertexStride_D3D9(cls);
    static const float kRigidWeights[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    SourceVertex v;
    for (int j = 0; j < list->vertexCount; ++j) {
        ReadSource(list, j, deformed, &v);
        uint8_t indices[8] = {};
        // Slots become blend indices, three per slot: slot 5 gives 15. For rigid copies they stay
        // 0, and WriteModelListBuffers sets the first one per copy.
        if (!rigidInstanced)
            for (int k = 0; k < 8; ++k) indices[k] = uint8_t(v.slots[k] * 3);
        const float *weights = rigidInstanced ? kRigidWeights : v.weights;
        // WriteD3D9Vertex takes the weights from the vertex itself, not through the pointer above.
        if (rigidInstanced) std::memcpy(v.weights, kRigidWeights, sizeof kRigidWeights);
        uint8_t *at = out + size_t(j) * size_t(stride);
        if (api == GRAPHICS_API_D3D11) {
            // A null pointer makes the writer leave that part out, so these conditions have to
            // agree with the stride computed above.
            WriteModelVertex_D3D11(&at, v.position, v.normal, v.diffuse, v.specular, v.uvCount > 0 ? v.uv[0] : nullptr,
                                   v.uvCount > 1 ? v.uv[1] : nullptr, tangent ? v.tangent : nullptr,
                                   tangent ? v.binormal : nullptr, skin ? indices : nullptr, skin ? weights : nullptr,
                                   skin == 2 ? indices + 4 : nullptr, skin == 2 ? weights + 4 : nullptr);
        } else {
            WriteD3D9Vertex(v, cls, skin, indices, at);
        }
    }
}

void WriteModelListBuffers(const MODEL_BASE_HANDLE_DATA *base, const MODEL_TRIANGLE_LIST *list, int api,
                           const VEC3F *deformed) {
    MODEL_VERTEX_BUFFER *node = list->vertexBuffer;
    // The memory is there only between a node's creation and its finish. Outside that span, or for
    // a list without a node, the call does nothing.
    if (!node || !node->vertexData || !node->indexData) return;
    const int cls = GetModelVertexClass(base, list, api);
    if (cls < 0) return;
    const int copies = GetModelListInstanceCopies(base, list, cls);
    const size_t stride = size_t(node->vertexStride);
    uint8_t *first = node->vertexData + stride * size_t(list->baseVertex);
    // Copy 0 is built from the sources; the later ones repeat its bytes and differ only in their
    // blend indices.
    WriteModelListVertices(base, list, api, deformed, first);
    const size_t block = stride * size_t(list->vertexCount);
    // Where each copy's blend indices lie in the vertex format.
    const int skin = ModelClassSkin(cls);
    int indexOffset = 12, indexGap = 4;
    if (api == GRAPHICS_API_D3D11) {
        indexOffset = 64 + (ModelClassTangent(cls) ? 24 : 0);
        indexGap = 20;
    }
    for (int k = 1; k < copies; ++k) {
        uint8_t *copy = first + block * size_t(k);
        std::memcpy(copy, first, block);
        // Formats without blend indices have nothing to shift.
        if (skin == 0) continue;
        for (int j = 0; j < list->vertexCount; ++j) {
            uint8_t *idx = copy + stride * size_t(j) + indexOffset;
            if (list->vertexType == 0) {
                // Only the first index carries weight in a rigid list: copy 2 gets 6, and the
                // other three stay 0.
                idx[0] = uint8_t(3 * k);
                continue;
            }
            // Moves the copy to its own group of matrices: with 4 matrices per copy, copy 2 adds
            // 24, so index 3 becomes 27.
            const int add = 3 * k * list->skinMatrixCount;
            for (int b = 0; b < 4; ++b) idx[b] = uint8_t(idx[b] + add);
            if (skin == 2)
                for (int b = 0; b < 4; ++b) idx[indexGap + b] = uint8_t(idx[indexGap + b] + add);
        }
    }
    // Every face-index copy, then every outline-index copy, each shifted to its vertex copy.
    uint16_t *faces = node->indexData + list->firstFaceIndex;
    uint16_t *outlines = node->indexData + list->firstOutlineIndex;
    for (int k = 0; k < copies; ++k) {
        // Indices count from the list's base vertex, which is not added here. With 100 vertices
        // per copy, index 7 becomes 207 in copy 2. The limit of 65,536 vertices keeps the sum
        // within 16 bits.
        const uint16_t shift = uint16_t(k * list->vertexCount);
        for (int i = 0; i < list->faceIndexCount; ++i)
            faces[size_t(k) * list->faceIndexCount + i] = uint16_t(list->faceIndices[i] + shift);
        for (int i = 0; i < list->outlineIndexCount; ++i)
            outlines[size_t(k) * list->outlineIndexCount + i] = uint16_t(list->outlineIndices[i] + shift);
    }
}
