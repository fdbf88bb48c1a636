// A recording fake of the system's Direct3D 11 and DXGI, installed under the back end's wrappers
// (SetD3D11Platform): it hands out reference-counted objects, answers as a configured device would
// (libraries and entry points present or not, adapters and outputs, feature level, format support,
// multisample quality levels, a window), records every call in order, and fails chosen calls.
// Portable: the unit tests use it natively and under wine64, and every later piece of the back end
// tests against it. It checks what the system would refuse: a back buffer still referenced by a
// view when the swap chain is resized. Shaders and input layouts record the first four bytes of
// their bytecode, so a test's programs can name their slots.
//
//     D3D11Fake fake;                       // installed for the life of the object
//     fake.FailCall("CreateTexture2D");     // every CreateTexture2D returns E_FAIL
//     ... run the back end ...
//     EXPECT_EQ(fake.LiveObjectCount(), 0); // everything made was released
#pragma once

#include "MdGfxD3D11Platform.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class D3D11Fake {
public:
    enum Kind {
        FACTORY,
        ADAPTER,
        OUTPUT,
        DEVICE,
        CONTEXT,
        SWAP_CHAIN,
        BUFFER,
        TEXTURE2D,
        TEXTURE3D,
        SHADER_RESOURCE_VIEW,
        RENDER_TARGET_VIEW,
        DEPTH_STENCIL_VIEW,
        INPUT_LAYOUT,
        VERTEX_SHADER,
        GEOMETRY_SHADER,
        PIXEL_SHADER,
        BLEND_STATE,
        DEPTH_STENCIL_STATE,
        RASTERIZER_STATE,
        SAMPLER_STATE,
    };

    // One object the fake made. A view holds a reference on its resource, a swap chain on its
    // back buffer, as the system's do.
    struct Object {
        Kind kind = FACTORY;
        int id = 0;
        int refs = 0;
        int adapter = -1;              // adapters and outputs: the adapter's index
        int output = -1;               // outputs: the output's index
        MD_D3D11_TEXTURE2D_DESC texture = {};
        MD_DXGI_SWAP_CHAIN_DESC swapChain = {};
        Object *resource = nullptr;    // views: their resource; swap chains: their back buffer
        uint32_t viewDimension = 0;
        int fullScreen = 0;            // swap chains
        // Buffers: their bytes (Map hands them out). Textures: pixels a test gives them, rows of
        // memory.size() / height bytes, carried whole by copies and resolves and handed out by Map.
        std::vector<uint8_t> memory;
    };

    struct OutputSpec {
        MD_RECT rect;
        int attached;
    };
    struct AdapterSpec {
        std::u16string description;
        uint64_t videoMemory;
        std::vector<OutputSpec> outputs;
        int interfaceLevel; // the highest of IDXGIAdapter1..4 it answers for (0: none)
    };

    // One recorded call: the method's name and its integer arguments (objects by id, 0 for null).
    struct Call {
        std::string name;
        std::vector<int64_t> args;
    };

    // ---- Configuration (change before the back end starts) -------------------------------------
    bool d3d11Library = true;
    bool dxgiLibrary = true;
    bool createFactory2 = true, createFactory1 = true, createFactory0 = true, createDeviceEntry = true;
    bool factory6 = true;
    std::vector<AdapterSpec> adapters;     // one adapter with one 1024 x 768 output by default
    uint32_t featureLevel = MD_D3D_FEATURE_LEVEL_11_0;
    // Support masks by format; a format not in the map has defaultSupport.
    std::map<uint32_t, uint32_t> formatSupport;
    uint32_t defaultSupport = MD_D3D11_FORMAT_SUPPORT_TEXTURE2D | MD_D3D11_FORMAT_SUPPORT_RENDER_TARGET |
                              MD_D3D11_FORMAT_SUPPORT_DEPTH_STENCIL;
    // Quality levels of (format, count); by default 1 for counts 1, 2, 4 and 8, else 0.
    std::function<uint32_t(uint32_t format, uint32_t count)> qualityLevels;
    // The window.
    MD_RECT windowRect = {0, 0, 656, 519};
    MD_RECT clientRect = {0, 0, 640, 480};
    D3D11_WINDOW_FACTS windowFacts = {1, 0, 0, {0, 0, 0, 0}, 0};
    int presentResult = MD_S_OK;

    D3D11Fake();
    ~D3D11Fake();
    D3D11Fake(const D3D11Fake &) = delete;
    D3D11Fake &operator=(const D3D11Fake &) = delete;

    // Makes method `name` (the method's own name: "CreateTexture2D", "GetBuffer", "D3D11CreateDevice",
    // "LoadLibrary:dxgi.dll", ...) return `result` on its nth call from now (1 the next, 0 every
    // call); a failing create hands back no object.
    void FailCall(const std::string &name, int result = MD_E_FAIL, int nth = 0);
    void ClearFailures();
    // Called with each method's name as it is recorded (not again for calls the hook itself makes).
    std::function<void(const std::string &name)> onCall;

    // ---- What happened -------------------------------------------------------------------------
    const std::vector<Call> &Calls() const { return calls_; }
    int Count(const std::string &name) const;
    // The calls of that name, in order.
    std::vector<Call> CallsOf(const std::string &name) const;
    void ClearCalls() { calls_.clear(); }
    // Objects made and not yet released to a count of 0 (libraries loaded count too).
    int LiveObjectCount() const;
    int LoadedLibraryCount() const { return loadedLibraries_; }
    Object *Find(const void *object) const;
    Object *ById(int id) const;
    int IdOf(const void *object) const;
    // The last records the back end passed.
    MD_DXGI_SWAP_CHAIN_DESC1 lastSwapChainDesc1 = {};
    MD_DXGI_SWAP_CHAIN_FULLSCREEN_DESC lastFullScreenDesc = {};
    MD_DXGI_SWAP_CHAIN_DESC lastSwapChainDesc = {};
    std::vector<MD_D3D11_TEXTURE2D_DESC> textureDescs; // every CreateTexture2D, in order
    // Every UpdateSubresource: the resource's id and the first row's bytes (up to 64); with a box,
    // the subresource, the box and the rows it covers (rowPitch bytes each, slice after slice; the
    // first 1 MB).
    struct Upload {
        int resource = 0;
        uint32_t rowPitch = 0;
        std::vector<uint8_t> firstRow;
        uint32_t subresource = 0;
        MD_D3D11_BOX box = {};
        std::vector<uint8_t> rows;
    };
    std::vector<Upload> uploads;
    // Every Draw and DrawIndexed with what it drew from: the vertices (Draw: the count from the bound
    // vertex buffer's offset; DrawIndexed: the bound buffer's first 64 KB), the indices, and the bound
    // topology, layout, shaders, views of slots 0..2, sampler of slot 0 and first render target.
    struct Drawn {
        bool indexed = false;
        uint32_t count = 0;
        uint32_t topology = 0;
        uint32_t stride = 0;
        std::vector<uint8_t> vertices;
        std::vector<uint32_t> indices;
        int inputLayout = 0, vertexShader = 0, pixelShader = 0;
        int views[3] = {0, 0, 0};
        int sampler = 0, target = 0, blend = 0;
    };
    std::vector<Drawn> draws;
    // Every clear of a render-target view: the view's resource's id and the colour.
    struct Clear {
        int resource;
        float color[4];
    };
    std::vector<Clear> clears;
    // Every input layout: its elements and the tag of the signature's bytecode.
    struct InputElement {
        std::string semantic;
        uint32_t index, format, offset;
    };
    struct InputLayout {
        std::vector<InputElement> elements;
        int64_t codeTag;
    };
    std::vector<InputLayout> inputLayouts;
    // Every state object's description, in the order of creation.
    std::vector<MD_D3D11_BLEND_DESC> blendDescs;
    std::vector<MD_D3D11_DEPTH_STENCIL_DESC> depthStencilDescs;
    std::vector<MD_D3D11_RASTERIZER_DESC> rasterizerDescs;
    std::vector<MD_D3D11_SAMPLER_DESC> samplerDescs;
    // The first four bytes of a program as a little-endian number (-1 for less): the shaders, their
    // layouts and their records name the program they were made from by it (args[1] of
    // CreateVertexShader, CreatePixelShader and CreateGeometryShader, args[1] of CreateInputLayout).
    static int64_t CodeTag(const void *code, size_t length);

    // Internal: the table's entries reach the fake through this.
    static D3D11Fake *Current();
    Object *Make(Kind kind);
    int Record(const std::string &name, std::vector<int64_t> args = {});
    uint32_t Release(Object *object);

private:
    D3D11_PLATFORM_FUNCS table_;
    std::vector<std::unique_ptr<Object>> objects_;
    // Every object by address: the back end names objects on each call, and a fuzz run makes
    // thousands (released objects stay, so a search of objects_ would grow with the run).
    std::unordered_map<const void *, Object *> byAddress_;
    std::vector<Call> calls_;
    struct Failure {
        int result;
        int countdown; // 0: every call
    };
    std::map<std::string, Failure> failures_;
    int nextId_ = 1;
    // What the context has bound (by id; buffers as objects).
    struct Bound {
        Object *vertexBuffer = nullptr;
        uint32_t stride = 0, offset = 0;
        Object *indexBuffer = nullptr;
        uint32_t indexFormat = 0;
        uint32_t topology = 0;
        int inputLayout = 0, vertexShader = 0, pixelShader = 0;
        int views[3] = {0, 0, 0};
        int sampler = 0, target = 0, blend = 0;
    } bound_;
    void RecordDraw(bool indexed, uint32_t count);
    int loadedLibraries_ = 0;
    bool inHook_ = false;
    friend struct D3D11FakeTable;
};
