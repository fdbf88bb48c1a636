// The vertex batch of the Direct3D 11 back end on the recording fake: when a flush draws, drops or
// only maps, when a writer must flush first, the growth of the general buffers, the indexed draws
// and the grid strips with their index lists, and the stretch-rect pass with the device put back as
// the state cache describes it.
#include "unit/D3D11TestUtil.h"

#include "MdBaseFunc.h"

#include <cstring>
#include <vector>

// This file's own names, apart from those of the other files in its unity group.
namespace file_GfxD3D11BatchTest {

using d3d11test::D3D11Test;

namespace {

VERTEX_BATCH_D3D11 &V = g_D3D11Batch;
D3D11_DEVICE_STATE &S = g_D3D11State;

class D3D11BatchTest : public D3D11Test {
protected:
    void SetUp() override {
        D3D11Test::SetUp();
        ASSERT_EQ(Start(), 0);
        ASSERT_NE(V.mapped, nullptr);
        // A texture to draw with: the batch holds textured vertices.
        SetDrawTexture_D3D11(reinterpret_cast<ID3D11Texture2D *>(fake->Make(D3D11Fake::TEXTURE2D)),
                             reinterpret_cast<ID3D11ShaderResourceView *>(fake->Make(D3D11Fake::SHADER_RESOURCE_VIEW)));
        SelectDrawPixelShader_D3D11();
        ASSERT_EQ(g_D3D11DrawCache.vertexForm, 1);
        fake->ClearCalls();
        fake->draws.clear();
    }
    void TearDown() override {
        SetDrawTexture_D3D11(nullptr, nullptr);
        ClearEndRequestFlag();
        g_D3D11DrawCache.borderAtEnd = 0;
        D3D11Test::TearDown();
    }
    // n vertices of the batch's form written under the writers' contract; false when dropped.
    bool Write(int n, uint32_t topology, uint8_t fill = 0x11) {
        uint8_t *at = ReserveBatchVertices_D3D11(n, topology);
        if (!at) return false;
        const uint32_t stride = GetVertexTypeStride(VERTEX_BATCH_TYPES[g_D3D11DrawCache.vertexForm]);
        std::memset(at, fill, size_t(n) * stride);
        CommitBatchVertices_D3D11(n, stride);
        return true;
    }
    bool Quad() { return Write(6, MD_D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST); }
    bool Line() { return Write(2, MD_D3D11_PRIMITIVE_TOPOLOGY_LINELIST); }
};

} // namespace

TEST_F(D3D11BatchTest, FlushDrawsGatheredVerticesDropsSkippedOnesAndAlwaysReopens) {
    struct Case {
        const char *name;
        int vertices;  // written before the flush
        bool skip, ending;
        int draws;
    };
    const Case cases[] = {
        {"gathered quads", 12, false, false, 1},
        {"empty", 0, false, false, 0},
        {"border at 255", 12, true, false, 0},
        {"library ending", 12, false, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < c.vertices / 6; ++i) ASSERT_TRUE(Quad());
        // Unmapped before the flush: it maps again in every case.
        ContextUnmap_D3D11(ComBase<ID3D11Resource>(g_D3D11Layouts.vertexBatchBuffer), 0, 0);
        V.mapped = V.write = nullptr;
        g_D3D11DrawCache.borderAtEnd = c.skip ? 1 : 0;
        if (c.ending) SetEndRequestFlag();
        fake->draws.clear();
        fake->ClearCalls();
        EXPECT_EQ(FlushVertexBatch_D3D11(-1, 0), 0);
        ASSERT_EQ(int(fake->draws.size()), c.draws);
        if (c.draws) {
            EXPECT_EQ(fake->draws[0].count, uint32_t(c.vertices));
            EXPECT_EQ(fake->draws[0].stride, 28u);
            EXPECT_EQ(fake->draws[0].vertices[0], 0x11);
            EXPECT_EQ(fake->draws[0].inputLayout, fake->IdOf(g_D3D11Layouts.base[VERTEX_TYPE_2D_TEX]));
        }
        EXPECT_EQ(V.count, 0);
        EXPECT_NE(V.mapped, nullptr);
        EXPECT_EQ(V.write, V.mapped);
        EXPECT_EQ(fake->Count("Map"), 1);
        ClearEndRequestFlag();
        g_D3D11DrawCache.borderAtEnd = 0;
    }
}

// Without a blend texture the program writes the whole term of adding and subtracting (pixel option 2
// at 1) and the term of mixing into a target without alpha (at 2), and the blend state takes either
// with the source factor one; multiplying and mixing into a target with alpha neither.
TEST_F(D3D11BatchTest, AddingSubtractingAndMixingTakeTheirTerms) {
    const int32_t custom[7] = {};
    const struct {
        int mode, alphaTarget, option;
    } rows[] = {{2, 0, 1}, {3, 0, 1}, {1, 0, 2}, {11, 0, 0}, {1, 1, 0}, {2, 0, 1}, {1, 0, 2}};
    for (const auto &r : rows) {
        SCOPED_TRACE(::testing::Message() << "mode " << r.mode << " alpha target " << r.alphaTarget);
        g_GraphicsState.draw.alphaTarget = r.alphaTarget;
        ASSERT_EQ(SetDrawBlendMode_D3D11(r.mode, custom, 0, 0), 0);
        ASSERT_EQ(SelectDrawPixelShader_D3D11(), 0);
        g_GraphicsState.draw.alphaTarget = 0;
        EXPECT_EQ((S.blendParams[8] & D3D11_BLEND_WHOLE_TERM) != 0, r.option != 0);
        int32_t option = -1;
        std::memcpy(&option, BlockFloats(g_D3D11Blocks.pixelBase) + PIXEL_OPTION2, 4);
        EXPECT_EQ(option, r.option);
    }
}

TEST_F(D3D11BatchTest, NextThreeDFlagIsKeptByMinusOneAndTakenOtherwise) {
    const int draws = g_GraphicsState.drawCount;
    V.is3D = 1;
    FlushVertexBatch_D3D11(-1, 0);
    EXPECT_EQ(V.is3D, 1);
    FlushVertexBatch_D3D11(0, 0);
    EXPECT_EQ(V.is3D, 0);
    FlushVertexBatch_D3D11(1, 0);
    EXPECT_EQ(V.is3D, 1);
    EXPECT_EQ(g_GraphicsState.drawCount, draws); // nothing was drawn
    // Without a device nothing changes.
    End();
    EXPECT_EQ(FlushVertexBatch_D3D11(0, 0), -1);
}

TEST_F(D3D11BatchTest, WritersFlushForTheVertexLimitTopologyAndThreeD) {
    // Textured vertices: 2,340 fit in 65,536 bytes, and a batch holds at most 2,339.
    for (int i = 0; i < 389; ++i) ASSERT_TRUE(Quad()); // 2,334
    EXPECT_TRUE(Write(5, MD_D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST));
    EXPECT_EQ(V.count, 2339);
    EXPECT_TRUE(fake->draws.empty());
    EXPECT_TRUE(Write(1, MD_D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST));
    ASSERT_EQ(fake->draws.size(), 1u);
    EXPECT_EQ(fake->draws[0].count, 2339u);
    EXPECT_EQ(V.count, 1);

    // A quad after a line flushes at once, whatever the count.
    FlushVertexBatch_D3D11(0, 0);
    fake->draws.clear();
    ASSERT_TRUE(Line());
    ASSERT_TRUE(Quad());
    ASSERT_EQ(fake->draws.size(), 1u);
    EXPECT_EQ(fake->draws[0].count, 2u);
    EXPECT_EQ(fake->draws[0].topology, 2u);
    EXPECT_EQ(V.topology, uint32_t(MD_D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST));

    // A batch left in 3-D form goes out before 2-D vertices are written.
    V.is3D = 1;
    fake->draws.clear();
    ASSERT_TRUE(Quad());
    ASSERT_EQ(fake->draws.size(), 1u);
    EXPECT_EQ(fake->draws[0].stride, 24u); // the 3-D textured form
    EXPECT_EQ(V.is3D, 0);
}

TEST_F(D3D11BatchTest, FailedMapDropsWritesUntilAMapWorks) {
    ASSERT_TRUE(Quad());
    fake->FailCall("Map");
    FlushVertexBatch_D3D11(0, 0); // draws the quad, cannot map again
    EXPECT_EQ(fake->draws.size(), 1u);
    EXPECT_EQ(V.mapped, nullptr);
    EXPECT_FALSE(Quad());
    EXPECT_EQ(V.count, 0);
    fake->ClearFailures();
    EXPECT_TRUE(Quad());
    EXPECT_EQ(V.count, 6);
    FlushVertexBatch_D3D11(0, 0);
    ASSERT_EQ(fake->draws.size(), 2u);
    EXPECT_EQ(fake->draws[1].count, 6u);
}

TEST_F(D3D11BatchTest, GeneralBuffersGrowWithHeadroomAndReleaseFromTheCache) {
    D3D11_GENERAL_BUFFERS &B = g_D3D11GeneralBuffers;
    ReleaseGeneralBuffers_D3D11(); // the start's stretch passes made one
    EXPECT_EQ(ReserveGeneralVertexBuffer_D3D11(100), 0);
    EXPECT_EQ(B.vertexBytes, 16496u);
    ID3D11Buffer *first = B.vertexBuffer;
    EXPECT_EQ(ReserveGeneralVertexBuffer_D3D11(16000), 0);
    EXPECT_EQ(B.vertexBuffer, first);
    // Growing a bound buffer takes it out of the cache first.
    SetVertexBuffer_D3D11(first, 28);
    EXPECT_EQ(ReserveGeneralVertexBuffer_D3D11(20000), 0);
    EXPECT_EQ(B.vertexBytes, 36384u);
    EXPECT_EQ(S.vertexBuffer, nullptr);

    ASSERT_EQ(ReserveGeneralIndexBuffer_D3D11(10), 0);
    SetIndexBuffer_D3D11(B.indexBuffer, MD_DXGI_FORMAT_R32_UINT);
    EXPECT_EQ(ReleaseGeneralIndexBuffer_D3D11(), 0);
    EXPECT_EQ(S.indexBuffer, nullptr);
    EXPECT_EQ(S.indexFormat, uint32_t(MD_DXGI_FORMAT_R16_UINT));
    EXPECT_EQ(B.indexBytes, 0u);

    // A buffer that cannot be made is logged with its size and leaves nothing.
    fake->FailCall("CreateBuffer");
    EXPECT_EQ(ReserveGeneralIndexBuffer_D3D11(100), -1);
    EXPECT_TRUE(log.Contains("汎用描画用のインデックスバッファの作成に失敗しました( サイズ 16496 byte )\r\n"));
    EXPECT_EQ(B.indexBuffer, nullptr);
}

// A direct draw whose buffer cannot be had or filled fails (-1) and draws nothing; the failure is
// logged once, though the draw comes again (as a game's draw does every frame), and logged again
// only after a buffer was had in between.
TEST_F(D3D11BatchTest, DirectDrawsFailWhatTheyCannotPutInABufferLoggingItOnce) {
    const float vertices[3 * 7] = {};
    const uint16_t indices[3] = {0, 1, 2};
    struct Case {
        const char *name;
        const char *failing;
        bool indexed;
        size_t draws;
        const char *logged; // the line of the failure
    };
    const Case cases[] = {
        {"array", nullptr, false, 1, nullptr},
        {"indexed", nullptr, true, 1, nullptr},
        {"array, no buffer", "CreateBuffer", false, 0, "汎用描画用の頂点バッファの作成に失敗しました( サイズ 16480 byte )\r\n"},
        {"indexed, no buffer", "CreateBuffer", true, 0, "汎用描画用の頂点バッファの作成に失敗しました( サイズ 16480 byte )\r\n"},
        {"array, no map", "Map", false, 0, "汎用描画用のバッファへの書き込みに失敗しました( サイズ 84 byte )\r\n"},
        {"indexed, no map", "Map", true, 0, "汎用描画用のバッファへの書き込みに失敗しました( サイズ 84 byte )\r\n"},
    };
    auto draw = [&](bool indexed) {
        return indexed ? DrawIndexedVertexArray_D3D11(VERTEX_TYPE_2D_TEX, 4, vertices, 3, indices, 3,
                                                      MD_DXGI_FORMAT_R16_UINT, 1)
                       : DrawVertexArray_D3D11(VERTEX_TYPE_2D_TEX, 4, vertices, 3, 1);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ReleaseGeneralBuffers_D3D11();
        fake->draws.clear();
        const int before = c.logged ? log.Count(c.logged) : 0;
        if (c.failing) fake->FailCall(c.failing);
        EXPECT_EQ(draw(c.indexed), c.failing ? -1 : 0);
        EXPECT_EQ(draw(c.indexed), c.failing ? -1 : 0); // the next frame's
        fake->ClearFailures();
        ASSERT_EQ(fake->draws.size(), 2 * c.draws);
        if (c.draws) {
            EXPECT_EQ(fake->draws[0].indexed, c.indexed);
            EXPECT_EQ(fake->draws[0].vertexShader, fake->IdOf(g_D3D11Shaders.standardVS[VERTEX_TYPE_2D_TEX]));
            EXPECT_EQ(S.vertexShaderOwn, 1);
        }
        if (c.logged) {
            EXPECT_EQ(log.Count(c.logged) - before, 1);
        }
    }
    // Had again, then failing again: logged again.
    const char *const noBuffer = "汎用描画用の頂点バッファの作成に失敗しました( サイズ 16480 byte )\r\n";
    const int before = log.Count(noBuffer);
    ReleaseGeneralBuffers_D3D11();
    fake->FailCall("CreateBuffer", MD_E_FAIL, 1);
    EXPECT_EQ(draw(false), -1);
    EXPECT_EQ(draw(false), 0);
    fake->FailCall("CreateBuffer", MD_E_FAIL, 1);
    ReleaseGeneralBuffers_D3D11();
    EXPECT_EQ(draw(false), -1);
    fake->ClearFailures();
    EXPECT_EQ(log.Count(noBuffer) - before, 2);
}

TEST_F(D3D11BatchTest, GridStripsJoinRowsAndSplitAtTheIndexLimit) {
    struct Case {
        const char *name;
        int columns, rows;
        int result;
        std::vector<std::vector<uint32_t>> lists; // the first index lists drawn (all when given)
        size_t calls;
        uint32_t format;
    };
    const Case cases[] = {
        {"2 x 2", 2, 2, 0, {{2, 0, 3, 1}}, 1, MD_DXGI_FORMAT_R16_UINT},
        {"3 x 3", 3, 3, 0, {{3, 0, 4, 1, 5, 2, 2, 6, 6, 3, 7, 4, 8, 5}}, 1, MD_DXGI_FORMAT_R16_UINT},
        // 802 indices a row pair: every pair after the first needs a call of its own.
        {"400 columns", 400, 4, 0, {}, 3, MD_DXGI_FORMAT_R16_UINT},
        // 1,002 indices a row pair, more than a list of 1,000 holds: the list is made to fit.
        {"600 columns", 600, 3, 0, {}, 2, MD_DXGI_FORMAT_R16_UINT},
        // More vertices than 16-bit indices name.
        {"300 x 300", 300, 300, 0, {}, 299, MD_DXGI_FORMAT_R32_UINT},
        {"one column", 1, 5, -1, {}, 0, 0},
        {"one row", 5, 1, -1, {}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> grid(size_t(c.columns) * size_t(c.rows) * 7, 0.0f);
        fake->draws.clear();
        fake->ClearCalls();
        EXPECT_EQ(DrawGridStrips_D3D11(grid.data(), c.columns, c.rows), c.result);
        ASSERT_EQ(fake->draws.size(), c.calls);
        for (size_t i = 0; i < c.lists.size(); ++i) EXPECT_EQ(fake->draws[i].indices, c.lists[i]);
        for (const D3D11Fake::Drawn &d : fake->draws) {
            EXPECT_TRUE(d.indexed);
            EXPECT_EQ(d.topology, uint32_t(MD_D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP));
            EXPECT_EQ(d.stride, 28u);
            ASSERT_EQ(d.indices.size(), d.count);
            // Every strip starts at a row pair's lower row and names only grid vertices.
            EXPECT_EQ(d.indices[0] % uint32_t(c.columns), 0u);
            for (uint32_t index : d.indices) EXPECT_LT(index, uint32_t(c.columns * c.rows));
        }
        if (c.calls) {
            EXPECT_EQ(S.indexFormat, c.format);
        }
    }
}

// ---- The stretch-rect pass -----------------------------------------------------------------------

namespace {

struct Corner {
    float x, y, u, v, u1, v1;
};

std::vector<Corner> CornersOf(const D3D11Fake::Drawn &d) {
    std::vector<Corner> out(4);
    std::memcpy(out.data(), d.vertices.data(), std::min(d.vertices.size(), sizeof(Corner) * 4));
    return out;
}

class D3D11StretchTest : public D3D11BatchTest {
protected:
    void SetUp() override {
        D3D11BatchTest::SetUp();
        source = Texture(200, 100);
        target = Texture(400, 300);
        sourceView = reinterpret_cast<ID3D11ShaderResourceView *>(fake->Make(D3D11Fake::SHADER_RESOURCE_VIEW));
        targetView = reinterpret_cast<ID3D11RenderTargetView *>(fake->Make(D3D11Fake::RENDER_TARGET_VIEW));
        fake->ClearCalls();
    }
    ID3D11Texture2D *Texture(uint32_t w, uint32_t h) {
        D3D11Fake::Object *o = fake->Make(D3D11Fake::TEXTURE2D);
        o->texture.Width = w;
        o->texture.Height = h;
        return reinterpret_cast<ID3D11Texture2D *>(o);
    }
    ID3D11Texture2D *source = nullptr, *target = nullptr;
    ID3D11ShaderResourceView *sourceView = nullptr;
    ID3D11RenderTargetView *targetView = nullptr;
};

} // namespace

TEST_F(D3D11StretchTest, RectanglesBecomeClipCornersAndTexelFractions) {
    const MD_RECT half = {100, 50, 200, 100}, box = {40, 30, 240, 180};
    struct Case {
        const char *name;
        const MD_RECT *source, *destination;
        Corner topLeft, bottomRight;
    };
    const Case cases[] = {
        {"whole onto whole", nullptr, nullptr, {-1, 1, 0, 0, 0, 0}, {1, -1, 1, 1, 0, 0}},
        {"part onto part", &half, &box, {-0.8f, 0.8f, 0.5f, 0.5f, 0, 0}, {0.2f, -0.2f, 1, 1, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake->draws.clear();
        fake->ClearCalls();
        EXPECT_EQ(StretchRect_D3D11(source, sourceView, c.source, target, targetView, c.destination, 1, 0), 0);
        ASSERT_EQ(fake->draws.size(), 1u);
        const D3D11Fake::Drawn &d = fake->draws[0];
        EXPECT_EQ(d.count, 4u);
        EXPECT_EQ(d.stride, 24u);
        const std::vector<Corner> k = CornersOf(d);
        for (const auto &pair : {std::make_pair(k[0], c.topLeft), std::make_pair(k[3], c.bottomRight)}) {
            EXPECT_FLOAT_EQ(pair.first.x, pair.second.x);
            EXPECT_FLOAT_EQ(pair.first.y, pair.second.y);
            EXPECT_FLOAT_EQ(pair.first.u, pair.second.u);
            EXPECT_FLOAT_EQ(pair.first.v, pair.second.v);
            EXPECT_FLOAT_EQ(pair.first.u1, 0.0f);
        }
        EXPECT_FLOAT_EQ(k[1].x, k[3].x); // top-right
        EXPECT_FLOAT_EQ(k[2].y, k[3].y); // bottom-left
        // The viewport covers the whole target, whatever the rectangle.
        const std::vector<D3D11Fake::Call> viewports = fake->CallsOf("RSSetViewports");
        ASSERT_FALSE(viewports.empty());
        EXPECT_EQ(viewports[0].args[1], 400);
        EXPECT_EQ(viewports[0].args[2], 300);
        EXPECT_EQ(d.target, fake->IdOf(targetView));
        EXPECT_EQ(d.views[0], fake->IdOf(sourceView));
        EXPECT_EQ(d.sampler, fake->IdOf(g_D3D11Stretch.linearSampler));
        EXPECT_EQ(d.blend, fake->IdOf(g_D3D11Stretch.copyBlend));
    }
}

TEST_F(D3D11StretchTest, AfterThePassTheDeviceHoldsWhatTheCacheHolds) {
    // Something of every restored kind in the cache.
    ID3D11Buffer *buffer = g_D3D11Layouts.vertexBatchBuffer;
    SetVertexBuffer_D3D11(buffer, 28);
    ID3D11ShaderResourceView *views[3] = {
        reinterpret_cast<ID3D11ShaderResourceView *>(fake->Make(D3D11Fake::SHADER_RESOURCE_VIEW)), nullptr, nullptr};
    SetPixelShaderResources_D3D11(0, 3, views);
    ApplyPendingDeviceStates_D3D11();
    ID3D11Texture2D *second = Texture(64, 64);
    ID3D11ShaderResourceView *secondView =
        reinterpret_cast<ID3D11ShaderResourceView *>(fake->Make(D3D11Fake::SHADER_RESOURCE_VIEW));
    STRETCH_EXTRA_D3D11 extra = {};
    extra.secondTexture = second;
    extra.secondView = secondView;
    extra.thirdSampler = 1;
    extra.thirdWrap = 0x100; // only the low byte counts: not wrapping
    fake->ClearCalls();
    fake->draws.clear();
    StretchRect_D3D11(source, sourceView, nullptr, target, targetView, nullptr, 0, 1, &extra);
    ASSERT_EQ(fake->draws.size(), 1u);
    EXPECT_EQ(fake->draws[0].blend, fake->IdOf(g_D3D11Stretch.alphaBlend));
    EXPECT_EQ(fake->draws[0].sampler, fake->IdOf(g_D3D11Stretch.pointSampler));
    EXPECT_FLOAT_EQ(CornersOf(fake->draws[0])[3].u1, 1.0f);

    // Every call after the draw puts back what the cache holds.
    const std::vector<D3D11Fake::Call> &calls = fake->Calls();
    size_t drawAt = 0;
    while (calls[drawAt].name != "Draw") ++drawAt;
    auto last = [&](const std::string &name) -> const D3D11Fake::Call * {
        const D3D11Fake::Call *found = nullptr;
        for (size_t i = drawAt; i < calls.size(); ++i)
            if (calls[i].name == name) found = &calls[i];
        return found;
    };
    auto id = [&](const void *object) { return int64_t(object ? fake->IdOf(object) : 0); };
    const D3D11Fake::Call *vb = last("IASetVertexBuffers");
    ASSERT_NE(vb, nullptr);
    EXPECT_EQ(vb->args[2], id(buffer));
    EXPECT_EQ(vb->args[3], 28);
    EXPECT_EQ(vb->args[4], 0);
    EXPECT_EQ(last("VSSetShader")->args[0], id(S.vertexShader));
    EXPECT_EQ(last("PSSetShader")->args[0], id(S.pixelShader));
    EXPECT_EQ(last("IASetInputLayout")->args[0], id(S.inputLayout));
    EXPECT_EQ(last("IASetPrimitiveTopology")->args[0], int64_t(S.topology));
    EXPECT_EQ(last("OMSetBlendState")->args[0], id(S.blend));
    EXPECT_EQ(last("OMSetDepthStencilState")->args[0], id(S.depthStencil));
    EXPECT_EQ(last("RSSetState")->args[0], id(S.rasterizer));
    const D3D11Fake::Call *rt = last("OMSetRenderTargets");
    EXPECT_EQ(rt->args[1], id(S.targetViews[0]));
    EXPECT_EQ(rt->args[2], id(S.depthView));
    int samplers = 0, resources = 0;
    for (size_t i = drawAt; i < calls.size(); ++i) {
        if (calls[i].name == "PSSetSamplers") {
            EXPECT_EQ(calls[i].args[2], id(S.sampler[calls[i].args[0]]));
            ++samplers;
        }
        if (calls[i].name == "PSSetShaderResources") {
            EXPECT_EQ(calls[i].args[2], id(S.psViews[calls[i].args[0]]));
            ++resources;
        }
    }
    EXPECT_EQ(samplers, 3);  // slots 0, 1 (second texture) and 2 (third sampler)
    EXPECT_EQ(resources, 2); // slots 0 and 1
}

TEST_F(D3D11StretchTest, CallersCornersAreUsedUnchanged) {
    STRETCH_CORNER_D3D11 corners[4] = {};
    for (int i = 0; i < 4; ++i) {
        corners[i].x = float(i % 2) * 400.0f;
        corners[i].y = float(i / 2) * 150.0f;
        for (int k = 0; k < 16; ++k) corners[i].uv[k] = float(i * 16 + k);
    }
    STRETCH_EXTRA_D3D11 extra = {};
    extra.corners = corners;
    const MD_RECT ignored = {1, 2, 3, 4};
    StretchRect_D3D11(source, sourceView, &ignored, target, targetView, &ignored, 0, 0, &extra);
    ASSERT_EQ(fake->draws.size(), 1u);
    const D3D11Fake::Drawn &d = fake->draws[0];
    EXPECT_EQ(d.stride, 72u);
    EXPECT_EQ(d.inputLayout, fake->IdOf(g_D3D11Layouts.filter8));
    EXPECT_EQ(d.vertexShader, fake->IdOf(g_D3D11Shaders.stretch8VS));
    float v[4 * 18];
    ASSERT_EQ(d.vertices.size(), sizeof v);
    std::memcpy(v, d.vertices.data(), sizeof v);
    EXPECT_FLOAT_EQ(v[18 * 3 + 0], 1.0f);  // x 400 of 400
    EXPECT_FLOAT_EQ(v[18 * 3 + 1], 0.0f);  // y 150 of 300
    for (int k = 0; k < 16; ++k) EXPECT_FLOAT_EQ(v[18 * 2 + 2 + k], float(32 + k));
}

// The same quad again needs no map of the general buffer (each flip stretches the same rectangles);
// another quad, or anything else written into the buffer meanwhile, does.
TEST_F(D3D11StretchTest, TheSameQuadIsDrawnAgainWithoutAMap) {
    const MD_RECT half = {100, 50, 200, 100};
    const int32_t vertices[3 * 5] = {};
    struct Step {
        const char *name;
        const MD_RECT *source;
        bool arrayBefore;  // a vertex array drawn through the general buffer first
        int maps;
    };
    // The device's start may already have stretched a whole screen onto a whole target.
    const Step steps[] = {
        {"part", &half, false, 1},
        {"same again", &half, false, 0},
        {"whole", nullptr, false, 1},
        {"after a vertex array", nullptr, true, 1},
        {"same again", nullptr, false, 0},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        if (step.arrayBefore) {
            ASSERT_EQ(DrawVertexArray_D3D11(VERTEX_TYPE_2D_PLAIN, MD_D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, vertices,
                                            3, 1),
                      0);
        }
        fake->ClearCalls();
        fake->draws.clear();
        EXPECT_EQ(StretchRect_D3D11(source, sourceView, step.source, target, targetView, nullptr, 1, 0), 0);
        EXPECT_EQ(fake->Count("Map"), step.maps);
        ASSERT_EQ(fake->draws.size(), 1u);
        EXPECT_FLOAT_EQ(CornersOf(fake->draws[0])[0].u, step.source ? 0.5f : 0.0f);
    }
}

TEST_F(D3D11StretchTest, InitMakesWhatIsMissingAndNamesTheFirstFailure) {
    TermStretchRect_D3D11();
    struct Case {
        const char *failing;
        int nth;
        const char *text;
    };
    const Case cases[] = {
        {"CreateBlendState", 2, "単純アルファブレンド転送用の ID3D11BlendState の作成に失敗しました\r\n"},
        {"CreateSamplerState", 3, "最近点サンプリング及びWRAP単純転送用の ID3D11SamplerState の作成に失敗しました\r\n"},
        {"CreateDepthStencilState", 1, "単純転送用の ID3D11DepthStencilState の作成に失敗しました\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.failing);
        fake->FailCall(c.failing, MD_E_FAIL, c.nth);
        EXPECT_EQ(InitStretchRect_D3D11(), -1);
        EXPECT_TRUE(log.Contains(c.text));
        fake->ClearFailures();
    }
    // What the failed tries made stays; only the rest is made now.
    fake->ClearCalls();
    EXPECT_EQ(InitStretchRect_D3D11(), 0);
    EXPECT_EQ(fake->Count("CreateBlendState") + fake->Count("CreateSamplerState") +
                  fake->Count("CreateRasterizerState"),
              0);
    EXPECT_EQ(fake->Count("CreateDepthStencilState"), 1);
}

} // namespace file_GfxD3D11BatchTest
