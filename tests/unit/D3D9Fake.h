// A recording fake of the system's Direct3D 9, installed under the back end's wrappers
// (SetD3D9Platform): it hands out reference-counted objects, answers as a configured adapter would
// ("d3d9.dll" and its two creators present or not, capabilities, the formats it can make, the
// multisample types it offers, the desktop's format, a window), records every call in order, and
// fails chosen calls. Surfaces and volume textures hold real pixels and buffers real bytes, so
// locks, fills and copies (UpdateTexture of level 0 included, and a whole video surface's colours
// stretched into a 32-bit surface) can be looked at. Making a device sets
// the thread's x87 unit to single precision, as the runtime does.
// Portable: the unit tests use it natively and under wine64, and every later piece of the back end
// tests against it. The device owns its swap chain and the swap chain its back buffer, as the
// system's do.
//
//     D3D9Fake fake;                        // installed for the life of the object
//     fake.FailCall("CreateDeviceEx");      // every CreateDeviceEx returns E_FAIL
//     ... run the back end ...
//     EXPECT_EQ(fake.LiveObjectCount(), 0); // everything made was released
#pragma once

#include "MdGfxD3D9Platform.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class D3D9Fake {
public:
    enum Kind {
        D3D,
        DEVICE,
        SWAP_CHAIN,
        SURFACE,
        TEXTURE,
        CUBE_TEXTURE,
        VOLUME_TEXTURE,
        VERTEX_BUFFER,
        INDEX_BUFFER,
        VERTEX_SHADER,
        PIXEL_SHADER,
        VERTEX_DECLARATION,
    };

    // One object the fake made. A texture holds its level-0 surface; the device holds its swap chain
    // and the swap chain its back buffer.
    struct Object {
        Kind kind;
        int id;
        int refs;
        bool ex = false;              // made by the Ex creators
        MD_D3DSURFACE_DESC desc = {}; // surfaces and textures
        std::vector<uint8_t> pixels;  // surfaces; the bytes of vertex and index buffers
        int pitch = 0;
        int bpp = 4;
        uint32_t depth = 0;           // volume textures: slices of level 0
        bool locked = false;
        Object *owned = nullptr;      // released with this object
        Object *owner = nullptr;      // surfaces of a texture, back buffers: kept alive by it
    };

    // One recorded call: the method's name and its integer arguments (objects by id, 0 for null;
    // a shader creation records the program's first word, a declaration one number per element).
    struct Call {
        std::string name;
        std::vector<int64_t> args;
    };

    // ---- Configuration (change before the back end starts) -------------------------------------
    bool library = true;
    bool create9ExEntry = true, create9Entry = true;
    MD_D3DCAPS9 caps = {};            // the adapter's and the device's (shader model 3.0 by default)
    uint32_t desktopFormat = MD_D3DFMT_X8R8G8B8;
    uint32_t modes16Bit = 1;          // the adapter's display modes in R5G6B5
    // Formats the adapter refuses, by use.
    std::set<uint32_t> noTexture, noRenderTarget, noDepth, noVertexTexture;
    // The highest multisample type offered for a format (8 by default), and its quality levels.
    std::map<uint32_t, uint32_t> maxMultisample;
    uint32_t multisampleQualityLevels = 4;
    int testCooperativeLevel = MD_D3D_OK;
    int presentResult = MD_D3D_OK;
    D3D9_WINDOW_FACTS windowFacts = {1, 0, 0, {0, 0, 0, 0}};
    MD_RECT clientRect = {0, 0, 640, 480};
    bool dwm = true;
    void *monitor = reinterpret_cast<void *>(uintptr_t(0x3000));
    MD_RECT monitorRect = {0, 0, 1920, 1080};
    std::string driver = "fake.dll", description = "Recording Direct3D 9 adapter";
    int pitchPadding = 0;             // bytes past each row of the surfaces made from now on
    // The range a whole video surface ("YV12", "YUY2", "UYVY") is read in when StretchRect copies it
    // into a 32-bit surface of its size: video range (Y 16..235) as Windows' drivers read it, or full.
    bool yuvFullRange = false;

    D3D9Fake();
    ~D3D9Fake();
    D3D9Fake(const D3D9Fake &) = delete;
    D3D9Fake &operator=(const D3D9Fake &) = delete;

    // Makes method `name` (the method's own name: "CreateTexture", "CreateDeviceEx", "Present",
    // "LoadLibrary", "Direct3DCreate9Ex" ...) return `result` on `times` calls from its nth call
    // from now on (1 the next; nth 0: every call); a failing create hands back no object.
    void FailCall(const std::string &name, int result = MD_D3D9_E_FAIL, int nth = 0, int times = 1);
    void ClearFailures() { failures_.clear(); }

    // ---- What happened -------------------------------------------------------------------------
    const std::vector<Call> &Calls() const { return calls_; }
    int Count(const std::string &name) const;
    std::vector<Call> CallsOf(const std::string &name) const;
    void ClearCalls() { calls_.clear(); }
    // Objects made and not yet released to a count of 0, and the library when loaded.
    int LiveObjectCount() const;
    int LiveCount(Kind kind) const;
    // The bytes the pixels of surfaces and volume textures and the contents of buffers take, over
    // every object made, released ones included.
    size_t HeldBytes() const;
    // Drops the objects released to a count of 0 (their ids are no longer found): a long fuzz run
    // makes objects by the million, and each kept one holds its record. A released object that is
    // then named finds nothing (Find gives null).
    void ForgetReleased();
    size_t ObjectCount() const { return objects_.size(); }
    bool LibraryLoaded() const { return loaded_; }
    Object *Find(const void *object) const;
    int IdOf(const void *object) const;
    // Every device creation's present parameters and behaviour flags, in order (Ex or not).
    struct Creation {
        bool ex;
        uint32_t flags;
        MD_D3DPRESENT_PARAMETERS parameters;
        bool fullScreenMode; // a display mode was passed
    };
    std::vector<Creation> creations;
    // Every Present of the swap chain: source and destination (null: whole), window.
    struct Presented {
        bool hasSource, hasDestination;
        MD_RECT source, destination;
    };
    std::vector<Presented> presents;
    // Every GDI fill of window rectangles.
    struct Fill {
        std::vector<MD_RECT> rects;
        int useColor;
        uint32_t colorRef;
    };
    std::vector<Fill> fills;
    // Every StretchRect: source and destination surfaces (ids), their rectangles (null: whole), filter.
    struct Stretch {
        int source, destination;
        bool hasSourceRect, hasDestinationRect;
        MD_RECT sourceRect, destinationRect;
        uint32_t filter;
    };
    std::vector<Stretch> stretches;
    // Every DrawPrimitiveUP: primitive type and count, stride, and a copy of the vertices it read.
    struct DrawnUP {
        uint32_t type, count, stride;
        std::vector<uint8_t> vertices;
    };
    std::vector<DrawnUP> drawnUP;
    // The device's current render target 0 (id, 0 for none).
    int renderTarget0 = 0;

    // Internal: the table's entries reach the fake through this.
    static D3D9Fake *Current();
    Object *Make(Kind kind);
    Object *MakeSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t pool, uint32_t usage);
    int Record(const std::string &name, std::vector<int64_t> args = {});
    uint32_t Release(Object *object);
    bool Usable(uint32_t usage, uint32_t resourceType, uint32_t format) const;

    IDirect3DSwapChain9 *swapChain_ = nullptr;

private:
    D3D9_PLATFORM_FUNCS table_;
    std::vector<std::unique_ptr<Object>> objects_;
    // Every object by address: the back end names objects on each call, and a fuzz run makes
    // thousands (released objects stay, so a search of objects_ would grow with the run).
    std::unordered_map<const void *, Object *> byAddress_;
    std::vector<Call> calls_;
    struct Failure {
        int result;
        int countdown; // 0: every call
        int times;
    };
    std::map<std::string, Failure> failures_;
    int nextId_ = 1;
    bool loaded_ = false;
    friend struct D3D9FakeTable;
};
