// The Direct3D 9 back end's device state cache: what the back end believes the device holds, so
// that a setter whose value is unchanged neither flushes nor calls the device. Today it holds the
// bound shaders and declaration, and the lighting, material, fog and transform states, which its
// setters also mirror into constant set 0 for the back end's own shaders (register layout below);
// the other setters wait in the state-cache steps of MdGfxD3D9Steps.h.
//
// Constant set 0 (VS vertex float, PS pixel float, VB vertex bool registers):
//   VS 0, PS 0        (0, 1, 0, 0) and (0, 0.5, 1, 2)
//   VS 1, PS 1        scene ambient: ambient colour x material ambient + material emissive
//   VS 2..5           projection (transposed), by the vertex format selection
//   VS 6..9           view (transposed)
//   VS 10             fog: (end / (end - start), -1 / (end - start), density, e)
//   VS 11..13, PS 2..4  material diffuse, specular, (power, extra 0..2)
//   VS 14 + 7i        light block of light i < 4: view-space position, view-space direction,
//                     diffuse, specular, ambient x material ambient, (range^2, falloff, att0, att1),
//                     (att2, cos(phi / 2), 1 / (cos(theta / 2) - cos(phi / 2)), 0)
//   PS 9 + 3i         diffuse, specular, ambient x material ambient of light i < 4
//   PS 32 + 7i        light block of light i < 6
//   VS 43             (diffuse from vertex, specular from vertex, 0, 0)
//   VS 94..97         world (transposed)
//   PS 8              fog colour (r, g, b, 1)
//   VB 0..3           fog mode linear, exp, exp2, not none (programmable shaders only); VB 3 is
//                     also the fog enable (the last writer wins)
//   VB 4 + 3i, 5 + 3i, 6 + 3i  light i < 4: enabled (programmable shaders only), point or spot, spot
#pragma once

#include "MdGfxD3D9Types.h"

#include <cstdint>

enum { D3D9_LIGHT_SLOTS = 6, D3D9_LIGHT_RECORDS = 256 };

struct D3D9_DEVICE_STATE {
    int32_t changed;      // raised by the setters; the draw preparation clears it
    int32_t forceRefresh; // while a whole-state operation runs: every setter sends its value
    IDirect3DVertexShader9 *vertexShader;
    IDirect3DPixelShader9 *pixelShader;
    IDirect3DVertexDeclaration9 *declaration;
    uint32_t fvf;
    int32_t vertexShaderOwn; // the library's 2-D vertex shader is bound
    int32_t pixelShaderOwn;  // the blend setup's pixel shader is bound
    // Lighting, material, fog, transforms.
    int32_t lighting;
    int32_t lightEnable[D3D9_LIGHT_RECORDS];
    MD_D3DLIGHT9 lights[D3D9_LIGHT_RECORDS];
    int32_t highestLight; // the highest enabled light index (0 when none)
    float ambient[4];     // r, g, b, a of the ambient colour
    MD_D3DMATERIAL9 material;
    float materialExtra[4];
    int32_t diffuseFromVertex, specularFromVertex;
    int32_t fogEnable;
    int32_t fogVertexMode; // D3DFOG_NONE .. D3DFOG_LINEAR
    uint32_t fogColor;
    float fogStart, fogEnd, fogDensity;
    MD_D3DMATRIX view;
    // Render states and sampler filters.
    int32_t zEnable, zWriteEnable, zFunc, depthBias, fillMode, cullMode, shadeMode, specularEnable;
    int32_t drawMode; // 0 nearest, 1 bilinear, 2 anisotropic, 3 filters set one by one
    uint32_t magFilter[16], minFilter[16], mipFilter[16];
    MD_D3DVIEWPORT9 viewport;
    MD_RECT scissor;
    IDirect3DSurface9 *renderTargets[8]; // target 0: the back buffer after a device set-up
    // Streams.
    IDirect3DVertexBuffer9 *streamBuffer;
    uint32_t streamStride;
    IDirect3DIndexBuffer9 *indexBuffer;
    uint32_t address[3][16]; // D3DTEXTUREADDRESS of U, V, W per sampler
    // Anisotropy per sampler and the value last given to all (-1 after a single sampler's).
    int32_t maxAnisotropy[16];
    int32_t maxAnisotropyShared;
    // Texture transforms (the stages' coordinate indices and results are in the blend cache).
    int32_t texTransformUse[8];
    MD_D3DMATRIX texTransform[8];
};
extern D3D9_DEVICE_STATE g_D3D9DeviceState;

// Binds the vertex shader (own: the library's 2-D shader). 0; -1 without a device.
int SetVertexShader_D3D9(IDirect3DVertexShader9 *shader, int own);
// Binds the pixel shader (own: the blend setup's choice, which leaves the changed flag alone). 0;
// -1 without a device.
int SetPixelShader_D3D9(IDirect3DPixelShader9 *shader, int own);
// Binds the shader of a "Shader" handle (a vertex or a pixel shader as the name says) as the user's
// own. 0; -1 for another handle, one of the other kind or one without a Direct3D 9 object.
int SetVertexShaderHandle_D3D9(int handle);
int SetPixelShaderHandle_D3D9(int handle);
// Unbinds the vertex shader and the declaration (keep: leave the library's own shader bound). 0;
// -1 without a device.
int ClearVertexShader_D3D9(int keep);
// Unbinds the pixel shader (keep: leave the blend setup's shader bound). 0; -1 without a device.
int ClearPixelShader_D3D9(int keep);
// Binds the declaration (the cached FVF becomes 0). 0; -1 without a device.
int SetVertexDeclaration_D3D9(IDirect3DVertexDeclaration9 *declaration);
// Binds model declaration 27 x tangents + 9 x skinning + texture coordinate count (none when it
// was not made). 0; -1 without a device or for an index outside.
int SelectVertexDeclaration_D3D9(int tangents, int skinning, int coordinates);
// Drops a bound declaration and sets the flexible vertex format (a zero code only when forced). 0;
// -1 without a device.
int SetFVF_D3D9(uint32_t fvf);
// Stream 0 and the index buffer; a null one is cached but not sent. 0; -1 without a device.
int SetStreamSource_D3D9(IDirect3DVertexBuffer9 *buffer, uint32_t stride);
int SetIndexBuffer_D3D9(IDirect3DIndexBuffer9 *buffer);
// Gives every texture stage of the device its own coordinate index. 0.
int ResetTexCoordIndices_D3D9();
// A new device holds nothing: the cache forgets the bound render targets, shaders, declaration, FVF,
// streams and textures, takes the material sources as unknown, and raises its changed flag.
void ForgetBoundObjects_D3D9();

// ---- Lighting, material, fog and transforms ------------------------------------------------------
// Each returns 0 (nothing to do or done) or -1 when the device call failed; without a device they
// return 0 and change nothing.
int SetLightingEnable_D3D9(int flag);
int SetAmbientColor_D3D9(uint32_t argb);
int SetDiffuseSource_D3D9(int fromVertex);
int SetSpecularSource_D3D9(int fromVertex);
int SetFogEnable_D3D9(int flag);
int SetFogVertexMode_D3D9(int mode);
int SetFogColor_D3D9(uint32_t argb);
int SetFogDensity_D3D9(float density);
// Start and end apart: each one changed is sent with the fog register. A start equal to the end
// gives a fog that is full from that distance on.
int SetFogStartEnd_D3D9(float start, float end);
// The material with the four extras of the front end's material record.
int SetMaterial_D3D9(const MD_D3DMATERIAL9 *material, const float extra[4]);
int SetLightEnable_D3D9(int index, int flag);
int SetLight_D3D9(int index, const MD_D3DLIGHT9 *light);
int SetViewMatrix_D3D9(const MD_D3DMATRIX *m);
int SetWorldMatrix_D3D9(const MD_D3DMATRIX *m);
// Light ambient x material ambient of each enabled light up to the highest, and the scene ambient.
void UpdateAmbientConstants_D3D9();

// ---- Render states, filters and the scene -----------------------------------------------------------
// Each compares with the cache (unless forced), flushes the batch, sends and stores. Without a
// device: 0 for the cull, shade and specular setters, -1 for the others.
int SetZEnable_D3D9(int value);       // only 1 switches the test on; the value is kept as given
int SetZWriteEnable_D3D9(int flag);
int SetZFunc_D3D9(int func);          // D3DCMPFUNC
int SetDepthBias_D3D9(int32_t bits);  // the raw 32-bit value
int SetFillMode_D3D9(int mode);       // D3DFILLMODE
int SetCullMode_D3D9(int mode);       // 0 none, 1 counter-clockwise, 2 clockwise, other nonzero counter-clockwise
int SetShadeMode_D3D9(int mode);      // D3DSHADEMODE
int SetSpecularEnable_D3D9(int flag);
// The filters of all 16 samplers: 0 point, 1 linear, 2 anisotropic minification; -1 for another mode
// (nothing changes).
int SetDrawMode_D3D9(int mode);
// One filter of one sampler (kind 16 mag, 17 min, 18 mip); any sampler 0..15 turns the draw mode
// to 3, even when nothing is sent.
int SetSamplerFilter_D3D9(int sampler, int kind, uint32_t filter);
// The viewport and the scissor rectangle; a change ends an open scene first (the next draw opens a
// new one). A viewport the device refuses is logged and the cached one kept. 0; -1 without a device.
int SetViewport_D3D9(const MD_D3DVIEWPORT9 *viewport);
int SetViewportRect_D3D9(int x1, int y1, int x2, int y2);
int SetScissorRect_D3D9(const MD_RECT *rect);
// The address modes of sampler 0..15 or of all 16 (sampler -1): U, V and W together, or one of
// them. 0, or -1 when the first device call failed or for a sampler above 15.
int SetTextureAddress_D3D9(uint32_t mode, int sampler);
int SetTextureAddressU_D3D9(uint32_t mode, int sampler);
int SetTextureAddressV_D3D9(uint32_t mode, int sampler);
int SetTextureAddressW_D3D9(uint32_t mode, int sampler);
// U, V, then W; the W setter's result.
int SetTextureAddressUVW_D3D9(uint32_t u, uint32_t v, uint32_t w, int sampler);
// The maximum anisotropy (at least 1, at most the device's) of sampler 0..15, or of every sampler
// of the first four (or the blend's stage count) whose value differs when the sampler is negative.
// 0; -1 without a device.
int SetMaxAnisotropy_D3D9(int value, int sampler);
// The texture transform of a stage (use 1: a three-coordinate transform by the matrix), or of
// stages 0..3 for stage -1. 0; -1 without a device.
int SetTextureTransform_D3D9(int use, const MD_D3DMATRIX *matrix, int stage);
// Binds the surface as render target 0..7; target 0 also sets the viewport to its size. 0; -1 without
// a device or for a target above 7.
int SetRenderTarget_D3D9(IDirect3DSurface9 *surface, int index);
// Binds the screen's surface (the sub back buffer) as render target 0 under the force-refresh flag.
void BindScreenRenderTarget_D3D9(IDirect3DSurface9 *surface);
// Opens a scene when none is open (the draw paths call it before their geometry).
int BeginSceneIfNeeded_D3D9();
// Ends an open scene: 0 without the Direct3D object, 1 with it and no open scene, else
// EndScene's result.
int EndSceneIfBegun_D3D9();

// ---- Whole-cache operations ----------------------------------------------------------------------
// Gives every state its default after the device is made (the front end's address modes with 0 read
// as clamp, the filters of the draw mode, the vertex samplers, the base render states, the device's
// material, the blend and the draw settings), sends them all and opens a scene. 0; -1 without a
// device.
int InitDeviceStates_D3D9();
// Re-sends the fixed base set: texture coordinate indices 0, 1, 1, 0 of stages 0..3, results to the
// current register where the device can choose, shade mode, lighting, no culling, no dithering,
// register 0 of the float files, no shaders. 0; -1 without a device.
int ApplyBaseStates_D3D9();
// After a restart: every cached state sent again through its setter under the force-refresh flag
// (render states, samplers, transforms, fog, the camera's matrices, material, ambient, lighting and
// the lights in use, viewport and scissor, the blend), then the whole refresh. The draw texture is
// forgotten. 0; -1 without a device.
int ResendCachedStates_D3D9();
// Re-sends the whole cache under the force-refresh flag (after a start or a device reset) and the
// merged constant files in full; the cull mode ends as cached although the base states clear it.
int RefreshAllDeviceStates_D3D9();
