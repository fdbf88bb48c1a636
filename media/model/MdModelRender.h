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
// Installs the begin, end and base-release hooks of the model draw (MdModelSteps.h).
void InstallModelRenderSteps();

// ---- Texture views (Direct3D 11) -------------------------------------------------------------------

struct ID3D11ShaderResourceView;

// The graph a model texture draws with: its user graph, else its replacement graph, else the base's
// alpha-combined graph, else the base's graph.
int GetModelTextureGraph(const MODEL_TEXTURE *texture);
// The view of a graph's first texture piece; null without a graph record (a pending load is finished
// first) or without a texture.
ID3D11ShaderResourceView *GetGraphTextureView_D3D11(int graph);
// The view of no-texture graph 1 (opaque white), made first when it does not exist.
ID3D11ShaderResourceView *GetNoTextureGraphView_D3D11();
ID3D11ShaderResourceView *GetModelTextureView_D3D11(const MODEL_TEXTURE *texture);
