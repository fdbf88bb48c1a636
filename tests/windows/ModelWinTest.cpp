// The model system on the system's Direct3D 11 and Direct3D 9 (under wine64): it starts with the
// hardware back end and ends with no object left, and the vertex and index buffers of synthetic
// bases are made on the device; on Direct3D 11 they read back, byte for byte, as the packer wrote
// them.
#include "GfxWinTestUtil.h"

#include "MdGfxD3D11.h"
#include "MdGfxD3D11Wrap.h"
#include "MdGfxD3D9.h"
#include "MdGfxD3D9Wrap.h"
#include "MdModel.h"
#include "MdModelVertexBuffer.h"
#include "unit/LogCapture.h"
#include "unit/ModelTestUtil.h"

#include <d3d11.h>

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
