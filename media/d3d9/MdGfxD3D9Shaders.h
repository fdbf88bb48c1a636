// The Direct3D 9 back end's shaders and vertex declarations: the three shader packs carried in the
// program, the basic 2-D and mask shaders made at every start that uses programmable shaders, the
// choice between programmable shaders and the fixed-function stages, the light-combination tables
// and the light, fog and shadow part of the model shader indices, the model shader families made on
// first use, and the declarations of the library's and the models' vertices.
#pragma once

#include "MdArchive.h"
#include "MdArchiveFormat.h"
#include "MdGfxD3D9Types.h"
#include "MdShaderPack.h"

#include <cstdint>

// ---- Packs and basic shaders ---------------------------------------------------------------------

enum { D3D9_CODE_SLOTS = 512 };

struct SHADER_PACKS_D3D9 {
    int32_t ready;
    void *basicImage, *codeImage, *filterImage;
    RESOURCE_ARCHIVE basic, filter;
    SHADER_CODE_SLOT code[D3D9_CODE_SLOTS]; // the channel-mix programs of the GPU filters
    // The model families' two packs, unpacked on the first model draw with programmable shaders.
    int32_t modelReady;
    void *modelVertexImage, *modelPixelImage;
};
extern SHADER_PACKS_D3D9 g_D3D9Packs;

struct BASIC_SHADERS_D3D9 {
    IDirect3DVertexShader9 *vertex2D;
    IDirect3DPixelShader9 *untextured[14]; // type x 2 + ach
    IDirect3DPixelShader9 *blend[224];     // D3D9BlendShaderIndex
    IDirect3DPixelShader9 *mask;
    IDirect3DPixelShader9 *maskChannel[4], *maskChannelReversed[4]; // channels a, r, g, b
};
extern BASIC_SHADERS_D3D9 g_D3D9BasicShaders;

// The packs, once for the process. 1 ready, 0 (nothing kept) when one cannot be unpacked or opened.
int UnpackShaderPacks_D3D9();
// Releases the shaders, then makes the basic ones when the device has shader model 2.0 or 3.0 in
// both stages and the packs unpack; sets the front end's programmable-shader flag and logs the
// choice; writes register 0 of constant set 0. 1.
int InitShaders_D3D9();
// Unbinds and releases the basic and model shaders. 0.
int ReleaseShaders_D3D9();
// Closes and frees the packs. 1.
int ReleaseShaderPacks_D3D9();

// The shader packs read: the carried ones, unless a test installs its own (null puts it back).
void SetD3D9ShaderPackSourceForTests(int pack, EMBEDDED_DATA_BLOCK *block);

// ---- Light combinations and the model shader indices -----------------------------------------------

// Numbers of the non-increasing light tuples: six slots of 0..3 (84), three slots of 0..3 (20),
// three slots of the reduced values 0 none, 1 point or spot, 2 directional (10). Other tuples read 0.
struct LIGHT_COMBINATION_TABLES_D3D9 {
    uint16_t six[4096];
    uint8_t sixReverse[84][6];
    uint16_t three[64];
    uint8_t threeReverse[20][3];
    uint16_t reduced[27];
    uint8_t reducedReverse[10][3]; // light types: a reduced 2 is recorded as 3
};
extern LIGHT_COMBINATION_TABLES_D3D9 g_D3D9LightTables;
void BuildLightCombinationTables_D3D9(LIGHT_COMBINATION_TABLES_D3D9 *tables);

struct SHADER_USE_INDICES_D3D9 {
    int32_t baseVertex, basePixel, sixLightVertex, baseSixLightPixel;
    int32_t moreThanThreeLights;
};
extern SHADER_USE_INDICES_D3D9 g_D3D9ShaderUse;

// Recomputes the use indices from the cached lights, lighting and fog, the front end's shadow maps
// and the draw target (programmable shaders only).
void RefreshShaderIndex_D3D9();

enum {
    D3D9_FAMILY_SIX_VS,        // 48
    D3D9_FAMILY_SIX_PS_FULL,   // 32,256: six lights, S10 = 1
    D3D9_FAMILY_SIX_PS,        // 6,720: six lights, S10 = 0
    D3D9_FAMILY_VS_UNLIT,      // 12: V7 = 0, V1 = 0
    D3D9_FAMILY_VS_SHADOW,     // 3: V7 = 1
    D3D9_FAMILY_VS_KIND2,      // 12: V7 = 2
    D3D9_FAMILY_VS_LIT,        // 3,840: V7 = 0, V1 not 0
    D3D9_FAMILY_PS_SPECIAL,    // 9: P13 in 3..8
    D3D9_FAMILY_PS_KIND2,      // 1: P13 in 0..2, P12 = 2
    D3D9_FAMILY_PS_SHADOW_P8,  // 12: P12 = 1, P8 = 1
    D3D9_FAMILY_PS_SHADOW,     // 1: P12 = 1, P8 = 0
    D3D9_FAMILY_PS_UNLIT_P8,   // 4: P12 = 0, P8 = 1, P1 = 0
    D3D9_FAMILY_PS_UNLIT,      // 5: P12 = 0, P8 = 0, P1 = 0
    D3D9_FAMILY_PS_LIT_P8,     // 7,680: P12 = 0, P8 = 1, P1 not 0
    D3D9_FAMILY_PS_LIT,        // 3,200: P12 = 0, P8 = 0, P1 not 0
    D3D9_FAMILY_NUM,
};

struct MODEL_SHADER_ENTRY_D3D9 {
    int family, entry; // family -1: none
};
// The family and entry of a vertex, pixel or six-light pixel index (negative: none).
MODEL_SHADER_ENTRY_D3D9 FindVertexShaderEntry_D3D9(int index);
MODEL_SHADER_ENTRY_D3D9 FindPixelShaderEntry_D3D9(int index);
MODEL_SHADER_ENTRY_D3D9 FindSixLightPixelShaderEntry_D3D9(int index);
int ModelShaderFamilySize_D3D9(int family);

// The entry whose program an entry draws with: many entries share one program, since the digits of
// the light combination, of the vertex specular and of what an unlit program does not read choose
// no code of their own (the programs light every slot per pixel from the light kinds of
// SetModelLightKinds_D3D9); the six-light, unlit and shadow-map vertex families and the six-light
// pixel families draw with the lit families' programs, the toon shadow-map family with the shadow-
// map program. Family -1 for an entry no program is meant for: the shader model 2.0 half of the
// families (the fixed-function stages draw there), and the entries no draw state selects. The
// model packs (gen_shaders.py) hold each program at its own entry.
MODEL_SHADER_ENTRY_D3D9 GetModelShaderProgramEntry_D3D9(MODEL_SHADER_ENTRY_D3D9 entry);
// The slot of a family entry in the model pack of its kind (the vertex or pixel families in order).
int ModelShaderPackSlot_D3D9(MODEL_SHADER_ENTRY_D3D9 entry);
int ModelShaderFamilyIsVertex_D3D9(int family);

// Program pointers, filled from the model packs at their program entries, and the objects made from
// them on first use (kept at the program entries).
struct MODEL_SHADERS_D3D9 {
    const uint32_t **programs[D3D9_FAMILY_NUM];
    void **objects[D3D9_FAMILY_NUM]; // vertex or pixel shaders, by family
};
extern MODEL_SHADERS_D3D9 g_D3D9ModelShaders;

// The model packs unpacked and the program pointers filled, once. 1 ready, 0 (nothing kept) when a
// pack cannot be unpacked.
int UnpackModelShaderPacks_D3D9();

// Binds the model renderer's shaders of the four indices (each negative for none). 1 bound; 0 when
// programmable shaders are off or a needed shader has no program or cannot be made.
int SetUpModelShaders_D3D9(int vertex, int sixLightVertex, int pixel, int sixLightPixel);

// The light kinds the model pixel programs read (pixel float registers 80 to 85 of constant set 2):
// for light slot i (on, directional, spot, 0), on when lighting is on and the slot is enabled. 0.
enum { D3D9_MODEL_LIGHT_KIND_REGISTER = 80 };
int SetModelLightKinds_D3D9();

// ---- Vertex declarations -------------------------------------------------------------------------

enum {
    D3D9_FIXED_DECLARATIONS = 12,
    D3D9_MODEL_DECLARATIONS = 54, // 27 x tangents + 9 x skinning + texture coordinate count
    D3D9_DECL_MAX_ELEMENTS = 24,
};

struct VERTEX_DECLARATIONS_D3D9 {
    IDirect3DVertexDeclaration9 *fixed[D3D9_FIXED_DECLARATIONS];
    IDirect3DVertexDeclaration9 *model[D3D9_MODEL_DECLARATIONS];
};
extern VERTEX_DECLARATIONS_D3D9 g_D3D9Declarations;

// The element list of fixed declaration 0..11 or model declaration 0..53, ended by D3DDECL_END;
// the element count (without the end), or -1 for an index outside. *stride receives the vertex size.
int BuildFixedDeclaration_D3D9(int index, MD_D3DVERTEXELEMENT9 elements[D3D9_DECL_MAX_ELEMENTS], uint32_t *stride);
int BuildModelDeclaration_D3D9(int index, MD_D3DVERTEXELEMENT9 elements[D3D9_DECL_MAX_ELEMENTS], uint32_t *stride);

// Releases any, then makes all 66 (a failed one stays null). 0.
int CreateVertexDeclarations_D3D9();
int ReleaseVertexDeclarations_D3D9();
