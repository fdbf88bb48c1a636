// The back-end work of drawing a model that the model system calls but does not own: the draw's
// begin and end, the drawing of one mesh, the release of a base's renderer data, and whether the
// draw goes into a shadow map. The model renderer installs them (InstallModelRenderSteps,
// MdModelRender.h); an entry left null does nothing and returns 0.
#pragma once

struct MODEL_HANDLE_DATA;
struct MODEL_BASE_HANDLE_DATA;
struct MODEL_MESH;

struct MODEL_RENDER_STEPS {
    int (*beginModelDraw)(MODEL_HANDLE_DATA *model);
    // listIndex -1: every triangle list of the mesh.
    int (*drawModelMesh)(MODEL_MESH *mesh, int listIndex);
    int (*endModelDraw)(MODEL_HANDLE_DATA *model);
    int (*terminateModelBaseData)(MODEL_BASE_HANDLE_DATA *base);
    // 1 while a shadow map is being drawn (frames are then not culled).
    int (*isDrawingShadowMap)();
};

// Replaces the table; null empties it.
void SetModelRenderSteps(const MODEL_RENDER_STEPS *steps);

int BeginModelDraw_Platform(MODEL_HANDLE_DATA *model);
int DrawModelMesh_Platform(MODEL_MESH *mesh, int listIndex);
int EndModelDraw_Platform(MODEL_HANDLE_DATA *model);
int TerminateModelBaseData_Platform(MODEL_BASE_HANDLE_DATA *base);
int IsDrawingShadowMap();
