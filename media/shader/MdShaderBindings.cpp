// The layouts, constant blocks, constant registers and vertex declarations of the back ends, and
// the checks of shaders against them.
#include "MdShaderBindings.h"

#include <cctype>
#include <cstring>

// ---- Direct3D 11 input layouts ----------------------------------------------------------------

namespace {

// Holds constant tables of what the back ends supply to shaders, and compares parsed shader
// descriptions with them. Each of the four sections pairs a lookup, which hands out a table entry
// or fills a register set, with a check that takes that entry and the shader's reflected data. The
// checks stop at the first mismatch and return through FailShaderCheck with a formatted reason, or
// return 0 when everything matches. The tables are never written after initialisation, and callers
// get pointers into them that they must not free.
enum : uint32_t {
    F4 = SHADER_FORMAT_R32G32B32A32_FLOAT,
    F3 = SHADER_FORMAT_R32G32B32_FLOAT,
    F2 = SHADER_FORMAT_R32G32_FLOAT,
    COLOR = SHADER_FORMAT_B8G8R8A8_UNORM, // the vertex colours of the vertex types
};

// Each entry gives semantic, index, format and byte offset. Elements are packed without gaps, so
// an offset is the sum of the sizes before it: in kType1 the position takes 16 bytes and the
// colour 4, which puts TEXCOORD at 20 and the end at 28, the stride given in kLayouts.
const SHADER_INPUT_ELEMENT kType0[] = {{"POSITION", 0, F4, 0}, {"COLOR", 0, COLOR, 16}};
const SHADER_INPUT_ELEMENT kType1[] = {{"POSITION", 0, F4, 0}, {"COLOR", 0, COLOR, 16}, {"TEXCOORD", 0, F2, 20}};
const SHADER_INPUT_ELEMENT kType2[] = {{"POSITION", 0, F4, 0},
                                       {"COLOR", 0, COLOR, 16},
                                       {"COLOR", 1, COLOR, 20},
                                       {"TEXCOORD", 0, F2, 24},
                                       {"TEXCOORD", 1, F2, 32}};
const SHADER_INPUT_ELEMENT kType3[] = {{"POSITION", 0, F3, 0}, {"COLOR", 0, COLOR, 12}};
const SHADER_INPUT_ELEMENT kType4[] = {{"POSITION", 0, F3, 0}, {"COLOR", 0, COLOR, 12}, {"TEXCOORD", 0, F2, 16}};
const SHADER_INPUT_ELEMENT kType5[] = {{"POSITION", 0, F3, 0},  {"NORMAL", 0, F3, 12},   {"COLOR", 0, COLOR, 24},
                                       {"COLOR", 1, COLOR, 28}, {"TEXCOORD", 0, F2, 32}, {"TEXCOORD", 1, F2, 40}};
// The second position is a four-float element of its own, so the normal starts at 12 + 16 = 28.
// The last coordinate ends at 80 + 8 = 88, the stride.
const SHADER_INPUT_ELEMENT kType6[] = {{"POSITION", 0, F3, 0},  {"POSITION", 1, F4, 12}, {"NORMAL", 0, F3, 28},
                                       {"TANGENT", 0, F3, 40},  {"BINORMAL", 0, F3, 52}, {"COLOR", 0, COLOR, 64},
                                       {"COLOR", 1, COLOR, 68}, {"TEXCOORD", 0, F2, 72}, {"TEXCOORD", 1, F2, 80}};
const SHADER_INPUT_ELEMENT kStretch[] = {{"POSITION", 0, F2, 0}, {"TEXCOORD", 0, F2, 8}, {"TEXCOORD", 1, F2, 16}};
// A two-float position and eight two-float coordinates: coordinate n sits at 8 + 8 * n, and the
// vertex ends at 72.
const SHADER_INPUT_ELEMENT kFilter8[] = {{"POSITION", 0, F2, 0},  {"TEXCOORD", 0, F2, 8},  {"TEXCOORD", 1, F2, 16},
                                         {"TEXCOORD", 2, F2, 24}, {"TEXCOORD", 3, F2, 32}, {"TEXCOORD", 4, F2, 40},
                                         {"TEXCOORD", 5, F2, 48}, {"TEXCOORD", 6, F2, 56}, {"TEXCOORD", 7, F2, 64}};

// The count comes from sizeof, so table must be a real array and not a pointer. The stride is
// written by hand and must be changed along with the offsets.
#define ZV_LAYOUT(name, table, stride) {name, table, int(sizeof table / sizeof table[0]), stride}
// The position in this array is the layout number, so the order must follow the SHADER_LAYOUT_
// values: vertex types 0 to 6, then stretch at 7 and the filter at 8.
const SHADER_INPUT_LAYOUT kLayouts[SHADER_LAYOUT_COUNT] = {
    ZV_LAYOUT("VTX2D_PLAIN", kType0, 20), ZV_LAYOUT("VTX2D_TEX", kType1, 28),
    ZV_LAYOUT("VTX2D_BLEND", kType2, 40), ZV_LAYOUT("VTX3D_PLAIN", kType3, 16),
    ZV_LAYOUT("VTX3D_TEX", kType4, 24),   ZV_LAYOUT("VTX3D_LIT", kType5, 48),
    ZV_LAYOUT("VTX3D_SHADER", kType6, 88), ZV_LAYOUT("VTX_STRETCH", kStretch, 24),
    ZV_LAYOUT("VTX_FILTER8", kFilter8, 72),
};

// Normalised colours reach the shader as floats, so only the UINT format counts as an integer
// input.
uint32_t FormatComponentType(uint32_t format) {
    return format == SHADER_FORMAT_R8G8B8A8_UINT ? uint32_t(DXBC_COMPONENT_UINT32) : uint32_t(DXBC_COMPONENT_FLOAT32);
}

bool SameSemantic(const char *a, const char *b) {
    for (; *a && *b; ++a, ++b)
        if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b))) return false;
    // The loop ends with the shorter string, so the names match only if both ended: "COLOR"
    // against "COLOR1" compares the terminator with '1' and fails.
    return *a == *b;
}

} // namespace

const SHADER_INPUT_LAYOUT *GetD3D11InputLayout(int layout) {
    return layout >= 0 && layout < SHADER_LAYOUT_COUNT ? &kLayouts[layout] : nullptr;
}

// Looks up each shader input in the layout by linear search, then optionally runs the search the
// other way round. Neither pointer is tested for null, so a result of GetD3D11InputLayout must be
// tested before it is passed in.
int CheckD3D11InputSignature(const DXBC_SIGNATURE *inputs, const SHADER_INPUT_LAYOUT *layout, int requireAll,
                             SHADER_CHECK_ERROR *error) {
    for (int i = 0; i < inputs->count; ++i) {
        const DXBC_SIGNATURE_ELEMENT &e = inputs->elements[i];
        // System values are produced by the pipeline and not fetched from the vertex buffer, so
        // the layout need not hold them.
        if (e.systemValue != 0) continue;
        const SHADER_INPUT_ELEMENT *found = nullptr;
        for (int k = 0; k < layout->count && !found; ++k)
            if (SameSemantic(e.semantic, layout->elements[k].semantic) && e.semanticIndex == layout->elements[k].semanticIndex)
                found = &layout->elements[k];
        if (!found) return FailShaderCheck(error, "input %s%u is not in %s", e.semantic, e.semanticIndex, layout->name);
        if (e.componentType != FormatComponentType(found->format))
            return FailShaderCheck(error, "input %s%u has component type %u, %s gives %u", e.semantic, e.semanticIndex,
                                   e.componentType, layout->name, FormatComponentType(found->format));
    }
    // The first pass finds only inputs that the layout lacks. A shader reading just POSITION0 and
    // COLOR0 passes it against VTX2D_TEX, but fails here because TEXCOORD0 is unused.
    if (requireAll) {
        for (int k = 0; k < layout->count; ++k) {
            bool found = false;
            for (int i = 0; i < inputs->count && !found; ++i)
                found = SameSemantic(inputs->elements[i].semantic, layout->elements[k].semantic) &&
                        inputs->elements[i].semanticIndex == layout->elements[k].semanticIndex;
            if (!found)
                return FailShaderCheck(error, "%s element %s%u is not an input", layout->name, layout->elements[k].semantic,
                                       layout->elements[k].semanticIndex);
        }
    }
    return 0;
}

// ---- Direct3D 11 constant blocks --------------------------------------------------------------

namespace {

// One light takes 112 bytes, or seven 16-byte registers; slot 2 starts at 224. The closing entry
// spans the whole slot, so a shader may declare a light as one structure or as separate variables.
#define ZV_LIGHT_SLOT(i)                                                                                                \
    {"light type", 112 * (i) + 0, 4}, {"light reserved", 112 * (i) + 4, 12}, {"light position", 112 * (i) + 16, 12},    \
        {"light range squared", 112 * (i) + 28, 4}, {"light direction", 112 * (i) + 32, 12},                            \
        {"light falloff", 112 * (i) + 44, 4}, {"light diffuse", 112 * (i) + 48, 12},                                    \
        {"light cos half phi", 112 * (i) + 60, 4}, {"light specular", 112 * (i) + 64, 12},                              \
        {"light spot scale", 112 * (i) + 76, 4}, {"light ambient", 112 * (i) + 80, 16},                                 \
        {"light attenuation", 112 * (i) + 96, 12}, {"light reserved", 112 * (i) + 108, 4}, {"light slot", 112 * (i), 112}

// Six slots fill bytes 0 to 671, and material and fog follow up to 768. Some entries overlap
// deliberately: the 16 bytes at 736 match either as one four-component value or as four separate
// floats.
const SHADER_CONST_FIELD kLighting[] = {
    ZV_LIGHT_SLOT(0), ZV_LIGHT_SLOT(1), ZV_LIGHT_SLOT(2), ZV_LIGHT_SLOT(3), ZV_LIGHT_SLOT(4), ZV_LIGHT_SLOT(5),
    {"light slots", 0, 672},
    {"material diffuse", 672, 16},
    {"material specular", 688, 16},
    {"material emissive and ambient", 704, 16},
    {"material power", 720, 4},
    {"material extras", 724, 12},
    {"fog end scale", 736, 4},
    {"fog inverse range", 740, 4},
    {"fog density", 744, 4},
    {"fog e", 748, 4},
    {"fog parameters", 736, 16},
    {"fog colour", 752, 12},
    {"fog colour one", 764, 4},
    {"fog colour and one", 752, 16},
};
// The view and world matrices take 48 bytes each, three registers instead of four, so the world
// matrix starts at 128 + 48 = 176.
const SHADER_CONST_FIELD kTransform[] = {
    {"viewport matrix", 0, 64},      {"projection matrix", 64, 64},  {"view matrix", 128, 48},
    {"world matrix", 176, 48},       {"model float", 224, 16},       {"diffuse from vertex", 240, 4},
    {"specular from vertex", 244, 4}, {"specular enable", 248, 4},   {"reserved", 252, 4},
};
// The three 64-byte matrices can be matched as one 192-byte array or singly, and the texture
// matrix as a whole or by column.
const SHADER_CONST_FIELD kTexShadowMatrix[] = {
    {"shadow matrices", 0, 192},     {"shadow matrix 0", 0, 64},     {"shadow matrix 1", 64, 64},
    {"shadow matrix 2", 128, 64},    {"texture matrix", 192, 32},    {"texture matrix column 0", 192, 16},
    {"texture matrix column 1", 208, 16}, {"reserved", 224, 64},
};
const SHADER_CONST_FIELD kPixelBase[] = {
    {"factor colour", 0, 16},        {"multiplied alpha", 16, 4},    {"alpha-test reference", 20, 4},
    {"reserved", 24, 8},             {"alpha-test comparison", 32, 4}, {"pixel option 2", 36, 4},
    {"reserved", 40, 8},             {"ignore texture colour", 48, 12}, {"pixel option 3", 60, 4},
    {"add colour", 64, 12},          {"add colour zero", 76, 4},
};

// Expands to two initialisers, the fields pointer and fieldCount, so those members must stay
// adjacent and in this order.
#define ZV_FIELDS(table) table, int(sizeof table / sizeof table[0])
// Both stages have this block in slot 0. It must be defined ahead of the two arrays, which copy it
// during their own initialisation.
const SHADER_CONST_BLOCK_LAYOUT kLightingBlock = {"LightingBlock", 768, ZV_FIELDS(kLighting)};
// The index is the constant-buffer slot. Where the fields are null, only the block's size limits
// the shader.
const SHADER_CONST_BLOCK_LAYOUT kVertexBlocks[SHADER_STANDARD_SLOTS] = {
    kLightingBlock,
    {"TransformBlock", 256, ZV_FIELDS(kTransform)},
    {"TexShadowMatrixBlock", 288, ZV_FIELDS(kTexShadowMatrix)},
    {"ModelBlock", 2592, nullptr, 0},
};
const SHADER_CONST_BLOCK_LAYOUT kPixelBlocks[SHADER_STANDARD_SLOTS] = {
    kLightingBlock,
    {"PixelBaseBlock", 80, ZV_FIELDS(kPixelBase)},
    {"ShadowParamBlock", 96, nullptr, 0},
    {"FilterBlock", 1280, nullptr, 0},
};

bool InPixelTextureSlots(uint32_t first, uint32_t count) {
    if (count == 0) return false;
    // Computed in 64 bits because a 32-bit sum could wrap: first 0xFFFFFFFF with count 2 would
    // give 0 and pass as a low slot.
    const uint64_t last = uint64_t(first) + count - 1;
    // The whole range must lie in one group. Slots 0 to 2 pass, while first 2 with count 2 ends at
    // 3 and fails, as does a range that starts low and reaches into 8 to 10.
    return last <= 2 || (first >= 8 && last <= 10);
}

} // namespace

const SHADER_CONST_BLOCK_LAYOUT *GetD3D11ConstantBlock(int stage, uint32_t slot) {
    if (slot >= SHADER_STANDARD_SLOTS) return nullptr;
    if (stage == SHADER_STAGE_VERTEX) return &kVertexBlocks[slot];
    if (stage == SHADER_STAGE_PIXEL) return &kPixelBlocks[slot];
    return nullptr;
}

// Walks the shader's bindings: textures and samplers are judged by slot alone, constant buffers by
// slot, size and variables, and any other kind of resource is refused.
int CheckD3D11ConstantBindings(const DXBC_RESOURCES *r, int stage, SHADER_CHECK_ERROR *error) {
    for (int b = 0; b < r->bindingCount; ++b) {
        const DXBC_BINDING &binding = r->bindings[b];
        if (binding.kind == DXBC_BINDING_TEXTURE || binding.kind == DXBC_BINDING_SAMPLER) {
            if (stage != SHADER_STAGE_PIXEL || !InPixelTextureSlots(binding.bindPoint, binding.bindCount))
                return FailShaderCheck(error, "%s is bound at slot %u", binding.name, binding.bindPoint);
            continue;
        }
        if (binding.kind != DXBC_BINDING_CBUFFER)
            return FailShaderCheck(error, "%s is a binding of kind %u", binding.name, binding.kind);
        const DXBC_CBUFFER *cb = nullptr;
        // A binding and its buffer description are linked only by name, compared with case;
        // buffers of a kind other than 0 are passed over.
        for (int i = 0; i < r->bufferCount && !cb; ++i)
            if (r->buffers[i].kind == 0 && std::strcmp(r->buffers[i].name, binding.name) == 0) cb = &r->buffers[i];
        if (!cb) return FailShaderCheck(error, "constant buffer %s has no description", binding.name);
        // A binding that covers several slots gets no block, and so fails just as an unknown slot
        // does.
        const SHADER_CONST_BLOCK_LAYOUT *block =
            binding.bindCount == 1 ? GetD3D11ConstantBlock(stage, binding.bindPoint) : nullptr;
        if (!block) return FailShaderCheck(error, "constant buffer %s at slot %u is no standard block", cb->name, binding.bindPoint);
        // A smaller buffer is fine, since a shader may declare just the leading part of a block.
        if (cb->size > block->size)
            return FailShaderCheck(error, "constant buffer %s of %u bytes exceeds %s (%u)", cb->name, cb->size, block->name,
                                   block->size);
        if (block->fields == nullptr) continue;
        // All buffers share one variables array; each owns the run of variableCount entries from
        // firstVariable.
        for (int v = cb->firstVariable; v < cb->firstVariable + cb->variableCount; ++v) {
            const DXBC_VARIABLE &var = r->variables[v];
            bool onField = false;
            // Offset and size decide and names are ignored. In LightingBlock a 4-byte variable at
            // 740 matches, but an 8-byte one at 736 matches nothing, although it lies inside the
            // fog values.
            for (int f = 0; f < block->fieldCount && !onField; ++f)
                onField = block->fields[f].offset == var.offset && block->fields[f].size == var.size;
            if (!onField)
                return FailShaderCheck(error, "%s (%u bytes at %u) lies on no field of %s", var.name, var.size, var.offset,
                                       block->name);
        }
    }
    return 0;
}

// ---- Direct3D 9 constant registers ------------------------------------------------------------

namespace {

// Both ends are included. Register 43 sets bit 11 of word 1, as 43 = 32 + 11.
void SetRange(uint32_t *bits, uint32_t first, uint32_t last) {
    for (uint32_t r = first; r <= last; ++r) bits[r >> 5] |= 1u << (r & 31);
}

} // namespace

void GetD3D9LibraryRegisters(int kind, SHADER_REGISTER_SET *set) {
    // SetRange only adds bits, so the set must be cleared first. The integer registers stay empty
    // for both kinds: a shader that reads one has to define it itself.
    std::memset(set, 0, sizeof *set);
    if (kind == D3D9_SHADER_VERTEX) {
        SetRange(set->floats, 0, 13);  // base, ambient, projection, view, fog, material
        // These are 28 registers, seven for each of four lights, the same 112 bytes a light takes
        // in LightingBlock.
        SetRange(set->floats, 14, 41); // light blocks of lights 0..3
        SetRange(set->floats, 43, 43); // vertex colour sources
        SetRange(set->floats, 44, 55); // shadow-map matrices
        SetRange(set->floats, 94, 97); // world matrix
        set->bools = 0xFFFF;           // fog modes and light switches
    } else {
        SetRange(set->floats, 0, 6);   // base, ambient, material, texture factor, term switches
        SetRange(set->floats, 8, 22);  // fog colour, light colours, shadow parameters, add colour
        SetRange(set->floats, 32, 73); // light blocks of lights 0..5
    }
}

// Sorts each register by whether the shader reads it, the shader defines it, or the back end
// writes it. With the vertex set from GetD3D9LibraryRegisters, reading c42 fails unless the shader
// defines it, while defining c43 fails even if it is never read.
int CheckD3D9ConstantBindings(const D3D9_SHADER_INFO *info, const SHADER_REGISTER_SET *allowed,
                              SHADER_CHECK_ERROR *error) {
    // With an address register the index is known only at run time, so the bit sets could not
    // prove which constants are read.
    if (info->relativeConstants) return FailShaderCheck(error, "float constants are read through an address register");
    // The eight 32-bit words of a float set cover exactly these 256 registers.
    for (uint32_t r = 0; r < 256; ++r) {
        const bool read = D3D9RegisterBit(info->floatRead, r), defined = D3D9RegisterBit(info->floatDefined, r);
        const bool library = D3D9RegisterBit(allowed->floats, r);
        if (defined && library) return FailShaderCheck(error, "def c%u hides a register the back end writes", r);
        if (read && !defined && !library) return FailShaderCheck(error, "c%u is read but nobody writes it", r);
    }
    for (uint32_t r = 0; r < 16; ++r) {
        const uint32_t bit = 1u << r;
        // Integer and boolean registers are separate files that share numbers, so each is tested
        // against its own mask. The vertex library set owns all 16 booleans, hence any defb in a
        // vertex shader is refused with it.
        if ((info->intDefined & allowed->ints & bit) || (info->boolDefined & allowed->bools & bit))
            return FailShaderCheck(error, "defi or defb of register %u hides a register the back end writes", r);
        if ((info->intRead & bit) && !((info->intDefined | allowed->ints) & bit))
            return FailShaderCheck(error, "i%u is read but nobody writes it", r);
        if ((info->boolRead & bit) && !((info->boolDefined | allowed->bools) & bit))
            return FailShaderCheck(error, "b%u is read but nobody writes it", r);
    }
    return 0;
}

// ---- Direct3D 9 vertex declarations -----------------------------------------------------------

namespace {

// The colour usage cannot be called COLOR, because the earlier unnamed enum already puts that name
// in this same namespace.
enum : uint32_t {
    D_F2 = SHADER_DECLTYPE_FLOAT2,
    D_F4 = SHADER_DECLTYPE_FLOAT4,
    D_COLOR = SHADER_DECLTYPE_D3DCOLOR,
    POSITION = SHADER_USAGE_POSITION,
    COLOR_USAGE = SHADER_USAGE_COLOR,
    TEXCOORD = SHADER_USAGE_TEXCOORD,
};

const SHADER_DECL_ELEMENT kDeclTex[] = {{POSITION, 0, D_F4, 0}, {COLOR_USAGE, 0, D_COLOR, 16}, {TEXCOORD, 0, D_F2, 20}};
const SHADER_DECL_ELEMENT kDeclPlain[] = {{POSITION, 0, D_F4, 0}, {COLOR_USAGE, 0, D_COLOR, 16}};
const SHADER_DECL_ELEMENT kDeclBlend[] = {{POSITION, 0, D_F4, 0},
                                          {COLOR_USAGE, 0, D_COLOR, 16},
                                          {COLOR_USAGE, 1, D_COLOR, 20},
                                          {TEXCOORD, 0, D_F2, 24},
                                          {TEXCOORD, 1, D_F2, 32}};
// Unlike kFilter8, this vertex has a four-float position and a colour, so coordinate n starts at
// 20 + 8 * n, the last at 76.
const SHADER_DECL_ELEMENT kDeclFilter[] = {
    {POSITION, 0, D_F4, 0},  {COLOR_USAGE, 0, D_COLOR, 16}, {TEXCOORD, 0, D_F2, 20}, {TEXCOORD, 1, D_F2, 28},
    {TEXCOORD, 2, D_F2, 36}, {TEXCOORD, 3, D_F2, 44},       {TEXCOORD, 4, D_F2, 52}, {TEXCOORD, 5, D_F2, 60},
    {TEXCOORD, 6, D_F2, 68}, {TEXCOORD, 7, D_F2, 76}};

#define ZV_DECL(name, table) {name, table, int(sizeof table / sizeof table[0])}
// The index is the declaration number, so the empty entries 5 to 8 must stay to keep the filter
// vertex at 9. Entries 0 and 2 share one table, as do 3 and 4.
const SHADER_VERTEX_DECLARATION kDeclarations[10] = {
    ZV_DECL("VTX2D_TEX", kDeclTex),     ZV_DECL("VTX2D_PLAIN", kDeclPlain), ZV_DECL("VTX2D_TEX", kDeclTex),
    ZV_DECL("VTX2D_BLEND", kDeclBlend), ZV_DECL("VTX2D_BLEND", kDeclBlend), {nullptr, nullptr, 0},
    {nullptr, nullptr, 0},              {nullptr, nullptr, 0},              {nullptr, nullptr, 0},
    ZV_DECL("filter vertex", kDeclFilter),
};

} // namespace

const SHADER_VERTEX_DECLARATION *GetD3D9VertexDeclaration(int index) {
    // The range test has to come first, as it guards the array access; null elements mark an
    // unassigned number.
    if (index < 0 || index >= 10 || kDeclarations[index].elements == nullptr) return nullptr;
    return &kDeclarations[index];
}

// The declaration must not be null, so a result of GetD3D9VertexDeclaration has to be tested
// beforehand.
int CheckD3D9VertexInputs(const D3D9_SHADER_INFO *info, const SHADER_VERTEX_DECLARATION *declaration,
                          SHADER_CHECK_ERROR *error) {
    if (info->kind != D3D9_SHADER_VERTEX) return FailShaderCheck(error, "not a vertex shader");
    for (int i = 0; i < info->declarationCount; ++i) {
        const D3D9_DECLARATION &d = info->declarations[i];
        // Other declared register types are not fed from the vertex buffer and have nothing to
        // match here.
        if (d.regType != D3D9_REG_INPUT) continue;
        bool found = false;
        // Only usage and index are compared, not type or offset. An input with usage 10 and index
        // 1, the second colour, is found in kDeclBlend but not in kDeclPlain.
        for (int k = 0; k < declaration->count && !found; ++k)
            found = declaration->elements[k].usage == d.usage && declaration->elements[k].usageIndex == d.usageIndex;
        if (!found)
            return FailShaderCheck(error, "v%u (usage %u, index %u) is not in %s", d.reg, d.usage, d.usageIndex,
                                   declaration->name);
    }
    return 0;
}
