// Draw targets, clears, fills, copies and read-back of the Direct3D 11 back end on the recording
// fake, reached through the front end: what each target binds (views, depth buffer, alpha-target
// flag), what a clear clears, the resolves of multisampled graphs, what a read of pixels copies and
// maps, and how the read pixel is formed from each format.
#include "unit/D3D11TestUtil.h"

#include "MdGfx.h"
#include "MdGfxD3D11Target.h"

#include <cstring>
#include <vector>

using d3d11test::D3D11Test;

namespace {

// The tests read and write the library's own globals through these references. S is the back end's
// record of what is bound and is compared with the calls the fake received, while D and P hold
// front-end settings that a test changes directly. They outlive a single test, so whatever a test
// changes has to be put back.
D3D11_DEVICE_STATE &S = g_D3D11State;
DRAW_SETTINGS &D = g_GraphicsState.draw;
GRAPH_CREATE_PARAM &P = g_GraphicsState.createSettings;

// Each test starts the library on the fake and creates its graphs with Target or Plain, which note
// the handles so that TearDown can release them even when an ASSERT ends the test early.
class D3D11TargetTest : public D3D11Test {
protected:
    void SetUp() override {
        D3D11Test::SetUp();
        ASSERT_EQ(Start(), 0);
        // Start-up makes device calls of its own; dropping them lets a test count from zero. Tests
        // that count entries in the clears, draws or uploads lists empty those lists themselves.
        fake->ClearCalls();
    }
    void TearDown() override {
        // The screen is selected first so that no graph is released while it is still the draw
        // target.
        SelectDrawTarget(SCREEN_BACK);
        for (int g : graphs) ReleaseHandle(g);
        // A test that stops at a failed ASSERT may leave these settings changed, and the next test
        // would then create or bind its targets differently.
        P.multisampleCount = 0;
        P.depthBuffer = 0;
        D.depthGraph = 0;
        D3D11Test::TearDown();
    }
    // A render-target graph; samples above 1 multisample it, depth gives it its own depth buffer.
    int Target(int w, int h, int samples = 0, int depth = 0, int alpha = 0) {
        P.multisampleCount = samples;
        P.depthBuffer = depth ? 0 : 1; // kept inverted: 0 asks for a depth buffer
        // CreateScreenGraph has no parameter for samples or depth; it takes them from the global
        // settings, which therefore must be set before the call. They go back to 0 straight
        // afterwards so that later graphs don't inherit them.
        const int g = CreateScreenGraph(w, h, alpha);
        P.multisampleCount = 0;
        P.depthBuffer = 0;
        graphs.push_back(g);
        return g;
    }
    int Plain(int w, int h) {
        const int g = d3d11test::MakeOpaqueGraph(pixels, w, h);
        graphs.push_back(g);
        return g;
    }
    // Looks only at the graph's first draw entry, so it suits graphs held in a single tile. The
    // handle must be valid, because the record is dereferenced without a check.
    static TILE_OBJECTS_D3D11 Tile(int g) { return TileObjects(*GraphDrawEntries(GetGraphRecord(g, 0))[0].tile); }
    // Resolves of `from` into `to` since the calls were cleared.
    int Resolves(const void *from, const void *to) {
        int n = 0;
        // The arguments are in the order of the Direct3D call: 0 is the destination and 2 the
        // source, each recorded as the fake's number for the object.
        for (const D3D11Fake::Call &c : fake->CallsOf("ResolveSubresource"))
            n += c.args[0] == fake->IdOf(to) && c.args[2] == fake->IdOf(from) ? 1 : 0;
        return n;
    }
    std::vector<int> graphs;
    std::vector<uint32_t> pixels;
};

} // namespace

TEST_F(D3D11TargetTest, ATargetUnbindsEveryViewAndAMultisampledOneIsResolvedWhenLeft) {
    const int msaa = Target(64, 32, 4);
    TILE_OBJECTS_D3D11 t = Tile(msaa);
    ASSERT_NE(t.Multisample(), nullptr);
    // A graph's view bound for reading.
    ID3D11ShaderResourceView *view = t.View();
    // Slot 3 is used rather than slot 0, so the loop below shows that selecting a target empties
    // the whole range of slots. Direct3D 11 doesn't let a texture be read by a shader while it is
    // bound as a render target.
    SetPixelShaderResources_D3D11(3, 1, &view);
    ASSERT_EQ(SelectDrawTarget(msaa), 0);
    for (ID3D11ShaderResourceView *v : S.psViews) EXPECT_EQ(v, nullptr);
    // Drawn into through its multisample texture.
    EXPECT_EQ(S.targets[0], t.Multisample());
    EXPECT_EQ(S.targetViews[0], t.TargetViews()[0]);
    // Selecting the target must not resolve anything yet; the single resolve is expected only once
    // drawing has moved elsewhere.
    EXPECT_EQ(Resolves(t.Multisample(), t.Texture()), 0);
    // Left for the screen: its texture holds the resolved picture.
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    EXPECT_EQ(Resolves(t.Multisample(), t.Texture()), 1);
    ID3D11Texture2D *screen = nullptr;
    ID3D11RenderTargetView *screenView = nullptr;
    ASSERT_TRUE(GetScreenTarget_D3D11(&screen, &screenView));
    EXPECT_EQ(S.targetViews[0], screenView);
}

// Runs a table of target and depth graph pairs. A depth graph is used only if its size equals the
// target's; otherwise the target's own depth buffer is used, then the screen's if the sizes match,
// and otherwise none.
TEST_F(D3D11TargetTest, TheDepthBufferIsTheDepthGraphsOnlyAtTheTargetsSize) {
    const D3D11_AUX_RESOURCES &A = g_D3D11Aux;
    const int own = Target(64, 64, 0, 1), bare = Target(64, 64), screenSized = Target(640, 480);
    const int same = Target(64, 64, 0, 1), larger = Target(128, 128, 0, 1), smaller = Target(32, 32, 0, 1),
              screenDepth = Target(640, 480, 0, 1);
    // If one of these had no depth view, the expected values below would be null or unreadable, so
    // the setup is checked first.
    for (int g : {own, same, larger, smaller, screenDepth}) ASSERT_NE(Tile(g).DepthViews(), nullptr);
    ASSERT_EQ(Tile(bare).DepthViews(), nullptr);
    struct Case {
        const char *name;
        int target, depthGraph;
        ID3D11DepthStencilView *expected;
    };
    const Case cases[] = {
        {"the screen, no depth graph", SCREEN_BACK, 0, A.depthView},
        {"the screen, a depth graph of its size", SCREEN_BACK, screenDepth, Tile(screenDepth).DepthViews()[0]},
        {"the screen, a larger depth graph", SCREEN_BACK, larger, A.depthView},
        {"a graph, a depth graph of its size", own, same, Tile(same).DepthViews()[0]},
        {"a graph, a larger depth graph: its own", own, larger, Tile(own).DepthViews()[0]},
        {"a graph, a smaller depth graph: its own", own, smaller, Tile(own).DepthViews()[0]},
        {"a graph without depth of the screen's size", screenSized, 0, A.depthView},
        {"a graph without depth of another size", bare, larger, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Writing the setting binds nothing by itself; the selection that follows picks the depth
        // buffer. The first three cases select the screen each time, so the choice has to be made
        // again even when the target stays the same.
        D.depthGraph = c.depthGraph;
        ASSERT_EQ(SelectDrawTarget(c.target), 0);
        EXPECT_EQ(S.depthView, c.expected);
        // The target and its depth buffer are on the device together.
        const D3D11Fake::Call last = fake->CallsOf("OMSetRenderTargets").back();
        EXPECT_EQ(last.args[1], fake->IdOf(S.targetViews[0]));
        EXPECT_EQ(last.args[2], c.expected ? fake->IdOf(c.expected) : 0);
    }
}

// The alpha-target flag is 1 only while a target with alpha is bound alone: a second target drops
// it to 0, emptying that slot restores it, and selecting the screen clears it again.
TEST_F(D3D11TargetTest, ExtraTargetsBindRefuseAndEmptyTheirSlotsAndDecideTheAlphaTarget) {
    const int alpha = Target(64, 64, 0, 0, 1), second = Target(64, 64), plain = Plain(16, 16);
    ASSERT_EQ(SelectDrawTarget(alpha), 0);
    EXPECT_EQ(D.alphaTarget, 1);
    ASSERT_EQ(BindRenderTarget(1, second, 0, 0), 0);
    EXPECT_EQ(S.targetViews[1], Tile(second).TargetViews()[0]);
    EXPECT_EQ(D.alphaTarget, 0); // more than one target
    // A graph that is no render target is refused.
    EXPECT_EQ(BindRenderTarget_D3D11(2, plain, 0, 0), -1);
    EXPECT_EQ(BindRenderTarget_D3D11(2, second, 1, 0), -1); // no such face
    // Any other handle empties the slot.
    ASSERT_EQ(BindRenderTarget(1, -1, 0, 0), 0);
    EXPECT_EQ(D.renderTargets[1], 0);
    EXPECT_EQ(S.targetViews[1], nullptr);
    EXPECT_EQ(D.alphaTarget, 1);
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    EXPECT_EQ(D.alphaTarget, 0);
}

TEST_F(D3D11TargetTest, ClearsClearEveryBoundTargetAndTheDepthOrOnlyARectangle) {
    // The extra targets have the screen's size because Direct3D 11 expects all targets bound
    // together, and their depth buffer, to agree in size.
    const int a = Target(640, 480), b = Target(640, 480), c = Target(640, 480);
    SetBackgroundColor(255, 0, 51, 102);
    ASSERT_EQ(BindRenderTarget(1, a, 0, 0), 0);
    ASSERT_EQ(BindRenderTarget(2, b, 0, 0), 0);
    ASSERT_EQ(BindRenderTarget(3, c, 0, 0), 0);
    fake->clears.clear();
    fake->ClearCalls();
    ASSERT_EQ(ClearDrawTarget(nullptr), 0);
    ASSERT_EQ(fake->clears.size(), 4u);
    ID3D11Texture2D *screen = nullptr;
    ID3D11RenderTargetView *screenView = nullptr;
    GetScreenTarget_D3D11(&screen, &screenView);
    const int expected[4] = {fake->IdOf(screen), fake->IdOf(Tile(a).Texture()), fake->IdOf(Tile(b).Texture()),
                             fake->IdOf(Tile(c).Texture())};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(fake->clears[size_t(i)].resource, expected[i]) << i;
        // Colour bytes become fractions of 255: 255 gives 1.0, 51 gives 0.2 and 102 gives 0.4.
        EXPECT_FLOAT_EQ(fake->clears[size_t(i)].color[0], 1.0f);
        EXPECT_FLOAT_EQ(fake->clears[size_t(i)].color[2], 0.2f);
        EXPECT_FLOAT_EQ(fake->clears[size_t(i)].color[3], 0.4f);
    }
    ASSERT_EQ(fake->Count("ClearDepthStencilView"), 1);
    EXPECT_EQ(fake->CallsOf("ClearDepthStencilView")[0].args[0], fake->IdOf(S.depthView));
    // With the extra slots emptied, the rectangle clear below has the screen as its only target,
    // which is why exactly one draw is expected.
    for (int slot = 1; slot < 4; ++slot) BindRenderTarget(slot, -1, 0, 0);

    // A rectangle: the view is not cleared whole; one quad of the background colour is drawn into
    // the rectangle.
    fake->clears.clear();
    fake->draws.clear();
    fake->uploads.clear();
    const MD_RECT rect = {10, 20, 110, 70};
    ASSERT_EQ(ClearDrawTarget(&rect), 0);
    EXPECT_TRUE(fake->clears.empty());
    ASSERT_EQ(fake->draws.size(), 1u);
    EXPECT_EQ(fake->draws[0].target, fake->IdOf(screenView));
    ASSERT_FALSE(fake->uploads.empty());
    // The quad takes its colour from a texture, so the background colour shows up as the last
    // upload: red in byte 0, blue in byte 2 and alpha in byte 3.
    const std::vector<uint8_t> texel = fake->uploads.back().firstRow;
    ASSERT_GE(texel.size(), 4u);
    EXPECT_EQ(texel[0], 255);
    EXPECT_EQ(texel[2], 51);
    EXPECT_EQ(texel[3], 102);
    // The quad covers the rectangle in clip space (x 10..110 of 640, y 20..70 of 480).
    float corner[2];
    // A vertex begins with its position, so the first two floats are the x and y of the first
    // corner. Here they are 10/640*2-1 = -0.96875 and, with y turned over because clip space
    // points up, about 0.9167.
    std::memcpy(corner, fake->draws[0].vertices.data(), sizeof corner);
    EXPECT_FLOAT_EQ(corner[0], 10.0f / 640.0f * 2.0f - 1.0f);
    EXPECT_FLOAT_EQ(corner[1], -(20.0f / 480.0f * 2.0f - 1.0f));
    // The device is left as the state cache describes it.
    EXPECT_EQ(S.targetViews[0], screenView);
    // The background colour is a global setting that TearDown above doesn't reset.
    SetBackgroundColor(0, 0, 0, 0);
}

TEST_F(D3D11TargetTest, FillsClearRenderTargetsAndLeaveOtherGraphsToAnUpload) {
    const int target = Target(32, 32), plain = Plain(16, 16);
    fake->clears.clear();
    fake->uploads.clear();
    fake->ClearCalls();
    // A result of 2 means the back end did nothing and leaves the fill to the caller; the front
    // end relies on it to choose the upload.
    EXPECT_EQ(FillGraph_D3D11(GetGraphRecord(plain, 0), 1, 2, 3, 4), 2);
    EXPECT_TRUE(fake->clears.empty());
    EXPECT_EQ(fake->Count("UpdateSubresource"), 0);
    // The front end then sends the colour up as an image.
    ASSERT_EQ(FillGraph(plain, 10, 20, 30, 255), 0);
    ASSERT_EQ(fake->uploads.size(), 1u);
    EXPECT_EQ(fake->uploads[0].resource, fake->IdOf(Tile(plain).Texture()));
    ASSERT_EQ(FillGraph(target, 255, 0, 0, 255), 0);
    ASSERT_EQ(fake->clears.size(), 1u);
    EXPECT_EQ(fake->clears[0].resource, fake->IdOf(Tile(target).Texture()));
    EXPECT_FLOAT_EQ(fake->clears[0].color[0], 1.0f);

    // A graph that is part of a render target fills only its own pixels.
    const int part = CreateSubGraph(8, 8, 16, 16, target);
    graphs.push_back(part);
    fake->clears.clear();
    fake->draws.clear();
    ASSERT_EQ(FillGraph(part, 0, 255, 0, 255), 0);
    EXPECT_TRUE(fake->clears.empty());
    ASSERT_EQ(fake->draws.size(), 1u);
    float corner[2];
    std::memcpy(corner, fake->draws[0].vertices.data(), sizeof corner);
    EXPECT_FLOAT_EQ(corner[0], 8.0f / 32.0f * 2.0f - 1.0f);
}

TEST_F(D3D11TargetTest, ReadPixelsTakeEachFormatsChannels) {
    const int g = Target(4, 4);
    ASSERT_EQ(SelectDrawTarget(g), 0);
    // The test changes the format and memory of the fake's texture in place, so one graph serves
    // for every format without being created again.
    D3D11Fake::Object *texture = fake->Find(Tile(g).Texture());
    ASSERT_NE(texture, nullptr);
    auto half = [](float v) { return FloatToHalfFloat(v); };
    struct Case {
        const char *name;
        uint32_t format;
        int bytes;
        std::vector<uint8_t> pixel;
        int expected;
    };
    auto halves = [&](std::initializer_list<float> values) {
        std::vector<uint8_t> out;
        for (float v : values) {
            const uint16_t h = half(v);
            // The low byte goes first, matching the byte order in which the texture's memory is
            // read.
            out.push_back(uint8_t(h));
            out.push_back(uint8_t(h >> 8));
        }
        return out;
    };
    auto floats = [](std::initializer_list<float> values) {
        std::vector<uint8_t> out(values.size() * 4);
        std::memcpy(out.data(), values.begin(), out.size());
        return out;
    };
    // Expected values are 0xAARRGGBB with alpha always FF, whatever the pixel stores. Floats are
    // clamped to 0..1 and cut down to a byte: 1.5 gives FF, -0.25 gives 00, and 0.5*255 = 127.5
    // gives 7F. In the 5-6-5 case the bytes 1F F8 form 0xF81F, full red and blue without green,
    // hence FF00FF.
    const Case cases[] = {
        {"half floats 1.5, -0.25, 0.5", MD_DXGI_FORMAT_R16G16B16A16_FLOAT, 8, halves({1.5f, -0.25f, 0.5f, 1.0f}),
         int(0xFFFF007Fu)},
        {"floats", MD_DXGI_FORMAT_R32G32B32A32_FLOAT, 16, floats({0.2f, 1.0f, 0.0f, 0.0f}), int(0xFF33FF00u)},
        {"one half float: green and blue count as 1.0", MD_DXGI_FORMAT_R16_FLOAT, 2, halves({0.5f}), int(0xFF7FFFFFu)},
        {"bytes red first", MD_DXGI_FORMAT_R8G8B8A8_UNORM, 4, {0x10, 0x20, 0x30, 0x40}, int(0xFF102030u)},
        {"bytes blue first", MD_DXGI_FORMAT_B8G8R8A8_UNORM, 4, {0x10, 0x20, 0x30, 0x40}, int(0xFF302010u)},
        {"16-bit 5-6-5", MD_DXGI_FORMAT_B5G6R5_UNORM, 2, {0x1F, 0xF8}, int(0xFFFF00FFu)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        texture->texture.Format = c.format;
        texture->memory.assign(size_t(16 * c.bytes), 0);
        // Only the pixel at x 1, y 2 is filled: index 2*4+1 = 9, which is byte 72 for an 8-byte
        // format. The rest stays zero, so a read with swapped coordinates or a wrong row pitch
        // fails.
        std::memcpy(texture->memory.data() + size_t((2 * 4 + 1) * c.bytes), c.pixel.data(), c.pixel.size());
        EXPECT_EQ(ReadDrawTargetPixel(1, 2), c.expected);
        EXPECT_EQ(g_GraphicsState.locked, 0);
    }
    // Outside the target: -1 without a read.
    fake->ClearCalls();
    // x runs from 0 to 3 on this target, so 4 is the first column outside it.
    EXPECT_EQ(ReadDrawTargetPixel(4, 0), -1);
    EXPECT_EQ(fake->Count("Map"), 0);
    texture->texture.Format = MD_DXGI_FORMAT_R8G8B8A8_UNORM;
}

TEST_F(D3D11TargetTest, LocksCopyOneLevelResolveMultisamplingAndReleaseTheirStaging) {
    struct Case {
        const char *name;
        int samples, mips, mip;
        const char *copy; // how the level reaches the staging texture
        int resolves;
    };
    const Case cases[] = {
        {"one level", 0, 1, 0, "CopyResource", 0},
        {"level 1 of three", 0, 3, 1, "CopySubresourceRegion", 0},
        {"multisampled: resolved into its texture", 4, 1, 0, "CopyResource", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Like the sample count, the number of levels is a global setting read when the graph is
        // created, so it is set just before and reset just after.
        P.renderTargetMipCount = c.mips;
        const int g = Target(64, 32, c.samples);
        P.renderTargetMipCount = 0;
        GRAPH_RECORD *r = GetGraphRecord(g, 0);
        ASSERT_NE(r, nullptr);
        // A graph with a single level may record its count as 0 or 1; both are taken as 1 here.
        ASSERT_EQ(r->source->mipCount > 1 ? r->source->mipCount : 1, c.mips);
        fake->ClearCalls();
        BASEIMAGE image;
        const MD_RECT rect = {1, 2, 5, 6};
        // Counted after the graph exists, so any difference later comes from the lock alone.
        const int live = fake->LiveObjectCount();
        ASSERT_EQ(LockDrawTargetAsBaseImage(&rect, &image, g, 0, c.mip, 1, 0), 0);
        EXPECT_EQ(fake->Count(c.copy), 1);
        EXPECT_EQ(fake->Count("ResolveSubresource"), c.resolves);
        // The staging texture: the level's size, one level, readable.
        const MD_D3D11_TEXTURE2D_DESC &staging = fake->textureDescs.back();
        EXPECT_EQ(staging.Usage, uint32_t(MD_D3D11_USAGE_STAGING));
        // The staging texture has the size of the whole level, not of the rectangle: level 1 of a
        // 64 wide graph gives 64 >> 1 = 32. The rectangle only narrows the image handed back, 5 -
        // 1 = 4 pixels wide.
        EXPECT_EQ(staging.Width, uint32_t(64 >> c.mip));
        EXPECT_EQ(staging.MipLevels, 1u);
        EXPECT_EQ(staging.SampleDesc.Count, 1u);
        EXPECT_EQ(image.width, 4);
        EXPECT_EQ(fake->LiveObjectCount(), live + 1); // the staging texture alone stays
        ASSERT_EQ(UnlockDrawTarget(), 0);
        EXPECT_EQ(fake->LiveObjectCount(), live);
        EXPECT_EQ(fake->Count("Unmap"), 1);
    }
    // A multisampled texture read directly goes through a plain texture of its own.
    const int g = Target(16, 16, 4);
    ID3D11Texture2D *msaa = Tile(g).Multisample(), *staging = nullptr;
    fake->ClearCalls();
    BASEIMAGE image;
    // This bypasses the graph, so there is no resolved texture to copy from. The samples are first
    // resolved into a temporary texture, which is then copied to the staging texture, hence one
    // resolve and one copy.
    ASSERT_EQ(MapTextureForRead_D3D11(msaa, 0, 0, nullptr, &image, &staging), 0);
    ASSERT_EQ(fake->Count("ResolveSubresource"), 1);
    EXPECT_EQ(fake->CallsOf("ResolveSubresource")[0].args[2], fake->IdOf(msaa));
    EXPECT_EQ(fake->Count("CopyResource"), 1);
    EXPECT_EQ(image.width, 16);
    // The mapped staging texture belongs to the caller, who unmaps it before releasing it; the
    // image's pixels are usable only until then.
    ContextUnmap_D3D11(ComBase<ID3D11Resource>(staging), 0, 0);
    ReleaseTexture2D_D3D11(staging);
}

TEST_F(D3D11TargetTest, FailedLocksLogAndLeaveNothing) {
    const int g = Target(16, 16);
    struct Case {
        const char *call;
        const char *text;
    };
    const Case cases[] = {
        {"CreateTexture2D", "描画対象バッファ読み取り用のテクスチャの作成に失敗しました"},
        {"Map", "描画対象バッファ読み取り用のテクスチャのマッピングに失敗しました"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call);
        const int live = fake->LiveObjectCount();
        // The failure is set after the graph has been created, so CreateTexture2D fails for the
        // staging texture and not for the target.
        fake->FailCall(c.call);
        BASEIMAGE image;
        const MD_RECT rect = {0, 0, 4, 4};
        EXPECT_EQ(LockDrawTargetAsBaseImage(&rect, &image, g, 0, 0, 1, 0), -1);
        fake->ClearFailures();
        EXPECT_TRUE(log.Contains(c.text));
        EXPECT_TRUE(log.Contains("描画対象バッファのロックに失敗しました"));
        // In the Map case the staging texture already exists when the failure comes, so an
        // unchanged count shows that the lock released it on the way out.
        EXPECT_EQ(fake->LiveObjectCount(), live);
        EXPECT_EQ(g_GraphicsState.locked, 0);
    }
}

TEST_F(D3D11TargetTest, RegionCopiesStretchIntoTargetsAndUploadIntoOtherGraphs) {
    const int from = Target(64, 64), into = Target(64, 64), plain = Plain(32, 32);
    D3D11Fake::Object *source = fake->Find(Tile(from).Texture());
    // The picture gets real contents because the copy into the plain graph reads the source's
    // pixels through a lock.
    source->memory.assign(64 * 64 * 4, 0x7F);
    fake->draws.clear();
    fake->uploads.clear();
    ASSERT_EQ(CopyGraphRegionToGraph(from, 0, 0, 8, 8, 24, 16, 4, 4, into), 0);
    ASSERT_EQ(fake->draws.size(), 1u);
    EXPECT_EQ(fake->draws[0].target, fake->IdOf(Tile(into).TargetViews()[0]));
    EXPECT_EQ(fake->draws[0].views[0], fake->IdOf(Tile(from).View()));
    EXPECT_TRUE(fake->uploads.empty());
    // Into a graph that is no render target: locked, uploaded, unlocked.
    ASSERT_EQ(CopyGraphRegionToGraph(from, 0, 0, 0, 0, 16, 8, 2, 2, plain), 0);
    ASSERT_EQ(fake->uploads.size(), 1u);
    EXPECT_EQ(fake->uploads[0].resource, fake->IdOf(Tile(plain).Texture()));
    // The destination starts at x 2 and the copied region is 16 wide, so the upload's box runs
    // from 2 to 18, the right edge being exclusive.
    EXPECT_EQ(fake->uploads[0].box.left, 2u);
    EXPECT_EQ(fake->uploads[0].box.right, 18u);
    EXPECT_EQ(g_GraphicsState.locked, 0);
    // Within one graph: through the lock as well, never reading the texture it draws into.
    fake->draws.clear();
    fake->uploads.clear();
    // Source and destination are the same texture, which can't be sampled and drawn into at once,
    // so one upload and no draw are expected even though the graph is a render target.
    ASSERT_EQ(CopyGraphRegionToGraph(into, 0, 0, 0, 0, 8, 8, 16, 16, into), 0);
    EXPECT_TRUE(fake->draws.empty());
    EXPECT_EQ(fake->uploads.size(), 1u);
}
