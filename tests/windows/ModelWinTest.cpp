// The model system on the system's Direct3D 11 and Direct3D 9 (under wine64): it starts with the
// hardware back end and ends with no object left, and the vertex and index buffers of synthetic
// bases are made on the device; on Direct3D 11 they read back, byte for byte, as the packer wrote
// them. A lit cube drawn by the mesh draw shows at each visible face's centre the colour the
// lighting formula gives there, on both back ends; so does a toon cube on Direct3D 11 (the toon
// lighting with its gradation, per pixel), whose outline makes its silhouette the projected outline
// geometry's.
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
#include "unit/LogCapture.h"
#include "unit/ModelTestUtil.h"

#include <d3d11.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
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

// A cube of half-size 0.25 around the origin: four vertices and two triangles a face, each face
// wound so that its edges' cross product points outward (the front faces of the model's back-face
// culling), every vertex carrying its face's normal.
struct CubeFace {
    float n[3], a[3], b[3];
};
const CubeFace kFaces[6] = {
    {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
    {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
};

struct LitCube {
    int handle = -1;
    MODEL_BASE_HANDLE_DATA *base = nullptr;
    std::unique_ptr<SyntheticBase> records;
    std::vector<uint16_t> indices;
    MODEL_HANDLE_DATA model = {};
    MODEL_FRAME frame = {};
    MODEL_MATERIAL material = {};
    MODEL_MESH mesh = {};
    float rotation[3][3] = {};

    explicit LitCube(bool deviceBuffers) {
        handle = CreateTypedHandle(HANDLE_TYPE_MODELBASE, 0, -1);
        base = reinterpret_cast<MODEL_BASE_HANDLE_DATA *>(GetHandleRecord(handle));
        base->referenceCount = 1;
        ListSpec spec;
        spec.vertexCount = 24;
        spec.faceIndices = 36;
        spec.uvSets = 1;
        spec.outlineIndices = 36;
        records = std::make_unique<SyntheticBase>(std::vector<ListSpec>{spec}, base);
        MODEL_TRIANGLE_LIST &list = records->list(0);
        uint8_t *recs = AlignModelRecords(list.positions);
        MODEL_NORMAL_ENTRY *normals = const_cast<MODEL_NORMAL_ENTRY *>(records->frame().normals);
        for (int f = 0; f < 6; ++f) {
            const CubeFace &face = kFaces[f];
            for (int k = 0; k < 4; ++k) {
                const float sa = (k == 1 || k == 2) ? 1.0f : -1.0f, sb = k >= 2 ? 1.0f : -1.0f;
                float p[3];
                for (int c = 0; c < 3; ++c) p[c] = 0.25f * (face.n[c] + sa * face.a[c] + sb * face.b[c]);
                const int v = 4 * f + k;
                std::memcpy(recs + 32 * v, p, 12);
                std::memcpy(recs + 32 * v + 16, face.n, 12);
                normals[v].normal = VEC3F{face.n[0], face.n[1], face.n[2]};
            }
            // (0, 1, 2) and (0, 2, 3): with a x b = n their edge products point outward.
            const uint16_t q = uint16_t(4 * f);
            for (uint16_t i : {q, uint16_t(q + 1), uint16_t(q + 2), q, uint16_t(q + 2), uint16_t(q + 3)}) indices.push_back(i);
        }
        list.faceIndices = indices.data();
        list.outlineIndices = indices.data();  // the outline pass draws the back faces of the same cube
        if (deviceBuffers) EXPECT_EQ(SetUpModelBaseVertexBuffers_Platform(handle, 1, 0), 0);
        MODEL_MESH_BASE &meshBase = records->mesh(0);
        meshBase.cullMode = 1;
        // 30 degrees about x, then 40 about y; the cube's centre at z = 0.5.
        const double ax = 30 * 3.14159265358979 / 180, ay = 40 * 3.14159265358979 / 180;
        const double rx[3][3] = {{1, 0, 0}, {0, std::cos(ax), -std::sin(ax)}, {0, std::sin(ax), std::cos(ax)}};
        const double ry[3][3] = {{std::cos(ay), 0, std::sin(ay)}, {0, 1, 0}, {-std::sin(ay), 0, std::cos(ay)}};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                for (int k = 0; k < 3; ++k) sum += ry[r][k] * rx[k][c];
                rotation[r][c] = float(sum);
                frame.localToWorld.f.m[r][c] = float(sum);
            }
        frame.localToWorld.f.m[2][3] = 0.5f;
        model.base = base;
        model.frames = &frame;
        model.maxAnisotropy = 1;
        frame.model = &model;
        frame.base = &records->frame();
        material.base = meshBase.materialBase;
        const float diffuse[4] = {0.8f, 0.6f, 0.4f, 1.0f}, emissive[4] = {0.1f, 0.1f, 0.1f, 0.0f};
        std::memcpy(material.diffuse, diffuse, sizeof diffuse);
        std::memcpy(material.emissive, emissive, sizeof emissive);
        material.blendMode = 1;
        material.blendParam = 255;
        material.sphereMap = material.toonDiffuseGradation = material.toonSpecularGradation = -1;
        mesh.frame = &frame;
        mesh.base = &meshBase;
        mesh.material = &material;
        mesh.inheritedOpacity = 1.0f;
        mesh.blendModeOverride = mesh.blendParamOverride = -1;
    }
    ~LitCube() {
        ReleaseTriangleListCpuVertices_Platform(&records->list(0));
        DeleteTypedHandle(handle);
    }
    void Rotate(const float in[3], float out[3]) const {
        for (int r = 0; r < 3; ++r) out[r] = rotation[r][0] * in[0] + rotation[r][1] * in[1] + rotation[r][2] * in[2];
    }
};

// What a cube draw sets up and expects: the material (and model) set-up, and the colour at a visible
// face's centre given its Lambert term max(0, n . -d).
struct CubeLook {
    void (*setUp)(LitCube &);
    uint32_t (*expected)(const LitCube &, float lambert);
};

uint32_t ToRgb(const float v[3]) {
    uint32_t rgb = 0;
    for (int c = 0; c < 3; ++c) rgb = rgb << 8 | uint32_t(std::lround(std::min(1.0f, std::max(0.0f, v[c])) * 255.0f));
    return rgb;
}

// The lighting formula: the emissive colour plus the diffuse colour times the light's diffuse times
// the Lambert term, white texture, no specular.
const CubeLook kLitLook = {
    [](LitCube &) {},
    [](const LitCube &cube, float lambert) {
        float v[3];
        for (int c = 0; c < 3; ++c) v[c] = cube.material.emissive[c] + cube.material.diffuse[c] * lambert;
        return ToRgb(v);
    },
};

// A toon material of type 1 with the 256-step gradation multiplied in and a red outline 0.02 wide;
// no specular (the added specular gradation adds nothing). Depth-tested, so the outline's back faces
// show only around the cube.
const CubeLook kToonLook = {
    [](LitCube &cube) {
        cube.material.base->type = 1;
        cube.material.toonDiffuseGradation = cube.material.toonSpecularGradation = -2;
        cube.material.toonDiffuseBlendType = 2;
        cube.material.toonSpecularBlendType = 1;
        cube.material.outlineWidth = 0.02f;
        const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        std::memcpy(cube.material.outlineColor, red, sizeof red);
        cube.model.depthTestMode = 1;
        cube.model.depthWrite = 1;
        cube.model.depthFunc = 4;  // less or equal
    },
    // The toon lighting of one white directional light: the diffuse colour at its full brightness
    // (diffuse / its largest channel) times the diffuse colour, times the gradation read at the
    // brightest channel of emissive plus lit diffuse, the gradation's texel i holding i / 255 and read
    // linearly from 256 texels.
    [](const LitCube &cube, float lambert) {
        const float *diffuse = cube.material.diffuse;
        const float high = std::max(diffuse[0], std::max(diffuse[1], diffuse[2]));
        float at = 0.0f;
        for (int c = 0; c < 3; ++c) at = std::max(at, cube.material.emissive[c] + diffuse[c] * lambert);
        const float gradation = std::min(1.0f, std::max(0.0f, (at * 256.0f - 0.5f) / 255.0f));
        float v[3];
        for (int c = 0; c < 3; ++c) v[c] = diffuse[c] * (lambert > 0.0f ? diffuse[c] / high : 1.0f) * gradation;
        return ToRgb(v);
    },
};

using Quad = std::array<std::array<float, 2>, 4>;

// The span a convex quad (screen pixels) covers at height y: where its edges cross it.
bool QuadSpan(const Quad &q, float y, float *left, float *right) {
    bool any = false;
    for (size_t e = 0; e < 4; ++e) {
        const std::array<float, 2> &a = q[e], &b = q[(e + 1) % 4];
        if ((a[1] - y) * (b[1] - y) > 0.0f || a[1] == b[1]) continue;
        const float x = a[0] + (b[0] - a[0]) * (y - a[1]) / (b[1] - a[1]);
        *left = any ? std::min(*left, x) : x;
        *right = any ? std::max(*right, x) : x;
        any = true;
    }
    return any;
}

// Checks the cube's silhouette row by row: the first and last pixel not of the background lie
// within one pixel of the projected outline geometry (the front faces and the back faces pushed
// out along their normals by the outline width).
void ExpectOutlineSilhouette(const LitCube &cube, const std::vector<uint32_t> &pixels, int width, int height) {
    const float outline = ComputeModelOutlineWidth(&cube.frame, cube.material.outlineWidth, cube.material.outlineMinimumWidth);
    std::vector<Quad> quads;
    for (const CubeFace &face : kFaces) {
        float n[3];
        cube.Rotate(face.n, n);
        const float push = n[2] > 0.0f ? outline : 0.0f;  // back faces (facing +z, away) are the outline
        Quad q;
        for (int k = 0; k < 4; ++k) {
            const float sa = (k == 1 || k == 2) ? 1.0f : -1.0f, sb = k >= 2 ? 1.0f : -1.0f;
            float local[3], p[3];
            for (int c = 0; c < 3; ++c) local[c] = 0.25f * (face.n[c] + sa * face.a[c] + sb * face.b[c]);
            cube.Rotate(local, p);
            q[size_t(k)] = {(p[0] + push * n[0] + 1.0f) * 0.5f * float(width), (1.0f - p[1] - push * n[1]) * 0.5f * float(height)};
        }
        quads.push_back(q);
    }
    // The span of the geometry at height y, and its least and greatest ends over y - 1 .. y + 1.
    auto span = [&](float y, float *left, float *right) {
        bool any = false;
        for (const Quad &q : quads) {
            float l, r;
            if (!QuadSpan(q, y, &l, &r)) continue;
            *left = any ? std::min(*left, l) : l;
            *right = any ? std::max(*right, r) : r;
            any = true;
        }
        return any;
    };
    int rows = 0;
    for (int y = 0; y < height; ++y) {
        float l0, r0, l1, r1, l2, r2;
        const float yc = float(y) + 0.5f;
        if (!span(yc, &l0, &r0) || !span(yc - 1.0f, &l1, &r1) || !span(yc + 1.0f, &l2, &r2)) continue;
        const uint32_t *row = &pixels[size_t(y) * size_t(width)];
        int first = -1, last = -1;
        for (int x = 0; x < width; ++x)
            if (row[x] != 0) {
                if (first < 0) first = x;
                last = x;
            }
        ++rows;
        const float lo = std::min(l0, std::min(l1, l2)), hi = std::max(l0, std::max(l1, l2));
        const float rlo = std::min(r0, std::min(r1, r2)), rhi = std::max(r0, std::max(r1, r2));
        EXPECT_TRUE(first >= 0 && float(first) + 0.5f >= lo - 1.0f && float(first) + 0.5f <= hi + 1.0f)
            << "row " << y << ": first pixel " << first << ", the geometry starts at " << l0;
        EXPECT_TRUE(last >= 0 && float(last) + 0.5f >= rlo - 1.0f && float(last) + 0.5f <= rhi + 1.0f)
            << "row " << y << ": last pixel " << last << ", the geometry ends at " << r0;
    }
    EXPECT_GT(rows, height / 4);
}

// Draws the cube lit by one white directional light with identity view and projection (positions
// are clip coordinates) and checks each visible face's centre against the look's formula (and, for
// a toon look, the outline silhouette).
void ExpectCube(int width, int height, const CubeLook &look) {
    ASSERT_EQ(StartModelSystem(), 0);
    InstallModelRenderSteps();
    {
        LitCube cube(GetGraphicsApi() == GRAPHICS_API_D3D11);
        look.setUp(cube);
        MAT4F identityF;
        LoadIdentityMatrix(&identityF);
        MAT4D identityD;
        LoadIdentityMatrixD(&identityD);
        ASSERT_EQ(ApplyViewMatrix(&identityF), 0);
        ASSERT_EQ(ApplyProjectionMatrixD(&identityD), 0);
        const float direction[3] = {0.3f, -0.5f, 1.0f};
        const float length = std::sqrt(0.09f + 0.25f + 1.0f);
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
        ASSERT_EQ(BeginModelDraw_Platform(&cube.model), 0);
        EXPECT_EQ(DrawModelMesh_Platform(&cube.mesh, -1), 0);
        ASSERT_EQ(EndModelDraw_Platform(&cube.model), 0);
        const std::vector<uint32_t> pixels = DrawTargetPixels(width, height);
        ASSERT_EQ(pixels.size(), size_t(width) * size_t(height));
        int visible = 0;
        for (const CubeFace &face : kFaces) {
            float n[3], centre[3];
            cube.Rotate(face.n, n);
            if (n[2] >= -0.1f) continue;  // facing away, or too edge-on to probe
            ++visible;
            const float local[3] = {0.25f * face.n[0], 0.25f * face.n[1], 0.25f * face.n[2]};
            cube.Rotate(local, centre);
            centre[2] += 0.5f;
            const int x = int((centre[0] + 1.0f) * 0.5f * float(width));
            const int y = int((1.0f - centre[1]) * 0.5f * float(height));
            const float lambert = std::max(0.0f, -(n[0] * direction[0] + n[1] * direction[1] + n[2] * direction[2]) / length);
            const uint32_t expected = look.expected(cube, lambert);
            const uint32_t seen = pixels[size_t(y) * size_t(width) + size_t(x)];
            EXPECT_TRUE(Near(seen, expected, 4)) << "face (" << face.n[0] << ", " << face.n[1] << ", " << face.n[2]
                                                 << ") at " << x << "," << y << ": " << std::hex << seen << " for "
                                                 << expected;
        }
        EXPECT_EQ(visible, 3);
        EXPECT_EQ(pixels[0], 0u) << "the background stays";
        if (cube.material.outlineWidth > 0.0f) ExpectOutlineSilhouette(cube, pixels, width, height);
    }
    SetModelRenderSteps(nullptr);
    EXPECT_EQ(TerminateModelSystem(), 0);
}

} // namespace

TEST(ModelWin, OnDirect3D11ALitCubeShowsTheLightingFormulaAtItsFaceCentres) {
    LogCapture log;
    ASSERT_EQ(StartBackendWindowGraphics(GRAPHICS_SELECT_D3D11, 320, 240, 32), 0);
    ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D11);
    ExpectCube(320, 240, kLitLook);
    EXPECT_FALSE(log.Contains("MV1_D3D11_ShaderSetup"));
    EndBackendWindowGraphics();
    EXPECT_TRUE(log.Contains("Direct3D11 のオブジェクト合計数 : 0\r\n"));
}

TEST(ModelWin, OnDirect3D9ALitCubeShowsTheLightingFormulaAtItsFaceCentres) {
    ASSERT_EQ(StartBackendWindowGraphics(GRAPHICS_SELECT_D3D9_EX, 320, 240, 32), 0);
    ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D9);
    ExpectCube(320, 240, kLitLook);
    EndBackendWindowGraphics();
}

TEST(ModelWin, OnDirect3D11AToonCubeShowsTheToonLightingAndItsOutline) {
    LogCapture log;
    ASSERT_EQ(StartBackendWindowGraphics(GRAPHICS_SELECT_D3D11, 320, 240, 32), 0);
    ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D11);
    ExpectCube(320, 240, kToonLook);
    EXPECT_FALSE(log.Contains("MV1_D3D11_ShaderSetup")) << "the toon programs are in the pack";
    EndBackendWindowGraphics();
    EXPECT_TRUE(log.Contains("Direct3D11 のオブジェクト合計数 : 0\r\n"));
}
