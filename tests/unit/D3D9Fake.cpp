// The recording fake of Direct3D 9 (D3D9Fake.h).
#include "unit/D3D9Fake.h"

#include "MdFloatControl.h"
#include "MdGfxD3D9Internal.h"

#include <algorithm>
#include <cstring>

namespace {

// The fake the table's entries work on. They are plain function pointers with no room for captured
// state, so they reach the fake through this pointer, which the constructor sets and the
// destructor clears. One fake serves at a time: constructing another takes the place over.
D3D9Fake *s_current = nullptr;

// The entry points findEntry hands out: their addresses name them.
char s_create9, s_create9Ex, s_module;

// Dereferences without a test, so an entry of the table may run only while a fake exists.
D3D9Fake &F() { return *s_current; }

// The interface pointer handed to the code under test is the address of the fake's own Object.
// There is no COM object behind it, so it may only be passed back through the table, where Obj()
// finds it again by address.
template <class T> T *As(D3D9Fake::Object *object) { return reinterpret_cast<T *>(object); }

// The number that stands for a pointer in the log: 0 for null, -1 for a non-null pointer the fake
// doesn't hold, else the object's id.
int64_t Id(const void *object) { return object ? F().IdOf(object) : 0; }

// Null both for a null pointer and for one the fake didn't make, because the lookup goes by
// address and doesn't read through the pointer.
D3D9Fake::Object *Obj(const void *object) { return F().Find(object); }

// Keeps a float exact in the integer log: 1.0f is recorded as 0x3F800000, where a cast would give
// 1 and turn 0.5f into 0. The unsigned step in between keeps a set sign bit from making the logged
// number negative.
int64_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// A create: records, fails as configured (no object), else makes one.
template <class T> int Create(const std::string &name, D3D9Fake::Kind kind, T **out, std::vector<int64_t> args = {}) {
    // The call is logged before its outcome is known, so a create that fails still shows in the
    // log. A null out is allowed: the call is logged and succeeds, and no object is made.
    const int failed = F().Record(name, std::move(args));
    if (out) *out = nullptr;
    if (failed) return failed;
    if (out) *out = As<T>(F().Make(kind));
    return MD_D3D_OK;
}

// A surface create: the same with a surface of that size and format.
int CreateSurface(const std::string &name, uint32_t w, uint32_t h, uint32_t format, uint32_t pool, uint32_t usage,
                  IDirect3DSurface9 **out) {
    // The usage goes into the surface's description but not into the log, which holds only width,
    // height, format and pool. Unlike Create, out must not be null here.
    const int failed = F().Record(name, {w, h, format, pool});
    *out = nullptr;
    if (failed) return failed;
    *out = As<IDirect3DSurface9>(F().MakeSurface(w, h, format, pool, usage));
    return MD_D3D_OK;
}

// A buffer create: the same with a buffer of length bytes (zeroed) that locks hand out.
template <class T>
int CreateBuffer(const std::string &name, D3D9Fake::Kind kind, uint32_t length, T **out, std::vector<int64_t> args) {
    // Buffers keep their bytes in the same pixels member as surfaces, so Release frees them the
    // same way and HeldBytes counts them.
    const int result = Create(name, kind, out, std::move(args));
    if (result == MD_D3D_OK && *out) Obj(*out)->pixels.assign(length, 0);
    return result;
}

// For calls with nothing to do but be logged: gives 0, which the callers take as success, or the
// failure set with FailCall.
int Simple(const std::string &name, std::vector<int64_t> args = {}) { return F().Record(name, std::move(args)); }

// Shared by the surface and the texture locks. A lock is refused for an unknown pointer, another
// kind of object, a surface that is already locked, or one without bytes, such as a released one.
// A refusal leaves *locked as the caller set it.
int LockSurface(D3D9Fake::Object *s, MD_D3DLOCKED_RECT *locked, const MD_RECT *rect) {
    if (!s || s->kind != D3D9Fake::SURFACE || s->locked || s->pixels.empty()) return MD_D3DERR_INVALIDCALL;
    const int bpp = s->bpp;
    s->locked = true;
    locked->Pitch = s->pitch;
    // With a rectangle, the pointer goes to its top left texel while the pitch stays that of the
    // whole surface. For left 3, top 2, a pitch of 40 and 4 bytes a texel it is 2 * 40 + 3 * 4 =
    // 92 bytes in.
    locked->pBits = s->pixels.data() + (rect ? ptrdiff_t(rect->top) * s->pitch + ptrdiff_t(rect->left) * bpp : 0);
    return MD_D3D_OK;
}

// A whole video surface ("YV12", "YUY2", "UYVY") copied into a 32-bit surface of its size, as a
// device converts it: BT.601, in full range (Y 0..255) or video range (Y 16..235), rounded.
void ConvertVideoSurface(const D3D9Fake::Object *from, D3D9Fake::Object *to, bool fullRange) {
    // Four-character codes with the first letter in the lowest byte: 0x59, 0x56, 0x31, 0x32 spell
    // "YV12".
    const uint32_t yv12 = 0x32315659u, yuy2 = 0x32595559u, uyvy = 0x59565955u;
    const uint32_t format = from ? from->desc.Format : 0;
    // Other pairs are left untouched without an error, so StretchRect may call this for each
    // whole-surface copy and only a video source with a 32-bit target of the same size changes
    // anything.
    if (!from || !to || (format != yv12 && format != yuy2 && format != uyvy) || to->bpp != 4 ||
        from->desc.Width != to->desc.Width || from->desc.Height != to->desc.Height || from->pixels.empty() ||
        to->pixels.empty())
        return;
    const int w = int(from->desc.Width), h = int(from->desc.Height), p = from->pitch;
    const uint8_t *src = from->pixels.data();
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x) {
            int y, u, v;
            if (format == yv12) {
                y = src[size_t(row) * p + size_t(x)];
                // The V plane follows the luma rows and the U plane follows V, each with half the
                // pitch and half the rows. For a pitch of 16 and 8 rows, V starts at byte 128 and
                // U at 128 + 8 * 4 = 160. One chroma sample serves a block of 2 x 2 pixels, hence
                // row / 2 and x / 2.
                const uint8_t *vPlane = src + size_t(p) * size_t(h), *uPlane = vPlane + size_t(p / 2) * size_t(h / 2);
                v = vPlane[size_t(row / 2) * size_t(p / 2) + size_t(x / 2)];
                u = uPlane[size_t(row / 2) * size_t(p / 2) + size_t(x / 2)];
            } else {
                // The packed formats hold two pixels in four bytes that share one U and one V: Y U
                // Y V for "YUY2", U Y V Y for "UYVY". Pixel x = 5 lies in the group at byte 8, and
                // its luma is byte 10 of the row in "YUY2" and byte 11 in "UYVY".
                const uint8_t *group = src + size_t(row) * p + size_t(x / 2) * 4;
                const int y0 = format == yuy2 ? 0 : 1;
                y = group[y0 + (x & 1) * 2];
                u = group[format == yuy2 ? 1 : 0];
                v = group[format == yuy2 ? 3 : 2];
            }
            // Chroma is centred on 128, so U = V = 128 gives grey. In video range, luma 16 becomes
            // 0 and 235 becomes 1.164383 * 219, which rounds to 255. Y = 128 gives grey 128 in
            // full range and 130 in video range.
            const double luma = fullRange ? y : 1.164383 * (y - 16), cb = u - 128.0, cr = v - 128.0;
            // The video range factors are the full range ones times 255 / 224, as chroma then
            // spans only 224 steps: 1.402 * 255 / 224 = 1.596.
            const double r = luma + (fullRange ? 1.402 : 1.596027) * cr;
            const double g = luma - (fullRange ? 0.344136 : 0.391762) * cb - (fullRange ? 0.714136 : 0.812968) * cr;
            const double b = luma + (fullRange ? 1.772 : 2.017232) * cb;
            // Clamps before rounding, so a value outside the range can't wrap into a neighbouring
            // channel when the bytes are shifted together. 254.7 gives 255, and -3 gives 0.
            auto byte = [](double c) { return uint32_t(c < 0 ? 0 : c > 255 ? 255 : int(c + 0.5)); };
            const uint32_t pixel = 0xFF000000u | byte(r) << 16 | byte(g) << 8 | byte(b);
            std::memcpy(to->pixels.data() + size_t(row) * size_t(to->pitch) + size_t(x) * 4, &pixel, 4);
        }
}

} // namespace

// The table's entries (a struct so that it may reach the fake's private parts).
struct D3D9FakeTable {
    // Builds the table of captureless functions. Nothing in here touches the fake while the table
    // is built: F() is looked up when an entry is called, which is why the constructor can build
    // the table before s_current is set. Entries log their call, and most then let a failure set
    // with FailCall decide before the fake's own rules do.
    static D3D9_PLATFORM_FUNCS Make() {
        D3D9_PLATFORM_FUNCS f = {};
        f.loadLibrary = [](const char16_t *name) -> void * {
            const bool right = std::u16string(name) == u"d3d9.dll";
            // Record stands first in the condition, so the attempt is logged even when the name is
            // wrong or the library is set as missing.
            if (F().Record("LoadLibrary") || !right || !F().library) return nullptr;
            F().loaded_ = true;
            return &s_module;
        };
        f.freeLibrary = [](void *) {
            F().Record("FreeLibrary");
            // Ends the module's share in LiveObjectCount, which counts a loaded library as one
            // live object.
            F().loaded_ = false;
            return 0;
        };
        f.findEntry = [](void *module, const char *name) -> void * {
            // The entry's name is part of the logged name, so
            // Count("GetProcAddress:Direct3DCreate9Ex") counts the lookups of that one entry. Its
            // result is not used: an entry is made absent with create9ExEntry or create9Entry.
            F().Record(std::string("GetProcAddress:") + name);
            const std::string n = name;
            if (module != &s_module) return nullptr;
            if (n == "Direct3DCreate9Ex" && F().create9ExEntry) return &s_create9Ex;
            if (n == "Direct3DCreate9" && F().create9Entry) return &s_create9;
            return nullptr;
        };
        f.callCreate9 = [](void *entry, uint32_t sdk) -> IDirect3D9 * {
            // Only the address findEntry gave for this very entry is accepted, so mixing up the
            // two creates yields null here and an error code in the Ex call.
            if (F().Record("Direct3DCreate9", {sdk}) || entry != &s_create9) return nullptr;
            return As<IDirect3D9>(F().Make(D3D9Fake::D3D));
        };
        f.callCreate9Ex = [](void *entry, uint32_t sdk, IDirect3D9Ex **out) {
            *out = nullptr;
            const int failed = F().Record("Direct3DCreate9Ex", {sdk});
            if (failed) return failed;
            // The casts give the returns one type, int. A lambda without a stated return type
            // doesn't compile when its returns differ in type.
            if (entry != &s_create9Ex) return int(MD_D3DERR_NOTAVAILABLE);
            D3D9Fake::Object *o = F().Make(D3D9Fake::D3D);
            // Marks the Direct3D object as made by the Ex entry. Both creates make the same kind
            // of object otherwise.
            o->ex = true;
            *out = As<IDirect3D9Ex>(o);
            return int(MD_D3D_OK);
        };
        f.release = [](void *object) -> uint32_t {
            // The id is logged before the count drops. A released object can still be found until
            // ForgetReleased, so releasing it again is logged with its id and gives 0.
            F().Record("Release", {Id(object)});
            return F().Release(Obj(object));
        };

        f.d3dGetAdapterModeCount = [](IDirect3D9 *, uint32_t adapter, uint32_t format) -> uint32_t {
            F().Record("GetAdapterModeCount", {adapter, format});
            // Only the count for the 16-bit format can be set by a test; other formats report 4
            // modes.
            return format == MD_D3DFMT_R5G6B5 ? F().modes16Bit : 4;
        };
        f.d3dGetAdapterDisplayMode = [](IDirect3D9 *, uint32_t adapter, MD_D3DDISPLAYMODE *mode) {
            *mode = MD_D3DDISPLAYMODE{1024, 768, 60, F().desktopFormat};
            return Simple("GetAdapterDisplayMode", {adapter});
        };
        f.d3dCheckDeviceFormat = [](IDirect3D9 *, uint32_t adapter, uint32_t type, uint32_t adapterFormat,
                                    uint32_t usage, uint32_t resourceType, uint32_t checkFormat) {
            const int failed = F().Record("CheckDeviceFormat", {adapter, type, adapterFormat, usage, resourceType,
                                                                checkFormat});
            if (failed) return failed;
            // A failure set with FailCall comes first. Without one, the answer comes from the sets
            // of refused formats that Usable consults.
            return F().Usable(usage, resourceType, checkFormat) ? int(MD_D3D_OK) : int(MD_D3DERR_NOTAVAILABLE);
        };
        f.d3dCheckDepthStencilMatch = [](IDirect3D9 *, uint32_t adapter, uint32_t type, uint32_t adapterFormat,
                                         uint32_t targetFormat, uint32_t depthFormat) {
            const int failed =
                F().Record("CheckDepthStencilMatch", {adapter, type, adapterFormat, targetFormat, depthFormat});
            if (failed) return failed;
            // Only the depth format decides. The adapter and target formats are logged but have no
            // say.
            return F().noDepth.count(depthFormat) ? int(MD_D3DERR_NOTAVAILABLE) : int(MD_D3D_OK);
        };
        f.d3dCheckDeviceMultiSampleType = [](IDirect3D9 *, uint32_t adapter, uint32_t type, uint32_t format,
                                             int32_t windowed, uint32_t samples, uint32_t *levels) {
            const int failed =
                F().Record("CheckDeviceMultiSampleType", {adapter, type, format, windowed, samples});
            if (failed) return failed;
            auto it = F().maxMultisample.find(format);
            // A format without an entry in maxMultisample takes up to 8 samples. With an entry of
            // 4, a query for 4 succeeds and one for 8 is not available. The quality levels are
            // written only on success, and only if asked for.
            const uint32_t highest = it == F().maxMultisample.end() ? 8 : it->second;
            if (samples > highest) return int(MD_D3DERR_NOTAVAILABLE);
            if (levels) *levels = F().multisampleQualityLevels;
            return int(MD_D3D_OK);
        };
        f.d3dGetAdapterIdentifier = [](IDirect3D9 *, uint32_t adapter, uint32_t flags,
                                       MD_D3DADAPTER_IDENTIFIER9 *id) {
            *id = MD_D3DADAPTER_IDENTIFIER9{};
            // The structure has just been zeroed and one byte less than the field is copied, so a
            // long name is cut and still ends in a zero.
            std::strncpy(id->Driver, F().driver.c_str(), sizeof id->Driver - 1);
            std::strncpy(id->Description, F().description.c_str(), sizeof id->Description - 1);
            return Simple("GetAdapterIdentifier", {adapter, flags});
        };
        f.d3dGetAdapterMonitor = [](IDirect3D9 *, uint32_t adapter) -> void * {
            F().Record("GetAdapterMonitor", {adapter});
            // The same handle getMonitorRect accepts, so the path from adapter to monitor to
            // rectangle holds together.
            return F().monitor;
        };
        f.d3dGetDeviceCaps = [](IDirect3D9 *, uint32_t adapter, uint32_t type, MD_D3DCAPS9 *caps) {
            *caps = F().caps;
            // Logged under a name of its own, so a test can tell this query of the adapter from
            // the device's GetDeviceCaps.
            return Simple("Direct3DGetDeviceCaps", {adapter, type});
        };
        auto createDevice = [](bool ex, IDirect3D9 *d3d, uint32_t adapter, uint32_t flags,
                               MD_D3DPRESENT_PARAMETERS *pp, bool mode) -> D3D9Fake::Object * {
            // The parameters are copied before the call can fail, so creations holds the failed
            // tries too, in order. That lets a test follow a sequence of fallbacks.
            F().creations.push_back({ex, flags, *pp, mode});
            // As the runtime does, a failed try included: unless the flags ask to preserve it
            // (D3DCREATE_FPU_PRESERVE, 2), the thread's x87 unit is set to single precision, round to
            // nearest, every exception masked.
            if (!(flags & 2u)) {
                MD_FLOAT_CONTROL control = ReadFloatControl();
                // The mask 0xF3F covers the six exception masks (bits 0 to 5), the precision (8
                // and 9) and the rounding (10 and 11). Setting 0x3F then masks the exceptions and
                // leaves precision and rounding at 0: single and nearest. A control word of 0x027F
                // becomes 0x007F.
                control.x87 = uint16_t((control.x87 & ~0xF3Fu) | 0x3Fu);
                WriteFloatControl(control);
            }
            // Only null goes back to the caller, so the code given to FailCall is lost: both
            // create entries report MD_D3D9_E_FAIL for it.
            if (F().Record(ex ? "CreateDeviceEx" : "CreateDevice", {Id(d3d), adapter, flags})) return nullptr;
            D3D9Fake::Object *device = F().Make(D3D9Fake::DEVICE);
            device->ex = ex;
            D3D9Fake::Object *chain = F().Make(D3D9Fake::SWAP_CHAIN);
            // A back buffer size of 0 means the window's client size, as in Direct3D 9. Each side
            // is decided on its own, so a width of 0 with a height of 480 takes only the width
            // from the client rectangle.
            const uint32_t w = pp->BackBufferWidth ? pp->BackBufferWidth : uint32_t(F().clientRect.right);
            const uint32_t h = pp->BackBufferHeight ? pp->BackBufferHeight : uint32_t(F().clientRect.bottom);
            D3D9Fake::Object *back = F().MakeSurface(w, h, pp->BackBufferFormat, MD_D3DPOOL_DEFAULT,
                                                     MD_D3DUSAGE_RENDERTARGET);
            // Ownership runs from the device to the swap chain to the back buffer. The one
            // reference each object is made with belongs to its owner, so releasing the device
            // releases the chain and then the buffer.
            back->owner = chain;
            chain->owned = back;
            chain->owner = device;
            device->owned = chain;
            F().swapChain_ = As<IDirect3DSwapChain9>(chain);
            // A new device draws to its back buffer without any SetRenderTarget call.
            F().renderTarget0 = back->id;
            return device;
        };
        // The two entries below must convert to function pointers and so can't capture the local.
        // A static variable can be named in them without a capture.
        static decltype(createDevice) s_createDevice = createDevice;
        f.d3dCreateDevice = [](IDirect3D9 *d3d, uint32_t adapter, uint32_t, void *, uint32_t flags,
                               MD_D3DPRESENT_PARAMETERS *pp, IDirect3DDevice9 **out) {
            *out = As<IDirect3DDevice9>(s_createDevice(false, d3d, adapter, flags, pp, false));
            return *out ? int(MD_D3D_OK) : int(MD_D3D9_E_FAIL);
        };
        f.d3dCreateDeviceEx = [](IDirect3D9Ex *d3d, uint32_t adapter, uint32_t, void *, uint32_t flags,
                                 MD_D3DPRESENT_PARAMETERS *pp, MD_D3DDISPLAYMODEEX *mode, IDirect3DDevice9Ex **out) {
            *out = As<IDirect3DDevice9Ex>(
                s_createDevice(true, D3D9Base<IDirect3D9>(d3d), adapter, flags, pp, mode != nullptr));
            // The flag passed above keeps only whether a display mode was given; the mode itself
            // is not recorded.
            return *out ? int(MD_D3D_OK) : int(MD_D3D9_E_FAIL);
        };

        f.deviceTestCooperativeLevel = [](IDirect3DDevice9 *) {
            const int failed = F().Record("TestCooperativeLevel");
            // Two ways to fail: FailCall for chosen calls, which wins, and the member
            // testCooperativeLevel as a standing answer, such as a device that stays lost.
            return failed ? failed : F().testCooperativeLevel;
        };
        f.deviceGetSwapChain = [](IDirect3DDevice9 *, uint32_t index, IDirect3DSwapChain9 **out) {
            *out = nullptr;
            const int failed = F().Record("GetSwapChain", {index});
            if (failed) return failed;
            // The caller gets a reference of its own and must release it. Otherwise the chain
            // outlives the device and shows in LiveObjectCount.
            ++Obj(F().swapChain_)->refs;
            *out = F().swapChain_;
            return int(MD_D3D_OK);
        };
        f.deviceSetMaximumFrameLatency = [](IDirect3DDevice9Ex *, uint32_t n) {
            return Simple("SetMaximumFrameLatency", {n});
        };
        f.devicePresent = [](IDirect3DDevice9 *, const MD_RECT *, const MD_RECT *, void *) {
            return Simple("DevicePresent");
        };
        f.deviceBeginScene = [](IDirect3DDevice9 *) { return Simple("BeginScene"); };
        f.deviceEndScene = [](IDirect3DDevice9 *) { return Simple("EndScene"); };
        // A rectangle given is recorded after the other arguments.
        f.deviceClear = [](IDirect3DDevice9 *, uint32_t count, const MD_RECT *r, uint32_t flags, uint32_t color, float z,
                           uint32_t stencil) {
            // The depth goes in as its bit pattern, so a test compares it with the bits of the
            // expected float and not with a rounded number.
            std::vector<int64_t> args = {count, flags, color, Bits(z), stencil};
            if (r) args.insert(args.end(), {r->left, r->top, r->right, r->bottom});
            return Simple("Clear", args);
        };
        f.deviceColorFill = [](IDirect3DDevice9 *, IDirect3DSurface9 *s, const MD_RECT *r, uint32_t color) {
            std::vector<int64_t> args = {Id(s), color};
            if (r) args.insert(args.end(), {r->left, r->top, r->right, r->bottom});
            const int failed = Simple("ColorFill", args);
            if (!failed)
                if (D3D9Fake::Object *o = Obj(s)) std::fill(o->pixels.begin(), o->pixels.end(), uint8_t(color));
            return failed;
        };
        f.deviceCreateCubeTexture = [](IDirect3DDevice9 *, uint32_t edge, uint32_t levels, uint32_t usage,
                                       uint32_t format, uint32_t pool, IDirect3DCubeTexture9 **out) {
            // The object has no bytes. Locking a face succeeds but hands out a null pointer.
            return Create("CreateCubeTexture", D3D9Fake::CUBE_TEXTURE, out, {edge, levels, usage, format, pool});
        };
        f.deviceCreateDepthStencilSurface = [](IDirect3DDevice9 *, uint32_t w, uint32_t h, uint32_t format, uint32_t,
                                               uint32_t, int32_t, IDirect3DSurface9 **out) {
            // Direct3D 9 takes no pool for this call and for render targets, so both are described
            // and logged as being in the default pool.
            return CreateSurface("CreateDepthStencilSurface", w, h, format, MD_D3DPOOL_DEFAULT,
                                 MD_D3DUSAGE_DEPTHSTENCIL, out);
        };
        f.deviceCreateIndexBuffer = [](IDirect3DDevice9 *, uint32_t length, uint32_t usage, uint32_t format,
                                       uint32_t pool, IDirect3DIndexBuffer9 **out) {
            return CreateBuffer("CreateIndexBuffer", D3D9Fake::INDEX_BUFFER, length, out, {length, usage, format, pool});
        };
        f.deviceCreateOffscreenPlainSurface = [](IDirect3DDevice9 *, uint32_t w, uint32_t h, uint32_t format,
                                                 uint32_t pool, IDirect3DSurface9 **out) {
            return CreateSurface("CreateOffscreenPlainSurface", w, h, format, pool, 0, out);
        };
        f.deviceCreatePixelShader = [](IDirect3DDevice9 *, const uint32_t *code, IDirect3DPixelShader9 **out) {
            // The first word of the code stands for the shader in the log. It is widened from
            // unsigned, so no code can be mistaken for the -1 that marks a null pointer.
            return Create("CreatePixelShader", D3D9Fake::PIXEL_SHADER, out, {code ? int64_t(code[0]) : -1});
        };
        f.deviceCreateRenderTarget = [](IDirect3DDevice9 *, uint32_t w, uint32_t h, uint32_t format, uint32_t ms,
                                        uint32_t, int32_t, IDirect3DSurface9 **out) {
            const int r = CreateSurface("CreateRenderTarget", w, h, format, MD_D3DPOOL_DEFAULT,
                                        MD_D3DUSAGE_RENDERTARGET, out);
            // MakeSurface describes a surface without multisampling, so the sample type is filled
            // in afterwards. The test of *out skips this after a failed create.
            if (*out) Obj(*out)->desc.MultiSampleType = ms;
            return r;
        };
        f.deviceCreateTexture = [](IDirect3DDevice9 *, uint32_t w, uint32_t h, uint32_t levels, uint32_t usage,
                                   uint32_t format, uint32_t pool, IDirect3DTexture9 **out) {
            *out = nullptr;
            const int failed = F().Record("CreateTexture", {w, h, levels, usage, format, pool});
            if (failed) return failed;
            // The texture itself has no bytes: they are in the surface for level 0, which it owns.
            // The texture locks, GetSurfaceLevel and UpdateTexture all go through owned, so they
            // see the same texels. The number of levels is only logged.
            D3D9Fake::Object *t = F().Make(D3D9Fake::TEXTURE);
            t->desc = MD_D3DSURFACE_DESC{format, MD_D3DRTYPE_TEXTURE, usage, pool, 0, 0, w, h};
            D3D9Fake::Object *level0 = F().MakeSurface(w, h, format, pool, usage);
            level0->owner = t;
            t->owned = level0;
            *out = As<IDirect3DTexture9>(t);
            return int(MD_D3D_OK);
        };
        f.deviceCreateVertexBuffer = [](IDirect3DDevice9 *, uint32_t length, uint32_t usage, uint32_t fvf,
                                        uint32_t pool, IDirect3DVertexBuffer9 **out) {
            return CreateBuffer("CreateVertexBuffer", D3D9Fake::VERTEX_BUFFER, length, out, {length, usage, fvf, pool});
        };
        f.deviceCreateVertexDeclaration = [](IDirect3DDevice9 *, const MD_D3DVERTEXELEMENT9 *e,
                                             IDirect3DVertexDeclaration9 **out) {
            // Each element as one number: offset << 24 | type << 16 | usage << 8 | usage index.
            std::vector<int64_t> elements;
            // Stream 0xFF marks the end of a declaration in Direct3D 9, so an array without that
            // element would be read past its end. An element with offset 12, type 4, usage 10 and
            // index 0 is logged as 0x0C040A00. The stream number is not part of it.
            for (; e && e->Stream != 0xFF; ++e)
                elements.push_back(int64_t(e->Offset) << 24 | e->Type << 16 | e->Usage << 8 | e->UsageIndex);
            return Create("CreateVertexDeclaration", D3D9Fake::VERTEX_DECLARATION, out, elements);
        };
        f.deviceCreateVertexShader = [](IDirect3DDevice9 *, const uint32_t *code, IDirect3DVertexShader9 **out) {
            return Create("CreateVertexShader", D3D9Fake::VERTEX_SHADER, out, {code ? int64_t(code[0]) : -1});
        };
        f.deviceCreateVolumeTexture = [](IDirect3DDevice9 *, uint32_t w, uint32_t h, uint32_t d, uint32_t levels,
                                         uint32_t usage, uint32_t format, uint32_t pool,
                                         IDirect3DVolumeTexture9 **out) {
            // Level 0 of four bytes a texel, rows then slices, that LockBox hands out.
            const int result =
                Create("CreateVolumeTexture", D3D9Fake::VOLUME_TEXTURE, out, {w, h, d, levels, usage, format, pool});
            if (result == MD_D3D_OK && *out) {
                D3D9Fake::Object *o = Obj(*out);
                // The description, depth and pitch are what LockBox needs to check a box and find
                // its first texel. The surfaces' pitchPadding is not applied here, so a width of 8
                // gives a pitch of 32.
                o->desc.Width = w, o->desc.Height = h, o->desc.Format = format, o->desc.Pool = pool;
                o->depth = d;
                o->pitch = int(w) * 4;
                o->pixels.assign(size_t(w) * h * d * 4, 0);
            }
            return result;
        };
        f.deviceDrawIndexedPrimitive = [](IDirect3DDevice9 *, uint32_t type, int32_t baseVertex, uint32_t minIndex,
                                          uint32_t vertices, uint32_t start, uint32_t count) {
            return Simple("DrawIndexedPrimitive", {type, baseVertex, minIndex, vertices, start, count});
        };
        f.deviceDrawIndexedPrimitiveUP = [](IDirect3DDevice9 *, uint32_t type, uint32_t, uint32_t, uint32_t count,
                                            const void *, uint32_t, const void *, uint32_t) {
            return Simple("DrawIndexedPrimitiveUP", {type, count});
        };
        f.deviceDrawPrimitiveUP = [](IDirect3DDevice9 *, uint32_t type, uint32_t count, const void *vertices,
                                     uint32_t stride) {
            std::vector<int64_t> args = {type, count, stride};
            // The number of vertices the primitives use, which decides how many bytes are copied.
            // Two triangles take 6 vertices as a list and 4 as a strip or fan. An unknown type
            // keeps 0 and copies nothing.
            uint32_t n = 0;
            switch (type) {
            case MD_D3DPT_POINTLIST: n = count; break;
            case MD_D3DPT_LINELIST: n = count * 2; break;
            case MD_D3DPT_LINESTRIP: n = count ? count + 1 : 0; break;
            case MD_D3DPT_TRIANGLELIST: n = count * 3; break;
            case MD_D3DPT_TRIANGLESTRIP:
            case MD_D3DPT_TRIANGLEFAN: n = count ? count + 2 : 0; break;
            default: break;
            }
            const uint8_t *bytes = static_cast<const uint8_t *>(vertices);
            // The vertices are copied because they belong to the caller, who may reuse the memory
            // once the draw returns.
            F().drawnUP.push_back(D3D9Fake::DrawnUP{type, count, stride,
                                                    std::vector<uint8_t>(bytes, bytes + size_t(n) * stride)});
            // The positions (doubled, so the half pixels stay whole) of a strip's vertices.
            for (uint32_t i = 0; i < (type == MD_D3DPT_TRIANGLESTRIP ? count + 2 : 0); ++i) {
                // Relies on a vertex starting with x and y as floats. An x of 639.5 is logged as
                // 1279 and -0.5 as -1, where a cast without the doubling would lose the half.
                const float *p = reinterpret_cast<const float *>(static_cast<const uint8_t *>(vertices) + i * stride);
                args.push_back(int64_t(p[0] * 2));
                args.push_back(int64_t(p[1] * 2));
            }
            return Simple("DrawPrimitiveUP", args);
        };
        f.deviceGetBackBuffer = [](IDirect3DDevice9 *, uint32_t chain, uint32_t index, uint32_t type,
                                   IDirect3DSurface9 **out) {
            *out = nullptr;
            const int failed = Simple("GetBackBuffer", {chain, index, type});
            if (failed) return failed;
            // The buffer belongs to the swap chain, and the added reference is the caller's to
            // release. The chain and index arguments are logged but don't change which surface
            // comes back.
            D3D9Fake::Object *back = Obj(F().swapChain_)->owned;
            ++back->refs;
            *out = As<IDirect3DSurface9>(back);
            return int(MD_D3D_OK);
        };
        f.deviceGetDepthStencilSurface = [](IDirect3DDevice9 *, IDirect3DSurface9 **out) {
            *out = nullptr;
            // A device of the fake has no depth surface to give, so the normal answer is "not
            // found". A failure set with FailCall shows as MD_D3D9_E_FAIL, whatever its code,
            // which keeps the two apart.
            return Simple("GetDepthStencilSurface") ? int(MD_D3D9_E_FAIL) : int(MD_D3DERR_NOTFOUND);
        };
        f.deviceGetDeviceCaps = [](IDirect3DDevice9 *, MD_D3DCAPS9 *caps) {
            *caps = F().caps;
            return Simple("GetDeviceCaps");
        };
        f.deviceGetMaterial = [](IDirect3DDevice9 *, MD_D3DMATERIAL9 *m) {
            *m = MD_D3DMATERIAL9{};
            return Simple("GetMaterial");
        };
        f.deviceGetRenderTargetData = [](IDirect3DDevice9 *, IDirect3DSurface9 *target, IDirect3DSurface9 *to) {
            const int failed = Simple("GetRenderTargetData", {Id(target), Id(to)});
            D3D9Fake::Object *s = Obj(target), *d = Obj(to);
            // Copies the whole byte array, row padding included, and only when both have the same
            // size. Otherwise the call still reports success and the destination keeps its bytes.
            if (!failed && s && d && s->pixels.size() == d->pixels.size()) d->pixels = s->pixels;
            return failed;
        };
        f.deviceLightEnable = [](IDirect3DDevice9 *, uint32_t index, int32_t on) {
            return Simple("LightEnable", {index, on});
        };
        f.deviceSetDepthStencilSurface = [](IDirect3DDevice9 *, IDirect3DSurface9 *s) {
            return Simple("SetDepthStencilSurface", {Id(s)});
        };
        f.deviceSetDialogBoxMode = [](IDirect3DDevice9 *, int32_t on) { return Simple("SetDialogBoxMode", {on}); };
        f.deviceSetFVF = [](IDirect3DDevice9 *, uint32_t fvf) { return Simple("SetFVF", {fvf}); };
        f.deviceSetIndices = [](IDirect3DDevice9 *, IDirect3DIndexBuffer9 *b) { return Simple("SetIndices", {Id(b)}); };
        f.deviceSetLight = [](IDirect3DDevice9 *, uint32_t index, const MD_D3DLIGHT9 *) {
            return Simple("SetLight", {index});
        };
        f.deviceSetMaterial = [](IDirect3DDevice9 *, const MD_D3DMATERIAL9 *) { return Simple("SetMaterial"); };
        f.deviceSetPixelShader = [](IDirect3DDevice9 *, IDirect3DPixelShader9 *s) {
            return Simple("SetPixelShader", {Id(s)});
        };
        f.deviceSetPixelShaderConstantB = [](IDirect3DDevice9 *, uint32_t start, const int32_t *, uint32_t n) {
            return Simple("SetPixelShaderConstantB", {start, n});
        };
        f.deviceSetPixelShaderConstantF = [](IDirect3DDevice9 *, uint32_t start, const float *v, uint32_t n) {
            // The first value of each register, as integers.
            std::vector<int64_t> args = {start, n};
            // A register is four floats, so two registers log v[0] and v[4]. The cast drops
            // fractions: 0.5 is logged as 0. A null pointer logs only the start and the count.
            for (uint32_t r = 0; v && r < n; ++r) args.push_back(int64_t(v[4 * r]));
            return Simple("SetPixelShaderConstantF", args);
        };
        f.deviceSetPixelShaderConstantI = [](IDirect3DDevice9 *, uint32_t start, const int32_t *, uint32_t n) {
            return Simple("SetPixelShaderConstantI", {start, n});
        };
        f.deviceSetRenderState = [](IDirect3DDevice9 *, uint32_t state, uint32_t value) {
            return Simple("SetRenderState", {state, value});
        };
        f.deviceSetRenderTarget = [](IDirect3DDevice9 *, uint32_t index, IDirect3DSurface9 *s) {
            const int failed = Simple("SetRenderTarget", {index, Id(s)});
            // Follows what target 0 is now, by id. A failed call leaves the old one in place, and
            // a null surface gives 0.
            if (!failed && index == 0) F().renderTarget0 = int(Id(s));
            return failed;
        };
        f.deviceSetSamplerState = [](IDirect3DDevice9 *, uint32_t sampler, uint32_t type, uint32_t value) {
            return Simple("SetSamplerState", {sampler, type, value});
        };
        f.deviceSetScissorRect = [](IDirect3DDevice9 *, const MD_RECT *) { return Simple("SetScissorRect"); };
        f.deviceSetStreamSource = [](IDirect3DDevice9 *, uint32_t stream, IDirect3DVertexBuffer9 *b, uint32_t,
                                     uint32_t stride) { return Simple("SetStreamSource", {stream, Id(b), stride}); };
        f.deviceSetTexture = [](IDirect3DDevice9 *, uint32_t stage, IDirect3DBaseTexture9 *t) {
            return Simple("SetTexture", {stage, Id(t)});
        };
        f.deviceSetTextureStageState = [](IDirect3DDevice9 *, uint32_t stage, uint32_t type, uint32_t value) {
            return Simple("SetTextureStageState", {stage, type, value});
        };
        f.deviceSetTransform = [](IDirect3DDevice9 *, uint32_t state, const MD_D3DMATRIX *) {
            return Simple("SetTransform", {state});
        };
        f.deviceSetVertexDeclaration = [](IDirect3DDevice9 *, IDirect3DVertexDeclaration9 *d) {
            return Simple("SetVertexDeclaration", {Id(d)});
        };
        f.deviceSetVertexShader = [](IDirect3DDevice9 *, IDirect3DVertexShader9 *s) {
            return Simple("SetVertexShader", {Id(s)});
        };
        f.deviceSetVertexShaderConstantB = [](IDirect3DDevice9 *, uint32_t start, const int32_t *, uint32_t n) {
            return Simple("SetVertexShaderConstantB", {start, n});
        };
        f.deviceSetVertexShaderConstantF = [](IDirect3DDevice9 *, uint32_t start, const float *v, uint32_t n) {
            // The first value of each register, as integers.
            std::vector<int64_t> args = {start, n};
            // Truncated as for the pixel shader: a register holding (2.75, 1, 1, 1) adds just 2 to
            // the log.
            for (uint32_t r = 0; v && r < n; ++r) args.push_back(int64_t(v[4 * r]));
            return Simple("SetVertexShaderConstantF", args);
        };
        f.deviceSetVertexShaderConstantI = [](IDirect3DDevice9 *, uint32_t start, const int32_t *, uint32_t n) {
            return Simple("SetVertexShaderConstantI", {start, n});
        };
        f.deviceSetViewport = [](IDirect3DDevice9 *, const MD_D3DVIEWPORT9 *v) {
            return Simple("SetViewport", {v->X, v->Y, v->Width, v->Height});
        };
        f.deviceStretchRect = [](IDirect3DDevice9 *, IDirect3DSurface9 *s, const MD_RECT *sr, IDirect3DSurface9 *t,
                                 const MD_RECT *tr, uint32_t filter) {
            // Kept apart from the call log because that holds only ids and the filter. The two
            // flags tell a missing rectangle from one that is all zeros. The entry is added before
            // the call can fail.
            F().stretches.push_back({int(Id(s)), int(Id(t)), sr != nullptr, tr != nullptr, sr ? *sr : MD_RECT{},
                                     tr ? *tr : MD_RECT{}, filter});
            const int failed = Simple("StretchRect", {Id(s), Id(t), filter});
            // Pixels change only when both rectangles are missing. Any other stretch is recorded
            // and leaves the target's bytes alone.
            if (!failed && !sr && !tr) ConvertVideoSurface(Obj(s), Obj(t), F().yuvFullRange);
            return failed;
        };
        f.deviceUpdateSurface = [](IDirect3DDevice9 *, IDirect3DSurface9 *s, const MD_RECT *r, IDirect3DSurface9 *t,
                                   int32_t x, int32_t y) {
            // A missing rectangle is replaced by the source's full size before logging, so the log
            // shows real bounds in both cases. For an unknown source the bounds are all 0.
            const MD_RECT whole = {0, 0, Obj(s) ? int(Obj(s)->desc.Width) : 0, Obj(s) ? int(Obj(s)->desc.Height) : 0};
            const MD_RECT from = r ? *r : whole;
            const int failed = Simple("UpdateSurface", {Id(s), Id(t), x, y, from.left, from.top, from.right, from.bottom});
            D3D9Fake::Object *a = Obj(s), *b = Obj(t);
            // The rectangle's rows into the target at (x, y), where both hold pixels of one size.
            if (failed || !a || !b || a->pixels.empty() || b->pixels.empty() || a->bpp != b->bpp) return failed;
            // Both ends are checked before the raw copies below, which would otherwise run outside
            // the byte arrays. A source 32 wide put at x = 40 in a target 64 wide would end at 72
            // and is refused.
            if (from.left < 0 || from.top < 0 || from.right > whole.right || from.bottom > whole.bottom || x < 0 ||
                y < 0 || x + (from.right - from.left) > int(b->desc.Width) ||
                y + (from.bottom - from.top) > int(b->desc.Height))
                return int(MD_D3DERR_INVALIDCALL);
            // Copied row by row because the two pitches may differ. With from.top = 4 and y = 10,
            // source row 5 lands in target row 11.
            for (int row = from.top; row < from.bottom; ++row)
                std::memcpy(b->pixels.data() + size_t(y + row - from.top) * b->pitch + size_t(x) * b->bpp,
                            a->pixels.data() + size_t(row) * a->pitch + size_t(from.left) * a->bpp,
                            size_t(from.right - from.left) * a->bpp);
            return failed;
        };
        f.deviceUpdateTexture = [](IDirect3DDevice9 *, IDirect3DBaseTexture9 *s, IDirect3DBaseTexture9 *t) {
            const int failed = Simple("UpdateTexture", {Id(s), Id(t)});
            // Level 0 is copied between two volumes, or two textures, of the same size.
            D3D9Fake::Object *a = Obj(s), *b = Obj(t);
            // Textures are swapped for their level 0 surfaces, which hold the bytes. Volumes hold
            // their own, so they go straight to the size test below.
            if (!failed && a && b && a->kind == b->kind && a->kind == D3D9Fake::TEXTURE) a = a->owned, b = b->owned;
            if (!failed && a && b && a->kind == b->kind && !a->pixels.empty() && a->pixels.size() == b->pixels.size())
                b->pixels = a->pixels;
            return failed;
        };

        f.bufferLock = [](void *b, uint32_t offset, uint32_t size, void **data, uint32_t flags) {
            *data = nullptr;
            const int failed = Simple("BufferLock", {Id(b), offset, size, flags});
            D3D9Fake::Object *o = Obj(b);
            // Size 0 locks the rest of the buffer.
            if (failed) return failed;
            // The sum is made in 64 bits, because in 32 bits a large offset plus size could wrap
            // round to a small number and pass. A second lock is refused until the buffer is
            // unlocked.
            if (!o || o->locked || uint64_t(offset) + size > o->pixels.size()) return int(MD_D3DERR_INVALIDCALL);
            o->locked = true;
            *data = o->pixels.data() + offset;
            return int(MD_D3D_OK);
        };
        f.bufferUnlock = [](void *b) {
            // The flag is cleared before the call can fail, so a failure set with FailCall still
            // leaves the buffer ready for the next lock.
            if (D3D9Fake::Object *o = Obj(b)) o->locked = false;
            return Simple("BufferUnlock", {Id(b)});
        };
        f.surfaceGetDesc = [](IDirect3DSurface9 *s, MD_D3DSURFACE_DESC *desc) {
            *desc = Obj(s)->desc;
            // The description is read straight from the object, so the surface must be one the
            // fake holds.
            return Simple("SurfaceGetDesc", {Id(s)});
        };
        f.surfaceLockRect = [](IDirect3DSurface9 *s, MD_D3DLOCKED_RECT *locked, const MD_RECT *r, uint32_t flags) {
            *locked = MD_D3DLOCKED_RECT{};
            const int failed = Simple("LockRect", {Id(s), flags});
            // *locked was cleared above, so after either kind of failure the caller finds a null
            // pointer there and not an old one.
            return failed ? failed : LockSurface(Obj(s), locked, r);
        };
        f.surfaceUnlockRect = [](IDirect3DSurface9 *s) {
            const int failed = Simple("UnlockRect", {Id(s)});
            D3D9Fake::Object *o = Obj(s);
            // Unlocking what isn't locked is an error, and it takes precedence over a failure set
            // with FailCall. When the surface was locked, it is unlocked even if such a failure is
            // then returned.
            if (!o || !o->locked) return int(MD_D3DERR_INVALIDCALL);
            o->locked = false;
            return failed;
        };
        f.textureGetSurfaceLevel = [](IDirect3DTexture9 *t, uint32_t level, IDirect3DSurface9 **out) {
            *out = nullptr;
            const int failed = Simple("GetSurfaceLevel", {Id(t), level});
            if (failed) return failed;
            // Whatever level is asked for, the level 0 surface comes back with one more reference,
            // which the caller must release. The level is in the log for a test to check.
            D3D9Fake::Object *surface = Obj(t)->owned;
            ++surface->refs;
            *out = As<IDirect3DSurface9>(surface);
            return int(MD_D3D_OK);
        };
        f.textureLockRect = [](IDirect3DTexture9 *t, uint32_t level, MD_D3DLOCKED_RECT *locked, const MD_RECT *r,
                               uint32_t flags) {
            const int failed = Simple("TextureLockRect", {Id(t), level, flags});
            // Locks the texture's level 0 surface, so the locked flag is shared with
            // surfaceLockRect: while one of the two holds the lock, the other is refused.
            return failed ? failed : LockSurface(Obj(t)->owned, locked, r);
        };
        f.textureUnlockRect = [](IDirect3DTexture9 *t, uint32_t level) {
            Obj(t)->owned->locked = false;
            return Simple("TextureUnlockRect", {Id(t), level});
        };
        f.cubeTextureGetCubeMapSurface = [](IDirect3DCubeTexture9 *t, uint32_t face, uint32_t level,
                                            IDirect3DSurface9 **out) {
            // Each call makes a new surface that is not tied to the cube texture and has no bytes,
            // so it must be released on its own and can't be locked.
            return Create("GetCubeMapSurface", D3D9Fake::SURFACE, out, {Id(t), face, level});
        };
        f.cubeTextureLockRect = [](IDirect3DCubeTexture9 *t, uint32_t face, uint32_t level, MD_D3DLOCKED_RECT *locked,
                                   const MD_RECT *, uint32_t flags) {
            *locked = MD_D3DLOCKED_RECT{};
            return Simple("CubeTextureLockRect", {Id(t), face, level, flags});
        };
        f.cubeTextureUnlockRect = [](IDirect3DCubeTexture9 *t, uint32_t face, uint32_t level) {
            return Simple("CubeTextureUnlockRect", {Id(t), face, level});
        };
        f.volumeTextureLockBox = [](IDirect3DVolumeTexture9 *t, uint32_t level, MD_D3DLOCKED_BOX *locked,
                                    const MD_D3DBOX *box, uint32_t flags) {
            *locked = MD_D3DLOCKED_BOX{};
            // The box recorded as its six bounds (none: the whole volume).
            D3D9Fake::Object *o = Obj(t);
            // The bounds are in the order left, top, right, bottom, front, back. A missing box is
            // logged as these, so the log can't tell it from a box that spells out the whole
            // volume.
            const MD_D3DBOX whole = {0, 0, o ? o->desc.Width : 0, o ? o->desc.Height : 0, 0, o ? o->depth : 0};
            const MD_D3DBOX b = box ? *box : whole;
            const int failed = Simple("LockBox", {Id(t), level, b.Left, b.Top, b.Right, b.Bottom, b.Front, b.Back, flags});
            if (failed) return failed;
            // Only level 0 has bytes. The bounds are checked because the pointer is made from them
            // below: an empty or reversed box, or one reaching past the volume, is refused.
            if (!o || o->kind != D3D9Fake::VOLUME_TEXTURE || o->locked || level != 0 || o->pixels.empty() ||
                b.Left >= b.Right || b.Top >= b.Bottom || b.Front >= b.Back || b.Right > whole.Right ||
                b.Bottom > whole.Bottom || b.Back > whole.Back)
                return int(MD_D3DERR_INVALIDCALL);
            o->locked = true;
            locked->RowPitch = o->pitch;
            locked->SlicePitch = o->pitch * int(o->desc.Height);
            // For a volume 8 wide and 4 high the row pitch is 32 and the slice pitch 128, so a box
            // starting at left 2, top 1, front 1 begins at 128 + 32 + 2 * 4 = 168.
            locked->pBits = o->pixels.data() + size_t(b.Front) * size_t(locked->SlicePitch) +
                            size_t(b.Top) * size_t(o->pitch) + size_t(b.Left) * 4;
            return int(MD_D3D_OK);
        };
        f.volumeTextureUnlockBox = [](IDirect3DVolumeTexture9 *t, uint32_t level) {
            const int failed = Simple("UnlockBox", {Id(t), level});
            D3D9Fake::Object *o = Obj(t);
            // The same rule as for surfaces: an unlock without a lock is an error.
            if (!o || !o->locked) return int(MD_D3DERR_INVALIDCALL);
            o->locked = false;
            return failed;
        };
        f.swapChainPresent = [](IDirect3DSwapChain9 *chain, const MD_RECT *s, const MD_RECT *d, void *window,
                                uint32_t flags) {
            // The rectangles are kept here because the call log holds only the chain, the window
            // and the flags. Failed presents are included.
            F().presents.push_back({s != nullptr, d != nullptr, s ? *s : MD_RECT{}, d ? *d : MD_RECT{}});
            const int failed = F().Record("Present", {Id(chain), int64_t(reinterpret_cast<intptr_t>(window)), flags});
            // FailCall picks single presents to fail, while presentResult answers the remaining
            // ones, so a lasting state such as a lost device needs only that member.
            return failed ? failed : F().presentResult;
        };

        f.getWindowFacts = [](void *, D3D9_WINDOW_FACTS *facts) { *facts = F().windowFacts; };
        f.getClientRect = [](void *, MD_RECT *rect) {
            *rect = F().clientRect;
            return 0;
        };
        f.getMonitorRect = [](void *monitor, MD_RECT *rect) {
            // Only the fake's own monitor is known. Another handle gives -1 and leaves the
            // rectangle as it was.
            if (monitor != F().monitor) return -1;
            *rect = F().monitorRect;
            return 0;
        };
        f.fillWindowRects = [](void *, const MD_RECT *rects, int count, int useColor, uint32_t colorRef) {
            // The rectangles are copied, as the array belongs to the caller.
            F().fills.push_back({std::vector<MD_RECT>(rects, rects + count), useColor, colorRef});
            return 0;
        };
        f.hasDwmComposition = [] { return F().dwm ? 1 : 0; };
        f.ensureSystemFunctions = [] {};
        return f;
    }
};

// Sets up a capable hardware device as the default. The capabilities are copied out when they are
// asked for, so a change to caps counts from the next query on.
D3D9Fake::D3D9Fake() : table_(D3D9FakeTable::Make()) {
    caps.DeviceType = MD_D3DDEVTYPE_HAL;
    caps.PrimitiveMiscCaps = MD_D3DPMISCCAPS_BLENDOP | MD_D3DPMISCCAPS_TSSARGTEMP | MD_D3DPMISCCAPS_SEPARATEALPHABLEND;
    caps.MaxTextureWidth = caps.MaxTextureHeight = 8192;
    caps.MaxTextureBlendStages = 8;
    caps.MaxSimultaneousTextures = 8;
    caps.MaxPrimitiveCount = 0xFFFFF;
    caps.MaxVertexIndex = 0xFFFFFF;
    // Shader model 3.0 in Direct3D's version form: the high word tells vertex (0xFFFE) from pixel
    // (0xFFFF) shaders, and the low word 0x0300 is major 3, minor 0.
    caps.VertexShaderVersion = 0xFFFE0300;
    caps.PixelShaderVersion = 0xFFFF0300;
    caps.NumSimultaneousRTs = 4;
    caps.StretchRectFilterCaps = MD_D3DPTFILTERCAPS_MAGFLINEAR;
    // Set before the table is installed, so that an entry called from then on finds its fake.
    s_current = this;
    SetD3D9Platform(&table_);
}

D3D9Fake::~D3D9Fake() {
    // The reverse of the constructor: the table goes first, so no entry can be reached through it
    // once s_current is null.
    SetD3D9Platform(nullptr);
    s_current = nullptr;
}

// Null when no fake exists.
D3D9Fake *D3D9Fake::Current() { return s_current; }

// Sets failures for one call name, replacing what was set for it before. nth 1 means the next
// call, 3 the third from now, and times is how many calls in a row then fail. An nth of 0 fails
// every call until it is set again, and times has no effect.
void D3D9Fake::FailCall(const std::string &name, int result, int nth, int times) {
    failures_[name] = Failure{result, nth, times};
}

// Logs the call and decides whether it fails. With nth 3 and times 2, the first two calls count
// down from 3 to 1 and give 0, the third and fourth give the result, and the fifth succeeds
// because the entry is gone.
int D3D9Fake::Record(const std::string &name, std::vector<int64_t> args) {
    calls_.push_back(Call{name, std::move(args)});
    auto it = failures_.find(name);
    if (it == failures_.end()) return 0;
    Failure &f = it->second;
    if (f.countdown == 0) return f.result;
    if (f.countdown > 1) {
        --f.countdown;
        return 0;
    }
    // Copied first because f refers into the map entry that the next line may erase.
    const int result = f.result;
    if (--f.times <= 0) failures_.erase(it);
    return result;
}

int D3D9Fake::Count(const std::string &name) const {
    return int(std::count_if(calls_.begin(), calls_.end(), [&](const Call &c) { return c.name == name; }));
}

// Gives copies in the order the calls were made, so they stay valid while more calls are logged.
std::vector<D3D9Fake::Call> D3D9Fake::CallsOf(const std::string &name) const {
    std::vector<Call> out;
    for (const Call &c : calls_)
        if (c.name == name) out.push_back(c);
    return out;
}

// Objects are held by pointer, so their addresses stay fixed as the list grows. They have to,
// since those addresses are the interface pointers in the caller's hands. The one reference
// belongs to whoever asked for the object, and ids count up without being reused.
D3D9Fake::Object *D3D9Fake::Make(Kind kind) {
    objects_.push_back(std::make_unique<Object>());
    Object *o = objects_.back().get();
    byAddress_[o] = o;
    o->kind = kind;
    o->id = nextId_++;
    o->refs = 1;
    return o;
}

D3D9Fake::Object *D3D9Fake::MakeSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t pool,
                                        uint32_t usage) {
    Object *s = Make(SURFACE);
    s->desc = MD_D3DSURFACE_DESC{format, MD_D3DRTYPE_SURFACE, usage, pool, 0, 0, width, height};
    const COLOR_FORMAT *color = GetFormatColorData_D3D9(format);
    // The video formats: "YV12" holds its two quarter-size chroma planes below the luma rows.
    const uint32_t yv12 = 0x32315659u, yuy2 = 0x32595559u, uyvy = 0x59565955u;
    // "YV12" counts only its luma, at one byte a pixel, and the chroma is added as extra rows
    // below. A format the back end has no colour data for is taken as four bytes.
    const int bpp = format == yv12 ? 1 : format == yuy2 || format == uyvy ? 2 : color ? color->bytesPerPixel : 4;
    s->bpp = bpp;
    // With padding, rows lie further apart than width * bpp, so code must step by the pitch it was
    // given.
    s->pitch = int(width) * bpp + pitchPadding;
    // A "YV12" surface of 16 x 8 without padding has 12 rows of 16 bytes, 192 in all: 128 of luma,
    // then 32 each of V and U.
    const size_t rows = format == yv12 ? size_t(height) + size_t(height) / 2 : size_t(height);
    s->pixels.assign(size_t(s->pitch) * rows, 0);
    return s;
}

// Drops one reference and gives the number left. At 0, the owner's hold on its owned object is
// released too, which runs down from the device to the chain to the back buffer. A back buffer the
// caller still holds goes from 2 to 1 and lives on without an owner. Null or an already released
// object gives 0 and changes nothing.
uint32_t D3D9Fake::Release(Object *object) {
    if (!object || object->refs <= 0) return 0;
    if (--object->refs > 0) return uint32_t(object->refs);
    // The owned object goes with its owner; a texture's surface releases its hold on the texture.
    if (object->owned && object->owned->refs > 0) {
        object->owned->owner = nullptr;
        Release(object->owned);
    }
    // The object stays for its id, its bytes go: a long fuzz run makes surfaces by the hundred
    // thousand.
    std::vector<uint8_t>().swap(object->pixels);
    return 0;
}

// Frees the released objects, after which their pointers are unknown: Find gives null and IdOf -1.
// The order matters. Links from living objects are cut first, or they would point to freed memory.
// The address index is cleaned next, while the objects still exist to give their addresses, and
// only then are they destroyed.
void D3D9Fake::ForgetReleased() {
    auto released = [](const std::unique_ptr<Object> &o) { return o->refs <= 0; };
    for (const auto &o : objects_) {
        if (released(o)) continue;
        if (o->owned && o->owned->refs <= 0) o->owned = nullptr;
        if (o->owner && o->owner->refs <= 0) o->owner = nullptr;
    }
    for (const auto &o : objects_)
        if (released(o)) byAddress_.erase(o.get());
    objects_.erase(std::remove_if(objects_.begin(), objects_.end(), released), objects_.end());
}

size_t D3D9Fake::HeldBytes() const {
    size_t n = 0;
    // Counts capacity and not size, so it shows memory really given back: a vector that is merely
    // cleared keeps its capacity, while the swap in Release brings it to 0.
    for (const auto &o : objects_) n += o->pixels.capacity();
    return n;
}

int D3D9Fake::LiveObjectCount() const {
    // A library still loaded counts as one, so 0 means that the objects and the module were all
    // given back.
    int n = loaded_ ? 1 : 0;
    for (const auto &o : objects_)
        if (o->refs > 0) ++n;
    return n;
}

// Counts the objects of one kind that still have references. Owned ones are included: a living
// device adds one swap chain and one surface.
int D3D9Fake::LiveCount(Kind kind) const {
    int n = 0;
    for (const auto &o : objects_)
        if (o->refs > 0 && o->kind == kind) ++n;
    return n;
}

// A lookup by address that doesn't read through the pointer, so a foreign one gives null. Released
// objects are still found until ForgetReleased runs.
D3D9Fake::Object *D3D9Fake::Find(const void *object) const {
    const auto found = byAddress_.find(object);
    return found == byAddress_.end() ? nullptr : found->second;
}

// A released object keeps its id, so the log can name it after its end.
int D3D9Fake::IdOf(const void *object) const {
    const Object *o = Find(object);
    return o ? o->id : -1;
}

// The first usage that matches decides, in the order depth, render target, vertex texture, plain
// texture. A format in noTexture is refused as a texture and as a render target, but a depth query
// looks only at noDepth and a vertex texture query only at noVertexTexture.
bool D3D9Fake::Usable(uint32_t usage, uint32_t resourceType, uint32_t format) const {
    if (usage & MD_D3DUSAGE_DEPTHSTENCIL) return !noDepth.count(format);
    if (usage & MD_D3DUSAGE_RENDERTARGET) return !noRenderTarget.count(format) && !noTexture.count(format);
    if (usage & MD_D3DUSAGE_QUERY_VERTEXTEXTURE) return !noVertexTexture.count(format);
    (void)resourceType;
    return !noTexture.count(format);
}
