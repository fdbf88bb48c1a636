// The Direct3D 11 back end's system calls: "d3d11.dll" and "dxgi.dll" loaded by name, their entry
// points resolved by name, and one call per interface method. The portable records are the
// system's own byte for byte (checked below), so they are passed through as they are.
#include "MdGfxD3D11Platform.h"

#include "Windows/MdWinAPI.h"
#include "Windows/MdWindowWin.h"

#include <d3d11.h>
#include <dxgi1_6.h>

#include <cstddef>

namespace {

// ---- The portable records are the system's -----------------------------------------------------

#define ZV_SAME_LAYOUT(mine, theirs) static_assert(sizeof(mine) == sizeof(theirs), #mine " differs from " #theirs)
// Equal sizes do not prove equal order, so this compares where a field starts. It needs the same
// field name on both sides. The message is joined from string literals while compiling: for
// Scaling it reads "MD_DXGI_MODE_DESC::Scaling moved".
#define ZV_SAME_FIELD(mine, theirs, field) \
    static_assert(offsetof(mine, field) == offsetof(theirs, field), #mine "::" #field " moved")
// For a field that the two records name differently. The view descriptions need it: the portable
// Words stand where the system record has a union.
#define ZV_SAME_PLACE(mine, myField, theirs, theirField) \
    static_assert(offsetof(mine, myField) == offsetof(theirs, theirField), #mine "::" #myField " moved")

// Every pair that goes through Same below needs its line here, because the cast itself checks
// nothing. Records that nest others (the mode inside the swap chain description) rely on the inner
// pair matching as well.
ZV_SAME_LAYOUT(MD_DXGI_RATIONAL, DXGI_RATIONAL);
ZV_SAME_LAYOUT(MD_DXGI_SAMPLE_DESC, DXGI_SAMPLE_DESC);
ZV_SAME_LAYOUT(MD_DXGI_MODE_DESC, DXGI_MODE_DESC);
// The last field: width and height (8 bytes), refresh rate (8), format (4) and scanline order (4)
// put it at 24 of 28 bytes, so a change of size in any field before it shows up here.
ZV_SAME_FIELD(MD_DXGI_MODE_DESC, DXGI_MODE_DESC, Scaling);
ZV_SAME_LAYOUT(MD_DXGI_SWAP_CHAIN_DESC, DXGI_SWAP_CHAIN_DESC);
// A window handle has pointer size, so its place depends on the build. The fields before it take
// 28 + 8 + 4 + 4 = 44 bytes; a 64-bit build pads that to 48, a 32-bit build leaves it at 44.
ZV_SAME_FIELD(MD_DXGI_SWAP_CHAIN_DESC, DXGI_SWAP_CHAIN_DESC, OutputWindow);
// In a 64-bit build this field sits at 64 and the record is padded from 68 to 72 bytes. A field
// could slide into that padding without changing the size, which is why the offset is checked too.
ZV_SAME_FIELD(MD_DXGI_SWAP_CHAIN_DESC, DXGI_SWAP_CHAIN_DESC, Flags);
ZV_SAME_LAYOUT(MD_DXGI_SWAP_CHAIN_DESC1, DXGI_SWAP_CHAIN_DESC1);
ZV_SAME_FIELD(MD_DXGI_SWAP_CHAIN_DESC1, DXGI_SWAP_CHAIN_DESC1, Flags);
ZV_SAME_LAYOUT(MD_DXGI_SWAP_CHAIN_FULLSCREEN_DESC, DXGI_SWAP_CHAIN_FULLSCREEN_DESC);
ZV_SAME_FIELD(MD_DXGI_SWAP_CHAIN_FULLSCREEN_DESC, DXGI_SWAP_CHAIN_FULLSCREEN_DESC, Windowed);
ZV_SAME_LAYOUT(MD_DXGI_ADAPTER_DESC, DXGI_ADAPTER_DESC);
// The first pointer-sized member, after 256 bytes of description text and four 32-bit ids: offset
// 272. It catches a text array of another length or character width.
ZV_SAME_FIELD(MD_DXGI_ADAPTER_DESC, DXGI_ADAPTER_DESC, DedicatedVideoMemory);
// Follows three memory sizes, each as wide as a pointer: 272 + 24 = 296 in a 64-bit build, 272 +
// 12 = 284 in a 32-bit one.
ZV_SAME_FIELD(MD_DXGI_ADAPTER_DESC, DXGI_ADAPTER_DESC, AdapterLuid);
ZV_SAME_LAYOUT(MD_DXGI_OUTPUT_DESC, DXGI_OUTPUT_DESC);
// Preceded by the device name alone, 32 characters of 2 bytes, so it must start at 64.
ZV_SAME_FIELD(MD_DXGI_OUTPUT_DESC, DXGI_OUTPUT_DESC, DesktopCoordinates);
ZV_SAME_FIELD(MD_DXGI_OUTPUT_DESC, DXGI_OUTPUT_DESC, Monitor);
ZV_SAME_LAYOUT(MD_D3D11_TEXTURE2D_DESC, D3D11_TEXTURE2D_DESC);
ZV_SAME_FIELD(MD_D3D11_TEXTURE2D_DESC, D3D11_TEXTURE2D_DESC, MiscFlags);
ZV_SAME_LAYOUT(MD_D3D11_TEXTURE3D_DESC, D3D11_TEXTURE3D_DESC);
ZV_SAME_LAYOUT(MD_D3D11_BUFFER_DESC, D3D11_BUFFER_DESC);
ZV_SAME_LAYOUT(MD_D3D11_SUBRESOURCE_DATA, D3D11_SUBRESOURCE_DATA);
// The pitch comes straight after the data pointer, so it starts at 8 in a 64-bit build and at 4 in
// a 32-bit one. The mapped record below has the same shape.
ZV_SAME_FIELD(MD_D3D11_SUBRESOURCE_DATA, D3D11_SUBRESOURCE_DATA, SysMemPitch);
ZV_SAME_LAYOUT(MD_D3D11_MAPPED_SUBRESOURCE, D3D11_MAPPED_SUBRESOURCE);
ZV_SAME_FIELD(MD_D3D11_MAPPED_SUBRESOURCE, D3D11_MAPPED_SUBRESOURCE, RowPitch);
ZV_SAME_LAYOUT(MD_D3D11_BOX, D3D11_BOX);
ZV_SAME_LAYOUT(MD_D3D11_VIEWPORT, D3D11_VIEWPORT);
ZV_SAME_LAYOUT(MD_D3D11_RENDER_TARGET_VIEW_DESC, D3D11_RENDER_TARGET_VIEW_DESC);
// All arms of a union start at the same address, so comparing with Texture2D settles the place of
// the other arms too. Here the union follows format and dimension, at offset 8.
ZV_SAME_PLACE(MD_D3D11_RENDER_TARGET_VIEW_DESC, Words, D3D11_RENDER_TARGET_VIEW_DESC, Texture2D);
ZV_SAME_LAYOUT(MD_D3D11_SHADER_RESOURCE_VIEW_DESC, D3D11_SHADER_RESOURCE_VIEW_DESC);
ZV_SAME_PLACE(MD_D3D11_SHADER_RESOURCE_VIEW_DESC, Words, D3D11_SHADER_RESOURCE_VIEW_DESC, Texture2D);
ZV_SAME_LAYOUT(MD_D3D11_DEPTH_STENCIL_VIEW_DESC, D3D11_DEPTH_STENCIL_VIEW_DESC);
// The depth view description has a Flags field between the dimension and the union, so its words
// start at 12, not at 8 as in the other two views.
ZV_SAME_PLACE(MD_D3D11_DEPTH_STENCIL_VIEW_DESC, Words, D3D11_DEPTH_STENCIL_VIEW_DESC, Texture2D);
ZV_SAME_LAYOUT(MD_D3D11_INPUT_ELEMENT_DESC, D3D11_INPUT_ELEMENT_DESC);
// The last field of an element that is passed as an array. Both its place and the record's size
// matter: with another size, the second element onwards would be read from the wrong address.
ZV_SAME_FIELD(MD_D3D11_INPUT_ELEMENT_DESC, D3D11_INPUT_ELEMENT_DESC, InstanceDataStepRate);
ZV_SAME_LAYOUT(MD_D3D11_RENDER_TARGET_BLEND_DESC, D3D11_RENDER_TARGET_BLEND_DESC);
ZV_SAME_LAYOUT(MD_D3D11_BLEND_DESC, D3D11_BLEND_DESC);
ZV_SAME_FIELD(MD_D3D11_BLEND_DESC, D3D11_BLEND_DESC, RenderTarget);
ZV_SAME_LAYOUT(MD_D3D11_DEPTH_STENCIL_DESC, D3D11_DEPTH_STENCIL_DESC);
// Two one-byte stencil masks precede this field: 16 bytes of 32-bit fields plus 2 bytes of masks
// make 18, padded to 20. Masks declared wider than a byte would move it.
ZV_SAME_FIELD(MD_D3D11_DEPTH_STENCIL_DESC, D3D11_DEPTH_STENCIL_DESC, FrontFace);
ZV_SAME_LAYOUT(MD_D3D11_RASTERIZER_DESC, D3D11_RASTERIZER_DESC);
ZV_SAME_LAYOUT(MD_D3D11_SAMPLER_DESC, D3D11_SAMPLER_DESC);
// Seven 32-bit values come first (filter, three address modes, bias, anisotropy, comparison), so
// the four border floats start at 28.
ZV_SAME_FIELD(MD_D3D11_SAMPLER_DESC, D3D11_SAMPLER_DESC, BorderColor);

// Both sides are cast to uint32_t because the system's constants are a mix of enums, macros and
// signed HRESULTs. E_FAIL, for one, is negative as an HRESULT and 0x80004005 after the cast.
#define ZV_SAME_VALUE(mine, theirs) static_assert(uint32_t(mine) == uint32_t(theirs), #mine " differs")
// Carries its own semicolon, since the list below expands it once per format with nothing between
// the entries. The value argument is ignored: the check pastes the name onto both prefixes and
// compares the two constants.
#define ZV_CHECK_FORMAT(name, value) ZV_SAME_VALUE(MD_DXGI_FORMAT_##name, DXGI_FORMAT_##name);
// Expands to one assertion per entry, so a format added to the list is checked without a change
// here. Its name must be spelled as in the system header after DXGI_FORMAT_, or this stops
// compiling.
ZV_DXGI_FORMATS(ZV_CHECK_FORMAT)
ZV_SAME_VALUE(MD_S_FALSE, S_FALSE);
// The table hands HRESULTs back untranslated, so a caller comparing a result with an MD_ name
// depends on these being the system's numbers.
ZV_SAME_VALUE(MD_E_FAIL, E_FAIL);
ZV_SAME_VALUE(MD_E_NOINTERFACE, E_NOINTERFACE);
ZV_SAME_VALUE(MD_E_INVALIDARG, E_INVALIDARG);
// A success code, not an error: as an HRESULT it is positive. A plain test for a negative result
// will not notice it.
ZV_SAME_VALUE(MD_DXGI_STATUS_OCCLUDED, DXGI_STATUS_OCCLUDED);
ZV_SAME_VALUE(MD_DXGI_ERROR_NOT_FOUND, DXGI_ERROR_NOT_FOUND);
ZV_SAME_VALUE(MD_DXGI_ERROR_DEVICE_REMOVED, DXGI_ERROR_DEVICE_REMOVED);
ZV_SAME_VALUE(MD_DXGI_ERROR_DEVICE_HUNG, DXGI_ERROR_DEVICE_HUNG);
ZV_SAME_VALUE(MD_DXGI_ERROR_DEVICE_RESET, DXGI_ERROR_DEVICE_RESET);
// Levels cross the table as plain numbers and are cast to the system enum in callCreateDevice, so
// a wrong value would pass the compiler unseen without these checks.
ZV_SAME_VALUE(MD_D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_10_0);
ZV_SAME_VALUE(MD_D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_11_0);
ZV_SAME_VALUE(MD_D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_1);
ZV_SAME_VALUE(MD_D3D_DRIVER_TYPE_UNKNOWN, D3D_DRIVER_TYPE_UNKNOWN);
ZV_SAME_VALUE(MD_D3D11_CREATE_DEVICE_SINGLETHREADED, D3D11_CREATE_DEVICE_SINGLETHREADED);
ZV_SAME_VALUE(MD_D3D11_SDK_VERSION, D3D11_SDK_VERSION);
ZV_SAME_VALUE(MD_DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE, DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE);
// Single bits of the mask that deviceCheckFormatSupport returns; they are to be tested with a
// bitwise and, not compared with the whole mask.
ZV_SAME_VALUE(MD_D3D11_FORMAT_SUPPORT_TEXTURE2D, D3D11_FORMAT_SUPPORT_TEXTURE2D);
ZV_SAME_VALUE(MD_D3D11_FORMAT_SUPPORT_RENDER_TARGET, D3D11_FORMAT_SUPPORT_RENDER_TARGET);
ZV_SAME_VALUE(MD_D3D11_FORMAT_SUPPORT_DEPTH_STENCIL, D3D11_FORMAT_SUPPORT_DEPTH_STENCIL);
ZV_SAME_VALUE(MD_D3D11_USAGE_DEFAULT, D3D11_USAGE_DEFAULT);
ZV_SAME_VALUE(MD_D3D11_USAGE_IMMUTABLE, D3D11_USAGE_IMMUTABLE);
ZV_SAME_VALUE(MD_D3D11_USAGE_DYNAMIC, D3D11_USAGE_DYNAMIC);
ZV_SAME_VALUE(MD_D3D11_USAGE_STAGING, D3D11_USAGE_STAGING);
// Bind, access and misc values are bits that may be combined, while usage, map type and view
// dimension are plain enumerations of which a description holds one.
ZV_SAME_VALUE(MD_D3D11_BIND_VERTEX_BUFFER, D3D11_BIND_VERTEX_BUFFER);
ZV_SAME_VALUE(MD_D3D11_BIND_INDEX_BUFFER, D3D11_BIND_INDEX_BUFFER);
ZV_SAME_VALUE(MD_D3D11_BIND_CONSTANT_BUFFER, D3D11_BIND_CONSTANT_BUFFER);
ZV_SAME_VALUE(MD_D3D11_BIND_SHADER_RESOURCE, D3D11_BIND_SHADER_RESOURCE);
ZV_SAME_VALUE(MD_D3D11_BIND_RENDER_TARGET, D3D11_BIND_RENDER_TARGET);
ZV_SAME_VALUE(MD_D3D11_BIND_DEPTH_STENCIL, D3D11_BIND_DEPTH_STENCIL);
ZV_SAME_VALUE(MD_D3D11_CPU_ACCESS_WRITE, D3D11_CPU_ACCESS_WRITE);
ZV_SAME_VALUE(MD_D3D11_CPU_ACCESS_READ, D3D11_CPU_ACCESS_READ);
ZV_SAME_VALUE(MD_D3D11_MAP_READ, D3D11_MAP_READ);
ZV_SAME_VALUE(MD_D3D11_MAP_WRITE, D3D11_MAP_WRITE);
ZV_SAME_VALUE(MD_D3D11_MAP_READ_WRITE, D3D11_MAP_READ_WRITE);
ZV_SAME_VALUE(MD_D3D11_MAP_WRITE_DISCARD, D3D11_MAP_WRITE_DISCARD);
ZV_SAME_VALUE(MD_D3D11_MAP_WRITE_NO_OVERWRITE, D3D11_MAP_WRITE_NO_OVERWRITE);
ZV_SAME_VALUE(MD_D3D11_RTV_DIMENSION_TEXTURE2D, D3D11_RTV_DIMENSION_TEXTURE2D);
ZV_SAME_VALUE(MD_D3D11_RTV_DIMENSION_TEXTURE2DARRAY, D3D11_RTV_DIMENSION_TEXTURE2DARRAY);
ZV_SAME_VALUE(MD_D3D11_RTV_DIMENSION_TEXTURE2DMS, D3D11_RTV_DIMENSION_TEXTURE2DMS);
ZV_SAME_VALUE(MD_D3D11_SRV_DIMENSION_TEXTURE2D, D3D11_SRV_DIMENSION_TEXTURE2D);
ZV_SAME_VALUE(MD_D3D11_SRV_DIMENSION_TEXTURE2DMS, D3D11_SRV_DIMENSION_TEXTURE2DMS);
ZV_SAME_VALUE(MD_D3D11_SRV_DIMENSION_TEXTURE3D, D3D11_SRV_DIMENSION_TEXTURE3D);
ZV_SAME_VALUE(MD_D3D11_SRV_DIMENSION_TEXTURECUBE, D3D11_SRV_DIMENSION_TEXTURECUBE);
ZV_SAME_VALUE(MD_D3D11_RESOURCE_MISC_TEXTURECUBE, D3D11_RESOURCE_MISC_TEXTURECUBE);
ZV_SAME_VALUE(MD_D3D11_CLEAR_DEPTH, D3D11_CLEAR_DEPTH);
ZV_SAME_VALUE(MD_D3D11_DSV_DIMENSION_TEXTURE2D, D3D11_DSV_DIMENSION_TEXTURE2D);
ZV_SAME_VALUE(MD_D3D11_DSV_DIMENSION_TEXTURE2DMS, D3D11_DSV_DIMENSION_TEXTURE2DMS);
ZV_SAME_VALUE(MD_DXGI_USAGE_SHADER_INPUT, DXGI_USAGE_SHADER_INPUT);
ZV_SAME_VALUE(MD_DXGI_USAGE_RENDER_TARGET_OUTPUT, DXGI_USAGE_RENDER_TARGET_OUTPUT);
ZV_SAME_VALUE(MD_DXGI_SWAP_EFFECT_DISCARD, DXGI_SWAP_EFFECT_DISCARD);
ZV_SAME_VALUE(MD_DXGI_SCALING_STRETCH, DXGI_SCALING_STRETCH);
ZV_SAME_VALUE(MD_DXGI_ALPHA_MODE_UNSPECIFIED, DXGI_ALPHA_MODE_UNSPECIFIED);
ZV_SAME_VALUE(MD_DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH, DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH);
ZV_SAME_VALUE(MD_DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED, DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED);
ZV_SAME_VALUE(MD_DXGI_MODE_SCALING_UNSPECIFIED, DXGI_MODE_SCALING_UNSPECIFIED);
ZV_SAME_VALUE(MD_DXGI_MWA_NO_WINDOW_CHANGES, DXGI_MWA_NO_WINDOW_CHANGES);
ZV_SAME_VALUE(MD_DXGI_MWA_NO_ALT_ENTER, DXGI_MWA_NO_ALT_ENTER);
ZV_SAME_VALUE(MD_D3D11_INPUT_PER_VERTEX_DATA, D3D11_INPUT_PER_VERTEX_DATA);
ZV_SAME_VALUE(MD_D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED, D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED);
ZV_SAME_VALUE(MD_D3D11_PRIMITIVE_TOPOLOGY_POINTLIST, D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
ZV_SAME_VALUE(MD_D3D11_PRIMITIVE_TOPOLOGY_LINELIST, D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
ZV_SAME_VALUE(MD_D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP, D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP);
ZV_SAME_VALUE(MD_D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
ZV_SAME_VALUE(MD_D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
ZV_SAME_VALUE(MD_D3D11_BLEND_ZERO, D3D11_BLEND_ZERO);
ZV_SAME_VALUE(MD_D3D11_BLEND_ONE, D3D11_BLEND_ONE);
ZV_SAME_VALUE(MD_D3D11_BLEND_SRC_COLOR, D3D11_BLEND_SRC_COLOR);
ZV_SAME_VALUE(MD_D3D11_BLEND_INV_SRC_COLOR, D3D11_BLEND_INV_SRC_COLOR);
ZV_SAME_VALUE(MD_D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_SRC_ALPHA);
ZV_SAME_VALUE(MD_D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA);
ZV_SAME_VALUE(MD_D3D11_BLEND_DEST_ALPHA, D3D11_BLEND_DEST_ALPHA);
ZV_SAME_VALUE(MD_D3D11_BLEND_INV_DEST_ALPHA, D3D11_BLEND_INV_DEST_ALPHA);
ZV_SAME_VALUE(MD_D3D11_BLEND_DEST_COLOR, D3D11_BLEND_DEST_COLOR);
ZV_SAME_VALUE(MD_D3D11_BLEND_INV_DEST_COLOR, D3D11_BLEND_INV_DEST_COLOR);
ZV_SAME_VALUE(MD_D3D11_BLEND_SRC_ALPHA_SAT, D3D11_BLEND_SRC_ALPHA_SAT);
ZV_SAME_VALUE(MD_D3D11_BLEND_OP_ADD, D3D11_BLEND_OP_ADD);
ZV_SAME_VALUE(MD_D3D11_BLEND_OP_SUBTRACT, D3D11_BLEND_OP_SUBTRACT);
ZV_SAME_VALUE(MD_D3D11_BLEND_OP_REV_SUBTRACT, D3D11_BLEND_OP_REV_SUBTRACT);
ZV_SAME_VALUE(MD_D3D11_BLEND_OP_MIN, D3D11_BLEND_OP_MIN);
ZV_SAME_VALUE(MD_D3D11_BLEND_OP_MAX, D3D11_BLEND_OP_MAX);
ZV_SAME_VALUE(MD_D3D11_COLOR_WRITE_ENABLE_ALL, D3D11_COLOR_WRITE_ENABLE_ALL);
ZV_SAME_VALUE(MD_D3D11_COMPARISON_NEVER, D3D11_COMPARISON_NEVER);
ZV_SAME_VALUE(MD_D3D11_COMPARISON_LESS, D3D11_COMPARISON_LESS);
ZV_SAME_VALUE(MD_D3D11_COMPARISON_EQUAL, D3D11_COMPARISON_EQUAL);
ZV_SAME_VALUE(MD_D3D11_COMPARISON_LESS_EQUAL, D3D11_COMPARISON_LESS_EQUAL);
ZV_SAME_VALUE(MD_D3D11_COMPARISON_GREATER, D3D11_COMPARISON_GREATER);
ZV_SAME_VALUE(MD_D3D11_COMPARISON_NOT_EQUAL, D3D11_COMPARISON_NOT_EQUAL);
ZV_SAME_VALUE(MD_D3D11_COMPARISON_GREATER_EQUAL, D3D11_COMPARISON_GREATER_EQUAL);
ZV_SAME_VALUE(MD_D3D11_COMPARISON_ALWAYS, D3D11_COMPARISON_ALWAYS);
ZV_SAME_VALUE(MD_D3D11_DEPTH_WRITE_MASK_ZERO, D3D11_DEPTH_WRITE_MASK_ZERO);
ZV_SAME_VALUE(MD_D3D11_DEPTH_WRITE_MASK_ALL, D3D11_DEPTH_WRITE_MASK_ALL);
ZV_SAME_VALUE(MD_D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP);
ZV_SAME_VALUE(MD_D3D11_FILL_WIREFRAME, D3D11_FILL_WIREFRAME);
ZV_SAME_VALUE(MD_D3D11_FILL_SOLID, D3D11_FILL_SOLID);
ZV_SAME_VALUE(MD_D3D11_CULL_NONE, D3D11_CULL_NONE);
ZV_SAME_VALUE(MD_D3D11_CULL_FRONT, D3D11_CULL_FRONT);
ZV_SAME_VALUE(MD_D3D11_CULL_BACK, D3D11_CULL_BACK);
// Filter values are composed of bits: linear mip is 0x1, linear magnification 0x4, linear
// minification 0x10, so all three linear gives 0x15. The comparison variants add 0x80.
ZV_SAME_VALUE(MD_D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_FILTER_MIN_MAG_MIP_POINT);
ZV_SAME_VALUE(MD_D3D11_FILTER_MIN_MAG_POINT_MIP_LINEAR, D3D11_FILTER_MIN_MAG_POINT_MIP_LINEAR);
ZV_SAME_VALUE(MD_D3D11_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT, D3D11_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT);
ZV_SAME_VALUE(MD_D3D11_FILTER_MIN_POINT_MAG_MIP_LINEAR, D3D11_FILTER_MIN_POINT_MAG_MIP_LINEAR);
ZV_SAME_VALUE(MD_D3D11_FILTER_MIN_LINEAR_MAG_MIP_POINT, D3D11_FILTER_MIN_LINEAR_MAG_MIP_POINT);
ZV_SAME_VALUE(MD_D3D11_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR, D3D11_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR);
ZV_SAME_VALUE(MD_D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT, D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT);
ZV_SAME_VALUE(MD_D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_FILTER_MIN_MAG_MIP_LINEAR);
ZV_SAME_VALUE(MD_D3D11_FILTER_ANISOTROPIC, D3D11_FILTER_ANISOTROPIC);
ZV_SAME_VALUE(MD_D3D11_FILTER_COMPARISON_MIN_MAG_MIP_POINT, D3D11_FILTER_COMPARISON_MIN_MAG_MIP_POINT);
ZV_SAME_VALUE(MD_D3D11_FILTER_COMPARISON_ANISOTROPIC, D3D11_FILTER_COMPARISON_ANISOTROPIC);
ZV_SAME_VALUE(MD_D3D11_TEXTURE_ADDRESS_WRAP, D3D11_TEXTURE_ADDRESS_WRAP);
ZV_SAME_VALUE(MD_D3D11_TEXTURE_ADDRESS_MIRROR, D3D11_TEXTURE_ADDRESS_MIRROR);
ZV_SAME_VALUE(MD_D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_TEXTURE_ADDRESS_CLAMP);
ZV_SAME_VALUE(MD_D3D11_TEXTURE_ADDRESS_BORDER, D3D11_TEXTURE_ADDRESS_BORDER);
ZV_SAME_VALUE(MD_D3D11_TEXTURE_ADDRESS_MIRROR_ONCE, D3D11_TEXTURE_ADDRESS_MIRROR_ONCE);
// Limits, not flags: 14 constant buffers, 128 shader resources and 16 samplers per shader stage,
// and 8 render targets. A start slot plus a count must stay within them.
ZV_SAME_VALUE(MD_D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT, D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT);
ZV_SAME_VALUE(MD_D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT, D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT);
ZV_SAME_VALUE(MD_D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT, D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT);
ZV_SAME_VALUE(MD_D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT, D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT);

// ---- Calls ---------------------------------------------------------------------------------------

const IID &InterfaceId(MD_IID iid) {
    // The returned reference outlives the call because __uuidof names an object with static
    // storage.
    switch (iid) {
    case MD_IID_IDXGIFactory: return __uuidof(IDXGIFactory);
    case MD_IID_IDXGIFactory1: return __uuidof(IDXGIFactory1);
    case MD_IID_IDXGIFactory2: return __uuidof(IDXGIFactory2);
    case MD_IID_IDXGIFactory6: return __uuidof(IDXGIFactory6);
    case MD_IID_IDXGIAdapter1: return __uuidof(IDXGIAdapter1);
    case MD_IID_IDXGIAdapter2: return __uuidof(IDXGIAdapter2);
    case MD_IID_IDXGIAdapter3: return __uuidof(IDXGIAdapter3);
    case MD_IID_IDXGIAdapter4: return __uuidof(IDXGIAdapter4);
    case MD_IID_IDXGIOutput1: return __uuidof(IDXGIOutput1);
    case MD_IID_IDXGIDevice1: return __uuidof(IDXGIDevice1);
    // Every COM object answers for IUnknown, so a value without a case would make the query
    // succeed with a pointer that is not the interface asked for. A new MD_IID needs its own case
    // above.
    default: return __uuidof(IUnknown);
    }
}

// The entry points are found by name at run time, so their signatures are spelled out here.
// CreateDXGIFactory2 takes a leading flags argument; the two older functions share one shape.
// WINAPI must stay: in a 32-bit build another calling convention would unbalance the stack.
typedef HRESULT(WINAPI *CREATE_FACTORY2)(UINT, REFIID, void **);
typedef HRESULT(WINAPI *CREATE_FACTORY)(REFIID, void **);

template <class T> T *Cast(void *p) { return static_cast<T *>(p); }

// The view descriptions' union arms are reached through the portable words.
template <class Desc, class Mine> const Desc *Same(const Mine *p) { return reinterpret_cast<const Desc *>(p); }
// Chosen for records the system fills: it writes straight into the caller's record, with no copy
// back. Both overloads turn null into null, so an omitted description, data or box stays omitted.
// With a const argument the overload above wins, which keeps input records read-only.
template <class Desc, class Mine> Desc *Same(Mine *p) { return reinterpret_cast<Desc *>(p); }

// Builds the table in one pass. The lambdas capture nothing, so an entry works from its arguments
// and global state alone. Methods that return an HRESULT have it passed on unchanged; those
// without a result answer 0. The table starts value-initialised, so an entry left out here would
// be empty rather than garbage.
D3D11_PLATFORM_FUNCS MakeTable() {
    D3D11_PLATFORM_FUNCS f = {};
    // On Windows wchar_t is 16 bits wide like char16_t, so the text is passed on without
    // conversion. The result is null when the library cannot be loaded. Each successful load adds
    // a reference to the module that freeLibrary has to give back.
    f.loadLibrary = [](const char16_t *name) -> void * {
        return LoadLibraryW(reinterpret_cast<const wchar_t *>(name));
    };
    // FreeLibrary reports success as nonzero; this turns it round to 0 for success and -1 for
    // failure.
    f.freeLibrary = [](void *module) { return FreeLibrary(static_cast<HMODULE>(module)) ? 0 : -1; };
    // Answers null when the library does not export the name. That is how an older system without
    // CreateDXGIFactory2 shows itself, and the caller can go on to the next older entry point.
    f.findEntry = [](void *module, const char *name) -> void * {
        return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(module), name));
    };
    // The version must belong to the entry passed with it, because it selects the signature for
    // the call: 2 takes the three-argument form, anything else the two-argument form. The new
    // factory comes with a reference the caller owns.
    f.callCreateFactory = [](void *entry, int version, void **factory) -> int {
        if (version == 2)
            return reinterpret_cast<CREATE_FACTORY2>(entry)(0, __uuidof(IDXGIFactory2), factory);
        // Version 1 asks for IDXGIFactory1, and any other value reaching this line, such as 0,
        // asks for the plain IDXGIFactory.
        return reinterpret_cast<CREATE_FACTORY>(entry)(version == 1 ? __uuidof(IDXGIFactory1) : __uuidof(IDXGIFactory),
                                                       factory);
    };
    // Converts the level list, makes the call and reports the level reached. With a given adapter
    // Direct3D accepts only the driver type UNKNOWN, and the type is passed on as it is, so the
    // caller has to pair them correctly.
    f.callCreateDevice = [](void *entry, IDXGIAdapter *adapter, uint32_t driverType, uint32_t flags,
                            const uint32_t *levels, uint32_t levelCount, uint32_t sdkVersion, ID3D11Device **device,
                            uint32_t *level, ID3D11DeviceContext **context) -> int {
        // The system function wants an array of its own enum type, so the numbers are copied into
        // one on the stack.
        D3D_FEATURE_LEVEL wanted[8];
        // Keeps the copy inside the array. Levels are tried in list order, so of 10 entries the
        // first 8 would be offered and the last 2 dropped; a list of 11_1 and 11_0 passes whole.
        const UINT count = levelCount < 8 ? levelCount : 8;
        for (UINT i = 0; i < count; ++i) wanted[i] = D3D_FEATURE_LEVEL(levels[i]);
        // Starts at zero so that a failed call which writes no level reports 0 to the caller
        // instead of an undefined value.
        D3D_FEATURE_LEVEL obtained = D3D_FEATURE_LEVEL(0);
        // The null is the module of a software rasteriser, which only the SOFTWARE driver type
        // uses.
        const HRESULT hr = reinterpret_cast<PFN_D3D11_CREATE_DEVICE>(entry)(
            adapter, D3D_DRIVER_TYPE(driverType), nullptr, flags, wanted, count, sdkVersion, device, &obtained, context);
        *level = uint32_t(obtained);
        return hr;
    };
    // On success the new pointer carries its own reference and must be released separately from
    // the object it was asked of. The object is dereferenced unchecked, so it must not be null.
    f.queryInterface = [](void *object, MD_IID iid, void **out) -> int {
        return static_cast<IUnknown *>(object)->QueryInterface(InterfaceId(iid), out);
    };
    // Works for any COM interface, since each begins with IUnknown's methods. The result is the
    // number of references left, so 0 means the object is gone. Null has to be filtered out before
    // this call.
    f.release = [](void *object) -> uint32_t { return static_cast<IUnknown *>(object)->Release(); };

    // Indexes start at 0, and the first one past the end gives DXGI_ERROR_NOT_FOUND, which ends a
    // listing loop and is not a fault. Each adapter returned has to be released.
    // adapterEnumOutputs follows the same pattern.
    f.factoryEnumAdapters = [](IDXGIFactory *factory, uint32_t index, IDXGIAdapter **adapter) -> int {
        return factory->EnumAdapters(index, adapter);
    };
    f.factoryEnumAdapterByGpuPreference = [](IDXGIFactory6 *factory, uint32_t index, uint32_t preference,
                                             IDXGIAdapter **adapter) -> int {
        // The index counts in the order of the preference, so the same number may name another
        // adapter than in factoryEnumAdapters. The base interface is requested, so both calls
        // deliver the same type.
        return factory->EnumAdapterByGpuPreference(index, DXGI_GPU_PREFERENCE(preference), __uuidof(IDXGIAdapter),
                                                   reinterpret_cast<void **>(adapter));
    };
    f.factoryMakeWindowAssociation = [](IDXGIFactory *factory, void *window, uint32_t flags) -> int {
        return factory->MakeWindowAssociation(static_cast<HWND>(window), flags);
    };
    f.factoryCreateSwapChain = [](IDXGIFactory *factory, ID3D11Device *device, MD_DXGI_SWAP_CHAIN_DESC *desc,
                                  IDXGISwapChain **swapChain) -> int {
        return factory->CreateSwapChain(device, Same<DXGI_SWAP_CHAIN_DESC>(desc), swapChain);
    };
    f.factoryCreateSwapChainForHwnd = [](IDXGIFactory2 *factory, ID3D11Device *device, void *window,
                                         const MD_DXGI_SWAP_CHAIN_DESC1 *desc,
                                         const MD_DXGI_SWAP_CHAIN_FULLSCREEN_DESC *fullScreenDesc,
                                         IDXGIOutput *restrictToOutput, IDXGISwapChain **swapChain) -> int {
        // The method fills an IDXGISwapChain1 pointer, and a pointer to a base pointer cannot
        // stand in for that. The local takes the result and the assignment after the call converts
        // it to the base; after a failure that stored nothing, the caller gets null.
        IDXGISwapChain1 *chain = nullptr;
        const HRESULT hr = factory->CreateSwapChainForHwnd(
            device, static_cast<HWND>(window), Same<DXGI_SWAP_CHAIN_DESC1>(desc),
            Same<DXGI_SWAP_CHAIN_FULLSCREEN_DESC>(fullScreenDesc), restrictToOutput, &chain);
        *swapChain = chain;
        return hr;
    };
    f.adapterGetDesc = [](IDXGIAdapter *adapter, MD_DXGI_ADAPTER_DESC *desc) -> int {
        return adapter->GetDesc(Same<DXGI_ADAPTER_DESC>(desc));
    };
    f.adapterEnumOutputs = [](IDXGIAdapter *adapter, uint32_t index, IDXGIOutput **output) -> int {
        return adapter->EnumOutputs(index, output);
    };
    f.outputGetDesc = [](IDXGIOutput *output, MD_DXGI_OUTPUT_DESC *desc) -> int {
        return output->GetDesc(Same<DXGI_OUTPUT_DESC>(desc));
    };
    // Blocks the calling thread until the output's next vertical blank.
    f.outputWaitForVBlank = [](IDXGIOutput *output) -> int { return output->WaitForVBlank(); };
    // The texture comes back with a reference added. It must be released before the swap chain's
    // buffers are resized, or the resize fails.
    f.swapChainGetBuffer = [](IDXGISwapChain *swapChain, uint32_t index, ID3D11Texture2D **texture) -> int {
        return swapChain->GetBuffer(index, __uuidof(ID3D11Texture2D), reinterpret_cast<void **>(texture));
    };
    f.swapChainGetContainingOutput = [](IDXGISwapChain *swapChain, IDXGIOutput **output) -> int {
        return swapChain->GetContainingOutput(output);
    };
    f.swapChainGetDesc = [](IDXGISwapChain *swapChain, MD_DXGI_SWAP_CHAIN_DESC *desc) -> int {
        return swapChain->GetDesc(Same<DXGI_SWAP_CHAIN_DESC>(desc));
    };
    // The result needs more than a success test: an occluded window gives the success code
    // DXGI_STATUS_OCCLUDED, while a lost device is reported as an error such as
    // DXGI_ERROR_DEVICE_REMOVED.
    f.swapChainPresent = [](IDXGISwapChain *swapChain, uint32_t syncInterval, uint32_t flags) -> int {
        return swapChain->Present(syncInterval, flags);
    };
    // All references to the old buffers, views included, must be gone first. Zeros have a meaning
    // to DXGI: count 0 keeps the buffer count, width or height 0 takes the window's client size,
    // and format 0 (unknown) keeps the format.
    f.swapChainResizeBuffers = [](IDXGISwapChain *swapChain, uint32_t count, uint32_t width, uint32_t height,
                                  uint32_t format, uint32_t flags) -> int {
        return swapChain->ResizeBuffers(count, width, height, DXGI_FORMAT(format), flags);
    };
    // The output may be named only when going full screen; with fullScreen 0 it has to be null. A
    // swap chain must be back in windowed mode before its last release.
    f.swapChainSetFullscreenState = [](IDXGISwapChain *swapChain, int32_t fullScreen, IDXGIOutput *output) -> int {
        return swapChain->SetFullscreenState(fullScreen, output);
    };
    f.dxgiDeviceSetMaximumFrameLatency = [](IDXGIDevice1 *device, uint32_t latency) -> int {
        return device->SetMaximumFrameLatency(latency);
    };

    f.deviceCheckFormatSupport = [](ID3D11Device *device, uint32_t format, uint32_t *support) -> int {
        // Preset to zero, so a failed query that writes nothing leaves an empty mask and a caller
        // testing bits finds none set.
        UINT s = 0;
        const HRESULT hr = device->CheckFormatSupport(DXGI_FORMAT(format), &s);
        *support = s;
        return hr;
    };
    // A level count of 0 means the sample count is not supported for this format. Otherwise valid
    // qualities run from 0 to the count minus one: with 4 levels, 0 to 3.
    f.deviceCheckMultisampleQualityLevels = [](ID3D11Device *device, uint32_t format, uint32_t count,
                                               uint32_t *levels) -> int {
        UINT l = 0;
        const HRESULT hr = device->CheckMultisampleQualityLevels(DXGI_FORMAT(format), count, &l);
        *levels = l;
        return hr;
    };
    f.deviceCreateBuffer = [](ID3D11Device *device, const MD_D3D11_BUFFER_DESC *desc,
                              const MD_D3D11_SUBRESOURCE_DATA *data, ID3D11Buffer **buffer) -> int {
        return device->CreateBuffer(Same<D3D11_BUFFER_DESC>(desc), Same<D3D11_SUBRESOURCE_DATA>(data), buffer);
    };
    // With initial data, data points to an array holding one record per subresource, not a single
    // record: a texture with 3 mip levels and 2 array slices needs 6. The cast covers the whole
    // array because the element sizes are equal.
    f.deviceCreateTexture2D = [](ID3D11Device *device, const MD_D3D11_TEXTURE2D_DESC *desc,
                                 const MD_D3D11_SUBRESOURCE_DATA *data, ID3D11Texture2D **texture) -> int {
        return device->CreateTexture2D(Same<D3D11_TEXTURE2D_DESC>(desc), Same<D3D11_SUBRESOURCE_DATA>(data), texture);
    };
    f.deviceCreateTexture3D = [](ID3D11Device *device, const MD_D3D11_TEXTURE3D_DESC *desc,
                                 const MD_D3D11_SUBRESOURCE_DATA *data, ID3D11Texture3D **texture) -> int {
        return device->CreateTexture3D(Same<D3D11_TEXTURE3D_DESC>(desc), Same<D3D11_SUBRESOURCE_DATA>(data), texture);
    };
    // A null description passes through as null and asks Direct3D for a view of the whole resource
    // in the resource's own format. The two calls after this one treat null alike.
    f.deviceCreateShaderResourceView = [](ID3D11Device *device, ID3D11Resource *resource,
                                          const MD_D3D11_SHADER_RESOURCE_VIEW_DESC *desc,
                                          ID3D11ShaderResourceView **view) -> int {
        return device->CreateShaderResourceView(resource, Same<D3D11_SHADER_RESOURCE_VIEW_DESC>(desc), view);
    };
    f.deviceCreateRenderTargetView = [](ID3D11Device *device, ID3D11Resource *resource,
                                        const MD_D3D11_RENDER_TARGET_VIEW_DESC *desc,
                                        ID3D11RenderTargetView **view) -> int {
        return device->CreateRenderTargetView(resource, Same<D3D11_RENDER_TARGET_VIEW_DESC>(desc), view);
    };
    f.deviceCreateDepthStencilView = [](ID3D11Device *device, ID3D11Resource *resource,
                                        const MD_D3D11_DEPTH_STENCIL_VIEW_DESC *desc,
                                        ID3D11DepthStencilView **view) -> int {
        return device->CreateDepthStencilView(resource, Same<D3D11_DEPTH_STENCIL_VIEW_DESC>(desc), view);
    };
    // The bytecode is that of a vertex shader; Direct3D checks the elements against its input
    // signature, so a layout fits shaders with a compatible signature and not just any.
    f.deviceCreateInputLayout = [](ID3D11Device *device, const MD_D3D11_INPUT_ELEMENT_DESC *elements, uint32_t count,
                                   const void *bytecode, size_t length, ID3D11InputLayout **layout) -> int {
        return device->CreateInputLayout(Same<D3D11_INPUT_ELEMENT_DESC>(elements), count, bytecode, length, layout);
    };
    // The null in this and the next two calls is the class linkage object, which only shaders with
    // dynamic linkage need.
    f.deviceCreateVertexShader = [](ID3D11Device *device, const void *bytecode, size_t length,
                                    ID3D11VertexShader **shader) -> int {
        return device->CreateVertexShader(bytecode, length, nullptr, shader);
    };
    f.deviceCreateGeometryShader = [](ID3D11Device *device, const void *bytecode, size_t length,
                                      ID3D11GeometryShader **shader) -> int {
        return device->CreateGeometryShader(bytecode, length, nullptr, shader);
    };
    f.deviceCreatePixelShader = [](ID3D11Device *device, const void *bytecode, size_t length,
                                   ID3D11PixelShader **shader) -> int {
        return device->CreatePixelShader(bytecode, length, nullptr, shader);
    };
    // For a description equal to that of a living state, Direct3D may return the same object with
    // one more reference. Each successful create therefore needs its own release, even when two
    // pointers are equal. This goes for the other state kinds below too.
    f.deviceCreateBlendState = [](ID3D11Device *device, const MD_D3D11_BLEND_DESC *desc,
                                  ID3D11BlendState **state) -> int {
        return device->CreateBlendState(Same<D3D11_BLEND_DESC>(desc), state);
    };
    f.deviceCreateDepthStencilState = [](ID3D11Device *device, const MD_D3D11_DEPTH_STENCIL_DESC *desc,
                                         ID3D11DepthStencilState **state) -> int {
        return device->CreateDepthStencilState(Same<D3D11_DEPTH_STENCIL_DESC>(desc), state);
    };
    f.deviceCreateRasterizerState = [](ID3D11Device *device, const MD_D3D11_RASTERIZER_DESC *desc,
                                       ID3D11RasterizerState **state) -> int {
        return device->CreateRasterizerState(Same<D3D11_RASTERIZER_DESC>(desc), state);
    };
    f.deviceCreateSamplerState = [](ID3D11Device *device, const MD_D3D11_SAMPLER_DESC *desc,
                                    ID3D11SamplerState **state) -> int {
        return device->CreateSamplerState(Same<D3D11_SAMPLER_DESC>(desc), state);
    };

    // GetDesc has no result, so the entry answers 0 to fit the shape of the calls that return an
    // HRESULT.
    f.texture2DGetDesc = [](ID3D11Texture2D *texture, MD_D3D11_TEXTURE2D_DESC *desc) -> int {
        texture->GetDesc(Same<D3D11_TEXTURE2D_DESC>(desc));
        return 0;
    };
    // GetResource adds a reference to the resource, which the caller must release; forgetting it
    // keeps the resource alive after its views are gone.
    f.viewGetResource = [](ID3D11View *view, ID3D11Resource **resource) -> int {
        view->GetResource(resource);
        return 0;
    };
    f.shaderResourceViewGetDesc = [](ID3D11ShaderResourceView *view, MD_D3D11_SHADER_RESOURCE_VIEW_DESC *desc) -> int {
        view->GetDesc(Same<D3D11_SHADER_RESOURCE_VIEW_DESC>(desc));
        return 0;
    };
    f.renderTargetViewGetDesc = [](ID3D11RenderTargetView *view, MD_D3D11_RENDER_TARGET_VIEW_DESC *desc) -> int {
        view->GetDesc(Same<D3D11_RENDER_TARGET_VIEW_DESC>(desc));
        return 0;
    };
    f.depthStencilViewGetDesc = [](ID3D11DepthStencilView *view, MD_D3D11_DEPTH_STENCIL_VIEW_DESC *desc) -> int {
        view->GetDesc(Same<D3D11_DEPTH_STENCIL_VIEW_DESC>(desc));
        return 0;
    };

    // The context methods return nothing. The comma runs the call and then yields 0, which also
    // makes the lambda's deduced return type int. ClearState drops all bindings, and with them the
    // references the context holds on bound objects.
    f.contextClearState = [](ID3D11DeviceContext *c) { return c->ClearState(), 0; };
    // Direct3D puts off the destruction of objects, so a flush after ClearState is what lets
    // released ones really go.
    f.contextFlush = [](ID3D11DeviceContext *c) { return c->Flush(), 0; };
    // The null and 0 are the class instance list, unused here as in the other shader setters. A
    // null shader switches the stage off.
    f.contextCSSetShader = [](ID3D11DeviceContext *c, ID3D11ComputeShader *s) {
        return c->CSSetShader(s, nullptr, 0), 0;
    };
    f.contextCopyResource = [](ID3D11DeviceContext *c, ID3D11Resource *d, ID3D11Resource *s) {
        return c->CopyResource(d, s), 0;
    };
    // A null box copies the whole source subresource to x, y, z. Nothing is scaled, so the box's
    // size is also the size written.
    f.contextCopySubresourceRegion = [](ID3D11DeviceContext *c, ID3D11Resource *d, uint32_t ds, uint32_t x, uint32_t y,
                                        uint32_t z, ID3D11Resource *s, uint32_t ss, const MD_D3D11_BOX *box) {
        return c->CopySubresourceRegion(d, ds, x, y, z, s, ss, Same<D3D11_BOX>(box)), 0;
    };
    f.contextDSSetShader = [](ID3D11DeviceContext *c, ID3D11DomainShader *s) {
        return c->DSSetShader(s, nullptr, 0), 0;
    };
    f.contextDraw = [](ID3D11DeviceContext *c, uint32_t n, uint32_t start) { return c->Draw(n, start), 0; };
    f.contextDrawIndexed = [](ID3D11DeviceContext *c, uint32_t n, uint32_t start, int32_t base) {
        return c->DrawIndexed(n, start, base), 0;
    };
    f.contextGSSetShader = [](ID3D11DeviceContext *c, ID3D11GeometryShader *s) {
        return c->GSSetShader(s, nullptr, 0), 0;
    };
    f.contextHSSetShader = [](ID3D11DeviceContext *c, ID3D11HullShader *s) {
        return c->HSSetShader(s, nullptr, 0), 0;
    };
    f.contextIASetIndexBuffer = [](ID3D11DeviceContext *c, ID3D11Buffer *b, uint32_t format, uint32_t offset) {
        return c->IASetIndexBuffer(b, DXGI_FORMAT(format), offset), 0;
    };
    f.contextIASetInputLayout = [](ID3D11DeviceContext *c, ID3D11InputLayout *l) {
        return c->IASetInputLayout(l), 0;
    };
    f.contextIASetPrimitiveTopology = [](ID3D11DeviceContext *c, uint32_t t) {
        return c->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY(t)), 0;
    };
    // The three arrays run in parallel, n entries each, with strides and offsets in bytes.
    f.contextIASetVertexBuffers = [](ID3D11DeviceContext *c, uint32_t start, uint32_t n, ID3D11Buffer *const *b,
                                     const uint32_t *strides, const uint32_t *offsets) {
        return c->IASetVertexBuffers(start, n, b, reinterpret_cast<const UINT *>(strides),
                                     reinterpret_cast<const UINT *>(offsets)),
               0;
    };
    // A null factor stands for 1, 1, 1, 1. Each bit of the mask enables one sample, so a mask of 0
    // would let no pixel through.
    f.contextOMSetBlendState = [](ID3D11DeviceContext *c, ID3D11BlendState *s, const float factor[4], uint32_t mask) {
        return c->OMSetBlendState(s, factor, mask), 0;
    };
    f.contextOMSetDepthStencilState = [](ID3D11DeviceContext *c, ID3D11DepthStencilState *s, uint32_t ref) {
        return c->OMSetDepthStencilState(s, ref), 0;
    };
    // Sets colour targets and depth view together: colour slots from n upwards are unbound, and a
    // null depth view removes the one bound before.
    f.contextOMSetRenderTargets = [](ID3D11DeviceContext *c, uint32_t n, ID3D11RenderTargetView *const *v,
                                     ID3D11DepthStencilView *d) { return c->OMSetRenderTargets(n, v, d), 0; };
    f.contextPSSetConstantBuffers = [](ID3D11DeviceContext *c, uint32_t start, uint32_t n, ID3D11Buffer *const *b) {
        return c->PSSetConstantBuffers(start, n, b), 0;
    };
    f.contextPSSetSamplers = [](ID3D11DeviceContext *c, uint32_t start, uint32_t n, ID3D11SamplerState *const *s) {
        return c->PSSetSamplers(start, n, s), 0;
    };
    f.contextPSSetShader = [](ID3D11DeviceContext *c, ID3D11PixelShader *s) {
        return c->PSSetShader(s, nullptr, 0), 0;
    };
    // If a resource is still bound for writing, as a render target for example, Direct3D binds
    // null in its place here. Change the targets before reading from a texture just drawn to.
    f.contextPSSetShaderResources = [](ID3D11DeviceContext *c, uint32_t start, uint32_t n,
                                       ID3D11ShaderResourceView *const *v) {
        return c->PSSetShaderResources(start, n, v), 0;
    };
    f.contextRSSetState = [](ID3D11DeviceContext *c, ID3D11RasterizerState *s) { return c->RSSetState(s), 0; };
    f.contextRSSetViewports = [](ID3D11DeviceContext *c, uint32_t n, const MD_D3D11_VIEWPORT *v) {
        return c->RSSetViewports(n, Same<D3D11_VIEWPORT>(v)), 0;
    };
    // The source is multisampled and the destination is not. The format says how to read the
    // samples, which matters when the textures were created typeless.
    f.contextResolveSubresource = [](ID3D11DeviceContext *c, ID3D11Resource *d, uint32_t ds, ID3D11Resource *s,
                                     uint32_t ss, uint32_t format) {
        return c->ResolveSubresource(d, ds, s, ss, DXGI_FORMAT(format)), 0;
    };
    f.contextVSSetConstantBuffers = [](ID3D11DeviceContext *c, uint32_t start, uint32_t n, ID3D11Buffer *const *b) {
        return c->VSSetConstantBuffers(start, n, b), 0;
    };
    f.contextVSSetShader = [](ID3D11DeviceContext *c, ID3D11VertexShader *s) {
        return c->VSSetShader(s, nullptr, 0), 0;
    };
    // The flags choose whether depth, stencil or both are cleared; the value for an unselected
    // part is ignored.
    f.contextClearDepthStencilView = [](ID3D11DeviceContext *c, ID3D11DepthStencilView *v, uint32_t flags, float depth,
                                        uint8_t stencil) { return c->ClearDepthStencilView(v, flags, depth, stencil), 0; };
    f.contextClearRenderTargetView = [](ID3D11DeviceContext *c, ID3D11RenderTargetView *v, const float color[4]) {
        return c->ClearRenderTargetView(v, color), 0;
    };
    // One of the few context calls that can fail, hence the real HRESULT and the explicit int.
    // Rows in the mapped memory are RowPitch bytes apart, which may exceed the row's own data: 100
    // pixels of 4 bytes take 400, yet the next row may start later. Each successful map needs
    // contextUnmap with the same subresource.
    f.contextMap = [](ID3D11DeviceContext *c, ID3D11Resource *r, uint32_t sub, uint32_t type, uint32_t flags,
                      MD_D3D11_MAPPED_SUBRESOURCE *mapped) -> int {
        return c->Map(r, sub, D3D11_MAP(type), flags, Same<D3D11_MAPPED_SUBRESOURCE>(mapped));
    };
    f.contextUnmap = [](ID3D11DeviceContext *c, ID3D11Resource *r, uint32_t sub) { return c->Unmap(r, sub), 0; };
    // Pitches describe the source memory in bytes: tightly packed rows of 256 pixels at 4 bytes
    // give a row pitch of 1024. The box lies in the destination, its right and bottom edges are
    // exclusive, and null replaces the whole subresource. Direct3D does not allow this on dynamic
    // or immutable resources.
    f.contextUpdateSubresource = [](ID3D11DeviceContext *c, ID3D11Resource *r, uint32_t sub, const MD_D3D11_BOX *box,
                                    const void *data, uint32_t rowPitch, uint32_t depthPitch) {
        return c->UpdateSubresource(r, sub, Same<D3D11_BOX>(box), data, rowPitch, depthPitch), 0;
    };

    // Gives the whole window, frame included, in screen coordinates. With -1 the caller's
    // rectangle is left as it was.
    f.getWindowRect = [](void *window, MD_RECT *rect) -> int {
        RECT r;
        if (!window || !GetWindowRect(static_cast<HWND>(window), &r)) return -1;
        *rect = MD_RECT{r.left, r.top, r.right, r.bottom};
        return 0;
    };
    // Client coordinates, so left and top are 0 and right and bottom are the width and height of
    // the drawable area, not a place on the desktop.
    f.getClientRect = [](void *window, MD_RECT *rect) -> int {
        RECT r;
        if (!window || !GetClientRect(static_cast<HWND>(window), &r)) return -1;
        *rect = MD_RECT{r.left, r.top, r.right, r.bottom};
        return 0;
    };
    f.getWindowFacts = [](void *window, D3D11_WINDOW_FACTS *facts) {
        *facts = D3D11_WINDOW_FACTS{};
        const HWND hwnd = static_cast<HWND>(window);
        // The conditional binds last, so this reads as (hwnd and IsWindow) ? 1 : 0.
        facts->isWindow = hwnd && IsWindow(hwnd) ? 1 : 0;
        // Leaves the other facts at the zeros set above, so a null or destroyed window reads as
        // neither minimised, maximised nor changing modes.
        if (!facts->isWindow) return;
        facts->minimised = IsIconic(hwnd) ? 1 : 0;
        // The layer's own window knows whether it is maximised and switching modes; another window
        // (a test's) is asked.
        if (hwnd == g_MainWindow.window) {
            facts->maximised = g_MainWindow.maximised;
            facts->modeChanging = g_MainWindow.modeChanging;
        } else {
            // A foreign window has no mode-changing state to ask for, so modeChanging stays 0 for
            // it.
            facts->maximised = IsZoomed(hwnd) ? 1 : 0;
        }
        RECT r;
        // Filled for a maximised window only; otherwise the rectangle stays all zero. On a 1920 by
        // 1080 screen with 40 rows given to the taskbar and 30 to the title, it would be 0, 0,
        // 1920, 1010.
        if (facts->maximised && GetClientRect(hwnd, &r)) facts->maximisedClient = MD_RECT{r.left, r.top, r.right, r.bottom};
    };
    f.ensureSystemFunctions = [] { EnsureWinApiTable_Win(); };
    return f;
}

} // namespace

// The table is built on the first call and shared from then on. Initialisation of a local static
// is thread-safe in C++, and the pointer stays valid while the program runs, so callers may keep
// it but must not free it.
const D3D11_PLATFORM_FUNCS *GetSystemD3D11Platform() {
    static const D3D11_PLATFORM_FUNCS table = MakeTable();
    return &table;
}
