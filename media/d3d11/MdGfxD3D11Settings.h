// The draw settings, transforms, buffers and shaders of the Direct3D 11 back end that the front end
// hands over beyond the state cache's setters: the draw area with the viewport and the projection
// that maps it, the device objects of vertex-buffer, index-buffer, shader and shader-constant-buffer
// handles, and those handles' objects around a device restart. All on the main thread, except a
// shader's creation with the async flag (its device call then goes to the main thread).
#pragma once

#include "MdGfxD3D11Types.h"
#include "MdGraph.h"

// The viewport over the draw area, the projection and the viewport matrix (the inverse of the draw
// area's map from clip space to target pixels). 0, -1 without a device or for an empty area.
int SetDrawArea_D3D11();
// The projection the vertex shaders read: the 2-D projection in 2-D mode (target pixels as they
// are), else the camera's projection times its viewport matrix; either times the draw area's
// inverse map. 0.
int UpdateProjection_D3D11();

// The handle's buffer bytes first × element size .. (first + count) × element size from data. 0.
int SetVertexOrIndexBufferData_D3D11(BUFFER_RECORD *buffer, int first, const void *data, int count);
// The handle's device buffer released (and forgotten by the state cache). 0.
int ReleaseBufferHandleObject_D3D11(BUFFER_RECORD *buffer);
// The device shader of kind 0 (vertex), 1 (pixel) or 2 (geometry) from the code, and the handle's own
// copy of the code (other kinds keep the code and make no object). With freeCode the caller's code
// block goes back to the memory manager, also on failure. 0, or -1 (logged) for a bad handle, a
// shader the device refuses or no memory.
int CreateShader_D3D11(int handle, int kind, const void *code, int size, int freeCode, int async);
int ReleaseShader_D3D11(SHADER_RECORD *shader);
// The constant block of a shader-constant-buffer handle deleted. 0.
int DeleteShaderConstantBuffer_D3D11(CONSTANT_BUFFER_RECORD *buffer);

// Before the device goes: the objects of the shadow-map, buffer and shader handles, and the state
// cache's memory of what it bound. After a new device: those objects made again (buffers refilled
// from the handles' own copies, shaders from their kept code). 0 each.
int ReleaseOtherHandleObjects_D3D11();
int RestoreOtherHandleResources_D3D11();
