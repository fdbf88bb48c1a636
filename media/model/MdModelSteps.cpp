// The installed back-end steps of the model draw.
#include "MdModelSteps.h"

namespace {
// Starts out empty, so the entry points below return 0 until a table is installed.
MODEL_RENDER_STEPS s_steps = {};
}

// The table is copied, so the caller's may be a temporary. The whole table is replaced: entries
// left null in the new one do not fall back to the old.
void SetModelRenderSteps(const MODEL_RENDER_STEPS *steps) { s_steps = steps ? *steps : MODEL_RENDER_STEPS{}; }

int BeginModelDraw_Platform(MODEL_HANDLE_DATA *model) {
    return s_steps.beginModelDraw ? s_steps.beginModelDraw(model) : 0;
}
int DrawModelMesh_Platform(MODEL_MESH *mesh, int listIndex) {
    return s_steps.drawModelMesh ? s_steps.drawModelMesh(mesh, listIndex) : 0;
}
int EndModelDraw_Platform(MODEL_HANDLE_DATA *model) { return s_steps.endModelDraw ? s_steps.endModelDraw(model) : 0; }
int TerminateModelBaseData_Platform(MODEL_BASE_HANDLE_DATA *base) {
    return s_steps.terminateModelBaseData ? s_steps.terminateModelBaseData(base) : 0;
}
int IsDrawingShadowMap() { return s_steps.isDrawingShadowMap ? s_steps.isDrawingShadowMap() : 0; }
