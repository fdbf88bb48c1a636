// The vertex batch of the Direct3D 11 back end (MdGfxD3D11Batch.h): the flush that draws what the
// writers gathered, the writers' contract, the general dynamic buffers, and the direct draws of a
// caller's vertex array, indexed or not, and of a grid as joined triangle strips.
#include "MdGfxD3D11Batch.h"

#include "MdGfxD3D11Shaders.h"
#include "MdGfxD3D11State.h"
#include "MdGfxD3D11Wrap.h"

#include "MdASyncLoad.h"
#include "MdBaseFunc.h"
#include "MdGfx.h"
#include "MdGfxHost.h"
#include "MdLog.h"
#include "MdMemory.h"

#include <cstdio>
#include <cstring>

// Draws vertices by two routes. Small draws are gathered: a writer reserves room in a mapped
// buffer, fills it and commits the count, and the flush unmaps, draws everything in one call and
// maps again. Whole arrays go instead through growing general buffers that are refilled for each
// draw. Both routes compare with the state cache g_D3D11State to avoid sending what is already
// bound, so a buffer must leave that cache before it is released.
VERTEX_BATCH_D3D11 g_D3D11Batch = {};
// Starts with null buffers and capacities of 0, so the first reservation creates them.
D3D11_GENERAL_BUFFERS g_D3D11GeneralBuffers = {};

// Indexed by 3 * is3D + form: a 3D batch of form 1 gives 4, the textured 3D type. Order matters,
// as BatchVertexType relies on it.
const int VERTEX_BATCH_TYPES[6] = {VERTEX_TYPE_2D_PLAIN, VERTEX_TYPE_2D_TEX, VERTEX_TYPE_2D_BLEND,
                                   VERTEX_TYPE_3D_PLAIN, VERTEX_TYPE_3D_TEX, VERTEX_TYPE_2D_PLAIN};
// Counted in vertices. ReserveBatchVertices_D3D11 uses the first three, indexed by the 2D vertex
// form.
const int VERTEX_BATCH_LIMITS[7] = {3276, 2340, 1638, 4096, 2730, 1365, 744};

namespace {

ID3D11Resource *AsResource(ID3D11Buffer *buffer) { return ComBase<ID3D11Resource>(buffer); }

int BatchVertexType() {
    const int form = g_D3D11DrawCache.vertexForm;
    // A form outside 0 to 2 counts as 0, which keeps the index within the six entries.
    return VERTEX_BATCH_TYPES[3 * (g_D3D11Batch.is3D ? 1 : 0) + (form >= 0 && form <= 2 ? form : 0)];
}

void FlushModelDraw() {
    // Queued model draws were asked for earlier, so they go out before new vertices are added.
    if (g_GraphicsHost.isModelDrawPending()) g_GraphicsHost.flushModelDrawQueue();
}

// The type's standard vertex shader as the draw path's own choice, when another one is bound (or
// force-refresh is set); a bound geometry shader is taken off.
void BindStandardVertexShader(int type) {
    ID3D11VertexShader *shader = g_D3D11Shaders.standardVS[type];
    // When the shader is already bound only the ownership mark is set, so the draw path counts as
    // its chooser even though nothing is sent.
    if (g_D3D11State.vertexShader != shader || g_D3D11State.forceRefresh) SetVertexShader_D3D11(shader, 1);
    else g_D3D11State.vertexShaderOwn = 1;
    // A geometry shader left bound would process these vertices as well.
    if (g_D3D11State.geometryShader) ResetGeometryShader_D3D11();
}

// The input layout and topology of a direct draw (compared with the cache, or sent under force).
void BindLayoutAndTopology(int type, uint32_t topology) {
    if (g_D3D11State.topology != topology || g_D3D11State.forceRefresh) {
        g_D3D11State.topology = topology;
        ContextIASetPrimitiveTopology_D3D11(topology);
    }
    ID3D11InputLayout *layout = g_D3D11Layouts.base[type];
    if (g_D3D11State.inputLayout != layout || g_D3D11State.forceRefresh) {
        // A null layout is not sent, but the cache takes it, so the next real layout compares as
        // different and is sent.
        if (layout) ContextIASetInputLayout_D3D11(layout);
        g_D3D11State.inputLayout = layout;
        g_D3D11State.changed = 1;
    }
}

// A general buffer's failure: logged when the buffer's flag is clear, which it then sets (a draw
// retried every frame logs it once).
void LogBufferFailure(int32_t &logged, const char *format, long long value) {
    if (logged) return;
    logged = 1;
    char line[192];
    std::snprintf(line, sizeof line, format, value);
    WriteLogUtf8(line);
}

// Copies bytes into a dynamic buffer through a discarding map; false (logged) when the map fails
// (the caller then draws nothing).
bool FillDynamicBuffer(ID3D11Buffer *buffer, const void *data, size_t bytes, int32_t &failureLogged) {
    // Cleared before the map, because a discarding map loses the old contents whatever happens
    // next. Zero records that no stretch quad is left in the buffer.
    if (buffer == g_D3D11GeneralBuffers.vertexBuffer) g_D3D11GeneralBuffers.stretchQuadBytes = 0;
    MD_D3D11_MAPPED_SUBRESOURCE mapped = {};
    // Discarding lets the driver hand out fresh memory while the GPU may still read the old.
    // Nothing of the former contents can be relied on, so every draw copies its full data.
    if (ContextMapDirect_D3D11(AsResource(buffer), 0, MD_D3D11_MAP_WRITE_DISCARD, 0, &mapped) != MD_S_OK ||
        !mapped.pData) {
        LogBufferFailure(failureLogged, "汎用描画用のバッファへの書き込みに失敗しました( サイズ %lld byte )\n",
                         (long long)bytes);
        return false;
    }
    std::memcpy(mapped.pData, data, bytes);
    ContextUnmap_D3D11(AsResource(buffer), 0, 0);
    // A success arms the log again, so a later new failure is reported.
    failureLogged = 0;
    return true;
}

// Grows only: a request within the capacity keeps the buffer, and a larger one replaces it without
// copying, since callers refill it anyway. After a failure the buffer is null and the capacity 0,
// so the next call tries again.
int ReserveDynamicBuffer(ID3D11Buffer *&buffer, uint32_t &capacity, uint32_t bytes, uint32_t bind,
                         const char *failure, int32_t &failureLogged) {
    if (bytes <= capacity) return 0;
    if (bind == MD_D3D11_BIND_VERTEX_BUFFER) g_D3D11GeneralBuffers.stretchQuadBytes = 0;
    if (buffer) {
        if (bind == MD_D3D11_BIND_VERTEX_BUFFER) {
            // Unbound before the release, so the cache does not keep a pointer to a dead buffer.
            if (g_D3D11State.vertexBuffer == buffer) SetVertexBuffer_D3D11(nullptr, 0);
            ReleaseBufferDirect_D3D11(buffer);
            buffer = nullptr;
            capacity = 0;
        } else {
            // Here buffer and capacity refer to the same index fields this function clears, so
            // both are null and 0 when it returns.
            ReleaseGeneralIndexBuffer_D3D11();
        }
    }
    // The headroom keeps slowly growing arrays from making a buffer on every call; a size beyond
    // what a buffer can hold is refused rather than wrapped.
    const uint64_t size = (uint64_t(bytes) + 16399) / 16 * 16;
    // A request for 100 bytes gives 16496: 16384 of headroom, rounded up to a multiple of 16. The
    // sum is 64-bit, and the size is tested before the narrowed value in the descriptor is used.
    const MD_D3D11_BUFFER_DESC desc = {uint32_t(size), MD_D3D11_USAGE_DYNAMIC, bind, MD_D3D11_CPU_ACCESS_WRITE, 0, 0};
    if (size > 0xFFFFFFF0u || DeviceCreateBufferDirect_D3D11(&desc, nullptr, &buffer) != MD_S_OK || !buffer) {
        buffer = nullptr;
        LogBufferFailure(failureLogged, failure, (long long)(size > 0x7FFFFFFF ? 0x7FFFFFFF : size));
        return -1;
    }
    capacity = uint32_t(size);
    failureLogged = 0;
    return 0;
}

int FlushOnMainThread(int next3D) {
    MAIN_THREAD_REQUEST request = {};
    request.function = [](MAIN_THREAD_REQUEST *r) {
        // The second argument is 0, so the request flushes directly on the main thread instead of
        // being handed over again.
        return FlushVertexBatch_D3D11(int(reinterpret_cast<intptr_t>(r->param)), 0);
    };
    // The number travels inside the pointer; going through intptr_t both ways keeps -1 intact.
    request.param = reinterpret_cast<void *>(intptr_t(next3D));
    return RunOnMainThread(&request);
}

} // namespace

// ---- The batch -----------------------------------------------------------------------------------

int MapVertexBatch_D3D11() {
    ID3D11Buffer *buffer = g_D3D11Layouts.vertexBatchBuffer;
    // An existing mapping is kept, so a flush that drew nothing only rewinds the write pointer.
    if (buffer && !g_D3D11Batch.mapped) {
        MD_D3D11_MAPPED_SUBRESOURCE mapped = {};
        // A failed map leaves the batch unmapped: the writers drop their vertices until a map works.
        if (ContextMapDirect_D3D11(AsResource(buffer), 0, MD_D3D11_MAP_WRITE_DISCARD, 0, &mapped) == MD_S_OK)
            g_D3D11Batch.mapped = static_cast<uint8_t *>(mapped.pData);
    }
    // Rewinds to the start of the buffer, or to null if the map failed. Callers zero the count
    // first, otherwise waiting vertices would be overwritten.
    g_D3D11Batch.write = g_D3D11Batch.mapped;
    return 0;
}

// Draws the waiting vertices, empties the batch and makes it ready for writing. A next3D of 0 or
// more sets the kind of the next batch, a negative one keeps it. Without a device it returns -1.
int FlushVertexBatch_D3D11(int next3D, int mainThread) {
    if (mainThread) return FlushOnMainThread(next3D);
    if (NoDevice_D3D11()) return -1;
    // State setters run in the middle of a flush; a nested call returns here before it can draw
    // the same vertices twice.
    if (g_D3D11Batch.flushing) return 0;
    g_D3D11Batch.flushing = 1;
    // If the program is ending or borderAtEnd is set, the vertices are dropped rather than kept,
    // as the count is cleared below in either case.
    if (g_D3D11Batch.count != 0 && !GetEndRequestFlag() && !g_D3D11DrawCache.borderAtEnd) {
        // The type is read now, not stored with the vertices. Vertex form and kind must therefore
        // stay unchanged while vertices wait: flush first, then change them.
        const int type = BatchVertexType();
        const uint32_t stride = GetVertexTypeStride(type);
        ID3D11Buffer *buffer = g_D3D11Layouts.vertexBatchBuffer;
        // Direct3D 11 does not allow a draw from a buffer that is still mapped.
        if (g_D3D11Batch.mapped) {
            ContextUnmap_D3D11(AsResource(buffer), 0, 0);
            g_D3D11Batch.mapped = nullptr;
        }
        if (g_D3D11Batch.topology != g_D3D11State.topology) SetPrimitiveTopology_D3D11(g_D3D11Batch.topology);
        if (g_D3D11Layouts.base[type] != g_D3D11State.inputLayout) SetInputLayout_D3D11(g_D3D11Layouts.base[type]);
        ID3D11VertexShader *shader = g_D3D11Shaders.standardVS[type];
        if (shader != g_D3D11State.vertexShader) SetVertexShader_D3D11(shader, 1);
        if (g_D3D11State.geometryShader) ResetGeometryShader_D3D11();
        if (g_D3D11State.vertexBuffer != buffer || g_D3D11State.vertexStride != stride) SetVertexBuffer_D3D11(buffer, stride);
        // Comes after the setters above, so whatever they marked as pending is applied before the
        // draw.
        ApplyPendingDeviceStates_D3D11();
        ContextDraw_D3D11(uint32_t(g_D3D11Batch.count), 0);
        g_GraphicsState.drawCount += 1;
    }
    g_D3D11Batch.count = 0;
    // Changed only after the draw, which still needed the old kind to pick its vertex type.
    if (next3D >= 0) g_D3D11Batch.is3D = next3D ? 1 : 0;
    MapVertexBatch_D3D11();
    g_D3D11Batch.flushing = 0;
    return 0;
}

// Drops waiting vertices without drawing them and returns to the defaults: 2D, form 1, white.
int ResetVertexBatch_D3D11() {
    g_D3D11Batch.count = 0;
    g_D3D11Batch.is3D = 0;
    g_D3D11DrawCache.vertexForm = 1;
    g_D3D11DrawCache.borderAtEnd = 0;
    g_D3D11Batch.drawColor = 0xFFFFFFFF;
    // Zero is Direct3D's undefined topology, found before the first use; a topology already chosen
    // is kept.
    if (g_D3D11Batch.topology == 0) g_D3D11Batch.topology = MD_D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
    return MapVertexBatch_D3D11();
}

// Returns room for n vertices of a 2D draw, or null when the buffer cannot be mapped, in which
// case the caller draws nothing. The pointer holds until the next flush, and the caller commits
// what it wrote. One request must fit the limit by itself, as it is not split.
uint8_t *ReserveBatchVertices_D3D11(int n, uint32_t topology) {
    FlushModelDraw();
    const int form = g_D3D11DrawCache.vertexForm;
    const int limit = VERTEX_BATCH_LIMITS[form >= 0 && form <= 2 ? form : 0];
    // With form 1 the limit is 2340: 2333 waiting plus 6 makes 2339 and fits, while 2334 plus 6
    // reaches 2340 and flushes first.
    if (g_D3D11Batch.is3D || g_D3D11Batch.topology != topology || g_D3D11Batch.count + n >= limit) {
        FlushVertexBatch_D3D11(0, 0);
        // Set after the flush, which must draw the old vertices with their old topology.
        g_D3D11Batch.topology = topology;
    }
    if (!g_D3D11Batch.mapped) {
        // Dropped: a draw whose buffer could not be mapped (tried again at each flush).
        FlushVertexBatch_D3D11(0, 0);
        if (!g_D3D11Batch.mapped) return nullptr;
    }
    return g_D3D11Batch.write;
}

// The stride must be that of the type the flush will choose, or later vertices land at the wrong
// offsets. n counts vertices, not primitives.
void CommitBatchVertices_D3D11(int n, uint32_t stride) {
    g_D3D11Batch.write += size_t(n) * stride;
    g_D3D11Batch.count += n;
}

int UpdateDrawVertexColor_D3D11() {
    g_D3D11Batch.drawColor = GetDrawVertexColor_D3D11();
    return 0;
}

// ---- General buffers -----------------------------------------------------------------------------

int ReserveGeneralVertexBuffer_D3D11(uint32_t bytes) {
    return ReserveDynamicBuffer(g_D3D11GeneralBuffers.vertexBuffer, g_D3D11GeneralBuffers.vertexBytes, bytes, MD_D3D11_BIND_VERTEX_BUFFER,
                                "汎用描画用の頂点バッファの作成に失敗しました( サイズ %lld byte )\n",
                                g_D3D11GeneralBuffers.vertexFailureLogged);
}

int ReserveGeneralIndexBuffer_D3D11(uint32_t bytes) {
    return ReserveDynamicBuffer(g_D3D11GeneralBuffers.indexBuffer, g_D3D11GeneralBuffers.indexBytes, bytes, MD_D3D11_BIND_INDEX_BUFFER,
                                "汎用描画用のインデックスバッファの作成に失敗しました( サイズ %lld byte )\n",
                                g_D3D11GeneralBuffers.indexFailureLogged);
}

int ReleaseGeneralIndexBuffer_D3D11() {
    if (!g_D3D11GeneralBuffers.indexBuffer) return 0;
    // Only the cache is cleared; nothing is sent to the context. The next indexed draw then finds
    // a difference and binds its new buffer.
    if (g_D3D11State.indexBuffer == g_D3D11GeneralBuffers.indexBuffer && !NoDevice_D3D11()) {
        g_D3D11State.indexBuffer = nullptr;
        g_D3D11State.indexFormat = MD_DXGI_FORMAT_R16_UINT;
    }
    ReleaseBufferDirect_D3D11(g_D3D11GeneralBuffers.indexBuffer);
    g_D3D11GeneralBuffers.indexBuffer = nullptr;
    g_D3D11GeneralBuffers.indexBytes = 0;
    return 0;
}

namespace {

// An array too large for a general buffer: logged (once while it keeps coming), nothing drawn.
int RefuseOversizedArray(int32_t &failureLogged, uint64_t bytes) {
    // Shares the flag of the buffer's other failures, so one message stands for them until a fill
    // or a creation succeeds.
    LogBufferFailure(failureLogged, "汎用描画用のバッファに入りきらない描画は行えません( サイズ %lld byte )\n",
                     (long long)bytes);
    return -1;
}

} // namespace

int ReleaseGeneralBuffers_D3D11() {
    if (g_D3D11GeneralBuffers.vertexBuffer) {
        if (g_D3D11State.vertexBuffer == g_D3D11GeneralBuffers.vertexBuffer) SetVertexBuffer_D3D11(nullptr, 0);
        ReleaseBufferDirect_D3D11(g_D3D11GeneralBuffers.vertexBuffer);
        g_D3D11GeneralBuffers.vertexBuffer = nullptr;
        g_D3D11GeneralBuffers.vertexBytes = 0;
    }
    ReleaseGeneralIndexBuffer_D3D11();
    // Cleared so that buffers made on the next device report their first failure again.
    g_D3D11GeneralBuffers.vertexFailureLogged = g_D3D11GeneralBuffers.indexFailureLogged = 0;
    g_D3D11GeneralBuffers.stretchQuadBytes = 0;
    return 0;
}

// ---- Direct draws --------------------------------------------------------------------------------

int DrawVertexArray_D3D11(int type, uint32_t topology, const void *vertices, int count, int standardShader) {
    const uint32_t stride = GetVertexTypeStride(type);
    // An unknown type, an empty array or a missing device draws nothing and is not an error.
    if (stride == 0 || count <= 0 || NoDevice_D3D11()) return 0;
    const uint64_t bytes = uint64_t(stride) * uint64_t(count);
    // The product is 64-bit, so it cannot wrap before this test. The limit also leaves room for
    // the headroom: 0xFFFF0000 bytes become 0xFFFF4000, still below the largest size
    // ReserveDynamicBuffer accepts.
    if (bytes > 0xFFFF0000u) return RefuseOversizedArray(g_D3D11GeneralBuffers.vertexFailureLogged, bytes);
    if (ReserveGeneralVertexBuffer_D3D11(uint32_t(bytes)) < 0 ||
        !FillDynamicBuffer(g_D3D11GeneralBuffers.vertexBuffer, vertices, size_t(bytes), g_D3D11GeneralBuffers.vertexFailureLogged))
        return -1;
    BindLayoutAndTopology(type, topology);
    // With 0 the caller's own shaders stay bound. The lit 3D type has its own setup, which can
    // fail and then cancels the draw.
    if (standardShader) {
        if (type == VERTEX_TYPE_3D_LIT) {
            if (!Graphics_D3D11_Shader_Normal3DDraw_Setup()) return -1;
        } else {
            BindStandardVertexShader(type);
        }
    }
    SetVertexBuffer_D3D11(g_D3D11GeneralBuffers.vertexBuffer, stride);
    ApplyPendingDeviceStates_D3D11();
    ContextDraw_D3D11(uint32_t(count), 0);
    g_GraphicsState.drawCount += 1;
    return 0;
}

int DrawIndexedVertexArray_D3D11(int type, uint32_t topology, const void *vertices, int vertexCount,
                                 const void *indices, int indexCount, uint32_t indexFormat, int setShader) {
    const uint32_t stride = GetVertexTypeStride(type);
    const uint32_t indexSize =
        indexFormat == MD_DXGI_FORMAT_R16_UINT ? 2 : indexFormat == MD_DXGI_FORMAT_R32_UINT ? 4 : 0;
    // Index formats other than 16 and 32 bits have size 0 and end here, drawing nothing without an
    // error.
    if (stride == 0 || vertexCount <= 0 || indexCount <= 0 || indexSize == 0 || NoDevice_D3D11()) return 0;
    const uint64_t vertexBytes = uint64_t(stride) * uint64_t(vertexCount);
    const uint64_t indexBytes = uint64_t(indexSize) * uint64_t(indexCount);
    if (vertexBytes > 0xFFFF0000u) return RefuseOversizedArray(g_D3D11GeneralBuffers.vertexFailureLogged, vertexBytes);
    if (indexBytes > 0xFFFF0000u) return RefuseOversizedArray(g_D3D11GeneralBuffers.indexFailureLogged, indexBytes);
    // A buffer that cannot be had or filled fails the draw.
    if (ReserveGeneralVertexBuffer_D3D11(uint32_t(vertexBytes)) < 0 ||
        ReserveGeneralIndexBuffer_D3D11(uint32_t(indexBytes)) < 0)
        return -1;
    // Both arrays are uploaded before layout and shaders are set, so a failed upload leaves those
    // as they were.
    if (!FillDynamicBuffer(g_D3D11GeneralBuffers.vertexBuffer, vertices, size_t(vertexBytes), g_D3D11GeneralBuffers.vertexFailureLogged) ||
        !FillDynamicBuffer(g_D3D11GeneralBuffers.indexBuffer, indices, size_t(indexBytes), g_D3D11GeneralBuffers.indexFailureLogged))
        return -1;
    if (setShader && type == VERTEX_TYPE_3D_LIT && !Graphics_D3D11_Shader_Normal3DDraw_Setup()) return -1;
    BindLayoutAndTopology(type, topology);
    if (setShader && type != VERTEX_TYPE_3D_LIT) BindStandardVertexShader(type);
    SetVertexBuffer_D3D11(g_D3D11GeneralBuffers.vertexBuffer, stride);
    // The format is compared too, because the same buffer carries 16-bit indices in one draw and
    // 32-bit ones in the next.
    if (g_D3D11State.indexBuffer != g_D3D11GeneralBuffers.indexBuffer || g_D3D11State.indexFormat != indexFormat || g_D3D11State.forceRefresh)
        SetIndexBuffer_D3D11(g_D3D11GeneralBuffers.indexBuffer, indexFormat);
    ApplyPendingDeviceStates_D3D11();
    ContextDrawIndexed_D3D11(uint32_t(indexCount), 0, 0);
    g_GraphicsState.drawCount += 1;
    return 0;
}

// Draws the grid as one triangle strip per pair of rows, joined by repeated indices so that many
// pairs share a draw. Vertices are read row by row, columns to a row.
int DrawGridStrips_D3D11(const void *vertices, int columns, int rows) {
    if (NoDevice_D3D11()) return 0;
    // A single row or column encloses no triangle.
    if (columns < 2 || rows < 2) return -1;
    const int64_t vertexCount = int64_t(columns) * rows;
    // 2 × (columns + 1) indices per row pair with its join: the list holds at least one row pair,
    // and indices go 32-bit where 16 bits cannot name every vertex.
    const int64_t perPair = 2 * (int64_t(columns) + 1);
    if (vertexCount > 0x7FFFFFF || perPair > 0x7FFFFFF) return -1;
    // Raised for very wide grids, so one row pair fits even into an empty list.
    const int capacity = perPair > D3D11_GRID_INDEX_MAX ? int(perPair) : D3D11_GRID_INDEX_MAX;
    const bool wide = vertexCount > 65536;
    const uint32_t format = wide ? MD_DXGI_FORMAT_R32_UINT : MD_DXGI_FORMAT_R16_UINT;
    const size_t indexSize = wide ? 4 : 2;
    uint16_t local[D3D11_GRID_INDEX_MAX];
    void *list = local;
    // The stack array holds 16-bit indices up to the fixed maximum; wider indices or a longer list
    // need the heap.
    if (wide || capacity > D3D11_GRID_INDEX_MAX) {
        list = AllocLibMemory(size_t(capacity) * indexSize, __FILE__, __LINE__);
        if (!list) return -1;
    }
    // Batched vertices and queued models were drawn earlier by the caller, so they go out before
    // the grid.
    FlushVertexBatch_Platform(0);
    FlushModelDraw();
    auto put = [&](int at, uint32_t index) {
        if (wide) static_cast<uint32_t *>(list)[at] = index;
        else static_cast<uint16_t *>(list)[at] = uint16_t(index);
    };
    auto last = [&](int at) {
        return wide ? static_cast<uint32_t *>(list)[at] : uint32_t(static_cast<uint16_t *>(list)[at]);
    };
    int result = 0;
    // A failed part is remembered but does not stop the parts after it. Each part uploads the full
    // vertex array again, since its indices count from the grid's first vertex.
    auto draw = [&](int count) {
        if (DrawIndexedVertexArray_D3D11(VERTEX_TYPE_2D_TEX, MD_D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, vertices,
                                         int(vertexCount), list, count, format, 1) < 0)
            result = -1;
    };
    int b = 0;
    // With 3 columns and 3 rows the first pair writes 3 0 4 1 5 2 and repeats 2; the second writes
    // a leading 6, then 6 3 7 4 8 5. The repeats make triangles without area, and the second pair
    // starts at position 8, an even one, so its winding matches the first.
    for (int n = 0; n + 1 < rows; ++n) {
        const uint32_t upper = uint32_t(n) * uint32_t(columns), lower = upper + uint32_t(columns);
        // perPair covers the leading index, the row pair and the closing repeat: 8 for 3 columns.
        // A new part starts a fresh strip and needs no leading index.
        if (b > 0 && b + perPair > capacity) {
            draw(b);
            b = 0;
        } else if (b > 0) {
            put(b++, lower);
        }
        for (int c = 0; c < columns; ++c) {
            put(b++, lower + uint32_t(c));
            put(b++, upper + uint32_t(c));
        }
        // The last pair has nothing to join to, so it gets no closing repeat.
        if (n + 2 < rows) {
            const uint32_t repeat = last(b - 1);
            put(b++, repeat);
        }
    }
    if (b > 0) draw(b);
    if (list != local) FreeLibMemory(list);
    return result;
}

// ---- The batch buffer ----------------------------------------------------------------------------

int CreateVertexBatchBuffer_D3D11() {
    WriteLogUtf8("標準描画用の頂点バッファの作成.... ");
    // A discarding map from the CPU requires dynamic usage together with write access.
    const MD_D3D11_BUFFER_DESC desc = {VERTEX_BATCH_BUFFER_BYTES, MD_D3D11_USAGE_DYNAMIC, MD_D3D11_BIND_VERTEX_BUFFER,
                                       MD_D3D11_CPU_ACCESS_WRITE, 0, 0};
    if (DeviceCreateBufferDirect_D3D11(&desc, nullptr, &g_D3D11Layouts.vertexBatchBuffer) != MD_S_OK || !g_D3D11Layouts.vertexBatchBuffer) {
        // Left null on failure, which MapVertexBatch_D3D11 tests for.
        g_D3D11Layouts.vertexBatchBuffer = nullptr;
        WriteLogUtf8("失敗\n");
        return -1;
    }
    WriteLogUtf8("成功\n");
    return 0;
}

int ReleaseVertexBatchBuffer_D3D11() {
    ReleaseBufferDirect_D3D11(g_D3D11Layouts.vertexBatchBuffer);
    g_D3D11Layouts.vertexBatchBuffer = nullptr;
    // The batch's pointers die with the buffer (released without an unmap).
    g_D3D11Batch.mapped = g_D3D11Batch.write = nullptr;
    // Waiting vertices are lost with the buffer; a count left standing would make a later flush
    // draw from nothing.
    g_D3D11Batch.count = 0;
    return 0;
}
