// The device buffers of model bases on Direct3D 9 and Direct3D 11: creation from the packer's nodes,
// filling, upload, release, and the passes over every base around a device reset.
#include "MdModelVertexBuffer.h"

#include "MdModelInternal.h"

#include "MdGfx.h"
#include "MdGfxD3D11Wrap.h"
#include "MdGfxD3D9Wrap.h"
#include "MdGfxDispatch.h"
#include "MdGfxHost.h"
#include "MdGfxState.h"
#include "MdMemory.h"

namespace {

// Creates, fills and releases the device buffers of model bases through one shared sequence, SetUp
// and TearDown, which reaches either API through a NodeDevice table of functions. SetUp has the
// packer place the triangle lists into nodes, creates each node's buffers, has the packer write
// into the memory the node exposes, then unlocks or uploads it and goes on to the base's models.
// The base's vertexBuffersSetUp flag turns a repeated set-up or release into a no-op. A release
// pass must therefore precede a set-up pass after a device reset, or bases still flagged are
// skipped.
enum : uint32_t { kVertexUsageWriteOnly = 0x8 };

// The device half of one API: creates a node's buffers (0 also when the node is passed over),
// ends the set-up of a node that has both (unlock or upload), and releases whatever a node holds.
struct NodeDevice {
    // Handed to the packer, whose classes and strides depend on it, so it has to match the
    // functions beside it.
    int api;
    int (*create)(MODEL_VERTEX_BUFFER *node, int cls, int async);
    bool (*complete)(const MODEL_VERTEX_BUFFER *node);
    void (*finish)(MODEL_VERTEX_BUFFER *node, int async);
    void (*release)(MODEL_VERTEX_BUFFER *node, int async);
};

// ---- Direct3D 9 ----

int CreateNode9(MODEL_VERTEX_BUFFER *node, int cls, int async) {
    const uint32_t fvf = GetModelVertexFvf_D3D9(cls);
    // Skinned and tangent formats need shaders. Returning 0 with both buffer slots empty is not a
    // failure: SetUp later finds the node incomplete and removes it, and its lists lose their
    // buffer.
    if ((ModelClassSkin(cls) != 0 || ModelClassTangent(cls) != 0) && !g_GraphicsState.shaderAvailable) return 0;
    node->vertexStride = GetModelVertexStride_D3D9(cls);
    // The first slot holds a number, not an object, which is why Complete9, Finish9 and Release9
    // start at slot 1.
    node->slots[0] = reinterpret_cast<void *>(uintptr_t(fvf));
    IDirect3DVertexBuffer9 *vb = nullptr;
    IDirect3DIndexBuffer9 *ib = nullptr;
    if (DeviceCreateVertexBuffer_D3D9(uint32_t(node->vertexCount) * uint32_t(node->vertexStride), kVertexUsageWriteOnly, fvf,
                                      MD_D3DPOOL_DEFAULT, &vb, async) < 0)
        return -1;
    // Stored before the lock is tried, so that Release9 can still find the buffer if the lock
    // fails.
    node->slots[1] = vb;
    void *data = nullptr;
    // Offset 0 and size 0 lock the whole buffer. It stays locked until Finish9, as the packer
    // writes straight into it.
    if (LockBuffer_D3D9(vb, 0, 0, &data, 0, async) != 0) return -1;
    node->vertexData = static_cast<uint8_t *>(data);
    if (DeviceCreateIndexBuffer_D3D9(uint32_t(node->indexCount) * 2, kVertexUsageWriteOnly, MD_D3DFMT_INDEX16,
                                     MD_D3DPOOL_DEFAULT, &ib, async) < 0)
        return -1;
    node->slots[2] = ib;
    data = nullptr;
    if (LockBuffer_D3D9(ib, 0, 0, &data, 0, async) != 0) return -1;
    node->indexData = static_cast<uint16_t *>(data);
    return 0;
}

bool Complete9(const MODEL_VERTEX_BUFFER *node) { return node->slots[1] && node->slots[2]; }

void Finish9(MODEL_VERTEX_BUFFER *node, int async) {
    UnlockBuffer_D3D9(node->slots[1], async);
    UnlockBuffer_D3D9(node->slots[2], async);
    node->vertexData = nullptr;
    node->indexData = nullptr;
}

void Release9(MODEL_VERTEX_BUFFER *node, int async) {
    for (int i = 1; i < 3; ++i) {
        if (!node->slots[i]) continue;
        // A data pointer that is still set means the buffer is locked, as after a failure halfway
        // through CreateNode9; it is unlocked before its release.
        if ((i == 1 && node->vertexData) || (i == 2 && node->indexData)) UnlockBuffer_D3D9(node->slots[i], async);
        ReleaseObject_D3D9(node->slots[i], async);
        node->slots[i] = nullptr;
    }
    node->vertexData = nullptr;
    node->indexData = nullptr;
}

// ---- Direct3D 11 ----

ID3D11Buffer *&Buffer11(MODEL_VERTEX_BUFFER *node, int i) { return reinterpret_cast<ID3D11Buffer *&>(node->slots[i]); }

int CreateBuffer11(uint32_t bytes, uint32_t bind, ID3D11Buffer **out, int async) {
    // Default usage without CPU access cannot be mapped, so the buffer starts without contents and
    // Upload11 fills it later.
    const MD_D3D11_BUFFER_DESC desc = {bytes, MD_D3D11_USAGE_DEFAULT, bind, 0, 0, 0};
    return DeviceCreateBuffer_D3D11(&desc, nullptr, out, async) < 0 ? -1 : 0;
}

int CreateNode11(MODEL_VERTEX_BUFFER *node, int cls, int async) {
    node->vertexStride = GetModelVertexStride_D3D11(ModelClassTangent(cls), ModelClassSkin(cls));
    const size_t vertexBytes = size_t(node->vertexCount) * size_t(node->vertexStride);
    const size_t indexBytes = size_t(node->indexCount) * 2;
    if (CreateBuffer11(uint32_t(vertexBytes), MD_D3D11_BIND_VERTEX_BUFFER, &Buffer11(node, 0), async) != 0) return -1;
    // The packer writes into this system-memory copy. It is zeroed, so vertices the packer passes
    // over reach the device as zeros.
    node->vertexData = static_cast<uint8_t *>(LIB_ALLOC_ZEROED(vertexBytes));
    if (!node->vertexData) return -1;
    if (CreateBuffer11(uint32_t(indexBytes), MD_D3D11_BIND_INDEX_BUFFER, &Buffer11(node, 1), async) != 0) return -1;
    node->indexData = static_cast<uint16_t *>(LIB_ALLOC_ZEROED(indexBytes));
    return node->indexData ? 0 : -1;
}

bool Complete11(const MODEL_VERTEX_BUFFER *node) { return node->slots[0] && node->slots[1]; }

void Upload11(ID3D11Buffer *buffer, const void *data, uint32_t bytes, int async) {
    // For a buffer the box counts bytes from left to right, and its height and depth must be 1,
    // since an empty box copies nothing.
    const MD_D3D11_BOX box = {0, 0, 0, bytes, 1, 1};
    ContextUpdateSubresource_D3D11(ComBase<ID3D11Resource>(buffer), 0, &box, data, 0, 0, async);
}

void FreeCopies11(MODEL_VERTEX_BUFFER *node) {
    LIB_FREE(node->vertexData);
    LIB_FREE(node->indexData);
    node->vertexData = nullptr;
    node->indexData = nullptr;
}

void Finish11(MODEL_VERTEX_BUFFER *node, int async) {
    Upload11(Buffer11(node, 0), node->vertexData, uint32_t(node->vertexCount) * uint32_t(node->vertexStride), async);
    Upload11(Buffer11(node, 1), node->indexData, uint32_t(node->indexCount) * 2, async);
    // The copies are the source of both uploads, so they go last. The cleared pointers also stop
    // WriteModelListBuffers from writing to this node again.
    FreeCopies11(node);
}

void Release11(MODEL_VERTEX_BUFFER *node, int async) {
    FreeCopies11(node);
    for (int i = 0; i < 2; ++i) {
        ReleaseBuffer_D3D11(Buffer11(node, i), async);
        Buffer11(node, i) = nullptr;
    }
}

const NodeDevice kDevice9 = {GRAPHICS_API_D3D9, CreateNode9, Complete9, Finish9, Release9};
const NodeDevice kDevice11 = {GRAPHICS_API_D3D11, CreateNode11, Complete11, Finish11, Release11};

MODEL_BASE_HANDLE_DATA *Base(int handle) {
    return reinterpret_cast<MODEL_BASE_HANDLE_DATA *>(GetHandleRecordForUse(handle, HANDLE_TYPE_MODELBASE));
}

// Device objects go first: freeing the nodes discards the only pointers to them held here.
void ReleaseAllNodes(MODEL_BASE_HANDLE_DATA *base, const NodeDevice &device, int async) {
    for (int c = 0; c < MODEL_VERTEX_CLASS_COUNT; ++c)
        for (MODEL_VERTEX_BUFFER *n = base->classHead[c]; n; n = n->next) device.release(n, async);
    FreeModelVertexBufferNodes(base);
}

int SetUp(int handle, int setUpArgument, int async, const NodeDevice &device) {
    MODEL_BASE_HANDLE_DATA *base = Base(handle);
    if (!base) return -1;
    // A base already set up keeps its buffers and its earlier setUpArgument.
    if (base->vertexBuffersSetUp) return 0;
    base->setUpArgument = setUpArgument;
    if (AssignModelVertexBufferNodes(base, device.api) != 0) return -1;
    for (int c = 0; c < MODEL_VERTEX_CLASS_COUNT; ++c)
        for (MODEL_VERTEX_BUFFER *n = base->classHead[c]; n; n = n->next)
            if (device.create(n, c, async) != 0) {
                // One failed node undoes the whole base, including nodes already created. The flag
                // stays 0, so a later call starts again from the placement.
                ReleaseAllNodes(base, device, async);
                return -1;
            }
    for (int i = 0; i < base->triangleListCount; ++i) {
        const MODEL_TRIANGLE_LIST *list = base->triangleLists[i];
        // Nodes that creation passed over have no memory to write to.
        if (list->vertexBuffer && device.complete(list->vertexBuffer))
            WriteModelListBuffers(base, list, device.api, nullptr);
    }
    for (int c = 0; c < MODEL_VERTEX_CLASS_COUNT; ++c)
        for (MODEL_VERTEX_BUFFER *n = base->classHead[c]; n;) {
            // Read before the node is handled, because RemoveModelVertexBufferNode frees it.
            MODEL_VERTEX_BUFFER *next = n->next;
            if (device.complete(n)) {
                device.finish(n, async);
            } else {
                device.release(n, async);
                RemoveModelVertexBufferNode(base, c, n);
            }
            n = next;
        }
    // Set even when no node is left, so a base whose lists all go without buffers also counts as
    // set up.
    base->vertexBuffersSetUp = 1;
    // Models still loading are passed over. The result of each call is ignored, so a model that
    // fails here does not fail its base.
    for (MODEL_HANDLE_DATA *m = base->firstModel; m; m = m->next)
        if (m->header.asyncLoadCount == 0) SetUpModelShapeVertexBuffers_Platform(m->header.handle, async);
    return 0;
}

// Undoes SetUp: nodes and placements go too, so the next set-up packs the lists anew. A base that
// is not set up returns 0 without touching its models.
int TearDown(int handle, const NodeDevice &device) {
    MODEL_BASE_HANDLE_DATA *base = Base(handle);
    if (!base) return -1;
    if (!base->vertexBuffersSetUp) return 0;
    ReleaseAllNodes(base, device, 0);
    base->vertexBuffersSetUp = 0;
    for (MODEL_HANDLE_DATA *m = base->firstModel; m; m = m->next)
        if (m->header.asyncLoadCount == 0) TerminateModelVertexBuffers_Platform(m->header.handle);
    return 0;
}

// The live records of a handle type, from the lowest slot up.
template <class Fn> void ForEachLive(int type, Fn fn) {
    const HANDLE_TYPE_RECORD &t = g_HandleTypes[type];
    if (!t.registered || t.count == 0) return;
    // Slots between the lowest and highest index can be empty and are skipped.
    for (int i = t.lowestIndex; i <= t.highestIndex && i < t.maxCount; ++i)
        if (HANDLE_RECORD *r = t.slots[i]) fn(r);
}

} // namespace

// The low word of the version holds major and minor in a byte each: 0xFFFE0300 gives 0x300 and
// passes, 0xFFFE0101 gives 0x101 and fails unless the device processes vertices in hardware.
int IsModelVertexCapable_D3D9() {
    return IsHardwareRenderingUsed() &&
           (g_D3D9.hardwareVertexProcessing || (g_D3D9.adapterVertexShaderVersion & 0xFFFF) >= 0x200);
}

int SetUpModelBaseVertexBuffers_D3D9(int baseHandle, int setUpArgument, int asyncFlag) {
    // Not an error: the base stays without buffers and its flag stays 0.
    if (!IsModelVertexCapable_D3D9()) return 0;
    return SetUp(baseHandle, setUpArgument, asyncFlag, kDevice9);
}
int TerminateModelBaseVertexBuffers_D3D9(int baseHandle) { return TearDown(baseHandle, kDevice9); }
int SetUpModelBaseVertexBuffers_D3D11(int baseHandle, int setUpArgument, int asyncFlag) {
    return SetUp(baseHandle, setUpArgument, asyncFlag, kDevice11);
}
int TerminateModelBaseVertexBuffers_D3D11(int baseHandle) { return TearDown(baseHandle, kDevice11); }

int SetUpModelBaseVertexBuffers_Platform(int baseHandle, int setUpArgument, int asyncFlag) {
    switch (g_GraphicsApi) {
    case GRAPHICS_API_D3D9: return SetUpModelBaseVertexBuffers_D3D9(baseHandle, setUpArgument, asyncFlag);
    case GRAPHICS_API_D3D11: return SetUpModelBaseVertexBuffers_D3D11(baseHandle, setUpArgument, asyncFlag);
    default: return 0;
    }
}

int TerminateModelBaseVertexBuffers_Platform(int baseHandle) {
    switch (g_GraphicsApi) {
    case GRAPHICS_API_D3D9: return TerminateModelBaseVertexBuffers_D3D9(baseHandle);
    case GRAPHICS_API_D3D11: return TerminateModelBaseVertexBuffers_D3D11(baseHandle);
    default: return 0;
    }
}

int SetUpAllModelVertexBuffers(int asyncFlag) {
    if (!g_HandleTypes[HANDLE_TYPE_MODELBASE].registered) return -1;
    FlushPendingDraws();
    // Failures of single bases are not reported; the pass goes on and still returns 0.
    ForEachLive(HANDLE_TYPE_MODELBASE,
                [&](HANDLE_RECORD *r) { SetUpModelBaseVertexBuffers_Platform(r->handle, 1, asyncFlag); });
    return 0;
}

int ReleaseAllModelVertexBuffers() {
    if (!g_HandleTypes[HANDLE_TYPE_MODELBASE].registered) return 0;
    // Queued draws go out while the buffers they may use still exist.
    FlushPendingDraws();
    ForEachLive(HANDLE_TYPE_MODELBASE, [](HANDLE_RECORD *r) {
        // A load in progress could still be working on the base, so it is waited for before the
        // buffers go.
        AwaitHandleLoad(r->handle);
        TerminateModelBaseVertexBuffers_Platform(r->handle);
    });
    // Releasing a base skips models that are still loading, and skips all its models when the base
    // was not set up. This second pass waits for each model and covers those cases.
    ForEachLive(HANDLE_TYPE_MODEL, [](HANDLE_RECORD *r) {
        AwaitHandleLoad(r->handle);
        TerminateModelVertexBuffers_Platform(r->handle);
    });
    return 0;
}
