// A test of the Direct3D 9 back end on the recording fake: the front end's stand-in window layer
// (gfxtest), a fresh fake under the wrappers, the back end's table installed (and Direct3D 11's
// not, so that the start comes to Direct3D 9), its state cleared, and the log captured. Start()
// runs the front end's graphics start.
#pragma once

#include "MdGfxD3D9.h"
#include "MdGfxD3D9Batch.h"
#include "MdGfxD3D9Blend.h"
#include "MdGfxD3D9ConstSets.h"
#include "MdGfxD3D9Internal.h"
#include "MdGfxD3D9Shaders.h"
#include "MdGfxD3D9State.h"
#include "MdGfxD3D9Steps.h"
#include "MdGfxD3D9Wrap.h"
#include "MdGraphFilterPasses.h"
#include "unit/ChannelMixNames.h"
#include "unit/D3D9Fake.h"
#include "unit/GfxTestUtil.h"
#include "unit/VSyncFake.h"
#include "ShaderPackWriter.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace d3d9test {

// The output window's handle the stand-in window layer reports.
inline void *TestWindow() { return reinterpret_cast<void *>(uintptr_t(0x5A09)); }

// The first word of the test packs' basic program `index` (the fake records it at the creation).
inline int64_t BasicProgramTag(int index) { return 0x7A000000 + index; }

// The first word of the test packs' filter program of index i (MdGraphFilterPasses.h).
inline int64_t FilterProgramTag(int index) { return 0x7B000000 + index; }

// The first word of the test packs' named channel-mix program i (filtertest::ChannelMixProgramNames).
inline int64_t MixProgramTag(int i) { return 0x7C000000 + i; }

// The first word of the test packs' model program at a family entry (its slot in the pack of its
// kind, vertex programs from 0x7D000000, pixel programs from 0x7E000000).
inline int64_t ModelProgramTag(MODEL_SHADER_ENTRY_D3D9 e) {
    return (ModelShaderFamilyIsVertex_D3D9(e.family) ? 0x7D000000 : 0x7E000000) + ModelShaderPackSlot_D3D9(e);
}

// The three packs of the back end, built by the project's pack writer: every basic program (but the
// indices given) as eight bytes starting with its tag, the 512 precompiled channel-mix programs
// (but the slots given; the tag is the slot), one filter file, every filter program (but the
// indices given), tagged by FilterProgramTag, the named channel-mix programs (but the indices
// given), tagged by MixProgramTag, and a model program at every entry a program is meant for,
// tagged by ModelProgramTag. Installed in place of the carried packs until Remove.
class TestShaderPacks {
public:
    static void Install(const std::set<int> &missingBasic = {}, const std::set<int> &missingFilter = {},
                        const std::set<int> &missingCode = {}, const std::set<int> &missingMix = {}) {
        TestShaderPacks &t = Get();
        for (int pack : {SHADER_PACK_D3D9_BASIC, SHADER_PACK_D3D9_CODE, SHADER_PACK_D3D9_FILTER_ARCHIVE,
                         SHADER_PACK_D3D9_MODEL_VERTEX, SHADER_PACK_D3D9_MODEL_PIXEL}) {
            ShaderPackInput input;
            input.id = pack;
            if (pack == SHADER_PACK_D3D9_MODEL_VERTEX || pack == SHADER_PACK_D3D9_MODEL_PIXEL) {
                for (int f = 0; f < D3D9_FAMILY_NUM; ++f) {
                    if (ModelShaderFamilyIsVertex_D3D9(f) != (pack == SHADER_PACK_D3D9_MODEL_VERTEX)) continue;
                    for (int i = 0; i < ModelShaderFamilySize_D3D9(f); ++i) {
                        const MODEL_SHADER_ENTRY_D3D9 e = {f, i}, program = GetModelShaderProgramEntry_D3D9(e);
                        if (program.family == f && program.entry == i)
                            input.entries.push_back(Entry(ModelShaderPackSlot_D3D9(e), "", uint32_t(ModelProgramTag(e))));
                    }
                }
            } else if (pack == SHADER_PACK_D3D9_BASIC) {
                for (int i = 0; i < D3D9_BASIC_SHADER_COUNT; ++i) {
                    if (missingBasic.count(i)) continue;
                    char name[64];
                    GetD3D9BasicShaderName(i, name, sizeof name);
                    input.entries.push_back(Entry(-1, name, uint32_t(BasicProgramTag(i))));
                }
            } else if (pack == SHADER_PACK_D3D9_CODE) {
                for (int slot = 0; slot < D3D9_CODE_SLOTS; ++slot)
                    if (!missingCode.count(slot)) input.entries.push_back(Entry(slot, "", uint32_t(slot)));
            } else {
                input.entries.push_back(Entry(-1, "test.pso", 1));
                for (int i = 0; i < FILTER_SHADER_COUNT; ++i) {
                    const char *name = GetFilterShaderName(GRAPHICS_API_D3D9, i);
                    if (name && !missingFilter.count(i)) input.entries.push_back(Entry(-1, name, uint32_t(FilterProgramTag(i))));
                }
                const std::vector<std::string> mix = filtertest::ChannelMixProgramNames();
                for (int i = 0; i < int(mix.size()); ++i)
                    if (!missingMix.count(i)) input.entries.push_back(Entry(-1, mix[size_t(i)].c_str(), uint32_t(MixProgramTag(i))));
            }
            std::vector<uint8_t> image;
            std::string error;
            BuildShaderPackImage(input, image, &error);
            t.texts[pack] = PackShaderPackText(image);
            t.blocks[pack] = EMBEDDED_DATA_BLOCK{&t.texts[pack][0], t.texts[pack].size(), 0, 0};
            SetD3D9ShaderPackSourceForTests(pack, &t.blocks[pack]);
        }
    }
    static void Remove() {
        for (int pack = 0; pack < SHADER_PACK_COUNT; ++pack) SetD3D9ShaderPackSourceForTests(pack, nullptr);
    }

private:
    static TestShaderPacks &Get() {
        static TestShaderPacks t;
        return t;
    }
    static ShaderPackEntry Entry(int slot, const char *name, uint32_t tag) {
        ShaderPackEntry e;
        e.slot = slot;
        e.name = name;
        e.code = {uint8_t(tag), uint8_t(tag >> 8), uint8_t(tag >> 16), uint8_t(tag >> 24), 0xFF, 0xFF, 0, 0};
        return e;
    }
    std::string texts[SHADER_PACK_COUNT];
    EMBEDDED_DATA_BLOCK blocks[SHADER_PACK_COUNT] = {};
};

// The texture-stage states and the pixel shader the device holds at the last call named `draw`,
// replayed from calls recorded since the device was made: a state never sent reads the device's
// default (-1 for a type without one here).
struct StagesAtDraw {
    std::map<std::pair<int64_t, int64_t>, int64_t> states; // (stage, D3DTSS_ type) -> value
    int64_t pixelShader = 0;                                // the shader's id, 0 for none
    int64_t State(int64_t stage, int64_t type) const {
        const auto it = states.find({stage, type});
        if (it != states.end()) return it->second;
        enum : int64_t { OP_DISABLE = 1, OP_SELECTARG1 = 2, OP_MODULATE = 4, ARG_CURRENT = 1, ARG_TEXTURE = 2 };
        switch (type) {
        case 1: return stage == 0 ? OP_MODULATE : OP_DISABLE;   // COLOROP
        case 4: return stage == 0 ? OP_SELECTARG1 : OP_DISABLE; // ALPHAOP
        case 2: case 5: return ARG_TEXTURE;                      // COLORARG1, ALPHAARG1
        case 3: case 6: case 28: return ARG_CURRENT;             // COLORARG2, ALPHAARG2, RESULTARG
        case 11: return stage;                                   // TEXCOORDINDEX
        default: return -1;
        }
    }
};
inline StagesAtDraw StagesAtLastDraw(const std::vector<D3D9Fake::Call> &calls, const std::string &draw) {
    size_t end = 0;
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].name == draw) end = i;
    StagesAtDraw d;
    for (size_t i = 0; i < end; ++i) {
        const D3D9Fake::Call &c = calls[i];
        if (c.name == "SetTextureStageState") d.states[{c.args[0], c.args[1]}] = c.args[2];
        else if (c.name == "SetPixelShader") d.pixelShader = c.args[0];
    }
    return d;
}

// The back end's state as at the start of a process.
inline void ResetBackEndState() {
    ReleaseShaderPacks_D3D9();
    TestShaderPacks::Remove();
    g_D3D9DeviceState = D3D9_DEVICE_STATE{};
    ResetTextureStageBlend_D3D9();
    g_D3D9BasicShaders = BASIC_SHADERS_D3D9{};
    g_D3D9Declarations = VERTEX_DECLARATIONS_D3D9{};
    g_D3D9ShaderUse = SHADER_USE_INDICES_D3D9{};
    InitShaderConstantSets_D3D9(&g_D3D9ConstSets);
    g_D3D9 = D3D9_GLOBAL_OBJECTS{};
    g_D3D9DeviceInfo = D3D9_DEVICE_INFO{};
    g_D3D9FormatTable = D3D9_FORMAT_TABLE{};
    g_D3D9State = D3D9_BACKEND_STATE{0, -0.5f, -0.5f, 0, 0, 0, 0, {0, 0, 0, 0}, nullptr, 0, 0, 0, 0, 0, nullptr};
    g_D3D9SubBackBuffer = D3D9_SUB_BACK_BUFFER{};
    g_D3D9SurfacePool = SYSMEM_POOL_D3D9{};
    g_D3D9TexturePool = SYSMEM_POOL_D3D9{};
    g_D3D9Steps = D3D9_BACKEND_STEPS{};
    g_D3D9Batch.count = 0;
    g_D3D9Batch.is3D = 0;
    GRAPHICS_STATE &G = g_GraphicsState;
    G.screenSampleCount = G.screenSampleQuality = 0;
    G.flipRectOn = 0;
    G.flipRect = MD_RECT{0, 0, 0, 0};
    G.userScreenImage = nullptr;
    G.userScreenColorType = 0;
    G.scalingFilter = 0;
    G.selectedMode = SCREEN_MODE_ENTRY{};
    G.backgroundColorSet = 0;
    SelectDirect3D9(1);
    g_Direct3D11Forbidden = 0;
}

class D3D9Test : public ::testing::Test {
protected:
    void SetUp() override {
        gfxtest::ResetConfiguration();
        g_GraphicsState.noVSyncWait = 0;
        ResetBackEndState();
        fake = std::make_unique<D3D9Fake>();
        // The start makes a vertical-blank object: on a simulated display on every platform.
        vsynctest::FakeDisplay::Current() = &display;
        vsyncTable = vsynctest::FakeDisplay::Table();
        SetVSyncPlatform(&vsyncTable);
        GRAPHICS_HOST h = {};
        h.getOutputWindowHandle = []() -> void * { return TestWindow(); };
        SetGraphicsHost(&h);
        InstallDirect3D9Backend();
        // The start's calibration draws; the suites that look at the state the start leaves run
        // without it (GfxD3D9TargetTest runs it).
        g_D3D9StartSpanProbe = nullptr;
    }
    void TearDown() override {
        if (started_) gfxtest::EndGraphics();
        RemoveDirect3D9Backend();
        g_D3D9StartSpanProbe = savedProbe_;
        ReleaseVSyncDirectDraw_Win();
        SetVSyncPlatform(nullptr);
        vsynctest::FakeDisplay::Current() = nullptr;
        fake.reset();
        ResetBackEndState();
        gfxtest::ResetConfiguration();
    }
    // The front end's graphics start at width x height and the colour depth given.
    int Start(int width = 640, int height = 480, int bits = 32) {
        SetScreenMode(width, height, bits, 0);
        const int result = gfxtest::StartGraphics();
        started_ = result == 0;
        return result;
    }
    void End() {
        gfxtest::EndGraphics();
        started_ = false;
    }
    D3D9Fake::Object *BackBuffer() { return fake->Find(g_D3D9DeviceInfo.backBuffer); }
    int SubSurfaceId() { return fake->IdOf(g_D3D9SubBackBuffer.surface); }

    LogCapture log;
    std::unique_ptr<D3D9Fake> fake;
    vsynctest::FakeDisplay display;
    VSYNC_PLATFORM_FUNCS vsyncTable = {};
    // The start's calibration probe of the back end (the fixture runs without it).
    SPAN_PROBE_D3D9 savedProbe_ = g_D3D9StartSpanProbe;

private:
    bool started_ = false;
};

} // namespace d3d9test
