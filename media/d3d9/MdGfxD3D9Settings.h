// The draw area, projection and add colour of the Direct3D 9 back end, and the device objects of
// "VertexBuffer", "IndexBuffer" and "Shader" handles (shaders with their embedded constant tables).
// Main thread only, except where a call takes an async flag.
#pragma once

#include "MdGfxD3D9Types.h"
#include "MdGraph.h"

#include <cstddef>
#include <cstdint>

// The viewport (Z 0 to 1) and scissor rectangle of the front end's draw area, then the projection.
// 0; -1 without a device or for an empty area.
int SetDrawArea_D3D9();
// The projection onto the draw area (the 2-D one, or the camera's projection times its viewport)
// as the device's projection transform and, transposed, vertex-shader float registers 2 to 5. 0.
int UpdateProjection_D3D9();
// The front end's add colour as (0, red, green, blue), each 0 to 1, in pixel-shader float register
// 22 (the batch drawn first unless every state is being sent). 0.
int SetDrawAddColor_D3D9(int red, int green, int blue);

// count elements of data into the handle's device buffer from element first (the front end has
// checked the range and kept its own copy). 0 also when the handle has no device buffer; -1
// (logged) when the buffer cannot be locked.
int SetVertexBufferData_D3D9(BUFFER_RECORD *buffer, int first, const void *data, int count);
int SetIndexBufferData_D3D9(BUFFER_RECORD *buffer, int first, const void *data, int count);
// Releases the handle's device buffer (and forgets it in the state cache where it is bound). 0.
int ReleaseBufferHandleObject_D3D9(BUFFER_RECORD *buffer);

// A shader's embedded constant table: the constant count and where the constant descriptions
// start in the code, or 0 and null when the code carries none that lies wholly inside it.
struct SHADER_CONSTANT_TABLE_D3D9 {
    uint32_t count;
    const uint8_t *descriptions;
};
// Reads the table of the comment that follows the version token: it must be a comment token whose
// length stays inside size, tagged "CTAB", with a 28-byte header and count descriptions of 20
// bytes that all lie inside the comment.
SHADER_CONSTANT_TABLE_D3D9 ReadShaderConstantTable_D3D9(const void *code, size_t size);

// Makes the shader of a "Shader" handle (kind 0 vertex, 1 pixel) from a copy of code, with its
// constant table. The code is freed when freeCode is set, whatever the outcome. 0; -1 (logged).
int CreateShader_D3D9(int handle, int kind, const void *code, int size, int freeCode, int async);
// Releases the handle's shader, whatever its kind. 0.
int ReleaseShader_D3D9(SHADER_RECORD *shader);
// Around a new device: the shadow maps', buffers' and shaders' objects released, then made again (a
// shader the new device refuses leaves its handle without one). The buffers are made, write-only in
// the default pool and filled from the handles' own copies, only where the device processes
// vertices in hardware or runs vertex shaders 2.0: vertex kind 0 with the fixed-function model
// vertex format, kind 1 without one (other kinds get none); index kind 1 32-bit, others 16-bit. A
// buffer the device refuses is logged and its handle goes without. 0.
int ReleaseOtherHandleObjects_D3D9();
int RestoreOtherHandleResources_D3D9();

// The constant table CreateShader_D3D9 kept for a handle (0 and null when none).
SHADER_CONSTANT_TABLE_D3D9 GetShaderConstantTable_D3D9(const SHADER_RECORD *shader);
