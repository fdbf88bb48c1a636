// The wrappers of the Direct3D 11 back end: the libraries, the factory, the device, the multisample
// fit, the live-object counters, and one routine per method the back end calls, with the routed
// forms that hand a loader thread's call to the main thread.
#include "MdGfxD3D11Wrap.h"

#include "MdGfxD3D11Internal.h"
#include "MdGfxD3D11Platform.h"

#include "MdASyncLoad.h"
#include "MdGfx.h"
#include "MdLog.h"
#include "MdWindow.h"

// The wrappers reach Direct3D and DXGI through the function table from P() and keep the modules,
// factory, adapter, device and context in g_D3D11. The order is libraries, factory, then device;
// ReleaseDeviceObjects_D3D11 must come before the libraries are freed. Wrappers that create
// resources, views, shaders or states raise a counter in g_D3D11LiveObjects and the matching
// release lowers it, so DumpLiveObjectCounts_D3D11 can show what is left. The device is created
// single-threaded, so a loader thread has to use the forms with an async flag, which go through
// Routed.
D3D11_LIVE_OBJECT_COUNTS g_D3D11LiveObjects = {};
D3D11_GLOBAL_OBJECTS g_D3D11 = {};

namespace {

const D3D11_PLATFORM_FUNCS &P() { return D3D11Platform(); }

// The frames the device may queue before Present blocks: DXGI's own default. The frame loop paces
// the frames itself and presents without waiting for the vertical blank, so a fast device never
// queues one; where the device is slower than the loop (Mesa's llvmpipe behind Wine's wined3d),
// a queue lets the loop draw the next frame while the device draws this one. With a latency of 1
// Present waited each frame for the frame before to be drawn, and wined3d waits by spinning: the
// demo played at 55 frames a second on four free cores and 34 on shared ones, and the wait took
// half a core or more. wined3d queues one frame fewer than the latency asks (2 behaves as 1), so
// 3 is the least that lets it overlap two frames.
constexpr uint32_t kMaximumFrameLatency = 3;

// The routed form: at once with the flag clear, else on the main thread.
template <class F> int Routed(int async, F call) { return async ? RunCallOnMainThread(call) : call(); }

// Only an exact MD_S_OK counts, not every success code: a creation call without an output pointer
// merely validates, answers S_FALSE and makes no object. The result goes back unchanged. The
// counter is a plain integer with no lock, one more reason to route calls to one thread.
int Counted(int result, int32_t &counter) {
    if (result == MD_S_OK) ++counter;
    return result;
}

// Lowers the counter once per call, whatever references remain, so each call must pair with one
// counted creation. A null object leaves the counter alone and returns 0.
int ReleaseCounted(void *object, int32_t &counter) {
    if (!object) return 0;
    --counter;
    return int(P().release(object));
}

// For the objects in g_D3D11, which have no counter. Null is accepted, so failure paths can name
// objects that were never obtained, and clearing the pointer keeps a second call from releasing
// twice.
template <class T> void ReleaseAndClear(T *&object) {
    if (object) P().release(object);
    object = nullptr;
}

// A zero flag silences the line, which lets the DXGI and factory routines run without log output.
void Log(int log, const char *text) {
    if (log) WriteLogUtf8(text);
}

} // namespace

// ---- Libraries -----------------------------------------------------------------------------------

int LoadD3D11Library_D3D11() {
    WriteLogUtf8("d3d11.dll の読み込み.... ");
    // A module already loaded is kept, so one FreeD3D11Library_D3D11 balances any number of calls.
    if (!g_D3D11.d3d11Module) g_D3D11.d3d11Module = P().loadLibrary(u"d3d11.dll");
    if (!g_D3D11.d3d11Module) {
        WriteLogUtf8("失敗\n");
        return -1;
    }
    WriteLogUtf8("成功\n");
    return 0;
}

int LoadDxgiLibrary_D3D11(int log) {
    Log(log, "dxgi.dll の読み込み.... ");
    if (!g_D3D11.dxgiModule) g_D3D11.dxgiModule = P().loadLibrary(u"dxgi.dll");
    if (!g_D3D11.dxgiModule) {
        // Without dxgi.dll the d3d11 module is given up too, so after a failure both have to be
        // loaded again, d3d11.dll first.
        if (g_D3D11.d3d11Module) P().freeLibrary(g_D3D11.d3d11Module);
        g_D3D11.d3d11Module = nullptr;
        Log(log, "失敗\n");
        return -1;
    }
    Log(log, "成功\n");
    return 0;
}

int FreeD3D11Library_D3D11() {
    if (!g_D3D11.d3d11Module) return 0;
    WriteLogUtf8("d3d11.dll の解放 1\n");
    // Code of this library must not run afterwards, so the device, context and other objects have
    // to be released before.
    P().freeLibrary(g_D3D11.d3d11Module);
    g_D3D11.d3d11Module = nullptr;
    return 0;
}

int FreeDxgiLibrary_D3D11(int log) {
    if (!g_D3D11.dxgiModule) return 0;
    Log(log, "dxgi.dll の解放 1\n");
    // The factory and the adapters come from this library and have to be gone by now.
    P().freeLibrary(g_D3D11.dxgiModule);
    g_D3D11.dxgiModule = nullptr;
    return 0;
}

// ---- Factory -------------------------------------------------------------------------------------

int CreateFactory_D3D11(int log) {
    // Drops the earlier factory and its factory6 first, so that their references are not lost when
    // the pointers are overwritten.
    if (g_D3D11.factory) ReleaseFactory_D3D11();
    struct Creator {
        // Tells callCreateFactory which signature the entry has, and decides below which of the
        // factory pointers are set.
        int version;
        const char *entryName;
        const char *entryLine;
        const char *createLine;
    };
    // Newest first; the loop stops at the first one that works. Being unable to find or call one
    // entry only moves on to the next.
    static const Creator creators[] = {
        {2, "CreateDXGIFactory2", "API CreateDXGIFactory2 のアドレスを取得します.... ", "IDXGIFactory2 を作成します.... "},
        {1, "CreateDXGIFactory1", "API CreateDXGIFactory1 のアドレスを取得します.... ", "IDXGIFactory1 を作成します.... "},
        {0, "CreateDXGIFactory", "API CreateDXGIFactory のアドレスを取得します.... ", "IDXGIFactory を作成します.... "},
    };
    for (const Creator &c : creators) {
        Log(log, c.entryLine);
        // Without the DXGI module all three lookups come out null and the routine returns -1.
        void *entry = g_D3D11.dxgiModule ? P().findEntry(g_D3D11.dxgiModule, c.entryName) : nullptr;
        if (!entry) {
            Log(log, "失敗\n");
            continue;
        }
        Log(log, "成功\n");
        Log(log, c.createLine);
        void *factory = nullptr;
        const int result = P().callCreateFactory(entry, c.version, &factory);
        if (result < 0 || !factory) {
            Log(log, "失敗\n");
            continue;
        }
        Log(log, "成功\n");
        // One object with one reference, stored under up to three types: version 0 sets factory
        // only, version 1 adds factory1, version 2 adds factory2 as well. ReleaseFactory_D3D11
        // therefore releases it once.
        g_D3D11.factory = static_cast<IDXGIFactory *>(factory);
        if (c.version >= 1) g_D3D11.factory1 = static_cast<IDXGIFactory1 *>(factory);
        if (c.version == 2) g_D3D11.factory2 = static_cast<IDXGIFactory2 *>(factory);
        break;
    }
    if (!g_D3D11.factory) return -1;
    Log(log, "API CreateDXGIFactory6 のアドレスを取得します.... ");
    void *factory6 = nullptr;
    // Asked of the factory itself, and a reference of its own if granted. Its absence is no
    // failure: the result is still 0, and CreateDeviceAndContext_D3D11 then enumerates adapters
    // through the plain factory.
    if (P().queryInterface(g_D3D11.factory, MD_IID_IDXGIFactory6, &factory6) >= 0 && factory6) {
        g_D3D11.factory6 = static_cast<IDXGIFactory6 *>(factory6);
        Log(log, "成功\n");
    } else {
        Log(log, "失敗\n");
    }
    return 0;
}

int ReleaseFactory_D3D11() {
    ReleaseAndClear(g_D3D11.factory);
    // factory1 and factory2 are further names for the object just released, so they are cleared
    // and not released.
    g_D3D11.factory1 = nullptr;
    g_D3D11.factory2 = nullptr;
    // factory6 came from QueryInterface with its own reference and needs its own release.
    ReleaseAndClear(g_D3D11.factory6);
    return 0;
}

// ---- Device --------------------------------------------------------------------------------------

int ChooseAdapterForWindow(const D3D11_ADAPTER_LIST *list, const MD_RECT *window, int current) {
    // Three passes: the current adapter if one of its outputs holds the whole window, then the
    // first adapter with such an output, then the one with the largest overlap. Edges that touch
    // count as inside, so a window from 0 to 1920 fits an output from 0 to 1920.
    auto contains = [window](const MD_RECT &r) {
        return window->left >= r.left && window->top >= r.top && window->right <= r.right &&
               window->bottom <= r.bottom;
    };
    auto holdsWindow = [&](int a) {
        const ADAPTER_RECORD &adapter = list->adapters[a];
        for (int o = 0; o < adapter.outputCount; ++o)
            if (contains(adapter.outputs[o].DesktopCoordinates)) return true;
        return false;
    };
    // The current index is checked against the list before use, and it wins over others that also
    // hold the window, so the adapter does not change without need.
    if (current >= 0 && current < list->count && holdsWindow(current)) return current;
    for (int a = 0; a < list->count; ++a)
        if (holdsWindow(a)) return a;
    // Stays the answer if no adapter overlaps the window, so an index that was out of range on
    // entry can also be returned.
    int best = current;
    int64_t bestArea = 0;
    for (int a = 0; a < list->count; ++a) {
        const ADAPTER_RECORD &adapter = list->adapters[a];
        MD_RECT r = {0, 0, 0, 0};
        for (int o = 0; o < adapter.outputCount; ++o)
            if (adapter.outputs[o].AttachedToDesktop) r = adapter.outputs[o].DesktopCoordinates;
        ClipRectToRect(&r, window);
        // Widened to 64 bits before multiplying, as the product of two large sides may not fit 32.
        const int64_t area = (int64_t(r.right) - r.left) * (int64_t(r.bottom) - r.top);
        // Strictly greater, so of two equal overlaps the lower index wins and an area of 0 never
        // replaces current.
        if (area > bestArea) {
            bestArea = area;
            best = a;
        }
    }
    return best;
}

// Returns 0 only with both a device and a context in g_D3D11. Needs the d3d11 module and a
// factory; a failure after the entry point is found releases the adapter, device and context
// objects again but keeps the factory.
int CreateDeviceAndContext_D3D11() {
    if (!g_D3D11.d3d11Module) return -1;
    if (GfxHostWindowed() == 1 || GetFullScreenFitMode() == 0) SetEnableDwmComposition(1);
    WriteLogUtf8("API D3D11CreateDevice のアドレスを取得します.... ");
    void *createDevice = P().findEntry(g_D3D11.d3d11Module, "D3D11CreateDevice");
    if (!createDevice) {
        WriteLogUtf8("失敗\n");
        return -1;
    }
    WriteLogUtf8("成功\n");
    WriteLogUtf8("IDXGIAdapter を取得します.... ");
    MD_RECT window = {0, 0, 0, 0};
    // If the window's rectangle cannot be read, the adapter index from before is kept.
    if (P().getWindowRect(g_GraphicsHost.getOutputWindowHandle(), &window) == 0)
        g_D3D11.adapterIndex = ChooseAdapterForWindow(&g_D3D11Adapters, &window, g_D3D11.adapterIndex);
    // Starts as a failure, so that having no factory at all leads to the clean-up at the end.
    int result = -1;
    if (g_D3D11.factory6)
        result = FactoryEnumAdapterByGpuPreference_D3D11(uint32_t(g_D3D11.adapterIndex),
                                                         MD_DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE, &g_D3D11.adapter);
    else if (g_D3D11.factory)
        result = FactoryEnumAdapters_D3D11(uint32_t(g_D3D11.adapterIndex), &g_D3D11.adapter);
    if (result >= 0 && g_D3D11.adapter) {
        WriteLogUtf8("成功\n");
        struct Query {
            const char *line;
            MD_IID iid;
            void **out;
        };
        // Each newer interface is asked of the one before, and the chain stops at the first
        // refusal, since an adapter without one version does not offer the later ones. A refusal
        // is only logged; the device is created from the base adapter anyway.
        const Query queries[] = {
            {"IDXGIAdapter1 を取得します.... ", MD_IID_IDXGIAdapter1, reinterpret_cast<void **>(&g_D3D11.adapter1)},
            {"IDXGIAdapter2 を取得します.... ", MD_IID_IDXGIAdapter2, reinterpret_cast<void **>(&g_D3D11.adapter2)},
            {"IDXGIAdapter3 を取得します.... ", MD_IID_IDXGIAdapter3, reinterpret_cast<void **>(&g_D3D11.adapter3)},
            {"IDXGIAdapter4 を取得します.... ", MD_IID_IDXGIAdapter4, reinterpret_cast<void **>(&g_D3D11.adapter4)},
        };
        void *from = g_D3D11.adapter;
        for (const Query &q : queries) {
            WriteLogUtf8(q.line);
            if (P().queryInterface(from, q.iid, q.out) < 0 || !*q.out) {
                *q.out = nullptr;
                WriteLogUtf8("失敗\n");
                break;
            }
            WriteLogUtf8("成功\n");
            // Every interface obtained holds a reference of its own, which is why adapter to
            // adapter4 are released one by one later.
            from = *q.out;
        }
        WriteLogUtf8("Direct3D 11 FeatureLevel 11_0 以上を対象とします\n");
        // In order of preference: the runtime takes the first level the adapter supports and
        // reports it through level.
        static const uint32_t levels[] = {MD_D3D_FEATURE_LEVEL_11_1, MD_D3D_FEATURE_LEVEL_11_0};
        WriteLogUtf8("ID3D11Device オブジェクトを取得します.... ");
        uint32_t level = 0;
        // Direct3D requires the driver type UNKNOWN when an adapter is given. SINGLETHREADED
        // switches off the runtime's locking, so device and context may be used by one thread at a
        // time only; this is what the Routed forms are for.
        result = P().callCreateDevice(createDevice, g_D3D11.adapter, MD_D3D_DRIVER_TYPE_UNKNOWN,
                                      MD_D3D11_CREATE_DEVICE_SINGLETHREADED, levels, 2, MD_D3D11_SDK_VERSION,
                                      &g_D3D11.device, &level, &g_D3D11.context);
        if (result == MD_S_OK && g_D3D11.device && g_D3D11.context) {
            g_D3D11.featureLevel = level;
            WriteLogUtf8("成功\n");
            WriteLogUtf8("IDXGIDevice1 を取得します.... ");
            void *dxgiDevice = nullptr;
            // Without IDXGIDevice1 only the latency setting is skipped; the device is still good
            // and the routine returns 0.
            if (P().queryInterface(g_D3D11.device, MD_IID_IDXGIDevice1, &dxgiDevice) < 0 || !dxgiDevice) {
                WriteLogUtf8("失敗\n");
            } else {
                g_D3D11.dxgiDevice1 = static_cast<IDXGIDevice1 *>(dxgiDevice);
                WriteLogUtf8("成功\n");
                P().dxgiDeviceSetMaximumFrameLatency(g_D3D11.dxgiDevice1, kMaximumFrameLatency);
                WriteLogFormatUtf8("IDXGIDevice1->SetMaximunFrameLatency( %u ); を実行しました", unsigned(kMaximumFrameLatency));
            }
            return 0;
        }
    }
    WriteLogUtf8("失敗\n");
    // Reached with anything from no adapter to a device without a context, so each pointer may or
    // may not be set; the null ones pass through.
    ReleaseAndClear(g_D3D11.context);
    ReleaseAndClear(g_D3D11.device);
    ReleaseAndClear(g_D3D11.adapter);
    ReleaseAndClear(g_D3D11.adapter1);
    ReleaseAndClear(g_D3D11.adapter2);
    ReleaseAndClear(g_D3D11.adapter3);
    ReleaseAndClear(g_D3D11.adapter4);
    ReleaseAndClear(g_D3D11.dxgiDevice1);
    return -1;
}

int ReleaseDeviceObjects_D3D11() {
    if (g_D3D11.context) {
        // ClearState unbinds everything, which drops the references the context holds on bound
        // objects, and Flush lets destructions the runtime has put off take place. Both need the
        // context and so come before its release.
        P().contextClearState(g_D3D11.context);
        P().contextFlush(g_D3D11.context);
    }
    ReleaseAndClear(g_D3D11.context);
    ReleaseAndClear(g_D3D11.dxgiDevice1);
    ReleaseAndClear(g_D3D11.device);
    ReleaseAndClear(g_D3D11.adapter);
    ReleaseAndClear(g_D3D11.adapter1);
    ReleaseAndClear(g_D3D11.adapter2);
    ReleaseAndClear(g_D3D11.adapter3);
    ReleaseAndClear(g_D3D11.adapter4);
    // Last, after the device and the adapters found through it; the libraries may be freed only
    // after this.
    ReleaseFactory_D3D11();
    return 0;
}

// These three look at the pointer only; a device that has been lost still counts as created until
// it is released.
int IsDeviceCreated_D3D11() { return g_D3D11.device ? 1 : 0; }
int IsFactoryCreated_D3D11() { return g_D3D11.factory ? 1 : 0; }
int IsFactory6Created_D3D11() { return g_D3D11.factory6 ? 1 : 0; }

// ---- Multisample fit -----------------------------------------------------------------------------

int DeviceCheckMultisampleDirect_D3D11(uint32_t format, uint32_t *count, uint32_t *quality, int exact) {
    // A count below 2 needs no question (and a count of 0 would never come down to 1).
    if (*count <= 1 || *count > 0x7FFFFFFF) {
        *count = 1;
        *quality = 0;
        // Values above 0x7FFFFFFF, such as a negative int turned unsigned, are treated like no
        // multisampling; lowering them one at a time would take billions of queries.
        return 0;
    }
    // Lowers *count until format supports it; levels receives its quality-level count there.
    auto fit = [&](uint32_t f, uint32_t *levels) {
        // With exact set, the first refusal ends the search with -1. Otherwise the count goes down
        // by one per question; on reaching 1 it returns 0 with levels still 0, so callers look at
        // *count before using levels.
        for (;;) {
            *levels = 0;
            // Support needs both a good result and at least one quality level, because an
            // unsupported count can be answered with success and 0 levels.
            if (P().deviceCheckMultisampleQualityLevels(g_D3D11.device, f, *count, levels) == MD_S_OK && *levels > 0)
                return 0;
            if (exact) return -1;
            if (--*count <= 1) return 0;
        }
    };
    // Colour and D16 depth are asked in turn until both accept one count. If colour takes 8 but
    // depth only 4, depth brings 8 down to 4, colour is asked again at 4, and the second round
    // agrees. The count never rises, so the loop ends.
    uint32_t colorLevels = 0, depthLevels = 0;
    for (;;) {
        if (fit(format, &colorLevels) < 0) break;
        if (*count <= 1) break;
        const uint32_t colorCount = *count;
        if (fit(MD_DXGI_FORMAT_D16_UNORM, &depthLevels) < 0) break;
        if (*count <= 1) break;
        // A count the depth format brought down is asked of the colour format again.
        if (*count == colorCount) {
            // Qualities run from 0 to levels - 1 and one value must suit both formats, so the
            // smaller number decides. With 17 colour and 9 depth levels the last is 8: a wish of
            // 20 becomes 8, a wish of 3 stays.
            const uint32_t last = (colorLevels < depthLevels ? colorLevels : depthLevels) - 1;
            if (*quality > last) *quality = last;
            return 0;
        }
    }
    *quality = 0;
    // Falling to 1 is a valid answer, meaning no multisampling. What remains is a refusal under
    // exact, where *count keeps the value asked for and *quality is 0.
    if (*count <= 1) {
        *count = 1;
        return 0;
    }
    return -1;
}

int DeviceCheckMultisample_D3D11(uint32_t format, uint32_t *count, uint32_t *quality, int exact, int async) {
    // The lambda refers to this call's own arguments, so it must have run by the time Routed
    // returns. The same holds for every routed wrapper below.
    return Routed(async, [&] { return DeviceCheckMultisampleDirect_D3D11(format, count, quality, exact); });
}

// ---- Live objects --------------------------------------------------------------------------------

int DumpLiveObjectCounts_D3D11() {
    struct Line {
        // A pointer to member, so one loop can read each counter and pair it with its text. A new
        // counter shows up in the log only if it gets a row here.
        int32_t D3D11_LIVE_OBJECT_COUNTS::*counter;
        const char *format;
    };
    // The geometry shaders have no line and no part in the sum.
    static const Line lines[] = {
        {&D3D11_LIVE_OBJECT_COUNTS::buffer, "ID3D11Buffer : %d"},
        {&D3D11_LIVE_OBJECT_COUNTS::texture1D, "ID3D11Texture1D : %d"},
        {&D3D11_LIVE_OBJECT_COUNTS::texture2D, "ID3D11Texture2D : %d"},
        {&D3D11_LIVE_OBJECT_COUNTS::texture3D, "ID3D11Texture3D : %d"},
        {&D3D11_LIVE_OBJECT_COUNTS::shaderResourceView, "ID3D11ShaderResourceView : %d"},
        {&D3D11_LIVE_OBJECT_COUNTS::renderTargetView, "ID3D11RenderTargetView : %d"},
        {&D3D11_LIVE_OBJECT_COUNTS::depthStencilView, "ID3D11DepthStencilView : %d"},
        {&D3D11_LIVE_OBJECT_COUNTS::inputLayout, "ID3D11InputLayout : %d"},
        {&D3D11_LIVE_OBJECT_COUNTS::vertexShader, "ID3D11VertexShader : %d"},
        {&D3D11_LIVE_OBJECT_COUNTS::pixelShader, "ID3D11PixelShader : %d"},
        {&D3D11_LIVE_OBJECT_COUNTS::blendState, "ID3D11BlendState : %d"},
        {&D3D11_LIVE_OBJECT_COUNTS::depthStencilState, "ID3D11DepthStencilState : %d"},
        {&D3D11_LIVE_OBJECT_COUNTS::rasterizerState, "ID3D11RasterizerState : %d"},
        {&D3D11_LIVE_OBJECT_COUNTS::samplerState, "ID3D11SamplerState : %d"},
    };
    WriteLogUtf8("Direct3D11 のオブジェクト数を出力\n");
    int sum = 0;
    for (const Line &line : lines) {
        const int value = g_D3D11LiveObjects.*line.counter;
        // Counters at zero or below are neither printed nor summed, so a negative one cannot hide
        // live objects: 3 buffers and -1 textures give a sum of 3.
        if (value <= 0) continue;
        WriteLogFormatUtf8(line.format, value);
        sum += value;
    }
    WriteLogFormatUtf8("Direct3D11 のオブジェクト合計数 : %d", sum);
    return 0;
}

// ---- Immediate context ---------------------------------------------------------------------------

int ContextCSSetShader_D3D11(ID3D11ComputeShader *shader) { return P().contextCSSetShader(g_D3D11.context, shader); }
// The context wrappers without an async flag run on the calling thread, act on g_D3D11.context and
// need it to exist. They belong on the thread that owns the device.
int ContextCopyResource_D3D11(ID3D11Resource *destination, ID3D11Resource *source) {
    return P().contextCopyResource(g_D3D11.context, destination, source);
}
// x, y and z place the copy in the destination while box cuts the source; a null box takes the
// whole source subresource.
int ContextCopySubresourceRegion_D3D11(ID3D11Resource *destination, uint32_t destinationSubresource, uint32_t x,
                                       uint32_t y, uint32_t z, ID3D11Resource *source, uint32_t sourceSubresource,
                                       const MD_D3D11_BOX *box) {
    return P().contextCopySubresourceRegion(g_D3D11.context, destination, destinationSubresource, x, y, z, source,
                                            sourceSubresource, box);
}
int ContextDSSetShader_D3D11(ID3D11DomainShader *shader) { return P().contextDSSetShader(g_D3D11.context, shader); }
int ContextDraw_D3D11(uint32_t vertexCount, uint32_t startVertex) {
    return P().contextDraw(g_D3D11.context, vertexCount, startVertex);
}
// baseVertex is added to each index read from the buffer: index 3 with a base of 100 fetches
// vertex 103.
int ContextDrawIndexed_D3D11(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) {
    return P().contextDrawIndexed(g_D3D11.context, indexCount, startIndex, baseVertex);
}
int ContextGSSetShader_D3D11(ID3D11GeometryShader *shader) { return P().contextGSSetShader(g_D3D11.context, shader); }
int ContextHSSetShader_D3D11(ID3D11HullShader *shader) { return P().contextHSSetShader(g_D3D11.context, shader); }
int ContextIASetIndexBuffer_D3D11(ID3D11Buffer *buffer, uint32_t format, uint32_t offset) {
    return P().contextIASetIndexBuffer(g_D3D11.context, buffer, format, offset);
}
int ContextIASetInputLayout_D3D11(ID3D11InputLayout *layout) {
    return P().contextIASetInputLayout(g_D3D11.context, layout);
}
int ContextIASetPrimitiveTopology_D3D11(uint32_t topology) {
    return P().contextIASetPrimitiveTopology(g_D3D11.context, topology);
}
// The three arrays run in parallel, with count entries each: buffer i goes to slot startSlot + i
// with strides[i] and offsets[i] in bytes.
int ContextIASetVertexBuffers_D3D11(uint32_t startSlot, uint32_t count, ID3D11Buffer *const *buffers,
                                    const uint32_t *strides, const uint32_t *offsets) {
    return P().contextIASetVertexBuffers(g_D3D11.context, startSlot, count, buffers, strides, offsets);
}
int ContextOMSetBlendState_D3D11(ID3D11BlendState *state, const float factor[4], uint32_t sampleMask) {
    return P().contextOMSetBlendState(g_D3D11.context, state, factor, sampleMask);
}
int ContextOMSetDepthStencilState_D3D11(ID3D11DepthStencilState *state, uint32_t stencilRef) {
    return P().contextOMSetDepthStencilState(g_D3D11.context, state, stencilRef);
}
// The depth view must agree with the colour views in size and sampling, which is why
// CreateDepthBuffer_D3D11 copies the screen's values.
int ContextOMSetRenderTargets_D3D11(uint32_t count, ID3D11RenderTargetView *const *views,
                                    ID3D11DepthStencilView *depthView) {
    return P().contextOMSetRenderTargets(g_D3D11.context, count, views, depthView);
}
int ContextPSSetConstantBuffers_D3D11(uint32_t startSlot, uint32_t count, ID3D11Buffer *const *buffers) {
    return P().contextPSSetConstantBuffers(g_D3D11.context, startSlot, count, buffers);
}
int ContextPSSetSamplers_D3D11(uint32_t startSlot, uint32_t count, ID3D11SamplerState *const *samplers) {
    return P().contextPSSetSamplers(g_D3D11.context, startSlot, count, samplers);
}
int ContextPSSetShader_D3D11(ID3D11PixelShader *shader) { return P().contextPSSetShader(g_D3D11.context, shader); }
int ContextPSSetShaderResources_D3D11(uint32_t startSlot, uint32_t count, ID3D11ShaderResourceView *const *views) {
    return P().contextPSSetShaderResources(g_D3D11.context, startSlot, count, views);
}
int ContextRSSetState_D3D11(ID3D11RasterizerState *state) { return P().contextRSSetState(g_D3D11.context, state); }
int ContextRSSetViewports_D3D11(uint32_t count, const MD_D3D11_VIEWPORT *viewports) {
    return P().contextRSSetViewports(g_D3D11.context, count, viewports);
}
// Turns a multisampled subresource into a single-sampled one. The format says how to read the
// samples and matters when the resources are typeless.
int ContextResolveSubresource_D3D11(ID3D11Resource *destination, uint32_t destinationSubresource,
                                    ID3D11Resource *source, uint32_t sourceSubresource, uint32_t format) {
    return P().contextResolveSubresource(g_D3D11.context, destination, destinationSubresource, source, sourceSubresource,
                                         format);
}
int ContextVSSetConstantBuffers_D3D11(uint32_t startSlot, uint32_t count, ID3D11Buffer *const *buffers) {
    return P().contextVSSetConstantBuffers(g_D3D11.context, startSlot, count, buffers);
}
int ContextVSSetShader_D3D11(ID3D11VertexShader *shader) { return P().contextVSSetShader(g_D3D11.context, shader); }

// clearFlags selects depth, stencil or both; the value for a part not selected has no effect.
// CreateDepthBuffer_D3D11 uses this direct form.
int ContextClearDepthStencilViewDirect_D3D11(ID3D11DepthStencilView *view, uint32_t clearFlags, float depth,
                                             uint8_t stencil) {
    return P().contextClearDepthStencilView(g_D3D11.context, view, clearFlags, depth, stencil);
}
int ContextClearDepthStencilView_D3D11(ID3D11DepthStencilView *view, uint32_t clearFlags, float depth,
                                       uint8_t stencil, int async) {
    return Routed(async, [&] { return ContextClearDepthStencilViewDirect_D3D11(view, clearFlags, depth, stencil); });
}
int ContextClearRenderTargetViewDirect_D3D11(ID3D11RenderTargetView *view, const float color[4]) {
    // The platform call gets a local array of exactly four floats, not the caller's pointer.
    const float copy[4] = {color[0], color[1], color[2], color[3]};
    return P().contextClearRenderTargetView(g_D3D11.context, view, copy);
}
int ContextClearRenderTargetView_D3D11(ID3D11RenderTargetView *view, const float color[4], int async) {
    return Routed(async, [&] { return ContextClearRenderTargetViewDirect_D3D11(view, color); });
}
// On success mapped holds the address and the row and depth pitches. Rows must be stepped by that
// row pitch, which may be larger than the row's own bytes.
int ContextMapDirect_D3D11(ID3D11Resource *resource, uint32_t subresource, uint32_t mapType, uint32_t mapFlags,
                           MD_D3D11_MAPPED_SUBRESOURCE *mapped) {
    return P().contextMap(g_D3D11.context, resource, subresource, mapType, mapFlags, mapped);
}
int ContextMap_D3D11(ID3D11Resource *resource, uint32_t subresource, uint32_t mapType, uint32_t mapFlags,
                     MD_D3D11_MAPPED_SUBRESOURCE *mapped, int async) {
    return Routed(async, [&] { return ContextMapDirect_D3D11(resource, subresource, mapType, mapFlags, mapped); });
}
// Has to name the same resource and subresource as the map; the mapped address is dead afterwards.
int ContextUnmap_D3D11(ID3D11Resource *resource, uint32_t subresource, int async) {
    return Routed(async, [&] { return P().contextUnmap(g_D3D11.context, resource, subresource); });
}
// The runtime copies data before returning, so callers free or refill their memory at once, as the
// brightness volume and the staging uploads do. depthPitch matters only for volumes, and a null
// box means the whole subresource.
int ContextUpdateSubresourceDirect_D3D11(ID3D11Resource *resource, uint32_t subresource, const MD_D3D11_BOX *box,
                                         const void *data, uint32_t rowPitch, uint32_t depthPitch) {
    return P().contextUpdateSubresource(g_D3D11.context, resource, subresource, box, data, rowPitch, depthPitch);
}
int ContextUpdateSubresource_D3D11(ID3D11Resource *resource, uint32_t subresource, const MD_D3D11_BOX *box,
                                   const void *data, uint32_t rowPitch, uint32_t depthPitch, int async) {
    // The pixels are read on the main thread when async is set, so data must stay in place until
    // this returns; a loader thread's upload keeps a private staging block for that time.
    return Routed(async, [&] {
        return ContextUpdateSubresourceDirect_D3D11(resource, subresource, box, data, rowPitch, depthPitch);
    });
}

// ---- Device --------------------------------------------------------------------------------------

int DeviceCheckFormatSupport_D3D11(uint32_t format, uint32_t *support) {
    // Creates nothing, so no counter is involved; support receives a set of flag bits.
    return P().deviceCheckFormatSupport(g_D3D11.device, format, support);
}
// Direct3D returns the same state object again, with one more reference, for an equal description.
// The state counters therefore count references: two equal requests add 2 and need two releases.
int DeviceCreateBlendState_D3D11(const MD_D3D11_BLEND_DESC *desc, ID3D11BlendState **state) {
    return Counted(P().deviceCreateBlendState(g_D3D11.device, desc, state), g_D3D11LiveObjects.blendState);
}
int DeviceCreateDepthStencilState_D3D11(const MD_D3D11_DEPTH_STENCIL_DESC *desc, ID3D11DepthStencilState **state) {
    return Counted(P().deviceCreateDepthStencilState(g_D3D11.device, desc, state), g_D3D11LiveObjects.depthStencilState);
}
// The bytecode is that of a vertex shader: the elements are checked against its input signature,
// so the layout fits only shaders with a compatible one.
int DeviceCreateInputLayout_D3D11(const MD_D3D11_INPUT_ELEMENT_DESC *elements, uint32_t count, const void *bytecode,
                                  size_t length, ID3D11InputLayout **layout) {
    return Counted(P().deviceCreateInputLayout(g_D3D11.device, elements, count, bytecode, length, layout), g_D3D11LiveObjects.inputLayout);
}
int DeviceCreateRasterizerState_D3D11(const MD_D3D11_RASTERIZER_DESC *desc, ID3D11RasterizerState **state) {
    return Counted(P().deviceCreateRasterizerState(g_D3D11.device, desc, state), g_D3D11LiveObjects.rasterizerState);
}
int DeviceCreateSamplerState_D3D11(const MD_D3D11_SAMPLER_DESC *desc, ID3D11SamplerState **state) {
    return Counted(P().deviceCreateSamplerState(g_D3D11.device, desc, state), g_D3D11LiveObjects.samplerState);
}

// Null data leaves the buffer's contents undefined, except that an immutable buffer cannot be made
// without data.
int DeviceCreateBufferDirect_D3D11(const MD_D3D11_BUFFER_DESC *desc, const MD_D3D11_SUBRESOURCE_DATA *data,
                                   ID3D11Buffer **buffer) {
    return Counted(P().deviceCreateBuffer(g_D3D11.device, desc, data, buffer), g_D3D11LiveObjects.buffer);
}
int DeviceCreateBuffer_D3D11(const MD_D3D11_BUFFER_DESC *desc, const MD_D3D11_SUBRESOURCE_DATA *data,
                             ID3D11Buffer **buffer, int async) {
    // The routed form calls the direct one, so the counter changes on the main thread along with
    // the creation. The other routed creators do the same.
    return Routed(async, [&] { return DeviceCreateBufferDirect_D3D11(desc, data, buffer); });
}
// A view holds its own reference to the resource, so the resource's memory lives on until the view
// is released too.
int DeviceCreateDepthStencilViewDirect_D3D11(ID3D11Resource *resource, const MD_D3D11_DEPTH_STENCIL_VIEW_DESC *desc,
                                             ID3D11DepthStencilView **view) {
    return Counted(P().deviceCreateDepthStencilView(g_D3D11.device, resource, desc, view), g_D3D11LiveObjects.depthStencilView);
}
int DeviceCreateDepthStencilView_D3D11(ID3D11Resource *resource, const MD_D3D11_DEPTH_STENCIL_VIEW_DESC *desc,
                                       ID3D11DepthStencilView **view, int async) {
    return Routed(async, [&] { return DeviceCreateDepthStencilViewDirect_D3D11(resource, desc, view); });
}
int DeviceCreateGeometryShaderDirect_D3D11(const void *bytecode, size_t length, ID3D11GeometryShader **shader) {
    return Counted(P().deviceCreateGeometryShader(g_D3D11.device, bytecode, length, shader), g_D3D11LiveObjects.geometryShader);
}
int DeviceCreateGeometryShader_D3D11(const void *bytecode, size_t length, ID3D11GeometryShader **shader, int async) {
    return Routed(async, [&] { return DeviceCreateGeometryShaderDirect_D3D11(bytecode, length, shader); });
}
int DeviceCreatePixelShaderDirect_D3D11(const void *bytecode, size_t length, ID3D11PixelShader **shader) {
    return Counted(P().deviceCreatePixelShader(g_D3D11.device, bytecode, length, shader), g_D3D11LiveObjects.pixelShader);
}
int DeviceCreatePixelShader_D3D11(const void *bytecode, size_t length, ID3D11PixelShader **shader, int async) {
    return Routed(async, [&] { return DeviceCreatePixelShaderDirect_D3D11(bytecode, length, shader); });
}
// A null description gives a view of the whole resource in its own format; a typeless resource
// needs one filled in.
int DeviceCreateRenderTargetViewDirect_D3D11(ID3D11Resource *resource, const MD_D3D11_RENDER_TARGET_VIEW_DESC *desc,
                                             ID3D11RenderTargetView **view) {
    return Counted(P().deviceCreateRenderTargetView(g_D3D11.device, resource, desc, view), g_D3D11LiveObjects.renderTargetView);
}
int DeviceCreateRenderTargetView_D3D11(ID3D11Resource *resource, const MD_D3D11_RENDER_TARGET_VIEW_DESC *desc,
                                       ID3D11RenderTargetView **view, int async) {
    return Routed(async, [&] { return DeviceCreateRenderTargetViewDirect_D3D11(resource, desc, view); });
}
int DeviceCreateShaderResourceViewDirect_D3D11(ID3D11Resource *resource,
                                               const MD_D3D11_SHADER_RESOURCE_VIEW_DESC *desc,
                                               ID3D11ShaderResourceView **view) {
    return Counted(P().deviceCreateShaderResourceView(g_D3D11.device, resource, desc, view), g_D3D11LiveObjects.shaderResourceView);
}
int DeviceCreateShaderResourceView_D3D11(ID3D11Resource *resource, const MD_D3D11_SHADER_RESOURCE_VIEW_DESC *desc,
                                         ID3D11ShaderResourceView **view, int async) {
    return Routed(async, [&] { return DeviceCreateShaderResourceViewDirect_D3D11(resource, desc, view); });
}
// data, when given, needs one entry for each subresource, ordered by array slice and then by
// level, as in the uploads' face * mips + level.
int DeviceCreateTexture2DDirect_D3D11(const MD_D3D11_TEXTURE2D_DESC *desc, const MD_D3D11_SUBRESOURCE_DATA *data,
                                      ID3D11Texture2D **texture) {
    return Counted(P().deviceCreateTexture2D(g_D3D11.device, desc, data, texture), g_D3D11LiveObjects.texture2D);
}
int DeviceCreateTexture2D_D3D11(const MD_D3D11_TEXTURE2D_DESC *desc, const MD_D3D11_SUBRESOURCE_DATA *data,
                                ID3D11Texture2D **texture, int async) {
    return Routed(async, [&] { return DeviceCreateTexture2DDirect_D3D11(desc, data, texture); });
}
int DeviceCreateVertexShaderDirect_D3D11(const void *bytecode, size_t length, ID3D11VertexShader **shader) {
    return Counted(P().deviceCreateVertexShader(g_D3D11.device, bytecode, length, shader), g_D3D11LiveObjects.vertexShader);
}
int DeviceCreateVertexShader_D3D11(const void *bytecode, size_t length, ID3D11VertexShader **shader, int async) {
    return Routed(async, [&] { return DeviceCreateVertexShaderDirect_D3D11(bytecode, length, shader); });
}
// Has no direct twin, so a caller already on the device's thread passes async 0, as the brightness
// volume does.
int DeviceCreateTexture3D_D3D11(const MD_D3D11_TEXTURE3D_DESC *desc, const MD_D3D11_SUBRESOURCE_DATA *data,
                                ID3D11Texture3D **texture, int async) {
    return Routed(async,
                  [&] { return Counted(P().deviceCreateTexture3D(g_D3D11.device, desc, data, texture), g_D3D11LiveObjects.texture3D); });
}

// ---- DXGI ----------------------------------------------------------------------------------------

int FactoryEnumAdapters_D3D11(uint32_t index, IDXGIAdapter **adapter) {
    // Needs a factory. An index past the last adapter gives a negative result, and an adapter that
    // is returned carries a reference the caller has to release.
    return P().factoryEnumAdapters(g_D3D11.factory, index, adapter);
}
int FactoryEnumAdapterByGpuPreference_D3D11(uint32_t index, uint32_t preference, IDXGIAdapter **adapter) {
    // Calls through factory6, which is null where DXGI does not offer it;
    // CreateDeviceAndContext_D3D11 tests it first.
    return P().factoryEnumAdapterByGpuPreference(g_D3D11.factory6, index, preference, adapter);
}
int FactoryMakeWindowAssociation_D3D11(void *window, uint32_t flags) {
    return P().factoryMakeWindowAssociation(g_D3D11.factory, window, flags);
}
int FactoryCreateSwapChain_D3D11(MD_DXGI_SWAP_CHAIN_DESC *desc, IDXGISwapChain **swapChain) {
    // Uses the global device, so both the factory and the device must exist.
    return P().factoryCreateSwapChain(g_D3D11.factory, g_D3D11.device, desc, swapChain);
}
int FactoryCreateSwapChainForHwnd_D3D11(ID3D11Device *device, void *window, const MD_DXGI_SWAP_CHAIN_DESC1 *desc,
                                        const MD_DXGI_SWAP_CHAIN_FULLSCREEN_DESC *fullScreenDesc,
                                        IDXGIOutput *restrictToOutput, IDXGISwapChain **swapChain) {
    // Needs factory2, which is set only when CreateDXGIFactory2 made the factory. Unlike the older
    // form it takes the device from the caller.
    return P().factoryCreateSwapChainForHwnd(g_D3D11.factory2, device, window, desc, fullScreenDesc, restrictToOutput,
                                             swapChain);
}
// The output comes with a reference but no counter, so it is released with ReleaseComObject.
int AdapterEnumOutputs_D3D11(IDXGIAdapter *adapter, uint32_t index, IDXGIOutput **output) {
    return P().adapterEnumOutputs(adapter, index, output);
}
int OutputWaitForVBlank_D3D11(IDXGIOutput *output) { return P().outputWaitForVBlank(output); }
// Each call adds a reference to the back buffer and is counted as a 2D texture, so it pairs with
// ReleaseTexture2D_D3D11, not ReleaseComObject.
int SwapChainGetBuffer_D3D11(IDXGISwapChain *swapChain, uint32_t index, ID3D11Texture2D **texture) {
    return Counted(P().swapChainGetBuffer(swapChain, index, texture), g_D3D11LiveObjects.texture2D);
}
int SwapChainGetContainingOutput_D3D11(IDXGISwapChain *swapChain, IDXGIOutput **output) {
    return P().swapChainGetContainingOutput(swapChain, output);
}
// The result is passed on untouched, so the caller sees a removed or reset device as a negative
// code.
int SwapChainPresent_D3D11(IDXGISwapChain *swapChain, uint32_t syncInterval, uint32_t flags) {
    return P().swapChainPresent(swapChain, syncInterval, flags);
}
// DXGI refuses to resize while references to the back buffers remain, so textures from
// SwapChainGetBuffer_D3D11 and the views on them must be released first.
int SwapChainResizeBuffers_D3D11(IDXGISwapChain *swapChain, uint32_t count, uint32_t width, uint32_t height,
                                 uint32_t format, uint32_t flags) {
    return P().swapChainResizeBuffers(swapChain, count, width, height, format, flags);
}
int SwapChainSetFullscreenState_D3D11(IDXGISwapChain *swapChain, int32_t fullScreen, IDXGIOutput *output) {
    return P().swapChainSetFullscreenState(swapChain, fullScreen, output);
}

// Four overloads of one name, chosen by the types of the two pointers; the object must be passed
// as its exact interface, since a void pointer matches none of them.
int AdapterOrViewGetDesc_D3D11(IDXGIAdapter *adapter, MD_DXGI_ADAPTER_DESC *desc) {
    return P().adapterGetDesc(adapter, desc);
}
int AdapterOrViewGetDesc_D3D11(ID3D11ShaderResourceView *view, MD_D3D11_SHADER_RESOURCE_VIEW_DESC *desc) {
    return P().shaderResourceViewGetDesc(view, desc);
}
int AdapterOrViewGetDesc_D3D11(ID3D11RenderTargetView *view, MD_D3D11_RENDER_TARGET_VIEW_DESC *desc) {
    return P().renderTargetViewGetDesc(view, desc);
}
int AdapterOrViewGetDesc_D3D11(ID3D11DepthStencilView *view, MD_D3D11_DEPTH_STENCIL_VIEW_DESC *desc) {
    return P().depthStencilViewGetDesc(view, desc);
}
int Texture2DGetDesc_D3D11(ID3D11Texture2D *texture, MD_D3D11_TEXTURE2D_DESC *desc) {
    return P().texture2DGetDesc(texture, desc);
}
int OutputGetDescOrViewGetResource_D3D11(IDXGIOutput *output, MD_DXGI_OUTPUT_DESC *desc) {
    return P().outputGetDesc(output, desc);
}
// GetResource adds a reference without raising a counter, so it is given back with
// ReleaseComObject. A counted release here would make the resource's counter one too low.
int OutputGetDescOrViewGetResource_D3D11(ID3D11View *view, ID3D11Resource **resource) {
    return P().viewGetResource(view, resource);
}
int GetComObjectDesc(IDXGISwapChain *swapChain, MD_DXGI_SWAP_CHAIN_DESC *desc) {
    return P().swapChainGetDesc(swapChain, desc);
}
// For objects without a counter, such as outputs and swap chains. A counted object released this
// way would stay in the log's totals for good.
int ReleaseComObject(void *object) { return object ? int(P().release(object)) : 0; }

// ---- Releases ------------------------------------------------------------------------------------

int ReleaseBufferDirect_D3D11(ID3D11Buffer *buffer) { return ReleaseCounted(buffer, g_D3D11LiveObjects.buffer); }
// Takes the pointer by value, so the caller's copy is not cleared as ReleaseAndClear does; callers
// reset it themselves, as ReleaseDepthBuffer_D3D11 does.
int ReleaseBuffer_D3D11(ID3D11Buffer *buffer, int async) {
    return Routed(async, [&] { return ReleaseBufferDirect_D3D11(buffer); });
}
int ReleaseTexture2D_D3D11(ID3D11Texture2D *texture) { return ReleaseCounted(texture, g_D3D11LiveObjects.texture2D); }
// For 2D textures the plain name is the immediate form and the Async name the routed one; the
// other routed releases have the plain name and mark the immediate form with Direct.
int ReleaseTexture2DAsync_D3D11(ID3D11Texture2D *texture, int async) {
    return Routed(async, [&] { return ReleaseTexture2D_D3D11(texture); });
}
int ReleaseTexture3DDirect_D3D11(ID3D11Texture3D *texture) { return ReleaseCounted(texture, g_D3D11LiveObjects.texture3D); }
int ReleaseTexture3D_D3D11(ID3D11Texture3D *texture, int async) {
    return Routed(async, [&] { return ReleaseTexture3DDirect_D3D11(texture); });
}
// Shader resource views, render target views, input layouts, geometry shaders and the state
// objects have no routed release here, so the caller must already be on the device's thread.
int ReleaseShaderResourceView_D3D11(ID3D11ShaderResourceView *view) {
    return ReleaseCounted(view, g_D3D11LiveObjects.shaderResourceView);
}
int ReleaseRenderTargetView_D3D11(ID3D11RenderTargetView *view) { return ReleaseCounted(view, g_D3D11LiveObjects.renderTargetView); }
int ReleaseDepthStencilViewDirect_D3D11(ID3D11DepthStencilView *view) {
    return ReleaseCounted(view, g_D3D11LiveObjects.depthStencilView);
}
int ReleaseDepthStencilView_D3D11(ID3D11DepthStencilView *view, int async) {
    // The counter falls on the main thread when async is set, the same place where the routed
    // creation raised it.
    return Routed(async, [&] { return ReleaseDepthStencilViewDirect_D3D11(view); });
}
int ReleaseInputLayout_D3D11(ID3D11InputLayout *layout) { return ReleaseCounted(layout, g_D3D11LiveObjects.inputLayout); }
int ReleaseVertexShaderDirect_D3D11(ID3D11VertexShader *shader) { return ReleaseCounted(shader, g_D3D11LiveObjects.vertexShader); }
int ReleaseVertexShader_D3D11(ID3D11VertexShader *shader, int async) {
    return Routed(async, [&] { return ReleaseVertexShaderDirect_D3D11(shader); });
}
int ReleaseGeometryShader_D3D11(ID3D11GeometryShader *shader) { return ReleaseCounted(shader, g_D3D11LiveObjects.geometryShader); }
int ReleasePixelShaderDirect_D3D11(ID3D11PixelShader *shader) { return ReleaseCounted(shader, g_D3D11LiveObjects.pixelShader); }
int ReleasePixelShader_D3D11(ID3D11PixelShader *shader, int async) {
    return Routed(async, [&] { return ReleasePixelShaderDirect_D3D11(shader); });
}
int ReleaseBlendState_D3D11(ID3D11BlendState *state) { return ReleaseCounted(state, g_D3D11LiveObjects.blendState); }
int ReleaseDepthStencilState_D3D11(ID3D11DepthStencilState *state) {
    return ReleaseCounted(state, g_D3D11LiveObjects.depthStencilState);
}
int ReleaseRasterizerState_D3D11(ID3D11RasterizerState *state) { return ReleaseCounted(state, g_D3D11LiveObjects.rasterizerState); }
// As equal descriptions can share one sampler, this may only give up one holder's reference; the
// counter still falls by one, matching the creation that raised it.
int ReleaseSamplerState_D3D11(ID3D11SamplerState *state) { return ReleaseCounted(state, g_D3D11LiveObjects.samplerState); }
