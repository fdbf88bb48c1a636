// The wrappers of the Direct3D 11 back end on the recording fake: the live-object counters and
// their dump, the routed forms, the libraries and the factory, the device and its adapter, and the
// multisample fit.
#include "unit/D3D11TestUtil.h"

#include "MdASyncLoad.h"
#include "MdPlatform.h"

#include <atomic>
#include <functional>
#include <string>

// This file's own names, apart from those of the other files in its unity group.
namespace file_GfxD3D11WrapTest {

using d3d11test::D3D11Test;

namespace {

// One kind of object: the method the fake knows it by, its counter, a create through the wrapper
// and the matching release.
struct CountedKind {
    // Passed to FailCall in the test below, so it has to be spelled as the fake records the call;
    // a name the fake does not match would arm no failure.
    const char *method;
    // A pointer to member: the test applies it to g_D3D11LiveObjects, so one loop body can read a
    // different counter for each row.
    int32_t D3D11_LIVE_OBJECT_COUNTS::*counter;
    // Takes void ** so that one signature serves fourteen interface types; each lambda casts back
    // to the type its wrapper expects.
    std::function<int(void **)> create;
    std::function<int(void *)> release;
};

// Builds the table by value. The lambdas run after this function has returned, so what they read
// must outlive it: the descriptions and the code bytes are static, and the resource maker is
// captured by copy.
std::vector<CountedKind> CountedKinds() {
    using C = D3D11_LIVE_OBJECT_COUNTS;
    static const MD_D3D11_BUFFER_DESC buffer = {16, 0, MD_D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    static const MD_D3D11_TEXTURE2D_DESC texture = {8, 8, 1, 1, MD_DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, 0, 0, 0, 0};
    static const MD_D3D11_TEXTURE3D_DESC volume = {8, 8, 8, 1, MD_DXGI_FORMAT_R8G8B8A8_UNORM, 0, 0, 0, 0};
    static const char code[4] = {};
    // Makes a new texture in the fake for each view created. It bypasses the wrappers, so no
    // live-object counter moves for it and the view's counter is the one under test. The rows'
    // release functions give back the view, not this resource.
    auto resource = [] { return reinterpret_cast<ID3D11Resource *>(D3D11Fake::Current()->Make(D3D11Fake::TEXTURE2D)); };
    return {
        {"CreateBuffer", &C::buffer,
         [](void **o) { return DeviceCreateBuffer_D3D11(&buffer, nullptr, reinterpret_cast<ID3D11Buffer **>(o), 0); },
         [](void *o) { return ReleaseBuffer_D3D11(static_cast<ID3D11Buffer *>(o), 0); }},
        {"CreateTexture2D", &C::texture2D,
         [](void **o) {
             // The last argument 0 asks for the direct form, which runs on the calling thread. The
             // routed tests further down pass 1 to the same wrapper and get a different path.
             return DeviceCreateTexture2D_D3D11(&texture, nullptr, reinterpret_cast<ID3D11Texture2D **>(o), 0);
         },
         [](void *o) { return ReleaseTexture2D_D3D11(static_cast<ID3D11Texture2D *>(o)); }},
        {"CreateTexture3D", &C::texture3D,
         [](void **o) {
             return DeviceCreateTexture3D_D3D11(&volume, nullptr, reinterpret_cast<ID3D11Texture3D **>(o), 0);
         },
         [](void *o) { return ReleaseTexture3D_D3D11(static_cast<ID3D11Texture3D *>(o), 0); }},
        {"CreateShaderResourceView", &C::shaderResourceView,
         [resource](void **o) {
             return DeviceCreateShaderResourceView_D3D11(resource(), nullptr,
                                                         reinterpret_cast<ID3D11ShaderResourceView **>(o), 0);
         },
         [](void *o) { return ReleaseShaderResourceView_D3D11(static_cast<ID3D11ShaderResourceView *>(o)); }},
        {"CreateRenderTargetView", &C::renderTargetView,
         [resource](void **o) {
             return DeviceCreateRenderTargetView_D3D11(resource(), nullptr,
                                                       reinterpret_cast<ID3D11RenderTargetView **>(o), 0);
         },
         [](void *o) { return ReleaseRenderTargetView_D3D11(static_cast<ID3D11RenderTargetView *>(o)); }},
        {"CreateDepthStencilView", &C::depthStencilView,
         [resource](void **o) {
             return DeviceCreateDepthStencilView_D3D11(resource(), nullptr,
                                                       reinterpret_cast<ID3D11DepthStencilView **>(o), 0);
         },
         [](void *o) { return ReleaseDepthStencilView_D3D11(static_cast<ID3D11DepthStencilView *>(o), 0); }},
        {"CreateInputLayout", &C::inputLayout,
         [](void **o) {
             // A layout with no elements, null and 0, is enough here, since the row is about the
             // counter and not about matching a vertex shader.
             return DeviceCreateInputLayout_D3D11(nullptr, 0, code, sizeof code,
                                                  reinterpret_cast<ID3D11InputLayout **>(o));
         },
         [](void *o) { return ReleaseInputLayout_D3D11(static_cast<ID3D11InputLayout *>(o)); }},
        {"CreateVertexShader", &C::vertexShader,
         [](void **o) {
             return DeviceCreateVertexShader_D3D11(code, sizeof code, reinterpret_cast<ID3D11VertexShader **>(o), 0);
         },
         [](void *o) { return ReleaseVertexShader_D3D11(static_cast<ID3D11VertexShader *>(o), 0); }},
        {"CreateGeometryShader", &C::geometryShader,
         [](void **o) {
             return DeviceCreateGeometryShader_D3D11(code, sizeof code, reinterpret_cast<ID3D11GeometryShader **>(o),
                                                     0);
         },
         [](void *o) { return ReleaseGeometryShader_D3D11(static_cast<ID3D11GeometryShader *>(o)); }},
        {"CreatePixelShader", &C::pixelShader,
         [](void **o) {
             return DeviceCreatePixelShader_D3D11(code, sizeof code, reinterpret_cast<ID3D11PixelShader **>(o), 0);
         },
         [](void *o) { return ReleasePixelShader_D3D11(static_cast<ID3D11PixelShader *>(o), 0); }},
        {"CreateBlendState", &C::blendState,
         [](void **o) { return DeviceCreateBlendState_D3D11(nullptr, reinterpret_cast<ID3D11BlendState **>(o)); },
         [](void *o) { return ReleaseBlendState_D3D11(static_cast<ID3D11BlendState *>(o)); }},
        {"CreateDepthStencilState", &C::depthStencilState,
         [](void **o) {
             return DeviceCreateDepthStencilState_D3D11(nullptr, reinterpret_cast<ID3D11DepthStencilState **>(o));
         },
         [](void *o) { return ReleaseDepthStencilState_D3D11(static_cast<ID3D11DepthStencilState *>(o)); }},
        {"CreateRasterizerState", &C::rasterizerState,
         [](void **o) {
             return DeviceCreateRasterizerState_D3D11(nullptr, reinterpret_cast<ID3D11RasterizerState **>(o));
         },
         [](void *o) { return ReleaseRasterizerState_D3D11(static_cast<ID3D11RasterizerState *>(o)); }},
        {"CreateSamplerState", &C::samplerState,
         [](void **o) { return DeviceCreateSamplerState_D3D11(nullptr, reinterpret_cast<ID3D11SamplerState **>(o)); },
         [](void *o) { return ReleaseSamplerState_D3D11(static_cast<ID3D11SamplerState *>(o)); }},
    };
}

} // namespace

// Runs the same life cycle on each row: two results that must not count, one success that must, a
// release that takes the count back, and a release of null.
TEST_F(D3D11Test, CreateCountsOnlyAnExactSuccessAndReleaseUncounts) {
    for (const CountedKind &kind : CountedKinds()) {
        SCOPED_TRACE(kind.method);
        // A reference to the global counter, so each check below reads its present value and not a
        // copy from the start of the row.
        int32_t &counter = g_D3D11LiveObjects.*kind.counter;
        void *object = nullptr;
        // MD_S_FALSE is the telling value: COM treats it as a success code, so a wrapper that
        // tested for "not negative" would count an object here. Counting has to depend on equality
        // with MD_S_OK.
        for (int result : {int(MD_S_FALSE), int(MD_E_FAIL)}) {
            // The failure must be used up by the one create that follows it, because the create
            // after this loop has to succeed on the same method.
            fake->FailCall(kind.method, result, 1);
            EXPECT_EQ(kind.create(&object), result);
            EXPECT_EQ(counter, 0);
        }
        EXPECT_EQ(kind.create(&object), MD_S_OK);
        EXPECT_EQ(counter, 1);
        kind.release(object);
        EXPECT_EQ(counter, 0);
        // The fake still knows the object after its last release, so the reference count can be
        // read as 0. This shows that the wrapper released the object itself and did not just lower
        // the counter.
        EXPECT_EQ(fake->Find(object)->refs, 0);
        kind.release(nullptr); // nothing to release: the counter stays
        EXPECT_EQ(counter, 0);
    }
    // The checks in the loop look at the row's own counter. This one catches a wrapper that also
    // moved the counter of another kind.
    EXPECT_TRUE(d3d11test::AllCountersZero());
}

// A back buffer is not created by the program but fetched from the swap chain, and the fetch hands
// out a reference. ReleaseTexture2D_D3D11 lowers the texture counter, so the fetch has to raise it
// or the count would drift below zero.
TEST_F(D3D11Test, SwapChainBufferCountsAsATexture) {
    MD_DXGI_SWAP_CHAIN_DESC desc = {};
    desc.BufferDesc.Width = 64;
    desc.BufferDesc.Height = 32;
    IDXGISwapChain *chain = nullptr;
    ASSERT_EQ(FactoryCreateSwapChain_D3D11(&desc, &chain), MD_S_OK);
    ID3D11Texture2D *buffer = nullptr;
    ASSERT_EQ(SwapChainGetBuffer_D3D11(chain, 0, &buffer), MD_S_OK);
    EXPECT_EQ(g_D3D11LiveObjects.texture2D, 1);
    ReleaseTexture2D_D3D11(buffer);
    ReleaseComObject(chain);
    EXPECT_EQ(g_D3D11LiveObjects.texture2D, 0);
    // The counters do not show the chain here, so the fake's own count proves that both the
    // buffer's reference and the chain are gone.
    EXPECT_EQ(fake->LiveObjectCount(), 0);
}

// With the routed argument 1 a call is meant for a loader thread, to be carried out by the main
// thread. Made on the main thread itself, it must come back with -1 and leave the device, the
// context and the output arguments alone.
TEST_F(D3D11Test, RoutedCallOnTheMainThreadIsRefusedWithoutCallingTheMethod) {
    const MD_D3D11_TEXTURE2D_DESC texture = {8, 8, 1, 1, MD_DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, 0, 0, 0, 0};
    const float color[4] = {1, 0, 0, 1};
    // Stays null throughout, because the create in the first lambda is refused. The asynchronous
    // release in the last lambda therefore gets null and must still answer -1.
    ID3D11Texture2D *t = nullptr;
    uint32_t count = 4, quality = 0;
    MD_D3D11_MAPPED_SUBRESOURCE mapped = {};
    const std::vector<std::function<int()>> routed = {
        [&] { return DeviceCreateTexture2D_D3D11(&texture, nullptr, &t, 1); },
        [&] { return ContextClearRenderTargetView_D3D11(nullptr, color, 1); },
        [&] { return ContextMap_D3D11(nullptr, 0, MD_D3D11_MAP_WRITE_DISCARD, 0, &mapped, 1); },
        [&] { return ContextUnmap_D3D11(nullptr, 0, 1); },
        [&] { return DeviceCheckMultisample_D3D11(MD_DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, 0, 1); },
        [&] { return ReleaseTexture2DAsync_D3D11(t, 1); },
    };
    for (const auto &call : routed) EXPECT_EQ(call(), -1);
    // The return value alone would not tell a refusal from a call that reached the device and
    // failed; the empty call list does.
    EXPECT_TRUE(fake->Calls().empty());
    EXPECT_EQ(count, 4u);
}

TEST_F(D3D11Test, RoutedCallFromALoaderThreadRunsOnTheMainThread) {
    // Starts at -1 so that "never asked" differs from the answers 0 and 1. It is atomic because
    // the callback that writes it may run on a thread other than the one that reads it.
    std::atomic<int> mainThreadAsked{-1};
    // Supports two quality levels up to 2 samples and none above. A request for 8 samples at
    // quality 5 must therefore come down to 2 samples, and the quality to the highest index of two
    // levels, which is 1.
    fake->qualityLevels = [&](uint32_t, uint32_t count) -> uint32_t {
        mainThreadAsked = IsMainThread();
        return count <= 2 ? 2 : 0;
    };
    // Shared between the threads: the lambda fills it on the loader thread, and the test reads it
    // after RunOnLoaderThread has come back and reported success.
    struct Job {
        bool done = false;
        int result = 0;
        uint32_t count = 8, quality = 5;
        ID3D11Texture2D *texture = nullptr;
        int textureResult = 0;
    } job;
    job.done = d3d11test::RunOnLoaderThread([&] {
        job.result = DeviceCheckMultisample_D3D11(MD_DXGI_FORMAT_R8G8B8A8_UNORM, &job.count, &job.quality, 0, 1);
        static const MD_D3D11_TEXTURE2D_DESC desc = {8, 8, 1, 1, MD_DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, 0, 0, 0, 0};
        job.textureResult = DeviceCreateTexture2D_D3D11(&desc, nullptr, &job.texture, 1);
    });
    ASSERT_TRUE(job.done);
    EXPECT_EQ(job.result, 0);
    EXPECT_EQ(job.count, 2u);
    EXPECT_EQ(job.quality, 1u);
    EXPECT_EQ(mainThreadAsked, 1);
    EXPECT_EQ(job.textureResult, MD_S_OK);
    // The texture was asked for on the loader thread, yet it lands in the same global counter as
    // one made directly.
    EXPECT_EQ(g_D3D11LiveObjects.texture2D, 1);
    ReleaseTexture2D_D3D11(job.texture);
}

TEST_F(D3D11Test, DumpListsThePositiveCountersAndTheirSum) {
    struct Case {
        D3D11_LIVE_OBJECT_COUNTS counts;
        std::vector<std::string> lines;   // present
        std::vector<std::string> absent;
    };
    D3D11_LIVE_OBJECT_COUNTS none = {};
    D3D11_LIVE_OBJECT_COUNTS some = {};
    some.buffer = 2;
    some.texture2D = 3;
    some.geometryShader = 4; // no line, not summed
    some.samplerState = -1;  // below zero: no line, not summed
    // The second case tells the summing rule apart from its neighbours: 2 + 3 gives 5, while
    // adding the geometry shaders as well would give 9 and adding every field set here would give
    // 8. In the first case "ID3D11" can be searched for safely, as the heading and the total spell
    // it "Direct3D11", which does not contain that text.
    const Case cases[] = {
        {none, {"Direct3D11 のオブジェクト数を出力\r\n", "Direct3D11 のオブジェクト合計数 : 0\r\n"}, {"ID3D11"}},
        {some,
         {"ID3D11Buffer : 2\r\n", "ID3D11Texture2D : 3\r\n", "Direct3D11 のオブジェクト合計数 : 5\r\n"},
         {"GeometryShader", "ID3D11SamplerState", "ID3D11Texture1D"}},
    };
    for (const Case &c : cases) {
        LogCapture capture;
        // The counters are written directly, with no objects behind them, because the dump reads
        // nothing but the numbers. That is also why they must be put back to zero at the end of
        // the test.
        g_D3D11LiveObjects = c.counts;
        DumpLiveObjectCounts_D3D11();
        for (const std::string &line : c.lines) EXPECT_TRUE(capture.Contains(line)) << line;
        for (const std::string &text : c.absent) EXPECT_FALSE(capture.Contains(text)) << text;
    }
    g_D3D11LiveObjects = D3D11_LIVE_OBJECT_COUNTS{};
}

// Varies which creator functions the library offers and whether the factory answers as version 6,
// then checks that exactly one creator is called, with no trial calls of the others.
TEST_F(D3D11Test, FactoryComesFromTheNewestCreatorTheLibraryHas) {
    struct Case {
        bool has2, has1, has0, has6;
        int result;
        const char *creator; // the creator called, or null
        bool factory2;
    };
    // The version 6 flag varies apart from the creators. The third row gets a version 6 factory
    // out of the oldest creator, and the last has the flag set but no creator, so nothing can be
    // made.
    const Case cases[] = {
        {true, true, true, true, 0, "CreateDXGIFactory2", true},
        {false, true, true, false, 0, "CreateDXGIFactory1", false},
        {false, false, true, true, 0, "CreateDXGIFactory", false},
        {false, false, false, true, -1, nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.creator ? c.creator : "none");
        fake->createFactory2 = c.has2;
        fake->createFactory1 = c.has1;
        fake->createFactory0 = c.has0;
        fake->factory6 = c.has6;
        fake->ClearCalls();
        // Loading succeeds in the last row too: a library without a creator is not a loading
        // error, and the -1 comes from CreateFactory_D3D11.
        ASSERT_EQ(LoadDxgiLibrary_D3D11(1), 0);
        EXPECT_EQ(CreateFactory_D3D11(1), c.result);
        const char *creators[] = {"CreateDXGIFactory2", "CreateDXGIFactory1", "CreateDXGIFactory"};
        for (const char *name : creators)
            EXPECT_EQ(fake->Count(name), c.creator && std::string(name) == c.creator ? 1 : 0);
        EXPECT_EQ(g_D3D11.factory2 != nullptr, c.factory2);
        EXPECT_EQ(IsFactory6Created_D3D11(), c.result == 0 && c.has6 ? 1 : 0);
        // The factory goes before the library, since the code behind its methods lives in that
        // library. The last row comes here without a factory, so the release has to accept that as
        // well.
        ReleaseFactory_D3D11();
        FreeDxgiLibrary_D3D11(1);
        EXPECT_EQ(fake->LiveObjectCount(), 0);
    }
}

TEST_F(D3D11Test, AdaptersAreListedByGpuPreferenceOnlyWithFactory6) {
    for (bool has6 : {true, false}) {
        // The adapter list is kept once it is made, so without this reset the second pass would
        // return at once and list nothing through the older method.
        d3d11test::ResetBackEndState();
        fake->factory6 = has6;
        fake->ClearCalls();
        ASSERT_EQ(EnumerateAdapters_D3D11(), 0);
        EXPECT_EQ(fake->Count("EnumAdapterByGpuPreference") > 0, has6);
        EXPECT_EQ(fake->Count("EnumAdapters") > 0, !has6);
        EXPECT_EQ(g_D3D11Adapters.count, 1);
        EXPECT_EQ(g_D3D11Adapters.adapters[0].outputCount, 1);
        EXPECT_EQ(fake->LiveObjectCount(), 0); // the list made its own factory and gave it back
    }
    // Looked for after both passes, so the text does not say which of the two methods produced it.
    EXPECT_TRUE(log.Contains("\tAdapter No.0 Desc:Fake Adapter  VRAM:256MB\r\n"));
    EXPECT_TRUE(log.Contains("\t\tOutput Device No.0 Name:\\\\.\\DISPLAY1 ( 0, 0 )-( 1024, 768 )\r\n"));
    // Once made, the list stays.
    fake->ClearCalls();
    EXPECT_EQ(EnumerateAdapters_D3D11(), 0);
    EXPECT_TRUE(fake->Calls().empty());
}

// Checks the choice on a hand-made list, without a device or the fake's adapters. The windows are
// 480 rows high and, where they touch a monitor, lie within its rows, so the covered columns alone
// decide.
TEST_F(D3D11Test, AdapterFollowsTheWindowRectangle) {
    D3D11_ADAPTER_LIST list = {};
    // Appends one adapter with its outputs. The output count goes up in the second assignment, so
    // both lines write the same output; moving the increment to the first would split one output
    // over two records.
    auto adapter = [&list](std::vector<std::pair<MD_RECT, int>> outputs) {
        ADAPTER_RECORD &a = list.adapters[list.count++];
        for (const auto &o : outputs) {
            a.outputs[a.outputCount].DesktopCoordinates = o.first;
            a.outputs[a.outputCount++].AttachedToDesktop = o.second;
        }
    };
    adapter({{{0, 0, 1920, 1080}, 1}});                               // 0: left monitor
    adapter({{{1920, 0, 3840, 1080}, 1}});                            // 1: right monitor
    adapter({{{3840, 0, 5760, 1080}, 1}, {{-1920, 0, 0, 1080}, 0}});  // 2: a third, and an unattached one
    struct Case {
        MD_RECT window;
        int current;
        int expected;
    };
    // Worked example: the window from 1900 to 2540 has 20 columns left of 1920 and 620 right of
    // it, so adapter 1 wins. The one from 1500 to 2140 has 420 and 220, so adapter 0 wins even
    // when 1 or 2 is current.
    const Case cases[] = {
        {{100, 100, 740, 580}, 0, 0},        // wholly on the current adapter: kept
        {{2000, 100, 2640, 580}, 0, 1},      // wholly on another: the first such
        {{1900, 100, 2540, 580}, 0, 1},      // across two: the one covering more (620 of 640 columns)
        {{1500, 100, 2140, 580}, 1, 0},      // across two, more on the left one
        {{1500, 100, 2140, 580}, 2, 0},      // the current adapter is no reason to keep it
        {{-1000, 100, -360, 580}, 0, 2},     // an output not attached to the desktop still holds it
        {{0, 2000, 640, 2480}, 1, 1},        // on no monitor: the current one stays
        {{3800, 100, 3880, 580}, 0, 1},      // a tie (40 and 40 columns): the first in the list
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.window.left);
        EXPECT_EQ(ChooseAdapterForWindow(&list, &c.window, c.current), c.expected);
    }
}

TEST_F(D3D11Test, MultisampleFitsBothTheColourAndTheDepthFormat) {
    struct Case {
        std::vector<uint32_t> colorLevels; // by count 1..8
        std::vector<uint32_t> depthLevels;
        uint32_t count, quality;
        int exact;
        int result;
        uint32_t fittedCount, fittedQuality;
    };
    // Take the second row: at count 4 the colour format has 3 levels and the depth format 2, so
    // the quality may be at most 1 and the 5 asked for becomes 1. In the exact row that fails the
    // count stays 4, but the quality still comes back as 0.
    const Case cases[] = {
        {{1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1}, 1, 7, 0, 0, 1, 0},  // one sample: no question
        {{1, 0, 0, 3, 0, 0, 0, 0}, {1, 2, 0, 2, 0, 0, 0, 0}, 4, 5, 0, 0, 4, 1},  // quality under both level counts
        {{1, 2, 0, 3, 0, 0, 0, 0}, {1, 2, 0, 0, 0, 0, 0, 0}, 8, 0, 0, 0, 2, 0},  // colour 4, then depth 2
        {{1, 2, 0, 3, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0, 0, 0}, 8, 3, 0, 0, 2, 0},  // quality capped at 0
        {{1, 0, 0, 3, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0, 0, 0}, 4, 2, 0, 0, 1, 0},  // no common count above 1
        {{1, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1}, 8, 2, 0, 0, 1, 0},  // colour supports none
        {{1, 2, 0, 0, 0, 0, 0, 0}, {1, 2, 0, 0, 0, 0, 0, 0}, 4, 1, 1, -1, 4, 0}, // exact and unsupported
        {{1, 2, 0, 2, 0, 0, 0, 0}, {1, 2, 0, 2, 0, 0, 0, 0}, 4, 9, 1, 0, 4, 1},  // exact and supported
        {{1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1}, 0, 3, 0, 0, 1, 0},  // count 0 is one sample
    };
    for (const Case &c : cases) {
        // Packs both inputs into one number for the failure message: count 4 with quality 5 shows
        // as 405.
        SCOPED_TRACE(c.count * 100 + c.quality);
        // Answers from the row's depth list for D16 and from its colour list for other formats.
        // Counts outside 1 to 8 give 0 levels, which also keeps levels[count - 1] inside the
        // vector.
        fake->qualityLevels = [&c](uint32_t format, uint32_t count) -> uint32_t {
            const std::vector<uint32_t> &levels = format == MD_DXGI_FORMAT_D16_UNORM ? c.depthLevels : c.colorLevels;
            return count >= 1 && count <= levels.size() ? levels[count - 1] : 0;
        };
        fake->ClearCalls();
        // Copies, because the call writes the fitted values back through the pointers while the
        // row is still needed for the comparison.
        uint32_t count = c.count, quality = c.quality;
        EXPECT_EQ(DeviceCheckMultisampleDirect_D3D11(MD_DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, c.exact),
                  c.result);
        EXPECT_EQ(count, c.fittedCount);
        EXPECT_EQ(quality, c.fittedQuality);
        // One sample or none is settled without asking the driver, although the rows would have
        // had levels to offer.
        if (c.count <= 1) {
            EXPECT_EQ(fake->Count("CheckMultisampleQualityLevels"), 0);
        }
    }
}

TEST_F(D3D11Test, DeviceIsMadeAtFeatureLevel11OnTheChosenAdapter) {
    // The second monitor lies right of the first, from 1024 to 2048. The window set next spans
    // 1100 to 1700, wholly on it, so the device must go to adapter 1 and not to the default
    // adapter 0.
    fake->adapters.push_back(D3D11Fake::AdapterSpec{u"Second", 1ull << 30, {{{1024, 0, 2048, 768}, 1}}, 1});
    fake->windowRect = MD_RECT{1100, 100, 1700, 600};
    ASSERT_EQ(LoadD3D11Library_D3D11(), 0);
    ASSERT_EQ(LoadDxgiLibrary_D3D11(1), 0);
    ASSERT_EQ(CreateFactory_D3D11(1), 0);
    ASSERT_EQ(EnumerateAdapters_D3D11(), 0);
    // Listing the adapters has used EnumAdapterByGpuPreference too. Clearing here makes the first
    // recorded call the one made for the device.
    fake->ClearCalls();
    ASSERT_EQ(CreateDeviceAndContext_D3D11(), 0);
    EXPECT_EQ(g_D3D11.adapterIndex, 1);
    EXPECT_EQ(fake->CallsOf("EnumAdapterByGpuPreference").at(0).args.at(0), 1);
    const D3D11Fake::Call create = fake->CallsOf("D3D11CreateDevice").at(0);
    // Direct3D requires the unknown driver type when an adapter is passed in; a hardware type
    // together with an adapter is refused.
    EXPECT_EQ(create.args[1], MD_D3D_DRIVER_TYPE_UNKNOWN);
    // A device made with this flag does no locking of its own, so its calls have to come from one
    // thread at a time. The routed forms tested above bring a loader thread's calls to the main
    // thread.
    EXPECT_EQ(create.args[2], MD_D3D11_CREATE_DEVICE_SINGLETHREADED);
    EXPECT_EQ(create.args[3], 2);                          // two levels offered
    EXPECT_EQ(create.args[4], MD_D3D_FEATURE_LEVEL_11_1); // 11_1 first
    EXPECT_EQ(create.args[5], 7);
    // 11_1 was offered first, but the device came out at 11_0. The stored level has to be what the
    // device reports and not the first entry of the request.
    EXPECT_EQ(g_D3D11.featureLevel, uint32_t(MD_D3D_FEATURE_LEVEL_11_0));
    EXPECT_EQ(fake->CallsOf("SetMaximumFrameLatency").at(0).args.at(1), 3); // queued frames: DXGI's default
    // The second adapter answers for IDXGIAdapter1 only: the queries stop there.
    EXPECT_NE(g_D3D11.adapter1, nullptr);
    EXPECT_EQ(g_D3D11.adapter2, nullptr);
    EXPECT_EQ(fake->CallsOf("QueryInterface").size(), 3u); // adapter 1, adapter 2, DXGI device
    EXPECT_TRUE(log.Contains("IDXGIAdapter2 を取得します.... 失敗\r\n"));
    EXPECT_TRUE(log.Contains("IDXGIDevice1->SetMaximunFrameLatency( 3 ); を実行しました\r\n"));
    // The device objects go first and the libraries after them, because releasing an object runs
    // code inside its library.
    ReleaseDeviceObjects_D3D11();
    FreeD3D11Library_D3D11();
    FreeDxgiLibrary_D3D11(1);
    EXPECT_EQ(fake->LiveObjectCount(), 0);
}

// Breaks device creation at three points: fetching the adapter, the create call, and the lookup of
// the create function. The same clean-up must then leave nothing alive, however far the creation
// got.
TEST_F(D3D11Test, FailedDeviceLeavesNoObjectBehind) {
    struct Case {
        const char *fail;
        bool noEntry;
    };
    const Case cases[] = {{"EnumAdapterByGpuPreference", false}, {"D3D11CreateDevice", false}, {nullptr, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fail ? c.fail : "no entry");
        // FailCall is used here without a count, so a failure could carry over; clearing first
        // keeps the rows apart.
        fake->ClearFailures();
        fake->createDeviceEntry = !c.noEntry;
        if (c.fail) fake->FailCall(c.fail);
        ASSERT_EQ(LoadD3D11Library_D3D11(), 0);
        ASSERT_EQ(LoadDxgiLibrary_D3D11(1), 0);
        ASSERT_EQ(CreateFactory_D3D11(1), 0);
        EXPECT_EQ(CreateDeviceAndContext_D3D11(), -1);
        EXPECT_EQ(IsDeviceCreated_D3D11(), 0);
        ReleaseDeviceObjects_D3D11();
        FreeD3D11Library_D3D11();
        FreeDxgiLibrary_D3D11(1);
        // The factory was made before the failing step and the test does not release it by name,
        // so it too must be gone by now.
        EXPECT_EQ(fake->LiveObjectCount(), 0);
    }
}

} // namespace file_GfxD3D11WrapTest
