// The Direct3D 9 back end's system calls: "d3d9.dll" loaded by name, its creators resolved by name,
// one call per interface method, and the window and GDI calls of the flip. The portable records
// are the system's own byte for byte (checked below), so they are passed through as they are.
#include "MdGfxD3D9Platform.h"

#include "Windows/MdWinAPI.h"
#include "Windows/MdWindowWin.h"

#include <d3d9.h>

#include <cstddef>

namespace {

// ---- The portable records and numbers are the system's --------------------------------------------

#define ZV_SAME_LAYOUT(mine, theirs) static_assert(sizeof(mine) == sizeof(theirs), #mine " differs from " #theirs)
// Equal sizes don't prove equal order: two 32-bit members could trade places and the size would
// stay the same. Comparing a member's offset pins it, and with it the total width of whatever lies
// before it.
#define ZV_SAME_FIELD(mine, theirs, field) \
    static_assert(offsetof(mine, field) == offsetof(theirs, field), #mine "::" #field " moved")

// These checks cost nothing at run time; a record that drifts from the system's stops the build.
// The casts in Same and R convert nothing, so a record that is passed through them needs its line
// here first.
ZV_SAME_LAYOUT(MD_D3DDISPLAYMODE, D3DDISPLAYMODE);
ZV_SAME_LAYOUT(MD_D3DDISPLAYMODEEX, D3DDISPLAYMODEEX);
ZV_SAME_FIELD(MD_D3DDISPLAYMODEEX, D3DDISPLAYMODEEX, ScanLineOrdering);
// The window handle has pointer size, which makes this layout depend on the target. Seven 32-bit
// members come before it, 28 bytes in all, so hDeviceWindow lies at 28 in a 32-bit build and,
// after 4 bytes of padding, at 32 in a 64-bit one. PresentationInterval then lies at 52 or 60.
ZV_SAME_LAYOUT(MD_D3DPRESENT_PARAMETERS, D3DPRESENT_PARAMETERS);
ZV_SAME_FIELD(MD_D3DPRESENT_PARAMETERS, D3DPRESENT_PARAMETERS, hDeviceWindow);
ZV_SAME_FIELD(MD_D3DPRESENT_PARAMETERS, D3DPRESENT_PARAMETERS, PresentationInterval);
// A long run of mostly 32-bit members, where one left out and another doubled would still give the
// right size. The checked fields are spread from near the front to the last member, so a failure
// also shows between which two the shift began.
ZV_SAME_LAYOUT(MD_D3DCAPS9, D3DCAPS9);
ZV_SAME_FIELD(MD_D3DCAPS9, D3DCAPS9, PrimitiveMiscCaps);
ZV_SAME_FIELD(MD_D3DCAPS9, D3DCAPS9, TextureCaps);
ZV_SAME_FIELD(MD_D3DCAPS9, D3DCAPS9, MaxTextureWidth);
ZV_SAME_FIELD(MD_D3DCAPS9, D3DCAPS9, MaxTextureBlendStages);
ZV_SAME_FIELD(MD_D3DCAPS9, D3DCAPS9, MaxPrimitiveCount);
ZV_SAME_FIELD(MD_D3DCAPS9, D3DCAPS9, VertexShaderVersion);
ZV_SAME_FIELD(MD_D3DCAPS9, D3DCAPS9, PixelShaderVersion);
ZV_SAME_FIELD(MD_D3DCAPS9, D3DCAPS9, NumSimultaneousRTs);
ZV_SAME_FIELD(MD_D3DCAPS9, D3DCAPS9, StretchRectFilterCaps);
ZV_SAME_FIELD(MD_D3DCAPS9, D3DCAPS9, PS20Caps);
ZV_SAME_FIELD(MD_D3DCAPS9, D3DCAPS9, MaxPixelShader30InstructionSlots);
// Three text arrays of 512, 512 and 32 characters come first, so DriverVersion must lie at 1056.
// WHQLLevel, the last member, guards the identifiers and the GUID between them.
ZV_SAME_LAYOUT(MD_D3DADAPTER_IDENTIFIER9, D3DADAPTER_IDENTIFIER9);
ZV_SAME_FIELD(MD_D3DADAPTER_IDENTIFIER9, D3DADAPTER_IDENTIFIER9, DriverVersion);
ZV_SAME_FIELD(MD_D3DADAPTER_IDENTIFIER9, D3DADAPTER_IDENTIFIER9, WHQLLevel);
ZV_SAME_LAYOUT(MD_D3DSURFACE_DESC, D3DSURFACE_DESC);
// A 32-bit pitch is followed by a pointer: pBits lies at 4 in a 32-bit build and at 8 in a 64-bit
// one. A wrong offset would hand callers a broken address to write pixels through.
ZV_SAME_LAYOUT(MD_D3DLOCKED_RECT, D3DLOCKED_RECT);
ZV_SAME_FIELD(MD_D3DLOCKED_RECT, D3DLOCKED_RECT, pBits);
ZV_SAME_LAYOUT(MD_D3DLOCKED_BOX, D3DLOCKED_BOX);
ZV_SAME_FIELD(MD_D3DLOCKED_BOX, D3DLOCKED_BOX, SlicePitch);
ZV_SAME_FIELD(MD_D3DLOCKED_BOX, D3DLOCKED_BOX, pBits);
// Six members of the same width, so the size says nothing about their order. Back is the last, at
// 20.
ZV_SAME_LAYOUT(MD_D3DBOX, D3DBOX);
ZV_SAME_FIELD(MD_D3DBOX, D3DBOX, Back);
ZV_SAME_LAYOUT(MD_D3DVIEWPORT9, D3DVIEWPORT9);
ZV_SAME_LAYOUT(MD_D3DMATERIAL9, D3DMATERIAL9);
// Phi is the last member, at 100 of 104 bytes, so its check covers the summed widths of the
// colours, vectors and factors before it.
ZV_SAME_LAYOUT(MD_D3DLIGHT9, D3DLIGHT9);
ZV_SAME_FIELD(MD_D3DLIGHT9, D3DLIGHT9, Phi);
ZV_SAME_LAYOUT(MD_D3DMATRIX, D3DMATRIX);
ZV_SAME_LAYOUT(MD_D3DVERTEXELEMENT9, D3DVERTEXELEMENT9);
ZV_SAME_LAYOUT(MD_RECT, RECT);

// Both sides go through uint32_t because they differ in type and sign: enumerators, plain macros
// and HRESULTs. D3DERR_DEVICELOST, for one, is negative as an HRESULT but compares here as
// 0x88760868.
#define ZV_SAME_VALUE(mine, theirs) static_assert(uint32_t(mine) == uint32_t(theirs), #mine " differs")
// The name is pasted onto both prefixes; `value` goes unused, since the system's header is what
// the portable number is measured against. The semicolon belongs to the macro because the list
// expands its items one after another.
#define ZV_CHECK_FORMAT(name, value) ZV_SAME_VALUE(MD_D3DFMT_##name, D3DFMT_##name);
// Runs the check over the whole format list. A format added there must also exist as D3DFMT_ plus
// the same name in the system's header, or this line no longer compiles.
ZV_D3D9_FORMATS(ZV_CHECK_FORMAT)
ZV_SAME_VALUE(MD_S_PRESENT_OCCLUDED, S_PRESENT_OCCLUDED);
// The table returns HRESULTs as int without translating them, so portable code can recognise a
// lost device or a lack of video memory only while these numbers agree.
ZV_SAME_VALUE(MD_D3DERR_DRIVERINTERNALERROR, D3DERR_DRIVERINTERNALERROR);
ZV_SAME_VALUE(MD_D3DERR_NOTFOUND, D3DERR_NOTFOUND);
ZV_SAME_VALUE(MD_D3DERR_DEVICELOST, D3DERR_DEVICELOST);
ZV_SAME_VALUE(MD_D3DERR_DEVICENOTRESET, D3DERR_DEVICENOTRESET);
ZV_SAME_VALUE(MD_D3DERR_NOTAVAILABLE, D3DERR_NOTAVAILABLE);
ZV_SAME_VALUE(MD_D3DERR_OUTOFVIDEOMEMORY, D3DERR_OUTOFVIDEOMEMORY);
ZV_SAME_VALUE(MD_D3DERR_INVALIDCALL, D3DERR_INVALIDCALL);
ZV_SAME_VALUE(MD_D3DERR_DEVICEREMOVED, D3DERR_DEVICEREMOVED);
ZV_SAME_VALUE(MD_D3DERR_WRONGTEXTUREFORMAT, D3DERR_WRONGTEXTUREFORMAT);
// This number is handed to the creator through callCreate9; Direct3DCreate9 answers a version it
// does not accept with a null pointer rather than an error code.
ZV_SAME_VALUE(MD_D3D_SDK_VERSION, D3D_SDK_VERSION);
// From here on most of the numbers travel the other way, from portable code into the system. The
// wrappers cast them to the system's enums without a look, so a wrong one would silently select
// another mode.
ZV_SAME_VALUE(MD_D3DDEVTYPE_HAL, D3DDEVTYPE_HAL);
ZV_SAME_VALUE(MD_D3DCREATE_SOFTWARE_VERTEXPROCESSING, D3DCREATE_SOFTWARE_VERTEXPROCESSING);
ZV_SAME_VALUE(MD_D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DCREATE_HARDWARE_VERTEXPROCESSING);
ZV_SAME_VALUE(MD_D3DCREATE_MIXED_VERTEXPROCESSING, D3DCREATE_MIXED_VERTEXPROCESSING);
ZV_SAME_VALUE(MD_D3DSWAPEFFECT_DISCARD, D3DSWAPEFFECT_DISCARD);
ZV_SAME_VALUE(MD_D3DSWAPEFFECT_COPY, D3DSWAPEFFECT_COPY);
ZV_SAME_VALUE(MD_D3DPRESENT_INTERVAL_ONE, D3DPRESENT_INTERVAL_ONE);
ZV_SAME_VALUE(MD_D3DPRESENT_INTERVAL_IMMEDIATE, D3DPRESENT_INTERVAL_IMMEDIATE);
ZV_SAME_VALUE(MD_D3DPRESENTFLAG_LOCKABLE_BACKBUFFER, D3DPRESENTFLAG_LOCKABLE_BACKBUFFER);
ZV_SAME_VALUE(MD_D3DSCANLINEORDERING_PROGRESSIVE, D3DSCANLINEORDERING_PROGRESSIVE);
ZV_SAME_VALUE(MD_D3DMULTISAMPLE_NONMASKABLE, D3DMULTISAMPLE_NONMASKABLE);
ZV_SAME_VALUE(MD_D3DRS_ZENABLE, D3DRS_ZENABLE);
ZV_SAME_VALUE(MD_D3DRS_ZWRITEENABLE, D3DRS_ZWRITEENABLE);
ZV_SAME_VALUE(MD_D3DRS_ALPHATESTENABLE, D3DRS_ALPHATESTENABLE);
ZV_SAME_VALUE(MD_D3DRS_CULLMODE, D3DRS_CULLMODE);
ZV_SAME_VALUE(MD_D3DRS_DITHERENABLE, D3DRS_DITHERENABLE);
ZV_SAME_VALUE(MD_D3DRS_ALPHABLENDENABLE, D3DRS_ALPHABLENDENABLE);
ZV_SAME_VALUE(MD_D3DRS_LIGHTING, D3DRS_LIGHTING);
ZV_SAME_VALUE(MD_D3DZB_TRUE, D3DZB_TRUE);
ZV_SAME_VALUE(MD_D3DCULL_NONE, D3DCULL_NONE);
ZV_SAME_VALUE(MD_D3DCLEAR_TARGET, D3DCLEAR_TARGET);
ZV_SAME_VALUE(MD_D3DCLEAR_ZBUFFER, D3DCLEAR_ZBUFFER);
ZV_SAME_VALUE(MD_D3DUSAGE_RENDERTARGET, D3DUSAGE_RENDERTARGET);
ZV_SAME_VALUE(MD_D3DUSAGE_DEPTHSTENCIL, D3DUSAGE_DEPTHSTENCIL);
ZV_SAME_VALUE(MD_D3DUSAGE_WRITEONLY, D3DUSAGE_WRITEONLY);
ZV_SAME_VALUE(MD_D3DUSAGE_QUERY_VERTEXTEXTURE, D3DUSAGE_QUERY_VERTEXTEXTURE);
ZV_SAME_VALUE(MD_D3DRTYPE_SURFACE, D3DRTYPE_SURFACE);
ZV_SAME_VALUE(MD_D3DRTYPE_TEXTURE, D3DRTYPE_TEXTURE);
ZV_SAME_VALUE(MD_D3DPOOL_DEFAULT, D3DPOOL_DEFAULT);
ZV_SAME_VALUE(MD_D3DPOOL_MANAGED, D3DPOOL_MANAGED);
ZV_SAME_VALUE(MD_D3DPOOL_SYSTEMMEM, D3DPOOL_SYSTEMMEM);
ZV_SAME_VALUE(MD_D3DBACKBUFFER_TYPE_MONO, D3DBACKBUFFER_TYPE_MONO);
ZV_SAME_VALUE(MD_D3DLOCK_READONLY, D3DLOCK_READONLY);
ZV_SAME_VALUE(MD_D3DLOCK_DISCARD, D3DLOCK_DISCARD);
ZV_SAME_VALUE(MD_D3DTEXF_POINT, D3DTEXF_POINT);
ZV_SAME_VALUE(MD_D3DTEXF_LINEAR, D3DTEXF_LINEAR);
// Capability bits are read out of the caps record the system fills in. A wrong bit here would fail
// no call; it would make portable code believe in a feature the device lacks, or miss one it has.
ZV_SAME_VALUE(MD_D3DPMISCCAPS_TSSARGTEMP, D3DPMISCCAPS_TSSARGTEMP);
ZV_SAME_VALUE(MD_D3DPMISCCAPS_BLENDOP, D3DPMISCCAPS_BLENDOP);
ZV_SAME_VALUE(MD_D3DPMISCCAPS_SEPARATEALPHABLEND, D3DPMISCCAPS_SEPARATEALPHABLEND);
ZV_SAME_VALUE(MD_D3DPTEXTURECAPS_POW2, D3DPTEXTURECAPS_POW2);
ZV_SAME_VALUE(MD_D3DPTEXTURECAPS_SQUAREONLY, D3DPTEXTURECAPS_SQUAREONLY);
ZV_SAME_VALUE(MD_D3DPTEXTURECAPS_NONPOW2CONDITIONAL, D3DPTEXTURECAPS_NONPOW2CONDITIONAL);
ZV_SAME_VALUE(MD_D3DPTFILTERCAPS_MAGFLINEAR, D3DPTFILTERCAPS_MAGFLINEAR);
ZV_SAME_VALUE(MD_D3DFVF_XYZRHW, D3DFVF_XYZRHW);
ZV_SAME_VALUE(MD_D3DFMT_INDEX16, D3DFMT_INDEX16);
ZV_SAME_VALUE(MD_D3DFMT_INDEX32, D3DFMT_INDEX32);
ZV_SAME_VALUE(MD_D3DFVF_DIFFUSE, D3DFVF_DIFFUSE);
ZV_SAME_VALUE(MD_D3DFVF_TEX1, D3DFVF_TEX1);
ZV_SAME_VALUE(MD_D3DPT_TRIANGLESTRIP, D3DPT_TRIANGLESTRIP);
ZV_SAME_VALUE(MD_D3DSAMP_MAGFILTER, D3DSAMP_MAGFILTER);
ZV_SAME_VALUE(MD_D3DSAMP_MINFILTER, D3DSAMP_MINFILTER);
ZV_SAME_VALUE(MD_D3DTSS_COLOROP, D3DTSS_COLOROP);
ZV_SAME_VALUE(MD_D3DTSS_COLORARG1, D3DTSS_COLORARG1);
ZV_SAME_VALUE(MD_D3DTSS_ALPHAOP, D3DTSS_ALPHAOP);
ZV_SAME_VALUE(MD_D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG1);
ZV_SAME_VALUE(MD_D3DTOP_DISABLE, D3DTOP_DISABLE);
ZV_SAME_VALUE(MD_D3DTOP_SELECTARG1, D3DTOP_SELECTARG1);
ZV_SAME_VALUE(MD_D3DTA_TEXTURE, D3DTA_TEXTURE);

// ---- Calls ---------------------------------------------------------------------------------------

typedef IDirect3D9 *(WINAPI *CREATE9)(UINT);
// WINAPI is part of the type for a reason: in 32-bit builds the callee removes the arguments, and
// a pointer type without it would leave the stack unbalanced after the call. This creator reports
// an HRESULT and delivers the object through its second argument, while CREATE9 returns the object
// itself.
typedef HRESULT(WINAPI *CREATE9EX)(UINT, IDirect3D9Ex **);

// Views a portable record as the system's, in place and without a copy; null stays null. `Desc` is
// named by the caller and `Mine` deduced, so the compiler does not notice a wrong pair: the two
// must be a pair checked above. This overload is picked for const pointers and keeps them const.
template <class Desc, class Mine> const Desc *Same(const Mine *p) { return reinterpret_cast<const Desc *>(p); }
// Picked for writable pointers. What the system writes lands directly in the caller's record, so
// nothing has to be copied back afterwards.
template <class Desc, class Mine> Desc *Same(Mine *p) { return reinterpret_cast<Desc *>(p); }

// Null passes through as null, which Direct3D takes as the whole surface in calls with an optional
// rectangle.
const RECT *R(const MD_RECT *r) { return reinterpret_cast<const RECT *>(r); }
// A plain cast with no range check. The system's enum is forced to 32 bits, so values outside its
// named members, such as four-character codes, arrive unchanged and the driver decides about them.
D3DFORMAT Fmt(uint32_t f) { return D3DFORMAT(f); }
D3DDEVTYPE Dev(uint32_t t) { return D3DDEVTYPE(t); }
D3DPOOL Pool(uint32_t p) { return D3DPOOL(p); }
D3DMULTISAMPLE_TYPE Ms(uint32_t m) { return D3DMULTISAMPLE_TYPE(m); }

// Builds the table from lambdas that capture nothing, which is what lets them turn into plain
// function pointers. A lambda that captured even one variable would no longer fit its field.
D3D9_PLATFORM_FUNCS MakeTable() {
    // Zeroed first, so a field that gets no assignment below is a null pointer and not a stray
    // address.
    D3D9_PLATFORM_FUNCS f = {};
    f.loadLibrary = [](const char16_t *name) -> void * {
        // On Windows wchar_t is 16 bits wide like char16_t, but a distinct type, hence the cast.
        // Failure gives null.
        return LoadLibraryW(reinterpret_cast<const wchar_t *>(name));
    };
    // FreeLibrary reports success as non-zero; this is turned into 0 for success and -1 for
    // failure, as in the window calls below. Objects created by the module must be released
    // before, since their code lies in it.
    f.freeLibrary = [](void *module) { return FreeLibrary(static_cast<HMODULE>(module)) ? 0 : -1; };
    f.findEntry = [](void *module, const char *name) -> void * {
        // Null when the module does not export the name, as with Direct3DCreate9Ex on systems
        // older than that interface. The caller has to test for this, because the two call
        // wrappers below jump to the entry unconditionally.
        return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(module), name));
    };
    // The address lost its type in findEntry and gets it back here. Nothing can verify it: an
    // entry with another signature would be called with the wrong arguments.
    f.callCreate9 = [](void *entry, uint32_t sdk) -> IDirect3D9 * { return reinterpret_cast<CREATE9>(entry)(sdk); };
    f.callCreate9Ex = [](void *entry, uint32_t sdk, IDirect3D9Ex **out) -> int {
        return reinterpret_cast<CREATE9EX>(entry)(sdk, out);
    };
    // Takes any interface pointer of the API, since they all derive from IUnknown by single
    // inheritance and so share its address. It must not be null. The result is the count of
    // references left, so 0 means the object is gone.
    f.release = [](void *object) -> uint32_t { return static_cast<IUnknown *>(object)->Release(); };

    f.d3dGetAdapterModeCount = [](IDirect3D9 *d, uint32_t adapter, uint32_t format) -> uint32_t {
        return d->GetAdapterModeCount(adapter, Fmt(format));
    };
    f.d3dGetAdapterDisplayMode = [](IDirect3D9 *d, uint32_t adapter, MD_D3DDISPLAYMODE *mode) -> int {
        return d->GetAdapterDisplayMode(adapter, Same<D3DDISPLAYMODE>(mode));
    };
    f.d3dCheckDeviceFormat = [](IDirect3D9 *d, uint32_t adapter, uint32_t type, uint32_t adapterFormat, uint32_t usage,
                                uint32_t resourceType, uint32_t checkFormat) -> int {
        return d->CheckDeviceFormat(adapter, Dev(type), Fmt(adapterFormat), usage, D3DRESOURCETYPE(resourceType),
                                    Fmt(checkFormat));
    };
    f.d3dCheckDepthStencilMatch = [](IDirect3D9 *d, uint32_t adapter, uint32_t type, uint32_t adapterFormat,
                                     uint32_t targetFormat, uint32_t depthFormat) -> int {
        return d->CheckDepthStencilMatch(adapter, Dev(type), Fmt(adapterFormat), Fmt(targetFormat), Fmt(depthFormat));
    };
    f.d3dCheckDeviceMultiSampleType = [](IDirect3D9 *d, uint32_t adapter, uint32_t type, uint32_t format,
                                         int32_t windowed, uint32_t samples, uint32_t *levels) -> int {
        // DWORD is unsigned long, a different type from uint32_t although equally wide, so the
        // system writes into a local and the number is copied over.
        DWORD l = 0;
        const HRESULT hr = d->CheckDeviceMultiSampleType(adapter, Dev(type), Fmt(format), windowed, Ms(samples), &l);
        // `levels` may be null. It is written on failure too, with 0 unless the system stored
        // something. The number is a count: with 4 levels, the quality passed when creating a
        // surface may be 0 to 3.
        if (levels) *levels = l;
        return hr;
    };
    f.d3dGetAdapterIdentifier = [](IDirect3D9 *d, uint32_t adapter, uint32_t flags,
                                   MD_D3DADAPTER_IDENTIFIER9 *identifier) -> int {
        return d->GetAdapterIdentifier(adapter, flags, Same<D3DADAPTER_IDENTIFIER9>(identifier));
    };
    // The monitor handle travels as void * and fits getMonitorRect below, which casts it back.
    f.d3dGetAdapterMonitor = [](IDirect3D9 *d, uint32_t adapter) -> void * { return d->GetAdapterMonitor(adapter); };
    f.d3dGetDeviceCaps = [](IDirect3D9 *d, uint32_t adapter, uint32_t type, MD_D3DCAPS9 *caps) -> int {
        return d->GetDeviceCaps(adapter, Dev(type), Same<D3DCAPS9>(caps));
    };
    f.d3dCreateDevice = [](IDirect3D9 *d, uint32_t adapter, uint32_t type, void *focus, uint32_t flags,
                           MD_D3DPRESENT_PARAMETERS *parameters, IDirect3DDevice9 **device) -> int {
        // The parameters go both ways: the system may write into them, for example the back buffer
        // size it took from the window when 0 was given. Passing the caller's own record lets the
        // caller see these values.
        return d->CreateDevice(adapter, Dev(type), static_cast<HWND>(focus), flags,
                               Same<D3DPRESENT_PARAMETERS>(parameters), device);
    };
    f.d3dCreateDeviceEx = [](IDirect3D9Ex *d, uint32_t adapter, uint32_t type, void *focus, uint32_t flags,
                             MD_D3DPRESENT_PARAMETERS *parameters, MD_D3DDISPLAYMODEEX *mode,
                             IDirect3DDevice9Ex **device) -> int {
        // `mode` may be null and stays null through the cast; that is what the system expects for
        // a windowed device.
        return d->CreateDeviceEx(adapter, Dev(type), static_cast<HWND>(focus), flags,
                                 Same<D3DPRESENT_PARAMETERS>(parameters), Same<D3DDISPLAYMODEEX>(mode), device);
    };

    f.deviceTestCooperativeLevel = [](IDirect3DDevice9 *d) -> int { return d->TestCooperativeLevel(); };
    f.deviceGetSwapChain = [](IDirect3DDevice9 *d, uint32_t index, IDirect3DSwapChain9 **out) -> int {
        // On success the caller owns a reference and must give it back with `release`. The same
        // holds for the other getters that fill an `out` pointer: back buffer, depth surface,
        // texture level and cube face.
        return d->GetSwapChain(index, out);
    };
    f.deviceSetMaximumFrameLatency = [](IDirect3DDevice9Ex *d, uint32_t latency) -> int {
        return d->SetMaximumFrameLatency(latency);
    };
    f.devicePresent = [](IDirect3DDevice9 *d, const MD_RECT *s, const MD_RECT *t, void *window) -> int {
        // The last argument, a dirty region, is not offered by the table and is passed as null, so
        // the whole area counts as changed. Null rectangles and a null window select the full
        // surface and the device's own window.
        return d->Present(R(s), R(t), static_cast<HWND>(window), nullptr);
    };
    f.deviceBeginScene = [](IDirect3DDevice9 *d) -> int { return d->BeginScene(); };
    f.deviceEndScene = [](IDirect3DDevice9 *d) -> int { return d->EndScene(); };
    f.deviceClear = [](IDirect3DDevice9 *d, uint32_t count, const MD_RECT *rects, uint32_t flags, uint32_t color,
                       float z, uint32_t stencil) -> int {
        // D3DRECT holds x1, y1, x2, y2 as LONGs, the same order and width as left, top, right,
        // bottom, so one portable rectangle serves here as well. A count of 0 goes with null
        // `rects` and clears the whole viewport.
        return d->Clear(count, reinterpret_cast<const D3DRECT *>(rects), flags, color, z, stencil);
    };
    f.deviceColorFill = [](IDirect3DDevice9 *d, IDirect3DSurface9 *s, const MD_RECT *r, uint32_t color) -> int {
        return d->ColorFill(s, R(r), color);
    };
    f.deviceCreateCubeTexture = [](IDirect3DDevice9 *d, uint32_t edge, uint32_t levels, uint32_t usage,
                                   uint32_t format, uint32_t pool, IDirect3DCubeTexture9 **out) -> int {
        // The trailing null, here and in the other resource creators, is the shared handle:
        // resources made through this table are not shared between devices.
        return d->CreateCubeTexture(edge, levels, usage, Fmt(format), Pool(pool), out, nullptr);
    };
    f.deviceCreateDepthStencilSurface = [](IDirect3DDevice9 *d, uint32_t w, uint32_t h, uint32_t format, uint32_t ms,
                                           uint32_t quality, int32_t discard, IDirect3DSurface9 **out) -> int {
        return d->CreateDepthStencilSurface(w, h, Fmt(format), Ms(ms), quality, discard, out, nullptr);
    };
    f.deviceCreateIndexBuffer = [](IDirect3DDevice9 *d, uint32_t length, uint32_t usage, uint32_t format,
                                   uint32_t pool, IDirect3DIndexBuffer9 **out) -> int {
        return d->CreateIndexBuffer(length, usage, Fmt(format), Pool(pool), out, nullptr);
    };
    f.deviceCreateOffscreenPlainSurface = [](IDirect3DDevice9 *d, uint32_t w, uint32_t h, uint32_t format,
                                             uint32_t pool, IDirect3DSurface9 **out) -> int {
        return d->CreateOffscreenPlainSurface(w, h, Fmt(format), Pool(pool), out, nullptr);
    };
    f.deviceCreatePixelShader = [](IDirect3DDevice9 *d, const uint32_t *code, IDirect3DPixelShader9 **out) -> int {
        // No length is passed. The runtime reads tokens until the end token, so `code` must be a
        // complete shader. DWORD and uint32_t are equally wide, and the cast only changes the
        // type.
        return d->CreatePixelShader(reinterpret_cast<const DWORD *>(code), out);
    };
    f.deviceCreateRenderTarget = [](IDirect3DDevice9 *d, uint32_t w, uint32_t h, uint32_t format, uint32_t ms,
                                    uint32_t quality, int32_t lockable, IDirect3DSurface9 **out) -> int {
        return d->CreateRenderTarget(w, h, Fmt(format), Ms(ms), quality, lockable, out, nullptr);
    };
    f.deviceCreateTexture = [](IDirect3DDevice9 *d, uint32_t w, uint32_t h, uint32_t levels, uint32_t usage,
                               uint32_t format, uint32_t pool, IDirect3DTexture9 **out) -> int {
        // `levels` of 0 asks for the full mipmap chain down to 1 x 1, for example 9 levels for 256
        // x 256.
        return d->CreateTexture(w, h, levels, usage, Fmt(format), Pool(pool), out, nullptr);
    };
    f.deviceCreateVertexBuffer = [](IDirect3DDevice9 *d, uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                                    IDirect3DVertexBuffer9 **out) -> int {
        return d->CreateVertexBuffer(length, usage, fvf, Pool(pool), out, nullptr);
    };
    f.deviceCreateVertexDeclaration = [](IDirect3DDevice9 *d, const MD_D3DVERTEXELEMENT9 *elements,
                                         IDirect3DVertexDeclaration9 **out) -> int {
        // The array carries no count either; the runtime stops at the closing D3DDECL_END element,
        // which the caller must supply.
        return d->CreateVertexDeclaration(Same<D3DVERTEXELEMENT9>(elements), out);
    };
    f.deviceCreateVertexShader = [](IDirect3DDevice9 *d, const uint32_t *code, IDirect3DVertexShader9 **out) -> int {
        return d->CreateVertexShader(reinterpret_cast<const DWORD *>(code), out);
    };
    f.deviceCreateVolumeTexture = [](IDirect3DDevice9 *d, uint32_t w, uint32_t h, uint32_t depth, uint32_t levels,
                                     uint32_t usage, uint32_t format, uint32_t pool,
                                     IDirect3DVolumeTexture9 **out) -> int {
        return d->CreateVolumeTexture(w, h, depth, levels, usage, Fmt(format), Pool(pool), out, nullptr);
    };
    f.deviceDrawIndexedPrimitive = [](IDirect3DDevice9 *d, uint32_t type, int32_t base, uint32_t minIndex,
                                      uint32_t vertices, uint32_t start, uint32_t count) -> int {
        // `count` counts primitives, not indices: 10 triangles of a strip read 12 indices, of a
        // list 30. `base` is signed and is added to each index before the vertex is fetched.
        return d->DrawIndexedPrimitive(D3DPRIMITIVETYPE(type), base, minIndex, vertices, start, count);
    };
    f.deviceDrawIndexedPrimitiveUP = [](IDirect3DDevice9 *d, uint32_t type, uint32_t minIndex, uint32_t vertexCount,
                                        uint32_t count, const void *indices, uint32_t indexFormat,
                                        const void *vertices, uint32_t stride) -> int {
        // Indices and vertices come from the caller's memory, read during the call. Afterwards the
        // runtime has unset stream 0 and the index buffer, so code that mixes this with buffer
        // draws must bind both again.
        return d->DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE(type), minIndex, vertexCount, count, indices,
                                         Fmt(indexFormat), vertices, stride);
    };
    f.deviceDrawPrimitiveUP = [](IDirect3DDevice9 *d, uint32_t type, uint32_t count, const void *vertices,
                                 uint32_t stride) -> int {
        // The size of the vertex data follows from type and count: a strip of 2 triangles with a
        // stride of 24 reads 4 vertices, 96 bytes. Stream 0 is unset afterwards here too.
        return d->DrawPrimitiveUP(D3DPRIMITIVETYPE(type), count, vertices, stride);
    };
    f.deviceGetBackBuffer = [](IDirect3DDevice9 *d, uint32_t chain, uint32_t index, uint32_t type,
                               IDirect3DSurface9 **out) -> int {
        return d->GetBackBuffer(chain, index, D3DBACKBUFFER_TYPE(type), out);
    };
    f.deviceGetDepthStencilSurface = [](IDirect3DDevice9 *d, IDirect3DSurface9 **out) -> int {
        return d->GetDepthStencilSurface(out);
    };
    f.deviceGetDeviceCaps = [](IDirect3DDevice9 *d, MD_D3DCAPS9 *caps) -> int {
        return d->GetDeviceCaps(Same<D3DCAPS9>(caps));
    };
    f.deviceGetMaterial = [](IDirect3DDevice9 *d, MD_D3DMATERIAL9 *m) -> int {
        return d->GetMaterial(Same<D3DMATERIAL9>(m));
    };
    f.deviceGetRenderTargetData = [](IDirect3DDevice9 *d, IDirect3DSurface9 *target, IDirect3DSurface9 *to) -> int {
        return d->GetRenderTargetData(target, to);
    };
    f.deviceLightEnable = [](IDirect3DDevice9 *d, uint32_t index, int32_t on) -> int {
        return d->LightEnable(index, on);
    };
    f.deviceSetDepthStencilSurface = [](IDirect3DDevice9 *d, IDirect3DSurface9 *s) -> int {
        return d->SetDepthStencilSurface(s);
    };
    f.deviceSetDialogBoxMode = [](IDirect3DDevice9 *d, int32_t on) -> int { return d->SetDialogBoxMode(on); };
    f.deviceSetFVF = [](IDirect3DDevice9 *d, uint32_t fvf) -> int { return d->SetFVF(fvf); };
    f.deviceSetIndices = [](IDirect3DDevice9 *d, IDirect3DIndexBuffer9 *b) -> int { return d->SetIndices(b); };
    f.deviceSetLight = [](IDirect3DDevice9 *d, uint32_t index, const MD_D3DLIGHT9 *l) -> int {
        return d->SetLight(index, Same<D3DLIGHT9>(l));
    };
    f.deviceSetMaterial = [](IDirect3DDevice9 *d, const MD_D3DMATERIAL9 *m) -> int {
        return d->SetMaterial(Same<D3DMATERIAL9>(m));
    };
    f.deviceSetPixelShader = [](IDirect3DDevice9 *d, IDirect3DPixelShader9 *s) -> int { return d->SetPixelShader(s); };
    f.deviceSetPixelShaderConstantB = [](IDirect3DDevice9 *d, uint32_t start, const int32_t *v, uint32_t n) -> int {
        return d->SetPixelShaderConstantB(start, reinterpret_cast<const BOOL *>(v), n);
    };
    f.deviceSetPixelShaderConstantF = [](IDirect3DDevice9 *d, uint32_t start, const float *v, uint32_t n) -> int {
        // `v` must hold 4 * n floats: start 3 with n 2 reads 8 of them and fills registers c3 and
        // c4.
        return d->SetPixelShaderConstantF(start, v, n);
    };
    f.deviceSetPixelShaderConstantI = [](IDirect3DDevice9 *d, uint32_t start, const int32_t *v, uint32_t n) -> int {
        return d->SetPixelShaderConstantI(start, reinterpret_cast<const int *>(v), n);
    };
    f.deviceSetRenderState = [](IDirect3DDevice9 *d, uint32_t state, uint32_t value) -> int {
        // `value` is the raw 32 bits. For states that take a float the caller passes its bit
        // pattern, not the number converted to an integer.
        return d->SetRenderState(D3DRENDERSTATETYPE(state), value);
    };
    f.deviceSetRenderTarget = [](IDirect3DDevice9 *d, uint32_t index, IDirect3DSurface9 *s) -> int {
        return d->SetRenderTarget(index, s);
    };
    f.deviceSetSamplerState = [](IDirect3DDevice9 *d, uint32_t sampler, uint32_t type, uint32_t value) -> int {
        return d->SetSamplerState(sampler, D3DSAMPLERSTATETYPE(type), value);
    };
    f.deviceSetScissorRect = [](IDirect3DDevice9 *d, const MD_RECT *r) -> int { return d->SetScissorRect(R(r)); };
    f.deviceSetStreamSource = [](IDirect3DDevice9 *d, uint32_t stream, IDirect3DVertexBuffer9 *b, uint32_t offset,
                                 uint32_t stride) -> int { return d->SetStreamSource(stream, b, offset, stride); };
    f.deviceSetTexture = [](IDirect3DDevice9 *d, uint32_t stage, IDirect3DBaseTexture9 *t) -> int {
        return d->SetTexture(stage, t);
    };
    f.deviceSetTextureStageState = [](IDirect3DDevice9 *d, uint32_t stage, uint32_t type, uint32_t value) -> int {
        return d->SetTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(type), value);
    };
    f.deviceSetTransform = [](IDirect3DDevice9 *d, uint32_t state, const MD_D3DMATRIX *m) -> int {
        return d->SetTransform(D3DTRANSFORMSTATETYPE(state), Same<D3DMATRIX>(m));
    };
    f.deviceSetVertexDeclaration = [](IDirect3DDevice9 *d, IDirect3DVertexDeclaration9 *v) -> int {
        return d->SetVertexDeclaration(v);
    };
    f.deviceSetVertexShader = [](IDirect3DDevice9 *d, IDirect3DVertexShader9 *s) -> int {
        return d->SetVertexShader(s);
    };
    f.deviceSetVertexShaderConstantB = [](IDirect3DDevice9 *d, uint32_t start, const int32_t *v, uint32_t n) -> int {
        return d->SetVertexShaderConstantB(start, reinterpret_cast<const BOOL *>(v), n);
    };
    f.deviceSetVertexShaderConstantF = [](IDirect3DDevice9 *d, uint32_t start, const float *v, uint32_t n) -> int {
        return d->SetVertexShaderConstantF(start, v, n);
    };
    f.deviceSetVertexShaderConstantI = [](IDirect3DDevice9 *d, uint32_t start, const int32_t *v, uint32_t n) -> int {
        return d->SetVertexShaderConstantI(start, reinterpret_cast<const int *>(v), n);
    };
    f.deviceSetViewport = [](IDirect3DDevice9 *d, const MD_D3DVIEWPORT9 *v) -> int {
        return d->SetViewport(Same<D3DVIEWPORT9>(v));
    };
    f.deviceStretchRect = [](IDirect3DDevice9 *d, IDirect3DSurface9 *s, const MD_RECT *sr, IDirect3DSurface9 *t,
                             const MD_RECT *tr, uint32_t filter) -> int {
        // The two rectangles may differ in size; `filter` then says how pixels are scaled. Null on
        // either side means that whole surface.
        return d->StretchRect(s, R(sr), t, R(tr), D3DTEXTUREFILTERTYPE(filter));
    };
    f.deviceUpdateSurface = [](IDirect3DDevice9 *d, IDirect3DSurface9 *s, const MD_RECT *sr, IDirect3DSurface9 *t,
                               int32_t x, int32_t y) -> int {
        // Portable code passes two numbers where the system wants a pointer to a point. The target
        // corner is thus explicit at each call: with a null `sr`, the whole source lands with its
        // top left at (x, y).
        const POINT p = {x, y};
        return d->UpdateSurface(s, R(sr), t, &p);
    };
    f.deviceUpdateTexture = [](IDirect3DDevice9 *d, IDirect3DBaseTexture9 *s, IDirect3DBaseTexture9 *t) -> int {
        return d->UpdateTexture(s, t);
    };

    // Lock and Unlock lie at the same places of both buffer interfaces.
    f.bufferLock = [](void *b, uint32_t offset, uint32_t size, void **data, uint32_t flags) -> int {
        // `b` must be a vertex or an index buffer; with void * the compiler cannot check this.
        // Offset and size are in bytes, and 0 for both locks the whole buffer.
        return static_cast<IDirect3DVertexBuffer9 *>(b)->Lock(offset, size, data, flags);
    };
    f.bufferUnlock = [](void *b) -> int { return static_cast<IDirect3DVertexBuffer9 *>(b)->Unlock(); };
    f.surfaceGetDesc = [](IDirect3DSurface9 *s, MD_D3DSURFACE_DESC *desc) -> int {
        return s->GetDesc(Same<D3DSURFACE_DESC>(desc));
    };
    f.surfaceLockRect = [](IDirect3DSurface9 *s, MD_D3DLOCKED_RECT *l, const MD_RECT *r, uint32_t flags) -> int {
        // Rows must be stepped by the returned pitch, which may be larger than the width times the
        // pixel size. With a rectangle, pBits points at its top left pixel, not at the start of
        // the surface.
        return s->LockRect(Same<D3DLOCKED_RECT>(l), R(r), flags);
    };
    f.surfaceUnlockRect = [](IDirect3DSurface9 *s) -> int { return s->UnlockRect(); };
    f.textureGetSurfaceLevel = [](IDirect3DTexture9 *t, uint32_t level, IDirect3DSurface9 **out) -> int {
        return t->GetSurfaceLevel(level, out);
    };
    f.textureLockRect = [](IDirect3DTexture9 *t, uint32_t level, MD_D3DLOCKED_RECT *l, const MD_RECT *r,
                           uint32_t flags) -> int { return t->LockRect(level, Same<D3DLOCKED_RECT>(l), R(r), flags); };
    f.textureUnlockRect = [](IDirect3DTexture9 *t, uint32_t level) -> int { return t->UnlockRect(level); };
    f.cubeTextureGetCubeMapSurface = [](IDirect3DCubeTexture9 *t, uint32_t face, uint32_t level,
                                        IDirect3DSurface9 **out) -> int {
        return t->GetCubeMapSurface(D3DCUBEMAP_FACES(face), level, out);
    };
    f.cubeTextureLockRect = [](IDirect3DCubeTexture9 *t, uint32_t face, uint32_t level, MD_D3DLOCKED_RECT *l,
                               const MD_RECT *r, uint32_t flags) -> int {
        return t->LockRect(D3DCUBEMAP_FACES(face), level, Same<D3DLOCKED_RECT>(l), R(r), flags);
    };
    f.cubeTextureUnlockRect = [](IDirect3DCubeTexture9 *t, uint32_t face, uint32_t level) -> int {
        return t->UnlockRect(D3DCUBEMAP_FACES(face), level);
    };
    f.volumeTextureLockBox = [](IDirect3DVolumeTexture9 *t, uint32_t level, MD_D3DLOCKED_BOX *l, const MD_D3DBOX *b,
                                uint32_t flags) -> int {
        // As with rectangles, a null box locks the whole level. Rows are stepped by RowPitch and
        // slices by SlicePitch.
        return t->LockBox(level, Same<D3DLOCKED_BOX>(l), Same<D3DBOX>(b), flags);
    };
    f.volumeTextureUnlockBox = [](IDirect3DVolumeTexture9 *t, uint32_t level) -> int { return t->UnlockBox(level); };
    f.swapChainPresent = [](IDirect3DSwapChain9 *s, const MD_RECT *sr, const MD_RECT *tr, void *window,
                            uint32_t flags) -> int {
        // Unlike devicePresent, this call can carry present flags; the dirty region is again left
        // null.
        return s->Present(R(sr), R(tr), static_cast<HWND>(window), nullptr, flags);
    };

    // Collects in one call what the system says about a window's state. The record is reset first,
    // so whatever is not filled in below stays at its default.
    f.getWindowFacts = [](void *window, D3D9_WINDOW_FACTS *facts) {
        *facts = D3D9_WINDOW_FACTS{};
        const HWND hwnd = static_cast<HWND>(window);
        // The conditional applies to the whole `hwnd && IsWindow(hwnd)`, so null and a handle of a
        // destroyed window both give 0.
        facts->isWindow = hwnd && IsWindow(hwnd) ? 1 : 0;
        // Without a live window the remaining questions make no sense, and minimised and maximised
        // stay 0.
        if (!facts->isWindow) return;
        facts->minimised = IsIconic(hwnd) ? 1 : 0;
        // The layer's own window knows whether it is maximised; another window (a test's) is asked.
        facts->maximised = hwnd == g_MainWindow.window ? g_MainWindow.maximised : (IsZoomed(hwnd) ? 1 : 0);
        RECT r;
        // The client size is recorded only for a maximised window; otherwise, or if the query
        // fails, maximisedClient keeps its default and must not be read as a size.
        if (facts->maximised && GetClientRect(hwnd, &r)) facts->maximisedClient = MD_RECT{r.left, r.top, r.right, r.bottom};
    };
    // Client coordinates begin at (0, 0), so right and bottom are also the width and height. On -1
    // `rect` is left as it was.
    f.getClientRect = [](void *window, MD_RECT *rect) -> int {
        RECT r;
        if (!window || !GetClientRect(static_cast<HWND>(window), &r)) return -1;
        *rect = MD_RECT{r.left, r.top, r.right, r.bottom};
        return 0;
    };
    f.getMonitorRect = [](void *monitor, MD_RECT *rect) -> int {
        MONITORINFOEXW info = {};
        // The size tells the system which version of the structure it may fill, so it must be set
        // before the call.
        info.cbSize = sizeof info;
        // Yields the full monitor area, taskbar included, in desktop coordinates: a monitor to the
        // left of the primary one has a negative left edge.
        if (!monitor || !CallGetMonitorInfo_Win(static_cast<HMONITOR>(monitor), &info)) return -1;
        *rect = MD_RECT{info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right, info.rcMonitor.bottom};
        return 0;
    };
    // Paints rectangles of a window with GDI, without the device. They are in client coordinates.
    // The result tells only whether a device context was obtained; a count of 0 paints nothing and
    // still returns 0.
    f.fillWindowRects = [](void *window, const MD_RECT *rects, int count, int useColor, uint32_t colorRef) -> int {
        // Must come before the first use of g_WinApi. Calling it here means users of this function
        // need not call ensureSystemFunctions first.
        EnsureWinApiTable_Win();
        const HWND hwnd = static_cast<HWND>(window);
        HDC dc = g_WinApi.GetDC(hwnd);
        if (!dc) return -1;
        // `colorRef` is in GDI's order with red in the lowest byte: 0x000000FF is red, whereas a
        // Direct3D colour keeps blue there.
        HBRUSH made = useColor ? g_WinApi.CreateSolidBrush(colorRef) : nullptr;
        // Black serves both when no colour is asked for and when the brush could not be made, so
        // the fill goes ahead either way. `made` stays separate to remember whether there is
        // something to delete.
        HBRUSH brush = made ? made : static_cast<HBRUSH>(g_WinApi.GetStockObject(BLACK_BRUSH));
        // FillRect leaves out the right and bottom edges: {0, 0, 10, 5} covers 10 x 5 pixels, so
        // adjoining rectangles do not overlap.
        for (int i = 0; i < count; ++i) g_WinApi.FillRect(dc, R(&rects[i]), brush);
        // Only the brush created here is deleted, and only after the last fill; the stock brush
        // belongs to the system.
        if (made) g_WinApi.DeleteObject(made);
        // A context from GetDC must be returned with the window it came from. There is no early
        // return between the two calls, so it is not leaked.
        g_WinApi.ReleaseDC(hwnd, dc);
        return 0;
    };
    f.hasDwmComposition = [] {
        EnsureWinApiTable_Win();
        // Tests whether the function was found, without calling it: the answer says that the
        // system knows desktop composition, not that it is switched on.
        return g_WinApi.DwmEnableComposition ? 1 : 0;
    };
    f.ensureSystemFunctions = [] { EnsureWinApiTable_Win(); };
    return f;
}

} // namespace

// Hands out the one table of the process. The pointer stays valid until static objects are
// destroyed, so callers may keep it and must not free it.
const D3D9_PLATFORM_FUNCS *GetSystemD3D9Platform() {
    // Built on the first call and not again; the language guarantees that concurrent first callers
    // wait for the finished table. Being const, it needs no lock afterwards.
    static const D3D9_PLATFORM_FUNCS table = MakeTable();
    return &table;
}
