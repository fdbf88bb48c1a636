// The Direct3D 9 back end's vertex batch: the pre-transformed vertices of consecutive blits and
// shapes that share one set of device states, gathered in system memory and drawn with one
// DrawPrimitiveUP when anything changes or the batch is full. It holds no device object, so a lost
// device leaves it alone.
//
// The batch's vertex type and skip flag are written by the texture-stage blend setup
// (MdGfxD3D9Blend.h) while it prepares a draw.
#pragma once

#include "MdGfxD3D9Types.h"

#include <cstdint>

enum {
    D3D9_BATCH_BUFFERS = 6, // indexed by 3 x is3D + vertex type
    D3D9_BATCH_3D_BYTES = 65536,
};

struct VERTEX_BATCH_D3D9 {
    int32_t is3D;          // 0 for the 2-D vertex types, 1 for the 3-D ones
    int32_t vertexType;    // 0 untextured, 1 textured, 2 textured with a blend texture
    int32_t skipDraw;      // a border blend whose draws leave every pixel unchanged: flushes draw nothing
    int32_t count;         // vertices gathered since the last flush
    uint32_t primitiveType; // a D3DPRIMITIVETYPE
    uint8_t *write;        // where the next vertex goes
    uint8_t *buffers[D3D9_BATCH_BUFFERS];
};
extern VERTEX_BATCH_D3D9 g_D3D9Batch;

// Per buffer index 3 x is3D + vertex type: the vertex format index (SelectVertexFormat_D3D9), the
// stride in bytes and the capacity in vertices (index 5 has no buffer).
extern const int D3D9_BATCH_FORMAT_INDEX[D3D9_BATCH_BUFFERS];
extern const int D3D9_BATCH_STRIDE[D3D9_BATCH_BUFFERS];
extern const int D3D9_BATCH_CAPACITY[D3D9_BATCH_BUFFERS];

// The primitives that count vertices of the type make (divisions truncate; 0 for an unknown type).
uint32_t PrimitiveCount_D3D9(uint32_t primitiveType, int count);

// Binds the vertex format of index 0..9: the library's 2-D vertex shader with the index's
// declaration when programmable shaders draw 2-D user-shader vertices, else the flexible vertex
// format. 0; -1 for an index outside.
int SelectVertexFormat_D3D9(int index);

// Draws what the batch holds (the scene opened first; nothing while the skip flag is set or the
// layer is ending: the vertices are dropped) and empties it; the 3-D flag, vertex type and primitive
// type stay. With mainThread set the call runs on the main thread. 0, or -1 without a device.
int FlushVertexBatch_D3D9(int mainThread);
// The batch, then a pending model draw: what every state setter does before it changes the device.
int FlushPendingDraws_D3D9();
// The batch emptied without drawing, its buffers' fixed fields (z 0, rhw 1, the blend layout's
// specular colour white) written, 2-D triangle lists. 0.
int ResetVertexBatch_D3D9();
// The writers' contract: a pending model draw goes out; when the batch holds 3-D vertices, another
// primitive type, or no room for n more of its type, it is flushed and becomes 2-D of that type.
// The place of the n vertices, which the writer fills before CommitBatchVertices_D3D9(n); null
// (nothing to write) for n below 1, and for n not below the type's capacity (logged: the writer's
// draw fails).
uint8_t *ReserveBatchVertices_D3D9(int n, uint32_t primitiveType);
void CommitBatchVertices_D3D9(int n);
// The draw colour of the batch writers: the front end's bright colour with the blend parameter as
// alpha (255 in blend mode 0 unless the parameter-alpha switch is set), as a D3DCOLOR.
uint32_t GetDrawVertexColor_D3D9();
