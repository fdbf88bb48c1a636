// The recording fake of Direct3D 11 and DXGI (D3D11Fake.h).
#include "unit/D3D11Fake.h"

#include "MdGfxD3D11.h"
#include "MdGfxD3D11Internal.h"

#include <algorithm>
#include <cstring>

namespace {

// The entries of the function table capture nothing, so they can't hold a pointer to their fake;
// they find it through this one. The constructor sets it and the destructor clears it if it still
// points to that fake. Calls, objects and settings therefore belong to whichever fake was
// constructed last.
D3D11Fake *s_current = nullptr;

// The entry points findEntry hands out: their addresses name them.
char s_createFactory2, s_createFactory1, s_createFactory0, s_createDevice;
char s_d3d11Module, s_dxgiModule;

// Dereferences without a check, so a table entry may run only while a fake exists. The constructor
// and destructor order their steps to keep that true.
D3D11Fake &F() { return *s_current; }

// An interface pointer given to the code under test is just the address of an Object under another
// type. It must never be used as a real interface; Find takes it back to the Object by address.
template <class T> T *As(D3D11Fake::Object *object) { return reinterpret_cast<T *>(object); }

// Gives the number that stands for a pointer in recorded arguments: 0 for null, -1 for a pointer
// this fake did not make, otherwise the id from Make. Tests can thus tell an unbind from a foreign
// object.
int64_t Id(const void *object) { return object ? F().IdOf(object) : 0; }

// Null comes back for a null or foreign pointer. Several entries use the result unchecked, so they
// need an object made by this same fake.
D3D11Fake::Object *Obj(const void *object) { return F().Find(object); }

// A copy's destination takes the source texture's pixels when the source has any.
void CarryPixels(const void *destination, const void *source) {
    // The assignment replaces the destination's size along with its bytes. A source without memory
    // leaves the destination as it was, so a copy from a plain render target does not wipe pixels
    // a test has placed there.
    D3D11Fake::Object *d = Obj(destination), *s = Obj(source);
    if (d && s && !s->memory.empty()) d->memory = s->memory;
}

// A create: records, fails as configured (no object), else makes one.
template <class T> int Create(const std::string &name, D3D11Fake::Kind kind, T **out, std::vector<int64_t> args = {}) {
    // Recording comes before making, so an onCall hook runs while the new object does not yet
    // exist, and a failed create uses up no id. On success the caller owns the object's single
    // reference. With a null out nothing is made, yet the call still succeeds.
    const int failed = F().Record(name, std::move(args));
    if (failed) {
        if (out) *out = nullptr;
        return failed;
    }
    if (out) *out = As<T>(F().Make(kind));
    return MD_S_OK;
}

} // namespace

// The table's entries (a struct so that it may reach the fake's private parts).
struct D3D11FakeTable {
    // Builds the table from lambdas that capture nothing, since that is what lets each convert to
    // a plain function pointer. The struct starts zeroed, so an entry not assigned below stays
    // null.
    static D3D11_PLATFORM_FUNCS Make() {
        D3D11_PLATFORM_FUNCS f = {};
        f.loadLibrary = [](const char16_t *name) -> void * {
            const std::u16string n = name;
            const bool d3d11 = n == u"d3d11.dll";
            const std::string label = d3d11 ? "LoadLibrary:d3d11.dll" : "LoadLibrary:dxgi.dll";
            // The attempt is logged even when it fails. Null comes back either for a failure set
            // with FailCall or for a library switched off in the fake, and in both cases the count
            // of loaded libraries stays put, so no matching free is expected.
            if (F().Record(label) || !(d3d11 ? F().d3d11Library : F().dxgiLibrary)) return nullptr;
            ++F().loadedLibraries_;
            return d3d11 ? &s_d3d11Module : &s_dxgiModule;
        };
        f.freeLibrary = [](void *module) {
            F().Record(module == &s_d3d11Module ? "FreeLibrary:d3d11.dll" : "FreeLibrary:dxgi.dll");
            // Balances the increment in loadLibrary. LiveObjectCount starts from this number, so a
            // library loaded and not freed shows up as a leak.
            --F().loadedLibraries_;
            return 0;
        };
        f.findEntry = [](void *module, const char *name) -> void * {
            // The result of Record is dropped here: FailCall can't hide an entry point. A test
            // does that by clearing the matching switch, such as createFactory2, and the lookup
            // then falls through to null.
            F().Record(std::string("GetProcAddress:") + name);
            const std::string n = name;
            if (module == &s_dxgiModule) {
                if (n == "CreateDXGIFactory2" && F().createFactory2) return &s_createFactory2;
                if (n == "CreateDXGIFactory1" && F().createFactory1) return &s_createFactory1;
                if (n == "CreateDXGIFactory" && F().createFactory0) return &s_createFactory0;
            }
            if (module == &s_d3d11Module && n == "D3D11CreateDevice" && F().createDeviceEntry) return &s_createDevice;
            return nullptr;
        };
        f.callCreateFactory = [](void *entry, int version, void **factory) {
            const char *names[] = {"CreateDXGIFactory", "CreateDXGIFactory1", "CreateDXGIFactory2"};
            // The version number and the entry must belong together: version 1 with the address of
            // s_createFactory1 passes, version 1 with s_createFactory2 does not. This catches a
            // caller that looks up one function and calls it with another's signature.
            const bool right = (version == 2 && entry == &s_createFactory2) ||
                               (version == 1 && entry == &s_createFactory1) ||
                               (version == 0 && entry == &s_createFactory0);
            // The comma operator clears the output and then yields the error code. This happens
            // before Create, so a mismatched call leaves no record.
            if (!right) return *factory = nullptr, int(MD_E_INVALIDARG);
            return Create(names[version], D3D11Fake::FACTORY, factory);
        };
        f.callCreateDevice = [](void *entry, IDXGIAdapter *adapter, uint32_t driverType, uint32_t flags,
                                const uint32_t *levels, uint32_t levelCount, uint32_t sdkVersion, ID3D11Device **device,
                                uint32_t *level, ID3D11DeviceContext **context) {
            *device = nullptr;
            *context = nullptr;
            // Records the number of feature levels and the first one, which is enough to tell a
            // full list from a shortened retry. levels is read only when levelCount is not zero.
            const int failed = F().Record("D3D11CreateDevice", {Id(adapter), driverType, flags, levelCount,
                                                                levelCount ? int64_t(levels[0]) : 0, sdkVersion});
            if (entry != &s_createDevice) return int(MD_E_INVALIDARG);
            if (failed) return failed;
            // The fake device has exactly one feature level, and creation succeeds only if the
            // caller's list contains it. With featureLevel 0xA000, the list {0xB000, 0xA000} gives
            // a device at 0xA000, while {0xB000} alone gives MD_E_FAIL. An empty list fails too.
            bool offered = false;
            for (uint32_t i = 0; i < levelCount; ++i) offered = offered || levels[i] == F().featureLevel;
            if (!offered) return int(MD_E_FAIL);
            *device = As<ID3D11Device>(F().Make(D3D11Fake::DEVICE));
            *context = As<ID3D11DeviceContext>(F().Make(D3D11Fake::CONTEXT));
            *level = F().featureLevel;
            return int(MD_S_OK);
        };
        f.queryInterface = [](void *object, MD_IID iid, void **out) {
            D3D11Fake::Object *o = Obj(object);
            const int failed = F().Record("QueryInterface", {Id(object), iid});
            *out = nullptr;
            // A configured failure wins over the lookup, so a test sees its own code. Without one,
            // a null or foreign object answers MD_E_NOINTERFACE.
            if (failed || !o) return failed ? failed : int(MD_E_NOINTERFACE);
            bool answers = false;
            switch (iid) {
            case MD_IID_IDXGIFactory6: answers = o->kind == D3D11Fake::FACTORY && F().factory6; break;
            case MD_IID_IDXGIAdapter1:
            case MD_IID_IDXGIAdapter2:
            case MD_IID_IDXGIAdapter3:
            case MD_IID_IDXGIAdapter4:
                // Turns the interface id into the level it needs: Adapter1 needs 1 and Adapter4
                // needs 4, which relies on the four ids being consecutive. An adapter with
                // interfaceLevel 2 therefore answers Adapter1 and Adapter2 and refuses Adapter3
                // and Adapter4.
                answers = o->kind == D3D11Fake::ADAPTER &&
                          F().adapters[size_t(o->adapter)].interfaceLevel >= int(iid - MD_IID_IDXGIAdapter1) + 1;
                break;
            case MD_IID_IDXGIOutput1: answers = o->kind == D3D11Fake::OUTPUT; break;
            case MD_IID_IDXGIDevice1: answers = o->kind == D3D11Fake::DEVICE; break;
            default: answers = o->kind == D3D11Fake::FACTORY; break;
            }
            if (!answers) return int(MD_E_NOINTERFACE);
            // The same object is returned under the new interface with one more reference, so the
            // caller owes one release for each interface it obtained.
            ++o->refs;
            *out = object;
            return int(MD_S_OK);
        };
        f.release = [](void *object) -> uint32_t {
            F().Record("Release", {Id(object)});
            // Returns the references left, as COM does. Released objects stay findable, so a
            // surplus release is still recorded with the right id and returns 0.
            return F().Release(Obj(object));
        };

        // Shared by both ways of enumerating; the name tells them apart in the record. An index
        // past the list ends the walk with MD_DXGI_ERROR_NOT_FOUND, which with the single default
        // adapter happens at index 1.
        auto enumAdapter = [](const char *name, uint32_t index, IDXGIAdapter **adapter) {
            *adapter = nullptr;
            const int failed = F().Record(name, {index});
            if (failed) return failed;
            if (index >= F().adapters.size()) return int(MD_DXGI_ERROR_NOT_FOUND);
            // Each call makes a new object, so enumerating the same adapter twice gives two ids
            // and two references to release. What ties them to one AdapterSpec is the index stored
            // in adapter.
            D3D11Fake::Object *o = F().Make(D3D11Fake::ADAPTER);
            o->adapter = int(index);
            *adapter = As<IDXGIAdapter>(o);
            return int(MD_S_OK);
        };
        // The entries below must not capture, and a static local can be used without capturing.
        // The lambda has no state of its own, so the copy made on the first call of Make serves
        // later tables as well.
        static decltype(enumAdapter) s_enumAdapter = enumAdapter;
        f.factoryEnumAdapters = [](IDXGIFactory *, uint32_t index, IDXGIAdapter **adapter) {
            return s_enumAdapter("EnumAdapters", index, adapter);
        };
        f.factoryEnumAdapterByGpuPreference = [](IDXGIFactory6 *, uint32_t index, uint32_t preference,
                                                 IDXGIAdapter **adapter) {
            // The preference goes into a call of its own, ahead of the enumeration, so the two
            // enumerating calls keep the same argument list. It does not change the order in which
            // adapters are returned.
            F().Record("GpuPreference", {preference});
            return s_enumAdapter("EnumAdapterByGpuPreference", index, adapter);
        };
        f.factoryMakeWindowAssociation = [](IDXGIFactory *, void *window, uint32_t flags) {
            return F().Record("MakeWindowAssociation", {int64_t(reinterpret_cast<intptr_t>(window)), flags});
        };
        // Makes a swap chain and its one back buffer. The buffer's first reference belongs to the
        // chain through resource, and releasing the chain's last reference gives it up. The buffer
        // gets no memory, so copies from it carry no pixels unless a test supplies some.
        auto makeSwapChain = [](const MD_DXGI_SWAP_CHAIN_DESC &desc, IDXGISwapChain **swapChain) {
            D3D11Fake::Object *chain = F().Make(D3D11Fake::SWAP_CHAIN);
            chain->swapChain = desc;
            chain->fullScreen = desc.Windowed ? 0 : 1;
            D3D11Fake::Object *buffer = F().Make(D3D11Fake::TEXTURE2D);
            buffer->texture.Width = desc.BufferDesc.Width;
            buffer->texture.Height = desc.BufferDesc.Height;
            buffer->texture.MipLevels = 1;
            buffer->texture.ArraySize = 1;
            buffer->texture.Format = desc.BufferDesc.Format;
            buffer->texture.SampleDesc = desc.SampleDesc;
            buffer->texture.BindFlags = MD_D3D11_BIND_RENDER_TARGET | MD_D3D11_BIND_SHADER_RESOURCE;
            chain->resource = buffer;
            *swapChain = As<IDXGISwapChain>(chain);
        };
        static decltype(makeSwapChain) s_makeSwapChain = makeSwapChain;
        f.factoryCreateSwapChain = [](IDXGIFactory *, ID3D11Device *device, MD_DXGI_SWAP_CHAIN_DESC *desc,
                                      IDXGISwapChain **swapChain) {
            *swapChain = nullptr;
            // Saved before the call is recorded, so a test can look at the requested description
            // even when the creation is made to fail. The same holds for the HWND variant below.
            F().lastSwapChainDesc = *desc;
            const int failed = F().Record("CreateSwapChain", {Id(device), desc->BufferDesc.Width, desc->BufferDesc.Height});
            if (failed) return failed;
            s_makeSwapChain(*desc, swapChain);
            return int(MD_S_OK);
        };
        f.factoryCreateSwapChainForHwnd = [](IDXGIFactory2 *, ID3D11Device *device, void *window,
                                             const MD_DXGI_SWAP_CHAIN_DESC1 *desc,
                                             const MD_DXGI_SWAP_CHAIN_FULLSCREEN_DESC *full, IDXGIOutput *,
                                             IDXGISwapChain **swapChain) {
            *swapChain = nullptr;
            F().lastSwapChainDesc1 = *desc;
            F().lastFullScreenDesc = *full;
            const int failed = F().Record("CreateSwapChainForHwnd", {Id(device), desc->Width, desc->Height});
            if (failed) return failed;
            // Folds the two newer descriptions into the older one, so both ways of creating end in
            // the same state and swapChainGetDesc can answer for either. Both desc and full are
            // dereferenced and must not be null.
            MD_DXGI_SWAP_CHAIN_DESC d = {};
            d.BufferDesc = MD_DXGI_MODE_DESC{desc->Width, desc->Height, full->RefreshRate, desc->Format,
                                             full->ScanlineOrdering, full->Scaling};
            d.SampleDesc = desc->SampleDesc;
            d.BufferUsage = desc->BufferUsage;
            d.BufferCount = desc->BufferCount;
            d.OutputWindow = window;
            d.Windowed = full->Windowed;
            d.SwapEffect = desc->SwapEffect;
            d.Flags = desc->Flags;
            s_makeSwapChain(d, swapChain);
            return int(MD_S_OK);
        };
        f.adapterGetDesc = [](IDXGIAdapter *adapter, MD_DXGI_ADAPTER_DESC *desc) {
            const int failed = F().Record("AdapterGetDesc", {Id(adapter)});
            *desc = MD_DXGI_ADAPTER_DESC{};
            // The lookup runs even when the call is set to fail, so adapter must always be an
            // object that came from the enumeration.
            const D3D11Fake::AdapterSpec &spec = F().adapters[size_t(Obj(adapter)->adapter)];
            // Copies at most 127 characters into the description zeroed just above, so a longer
            // name is cut and still ends with a zero.
            std::copy_n(spec.description.begin(), std::min<size_t>(spec.description.size(), 127), desc->Description);
            desc->DedicatedVideoMemory = size_t(spec.videoMemory);
            return failed;
        };
        f.adapterEnumOutputs = [](IDXGIAdapter *adapter, uint32_t index, IDXGIOutput **output) {
            *output = nullptr;
            const int failed = F().Record("EnumOutputs", {Id(adapter), index});
            if (failed) return failed;
            const int a = Obj(adapter)->adapter;
            if (index >= F().adapters[size_t(a)].outputs.size()) return int(MD_DXGI_ERROR_NOT_FOUND);
            // The new output remembers both indices because outputGetDesc needs the pair to find
            // its OutputSpec: the adapter's place in adapters, then the output's place within it.
            D3D11Fake::Object *o = F().Make(D3D11Fake::OUTPUT);
            o->adapter = a;
            o->output = int(index);
            *output = As<IDXGIOutput>(o);
            return int(MD_S_OK);
        };
        f.outputGetDesc = [](IDXGIOutput *output, MD_DXGI_OUTPUT_DESC *desc) {
            const int failed = F().Record("OutputGetDesc", {Id(output)});
            *desc = MD_DXGI_OUTPUT_DESC{};
            const D3D11Fake::Object *o = Obj(output);
            const D3D11Fake::OutputSpec &spec = F().adapters[size_t(o->adapter)].outputs[size_t(o->output)];
            // The string is a template whose last character, at index 11, is replaced by the
            // output's number counted from 1: output 0 is DISPLAY1, output 1 is DISPLAY2. Counting
            // restarts for each adapter. The sizeof includes the ending zero.
            const char16_t name[] = u"\\\\.\\DISPLAY1";
            std::memcpy(desc->DeviceName, name, sizeof name);
            desc->DeviceName[11] = char16_t(u'1' + o->output);
            desc->DesktopCoordinates = spec.rect;
            desc->AttachedToDesktop = spec.attached;
            return failed;
        };
        f.outputWaitForVBlank = [](IDXGIOutput *output) { return F().Record("WaitForVBlank", {Id(output)}); };
        f.swapChainGetBuffer = [](IDXGISwapChain *swapChain, uint32_t index, ID3D11Texture2D **texture) {
            *texture = nullptr;
            const int failed = F().Record("GetBuffer", {Id(swapChain), index});
            if (failed) return failed;
            D3D11Fake::Object *buffer = Obj(swapChain)->resource;
            // The caller gets its own reference and must release it before resizing. Whatever
            // index is asked for, the answer is the chain's one buffer.
            ++buffer->refs;
            *texture = As<ID3D11Texture2D>(buffer);
            return int(MD_S_OK);
        };
        f.swapChainGetContainingOutput = [](IDXGISwapChain *swapChain, IDXGIOutput **output) {
            *output = nullptr;
            const int failed = F().Record("GetContainingOutput", {Id(swapChain)});
            if (failed) return failed;
            // The window counts as being on the first output of the first adapter, whatever
            // windowRect says. A new object is made, so its id differs from that of the enumerated
            // output.
            D3D11Fake::Object *o = F().Make(D3D11Fake::OUTPUT);
            o->adapter = 0;
            o->output = 0;
            *output = As<IDXGIOutput>(o);
            return int(MD_S_OK);
        };
        f.swapChainGetDesc = [](IDXGISwapChain *swapChain, MD_DXGI_SWAP_CHAIN_DESC *desc) {
            *desc = Obj(swapChain)->swapChain;
            return F().Record("SwapChainGetDesc", {Id(swapChain)});
        };
        f.swapChainPresent = [](IDXGISwapChain *swapChain, uint32_t syncInterval, uint32_t flags) {
            const int failed = F().Record("Present", {Id(swapChain), syncInterval, flags});
            // A failure set with FailCall goes first and can strike a single chosen frame.
            // presentResult is the standing answer for the other presents, for states that last.
            return failed ? failed : F().presentResult;
        };
        f.swapChainResizeBuffers = [](IDXGISwapChain *swapChain, uint32_t count, uint32_t width, uint32_t height,
                                      uint32_t format, uint32_t flags) {
            const int failed = F().Record("ResizeBuffers", {Id(swapChain), count, width, height, format, flags});
            if (failed) return failed;
            // Views count as holders too. The chain's own reference is 1, GetBuffer makes it 2 and
            // a render target view on the buffer makes it 3; both of the latter must be released
            // before the resize gets through. Count, format and flags are recorded but not
            // applied.
            D3D11Fake::Object *buffer = Obj(swapChain)->resource;
            // The system refuses while anything but the swap chain holds the back buffer.
            if (buffer->refs != 1) return int(0x887A0001u); // DXGI_ERROR_INVALID_CALL
            buffer->texture.Width = width;
            buffer->texture.Height = height;
            Obj(swapChain)->swapChain.BufferDesc.Width = width;
            Obj(swapChain)->swapChain.BufferDesc.Height = height;
            return int(MD_S_OK);
        };
        f.swapChainSetFullscreenState = [](IDXGISwapChain *swapChain, int32_t fullScreen, IDXGIOutput *output) {
            const int failed = F().Record("SetFullscreenState", {Id(swapChain), fullScreen, Id(output)});
            // The state changes only on success, so after a refused switch the chain still reports
            // the mode it was in.
            if (!failed) Obj(swapChain)->fullScreen = fullScreen;
            return failed;
        };
        f.dxgiDeviceSetMaximumFrameLatency = [](IDXGIDevice1 *device, uint32_t latency) {
            return F().Record("SetMaximumFrameLatency", {Id(device), latency});
        };

        f.deviceCheckFormatSupport = [](ID3D11Device *, uint32_t format, uint32_t *support) {
            const int failed = F().Record("CheckFormatSupport", {format});
            // Formats listed in formatSupport override defaultSupport, so a test need name only
            // the ones that differ. The value is filled in even when the call returns a failure.
            auto it = F().formatSupport.find(format);
            *support = it != F().formatSupport.end() ? it->second : F().defaultSupport;
            return failed;
        };
        f.deviceCheckMultisampleQualityLevels = [](ID3D11Device *, uint32_t format, uint32_t count, uint32_t *levels) {
            const int failed = F().Record("CheckMultisampleQualityLevels", {format, count});
            *levels = failed ? 0 : F().qualityLevels(format, count);
            return failed;
        };
        f.deviceCreateBuffer = [](ID3D11Device *, const MD_D3D11_BUFFER_DESC *desc, const MD_D3D11_SUBRESOURCE_DATA *,
                                  ID3D11Buffer **buffer) {
            const int result = Create("CreateBuffer", D3D11Fake::BUFFER, buffer, {desc->ByteWidth});
            // A buffer has memory from the start, because Map hands out a pointer to it and
            // RecordDraw reads vertices and indices from it. Initial data passed by the caller is
            // not read, so the contents begin as zeros.
            if (result == MD_S_OK) Obj(*buffer)->memory.assign(desc->ByteWidth, 0);
            return result;
        };
        f.deviceCreateTexture2D = [](ID3D11Device *, const MD_D3D11_TEXTURE2D_DESC *desc,
                                     const MD_D3D11_SUBRESOURCE_DATA *, ID3D11Texture2D **texture) {
            // Kept before the create runs, so the list also holds descriptions of textures whose
            // creation failed.
            F().textureDescs.push_back(*desc);
            const int result =
                Create("CreateTexture2D", D3D11Fake::TEXTURE2D, texture, {desc->Width, desc->Height, desc->Format,
                                                                          desc->SampleDesc.Count});
            if (result == MD_S_OK) {
                D3D11Fake::Object *t = Obj(*texture);
                t->texture = *desc;
                // A staging texture has memory to map (zero until a copy brings pixels).
                if (desc->Usage == MD_D3D11_USAGE_STAGING) {
                    // Sized for one image: a 16 x 8 texture at 4 bytes per pixel gets 512 bytes. A
                    // format the lookup does not know counts as 4 bytes per pixel.
                    const COLOR_FORMAT *f = GetDxgiFormatColorData_D3D11(desc->Format);
                    t->memory.assign(size_t(desc->Width) * desc->Height * (f ? f->bytesPerPixel : 4), 0);
                }
            }
            return result;
        };
        f.deviceCreateTexture3D = [](ID3D11Device *, const MD_D3D11_TEXTURE3D_DESC *desc,
                                     const MD_D3D11_SUBRESOURCE_DATA *, ID3D11Texture3D **texture) {
            return Create("CreateTexture3D", D3D11Fake::TEXTURE3D, texture, {desc->Width, desc->Height, desc->Depth});
        };
        auto makeView = [](const char *name, D3D11Fake::Kind kind, ID3D11Resource *resource, uint32_t dimension,
                           void **view) {
            // Shared by the three kinds of view. The resource may be null or unknown; the view is
            // then made without one. A dimension of 0 means the caller passed no description.
            D3D11Fake::Object *r = Obj(resource);
            const int result = Create(name, kind, reinterpret_cast<D3D11Fake::Object **>(view),
                                      {Id(resource), dimension});
            if (result == MD_S_OK) {
                D3D11Fake::Object *v = static_cast<D3D11Fake::Object *>(*view);
                v->resource = r;
                v->viewDimension = dimension;
                // A view holds a reference on its resource, so a texture released by its owner
                // lives on until the view goes too. D3D11Fake::Release gives this reference back.
                if (r) ++r->refs;
            }
            return result;
        };
        static decltype(makeView) s_makeView = makeView;
        f.deviceCreateShaderResourceView = [](ID3D11Device *, ID3D11Resource *resource,
                                              const MD_D3D11_SHADER_RESOURCE_VIEW_DESC *desc,
                                              ID3D11ShaderResourceView **view) {
            return s_makeView("CreateShaderResourceView", D3D11Fake::SHADER_RESOURCE_VIEW, resource,
                              desc ? desc->ViewDimension : 0, reinterpret_cast<void **>(view));
        };
        f.deviceCreateRenderTargetView = [](ID3D11Device *, ID3D11Resource *resource,
                                            const MD_D3D11_RENDER_TARGET_VIEW_DESC *desc,
                                            ID3D11RenderTargetView **view) {
            return s_makeView("CreateRenderTargetView", D3D11Fake::RENDER_TARGET_VIEW, resource,
                              desc ? desc->ViewDimension : 0, reinterpret_cast<void **>(view));
        };
        f.deviceCreateDepthStencilView = [](ID3D11Device *, ID3D11Resource *resource,
                                            const MD_D3D11_DEPTH_STENCIL_VIEW_DESC *desc,
                                            ID3D11DepthStencilView **view) {
            return s_makeView("CreateDepthStencilView", D3D11Fake::DEPTH_STENCIL_VIEW, resource,
                              desc ? desc->ViewDimension : 0, reinterpret_cast<void **>(view));
        };
        f.deviceCreateInputLayout = [](ID3D11Device *, const MD_D3D11_INPUT_ELEMENT_DESC *elements, uint32_t count,
                                       const void *code, size_t length, ID3D11InputLayout **layout) {
            // The layout is noted before the create, so failed attempts are listed too. The
            // elements are copied out of the caller's array, which may be temporary, and the tag
            // ties the layout to the shader code it was made against.
            D3D11Fake::InputLayout made;
            for (uint32_t i = 0; elements && i < count; ++i)
                made.elements.push_back(D3D11Fake::InputElement{elements[i].SemanticName, elements[i].SemanticIndex,
                                                                elements[i].Format, elements[i].AlignedByteOffset});
            made.codeTag = D3D11Fake::CodeTag(code, length);
            F().inputLayouts.push_back(made);
            return Create("CreateInputLayout", D3D11Fake::INPUT_LAYOUT, layout, {count, made.codeTag});
        };
        f.deviceCreateVertexShader = [](ID3D11Device *, const void *code, size_t length, ID3D11VertexShader **shader) {
            // Length and tag together let a test tell from the record which piece of shader code
            // was used, without keeping the code itself.
            return Create("CreateVertexShader", D3D11Fake::VERTEX_SHADER, shader,
                          {int64_t(length), D3D11Fake::CodeTag(code, length)});
        };
        f.deviceCreateGeometryShader = [](ID3D11Device *, const void *code, size_t length,
                                          ID3D11GeometryShader **shader) {
            return Create("CreateGeometryShader", D3D11Fake::GEOMETRY_SHADER, shader,
                          {int64_t(length), D3D11Fake::CodeTag(code, length)});
        };
        f.deviceCreatePixelShader = [](ID3D11Device *, const void *code, size_t length, ID3D11PixelShader **shader) {
            return Create("CreatePixelShader", D3D11Fake::PIXEL_SHADER, shader,
                          {int64_t(length), D3D11Fake::CodeTag(code, length)});
        };
        f.deviceCreateBlendState = [](ID3D11Device *, const MD_D3D11_BLEND_DESC *desc, ID3D11BlendState **state) {
            // Descriptions are gathered in the order of the calls, failed creates included. A null
            // description adds nothing, so positions in the list can lag behind the number of
            // CreateBlendState calls. The three state kinds below work the same way.
            if (desc) F().blendDescs.push_back(*desc);
            return Create("CreateBlendState", D3D11Fake::BLEND_STATE, state);
        };
        f.deviceCreateDepthStencilState = [](ID3D11Device *, const MD_D3D11_DEPTH_STENCIL_DESC *desc,
                                             ID3D11DepthStencilState **state) {
            if (desc) F().depthStencilDescs.push_back(*desc);
            return Create("CreateDepthStencilState", D3D11Fake::DEPTH_STENCIL_STATE, state);
        };
        f.deviceCreateRasterizerState = [](ID3D11Device *, const MD_D3D11_RASTERIZER_DESC *desc,
                                           ID3D11RasterizerState **state) {
            if (desc) F().rasterizerDescs.push_back(*desc);
            return Create("CreateRasterizerState", D3D11Fake::RASTERIZER_STATE, state);
        };
        f.deviceCreateSamplerState = [](ID3D11Device *, const MD_D3D11_SAMPLER_DESC *desc, ID3D11SamplerState **state) {
            if (desc) F().samplerDescs.push_back(*desc);
            return Create("CreateSamplerState", D3D11Fake::SAMPLER_STATE, state);
        };

        f.texture2DGetDesc = [](ID3D11Texture2D *texture, MD_D3D11_TEXTURE2D_DESC *desc) {
            *desc = Obj(texture)->texture;
            return F().Record("Texture2DGetDesc", {Id(texture)});
        };
        f.viewGetResource = [](ID3D11View *view, ID3D11Resource **resource) {
            D3D11Fake::Object *r = Obj(view)->resource;
            // As in COM, the caller receives a reference of its own and must release it. For a
            // view of the back buffer, forgetting that would make the next ResizeBuffers fail.
            if (r) ++r->refs;
            *resource = As<ID3D11Resource>(r);
            return F().Record("GetResource", {Id(view)});
        };
        f.shaderResourceViewGetDesc = [](ID3D11ShaderResourceView *view, MD_D3D11_SHADER_RESOURCE_VIEW_DESC *desc) {
            *desc = MD_D3D11_SHADER_RESOURCE_VIEW_DESC{};
            // The dimension is the part of the description that the view remembers; the other
            // fields come back as zeros. The two functions below do the same for their kinds of
            // view.
            desc->ViewDimension = Obj(view)->viewDimension;
            return F().Record("ShaderResourceViewGetDesc", {Id(view)});
        };
        f.renderTargetViewGetDesc = [](ID3D11RenderTargetView *view, MD_D3D11_RENDER_TARGET_VIEW_DESC *desc) {
            *desc = MD_D3D11_RENDER_TARGET_VIEW_DESC{};
            desc->ViewDimension = Obj(view)->viewDimension;
            return F().Record("RenderTargetViewGetDesc", {Id(view)});
        };
        f.depthStencilViewGetDesc = [](ID3D11DepthStencilView *view, MD_D3D11_DEPTH_STENCIL_VIEW_DESC *desc) {
            *desc = MD_D3D11_DEPTH_STENCIL_VIEW_DESC{};
            desc->ViewDimension = Obj(view)->viewDimension;
            return F().Record("DepthStencilViewGetDesc", {Id(view)});
        };

        f.contextClearState = [](ID3D11DeviceContext *) { return F().Record("ClearState"); };
        f.contextFlush = [](ID3D11DeviceContext *) { return F().Record("Flush"); };
        f.contextCSSetShader = [](ID3D11DeviceContext *, ID3D11ComputeShader *s) {
            return F().Record("CSSetShader", {Id(s)});
        };
        // Copies and resolves carry a texture's pixels (when a test gave it any) whole.
        f.contextCopyResource = [](ID3D11DeviceContext *, ID3D11Resource *d, ID3D11Resource *s) {
            // Pixels move before the call is recorded, so an onCall hook already sees the result,
            // and a configured failure does not hold the copy back.
            CarryPixels(d, s);
            return F().Record("CopyResource", {Id(d), Id(s)});
        };
        f.contextCopySubresourceRegion = [](ID3D11DeviceContext *, ID3D11Resource *d, uint32_t ds, uint32_t x,
                                            uint32_t y, uint32_t z, ID3D11Resource *s, uint32_t ss,
                                            const MD_D3D11_BOX *box) {
            CarryPixels(d, s);
            // The box is recorded merely as present or absent. The pixels are carried whole, so a
            // test that cares about the region must look at these arguments.
            return F().Record("CopySubresourceRegion", {Id(d), ds, x, y, z, Id(s), ss, box ? 1 : 0});
        };
        f.contextDSSetShader = [](ID3D11DeviceContext *, ID3D11DomainShader *s) {
            return F().Record("DSSetShader", {Id(s)});
        };
        f.contextDraw = [](ID3D11DeviceContext *, uint32_t n, uint32_t start) {
            // The snapshot is taken first, so a hook on Draw finds the new entry at the end of
            // draws. The start position is not passed on: the snapshot's vertices begin at the
            // bound offset, and a test takes the start from the recorded call.
            F().RecordDraw(false, n);
            return F().Record("Draw", {n, start});
        };
        f.contextDrawIndexed = [](ID3D11DeviceContext *, uint32_t n, uint32_t start, int32_t base) {
            F().RecordDraw(true, n);
            return F().Record("DrawIndexed", {n, start, base});
        };
        f.contextGSSetShader = [](ID3D11DeviceContext *, ID3D11GeometryShader *s) {
            return F().Record("GSSetShader", {Id(s)});
        };
        f.contextHSSetShader = [](ID3D11DeviceContext *, ID3D11HullShader *s) {
            return F().Record("HSSetShader", {Id(s)});
        };
        f.contextIASetIndexBuffer = [](ID3D11DeviceContext *, ID3D11Buffer *b, uint32_t format, uint32_t offset) {
            // The bound object is kept as a plain pointer without a reference. It can't dangle
            // while the fake exists, because objects_ keeps released objects, but their bytes are
            // gone after the last release.
            F().bound_.indexBuffer = Obj(b);
            F().bound_.indexFormat = format;
            return F().Record("IASetIndexBuffer", {Id(b), format, offset});
        };
        f.contextIASetInputLayout = [](ID3D11DeviceContext *, ID3D11InputLayout *l) {
            F().bound_.inputLayout = int(Id(l));
            return F().Record("IASetInputLayout", {Id(l)});
        };
        f.contextIASetPrimitiveTopology = [](ID3D11DeviceContext *, uint32_t t) {
            F().bound_.topology = t;
            return F().Record("IASetPrimitiveTopology", {t});
        };
        f.contextIASetVertexBuffers = [](ID3D11DeviceContext *, uint32_t start, uint32_t n, ID3D11Buffer *const *b,
                                         const uint32_t *strides, const uint32_t *offsets) {
            // The snapshot follows slot 0 alone, so bindings that start at a higher slot leave it
            // untouched. Binding a null buffer to slot 0 clears it, but strides and offsets must
            // still point to values.
            if (start == 0 && n > 0) {
                F().bound_.vertexBuffer = Obj(b[0]);
                F().bound_.stride = strides[0];
                F().bound_.offset = offsets[0];
            }
            return F().Record("IASetVertexBuffers", {start, n, n ? Id(b[0]) : 0, n ? strides[0] : 0,
                                                     n ? offsets[0] : 0});
        };
        f.contextOMSetBlendState = [](ID3D11DeviceContext *, ID3D11BlendState *s, const float *, uint32_t mask) {
            F().bound_.blend = int(Id(s));
            return F().Record("OMSetBlendState", {Id(s), mask});
        };
        f.contextOMSetDepthStencilState = [](ID3D11DeviceContext *, ID3D11DepthStencilState *s, uint32_t ref) {
            return F().Record("OMSetDepthStencilState", {Id(s), ref});
        };
        f.contextOMSetRenderTargets = [](ID3D11DeviceContext *, uint32_t n, ID3D11RenderTargetView *const *v,
                                         ID3D11DepthStencilView *d) {
            // Follows the first render target. Zero views, a null array or a null first view all
            // count as no target and give 0.
            F().bound_.target = n && v ? int(Id(v[0])) : 0;
            return F().Record("OMSetRenderTargets", {n, n && v ? Id(v[0]) : 0, Id(d)});
        };
        f.contextPSSetConstantBuffers = [](ID3D11DeviceContext *, uint32_t start, uint32_t n, ID3D11Buffer *const *b) {
            return F().Record("PSSetConstantBuffers", {start, n, n ? Id(b[0]) : 0});
        };
        f.contextPSSetSamplers = [](ID3D11DeviceContext *, uint32_t start, uint32_t n, ID3D11SamplerState *const *s) {
            if (start == 0 && n > 0) F().bound_.sampler = int(Id(s[0]));
            return F().Record("PSSetSamplers", {start, n, n ? Id(s[0]) : 0});
        };
        f.contextPSSetShader = [](ID3D11DeviceContext *, ID3D11PixelShader *s) {
            F().bound_.pixelShader = int(Id(s));
            return F().Record("PSSetShader", {Id(s)});
        };
        f.contextPSSetShaderResources = [](ID3D11DeviceContext *, uint32_t start, uint32_t n,
                                           ID3D11ShaderResourceView *const *v) {
            // Three texture slots are followed. Binding 3 views from slot 1 updates slots 1 and 2
            // and ignores slot 3; slots outside the range keep what they had.
            for (uint32_t i = 0; i < n; ++i)
                if (start + i < 3) F().bound_.views[start + i] = int(Id(v[i]));
            return F().Record("PSSetShaderResources", {start, n, n ? Id(v[0]) : 0});
        };
        f.contextRSSetState = [](ID3D11DeviceContext *, ID3D11RasterizerState *s) {
            return F().Record("RSSetState", {Id(s)});
        };
        f.contextRSSetViewports = [](ID3D11DeviceContext *, uint32_t n, const MD_D3D11_VIEWPORT *v) {
            // Records the first viewport's size with fractions cut off, since recorded arguments
            // are integers.
            return F().Record("RSSetViewports", {n, n ? int64_t(v[0].Width) : 0, n ? int64_t(v[0].Height) : 0});
        };
        f.contextResolveSubresource = [](ID3D11DeviceContext *, ID3D11Resource *d, uint32_t ds, ID3D11Resource *s,
                                         uint32_t ss, uint32_t format) {
            CarryPixels(d, s);
            return F().Record("ResolveSubresource", {Id(d), ds, Id(s), ss, format});
        };
        f.contextVSSetConstantBuffers = [](ID3D11DeviceContext *, uint32_t start, uint32_t n, ID3D11Buffer *const *b) {
            return F().Record("VSSetConstantBuffers", {start, n, n ? Id(b[0]) : 0});
        };
        f.contextVSSetShader = [](ID3D11DeviceContext *, ID3D11VertexShader *s) {
            F().bound_.vertexShader = int(Id(s));
            return F().Record("VSSetShader", {Id(s)});
        };
        f.contextClearDepthStencilView = [](ID3D11DeviceContext *, ID3D11DepthStencilView *v, uint32_t flags,
                                            float depth, uint8_t stencil) {
            // Depth is kept in thousandths because arguments are integers: 1.0 is recorded as 1000
            // and 0.5 as 500.
            return F().Record("ClearDepthStencilView", {Id(v), flags, int64_t(depth * 1000), stencil});
        };
        f.contextClearRenderTargetView = [](ID3D11DeviceContext *, ID3D11RenderTargetView *v, const float color[4]) {
            D3D11Fake::Object *view = Obj(v);
            // The clear is filed under the id of the texture behind the view, so clears through
            // different views of one texture can be matched. The recorded call carries the view's
            // own id. An unknown view gives 0.
            D3D11Fake::Clear clear = {view && view->resource ? view->resource->id : 0,
                                      {color[0], color[1], color[2], color[3]}};
            F().clears.push_back(clear);
            return F().Record("ClearRenderTargetView", {Id(v)});
        };
        f.contextMap = [](ID3D11DeviceContext *, ID3D11Resource *r, uint32_t sub, uint32_t type, uint32_t flags,
                          MD_D3D11_MAPPED_SUBRESOURCE *mapped) {
            *mapped = MD_D3D11_MAPPED_SUBRESOURCE{};
            const int failed = F().Record("Map", {Id(r), sub, type, flags});
            D3D11Fake::Object *o = Obj(r);
            // An object without memory, such as a texture that is not a staging one, maps
            // successfully but with a null pData and zero pitches.
            if (!failed && o && !o->memory.empty()) {
                // A discarded buffer's old bytes are gone: what a writer leaves out shows.
                if (type == MD_D3D11_MAP_WRITE_DISCARD) std::fill(o->memory.begin(), o->memory.end(), uint8_t(0xCD));
                mapped->pData = o->memory.data();
                // A buffer is one row, so both pitches are its whole size. For a 2D texture the
                // row pitch is then narrowed: 512 bytes over a height of 8 gives 64, while
                // DepthPitch stays 512.
                mapped->RowPitch = mapped->DepthPitch = uint32_t(o->memory.size());
                // A texture's rows: its pixels over its height.
                if (o->kind == D3D11Fake::TEXTURE2D && o->texture.Height > 0)
                    mapped->RowPitch = uint32_t(o->memory.size() / o->texture.Height);
            }
            return failed;
        };
        f.contextUnmap = [](ID3D11DeviceContext *, ID3D11Resource *r, uint32_t sub) {
            return F().Record("Unmap", {Id(r), sub});
        };
        f.contextUpdateSubresource = [](ID3D11DeviceContext *, ID3D11Resource *r, uint32_t sub, const MD_D3D11_BOX *box,
                                        const void *data, uint32_t rowPitch, uint32_t depthPitch) {
            D3D11Fake::Upload upload;
            upload.resource = int(Id(r));
            upload.rowPitch = rowPitch;
            const uint8_t *bytes = static_cast<const uint8_t *>(data);
            // Keeps at most the first 64 bytes of the first row. Without a box this is all that is
            // kept, as the call itself does not say how many rows there are.
            if (bytes) upload.firstRow.assign(bytes, bytes + std::min<uint32_t>(rowPitch, 64));
            upload.subresource = sub;
            if (box && bytes) {
                upload.box = *box;
                // Up to 1 MB (a volume's first slices); a block-compressed texture's rows are rows of
                // 4 x 4 blocks.
                const D3D11Fake::Object *o = Obj(r);
                const uint32_t format = o ? o->texture.Format : 0;
                // Two ranges are needed because formats that are not block-compressed lie between
                // BC5 and BC6H in the numbering.
                const bool blocks = (format >= MD_DXGI_FORMAT_BC1_TYPELESS && format <= MD_DXGI_FORMAT_BC5_SNORM) ||
                                    (format >= MD_DXGI_FORMAT_BC6H_TYPELESS && format <= MD_DXGI_FORMAT_BC7_UNORM_SRGB);
                // Rounds up to whole blocks, since a partly covered block still takes a full row
                // of data: a box 10 high gives (10 + 3) / 4 = 3 rows, and with a row pitch of 64
                // that is 192 bytes.
                const size_t height = blocks ? (box->bottom - box->top + 3) / 4 : box->bottom - box->top;
                // A box with depth multiplies the rows by its slices; a flat one counts as a
                // single slice. The slices are taken to follow each other without gaps, as
                // depthPitch plays no part here.
                const size_t rows = height * (box->back > box->front ? box->back - box->front : 1);
                upload.rows.assign(bytes, bytes + std::min<size_t>(rows * rowPitch, 1 << 20));
            }
            F().uploads.push_back(upload);
            return F().Record("UpdateSubresource", {Id(r), sub, box ? box->right : 0, box ? box->bottom : 0, rowPitch,
                                                    depthPitch});
        };

        // This and the next two answer from fields that the test sets. They ignore the window
        // handle and leave no record, so they can be neither counted nor made to fail.
        f.getWindowRect = [](void *, MD_RECT *rect) {
            *rect = F().windowRect;
            return 0;
        };
        f.getClientRect = [](void *, MD_RECT *rect) {
            *rect = F().clientRect;
            return 0;
        };
        f.getWindowFacts = [](void *, D3D11_WINDOW_FACTS *facts) { *facts = F().windowFacts; };
        f.ensureSystemFunctions = [] {};
        return f;
    }
};

// Sets up a machine on which everything works: one adapter with 256 MB of video memory (256 << 20
// bytes), every adapter interface up to Adapter4, and one attached 1024 x 768 output. Tests then
// change or switch off what they need.
D3D11Fake::D3D11Fake() : table_(D3D11FakeTable::Make()) {
    adapters.push_back(AdapterSpec{u"Fake Adapter", 256ull << 20, {OutputSpec{{0, 0, 1024, 768}, 1}}, 4});
    // One quality level means that the sample count is supported, and 0 that it is not. By default
    // 1, 2, 4 and 8 samples work for every format.
    qualityLevels = [](uint32_t, uint32_t count) -> uint32_t {
        return count == 1 || count == 2 || count == 4 || count == 8 ? 1 : 0;
    };
    // Must come before the table is installed, because the entries dereference s_current without a
    // check.
    s_current = this;
    SetD3D11Platform(&table_);
}

D3D11Fake::~D3D11Fake() {
    // A newer fake may have taken over already: it stays.
    if (s_current != this) return;
    // The reverse of the constructor: the table is withdrawn first, so its entries can't be
    // reached once s_current is null.
    SetD3D11Platform(nullptr);
    s_current = nullptr;
}

D3D11Fake *D3D11Fake::Current() { return s_current; }

// With nth 0 every call of that name fails until ClearFailures; with a positive nth only the nth
// call from now fails, once. A second setting for the same name replaces the first, and its count
// starts afresh.
void D3D11Fake::FailCall(const std::string &name, int result, int nth) { failures_[name] = Failure{result, nth}; }

void D3D11Fake::ClearFailures() { failures_.clear(); }

// The heart of the fake: logs a call, runs the hook, then returns the configured failure or 0.
// Most entries pass through here, and those that can fail act on the result. A failing call is
// logged like a successful one.
int D3D11Fake::Record(const std::string &name, std::vector<int64_t> args) {
    calls_.push_back(Call{name, std::move(args)});
    // The flag stops endless recursion when the hook itself calls into the table. Such inner calls
    // are logged and may fail, but do not start the hook again.
    if (onCall && !inHook_) {
        inHook_ = true;
        onCall(name);
        inHook_ = false;
    }
    // Looked up after the hook, so the hook can still set a failure for the very call it was told
    // about, and its changes to failures_ can't invalidate the iterator.
    auto it = failures_.find(name);
    if (it == failures_.end()) return 0;
    Failure &f = it->second;
    // With nth 3, the first two calls bring the countdown to 2 and then 1 and succeed, the third
    // brings it to 0 and fails, and the fourth finds no entry and succeeds. A stored 0 never
    // counts down, which is what makes it permanent.
    if (f.countdown == 0) return f.result;
    if (--f.countdown == 0) {
        // Copied out first, because f refers into the map and erasing destroys it.
        const int result = f.result;
        failures_.erase(it);
        return result;
    }
    return 0;
}

D3D11Fake::Object *D3D11Fake::Make(Kind kind) {
    // Each object is allocated on its own, so its address stays the same when objects_ grows.
    // Objects are kept after their last release, so no address is used twice and an id in the
    // record means the same object throughout.
    std::unique_ptr<Object> object(new Object());
    object->kind = kind;
    object->id = nextId_++;
    object->refs = 1;
    objects_.push_back(std::move(object));
    byAddress_[objects_.back().get()] = objects_.back().get();
    return objects_.back().get();
}

uint32_t D3D11Fake::Release(Object *object) {
    // Foreign objects and surplus releases stop here. Without this the count would go below zero
    // and the held resource could be released twice.
    if (!object || object->refs <= 0) return 0;
    if (--object->refs == 0) {
        // Gives up the reference that a view has on its texture or a swap chain on its back
        // buffer. If that was the last one, the inner call frees the texture's bytes as well.
        if (object->resource) Release(object->resource);
        // The object stays for its id, its bytes go: a long fuzz run makes textures by the
        // hundred thousand.
        std::vector<uint8_t>().swap(object->memory);
    }
    return uint32_t(object->refs);
}

// Stores what is bound at this moment in a new entry of draws. Bytes and indices are copied, so a
// buffer that is rewritten for the next draw does not change the entries already stored.
void D3D11Fake::RecordDraw(bool indexed, uint32_t count) {
    Drawn d;
    d.indexed = indexed;
    d.count = count;
    d.topology = bound_.topology;
    d.stride = bound_.stride;
    if (Object *vb = bound_.vertexBuffer) {
        const size_t from = bound_.offset;
        // An indexed draw keeps the buffer's first 64 KB (enough for what tests look at).
        const size_t bytes = indexed ? std::min<size_t>(vb->memory.size(), 65536) : size_t(count) * bound_.stride;
        // Clips the range to the buffer: 4 vertices of 20 bytes from offset 40 would span 40 to
        // 120, and a 100-byte buffer gives 40 to 100. An offset past the end leaves the vertices
        // empty.
        if (from <= vb->memory.size()) {
            const size_t to = std::min(vb->memory.size(), from + bytes);
            d.vertices.assign(vb->memory.begin() + long(from), vb->memory.begin() + long(to));
        }
    }
    if (indexed && bound_.indexBuffer) {
        const std::vector<uint8_t> &m = bound_.indexBuffer->memory;
        const size_t size = bound_.indexFormat == MD_DXGI_FORMAT_R32_UINT ? 4 : 2;
        // Stops at the end of the buffer instead of reading past it: 6 two-byte indices asked of a
        // 10-byte buffer give 5. Reading starts at the buffer's first byte, whatever start the
        // draw names.
        for (size_t i = 0; i < count && (i + 1) * size <= m.size(); ++i) {
            uint32_t v = 0;
            // A two-byte index fills the low half of v on a little-endian machine, and the zeroed
            // upper half stays zero. That is why v is cleared on each round.
            std::memcpy(&v, &m[i * size], size);
            d.indices.push_back(v);
        }
    }
    d.inputLayout = bound_.inputLayout;
    d.vertexShader = bound_.vertexShader;
    d.pixelShader = bound_.pixelShader;
    for (int i = 0; i < 3; ++i) d.views[i] = bound_.views[i];
    d.sampler = bound_.sampler;
    d.target = bound_.target;
    d.blend = bound_.blend;
    draws.push_back(std::move(d));
}

// Reduces shader code to its first four bytes, read with the lowest first: 01 02 03 04 gives
// 0x04030201. Null or shorter code gives -1, which no real tag can equal because the others are
// never negative. Codes that begin alike share a tag.
int64_t D3D11Fake::CodeTag(const void *code, size_t length) {
    if (!code || length < 4) return -1;
    const uint8_t *b = static_cast<const uint8_t *>(code);
    return int64_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

// Counts failed calls and those made from within the hook too, since both are logged.
int D3D11Fake::Count(const std::string &name) const {
    return int(std::count_if(calls_.begin(), calls_.end(), [&](const Call &c) { return c.name == name; }));
}

// Returns copies in the order of the calls, so the result stays valid when later calls are
// recorded.
std::vector<D3D11Fake::Call> D3D11Fake::CallsOf(const std::string &name) const {
    std::vector<Call> out;
    for (const Call &c : calls_)
        if (c.name == name) out.push_back(c);
    return out;
}

// Adds loaded libraries and objects that still have references; 0 after shutdown means that
// everything was given back. A live swap chain counts as 2, itself and its back buffer.
int D3D11Fake::LiveObjectCount() const {
    int live = loadedLibraries_;
    for (const auto &o : objects_) live += o->refs > 0 ? 1 : 0;
    return live;
}

// The pointer serves purely as a key and is not dereferenced, so a null or foreign one can be
// passed and finds nothing.
D3D11Fake::Object *D3D11Fake::Find(const void *object) const {
    const auto found = byAddress_.find(object);
    return found == byAddress_.end() ? nullptr : found->second;
}

// Finds released objects as well, so a test can follow up an id from the record after the object
// is gone.
D3D11Fake::Object *D3D11Fake::ById(int id) const {
    for (const auto &o : objects_)
        if (o->id == id) return o.get();
    return nullptr;
}

// Null gives -1 here like any unknown pointer; the helper Id is what turns null into 0 for the
// record.
int D3D11Fake::IdOf(const void *object) const {
    const Object *o = Find(object);
    return o ? o->id : -1;
}
