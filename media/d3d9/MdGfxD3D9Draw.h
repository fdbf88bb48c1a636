// The Direct3D 9 back end's draw preparation: before a draw the device state cache is brought in
// line with the front end's draw settings, steered by the flag word DRAW_PREP_FLAGS (MdGfxState.h),
// and the draw settings that the texture-stage blend setup builds from (MdGfxD3D9Blend.h) are kept
// through their setters. A second preparation binds the front end's user shaders and textures for
// a GPU filter pass.
#pragma once

#include "MdGfxD3D9Types.h"
#include "MdGfxState.h"

#include <cstdint>

// The draw-setting setters. Each returns -1 without a device and 0 otherwise; a change flushes the
// pending draws (unless force-refresh is set), stores, and flags the blend for a rebuild.
// The blend texture (null: none) with its size; textures-changed set, the blend rebuilt only when
// drawing gains or loses the blend texture.
int SetDrawBlendTexture_D3D9(IDirect3DBaseTexture9 *texture, int width, int height);
// Kind 0 (one parameter: the blend ratio) or 1 (border parameter and range); kind 2 none.
int SetDrawBlendTextureParams_D3D9(int kind, const int32_t *params);
// The blend mode 0..32, the seven custom parameters of mode 32 (null: all 0), and the two flags the
// source graph brings.
int SetDrawBlendMode_D3D9(int mode, const int32_t *custom, int colorKey, int textureAlpha);
// The alpha-test override: a D3DCMPFUNC (-1: none) and its reference.
int SetDrawAlphaTest_D3D9(int func, int ref);
int SetIgnoreTextureColor_D3D9(int flag);
int SetColorModulation_D3D9(int flag);
int SetAlphaModulation_D3D9(int flag);
int SetDrawKeepDestAlpha_D3D9(int flag);

// Brings lighting, material, specular, depth, fill, fog, the blend, shading, filters, culling, the
// texture matrix and the address modes in line with the front end for a draw of these flags.
void PrepareDraw_D3D9(DRAW_PREP_FLAGS flags);
// The preparation when the front end or the cache changed, or the flag word differs from the last.
void PrepareDrawIfChanged_D3D9(DRAW_PREP_FLAGS flags);
// A draw with the front end's user shaders: vertex type 0 (VTX3D_LIT) or 1 (the shader form) binds
// the user vertex shader with its declaration; below 0 the fixed vertex formats (transformed: the
// 2-D layout). The user textures of slots 0..15 go on their stages. The result of binding the user
// pixel shader.
int PrepareDrawForUserShader_D3D9(DRAW_PREP_FLAGS flags, int vertexType, int transformed, int constantSetFlag);
