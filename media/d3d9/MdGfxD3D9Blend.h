// The Direct3D 9 back end's texture-stage blend setup: before a 2-D draw the draw settings' blend
// (mode, draw texture, blend texture and its parameters, alpha test, colour and alpha modulation)
// becomes the alpha-test and alpha-blend render states, the blend factors, and either one of the
// library's pixel shaders or a chain of fixed-function texture stages. The result is kept in the
// blend part of the state cache, so only changed states reach the device. The same routine applies
// a caller's stage description (the flip, the mask screens, the models).
#pragma once

#include "MdGfxD3D9Types.h"

#include <cstdint>

enum { D3D9_BLEND_STAGES = 16, D3D9_BLEND_MODES = 33, D3D9_STAGE_SETS = 336 };
// The stages of the three shadow maps in use (slots 0, 1, 2), after the model textures.
enum { D3D9_SHADOW_MAP_FIRST_STAGE = 8 };

// One texture stage. The 16-bit fields hold D3DTA_ and D3DTOP_ values; -1 leaves a field as it is.
struct TEXTURE_STAGE_RECORD_D3D9 {
    IDirect3DBaseTexture9 *texture;
    int32_t textureHandle; // a description whose textures are handles: a "Graph" or "ShadowMap" handle
    int32_t texCoordIndex; // -1: leave
    int32_t resultTemp;    // 0 D3DTA_CURRENT, nonzero D3DTA_TEMP, -1 leave
    int16_t alphaArg1, alphaArg2, alphaOp;
    int16_t colorArg1, colorArg2, colorOp;
};

// The blend part of the cache, and the layout of a caller's description. The six factor fields take
// -1 for "leave unchanged".
struct TEXTURE_STAGE_BLEND_D3D9 {
    int32_t alphaTestEnable, alphaRef, alphaFunc;
    int32_t alphaBlendEnable, separateAlphaEnable;
    uint32_t textureFactor; // ARGB
    int32_t srcBlend, destBlend, blendOp, srcBlendAlpha, destBlendAlpha, blendOpAlpha;
    int32_t stageCount;
    TEXTURE_STAGE_RECORD_D3D9 stages[D3D9_BLEND_STAGES];
};

// The cached blend, the texture factor as four floats (its bytes from the lowest, / 255, mirrored
// into pixel float register 5 of constant set 0), and the shader path's switches of family 0's
// program, 1 or 0 each: the whole term of adding and subtracting and the term of mixing (mirrored
// into the x and y of pixel float register 6 of constant set 0).
struct D3D9_BLEND_CACHE {
    TEXTURE_STAGE_BLEND_D3D9 blend;
    float textureFactor[4];
    float wholeTerm, mixTerm;
};
extern D3D9_BLEND_CACHE g_D3D9BlendCache;

// One row of the blend-mode table: factors and operations as D3DBLEND_ and D3DBLENDOP_ values (-1
// keep), blend on, separate alpha, the family of the stage set or pixel shader, and whether blending
// asks for an alpha test (reference 0, greater) on a draw with a texture and no blend texture.
struct BLEND_MODE_STATE_D3D9 {
    int8_t src, dest, op, srcAlpha, destAlpha, opAlpha;
    int8_t blendOn, separateAlpha, family, alphaTest;
};
extern const BLEND_MODE_STATE_D3D9 BLEND_MODE_STATES_D3D9[D3D9_BLEND_MODES];
// The custom blend mode's factor and operation map: index 0..10 -> the D3DBLEND_ value (the two
// operation indices go through it too, giving D3DBLENDOP_ADD .. MAX for 0..4); -1 outside.
int CustomBlendFactor_D3D9(int index);

// A constant stage set: its active stage count and 16 records (textures unused), the last active
// one followed by a closing record whose operations are DISABLE.
struct TEXTURE_STAGE_SET_D3D9 {
    int32_t stageCount;
    TEXTURE_STAGE_RECORD_D3D9 stages[D3D9_BLEND_STAGES];
};
// Set of family f (0..6), blend-texture slot b (0 none, 1..3 kind 0..2), colour modulation m, alpha
// modulation a, alpha source h (0..2): number h + 3 (a + 2 (m + 2 (b + 4 f))); null outside.
const TEXTURE_STAGE_SET_D3D9 *GetTextureStageSet_D3D9(int f, int b, int m, int a, int h);

// The draw settings the blend is built from (kept by the draw preparation), and what the setup
// tells the vertex batch.
struct D3D9_DRAW_SETTINGS {
    IDirect3DBaseTexture9 *drawTexture;  // null for untextured shapes
    IDirect3DBaseTexture9 *blendTexture; // null, or the blend graph's texture
    int32_t blendTextureKind;            // 0, 1 or 2
    int32_t blendParam;                  // kind 0: 0..255
    int32_t borderParam, borderRange;    // kind 1
    int32_t blendMode;                   // 0..32
    int32_t customBlend[7];              // mode 32: enable, then the indices of src, dest, op, src alpha, dest alpha, alpha op
    int32_t textureAlpha, colorKey;
    int32_t alphaTestFunc, alphaTestRef; // override; func -1 for none
    int32_t keepDestAlpha, ignoreTextureColor, colorModulation, alphaModulation;
    int32_t blendSettingsChanged, texturesChanged;
    // Kept by the draw preparation: the flag word it last ran with, the blend texture's size and
    // the reciprocals the blits scale blend coordinates by.
    uint32_t lastFlags;
    float blendWidth, blendHeight, blendInvWidth, blendInvHeight;
};
extern D3D9_DRAW_SETTINGS g_D3D9DrawSettings;

// Builds the blend from description (null: from the draw settings) and applies it. texturesOnly binds
// textures and coordinate indices only; descriptionUsesHandles reads the description's textures
// from their handles; allowShader permits the pixel-shader path. 0; -1 without a device, or when the
// draw settings had nothing to rebuild.
int BuildTextureStageBlend_D3D9(const TEXTURE_STAGE_BLEND_D3D9 *description, int texturesOnly,
                                int descriptionUsesHandles, int allowShader);
// The draw texture (null: untextured drawing): a change flushes the batch (unless forced) and flags
// the textures for a rebind, and the blend for a rebuild when drawing turns textured or untextured.
// 0; -1 without a device.
int SetDrawTexture_D3D9(IDirect3DBaseTexture9 *texture);
// Flushes, builds, and leaves the draw settings' blend flagged for the next draw. 0.
int SetTextureStageBlend_D3D9(const TEXTURE_STAGE_BLEND_D3D9 *description, int texturesOnly,
                              int descriptionUsesHandles, int allowShader);
// Binds a texture on stage 0..15 outside a description and records it as the stage's cached
// texture. 0; -1 without a device or for a stage outside 0..15.
int SetStageTexture_D3D9(int stage, IDirect3DBaseTexture9 *texture);
// 1 when the device's stages can write to the temporary register.
int TempRegisterUsable_D3D9();
// Gives the blend cache its defaults (header 0, every stage without texture, index 0, operations
// DISABLE with arguments TEXTURE and DIFFUSE) and the draw settings theirs.
void ResetTextureStageBlend_D3D9();
