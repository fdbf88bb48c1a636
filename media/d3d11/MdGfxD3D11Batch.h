// The Direct3D 11 back end's vertex batch and its shared dynamic buffers: the one dynamic vertex
// buffer into which the blits and shapes write their vertices (drawn in one Draw whenever anything
// changes or it is full), the growing general vertex and index buffers, and the direct draws of a
// caller's vertex array (plain, indexed, and a grid turned into joined triangle strips).
//
// The batch's vertex form (0 untextured, 1 textured, 2 with a blend texture) and its skip flag (a
// border blend with its border at 255 leaves every pixel unchanged) are the draw-setting cache's
// vertexForm and borderAtEnd, written by the pixel-shader choice (MdGfxD3D11State.h).
#pragma once

#include "MdGfxD3D11Types.h"

#include <cstdint>

struct VERTEX_BATCH_D3D11 {
    uint8_t *mapped;     // the batch buffer's base while mapped for writing, else null
    uint8_t *write;      // where the next vertex goes
    int32_t count;       // vertices written since the last flush
    int32_t is3D;        // 3-D vertex types (the batch's vertex type is VERTEX_BATCH_TYPES[3 × is3D + form])
    uint32_t topology;   // TRIANGLELIST or LINELIST
    uint32_t drawColor;  // the vertex colour of every batch writer (GetDrawVertexColor_D3D11)
    int32_t flushing;    // a flush is drawing: a flush asked for meanwhile does nothing
};
extern VERTEX_BATCH_D3D11 g_D3D11Batch;

// The general-purpose dynamic buffers and their capacities in bytes (0 when absent). A buffer that
// cannot be made or filled is logged once: its flag stays set, and the failures after it are not
// logged again, until the buffer is had again (or released with the device).
struct D3D11_GENERAL_BUFFERS {
    ID3D11Buffer *vertexBuffer;
    uint32_t vertexBytes;
    ID3D11Buffer *indexBuffer;
    uint32_t indexBytes;
    int32_t vertexFailureLogged, indexFailureLogged;
    // The quad the stretch-rect pass last wrote at the start of the vertex buffer, and its byte
    // count (0 once anything else has written the buffer or it was made again): the same quad
    // again is drawn without mapping the buffer.
    float stretchQuad[4 * 18];  // four corners of the largest vertex the pass writes
    uint32_t stretchQuadBytes;
};
extern D3D11_GENERAL_BUFFERS g_D3D11GeneralBuffers;

enum { D3D11_GRID_INDEX_MAX = 1000 };

// The batch's vertex type for 3 × is3D + form.
extern const int VERTEX_BATCH_TYPES[6];
// Whole vertices of type 0..6 in the batch's 65,536 bytes: 3276, 2340, 1638, 4096, 2730, 1365, 744.
extern const int VERTEX_BATCH_LIMITS[7];

// The batch's dynamic vertex buffer (VERTEX_BATCH_BUFFER_BYTES, CPU-writable) made, logged; 0 or
// -1. Its release also forgets the batch's pointers into it. 0.
int CreateVertexBatchBuffer_D3D11();
int ReleaseVertexBatchBuffer_D3D11();
// Draws what the batch holds (nothing while the skip flag is set or the library is ending: the
// vertices are dropped) and opens the buffer again; next3D ≥ 0 becomes the 3-D flag. With
// mainThread set the call runs on the main thread. 0, or -1 without a device.
int FlushVertexBatch_D3D11(int next3D, int mainThread);
// The bookkeeping of a fresh device state (count 0, 2-D, form 1, white draw colour, no skip) and
// the buffer mapped.
int ResetVertexBatch_D3D11();
// Maps the batch buffer when it exists and is not mapped; the write pointer goes to its base.
int MapVertexBatch_D3D11();
// The writers' contract: a pending model draw goes out; the batch is flushed and takes the
// writer's topology when it holds 3-D vertices, another topology, or no room for n more vertices.
// The place of the n vertices, or null when the buffer could not be mapped (the writer drops them).
// The writer fills them and calls CommitBatchVertices_D3D11.
uint8_t *ReserveBatchVertices_D3D11(int n, uint32_t topology);
void CommitBatchVertices_D3D11(int n, uint32_t stride);
// The draw colour from the front end's bright colour and blend settings. 0.
int UpdateDrawVertexColor_D3D11();

// Makes the general vertex (index) buffer at least bytes long: bytes + 16,384 rounded up to 16 when
// it must grow. 0, or -1 (logged once while it keeps failing; no buffer, capacity 0).
int ReserveGeneralVertexBuffer_D3D11(uint32_t bytes);
int ReserveGeneralIndexBuffer_D3D11(uint32_t bytes);
int ReleaseGeneralIndexBuffer_D3D11();
// Both general buffers, the vertex buffer unbound from the cache first. 0.
int ReleaseGeneralBuffers_D3D11();

// One Draw of the whole array through the general vertex buffer (the batch is not touched: callers
// flush first). With standardShader set the type's standard vertex shader is bound (type 5: the 3-D
// shader set-up, -1 when it fails). 0 (also without a device or vertices); -1, nothing drawn, when
// the array is too large for a buffer or the buffer cannot be had or filled (logged once).
int DrawVertexArray_D3D11(int type, uint32_t topology, const void *vertices, int count, int standardShader);
// The same with indices (DXGI_FORMAT_R16_UINT or R32_UINT) through the general index buffer.
int DrawIndexedVertexArray_D3D11(int type, uint32_t topology, const void *vertices, int vertexCount,
                                 const void *indices, int indexCount, uint32_t indexFormat, int setShader);
// A grid of columns × rows VTX2D_TEX vertices, row after row, drawn as joined triangle strips in as
// few calls as lists of at most 1,000 indices allow. 0 without a device, -1 when columns or rows is
// below 2 (nothing drawn) or a list could not be drawn, else 0.
int DrawGridStrips_D3D11(const void *vertices, int columns, int rows);
