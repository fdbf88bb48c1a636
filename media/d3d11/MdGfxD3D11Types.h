// The Direct3D 11 and DXGI vocabulary of the back end in portable form: the interfaces as
// incomplete types, the formats, flags and result codes as numbers, and the records the calls take,
// laid out byte for byte like the system's (Windows/MdGfxD3D11PlatformWin.cpp checks every layout
// against the system headers). Portable code, the recording fake of the tests and the Windows half
// all speak it; only the Windows half includes the system headers.
#pragma once

#include "MdRect.h"
#include "MdResultCodes.h"

#include <cstddef>
#include <cstdint>

// ---- Interfaces ----------------------------------------------------------------------------------
// Incomplete here; the Windows half's system headers complete them. COM interfaces inherit singly,
// so an interface pointer and the pointer to any of its bases are the same address (ComBase).

struct IDXGIFactory;
struct IDXGIFactory1;
struct IDXGIFactory2;
struct IDXGIFactory6;
struct IDXGIAdapter;
struct IDXGIAdapter1;
struct IDXGIAdapter2;
struct IDXGIAdapter3;
struct IDXGIAdapter4;
struct IDXGIOutput;
struct IDXGIOutput1;
struct IDXGISwapChain;
struct IDXGIDevice1;
struct ID3D11Device;
struct ID3D11DeviceContext;
// The base of buffers and textures. Device calls that make views take this type, so textures are
// passed through ComBase.
struct ID3D11Resource;
struct ID3D11View;
struct ID3D11Buffer;
struct ID3D11Texture2D;
struct ID3D11Texture3D;
struct ID3D11ShaderResourceView;
struct ID3D11RenderTargetView;
struct ID3D11DepthStencilView;
struct ID3D11InputLayout;
struct ID3D11VertexShader;
struct ID3D11GeometryShader;
struct ID3D11PixelShader;
struct ID3D11HullShader;
struct ID3D11DomainShader;
struct ID3D11ComputeShader;
struct ID3D11BlendState;
struct ID3D11DepthStencilState;
struct ID3D11RasterizerState;
struct ID3D11SamplerState;

// An interface pointer seen as one of its bases (a texture as a resource, a factory 2 as a factory).
template <class Base, class Derived> inline Base *ComBase(Derived *object) {
    // The interfaces are incomplete, so the compiler knows no inheritance and static_cast is not
    // possible. It therefore accepts unrelated types as well: the caller must be sure that Base
    // really is a base. No reference is added; the result shares the object's count.
    return reinterpret_cast<Base *>(object);
}

// The interfaces asked for by identifier (QueryInterface, the factory creators, GetBuffer).
enum MD_IID : int32_t {
    // The values run from 0 without gaps, so they can serve as indices.
    MD_IID_IDXGIFactory,
    MD_IID_IDXGIFactory1,
    MD_IID_IDXGIFactory2,
    MD_IID_IDXGIFactory6,
    MD_IID_IDXGIAdapter1,
    MD_IID_IDXGIAdapter2,
    MD_IID_IDXGIAdapter3,
    MD_IID_IDXGIAdapter4,
    MD_IID_IDXGIOutput1,
    MD_IID_IDXGIDevice1,
    // Ten, the number of identifiers above. It stays right only while it is last and no entry gets
    // a value of its own.
    MD_IID_COUNT
};

// ---- Result codes --------------------------------------------------------------------------------
// (S_OK, S_FALSE, E_NOINTERFACE, E_FAIL and E_INVALIDARG: MdResultCodes.h)

enum : int32_t {
    // A success code: its top bit is clear, so it is positive. A test for a negative result lets
    // it pass, while a comparison with S_OK does not.
    MD_DXGI_STATUS_OCCLUDED = 0x087A0001,
    // The value does not fit a signed 32-bit number, so it is written unsigned and cast.
    // 0x887A0002 becomes -2005270526, and a failure can be told by its sign.
    MD_DXGI_ERROR_NOT_FOUND = int32_t(0x887A0002u),
    MD_DXGI_ERROR_DEVICE_REMOVED = int32_t(0x887A0005u),
    MD_DXGI_ERROR_DEVICE_HUNG = int32_t(0x887A0006u),
    MD_DXGI_ERROR_DEVICE_RESET = int32_t(0x887A0007u),
};

// ---- Formats -------------------------------------------------------------------------------------

// X(name without DXGI_FORMAT_, value) for every DXGI format up to DXGI_FORMAT_B4G4R4A4_UNORM.
#define ZV_DXGI_FORMATS(X) \
    X(UNKNOWN, 0) \
    X(R32G32B32A32_TYPELESS, 1) \
    X(R32G32B32A32_FLOAT, 2) \
    X(R32G32B32A32_UINT, 3) \
    X(R32G32B32A32_SINT, 4) \
    X(R32G32B32_TYPELESS, 5) \
    X(R32G32B32_FLOAT, 6) \
    X(R32G32B32_UINT, 7) \
    X(R32G32B32_SINT, 8) \
    X(R16G16B16A16_TYPELESS, 9) \
    X(R16G16B16A16_FLOAT, 10) \
    X(R16G16B16A16_UNORM, 11) \
    X(R16G16B16A16_UINT, 12) \
    X(R16G16B16A16_SNORM, 13) \
    X(R16G16B16A16_SINT, 14) \
    X(R32G32_TYPELESS, 15) \
    X(R32G32_FLOAT, 16) \
    X(R32G32_UINT, 17) \
    X(R32G32_SINT, 18) \
    X(R32G8X24_TYPELESS, 19) \
    X(D32_FLOAT_S8X24_UINT, 20) \
    X(R32_FLOAT_X8X24_TYPELESS, 21) \
    X(X32_TYPELESS_G8X24_UINT, 22) \
    X(R10G10B10A2_TYPELESS, 23) \
    X(R10G10B10A2_UNORM, 24) \
    X(R10G10B10A2_UINT, 25) \
    X(R11G11B10_FLOAT, 26) \
    X(R8G8B8A8_TYPELESS, 27) \
    X(R8G8B8A8_UNORM, 28) \
    X(R8G8B8A8_UNORM_SRGB, 29) \
    X(R8G8B8A8_UINT, 30) \
    X(R8G8B8A8_SNORM, 31) \
    X(R8G8B8A8_SINT, 32) \
    X(R16G16_TYPELESS, 33) \
    X(R16G16_FLOAT, 34) \
    X(R16G16_UNORM, 35) \
    X(R16G16_UINT, 36) \
    X(R16G16_SNORM, 37) \
    X(R16G16_SINT, 38) \
    X(R32_TYPELESS, 39) \
    X(D32_FLOAT, 40) \
    X(R32_FLOAT, 41) \
    X(R32_UINT, 42) \
    X(R32_SINT, 43) \
    X(R24G8_TYPELESS, 44) \
    X(D24_UNORM_S8_UINT, 45) \
    X(R24_UNORM_X8_TYPELESS, 46) \
    X(X24_TYPELESS_G8_UINT, 47) \
    X(R8G8_TYPELESS, 48) \
    X(R8G8_UNORM, 49) \
    X(R8G8_UINT, 50) \
    X(R8G8_SNORM, 51) \
    X(R8G8_SINT, 52) \
    X(R16_TYPELESS, 53) \
    X(R16_FLOAT, 54) \
    X(D16_UNORM, 55) \
    X(R16_UNORM, 56) \
    X(R16_UINT, 57) \
    X(R16_SNORM, 58) \
    X(R16_SINT, 59) \
    X(R8_TYPELESS, 60) \
    X(R8_UNORM, 61) \
    X(R8_UINT, 62) \
    X(R8_SNORM, 63) \
    X(R8_SINT, 64) \
    X(A8_UNORM, 65) \
    X(R1_UNORM, 66) \
    X(R9G9B9E5_SHAREDEXP, 67) \
    X(R8G8_B8G8_UNORM, 68) \
    X(G8R8_G8B8_UNORM, 69) \
    X(BC1_TYPELESS, 70) \
    X(BC1_UNORM, 71) \
    X(BC1_UNORM_SRGB, 72) \
    X(BC2_TYPELESS, 73) \
    X(BC2_UNORM, 74) \
    X(BC2_UNORM_SRGB, 75) \
    X(BC3_TYPELESS, 76) \
    X(BC3_UNORM, 77) \
    X(BC3_UNORM_SRGB, 78) \
    X(BC4_TYPELESS, 79) \
    X(BC4_UNORM, 80) \
    X(BC4_SNORM, 81) \
    X(BC5_TYPELESS, 82) \
    X(BC5_UNORM, 83) \
    X(BC5_SNORM, 84) \
    X(B5G6R5_UNORM, 85) \
    X(B5G5R5A1_UNORM, 86) \
    X(B8G8R8A8_UNORM, 87) \
    X(B8G8R8X8_UNORM, 88) \
    X(R10G10B10_XR_BIAS_A2_UNORM, 89) \
    X(B8G8R8A8_TYPELESS, 90) \
    X(B8G8R8A8_UNORM_SRGB, 91) \
    X(B8G8R8X8_TYPELESS, 92) \
    X(B8G8R8X8_UNORM_SRGB, 93) \
    X(BC6H_TYPELESS, 94) \
    X(BC6H_UF16, 95) \
    X(BC6H_SF16, 96) \
    X(BC7_TYPELESS, 97) \
    X(BC7_UNORM, 98) \
    X(BC7_UNORM_SRGB, 99) \
    X(AYUV, 100) \
    X(Y410, 101) \
    X(Y416, 102) \
    X(NV12, 103) \
    X(P010, 104) \
    X(P016, 105) \
    X(420_OPAQUE, 106) \
    X(YUY2, 107) \
    X(Y210, 108) \
    X(Y216, 109) \
    X(NV11, 110) \
    X(AI44, 111) \
    X(IA44, 112) \
    X(P8, 113) \
    X(A8P8, 114) \
    X(B4G4R4A4_UNORM, 115)

// Made from the list above, so a format's name and number stand in one place only. A new entry
// there appears here by itself.
enum : uint32_t {
// The prefix is pasted straight onto the name, which also turns an entry starting with a digit,
// 420_OPAQUE, into a valid identifier.
#define ZV_DXGI_FORMAT_ENUM(name, value) MD_DXGI_FORMAT_##name = value,
    ZV_DXGI_FORMATS(ZV_DXGI_FORMAT_ENUM)
#undef ZV_DXGI_FORMAT_ENUM
};

// The enumerator's name of a format ("DXGI_FORMAT_R8G8B8A8_UNORM"); "DXGI_FORMAT_UNKNOWN" for a
// value outside the list.
const char *GetDxgiFormatName(uint32_t format);

// ---- Flags and enumerations ----------------------------------------------------------------------

enum : uint32_t {
    // D3D_FEATURE_LEVEL
    MD_D3D_FEATURE_LEVEL_10_0 = 0xa000,
    // Higher levels have higher numbers, so support can be tested with >=, as the multisample
    // choice in CreateGraphTexture_D3D11 does.
    MD_D3D_FEATURE_LEVEL_11_0 = 0xb000,
    MD_D3D_FEATURE_LEVEL_11_1 = 0xb100,
    // D3D_DRIVER_TYPE, D3D11_CREATE_DEVICE_FLAG, the SDK version
    MD_D3D_DRIVER_TYPE_UNKNOWN = 0,
    // A device made with this flag does no locking of its own, so its calls must not overlap
    // between threads.
    MD_D3D11_CREATE_DEVICE_SINGLETHREADED = 0x1,
    MD_D3D11_SDK_VERSION = 7,
    // DXGI_GPU_PREFERENCE
    MD_DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE = 2,
    // D3D11_FORMAT_SUPPORT
    MD_D3D11_FORMAT_SUPPORT_TEXTURE2D = 0x20,
    // The support values are single bits of one mask and are tested with &, not compared.
    MD_D3D11_FORMAT_SUPPORT_RENDER_TARGET = 0x4000,
    MD_D3D11_FORMAT_SUPPORT_DEPTH_STENCIL = 0x10000,
    // D3D11_USAGE
    MD_D3D11_USAGE_DEFAULT = 0,
    MD_D3D11_USAGE_IMMUTABLE = 1,
    MD_D3D11_USAGE_DYNAMIC = 2,
    // Staging resources can be mapped by the processor but not bound to the pipeline, so data gets
    // in and out of them by copies.
    MD_D3D11_USAGE_STAGING = 3,
    // D3D11_BIND_FLAG
    MD_D3D11_BIND_VERTEX_BUFFER = 0x1,
    MD_D3D11_BIND_INDEX_BUFFER = 0x2,
    MD_D3D11_BIND_CONSTANT_BUFFER = 0x4,
    MD_D3D11_BIND_SHADER_RESOURCE = 0x8,
    MD_D3D11_BIND_RENDER_TARGET = 0x20,
    // Together with the shader-resource flag this needs a typeless texture format, with the depth
    // and shader formats given by the views.
    MD_D3D11_BIND_DEPTH_STENCIL = 0x40,
    // D3D11_CPU_ACCESS_FLAG
    MD_D3D11_CPU_ACCESS_WRITE = 0x10000,
    MD_D3D11_CPU_ACCESS_READ = 0x20000,
    // D3D11_MAP
    MD_D3D11_MAP_READ = 1,
    MD_D3D11_MAP_WRITE = 2,
    MD_D3D11_MAP_READ_WRITE = 3,
    // Discard gives fresh memory with undefined contents, so everything needed has to be written
    // again. No-overwrite keeps the contents, but the caller promises not to touch what earlier
    // draws still use.
    MD_D3D11_MAP_WRITE_DISCARD = 4,
    MD_D3D11_MAP_WRITE_NO_OVERWRITE = 5,
    // D3D11_RTV_DIMENSION, D3D11_SRV_DIMENSION, D3D11_DSV_DIMENSION
    MD_D3D11_RTV_DIMENSION_TEXTURE2D = 4,
    // The dimension numbers belong to one kind of view only: 5 is a 2-D array for a render target
    // but a multisampled texture for a depth-stencil view. All of them are uint32_t, so the
    // compiler does not notice a mix-up.
    MD_D3D11_RTV_DIMENSION_TEXTURE2DARRAY = 5,
    MD_D3D11_RTV_DIMENSION_TEXTURE2DMS = 6,
    MD_D3D11_SRV_DIMENSION_TEXTURE2D = 4,
    MD_D3D11_SRV_DIMENSION_TEXTURE2DMS = 6,
    MD_D3D11_SRV_DIMENSION_TEXTURE3D = 8,
    MD_D3D11_SRV_DIMENSION_TEXTURECUBE = 9,
    // D3D11_RESOURCE_MISC_FLAG, D3D11_CLEAR_FLAG
    MD_D3D11_RESOURCE_MISC_TEXTURECUBE = 0x4,
    // Clears depth alone; a stencil part in the same buffer keeps its values.
    MD_D3D11_CLEAR_DEPTH = 0x1,
    MD_D3D11_DSV_DIMENSION_TEXTURE2D = 3,
    MD_D3D11_DSV_DIMENSION_TEXTURE2DMS = 5,
    // DXGI_USAGE
    MD_DXGI_USAGE_SHADER_INPUT = 0x10,
    MD_DXGI_USAGE_RENDER_TARGET_OUTPUT = 0x20,
    // DXGI_SWAP_EFFECT, DXGI_SCALING, DXGI_ALPHA_MODE, DXGI_SWAP_CHAIN_FLAG
    MD_DXGI_SWAP_EFFECT_DISCARD = 0,
    MD_DXGI_SCALING_STRETCH = 0,
    MD_DXGI_ALPHA_MODE_UNSPECIFIED = 0,
    MD_DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH = 2,
    // DXGI_MODE_SCANLINE_ORDER, DXGI_MODE_SCALING
    MD_DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED = 0,
    MD_DXGI_MODE_SCALING_UNSPECIFIED = 0,
    // IDXGIFactory::MakeWindowAssociation
    MD_DXGI_MWA_NO_WINDOW_CHANGES = 0x1,
    MD_DXGI_MWA_NO_ALT_ENTER = 0x2,
    // D3D11_INPUT_CLASSIFICATION, D3D11_PRIMITIVE_TOPOLOGY
    MD_D3D11_INPUT_PER_VERTEX_DATA = 0,
    MD_D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED = 0,
    MD_D3D11_PRIMITIVE_TOPOLOGY_POINTLIST = 1,
    MD_D3D11_PRIMITIVE_TOPOLOGY_LINELIST = 2,
    MD_D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP = 3,
    MD_D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST = 4,
    // A list takes three vertices for each triangle, a strip one more after the first three: six
    // vertices make 2 triangles as a list and 4 as a strip.
    MD_D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP = 5,
    // D3D11_BLEND
    MD_D3D11_BLEND_ZERO = 1,
    // The factors start at 1, so a blend record filled with zero bytes is not "factor zero" but
    // invalid. Each factor has to be set by name.
    MD_D3D11_BLEND_ONE = 2,
    MD_D3D11_BLEND_SRC_COLOR = 3,
    MD_D3D11_BLEND_INV_SRC_COLOR = 4,
    MD_D3D11_BLEND_SRC_ALPHA = 5,
    MD_D3D11_BLEND_INV_SRC_ALPHA = 6,
    MD_D3D11_BLEND_DEST_ALPHA = 7,
    MD_D3D11_BLEND_INV_DEST_ALPHA = 8,
    MD_D3D11_BLEND_DEST_COLOR = 9,
    MD_D3D11_BLEND_INV_DEST_COLOR = 10,
    // The colour factor is the smaller of source alpha and one minus destination alpha: 0.75 over
    // 0.5 gives 0.5. For the alpha channel it is 1.
    MD_D3D11_BLEND_SRC_ALPHA_SAT = 11,
    // D3D11_BLEND_OP
    MD_D3D11_BLEND_OP_ADD = 1,
    MD_D3D11_BLEND_OP_SUBTRACT = 2,
    // The order decides: subtract is source minus destination, this one destination minus source.
    MD_D3D11_BLEND_OP_REV_SUBTRACT = 3,
    // Minimum and maximum work on the plain colours; the blend factors have no effect with them.
    MD_D3D11_BLEND_OP_MIN = 4,
    MD_D3D11_BLEND_OP_MAX = 5,
    MD_D3D11_COLOR_WRITE_ENABLE_ALL = 0xF,
    // D3D11_COMPARISON_FUNC (the numbers of D3DCMPFUNC as well)
    MD_D3D11_COMPARISON_NEVER = 1,
    MD_D3D11_COMPARISON_LESS = 2,
    MD_D3D11_COMPARISON_EQUAL = 3,
    // The new value stands on the left. After a clear to 1.0, a pixel at depth 1.0 passes with
    // this test but not with LESS.
    MD_D3D11_COMPARISON_LESS_EQUAL = 4,
    MD_D3D11_COMPARISON_GREATER = 5,
    MD_D3D11_COMPARISON_NOT_EQUAL = 6,
    MD_D3D11_COMPARISON_GREATER_EQUAL = 7,
    MD_D3D11_COMPARISON_ALWAYS = 8,
    // D3D11_DEPTH_WRITE_MASK, D3D11_STENCIL_OP
    MD_D3D11_DEPTH_WRITE_MASK_ZERO = 0,
    MD_D3D11_DEPTH_WRITE_MASK_ALL = 1,
    MD_D3D11_STENCIL_OP_KEEP = 1,
    // D3D11_FILL_MODE, D3D11_CULL_MODE
    MD_D3D11_FILL_WIREFRAME = 2,
    MD_D3D11_FILL_SOLID = 3,
    MD_D3D11_CULL_NONE = 1,
    MD_D3D11_CULL_FRONT = 2,
    MD_D3D11_CULL_BACK = 3,
    // D3D11_FILTER
    MD_D3D11_FILTER_MIN_MAG_MIP_POINT = 0,
    // The numbers are sums of bits: 0x1 linear between mips, 0x4 linear magnification, 0x10 linear
    // minification. So 0x11 is linear minification and mips with point magnification, and 0x15 is
    // linear throughout.
    MD_D3D11_FILTER_MIN_MAG_POINT_MIP_LINEAR = 0x1,
    MD_D3D11_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT = 0x4,
    MD_D3D11_FILTER_MIN_POINT_MAG_MIP_LINEAR = 0x5,
    MD_D3D11_FILTER_MIN_LINEAR_MAG_MIP_POINT = 0x10,
    MD_D3D11_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR = 0x11,
    MD_D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT = 0x14,
    MD_D3D11_FILTER_MIN_MAG_MIP_LINEAR = 0x15,
    MD_D3D11_FILTER_ANISOTROPIC = 0x55,
    MD_D3D11_FILTER_COMPARISON_MIN_MAG_MIP_POINT = 0x80,
    // The anisotropic filter 0x55 plus the comparison bit 0x80.
    MD_D3D11_FILTER_COMPARISON_ANISOTROPIC = 0xd5,
    // D3D11_TEXTURE_ADDRESS_MODE (the numbers of D3DTEXTUREADDRESS as well)
    MD_D3D11_TEXTURE_ADDRESS_WRAP = 1,
    // For a coordinate of 1.25, wrap reads at 0.25, mirror at 0.75 and clamp at the edge, 1.0.
    // Border takes the sampler's BorderColor outside 0..1.
    MD_D3D11_TEXTURE_ADDRESS_MIRROR = 2,
    MD_D3D11_TEXTURE_ADDRESS_CLAMP = 3,
    MD_D3D11_TEXTURE_ADDRESS_BORDER = 4,
    MD_D3D11_TEXTURE_ADDRESS_MIRROR_ONCE = 5,
    // Slots of the pipeline
    MD_D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT = 14,
    // Counts, not highest indices: the valid resource slots are 0 to 127.
    MD_D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT = 128,
    MD_D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT = 16,
    MD_D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT = 8,
};

// ---- Records -------------------------------------------------------------------------------------

struct MD_DXGI_RATIONAL {
    // Kept as a fraction because common rates are not whole numbers: 60000 / 1001 is about 59.94
    // Hz.
    uint32_t Numerator;
    uint32_t Denominator;
};

// One sample at quality 0 means no multisampling. A count of 0 is not valid, so a record filled
// with zeros must not be passed on as it is.
struct MD_DXGI_SAMPLE_DESC {
    uint32_t Count;
    uint32_t Quality;
};

struct MD_DXGI_MODE_DESC {
    uint32_t Width;
    uint32_t Height;
    MD_DXGI_RATIONAL RefreshRate;
    uint32_t Format;
    uint32_t ScanlineOrdering;
    uint32_t Scaling;
};

struct MD_DXGI_SWAP_CHAIN_DESC {
    MD_DXGI_MODE_DESC BufferDesc;
    MD_DXGI_SAMPLE_DESC SampleDesc;
    uint32_t BufferUsage;
    uint32_t BufferCount;
    void *OutputWindow; // HWND
    // The system's BOOL has four bytes. A C++ bool here would move the fields after it.
    int32_t Windowed;
    uint32_t SwapEffect;
    uint32_t Flags;
};

// Has no window, refresh rate or windowed field: the window is an argument of the creating call,
// and the rest stands in the full-screen record below.
struct MD_DXGI_SWAP_CHAIN_DESC1 {
    uint32_t Width;
    uint32_t Height;
    uint32_t Format;
    int32_t Stereo;
    MD_DXGI_SAMPLE_DESC SampleDesc;
    uint32_t BufferUsage;
    uint32_t BufferCount;
    uint32_t Scaling;
    uint32_t SwapEffect;
    uint32_t AlphaMode;
    uint32_t Flags;
};

struct MD_DXGI_SWAP_CHAIN_FULLSCREEN_DESC {
    MD_DXGI_RATIONAL RefreshRate;
    uint32_t ScanlineOrdering;
    uint32_t Scaling;
    int32_t Windowed;
};

// Two 32-bit halves rather than one 64-bit number, which would be aligned differently inside other
// records.
struct MD_LUID {
    uint32_t LowPart;
    int32_t HighPart;
};

struct MD_DXGI_ADAPTER_DESC {
    // char16_t has the 16 bits of a Windows wide character on every platform; wchar_t is wider on
    // some and would shift all later fields.
    char16_t Description[128];
    uint32_t VendorId;
    uint32_t DeviceId;
    uint32_t SubSysId;
    uint32_t Revision;
    // The memory sizes follow the pointer width, so the record's layout differs between 32-bit and
    // 64-bit builds.
    size_t DedicatedVideoMemory;
    size_t DedicatedSystemMemory;
    size_t SharedSystemMemory;
    MD_LUID AdapterLuid;
};

struct MD_DXGI_OUTPUT_DESC {
    char16_t DeviceName[32];
    // MD_RECT is embedded as it is, so a change to its fields would change this record too.
    MD_RECT DesktopCoordinates;
    int32_t AttachedToDesktop;
    uint32_t Rotation;
    void *Monitor; // HMONITOR
};

struct MD_D3D11_TEXTURE2D_DESC {
    uint32_t Width;
    uint32_t Height;
    // 0 asks the system for the full chain down to 1 x 1. The graph textures pass at least 1 and
    // get exactly that many levels.
    uint32_t MipLevels;
    uint32_t ArraySize;
    uint32_t Format;
    MD_DXGI_SAMPLE_DESC SampleDesc;
    uint32_t Usage;
    uint32_t BindFlags;
    uint32_t CPUAccessFlags;
    uint32_t MiscFlags;
};

struct MD_D3D11_TEXTURE3D_DESC {
    uint32_t Width;
    uint32_t Height;
    // Depth takes the place of an array size, and there is no sample description, since volume
    // textures are not multisampled.
    uint32_t Depth;
    uint32_t MipLevels;
    uint32_t Format;
    uint32_t Usage;
    uint32_t BindFlags;
    uint32_t CPUAccessFlags;
    uint32_t MiscFlags;
};

struct MD_D3D11_BUFFER_DESC {
    // A constant buffer's size must be a multiple of 16: 20 bytes of data need a buffer of 32.
    uint32_t ByteWidth;
    uint32_t Usage;
    uint32_t BindFlags;
    uint32_t CPUAccessFlags;
    uint32_t MiscFlags;
    uint32_t StructureByteStride;
};

struct MD_D3D11_SUBRESOURCE_DATA {
    const void *pSysMem;
    // Bytes from one row to the next: a row of 256 four-byte texels without padding has 1024.
    // Plain buffers ignore both pitches.
    uint32_t SysMemPitch;
    uint32_t SysMemSlicePitch;
};

struct MD_D3D11_MAPPED_SUBRESOURCE {
    void *pData;
    // May be larger than the pixels need, so rows are reached by adding RowPitch and not width
    // times texel size. pData is valid only until the resource is unmapped.
    uint32_t RowPitch;
    uint32_t DepthPitch;
};

struct MD_D3D11_BOX {
    // Right, bottom and back lie just past the box, so left 0 and right 64 cover 64 texels. A 2-D
    // texture needs front 0 and back 1; with both 0 the box is empty. Front comes before right,
    // which matters when filling by position.
    uint32_t left, top, front, right, bottom, back;
};

struct MD_D3D11_VIEWPORT {
    float TopLeftX, TopLeftY, Width, Height, MinDepth, MaxDepth;
};

// The view descriptions: format and dimension, then the dimension's own words (for a 2-D texture
// the first word is the mip slice of a render-target or depth-stencil view, and the most detailed
// mip and the mip count of a shader-resource view).
struct MD_D3D11_RENDER_TARGET_VIEW_DESC {
    uint32_t Format;
    uint32_t ViewDimension;
    // Stands for a union in the system's record and has room for its largest member. What a word
    // means depends on ViewDimension, so the dimension and the words must be set together.
    uint32_t Words[3];
};

struct MD_D3D11_SHADER_RESOURCE_VIEW_DESC {
    uint32_t Format;
    uint32_t ViewDimension;
    // One word more than the other views, needed by arrays, which name the first mip, the mip
    // count, the first slice and the slice count.
    uint32_t Words[4];
};

struct MD_D3D11_DEPTH_STENCIL_VIEW_DESC {
    uint32_t Format;
    uint32_t ViewDimension;
    // Sits before the words, so a list of initial values needs one more entry here than for a
    // render-target view. Zero is a view that can be written.
    uint32_t Flags;
    uint32_t Words[3];
};

struct MD_D3D11_INPUT_ELEMENT_DESC {
    const char *SemanticName;
    uint32_t SemanticIndex;
    uint32_t Format;
    uint32_t InputSlot;
    // Counted from the start of the vertex: after a position of three floats the next element
    // stands at 12.
    uint32_t AlignedByteOffset;
    uint32_t InputSlotClass;
    uint32_t InstanceDataStepRate;
};

struct MD_D3D11_RENDER_TARGET_BLEND_DESC {
    int32_t BlendEnable;
    uint32_t SrcBlend;
    uint32_t DestBlend;
    uint32_t BlendOp;
    uint32_t SrcBlendAlpha;
    uint32_t DestBlendAlpha;
    uint32_t BlendOpAlpha;
    // One byte at the end of a record aligned to four, so three padding bytes follow and the size
    // is 32. Comparing two records byte by byte is reliable only if the padding was zeroed.
    uint8_t RenderTargetWriteMask;
};

struct MD_D3D11_BLEND_DESC {
    int32_t AlphaToCoverageEnable;
    // While this is 0 only RenderTarget[0] counts, and its settings hold for all eight targets.
    int32_t IndependentBlendEnable;
    MD_D3D11_RENDER_TARGET_BLEND_DESC RenderTarget[8];
};

struct MD_D3D11_DEPTH_STENCILOP_DESC {
    uint32_t StencilFailOp;
    uint32_t StencilDepthFailOp;
    uint32_t StencilPassOp;
    uint32_t StencilFunc;
};

struct MD_D3D11_DEPTH_STENCIL_DESC {
    int32_t DepthEnable;
    uint32_t DepthWriteMask;
    uint32_t DepthFunc;
    int32_t StencilEnable;
    // The two masks take one byte each, and two padding bytes follow before FrontFace, which
    // starts at offset 20.
    uint8_t StencilReadMask;
    uint8_t StencilWriteMask;
    MD_D3D11_DEPTH_STENCILOP_DESC FrontFace;
    MD_D3D11_DEPTH_STENCILOP_DESC BackFace;
};

struct MD_D3D11_RASTERIZER_DESC {
    uint32_t FillMode;
    uint32_t CullMode;
    int32_t FrontCounterClockwise;
    // A whole number, unlike the two float settings after it: its unit is the smallest step of the
    // depth format, so the same bias moves a pixel by different amounts in different formats.
    int32_t DepthBias;
    float DepthBiasClamp;
    float SlopeScaledDepthBias;
    int32_t DepthClipEnable;
    // While this is 0 the scissor rectangles have no effect, whatever was set.
    int32_t ScissorEnable;
    int32_t MultisampleEnable;
    int32_t AntialiasedLineEnable;
};

struct MD_D3D11_SAMPLER_DESC {
    uint32_t Filter;
    uint32_t AddressU;
    uint32_t AddressV;
    uint32_t AddressW;
    float MipLODBias;
    uint32_t MaxAnisotropy;
    // Used only with the comparison filters; MaxAnisotropy likewise counts only with the
    // anisotropic ones.
    uint32_t ComparisonFunc;
    float BorderColor[4];
    float MinLOD;
    // The upper limit of the mip level: 0 keeps sampling at level 0 even when the texture has
    // more, so a zeroed record switches mips off.
    float MaxLOD;
};
