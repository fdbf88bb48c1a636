// The Direct3D 9 back end's vertex batch (MdGfxD3D9Batch.h).
#include "MdGfxD3D9Batch.h"

#include "MdGfxD3D9Shaders.h"
#include "MdGfxD3D9State.h"
#include "MdGfxD3D9Wrap.h"

#include "MdASyncLoad.h"
#include "MdBaseFunc.h"
#include "MdGfxHost.h"
#include "MdGfxState.h"
#include "MdLog.h"

#include <cstring>

// Writers reserve room, fill the vertices and commit them here; a flush turns what has gathered
// into one draw. Buffer, stride and format are looked up from the current type fields at each
// step, not stored with the vertices, so the type may change only while the batch is empty.
VERTEX_BATCH_D3D9 g_D3D9Batch;

const int D3D9_BATCH_FORMAT_INDEX[D3D9_BATCH_BUFFERS] = {1, 2, 3, 5, 6, 0};
const int D3D9_BATCH_STRIDE[D3D9_BATCH_BUFFERS] = {20, 28, 40, 16, 24, 0};
// Counts are in vertices, so each one times its stride must fit its array: 4096 x 16 fills the
// shared 65536 bytes exactly, 2730 x 24 takes 65520 of them.
const int D3D9_BATCH_CAPACITY[D3D9_BATCH_BUFFERS] = {3225, 2340, 1638, 4096, 2730, 0};

namespace {

// The vertex count of the last reservation refused (logged), 0 after one that was not.
int s_refusedLogged = 0;

// The three 2-D arrays and the one the two 3-D types share; they live for the process.
alignas(16) uint8_t s_plain2D[3225 * 20];
alignas(16) uint8_t s_tex2D[2340 * 28];
alignas(16) uint8_t s_blend2D[1638 * 40];
alignas(16) uint8_t s_shared3D[D3D9_BATCH_3D_BYTES];

// The vertex format table of the format indices 0..9.
const uint32_t FORMAT_FVF[10] = {
    MD_D3DFVF_XYZRHW | MD_D3DFVF_DIFFUSE | MD_D3DFVF_TEX1,
    MD_D3DFVF_XYZRHW | MD_D3DFVF_DIFFUSE,
    MD_D3DFVF_XYZRHW | MD_D3DFVF_DIFFUSE | MD_D3DFVF_TEX1,
    MD_D3DFVF_XYZRHW | MD_D3DFVF_DIFFUSE | MD_D3DFVF_SPECULAR | MD_D3DFVF_TEX2,
    MD_D3DFVF_XYZRHW | MD_D3DFVF_DIFFUSE | MD_D3DFVF_SPECULAR | MD_D3DFVF_TEX2,
    MD_D3DFVF_XYZ | MD_D3DFVF_DIFFUSE,
    MD_D3DFVF_XYZ | MD_D3DFVF_DIFFUSE | MD_D3DFVF_TEX1,
    MD_D3DFVF_XYZ | MD_D3DFVF_NORMAL | MD_D3DFVF_DIFFUSE | MD_D3DFVF_SPECULAR | MD_D3DFVF_TEX2,
    MD_D3DFVF_XYZ | MD_D3DFVF_NORMAL | MD_D3DFVF_DIFFUSE | MD_D3DFVF_SPECULAR | MD_D3DFVF_TEX2,
    MD_D3DFVF_XYZRHW | MD_D3DFVF_DIFFUSE | MD_D3DFVF_TEX8,
};

// Runs once, with the first pointer as the done mark. Slots 3 and 4 point to the same memory, so
// vertices of only one 3-D type can be pending at a time.
void Bind() {
    if (g_D3D9Batch.buffers[0]) return;
    g_D3D9Batch.buffers[0] = s_plain2D, g_D3D9Batch.buffers[1] = s_tex2D, g_D3D9Batch.buffers[2] = s_blend2D;
    g_D3D9Batch.buffers[3] = g_D3D9Batch.buffers[4] = s_shared3D;
    g_D3D9Batch.buffers[5] = nullptr;
}

int VertexType() {
    const int t = g_D3D9Batch.vertexType;
    return t >= 0 && t <= 2 ? t : 0;
}

// A 3-D batch with vertex type 2 falls back to slot 3, which keeps the null slot 5 out of reach.
int BufferIndex() { return g_D3D9Batch.is3D ? 3 + (VertexType() < 2 ? VertexType() : 0) : VertexType(); }

void FlushModelDraw() {
    if (g_GraphicsHost.isModelDrawPending && g_GraphicsHost.isModelDrawPending() && g_GraphicsHost.flushModelDrawQueue)
        g_GraphicsHost.flushModelDrawQueue();
}

void Set(uint8_t *vertex, int offset, float value) { std::memcpy(vertex + offset, &value, sizeof value); }

} // namespace

// Seven vertices make 2 listed triangles (one vertex is left over) or 5 in a strip or fan. The
// guards keep a short strip from wrapping to a huge unsigned count.
uint32_t PrimitiveCount_D3D9(uint32_t type, int n) {
    switch (type) {
    case MD_D3DPT_POINTLIST: return uint32_t(n);
    case MD_D3DPT_LINELIST: return uint32_t(n / 2);
    case MD_D3DPT_LINESTRIP: return n > 1 ? uint32_t(n - 1) : 0;
    case MD_D3DPT_TRIANGLELIST: return uint32_t(n / 3);
    case MD_D3DPT_TRIANGLESTRIP:
    case MD_D3DPT_TRIANGLEFAN: return n > 2 ? uint32_t(n - 2) : 0;
    default: return 0;
    }
}

int SelectVertexFormat_D3D9(int index) {
    if (index < 0 || index > 9) return -1;
    const GRAPHICS_STATE &G = g_GraphicsState;
    const bool threeD = index >= 5 && index <= 8;
    // Indices 5 to 8 are the untransformed 3-D layouts, which always take the flexible format
    // below.
    if (G.caps.programmableShaders && G.draw.shader2D && !G.camera.mode3DSetUp && !threeD) {
        SetVertexShader_D3D9(g_D3D9BasicShaders.vertex2D, 1);
        return SetVertexDeclaration_D3D9(index < D3D9_FIXED_DECLARATIONS ? g_D3D9Declarations.fixed[index] : nullptr);
    }
    return SetFVF_D3D9(FORMAT_FVF[index]);
}

int FlushVertexBatch_D3D9(int mainThread) {
    if (mainThread) {
        auto call = [] { return FlushVertexBatch_D3D9(0); };
        return RunCallOnMainThread(call);
    }
    // This return comes before the count is cleared, so without a device the vertices stay in the
    // batch.
    if (!IsDeviceCreated_D3D9()) return -1;
    Bind();
    const int index = BufferIndex();
    if (g_D3D9Batch.count != 0 && !GetEndRequestFlag()) {
        BeginSceneIfNeeded_D3D9();
        if (!g_D3D9Batch.skipDraw) {
            SelectVertexFormat_D3D9(D3D9_BATCH_FORMAT_INDEX[index]);
            DeviceDrawPrimitiveUP_D3D9(g_D3D9Batch.primitiveType, PrimitiveCount_D3D9(g_D3D9Batch.primitiveType, g_D3D9Batch.count), g_D3D9Batch.buffers[index],
                                       uint32_t(D3D9_BATCH_STRIDE[index]));
            g_GraphicsState.drawCount += 1;
        }
    }
    // Cleared even when nothing was drawn; otherwise skipped vertices would go out with the next
    // flush under other states.
    g_D3D9Batch.count = 0;
    g_D3D9Batch.write = g_D3D9Batch.buffers[index];
    return 0;
}

// The model draw goes out even when the batch flush fails, but only the batch's result is
// returned.
int FlushPendingDraws_D3D9() {
    const int result = FlushVertexBatch_D3D9(0);
    FlushModelDraw();
    return result;
}

int ResetVertexBatch_D3D9() {
    Bind();
    // z 0 and rhw 1 of every 2-D slot, and the blend layout's specular colour.
    for (int b = 0; b < 3; ++b) {
        const int stride = D3D9_BATCH_STRIDE[b];
        for (int i = 0; i < D3D9_BATCH_CAPACITY[b]; ++i) {
            // Offsets 8 and 12 are z and rhw behind x and y; in the blend layout the specular
            // colour at 20 follows the diffuse colour at 16.
            uint8_t *v = g_D3D9Batch.buffers[b] + size_t(i) * size_t(stride);
            Set(v, 8, 0.0f);
            Set(v, 12, 1.0f);
            if (b == 2) std::memset(v + 20, 0xFF, 4);
        }
    }
    g_D3D9Batch.count = 0;
    g_D3D9Batch.is3D = 0;
    g_D3D9Batch.primitiveType = MD_D3DPT_TRIANGLELIST;
    g_D3D9Batch.write = g_D3D9Batch.buffers[VertexType()];
    return 0;
}

uint8_t *ReserveBatchVertices_D3D9(int n, uint32_t primitiveType) {
    FlushModelDraw();
    Bind();
    const int type = VertexType();
    if (n <= 0) return nullptr;
    if (n >= D3D9_BATCH_CAPACITY[type]) {
        // Logged once for each size refused in a row, not at every frame that asks again.
        if (s_refusedLogged != n) {
            s_refusedLogged = n;
            WriteLogFormatUtf16(u"頂点バッチに入りきらない %d 頂点の描画は行えません( 最大 %d 頂点 )\n", n,
                                D3D9_BATCH_CAPACITY[type] - 1);
        }
        return nullptr;
    }
    // The test is strict, so one slot stays unused: 3222 untextured vertices plus 3 reach 3225 and
    // force a flush. The flush must precede the field changes below, since it picks its buffer by
    // the old 3-D flag.
    if (g_D3D9Batch.is3D || g_D3D9Batch.primitiveType != primitiveType || g_D3D9Batch.count + n >= D3D9_BATCH_CAPACITY[type]) {
        // Emptied as a flush empties it: a skipped blend or an ending layer draws nothing.
        FlushVertexBatch_D3D9(0);
        g_D3D9Batch.count = 0;
        g_D3D9Batch.is3D = 0;
        g_D3D9Batch.primitiveType = primitiveType;
        g_D3D9Batch.write = g_D3D9Batch.buffers[type];
    }
    // The vertex type may have changed since the last flush, leaving the pointer in another type's
    // buffer.
    if (g_D3D9Batch.count == 0) g_D3D9Batch.write = g_D3D9Batch.buffers[type];
    s_refusedLogged = 0;
    return g_D3D9Batch.write;
}

// Nothing is checked here: n must not exceed the reserved count, and the type must be the one
// reserved for. Until this call a reservation is not counted, and a second one may return the same
// place.
void CommitBatchVertices_D3D9(int n) {
    g_D3D9Batch.write += size_t(n) * size_t(D3D9_BATCH_STRIDE[BufferIndex()]);
    g_D3D9Batch.count += n;
}

uint32_t GetDrawVertexColor_D3D9() {
    const DRAW_SETTINGS &D = g_GraphicsState.draw;
    // Blend parameter 128 with bright colour 0xFF8040 gives 0x80FF8040; the mask keeps only the
    // parameter's low eight bits, so 256 would give alpha 0.
    const uint32_t alpha = D.blendMode != 0 || D.paramAlpha ? uint32_t(D.blendParam) & 255 : 255;
    return alpha << 24 | (D.bright & 0xFFFFFF);
}
