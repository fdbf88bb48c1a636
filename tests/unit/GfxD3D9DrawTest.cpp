// The Direct3D 9 back end's vertex batch and draw preparation on the recording fake.
#include "unit/D3D9TestUtil.h"

#include "MdGfxD3D9Draw.h"
#include "MdBaseFunc.h"
#include "MdGraph.h"
#include "MdGraphLoad.h"

#include <cstring>

using namespace d3d9test;

namespace {

// V is the batch that collects vertices until something forces a draw, C the settings the draw
// preparation compares against. Both are global, so a test that sets their fields by hand has to
// put them back.
VERTEX_BATCH_D3D9 &V = g_D3D9Batch;
D3D9_DRAW_SETTINGS &C = g_D3D9DrawSettings;

// Adds a started device with an empty call record and a stand-alone vertex writer to the common
// fixture. Tests call StartDevice first, since a batch without a device cannot be flushed.
class D3D9DrawTest : public D3D9Test {
protected:
    void StartDevice(bool shaders = false) {
        // The packs have to be in place before Start, which looks for the shaders; installed later
        // they would leave the device on the fixed-function stages.
        if (shaders) TestShaderPacks::Install();
        // In a helper a failed ASSERT leaves the helper, not the test that called it.
        ASSERT_EQ(Start(), 0);
        // The calls made by starting the device are dropped, so the counts in a test cover its own
        // steps.
        fake->ClearCalls();
    }
    // n vertices of the current type written through the writers' contract.
    void Write(int n, uint32_t type) {
        // Reserving may first flush what is pending, so the address must be taken from this call
        // and not from an earlier V.write. It is null when the request cannot be met.
        uint8_t *at = ReserveBatchVertices_D3D9(n, type);
        ASSERT_NE(at, nullptr);
        std::memset(at, 0x11, 4); // the first vertex's x
        // The vertices join the batch here: the count and the write position move on by n.
        CommitBatchVertices_D3D9(n);
    }
};

// Copies the bytes instead of casting the pointer, because a float read through a byte buffer's
// pointer would break the language's aliasing rules.
float FloatAt(const uint8_t *p) {
    float f;
    std::memcpy(&f, p, sizeof f);
    return f;
}

} // namespace

// ---- The batch -----------------------------------------------------------------------------------

TEST_F(D3D9DrawTest, FlushDrawsOnceWithThePrimitiveCountOrDropsTheVertices) {
    StartDevice();
    // Type 1 is the textured 2-D vertex of 28 bytes, kept in buffers[1].
    V.vertexType = 1;
    // The primitive count follows the type: a triangle list takes 6 / 3 = 2, a line list 7 / 2 = 3
    // with the odd vertex left over, and a strip 5 - 2 = 3. sceneOpen says whether the flush is
    // expected to begin a scene.
    struct Case {
        const char *name;
        int vertices;
        uint32_t type;
        bool skip, ending, sceneOpen;
        int draws;
        int64_t primitives;
    } cases[] = {
        {"6 vertices as 2 triangles", 6, MD_D3DPT_TRIANGLELIST, false, false, true, 1, 2},
        {"7 vertices as 3 lines", 7, MD_D3DPT_LINELIST, false, false, true, 1, 3},
        {"a strip of 5 as 3 triangles", 5, MD_D3DPT_TRIANGLESTRIP, false, false, true, 1, 3},
        {"empty: nothing, the scene stays closed", 0, MD_D3DPT_TRIANGLELIST, false, false, false, 0, 0},
        {"skip flag: 12 dropped, the scene opened", 12, MD_D3DPT_TRIANGLELIST, true, false, true, 0, 0},
        {"layer ending: dropped", 12, MD_D3DPT_TRIANGLELIST, false, true, false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Closes the scene the previous case may have opened; otherwise BeginScene would not be
        // recorded again and the count below would be wrong.
        EndSceneIfBegun_D3D9();
        // The count is set directly, without writing vertices: the checks look at the recorded
        // arguments, not at the vertex contents.
        V.count = c.vertices;
        V.primitiveType = c.type;
        V.skipDraw = c.skip ? 1 : 0;
        if (c.ending) SetEndRequestFlag();
        const int drawCount = g_GraphicsState.drawCount;
        fake->ClearCalls();
        // Dropping the vertices is still a success. The return value does not tell a draw from a
        // skip, which is why the recorded calls are counted.
        EXPECT_EQ(FlushVertexBatch_D3D9(0), 0);
        const std::vector<D3D9Fake::Call> draws = fake->CallsOf("DrawPrimitiveUP");
        ASSERT_EQ(int(draws.size()), c.draws);
        if (c.draws) {
            EXPECT_EQ(draws[0].args[0], int64_t(c.type));
            EXPECT_EQ(draws[0].args[1], c.primitives);
            EXPECT_EQ(draws[0].args[2], 28); // textured 2-D
        }
        // The frame's draw counter goes up with real draws and stays put when vertices are
        // dropped.
        EXPECT_EQ(g_GraphicsState.drawCount, drawCount + c.draws);
        EXPECT_EQ(fake->Count("BeginScene"), c.sceneOpen ? 1 : 0);
        // The batch is emptied in place whether or not it was drawn, with the write position back
        // at the start of the buffer.
        EXPECT_EQ(V.count, 0);
        EXPECT_EQ(V.write, V.buffers[1]);
        EXPECT_EQ(V.primitiveType, c.type); // kept
        // The end request is global and would make the following cases drop their vertices too.
        ClearEndRequestFlag();
        V.skipDraw = 0;
    }
    // Without a device the batch is left alone.
    End();
    V.count = 6;
    // With no device the vertices are neither drawn nor dropped, so the count of 6 stays and is
    // cleared by hand afterwards.
    EXPECT_EQ(FlushVertexBatch_D3D9(0), -1);
    EXPECT_EQ(V.count, 6);
    V.count = 0;
}

TEST_F(D3D9DrawTest, BuffersComeWithDepthRhwAndWhiteSpecular) {
    StartDevice();
    // The three 2-D buffers are checked right after the start, before any vertex is written, so
    // depth and rhw come from the set-up and not from a writer.
    for (int b = 0; b < 3; ++b) {
        SCOPED_TRACE(b);
        // Byte offset of the last vertex. For buffer 1 with 2,340 vertices of 28 bytes it is 2339
        // * 28 = 65,492, so a fill that stopped short would show here.
        const size_t last = size_t(D3D9_BATCH_CAPACITY[b] - 1) * size_t(D3D9_BATCH_STRIDE[b]);
        for (size_t at : {size_t(0), last}) {
            EXPECT_EQ(FloatAt(V.buffers[b] + at + 8), 0.0f);
            EXPECT_EQ(FloatAt(V.buffers[b] + at + 12), 1.0f);
        }
    }
    uint32_t specular;
    // Specular lies 20 bytes into a 40-byte vertex; for vertex 1637 that is 1637 * 40 + 20 =
    // 65,500.
    std::memcpy(&specular, V.buffers[2] + 1637 * 40 + 20, 4);
    EXPECT_EQ(specular, 0xFFFFFFFFu);
    // Since the array is shared, the pending vertices of one 3-D type occupy the same memory as
    // the other's. The larger layout has to fit into the common size, which the next check holds
    // for type 4.
    EXPECT_EQ(V.buffers[3], V.buffers[4]); // the 3-D types share one array
    EXPECT_EQ(D3D9_BATCH_CAPACITY[4] * D3D9_BATCH_STRIDE[4] <= D3D9_BATCH_3D_BYTES, true);
}

TEST_F(D3D9DrawTest, WritersEmptyTheBatchForRoomPrimitiveTypeAndThreeD) {
    StartDevice();
    V.vertexType = 1;
    // count, is3D and a primitive type describe the pending batch; n and type describe the new
    // write. After a flush countAfter is n alone, otherwise the sum of both.
    struct Case {
        const char *name;
        int count;
        int is3D;
        uint32_t type;
        int n;
        bool skip;
        int draws;
        int countAfter;
    } cases[] = {
        {"2,334 + 6 reaches the 2,340 capacity", 2334, 0, MD_D3DPT_TRIANGLELIST, 6, false, 1, 6},
        {"2,333 + 6 fits: 2,339 at most", 2333, 0, MD_D3DPT_TRIANGLELIST, 6, false, 0, 2339},
        {"another primitive type", 4, 0, MD_D3DPT_LINELIST, 6, false, 1, 6},
        {"3-D vertices", 6, 1, MD_D3DPT_TRIANGLELIST, 6, false, 1, 6},
        // Emptying in place keeps the flush's skip rule: a wipe that leaves the target untouched
        // draws nothing.
        {"a full batch under the skip flag", 2334, 0, MD_D3DPT_TRIANGLELIST, 6, true, 0, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        V.count = 0;
        V.is3D = 0;
        V.primitiveType = MD_D3DPT_TRIANGLELIST;
        V.write = V.buffers[1];
        if (c.count) {
            // For the line-list case the pending batch is made a triangle list, so the types
            // differ; in the other cases the pending type equals the new one and cannot cause the
            // flush.
            V.primitiveType = c.type == MD_D3DPT_LINELIST ? MD_D3DPT_TRIANGLELIST : c.type;
            V.count = c.count;
            V.is3D = c.is3D;
            // The write position has to agree with the count, since a writer continues from it:
            // 2,333 pending vertices put it 2,333 * 28 bytes into the buffer.
            V.write = V.buffers[1] + size_t(c.count) * 28;
        }
        V.skipDraw = c.skip ? 1 : 0;
        fake->ClearCalls();
        Write(c.n, c.type);
        EXPECT_EQ(fake->Count("DrawPrimitiveUP"), c.draws);
        // Under the skip flag the 2,334 pending vertices vanish without a draw, and the 6 new ones
        // still go in.
        EXPECT_EQ(V.count, c.countAfter);
        EXPECT_EQ(V.is3D, 0);
        EXPECT_EQ(V.primitiveType, c.type);
        EXPECT_EQ(V.write, V.buffers[1] + size_t(c.countAfter) * 28);
        V.skipDraw = 0;
    }
    // A writer of more than a batch holds gets no room, which is logged (once while the same size
    // comes again, as a draw does every frame): its draw fails rather than vanish unseen.
    const char *const refused = "頂点バッチに入りきらない 2340 頂点の描画は行えません( 最大 2339 頂点 )\r\n";
    // The batch must stay below its capacity of 2,340, so 2,339 is the largest request that can be
    // met, even with an empty batch.
    EXPECT_EQ(ReserveBatchVertices_D3D9(2340, MD_D3DPT_TRIANGLELIST), nullptr);
    EXPECT_EQ(ReserveBatchVertices_D3D9(2340, MD_D3DPT_TRIANGLELIST), nullptr);
    EXPECT_EQ(log.Count(refused), 1);
    // A request for no vertices gets a null as well, so a null does not by itself mean that the
    // batch is too small.
    EXPECT_EQ(ReserveBatchVertices_D3D9(0, MD_D3DPT_TRIANGLELIST), nullptr);
    V.count = 0;
}

TEST_F(D3D9DrawTest, StateSettersDrawThePendingBatchFirst) {
    StartDevice();
    Write(6, MD_D3DPT_TRIANGLELIST);
    // Forgets what the write recorded, so the order below is that of the setter's calls alone.
    fake->ClearCalls();
    ASSERT_EQ(SetZFunc_D3D9(7), 0);
    ASSERT_EQ(fake->Calls().size() >= 2u, true);
    // The draw comes before the state it must not see.
    int draw = -1, state = -1;
    for (size_t i = 0; i < fake->Calls().size(); ++i) {
        if (fake->Calls()[i].name == "DrawPrimitiveUP" && draw < 0) draw = int(i);
        if (fake->Calls()[i].name == "SetRenderState" && state < 0) state = int(i);
    }
    // Checked separately because a missing draw leaves -1, which would pass the comparison that
    // follows.
    EXPECT_GE(draw, 0);
    EXPECT_LT(draw, state);
}

// ---- The draw preparation ------------------------------------------------------------------------

TEST_F(D3D9DrawTest, ShaderChoiceFollowsThreeDSpecularDraws) {
    StartDevice(true);
    // Without shaders both preparations would build on the stages and the test would show nothing.
    ASSERT_EQ(g_GraphicsState.caps.programmableShaders, 1);
    DRAW_SETTINGS &D = g_GraphicsState.draw;
    D.specularOff = 0;
    // A 3-D draw with specular light takes the fixed-function stages, so the back end's own pixel
    // shader is off even though shaders are available.
    PrepareDraw_D3D9(DRAW_PREP_DEPTH_3D | DRAW_PREP_SPECULAR);
    EXPECT_EQ(g_D3D9DeviceState.specularEnable, 1);
    EXPECT_EQ(g_D3D9DeviceState.pixelShaderOwn, 0); // built on the stages
    // The next 2-D draw rebuilds with pixel shaders although no blend setting changed.
    fake->ClearCalls();
    // The change from a specular to a plain draw has to trigger the rebuild by itself; if it did
    // not, this draw would keep running on the stages.
    PrepareDraw_D3D9(0);
    EXPECT_EQ(g_D3D9DeviceState.specularEnable, 0);
    EXPECT_EQ(g_D3D9DeviceState.pixelShaderOwn, 1);
    EXPECT_GE(fake->Count("SetPixelShader"), 1);
}

TEST_F(D3D9DrawTest, ModulationFlagsFollowTheBrightColourAndBlendMode) {
    StartDevice();
    DRAW_SETTINGS &D = g_GraphicsState.draw;
    // color and alpha are the two modulation flags the preparation should derive. Anything but
    // pure white turns the colour flag on, so 0xFFFFFE is the nearest value that does.
    struct Case {
        const char *name;
        uint32_t bright;
        int blendMode, paramAlpha, colorSwitch;
        DRAW_PREP_FLAGS flags;
        int color, alpha;
    } cases[] = {
        {"(255, 255, 254) modulates the colour", 0xFFFFFE, 0, 0, 0, DRAW_PREP_TEXTURED, 1, 0},
        {"white without the bit does not", 0xFFFFFF, 0, 0, 0, DRAW_PREP_TEXTURED, 0, 0},
        {"the colour bit", 0xFFFFFF, 0, 0, 0, DRAW_PREP_TEXTURED | DRAW_PREP_MODULATE_COLOR, 1, 0},
        {"the text-drawing switch modulates by white too", 0xFFFFFF, 0, 0, 1, DRAW_PREP_TEXTURED, 1, 0},
        {"a blend mode modulates the alpha", 0xFFFFFF, 1, 0, 0, DRAW_PREP_TEXTURED, 0, 1},
        {"the parameter-alpha switch", 0xFFFFFF, 0, 1, 0, DRAW_PREP_TEXTURED, 0, 1},
        {"the alpha bit", 0xFFFFFF, 0, 0, 0, DRAW_PREP_TEXTURED | DRAW_PREP_MODULATE_ALPHA, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All four settings are written in each case, so none carries over from the row before.
        D.bright = c.bright, D.blendMode = c.blendMode, D.paramAlpha = c.paramAlpha, D.colorModulation = c.colorSwitch;
        PrepareDraw_D3D9(c.flags);
        EXPECT_EQ(C.colorModulation, c.color);
        EXPECT_EQ(C.alphaModulation, c.alpha);
        EXPECT_EQ(C.blendMode, c.blendMode);
        EXPECT_EQ(C.lastFlags, c.flags);
    }
    // Back to neutral values, because the draw settings outlive this test's device.
    D.bright = 0xFFFFFF, D.blendMode = 0, D.paramAlpha = 0, D.colorModulation = 0;
}

// The fixed-function stages tint a texture only while the colour-modulation flag is set, which the
// preparation derives from the bright colour: a change of the bright colour alone, between two
// blits of one texture, reaches the next blit (with and without a blend graph, as transitions draw).
TEST_F(D3D9DrawTest, ChangingOnlyTheBrightColourTintsTheNextBlitOfTheSameTexture) {
    // A device without shaders (under wine the program's own shader pack would be found).
    fake->caps.PixelShaderVersion = fake->caps.VertexShaderVersion = 0;
    StartDevice();
    ASSERT_EQ(g_GraphicsState.caps.programmableShaders, 0);
    BASEIMAGE image = {};
    ASSERT_EQ(AllocBaseImageXRGB32(8, 8, &image), 0);
    PaintWholeBaseImage(&image, 200, 200, 200, 255);
    // Two separate graphs, so that in the second round the blend graph is not the texture being
    // drawn.
    const int graph = CreateGraphFromBaseImage(&image, nullptr, 1, nullptr);
    const int blend = CreateGraphFromBaseImage(&image, nullptr, 1, nullptr);
    FreeBaseImagePixels(&image);
    ASSERT_GT(graph, 0);
    ASSERT_GT(blend, 0);
    // The plain round comes first; the second repeats the same steps with a blend graph set, where
    // the stages are arranged differently.
    for (const bool withBlend : {false, true}) {
        SCOPED_TRACE(withBlend ? "with a blend graph" : "plain");
        if (withBlend) {
            ASSERT_EQ(SetBlendGraphWithBorder(blend, 64, 64), 0);
        }
        // Blits until the draw settings have settled: a preparation that changed nothing leaves
        // nothing marked changed.
        ApplyDrawBright(255, 255, 255);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(BlitGraph(0, 0, graph, 0), 0);
        EXPECT_EQ(C.colorModulation, 0);
        // Nothing but the bright colour changes between the two blits: same graph, same position,
        // same flags. The flag can come on only if the preparation looks at the colour again.
        ApplyDrawBright(128, 64, 32);
        ASSERT_EQ(BlitGraph(0, 0, graph, 0), 0);
        EXPECT_EQ(C.colorModulation, 1);
        // The way back is tested too, since a flag left on would keep the old tint in the stages.
        ApplyDrawBright(255, 255, 255);
        ASSERT_EQ(BlitGraph(0, 0, graph, 0), 0);
        EXPECT_EQ(C.colorModulation, 0);
        if (withBlend) SetBlendGraphWithBorder(-1, 0, 0);
    }
    // The last blits may still be waiting in the batch, so they are drawn before their graphs are
    // released.
    FlushVertexBatch_D3D9(0);
    ReleaseHandle(graph);
    ReleaseHandle(blend);
}

TEST_F(D3D9DrawTest, PreparationUnbindsUserShadersAndKeepsAThreeDZWrite) {
    StartDevice(true);
    DRAW_SETTINGS &D = g_GraphicsState.draw;
    // A user pixel shader goes with a draw that does not keep the shaders.
    IDirect3DPixelShader9 *user = reinterpret_cast<IDirect3DPixelShader9 *>(g_D3D9BasicShaders.mask);
    ASSERT_NE(user, nullptr);
    // One of the back end's own shaders is set the way a user's would be; what matters is that it
    // did not come from the preparation.
    SetPixelShader_D3D9(user, 0);
    fake->ClearCalls();
    PrepareDraw_D3D9(DRAW_PREP_KEEP_BLEND);
    EXPECT_NE(g_D3D9DeviceState.pixelShader, user);
    // The first SetPixelShader call passes null, so the user's shader is unbound explicitly. This
    // happens even though the draw asks to keep the blend.
    EXPECT_EQ(fake->CallsOf("SetPixelShader").at(0).args, (std::vector<int64_t>{0}));

    // Depth off in the 3-D settings leaves Z write alone; off in the 2-D ones clears it.
    D.depth3D[0] = 1, D.depth3D[1] = 1, D.depth3D[2] = 4, D.depth3D[3] = 0;
    PrepareDraw_D3D9(DRAW_PREP_DEPTH_3D);
    EXPECT_EQ(g_D3D9DeviceState.zEnable, 1);
    EXPECT_EQ(g_D3D9DeviceState.zWriteEnable, 1);
    D.depth3D[0] = 0;
    // Turning depth off for 3-D leaves the write flag at 1, as the preparation before set it. Code
    // that reads zWriteEnable must not take it as a sign that depth is in use.
    PrepareDraw_D3D9(DRAW_PREP_DEPTH_3D);
    EXPECT_EQ(g_D3D9DeviceState.zEnable, 0);
    EXPECT_EQ(g_D3D9DeviceState.zWriteEnable, 1);
    D.depth2D[0] = 0;
    PrepareDraw_D3D9(0);
    EXPECT_EQ(g_D3D9DeviceState.zWriteEnable, 0);
    D.depth3D[1] = 0;
}

TEST_F(D3D9DrawTest, PreparationSetsShadingCullingAndAddressModes) {
    StartDevice();
    DRAW_SETTINGS &D = g_GraphicsState.draw;
    D3D9_DEVICE_STATE &S = g_D3D9DeviceState;
    PrepareDraw_D3D9(DRAW_PREP_GOURAUD);
    // The record uses Direct3D's own numbers here: 2 is Gouraud shading and 1 flat.
    EXPECT_EQ(S.shadeMode, 2);
    PrepareDraw_D3D9(0);
    EXPECT_EQ(S.shadeMode, 1);
    D.cullMode = 2;
    PrepareDraw_D3D9(DRAW_PREP_CULLING);
    EXPECT_EQ(S.cullMode, 2);
    fake->ClearCalls();
    // Without the culling bit the setting of 2 is ignored and culling is switched off.
    PrepareDraw_D3D9(0);
    EXPECT_EQ(S.cullMode, 0);
    // The record counts "none" as 0 while the device gets MD_D3DCULL_NONE, so the two numberings
    // must not be mixed.
    EXPECT_EQ(fake->CallsOf("SetRenderState").at(0).args, (std::vector<int64_t>{MD_D3DRS_CULLMODE, MD_D3DCULL_NONE}));
    // With the address bit samplers 0..7 follow U and V of the settings; W stays.
    for (int i = 0; i < 16; ++i) D.addressU[i] = 1, D.addressV[i] = 2, D.addressW[i] = 4;
    PrepareDraw_D3D9(DRAW_PREP_TEX_ADDRESS);
    // The first index is the axis and the second the sampler. Sampler 7 takes U = 1 and V = 2, W
    // keeps its clamp value 3 although the settings say 4, and sampler 8 lies outside the range
    // and stays at 3.
    EXPECT_EQ(S.address[0][7], 1u);
    EXPECT_EQ(S.address[1][7], 2u);
    EXPECT_EQ(S.address[2][7], 3u);
    EXPECT_EQ(S.address[0][8], 3u);
    // Without it samplers 0..3 go back to clamp.
    PrepareDraw_D3D9(0);
    EXPECT_EQ(S.address[0][3], 3u);
    EXPECT_EQ(S.address[1][3], 3u);
    // Sampler 4 still holds the 1 from the draw before: samplers above 3 keep what the last draw
    // with the address bit gave them.
    EXPECT_EQ(S.address[0][4], 1u);
    for (int i = 0; i < 16; ++i) D.addressU[i] = D.addressV[i] = D.addressW[i] = 3;
    D.cullMode = 0;
}

TEST_F(D3D9DrawTest, SettersFlushOnlyOnChangeAndFlagTheBlend) {
    StartDevice();
    // Each setter is wrapped as a call without arguments, so the loop can make the same call
    // twice: once as a change and once as a repeat.
    struct Case {
        const char *name;
        std::function<int()> set;
    } cases[] = {
        {"blend mode", [] { return SetDrawBlendMode_D3D9(5, nullptr, 0, 1); }},
        {"alpha test", [] { return SetDrawAlphaTest_D3D9(5, 10); }},
        {"blend parameters", [] {
             const int32_t p[2] = {64, 32};
             return SetDrawBlendTextureParams_D3D9(1, p);
         }},
        {"ignore colour", [] { return SetIgnoreTextureColor_D3D9(1); }},
        {"colour modulation", [] { return SetColorModulation_D3D9(1); }},
        {"alpha modulation", [] { return SetAlphaModulation_D3D9(1); }},
        {"keep destination alpha", [] { return SetDrawKeepDestAlpha_D3D9(1); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The flag is cleared first, so a 1 afterwards can only come from the setter.
        C.blendSettingsChanged = 0;
        Write(6, MD_D3DPT_TRIANGLELIST);
        fake->ClearCalls();
        EXPECT_EQ(c.set(), 0);
        EXPECT_EQ(fake->Count("DrawPrimitiveUP"), 1);
        EXPECT_EQ(C.blendSettingsChanged, 1);
        C.blendSettingsChanged = 0;
        Write(6, MD_D3DPT_TRIANGLELIST);
        EXPECT_EQ(c.set(), 0);
        // The record was not cleared in between, so a total of 1 means the repeated call drew
        // nothing.
        EXPECT_EQ(fake->Count("DrawPrimitiveUP"), 1); // unchanged: nothing flushed
        EXPECT_EQ(C.blendSettingsChanged, 0);
        // The second write is still pending here; left in the batch it would join the next case's
        // vertices.
        FlushVertexBatch_D3D9(0);
    }
    // The blend texture: its size and reciprocals; only none/some changes rebuild the blend.
    IDirect3DBaseTexture9 *a = reinterpret_cast<IDirect3DBaseTexture9 *>(uintptr_t(0x100));
    // Two made-up addresses that only need to differ from each other and from null; no real
    // texture stands behind them.
    IDirect3DBaseTexture9 *b = reinterpret_cast<IDirect3DBaseTexture9 *>(uintptr_t(0x200));
    C.blendSettingsChanged = C.texturesChanged = 0;
    EXPECT_EQ(SetDrawBlendTexture_D3D9(a, 64, 32), 0);
    EXPECT_EQ(C.blendSettingsChanged, 1);
    EXPECT_FLOAT_EQ(C.blendInvWidth, 1.0f / 64);
    EXPECT_FLOAT_EQ(C.blendInvHeight, 1.0f / 32);
    C.blendSettingsChanged = C.texturesChanged = 0;
    // Going from one texture to another leaves the way of blending as it is, so the change is
    // marked for the textures alone. The step from none to some above marks the blend.
    EXPECT_EQ(SetDrawBlendTexture_D3D9(b, 64, 32), 0);
    EXPECT_EQ(C.blendSettingsChanged, 0);
    EXPECT_EQ(C.texturesChanged, 1);
    // The made-up address must be gone before End, which could otherwise meet it as a real
    // texture.
    C.blendTexture = nullptr;
    End();
    // A changed value with no device is reported as -1.
    EXPECT_EQ(SetDrawAlphaTest_D3D9(6, 1), -1);
}

TEST_F(D3D9DrawTest, UserShaderDrawPutsTheUserTexturesOnTheirStages) {
    StartDevice(true);
    // The user shader settings are global, so they are saved whole here and put back at the end.
    SHADER_DRAW_STATE saved = g_ShaderDrawState;
    for (int &slot : g_ShaderDrawState.textureSlots) slot = 0;
    // Slot 2 is left empty between used ones, to show that textures keep their own stage and do
    // not move up to fill a gap.
    g_ShaderDrawState.textureSlots[0] = 11;
    g_ShaderDrawState.textureSlots[1] = 12;
    g_ShaderDrawState.textureSlots[3] = 14;
    g_ShaderDrawState.pixelShader = 0;
    g_ShaderDrawState.vertexShader = 0;
    IDirect3DBaseTexture9 *draw = reinterpret_cast<IDirect3DBaseTexture9 *>(uintptr_t(0x300));
    ASSERT_EQ(SetDrawTexture_D3D9(draw), 0);
    // Handle h stands for texture 0x1000 + h.
    g_D3D9Steps.textureOfHandle = [](int h) {
        return h ? reinterpret_cast<IDirect3DBaseTexture9 *>(uintptr_t(0x1000 + h)) : nullptr;
    };
    // The call fails for want of a pixel shader, but the stages have been filled by then, which is
    // what the checks below rely on.
    EXPECT_EQ(PrepareDrawForUserShader_D3D9(0, -1, 1, 1), -1); // no user pixel shader handle
    // The hook is removed at once, so that nothing later turns a handle into a made-up address.
    g_D3D9Steps.textureOfHandle = nullptr;
    const TEXTURE_STAGE_RECORD_D3D9 *stages = g_D3D9BlendCache.blend.stages;
    EXPECT_EQ(stages[0].texture, reinterpret_cast<IDirect3DBaseTexture9 *>(uintptr_t(0x1000 + 11)));
    EXPECT_EQ(stages[1].texture, reinterpret_cast<IDirect3DBaseTexture9 *>(uintptr_t(0x1000 + 12)));
    EXPECT_EQ(stages[2].texture, nullptr);
    EXPECT_EQ(stages[3].texture, reinterpret_cast<IDirect3DBaseTexture9 *>(uintptr_t(0x1000 + 14)));
    // The ordinary draw texture is forgotten and both change flags are raised, so the next
    // ordinary draw has to set its texture and stages up again.
    EXPECT_EQ(C.drawTexture, nullptr);
    EXPECT_EQ(C.blendSettingsChanged, 1);
    EXPECT_EQ(C.texturesChanged, 1);
    EXPECT_EQ(g_D3D9BlendCache.blend.alphaTestEnable, 1);
    // The stage reads the texture coordinates of its own number: stage 3 uses set 3.
    EXPECT_EQ(g_D3D9BlendCache.blend.stages[3].texCoordIndex, 3);
    g_ShaderDrawState = saved;
}
