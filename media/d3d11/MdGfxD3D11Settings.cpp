// The draw area, the projection, buffer, shader and constant-buffer handles of the Direct3D 11 back
// end, and those handles' objects around a restart (MdGfxD3D11Settings.h).
#include "MdGfxD3D11Settings.h"

#include "MdGfxD3D11Internal.h"
#include "MdGfxD3D11ShadowMap.h"
#include "MdGfxD3D11State.h"
#include "MdGfxD3D11Wrap.h"

#include "MdGfx.h"
#include "MdGfxHost.h"
#include "MdGfxTargetShared.h"
#include "MdLog.h"
#include "MdMemory.h"

#include <cstring>
#include <initializer_list>

namespace {

// Gives a reference to slot 0 of the record's backend area, not a copy, so callers can pass its
// address to a create call or clear it in place.
ID3D11Buffer *&DeviceBuffer(BUFFER_RECORD *b) { return reinterpret_cast<ID3D11Buffer *&>(b->backendArea[0]); }

// Kept as an untyped pointer because vertex, pixel and geometry shaders share the slot; the
// record's kind says which interface it is.
void *&DeviceShader(SHADER_RECORD *s) { return s->backendArea[0]; }

// A shader of kind 0, 1 or 2 from code; S_OK, or the failure (*out null).
int MakeShader(int kind, const void *code, size_t size, void **out, int async) {
    *out = nullptr;
    switch (kind) {
    case 0: return DeviceCreateVertexShader_D3D11(code, size, reinterpret_cast<ID3D11VertexShader **>(out), async);
    case 1: return DeviceCreatePixelShader_D3D11(code, size, reinterpret_cast<ID3D11PixelShader **>(out), async);
    case 2:
        return DeviceCreateGeometryShader_D3D11(code, size, reinterpret_cast<ID3D11GeometryShader **>(out), async);
    // Any other kind succeeds with a null shader, which is why CreateShader_D3D11 tests for null
    // only on kinds 0 to 2.
    default: return MD_S_OK;
    }
}

// A shader of kind 0, 1 or 2 released, and forgotten by the state cache when it is bound there.
void DropShader(int kind, void *shader) {
    if (!shader) return;
    switch (kind) {
    case 0:
        // The cache entry goes before the release: a shader made later could get the same address
        // and be mistaken for the one already bound.
        if (g_D3D11State.vertexShader == shader) g_D3D11State.vertexShader = nullptr;
        ReleaseVertexShader_D3D11(static_cast<ID3D11VertexShader *>(shader), 0);
        break;
    case 1:
        if (g_D3D11State.pixelShader == shader) g_D3D11State.pixelShader = nullptr;
        ReleasePixelShader_D3D11(static_cast<ID3D11PixelShader *>(shader), 0);
        break;
    case 2:
        if (g_D3D11State.geometryShader == shader) g_D3D11State.geometryShader = nullptr;
        ReleaseGeometryShader_D3D11(static_cast<ID3D11GeometryShader *>(shader));
        break;
    default: break;
    }
}

// Builds the device buffer from the record's sizes and refills it from the CPU copy; 0, or -1 with
// the failure logged. The slot is overwritten without a release, so
// ReleaseBufferHandleObject_D3D11 must have emptied it first.
int MakeBuffer(BUFFER_RECORD *b, uint32_t bind, const char *failure) {
    // Multiplied in 64 bits so that a size past the 32-bit byte width is seen: 65536 elements of
    // 65536 bytes give 4294967296, which is refused below, where 32 bits would wrap to 0. Negative
    // sizes count as 0 and are refused too.
    const uint64_t bytes = uint64_t(b->elementSize > 0 ? b->elementSize : 0) * uint64_t(b->elementCount > 0 ? b->elementCount : 0);
    const MD_D3D11_BUFFER_DESC desc = {uint32_t(bytes), MD_D3D11_USAGE_DEFAULT, bind, 0, 0, 0};
    if (bytes == 0 || bytes > 0xFFFFFFFFu || DeviceCreateBufferDirect_D3D11(&desc, nullptr, &DeviceBuffer(b)) != MD_S_OK ||
        !DeviceBuffer(b)) {
        DeviceBuffer(b) = nullptr;
        WriteLogUtf8(failure);
        return -1;
    }
    // Without a CPU copy the buffer exists but nothing is written to it here.
    if (b->cpuCopy) SetVertexOrIndexBufferData_D3D11(b, 0, b->cpuCopy, b->elementCount);
    return 0;
}

} // namespace

// ---- Draw area and projection --------------------------------------------------------------------

int SetDrawArea_D3D11() {
    const MD_RECT &a = g_GraphicsState.draw.drawArea;
    // An empty or inverted area is refused before any state changes; left 100 with right 100
    // returns -1.
    if (NoDevice_D3D11() || a.right <= a.left || a.bottom <= a.top) return -1;
    SetViewportRect_D3D11(a.left, a.top, a.right, a.bottom);
    UpdateProjection_D3D11();
    const MAT4F inverse = DrawAreaInverse();
    SetViewportMatrix_D3D11(&inverse);
    return 0;
}

int UpdateProjection_D3D11() {
    // Having no device counts as success here, unlike in SetDrawArea_D3D11.
    if (NoDevice_D3D11()) return 0;
    const MAT4F p = DrawAreaProjection();
    return SetProjectionMatrix_D3D11(&p);
}

// ---- Buffers -------------------------------------------------------------------------------------

int SetVertexOrIndexBufferData_D3D11(BUFFER_RECORD *b, int first, const void *data, int count) {
    // Writes count elements starting at element first; data points at the first element to write,
    // not at element 0. Only the device buffer changes, so contents outlast a restart only if
    // cpuCopy holds them as well.
    ID3D11Buffer *buffer = b ? DeviceBuffer(b) : nullptr;
    if (NoDevice_D3D11() || !buffer || count <= 0 || !data) return 0;
    const uint32_t size = uint32_t(b->elementSize);
    // For a buffer the box is a byte range with an exclusive right edge and a height and depth of
    // 1. With 32-byte elements, first 10 and count 4 cover bytes 320 up to 448.
    const MD_D3D11_BOX box = {uint32_t(first) * size, 0, 0, uint32_t(first + count) * size, 1, 1};
    ContextUpdateSubresourceDirect_D3D11(ComBase<ID3D11Resource>(buffer), 0, &box, data, 0, 0);
    return 0;
}

int ReleaseBufferHandleObject_D3D11(BUFFER_RECORD *b) {
    // The cleared slot makes a second call do nothing. The record's cpuCopy stays, for MakeBuffer
    // to refill from.
    if (!b || !DeviceBuffer(b)) return 0;
    if (g_D3D11State.vertexBuffer == DeviceBuffer(b)) g_D3D11State.vertexBuffer = nullptr;
    if (g_D3D11State.indexBuffer == DeviceBuffer(b)) g_D3D11State.indexBuffer = nullptr;
    ReleaseBufferDirect_D3D11(DeviceBuffer(b));
    DeviceBuffer(b) = nullptr;
    return 0;
}

// ---- Shaders -------------------------------------------------------------------------------------

int CreateShader_D3D11(int handle, int kind, const void *code, int size, int freeCode, int async) {
    // Every return passes through here, so with freeCode set the caller's code is freed exactly
    // once, on failure as on success.
    auto done = [&](int result) {
        if (freeCode && code) FreeLibMemory(const_cast<void *>(code));
        return result;
    };
    SHADER_RECORD *r = GetShaderRecord(handle, async);
    if (!r || !code || size <= 0 || NoDevice_D3D11()) return done(-1);
    void *shader = nullptr;
    if (MakeShader(kind, code, size_t(size), &shader, async) != MD_S_OK || (kind >= 0 && kind <= 2 && !shader)) {
        static const char *const failures[3] = {"頂点シェーダーの作成に失敗しました\n", "ピクセルシェーダーの作成に失敗しました\n",
                                                "ジオメトリシェーダーの作成に失敗しました\n"};
        // The index stays within the table: a kind outside 0 to 2 gets S_OK from MakeShader and
        // skips the null test, so it never reaches this branch.
        WriteLogUtf8(failures[kind]);
        DropShader(kind, shader);
        return done(-1);
    }
    // The record needs its own copy of the bytecode, since the caller's may be freed on return and
    // a restart creates the shader again from it. The record is written only once both shader and
    // copy exist.
    void *copy = AllocLibMemory(size_t(size), __FILE__, __LINE__);
    if (!copy) {
        WriteLogUtf8("メモリの確保に失敗しました");
        DropShader(kind, shader);
        return done(-1);
    }
    std::memcpy(copy, code, size_t(size));
    r->kind = kind;
    r->codeSize = size;
    r->codeCopy = copy;
    DeviceShader(r) = shader;
    return done(0);
}

int ReleaseShader_D3D11(SHADER_RECORD *s) {
    if (!s) return 0;
    // Only the device object goes; kind, codeSize and codeCopy stay for
    // RestoreOtherHandleResources_D3D11.
    DropShader(s->kind, DeviceShader(s));
    DeviceShader(s) = nullptr;
    return 0;
}

int DeleteShaderConstantBuffer_D3D11(CONSTANT_BUFFER_RECORD *b) {
    if (!b) return 0;
    // A reference to slot 1, so the null assigned below lands in the record and a repeated call
    // finds nothing to delete.
    SHADER_CONST_BLOCK_D3D11 *&block = reinterpret_cast<SHADER_CONST_BLOCK_D3D11 *&>(b->backendArea[1]);
    if (block) DeleteConstantBlock_D3D11(block);
    block = nullptr;
    return 0;
}

// ---- Handles around a restart --------------------------------------------------------------------

int ReleaseOtherHandleObjects_D3D11() {
    // The handles themselves stay alive; they lose their device objects here and get new ones from
    // RestoreOtherHandleResources_D3D11.
    ForEachLiveHandle_D3D11(HANDLE_TYPE_SHADOWMAP, [](HANDLE_RECORD *r) {
        ReleaseShadowMapObjects_D3D11(reinterpret_cast<SHADOW_MAP_RECORD *>(r));
    });
    for (int type : {HANDLE_TYPE_VERTEXBUFFER, HANDLE_TYPE_INDEXBUFFER})
        ForEachLiveHandle_D3D11(type, [](HANDLE_RECORD *r) {
            ReleaseBufferHandleObject_D3D11(reinterpret_cast<BUFFER_RECORD *>(r));
        });
    ForEachLiveHandle_D3D11(HANDLE_TYPE_SHADER,
                            [](HANDLE_RECORD *r) { ReleaseShader_D3D11(reinterpret_cast<SHADER_RECORD *>(r)); });
    // The next use binds everything again.
    std::memset(g_D3D11State.psViews, 0, sizeof g_D3D11State.psViews);
    // These are cached pointers only, cleared without a release.
    g_D3D11State.inputLayout = nullptr;
    g_D3D11State.vertexShader = nullptr;
    g_D3D11State.pixelShader = nullptr;
    g_D3D11State.indexBuffer = nullptr;
    g_D3D11State.vertexBuffer = nullptr;
    std::memset(g_D3D11State.targets, 0, sizeof g_D3D11State.targets);
    std::memset(g_D3D11State.targetViews, 0, sizeof g_D3D11State.targetViews);
    g_D3D11State.depthTexture = nullptr;
    g_D3D11State.depthView = nullptr;
    return 0;
}

int RestoreOtherHandleResources_D3D11() {
    // Results are ignored throughout, so one object that cannot be made does not stop the rest. A
    // buffer that fails leaves its slot null, and later writes to it do nothing.
    ForEachLiveHandle_D3D11(HANDLE_TYPE_SHADOWMAP, [](HANDLE_RECORD *r) {
        CreateShadowMapObjects_D3D11(reinterpret_cast<SHADOW_MAP_RECORD *>(r), 0);
    });
    ForEachLiveHandle_D3D11(HANDLE_TYPE_VERTEXBUFFER, [](HANDLE_RECORD *r) {
        MakeBuffer(reinterpret_cast<BUFFER_RECORD *>(r), MD_D3D11_BIND_VERTEX_BUFFER,
                   "頂点バッファハンドル用の頂点バッファの作成に失敗しました\n");
    });
    ForEachLiveHandle_D3D11(HANDLE_TYPE_INDEXBUFFER, [](HANDLE_RECORD *r) {
        MakeBuffer(reinterpret_cast<BUFFER_RECORD *>(r), MD_D3D11_BIND_INDEX_BUFFER,
                   "インデックスバッファハンドル用のインデックスバッファの作成に失敗しました\n");
    });
    // A shader the new device refuses leaves its handle without one; nothing is reported.
    ForEachLiveHandle_D3D11(HANDLE_TYPE_SHADER, [](HANDLE_RECORD *r) {
        SHADER_RECORD *s = reinterpret_cast<SHADER_RECORD *>(r);
        // Handles without stored code are skipped, as are those that still have a shader, which
        // would otherwise be overwritten unreleased. MakeShader writes straight into the record's
        // slot.
        if (s->codeCopy && !DeviceShader(s)) MakeShader(s->kind, s->codeCopy, size_t(s->codeSize), &DeviceShader(s), 0);
    });
    return 0;
}
