// Shadow maps of the Direct3D 9 back end on the recording fake: a handle's three objects made and
// released, and the slots' parameters and matrices in the constant registers.
#include "unit/D3D9TestUtil.h"

#include "MdGfx.h"
#include "MdGfxD3D9ShadowMap.h"
#include "MdGfxD3D9Target.h"
#include "MdGraph.h"

#include <vector>

using namespace d3d9test;

namespace {

// Runs the shadow map functions against the fake device and checks the return codes, the handle's
// record, the constant registers, the fake's call log and the error log. Every test begins with a
// started back end. The slots, lights, draw targets and format table are globals shared with the
// code under test, so a test that changes them puts them back before it ends.
class D3D9ShadowMapTest : public D3D9Test {
protected:
    void SetUp() override {
        D3D9Test::SetUp();
        // Has to come before Start, so that start-up already runs without the 9Ex entry.
        fake->create9ExEntry = false;
        ASSERT_EQ(Start(), 0);
    }
    void TearDown() override {
        // The slots are global, and a failed ASSERT leaves a test before its own clean-up, so they
        // are emptied here as well.
        for (int &slot : g_ShadowMapSlots) slot = 0;
        D3D9Test::TearDown();
    }
    // Counts in registers of four floats: first is scaled by registerSize, and a count of 4
    // returns 16 floats. The result is a copy, so later updates don't alter it.
    static std::vector<float> Registers(int kind, int first, int count) {
        const CONST_SET_RECORD_D3D9 &set = g_D3D9ConstSets.sets[kind][0];
        const float *f = reinterpret_cast<const float *>(set.values + first * set.registerSize);
        return std::vector<float>(f, f + 4 * count);
    }
};

} // namespace

TEST_F(D3D9ShadowMapTest, EmptySlotsGiveTheDefaultParametersAndMatrices) {
    ASSERT_EQ(UpdateShadowParams_D3D9(), 0);
    // The slots are packed five floats apart, not one per register: 1, 0, 1, 1, 1 three times
    // fills floats 0 to 14, and float 15 stays 0.
    EXPECT_EQ(Registers(D3D9_CONST_PS_FLOAT, 18, 4),
              (std::vector<float>{1, 0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 1, 0}));
    ASSERT_EQ(UpdateShadowMatrices_D3D9(), 0);
    const std::vector<float> m = Registers(D3D9_CONST_VS_FLOAT, 44, 12);
    // Twelve registers give 48 floats; the last of each register (i = 3, 7, up to 47) is -1.
    for (size_t i = 0; i < m.size(); ++i) EXPECT_EQ(m[i], i % 4 == 3 ? -1.0f : 0.0f) << i;
}

TEST_F(D3D9ShadowMapTest, AMapInASlotHasItsObjectsParametersAndLights) {
    const int handle = CreateTypedHandle(HANDLE_TYPE_SHADOWMAP, 0, -1);
    ASSERT_GT(handle, 0);
    SHADOW_MAP_RECORD *r = GetShadowMapRecord(handle, 0);
    ASSERT_NE(r, nullptr);
    r->width = 256, r->height = 128, r->bitDepth = 32;
    r->shaderParam0 = 0.25f, r->shaderParam2 = 0.75f;
    const int live = fake->LiveObjectCount();
    ASSERT_EQ(CreateShadowMapObjects_D3D9(r, 0), 0);
    // Reads through to the record, which is why the same o shows null pointers after the release
    // below.
    SHADOW_MAP_OBJECTS_D3D9 o = ShadowMapObjects_D3D9(r);
    ASSERT_NE(o.Texture(), nullptr);
    ASSERT_NE(o.Surface(), nullptr);
    ASSERT_NE(o.Depth(), nullptr);
    EXPECT_EQ(r->textureFormatIndex, 44);
    // Light 0, the first sent to the device, takes no shadow from slot 1.
    LIGHT_TABLE &L = g_GraphicsState.lights;
    const LIGHT_TABLE saved = L;
    LIGHT_RECORD light = {};
    light.shadowUse[0] = light.shadowUse[1] = light.shadowUse[2] = 1;
    light.shadowUse[1] = 0;
    L.slots[0] = &light;
    L.deviceSlotMap[0] = 0;
    L.deviceSlotsUsed = 1;
    g_ShadowMapSlots[1] = handle;
    // Slot 1 starts at float 5: shaderParam0 goes to 5, shaderParam2 to 6 and the 0 of light 0 to
    // 7.
    ASSERT_EQ(UpdateShadowParams_D3D9(), 0);
    EXPECT_EQ(Registers(D3D9_CONST_PS_FLOAT, 18, 4),
              (std::vector<float>{1, 0, 1, 1, 1, 0.25f, 0.75f, 0, 1, 1, 1, 0, 1, 1, 1, 0}));
    L = saved;
    // Drawn into: its surface is the target and its depth surface goes with it.
    g_GraphicsState.draw.renderTargets[0] = handle;
    ASSERT_EQ(SetDrawTarget_D3D9(0, nullptr, nullptr, r), 0);
    EXPECT_EQ(g_D3D9DeviceState.renderTargets[0], o.Surface());
    EXPECT_EQ(fake->CallsOf("SetDepthStencilSurface").back().args[0], fake->IdOf(o.Depth()));
    // Back to the screen first, so the surface is no longer the current target when it is
    // released.
    g_GraphicsState.draw.renderTargets[0] = SCREEN_BACK;
    ASSERT_EQ(SetDrawTarget_D3D9(0, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(ReleaseShadowMapObjects_D3D9(r), 0);
    EXPECT_EQ(o.Texture(), nullptr);
    EXPECT_EQ(o.Surface(), nullptr);
    EXPECT_EQ(o.Depth(), nullptr);
    EXPECT_EQ(fake->LiveObjectCount(), live);
    g_ShadowMapSlots[1] = 0;
    DeleteTypedHandle(handle);
}

TEST_F(D3D9ShadowMapTest, AMissingFormatOrAFailedObjectIsLogged) {
    const int handle = CreateTypedHandle(HANDLE_TYPE_SHADOWMAP, 0, -1);
    SHADOW_MAP_RECORD *r = GetShadowMapRecord(handle, 0);
    ASSERT_NE(r, nullptr);
    r->width = r->height = 64, r->bitDepth = 16;
    fake->FailCall("CreateTexture", MD_D3D9_E_FAIL, 1);
    EXPECT_EQ(CreateShadowMapObjects_D3D9(r, 0), -1);
    EXPECT_TRUE(log.Contains("シャドウマップ用テクスチャの作成に失敗しました"));
    // The depth surface made before stays for the next try, which makes only what is missing.
    ASSERT_NE(ShadowMapObjects_D3D9(r).Depth(), nullptr);
    // Empties the call log so that the count below covers the second try alone.
    fake->ClearCalls();
    ASSERT_EQ(CreateShadowMapObjects_D3D9(r, 0), 0);
    EXPECT_EQ(fake->Count("CreateDepthStencilSurface"), 0);
    const uint32_t format = g_D3D9FormatTable.formats[42];
    // A bitDepth of 16 depends on entry 42, and 0 there means no usable format.
    g_D3D9FormatTable.formats[42] = 0;
    // Creation skips objects that exist, so they must go before the format matters again.
    ReleaseShadowMapObjects_D3D9(r);
    EXPECT_EQ(CreateShadowMapObjects_D3D9(r, 0), -1);
    EXPECT_TRUE(log.Contains("シャドウマップデータ用のフォーマットで作成できるテクスチャフォーマットがありませんでした"));
    g_D3D9FormatTable.formats[42] = format;
    DeleteTypedHandle(handle);
}
