// The model draw's begin and end on the two hardware back ends, the release of a list's CPU arrays,
// the Direct3D 11 texture views of graphs and model textures, and the installation of these steps.
#include "MdModelRender.h"

#include "MdModelInternal.h"
#include "MdModelSteps.h"

#include "MdGfx.h"
#include "MdGfxCamera.h"
#include "MdGfxD3D11State.h"
#include "MdGfxD3D9Blend.h"
#include "MdGfxD3D9ConstSets.h"
#include "MdGfxD3D9State.h"
#include "MdGfxDispatch.h"
#include "MdGfxHost.h"
#include "MdGfxState.h"
#include "MdGfxTargetShared.h"
#include "MdGraph.h"
#include "MdMask.h"
#include "MdMemory.h"

#include <cstring>

namespace {

// The two back ends use the same numbers for wireframe (2) and solid (3) but have their own names,
// so each begin function passes only its own API's values. kDrawModeInvalid is stored as the
// cached draw mode to make that cache stale.
enum : int {
    kShadeGouraud = 2,
    kFillWireframe9 = 2,
    kFillSolid9 = 3,
    kFillWireframe11 = 2,
    kFillSolid11 = 3,
    kDrawModeInvalid = 3,
    kModelPixelSwitchRegister = 22,
    kModelConstantSetMask = 5,  // sets 0 and 2
};

// The front end leaves its 3-D mode: its next 3-D draw sends its matrices again. Entered first when
// it was not in it, so the view and projection reach the device.
void LeaveFrontEnd3D() {
    // If the mode is already set up, this call is skipped, but both flags below are cleared on
    // either path.
    if (!g_GraphicsState.camera.mode3DSetUp && g_GraphicsState.hardwareActive && IsHardwareRenderingUsed()) BeginDraw3D(0);
    g_GraphicsState.camera.mode3DSetUp = 0;
    g_GraphicsState.camera.deviceHasWorld = 0;
}

// Takes the owner's pointer by reference and clears it, so a second release does nothing and a
// later null test sees that the array has to be built again.
void Free(void *&block) {
    if (!block) return;
    LIB_FREE(block);
    block = nullptr;
}

// The API is read at each call rather than at installation; any other API returns 0 with nothing
// done.
int BeginModelDraw(MODEL_HANDLE_DATA *model) {
    if (g_GraphicsApi == GRAPHICS_API_D3D9) return BeginModelDraw_D3D9(model);
    if (g_GraphicsApi == GRAPHICS_API_D3D11) return BeginModelDraw_D3D11(model);
    return 0;
}

// Only Direct3D 11 has something to put back after a model: the front end's world matrix.
int EndModelDraw(MODEL_HANDLE_DATA *) { return g_GraphicsApi == GRAPHICS_API_D3D11 ? EndModelDraw_D3D11() : 0; }

// A base's own renderer data needs no release on either API: its lists' arrays go with the lists.
int TerminateModelBaseData(MODEL_BASE_HANDLE_DATA *) { return 0; }

} // namespace

// ---- Begin and end ---------------------------------------------------------------------------------

int BeginModelDraw_D3D9(MODEL_HANDLE_DATA *model) {
    // Mask 5 is bits 0 and 2. The pixel constant written at the end of this function and the
    // matrices of the mesh draw both go into set 0.
    SelectShaderConstantSets_D3D9(&g_D3D9ConstSets, kModelConstantSetMask);
    // The masked area covers the whole draw area and stays open until the front end closes it.
    if (IsMaskDrawingOn() && !g_MaskScreen.pendingArea) {
        BeginMaskedDraw(g_GraphicsState.draw.drawArea);
        // Marks the area as open, so a second model begun before it is closed does not open it
        // again.
        g_MaskScreen.pendingArea = 1;
    }
    // Has to come before the state changes below: draws still queued belong to the depth, fog and
    // fill state they were issued under.
    FlushPendingDraws();
    RefreshLightsOnDevice();
    // The device may hold any world matrix by now. StoreIdentityWorld skips its store while this
    // flag is 1, so a stale 1 would draw vertices already skinned into the world through some
    // other matrix.
    g_ModelSystem.identityWorld = 0;
    BeginSceneIfNeeded_D3D9();
    SetZEnable_D3D9(model->depthTestMode);
    SetZWriteEnable_D3D9(model->depthWrite);
    SetZFunc_D3D9(model->depthFunc);
    SetDepthBias_D3D9(model->depthBias);
    SetShadeMode_D3D9(kShadeGouraud);
    SyncFogEnableToDevice();
    for (int sampler = 0; sampler < 3; ++sampler) SetMaxAnisotropy_D3D9(model->maxAnisotropy, sampler);
    SetFillMode_D3D9(model->wireframe ? kFillWireframe9 : kFillSolid9);
    LeaveFrontEnd3D();
    // The next draw sends its draw mode, alpha test and blend again.
    g_D3D9DeviceState.drawMode = kDrawModeInvalid;
    g_D3D9DrawSettings.alphaTestFunc = -1;
    g_D3D9DrawSettings.alphaTestRef = 0;
    g_D3D9DrawSettings.blendSettingsChanged = 1;
    g_D3D9DeviceState.changed = 1;
    // x carries the switch and y, z, w the red, green and blue of the add colour: switch on with
    // an add colour of (0.1, 0, 0) gives (1, 0.1, 0, 0).
    const float pixel[4] = {model->pixelConstantSwitch ? 1.0f : 0.0f, g_GraphicsState.draw.addColorF[0], g_GraphicsState.draw.addColorF[1],
                            g_GraphicsState.draw.addColorF[2]};
    SetShaderConstants_D3D9(&g_D3D9ConstSets, D3D9_CONST_PS_FLOAT, 0, kModelPixelSwitchRegister, pixel, 1, 1);
    return 0;
}

// Keeps the order of the Direct3D 9 begin: pending draws first, then the model's depth, fog and
// fill state, then the cached draw settings made stale so that the next draw sends its own.
int BeginModelDraw_D3D11(MODEL_HANDLE_DATA *model) {
    FlushPendingDraws();
    RefreshLightsOnDevice();
    g_ModelSystem.identityWorld = 0;
    SetDepthEnable_D3D11(model->depthTestMode);
    SetDepthWriteEnable_D3D11(model->depthWrite != 0 ? 1 : 0);
    SetDepthFunc_D3D11(uint32_t(model->depthFunc));
    SetDepthBias_D3D11(model->depthBias);
    SyncFogEnableToDevice();
    for (int sampler = 0; sampler < 3; ++sampler) SetMaxAnisotropy_D3D11(model->maxAnisotropy, sampler);
    SetFillMode_D3D11(model->wireframe ? kFillWireframe11 : kFillSolid11);
    LeaveFrontEnd3D();
    g_D3D11State.drawMode = kDrawModeInvalid;
    g_D3D11DrawCache.alphaTestMode = -1;
    g_D3D11DrawCache.alphaTestRef = 0;
    g_D3D11DrawCache.blendSettingsChanged = 1;
    g_D3D11State.changed = 1;
    // The base pixel block's switch behind the factor colour.
    SetMulAlphaColor_D3D11(model->pixelConstantSwitch ? 1 : 0);
    return 0;
}

int EndModelDraw_D3D11() {
    // SetModelWorldMatrix_D3D11 writes model matrices straight into the transform block and leaves
    // camera.worldF alone, so the front end's matrix can be sent again from there.
    SetWorldMatrix_D3D11(&g_GraphicsState.camera.worldF);
    return 0;
}

// ---- CPU arrays ------------------------------------------------------------------------------------

int ReleaseTriangleListCpuVertices_D3D9(MODEL_TRIANGLE_LIST *list) {
    // On this API apiPrivate owns the CPU vertex array that the fixed-function draw fills.
    Free(list->apiPrivate);
    Free(list->outlineVertices);
    return 0;
}

int ReleaseTriangleListCpuVertices_D3D11(MODEL_TRIANGLE_LIST *list) {
    // apiPrivate must not be freed here: on Direct3D 11 it holds the marker value 1 set by
    // SkinFreeBoneListToBuffer_D3D11, not a heap block. That function keeps its CPU vertices in
    // outlineVertices, which this call releases.
    Free(list->outlineVertices);
    return 0;
}

int ReleaseTriangleListCpuVertices_Platform(MODEL_TRIANGLE_LIST *list) {
    if (g_GraphicsApi == GRAPHICS_API_D3D9) return ReleaseTriangleListCpuVertices_D3D9(list);
    if (g_GraphicsApi == GRAPHICS_API_D3D11) return ReleaseTriangleListCpuVertices_D3D11(list);
    return 0;
}

// ---- Texture views ---------------------------------------------------------------------------------

int GetModelTextureGraph(const MODEL_TEXTURE *texture) {
    // The first match wins: a user graph hides a replacement, and a replacement hides both graphs
    // of the base.
    if (texture->userGraphOn) return texture->userGraph;
    if (texture->replacementOn) return texture->replacementGraph;
    return texture->base->alphaCombined ? texture->base->alphaCombinedGraph : texture->base->graph;
}

bool MakeNoTextureGraphsIfMissing() {
    // Graph 1 stands for the whole set. A number of 0 or more is not enough, since its graph may
    // have been deleted, so the record is looked up too. The result is true only when the graphs
    // had to be created.
    if (GetNoTextureGraph(1) >= 0 && GetGraphRecord(GetNoTextureGraph(1), 0)) return false;
    CreateNoTextureGraphs();
    return true;
}

const MODEL_TEXTURE *GetModelMeshTexture(const MODEL_MESH *mesh, int index) {
    const MODEL_HANDLE_DATA *model = mesh->frame->model;
    // Null covers a negative index, a model without textures or base, and an index past the end:
    // with 3 textures, 0 to 2 are accepted.
    if (index < 0 || !model->textures || !model->base || index >= model->base->textureCount) return nullptr;
    return &model->textures[index];
}

int GetModelSphereGraph(const MODEL_MATERIAL *material, const MODEL_TEXTURE *t) {
    if (t->userGraphOn) return t->userGraph;
    if (t->replacementOn && !t->replacementNotForSphere) return t->replacementGraph;
    if (t->base->alphaCombined) return t->base->alphaCombinedGraph;
    if (t->base->imageMissing) {
        MakeNoTextureGraphsIfMissing();
        return GetNoTextureGraph(material->sphereMapBlendType == 2 ? 1 : 2);
    }
    return t->base->graph;
}

ID3D11ShaderResourceView *GetGraphTextureView_D3D11(int graph) {
    GRAPH_RECORD *g = GetGraphRecord(graph, 0);
    // Only the first draw entry is used, so a graph cut into several tiles yields the view of its
    // first tile. A break anywhere in the chain gives null.
    if (!g || g->drawEntryCount < 1) return nullptr;
    const TEXTURE_TILE *tile = GraphDrawEntries(g)[0].tile;
    if (!tile || !tile->textureObjects) return nullptr;
    return static_cast<ID3D11ShaderResourceView *>(tile->textureObjects->view);
}

ID3D11ShaderResourceView *GetNoTextureGraphView_D3D11() {
    // Has to run before the number is read, because creating the graphs may change it.
    MakeNoTextureGraphsIfMissing();
    return GetGraphTextureView_D3D11(GetNoTextureGraph(1));
}

ID3D11ShaderResourceView *GetModelTextureView_D3D11(const MODEL_TEXTURE *texture) {
    return GetGraphTextureView_D3D11(GetModelTextureGraph(texture));
}

// ---- Installation ----------------------------------------------------------------------------------

int IsShadowMapDrawTarget() { return TargetShadowMapOf(g_GraphicsState.draw.renderTargets[0]) ? 1 : 0; }

void InstallModelRenderSteps() {
    // Zeroed first, so a step not assigned below stays null. The begin and end steps choose the
    // back end themselves, so one installation serves both APIs.
    MODEL_RENDER_STEPS steps = {};
    steps.beginModelDraw = BeginModelDraw;
    steps.drawModelMesh = DrawModelMesh;
    steps.endModelDraw = EndModelDraw;
    steps.terminateModelBaseData = TerminateModelBaseData;
    steps.isDrawingShadowMap = IsShadowMapDrawTarget;
    SetModelRenderSteps(&steps);
}
