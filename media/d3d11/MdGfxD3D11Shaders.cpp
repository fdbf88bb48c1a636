// The vertex formats and shaders of the Direct3D 11 back end: the input layouts (from the layout
// tables shared with the shader checks, media/shader/MdShaderBindings.h), the model layouts, the
// vertex batch's buffer, the shader packs decoded from the program, the shaders made at the start,
// and the choice of the lit and unlit 3-D shaders by their keys.
#include "MdGfxD3D11Shaders.h"

#include "MdGfxD3D11State.h"
#include "MdGfxD3D11Wrap.h"

#include "MdGfx.h"
#include "MdGraph.h"
#include "MdHandle.h"
#include "MdLock.h"
#include "MdLog.h"
#include "MdMemory.h"
#include "MdShaderBindings.h"
#include "MdShaderPackData.h"

#include <cstring>

// Turns packed shader code into device objects and picks the pair of shaders for a 3-D draw. A
// pack is unpacked into one memory block, its table fills an array of code slots, and shader
// objects and input layouts are created from those slots. The 2-D packs are loaded first, by
// CreateBaseShaders_D3D11: the base layouts take their signatures from those slots, and the rank
// tables behind the 3-D choice are built in the same step. The 3-D and model packs and their
// objects wait for first use. Both globals are shared by all these steps, and a null place means
// the object has still to be made.
D3D11_INPUT_LAYOUTS g_D3D11Layouts = {};
D3D11_SHADERS g_D3D11Shaders = {};

namespace {

D3D11_INPUT_LAYOUTS &L = g_D3D11Layouts;
D3D11_SHADERS &H = g_D3D11Shaders;

// Null entries fall back to the embedded pack. Only the pointer is kept, so an installed block has
// to outlive its use here.
EMBEDDED_DATA_BLOCK *s_packOverrides[SHADER_PACK_COUNT] = {};

EMBEDDED_DATA_BLOCK *PackSource(int pack) {
    return s_packOverrides[pack] ? s_packOverrides[pack] : GetEmbeddedShaderPack(pack);
}

// The pack unpacked into a block of the memory manager (null when it is missing or bad).
void *UnpackPack(int pack, size_t *size) {
    EMBEDDED_DATA_BLOCK *block = PackSource(pack);
    *size = 0;
    return block ? UnpackEmbeddedData(block, size) : nullptr;
}

// A size-table pack into its slots; null (nothing kept) when it cannot be unpacked or its table
// runs past its image.
void *LoadSizeTablePack(int pack, SHADER_CODE_SLOT *slots) {
    size_t size = 0;
    void *image = UnpackPack(pack, &size);
    if (!image) return nullptr;
    // The slots are filled from this image, so on success the caller keeps the block for as long
    // as it uses them. On failure the block is freed here.
    if (AssignShaderCodeSlots(image, size, GetShaderPackInfo(pack)->slotCount, slots) != 0) {
        FreeLibMemory(image);
        return nullptr;
    }
    return image;
}

// Takes the pointer by reference and nulls it, so freeing the same place twice does nothing the
// second time.
void FreeImage(void *&image) {
    if (image) FreeLibMemory(image);
    image = nullptr;
}

// ---- Ranks ---------------------------------------------------------------------------------------

// Numbers the non-increasing sequences of `length` values 0..top in the order of nested loops
// (the first value outermost), each at its base-(top + 1) index.
void BuildRankTable(uint8_t *table, int tableSize, int length, int top) {
    // Entries for sequences that are not non-increasing stay 0, the same value as the all-zero
    // sequence, so a lookup cannot tell the two apart.
    std::memset(table, 0, size_t(tableSize));
    // Six places bound `length`. The ranks fit a byte: 84 sequences for length 6 and top 3, 20 for
    // length 3 and top 3, 10 for length 3 and top 2.
    int values[6] = {};
    int rank = 0;
    // An odometer over non-increasing sequences, the last value turning fastest.
    for (;;) {
        // With length 3 and top 3 the walk runs 000, 100, 110, 111, 200 and so on. Sequence 110 is
        // therefore rank 2, stored at index 1 × 16 + 1 × 4 + 0 = 20.
        int index = 0;
        for (int i = 0; i < length; ++i) index = index * (top + 1) + values[i];
        table[index] = uint8_t(rank++);
        // Looks from the right for a value that can still grow: the first is limited by top, the
        // others by their left neighbour. From 111 that passes over the last two and stops at the
        // first, giving 200. When none is left, all sequences have been numbered.
        int i = length - 1;
        while (i >= 0 && values[i] == (i == 0 ? top : values[i - 1])) --i;
        if (i < 0) break;
        ++values[i];
        // The places to the right restart at 0, the smallest value, which keeps the sequence
        // non-increasing and skips none.
        for (int k = i + 1; k < length; ++k) values[k] = 0;
    }
}

// Reads the values as digits of a number in the given base, first digit highest, matching the
// index BuildRankTable writes. A digit outside the base gives -1, so the table is never read out
// of bounds.
int IndexOf(const int *values, int length, int base) {
    int index = 0;
    for (int i = 0; i < length; ++i) {
        if (values[i] < 0 || values[i] >= base) return -1;
        index = index * base + values[i];
    }
    return index;
}

// ---- Shader objects ------------------------------------------------------------------------------

bool CreateVertexShader(const SHADER_CODE_SLOT &slot, ID3D11VertexShader **out) {
    *out = nullptr;
    // An empty slot, a refused call and a success without an object all count as failure and leave
    // the place null. The place is cleared before the call without releasing what it held, so
    // callers pass only empty places.
    if (!slot.code || DeviceCreateVertexShaderDirect_D3D11(slot.code, slot.size, out) != MD_S_OK || !*out) {
        *out = nullptr;
        return false;
    }
    return true;
}

bool CreatePixelShader(const SHADER_CODE_SLOT &slot, ID3D11PixelShader **out) {
    *out = nullptr;
    if (!slot.code || DeviceCreatePixelShaderDirect_D3D11(slot.code, slot.size, out) != MD_S_OK || !*out) {
        *out = nullptr;
        return false;
    }
    return true;
}

// Null places are handed to the release function too. Each place is nulled afterwards, which is
// what lets the first-use code make the object again later.
template <class T> void ReleaseAll(T **objects, int count, int (*release)(T *)) {
    for (int i = 0; i < count; ++i) {
        release(objects[i]);
        objects[i] = nullptr;
    }
}

// These two give the wrapper calls the exact function type that ReleaseAll expects for its
// template argument.
int ReleaseVS(ID3D11VertexShader *s) { return ReleaseVertexShaderDirect_D3D11(s); }
int ReleasePS(ID3D11PixelShader *s) { return ReleasePixelShaderDirect_D3D11(s); }

// All elements are read from input slot 0 and advance per vertex. The output array needs room for
// layout->count entries.
void ConvertLayout(const SHADER_INPUT_LAYOUT *layout, MD_D3D11_INPUT_ELEMENT_DESC *out) {
    for (int i = 0; i < layout->count; ++i) {
        const SHADER_INPUT_ELEMENT &e = layout->elements[i];
        out[i] = MD_D3D11_INPUT_ELEMENT_DESC{e.semantic, e.semanticIndex, e.format, 0, e.offset,
                                             MD_D3D11_INPUT_PER_VERTEX_DATA, 0};
    }
}

// Direct3D 11 checks an input layout against the input signature in a vertex shader's code, so the
// slot passed here must hold a vertex shader whose inputs the layout's elements supply.
bool CreateLayout(int layout, const SHADER_CODE_SLOT &signature, ID3D11InputLayout **out) {
    const SHADER_INPUT_LAYOUT *table = GetD3D11InputLayout(layout);
    MD_D3D11_INPUT_ELEMENT_DESC elements[16];
    ConvertLayout(table, elements);
    *out = nullptr;
    if (!signature.code ||
        DeviceCreateInputLayout_D3D11(elements, uint32_t(table->count), signature.code, signature.size, out) != MD_S_OK ||
        !*out) {
        *out = nullptr;
        return false;
    }
    return true;
}

} // namespace

// A pack that is already loaded keeps its contents. The new source is read only when the pack is
// next unpacked, after its loaded flag has been cleared. Pack numbers out of range are ignored.
void SetShaderPackSourceForTests(int pack, EMBEDDED_DATA_BLOCK *block) {
    if (pack >= 0 && pack < SHADER_PACK_COUNT) s_packOverrides[pack] = block;
}

// ---- Vertex types and layouts --------------------------------------------------------------------

uint32_t GetVertexTypeStride(int type) {
    const SHADER_INPUT_LAYOUT *layout = type >= 0 && type < VERTEX_TYPE_NUM ? GetD3D11InputLayout(type) : nullptr;
    return layout ? layout->stride : 0;
}

int BuildModelInputElements(int normalMap, int skinning, MD_D3D11_INPUT_ELEMENT_DESC elements[12], int *count,
                            uint32_t *stride) {
    // The keys are checked before anything is written, so on -1 the outputs are untouched.
    // Graphics_D3D11_InputLayout_Model_Create also relies on this check before it indexes L.model
    // with the keys.
    if (normalMap < 0 || normalMap > 1 || skinning < 0 || skinning > 2) return -1;
    enum : uint32_t {
        F3 = MD_DXGI_FORMAT_R32G32B32_FLOAT,
        F4 = MD_DXGI_FORMAT_R32G32B32A32_FLOAT,
        C4 = MD_DXGI_FORMAT_R8G8B8A8_UNORM,
        U4 = MD_DXGI_FORMAT_R8G8B8A8_UINT,
    };
    // At most 12 elements result: 6 common ones, 2 for the normal map and 4 for two sets of bones,
    // which is exactly the size of the caller's array.
    int n = 0;
    auto add = [&](const char *semantic, uint32_t index, uint32_t format, uint32_t offset) {
        elements[n++] = MD_D3D11_INPUT_ELEMENT_DESC{semantic, index, format, 0, offset, MD_D3D11_INPUT_PER_VERTEX_DATA, 0};
    };
    add("POSITION", 0, F3, 0);
    add("NORMAL", 0, F3, 12);
    add("COLOR", 0, C4, 24);
    add("COLOR", 1, C4, 28);
    add("TEXCOORD", 0, F4, 32);
    add("TEXCOORD", 1, F4, 48);
    // The first free byte after the common part, which the skinning data follows. Each set of
    // bones takes 20 bytes: 4 for the indices and 16 for the weights. With a normal map and
    // skinning 2 the sets start at 88 and 108, and the stride is 88 + 2 × 20 = 128.
    uint32_t end = 64;
    if (normalMap) {
        add("TANGENT", 0, F3, 64);
        add("BINORMAL", 0, F3, 76);
        end = 88;
    }
    if (skinning >= 1) {
        add("BLENDINDICES", 0, U4, end);
        add("BLENDWEIGHT", 0, F4, end + 4);
    }
    if (skinning == 2) {
        add("BLENDINDICES", 1, U4, end + 20);
        add("BLENDWEIGHT", 1, F4, end + 24);
    }
    *count = n;
    *stride = end + uint32_t(skinning) * 20;
    return 0;
}

int CreateBaseInputLayouts_D3D11() {
    // Old layouts go first, because CreateLayout overwrites its place without releasing it.
    ReleaseBaseInputLayouts_D3D11();
    WriteLogUtf8("各種 ID3D11InputLayout の作成.... ");
    for (int type = 0; type < VERTEX_TYPE_NUM; ++type) {
        // The base slots must be loaded by now, since an empty slot makes the creation fail.
        // Vertex type n is checked against the n-th standard vertex shader. After a failure the
        // layouts made so far stay until the next release.
        if (!CreateLayout(type, H.base2D[D3D11_SLOT_STANDARD_VS + type], &L.base[type])) {
            WriteLogUtf8("標準描画用の ID3D11InputLayout の作成に失敗\n");
            return -1;
        }
    }
    if (!CreateLayout(SHADER_LAYOUT_STRETCH, H.base2D[D3D11_SLOT_STRETCH_VS], &L.stretch)) {
        WriteLogUtf8("単純転送用の ID3D11InputLayout の作成に失敗\n");
        return -1;
    }
    if (!CreateLayout(SHADER_LAYOUT_FILTER8, H.base2D[D3D11_SLOT_STRETCH8_VS], &L.filter8)) {
        WriteLogUtf8("テクスチャ座標8個の単純転送用の ID3D11InputLayout の作成に失敗\n");
        return -1;
    }
    WriteLogUtf8("成功\n");
    return 0;
}

int ReleaseBaseInputLayouts_D3D11() {
    if (!IsDeviceCreated_D3D11()) return -1;
    ReleaseAll(L.base, VERTEX_TYPE_NUM, ReleaseInputLayout_D3D11);
    ReleaseInputLayout_D3D11(L.stretch);
    ReleaseInputLayout_D3D11(L.filter8);
    L.stretch = L.filter8 = nullptr;
    return 0;
}

int Graphics_D3D11_InputLayout_Model_Create(int normalMap, int skinning) {
    if (!IsDeviceCreated_D3D11()) return -1;
    MD_D3D11_INPUT_ELEMENT_DESC elements[12];
    int count = 0;
    uint32_t stride = 0;
    if (BuildModelInputElements(normalMap, skinning, elements, &count, &stride) != 0) return -1;
    // A reference into the table, so the creation below fills the cache directly and a second call
    // with the same keys returns at once.
    ID3D11InputLayout *&layout = L.model[normalMap][skinning];
    if (layout) return 0;
    if (!LoadModelShaderPack_D3D11()) return -1;
    // The six layouts take their signatures from slots 80 apart, for example 632 + 80 × (1 + 2 ×
    // 2) = 1032 for a normal map with skinning 2.
    const int slot = 632 + 80 * (normalMap + 2 * skinning);
    // The layout needs only the slot's code, but the shader object is made here as well and kept
    // in modelVS, where GetModelVertexShader_D3D11 finds it later.
    if (!H.modelVS[slot] && !CreateVertexShader(H.model[slot], &H.modelVS[slot])) {
        WriteLogUtf8("Graphics_D3D11_InputLayout_Model_Create で頂点シェーダーの作成に失敗しました\n");
        return -1;
    }
    if (DeviceCreateInputLayout_D3D11(elements, uint32_t(count), H.model[slot].code, H.model[slot].size, &layout) !=
            MD_S_OK ||
        !layout) {
        layout = nullptr;
        return -1;
    }
    return 0;
}

int ReleaseModelInputLayouts_D3D11() {
    if (!IsDeviceCreated_D3D11()) return -1;
    // The 2 × 3 table is walked as six places in a row.
    ReleaseAll(&L.model[0][0], 6, ReleaseInputLayout_D3D11);
    return 0;
}

// ---- Ranks and 3-D slots -------------------------------------------------------------------------

int GetLightRank6(const int t[6]) {
    // The tables are filled by Load2DShaderPacks_D3D11; until that has run, every rank is 0. A
    // type outside 0..3 also gives 0.
    const int i = IndexOf(t, 6, 4);
    return i < 0 ? 0 : H.rank6[i];
}
int GetLightRank3a(const int t[3]) {
    const int i = IndexOf(t, 3, 4);
    return i < 0 ? 0 : H.rank3a[i];
}
int GetLightRank3b(const int u[3]) {
    const int i = IndexOf(u, 3, 3);
    return i < 0 ? 0 : H.rank3b[i];
}

void ChooseDraw3DSlots_D3D11(const DRAW3D_KEYS *k, int *vertexSlot, int *pixelSlot) {
    // The tests run in order of precedence: a shadow-map target ignores all keys but the alpha
    // test, and an unlit draw ignores lights and shadow.
    const int F = k->fog, S = k->shadow, T = k->alphaTest, f = k->blendKind;
    if (k->shadowTarget) {
        *vertexSlot = D3D11_DRAW3D_SHADOW_VS;
        *pixelSlot = D3D11_DRAW3D_SHADOW_PS + T;
        return;
    }
    if (!k->lighting) {
        *vertexSlot = D3D11_DRAW3D_UNLIT_VS + F;
        *pixelSlot = D3D11_DRAW3D_UNLIT_PS + T + 2 * f;
        return;
    }
    int classes[3];
    // Types 1 and 2 share a class, as the smaller pixel tier does not tell them apart. The mapping
    // keeps the order, so a non-increasing type sequence stays non-increasing for rank3b.
    for (int i = 0; i < 3; ++i) classes[i] = k->lightTypes[i] == 0 ? 0 : k->lightTypes[i] == 3 ? 2 : 1;
    // rank3a and rank3b look at the first three lights only, rank6 at all six.
    const int rank6 = GetLightRank6(k->lightTypes), rank3a = GetLightRank3a(k->lightTypes),
              rank3b = GetLightRank3b(classes);
    const int manyVertex = D3D11_DRAW3D_MANY_VS + F + 4 * S;
    // The keys form a mixed-base number with the alpha test turning fastest, then 7 blend kinds,
    // then 84 light ranks. Shadow 1, rank6 2, blend kind 3 and alpha test 1 give ((84 + 2) × 7 +
    // 3) × 2 + 1 = 1211 above the tier's first slot.
    const int manyPixel = D3D11_DRAW3D_MANY_PS + ((S * 84 + rank6) * 7 + f) * 2 + T;
    // Unless both slots hold code, the draw falls through to the smaller tier, which covers the
    // first three lights. There, fog 2 with shadow 1 and rank3a 4 gives vertex offset 4 + 20 × 6 =
    // 124.
    if (k->deviceLights > 3 && H.draw3D[manyVertex].size > 0 && H.draw3D[manyPixel].size > 0) {
        *vertexSlot = manyVertex;
        *pixelSlot = manyPixel;
        return;
    }
    *vertexSlot = D3D11_DRAW3D_FEW_VS + rank3a + 20 * (F + 4 * S);
    *pixelSlot = D3D11_DRAW3D_FEW_PS + T + 2 * ((rank3b + 10 * S) * 7 + f);
}

// ---- Packs ---------------------------------------------------------------------------------------

int Load2DShaderPacks_D3D11() {
    if (H.packs2DLoaded) return 1;
    // The rank tables depend on no pack, but this is the one place that builds them, so the 3-D
    // slot choice needs this function to have run first.
    BuildRankTable(H.rank6, int(sizeof H.rank6), 6, 3);
    BuildRankTable(H.rank3a, int(sizeof H.rank3a), 3, 3);
    BuildRankTable(H.rank3b, int(sizeof H.rank3b), 3, 2);
    H.base2DImage = LoadSizeTablePack(SHADER_PACK_D3D11_BASE_2D, H.base2D);
    // Each pack is tried only if the one before it loaded, so a failure anywhere leaves
    // filterArchiveImage null and a single check below covers all three.
    H.filterCodeImage = H.base2DImage ? LoadSizeTablePack(SHADER_PACK_D3D11_FILTER_CODE, H.filterCode) : nullptr;
    size_t size = 0;
    H.filterArchiveImage = H.filterCodeImage ? UnpackPack(SHADER_PACK_D3D11_FILTER_ARCHIVE, &size) : nullptr;
    ClearResourceArchive(&H.filterArchive);
    if (!H.filterArchiveImage ||
        OpenResourceArchiveInMemory(&H.filterArchive, H.filterArchiveImage, size, 0, 0, nullptr, nullptr) != 0) {
        ClearResourceArchive(&H.filterArchive);
        // All or nothing: the images go, and the slots are cleared with them so that none keeps
        // code from a freed block.
        FreeImage(H.base2DImage);
        FreeImage(H.filterCodeImage);
        FreeImage(H.filterArchiveImage);
        std::memset(H.base2D, 0, sizeof H.base2D);
        std::memset(H.filterCode, 0, sizeof H.filterCode);
        return 0;
    }
    H.packs2DLoaded = 1;
    return 1;
}

int ReleaseShaderPacks_D3D11() {
    if (!H.packs2DLoaded) return 1;
    FreeImage(H.base2DImage);
    // The archive was opened over filterArchiveImage in memory, so it is closed before that block
    // is freed.
    CloseResourceArchive(&H.filterArchive);
    FreeImage(H.filterCodeImage);
    FreeImage(H.filterArchiveImage);
    std::memset(H.base2D, 0, sizeof H.base2D);
    std::memset(H.filterCode, 0, sizeof H.filterCode);
    H.packs2DLoaded = 0;
    return 1;
}

namespace {

// A pack decoded once under the graph handle type's lock, with a second look inside it.
int LoadOnce(int32_t &loaded, int pack, void *&image, SHADER_CODE_SLOT *slots) {
    if (loaded) return 1;
    LIB_CRITICAL_SECTION *lock = &g_HandleTypes[HANDLE_TYPE_GRAPH].lock;
    // Remembered once, so that leaving always matches entering. Before the lock is initialised the
    // pack is loaded without it.
    const bool locking = lock->initialised != 0;
    if (locking) EnterLibCriticalSection(lock, __FILE__, __LINE__);
    // Another thread may have loaded the pack while this one waited for the lock. Without this
    // second test the image would be unpacked again and the first block lost.
    if (!loaded) {
        image = LoadSizeTablePack(pack, slots);
        if (image) loaded = 1;
    }
    if (locking) LeaveLibCriticalSection(lock);
    return loaded ? 1 : 0;
}

} // namespace

int Load3DShaderPack_D3D11() { return LoadOnce(H.pack3DLoaded, SHADER_PACK_D3D11_DRAW_3D, H.draw3DImage, H.draw3D); }

int LoadModelShaderPack_D3D11() {
    return LoadOnce(H.packModelLoaded, SHADER_PACK_D3D11_MODEL, H.modelImage, H.model);
}

ID3D11VertexShader *GetModelVertexShader_D3D11(int slot) {
    if (slot < 0 || slot >= D3D11_MODEL_SLOTS || !LoadModelShaderPack_D3D11()) return nullptr;
    // The result is not checked, because a failed creation leaves the place null and that null is
    // what the caller gets.
    if (!H.modelVS[slot]) CreateVertexShaderList_D3D11(&H.model[slot], &H.modelVS[slot], 1);
    return H.modelVS[slot];
}

ID3D11PixelShader *GetModelPixelShader_D3D11(int slot) {
    if (slot < 0 || slot >= D3D11_MODEL_SLOTS || !LoadModelShaderPack_D3D11()) return nullptr;
    // The pixel list takes an array of pointers to slots, so the address of this local serves as
    // an array of one.
    const SHADER_CODE_SLOT *code = &H.model[slot];
    if (!H.modelPS[slot]) CreatePixelShaderList_D3D11(&code, &H.modelPS[slot], 1);
    return H.modelPS[slot];
}

int FreeShaderPackImages_D3D11() {
    // Shader objects already made do not need their code any more and stay valid. With the flags
    // cleared, the next use unpacks the packs again.
    FreeImage(H.draw3DImage);
    FreeImage(H.modelImage);
    std::memset(H.draw3D, 0, sizeof H.draw3D);
    std::memset(H.model, 0, sizeof H.model);
    H.pack3DLoaded = H.packModelLoaded = 0;
    return 0;
}

// ---- Shaders made at the start -------------------------------------------------------------------

int CreateBaseShaders_D3D11() {
    // Besides unbinding the shaders, this empties all the places, which the creation calls below
    // would otherwise overwrite without a release.
    ReleaseBaseShaders_D3D11();
    WriteLogUtf8("シェーダーコード関係の初期化.... ");
    GRAPHICS_STATE &G = g_GraphicsState;
    G.caps.programmableShaders = 1;
    if (!Load2DShaderPacks_D3D11()) {
        WriteLogUtf8("シェーダーコードを展開するメモリ領域の確保に失敗しました\n");
        G.caps.programmableShaders = 0;
        return -1;
    }
    // A row maps base2D slots first .. first + count - 1 onto consecutive places in one array.
    // Exactly one of the two pointers is set and decides the kind of shader; the message takes the
    // index within the row.
    struct Group {
        int first, count;
        ID3D11VertexShader **vertex; // one of the two
        ID3D11PixelShader **pixel;
        const char *message;
    };
    const Group groups[] = {
        {D3D11_SLOT_STANDARD_VS, VERTEX_TYPE_NUM, H.standardVS, nullptr,
         "標準描画用の複雑な処理を行わない頂点シェーダーオブジェクト No.%d の作成に失敗しました"},
        {D3D11_SLOT_UNTEXTURED_PS, 14, nullptr, H.untexturedPS,
         "固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャなし ) No.%d の作成に失敗しました"},
        {D3D11_SLOT_TEXTURED_PS, 224, nullptr, &H.texturedPS[0][0],
         "固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャあり ) No.%d の作成に失敗しました"},
        {D3D11_SLOT_MASK_PS, 1, nullptr, &H.maskPS, "マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました"},
        {D3D11_SLOT_MASK_REVERSED_PS, 1, nullptr, &H.maskReversedPS,
         "反転効果マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました"},
        {D3D11_SLOT_MASK_CHANNEL_PS, 4, nullptr, H.maskChannelPS,
         "マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました"},
        {D3D11_SLOT_MASK_CHANNEL_REVERSED_PS, 4, nullptr, H.maskChannelReversedPS,
         "反転効果マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました"},
        {D3D11_SLOT_STRETCH_VS, 1, &H.stretchVS, nullptr, "単純転送用の頂点シェーダーオブジェクト No.%d の作成に失敗しました"},
        {D3D11_SLOT_STRETCH8_VS, 1, &H.stretch8VS, nullptr,
         "テクスチャ座標8個の単純転送用の頂点シェーダーオブジェクト No.%d の作成に失敗しました"},
        {D3D11_SLOT_STRETCH_PS, 1, nullptr, &H.stretchPS, "単純転送用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました"},
    };
    for (const Group &g : groups) {
        for (int i = 0; i < g.count; ++i) {
            const SHADER_CODE_SLOT &slot = H.base2D[g.first + i];
            const bool made = g.vertex ? CreateVertexShader(slot, &g.vertex[i]) : CreatePixelShader(slot, &g.pixel[i]);
            // The first failure ends the start-up. Objects already made stay in their places until
            // ReleaseBaseShaders_D3D11.
            if (!made) {
                WriteLogFormatUtf8(g.message, i);
                G.caps.programmableShaders = 0;
                return -1;
            }
        }
    }
    WriteLogUtf8("成功\n");
    G.shaderAvailable = 1; // the graph filters draw with their own shaders from here on
    return 0;
}

int ReleaseBaseShaders_D3D11() {
    // Cleared before the device check, so it drops to 0 even when there is no device and nothing
    // else can be released.
    g_GraphicsState.shaderAvailable = 0;
    if (!IsDeviceCreated_D3D11()) return -1;
    D3D11_DEVICE_STATE &S = g_D3D11State;
    // Shaders are unbound before they are released, so that neither the context nor the state
    // cache still refers to them.
    ResetVertexShader_D3D11(0);
    // With forceRefresh the cached pointer does not decide the matter, and the null shader is set
    // even if the cache already holds null.
    if (S.pixelShader || S.forceRefresh) {
        ContextPSSetShader_D3D11(nullptr);
        S.pixelShader = nullptr;
        S.pixelShaderOwn = 0;
        S.changed = 1;
    }
    ReleaseAll(H.standardVS, VERTEX_TYPE_NUM, ReleaseVS);
    ReleaseAll(H.untexturedPS, 14, ReleasePS);
    ReleaseAll(&H.texturedPS[0][0], 224, ReleasePS);
    ReleaseAll(&H.maskPS, 1, ReleasePS);
    ReleaseAll(&H.maskReversedPS, 1, ReleasePS);
    ReleaseAll(H.maskChannelPS, 4, ReleasePS);
    ReleaseAll(H.maskChannelReversedPS, 4, ReleasePS);
    ReleaseAll(&H.stretchVS, 1, ReleaseVS);
    ReleaseAll(&H.stretch8VS, 1, ReleaseVS);
    ReleaseAll(&H.stretchPS, 1, ReleasePS);
    // The shaders made on first use go too. Their code images stay loaded, so the next draw can
    // make them again on a new device.
    ReleaseAll(H.draw3DVS, D3D11_DRAW3D_SLOTS, ReleaseVS);
    ReleaseAll(H.draw3DPS, D3D11_DRAW3D_SLOTS, ReleasePS);
    ReleaseAll(H.modelVS, D3D11_MODEL_SLOTS, ReleaseVS);
    ReleaseAll(H.modelPS, D3D11_MODEL_SLOTS, ReleasePS);
    return 0;
}

int CreateVertexShaderList_D3D11(const SHADER_CODE_SLOT *programs, ID3D11VertexShader **places, int count) {
    // Shaders made before a failure are kept, and the caller has to release them.
    for (int i = 0; i < count; ++i)
        if (!CreateVertexShader(programs[i], &places[i])) return -1;
    return 0;
}

int CreatePixelShaderList_D3D11(const SHADER_CODE_SLOT *const *slots, ID3D11PixelShader **places, int count) {
    for (int i = 0; i < count; ++i)
        if (!CreatePixelShader(*slots[i], &places[i])) return -1;
    return 0;
}

// Only a comparison other than GREATER asks for the variant: alpha test on with GREATER gives 0,
// on with any other comparison gives 1.
int NeedsAlphaTestVariant_D3D11(int alphaTest, int comparison) {
    return alphaTest && comparison != MD_D3D11_COMPARISON_GREATER ? 1 : 0;
}

// ---- 3-D shaders ---------------------------------------------------------------------------------

int Graphics_D3D11_Shader_Normal3DDraw_Setup() {
    if (!Load3DShaderPack_D3D11()) return 0;
    D3D11_DEVICE_STATE &S = g_D3D11State;
    const D3D11_DRAW_SETTING_CACHE &C = g_D3D11DrawCache;
    const GRAPHICS_STATE &G = g_GraphicsState;
    // The option holds only when texture alpha, the alpha test (a negative mode) and the depth
    // test are all off. It is sent only when it differs from the cached value.
    const int option3 = !C.textureAlpha && C.alphaTestMode < 0 && !S.depthStencilDesc.DepthEnable ? 1 : 0;
    if (C.pixelOption3 != option3) SetPixelOption3_D3D11(option3);
    // The 3-D programs write the colour, not the whole term of the 2-D ones.
    if (S.blendParams[8] & D3D11_BLEND_WHOLE_TERM) {
        // The flag is cleared in a copy, and updating S.blendParams is left to the setter.
        int32_t params[D3D11_BLEND_PARAM_NUM];
        std::memcpy(params, S.blendParams, sizeof params);
        params[8] &= ~D3D11_BLEND_WHOLE_TERM;
        SetBlendParams_D3D11(params);
    }

    DRAW3D_KEYS keys = {};
    // Fog that is off or has a mode outside 0..3 becomes key 0, which keeps the slot arithmetic in
    // range.
    keys.fog = S.fogEnable && S.fogMode >= 0 && S.fogMode <= 3 ? S.fogMode : 0;
    keys.shadow = g_ShadowMapSlotCount > 0 ? 1 : 0;
    keys.alphaTest = S.alphaTestOn && S.alphaVariant ? 1 : 0;
    // Blend mode 3 is looked up as row 16. Mode 0, or a mode without a row, uses kind 0.
    const int mode = C.blendMode == 3 ? 16 : C.blendMode;
    const D3D11_BLEND_MODE_ROW *row = GetBlendModeRow_D3D11(mode);
    keys.blendKind = mode != 0 && row ? row->kind : 0;
    // Disabled lights and types outside 0..3 count as 0. The ranks need the types in
    // non-increasing order: 3, 1, 0 has a rank of its own, while 1, 3, 0 is looked up as if there
    // were no light.
    for (int i = 0; i < D3D11_LIGHT_NUM; ++i) {
        const int type = S.lightEnable[i] ? S.lights[i].type : 0;
        keys.lightTypes[i] = type >= 0 && type <= 3 ? type : 0;
    }
    const int target = G.draw.renderTargets[0];
    keys.shadowTarget = target >= 0 && GetHandleType(target) == HANDLE_TYPE_SHADOWMAP ? 1 : 0;
    keys.lighting = S.lightingEnable;
    keys.deviceLights = G.lights.deviceSlotsUsed;
    int vertexSlot = 0, pixelSlot = 0;
    ChooseDraw3DSlots_D3D11(&keys, &vertexSlot, &pixelSlot);

    // A reference to the slot's place, so a shader made here is found by later draws. After a
    // failure it stays null, and the next draw tries again.
    ID3D11VertexShader *&vs = H.draw3DVS[vertexSlot];
    if (!vs && !CreateVertexShader(H.draw3D[vertexSlot], &vs)) {
        WriteLogUtf8("Graphics_D3D11_Shader_Normal3DDraw_Setup で頂点シェーダーの作成に失敗しました\n");
        return 0;
    }
    SetVertexShader_D3D11(vs, 0);
    S.changed = 1;
    // A geometry shader left from an earlier draw would otherwise still run between the two
    // shaders chosen here.
    if (S.geometryShader) ResetGeometryShader_D3D11();
    ID3D11PixelShader *&ps = H.draw3DPS[pixelSlot];
    // If this fails, the vertex shader set above stays bound, so on 0 the caller must not assume
    // that the earlier shaders are still in place.
    if (!ps && !CreatePixelShader(H.draw3D[pixelSlot], &ps)) {
        WriteLogUtf8("Graphics_D3D11_Shader_Normal3DDraw_Setup でピクセルシェーダーの作成に失敗しました\n");
        return 0;
    }
    SetPixelShader_D3D11(ps, 0);
    S.changed = 1;
    return 1;
}
