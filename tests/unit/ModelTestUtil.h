// Synthetic model records for the model system's tests: a base of triangle lists whose every value
// says where it came from (vertex i carries position (i, 2i, 3i), colours built from i, UV pair s of
// vertex i is (i + s / 4, -i)), and a model of it, made by the tests without any loader.
#pragma once

#include "MdHandle.h"
#include "MdModel.h"
#include "MdModelRender.h"
#include "MdModelVertexBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace modeltest {

struct ListSpec {
    int vertexType = 0;
    int vertexCount = 3;
    int uvSets = 2;
    bool normalMap = false;
    int faceIndices = 3;
    int outlineIndices = 0;
    int skinMatrices = 1;
    int instances = 1;
    int freeBoneRecordSize = 48;
};

// The lists the device tests pack: a cube with two UV sets and outlines, a four-bone strip with
// tangents, an eight-bone strip.
inline std::vector<ListSpec> CubeAndStrips() {
    ListSpec cube;
    cube.vertexCount = 24;
    cube.faceIndices = 36;
    cube.outlineIndices = 12;
    ListSpec strip;
    strip.vertexType = 1;
    strip.vertexCount = 10;
    strip.faceIndices = 24;
    strip.skinMatrices = 4;
    strip.normalMap = true;
    ListSpec eight = strip;
    eight.vertexType = 2;
    eight.normalMap = false;
    return {cube, strip, eight};
}

inline float Uv(int vertex, int set, int axis) { return axis == 0 ? float(vertex) + float(set) * 0.25f : -float(vertex); }

// One base: one frame base, one mesh base and one material per list.
class SyntheticBase {
public:
    explicit SyntheticBase(const std::vector<ListSpec> &specs, MODEL_BASE_HANDLE_DATA *record = nullptr)
        : base_(record ? record : &own_) {
        const int n = int(specs.size());
        meshes_.resize(size_t(n));
        lists_.resize(size_t(n));
        materials_.resize(size_t(n));
        int maxVertices = 1;
        for (const ListSpec &s : specs) maxVertices = s.vertexCount > maxVertices ? s.vertexCount : maxVertices;
        normals_.resize(size_t(maxVertices));
        for (int i = 0; i < maxVertices; ++i)
            normals_[size_t(i)] = {{float(i), 0.5f, 1}, {2, float(i), 3}, {4, 5, float(i)}};
        frame_.normals = normals_.data();
        frame_.normalCount = maxVertices;
        frame_.meshCount = n;
        frame_.cullExempt = 1;
        for (int m = 0; m < n; ++m) {
            const ListSpec &s = specs[size_t(m)];
            MODEL_MESH_BASE &mesh = meshes_[size_t(m)];
            MODEL_TRIANGLE_LIST &list = lists_[size_t(m)];
            materials_[size_t(m)].normalMap = s.normalMap ? 1 : 0;
            mesh.frameBase = &frame_;
            mesh.materialBase = &materials_[size_t(m)];
            mesh.triangleListCount = 1;
            mesh.triangleLists = &list;
            mesh.uvSetCount = s.uvSets;
            mesh.vertexCount = s.vertexCount;
            mesh.vertexStride = int(offsetof(MODEL_MESH_VERTEX, uv)) + 8 * (s.uvSets > 0 ? s.uvSets : 0);
            auto &bytes = Block(size_t(mesh.vertexStride) * size_t(s.vertexCount));
            for (int i = 0; i < s.vertexCount; ++i) {
                uint8_t *v = bytes.data() + size_t(i) * size_t(mesh.vertexStride);
                MODEL_MESH_VERTEX head = {i, i, {uint8_t(i), uint8_t(i + 1), uint8_t(i + 2), 200},
                                          {uint8_t(i + 3), uint8_t(i + 4), uint8_t(i + 5), 100}, 0, {{0, 0}}};
                std::memcpy(v, &head, offsetof(MODEL_MESH_VERTEX, uv));
                for (int set = 0; set < s.uvSets; ++set) {
                    const float uv[2] = {Uv(i, set, 0), Uv(i, set, 1)};
                    std::memcpy(v + offsetof(MODEL_MESH_VERTEX, uv) + 8 * set, uv, 8);
                }
            }
            mesh.vertices = bytes.data();
            list.meshBase = &mesh;
            list.vertexType = uint16_t(s.vertexType);
            list.freeBoneRecordSize = uint16_t(s.freeBoneRecordSize);
            list.vertexCount = s.vertexCount;
            list.skinMatrixCount = s.skinMatrices;
            list.instancesPerDraw = s.instances;
            auto &indices = Ints(size_t(s.vertexCount));
            for (int j = 0; j < s.vertexCount; ++j) indices[size_t(j)] = j;
            list.vertexIndices = indices.data();
            list.positions = Records(list, s);
            list.faceIndexCount = uint16_t(s.faceIndices);
            list.faceIndices = Shorts(size_t(s.faceIndices), s.vertexCount, 0).data();
            list.outlineIndexCount = uint16_t(s.outlineIndices);
            list.outlineIndices = Shorts(size_t(s.outlineIndices), s.vertexCount, 1).data();
            listPointers_.push_back(&list);
            meshPointers_.push_back(&mesh);
        }
        frame_.meshes = meshPointers_.data();
        base_->meshes = meshes_.data();
        base_->meshCount = n;
        base_->frames = &frame_;
        base_->frameCount = 1;
        base_->triangleLists = listPointers_.data();
        base_->triangleListCount = n;
    }

    MODEL_BASE_HANDLE_DATA *base() { return base_; }
    MODEL_TRIANGLE_LIST &list(int i) { return lists_[size_t(i)]; }
    MODEL_MESH_BASE &mesh(int i) { return meshes_[size_t(i)]; }
    MODEL_FRAME_BASE &frame() { return frame_; }

    // Places the lists and gives every node memory, as a set-up would, then writes every list. The
    // memory is kept for the next call. 0, or -1 when the placement failed.
    int PackInMemory(int api) {
        if (AssignModelVertexBufferNodes(base_, api) != 0) return -1;
        size_t k = 0;
        for (int c = 0; c < MODEL_VERTEX_CLASS_COUNT; ++c)
            for (MODEL_VERTEX_BUFFER *n = base_->classHead[c]; n; n = n->next, ++k) {
                n->vertexStride = api == 2 ? GetModelVertexStride_D3D11(ModelClassTangent(c), ModelClassSkin(c))
                                           : GetModelVertexStride_D3D9(c);
                if (nodeMemory_.size() <= k) nodeMemory_.emplace_back(), nodeIndices_.emplace_back();
                nodeMemory_[k].resize(size_t(n->vertexCount) * size_t(n->vertexStride), uint8_t(0xEE));
                nodeIndices_[k].resize(size_t(n->indexCount), uint16_t(0xEEEE));
                n->vertexData = nodeMemory_[k].data();
                n->indexData = nodeIndices_[k].data();
            }
        for (int i = 0; i < base_->triangleListCount; ++i) WriteModelListBuffers(base_, base_->triangleLists[i], api, nullptr);
        return 0;
    }
    // A record of a handle is the handle's: its deletion releases the nodes.
    ~SyntheticBase() {
        if (base_ == &own_) FreeModelVertexBufferNodes(base_);
    }

    // The bytes of vertex j of a list (copy 0) as packed.
    const uint8_t *Vertex(int list, int j) {
        const MODEL_TRIANGLE_LIST &l = lists_[size_t(list)];
        return l.vertexBuffer->vertexData + size_t(l.vertexBuffer->vertexStride) * size_t(l.baseVertex + j);
    }

private:
    std::vector<uint8_t> &Block(size_t n) {
        blocks_.emplace_back(n + 16, uint8_t(0));
        return blocks_.back();
    }
    std::vector<int32_t> &Ints(size_t n) {
        ints_.emplace_back(n ? n : 1, 0);
        return ints_.back();
    }
    std::vector<uint16_t> &Shorts(size_t n, int vertexCount, int salt) {
        shorts_.emplace_back(n ? n : 1, uint16_t(0));
        for (size_t i = 0; i < n; ++i) shorts_.back()[i] = uint16_t((i + size_t(salt)) % size_t(vertexCount > 0 ? vertexCount : 1));
        return shorts_.back();
    }
    // Position records of the list's type: position (i, 2i, 3i), weights 0.1 x (k + 1), bone slot k
    // of vertex i = (i + k) mod the skin-matrix count. Placed 8 bytes past an aligned address so the
    // reader has to round up.
    const uint8_t *Records(const MODEL_TRIANGLE_LIST &list, const ListSpec &s) {
        const int size = s.vertexType == 0 ? 32 : s.vertexType == 1 ? 48 : s.vertexType == 2 ? 64 : s.freeBoneRecordSize;
        auto &bytes = Block(size_t(size) * size_t(s.vertexCount) + 32);
        uint8_t *start = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(bytes.data()) + 8 + 15) & ~uintptr_t(15));
        for (int i = 0; i < s.vertexCount; ++i) {
            uint8_t *r = start + size_t(i) * size_t(size);
            const float pos[3] = {float(i), float(2 * i), float(3 * i)};
            const float w[8] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
            uint8_t slots[8];
            for (int k = 0; k < 8; ++k) slots[k] = uint8_t((i + k) % (s.skinMatrices > 0 ? s.skinMatrices : 1));
            switch (s.vertexType) {
            case 1:
                std::memcpy(r, w, 16);
                std::memcpy(r + 16, pos, 12);
                std::memcpy(r + 44, slots, 4);
                break;
            case 2:
                std::memcpy(r, w, 32);
                std::memcpy(r + 44, slots, 4);
                std::memcpy(r + 48, pos, 12);
                std::memcpy(r + 60, slots + 4, 4);
                break;
            default: std::memcpy(r, pos, 12); break;
            }
        }
        (void)list;
        // Hand out a pointer below the records that rounds up to them.
        return start - 8;
    }

    MODEL_BASE_HANDLE_DATA own_ = {};
    MODEL_BASE_HANDLE_DATA *base_;
    MODEL_FRAME_BASE frame_ = {};
    std::vector<MODEL_NORMAL_ENTRY> normals_;
    std::vector<MODEL_MESH_BASE> meshes_;
    std::vector<MODEL_TRIANGLE_LIST> lists_;
    std::vector<MODEL_MATERIAL_BASE> materials_;
    std::vector<MODEL_TRIANGLE_LIST *> listPointers_;
    std::vector<MODEL_MESH_BASE *> meshPointers_;
    std::deque<std::vector<uint8_t>> blocks_;
    std::deque<std::vector<int32_t>> ints_;
    std::deque<std::vector<uint16_t>> shorts_;
    std::vector<std::vector<uint8_t>> nodeMemory_;
    std::vector<std::vector<uint16_t>> nodeIndices_;
};

// A model record with a 3-D draw state of its own (none of it the default).
inline MODEL_HANDLE_DATA DrawStateModel() {
    MODEL_HANDLE_DATA m;
    std::memset(&m, 0, sizeof m);
    m.pixelConstantSwitch = 1;
    m.depthTestMode = 1;
    m.depthWrite = 1;
    m.depthFunc = 4;  // less or equal
    m.depthBias = 3;
    m.wireframe = 1;
    m.maxAnisotropy = 8;
    return m;
}

// A model of one frame whose one mesh draws the synthetic lists given: a frame at (0, 0, 5), four
// bones that move by (10, 0, 0) (list bone j is frame bone j), and a material of the type given:
// opaque white under the alpha blend, no toon textures, an outline of width 0.5 in (1, 0, 0.5).
// With device buffers the lists live in a "ModelBase" handle (the model system started) whose
// buffers are set up on the active API; without, in a record of their own.
struct DrawnMesh {
    int handle = -1;
    MODEL_BASE_HANDLE_DATA *base = nullptr;
    std::unique_ptr<SyntheticBase> records;
    MODEL_HANDLE_DATA model = DrawStateModel();
    MODEL_FRAME frame = {};
    MODEL_MESH_BASE meshBase = {};
    MODEL_MATERIAL material = {};
    MODEL_MESH mesh = {};
    MODEL_MATRIX_SLOT bones[4] = {};
    MODEL_MATRIX_SLOT *pointers[4] = {&bones[0], &bones[1], &bones[2], &bones[3]};
    std::vector<MODEL_TRIANGLE_LIST> lists;

    // shape, when given, changes the synthetic lists before their buffers are made.
    DrawnMesh(const std::vector<ListSpec> &specs, int materialType, bool deviceBuffers = false, int instanced = 0,
              const std::function<void(SyntheticBase &)> &shape = {}) {
        if (deviceBuffers) {
            handle = CreateTypedHandle(HANDLE_TYPE_MODELBASE, 0, -1);
            base = reinterpret_cast<MODEL_BASE_HANDLE_DATA *>(GetHandleRecord(handle));
            base->referenceCount = 1;
            base->instanced = instanced;
            base->matricesPerInstance = 4;
        }
        records = std::make_unique<SyntheticBase>(specs, base);
        base = records->base();
        for (int i = 0; i < int(specs.size()); ++i) {
            MODEL_TRIANGLE_LIST &l = records->list(i);
            for (int j = 0; j < 54; ++j) l.skinMatrixIndex[j] = j < 4 ? j : 0;
            l.maxFreeBoneWeights = 1;
        }
        if (shape) shape(*records);
        if (deviceBuffers) {
            EXPECT_EQ(SetUpModelBaseVertexBuffers_Platform(handle, 1, 0), 0);
        }
        for (int i = 0; i < int(specs.size()); ++i) lists.push_back(records->list(i));
        meshBase = records->mesh(0);
        meshBase.cullMode = 1;
        meshBase.triangleListCount = int(lists.size());
        meshBase.triangleLists = lists.data();
        meshBase.materialBase->type = materialType;
        for (MODEL_TRIANGLE_LIST &l : lists) l.meshBase = &meshBase;
        for (int b = 0; b < 4; ++b) {
            for (int r = 0; r < 3; ++r) bones[b].f.m[r][r] = 1.0f;
            bones[b].f.m[0][3] = 10.0f;
        }
        for (int r = 0; r < 3; ++r) frame.localToWorld.f.m[r][r] = 1.0f;
        frame.localToWorld.f.m[2][3] = 5.0f;
        model.base = base;
        model.frames = &frame;
        model.skinMatrices = bones;
        frame.model = &model;
        frame.base = &records->frame();
        records->frame().skinPointerCount = 4;
        frame.skinMatrices = pointers;
        material.base = meshBase.materialBase;
        for (int c = 0; c < 4; ++c) material.diffuse[c] = 1.0f;
        material.blendMode = 1;
        material.blendParam = 255;
        material.sphereMap = material.toonDiffuseGradation = material.toonSpecularGradation = -1;
        material.outlineWidth = 0.5f;
        material.outlineMinimumWidth = 1e-8f;  // taken as 1.125 pixels
        material.outlineColor[0] = 1.0f;
        material.outlineColor[2] = 0.5f;
        mesh.frame = &frame;
        mesh.base = &meshBase;
        mesh.material = &material;
        mesh.inheritedOpacity = 1.0f;
        mesh.blendModeOverride = mesh.blendParamOverride = -1;
    }
    ~DrawnMesh() {
        for (MODEL_TRIANGLE_LIST &l : lists) ReleaseTriangleListCpuVertices_Platform(&l);
        if (handle >= 0 && GetHandleRecord(handle)) DeleteTypedHandle(handle);
    }
    DrawnMesh(const DrawnMesh &) = delete;
    DrawnMesh &operator=(const DrawnMesh &) = delete;

    // The position records of list i, rounded up to 16 bytes as the draw reads them.
    uint8_t *Records(int i) { return AlignModelRecords(lists[size_t(i)].positions); }
    // Vertex i of a list's processor vertex array.
    const float *CpuVertex(int list, int i) const {
        return reinterpret_cast<const float *>(static_cast<uint8_t *>(lists[size_t(list)].apiPrivate) +
                                               size_t(i) * lists[size_t(list)].cpuVertexStride);
    }
};

template <class T> T Read(const uint8_t *p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace modeltest
