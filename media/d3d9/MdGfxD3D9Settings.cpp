// The draw area, projection, add colour, buffer and shader handles of the Direct3D 9 back end
// (MdGfxD3D9Settings.h).
#include "MdGfxD3D9Settings.h"

#include "MdGfxD3D9Batch.h"
#include "MdGfxD3D9ConstSets.h"
#include "MdGfxD3D9Internal.h"
#include "MdGfxD3D9ShadowMap.h"
#include "MdGfxD3D9State.h"
#include "MdGfxD3D9Wrap.h"

#include "MdGfx.h"
#include "MdGfxHandles.h"
#include "MdGfxTargetShared.h"
#include "MdLog.h"
#include "MdMemory.h"

#include <cstring>
#include <initializer_list>

namespace {

constexpr uint32_t TS_PROJECTION = 3;     // the projection transform state
// The 4 x 4 matrix takes four float registers, one for each row of its transpose.
constexpr int VS_PROJECTION_REGISTER = 2; // registers 2..5
constexpr int PS_ADD_COLOR_REGISTER = 22;

// A shader's device record: the interface, the constant count and the descriptions' address.
void *&DeviceShader(SHADER_RECORD *s) { return s->backendArea[0]; }

// Puts the value together byte by byte, lowest first, so p needs no alignment: the bytes 01 02 00
// 00 read as 0x0201, 513.
uint32_t ReadU32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// A shader of kind 0 or 1 released, and forgotten by the state cache when it is bound there.
void DropShader(int kind, void *shader) {
    if (!shader) return;
    D3D9_DEVICE_STATE &S = g_D3D9DeviceState;
    // The cache holds a bare pointer. Cleared before the release, it cannot later compare equal to
    // a new shader that happens to get the same address.
    if (kind == 0 && S.vertexShader == shader) S.vertexShader = nullptr;
    if (kind == 1 && S.pixelShader == shader) S.pixelShader = nullptr;
    ReleaseObject_D3D9(shader, 0);
}

// A buffer handle's device record: the IDirect3DVertexBuffer9 or IDirect3DIndexBuffer9.
void *&DeviceBuffer(BUFFER_RECORD *b) { return b->backendArea[0]; }

// first and count are in elements, and the lock covers only the bytes being written. With an
// elementSize of 32, first 10 and count 4 lock 128 bytes at offset 320.
int WriteBuffer(BUFFER_RECORD *b, int first, const void *data, int count, const char *lockFailure) {
    // Nothing to write, or no device buffer to write into, counts as success, so callers need not
    // ask whether the handle has one.
    if (!b || !DeviceBuffer(b) || count <= 0 || !data || first < 0 || b->elementSize <= 0) return 0;
    // Widened before multiplying, so that a large product reaches the check below whole instead of
    // wrapping in 32 bits.
    const uint64_t size = uint64_t(b->elementSize), offset = uint64_t(first) * size, bytes = uint64_t(count) * size;
    // The lock takes 32-bit offsets and sizes; a range ending beyond them is refused before
    // anything is locked.
    if (offset + bytes > 0xFFFFFFFFu) return -1;
    void *locked = nullptr;
    if (LockBufferDirect_D3D9(DeviceBuffer(b), uint32_t(offset), uint32_t(bytes), &locked, 0) != MD_D3D_OK || !locked) {
        WriteLogUtf8(lockFailure);
        return -1;
    }
    std::memcpy(locked, data, size_t(bytes));
    UnlockBufferDirect_D3D9(DeviceBuffer(b));
    return 0;
}

// Makes the device buffer of a vertex- or index-buffer handle whose device has none and fills it
// from the handle's own copy. A buffer the device refuses is logged and the handle goes without.
void MakeBuffer(BUFFER_RECORD *b, bool vertex) {
    // A negative size or count becomes 0 here, and so ends in the early return below instead of
    // turning into a huge unsigned number.
    const uint64_t bytes = uint64_t(b->elementSize > 0 ? b->elementSize : 0) * uint64_t(b->elementCount > 0 ? b->elementCount : 0);
    // A handle that already has its device buffer is left alone, so a repeated restore neither
    // leaks nor refills it.
    if (DeviceBuffer(b) || bytes == 0 || bytes > 0xFFFFFFFFu) return;
    int hr;
    if (vertex) {
        // Kind 0 is the fixed-function model vertex; kind 1 is read through a declaration.
        if (b->kind != 0 && b->kind != 1) return;
        const uint32_t fvf = b->kind == 0 ? uint32_t(MD_D3DFVF_XYZ | MD_D3DFVF_NORMAL | MD_D3DFVF_DIFFUSE |
                                                     MD_D3DFVF_SPECULAR | MD_D3DFVF_TEX2)
                                          : 0u;
        hr = DeviceCreateVertexBuffer_D3D9(uint32_t(bytes), MD_D3DUSAGE_WRITEONLY, fvf, MD_D3DPOOL_DEFAULT,
                                           reinterpret_cast<IDirect3DVertexBuffer9 **>(&DeviceBuffer(b)), 0);
    } else {
        const uint32_t format = b->kind == 1 ? uint32_t(MD_D3DFMT_INDEX32) : uint32_t(MD_D3DFMT_INDEX16);
        hr = DeviceCreateIndexBuffer_D3D9(uint32_t(bytes), MD_D3DUSAGE_WRITEONLY, format, MD_D3DPOOL_DEFAULT,
                                          reinterpret_cast<IDirect3DIndexBuffer9 **>(&DeviceBuffer(b)), 0);
    }
    if (hr != MD_D3D_OK || !DeviceBuffer(b)) {
        // Leaves the slot null after a failure, since the other functions here take a non-null
        // slot for a usable buffer.
        DeviceBuffer(b) = nullptr;
        WriteLogUtf8(vertex ? "頂点バッファの作成に失敗しました\n" : "インデックスバッファの作成に失敗しました\n");
        return;
    }
    // A new device buffer has undefined contents until this fill. It takes the whole copy through
    // the ordinary setters, which log a failed lock themselves; the buffer is kept even then.
    if (b->cpuCopy) {
        if (vertex) SetVertexBufferData_D3D9(b, 0, b->cpuCopy, b->elementCount);
        else SetIndexBufferData_D3D9(b, 0, b->cpuCopy, b->elementCount);
    }
}

} // namespace

// ---- Draw area and projection --------------------------------------------------------------------

int SetDrawArea_D3D9() {
    const MD_RECT &a = g_GraphicsState.draw.drawArea;
    // An empty or inverted area is refused before any state changes, so the previous viewport,
    // scissor and projection stay together.
    if (NoDevice_D3D9() || a.right <= a.left || a.bottom <= a.top) return -1;
    SetViewportRect_D3D9(a.left, a.top, a.right, a.bottom);
    SetScissorRect_D3D9(&a);
    UpdateProjection_D3D9();
    return 0;
}

int UpdateProjection_D3D9() {
    const MAT4F p = DrawAreaProjection();
    if (NoDevice_D3D9()) return 0;
    MD_D3DMATRIX m;
    static_assert(sizeof m.m == sizeof p.m, "4 x 4 floats");
    std::memcpy(m.m, p.m, sizeof m.m);
    DeviceSetTransform_D3D9(TS_PROJECTION, &m);
    float transposed[16];
    // Each register receives a column of p: p.m[3][0] lands in transposed[3], the last component
    // of register 2. A shader can then form each output coordinate as the dot product of one
    // register with the position.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) transposed[r * 4 + c] = p.m[c][r];
    SetShaderConstants_D3D9(&g_D3D9ConstSets, D3D9_CONST_VS_FLOAT, 0, VS_PROJECTION_REGISTER, transposed, 4, 1);
    return 0;
}

int SetDrawAddColor_D3D9(int red, int green, int blue) {
    // Draws still waiting in the batch belong to the old colour; they have to go out before the
    // register changes, or they would be drawn with the new one.
    if (!g_D3D9DeviceState.forceRefresh) FlushPendingDraws_D3D9();
    // 51 becomes 0.2 and 255 becomes 1. Nothing is clamped here, so staying within 0 to 1 depends
    // on the caller passing 0 to 255.
    const float color[4] = {0.0f, float(red) / 255.0f, float(green) / 255.0f, float(blue) / 255.0f};
    SetShaderConstants_D3D9(&g_D3D9ConstSets, D3D9_CONST_PS_FLOAT, 0, PS_ADD_COLOR_REGISTER, color, 1, 1);
    return 0;
}

// ---- Buffers -------------------------------------------------------------------------------------

int SetVertexBufferData_D3D9(BUFFER_RECORD *b, int first, const void *data, int count) {
    return WriteBuffer(b, first, data, count, "頂点バッファのロックに失敗しました\n");
}

int SetIndexBufferData_D3D9(BUFFER_RECORD *b, int first, const void *data, int count) {
    return WriteBuffer(b, first, data, count, "インデックスバッファのロックに失敗しました\n");
}

int ReleaseBufferHandleObject_D3D9(BUFFER_RECORD *b) {
    if (!b || !DeviceBuffer(b)) return 0;
    D3D9_DEVICE_STATE &S = g_D3D9DeviceState;
    // One function serves both buffer types, so both cached bindings are compared. They are
    // cleared before the release, while the address still belongs to this buffer.
    if (S.streamBuffer == DeviceBuffer(b)) S.streamBuffer = nullptr;
    if (S.indexBuffer == DeviceBuffer(b)) S.indexBuffer = nullptr;
    ReleaseObject_D3D9(DeviceBuffer(b), 0);
    DeviceBuffer(b) = nullptr;
    return 0;
}

// ---- Shaders -------------------------------------------------------------------------------------

SHADER_CONSTANT_TABLE_D3D9 ReadShaderConstantTable_D3D9(const void *code, size_t size) {
    // Byte offsets in the code: version token at 0, comment token at 4, "CTAB" at 8, header at 12,
    // descriptions from 40.
    constexpr size_t TABLE = 12, HEADER = 28, DESCRIPTION = 20;
    const SHADER_CONSTANT_TABLE_D3D9 none = {0, nullptr};
    const uint8_t *p = static_cast<const uint8_t *>(code);
    // At least 40 bytes are needed before any field is read. FE FF is the comment opcode 0xFFFE as
    // stored in the low half of the little-endian token.
    if (!p || size < TABLE + HEADER || p[4] != 0xFE || p[5] != 0xFF) return none;
    // The comment's length in 32-bit words, counted after its token.
    const size_t commentEnd = 8 + size_t(p[6] | p[7] << 8) * 4;
    // A length of 30 words puts commentEnd at 8 + 120 = 128, so size must be at least 128. The tag
    // is compared only once the comment is known to hold tag and header.
    if (commentEnd > size || commentEnd < TABLE + HEADER || std::memcmp(p + 8, "CTAB", 4) != 0) return none;
    const uint32_t count = ReadU32(p + TABLE + 12);
    // With commentEnd 128, 88 bytes remain after the header: 4 descriptions (80 bytes) fit, 5 (100
    // bytes) are refused. The 64-bit product keeps a huge count from wrapping to a small one.
    if (uint64_t(count) * DESCRIPTION > commentEnd - (TABLE + HEADER)) return none;
    // The result points into code and owns nothing, so it is valid only as long as that memory is.
    return SHADER_CONSTANT_TABLE_D3D9{count, p + TABLE + HEADER};
}

int CreateShader_D3D9(int handle, int kind, const void *code, int size, int freeCode, int async) {
    // Each return below goes through done, so code is freed on failures too, even for a bad
    // handle. It goes to FreeLibMemory, so a caller setting freeCode must hand over memory from
    // the library's allocator.
    auto done = [&](int result) {
        if (freeCode && code) FreeLibMemory(const_cast<void *>(code));
        return result;
    };
    SHADER_RECORD *r = GetShaderRecord(handle, async);
    if (!r || !code || size <= 0 || NoDevice_D3D9()) return done(-1);
    if (kind != 0 && kind != 1) {
        WriteLogUtf8("対応していないタイプのシェーダーを作成しようとしました\n");
        return done(-1);
    }
    // The device reads the copy, which is aligned for its 32-bit tokens.
    void *copy = AllocLibMemory(size_t(size), __FILE__, __LINE__);
    if (!copy) {
        WriteLogUtf8("メモリの確保に失敗しました");
        return done(-1);
    }
    std::memcpy(copy, code, size_t(size));
    const uint32_t *tokens = static_cast<const uint32_t *>(copy);
    void *shader = nullptr;
    const int hr = kind == 0
                       ? DeviceCreateVertexShader_D3D9(tokens, reinterpret_cast<IDirect3DVertexShader9 **>(&shader), async)
                       : DeviceCreatePixelShader_D3D9(tokens, reinterpret_cast<IDirect3DPixelShader9 **>(&shader), async);
    if (hr != MD_D3D_OK || !shader) {
        WriteLogUtf8(kind == 0 ? "頂点シェーダーの作成に失敗しました\n" : "ピクセルシェーダーの作成に失敗しました\n");
        // Also covers a call that reported failure yet wrote an object; a null shader is ignored.
        DropShader(kind, shader);
        FreeLibMemory(copy);
        return done(-1);
    }
    // Read from the copy, not from code, which done may free: the descriptions pointer kept in the
    // record has to live as long as codeCopy.
    const SHADER_CONSTANT_TABLE_D3D9 table = ReadShaderConstantTable_D3D9(copy, size_t(size));
    // The record is filled only after everything has succeeded, so a failed creation leaves it as
    // it was.
    r->kind = kind;
    r->codeSize = size;
    r->codeCopy = copy;
    DeviceShader(r) = shader;
    // The count is stored as a number in a pointer slot, not as an address;
    // GetShaderConstantTable_D3D9 converts it back.
    r->backendArea[1] = reinterpret_cast<void *>(uintptr_t(table.count));
    r->backendArea[2] = const_cast<uint8_t *>(table.descriptions);
    return done(0);
}

// Only the device object goes. The code copy and constant table stay in the record, which is what
// lets RestoreOtherHandleResources_D3D9 make the shader again.
int ReleaseShader_D3D9(SHADER_RECORD *s) {
    if (!s) return 0;
    DropShader(s->kind, DeviceShader(s));
    DeviceShader(s) = nullptr;
    return 0;
}

// ---- Handles around a restart --------------------------------------------------------------------

int ReleaseOtherHandleObjects_D3D9() {
    ForEachLiveGfxHandle(HANDLE_TYPE_SHADOWMAP, [](HANDLE_RECORD *r) {
        ReleaseShadowMapObjects_D3D9(reinterpret_cast<SHADOW_MAP_RECORD *>(r));
    });
    for (int type : {HANDLE_TYPE_VERTEXBUFFER, HANDLE_TYPE_INDEXBUFFER})
        ForEachLiveGfxHandle(type, [](HANDLE_RECORD *r) {
            ReleaseBufferHandleObject_D3D9(reinterpret_cast<BUFFER_RECORD *>(r));
        });
    ForEachLiveGfxHandle(HANDLE_TYPE_SHADER,
                         [](HANDLE_RECORD *r) { ReleaseShader_D3D9(reinterpret_cast<SHADER_RECORD *>(r)); });
    return 0;
}

int RestoreOtherHandleResources_D3D9() {
    ForEachLiveGfxHandle(HANDLE_TYPE_SHADOWMAP, [](HANDLE_RECORD *r) {
        CreateShadowMapObjects_D3D9(reinterpret_cast<SHADOW_MAP_RECORD *>(r), 0);
    });
    // Device buffers only where the device processes vertices in hardware or runs vertex shaders.
    if (g_D3D9.hardwareVertexProcessing || g_D3D9DeviceInfo.vs20) {
        ForEachLiveGfxHandle(HANDLE_TYPE_VERTEXBUFFER,
                             [](HANDLE_RECORD *r) { MakeBuffer(reinterpret_cast<BUFFER_RECORD *>(r), true); });
        ForEachLiveGfxHandle(HANDLE_TYPE_INDEXBUFFER,
                             [](HANDLE_RECORD *r) { MakeBuffer(reinterpret_cast<BUFFER_RECORD *>(r), false); });
    }
    ForEachLiveGfxHandle(HANDLE_TYPE_SHADER, [](HANDLE_RECORD *r) {
        SHADER_RECORD *s = reinterpret_cast<SHADER_RECORD *>(r);
        // Skips handles whose shader was never made and those that still have one, whose pointer
        // would otherwise be overwritten and leaked. The constant table needs no second reading,
        // as it points into the same codeCopy.
        if (!s->codeCopy || DeviceShader(s)) return;
        const uint32_t *tokens = static_cast<const uint32_t *>(s->codeCopy);
        if (s->kind == 0)
            DeviceCreateVertexShader_D3D9(tokens, reinterpret_cast<IDirect3DVertexShader9 **>(&DeviceShader(s)), 0);
        else if (s->kind == 1)
            DeviceCreatePixelShader_D3D9(tokens, reinterpret_cast<IDirect3DPixelShader9 **>(&DeviceShader(s)), 0);
    });
    return 0;
}

SHADER_CONSTANT_TABLE_D3D9 GetShaderConstantTable_D3D9(const SHADER_RECORD *s) {
    // A null descriptions pointer marks the missing table; the count alone cannot, since a table
    // may be present with 0 constants.
    if (!s || !s->backendArea[2]) return SHADER_CONSTANT_TABLE_D3D9{0, nullptr};
    return SHADER_CONSTANT_TABLE_D3D9{uint32_t(reinterpret_cast<uintptr_t>(s->backendArea[1])),
                                      static_cast<const uint8_t *>(s->backendArea[2])};
}
