// The Direct3D 9 shader packs and basic shaders, the choice of programmable shaders, the light
// tables and model shader indices, the model shaders made on first use, and the vertex
// declarations.
#include "MdGfxD3D9Shaders.h"

#include "MdGfxD3D9ConstSets.h"
#include "MdGfxD3D9Internal.h"
#include "MdGfxD3D9State.h"
#include "MdGfxD3D9Wrap.h"

#include "MdChar.h"
#include "MdGfx.h"
#include "MdGraph.h"
#include "MdHandle.h"
#include "MdLog.h"
#include "MdMemory.h"
#include "MdShaderPackData.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

// The images are owned here. The archives, the code slots and the model program pointers all read
// memory inside them, so an image may go only after its readers are closed or cleared.
SHADER_PACKS_D3D9 g_D3D9Packs;
// A null entry means the basic pack has no such shader, its creation failed, or the shaders have
// been released.
BASIC_SHADERS_D3D9 g_D3D9BasicShaders;
LIGHT_COMBINATION_TABLES_D3D9 g_D3D9LightTables;
SHADER_USE_INDICES_D3D9 g_D3D9ShaderUse;
VERTEX_DECLARATIONS_D3D9 g_D3D9Declarations;

namespace {

// ---- Packs ---------------------------------------------------------------------------------------

EMBEDDED_DATA_BLOCK *s_packOverrides[SHADER_PACK_COUNT] = {};

// A source installed for tests wins over the carried block. *size is zeroed first, so a pack
// without a block yields null with size 0. The caller owns the returned image and frees it with
// FreeImage; `pack` is not range checked.
void *UnpackPack(int pack, size_t *size) {
    EMBEDDED_DATA_BLOCK *block = s_packOverrides[pack] ? s_packOverrides[pack] : GetEmbeddedShaderPack(pack);
    *size = 0;
    return block ? UnpackEmbeddedData(block, size) : nullptr;
}

// Takes the pointer by reference and nulls it, so a second call on the same image does nothing.
void FreeImage(void *&image) {
    if (image) FreeLibMemory(image);
    image = nullptr;
}

// Declared ahead because FreeModelPacks needs it, while the pointer table it clears is defined
// further down.
void ClearModelPrograms();

void FreeModelPacks() {
    FreeImage(g_D3D9Packs.modelVertexImage);
    FreeImage(g_D3D9Packs.modelPixelImage);
    g_D3D9Packs.modelReady = 0;
    // The program pointers lead into the two images just freed, so they must be cleared with them.
    // Shader objects already made are left to ReleaseShaders_D3D9.
    ClearModelPrograms();
}

void FreePacks() {
    FreeModelPacks();
    // The archives are opened over the images in memory, so they are closed before those images
    // are freed.
    CloseResourceArchive(&g_D3D9Packs.basic);
    CloseResourceArchive(&g_D3D9Packs.filter);
    ClearResourceArchive(&g_D3D9Packs.basic);
    ClearResourceArchive(&g_D3D9Packs.filter);
    FreeImage(g_D3D9Packs.basicImage);
    FreeImage(g_D3D9Packs.codeImage);
    FreeImage(g_D3D9Packs.filterImage);
    // The slots point into the code image, which is gone by now.
    std::memset(g_D3D9Packs.code, 0, sizeof g_D3D9Packs.code);
}

// An archive pack unpacked and opened in memory; false (nothing kept) on failure.
bool OpenArchivePack(int pack, void *&image, RESOURCE_ARCHIVE *archive) {
    size_t size = 0;
    image = UnpackPack(pack, &size);
    // The archive is cleared before the open and again after a failed one, so a failure leaves no
    // half-filled state for FreePacks to close.
    ClearResourceArchive(archive);
    if (image && OpenResourceArchiveInMemory(archive, image, size, 0, 0, nullptr, nullptr) == 0) return true;
    ClearResourceArchive(archive);
    FreeImage(image);
    return false;
}

// ---- Basic shaders -------------------------------------------------------------------------------

// The program of a file of the basic pack, or null when the pack has no such file.
const uint32_t *FindBasicProgram(const char *name) {
    uint64_t offset = 0, size = 0;
    // An entry under 4 bytes cannot hold even one shader token and counts as missing. The pointer
    // returned leads into the pack's image and is good only until the packs are freed.
    if (FindResourceArchiveEntry(&g_D3D9Packs.basic, CHAR_CODE_FORMAT_ASCII, name, &offset, &size) != 0 || size < 4) return nullptr;
    const uint8_t *image = static_cast<const uint8_t *>(GetResourceArchiveImage(&g_D3D9Packs.basic));
    return image ? reinterpret_cast<const uint32_t *>(image + offset) : nullptr;
}

// Makes basic shader `index` (MdShaderPack.h numbering) into *out when its file exists; false when
// the creation fails.
template <typename T> bool MakeBasic(int index, T **out) {
    char name[64];
    // A number without a name, or a name without a file, is no failure: *out stays as it was,
    // which is null after ReleaseShaders_D3D9 has emptied the tables.
    if (GetD3D9BasicShaderName(index, name, sizeof name) != 0) return true;
    const uint32_t *program = FindBasicProgram(name);
    if (!program) return true;
    int result;
    // The branch is chosen at compile time because `out` has a different pointer type for each
    // kind of shader; in a plain `if` the branch not taken would not compile.
    if constexpr (std::is_same<T, IDirect3DVertexShader9>::value)
        result = DeviceCreateVertexShaderDirect_D3D9(program, out);
    else
        result = DeviceCreatePixelShaderDirect_D3D9(program, out);
    if (result != MD_D3D_OK) *out = nullptr;
    return result == MD_D3D_OK;
}

// Fails with the text: programmable shaders are off.
void NotUsed(const char *failure) {
    // A null text means the device lacks the shader models, and then only the general message is
    // logged.
    if (failure) WriteLogUtf8(failure);
    g_GraphicsState.caps.programmableShaders = 0;
    WriteLogUtf8("プログラマブルシェーダーを使用しません\n");
}

// Returns null on success, or the log text of the first creation that failed. Shaders made before
// the failure stay in the table until ReleaseShaders_D3D9.
const char *MakeBasicShaders() {
    if (!MakeBasic(D3D9_BASIC_VERTEX_SHADER, &g_D3D9BasicShaders.vertex2D))
        return "２Ｄ描画用基本頂点シェーダーオブジェクトの作成に失敗しました\n";
    for (int i = 0; i < 14; ++i)
        if (!MakeBasic(D3D9_BASIC_NONTEX_FIRST + i, &g_D3D9BasicShaders.untextured[i])) return "基本シェーダーオブジェクトの作成に失敗しました\n";
    for (int i = 0; i < 224; ++i)
        if (!MakeBasic(D3D9_BASIC_BLEND_FIRST + i, &g_D3D9BasicShaders.blend[i])) return "基本シェーダーオブジェクトの作成に失敗しました\n";
    const char *maskFailure = "マスク処理用シェーダーオブジェクトの作成に失敗しました\n";
    if (!MakeBasic(D3D9_BASIC_MASK_BLEND, &g_D3D9BasicShaders.mask)) return maskFailure;
    // Each channel has two neighbouring shaders, the plain one and then the reversed one: channel
    // 2 takes offsets 4 and 5 from the first.
    for (int c = 0; c < 4; ++c) {
        if (!MakeBasic(D3D9_BASIC_MASK_CHANNEL_FIRST + 2 * c, &g_D3D9BasicShaders.maskChannel[c])) return maskFailure;
        if (!MakeBasic(D3D9_BASIC_MASK_CHANNEL_FIRST + 2 * c + 1, &g_D3D9BasicShaders.maskChannelReversed[c])) return maskFailure;
    }
    return nullptr;
}

// ---- Light combinations --------------------------------------------------------------------------

// Numbers the non-increasing tuples of `length` values 0..top (the first value outermost) at their
// base-(top + 1) index, and records each tuple by its number (mapped through `record`).
template <size_t N>
void BuildCombinations(uint16_t *table, int tableSize, uint8_t (*reverse)[N], int top, const uint8_t *record) {
    // tableSize must be (top + 1) to the power N, and `reverse` needs a row for each tuple. The
    // zero fill makes a tuple that is not non-increasing read 0, the same number as the all-zero
    // tuple.
    std::memset(table, 0, size_t(tableSize) * sizeof table[0]);
    int values[N] = {};
    int number = 0;
    // With N = 3 and top = 3 the order is 000, 100, 110, 111, 200 and so on, so (2, 0, 0) gets
    // number 4 at index 2 * 16 = 32. The numbers become shader index digits, so this order must
    // not change.
    for (;;) {
        int index = 0;
        for (size_t i = 0; i < N; ++i) {
            index = index * (top + 1) + values[i];
            reverse[number][i] = record[values[i]];
        }
        table[index] = uint16_t(number++);
        // Finds the last position that can still rise: the first value is limited by `top`, each
        // later one by the value on its left, which keeps the tuple non-increasing.
        int i = int(N) - 1;
        while (i >= 0 && values[i] == (i == 0 ? top : values[i - 1])) --i;
        // No position can rise once all values equal `top`; that was the last tuple.
        if (i < 0) break;
        ++values[i];
        // Everything right of the raised value restarts at 0, the smallest continuation.
        for (size_t k = size_t(i) + 1; k < N; ++k) values[k] = 0;
    }
}

// ---- Model shaders -------------------------------------------------------------------------------

constexpr int kFamilySize[D3D9_FAMILY_NUM] = {48, 32256, 6720, 12, 3, 12, 3840, 9, 1, 12, 1, 4, 5, 7680, 3200};
// Decides which of the two model packs a family is read from and whether its objects are vertex or
// pixel shaders. A wrong flag would shift the slots of the families after it and cast objects to
// the wrong interface.
constexpr bool kFamilyVertex[D3D9_FAMILY_NUM] = {true,  false, false, true,  true,  true,  true, false,
                                                 false, false, false, false, false, false, false};

// Evaluated at compile time so that it can size the two arrays below; the families add up to
// 53,803 entries.
constexpr int TotalFamilySize() {
    int total = 0;
    for (int size : kFamilySize) total += size;
    return total;
}
// One flat array for all families, cut into slices by LinkedFamilies. A pointer leads into a model
// pack image; null means the pack holds no program at that entry.
const uint32_t *s_programs[TotalFamilySize()];
// Parallel to s_programs. The type is lost in void *, so an object must be cast back by its
// family's kind.
void *s_objects[TotalFamilySize()];

// Gives each family its slice of the flat arrays: family 0 starts at 0, family 1 at 48, family 2
// at 48 + 32,256 = 32,304. Only addresses are stored, so this can run during static
// initialization.
MODEL_SHADERS_D3D9 LinkedFamilies() {
    MODEL_SHADERS_D3D9 m = {};
    size_t at = 0;
    for (int f = 0; f < D3D9_FAMILY_NUM; ++f) {
        m.programs[f] = s_programs + at;
        m.objects[f] = s_objects + at;
        at += size_t(kFamilySize[f]);
    }
    return m;
}

void ClearModelPrograms() { std::memset(s_programs, 0, sizeof s_programs); }

// Digit `place` of a mixed-radix number.
int Digit(int index, int place, int radix) { return (index / place) % radix; }

// The program entries of the lit families: the lit vertex program of a fog mode, normal-map flag,
// skin kind and shadow flag; the lit pixel program of a specular, normal-map, specular-map, layer
// and shadow digit; the lit toon program (type 1 by its normal-map, add and multiply digits, type 2
// by its sphere digit). The light digit is 1, the digits no program reads 0, the shader model 1.
int LitVertexEntry(int fog, int normalMap, int skin, int shadow) {
    // The place values are light 2, fog 40, normal map 160, skin 320, shadow 960 and shader model
    // 1920; the + 2 on the shadow digit sets the shader model digit. Fog 1, no normal map, skin 2
    // and shadow 1 give 2 + 40 + 640 + 960 + 1920 = 3562. The places must agree with
    // FindVertexShaderEntry_D3D9.
    return 2 * (1 + 20 * (fog + 4 * (normalMap + 2 * (skin + 3 * (shadow + 2)))));
}
int LitPixelEntry(int specular, int normalMap, int specularMap, int layer, int shadow) {
    // The places are specular 1, light 2, normal map 20, specular map 40, layer 80, shadow 400 and
    // shader model 800. Specular 1, specular map 1 and layer 2 alone give 1 + 2 + 40 + 160 + 800 =
    // 1003.
    return specular + 2 * (1 + 10 * (normalMap + 2 * (specularMap + 2 * (layer + 5 * (shadow + 2)))));
}
int LitToonEntry(int specular, int normalMap, int add, int multiply, int sphere, int type2, int shadow) {
    // Digits the chosen toon type does not read are forced to 0, so entries that differ only in
    // them end at one program.
    if (type2) normalMap = add = multiply = 0;
    else sphere = 0;
    // The bare factor 2 before the add digit skips place 40, the specular-map digit, which stays
    // 0. A type 2 entry with sphere 2 and nothing else set is 2 + 640 + 960 + 3840 = 5442.
    return specular + 2 * (1 + 10 * (normalMap + 2 * (2 * (add + 2 * (multiply + 2 * (sphere + 3 * (type2 + 2 * (shadow + 2))))))));
}

// The shader object of a family entry, made from its program on first use and kept at the program's
// entry; null without a program or when the creation fails.
void *ModelShader(MODEL_SHADER_ENTRY_D3D9 e) {
    // Mapped before the lookup, so all entries that share a program also share one object.
    e = GetModelShaderProgramEntry_D3D9(e);
    if (e.family < 0) return nullptr;
    // A reference to the table slot, so the assignments below cache the object. After a failed
    // creation the slot stays null and the next call tries again.
    void *&object = g_D3D9ModelShaders.objects[e.family][e.entry];
    if (object) return object;
    const uint32_t *program = g_D3D9ModelShaders.programs[e.family][e.entry];
    if (!program) return nullptr;
    int result;
    if (kFamilyVertex[e.family]) {
        IDirect3DVertexShader9 *shader = nullptr;
        result = DeviceCreateVertexShaderDirect_D3D9(program, &shader);
        object = result == MD_D3D_OK ? shader : nullptr;
    } else {
        IDirect3DPixelShader9 *shader = nullptr;
        result = DeviceCreatePixelShaderDirect_D3D9(program, &shader);
        object = result == MD_D3D_OK ? shader : nullptr;
    }
    return object;
}

// Looks only at the program table and creates nothing, so it can decide eligibility before a
// shader is committed to.
bool HasProgram(MODEL_SHADER_ENTRY_D3D9 e) {
    e = GetModelShaderProgramEntry_D3D9(e);
    return e.family >= 0 && g_D3D9ModelShaders.programs[e.family][e.entry] != nullptr;
}

// The programs of one model pack (the vertex or the pixel families in order) at their entries. The
// pack's size table (two bytes a slot) may leave its programs two bytes off a word: the image is
// then moved by two bytes, so that every program's tokens lie on whole words. False when the pack
// cannot be unpacked.
bool AssignModelPack(int pack, bool vertex, void *&image) {
    // The slot count must cover every entry of the families of this kind, because the loop below
    // reads one slot for each of them.
    const int slots = GetShaderPackInfo(pack)->slotCount;
    size_t size = 0;
    image = UnpackPack(pack, &size);
    if (!image) return false;
    const uint8_t *bytes = static_cast<const uint8_t *>(image);
    // With 3 slots the table takes 6 bytes and the programs begin at offset 6; after the move they
    // begin at offset 8. An even slot count needs no move.
    if (size_t(slots) * 2 % 4 != 0) {
        uint8_t *moved = static_cast<uint8_t *>(AllocLibMemory(size + 2, __FILE__, __LINE__));
        if (!moved) return false;
        std::memcpy(moved + 2, image, size);
        FreeLibMemory(image);
        // `image` keeps the start of the block, the address FreeLibMemory needs, while `bytes`
        // points two bytes in. On every failure from here on the image stays with the caller,
        // which frees it through FreeModelPacks.
        image = moved;
        bytes = moved + 2;
    }
    SHADER_CODE_SLOT *code = static_cast<SHADER_CODE_SLOT *>(AllocLibMemory(sizeof(SHADER_CODE_SLOT) * size_t(slots), __FILE__, __LINE__));
    if (!code) return false;
    const bool ok = AssignShaderCodeSlots(bytes, size, slots, code) == 0;
    // Runs on across the families of this kind without restarting, the same numbering as
    // ModelShaderPackSlot_D3D9.
    int slot = 0;
    for (int f = 0; ok && f < D3D9_FAMILY_NUM; ++f) {
        if (kFamilyVertex[f] != vertex) continue;
        // An empty slot, or one whose size is not whole tokens, leaves its program pointer null;
        // ModelShader and HasProgram then report no shader.
        for (int e = 0; e < kFamilySize[f]; ++e, ++slot)
            if (code[slot].size >= 4 && code[slot].size % 4 == 0)
                g_D3D9ModelShaders.programs[f][e] = reinterpret_cast<const uint32_t *>(code[slot].code);
    }
    // Only the slot list is temporary. The program pointers lead into the image, not into this
    // list.
    FreeLibMemory(code);
    return ok;
}

// Unbinds the vertex shader, the declaration and the pixel shader (all of them under the
// force-refresh flag) before their objects go.
void UnbindShaders() {
    ClearVertexShader_D3D9(0);
    ClearPixelShader_D3D9(0);
}

// ---- Declarations --------------------------------------------------------------------------------

enum : uint8_t {
    // The plain names are D3DDECLTYPE values and the U_ names D3DDECLUSAGE values. They are
    // written unchanged into the vertex elements, so the numbers are fixed by Direct3D.
    FLOAT2 = 1,
    FLOAT3 = 2,
    FLOAT4 = 3,
    COLOR4 = 4,
    UBYTE4 = 5,
    U_POSITION = 0,
    U_BLENDWEIGHT = 1,
    U_BLENDINDICES = 2,
    U_NORMAL = 3,
    U_TEXCOORD = 5,
    U_TANGENT = 6,
    U_BINORMAL = 7,
    U_COLOR = 10,
};

// The default covers the two 4-byte types, COLOR4 and UBYTE4. A larger type added to the enum
// needs its own case, or all offsets after it come out wrong.
uint32_t TypeSize(uint8_t type) {
    switch (type) {
    case FLOAT2: return 8;
    case FLOAT3: return 12;
    case FLOAT4: return 16;
    default: return 4;
    }
}

// Appends elements to stream 0 with no gaps, each at the sum of the sizes before it, so the order
// of Add calls is the memory layout of the vertex. Nothing checks the array's end: it must hold
// all elements plus the end marker. The longest list here, a model declaration with 18 elements,
// needs 19 of the 24.
struct DeclBuilder {
    MD_D3DVERTEXELEMENT9 *elements;
    int count = 0;
    uint32_t offset = 0;
    void Add(uint8_t type, uint8_t usage, uint8_t usageIndex = 0) {
        elements[count++] = MD_D3DVERTEXELEMENT9{0, uint16_t(offset), type, 0, usage, usageIndex};
        offset += TypeSize(type);
    }
    int End(uint32_t *stride) {
        elements[count] = MD_D3DVERTEXELEMENT9{0xFF, 0, 17, 0, 0, 0}; // D3DDECL_END
        if (stride) *stride = offset;
        return count;
    }
};

} // namespace

MODEL_SHADERS_D3D9 g_D3D9ModelShaders = LinkedFamilies();

// ---- Packs and basic shaders ---------------------------------------------------------------------

void SetD3D9ShaderPackSourceForTests(int pack, EMBEDDED_DATA_BLOCK *block) {
    // The block is kept by pointer and must outlive its use. It is read at the next unpacking, so
    // packs that are already unpacked have to be released first for a change to show.
    if (pack >= 0 && pack < SHADER_PACK_COUNT) s_packOverrides[pack] = block;
}

int UnpackShaderPacks_D3D9() {
    if (g_D3D9Packs.ready) return 1;
    // The light tables are filled here, before any pack is opened, because RefreshShaderIndex_D3D9
    // reads them once programmable shaders are on.
    BuildLightCombinationTables_D3D9(&g_D3D9LightTables);
    // Nulled so that FreePacks, on a failure halfway, frees only the images this call obtained.
    g_D3D9Packs.basicImage = g_D3D9Packs.codeImage = g_D3D9Packs.filterImage = nullptr;
    std::memset(g_D3D9Packs.code, 0, sizeof g_D3D9Packs.code);
    bool ok = OpenArchivePack(SHADER_PACK_D3D9_BASIC, g_D3D9Packs.basicImage, &g_D3D9Packs.basic);
    if (ok) {
        size_t size = 0;
        g_D3D9Packs.codeImage = UnpackPack(SHADER_PACK_D3D9_CODE, &size);
        ok = g_D3D9Packs.codeImage && AssignShaderCodeSlots(g_D3D9Packs.codeImage, size, D3D9_CODE_SLOTS, g_D3D9Packs.code) == 0;
    }
    ok = ok && OpenArchivePack(SHADER_PACK_D3D9_FILTER_ARCHIVE, g_D3D9Packs.filterImage, &g_D3D9Packs.filter);
    if (!ok) {
        FreePacks();
        return 0;
    }
    g_D3D9Packs.ready = 1;
    return 1;
}

int ReleaseShaderPacks_D3D9() {
    if (!g_D3D9Packs.ready) {
        // The model packs have a ready flag of their own and can be unpacked while the others are
        // not, so they are freed on this path too.
        FreeModelPacks();
        return 1;
    }
    FreePacks();
    g_D3D9Packs.ready = 0;
    return 1;
}

int InitShaders_D3D9() {
    // Frees what an earlier start made, since MakeBasic overwrites the table entries without
    // releasing them.
    ReleaseShaders_D3D9();
    g_GraphicsState.caps.programmableShaders = 0;
    g_GraphicsState.shaderAvailable = 0;
    const D3D9_DEVICE_INFO &info = g_D3D9DeviceInfo;
    // Both stages must offer the same shader model; a 3.0 vertex stage with only a 2.0 pixel stage
    // passes only if vs20 is set as well.
    if (!((info.vs30 && info.ps30) || (info.vs20 && info.ps20))) {
        NotUsed(nullptr);
    } else {
        // Set before the shaders are made; NotUsed takes it back when the unpacking or a creation
        // fails.
        g_GraphicsState.caps.programmableShaders = 1;
        const char *failure = UnpackShaderPacks_D3D9() ? MakeBasicShaders()
                                                       : "シェーダーコードを展開するメモリ領域の確保に失敗しました\n";
        if (failure) NotUsed(failure);
        else WriteLogUtf8("プログラマブルシェーダーを使用します\n");
        // The graph filters draw with their own shaders from here on.
        g_GraphicsState.shaderAvailable = g_GraphicsState.caps.programmableShaders;
    }
    // Runs with and without programmable shaders. The result is 1 in both cases, so callers learn
    // the outcome from caps.programmableShaders.
    WriteBaseConstants_D3D9();
    return 1;
}

int ReleaseShaders_D3D9() {
    g_GraphicsState.shaderAvailable = 0;
    // Without a device nothing is released and the pointers keep their values.
    if (!IsDeviceCreated_D3D9()) return 0;
    UnbindShaders();
    // A generic lambda, since the tables hold both vertex and pixel shader pointers. Nulling each
    // slot prevents a second release and lets a later start fill it again.
    auto drop = [](auto *&object) {
        ReleaseObject_D3D9(object, 0);
        object = nullptr;
    };
    drop(g_D3D9BasicShaders.vertex2D);
    for (auto *&s : g_D3D9BasicShaders.untextured) drop(s);
    for (auto *&s : g_D3D9BasicShaders.blend) drop(s);
    drop(g_D3D9BasicShaders.mask);
    for (auto *&s : g_D3D9BasicShaders.maskChannel) drop(s);
    for (auto *&s : g_D3D9BasicShaders.maskChannelReversed) drop(s);
    // Walks the flat array and so covers every family at once. The programs stay unpacked, and
    // ModelShader can make the objects again on demand.
    for (void *&object : s_objects) {
        ReleaseObject_D3D9(object, 0);
        object = nullptr;
    }
    return 0;
}

// ---- Light combinations and indices --------------------------------------------------------------

void BuildLightCombinationTables_D3D9(LIGHT_COMBINATION_TABLES_D3D9 *t) {
    // `reduced` turns the compressed values back into light types in the reverse table only. The
    // reduced tuple (2, 1, 0) sits at index 2 * 9 + 1 * 3 = 21 with number 5, and its reverse row
    // reads 3, 1, 0.
    static const uint8_t same[4] = {0, 1, 2, 3}, reduced[3] = {0, 1, 3};
    BuildCombinations(t->six, 4096, t->sixReverse, 3, same);
    BuildCombinations(t->three, 64, t->threeReverse, 3, same);
    BuildCombinations(t->reduced, 27, t->reducedReverse, 2, reduced);
}

void RefreshShaderIndex_D3D9() {
    // With programmable shaders off the indices keep their last values.
    if (!g_GraphicsState.caps.programmableShaders) return;
    const D3D9_DEVICE_STATE &S = g_D3D9DeviceState;
    const LIGHT_COMBINATION_TABLES_D3D9 &T = g_D3D9LightTables;
    int types[D3D9_LIGHT_SLOTS] = {};
    // A slot counts as 0, no light, when lighting is off, the slot is disabled or its type is
    // above 3.
    for (int i = 0; i < D3D9_LIGHT_SLOTS; ++i)
        types[i] = S.lighting && S.lightEnable[i] && S.lights[i].Type <= 3 ? int(S.lights[i].Type) : 0;
    SHADER_USE_INDICES_D3D9 &U = g_D3D9ShaderUse;
    // Goes by slot position, not by the number of lights: a single light enabled in slot 3 already
    // sets it, because the three-light indices look only at slots 0 to 2.
    U.moreThanThreeLights = S.lighting && (S.lightEnable[3] || S.lightEnable[4] || S.lightEnable[5]) ? 1 : 0;
    const int s = g_ShadowMapSlotCount > 0 ? 1 : 0;
    const int target = g_GraphicsState.draw.renderTargets[0];
    const int t = target >= 0 && GetHandleType(target) == HANDLE_TYPE_SHADOWMAP ? 1 : 0;
    // The factor 4 lifts the shadow-map target into the digit that selects the shadow families:
    // 960 * 4 = 3840 is the place of V7 in FindVertexShaderEntry_D3D9, and 19200 * 4 = 76800 that
    // of P12 in FindPixelShaderEntry_D3D9.
    const int v = s + 4 * t;
    const int fog = S.fogEnable && S.fogVertexMode >= 0 && S.fogVertexMode <= 3 ? S.fogVertexMode : 0;
    const int three = T.three[types[0] * 16 + types[1] * 4 + types[2]];
    // Point and spot lights (1 and 2) fall together as 1 and directional (3) becomes 2, which
    // matches the base-3 index of the reduced table.
    auto reduce = [](int type) { return type == 0 ? 0 : type == 3 ? 2 : 1; };
    const int reducedNumber = T.reduced[reduce(types[0]) * 9 + reduce(types[1]) * 3 + reduce(types[2])];
    int sixIndex = 0;
    for (int type : types) sixIndex = sixIndex * 4 + type;
    // One directional light in slot 0 has number 10; with fog mode 1 and a shadow map in use this
    // is 2 * (10 + 20 * (1 + 24)) = 1020. The specular, normal-map, skin and shader model digits
    // are left at 0.
    U.baseVertex = 2 * (three + 20 * (fog + 24 * v));
    U.basePixel = 2 * (reducedNumber + 9600 * v);
    // Carries no light digit: the six-light vertex family is numbered only by fog, normal map,
    // skin and shadow.
    U.sixLightVertex = fog + 24 * s;
    U.baseSixLightPixel = 2 * (T.six[sixIndex] + 40320 * s);
}

int ModelShaderFamilySize_D3D9(int family) {
    return family >= 0 && family < D3D9_FAMILY_NUM ? kFamilySize[family] : 0;
}

int ModelShaderFamilyIsVertex_D3D9(int family) {
    return family >= 0 && family < D3D9_FAMILY_NUM && kFamilyVertex[family] ? 1 : 0;
}

// Adds the sizes of the earlier families of the same kind, since each kind has its own pack. Entry
// 5 of the unlit vertex family is slot 48 + 5 = 53; the two pixel families before it are skipped.
// An invalid entry gives -1.
int ModelShaderPackSlot_D3D9(MODEL_SHADER_ENTRY_D3D9 e) {
    if (e.family < 0 || e.family >= D3D9_FAMILY_NUM || e.entry < 0 || e.entry >= kFamilySize[e.family]) return -1;
    int slot = e.entry;
    for (int f = 0; f < e.family; ++f)
        if (kFamilyVertex[f] == kFamilyVertex[e.family]) slot += kFamilySize[f];
    return slot;
}

// Takes the entry apart by its family's places and rebuilds it with only the digits a program
// reads. A returned entry maps to itself, so mapping it again changes nothing.
MODEL_SHADER_ENTRY_D3D9 GetModelShaderProgramEntry_D3D9(MODEL_SHADER_ENTRY_D3D9 e) {
    const MODEL_SHADER_ENTRY_D3D9 none = {-1, 0};
    if (e.family < 0 || e.family >= D3D9_FAMILY_NUM || e.entry < 0 || e.entry >= kFamilySize[e.family]) return none;
    const int x = e.entry;
    switch (e.family) {
    case D3D9_FAMILY_SIX_VS: // fog + 4 normal map + 8 skin + 24 shadow
        // Entry 29 is fog 1, normal map 1, skin 0, shadow 1, which gives lit entry 2 + 40 + 160 +
        // 960 + 1920 = 3082.
        return {D3D9_FAMILY_VS_LIT, LitVertexEntry(x % 4, x / 4 % 2, x / 8 % 3, x / 24)};
    case D3D9_FAMILY_VS_UNLIT: return {D3D9_FAMILY_VS_LIT, LitVertexEntry(x % 4, 0, x / 4, 0)};
    case D3D9_FAMILY_VS_SHADOW: return {D3D9_FAMILY_VS_LIT, LitVertexEntry(0, 0, x, 0)};
    case D3D9_FAMILY_VS_KIND2: return e;
    case D3D9_FAMILY_VS_LIT:
        // A 0 in the shader model digit marks the 2.0 half, which has no programs.
        if (Digit(x, 1920, 2) == 0) return none;
        return {D3D9_FAMILY_VS_LIT, LitVertexEntry(Digit(x, 40, 4), Digit(x, 160, 2), Digit(x, 320, 3), Digit(x, 960, 2))};
    case D3D9_FAMILY_SIX_PS:
        // The light number at place 2 is dropped, so all 84 light combinations share a program.
        return {D3D9_FAMILY_PS_LIT, LitPixelEntry(x % 2, Digit(x, 168, 2), Digit(x, 336, 2), Digit(x, 672, 5), x / 3360)};
    case D3D9_FAMILY_SIX_PS_FULL:
        return {D3D9_FAMILY_PS_LIT_P8, LitToonEntry(x % 2, Digit(x, 168, 2), Digit(x, 672, 2), Digit(x, 1344, 2),
                                                    Digit(x, 2688, 3), Digit(x, 8064, 2), x / 16128)};
    case D3D9_FAMILY_PS_SPECIAL: return x >= 3 ? e : none;
    case D3D9_FAMILY_PS_KIND2: return none;
    case D3D9_FAMILY_PS_SHADOW: // the depth, as special type 4 writes it
    case D3D9_FAMILY_PS_SHADOW_P8: return {D3D9_FAMILY_PS_SPECIAL, 4};
    // Entries 2 and 3 are toon type 2, which does not read the multiply digit, so both use entry
    // 2.
    case D3D9_FAMILY_PS_UNLIT_P8: return x >= 2 ? MODEL_SHADER_ENTRY_D3D9{D3D9_FAMILY_PS_UNLIT_P8, 2} : e;
    case D3D9_FAMILY_PS_LIT_P8:
        if (Digit(x, 3840, 2) == 0) return none;
        return {D3D9_FAMILY_PS_LIT_P8, LitToonEntry(x % 2, Digit(x, 20, 2), Digit(x, 80, 2), Digit(x, 160, 2),
                                                    Digit(x, 320, 3), Digit(x, 960, 2), Digit(x, 1920, 2))};
    case D3D9_FAMILY_PS_LIT:
        if (Digit(x, 800, 2) == 0) return none;
        return {D3D9_FAMILY_PS_LIT, LitPixelEntry(x % 2, Digit(x, 20, 2), Digit(x, 40, 2), Digit(x, 80, 5), Digit(x, 400, 2))};
    default: return e; // the unlit pixel programs
    }
}

int UnpackModelShaderPacks_D3D9() {
    if (g_D3D9Packs.modelReady) return 1;
    ClearModelPrograms();
    if (!AssignModelPack(SHADER_PACK_D3D9_MODEL_VERTEX, true, g_D3D9Packs.modelVertexImage) ||
        !AssignModelPack(SHADER_PACK_D3D9_MODEL_PIXEL, false, g_D3D9Packs.modelPixelImage)) {
        // Frees both images, also when only the second pack failed. The ready flag stays 0, so a
        // later draw tries again.
        FreeModelPacks();
        return 0;
    }
    g_D3D9Packs.modelReady = 1;
    return 1;
}

int SetModelLightKinds_D3D9() {
    const D3D9_DEVICE_STATE &S = g_D3D9DeviceState;
    // Rows of slots that are off stay all zero. An enabled point light gives (1, 0, 0, 0), a spot
    // light (1, 0, 1, 0) and a directional light (1, 1, 0, 0).
    float kinds[6][4] = {};
    for (int i = 0; i < 6; ++i) {
        const uint32_t type = S.lights[i].Type;
        if (!S.lighting || !S.lightEnable[i] || type < 1 || type > 3) continue;
        kinds[i][0] = 1.0f;
        kinds[i][1] = type == 3 ? 1.0f : 0.0f;
        kinds[i][2] = type == 2 ? 1.0f : 0.0f;
    }
    SetShaderConstants_D3D9(&g_D3D9ConstSets, D3D9_CONST_PS_FLOAT, 2, D3D9_MODEL_LIGHT_KIND_REGISTER, kinds, 6, 1);
    return 0;
}

MODEL_SHADER_ENTRY_D3D9 FindVertexShaderEntry_D3D9(int a) {
    if (a < 0) return {-1, 0};
    // The last digit, V7, is taken without a remainder, so an index too large shows up as V7 above
    // 2 and is refused below.
    const int V0 = Digit(a, 1, 2), V1 = Digit(a, 2, 20), V2 = Digit(a, 40, 4), V3 = Digit(a, 160, 2),
              V4 = Digit(a, 320, 3), V5 = Digit(a, 960, 2), V6 = Digit(a, 1920, 2), V7 = a / 3840;
    if (V7 == 1) return {D3D9_FAMILY_VS_SHADOW, V4};
    if (V7 == 2) return {D3D9_FAMILY_VS_KIND2, V2 + 4 * V4};
    if (V7 != 0) return {-1, 0};
    // Light number 0 means no light in the first three slots; only fog and skin still matter.
    if (V1 == 0) return {D3D9_FAMILY_VS_UNLIT, V2 + 4 * V4};
    // A 3.0 device always takes the 3.0 half, whatever the index says. Index 1020 thus becomes
    // entry 1020 + 1920 = 2940.
    const int V6b = g_D3D9DeviceInfo.vs30 ? 1 : V6;
    return {D3D9_FAMILY_VS_LIT, V0 + 2 * (V1 + 20 * (V2 + 4 * (V3 + 2 * (V4 + 3 * (V5 + 2 * V6b)))))};
}

MODEL_SHADER_ENTRY_D3D9 FindPixelShaderEntry_D3D9(int c) {
    if (c < 0) return {-1, 0};
    const int P0 = Digit(c, 1, 2), P1 = Digit(c, 2, 10), P2 = Digit(c, 20, 2), P3 = Digit(c, 40, 2),
              P4 = Digit(c, 80, 2), P5 = Digit(c, 160, 2), P6 = Digit(c, 320, 3), P7 = Digit(c, 960, 2),
              P8 = Digit(c, 1920, 2), P9 = Digit(c, 3840, 5), P10 = Digit(c, 19200, 2), P11 = Digit(c, 38400, 2),
              P12 = Digit(c, 76800, 3), P13 = c / 230400;
    // P13 is tested first because values 3 to 8 name a special program directly and make all lower
    // digits irrelevant; values 0 to 2 fall through to the ordinary families.
    if (P13 >= 3 && P13 <= 8) return {D3D9_FAMILY_PS_SPECIAL, P13};
    if (P13 > 8) return {-1, 0};
    if (P12 == 2) return {D3D9_FAMILY_PS_KIND2, 0};
    if (P12 == 1) return P8 ? MODEL_SHADER_ENTRY_D3D9{D3D9_FAMILY_PS_SHADOW_P8, P5 + 2 * (P6 + 3 * P7)}
                            : MODEL_SHADER_ENTRY_D3D9{D3D9_FAMILY_PS_SHADOW, 0};
    const int P11b = g_D3D9DeviceInfo.ps30 ? 1 : P11;
    // P8 picks which digits count: the toon families read P4 to P7 and ignore the layer digit P9,
    // the others the reverse.
    if (P8) {
        if (P1 == 0) return {D3D9_FAMILY_PS_UNLIT_P8, P5 + 2 * P7};
        return {D3D9_FAMILY_PS_LIT_P8,
                P0 + 2 * (P1 + 10 * (P2 + 2 * (P3 + 2 * (P4 + 2 * (P5 + 2 * (P6 + 3 * (P7 + 2 * (P10 + 2 * P11b))))))))};
    }
    if (P1 == 0) return {D3D9_FAMILY_PS_UNLIT, P9};
    return {D3D9_FAMILY_PS_LIT, P0 + 2 * (P1 + 10 * (P2 + 2 * (P3 + 2 * (P9 + 5 * (P10 + 2 * P11b)))))};
}

MODEL_SHADER_ENTRY_D3D9 FindSixLightPixelShaderEntry_D3D9(int d) {
    if (d < 0) return {-1, 0};
    const int S0 = Digit(d, 1, 2), S1 = Digit(d, 2, 84), S2 = Digit(d, 168, 2), S3 = Digit(d, 336, 2),
              S4 = Digit(d, 672, 2), S5 = Digit(d, 1344, 2), S6 = Digit(d, 2688, 3), S7 = Digit(d, 8064, 2),
              S8 = Digit(d, 16128, 5), S9 = Digit(d, 80640, 2), S10 = d / 161280;
    // The entry has no shader model digit, since SetUpModelShaders_D3D9 uses these families only
    // on 3.0 devices. S10 = 0 keeps the layer digit S8, S10 = 1 the toon digits S4 to S7.
    if (S10 == 0) return {D3D9_FAMILY_SIX_PS, S0 + 2 * (S1 + 84 * (S2 + 2 * (S3 + 2 * (S8 + 5 * S9))))};
    if (S10 == 1)
        return {D3D9_FAMILY_SIX_PS_FULL,
                S0 + 2 * (S1 + 84 * (S2 + 2 * (S3 + 2 * (S4 + 2 * (S5 + 2 * (S6 + 3 * (S7 + 2 * S9)))))))};
    return {-1, 0};
}

int SetUpModelShaders_D3D9(int a, int b, int c, int d) {
    if (!g_GraphicsState.caps.programmableShaders || !UnpackModelShaderPacks_D3D9()) return 0;
    const D3D9_DEVICE_INFO &info = g_D3D9DeviceInfo;
    const MODEL_SHADER_ENTRY_D3D9 vertex = FindVertexShaderEntry_D3D9(a), pixel = FindPixelShaderEntry_D3D9(c);
    const MODEL_SHADER_ENTRY_D3D9 sixVertex = b >= 0 && b < 48 ? MODEL_SHADER_ENTRY_D3D9{D3D9_FAMILY_SIX_VS, b}
                                                               : MODEL_SHADER_ENTRY_D3D9{-1, 0};
    const MODEL_SHADER_ENTRY_D3D9 sixPixel = FindSixLightPixelShaderEntry_D3D9(d);
    // The six-light pair may stand in only for a lit vertex shader together with a lit pixel
    // shader that is neither a shadow-map nor a kind 2 one, and both of its programs must exist.
    // The test makes no shader object.
    const bool eligible = b >= 0 && info.vs30 && vertex.family == D3D9_FAMILY_VS_LIT && HasProgram(sixVertex) &&
                          d >= 0 && info.ps30 && c >= 0 && Digit(c, 76800, 3) == 0 && Digit(c, 2, 10) != 0 &&
                          HasProgram(sixPixel);
    bool useSix = g_D3D9ShaderUse.moreThanThreeLights && eligible;
    // Both ordinary shaders are made before either is bound, so a failure here leaves the current
    // bindings alone. If one cannot be made, the six-light pair replaces both stages where
    // eligible.
    if (!useSix) {
        void *vs = nullptr, *ps = nullptr;
        if (a >= 0 && !(vs = ModelShader(vertex))) {
            if (!eligible) return 0;
            useSix = true;
        }
        if (!useSix && c >= 0 && !(ps = ModelShader(pixel))) {
            if (!eligible) return 0;
            useSix = true;
        }
        if (!useSix) {
            if (a >= 0) SetVertexShader_D3D9(static_cast<IDirect3DVertexShader9 *>(vs), 0);
            if (c >= 0) SetPixelShader_D3D9(static_cast<IDirect3DPixelShader9 *>(ps), 0);
            return 1;
        }
    }
    // Reaching this point implies `eligible`, which requires both a and c to be valid, so the two
    // stages change together and never mix the two kinds.
    if (a >= 0) {
        void *vs = ModelShader(sixVertex);
        if (!vs) return 0;
        SetVertexShader_D3D9(static_cast<IDirect3DVertexShader9 *>(vs), 0);
    }
    if (c >= 0) {
        void *ps = ModelShader(sixPixel);
        if (!ps) return 0;
        SetPixelShader_D3D9(static_cast<IDirect3DPixelShader9 *>(ps), 0);
    }
    return 1;
}

// ---- Vertex declarations -------------------------------------------------------------------------

int BuildFixedDeclaration_D3D9(int index, MD_D3DVERTEXELEMENT9 elements[D3D9_DECL_MAX_ELEMENTS], uint32_t *stride) {
    // The offsets follow the order of the calls, so the lists must match the vertex structures
    // byte for byte. Declaration 0 is 16 + 4 + 8 = 28 bytes, declaration 8 is 88. An unknown index
    // returns -1 and leaves both outputs untouched.
    DeclBuilder d{elements};
    switch (index) {
    case 0:
    case 2:
        d.Add(FLOAT4, U_POSITION), d.Add(COLOR4, U_COLOR), d.Add(FLOAT2, U_TEXCOORD);
        break;
    case 1: d.Add(FLOAT4, U_POSITION), d.Add(COLOR4, U_COLOR); break;
    case 3:
    case 4:
        d.Add(FLOAT4, U_POSITION), d.Add(COLOR4, U_COLOR), d.Add(COLOR4, U_COLOR, 1);
        d.Add(FLOAT2, U_TEXCOORD), d.Add(FLOAT2, U_TEXCOORD, 1);
        break;
    case 5: d.Add(FLOAT3, U_POSITION), d.Add(COLOR4, U_COLOR); break;
    case 6: d.Add(FLOAT3, U_POSITION), d.Add(COLOR4, U_COLOR), d.Add(FLOAT2, U_TEXCOORD); break;
    case 7:
    case 10:
        d.Add(FLOAT3, U_POSITION), d.Add(FLOAT3, U_NORMAL), d.Add(COLOR4, U_COLOR), d.Add(COLOR4, U_COLOR, 1);
        d.Add(FLOAT2, U_TEXCOORD), d.Add(FLOAT2, U_TEXCOORD, 1);
        break;
    case 8:
    case 11:
        d.Add(FLOAT3, U_POSITION), d.Add(FLOAT4, U_POSITION, 1), d.Add(FLOAT3, U_NORMAL), d.Add(FLOAT3, U_TANGENT);
        d.Add(FLOAT3, U_BINORMAL), d.Add(COLOR4, U_COLOR), d.Add(COLOR4, U_COLOR, 1);
        d.Add(FLOAT2, U_TEXCOORD), d.Add(FLOAT2, U_TEXCOORD, 1);
        break;
    case 9:
        d.Add(FLOAT4, U_POSITION), d.Add(COLOR4, U_COLOR);
        for (uint8_t i = 0; i < 8; ++i) d.Add(FLOAT2, U_TEXCOORD, i);
        break;
    default: return -1;
    }
    return d.End(stride);
}

int BuildModelDeclaration_D3D9(int index, MD_D3DVERTEXELEMENT9 elements[D3D9_DECL_MAX_ELEMENTS], uint32_t *stride) {
    if (index < 0 || index >= D3D9_MODEL_DECLARATIONS) return -1;
    // Index 41 splits into tangents 1, skinning 1 and 5 coordinate sets: 13 elements and a stride
    // of 12 + 4 + 16 + 24 + 12 + 8 + 80 = 156 bytes.
    const int tangents = index / 27, skinning = index / 9 % 3, coordinates = index % 9;
    DeclBuilder d{elements};
    d.Add(FLOAT3, U_POSITION);
    // All bone indices come before all weights. With skinning 2 the indices lie at offsets 12 and
    // 16 and the weights at 20 and 36.
    if (skinning >= 1) d.Add(UBYTE4, U_BLENDINDICES);
    if (skinning == 2) d.Add(UBYTE4, U_BLENDINDICES, 1);
    if (skinning >= 1) d.Add(FLOAT4, U_BLENDWEIGHT);
    if (skinning == 2) d.Add(FLOAT4, U_BLENDWEIGHT, 1);
    if (tangents) d.Add(FLOAT3, U_TANGENT), d.Add(FLOAT3, U_BINORMAL);
    d.Add(FLOAT3, U_NORMAL), d.Add(COLOR4, U_COLOR), d.Add(COLOR4, U_COLOR, 1);
    for (int i = 0; i < coordinates; ++i) d.Add(FLOAT4, U_TEXCOORD, uint8_t(i));
    return d.End(stride);
}

int CreateVertexDeclarations_D3D9() {
    // Releases the old set first, because the loops overwrite the pointers.
    ReleaseVertexDeclarations_D3D9();
    MD_D3DVERTEXELEMENT9 elements[D3D9_DECL_MAX_ELEMENTS];
    for (int i = 0; i < D3D9_MODEL_DECLARATIONS; ++i) {
        // The result is not checked, as the loop bounds keep the index in range. A failed creation
        // leaves null at its index and the others are still made.
        BuildModelDeclaration_D3D9(i, elements, nullptr);
        if (DeviceCreateVertexDeclaration_D3D9(elements, &g_D3D9Declarations.model[i]) != MD_D3D_OK)
            g_D3D9Declarations.model[i] = nullptr;
    }
    for (int i = 0; i < D3D9_FIXED_DECLARATIONS; ++i) {
        BuildFixedDeclaration_D3D9(i, elements, nullptr);
        if (DeviceCreateVertexDeclaration_D3D9(elements, &g_D3D9Declarations.fixed[i]) != MD_D3D_OK)
            g_D3D9Declarations.fixed[i] = nullptr;
    }
    return 0;
}

int ReleaseVertexDeclarations_D3D9() {
    if (!IsDeviceCreated_D3D9()) return 0;
    // The bound declaration is let go before its object is released.
    UnbindShaders();
    for (auto *&d : g_D3D9Declarations.model) {
        ReleaseObject_D3D9(d, 0);
        d = nullptr;
    }
    for (auto *&d : g_D3D9Declarations.fixed) {
        ReleaseObject_D3D9(d, 0);
        d = nullptr;
    }
    return 0;
}
