// The Direct3D 11 back end's device state: the constant blocks that carry every shader constant,
// the cache of every state the back end sends (compared before each device call, re-sent in full
// after the device was made), the state objects built from its descriptions and reused by key,
// and the draw preparation that brings the device in line with the front end's draw settings
// before each draw and chooses the 2-D pixel shader.
//
// Everything here runs on the main thread, with one exception: a constant block may be created
// from a loader thread (its buffer creation is then routed to the main thread).
#pragma once

#include "MdGfxD3D11Types.h"
#include "MdGfxMath.h"
#include "MdGfxState.h"

#include <cstdint>

// ---- Constant blocks -----------------------------------------------------------------------------

// A CPU copy of a shader's constants and the buffer the shaders read, in one block of the memory
// manager: the header, then the data (16-byte aligned, zero at creation).
struct alignas(16) SHADER_CONST_BLOCK_D3D11 {
    int32_t size;                    // bytes of data, a multiple of 16
    ID3D11Buffer *buffer;            // owned
    void *data;                      // just behind the header
    int32_t dirty;                   // the copy differs from the buffer
    SHADER_CONST_BLOCK_D3D11 *next;  // towards older blocks
    SHADER_CONST_BLOCK_D3D11 *prev;  // towards the head
};

// The seven standard blocks, created at the start in this order.
struct D3D11_STANDARD_BLOCKS {
    SHADER_CONST_BLOCK_D3D11 *lighting;     // 768 bytes: vertex and pixel slot 0
    SHADER_CONST_BLOCK_D3D11 *transform;    // 256: vertex slot 1
    SHADER_CONST_BLOCK_D3D11 *texShadow;    // 288: vertex slot 2
    SHADER_CONST_BLOCK_D3D11 *model;        // 2,592: vertex slot 3
    SHADER_CONST_BLOCK_D3D11 *pixelBase;    // 80: pixel slot 1
    SHADER_CONST_BLOCK_D3D11 *shadowParam;  // 96: pixel slot 2
    SHADER_CONST_BLOCK_D3D11 *filter;       // 1,280: pixel slot 3
    int32_t textureMatrixChanged;           // set with the texture matrix
};
extern D3D11_STANDARD_BLOCKS g_D3D11Blocks;

// Float and integer places in the standard blocks (in floats from the block's start).
enum {
    LIGHTING_SLOT_FLOATS = 28,
    LIGHTING_MATERIAL_DIFFUSE = 168,
    LIGHTING_MATERIAL_SPECULAR = 172,
    LIGHTING_MATERIAL_AMBIENT = 176, // emissive + global ambient × material ambient
    LIGHTING_MATERIAL_POWER = 180,
    LIGHTING_MATERIAL_EXTRA = 181,
    LIGHTING_FOG = 184,              // end / (end − start), −1 / (end − start), density, e
    LIGHTING_FOG_COLOR = 188,
    TRANSFORM_VIEWPORT = 0,
    TRANSFORM_PROJECTION = 16,
    TRANSFORM_VIEW = 32,
    TRANSFORM_WORLD = 44,
    TRANSFORM_MODEL_FLOAT = 56,
    TRANSFORM_DIFFUSE_FROM_VERTEX = 60,
    TRANSFORM_SPECULAR_FROM_VERTEX = 61,
    TRANSFORM_SPECULAR_ENABLE = 62,
    TEXSHADOW_TEXTURE_MATRIX = 48,
    PIXEL_FACTOR_COLOR = 0,
    PIXEL_MUL_ALPHA = 4,
    PIXEL_ALPHA_REF = 5,
    PIXEL_ALPHA_FUNC = 8,            // integer
    PIXEL_OPTION2 = 9,               // integer
    PIXEL_IGNORE_COLOR = 12,
    PIXEL_OPTION3 = 15,
    PIXEL_ADD_COLOR = 16,
};

// A block of size bytes, or null (logged): a size that is no multiple of 16, no memory, or no
// buffer. With async set the buffer's creation may be routed to the main thread; the block list's
// lock is taken only to link the made block, never around the creation.
SHADER_CONST_BLOCK_D3D11 *CreateConstantBlock_D3D11(int size, int async);
// Forgets the block's buffer in the cached constant-buffer slots, releases it, unlinks and frees
// the block. 0.
int DeleteConstantBlock_D3D11(SHADER_CONST_BLOCK_D3D11 *block);
// Sends a dirty block's whole copy to its buffer. 0.
int UploadConstantBlock_D3D11(SHADER_CONST_BLOCK_D3D11 *block);
// Binds count blocks to pixel-shader slots from first on; -1 when first + count exceeds 14.
int BindPixelConstantBlocks_D3D11(int first, int count, SHADER_CONST_BLOCK_D3D11 *const *blocks);
int CreateStandardConstantBlocks_D3D11();
int DeleteStandardConstantBlocks_D3D11();
// The live blocks and the newest one.
int GetConstantBlockCount_D3D11();
SHADER_CONST_BLOCK_D3D11 *GetConstantBlockListHead_D3D11();
inline float *BlockFloats(SHADER_CONST_BLOCK_D3D11 *block) { return static_cast<float *>(block->data); }

// Light slots' ambient (light ambient × material ambient) and the material's ambient row; the fog
// constants from the cached range and density. Each marks LightingBlock dirty; nothing without a
// device.
int UpdateLightColors_D3D11();
int UpdateFogConstants_D3D11();
// The fog factors of floats 184 and 185 for a fog range: end / (end − start) and −1 / (end −
// start). Equal start and end give the factors of a step at the start (1e-6 apart): never infinite.
void ComputeFogFactors_D3D11(float start, float end, float *scale, float *inverseRange);

// ---- The device state cache ----------------------------------------------------------------------

enum {
    D3D11_SAMPLER_NUM = 16,
    D3D11_PS_VIEW_NUM = 128,
    D3D11_CONSTANT_SLOT_NUM = 14,
    D3D11_LIGHT_NUM = 6,
    D3D11_BLEND_CACHE_NUM = 132,   // whole term × modes 0..32 × keep-destination-alpha
    D3D11_DEPTH_CACHE_NUM = 36,    // enable × 18 + write × 9 + function
    D3D11_RASTER_CACHE_NUM = 64,   // cull × 16 + fill × 4 + depth clip × 2 + multisample
    D3D11_SAMPLER_CACHE_NUM = 11664, // filter × 648 + U × 108 + V × 18 + W × 3 + anisotropy
    D3D11_BLEND_PARAM_NUM = 9,
    D3D11_BLEND_MODE_CUSTOM = 32,
    // The flags of the blend parameters' last entry: keep the destination's alpha, and turn a table
    // mode's colour source factor into one (the 2-D programs then write the term themselves: the
    // whole term of adding or subtracting, or the truncated source part of mixing;
    // SelectDrawPixelShader_D3D11).
    D3D11_BLEND_KEEP_DEST_ALPHA = 1,
    D3D11_BLEND_WHOLE_TERM = 2,
};

struct D3D11_DEVICE_STATE {
    int32_t forceRefresh; // every setter sends without comparing
    int32_t changed;      // the draws run the draw preparation again

    MD_D3D11_VIEWPORT viewport;

    MD_D3D11_RASTERIZER_DESC rasterizerDesc;
    int32_t rasterizerDirty;
    ID3D11RasterizerState *rasterizer;
    int32_t rasterizerOwned; // made for this description alone: released when replaced
    ID3D11RasterizerState *rasterizerCache[D3D11_RASTER_CACHE_NUM];

    MD_D3D11_DEPTH_STENCIL_DESC depthStencilDesc;
    int32_t depthStencilDirty;
    ID3D11DepthStencilState *depthStencil;
    int32_t depthStencilOwned;
    ID3D11DepthStencilState *depthStencilCache[D3D11_DEPTH_CACHE_NUM];

    // Blend mode (-1, 0..31, 32), the seven custom parameters, and the flags: 1 keeps the
    // destination alpha (D3D11_BLEND_KEEP_DEST_ALPHA), 2 takes the source colour whole
    // (D3D11_BLEND_WHOLE_TERM).
    int32_t blendParams[D3D11_BLEND_PARAM_NUM];
    int32_t blendDirty;
    MD_D3D11_BLEND_DESC blendDesc;
    ID3D11BlendState *blend;
    int32_t blendOwned;
    ID3D11BlendState *blendCache[D3D11_BLEND_CACHE_NUM];

    int32_t drawMode;        // -1 unset, 0 nearest, 1 bilinear, 2 anisotropic
    int32_t allAnisotropy;   // -1 when the samplers differ
    int32_t anySamplerDirty;
    int32_t samplerDirty[D3D11_SAMPLER_NUM];
    MD_D3D11_SAMPLER_DESC samplerDesc[D3D11_SAMPLER_NUM];
    ID3D11SamplerState *sampler[D3D11_SAMPLER_NUM];
    int32_t samplerOwned[D3D11_SAMPLER_NUM];

    ID3D11ShaderResourceView *psViews[D3D11_PS_VIEW_NUM];
    ID3D11Buffer *vsConstants[D3D11_CONSTANT_SLOT_NUM];
    ID3D11Buffer *psConstants[D3D11_CONSTANT_SLOT_NUM];
    ID3D11VertexShader *vertexShader;
    int32_t vertexShaderOwn; // bound by the back end's own draw path
    ID3D11GeometryShader *geometryShader;
    ID3D11PixelShader *pixelShader;
    int32_t pixelShaderOwn;
    ID3D11InputLayout *inputLayout;
    ID3D11Buffer *indexBuffer;
    uint32_t indexFormat;
    ID3D11Buffer *vertexBuffer;
    uint32_t vertexStride;
    uint32_t topology;

    // What the last 2-D pixel-shader choice set.
    int32_t alphaTestOn;
    int32_t alphaFunc;
    int32_t alphaRef;
    int32_t alphaVariant; // the comparison is not D3DCMP_GREATER

    ID3D11Texture2D *targets[MD_D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT];
    MD_D3D11_TEXTURE2D_DESC targetDescs[MD_D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT];
    ID3D11RenderTargetView *targetViews[MD_D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT];
    ID3D11Texture2D *depthTexture;
    MD_D3D11_TEXTURE2D_DESC depthTextureDesc;
    ID3D11DepthStencilView *depthView;

    int32_t lightingEnable, specularEnable, diffuseFromVertex, specularFromVertex;
    int32_t lightEnable[D3D11_LIGHT_NUM];
    int32_t highestLight;
    LIGHT_PARAM lights[D3D11_LIGHT_NUM];
    float globalAmbient[4];
    DRAW_MATERIAL material;
    float materialExtra[4];

    int32_t fogEnable, fogMode;
    uint32_t fogColor; // 0xRRGGBB
    float fogStart, fogEnd, fogDensity;

    int32_t textureMatrixEnable;
    MAT4F textureMatrix;
};
extern D3D11_DEVICE_STATE g_D3D11State;

// The sampler cache lives apart (11,664 objects).
extern ID3D11SamplerState *g_D3D11SamplerCache[D3D11_SAMPLER_CACHE_NUM];

// Setters: -1 without a device (or for an index out of range), 0 otherwise. Each compares with
// the cache unless force-refresh is set.
int SetViewport_D3D11(const MD_D3D11_VIEWPORT *viewport);
int SetViewportRect_D3D11(int x1, int y1, int x2, int y2);
int SetFillMode_D3D11(uint32_t fillMode);
int SetCullMode_D3D11(int cullMode); // the front end's 0, 1 (back), 2 (front)
int SetDepthBias_D3D11(int bias);
int SetDepthEnable_D3D11(int enable);
int SetDepthWriteEnable_D3D11(int enable);
int SetDepthFunc_D3D11(uint32_t function);
int SetBlendParams_D3D11(const int32_t params[D3D11_BLEND_PARAM_NUM]);
int SetDrawMode_D3D11(int mode);
int SetSamplerFilter_D3D11(uint32_t filter, int sampler);
int SetMaxAnisotropy_D3D11(int value, int sampler);
int SetTextureAddressU_D3D11(uint32_t mode, int sampler);
int SetTextureAddressV_D3D11(uint32_t mode, int sampler);
int SetTextureAddressW_D3D11(uint32_t mode, int sampler);
int SetTextureAddress_D3D11(uint32_t mode, int sampler);
int SetTextureAddressUVW_D3D11(uint32_t u, uint32_t v, uint32_t w, int sampler);
int SetAlphaTestFunc_D3D11(int function);
int SetAlphaTestRef_D3D11(int reference);
int SetTextureFactorColor_D3D11(float red, float green, float blue, float alpha);
int SetMulAlphaColor_D3D11(int flag);
int SetLightingEnable_D3D11(int enable);
int SetSpecularEnable_D3D11(int enable);
int SetDiffuseFromVertex_D3D11(int flag);
int SetSpecularFromVertex_D3D11(int flag);
int SetLightEnable_D3D11(int index, int enable);
int SetLightState_D3D11(int index, const LIGHT_PARAM *light);
// The material with the front end's four extra values.
int SetMaterial_D3D11(const DRAW_MATERIAL *material, const float extra[4]);
int SetFogEnable_D3D11(int enable);
int SetFogMode_D3D11(int mode);
int SetFogColor_D3D11(uint32_t color);
int SetFogRange_D3D11(float start, float end);
int SetTextureMatrix_D3D11(int enable, const MAT4F *matrix);
int SetModelFloat_D3D11(float value);
int SetViewportMatrix_D3D11(const MAT4F *matrix);
int SetProjectionMatrix_D3D11(const MAT4F *matrix);
int SetViewMatrix_D3D11(const MAT4F *matrix);
int SetWorldMatrix_D3D11(const MAT4F *matrix);
int SetRenderTarget_D3D11(ID3D11Texture2D *texture, ID3D11RenderTargetView *view, int slot);
int SetDepthStencilView_D3D11(ID3D11Texture2D *texture, ID3D11DepthStencilView *view);
int ApplyRenderTargets_D3D11();
// The render-target slot holding texture, or -1.
int FindRenderTargetSlot_D3D11(ID3D11Texture2D *texture);
int SetPixelShaderResources_D3D11(int first, int count, ID3D11ShaderResourceView *const *views);
int SetVertexConstantBuffers_D3D11(int first, int count, ID3D11Buffer *const *buffers);
int SetPixelConstantBuffers_D3D11(int first, int count, ID3D11Buffer *const *buffers);
int SetVertexShader_D3D11(ID3D11VertexShader *shader, int ownChoice);
int SetPixelShader_D3D11(ID3D11PixelShader *shader, int ownChoice);
int SetGeometryShader_D3D11(ID3D11GeometryShader *shader);
int ResetVertexShader_D3D11(int keep);
int ResetGeometryShader_D3D11();
int SetVertexShaderByHandle_D3D11(int handle);
int SetPixelShaderByHandle_D3D11(int handle);
int SetGeometryShaderByHandle_D3D11(int handle);
int SetInputLayout_D3D11(ID3D11InputLayout *layout);
int SetIndexBuffer_D3D11(ID3D11Buffer *buffer, uint32_t format);
int SetVertexBuffer_D3D11(ID3D11Buffer *buffer, uint32_t stride);
int SetPrimitiveTopology_D3D11(uint32_t topology);
int ApplyBaseStates_D3D11();

// The defaults at the graphics start, then everything sent (the front end's ResetDeviceStates).
int InitDeviceStates_D3D11();
// Re-sends every cached state and constant block; nothing without a device.
int RefreshAllDeviceStates_D3D11();
// After the device is gone: forgets every object the cache held (the descriptions and plain values
// stay, to be sent again by the next refresh).
int ResetDeviceStateCache_D3D11();

// ---- State objects -------------------------------------------------------------------------------

// One row of the blend-mode table (modes 0..31).
struct D3D11_BLEND_MODE_ROW {
    int32_t kind;           // the pixel-shader blend kind 0..6
    int32_t enable;
    uint32_t src, dest, op, srcAlpha, destAlpha, opAlpha;
    int32_t defaultAlphaTest;
};
const D3D11_BLEND_MODE_ROW *GetBlendModeRow_D3D11(int mode); // null outside 0..31
// The custom blend's codes: factors 0..10, operations 0..4 (0 outside).
uint32_t BlendFactorFromCode_D3D11(int code);
uint32_t BlendOpFromCode_D3D11(int code);
// A colour factor's alpha form (the alpha part of a blend description takes no colour factor).
uint32_t AlphaFormOfBlendFactor_D3D11(uint32_t factor);
// The description a blend mode 0..31 (or 32 with the custom parameters) builds.
void BuildBlendDesc_D3D11(const int32_t params[D3D11_BLEND_PARAM_NUM], MD_D3D11_BLEND_DESC *desc);

int ApplyBlendState_D3D11();
int ApplyDepthStencilState_D3D11();
int ApplyRasterizerState_D3D11();
int ApplySamplerStates_D3D11();
// Sampler, rasterizer, depth-stencil and blend states where dirty, then every dirty standard block.
int ApplyPendingDeviceStates_D3D11();
int CommitDeviceStates_D3D11();
int ReleaseBlendStates_D3D11();
int ReleaseDepthStencilStates_D3D11();
int ReleaseRasterizerStates_D3D11();
int ReleaseSamplerStates_D3D11();
int ReleaseStateObjects_D3D11();

// ---- Draw preparation ----------------------------------------------------------------------------

// The flag word DRAW_PREP_FLAGS is the front end's (MdGfxState.h), shared with Direct3D 9.

// The draw-setting cache of 2-D drawing.
struct D3D11_DRAW_SETTING_CACHE {
    DRAW_PREP_FLAGS lastFlags;
    int32_t textureAlpha, colorKey;
    int32_t alphaTestMode;   // -1 not set, else a D3DCMPFUNC number
    int32_t alphaTestRef;
    int32_t blendMode;       // 0..32 or -1
    int32_t customBlend[7];
    int32_t blendSettingsChanged, texturesChanged;
    int32_t keepDestAlpha;
    int32_t ignoreTextureColor; // pixel option 1
    int32_t pixelOption2, pixelOption3;
    int32_t blendTextureKind;   // 0, 1 or 2
    int32_t blendTextureParams[2];
    float blendTextureWidth, blendTextureHeight, blendTextureInvWidth, blendTextureInvHeight;
    ID3D11Texture2D *drawTexture;
    ID3D11ShaderResourceView *drawTextureView;
    ID3D11Texture2D *blendTexture;
    ID3D11ShaderResourceView *blendTextureView;
    // What the vertex batch reads: the vertex form of the draws (0 untextured, 1 textured, 2 with a
    // blend texture) and the border blend with its border at 255.
    int32_t vertexForm;
    int32_t borderAtEnd;
};
extern D3D11_DRAW_SETTING_CACHE g_D3D11DrawCache;

int SetDrawTexture_D3D11(ID3D11Texture2D *texture, ID3D11ShaderResourceView *view);
int SetDrawBlendTexture_D3D11(ID3D11Texture2D *texture, ID3D11ShaderResourceView *view, int width, int height);
int SetDrawBlendTextureParams_D3D11(int kind, const int32_t *params);
int SetDrawBlendMode_D3D11(int mode, const int32_t custom[7], int colorKey, int textureAlpha);
int SetDrawAlphaTest_D3D11(int mode, int reference);
int SetPixelOption1_D3D11(int flag);
int SetPixelOption2_D3D11(int option);
int SetPixelOption3_D3D11(int flag);
int SetDrawKeepDestAlpha_D3D11(int flag);
// The add colour of the 2-D pixel shaders (PixelBaseBlock 16..19), bytes 0..255.
int SetDrawAddColor_D3D11(int red, int green, int blue);
// The draw colour of untextured and textured vertices.
uint32_t GetDrawVertexColor_D3D11();

void PrepareDraw_D3D11(DRAW_PREP_FLAGS flags);
// PrepareDraw_D3D11 when a draw setting or a device state changed or the flags differ from the last.
void PrepareDrawIfChanged_D3D11(DRAW_PREP_FLAGS flags);
int SelectDrawPixelShader_D3D11();
// The factor colour's blue (scale) and alpha (offset) of a border blend wider than one pixel.
void ComputeBorderScaleOffset_D3D11(int position, int width, float *scale, float *offset);
// The re-apply after each flip: every cached state sent again, then with force-refresh the cached
// blend settings and the draw preparation with no flags.
int ReapplyDrawState_D3D11();
