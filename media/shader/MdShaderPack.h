// The shader packs the hardware back ends carry in the program, and what they hold.
//
// Each pack is built into the program as the layer's packed text: a base64 block (six characters
// of decoded size, then standard base64) whose bytes are the layer's LZ stream (MdArchiveFormat.h,
// EMBEDDED_DATA_BLOCK). Unpacked, a pack is either
// - a size table: N little-endian 16-bit program sizes, then the programs concatenated in slot
//   order (a size of 0 leaves the slot empty), or
// - a resource archive in the layer's "MD" format, opened in memory without a key text, whose
//   files are programs found by name.
// MdShaderPackData.h gives the packs themselves (the Windows builds only).
#pragma once

#include <cstddef>
#include <cstdint>

enum SHADER_PACK_ID {
    SHADER_PACK_D3D11_BASE_2D,         // 258 slots: the 2-D base programs
    SHADER_PACK_D3D11_FILTER_CODE,     // 512 slots: the filters' channel-mix programs
    SHADER_PACK_D3D11_FILTER_ARCHIVE,  // the filter programs by name
    SHADER_PACK_D3D11_DRAW_3D,         // 2822 slots: lit and unlit 3-D drawing
    SHADER_PACK_D3D11_MODEL,           // 2476 slots: the model renderer
    SHADER_PACK_D3D9_BASIC,            // the basic programs by name
    SHADER_PACK_D3D9_CODE,             // 512 slots: the filters' channel-mix programs
    SHADER_PACK_D3D9_FILTER_ARCHIVE,   // the filter programs by name
    SHADER_PACK_D3D9_MODEL_VERTEX,     // 3915 slots: the model vertex-shader families, in family order
    SHADER_PACK_D3D9_MODEL_PIXEL,      // 49888 slots: the model pixel-shader families, in family order
    SHADER_PACK_LIVE2D_D3D9,           // the Live2D programs by name
    SHADER_PACK_LIVE2D_D3D11,
    SHADER_PACK_COUNT
};

enum { SHADER_PACK_SIZE_TABLE = 0, SHADER_PACK_ARCHIVE = 1 };
// The graphics API word of the back end that uses a pack.
enum { SHADER_API_D3D9 = 1, SHADER_API_D3D11 = 2 };

struct SHADER_PACK_INFO {
    const char *name; // "d3d11-base2d", ...: the pack's name in the build's manifest
    int api;          // SHADER_API_*
    int format;       // SHADER_PACK_SIZE_TABLE or SHADER_PACK_ARCHIVE
    int slotCount;    // size tables only
};

// The pack's description, or null for an unknown id.
const SHADER_PACK_INFO *GetShaderPackInfo(int id);

// ---- size tables ---------------------------------------------------------------------------

struct SHADER_CODE_SLOT {
    const uint8_t *code; // null for an empty slot
    uint32_t size;
};

// Assigns the slots of an unpacked size-table image of `size` bytes: slot i takes the next size[i]
// bytes behind the table. 0, or -1 (all slots emptied) when the table or the programs run past
// the image.
int AssignShaderCodeSlots(const void *image, size_t size, int slotCount, SHADER_CODE_SLOT *slots);

// ---- the Direct3D 11 2-D base pack -------------------------------------------------------------

enum {
    SHADER_KIND_VERTEX = 0,
    SHADER_KIND_PIXEL = 1,

    D3D11_SLOT_STANDARD_VS = 0,       // 7: vertex types 0..6
    D3D11_SLOT_UNTEXTURED_PS = 7,     // 14: blend kind × 2 + alpha-test variant
    D3D11_SLOT_TEXTURED_PS = 21,      // 4 tables of 56: textured; blend texture of kind 0, 1, 2
    D3D11_TEXTURED_TABLE_SIZE = 56,   // blend kind × 8 + ignore colour × 4 + ignore alpha × 2 + variant
    D3D11_SLOT_MASK_PS = 245,
    D3D11_SLOT_MASK_REVERSED_PS = 246,
    D3D11_SLOT_MASK_CHANNEL_PS = 247,          // 4: channels a, r, g, b
    D3D11_SLOT_MASK_CHANNEL_REVERSED_PS = 251, // 4
    D3D11_SLOT_STRETCH_VS = 255,
    D3D11_SLOT_STRETCH8_VS = 256,
    D3D11_SLOT_STRETCH_PS = 257,
    D3D11_BASE_2D_SLOTS = 258,
};

struct SHADER_SLOT_GROUP {
    int first, count;
    int kind;   // SHADER_KIND_*
    int layout; // vertex shaders: the input layout of the first slot (MdShaderBindings.h), one more per slot
    const char *what;
};

// The groups of the 2-D base pack in slot order; *count receives their number.
const SHADER_SLOT_GROUP *GetD3D11Base2DSlotGroups(int *count);
// The group that holds `slot`, or null.
const SHADER_SLOT_GROUP *FindD3D11Base2DSlotGroup(int slot);

inline int D3D11UntexturedShaderSlot(int blendKind, int alphaTestVariant) {
    return D3D11_SLOT_UNTEXTURED_PS + blendKind * 2 + alphaTestVariant;
}
// table: 0 textured, 1..3 with a blend texture of kind 0..2.
inline int D3D11TexturedShaderSlot(int table, int blendKind, int ignoreColor, int ignoreAlpha, int alphaTestVariant) {
    return D3D11_SLOT_TEXTURED_PS + table * D3D11_TEXTURED_TABLE_SIZE + blendKind * 8 + ignoreColor * 4 +
           ignoreAlpha * 2 + alphaTestVariant;
}

// ---- the Direct3D 11 3-D draw pack --------------------------------------------------------------
// The keys: F fog mode 0..3, S shadow maps in use, T the alpha-test variant, f the blend kind 0..6,
// and the ranks of the light types (rank6 of six slots, rank3a of three, rank3b of three classes).

enum {
    D3D11_DRAW3D_MANY_VS = 0,      // 8: F + 4S
    D3D11_DRAW3D_MANY_PS = 8,      // 2352: ((S × 84 + rank6) × 7 + f) × 2 + T
    D3D11_DRAW3D_SHADOW_VS = 2360, // 2: drawing into a shadow map
    D3D11_DRAW3D_UNLIT_VS = 2362,  // 4: F
    D3D11_DRAW3D_FEW_VS = 2366,    // 160: rank3a + 20 × (F + 4S)
    D3D11_DRAW3D_SHADOW_PS = 2526, // 2: T
    D3D11_DRAW3D_UNLIT_PS = 2528,  // 14: T + 2f
    D3D11_DRAW3D_FEW_PS = 2542,    // 280: T + 2 × ((rank3b + 10S) × 7 + f)
    D3D11_DRAW3D_SLOTS = 2822,
};

// The stage of a slot of the 3-D draw pack (SHADER_KIND_*), or -1 outside it. Its vertex shaders
// take vertex type 5 (VTX3D_LIT).
int GetD3D11Draw3DSlotKind(int slot);

// ---- the Direct3D 9 basic pack -----------------------------------------------------------------

enum {
    D3D9_BASIC_VERTEX_SHADER = 0,    // "Base2DVertexShader.vso"
    D3D9_BASIC_NONTEX_FIRST = 1,     // 14: "ps_nonetex_type%d_ach%d.pso", type × 2 + ach
    D3D9_BASIC_BLEND_FIRST = 15,     // 224: "ps_blend%d_type%d_igcolor%d_igtalpha%d_ach%d.pso"
    D3D9_BASIC_MASK_BLEND = 239,     // "ps_mask_blend.pso"
    D3D9_BASIC_MASK_CHANNEL_FIRST = 240, // 8: channel a, r, g, b, each plain then reversed
    D3D9_BASIC_SHADER_COUNT = 248,
};

inline int D3D9BlendShaderIndex(int blend, int type, int ignoreColor, int ignoreAlpha, int ach) {
    return ((blend * 7 + type) * 2 + ignoreColor) * 4 + ignoreAlpha * 2 + ach;
}

// Writes the file name of basic shader `index` (0..247) into `name` (capacity `cap`). 0, or -1
// for an index out of range or a buffer too small.
int GetD3D9BasicShaderName(int index, char *name, size_t cap);
