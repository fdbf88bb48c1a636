// The model system on the system's Direct3D 11 and Direct3D 9 (under wine64): it starts with the
// hardware back end and ends with no object left, and the vertex and index buffers of synthetic
// bases are made on the device; on Direct3D 11 they read back, byte for byte, as the packer wrote
// them. A lit cube and a skinned strip drawn by the mesh draw show at each flat face's centre the
// colour the lighting formula gives there and cover the pixels their projected triangles cover, to
// a pixel at the outline, on both back ends; so does a toon cube (the toon lighting with its
// gradation, per pixel on Direct3D 11, in software and the fixed-function stages on Direct3D 9), its
// outline included, and on Direct3D 11 a toon cube with a normal map, whose faces show the toon
// lighting of their bent normals; and a draw makes on the system's device the calls it makes on the
// recording fake of the back end.
#include "ArgbGraph.h"
#include "GfxWinTestUtil.h"

#include "MdGfxD3D11.h"
#include "MdGfxD3D11Wrap.h"
#include "MdGfxD3D9.h"
#include "MdGfxD3D9Wrap.h"
#include "MdGfxCamera.h"
#include "MdModel.h"
#include "MdModelRender.h"
#include "MdModelSteps.h"
#include "MdModelVertexBuffer.h"
#include "D3DCallLog.h"
#include "MdGfxD3D11Shaders.h"
#include "MdGfxD3D11ShadowMap.h"
#include "MdGfxD3D9Shaders.h"
#include "MdGfxD3D9ShadowMap.h"
#include "MdGfxDispatch.h"
#include "MdGfxHost.h"
#include "MdGraphSave.h"
#include "unit/D3D11Fake.h"
#include "unit/D3D9Fake.h"
#include "unit/LogCapture.h"
#include "unit/ModelTestUtil.h"

#include <d3d11.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

using namespace gfxwin;
using namespace modeltest;

namespace {

std::vector<uint8_t> ReadBack(ID3D11Buffer *buffer) {
    std::vector<uint8_t> out;
    D3D11_BUFFER_DESC desc = {};
    buffer->GetDesc(&desc);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Buffer *staging = nullptr;
    if (FAILED(g_D3D11.device->CreateBuffer(&desc, nullptr, &staging))) return out;
    g_D3D11.context->CopyResource(staging, buffer);
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    if (SUCCEEDED(g_D3D11.context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) {
        const uint8_t *p = static_cast<const uint8_t *>(mapped.pData);
        out.assign(p, p + desc.ByteWidth);
        g_D3D11.context->Unmap(staging, 0);
    }
    staging->Release();
    return out;
}

// A live "ModelBase" handle whose record holds the synthetic lists.
struct BaseHandle {
    BaseHandle() {
        handle = CreateTypedHandle(HANDLE_TYPE_MODELBASE, 0, -1);
        record = reinterpret_cast<MODEL_BASE_HANDLE_DATA *>(GetHandleRecord(handle));
        record->referenceCount = 1;
        records = std::make_unique<SyntheticBase>(CubeAndStrips(), record);
    }
    ~BaseHandle() {
        if (GetHandleRecord(handle)) DeleteTypedHandle(handle);
    }
    int handle = -1;
    MODEL_BASE_HANDLE_DATA *record = nullptr;
    std::unique_ptr<SyntheticBase> records;
};

} // namespace

TEST(ModelWin, OnDirect3D11TheBuffersReadBackAsPackedAndNothingIsLeft) {
    LogCapture log;
    ASSERT_EQ(StartBackendWindowGraphics(GRAPHICS_SELECT_D3D11, 320, 240, 32), 0);
    ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D11);
    const int32_t buffersBefore = g_D3D11LiveObjects.buffer;
    ASSERT_EQ(StartModelSystem(), 0);
    ASSERT_EQ(IsModelSystemStarted(), 1);
    {
        BaseHandle base;
        ASSERT_EQ(SetUpModelBaseVertexBuffers_Platform(base.handle, 1, 0), 0);
        EXPECT_EQ(base.record->vertexBuffersSetUp, 1);
        EXPECT_EQ(SetUpModelBaseVertexBuffers_Platform(base.handle, 1, 0), 0) << "a second set-up changes nothing";
        EXPECT_EQ(g_D3D11LiveObjects.buffer, buffersBefore + 6);
        SyntheticBase expected(CubeAndStrips());
        ASSERT_EQ(expected.PackInMemory(GRAPHICS_API_D3D11), 0);
        for (int i = 0; i < 3; ++i) {
            const MODEL_VERTEX_BUFFER *node = base.records->list(i).vertexBuffer;
            const MODEL_VERTEX_BUFFER *want = expected.list(i).vertexBuffer;
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->vertexData, nullptr) << "the memory copies are gone after the upload";
            const std::vector<uint8_t> vertices = ReadBack(static_cast<ID3D11Buffer *>(node->slots[0]));
            const std::vector<uint8_t> indices = ReadBack(static_cast<ID3D11Buffer *>(node->slots[1]));
            ASSERT_EQ(vertices.size(), size_t(want->vertexCount) * size_t(want->vertexStride));
            ASSERT_EQ(indices.size(), size_t(want->indexCount) * 2);
            EXPECT_EQ(std::memcmp(vertices.data(), want->vertexData, vertices.size()), 0) << "list " << i;
            EXPECT_EQ(std::memcmp(indices.data(), want->indexData, indices.size()), 0) << "list " << i;
        }
        EXPECT_EQ(TerminateModelBaseVertexBuffers_Platform(base.handle), 0);
        EXPECT_EQ(g_D3D11LiveObjects.buffer, buffersBefore);
        EXPECT_EQ(base.records->list(0).vertexBuffer, nullptr);
        // A restart releases and rebuilds every base's buffers.
        ASSERT_EQ(SetUpModelBaseVertexBuffers_Platform(base.handle, 1, 0), 0);
        ASSERT_EQ(RestartGraphicsSystem_Platform(1, 320, 240, 32, 0), 0);
        EXPECT_EQ(base.record->vertexBuffersSetUp, 1);
        ASSERT_NE(base.records->list(0).vertexBuffer, nullptr);
        EXPECT_EQ(ReadBack(static_cast<ID3D11Buffer *>(base.records->list(0).vertexBuffer->slots[1])).size(), 48u * 2u);
        const int32_t buffersSetUp = g_D3D11LiveObjects.buffer;
        EXPECT_EQ(TerminateModelBaseVertexBuffers_Platform(base.handle), 0);
        EXPECT_EQ(g_D3D11LiveObjects.buffer, buffersSetUp - 6);
    }
    EXPECT_EQ(TerminateModelSystem(), 0);
    EXPECT_EQ(IsModelSystemStarted(), 0);
    EndBackendWindowGraphics();
    EXPECT_TRUE(log.Contains("Direct3D11 のオブジェクト合計数 : 0\r\n"));
}

TEST(ModelWin, OnDirect3D9TheBuffersAreMadeAndReleased) {
    LogCapture log;
    ASSERT_EQ(StartBackendWindowGraphics(GRAPHICS_SELECT_D3D9_EX, 320, 240, 32), 0);
    ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D9);
    ASSERT_EQ(StartModelSystem(), 0);
    ASSERT_EQ(IsModelSystemStarted(), 1);
    {
        BaseHandle base;
        ASSERT_EQ(SetUpModelBaseVertexBuffers_Platform(base.handle, 1, 0), 0);
        const MODEL_VERTEX_BUFFER *cube = base.records->list(0).vertexBuffer;
        ASSERT_NE(cube, nullptr) << "a rigid list gets buffers on a vertex-capable device";
        EXPECT_NE(cube->slots[1], nullptr);
        EXPECT_NE(cube->slots[2], nullptr);
        EXPECT_EQ(cube->vertexStride, 96);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(cube->slots[0]), uintptr_t(0xD2 | 0x200 | 0x20000 | 0x80000));
        EXPECT_EQ(cube->vertexData, nullptr) << "unlocked after the filling";
        // The skinned lists have buffers exactly when the back end runs its shaders.
        EXPECT_EQ(base.records->list(1).vertexBuffer != nullptr, g_GraphicsState.shaderAvailable != 0);
    }
    EXPECT_EQ(TerminateModelSystem(), 0);
    EndBackendWindowGraphics();
}

namespace {

// ---- Two meshes to probe: a rotated cube and a skinned strip ---------------------------------------

// The colour every probed mesh is made of: a lit diffuse over an emissive floor, so that no covered
// pixel is as black as the background.
const float kDiffuse[4] = {0.8f, 0.6f, 0.4f, 1.0f}, kEmissive[4] = {0.1f, 0.1f, 0.1f, 0.0f};
// The one white directional light, as given to the front end (unit length there).
const float kLight[3] = {0.3f, -0.5f, 1.0f};

using Vec3 = std::array<float, 3>;

Vec3 Apply(const MAT3X4F &m, const Vec3 &p, bool translate = true) {
    Vec3 out;
    for (int r = 0; r < 3; ++r)
        out[size_t(r)] = m.m[r][0] * p[0] + m.m[r][1] * p[1] + m.m[r][2] * p[2] + (translate ? m.m[r][3] : 0.0f);
    return out;
}

// A rotation by ax degrees about x, then by ay degrees about y, about the point c.
MAT3X4F Turn(double ax, double ay, const Vec3 &c) {
    ax *= 3.14159265358979 / 180;
    ay *= 3.14159265358979 / 180;
    const double rx[3][3] = {{1, 0, 0}, {0, std::cos(ax), -std::sin(ax)}, {0, std::sin(ax), std::cos(ax)}};
    const double ry[3][3] = {{std::cos(ay), 0, std::sin(ay)}, {0, 1, 0}, {-std::sin(ay), 0, std::cos(ay)}};
    MAT3X4F m = {};
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) {
            double sum = 0;
            for (int j = 0; j < 3; ++j) sum += ry[r][j] * rx[j][k];
            m.m[r][k] = float(sum);
        }
        m.m[r][3] = c[size_t(r)] - (m.m[r][0] * c[0] + m.m[r][1] * c[1] + m.m[r][2] * c[2]);
    }
    return m;
}

uint32_t LitColour(const Vec3 &n);

// A mesh drawn by the probes, and what the test works out for it on its own: where each vertex lands
// (clip coordinates, as view and projection are the identity) and, for each triangle that is flat
// in the light (one normal at its three corners), that normal; the colour its material shows at a
// face of normal n; for a toon mesh with an outline, each vertex's normal in the world, along which
// the outline pass pushes its back faces out.
struct ProbedMesh {
    std::vector<uint16_t> indices;
    std::vector<Vec3> placed;
    std::vector<std::optional<Vec3>> normals; // one a triangle
    // The normal the lighting sees at each flat triangle when a normal map bends it; empty: normals.
    std::vector<Vec3> litNormals;
    std::vector<Vec3> vertexNormals;
    uint32_t (*colour)(const Vec3 &n) = LitColour;
    std::vector<MODEL_TEXTURE> textures;  // the model's texture table
    std::unique_ptr<DrawnMesh> drawn;

    void Paint() {
        MODEL_MATERIAL &m = drawn->material;
        std::memcpy(m.diffuse, kDiffuse, sizeof kDiffuse);
        std::memcpy(m.emissive, kEmissive, sizeof kEmissive);
        // No wireframe, depth test or bias: the culled faces and the draw order decide what shows.
        MODEL_HANDLE_DATA &model = drawn->model;
        model.pixelConstantSwitch = 0;
        model.depthTestMode = model.depthWrite = model.depthBias = 0;
        model.wireframe = 0;
        model.maxAnisotropy = 1;
    }
};

// Vertex v of list 0: position and normal in its record (the processor paths read them) and the
// normal in the frame's normal table (the device buffers read it).
void PutVertex(SyntheticBase &b, int v, const Vec3 &p, const Vec3 &n) {
    MODEL_TRIANGLE_LIST &l = b.list(0);
    uint8_t *rec = AlignModelRecords(l.positions) + size_t(GetModelPositionRecordSize(&l)) * size_t(v);
    std::memcpy(rec + GetModelPositionOffset(&l), p.data(), 12);
    std::memcpy(rec + (l.vertexType == 0 ? 16 : 32), n.data(), 12);
    const_cast<MODEL_NORMAL_ENTRY *>(b.frame().normals)[v].normal = VEC3F{n[0], n[1], n[2]};
}

// A cube of half-size 0.25, turned 30 degrees about x and 40 about y, its centre at z = 0.5: four
// vertices and two triangles a face, each face wound so that its edges' cross product points
// outward (the front faces of the model's back-face culling), every vertex carrying its face's
// normal. A rigid list in device buffers, drawn by the frame's world matrix; a toon cube (material
// type 1) also has its faces as the outline's. With tangents, each vertex also carries its face's
// edge directions a and b as its tangent and binormal, for a normal map.
struct CubeFace {
    Vec3 n, a, b;
};
const CubeFace kFaces[6] = {
    {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
    {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
};

void MakeCube(ProbedMesh &out, int materialType = 0, bool tangents = false, float half = 0.25f,
              const MAT3X4F *place = nullptr) {
    ListSpec list;
    list.normalMap = tangents;
    list.vertexCount = 24;
    list.faceIndices = 36;
    list.outlineIndices = materialType == 1 ? 36 : 0;
    list.uvSets = 1;
    for (int f = 0; f < 6; ++f) {
        // (0, 1, 2) and (0, 2, 3): with a x b = n their edge products point outward.
        const uint16_t q = uint16_t(4 * f);
        for (uint16_t i : {q, uint16_t(q + 1), uint16_t(q + 2), q, uint16_t(q + 2), uint16_t(q + 3)}) out.indices.push_back(i);
    }
    MAT3X4F world = Turn(30, 40, {0, 0, 0});
    world.m[2][3] = 0.5f;
    if (place) world = *place;
    std::vector<Vec3> local(24);
    out.drawn = std::make_unique<DrawnMesh>(std::vector<ListSpec>{list}, materialType, true, 0, [&](SyntheticBase &b) {
        for (int f = 0; f < 6; ++f)
            for (int k = 0; k < 4; ++k) {
                const CubeFace &face = kFaces[f];
                const float sa = (k == 1 || k == 2) ? 1.0f : -1.0f, sb = k >= 2 ? 1.0f : -1.0f;
                Vec3 &p = local[size_t(4 * f + k)];
                for (int c = 0; c < 3; ++c) p[size_t(c)] = half * (face.n[size_t(c)] + sa * face.a[size_t(c)] + sb * face.b[size_t(c)]);
                PutVertex(b, 4 * f + k, p, face.n);
                MODEL_NORMAL_ENTRY &entry = const_cast<MODEL_NORMAL_ENTRY *>(b.frame().normals)[4 * f + k];
                if (tangents) {
                    entry.tangent = VEC3F{face.a[0], face.a[1], face.a[2]};
                    entry.binormal = VEC3F{face.b[0], face.b[1], face.b[2]};
                }
            }
        b.list(0).faceIndices = out.indices.data();
        if (list.outlineIndices) b.list(0).outlineIndices = out.indices.data();
    });
    out.drawn->frame.localToWorld.f = world;
    for (const Vec3 &p : local) out.placed.push_back(Apply(world, p));
    for (int t = 0; t < 12; ++t) out.normals.push_back(Apply(world, kFaces[t / 2].n, false));
    for (int v = 0; v < 24; ++v) out.vertexNormals.push_back(Apply(world, kFaces[v / 4].n, false));
    out.Paint();
}

uint32_t ToonColour(const Vec3 &n);
uint32_t NormalColour(const Vec3 &n);

// The cube in a toon material of type 1: the 256-step gradation multiplied in and the specular
// gradation added (with no specular it adds nothing), a red outline 0.02 wide. Depth-tested, so
// the outline's back faces show only around the cube.
void MakeToonCube(ProbedMesh &out, bool tangents) {
    MakeCube(out, 1, tangents);
    MODEL_MATERIAL &m = out.drawn->material;
    m.toonDiffuseGradation = m.toonSpecularGradation = -2;
    m.toonDiffuseBlendType = 2;
    m.toonSpecularBlendType = 1;
    m.outlineWidth = 0.02f;
    m.outlineMinimumWidth = 0.0f;
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    std::memcpy(m.outlineColor, red, sizeof red);
    MODEL_HANDLE_DATA &model = out.drawn->model;
    model.depthTestMode = model.depthWrite = 1;
    model.depthFunc = 4;  // less or equal
    out.colour = ToonColour;
}

void MakeToonCube(ProbedMesh &out) { MakeToonCube(out, false); }

// The toon cube with a normal map of one colour: the tangent-space normal (sin 20, 0, cos 20) of
// every texel, as 8-bit colour channels, bends every face's normal 20 degrees towards its tangent.
const uint8_t kNormalTexel[3] = {171, 128, 247};

void MakeNormalMappedToonCube(ProbedMesh &out) {
    MakeToonCube(out, true);
    DrawnMesh &d = *out.drawn;
    const uint32_t texel = 0xFF000000u | uint32_t(kNormalTexel[0]) << 16 | uint32_t(kNormalTexel[1]) << 8 | kNormalTexel[2];
    std::vector<uint32_t> pixels(64, texel);
    out.textures.resize(1);
    MODEL_TEXTURE &t = out.textures[0];
    t.userGraphOn = 1;
    t.userGraph = zvtools::CreateArgbGraph(pixels.data(), 8, 8);
    ASSERT_GE(t.userGraph, 0);
    t.addressU = t.addressV = 1;  // wrap: the cube's coordinates run past 1
    t.scaleU = t.scaleV = 1.0f;
    t.filterMode = 1;
    d.model.textures = out.textures.data();
    d.base->textureCount = 1;
    d.material.base->normalMapTexture = 0;
    float bend[3];
    for (int c = 0; c < 3; ++c) bend[c] = float(kNormalTexel[c]) / 255.0f * 2.0f - 1.0f;
    const MAT3X4F &world = d.frame.localToWorld.f;
    for (int tri = 0; tri < 12; ++tri) {
        const CubeFace &face = kFaces[tri / 2];
        Vec3 n;
        for (int c = 0; c < 3; ++c)
            n[size_t(c)] = bend[0] * face.a[size_t(c)] + bend[1] * face.b[size_t(c)] + bend[2] * face.n[size_t(c)];
        n = Apply(world, n, false);
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (float &v : n) v /= length;
        out.litNormals.push_back(n);
    }
}

void MakeLitCube(ProbedMesh &out) { MakeCube(out); }

// The cube in a material of special output type 3: its faces show their view-space normals, unlit.
void MakeNormalOutputCube(ProbedMesh &out) {
    MakeCube(out, 3);
    out.colour = NormalColour;
}

// A strip of two columns and seven rows facing the viewer, a four-bone list posed by four bones:
// rows 0 and 1 follow bone 0 (the identity), row 2 all four (weights 0.4, 0.3, 0.2, 0.1), rows 3
// and 4 bone 1 (tilted 20 degrees about x), rows 5 and 6 bone 2 (tilted, then turned 30 degrees
// about y); bone 3 moves by (0.05, 0, 0). The faces of rows 0-1, 3-4 and 5-6 follow one bone each
// and are flat in the light.
void MakeStrip(ProbedMesh &out) {
    ListSpec list;
    list.vertexType = 1;
    list.vertexCount = 14;
    list.faceIndices = 36;
    list.uvSets = 1;
    list.skinMatrices = 4;
    const Vec3 pivot = {0, -0.125f, 0.4f};
    MAT3X4F bones[4] = {Turn(0, 0, pivot), Turn(20, 0, pivot), Turn(20, 30, pivot), Turn(0, 0, pivot)};
    bones[3].m[0][3] = 0.05f;
    struct Row {
        uint8_t slots[4];
        float weights[4];
    };
    const Row rows[7] = {{{0, 0, 0, 0}, {1, 0, 0, 0}},         {{0, 0, 0, 0}, {1, 0, 0, 0}},
                         {{0, 1, 2, 3}, {0.4f, 0.3f, 0.2f, 0.1f}}, {{1, 0, 0, 0}, {1, 0, 0, 0}},
                         {{1, 0, 0, 0}, {1, 0, 0, 0}},         {{2, 0, 0, 0}, {1, 0, 0, 0}},
                         {{2, 0, 0, 0}, {1, 0, 0, 0}}};
    for (int r = 0; r < 6; ++r) {
        // The quad of rows r and r + 1 wound as a cube face with a = +y, b = +x (normal -z).
        const uint16_t q = uint16_t(2 * r);
        for (uint16_t i : {q, uint16_t(q + 2), uint16_t(q + 3), q, uint16_t(q + 3), uint16_t(q + 1)}) out.indices.push_back(i);
    }
    const Vec3 normal = {0, 0, -1};
    out.drawn = std::make_unique<DrawnMesh>(std::vector<ListSpec>{list}, 0, true, 0, [&](SyntheticBase &b) {
        MODEL_TRIANGLE_LIST &l = b.list(0);
        for (int v = 0; v < 14; ++v) {
            const Row &row = rows[v / 2];
            const Vec3 p = {v % 2 ? 0.3f : -0.3f, -0.75f + 0.25f * float(v / 2), pivot[2]};
            PutVertex(b, v, p, normal);
            uint8_t *rec = AlignModelRecords(l.positions) + 48 * size_t(v);
            std::memcpy(rec, row.weights, 16);
            std::memcpy(rec + 44, row.slots, 4);
            // The test's own skinning: the weighted sum of the bones' transforms.
            Vec3 sum = {0, 0, 0};
            for (int k = 0; k < 4; ++k) {
                const Vec3 moved = Apply(bones[row.slots[k]], p);
                for (int c = 0; c < 3; ++c) sum[size_t(c)] += row.weights[k] * moved[size_t(c)];
            }
            out.placed.push_back(sum);
        }
        l.faceIndices = out.indices.data();
    });
    DrawnMesh &m = *out.drawn;
    for (int k = 0; k < 4; ++k) m.bones[k].f = bones[k];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) m.frame.localToWorld.f.m[r][c] = r == c ? 1.0f : 0.0f;
    const int quadBone[6] = {0, -1, -1, 1, -1, 2};
    for (int t = 0; t < 12; ++t) {
        const int bone = quadBone[t / 2];
        out.normals.push_back(bone < 0 ? std::nullopt : std::optional<Vec3>(Apply(bones[bone], normal, false)));
    }
    out.Paint();
}

// Sets one white directional light (of direction kLight unless one is given), identity view and
// projection, and a black draw target.
void SetUpLitScene(const float *direction = kLight) {
    MAT4F identityF;
    LoadIdentityMatrix(&identityF);
    MAT4D identityD;
    LoadIdentityMatrixD(&identityD);
    ASSERT_EQ(ApplyViewMatrix(&identityF), 0);
    ASSERT_EQ(ApplyProjectionMatrixD(&identityD), 0);
    const float length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
    LIGHT_TABLE &lights = g_GraphicsState.lights;
    LIGHT_RECORD *light = GetLightRecord(lights.defaultLight);
    ASSERT_NE(light, nullptr);
    light->param = LIGHT_PARAM{};
    light->param.type = LIGHT_TYPE_DIRECTIONAL;
    for (int c = 0; c < 3; ++c) {
        light->param.direction[c] = direction[c] / length;
        light->param.diffuse[c] = 1.0f;
    }
    light->param.diffuse[3] = 1.0f;
    light->enabled = 1;
    light->dirty = 1;
    lights.changed = 1;
    SetBackgroundColor(0, 0, 0, 255);
    ASSERT_EQ(ClearDrawTarget(nullptr), 0);
}

// Each mesh in a model draw of its own, as the model draw pack runs it.
void DrawMeshes(const std::vector<ProbedMesh *> &meshes) {
    for (ProbedMesh *m : meshes) {
        ASSERT_EQ(BeginModelDraw_Platform(&m->drawn->model), 0);
        EXPECT_EQ(DrawModelMesh_Platform(&m->drawn->mesh, -1), 0);
        ASSERT_EQ(EndModelDraw_Platform(&m->drawn->model), 0);
    }
}

float ScreenX(const Vec3 &p, int width) { return (p[0] + 1.0f) * 0.5f * float(width); }
float ScreenY(const Vec3 &p, int height) { return (1.0f - p[1]) * 0.5f * float(height); }

// The Lambert term max(0, n . -d) of the light (of direction kLight unless one is given) at a face of
// normal n.
float Lambert(const Vec3 &n, const float *d = kLight) {
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    return std::max(0.0f, -(n[0] * d[0] + n[1] * d[1] + n[2] * d[2]) / length);
}

uint32_t ToRgb(const float v[3]) {
    uint32_t rgb = 0;
    for (int c = 0; c < 3; ++c) rgb = rgb << 8 | uint32_t(std::lround(std::min(1.0f, std::max(0.0f, v[c])) * 255.0f));
    return rgb;
}

// The lighting formula at a face of normal n: the emissive colour plus the diffuse colour times the
// light's diffuse times the Lambert term, white texture, no specular; 0x00RRGGBB.
uint32_t LitColour(const Vec3 &n) {
    float v[3];
    for (int c = 0; c < 3; ++c) v[c] = kEmissive[c] + kDiffuse[c] * Lambert(n);
    return ToRgb(v);
}

// What a material of special output type 3 writes at a face of normal n: the view-space normal (the
// view is the identity) as a colour, n x 0.5 + 0.5.
uint32_t NormalColour(const Vec3 &n) {
    float v[3];
    for (int c = 0; c < 3; ++c) v[c] = n[size_t(c)] * 0.5f + 0.5f;
    return ToRgb(v);
}

// The toon lighting of one white directional light: the diffuse colour at its full brightness
// (diffuse / its largest channel) times the diffuse colour, times the gradation read at the
// brightest channel of emissive plus lit diffuse, the gradation's texel i holding i / 255 and read
// linearly from 256 texels.
uint32_t ToonColour(const Vec3 &n) {
    const float lambert = Lambert(n);
    const float high = std::max(kDiffuse[0], std::max(kDiffuse[1], kDiffuse[2]));
    float at = 0.0f;
    for (int c = 0; c < 3; ++c) at = std::max(at, kEmissive[c] + kDiffuse[c] * lambert);
    const float gradation = std::min(1.0f, std::max(0.0f, (at * 256.0f - 0.5f) / 255.0f));
    float v[3];
    for (int c = 0; c < 3; ++c) v[c] = kDiffuse[c] * (lambert > 0.0f ? kDiffuse[c] / high : 1.0f) * gradation;
    return ToRgb(v);
}

// Marks the pixels whose centres a triangle (screen coordinates) covers when it is clockwise on the
// screen, whose y runs down; reversed, when it is anticlockwise.
void CoverTriangle(const float x[3], const float y[3], bool reversed, int width, int height, std::vector<uint8_t> &cover) {
    const float area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    if (reversed ? area >= 0 : area <= 0) return;
    const float sign = reversed ? -1.0f : 1.0f;
    for (int py = 0; py < height; ++py)
        for (int px = 0; px < width; ++px) {
            const float cx = float(px) + 0.5f, cy = float(py) + 0.5f;
            bool inside = true;
            for (int k = 0; k < 3 && inside; ++k) {
                const int j = (k + 1) % 3;
                inside = sign * ((x[j] - x[k]) * (cy - y[k]) - (cx - x[k]) * (y[j] - y[k])) >= 0;
            }
            if (inside) cover[size_t(py) * size_t(width) + size_t(px)] = 1;
        }
}

// The pixels whose centres the mesh's front-facing projected triangles cover and, with an outline
// of the given width, its back-facing triangles pushed out along their vertices' normals (the
// outline pass culls the other way round).
std::vector<uint8_t> ProjectedCover(const ProbedMesh &m, float outline, int width, int height) {
    std::vector<uint8_t> cover(size_t(width) * size_t(height), 0);
    for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        float x[3], y[3], ox[3], oy[3];
        for (int k = 0; k < 3; ++k) {
            const uint16_t v = m.indices[t + size_t(k)];
            const Vec3 &p = m.placed[v];
            x[k] = ScreenX(p, width);
            y[k] = ScreenY(p, height);
            if (outline <= 0.0f) continue;
            Vec3 pushed;
            for (int c = 0; c < 3; ++c) pushed[size_t(c)] = p[size_t(c)] + outline * m.vertexNormals[v][size_t(c)];
            ox[k] = ScreenX(pushed, width);
            oy[k] = ScreenY(pushed, height);
        }
        CoverTriangle(x, y, false, width, height, cover);
        if (outline > 0.0f) CoverTriangle(ox, oy, true, width, height, cover);
    }
    return cover;
}

// Checks what the draw left against the test's own evaluation: at the centre of every flat triangle
// facing the viewer, the material's colour within 4 in 255; and the covered pixels (those not of
// the black background) the projected cover, a toon outline included, but for pixels within one
// pixel of its edge or of the mesh's own (whose 3 x 3 block holds covered and uncovered projected
// pixels). Returns how many faces it probed.
int ExpectDrawnAsProjected(const ProbedMesh &m, const std::vector<uint32_t> &pixels, int width, int height) {
    int probed = 0;
    for (size_t t = 0; t < m.normals.size(); ++t) {
        const std::optional<Vec3> &n = m.normals[t];
        if (!n || (*n)[2] >= -0.1f) continue;  // facing away, too edge-on, or not flat in the light
        Vec3 centre = {0, 0, 0};
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 3; ++c) centre[size_t(c)] += m.placed[m.indices[3 * t + size_t(k)]][size_t(c)] / 3.0f;
        const int x = int(ScreenX(centre, width)), y = int(ScreenY(centre, height));
        const uint32_t expected = m.colour(m.litNormals.empty() ? *n : m.litNormals[t]), seen = pixels[size_t(y) * size_t(width) + size_t(x)];
        EXPECT_TRUE(Near(seen, expected, 4)) << "triangle " << t << " at " << x << "," << y << ": " << std::hex << seen
                                             << " for " << expected;
        ++probed;
    }
    const MODEL_MATERIAL &material = m.drawn->material;
    const int type = material.base->type;
    const float outline = type == 1 || type == 2 ? ComputeModelOutlineWidth(&m.drawn->frame, material.outlineWidth,
                                                                             material.outlineMinimumWidth)
                                                 : 0.0f;
    const std::vector<uint8_t> cover = ProjectedCover(m, outline, width, height);
    // The mesh's own edges, where the outline has cracks between its pushed-out faces, move too.
    const std::vector<uint8_t> bare = outline > 0.0f ? ProjectedCover(m, 0.0f, width, height) : cover;
    // Whether a pixel's 3 x 3 block holds covered and uncovered pixels of a cover.
    auto onEdge = [&](const std::vector<uint8_t> &c, int x, int y) {
        int in = 0, out = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = x + dx, ny = y + dy;
                const bool inside = nx >= 0 && ny >= 0 && nx < width && ny < height && c[size_t(ny) * size_t(width) + size_t(nx)];
                (inside ? in : out) += 1;
            }
        return in && out;
    };
    int covered = 0, seenCovered = 0, onOutline = 0, astray = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t i = size_t(y) * size_t(width) + size_t(x);
            covered += cover[i];
            const bool seen = pixels[i] != 0;
            seenCovered += seen ? 1 : 0;
            if (seen == (cover[i] != 0)) continue;
            if (onEdge(cover, x, y) || onEdge(bare, x, y)) {
                ++onOutline;
            } else {
                if (astray < 5) ADD_FAILURE() << "pixel " << x << "," << y << (seen ? " covered" : " left") << " away from the outline";
                ++astray;
            }
        }
    EXPECT_EQ(astray, 0) << "pixels off the projected silhouette by more than one pixel";
    EXPECT_GT(covered, 1000);
    std::printf("silhouette: %d pixels projected, %d drawn, %d differ on the outline\n", covered, seenCovered, onOutline);
    return probed;
}

struct MeshCase {
    const char *what;
    void (*make)(ProbedMesh &);
    int faces;
};
const MeshCase kLitCube = {"cube", MakeLitCube, 6}, kStrip = {"strip", MakeStrip, 6},
               kToonCube = {"toon cube", MakeToonCube, 6},
               kNormalMappedToonCube = {"normal-mapped toon cube", MakeNormalMappedToonCube, 6},
               kNormalOutputCube = {"cube of special type 3", MakeNormalOutputCube, 6};

// Saves the draw target's width x height as <name>.png in the folder ZV_MODEL_PICTURES names, when it
// is set, for a look at the picture.
void SavePictureForALook(const std::string &name, int width, int height) {
    const char *folder = std::getenv("ZV_MODEL_PICTURES");
    if (!folder || !*folder) return;
    const std::string path = std::string(folder) + "/" + name + ".png";
    EXPECT_EQ(SaveDrawTargetToFile(0, 0, width, height, path.c_str(), 2, 0, 0, 6), 0) << path;
}

// How many model shaders the Direct3D 9 back end has made.
int MadeModelShaders_D3D9() {
    int made = 0;
    for (int f = 0; f < D3D9_FAMILY_NUM; ++f)
        for (int i = 0; i < ModelShaderFamilySize_D3D9(f); ++i) made += g_D3D9ModelShaders.objects[f][i] ? 1 : 0;
    return made;
}

// On a started back end of 320 x 240: the meshes drawn one at a time, each checked (and saved for a
// look under the name prefix given).
void ExpectMeshesDrawnAsProjected(const std::vector<MeshCase> &cases, const std::string &prefix = "") {
    const int width = 320, height = 240;
    ASSERT_EQ(StartModelSystem(), 0);
    InstallModelRenderSteps();
    for (const MeshCase &c : cases) {
        SCOPED_TRACE(c.what);
        ProbedMesh mesh;
        c.make(mesh);
        SetUpLitScene();
        DrawMeshes({&mesh});
        const std::vector<uint32_t> pixels = DrawTargetPixels(width, height);
        ASSERT_EQ(pixels.size(), size_t(width) * size_t(height));
        EXPECT_EQ(ExpectDrawnAsProjected(mesh, pixels, width, height), c.faces);
        EXPECT_EQ(pixels[0], 0u) << "the background stays";
        if (!prefix.empty()) SavePictureForALook(prefix + " " + c.what, width, height);
    }
    SetModelRenderSteps(nullptr);
    EXPECT_EQ(TerminateModelSystem(), 0);
}

// Direct3D 9 as a device without programmable shaders draws: the fixed-function stages, the
// processor's skinning and the software toon lighting.
void TurnOffProgrammableShaders_D3D9() {
    g_GraphicsState.caps.programmableShaders = 0;
    g_GraphicsState.shaderAvailable = 0;
}

} // namespace

TEST(ModelWin, OnDirect3D11ACubeAndASkinnedStripShowTheLightingAndTheirProjectedSilhouettes) {
    LogCapture log;
    ASSERT_EQ(StartBackendWindowGraphics(GRAPHICS_SELECT_D3D11, 320, 240, 32), 0);
    ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D11);
    ExpectMeshesDrawnAsProjected({kLitCube, kStrip});
    EXPECT_FALSE(log.Contains("MV1_D3D11_ShaderSetup"));
    EndBackendWindowGraphics();
    EXPECT_TRUE(log.Contains("Direct3D11 のオブジェクト合計数 : 0\r\n"));
}

TEST(ModelWin, OnDirect3D9ACubeAndASkinnedStripShowTheLightingAndTheirProjectedSilhouettes) {
    ASSERT_EQ(StartBackendWindowGraphics(GRAPHICS_SELECT_D3D9_EX, 320, 240, 32), 0);
    ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D9);
    ASSERT_EQ(g_GraphicsState.caps.programmableShaders, 1);
    ExpectMeshesDrawnAsProjected({kLitCube, kStrip}, "d3d9 shaders");
    EXPECT_GE(MadeModelShaders_D3D9(), 3) << "drawn by the model programs";
    EndBackendWindowGraphics();
}

TEST(ModelWin, OnDirect3D9WithoutShadersTheFixedFunctionPathShowsTheSame) {
    ASSERT_EQ(StartBackendWindowGraphics(GRAPHICS_SELECT_D3D9_EX, 320, 240, 32), 0);
    ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D9);
    TurnOffProgrammableShaders_D3D9();
    ExpectMeshesDrawnAsProjected({kLitCube, kStrip, kToonCube}, "d3d9 fixed");
    EXPECT_EQ(MadeModelShaders_D3D9(), 0);
    EndBackendWindowGraphics();
}

TEST(ModelWin, OnDirect3D11AToonCubeShowsTheToonLightingAndItsOutline) {
    LogCapture log;
    ASSERT_EQ(StartBackendWindowGraphics(GRAPHICS_SELECT_D3D11, 320, 240, 32), 0);
    ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D11);
    ExpectMeshesDrawnAsProjected({kToonCube, kNormalMappedToonCube});
    EXPECT_FALSE(log.Contains("MV1_D3D11_ShaderSetup")) << "the toon programs are in the pack";
    EndBackendWindowGraphics();
    EXPECT_TRUE(log.Contains("Direct3D11 のオブジェクト合計数 : 0\r\n"));
}

TEST(ModelWin, OnDirect3D9AToonCubeShowsTheToonLightingAndItsOutline) {
    ASSERT_EQ(StartBackendWindowGraphics(GRAPHICS_SELECT_D3D9_EX, 320, 240, 32), 0);
    ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D9);
    ExpectMeshesDrawnAsProjected({kToonCube, kNormalMappedToonCube}, "d3d9 shaders");
    EndBackendWindowGraphics();
}

// A material of special output type 3 shows its view-space normals, on both back ends (the model
// pack's special-type programs).
TEST(ModelWin, OnBothBackEndsASpecialTypeCubeShowsItsNormals) {
    for (int selection : {GRAPHICS_SELECT_D3D11, GRAPHICS_SELECT_D3D9_EX}) {
        SCOPED_TRACE(selection);
        LogCapture log;
        ASSERT_EQ(StartBackendWindowGraphics(selection, 320, 240, 32), 0);
        const bool d3d11 = GetGraphicsApi() == GRAPHICS_API_D3D11;
        ExpectMeshesDrawnAsProjected({kNormalOutputCube}, d3d11 ? "d3d11" : "d3d9 shaders");
        EXPECT_FALSE(log.Contains("MV1_D3D11_ShaderSetup"));
        EndBackendWindowGraphics();
    }
}

// ---- A cube's shadow on a floor ----------------------------------------------------------------------

namespace {

// The light of the shadow scene, falling away from the viewer and to the right.
const float kShadowLight[3] = {0.5f, 0.0f, 1.0f};

// A floor facing the viewer at depth 0.8, 1.8 wide and high, wound as a cube face of normal -z.
void MakeFloor(ProbedMesh &out) {
    ListSpec list;
    list.vertexCount = 4;
    list.faceIndices = 6;
    list.uvSets = 1;
    out.indices = {0, 1, 2, 0, 2, 3};
    const CubeFace &face = kFaces[5];
    out.drawn = std::make_unique<DrawnMesh>(std::vector<ListSpec>{list}, 0, true, 0, [&](SyntheticBase &b) {
        for (int k = 0; k < 4; ++k) {
            const float sa = (k == 1 || k == 2) ? 1.0f : -1.0f, sb = k >= 2 ? 1.0f : -1.0f;
            Vec3 p;
            for (int c = 0; c < 3; ++c) p[size_t(c)] = 0.9f * (sa * face.a[size_t(c)] + sb * face.b[size_t(c)]);
            PutVertex(b, k, p, face.n);
        }
        b.list(0).faceIndices = out.indices.data();
    });
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) out.drawn->frame.localToWorld.f.m[r][c] = r == c ? 1.0f : 0.0f;
    out.drawn->frame.localToWorld.f.m[2][3] = 0.8f;
    out.Paint();
}

// The light's view-projection: along the light onto the plane z = 0 (x and y moved back along it by
// their depth), the depth kept; as the front end's row-vector matrix.
MAT4F ShadowProjection() {
    MAT4F m = {};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    m.m[2][0] = -kShadowLight[0] / kShadowLight[2];
    m.m[2][1] = -kShadowLight[1] / kShadowLight[2];
    return m;
}

// Makes the shadow map the draw target (as the front end's own selection does for a graph), then
// gives the screen back.
void SelectShadowMapTarget(int handle, SHADOW_MAP_RECORD *map) {
    DRAW_SETTINGS &D = g_GraphicsState.draw;
    const int oldFace = D.renderTargetFaces[0], oldMip = D.renderTargetMips[0];
    D.renderTargets[0] = handle;
    D.renderTargetFaces[0] = D.renderTargetMips[0] = 0;
    D.targetWidth = map->width;
    D.targetHeight = map->height;
    ASSERT_EQ(ChangeDrawTarget_Platform(handle, oldFace, oldMip, nullptr, nullptr, map, nullptr), 0);
    ASSERT_EQ(ApplyDrawArea(0, 0, map->width, map->height), 0);
    ApplyDefaultCameraForSize(map->width, map->height);
}

// A floor and a small cube in front of it, lit from the upper left behind the viewer: the depth of
// both drawn from the light into a shadow map (the model draw's shadow-map pass), then the scene
// drawn receiving the map's shadow. Where the light's rays meet the cube first, the floor shows the
// emissive colour alone; elsewhere the lit colour; the cube's front face is lit.
void ExpectTheCubesShadowOnTheFloor(const std::string &name) {
    const int width = 320, height = 240;
    ASSERT_EQ(StartModelSystem(), 0);
    InstallModelRenderSteps();
    {
        ProbedMesh floor, cube;
        MakeFloor(floor);
        MAT3X4F place = {};
        for (int r = 0; r < 3; ++r) place.m[r][r] = 1.0f;
        place.m[2][3] = 0.5f;
        MakeCube(cube, 0, false, 0.2f, &place);
        const int handle = CreateTypedHandle(HANDLE_TYPE_SHADOWMAP, 0, -1);
        ASSERT_GT(handle, 0);
        SHADOW_MAP_RECORD *map = GetShadowMapRecord(handle, 0);
        map->width = map->height = 256;
        map->bitDepth = 32;
        map->viewProjection = ShadowProjection();
        ASSERT_EQ(GetGraphicsApi() == GRAPHICS_API_D3D11 ? CreateShadowMapObjects_D3D11(map, 0)
                                                          : CreateShadowMapObjects_D3D9(map, 0),
                  0);
        // The depth pass: the light's projection, the map cleared to the far depth.
        SetUpLitScene(kShadowLight);
        SelectShadowMapTarget(handle, map);
        MAT4F identity;
        LoadIdentityMatrix(&identity);
        ASSERT_EQ(ApplyViewMatrix(&identity), 0);
        MAT4D projection;
        ConvertMat4FToMat4D(&projection, &map->viewProjection);
        ASSERT_EQ(ApplyProjectionMatrixD(&projection), 0);
        SetBackgroundColor(255, 255, 255, 255);
        ASSERT_EQ(ClearDrawTarget(nullptr), 0);
        DrawMeshes({&floor, &cube});
        ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
        // The scene, receiving the map's shadow.
        g_ShadowMapSlots[0] = handle;
        g_ShadowMapSlotCount = 1;
        SendShadowMapMatrices_Platform();
        SetUpLitScene(kShadowLight);
        DrawMeshes({&floor, &cube});
        const std::vector<uint32_t> pixels = DrawTargetPixels(width, height);
        ASSERT_EQ(pixels.size(), size_t(width) * size_t(height));
        SavePictureForALook(name, width, height);
        const Vec3 front = {0, 0, -1};
        float lit[3], dark[3];
        for (int c = 0; c < 3; ++c) {
            lit[c] = kEmissive[c] + kDiffuse[c] * Lambert(front, kShadowLight);
            dark[c] = kEmissive[c];
        }
        // The cube covers x and y -0.2 to 0.2 (pixels 128 to 192 and 96 to 144); its shadow falls
        // 0.05 to 0.25 further right on the floor (x -0.15 to 0.45, pixels 136 to 232), the part
        // right of the cube in view.
        struct Probe {
            const char *what;
            int x0, x1, y0, y1;
            uint32_t colour;
        };
        const Probe probes[] = {
            {"shadow", 200, 226, 104, 136, ToRgb(dark)},
            {"floor left of the cube", 40, 120, 60, 180, ToRgb(lit)},
            {"floor right of the shadow", 245, 300, 60, 180, ToRgb(lit)},
            {"floor above the shadow", 190, 230, 40, 84, ToRgb(lit)},
            {"the cube's front face", 142, 178, 102, 138, ToRgb(lit)},
        };
        for (const Probe &p : probes) {
            SCOPED_TRACE(p.what);
            int wrong = 0;
            for (int y = p.y0; y < p.y1; ++y)
                for (int x = p.x0; x < p.x1; ++x) {
                    const uint32_t seen = pixels[size_t(y) * size_t(width) + size_t(x)];
                    if (!Near(seen, p.colour, 4) && wrong++ < 3)
                        ADD_FAILURE() << x << "," << y << ": " << std::hex << seen << " for " << p.colour;
                }
            EXPECT_EQ(wrong, 0);
        }
        g_ShadowMapSlots[0] = 0;
        g_ShadowMapSlotCount = 0;
        SendShadowMapMatrices_Platform();
        EXPECT_EQ(ReleaseHandle(handle), 0);
    }
    SetModelRenderSteps(nullptr);
    EXPECT_EQ(TerminateModelSystem(), 0);
}

} // namespace

TEST(ModelWin, OnDirect3D11ACubeCastsItsShadowOnAFloorThroughAShadowMap) {
    LogCapture log;
    ASSERT_EQ(StartBackendWindowGraphics(GRAPHICS_SELECT_D3D11, 320, 240, 32), 0);
    ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D11);
    ExpectTheCubesShadowOnTheFloor("d3d11 shadow");
    EXPECT_FALSE(log.Contains("MV1_D3D11_ShaderSetup")) << "the shadow-map pass's programs are in the pack";
    EndBackendWindowGraphics();
    EXPECT_TRUE(log.Contains("Direct3D11 のオブジェクト合計数 : 0\r\n"));
}

TEST(ModelWin, OnDirect3D9ACubeCastsItsShadowOnAFloorThroughAShadowMap) {
    ASSERT_EQ(StartBackendWindowGraphics(GRAPHICS_SELECT_D3D9_EX, 320, 240, 32), 0);
    ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D9);
    ExpectTheCubesShadowOnTheFloor("d3d9 shadow");
    EndBackendWindowGraphics();
}

// ---- A spot light on a floor -----------------------------------------------------------------------

namespace {

// The floor lit by a spot light 0.5 in front of it, pointing at it, its inner cone 60 degrees wide
// and its outer one 90, unattenuated: inside the inner cone each pixel shows the emissive colour plus
// the diffuse colour times the cosine of the light's incidence there, whatever the distance (the
// cone compares directions, not vectors).
void ExpectTheSpotLightOnTheFloor(const std::string &name) {
    const int width = 320, height = 240;
    ASSERT_EQ(StartModelSystem(), 0);
    InstallModelRenderSteps();
    {
        ProbedMesh floor;
        MakeFloor(floor);
        SetUpLitScene();
        LIGHT_RECORD *light = GetLightRecord(g_GraphicsState.lights.defaultLight);
        LIGHT_PARAM &l = light->param;
        l = LIGHT_PARAM{};
        l.type = LIGHT_TYPE_SPOT;
        l.position[2] = 0.3f;
        l.direction[2] = 1.0f;
        for (int c = 0; c < 4; ++c) l.diffuse[c] = 1.0f;
        l.range = 100.0f;
        l.falloff = 1.0f;
        l.attenuation0 = 1.0f;
        l.theta = 3.14159265f / 3.0f;
        l.phi = 3.14159265f / 2.0f;
        light->dirty = 1;
        g_GraphicsState.lights.changed = 1;
        DrawMeshes({&floor});
        const std::vector<uint32_t> pixels = DrawTargetPixels(width, height);
        ASSERT_EQ(pixels.size(), size_t(width) * size_t(height));
        SavePictureForALook(name, width, height);
        for (const auto &at : std::vector<std::array<int, 2>>{{160, 120}, {184, 120}, {160, 138}, {140, 104}}) {
            const float x = (float(at[0]) + 0.5f) / 160.0f - 1.0f, y = 1.0f - (float(at[1]) + 0.5f) / 120.0f;
            const Vec3 toLight = {-x, -y, 0.3f - 0.8f};
            const float length = std::sqrt(toLight[0] * toLight[0] + toLight[1] * toLight[1] + toLight[2] * toLight[2]);
            const float incidence = -toLight[2] / length;  // the floor's normal is (0, 0, -1)
            ASSERT_GT(incidence, std::cos(3.14159265f / 6.0f)) << "inside the inner cone";
            float v[3];
            for (int c = 0; c < 3; ++c) v[c] = kEmissive[c] + kDiffuse[c] * incidence;
            const uint32_t seen = pixels[size_t(at[1]) * size_t(width) + size_t(at[0])];
            EXPECT_TRUE(Near(seen, ToRgb(v), 4)) << at[0] << "," << at[1] << ": " << std::hex << seen << " for " << ToRgb(v);
        }
    }
    SetModelRenderSteps(nullptr);
    EXPECT_EQ(TerminateModelSystem(), 0);
}

} // namespace

TEST(ModelWin, OnBothBackEndsASpotLightLightsTheFloorInsideItsCone) {
    for (int selection : {GRAPHICS_SELECT_D3D11, GRAPHICS_SELECT_D3D9_EX}) {
        SCOPED_TRACE(selection);
        ASSERT_EQ(StartBackendWindowGraphics(selection, 320, 240, 32), 0);
        ExpectTheSpotLightOnTheFloor(GetGraphicsApi() == GRAPHICS_API_D3D11 ? "d3d11 spot" : "d3d9 spot");
        EndBackendWindowGraphics();
    }
}

// ---- The same draw on the system's device and on the recording fake --------------------------------

namespace {

// The calls a second draw of the cube and the strip makes (the first one made every object the draw
// needs), as lines: each call's name; with its integer arguments where the fake records the same
// ones (the argument positions of the system's call to take, in the fake's order); on Direct3D 11
// each indexed draw with the model pack slots of its shaders.
const std::map<std::string, std::vector<int>> kComparedArguments = {
    {"DrawIndexed", {0, 1, 2}},
    {"Draw", {0, 1}},
    {"IASetPrimitiveTopology", {0}},
    {"SetRenderState", {0, 1}},
    {"SetSamplerState", {0, 1, 2}},
    {"SetTextureStageState", {0, 1, 2}},
    {"SetFVF", {0}},
    {"SetTransform", {0}},
    {"LightEnable", {0, 1}},
    {"SetLight", {0}},
    {"SetVertexShaderConstantF", {0, 1}},
    {"SetPixelShaderConstantF", {0, 1}},
    {"DrawIndexedPrimitive", {0, 1, 2, 3, 4, 5}},
    {"DrawIndexedPrimitiveUP", {0, 3}},
};

struct CallLines {
    std::vector<std::string> lines;
    int vertexSlot = -1, pixelSlot = -1;

    // args: the arguments in the fake's order.
    void Add(const std::string &name, const std::vector<int64_t> &args) {
        std::string line = name;
        const auto compared = kComparedArguments.find(name);
        if (compared != kComparedArguments.end())
            for (size_t k = 0; k < compared->second.size() && k < args.size(); ++k) line += " " + std::to_string(args[k]);
        if (name == "DrawIndexed") line += " vs " + std::to_string(vertexSlot) + " ps " + std::to_string(pixelSlot);
        lines.push_back(line);
    }
};

template <class T> int ModelSlot(T *const *slots, const std::function<bool(const void *)> &is) {
    for (int s = 0; s < D3D11_MODEL_SLOTS; ++s)
        if (slots[s] && is(slots[s])) return s;
    return -1;
}

std::vector<std::string> LinesOf(const std::vector<calllog::Call> &calls) {
    CallLines out;
    for (const calllog::Call &c : calls) {
        const void *object = c.pointers.size() > 1 ? c.pointers[1] : nullptr;
        auto same = [&](const void *p) { return p == object; };
        if (c.name == "VSSetShader") out.vertexSlot = ModelSlot(g_D3D11Shaders.modelVS, same);
        if (c.name == "PSSetShader") out.pixelSlot = ModelSlot(g_D3D11Shaders.modelPS, same);
        std::vector<int64_t> args;
        const auto compared = kComparedArguments.find(c.name);
        if (compared != kComparedArguments.end())
            for (int k : compared->second) args.push_back(size_t(k) < c.args.size() ? c.args[size_t(k)] : -1);
        out.Add(c.name, args);
    }
    return out.lines;
}

template <class Fake> std::vector<std::string> LinesOf(const Fake &fake) {
    CallLines out;
    for (const auto &c : fake.Calls()) {
        if (!calllog::Names().count(c.name)) continue;  // what the system's log does not see
        const int64_t id = c.args.empty() ? 0 : c.args[0];
        auto same = [&](const void *p) { return fake.IdOf(p) == id; };
        if constexpr (std::is_same_v<Fake, D3D11Fake>) {
            if (c.name == "VSSetShader") out.vertexSlot = ModelSlot(g_D3D11Shaders.modelVS, same);
            if (c.name == "PSSetShader") out.pixelSlot = ModelSlot(g_D3D11Shaders.modelPS, same);
        }
        out.Add(c.name, c.args);
    }
    return out.lines;
}

// Starts the back end of the selection (on whatever Direct3D is installed), draws the cube and the
// strip twice and gives what calls(...) makes of the second draw.
std::vector<std::string> SecondDrawOn(int selection, const std::function<void()> &beforeSecond,
                                      const std::function<std::vector<std::string>()> &calls) {
    std::vector<std::string> lines;
    EXPECT_EQ(StartBackendWindowGraphics(selection, 320, 240, 32), 0);
    EXPECT_EQ(StartModelSystem(), 0);
    InstallModelRenderSteps();
    {
        ProbedMesh cube, strip;
        MakeCube(cube);
        MakeStrip(strip);
        SetUpLitScene();
        DrawMeshes({&cube, &strip});
        // A 2-D box between the draws binds the back end's own shaders, so that the second model
        // draw binds its shaders again.
        EXPECT_EQ(DrawFillBoxShape(0, 0, 4, 4, 0), 0);
        FlushPendingDraws();
        beforeSecond();
        DrawMeshes({&cube, &strip});
        lines = calls();
    }
    SetModelRenderSteps(nullptr);
    EXPECT_EQ(TerminateModelSystem(), 0);
    EndBackendWindowGraphics();
    return lines;
}

void ExpectSameLines(const std::vector<std::string> &system, const std::vector<std::string> &fake) {
    size_t i = 0;
    while (i < system.size() && i < fake.size() && system[i] == fake[i]) ++i;
    EXPECT_EQ(system.size(), fake.size());
    if (i < system.size() || i < fake.size()) {
        std::string around;
        for (size_t k = i < 3 ? 0 : i - 3; k < i + 4; ++k)
            around += "\n  " + std::to_string(k) + ": " + (k < system.size() ? system[k] : "-") + " | " +
                      (k < fake.size() ? fake[k] : "-");
        ADD_FAILURE() << "call " << i << " differs (system | fake):" << around;
    }
    std::printf("%zu calls in the second draw, %zu alike\n", system.size(), i);
}

// Draws on the system's device through a call log, then on the fake, and compares the lines of the
// second draws; the draws of the scene are called drawName.
template <class Log, class Fake> void ExpectTheCallsOfTheFake(int selection, const std::string &drawName) {
    std::unique_ptr<Log> log;
    const std::vector<std::string> system = SecondDrawOn(
        selection, [&] { log = std::make_unique<Log>(); }, [&] {
            std::vector<std::string> lines = LinesOf(log->Calls());
            log.reset();
            return lines;
        });
    std::unique_ptr<Fake> fake = std::make_unique<Fake>();
    fake->clientRect = {0, 0, 320, 240};
    const std::vector<std::string> onFake = SecondDrawOn(selection, [&] { fake->ClearCalls(); }, [&] { return LinesOf(*fake); });
    fake.reset();
    const auto draws = std::count_if(system.begin(), system.end(), [&](const std::string &l) { return l.rfind(drawName + " ", 0) == 0; });
    EXPECT_GT(draws, 1) << "the cube and the strip drawn";
    if (drawName == "DrawIndexed")
        for (const std::string &l : system)
            if (l.rfind("DrawIndexed ", 0) == 0) {
                EXPECT_EQ(l.find("-1"), std::string::npos) << l << ": shaders of the pack";
            }
    ExpectSameLines(system, onFake);
}

} // namespace

// The draw of the fakes' tests is the draw of the system's device: the same model draw code, on the
// same scene, makes the same device calls in the same order on both.
TEST(ModelWin, OnDirect3D11TheDrawMakesTheCallsItMakesOnTheFake) {
    ExpectTheCallsOfTheFake<D3D11CallLog, D3D11Fake>(GRAPHICS_SELECT_D3D11, "DrawIndexed");
}

TEST(ModelWin, OnDirect3D9TheDrawMakesTheCallsItMakesOnTheFake) {
    ExpectTheCallsOfTheFake<D3D9CallLog, D3D9Fake>(GRAPHICS_SELECT_D3D9_EX, "DrawIndexedPrimitive");
}
