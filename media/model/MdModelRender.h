// The model renderer's work around the device: the model's 3-D draw state at the begin and end of a
// model draw, the per-list CPU vertex arrays with their release, the CPU skinning of skinned lists,
// and the software toon lighting that the fixed-function path of Direct3D 9 draws toon materials
// with. The CPU parts are portable and take their inputs as records, so the tests run them on
// synthetic models; the back-end bodies read the back ends' caches and call their setters.
//
// CPU vertex of a list (Direct3D 9 fixed-function and CPU paths): position (3 floats), normal
// (3 floats), diffuse word, specular word (0xAARRGGBB), then UV-set count + 2 coordinate sets of four
// floats; the two extra sets carry the toon lighting's gradation and sphere coordinates.
#pragma once

#include "MdModel.h"

#include <cstdint>
#include <functional>

// ---- Begin and end of a model draw, the deletion hooks ---------------------------------------------

// The device in the model's depth, fill, anisotropy and pixel-switch state, the front end out of its
// 3-D mode, the back end's cached draw mode and alpha test invalidated. 0 (nothing on the software
// renderer).
int BeginModelDraw_D3D9(MODEL_HANDLE_DATA *model);
int BeginModelDraw_D3D11(MODEL_HANDLE_DATA *model);
// Sends the front end's world matrix again (the mesh draws set their own). 0.
int EndModelDraw_D3D11();
// Frees a list's CPU arrays: on Direct3D 9 the CPU vertex array and the outline array; on Direct3D
// 11 the free-bone CPU vertex array that its renderer keeps in the outline word. 0.
int ReleaseTriangleListCpuVertices_Platform(MODEL_TRIANGLE_LIST *list);
int ReleaseTriangleListCpuVertices_D3D9(MODEL_TRIANGLE_LIST *list);
int ReleaseTriangleListCpuVertices_D3D11(MODEL_TRIANGLE_LIST *list);
// 1 while the front end's draw target is a live shadow map: the model draw then takes its
// shadow-map pass (depth only, nothing culled, no blending, no outline).
int IsShadowMapDrawTarget();
// Installs the begin, mesh, end and base-release hooks of the model draw and the shadow-map pass's
// test (MdModelSteps.h).
void InstallModelRenderSteps();

// Draws one mesh of a model (listIndex -1: every triangle list, else the one list) with the active
// graphics API: the mesh pass, then the toon outline pass. Direct3D 9 draws every list through the
// fixed-function pipeline from its CPU vertex array (skinned on the CPU, toon lit in software); a list
// whose indices lie past its vertices or whose arrays cannot be made is not drawn. The software
// renderer draws nothing. 0.
int DrawModelMesh(MODEL_MESH *mesh, int listIndex);
int DrawModelMesh_D3D9(MODEL_MESH *mesh, int listIndex);
// Direct3D 11: every list from the model base's device buffers through the model shaders (rigid
// lists in their frame's world, skinned lists with their bones in the bone block, instanced lists in
// batches, free-bone lists skinned on the CPU into their buffer), then the toon outline pass; a list
// without device buffers or shaders is skipped. In the model user-shader mode the front end's user
// shaders and user texture slots stand in for the built-in ones (SetModelUserShaderMode).
int DrawModelMesh_D3D11(MODEL_MESH *mesh, int listIndex);

// ---- Texture views (Direct3D 11) -------------------------------------------------------------------

struct ID3D11ShaderResourceView;

// The graph a model texture draws with: its user graph, else its replacement graph, else the base's
// alpha-combined graph, else the base's graph.
int GetModelTextureGraph(const MODEL_TEXTURE *texture);
// Makes the no-texture graphs when graph 1 is missing; true when they had to be made.
bool MakeNoTextureGraphsIfMissing();
// Entry `index` of a mesh's model's texture table; null for an index outside it.
const MODEL_TEXTURE *GetModelMeshTexture(const MODEL_MESH *mesh, int index);
// The graph a sphere map draws with: the user graph; the replacement unless it is kept from spheres;
// the alpha-combined graph; for a missing image no-texture graph 1 (white, multiplying) or 2 (black,
// adding; made first when missing); else the base's graph.
int GetModelSphereGraph(const MODEL_MATERIAL *material, const MODEL_TEXTURE *texture);
// The view of a graph's first texture piece; null without a graph record (a pending load is finished
// first) or without a texture.
ID3D11ShaderResourceView *GetGraphTextureView_D3D11(int graph);
// The view of no-texture graph 1 (opaque white), made first when it does not exist.
ID3D11ShaderResourceView *GetNoTextureGraphView_D3D11();
ID3D11ShaderResourceView *GetModelTextureView_D3D11(const MODEL_TEXTURE *texture);

// ---- CPU vertex arrays -----------------------------------------------------------------------------

enum { MODEL_CPU_VERTEX_HEAD = 32 };  // position, normal, diffuse, specular

// The list's CPU vertex array (built once, kept in its API-private word): colours and UV sets from the
// mesh vertices (each set (u, v, 1, 1)), and for rigid lists position and normal from the position
// records. Fails (false) when it cannot be allocated or the mesh's UV-set count lies outside 0..6.
bool BuildModelCpuVertices_D3D9(MODEL_TRIANGLE_LIST *list);
// The list's outline vertex array (built once, kept in its outline word): (vertex count + 1) records
// of 16 bytes, position and a colour word, usable from the pointer rounded up to 16; rigid lists get
// their positions pushed out along the normals by the material base's outline width. Needs the CPU
// vertex array; fails (false) without it or when it cannot be allocated.
bool BuildModelOutlineVertices_D3D9(MODEL_TRIANGLE_LIST *list);
// The records of the outline array.
inline uint8_t *ModelOutlineRecords(const MODEL_TRIANGLE_LIST *list) {
    return reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(list->outlineVertices) + 15) & ~uintptr_t(15));
}
// The coordinate sets a built CPU vertex holds.
inline int ModelCpuVertexSets(const MODEL_TRIANGLE_LIST *list) {
    return list->cpuVertexStride / 16 - MODEL_CPU_VERTEX_HEAD / 16;
}

// ---- CPU skinning ----------------------------------------------------------------------------------

// Where a skinning reads its bones: a table of matrix slots, read as MAT3X4D when doublePrecision is
// set, else as MAT3X4F.
struct MODEL_SKIN_SOURCE {
    const MODEL_MATRIX_SLOT *const *matrices;
    int32_t count;
    int32_t doublePrecision;
};

// Skins every vertex of a list into `out` (position then normal, 24 bytes at the start of each
// record of outStride bytes). `records` are the list's position records of its type (already rounded
// up to 16 bytes). Types 1 and 2: bone slot k of a record names matrix k of `bones` (the list's
// gathered skin matrices); type 3: each (index, weight) pair names matrix `index` of `bones` (the
// frame's pointer table), read until the index is -1, the list's maximum weight count or the end of
// the record. A first weight of exactly 1.0 takes that bone alone; further zero weights add nothing;
// a bone outside the table adds nothing. `positions`, when given, replaces each record's position
// (three floats a vertex). The normal is not renormalised. 0; -1 for a rigid or unknown type.
int SkinModelListVertices(const MODEL_TRIANGLE_LIST *list, const uint8_t *records, const MODEL_SKIN_SOURCE *bones,
                          const float *positions, uint8_t *out, int outStride);
// The list's skin matrices gathered from the frame's pointer table (entry j = pointer at the list's
// skin-matrix index j); the count, or -1 when an index lies outside the frame base's table.
int GatherModelListBones(const MODEL_FRAME *frame, const MODEL_TRIANGLE_LIST *list,
                         const MODEL_MATRIX_SLOT *out[54]);
// out = B applied after A (A the world matrix and B the view give the world-view matrix); out may be A
// or B.
MAT3X4D *MultiplyMat3x4D(MAT3X4D *out, const MAT3X4D *a, const MAT3X4D *b);

// The outline width of a frame's meshes kept at least `minimumWidth` screen pixels wide (1.125 below
// 1e-7): the width along the camera's right axis at the frame's position, measured on screen, is
// scaled up to the minimum; a distance below 1e-8 multiplies the width by 1e7.
float ComputeModelOutlineWidth(const MODEL_FRAME *frame, float width, float minimumWidth);

// ---- Software toon lighting ------------------------------------------------------------------------

// Colour with the same hue and saturation at the largest brightness: the largest channel becomes 1,
// the others c / max; (1, 1, 1) for black and for greys.
void ColourToMaxBrightness(float r, float g, float b, float *outR, float *outG, float *outB);

enum { TOON_LIGHT_MAX = 6 };

// One active light as the model vertex shader sees it: the light products are already multiplied by
// the material's colours.
struct TOON_LIGHT_INPUT {
    int32_t type;                  // 1 point, 2 spot, 3 directional
    float position[3], direction[3];
    float theta, phi;              // inner and outer cone angles (radians)
    float diffuse[4];              // light diffuse x material diffuse
    float specular[4];             // light specular x material specular
    float ambient[4];              // light ambient x material ambient
    float attenuation[3];          // a0, a1, a2
};

struct TOON_LIGHTING_INPUT {
    float ambient[3];              // global ambient x material ambient + material emissive
    float materialDiffuse[4], materialSpecular[4];
    float power;
    int32_t lightCount;
    TOON_LIGHT_INPUT lights[TOON_LIGHT_MAX];
    MAT4F view;
};

// Lights every vertex of a list's built CPU vertex array for toon material type 1 or 2 (the material
// base of the list's mesh) and writes the two vertex colours and the gradation and sphere coordinate
// sets 1 and 2; a set the vertex does not hold is not written. With `world` the stored position and
// normal are moved into the world first (the normal normalised); without, they already are world
// values (CPU skinning). `scaled` renormalises the normal. Nothing for other material types or a list
// without its CPU array.
void ComputeToonVertexLighting(MODEL_TRIANGLE_LIST *list, int scaled, const MAT4F *world,
                               const TOON_LIGHTING_INPUT *in);
// The same with the lighting inputs read from the Direct3D 9 back end's constant and light caches.
void ComputeToonVertexLighting_D3D9(MODEL_TRIANGLE_LIST *list, int scaled, const MAT4F *world);
// The inputs as the Direct3D 9 back end holds them now.
void ReadToonLightingInput_D3D9(TOON_LIGHTING_INPUT *out);

// ---- Direct3D 9 material ----------------------------------------------------------------------------

struct TEXTURE_STAGE_BLEND_D3D9;

// The blend of a model blend mode in a stage description on Direct3D 9 (enable, source, destination,
// operation); mode 0 keeps the back end's current factors. Modes without a model form of their own
// (5 to 9, 12, 13 and any value outside 0..14) draw as the alpha blend of mode 1.
void SetModelBlend_D3D9(TEXTURE_STAGE_BLEND_D3D9 *stages, int mode, int premultiplied);
// The mesh's material, cull mode, add colour, the description's alpha test, texture factor and blend,
// the specular and vertex-colour switches, the lighting switch and the material's digits of the four
// model shader indices; false (nothing set) when the effective diffuse alpha is at most 1e-7.
bool SetUpModelMaterial_D3D9(int *vs, int *ps, int *vsAlt, int *psAlt, TEXTURE_STAGE_BLEND_D3D9 *stages,
                             MODEL_MESH *mesh, int *specular);
// The shader digits alone (the last step of the material set-up).
void AddModelMaterialShaderDigits_D3D9(const MODEL_MESH *mesh, int specular, int *vs, int *ps, int *vsAlt, int *psAlt);
// The textures and stages of a mesh, applied. Shader mode (1): the texture-coordinate rows in vertex
// registers 88 and 89 of constant set 2, the diffuse, normal-map and specular-map textures on stages 0
// to 2, the toon gradations and sphere map on 3 to 5 (with the outline colour and reciprocal width in
// pixel registers 6 and 7), the second diffuse layer on 7 and the shadow maps on 8 to 10, the user
// shaders' textures over them. Fixed-function mode (0): the texture transforms of stages 0 to 3 and
// a stage chain of the diffuse texture, the second layer or the sphere map and the toon gradations,
// the texture factor and the closing stage. Missing textures draw as the white no-texture graph or
// the default toon graphs.
void SetUpModelMaterialStages_D3D9(MODEL_BASE_HANDLE_DATA *base, TEXTURE_STAGE_BLEND_D3D9 *stages, MODEL_MESH *mesh,
                                   int shaderMode, int specular);
// The toon outline pass's material (the outline colour, unlit, no specular), its width in vertex
// register 42 of constant set 2, clockwise culling, the add colour, and the description's alpha test,
// texture factor and blend (the mesh's mode without the premultiplied form); one stage.
void SetUpModelOutlineMaterial_D3D9(TEXTURE_STAGE_BLEND_D3D9 *stages, MODEL_MESH *mesh, float width);
// The outline pass's stages, applied: the white no-texture graph on stage 0 (made on first use), in
// shader mode three stages; in fixed-function mode the graph times the diffuse colour, the texture
// factor's stage when there is a factor, and the closing stage.
void SetUpModelOutlineStages_D3D9(MODEL_BASE_HANDLE_DATA *base, TEXTURE_STAGE_BLEND_D3D9 *stages, MODEL_MESH *mesh,
                                  int shaderMode);

// ---- Shader matrices (both back ends) ---------------------------------------------------------------

enum { MODEL_SHADER_MATRICES = 54 };  // the matrices the model shaders hold (three rows each)

// Double precision with a shadow map in a slot: the shader matrices go out without the view, as the
// shadow lookups need the world position.
int IsModelShadowSensitive();
// Whether the shader matrices carry the view (double precision without shadow sensitivity): the
// device view must then be the identity while they draw.
int ModelMatricesCarryView(int shadowSensitive);
// A matrix slot as the model shaders take it, three rows of four floats: single precision the
// MAT3X4F as stored; double precision with shadow sensitivity the MAT3X4D in floats; without, the
// world-view product in double precision.
void GetModelShaderMatrix(const MODEL_MATRIX_SLOT *matrix, int shadowSensitive, float out[12]);
// The bones of a skinned list (bone j the frame's pointer at the list's index j) into out, 12 floats
// a bone; a bone whose index lies outside the frame's table is left as it was. The bone count.
int GetModelBoneShaderMatrices(const MODEL_FRAME *frame, const MODEL_TRIANGLE_LIST *list, int shadowSensitive,
                               float *out);
// The instances of an instanced list in batches of at most its instances per draw, the copies its
// buffers hold and the shaders' 54 matrices: for each batch the instance matrices go into out (a
// rigid list one an instance from the instance table at its frame's entry, a skinned list its bones
// of each instance's block; an entry outside the table leaves its matrix), then draw(instances,
// matrices) runs.
void ForEachModelInstanceBatch(const MODEL_FRAME *frame, const MODEL_TRIANGLE_LIST *list, int copies, float *out,
                               const std::function<void(int instances, int matrices)> &draw);

// ---- Direct3D 11 material ---------------------------------------------------------------------------

// The blend parameters (mode code, seven custom parameters, keep-destination-alpha) of a model blend
// mode on Direct3D 11. Modes without a model form of their own (5 to 9, 12, 13 and any value outside
// 0..14) draw as the alpha blend of mode 1.
void GetModelBlendParams_D3D11(int mode, int premultiplied, int alternatePass, int keepDestAlpha, int32_t params[9]);
// The mesh's material, cull mode, factor colour, add colour, blend and specular switches; false
// (nothing set) when its effective opacity is at most 1e-7.
bool SetUpModelMaterial_D3D11(MODEL_MESH *mesh);
// The factor colour (the blend parameter times the opacity), the add colour and the blend of a mesh,
// as both passes set them.
void SetModelFactorAndBlend_D3D11(const MODEL_MESH *mesh);
// The outline pass's material: the outline colour (opaque) as the diffuse colour and nothing else,
// the outline width in register 14 of the view/projection block, front faces culled, the mesh's
// factor colour, add colour and blend, no specular.
void SetUpModelOutlineMaterial_D3D11(MODEL_MESH *mesh, float width);
// The mesh's texture transform and its pixel-shader resources with their samplers: diffuse layer 0
// (slot 0), the normal map (1), specular-map layer 0 (2), for toon materials the gradations (3, 4),
// the sphere map (5) and the brightness volume (6), diffuse layer 1 (7), the shadow maps (8 to 10).
// Missing diffuse and specular textures draw as the white no-texture graph. In the model user-shader
// mode the front end's user texture slots 0 to 15 that hold a live graph or shadow map override these,
// with the front end's addressing and texture filter, and the bound range reaches the highest one.
void SetUpModelTextures_D3D11(MODEL_MESH *mesh);
// Chooses, makes on first use and binds the vertex and pixel shader and the input layout of one
// triangle list (skin argument: the vertex type 0..3, or 1 for a rigid list of an instanced base).
// In the model user-shader mode the front end's user vertex, geometry and pixel shaders that are set
// are bound instead, the stages without one keeping the built-in choice (the geometry stage none);
// when none is set or one does not bind, the built-in choice runs alone. 1, or 0 (the list is
// skipped) when the pack or a shader cannot be had.
int MV1_D3D11_ShaderSetup(MODEL_MESH *mesh, int skin, int outline);

// The world matrix of a rigid list into registers 11 to 13 of the view/projection block, and the bone
// matrices of a skinned list into the bone block (bone j at registers 3j to 3j + 2), as
// GetModelShaderMatrix gives them; when they carry the view the device view becomes the identity
// (the mesh draw puts it back after the draw).
void SetModelWorldMatrix_D3D11(const MODEL_MATRIX_SLOT *matrix, int shadowSensitive);
void SetModelBoneMatrices_D3D11(const MODEL_FRAME *frame, const MODEL_TRIANGLE_LIST *list, int shadowSensitive);

// Free-bone lists on Direct3D 11: the list's CPU vertex array (kept in its outline word, its static
// fields written once in the rigid layout of its buffer) skinned into world positions and uploaded into
// the list's range of its device vertex buffer, once per mesh draw (the API-private word is set until
// the mesh draw clears it). 0; -1 without a device buffer of the rigid layout, or when the array
// cannot be allocated.
int SkinFreeBoneListToBuffer_D3D11(const MODEL_FRAME_BASE *frameBase, MODEL_TRIANGLE_LIST *list,
                                   const MODEL_FRAME *frame, const MODEL_TRIANGLE_LIST_STATE *state);

// ---- Direct3D 11 model shader choice ---------------------------------------------------------------

// The tables of the model shader pack, in the pack's order; each holds slots indexed by the draw
// state's digits.
enum MODEL_SHADER_TABLE_D3D11 {
    MODEL_SHADER_ALTERNATE_PIXEL,      // 2
    MODEL_SHADER_PIXEL_LIT_VERTEX,     // 48
    MODEL_SHADER_TOON1_PIXEL_LIT,      // 192
    MODEL_SHADER_TOON2_PIXEL_LIT,      // 72
    MODEL_SHADER_NORMAL_PIXEL_LIT,     // 240
    MODEL_SHADER_SPECIAL_PIXEL,        // 18
    MODEL_SHADER_SHADOW_OUTLINE_VERTEX,// 6
    MODEL_SHADER_OUTLINE_VERTEX,       // 24
    MODEL_SHADER_SHADOW_VERTEX,        // 6
    MODEL_SHADER_UNLIT_VERTEX,         // 24
    MODEL_SHADER_LIT_VERTEX,           // 960
    MODEL_SHADER_SHADOW_TOON_PIXEL,    // 24
    MODEL_SHADER_SHADOW_PIXEL,         // 2
    MODEL_SHADER_TOON1_UNLIT_PIXEL,    // 4
    MODEL_SHADER_TOON2_UNLIT_PIXEL,    // 4
    MODEL_SHADER_NORMAL_UNLIT_PIXEL,   // 10
    MODEL_SHADER_TOON1_LIT_PIXEL,      // 320
    MODEL_SHADER_TOON2_LIT_PIXEL,      // 120
    MODEL_SHADER_NORMAL_LIT_PIXEL,     // 400
    MODEL_SHADER_TABLE_COUNT,
    MODEL_SHADER_SLOT_COUNT = 2476,
};
// The slots of a table, and the pack index of its first slot.
int GetModelShaderTableSize_D3D11(int table);
int GetModelShaderTableStart_D3D11(int table);
// The stage of a slot of the model pack: 0 vertex shader, 1 pixel shader (SHADER_KIND_* of
// MdShaderPack.h), -1 outside the pack.
int GetModelShaderSlotKind_D3D11(int slot);

// What the choice reads of the draw.
struct MODEL_SHADER_STATE_D3D11 {
    int32_t skin;                  // the skin argument: 0 rigid, 1 four-bone, 2 eight-bone, 3 free-bone
    int32_t outline;
    int32_t drawingShadowMap;      // a shadow map is the draw target
    int32_t alternatePass;         // the model pass mode is 1
    int32_t materialType;          // 0 normal, 1 and 2 toon, 3..8 special
    int32_t normalMap;
    int32_t fogMode;               // 0 when fog is off
    int32_t alphaTestEnable, alphaTestFunc;
    int32_t shadowMapInUse;        // at least one shadow map slot is used
    int32_t diffuseLayerCount, secondLayerBlendType;
    int32_t toonDiffuseBlendType, toonSpecularBlendType;
    int32_t sphereMap, sphereMapBlendType;
    int32_t lighting;
    int32_t lightTypes[6];         // of the device light slots 0..5: 1 point, 2 spot, 3 directional, 0 off
};

// One vertex and one pixel shader: pack indices.
struct MODEL_SHADER_PAIR_D3D11 {
    int32_t vertex, pixel;
};

struct MODEL_SHADER_CHOICE_D3D11 {
    MODEL_SHADER_PAIR_D3D11 main;
    int32_t hasPixelLit;           // a per-pixel-lit pair exists for this state
    MODEL_SHADER_PAIR_D3D11 pixelLit;
    int32_t pixelLitOnly;          // the alternate pass: the pixel-lit pair is used without its check
    int32_t inputLayout;           // s + 3n
};

// The light-combination indices of the first three light slots: K over the device types (20
// values), L over point-or-spot / directional (10 values); 0 for slots out of the front end's order.
int GetModelLightCombination_D3D11(const int32_t lightTypes[3]);
int GetModelPixelLightCombination_D3D11(const int32_t lightTypes[3]);
// The shaders a draw state selects (every index within the pack).
void ChooseModelShaders_D3D11(const MODEL_SHADER_STATE_D3D11 *state, MODEL_SHADER_CHOICE_D3D11 *out);
