// The Direct3D 9 back end's device state cache: what the back end believes the device holds, so
// that a setter whose value is unchanged neither flushes nor calls the device. Today it holds the
// bound shaders and declaration, and the lighting and fog states the shader choice reads; the
// other setters wait in the state-cache steps of MdGfxD3D9Steps.h.
#pragma once

#include "MdGfxD3D9Types.h"

#include <cstdint>

enum { D3D9_LIGHT_SLOTS = 6 };

struct D3D9_DEVICE_STATE {
    int32_t changed;      // raised by the setters; the draw preparation clears it
    int32_t forceRefresh; // while a whole-state operation runs: every setter sends its value
    IDirect3DVertexShader9 *vertexShader;
    IDirect3DPixelShader9 *pixelShader;
    IDirect3DVertexDeclaration9 *declaration;
    uint32_t fvf;
    int32_t vertexShaderOwn; // the library's 2-D vertex shader is bound
    int32_t pixelShaderOwn;  // the blend setup's pixel shader is bound
    // What the shader choice reads.
    int32_t lighting;
    int32_t lightEnable[D3D9_LIGHT_SLOTS];
    uint32_t lightType[D3D9_LIGHT_SLOTS]; // D3DLIGHTTYPE of the cached light
    int32_t fogEnable;
    int32_t fogVertexMode; // D3DFOG_NONE .. D3DFOG_LINEAR
};
extern D3D9_DEVICE_STATE g_D3D9DeviceState;

// Binds the vertex shader (own: the library's 2-D shader). 0; -1 without a device.
int SetVertexShader_D3D9(IDirect3DVertexShader9 *shader, int own);
// Binds the pixel shader (own: the blend setup's choice, which leaves the changed flag alone). 0;
// -1 without a device.
int SetPixelShader_D3D9(IDirect3DPixelShader9 *shader, int own);
// Unbinds the vertex shader and the declaration (keep: leave the library's own shader bound). 0;
// -1 without a device.
int ClearVertexShader_D3D9(int keep);
// Unbinds the pixel shader (keep: leave the blend setup's shader bound). 0; -1 without a device.
int ClearPixelShader_D3D9(int keep);
// A new device holds nothing: the cache forgets the bound shaders, declaration and FVF and raises
// its changed flag.
void ForgetBoundShaders_D3D9();
