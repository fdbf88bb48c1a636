// The Direct3D 11 device state on the recording fake: the constant blocks (sizes, upload, a deleted
// bound block, creation from a loader thread while the main thread makes another), the state
// cache's setters (what they send, when they send nothing, force-refresh), and the state objects
// (cached and owned, the blend table, the samplers sent in runs).
#include "unit/D3D11TestUtil.h"
#include "unit/OutcomeWait.h"

#include "MdASyncLoad.h"
#include "MdPlatform.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <thread>

using d3d11test::D3D11Test;

namespace {

// A reference, not a copy: the tests read here what the setters left behind, and some write fields
// such as forceRefresh or depthStencilDesc straight into the live state cache.
D3D11_DEVICE_STATE &S = g_D3D11State;

// The index counts floats from the start of the block, not bytes or registers, and is not checked
// against the block's size.
float BlockFloat(SHADER_CONST_BLOCK_D3D11 *block, int index) { return BlockFloats(block)[index]; }

// Blocks hold integers among their floats, such as a light's type. The four bytes are copied out
// because converting the float's value would not give the stored integer.
int32_t BlockInt(SHADER_CONST_BLOCK_D3D11 *block, int index) {
    int32_t v;
    std::memcpy(&v, BlockFloats(block) + index, 4);
    return v;
}

// The blend description a mode gives, through the cache and the fake.
MD_D3D11_BLEND_DESC BlendDescOf(D3D11Fake &fake, const int32_t params[9]) {
    // The cached objects go first: a mode made earlier would otherwise come from the cache, no
    // creation would reach the fake, and its list of descriptions would stay empty.
    ReleaseBlendStates_D3D11();
    fake.blendDescs.clear();
    SetBlendParams_D3D11(params);
    ApplyBlendState_D3D11();
    // With no creation recorded the result is a zeroed description. Direct3D 11 numbers its blend
    // factors from 1, so a caller's comparison with a factor then fails, where back() on an empty
    // list would be undefined.
    return fake.blendDescs.empty() ? MD_D3D11_BLEND_DESC{} : fake.blendDescs.back();
}

// Starts the back end for each test and settles it, so that the calls a test counts on the fake
// are those made by the test itself.
class D3D11StateTest : public D3D11Test {
protected:
    void SetUp() override {
        D3D11Test::SetUp();
        ASSERT_EQ(Start(), 0);
        // States still pending from the start are sent now, before the record is cleared.
        // Otherwise the first apply inside a test would send them too and upset its counts.
        ApplyPendingDeviceStates_D3D11();
        fake->ClearCalls();
    }
};

} // namespace

// ---- Constant blocks -----------------------------------------------------------------------------

TEST_F(D3D11StateTest, BlockSizesMustBeMultiplesOfSixteen) {
    struct Case {
        int size;
        bool made;
    };
    // 24 leaves a remainder of 8 and 2592 is 162 × 16. Both 0 and -16 divide evenly by 16 and are
    // still refused, so a size has to be positive as well.
    for (const Case &c : {Case{24, false}, Case{16, true}, Case{2592, true}, Case{0, false}, Case{-16, false}}) {
        SCOPED_TRACE(c.size);
        LogCapture capture;
        // The start has already made the standard blocks, so the count is compared with its value
        // before the call, not with zero.
        const int before = GetConstantBlockCount_D3D11();
        SHADER_CONST_BLOCK_D3D11 *block = CreateConstantBlock_D3D11(c.size, 0);
        EXPECT_EQ(block != nullptr, c.made);
        EXPECT_EQ(capture.Contains("定数バッファのサイズは１６の倍数である必要があります\r\n"), !c.made);
        if (!block) {
            EXPECT_EQ(GetConstantBlockCount_D3D11(), before);
            continue;
        }
        EXPECT_EQ(block->size, c.size);
        // The CPU copy of the data is aligned to 16 bytes as well, apart from the rule on its
        // size.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block->data) % 16, 0u);
        for (int i = 0; i < c.size / 4; ++i) ASSERT_EQ(BlockFloats(block)[i], 0.0f);
        // A new block is linked in at the head of the list.
        EXPECT_EQ(GetConstantBlockListHead_D3D11(), block);
        const std::vector<D3D11Fake::Call> made = fake->CallsOf("CreateBuffer");
        ASSERT_FALSE(made.empty());
        // The record grows over the loop's cases, so the last CreateBuffer entry is this case's
        // own; its first argument is the size in bytes.
        EXPECT_EQ(made.back().args[0], c.size);
        DeleteConstantBlock_D3D11(block);
        EXPECT_EQ(GetConstantBlockCount_D3D11(), before);
    }
}

TEST_F(D3D11StateTest, FailedBufferLeavesNoBlock) {
    LogCapture capture;
    const int before = GetConstantBlockCount_D3D11();
    const int buffers = g_D3D11LiveObjects.buffer;
    // The last argument says which CreateBuffer call fails, counted from here: 1 is the next one.
    fake->FailCall("CreateBuffer", MD_E_FAIL, 1);
    EXPECT_EQ(CreateConstantBlock_D3D11(64, 0), nullptr);
    EXPECT_TRUE(capture.Contains("定数バッファ用の ID3D11Buffer の作成に失敗しました\r\n"));
    EXPECT_EQ(GetConstantBlockCount_D3D11(), before);
    EXPECT_EQ(g_D3D11LiveObjects.buffer, buffers);
}

// The fixture has already started the back end, so this test ends it and starts again, to place
// the failure inside the start-up.
TEST_F(D3D11StateTest, StandardBlocksFailTogether) {
    // The fourth block's buffer fails: none of the seven is left.
    End();
    d3d11test::ResetBackEndState();
    d3d11test::TestShaderPacks::Install();
    LogCapture capture;
    // One call for the batch buffer and four for the blocks make the fifth call the fourth
    // block's.
    fake->FailCall("CreateBuffer", MD_E_FAIL, 5); // the batch buffer is the first
    // The start still answers 0 because it falls back to the software renderer; the failure shows
    // in g_GraphicsApi and the log, not in the result.
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(g_GraphicsApi, GRAPHICS_API_SOFTWARE);
    EXPECT_TRUE(capture.Contains("各種シェーダー用定数バッファの作成.... 定数バッファ用の ID3D11Buffer の作成に失敗しました\r\n"));
    EXPECT_TRUE(capture.Contains(":失敗\r\n"));
    // Zero here, not a difference as elsewhere: the three blocks made before the failure have to
    // be taken down too.
    EXPECT_EQ(GetConstantBlockCount_D3D11(), 0);
    EXPECT_EQ(g_D3D11Blocks.lighting, nullptr);
    EXPECT_TRUE(d3d11test::AllCountersZero());
}

TEST_F(D3D11StateTest, UploadSendsADirtyBlockOnce) {
    SHADER_CONST_BLOCK_D3D11 *block = g_D3D11Blocks.pixelBase;
    BlockFloats(block)[0] = 0.5f;
    // The upload goes by this mark, which the test sets itself after changing the data.
    block->dirty = 1;
    UploadConstantBlock_D3D11(block);
    // The first call cleared the mark, so this one finds nothing to send.
    UploadConstantBlock_D3D11(block);
    const std::vector<D3D11Fake::Call> sent = fake->CallsOf("UpdateSubresource");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].args[0], fake->IdOf(block->buffer));
    EXPECT_EQ(block->dirty, 0);
}

TEST_F(D3D11StateTest, DeletedBoundBlockLeavesItsCachedSlotEmpty) {
    SHADER_CONST_BLOCK_D3D11 *a = CreateConstantBlock_D3D11(32, 0);
    SHADER_CONST_BLOCK_D3D11 *b = CreateConstantBlock_D3D11(32, 0);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(BindPixelConstantBlocks_D3D11(2, 1, &a), 0);
    ASSERT_EQ(S.psConstants[2], a->buffer);
    // The cache compares buffer pointers to decide whether a bind is needed. A pointer left in the
    // slot after the delete could equal that of a later buffer, and the bind of that buffer would
    // then be skipped.
    DeleteConstantBlock_D3D11(a);
    EXPECT_EQ(S.psConstants[2], nullptr);
    // Whatever is bound there next reaches the device, even a block that takes the old address.
    fake->ClearCalls();
    ASSERT_EQ(BindPixelConstantBlocks_D3D11(2, 1, &b), 0);
    const std::vector<D3D11Fake::Call> sent = fake->CallsOf("PSSetConstantBuffers");
    ASSERT_EQ(sent.size(), 1u);
    // The recorded arguments are the first slot, the number of slots and the first buffer's id.
    EXPECT_EQ(sent[0].args, (std::vector<int64_t>{2, 1, fake->IdOf(b->buffer)}));
    // Slots 12 to 14 pass the end, as Direct3D 11 has 14 constant buffer slots, 0 to 13. The array
    // here holds a single block, so the range has to be refused before three entries are read.
    EXPECT_EQ(BindPixelConstantBlocks_D3D11(12, 3, &b), -1);
    DeleteConstantBlock_D3D11(b);
}

TEST_F(D3D11StateTest, BlockFromALoaderThreadWhileTheMainThreadMakesAnother) {
    // A loader thread's block has its buffer made on the main thread (routed). While that runs, the
    // main thread makes a block of its own, which takes the block list's lock: had the loader
    // thread kept that lock around its routed creation, neither thread would go on. A probe thread
    // first checks that the lock is free (without blocking the main thread should it not be).
    LIB_CRITICAL_SECTION *lock = &g_HandleTypes[HANDLE_TYPE_SHADERCONSTANTBUFFER].lock;
    ASSERT_TRUE(lock->initialised);
    std::atomic<int> probed{0};
    // Stays -1 if the hook never ran, becomes 0 if the lock was held during the device call and 1
    // if it was free, so the check against 1 also proves that the hook ran.
    int lockFree = -1;
    SHADER_CONST_BLOCK_D3D11 *mine = nullptr, *theirs = nullptr;
    std::thread probe;
    fake->onCall = [&](const std::string &name) {
        // The block made further down in this hook calls CreateBuffer again and re-enters it. The
        // probe is still joinable then, so the inner call returns at once instead of starting a
        // second probe.
        if (name != "CreateBuffer" || !IsMainThread() || probe.joinable()) return;
        probe = std::thread([&] {
            EnterLibCriticalSection(lock, __FILE__, __LINE__);
            LeaveLibCriticalSection(lock);
            probed = 1;
        });
        // A lock held while the device call runs would keep the probe waiting to the end of the cap.
        zvwait::AwaitOutcome([&] { return probed.load() != 0; }, zvwait::kOutcomeCapMs, 1);
        lockFree = probed.load();
        // Made only when the probe got through: with the lock held by the waiting loader thread,
        // the main thread would block here for good and the test would hang instead of failing.
        if (lockFree) mine = CreateConstantBlock_D3D11(16, 0);
    };
    const bool done = d3d11test::RunOnLoaderThread([&] { theirs = CreateConstantBlock_D3D11(48, 1); });
    // The join comes before the first ASSERT, which returns from the test on failure: destroying a
    // joinable std::thread ends the program. The hook is dropped here too, since it refers to this
    // function's local variables.
    if (probe.joinable()) probe.join();
    fake->onCall = nullptr;
    ASSERT_TRUE(done);
    EXPECT_EQ(lockFree, 1);
    ASSERT_NE(theirs, nullptr);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(theirs->size, 48);
    int listed = 0;
    // Counts the list entries that are one of the two blocks. A block lost when the two insertions
    // met would leave fewer than 2.
    for (SHADER_CONST_BLOCK_D3D11 *b = GetConstantBlockListHead_D3D11(); b; b = b->next) listed += b == theirs || b == mine;
    EXPECT_EQ(listed, 2);
    DeleteConstantBlock_D3D11(theirs);
    DeleteConstantBlock_D3D11(mine);
}

TEST_F(D3D11StateTest, LightingBlockCarriesMaterialLightsAndFog) {
    SHADER_CONST_BLOCK_D3D11 *block = g_D3D11Blocks.lighting;
    // A material power of 0 is stored as the smallest power, never 0.
    DRAW_MATERIAL m = {{0.5f, 0.25f, 1, 1}, {0.5f, 0.5f, 0.5f, 1}, {1, 0, 0, 0}, {0.1f, 0.2f, 0.3f, 0.4f}, 0.0f};
    const float extra[4] = {7, 8, 9, 10};
    ASSERT_EQ(SetMaterial_D3D11(&m, extra), 0);
    EXPECT_EQ(BlockFloat(block, LIGHTING_MATERIAL_POWER), 1e-11f);
    EXPECT_EQ(BlockFloat(block, LIGHTING_MATERIAL_DIFFUSE + 1), 0.25f);
    EXPECT_EQ(BlockFloat(block, LIGHTING_MATERIAL_EXTRA + 2), 9.0f);
    EXPECT_EQ(BlockFloat(block, LIGHTING_MATERIAL_AMBIENT + 2), 0.3f); // emissive + 0 × ambient

    // A light whose cone edges meet has the largest spot scale; an enabled light's ambient is
    // multiplied by the material's.
    LIGHT_PARAM light = {};
    light.type = LIGHT_TYPE_SPOT;
    light.ambient[0] = 0.5f;
    light.position[0] = 1.0f;
    light.range = 3.0f;
    light.theta = light.phi = 1.0f;
    ASSERT_EQ(SetLightState_D3D11(2, &light), 0);
    ASSERT_EQ(SetLightEnable_D3D11(2, 1), 0);
    // Offsets in the block count floats, so light 2 starts two slot lengths in. Within a slot the
    // checks use 0 for the type, 4 for the position, 7 for the range, 19 for the spot scale and 20
    // for the ambient colour.
    const int slot = LIGHTING_SLOT_FLOATS * 2;
    EXPECT_EQ(BlockInt(block, slot), LIGHT_TYPE_SPOT);
    // The range is stored squared: 3 × 3 = 9.
    EXPECT_EQ(BlockFloat(block, slot + 7), 9.0f);
    EXPECT_EQ(BlockFloat(block, slot + 19), 100000.0f);
    // Light ambient 0.5 times material ambient 0.5, the second group of the material above.
    EXPECT_EQ(BlockFloat(block, slot + 20), 0.25f);
    // The view matrix moves the light's place.
    MAT4F view;
    LoadIdentityMatrix(&view);
    view.m[3][0] = 10.0f;
    ASSERT_EQ(SetViewMatrix_D3D11(&view), 0);
    // The light was set before the view, so setting the view has to work out stored lights again:
    // x = 1 moved by 10 gives 11. The ambient product below is not touched by it.
    EXPECT_EQ(BlockFloat(block, slot + 4), 11.0f);
    EXPECT_EQ(BlockFloat(block, slot + 20), 0.25f);
    // The view matrix is stored by columns, three of them.
    EXPECT_EQ(BlockFloat(g_D3D11Blocks.transform, TRANSFORM_VIEW + 3), 10.0f);

    // Fog whose start is its end gives finite factors.
    for (float at : {0.0f, 5.0f, 1e30f}) {
        SCOPED_TRACE(at);
        ASSERT_EQ(SetFogRange_D3D11(at, at), 0);
        EXPECT_TRUE(std::isfinite(BlockFloat(block, LIGHTING_FOG)));
        EXPECT_TRUE(std::isfinite(BlockFloat(block, LIGHTING_FOG + 1)));
    }
    ASSERT_EQ(SetFogRange_D3D11(100.0f, 300.0f), 0);
    // end / (end - start) = 300 / 200 = 1.5, and the next float is -1 / 200 = -0.005. Together
    // they give 1.5 - 0.005 × distance, which is 1 at the start, 100, and 0 at the end, 300.
    EXPECT_FLOAT_EQ(BlockFloat(block, LIGHTING_FOG), 1.5f);
    EXPECT_FLOAT_EQ(BlockFloat(block, LIGHTING_FOG + 1), -0.005f);
    EXPECT_EQ(BlockFloat(block, LIGHTING_FOG + 3), 2.7182817f);
    ASSERT_EQ(SetFogColor_D3D11(0xFF8000), 0);
    // Red comes from the top byte, 0xFF / 255 = 1, and blue from the lowest, 0. The colour carries
    // no alpha, which is stored as 1.
    EXPECT_EQ(BlockFloat(block, LIGHTING_FOG_COLOR), 1.0f);
    EXPECT_EQ(BlockFloat(block, LIGHTING_FOG_COLOR + 2), 0.0f);
    EXPECT_EQ(BlockFloat(block, LIGHTING_FOG_COLOR + 3), 1.0f);
}

// ---- The cache's setters -------------------------------------------------------------------------

TEST_F(D3D11StateTest, SetterSendsOnlyAChangeUnlessForced) {
    ASSERT_EQ(SetCullMode_D3D11(1), 0);
    EXPECT_EQ(S.rasterizerDesc.CullMode, uint32_t(MD_D3D11_CULL_BACK));
    // The setter only changes the description and marks it; the device hears of it in
    // ApplyPendingDeviceStates_D3D11.
    EXPECT_EQ(S.rasterizerDirty, 1);
    ApplyPendingDeviceStates_D3D11();
    S.changed = 0;
    fake->ClearCalls();
    ASSERT_EQ(SetCullMode_D3D11(1), 0);
    EXPECT_EQ(S.rasterizerDirty, 0);
    EXPECT_EQ(S.changed, 0);
    ApplyPendingDeviceStates_D3D11();
    EXPECT_EQ(fake->Count("RSSetState"), 0);
    // While this is set, a value equal to the cached one counts as a change. It is put back by
    // hand so that the setters below compare again.
    S.forceRefresh = 1;
    ASSERT_EQ(SetCullMode_D3D11(1), 0);
    S.forceRefresh = 0;
    EXPECT_EQ(S.rasterizerDirty, 1);
    // Any other front-end number is no culling.
    for (int mode : {5, 0, -1}) {
        // Culling is switched to another mode before each number, or the NONE left by the previous
        // round would pass the check by itself.
        SetCullMode_D3D11(2);
        ASSERT_EQ(SetCullMode_D3D11(mode), 0);
        EXPECT_EQ(S.rasterizerDesc.CullMode, uint32_t(MD_D3D11_CULL_NONE)) << mode;
    }
}

TEST_F(D3D11StateTest, SamplerSettersKeepTheirRanges) {
    // Sampler -1 means all of them, and the anisotropy 0 is raised to 1, the lowest value.
    ASSERT_EQ(SetMaxAnisotropy_D3D11(0, -1), 0);
    for (int i = 0; i < D3D11_SAMPLER_NUM; ++i) ASSERT_EQ(S.samplerDesc[i].MaxAnisotropy, 1u) << i;
    EXPECT_EQ(S.allAnisotropy, 1);
    ASSERT_EQ(SetMaxAnisotropy_D3D11(40, 3), 0);
    // 40 is cut to 16, the most Direct3D 11 allows.
    EXPECT_EQ(S.samplerDesc[3].MaxAnisotropy, 16u);
    EXPECT_EQ(S.samplerDesc[2].MaxAnisotropy, 1u);
    // allAnisotropy holds the value the samplers share; with sampler 3 at 16 and the others at 1
    // there is none, which -1 records.
    EXPECT_EQ(S.allAnisotropy, -1);
    // Sampler 16 is one past the last, yet this setter answers 0, unlike the address setters in
    // the table below.
    EXPECT_EQ(SetMaxAnisotropy_D3D11(4, 16), 0);

    SetDrawMode_D3D11(1);
    const MD_D3D11_SAMPLER_DESC before = S.samplerDesc[0];
    // An unknown draw mode is refused before anything is written: the mode and the sampler
    // description both stay as they were.
    EXPECT_EQ(SetDrawMode_D3D11(3), -1);
    EXPECT_EQ(S.drawMode, 1);
    EXPECT_EQ(std::memcmp(&S.samplerDesc[0], &before, sizeof before), 0);
    ASSERT_EQ(SetDrawMode_D3D11(2), 0);
    EXPECT_EQ(S.samplerDesc[15].Filter, uint32_t(MD_D3D11_FILTER_ANISOTROPIC));
    // One sampler's own filter: the samplers follow no draw mode any more.
    ASSERT_EQ(SetSamplerFilter_D3D11(MD_D3D11_FILTER_MIN_MAG_MIP_POINT, 4), 0);
    EXPECT_EQ(S.drawMode, -1);

    struct Case {
        int (*set)(uint32_t, int);
        int sampler, result;
    };
    // The setters for a single axis take -1 as all samplers and refuse anything lower.
    // SetTextureAddress_D3D11 accepts -5 as well, while 16 is refused by both kinds.
    const Case cases[] = {
        {SetTextureAddressU_D3D11, -1, 0}, {SetTextureAddressU_D3D11, -2, -1}, {SetTextureAddressU_D3D11, 16, -1},
        {SetTextureAddressV_D3D11, 15, 0}, {SetTextureAddressW_D3D11, -3, -1}, {SetTextureAddress_D3D11, -5, 0},
        {SetTextureAddress_D3D11, 16, -1},
    };
    for (const Case &c : cases) EXPECT_EQ(c.set(MD_D3D11_TEXTURE_ADDRESS_WRAP, c.sampler), c.result) << c.sampler;
}

TEST_F(D3D11StateTest, HighestEnabledLightFollowsDisabling) {
    for (int i : {0, 3, 5}) ASSERT_EQ(SetLightEnable_D3D11(i, 1), 0);
    EXPECT_EQ(S.highestLight, 5);
    ASSERT_EQ(SetLightEnable_D3D11(5, 0), 0);
    // Disabling the highest light searches downwards for the next enabled one, passing 4, which
    // was never on.
    EXPECT_EQ(S.highestLight, 3);
    ASSERT_EQ(SetLightEnable_D3D11(3, 0), 0);
    EXPECT_EQ(S.highestLight, 0);
    EXPECT_EQ(SetLightEnable_D3D11(6, 1), -1);
    // The light passed is a valid one, so the refusal can come only from the index: lights run
    // from 0 to 5.
    EXPECT_EQ(SetLightState_D3D11(6, &S.lights[0]), -1);
}

TEST_F(D3D11StateTest, RenderTargetsOfDifferentSizesWaitUntilTheyAgree) {
    // Makes the object directly on the fake, without a device call, and fills in the size because
    // the setter compares the sizes of the targets.
    auto texture = [&](uint32_t w, uint32_t h) {
        D3D11Fake::Object *t = fake->Make(D3D11Fake::TEXTURE2D);
        t->texture.Width = w;
        t->texture.Height = h;
        return reinterpret_cast<ID3D11Texture2D *>(t);
    };
    auto view = [&] { return reinterpret_cast<ID3D11RenderTargetView *>(fake->Make(D3D11Fake::RENDER_TARGET_VIEW)); };
    ID3D11Texture2D *a = texture(640, 480), *b = texture(320, 240), *c = texture(640, 480);
    ID3D11RenderTargetView *va = view(), *vb = view(), *vc = view();
    ASSERT_EQ(SetRenderTarget_D3D11(a, va, 0), 0);
    EXPECT_EQ(fake->Count("OMSetRenderTargets"), 1);
    ASSERT_EQ(SetRenderTarget_D3D11(b, vb, 1), 0);
    // The slot is recorded although nothing is sent: 320 × 240 does not agree with the 640 × 480
    // in slot 0, and Direct3D 11 wants targets bound together to be of one size.
    EXPECT_EQ(S.targets[1], b);
    EXPECT_EQ(fake->Count("OMSetRenderTargets"), 1);
    ASSERT_EQ(SetRenderTarget_D3D11(c, vc, 1), 0);
    // Now both slots are 640 × 480, so the waiting binding goes out.
    EXPECT_EQ(fake->Count("OMSetRenderTargets"), 2);
    EXPECT_EQ(FindRenderTargetSlot_D3D11(c), 1);
    EXPECT_EQ(SetRenderTarget_D3D11(c, vc, 8), -1);
    SetRenderTarget_D3D11(nullptr, nullptr, 1);
}

TEST_F(D3D11StateTest, ChangedViewsGoOutInOneCallOverTheirSpan) {
    ID3D11ShaderResourceView *views[6] = {};
    for (ID3D11ShaderResourceView *&v : views)
        v = reinterpret_cast<ID3D11ShaderResourceView *>(fake->Make(D3D11Fake::SHADER_RESOURCE_VIEW));
    ASSERT_EQ(SetPixelShaderResources_D3D11(0, 6, views), 0);
    fake->ClearCalls();
    // Against the bound views, places 2, 4 and 5 differ and 3 is the same. The span runs from the
    // first difference to the last, 5 - 2 + 1 = 4 views, so the unchanged one in the middle is
    // sent along.
    ID3D11ShaderResourceView *changed[6] = {views[0], views[1], views[4], views[3], views[2], views[0]};
    ASSERT_EQ(SetPixelShaderResources_D3D11(0, 6, changed), 0);
    const std::vector<D3D11Fake::Call> sent = fake->CallsOf("PSSetShaderResources");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].args, (std::vector<int64_t>{2, 4, fake->IdOf(views[4])}));
    fake->ClearCalls();
    EXPECT_EQ(SetPixelShaderResources_D3D11(0, 6, changed), 0);
    EXPECT_EQ(SetPixelShaderResources_D3D11(3, 0, changed), 0);
    // 126 + 3 = 129 passes the 128 shader resource slots of Direct3D 11.
    EXPECT_EQ(SetPixelShaderResources_D3D11(126, 3, changed), -1);
    EXPECT_EQ(fake->Count("PSSetShaderResources"), 0);
}

TEST_F(D3D11StateTest, SettersWithoutADeviceFail) {
    End();
    const int32_t params[9] = {};
    MD_D3D11_VIEWPORT v = {};
    EXPECT_EQ(SetCullMode_D3D11(1), -1);
    EXPECT_EQ(SetBlendParams_D3D11(params), -1);
    EXPECT_EQ(SetViewport_D3D11(&v), -1);
    EXPECT_EQ(SetDrawTexture_D3D11(nullptr, nullptr), -1);
    EXPECT_EQ(SelectDrawPixelShader_D3D11(), -1);
    // The refresh counts a missing device as nothing to do and answers 0, where the setters above
    // answer -1.
    EXPECT_EQ(RefreshAllDeviceStates_D3D11(), 0);
    EXPECT_EQ(fake->Calls().empty(), false); // the end's calls, nothing of the setters after it
    const size_t calls = fake->Calls().size();
    SetFogRange_D3D11(1, 2);
    EXPECT_EQ(fake->Calls().size(), calls);
}

// ---- State objects -------------------------------------------------------------------------------

TEST_F(D3D11StateTest, BlendObjectsAreCachedByModeAndKeptAlpha) {
    int32_t p[9] = {1};
    struct Step {
        int mode, keepAlpha;
        int created; // blend states made so far
    };
    // The mode and the kept alpha value together pick the cached object. Modes 1 and 2 make two,
    // going back to them makes none, and the pairs 1/1, 2/2 and 2/3 add one each, five in all.
    const Step steps[] = {{1, 0, 1}, {2, 0, 2}, {1, 0, 2}, {2, 0, 2}, {1, 1, 3}, {1, 0, 3}, {2, 2, 4}, {2, 3, 5}, {2, 0, 5}};
    const int before = fake->Count("CreateBlendState");
    for (const Step &s : steps) {
        p[0] = s.mode;
        p[8] = s.keepAlpha;
        SetBlendParams_D3D11(p);
        ASSERT_EQ(ApplyPendingDeviceStates_D3D11(), 0);
        EXPECT_EQ(fake->Count("CreateBlendState") - before, s.created) << s.mode << " " << s.keepAlpha;
    }
    // Cached objects stay with the cache; the owned mark is for an object made for one
    // description, which is released when it is replaced.
    EXPECT_EQ(S.blendOwned, 0);
    // The sample mask has all bits set, so no sample of the target is left out.
    EXPECT_EQ(fake->CallsOf("OMSetBlendState").back().args[1], int64_t(0xFFFFFFFF));
    // The kept alpha leaves the target's alpha as it is.
    p[0] = 1;
    p[8] = 1;
    const MD_D3D11_BLEND_DESC kept = BlendDescOf(*fake, p);
    // Zero times the source plus one times the target keeps the target's alpha. The last of the
    // eight target entries is read, which shows that more than the first is filled.
    EXPECT_EQ(kept.RenderTarget[7].SrcBlendAlpha, uint32_t(MD_D3D11_BLEND_ZERO));
    EXPECT_EQ(kept.RenderTarget[7].DestBlendAlpha, uint32_t(MD_D3D11_BLEND_ONE));
    EXPECT_EQ(kept.RenderTarget[7].SrcBlend, uint32_t(MD_D3D11_BLEND_SRC_ALPHA));
    // The whole term: adding and subtracting take the colour with the source factor one, the
    // alpha keeps the row's factors.
    for (int mode : {2, 16}) {
        p[0] = mode;
        p[8] = D3D11_BLEND_WHOLE_TERM;
        const MD_D3D11_BLEND_DESC whole = BlendDescOf(*fake, p);
        EXPECT_EQ(whole.RenderTarget[0].SrcBlend, uint32_t(MD_D3D11_BLEND_ONE)) << mode;
        EXPECT_EQ(whole.RenderTarget[0].DestBlend, uint32_t(MD_D3D11_BLEND_ONE)) << mode;
        EXPECT_EQ(whole.RenderTarget[0].BlendOp, GetBlendModeRow_D3D11(mode)->op) << mode;
        EXPECT_EQ(whole.RenderTarget[0].SrcBlendAlpha, uint32_t(MD_D3D11_BLEND_SRC_ALPHA)) << mode;
    }
}

TEST_F(D3D11StateTest, CustomBlendIsMadeForEachChangeAndTakesNoColourFactorInItsAlpha) {
    // Enable, source, destination, operation, alpha source, alpha destination, alpha operation.
    int32_t p[9] = {32, 1, 4, 5, 0, 2, 7, 0, 0};
    const MD_D3D11_BLEND_DESC desc = BlendDescOf(*fake, p);
    const int live = g_D3D11LiveObjects.blendState;
    EXPECT_EQ(desc.RenderTarget[0].SrcBlend, uint32_t(MD_D3D11_BLEND_SRC_ALPHA));
    // Source 4 and alpha source 2 are different front-end factors, yet both end as SRC_ALPHA: the
    // second is a colour factor put into its alpha form, since Direct3D 11 does not accept colour
    // factors in the alpha part.
    EXPECT_EQ(desc.RenderTarget[0].SrcBlendAlpha, uint32_t(MD_D3D11_BLEND_SRC_ALPHA));
    EXPECT_EQ(desc.RenderTarget[0].DestBlendAlpha, uint32_t(MD_D3D11_BLEND_INV_DEST_ALPHA));
    EXPECT_EQ(S.blendOwned, 1);
    ID3D11BlendState *first = S.blend;
    p[3] = 1;
    SetBlendParams_D3D11(p);
    ApplyPendingDeviceStates_D3D11();
    EXPECT_NE(S.blend, first);
    EXPECT_EQ(g_D3D11LiveObjects.blendState, live); // the first one went
    // The fake still finds an object after its last release, so its count can be read as 0.
    EXPECT_EQ(fake->Find(first)->refs, 0);

    // Mode 31's alpha part takes 1 − source alpha for both factors.
    int32_t m31[9] = {31};
    const MD_D3D11_BLEND_DESC d31 = BlendDescOf(*fake, m31);
    EXPECT_EQ(d31.RenderTarget[0].DestBlend, uint32_t(MD_D3D11_BLEND_INV_SRC_COLOR));
    EXPECT_EQ(d31.RenderTarget[0].SrcBlendAlpha, uint32_t(MD_D3D11_BLEND_INV_SRC_ALPHA));
    EXPECT_EQ(d31.RenderTarget[0].DestBlendAlpha, uint32_t(MD_D3D11_BLEND_INV_SRC_ALPHA));
    // No mode of the table puts a colour factor into the alpha part.
    for (int mode = 0; mode < 32; ++mode) {
        const D3D11_BLEND_MODE_ROW *row = GetBlendModeRow_D3D11(mode);
        // A factor that its alpha form leaves unchanged is not a colour factor.
        for (uint32_t f : {row->srcAlpha, row->destAlpha})
            EXPECT_EQ(AlphaFormOfBlendFactor_D3D11(f), f) << mode;
    }
}

TEST_F(D3D11StateTest, BlendFailureKeepsTheDeviceState) {
    LogCapture capture;
    int32_t p[9] = {5};
    fake->FailCall("CreateBlendState", MD_E_FAIL, 1);
    SetBlendParams_D3D11(p);
    EXPECT_EQ(ApplyBlendState_D3D11(), -1);
    EXPECT_TRUE(capture.Contains("ID3D11BlendState の作成に失敗しました　箇所２\r\n"));
    // The cache holds no state after the failure and no OMSetBlendState goes out, so the device
    // goes on with the state it had.
    EXPECT_EQ(S.blend, nullptr);
    EXPECT_EQ(S.blendCache[10], nullptr);
    EXPECT_EQ(fake->Count("OMSetBlendState"), 0);
    // Custom blending is made on a path of its own, outside the cache, with its own log message.
    p[0] = 32;
    fake->FailCall("CreateBlendState", MD_E_FAIL, 1);
    SetBlendParams_D3D11(p);
    EXPECT_EQ(ApplyBlendState_D3D11(), -1);
    EXPECT_TRUE(capture.Contains("箇所３\r\n"));
}

TEST_F(D3D11StateTest, DepthAndRasterizerObjectsOwnedOnlyForUncommonDescriptions) {
    const int depthMade = fake->Count("CreateDepthStencilState");
    // Written straight into the description, without a setter, so the dirty mark has to be set by
    // hand.
    S.depthStencilDesc.StencilEnable = 1;
    S.depthStencilDirty = 1;
    ASSERT_EQ(ApplyPendingDeviceStates_D3D11(), 0);
    EXPECT_EQ(S.depthStencilOwned, 1);
    ID3D11DepthStencilState *stencil = S.depthStencil;
    for (ID3D11DepthStencilState *slot : S.depthStencilCache) EXPECT_NE(slot, stencil);
    S.depthStencilDesc.StencilEnable = 0;
    // The stencil flag above was put back without a mark; this setter's change is what makes the
    // next apply look at the description again.
    SetDepthEnable_D3D11(1);
    ASSERT_EQ(ApplyPendingDeviceStates_D3D11(), 0);
    EXPECT_EQ(S.depthStencilOwned, 0);
    EXPECT_EQ(fake->Find(stencil)->refs, 0);
    // One creation for the stencil description and one for the description with depth enabled.
    EXPECT_EQ(fake->Count("CreateDepthStencilState") - depthMade, 2);

    ID3D11RasterizerState *cached = S.rasterizer;
    ASSERT_EQ(SetDepthBias_D3D11(1), 0);
    ApplyPendingDeviceStates_D3D11();
    EXPECT_EQ(S.rasterizerOwned, 1);
    ID3D11RasterizerState *owned = S.rasterizer;
    ASSERT_EQ(SetDepthBias_D3D11(0), 0);
    ApplyPendingDeviceStates_D3D11();
    EXPECT_EQ(S.rasterizerOwned, 0);
    // Without the bias the description is a common one again, and the very object used before
    // comes back from the cache.
    EXPECT_EQ(S.rasterizer, cached);
    EXPECT_EQ(fake->Find(owned)->refs, 0);
}

TEST_F(D3D11StateTest, SamplersAreCachedByKeyAndSentInRuns) {
    // Anisotropy 4 is made for its sampler alone.
    SetMaxAnisotropy_D3D11(4, 6);
    ApplyPendingDeviceStates_D3D11();
    EXPECT_EQ(S.samplerOwned[6], 1);
    // Sampler 6 takes sampler 0's anisotropy again. Their descriptions then match, so both share
    // one cached object.
    SetMaxAnisotropy_D3D11(int(S.samplerDesc[0].MaxAnisotropy), 6);
    ApplyPendingDeviceStates_D3D11();
    EXPECT_EQ(S.samplerOwned[6], 0);
    EXPECT_EQ(S.sampler[6], S.sampler[0]);

    fake->ClearCalls();
    for (int i : {0, 1, 3}) SetTextureAddress_D3D11(MD_D3D11_TEXTURE_ADDRESS_WRAP, i);
    ApplyPendingDeviceStates_D3D11();
    const std::vector<D3D11Fake::Call> sent = fake->CallsOf("PSSetSamplers");
    // Samplers 0 and 1 form one run and 3 another. Unlike the span of views, the unchanged sampler
    // 2 between them is not sent again.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].args[0], 0);
    EXPECT_EQ(sent[0].args[1], 2);
    EXPECT_EQ(sent[1].args[0], 3);
    EXPECT_EQ(sent[1].args[1], 1);
    EXPECT_EQ(fake->Count("CreateSamplerState"), 1); // one new key, shared by the three
    EXPECT_EQ(S.sampler[0], S.sampler[3]);
}

TEST_F(D3D11StateTest, RefreshSendsEverythingAndTheStartSetsTheDefaults) {
    ASSERT_EQ(InitDeviceStates_D3D11(), 0);
    // Cleared after the defaults are set, so the counts below belong to the refresh alone.
    fake->ClearCalls();
    EXPECT_EQ(S.rasterizerDesc.FillMode, uint32_t(MD_D3D11_FILL_SOLID));
    EXPECT_EQ(S.rasterizerDesc.MultisampleEnable, 1);
    EXPECT_EQ(S.depthStencilDesc.DepthFunc, uint32_t(MD_D3D11_COMPARISON_LESS_EQUAL));
    EXPECT_EQ(S.samplerDesc[9].MaxAnisotropy, 16u);
    // The lowest float there is, so the level of detail has no lower limit.
    EXPECT_EQ(S.samplerDesc[9].MinLOD, -FLT_MAX);
    EXPECT_EQ(S.material.power, 20.0f);
    EXPECT_EQ(S.fogEnd, 1.0f);
    EXPECT_EQ(S.topology, uint32_t(MD_D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST));
    EXPECT_EQ(S.targets[0] != nullptr, true);
    EXPECT_EQ(S.viewport.Width, 640.0f);
    RefreshAllDeviceStates_D3D11();
    for (const char *call : {"RSSetState", "OMSetBlendState", "OMSetDepthStencilState", "PSSetSamplers", "RSSetViewports",
                             "OMSetRenderTargets", "IASetPrimitiveTopology", "PSSetShader", "HSSetShader"})
        EXPECT_GE(fake->Count(call), 1) << call;
    // One upload for each of the seven standard blocks, whether or not its data had changed.
    EXPECT_EQ(fake->Count("UpdateSubresource"), 7);
    EXPECT_EQ(fake->Count("VSSetConstantBuffers"), 4);
    EXPECT_EQ(fake->Count("PSSetConstantBuffers"), 4);
    // The refresh takes its own force mark back; left on, it would make later setters send values
    // that had not changed.
    EXPECT_EQ(S.forceRefresh, 0);
    // Nothing is dirty afterwards: the next draw sends nothing.
    fake->ClearCalls();
    ApplyPendingDeviceStates_D3D11();
    EXPECT_TRUE(fake->Calls().empty());
}
