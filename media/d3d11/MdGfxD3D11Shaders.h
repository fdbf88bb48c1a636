// The Direct3D 11 back end's vertex formats and shaders: the seven vertex types with their input
// layouts, the layouts of the two full-screen passes and of the models, the vertex batch's buffer,
// the shader packs carried in the program, the shaders of 2-D drawing and of the stretch pass made
// at the start, and the lit and unlit 3-D shaders of vertex type 5 chosen and made on first use.
#pragma once

#include "MdArchive.h"
#include "MdArchiveFormat.h"
#include "MdGfxD3D11Types.h"
#include "MdShaderPack.h"

#include <cstdint>

// ---- Vertex types --------------------------------------------------------------------------------

enum {
    VERTEX_TYPE_2D_PLAIN = 0, // VTX2D_PLAIN, 20 bytes
    VERTEX_TYPE_2D_TEX,       // VTX2D_TEX, 28
    VERTEX_TYPE_2D_BLEND,     // VTX2D_BLEND, 40
    VERTEX_TYPE_3D_PLAIN,     // VTX3D_PLAIN, 16
    VERTEX_TYPE_3D_TEX,       // VTX3D_TEX, 24
    VERTEX_TYPE_3D_LIT,       // VTX3D_LIT, 48
    VERTEX_TYPE_3D_SHADER,    // VTX3D_SHADER, 88
    VERTEX_TYPE_NUM,
    VERTEX_BATCH_BUFFER_BYTES = 65536,
};

// The stride of vertex type 0..6 (0 outside).
uint32_t GetVertexTypeStride(int type);
// How many vertices of the type the batch's buffer holds.
inline uint32_t GetVertexBatchCapacity(int type) {
    const uint32_t stride = GetVertexTypeStride(type);
    return stride ? VERTEX_BATCH_BUFFER_BYTES / stride : 0;
}

// The element list of a model layout: normal-map key 0/1, skinning key 0..2. *count receives the
// elements and *stride the vertex size; 0, or -1 for a key out of range.
int BuildModelInputElements(int normalMap, int skinning, MD_D3D11_INPUT_ELEMENT_DESC elements[12], int *count,
                            uint32_t *stride);

struct D3D11_INPUT_LAYOUTS {
    ID3D11InputLayout *base[VERTEX_TYPE_NUM];
    ID3D11InputLayout *stretch;
    ID3D11InputLayout *filter8;
    ID3D11InputLayout *model[2][3];
    ID3D11Buffer *vertexBatchBuffer;
};
extern D3D11_INPUT_LAYOUTS g_D3D11Layouts;

int CreateBaseInputLayouts_D3D11();
int ReleaseBaseInputLayouts_D3D11();
int Graphics_D3D11_InputLayout_Model_Create(int normalMap, int skinning);
int ReleaseModelInputLayouts_D3D11();

// ---- Shader packs and shaders --------------------------------------------------------------------

enum {
    D3D11_FILTER_CODE_SLOTS = 512,
    D3D11_MODEL_SLOTS = 2476,
};

struct D3D11_SHADERS {
    // The packs: the 2-D group (base, filter code, filter archive), the 3-D pack, the model pack.
    int32_t packs2DLoaded, pack3DLoaded, packModelLoaded;
    void *base2DImage, *filterCodeImage, *filterArchiveImage, *draw3DImage, *modelImage;
    SHADER_CODE_SLOT base2D[D3D11_BASE_2D_SLOTS];
    SHADER_CODE_SLOT filterCode[D3D11_FILTER_CODE_SLOTS];
    SHADER_CODE_SLOT draw3D[D3D11_DRAW3D_SLOTS];
    SHADER_CODE_SLOT model[D3D11_MODEL_SLOTS];
    RESOURCE_ARCHIVE filterArchive;

    // The rank tables of the 3-D keys (base-4 and base-3 indices).
    uint8_t rank6[4096];
    uint8_t rank3a[64];
    uint8_t rank3b[27];

    // The objects made at the start.
    ID3D11VertexShader *standardVS[VERTEX_TYPE_NUM];
    ID3D11PixelShader *untexturedPS[14];   // blend kind × 2 + alpha-test variant
    ID3D11PixelShader *texturedPS[4][56];  // textured; blend texture of kind 0, 1, 2
    ID3D11PixelShader *maskPS, *maskReversedPS;
    ID3D11PixelShader *maskChannelPS[4], *maskChannelReversedPS[4];
    ID3D11VertexShader *stretchVS, *stretch8VS;
    ID3D11PixelShader *stretchPS;

    // The 3-D and model objects, made on first use, one place per code slot.
    ID3D11VertexShader *draw3DVS[D3D11_DRAW3D_SLOTS];
    ID3D11PixelShader *draw3DPS[D3D11_DRAW3D_SLOTS];
    ID3D11VertexShader *modelVS[D3D11_MODEL_SLOTS];
    ID3D11PixelShader *modelPS[D3D11_MODEL_SLOTS];
};
extern D3D11_SHADERS g_D3D11Shaders;

// The ranks of non-increasing light-type sequences (0 for any other sequence).
int GetLightRank6(const int types[6]);
int GetLightRank3a(const int types[3]);
int GetLightRank3b(const int classes[3]); // classes 0 none, 1 point or spot, 2 directional

// The keys of a 3-D draw and the slots they choose.
struct DRAW3D_KEYS {
    int fog;          // F 0..3
    int shadow;       // S 0/1
    int alphaTest;    // T 0/1
    int blendKind;    // f 0..6
    int lightTypes[6];
    int shadowTarget; // drawing into a shadow map
    int lighting;
    int deviceLights; // lights the front end put on the device
};
// The vertex and pixel slot of a 3-D draw (the many-light tier only where both its slots hold code).
void ChooseDraw3DSlots_D3D11(const DRAW3D_KEYS *keys, int *vertexSlot, int *pixelSlot);

int Load2DShaderPacks_D3D11();      // 1 loaded, 0 failed (nothing kept)
int ReleaseShaderPacks_D3D11();     // 1
int Load3DShaderPack_D3D11();       // 1 loaded, 0 no memory
int LoadModelShaderPack_D3D11();
// The model pack's shader of a slot, made on first use and kept for the device's life; null for a
// slot outside the pack, an empty slot or a failed creation (the next call tries again).
ID3D11VertexShader *GetModelVertexShader_D3D11(int slot);
ID3D11PixelShader *GetModelPixelShader_D3D11(int slot);
int FreeShaderPackImages_D3D11();   // the 3-D and model images (the end of the back end)
int CreateBaseShaders_D3D11();
int ReleaseBaseShaders_D3D11();
int Graphics_D3D11_Shader_Normal3DDraw_Setup(); // 1, or 0 when a shader is missing
// Makes a vertex shader of each program (code and size) into its place, in order; -1 at the first
// that cannot be made (its place null, the later ones untouched), else 0.
int CreateVertexShaderList_D3D11(const SHADER_CODE_SLOT *programs, ID3D11VertexShader **places, int count);
// The same for pixel shaders, the programs given by pointers.
int CreatePixelShaderList_D3D11(const SHADER_CODE_SLOT *const *slots, ID3D11PixelShader **places, int count);
int NeedsAlphaTestVariant_D3D11(int alphaTest, int comparison);

// The shader packs the back end reads: the carried ones, unless a test installs its own (null puts
// the carried one back).
void SetShaderPackSourceForTests(int pack, EMBEDDED_DATA_BLOCK *block);
