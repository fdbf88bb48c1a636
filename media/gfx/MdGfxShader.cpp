// Shader handles and the shader draw state, the records of the buffer, constant-buffer and
// shadow-map handle types, the fog and lighting switches, three graph-creation switches and the
// table-driven sine and cosine.
#include "MdGfx.h"

#include "MdMemory.h"
#include "MdASyncLoad.h"
#include "MdBaseFunc.h"

#include <cstring>

// Manages the records behind shader, buffer, constant-buffer and shadow-map handles, and the state
// that draws take from them. RecordForUse turns a handle into its typed record and is the check
// behind the lookups and buffer writes. The Init functions point backendData at the record's own
// backendArea, and the Terminate functions release what the platform holds. Shader creation runs
// at once or packs its arguments into an async record that CreateShaderASyncProc unpacks later.
// Selected shaders and bound shadow maps are remembered as handles, 0 meaning none, so termination
// has to clear them there too.
SHADER_DRAW_STATE g_ShaderDrawState = {};
int32_t g_ShadowMapSlots[3] = {0, 0, 0};
int32_t g_ShadowMapSlotCount = 0;

namespace {

// Stored inverted: zero means the colour key is used on transfer, which is the state until
// SetUseColorKeyOnTransfer is called.
int s_colorKeyOffOnTransfer = 0;

// Returns null for a negative handle or one of another type, so one kind of record is not read as
// another. With noFinish the record comes back without finishing a pending load. The cast relies
// on T starting with the HANDLE_RECORD layout.
template <typename T> T *RecordForUse(int handle, int type, int noFinish) {
    if (handle < 0 || GetHandleType(handle) != type) return nullptr;
    HANDLE_RECORD *r = noFinish ? GetHandleRecord(handle) : GetHandleRecordForUse(handle, type);
    return reinterpret_cast<T *>(r);
}

// Runs the queued half of CreateShaderHandle. Values are read by position, so their order and
// types must match the packing there: handle, kind, code pointer, size, freeCode.
void CreateShaderASyncProc(ASYNC_LOAD_RECORD *record) {
    int at = 0;
    const int handle = UnpackLoadParamInt(record->data, &at);
    const int kind = UnpackLoadParamInt(record->data, &at);
    const void *code = nullptr;
    // Only the pointer was packed, not the code it points to, so that memory must stay valid until
    // this runs. Copying with memcpy avoids assuming that the packed bytes are aligned for a
    // pointer.
    std::memcpy(&code, UnpackLoadParamStruct(record->data, &at), sizeof code);
    const int size = UnpackLoadParamInt(record->data, &at);
    const int freeCode = UnpackLoadParamInt(record->data, &at);
    const int r = CreateShader_Platform(handle, kind, code, size, freeCode, 1);
    EndHandleASyncLoad(handle, r, r < 0);
}

// A handle of zero or less clears the selection. A positive one must be a shader of the wanted
// kind (0 vertex, 1 pixel); on failure the earlier selection stays.
int SelectShader(int handle, int kind, int32_t *field) {
    if (handle > 0) {
        SHADER_RECORD *s = GetShaderRecord(handle, 0);
        if (!s || s->kind != kind) return -1;
        *field = handle;
    } else {
        *field = 0;
    }
    return 0;
}

int WriteBuffer(int type, int first, const void *data, int count, int handle, bool vertex) {
    BUFFER_RECORD *b = RecordForUse<BUFFER_RECORD>(handle, type, 0);
    // The sum is taken in 64 bits because first = 2147483647 with count = 1 would overflow an int
    // and could slip past the range test.
    if (!b || first < 0 || count < 0 || int64_t(first) + count > b->elementCount) return -1;
    if (count > 0 && (!data || !b->cpuCopy)) return -1;
    // The CPU copy is updated before the device buffer, so it holds the new elements even if the
    // platform call fails. Offsets count elements: with 32-byte elements, first = 3 starts at byte
    // 96.
    if (count > 0)
        std::memcpy(static_cast<unsigned char *>(b->cpuCopy) + size_t(first) * size_t(b->elementSize), data,
                    size_t(count) * size_t(b->elementSize));
    const int r = vertex ? SetVertexBufferData_Platform(b, first, data, count)
                         : SetIndexBufferData_Platform(b, first, data, count);
    return r < 0 ? -1 : 0;
}

} // namespace

// ---- Shaders ---------------------------------------------------------------------------------------

SHADER_RECORD *GetShaderRecord(int handle, int noFinish) {
    return RecordForUse<SHADER_RECORD>(handle, HANDLE_TYPE_SHADER, noFinish);
}

SHADOW_MAP_RECORD *GetShadowMapRecord(int handle, int noFinish) {
    return RecordForUse<SHADOW_MAP_RECORD>(handle, HANDLE_TYPE_SHADOWMAP, noFinish);
}

// A non-null asyncData means the caller is already inside an asynchronous load: the shader is
// built at once and the handle's async count is lowered on success and failure alike. With
// asyncFlag alone the work is queued, and the handle is returned without waiting for the shader.
int CreateShaderHandle(int kind, const void *code, int codeSize, int freeCode, int asyncFlag, void *asyncData) {
    if (!HasGraphicsDevice_Platform() || !g_GraphicsState.caps.programmableShaders) return -1;
    if (!g_GraphicsState.initialised) return -1;
    const int handle = CreateTypedHandle(HANDLE_TYPE_SHADER, asyncData ? 1 : 0, -1);
    if (handle < 0) return -1;
    if (asyncFlag && !asyncData) {
        // Dry run with a null buffer that only adds up the size of the record. These calls must
        // mirror the packing below, or the record would have the wrong length.
        int size = 0;
        PackLoadParamInt(nullptr, &size, handle);
        PackLoadParamInt(nullptr, &size, kind);
        PackLoadParamStruct(nullptr, &size, &code, int(sizeof code));
        PackLoadParamInt(nullptr, &size, codeSize);
        PackLoadParamInt(nullptr, &size, freeCode);
        ASYNC_LOAD_RECORD *r = NewASyncLoadRecord(size);
        if (!r) {
            DeleteTypedHandle(handle);
            return -1;
        }
        r->processFunction = CreateShaderASyncProc;
        int at = 0;
        PackLoadParamInt(r->data, &at, handle);
        PackLoadParamInt(r->data, &at, kind);
        PackLoadParamStruct(r->data, &at, &code, int(sizeof code));
        PackLoadParamInt(r->data, &at, codeSize);
        PackLoadParamInt(r->data, &at, freeCode);
        // If queueing fails, the job will not run and cannot clean up, so the record and the new
        // handle are released here.
        if (QueueHandleASyncLoad(handle, r) < 0) {
            FreeLibMemory(r);
            DeleteTypedHandle(handle);
            return -1;
        }
        return handle;
    }
    if (CreateShader_Platform(handle, kind, code, codeSize, freeCode, asyncData ? 1 : 0) >= 0) {
        if (asyncData) DecrementHandleASyncCount(handle);
        return handle;
    }
    // The count is lowered before the deletion, while the handle still has its record.
    if (asyncData) DecrementHandleASyncCount(handle);
    DeleteTypedHandle(handle);
    return -1;
}

int CreatePixelShaderHandle(const void *code, int codeSize) {
    return CreateShaderHandle(1, code, codeSize, 0, IsASyncLoadEnabled(), nullptr);
}

int InitShaderHandleRecord(HANDLE_RECORD *record) {
    SHADER_RECORD *s = reinterpret_cast<SHADER_RECORD *>(record);
    s->backendData = s->backendArea;
    return 0;
}

int TerminateShaderHandle(HANDLE_RECORD *record) {
    SHADER_RECORD *s = reinterpret_cast<SHADER_RECORD *>(record);
    const int handle = record->handle;
    // Deselects the shader from each stage that uses it, so that later draws do not name a deleted
    // handle.
    if (g_ShaderDrawState.vertexShader == handle) g_ShaderDrawState.vertexShader = 0;
    if (g_ShaderDrawState.geometryShader == handle) g_ShaderDrawState.geometryShader = 0;
    if (g_ShaderDrawState.pixelShader == handle) g_ShaderDrawState.pixelShader = 0;
    if (s->codeCopy) {
        FreeLibMemory(s->codeCopy);
        s->codeCopy = nullptr;
    }
    ReleaseShader_Platform(s);
    return 0;
}

int SelectFilterVertexShader(int handle) { return SelectShader(handle, 0, &g_ShaderDrawState.vertexShader); }
int SelectFilterPixelShader(int handle) { return SelectShader(handle, 1, &g_ShaderDrawState.pixelShader); }

int SetShaderTextureSlot(int slot, int handle) {
    // The unsigned comparison also rejects negative slots. A handle of -1 empties the slot; other
    // handles must be a graph or a shadow map, and a failed call keeps the old entry.
    if (unsigned(slot) > 15u) return -1;
    if (handle == -1) {
        g_ShaderDrawState.textureSlots[slot] = 0;
        return 0;
    }
    if (GetGraphRecord(handle, 0) || GetShadowMapRecord(handle, 0)) {
        g_ShaderDrawState.textureSlots[slot] = handle;
        return 0;
    }
    return -1;
}

// ---- Buffers and constant buffers ------------------------------------------------------------------

int InitBufferHandleRecord(HANDLE_RECORD *record) {
    BUFFER_RECORD *b = reinterpret_cast<BUFFER_RECORD *>(record);
    b->backendData = b->backendArea;
    return 0;
}

int TerminateBufferHandle(HANDLE_RECORD *record) {
    BUFFER_RECORD *b = reinterpret_cast<BUFFER_RECORD *>(record);
    ReleaseDeviceBuffer_Platform(b);
    if (b->cpuCopy) {
        FreeLibMemory(b->cpuCopy);
        b->cpuCopy = nullptr;
    }
    return 0;
}

int InitConstantBufferHandleRecord(HANDLE_RECORD *record) {
    CONSTANT_BUFFER_RECORD *b = reinterpret_cast<CONSTANT_BUFFER_RECORD *>(record);
    b->backendData = b->backendArea;
    return 0;
}

int TerminateConstantBufferHandle(HANDLE_RECORD *record) {
    ReleaseConstantBuffer_Platform(reinterpret_cast<CONSTANT_BUFFER_RECORD *>(record));
    return 0;
}

int SetVertexBufferData(int first, const void *data, int count, int handle) {
    return WriteBuffer(HANDLE_TYPE_VERTEXBUFFER, first, data, count, handle, true);
}

int SetIndexBufferData(int first, const void *data, int count, int handle) {
    return WriteBuffer(HANDLE_TYPE_INDEXBUFFER, first, data, count, handle, false);
}

// ---- Shadow maps -----------------------------------------------------------------------------------

int InitShadowMapHandleRecord(HANDLE_RECORD *record) {
    SHADOW_MAP_RECORD *s = reinterpret_cast<SHADOW_MAP_RECORD *>(record);
    s->word0 = s->word1 = -1;
    s->backendData = s->backendArea;
    s->shaderParam0 = 0.002f;
    s->shaderParam1 = 0;
    s->shaderParam2 = 0.0007f;
    s->lightProjection.m[3][3] = 1.0f;
    s->lightRotation.m[3][3] = 1.0f;
    MultiplyMatrix4x4(&s->viewProjection, &s->lightView, &s->lightProjection);
    // The record is live in its slot already: the handle reaches it.
    ApplyShadowMapLightDirection(record->handle, VEC3F{0.0f, -1.0f, 0.0f});
    return 0;
}

int TerminateShadowMapHandle(HANDLE_RECORD *record) {
    SHADOW_MAP_RECORD *s = reinterpret_cast<SHADOW_MAP_RECORD *>(record);
    // The loop goes on after a match because one map may be bound to several slots. The slot is
    // cleared and the binding refreshed before ReleaseShadowMap_Platform, so the release comes
    // after the map is unbound.
    for (int slot = 0; slot < 3; ++slot) {
        if (g_ShadowMapSlots[slot] != record->handle) continue;
        --g_ShadowMapSlotCount;
        g_ShadowMapSlots[slot] = 0;
        RefreshShadowMapBinding_Platform(slot, 0);
        SendShadowMapMatrices_Platform();
        RefreshLightsOnDevice();
        SendShadowMapParams_Platform();
    }
    ReleaseShadowMap_Platform(s);
    // The flag lies outside the record and tells its owner that the map is gone; a non-null
    // pointer must still be valid at this point.
    if (s->deletedFlagTarget) *s->deletedFlagTarget = 1;
    return 0;
}

int ApplyShadowMapLightDirection(int handle, VEC3F direction) {
    // Creation sets the direction before the record is handed out: no pending load to finish.
    SHADOW_MAP_RECORD *s = GetShadowMapRecord(handle, 1);
    if (!s) return -1;
    // The normalised d becomes the depth axis of the light's view, with r and u at right angles to
    // it. lightDirection below keeps the vector as it was given, not normalised.
    const VEC3F d = NormalizeVector3(direction);
    auto cross = [](VEC3F a, VEC3F b) {
        return VEC3F{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    };
    VEC3F r = cross(VEC3F{0.0f, 1.0f, 0.0f}, d);
    // A light along the Y axis makes the first cross product vanish, so the X axis takes over. The
    // creation default (0, -1, 0) gives (0, 0, 0) first, then r = (0, 0, -1) and u = (1, 0, 0).
    if (r.x * r.x + r.y * r.y + r.z * r.z <= 1e-7f) r = cross(VEC3F{1.0f, 0.0f, 0.0f}, d);
    const VEC3F u = NormalizeVector3(cross(d, r));
    r = NormalizeVector3(r);
    s->lightDirection = direction;
    const VEC3F basis[3] = {r, u, d};
    // The basis vectors become the columns of the upper 3 by 3 part, so a row vector times the
    // matrix yields its components along r, u and d. Row 3 and column 3 are left alone.
    for (int c = 0; c < 3; ++c) {
        s->lightView.m[0][c] = s->lightRotation.m[0][c] = basis[c].x;
        s->lightView.m[1][c] = s->lightRotation.m[1][c] = basis[c].y;
        s->lightView.m[2][c] = s->lightRotation.m[2][c] = basis[c].z;
    }
    return 0;
}

// ---- Device-side switches --------------------------------------------------------------------------

int ApplyFogEnable(int on) {
    if (on == g_GraphicsState.draw.fogEnable) return 0;
    // Draws already queued belong to the old fog setting and must go out before it changes. The
    // test above spares this flush when the value stays the same.
    FlushPendingDraws();
    g_GraphicsState.draw.fogEnable = on;
    g_GraphicsState.stateChanged = 1;
    if (g_GraphicsState.hardwareActive) SetFogEnable_Platform(on);
    return 0;
}

int SyncFogEnableToDevice() {
    SyncFogEnable_Platform();
    return 0;
}

int EnableLighting(int on) {
    // Stored inverted, so the zero-initialised draw state stands for lighting on.
    g_ShaderDrawState.lightingOff = on == 0 ? 1 : 0;
    SetLightingEnable_Platform(on);
    g_GraphicsState.lights.changed = 1;
    g_GraphicsState.stateChanged = 1;
    return 0;
}

int SetUseAlphaImageFile(int flag) {
    g_GraphicsState.createSettings.noAlphaImageFile = flag == 0 ? 1 : 0;
    return 0;
}

int SetUsePaletteTextures(int flag) {
    g_GraphicsState.createSettings.noPaletteTextures = flag == 0 ? 1 : 0;
    return 0;
}

int SetUseColorKeyOnTransfer(int flag) {
    s_colorKeyOffOnTransfer = flag == 0 ? 1 : 0;
    return 0;
}

int GetUseColorKeyOnTransfer() { return s_colorKeyOffOnTransfer ? 0 : 1; }

// ---- Sine table ------------------------------------------------------------------------------------

int GetSinCosFastIndex(float angle) {
    // Adding 1.5 x 2^23 puts the sum where neighbouring floats are 1 apart, so the addition itself
    // rounds; volatile makes each step a stored float. A quarter turn, 1.5707964, gives 16384, the
    // sum 12599296 and the low 16 bits 16384. Minus a quarter turn gives 49152, because the mask
    // wraps negative angles into the table. The trick holds while the scaled angle stays below
    // 2^22 in size.
    volatile float v = angle * 10430.378f; // the float nearest 65,536 / 2 pi
    v = v + 12582912.0f;                   // 1.5 x 2^23: the rounded integer lands in the low bits
    const float f = v;
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return int(bits & 0xFFFF);
}

void GetSinCosFast(float angle, float *sine, float *cosine) {
    // The third test is true only for NaN, which passes both range comparisons as false. Angles
    // beyond 10 radians are computed directly instead of looked up.
    if (angle > 10.0f || angle < -10.0f || angle != angle) {
        SinCosFloat(angle, sine, cosine);
        return;
    }
    const float *table = GetSineTable();
    // The cosine is the sine a quarter turn further on, 16,384 of 65,536 entries. The mask wraps
    // past the end: index 60000 reads entry 76384 - 65536 = 10848.
    const int i = GetSinCosFastIndex(angle);
    *sine = table[i];
    *cosine = table[(i + 16384) & 0xFFFF];
}
