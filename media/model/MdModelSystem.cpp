// The model system's frame: its start and end, the two handle types and their delete callbacks, the
// one-slot draw queue, the built-in graphs and the service entries.
#include "MdModel.h"
#include "MdModelInternal.h"
#include "MdModelRender.h"
#include "MdModelSteps.h"
#include "MdModelVertexBuffer.h"

#include "MdBaseImage.h"
#include "MdGfxD3D11Steps.h"
#include "MdGfxD3D9Steps.h"
#include "MdGfxHost.h"
#include "MdGfxState.h"
#include "MdGraph.h"
#include "MdGraphLoad.h"
#include "MdMediaServices.h"
#include "MdMemory.h"

// Zero-initialised, so the system counts as not started. The graph handles become -1 only in
// StartModelSystem.
MODEL_SYSTEM_STATE g_ModelSystem = {};

namespace {

// The built-in images, run-length-encoded true-colour TGA files with the 26-byte version-2 footer:
// the 4-step toon ramp (256 x 8, 24 bits: 64 pixels each of 0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF
// per row), opaque white (8 x 8, 32 bits) and black (8 x 8, 24 bits). One run packet per run.
#define ZV_TGA_FOOTER 0, 0, 0, 0, 0, 0, 0, 0, 'T', 'R', 'U', 'E', 'V', 'I', 'S', 'I', 'O', 'N', '-', 'X', 'F', 'I', 'L', \
                      'E', '.', 0
#define ZV_TGA_RAMP_ROW 0xBF, 0x00, 0x00, 0x00, 0xBF, 0x55, 0x55, 0x55, 0xBF, 0xAA, 0xAA, 0xAA, 0xBF, 0xFF, 0xFF, 0xFF
#define ZV_TGA_WHITE_ROW 0x87, 0xFF, 0xFF, 0xFF, 0xFF
#define ZV_TGA_BLACK_ROW 0x87, 0x00, 0x00, 0x00

const uint8_t kToonRampTga[] = {
    0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 8, 0, 24, 0,
    ZV_TGA_RAMP_ROW, ZV_TGA_RAMP_ROW, ZV_TGA_RAMP_ROW, ZV_TGA_RAMP_ROW,
    ZV_TGA_RAMP_ROW, ZV_TGA_RAMP_ROW, ZV_TGA_RAMP_ROW, ZV_TGA_RAMP_ROW,
    ZV_TGA_FOOTER};
const uint8_t kWhiteTga[] = {
    0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 8, 0, 32, 8,
    ZV_TGA_WHITE_ROW, ZV_TGA_WHITE_ROW, ZV_TGA_WHITE_ROW, ZV_TGA_WHITE_ROW,
    ZV_TGA_WHITE_ROW, ZV_TGA_WHITE_ROW, ZV_TGA_WHITE_ROW, ZV_TGA_WHITE_ROW,
    ZV_TGA_FOOTER};
const uint8_t kBlackTga[] = {
    0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 8, 0, 24, 0,
    ZV_TGA_BLACK_ROW, ZV_TGA_BLACK_ROW, ZV_TGA_BLACK_ROW, ZV_TGA_BLACK_ROW,
    ZV_TGA_BLACK_ROW, ZV_TGA_BLACK_ROW, ZV_TGA_BLACK_ROW, ZV_TGA_BLACK_ROW,
    ZV_TGA_FOOTER};
// Each size is an 18-byte header, eight rows and the 26-byte footer: 18 + 8 * 16 + 26 = 172 for
// the ramp, 18 + 8 * 5 + 26 = 84 for white and 18 + 8 * 4 + 26 = 76 for black.
static_assert(sizeof kToonRampTga == 172 && sizeof kWhiteTga == 84 && sizeof kBlackTga == 76,
              "the built-in images keep their sizes");

#undef ZV_TGA_FOOTER
#undef ZV_TGA_RAMP_ROW
#undef ZV_TGA_WHITE_ROW
#undef ZV_TGA_BLACK_ROW

// The load parameters of the built-in graphs: 32-bit texture graphs with alpha.
GRAPH_LOAD_PARAM BuiltInLoadParams(int colorKeyOff) {
    // The defaults are filled in first and the differences set afterwards; the other way round
    // they would be overwritten.
    GRAPH_LOAD_PARAM p;
    InitGraphLoadParams(&p);
    p.colorKeyOff = colorKeyOff;
    InitGraphCreateParam(&p.create, 32, 1, 0);
    return p;
}

// A new built-in graph resets its global to -1 when it is deleted and is not kept over a reset.
int KeepBuiltInGraph(int handle, int32_t *global) {
    *global = handle;
    // The global has already taken the negative value, so a failed creation reads as absent and
    // the next request tries again.
    if (handle < 0) return -1;
    // The address is kept for later, so it must outlive the graph; the globals used here are
    // members of g_ModelSystem.
    SetHandleDeleteNotify(handle, global);
    SetGraphNotKeptOnReset(handle, 1);
    return handle;
}

int FromBuiltInImage(const GRAPH_LOAD_PARAM &p, const uint8_t *image, int size) {
    return CreateGraphFromMemWithParams(&p, 0, -1, image, size, nullptr, 0, 1, 0, 0);
}

// Nothing to set up when the handle is made; 0 reports success.
int CreateModelRecord(HANDLE_RECORD *) { return 0; }

// After a restart: every base again, at once; a restart without the model system has nothing to do.
int SetUpAllModelVertexBuffersNow() {
    // The 0 asks for a synchronous rebuild. The wrapper exists to fit the back ends' step, which
    // takes no argument, and its result is always 0.
    SetUpAllModelVertexBuffers(0);
    return 0;
}

int DeleteAllOfType(int type) {
    // Lets the delete functions be called when the model system never started and its types are
    // not registered.
    if (!g_HandleTypes[type].registered) return 0;
    return DeleteHandlesOfType(type, nullptr);
}

} // namespace

// ---- Start and end ---------------------------------------------------------------------------------

int StartModelSystem() {
    // Returns 0 whether or not it starts, so callers learn the outcome from IsModelSystemStarted.
    // Starting twice changes nothing.
    if (g_ModelSystem.started) return 0;
    // Models need the hardware renderer; without it the system simply stays off.
    if (!g_GraphicsState.hardwareActive || g_GraphicsState.softwareOnlyRequested) return 0;
    if (RegisterHandleType(HANDLE_TYPE_MODELBASE, sizeof(MODEL_BASE_HANDLE_DATA), MAX_MODELBASE_HANDLE_NUM,
                           CreateModelRecord, DeleteModelBaseData, nullptr, u"ModelBase") != 0)
        return 0;
    if (RegisterHandleType(HANDLE_TYPE_MODEL, sizeof(MODEL_HANDLE_DATA), MAX_MODEL_HANDLE_NUM, CreateModelRecord,
                           DeleteModelData, nullptr, u"Model") != 0) {
        // The base type was registered just before, so it is taken back to leave no half-started
        // system.
        DeleteAllHandlesOfType(HANDLE_TYPE_MODELBASE);
        return 0;
    }
    // 0 could pass for a handle, so -1 marks the graphs as not built; the getters create them when
    // first asked for.
    g_ModelSystem.noTextureGraph[0] = -1;
    g_ModelSystem.noTextureGraph[1] = -1;
    g_ModelSystem.defaultToonGraph = -1;
    g_ModelSystem.gradationGraph = -1;
    g_ModelSystem.queued = nullptr;
    g_ModelSystem.started = 1;
    return 0;
}

int SetModelUserShaderMode(int mode) {
    // A waiting model was queued under the old mode, so it is drawn before the mode changes.
    FlushModelDrawQueue();
    g_ModelSystem.userShaderMode = mode != 0 ? 1 : 0;
    return 0;
}

int TerminateModelSystem() {
    if (!g_ModelSystem.started) return 0;
    // Models go first, because each holds a reference to its base and DeleteModelBaseData keeps a
    // base while references remain. A model still waiting in the queue is dropped without being
    // drawn.
    DeleteAllModelHandles();
    DeleteAllModelBaseHandles();
    LIB_FREE(g_ModelSystem.drawPack);
    g_ModelSystem.drawPack = nullptr;
    g_ModelSystem.userShaderMode = 0;
    g_ModelSystem.drawPackCapacity = 0;
    TerminateModelCommonBuffer_Platform();
    // The records are already gone; this ends the two handle types themselves, with the same call
    // that StartModelSystem uses to take back a registration.
    DeleteAllHandlesOfType(HANDLE_TYPE_MODEL);
    DeleteAllHandlesOfType(HANDLE_TYPE_MODELBASE);
    g_ModelSystem.queued = nullptr;
    g_ModelSystem.started = 0;
    return 0;
}

int IsModelSystemStarted() { return g_ModelSystem.started; }

int DeleteAllModelHandles() { return DeleteAllOfType(HANDLE_TYPE_MODEL); }
int DeleteAllModelBaseHandles() { return DeleteAllOfType(HANDLE_TYPE_MODELBASE); }

// ---- The draw queue --------------------------------------------------------------------------------

MODEL_HANDLE_DATA *GetQueuedModel() { return g_ModelSystem.queued; }

int QueueModelDraw(MODEL_HANDLE_DATA *model) {
    if (!g_ModelSystem.started || !model) return -1;
    // A model queued while another waits draws the waiting one first, under its own state.
    if (g_ModelSystem.queued && g_ModelSystem.queued != model) FlushModelDrawQueue();
    g_ModelSystem.queued = model;
    model->queued = 1;
    return 0;
}

int FlushModelDrawQueue() {
    MODEL_HANDLE_DATA *model = g_ModelSystem.queued;
    if (!model) return 0;
    // The slot is emptied before drawing, so a flush that happens inside the draw finds nothing
    // and cannot start the same model again.
    g_ModelSystem.queued = nullptr;
    return DrawModelPack(model);
}

// ---- Built-in graphs -------------------------------------------------------------------------------

int CreateGradationGraph() {
    BASEIMAGE image;
    if (AllocBaseImageXRGB32(256, 8, &image) != 0) return -1;
    for (int y = 0; y < 8; ++y) {
        // Rows are stepped by the image's pitch in bytes, which can differ from 256 * 4.
        uint32_t *row = reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(image.pixels) + size_t(y) * image.pitch);
        // Red, green and blue all get the column number, so x = 128 gives 0x808080 and each row
        // runs from black to white.
        for (uint32_t x = 0; x < 256; ++x) row[x] = x << 16 | x << 8 | x;
    }
    const GRAPH_LOAD_PARAM p = BuiltInLoadParams(1);
    const int handle = CreateGraphFromBaseImagesWithParams(&p, 0, -1, &image, nullptr, 1, 0, 0, nullptr);
    // The pixels are released whether or not the graph was created.
    FreeBaseImagePixels(&image);
    return handle < 0 ? -1 : handle;
}

int GetDefaultToonGraph(int kind) {
    // Only -1 (the stepped ramp) and -2 (the smooth gradation) name built-in graphs; other kinds
    // give -1.
    if (kind == -2) {
        // Built on first use, and again if the handle no longer has a record. When creation fails,
        // the negative value is returned.
        if (g_ModelSystem.gradationGraph < 0 || !GetHandleRecord(g_ModelSystem.gradationGraph))
            KeepBuiltInGraph(CreateGradationGraph(), &g_ModelSystem.gradationGraph);
        return g_ModelSystem.gradationGraph;
    }
    if (kind != -1) return -1;
    if (g_ModelSystem.defaultToonGraph < 0 || !GetHandleRecord(g_ModelSystem.defaultToonGraph))
        KeepBuiltInGraph(FromBuiltInImage(BuiltInLoadParams(1), kToonRampTga, int(sizeof kToonRampTga)),
                         &g_ModelSystem.defaultToonGraph);
    return g_ModelSystem.defaultToonGraph;
}

void CreateNoTextureGraphs() {
    GRAPH_LOAD_PARAM p = BuiltInLoadParams(0);
    p.reserved[0] = 0;
    p.image.transparentColorFlag = 1;
    // Neither image contains this colour, white and black being the only ones in them.
    p.image.transparentColor = 0xFF00FF;
    // Only an absent graph is built, so calling this again keeps the handles already given out.
    if (g_ModelSystem.noTextureGraph[0] < 0 || !GetHandleRecord(g_ModelSystem.noTextureGraph[0]))
        KeepBuiltInGraph(FromBuiltInImage(p, kWhiteTga, int(sizeof kWhiteTga)), &g_ModelSystem.noTextureGraph[0]);
    if (g_ModelSystem.noTextureGraph[1] < 0 || !GetHandleRecord(g_ModelSystem.noTextureGraph[1]))
        KeepBuiltInGraph(FromBuiltInImage(p, kBlackTga, int(sizeof kBlackTga)), &g_ModelSystem.noTextureGraph[1]);
}

// 1 gives the white graph and 2 the black one. Nothing is created here, so the result is negative
// until CreateNoTextureGraphs has succeeded.
int GetNoTextureGraph(int which) { return which == 1 || which == 2 ? g_ModelSystem.noTextureGraph[which - 1] : -1; }

// ---- Deletion --------------------------------------------------------------------------------------

int DeleteModelBaseData(HANDLE_RECORD *record) {
    MODEL_BASE_HANDLE_DATA *base = reinterpret_cast<MODEL_BASE_HANDLE_DATA *>(record);
    // Returning 1 keeps the base alive for its other users. With a count of 2 the first call
    // leaves 1 and stops here; the second reaches 0 and releases everything.
    if (--base->referenceCount > 0) return 1;
    TerminateModelBaseVertexBuffers_Platform(base->header.handle);
    for (int i = 0; base->triangleLists && i < base->triangleListCount; ++i)
        ReleaseTriangleListCpuVertices_Platform(base->triangleLists[i]);
    TerminateModelBaseData_Platform(base);
    // Comes last, because the steps above still read the triangle lists and other data of the
    // base.
    if (base->releaseOwnedData) base->releaseOwnedData(base);
    return 0;
}

int DeleteModelData(HANDLE_RECORD *record) {
    MODEL_HANDLE_DATA *model = reinterpret_cast<MODEL_HANDLE_DATA *>(record);
    // Otherwise the next flush would draw a model that no longer exists.
    if (g_ModelSystem.queued == model) g_ModelSystem.queued = nullptr;
    MODEL_BASE_HANDLE_DATA *base = model->base;
    // A model may be deleted before it was given a base; then only its own data is released.
    if (base) {
        // Must run while the base is still set and the list states still exist: it finds the model
        // by handle and gives up on one without a base.
        TerminateModelVertexBuffers_Platform(model->header.handle);
        if (base->hasPhysics) TearDownModelPhysics(model);
        for (int i = 0; model->textures && i < base->textureCount; ++i) {
            MODEL_TEXTURE &t = model->textures[i];
            // Only replacements belong to the model, so the pixels and graph of other textures are
            // left alone.
            if (!t.replacementOn) continue;
            for (void *&pixels : t.replacementPixels) {
                LIB_FREE(pixels);
                pixels = nullptr;
            }
            ReleaseHandle(t.replacementGraph);
            t.replacementGraph = -1;
            t.replacementOn = 0;
        }
    }
    if (model->releaseOwnedData) model->releaseOwnedData(model);
    if (base) {
        // Takes the model out of the base's doubly linked list. Removing B from A, B, C links A to
        // C; at either end the base's first or last pointer moves instead.
        if (model->previous) model->previous->next = model->next;
        else base->firstModel = model->next;
        if (model->next) model->next->previous = model->previous;
        else base->lastModel = model->previous;
        model->previous = model->next = nullptr;
        base->modelCount -= 1;
        model->base = nullptr;
        // Gives up the model's reference to the base. This can be the last one and delete the
        // base, so the base must not be touched afterwards.
        DeleteTypedHandle(model->baseReference);
    }
    return 0;
}

// ---- Services --------------------------------------------------------------------------------------

int InstallModelServices() {
    // Only pointers are installed here; the model system itself starts when the service is called.
    g_MediaServices.InitModelSystem = StartModelSystem;
    g_MediaServices.TermModelSystem = TerminateModelSystem;
    // The back ends release every model buffer before their device goes and build them again after
    // a restart.
    g_D3D9Steps.releaseModelVertexBuffers = ReleaseAllModelVertexBuffers;
    g_D3D9Steps.setUpModelVertexBuffers = SetUpAllModelVertexBuffersNow;
    g_D3D11Steps.releaseModelVertexBuffers = ReleaseAllModelVertexBuffers;
    g_D3D11Steps.setUpModelVertexBuffers = SetUpAllModelVertexBuffersNow;
    GRAPHICS_HOST host = {};
    host.deleteAllModels = [] {
        // Same order as in TerminateModelSystem: models first, so that the bases have lost those
        // references when their turn comes.
        DeleteAllModelHandles();
        return DeleteAllModelBaseHandles();
    };
    host.isModelDrawPending = [] { return g_ModelSystem.queued ? 1 : 0; };
    host.flushModelDrawQueue = FlushModelDrawQueue;
    SetGraphicsHost(&host);
    InstallModelRenderSteps();
    return 0;
}
