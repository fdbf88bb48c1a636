// The Direct3D 9 vocabulary of the back end in portable form: the interfaces as incomplete types,
// the formats, flags and result codes as numbers, and the records the calls take, laid out byte for
// byte like the system's (Windows/MdGfxD3D9PlatformWin.cpp checks every layout and value against
// the system headers). Portable code, the recording fake of the tests and the Windows half all
// speak it; only the Windows half includes the system headers.
#pragma once

#include "MdRect.h"

#include <cstddef>
#include <cstdint>

// ---- Interfaces ----------------------------------------------------------------------------------
// Incomplete here; the Windows half's system headers complete them. The Ex interfaces derive from
// the plain ones, so an Ex pointer is also the plain object's pointer.

struct IDirect3D9;
struct IDirect3D9Ex;
struct IDirect3DDevice9;
struct IDirect3DDevice9Ex;
struct IDirect3DSwapChain9;
struct IDirect3DResource9;
struct IDirect3DBaseTexture9;
struct IDirect3DSurface9;
struct IDirect3DTexture9;
struct IDirect3DCubeTexture9;
struct IDirect3DVolumeTexture9;
struct IDirect3DVertexBuffer9;
struct IDirect3DIndexBuffer9;
struct IDirect3DVertexShader9;
struct IDirect3DPixelShader9;
struct IDirect3DVertexDeclaration9;

// An interface pointer seen as one of its bases.
template <class Base, class Derived> inline Base *D3D9Base(Derived *object) {
    // The interfaces are incomplete here, so the compiler cannot see the inheritance and
    // static_cast would not compile. The address stays the same, which holds because a COM
    // interface with single inheritance begins with its base. Null stays null, and no reference is
    // added: both pointers share one.
    return reinterpret_cast<Base *>(object);
}

// ---- Result codes --------------------------------------------------------------------------------

enum : int32_t {
    // These are HRESULTs, so the sign tells failure from success. 0x8876086C has its top bit set
    // and is negative as int32_t, while MD_S_PRESENT_OCCLUDED is positive: it passes a test for
    // negative values yet differs from MD_D3D_OK. The casts are needed because the unsigned
    // constants do not fit the enum's signed base type without narrowing.
    MD_D3D_OK = 0,
    MD_S_PRESENT_OCCLUDED = 0x08760878,
    MD_D3D9_E_FAIL = int32_t(0x80004005u),
    MD_D3DERR_WRONGTEXTUREFORMAT = int32_t(0x88760818u),
    MD_D3DERR_DRIVERINTERNALERROR = int32_t(0x88760827u),
    MD_D3DERR_NOTFOUND = int32_t(0x88760866u),
    MD_D3DERR_DEVICELOST = int32_t(0x88760868u),
    MD_D3DERR_DEVICENOTRESET = int32_t(0x88760869u),
    MD_D3DERR_NOTAVAILABLE = int32_t(0x8876086Au),
    MD_D3DERR_OUTOFVIDEOMEMORY = int32_t(0x8876017Cu),
    MD_D3DERR_INVALIDCALL = int32_t(0x8876086Cu),
    MD_D3DERR_DEVICEREMOVED = int32_t(0x88760870u),
};

// ---- Formats -------------------------------------------------------------------------------------

#define ZV_D3D9_FOURCC(a, b, c, d) (uint32_t(a) | (uint32_t(b) << 8) | (uint32_t(c) << 16) | (uint32_t(d) << 24))

// X(name without D3DFMT_, value) for every D3DFORMAT the back end names.
#define ZV_D3D9_FORMATS(X) \
    X(UNKNOWN, 0) \
    X(R8G8B8, 20) \
    X(A8R8G8B8, 21) \
    X(X8R8G8B8, 22) \
    X(R5G6B5, 23) \
    X(X1R5G5B5, 24) \
    X(A1R5G5B5, 25) \
    X(A4R4G4B4, 26) \
    X(R3G3B2, 27) \
    X(A8, 28) \
    X(A8R3G3B2, 29) \
    X(X4R4G4B4, 30) \
    X(A2B10G10R10, 31) \
    X(A8B8G8R8, 32) \
    X(X8B8G8R8, 33) \
    X(G16R16, 34) \
    X(A2R10G10B10, 35) \
    X(A16B16G16R16, 36) \
    X(A8P8, 40) \
    X(P8, 41) \
    X(L8, 50) \
    X(A8L8, 51) \
    X(A4L4, 52) \
    X(V8U8, 60) \
    X(L6V5U5, 61) \
    X(X8L8V8U8, 62) \
    X(Q8W8V8U8, 63) \
    X(V16U16, 64) \
    X(A2W10V10U10, 67) \
    X(D16_LOCKABLE, 70) \
    X(D32, 71) \
    X(D15S1, 73) \
    X(D24S8, 75) \
    X(D24X8, 77) \
    X(D24X4S4, 79) \
    X(D16, 80) \
    X(L16, 81) \
    X(D32F_LOCKABLE, 82) \
    X(D24FS8, 83) \
    X(Q16W16V16U16, 110) \
    X(R16F, 111) \
    X(G16R16F, 112) \
    X(A16B16G16R16F, 113) \
    X(R32F, 114) \
    X(G32R32F, 115) \
    X(A32B32G32R32F, 116) \
    X(CxV8U8, 117) \
    X(DXT1, ZV_D3D9_FOURCC('D', 'X', 'T', '1')) \
    X(DXT2, ZV_D3D9_FOURCC('D', 'X', 'T', '2')) \
    X(DXT3, ZV_D3D9_FOURCC('D', 'X', 'T', '3')) \
    X(DXT4, ZV_D3D9_FOURCC('D', 'X', 'T', '4')) \
    X(DXT5, ZV_D3D9_FOURCC('D', 'X', 'T', '5'))

// The base type is fixed because the four-character codes need 32 bits. DXT1 packs 'D' (0x44)
// lowest and '1' (0x31) highest, giving 0x31545844.
enum : uint32_t {
#define ZV_D3D9_FORMAT_ENUM(name, value) MD_D3DFMT_##name = value,
    ZV_D3D9_FORMATS(ZV_D3D9_FORMAT_ENUM)
#undef ZV_D3D9_FORMAT_ENUM
};

// "D3DFMT_" and the enumerator's suffix ("D3DFMT_X8R8G8B8"); null for a format outside the list.
const char *GetD3D9FormatName(uint32_t format);

// ---- Flags and enumerations ----------------------------------------------------------------------

enum : uint32_t {
    // The families below share one unscoped enum and their numbers overlap (MD_D3DTOP_SELECTARG1
    // and MD_D3DTA_TEXTURE are both 2), so the compiler does not notice a value passed to the
    // wrong parameter.
    MD_D3D_SDK_VERSION = 32,
    MD_D3DADAPTER_DEFAULT = 0,
    MD_D3DDEVTYPE_HAL = 1,
    // D3DCREATE
    MD_D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20,
    MD_D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40,
    // Mixed mode lets the device switch between hardware and software vertex work while it runs.
    // It excludes the other two modes; a creation call takes exactly one of the three.
    MD_D3DCREATE_MIXED_VERTEXPROCESSING = 0x80,
    // D3DSWAPEFFECT, D3DPRESENT_INTERVAL, D3DPRESENTFLAG, D3DSCANLINEORDERING
    MD_D3DSWAPEFFECT_DISCARD = 1,
    // The copy effect works with a single back buffer and without multisampling; a multisampled
    // swap chain must use DISCARD.
    MD_D3DSWAPEFFECT_COPY = 3,
    MD_D3DPRESENT_INTERVAL_ONE = 0x1,
    MD_D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u,
    // Direct3D refuses a lockable back buffer together with multisampling.
    MD_D3DPRESENTFLAG_LOCKABLE_BACKBUFFER = 0x1,
    MD_D3DSCANLINEORDERING_PROGRESSIVE = 1,
    // D3DMULTISAMPLE_TYPE
    MD_D3DMULTISAMPLE_NONE = 0,
    // From 2 upwards the type number is the sample count itself, so a count can be passed as a
    // type. 1 is the exception: it does not mean one sample.
    MD_D3DMULTISAMPLE_NONMASKABLE = 1,
    // D3DRENDERSTATETYPE and values
    MD_D3DRS_ZENABLE = 7,
    MD_D3DRS_ZWRITEENABLE = 14,
    MD_D3DRS_ALPHATESTENABLE = 15,
    MD_D3DRS_CULLMODE = 22,
    MD_D3DRS_DITHERENABLE = 26,
    MD_D3DRS_ALPHABLENDENABLE = 27,
    MD_D3DRS_LIGHTING = 137,
    MD_D3DZB_FALSE = 0,
    MD_D3DZB_TRUE = 1,
    MD_D3DCULL_NONE = 1,
    // D3DCLEAR
    MD_D3DCLEAR_TARGET = 0x1,
    MD_D3DCLEAR_ZBUFFER = 0x2,
    // D3DUSAGE, D3DRESOURCETYPE, D3DPOOL
    MD_D3DUSAGE_RENDERTARGET = 0x1,
    MD_D3DUSAGE_DEPTHSTENCIL = 0x2,
    MD_D3DUSAGE_WRITEONLY = 0x8,
    MD_D3DUSAGE_QUERY_VERTEXTEXTURE = 0x100000,
    MD_D3DRTYPE_SURFACE = 1,
    MD_D3DRTYPE_TEXTURE = 3,
    MD_D3DPOOL_DEFAULT = 0,
    // A device made through the Ex interface refuses this pool, so resources for it need DEFAULT
    // or SYSTEMMEM.
    MD_D3DPOOL_MANAGED = 1,
    // System memory is the source side of UpdateTexture and UpdateSurface and the destination side
    // of GetRenderTargetData; the device cannot draw from it directly.
    MD_D3DPOOL_SYSTEMMEM = 2,
    // D3DBACKBUFFER_TYPE, D3DLOCK, D3DTEXTUREFILTERTYPE
    MD_D3DBACKBUFFER_TYPE_MONO = 0,
    MD_D3DLOCK_READONLY = 0x10,
    // Valid for dynamic resources: the old contents are given up, so the lock need not wait for
    // the GPU to finish with them.
    MD_D3DLOCK_DISCARD = 0x2000,
    MD_D3DTEXF_NONE = 0,
    MD_D3DTEXF_POINT = 1,
    MD_D3DTEXF_LINEAR = 2,
    // D3DCAPS9 bits
    MD_D3DPMISCCAPS_TSSARGTEMP = 0x400,
    MD_D3DPMISCCAPS_BLENDOP = 0x800,
    MD_D3DPMISCCAPS_SEPARATEALPHABLEND = 0x20000,
    MD_D3DPTEXTURECAPS_POW2 = 0x2,
    MD_D3DPTEXTURECAPS_SQUAREONLY = 0x20,
    // Read together with POW2. POW2 clear: sizes are free. Both set: other sizes work under limits
    // such as clamped addressing and no mipmaps. POW2 alone: powers of two are required.
    MD_D3DPTEXTURECAPS_NONPOW2CONDITIONAL = 0x100,
    MD_D3DPTFILTERCAPS_MAGFLINEAR = 0x02000000,
    // Flexible vertex format, primitive types, sampler and texture-stage states
    MD_D3DFVF_XYZ = 0x2,
    // Positions already in screen space, which skip transform and lighting; it replaces XYZ and
    // cannot be combined with NORMAL.
    MD_D3DFVF_XYZRHW = 0x4,
    MD_D3DFVF_NORMAL = 0x10,
    MD_D3DFVF_DIFFUSE = 0x40,
    MD_D3DFVF_SPECULAR = 0x80,
    // The TEX values are a count held in bits 8 to 11, not flags: TEX2 is 2 << 8 and TEX8 is 8 <<
    // 8. Joining TEX1 and TEX2 with "or" would therefore declare three coordinate sets.
    MD_D3DFVF_TEX1 = 0x100,
    MD_D3DFVF_TEX2 = 0x200,
    MD_D3DFVF_TEX8 = 0x800,
    MD_D3DPT_POINTLIST = 1,
    MD_D3DPT_LINELIST = 2,
    MD_D3DPT_LINESTRIP = 3,
    // Draw calls count primitives, not vertices: six vertices make two triangles as a list but
    // four as a strip or a fan.
    MD_D3DPT_TRIANGLELIST = 4,
    MD_D3DPT_TRIANGLESTRIP = 5,
    MD_D3DPT_TRIANGLEFAN = 6,
    // Index formats are D3DFORMAT values too, but they stand outside ZV_D3D9_FORMATS and so have
    // no name in GetD3D9FormatName.
    MD_D3DFMT_INDEX16 = 101,
    MD_D3DFMT_INDEX32 = 102,
    MD_D3DSAMP_MAGFILTER = 5,
    MD_D3DSAMP_MINFILTER = 6,
    MD_D3DTSS_COLOROP = 1,
    MD_D3DTSS_COLORARG1 = 2,
    MD_D3DTSS_ALPHAOP = 4,
    MD_D3DTSS_ALPHAARG1 = 5,
    MD_D3DTSS_TEXCOORDINDEX = 11,
    MD_D3DTOP_DISABLE = 1,
    MD_D3DTOP_SELECTARG1 = 2,
    MD_D3DTA_TEXTURE = 2,
    MD_D3DCMP_GREATER = 5,
};

// ---- Records -------------------------------------------------------------------------------------

struct MD_D3DDISPLAYMODE {
    uint32_t Width;
    uint32_t Height;
    uint32_t RefreshRate;
    uint32_t Format;
};

// Size must hold the record's own size, 24 bytes, before the record is passed to the runtime.
struct MD_D3DDISPLAYMODEEX {
    uint32_t Size;
    uint32_t Width;
    uint32_t Height;
    uint32_t RefreshRate;
    uint32_t Format;
    uint32_t ScanLineOrdering;
};

// The runtime may write to this record during a creation call, for instance to fill in a size or
// format left open, so a caller that tries twice should pass a fresh copy each time.
struct MD_D3DPRESENT_PARAMETERS {
    uint32_t BackBufferWidth;
    uint32_t BackBufferHeight;
    uint32_t BackBufferFormat;
    uint32_t BackBufferCount;
    uint32_t MultiSampleType;
    uint32_t MultiSampleQuality;
    uint32_t SwapEffect;
    // Pointer-sized, so 64-bit targets put 4 bytes of padding before it and the record grows from
    // 56 to 64 bytes.
    void *hDeviceWindow; // HWND
    int32_t Windowed;
    int32_t EnableAutoDepthStencil;
    uint32_t AutoDepthStencilFormat;
    uint32_t Flags;
    uint32_t FullScreen_RefreshRateInHz;
    uint32_t PresentationInterval;
};

struct MD_D3DVSHADERCAPS2_0 {
    uint32_t Caps;
    int32_t DynamicFlowControlDepth;
    int32_t NumTemps;
    int32_t StaticFlowControlDepth;
};

// One field longer than the vertex shader record (20 bytes against 16), so the two cannot stand in
// for each other.
struct MD_D3DPSHADERCAPS2_0 {
    uint32_t Caps;
    int32_t DynamicFlowControlDepth;
    int32_t NumTemps;
    int32_t StaticFlowControlDepth;
    int32_t NumInstructionSlots;
};

// 76 four-byte values, 304 bytes, filled by the runtime as one block. Moving, adding or resizing a
// field would shift the meaning of those after it.
struct MD_D3DCAPS9 {
    uint32_t DeviceType;
    uint32_t AdapterOrdinal;
    uint32_t Caps, Caps2, Caps3;
    uint32_t PresentationIntervals;
    uint32_t CursorCaps;
    uint32_t DevCaps;
    uint32_t PrimitiveMiscCaps;
    uint32_t RasterCaps;
    uint32_t ZCmpCaps;
    uint32_t SrcBlendCaps;
    uint32_t DestBlendCaps;
    uint32_t AlphaCmpCaps;
    uint32_t ShadeCaps;
    uint32_t TextureCaps;
    uint32_t TextureFilterCaps;
    uint32_t CubeTextureFilterCaps;
    uint32_t VolumeTextureFilterCaps;
    uint32_t TextureAddressCaps;
    uint32_t VolumeTextureAddressCaps;
    uint32_t LineCaps;
    uint32_t MaxTextureWidth, MaxTextureHeight;
    uint32_t MaxVolumeExtent;
    uint32_t MaxTextureRepeat;
    uint32_t MaxTextureAspectRatio;
    uint32_t MaxAnisotropy;
    float MaxVertexW;
    float GuardBandLeft, GuardBandTop, GuardBandRight, GuardBandBottom;
    float ExtentsAdjust;
    uint32_t StencilCaps;
    uint32_t FVFCaps;
    uint32_t TextureOpCaps;
    uint32_t MaxTextureBlendStages;
    uint32_t MaxSimultaneousTextures;
    uint32_t VertexProcessingCaps;
    uint32_t MaxActiveLights;
    uint32_t MaxUserClipPlanes;
    uint32_t MaxVertexBlendMatrices;
    uint32_t MaxVertexBlendMatrixIndex;
    float MaxPointSize;
    uint32_t MaxPrimitiveCount;
    uint32_t MaxVertexIndex;
    uint32_t MaxStreams;
    uint32_t MaxStreamStride;
    // The low word holds major and minor version, the high word the shader kind: vertex shader 2.0
    // is 0xFFFE0200, pixel shader 2.0 is 0xFFFF0200. Mask with 0xFFFF before comparing with a
    // plain version such as 0x200.
    uint32_t VertexShaderVersion;
    uint32_t MaxVertexShaderConst;
    uint32_t PixelShaderVersion;
    float PixelShader1xMaxValue;
    uint32_t DevCaps2;
    float MaxNpatchTessellationLevel;
    uint32_t Reserved5;
    uint32_t MasterAdapterOrdinal;
    uint32_t AdapterOrdinalInGroup;
    uint32_t NumberOfAdaptersInGroup;
    uint32_t DeclTypes;
    uint32_t NumSimultaneousRTs;
    uint32_t StretchRectFilterCaps;
    MD_D3DVSHADERCAPS2_0 VS20Caps;
    MD_D3DPSHADERCAPS2_0 PS20Caps;
    uint32_t VertexTextureFilterCaps;
    uint32_t MaxVShaderInstructionsExecuted;
    uint32_t MaxPShaderInstructionsExecuted;
    uint32_t MaxVertexShader30InstructionSlots;
    uint32_t MaxPixelShader30InstructionSlots;
};

// The system's header packs this record to 4 bytes on 32-bit x86 (1,100 bytes there, 1,104 on
// 64-bit targets, where the 8-byte driver version pads the end).
#if defined(__i386__) || defined(_M_IX86)
#pragma pack(push, 4)
#endif
struct MD_D3DADAPTER_IDENTIFIER9 {
    char Driver[512];
    char Description[512];
    char DeviceName[32];
    // The strings before it take 1,056 bytes, a multiple of 8, so this field has the same offset
    // with and without the packing; only the end of the record differs.
    int64_t DriverVersion; // LARGE_INTEGER
    uint32_t VendorId;
    uint32_t DeviceId;
    uint32_t SubSysId;
    uint32_t Revision;
    uint8_t DeviceIdentifier[16]; // GUID
    uint32_t WHQLLevel;
};
#if defined(__i386__) || defined(_M_IX86)
#pragma pack(pop)
#endif

struct MD_D3DSURFACE_DESC {
    uint32_t Format;
    uint32_t Type;
    uint32_t Usage;
    uint32_t Pool;
    uint32_t MultiSampleType;
    uint32_t MultiSampleQuality;
    uint32_t Width;
    uint32_t Height;
};

// Pitch is the distance in bytes from one row to the next and can exceed width times pixel size,
// so step rows by Pitch. For the DXT formats a row is a row of 4x4 blocks.
struct MD_D3DLOCKED_RECT {
    int32_t Pitch;
    void *pBits;
};

// The texel at x, y, z lies at z * SlicePitch + y * RowPitch + x * texel size, counted from pBits.
struct MD_D3DLOCKED_BOX {
    int32_t RowPitch;
    int32_t SlicePitch;
    void *pBits;
};

// Right, Bottom and Back are exclusive, and the depth pair comes last: a whole 64x32x8 volume is
// {0, 0, 64, 32, 0, 8}.
struct MD_D3DBOX {
    uint32_t Left, Top, Right, Bottom, Front, Back;
};

struct MD_D3DVIEWPORT9 {
    uint32_t X, Y, Width, Height;
    float MinZ, MaxZ;
};

// Floats in the order red, green, blue, alpha, unlike the packed colours of the clear and fill
// calls, which keep alpha in the top byte.
struct MD_D3DCOLORVALUE {
    float r, g, b, a;
};

struct MD_D3DVECTOR {
    float x, y, z;
};

struct MD_D3DMATERIAL9 {
    MD_D3DCOLORVALUE Diffuse, Ambient, Specular, Emissive;
    float Power;
};

// The colours run Diffuse, Specular, Ambient here but Diffuse, Ambient, Specular in the material,
// so copy them by name and not as a block.
struct MD_D3DLIGHT9 {
    uint32_t Type;
    MD_D3DCOLORVALUE Diffuse, Specular, Ambient;
    MD_D3DVECTOR Position, Direction;
    float Range, Falloff, Attenuation0, Attenuation1, Attenuation2, Theta, Phi;
};

// The fixed pipeline multiplies row vectors from the left, so m[row][column] keeps a translation
// in m[3][0] to m[3][2].
struct MD_D3DMATRIX {
    float m[4][4];
};

// An array of these carries no count: the creation call reads on until the end element with stream
// 0xFF, so each array must finish with one.
struct MD_D3DVERTEXELEMENT9 {
    uint16_t Stream;
    uint16_t Offset;
    uint8_t Type;
    uint8_t Method;
    uint8_t Usage;
    uint8_t UsageIndex;
};
