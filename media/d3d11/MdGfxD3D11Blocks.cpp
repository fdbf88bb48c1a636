// The constant blocks of the Direct3D 11 back end: creation (the buffer made before the block list's
// lock is taken), deletion, upload and binding, the seven standard blocks, and the light colours
// and fog constants derived from the cached states.
#include "MdGfxD3D11State.h"

#include "MdGfxD3D11Wrap.h"

#include "MdHandle.h"
#include "MdLock.h"
#include "MdLog.h"
#include "MdMemory.h"

#include <cmath>
#include <cstring>

D3D11_STANDARD_BLOCKS g_D3D11Blocks = {};

namespace {

// The block list, newest first.
SHADER_CONST_BLOCK_D3D11 *s_head = nullptr;
int s_count = 0;

// The list's lock is that of the "ShaderConstantBuffer" handle type; before the graphics start
// registers the type there is no other thread that makes blocks.
class BlockListLock {
public:
    BlockListLock(const char *file, int line) : lock_(&g_HandleTypes[HANDLE_TYPE_SHADERCONSTANTBUFFER].lock) {
        if (lock_->initialised) EnterLibCriticalSection(lock_, file, line);
        else lock_ = nullptr;
    }
    ~BlockListLock() {
        if (lock_) LeaveLibCriticalSection(lock_);
    }
    BlockListLock(const BlockListLock &) = delete;
    BlockListLock &operator=(const BlockListLock &) = delete;

private:
    LIB_CRITICAL_SECTION *lock_;
};

struct StandardBlock {
    SHADER_CONST_BLOCK_D3D11 *D3D11_STANDARD_BLOCKS::*place;
    int size;
};
const StandardBlock kStandardBlocks[] = {
    {&D3D11_STANDARD_BLOCKS::lighting, 768},   {&D3D11_STANDARD_BLOCKS::transform, 256},
    {&D3D11_STANDARD_BLOCKS::texShadow, 288},  {&D3D11_STANDARD_BLOCKS::model, 2592},
    {&D3D11_STANDARD_BLOCKS::pixelBase, 80},   {&D3D11_STANDARD_BLOCKS::shadowParam, 96},
    {&D3D11_STANDARD_BLOCKS::filter, 1280},
};

} // namespace

SHADER_CONST_BLOCK_D3D11 *CreateConstantBlock_D3D11(int size, int async) {
    if (size <= 0 || size % 16 != 0) {
        WriteLogUtf8("定数バッファのサイズは１６の倍数である必要があります\n");
        return nullptr;
    }
    // The block and its buffer are made before the list's lock is taken: a routed creation waits
    // for the main thread, which may itself be waiting for this lock.
    void *memory = AllocLibMemoryZeroed(sizeof(SHADER_CONST_BLOCK_D3D11) + size_t(size), __FILE__, __LINE__);
    if (!memory) {
        WriteLogUtf8("定数バッファ情報を格納するメモリ領域の確保に失敗しました\n");
        return nullptr;
    }
    SHADER_CONST_BLOCK_D3D11 *block = static_cast<SHADER_CONST_BLOCK_D3D11 *>(memory);
    const MD_D3D11_BUFFER_DESC desc = {uint32_t(size), MD_D3D11_USAGE_DEFAULT, MD_D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    ID3D11Buffer *buffer = nullptr;
    if (DeviceCreateBuffer_D3D11(&desc, nullptr, &buffer, async) != MD_S_OK) {
        WriteLogUtf8("定数バッファ用の ID3D11Buffer の作成に失敗しました\n");
        if (buffer) ReleaseBuffer_D3D11(buffer, async);
        FreeLibMemory(block);
        return nullptr;
    }
    block->size = size;
    block->buffer = buffer;
    block->data = block + 1;
    block->dirty = 0;
    BlockListLock lock(__FILE__, __LINE__);
    block->prev = nullptr;
    block->next = s_head;
    if (s_head) s_head->prev = block;
    s_head = block;
    ++s_count;
    return block;
}

int DeleteConstantBlock_D3D11(SHADER_CONST_BLOCK_D3D11 *block) {
    if (!block) return 0;
    BlockListLock lock(__FILE__, __LINE__);
    // The next bind of a slot that held the buffer reaches the device: the cache no longer matches.
    for (int i = 0; i < D3D11_CONSTANT_SLOT_NUM; ++i) {
        if (g_D3D11State.vsConstants[i] == block->buffer) g_D3D11State.vsConstants[i] = nullptr;
        if (g_D3D11State.psConstants[i] == block->buffer) g_D3D11State.psConstants[i] = nullptr;
    }
    ReleaseBufferDirect_D3D11(block->buffer);
    if (block->prev) block->prev->next = block->next;
    else s_head = block->next;
    if (block->next) block->next->prev = block->prev;
    --s_count;
    FreeLibMemory(block);
    return 0;
}

int UploadConstantBlock_D3D11(SHADER_CONST_BLOCK_D3D11 *block) {
    if (!block || !block->dirty) return 0;
    ContextUpdateSubresourceDirect_D3D11(ComBase<ID3D11Resource>(block->buffer), 0, nullptr, block->data, 0, 0);
    block->dirty = 0;
    return 0;
}

int BindPixelConstantBlocks_D3D11(int first, int count, SHADER_CONST_BLOCK_D3D11 *const *blocks) {
    if (first < 0 || count < 0 || first + count > D3D11_CONSTANT_SLOT_NUM) return -1;
    ID3D11Buffer *buffers[D3D11_CONSTANT_SLOT_NUM] = {};
    for (int i = 0; i < count; ++i) buffers[i] = blocks[i] ? blocks[i]->buffer : nullptr;
    return SetPixelConstantBuffers_D3D11(first, count, buffers);
}

int CreateStandardConstantBlocks_D3D11() {
    WriteLogUtf8("各種シェーダー用定数バッファの作成.... ");
    for (const StandardBlock &b : kStandardBlocks) {
        SHADER_CONST_BLOCK_D3D11 *block = CreateConstantBlock_D3D11(b.size, 0);
        if (!block) {
            WriteLogUtf8("失敗\n");
            DeleteStandardConstantBlocks_D3D11();
            return -1;
        }
        g_D3D11Blocks.*b.place = block;
    }
    WriteLogUtf8("成功\n");
    return 0;
}

int DeleteStandardConstantBlocks_D3D11() {
    for (const StandardBlock &b : kStandardBlocks) {
        SHADER_CONST_BLOCK_D3D11 *&block = g_D3D11Blocks.*b.place;
        if (block) DeleteConstantBlock_D3D11(block);
        block = nullptr;
    }
    return 0;
}

int GetConstantBlockCount_D3D11() { return s_count; }
SHADER_CONST_BLOCK_D3D11 *GetConstantBlockListHead_D3D11() { return s_head; }

int UpdateLightColors_D3D11() {
    SHADER_CONST_BLOCK_D3D11 *block = g_D3D11Blocks.lighting;
    if (!IsDeviceCreated_D3D11() || !block) return 0;
    float *f = BlockFloats(block);
    const DRAW_MATERIAL &m = g_D3D11State.material;
    for (int i = 0; i <= g_D3D11State.highestLight && i < D3D11_LIGHT_NUM; ++i) {
        if (!g_D3D11State.lightEnable[i]) continue;
        float *slot = f + LIGHTING_SLOT_FLOATS * i;
        for (int c = 0; c < 4; ++c) slot[20 + c] = g_D3D11State.lights[i].ambient[c] * m.ambient[c];
    }
    for (int c = 0; c < 4; ++c) f[LIGHTING_MATERIAL_AMBIENT + c] = m.emissive[c] + g_D3D11State.globalAmbient[c] * m.ambient[c];
    block->dirty = 1;
    return 0;
}

void ComputeFogFactors_D3D11(float start, float end, float *scale, float *inverseRange) {
    float range = end - start;
    // A fog that starts where it ends is a step at that place: a range too small to be seen, kept
    // large enough that neither factor overflows.
    if (!(std::fabs(range) > 0.0f)) {
        const float a = std::fabs(end) * 1e-6f;
        range = a > 1e-6f ? a : 1e-6f;
    }
    *scale = end / range;
    *inverseRange = -1.0f / range;
}

int UpdateFogConstants_D3D11() {
    SHADER_CONST_BLOCK_D3D11 *block = g_D3D11Blocks.lighting;
    if (!IsDeviceCreated_D3D11() || !block) return 0;
    float *f = BlockFloats(block);
    ComputeFogFactors_D3D11(g_D3D11State.fogStart, g_D3D11State.fogEnd, &f[LIGHTING_FOG], &f[LIGHTING_FOG + 1]);
    f[LIGHTING_FOG + 2] = g_D3D11State.fogDensity;
    f[LIGHTING_FOG + 3] = 2.7182817f;
    block->dirty = 1;
    return 0;
}
