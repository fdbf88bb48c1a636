// A test of the Direct3D 11 back end on the recording fake: the front end's stand-in window layer
// (gfxtest), a fresh fake under the wrappers, the back end's table installed, its state cleared,
// shader packs of the test's own installed (each program names its slot: ProgramTag), and the log
// captured. Start() runs the front end's graphics start, which chooses Direct3D 11.
#pragma once

#include "MdGfxD3D11.h"
#include "MdGraphFilterPasses.h"
#include "MdGraphLoad.h"
#include "MdGfxD3D11Batch.h"
#include "MdGfxD3D11Internal.h"
#include "MdGfxD3D11Shaders.h"
#include "MdGfxD3D11State.h"
#include "MdGfxD3D11Steps.h"
#include "MdGfxD3D11Stretch.h"
#include "MdGfxD3D11Texture.h"
#include "MdGfxD3D11Wrap.h"
#include "unit/ChannelMixNames.h"
#include "unit/D3D11Fake.h"
#include "unit/GfxTestUtil.h"
#include "unit/OutcomeWait.h"

#include "MdASyncLoad.h"
#include "MdColorFormat.h"
#include "MdPlatform.h"
#include "ShaderPackWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace d3d11test {

// The matrix a constant block holds transposed from float index on, back in its own layout.
inline MAT4F BlockMatrix(SHADER_CONST_BLOCK_D3D11 *block, int index) {
    MAT4F m;
    const float *f = BlockFloats(block) + index;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) m.m[r][c] = f[c * 4 + r];
    return m;
}

// (x, y, z, 1) times the matrix, divided by w.
inline void Project(const MAT4F &m, float x, float y, float z, float *cx, float *cy) {
    const float v[4] = {x, y, z, 1.0f};
    float out[4] = {};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) out[c] += v[r] * m.m[r][c];
    *cx = out[0] / out[3];
    *cy = out[1] / out[3];
}

// The output window's handle the stand-in window layer reports.
inline void *TestWindow() { return reinterpret_cast<void *>(uintptr_t(0x5A00)); }

// A graph of w x h opaque grey pixels made from an image in `pixels` (tiles of at most maxTile
// texels a side; 0: the device's limit). The handle.
inline int MakeOpaqueGraph(std::vector<uint32_t> &pixels, int w, int h, int maxTile = 0) {
    pixels.assign(size_t(w) * size_t(h), 0xFF808080u);
    BASEIMAGE image = {};
    InitColorDataFromMasks(&image.colorFormat, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    image.width = w;
    image.height = h;
    image.pitch = w * 4;
    image.pixels = pixels.data();
    g_GraphicsState.createSettings.maxTextureSize = maxTile;
    const int g = CreateGraphFromBaseImage(&image, nullptr, 1, nullptr);
    g_GraphicsState.createSettings.maxTextureSize = 0;
    return g;
}

// Runs work on a loader thread of the asynchronous loader (set up for the call) while this thread,
// the main one, serves its requests; true when the work ended (false only when it hung past the
// tests' cap).
inline bool RunOnLoaderThread(const std::function<void()> &work) {
    const bool startedHere = StartASyncLoad(PlatCurrentThreadId()) == 0;
    CloseASyncLoadThreads();
    if (SetupASyncLoadThreads(2) != 0) return false;
    struct Job {
        const std::function<void()> *work;
        std::atomic<int> done{0};
    } job;
    job.work = &work;
    ASYNC_LOAD_RECORD *r = NewASyncLoadRecord(8);
    int at = 0;
    PackLoadParamInt64(r->data, &at, int64_t(reinterpret_cast<intptr_t>(&job)));
    r->processFunction = [](ASYNC_LOAD_RECORD *record) {
        int at = 0;
        Job *j = reinterpret_cast<Job *>(UnpackLoadParamInt64(record->data, &at));
        (*j->work)();
        j->done = 1;
    };
    bool done = false;
    if (QueueASyncLoadData(r) == 0) {
        zvwait::AwaitOutcome(
            [&] {
                ServiceMainThreadRequests();
                return job.done != 0;
            },
            zvwait::kOutcomeCapMs, 1);
        done = job.done != 0;
    }
    CloseASyncLoadThreads();
    if (startedHere) EndASyncLoad();
    return done;
}

// The tag of the test packs' program in slot of pack (D3D11Fake::CodeTag reads it back).
inline int64_t ProgramTag(int pack, int slot) { return int64_t(pack) * 10000 + slot; }

using filtertest::ChannelMixProgramNames;

// Shader packs of eight-byte programs (the tag, then four bytes), every slot filled but the given
// (pack, slot) pairs; the filter archive holds one file, the filter programs (slot 100 + their
// index) and the channel mix's named ones (slot 200 + ...). Installed in place of the carried packs.
class TestShaderPacks {
public:
    static void Install(const std::set<std::pair<int, int>> &empty = {}) {
        TestShaderPacks &t = Get();
        for (int pack = 0; pack < SHADER_PACK_COUNT; ++pack) {
            const SHADER_PACK_INFO *info = GetShaderPackInfo(pack);
            if (info->api != SHADER_API_D3D11) continue;
            ShaderPackInput input;
            input.id = pack;
            if (info->format == SHADER_PACK_SIZE_TABLE) {
                for (int slot = 0; slot < info->slotCount; ++slot) {
                    if (empty.count({pack, slot})) continue;
                    input.entries.push_back(Entry(pack, slot, ""));
                }
            } else {
                input.entries.push_back(Entry(pack, 0, "test.bin"));
                // The filter archive also holds every filter program, tagged with its index + 100.
                for (int i = 0; pack == SHADER_PACK_D3D11_FILTER_ARCHIVE && i < FILTER_SHADER_COUNT; ++i) {
                    const char *name = GetFilterShaderName(GRAPHICS_API_D3D11, i);
                    if (name && !empty.count({pack, 100 + i})) input.entries.push_back(Entry(pack, 100 + i, name));
                }
                // And the channel mix's named programs (slot 200 + their place in this list).
                std::vector<std::string> mix = ChannelMixProgramNames();
                for (size_t i = 0; pack == SHADER_PACK_D3D11_FILTER_ARCHIVE && i < mix.size(); ++i) {
                    const int slot = 200 + int(i);
                    if (!empty.count({pack, slot})) input.entries.push_back(Entry(pack, slot, mix[i].c_str()));
                }
            }
            std::vector<uint8_t> image;
            std::string error;
            BuildShaderPackImage(input, image, &error);
            t.texts[pack] = PackShaderPackText(image);
            t.blocks[pack] = EMBEDDED_DATA_BLOCK{&t.texts[pack][0], t.texts[pack].size(), 0, 0};
            SetShaderPackSourceForTests(pack, &t.blocks[pack]);
        }
    }
    static void Remove() {
        for (int pack = 0; pack < SHADER_PACK_COUNT; ++pack) SetShaderPackSourceForTests(pack, nullptr);
    }

private:
    static TestShaderPacks &Get() {
        static TestShaderPacks t;
        return t;
    }
    static ShaderPackEntry Entry(int pack, int slot, const char *name) {
        ShaderPackEntry e;
        e.slot = name[0] ? -1 : slot;
        e.name = name;
        const uint32_t tag = uint32_t(ProgramTag(pack, slot));
        e.code = {uint8_t(tag), uint8_t(tag >> 8), uint8_t(tag >> 16), uint8_t(tag >> 24), 0x5A, 0x56, 0x5A, 0x56};
        return e;
    }
    std::string texts[SHADER_PACK_COUNT];
    EMBEDDED_DATA_BLOCK blocks[SHADER_PACK_COUNT] = {};
};

// The back end's state as at the start of a process (the adapter list and the counters live for
// the process; a test starts from nothing).
inline void ResetBackEndState() {
    ReleaseShaderPacks_D3D11();
    FreeShaderPackImages_D3D11();
    g_D3D11Shaders = D3D11_SHADERS{};
    g_D3D11Layouts = D3D11_INPUT_LAYOUTS{};
    g_D3D11State = D3D11_DEVICE_STATE{};
    std::memset(g_D3D11SamplerCache, 0, sizeof g_D3D11SamplerCache);
    g_D3D11Blocks = D3D11_STANDARD_BLOCKS{};
    g_D3D11DrawCache = D3D11_DRAW_SETTING_CACHE{};
    g_D3D11DrawCache.alphaTestMode = -1;
    g_D3D11 = D3D11_GLOBAL_OBJECTS{};
    g_D3D11LiveObjects = D3D11_LIVE_OBJECT_COUNTS{};
    g_D3D11Adapters = D3D11_ADAPTER_LIST{};
    g_D3D11Outputs = D3D11_OUTPUT_WINDOWS{};
    g_D3D11SubBackBuffer = SUB_BACK_BUFFER{};
    g_D3D11Steps = D3D11_BACKEND_STEPS{};
    g_D3D11Batch = VERTEX_BATCH_D3D11{};
    g_D3D11GeneralBuffers = D3D11_GENERAL_BUFFERS{};
    g_D3D11Stretch = D3D11_STRETCH_OBJECTS{};
    g_D3D11Aux = D3D11_AUX_RESOURCES{};
    FreeUploadStaging_D3D11();
    GRAPHICS_STATE &G = g_GraphicsState;
    G.screenSampleCount = G.screenSampleQuality = 0;
    G.flipRectOn = 0;
    G.flipRect = MD_RECT{0, 0, 0, 0};
    G.userScreenImage = nullptr;
    G.userScreenColorType = 0;
    G.scalingFilter = 0;
    G.selectedMode = SCREEN_MODE_ENTRY{};
}

inline bool AllCountersZero() {
    const D3D11_LIVE_OBJECT_COUNTS &c = g_D3D11LiveObjects;
    return c.buffer == 0 && c.texture1D == 0 && c.texture2D == 0 && c.texture3D == 0 && c.shaderResourceView == 0 &&
           c.renderTargetView == 0 && c.depthStencilView == 0 && c.inputLayout == 0 && c.vertexShader == 0 &&
           c.geometryShader == 0 && c.pixelShader == 0 && c.blendState == 0 && c.depthStencilState == 0 &&
           c.rasterizerState == 0 && c.samplerState == 0;
}

class D3D11Test : public ::testing::Test {
protected:
    void SetUp() override {
        gfxtest::ResetConfiguration();
        g_GraphicsState.noVSyncWait = 0;
        ResetBackEndState();
        TestShaderPacks::Install();
        fake = std::make_unique<D3D11Fake>();
        GRAPHICS_HOST h = {};
        h.getOutputWindowHandle = []() -> void * { return TestWindow(); };
        SetGraphicsHost(&h);
        InstallDirect3D11Backend();
    }
    void TearDown() override {
        if (started_) gfxtest::EndGraphics();
        RemoveDirect3D11Backend();
        fake.reset();
        ResetBackEndState();
        TestShaderPacks::Remove();
        gfxtest::ResetConfiguration();
    }
    // The front end's graphics start at width x height, 32-bit colour.
    int Start(int width = 640, int height = 480) {
        SetScreenMode(width, height, 32, 0);
        const int result = gfxtest::StartGraphics();
        started_ = result == 0;
        return result;
    }
    void End() {
        gfxtest::EndGraphics();
        started_ = false;
    }
    OUTPUT_WINDOW &Main() { return g_D3D11Outputs.records[g_D3D11Outputs.mainIndex]; }

    LogCapture log;
    std::unique_ptr<D3D11Fake> fake;

private:
    bool started_ = false;
};

} // namespace d3d11test
