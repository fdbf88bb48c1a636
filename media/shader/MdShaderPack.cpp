// The pack catalogue, size-table slots, the 2-D slot map and the Direct3D 9 basic shader names.
#include "MdShaderPack.h"

#include <cstdio>
#include <cstring>

namespace {

// Answers questions about shader packs from constant tables and slot arithmetic, without touching
// a device or keeping state. A caller looks a pack up by id and, for a size table, passes its slot
// count with the unpacked image to AssignShaderCodeSlots, which yields pointers into that image.
// The other functions turn a slot number into a group or a shader stage, or an index into an
// archive file name. This table is indexed by SHADER_PACK_ID, so its rows must stay in that enum's
// order.
const SHADER_PACK_INFO kPacks[SHADER_PACK_COUNT] = {
    {"d3d11-base2d", SHADER_API_D3D11, SHADER_PACK_SIZE_TABLE, D3D11_BASE_2D_SLOTS},
    {"d3d11-filter-code", SHADER_API_D3D11, SHADER_PACK_SIZE_TABLE, 512},
    {"d3d11-filter-archive", SHADER_API_D3D11, SHADER_PACK_ARCHIVE, 0},
    {"d3d11-draw3d", SHADER_API_D3D11, SHADER_PACK_SIZE_TABLE, 2822},
    {"d3d11-model", SHADER_API_D3D11, SHADER_PACK_SIZE_TABLE, 2476},
    {"d3d9-basic", SHADER_API_D3D9, SHADER_PACK_ARCHIVE, 0},
    {"d3d9-code", SHADER_API_D3D9, SHADER_PACK_SIZE_TABLE, 512},
    {"d3d9-filter-archive", SHADER_API_D3D9, SHADER_PACK_ARCHIVE, 0},
    // The model families: six-light vertex 48; vertex 12, 3, 12, 3840.
    {"d3d9-model-vertex", SHADER_API_D3D9, SHADER_PACK_SIZE_TABLE, 48 + 12 + 3 + 12 + 3840},
    // Six-light pixel 32256, 6720; pixel 9, 1, 12, 1, 4, 5, 7680, 3200.
    {"d3d9-model-pixel", SHADER_API_D3D9, SHADER_PACK_SIZE_TABLE, 32256 + 6720 + 9 + 1 + 12 + 1 + 4 + 5 + 7680 + 3200},
    {"live2d-d3d9", SHADER_API_D3D9, SHADER_PACK_ARCHIVE, 0},
    {"live2d-d3d11", SHADER_API_D3D11, SHADER_PACK_ARCHIVE, 0},
};

// The rows leave no gaps: first plus count gives the next row's first, up to slot 257. A vertex
// row's layout counts up with the slot, so slot 3 takes layout 3; pixel rows hold -1.
const SHADER_SLOT_GROUP kBase2DGroups[] = {
    {D3D11_SLOT_STANDARD_VS, 7, SHADER_KIND_VERTEX, 0, "standard vertex shaders"},
    {D3D11_SLOT_UNTEXTURED_PS, 14, SHADER_KIND_PIXEL, -1, "untextured pixel shaders"},
    {D3D11_SLOT_TEXTURED_PS, 56, SHADER_KIND_PIXEL, -1, "textured pixel shaders"},
    {D3D11_SLOT_TEXTURED_PS + 56, 56, SHADER_KIND_PIXEL, -1, "textured pixel shaders with a blend texture of kind 0"},
    {D3D11_SLOT_TEXTURED_PS + 112, 56, SHADER_KIND_PIXEL, -1, "textured pixel shaders with a blend texture of kind 1"},
    {D3D11_SLOT_TEXTURED_PS + 168, 56, SHADER_KIND_PIXEL, -1, "textured pixel shaders with a blend texture of kind 2"},
    {D3D11_SLOT_MASK_PS, 1, SHADER_KIND_PIXEL, -1, "mask pixel shader"},
    {D3D11_SLOT_MASK_REVERSED_PS, 1, SHADER_KIND_PIXEL, -1, "reversed mask pixel shader"},
    {D3D11_SLOT_MASK_CHANNEL_PS, 4, SHADER_KIND_PIXEL, -1, "mask pixel shaders"},
    {D3D11_SLOT_MASK_CHANNEL_REVERSED_PS, 4, SHADER_KIND_PIXEL, -1, "reversed mask pixel shaders"},
    {D3D11_SLOT_STRETCH_VS, 1, SHADER_KIND_VERTEX, 7, "stretch vertex shader"},
    {D3D11_SLOT_STRETCH8_VS, 1, SHADER_KIND_VERTEX, 8, "eight-coordinate stretch vertex shader"},
    {D3D11_SLOT_STRETCH_PS, 1, SHADER_KIND_PIXEL, -1, "stretch pixel shader"},
};

} // namespace

const SHADER_PACK_INFO *GetShaderPackInfo(int id) { return id >= 0 && id < SHADER_PACK_COUNT ? &kPacks[id] : nullptr; }

// The table stores lengths only, so a program's place is the sum of those before it. With sizes 4,
// 0 and 6 the table takes 6 bytes, slot 0 starts at byte 6, slot 1 stays null and slot 2 starts at
// byte 10. The slots point into the image, which must outlive them.
int AssignShaderCodeSlots(const void *image, size_t size, int slotCount, SHADER_CODE_SLOT *slots) {
    const uint8_t *bytes = static_cast<const uint8_t *>(image);
    for (int i = 0; i < slotCount; ++i) slots[i] = SHADER_CODE_SLOT{nullptr, 0};
    if (slotCount < 0 || bytes == nullptr || uint64_t(slotCount) * 2 > size) return -1;
    uint64_t at = uint64_t(slotCount) * 2;
    for (int i = 0; i < slotCount; ++i) {
        const uint32_t n = uint32_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
        if (n == 0) continue;
        if (at + n > size) {
            for (int k = 0; k < slotCount; ++k) slots[k] = SHADER_CODE_SLOT{nullptr, 0};
            return -1;
        }
        slots[i] = SHADER_CODE_SLOT{bytes + at, n};
        at += n;
    }
    return 0;
}

const SHADER_SLOT_GROUP *GetD3D11Base2DSlotGroups(int *count) {
    *count = int(sizeof kBase2DGroups / sizeof kBase2DGroups[0]);
    return kBase2DGroups;
}

const SHADER_SLOT_GROUP *FindD3D11Base2DSlotGroup(int slot) {
    for (const SHADER_SLOT_GROUP &g : kBase2DGroups)
        if (slot >= g.first && slot < g.first + g.count) return &g;
    return nullptr;
}

// Neighbouring ranges of one stage are merged: 0..7 vertex, 8..2359 pixel, 2360..2525 vertex,
// 2526..2821 pixel. A range inserted in the enum must keep these borders true.
int GetD3D11Draw3DSlotKind(int slot) {
    if (slot < 0 || slot >= D3D11_DRAW3D_SLOTS) return -1;
    if (slot < D3D11_DRAW3D_MANY_PS) return SHADER_KIND_VERTEX;
    if (slot < D3D11_DRAW3D_SHADOW_VS) return SHADER_KIND_PIXEL;
    if (slot < D3D11_DRAW3D_SHADOW_PS) return SHADER_KIND_VERTEX;
    return SHADER_KIND_PIXEL;
}

int GetD3D9BasicShaderName(int index, char *name, size_t cap) {
    static const char kChannels[4] = {'a', 'r', 'g', 'b'};
    int n;
    if (index == D3D9_BASIC_VERTEX_SHADER) {
        n = std::snprintf(name, cap, "Base2DVertexShader.vso");
    } else if (index >= D3D9_BASIC_NONTEX_FIRST && index < D3D9_BASIC_BLEND_FIRST) {
        const int i = index - D3D9_BASIC_NONTEX_FIRST;
        n = std::snprintf(name, cap, "ps_nonetex_type%d_ach%d.pso", i / 2, i % 2);
    } else if (index >= D3D9_BASIC_BLEND_FIRST && index < D3D9_BASIC_MASK_BLEND) {
        const int i = index - D3D9_BASIC_BLEND_FIRST;
        // Undoes D3D9BlendShaderIndex. Index 100 gives i = 85, which splits into blend 1, type 3,
        // igcolor 1, igtalpha 0, ach 1.
        n = std::snprintf(name, cap, "ps_blend%d_type%d_igcolor%d_igtalpha%d_ach%d.pso", i / 56, i / 8 % 7, i / 4 % 2,
                          i / 2 % 2, i % 2);
    } else if (index == D3D9_BASIC_MASK_BLEND) {
        n = std::snprintf(name, cap, "ps_mask_blend.pso");
    } else if (index > D3D9_BASIC_MASK_BLEND && index < D3D9_BASIC_SHADER_COUNT) {
        // Two names per channel: index 243 gives i = 3, channel r, reversed.
        const int i = index - D3D9_BASIC_MASK_CHANNEL_FIRST;
        n = std::snprintf(name, cap, "ps_mask_blend_use_grhandle_ch%c%s.pso", kChannels[i / 2], i % 2 ? "_reverse" : "");
    } else {
        return -1;
    }
    // snprintf returns the full length without the terminator, so a length equal to cap already
    // means a cut name.
    return n > 0 && size_t(n) < cap ? 0 : -1;
}
