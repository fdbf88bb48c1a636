// What the back ends hand their shaders, as tables, and the checks of a shader against them:
// - Direct3D 11 input layouts of the vertex types, the stretch pass and the eight-coordinate pass
//   (the input signature of a vertex shader must find each of its elements there);
// - the seven standard Direct3D 11 constant blocks with their fields, by shader stage and slot
//   (a constant buffer of a shader must sit at a block's slot and each of its variables on a field);
// - the Direct3D 9 constant registers that the back end writes into constant set 0 (a shader reads
//   only those, or registers it defines itself, and defines none of them);
// - the Direct3D 9 vertex declarations of the 2-D formats (a vertex shader's input declarations
//   must find their usage there).
#pragma once

#include "MdShaderCheck.h"
#include "MdShaderD3D9.h"
#include "MdShaderDxbc.h"

#include <cstdint>

// ---- Direct3D 11 input layouts ----------------------------------------------------------------

// The DXGI_FORMAT values the layouts use.
enum {
    SHADER_FORMAT_R32G32B32A32_FLOAT = 2,
    SHADER_FORMAT_R32G32B32_FLOAT = 6,
    SHADER_FORMAT_R32G32_FLOAT = 16,
    SHADER_FORMAT_R8G8B8A8_UNORM = 28,
    SHADER_FORMAT_R8G8B8A8_UINT = 30,
    SHADER_FORMAT_B8G8R8A8_UNORM = 87,
};

struct SHADER_INPUT_ELEMENT {
    const char *semantic;
    uint32_t semanticIndex;
    uint32_t format; // SHADER_FORMAT_*
    uint32_t offset;
};

struct SHADER_INPUT_LAYOUT {
    const char *name;
    const SHADER_INPUT_ELEMENT *elements;
    int count;
    uint32_t stride;
};

enum {
    SHADER_LAYOUT_VERTEX_TYPES = 7, // layouts 0..6: vertex types 0..6
    SHADER_LAYOUT_STRETCH = 7,
    SHADER_LAYOUT_FILTER8 = 8,
    SHADER_LAYOUT_COUNT = 9,
};

// Layouts 0..8 (vertex types 0..6, VTX_STRETCH, VTX_FILTER8), or null.
const SHADER_INPUT_LAYOUT *GetD3D11InputLayout(int layout);

// Every ordinary element of the vertex shader's input signature must be an element of the layout
// (semantic compared without case, same index) whose format gives its component type; system values
// are not looked up. With requireAll, every element of the layout must also be in the signature.
int CheckD3D11InputSignature(const DXBC_SIGNATURE *inputs, const SHADER_INPUT_LAYOUT *layout, int requireAll,
                             SHADER_CHECK_ERROR *error);

// ---- Direct3D 11 constant blocks --------------------------------------------------------------

struct SHADER_CONST_FIELD {
    const char *name;
    uint32_t offset, size; // bytes
};

struct SHADER_CONST_BLOCK_LAYOUT {
    const char *name;
    uint32_t size;
    const SHADER_CONST_FIELD *fields; // null: the block's user places its values freely
    int fieldCount;
};

enum { SHADER_STAGE_VERTEX = 0, SHADER_STAGE_PIXEL = 1, SHADER_STANDARD_SLOTS = 4 };

// The standard block bound to constant-buffer slot 0..3 of the stage, or null.
const SHADER_CONST_BLOCK_LAYOUT *GetD3D11ConstantBlock(int stage, uint32_t slot);

// The shader's constant buffers must be bound to standard slots of its stage and fit their block;
// each variable must match one field (offset and size) of that block, unless the block leaves its
// placement free. Textures and samplers must be bound at slots 0..2 (the draw, blend and third
// texture) or 8..10 (shadow maps) of a pixel shader. 0, or -1 with the reason.
int CheckD3D11ConstantBindings(const DXBC_RESOURCES *resources, int stage, SHADER_CHECK_ERROR *error);

// ---- Direct3D 9 constant registers ------------------------------------------------------------

// Registers of one kind as a bit set (bit n of word n / 32).
struct SHADER_REGISTER_SET {
    uint32_t floats[8];
    uint32_t ints, bools;
};

// The registers of constant set 0 that the back end writes for its own shaders: vertex floats
// 0..13, 14..41 (lights 0..3), 43, 44..55, 94..97 and booleans 0..15; pixel floats 0..5, 8..22
// and 32..73.
void GetD3D9LibraryRegisters(int kind, SHADER_REGISTER_SET *set);

// Float, int and bool constants read by the shader must be in `allowed` or defined in the stream;
// no register of `allowed` may be defined in the stream (it would hide the back end's value);
// relatively addressed float constants are refused. 0, or -1 with the reason.
int CheckD3D9ConstantBindings(const D3D9_SHADER_INFO *info, const SHADER_REGISTER_SET *allowed,
                              SHADER_CHECK_ERROR *error);

// ---- Direct3D 9 vertex declarations -----------------------------------------------------------

// D3DDECLUSAGE values the declarations use.
enum {
    SHADER_USAGE_POSITION = 0,
    SHADER_USAGE_BLENDWEIGHT = 1,
    SHADER_USAGE_BLENDINDICES = 2,
    SHADER_USAGE_NORMAL = 3,
    SHADER_USAGE_TEXCOORD = 5,
    SHADER_USAGE_TANGENT = 6,
    SHADER_USAGE_BINORMAL = 7,
    SHADER_USAGE_COLOR = 10,
};

// D3DDECLTYPE values the declarations use.
enum {
    SHADER_DECLTYPE_FLOAT2 = 1,
    SHADER_DECLTYPE_FLOAT4 = 3,
    SHADER_DECLTYPE_D3DCOLOR = 4,
};

struct SHADER_DECL_ELEMENT {
    uint32_t usage, usageIndex;
    uint32_t type; // SHADER_DECLTYPE_*
    uint32_t offset;
};

struct SHADER_VERTEX_DECLARATION {
    const char *name;
    const SHADER_DECL_ELEMENT *elements;
    int count;
};

// The fixed declarations 0..4 and 9 (the 2-D formats), or null for any other index.
const SHADER_VERTEX_DECLARATION *GetD3D9VertexDeclaration(int index);

// Every input register a vertex shader declares must have its usage and usage index in the
// declaration. 0, or -1 with the reason.
int CheckD3D9VertexInputs(const D3D9_SHADER_INFO *info, const SHADER_VERTEX_DECLARATION *declaration,
                          SHADER_CHECK_ERROR *error);
