// The Direct3D 11 back end's vertex formats and shaders on the recording fake: the input layouts of
// the vertex types, passes and models, the vertex batch's buffer, the shaders made at the start
// (and the messages of a failing one), the rank tables, and the choice, creation and binding of
// the 3-D shaders. The test packs' programs carry their slot (d3d11test::ProgramTag), which the
// fake reads back from every shader and layout made.
#include "unit/D3D11TestUtil.h"

#include "MdModelRender.h"

#include <vector>

using d3d11test::D3D11Test;
using d3d11test::ProgramTag;
using d3d11test::TestShaderPacks;

namespace {

D3D11_DEVICE_STATE &S = g_D3D11State;

// The tag a program from the given slot of the base pack carries, so that an expectation can name
// a shader by its slot.
int64_t Base(int slot) { return ProgramTag(SHADER_PACK_D3D11_BASE_2D, slot); }
int64_t Draw3D(int slot) { return ProgramTag(SHADER_PACK_D3D11_DRAW_3D, slot); }

// The tags of the shaders of one kind made since the calls were last cleared.
std::vector<int64_t> MadeTags(const D3D11Fake &fake, const char *method) {
    std::vector<int64_t> tags;
    // Argument 1 of a recorded creation is the tag of its code. The calls keep their order, so
    // comparing the result with a list checks which programs were made and in what order.
    for (const D3D11Fake::Call &c : fake.CallsOf(method)) tags.push_back(c.args[1]);
    return tags;
}

} // namespace

// ---- Layouts and the batch buffer ----------------------------------------------------------------

TEST_F(D3D11Test, InputLayoutsReadColoursByTheirOwnRuleAndTakeTheirShadersSignatures) {
    ASSERT_EQ(Start(), 0);
    const std::vector<D3D11Fake::InputLayout> &made = fake->inputLayouts;
    ASSERT_EQ(made.size(), 9u);
    // The first seven layouts go with the programs of slots 0 to 6. The last two go with slots 255
    // and 256, which hold vertex programs too although the pixel programs of slots 7 to 254 lie
    // between.
    const int64_t signatures[9] = {Base(0), Base(1), Base(2), Base(3), Base(4), Base(5), Base(6), Base(255), Base(256)};
    const size_t elements[9] = {2, 3, 5, 2, 3, 6, 9, 3, 9};
    for (size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(made[i].codeTag, signatures[i]);
        EXPECT_EQ(made[i].elements.size(), elements[i]);
        int colours = 0;
        for (const D3D11Fake::InputElement &e : made[i].elements) {
            if (e.semantic != "COLOR") continue;
            ++colours;
            EXPECT_EQ(e.format, uint32_t(MD_DXGI_FORMAT_B8G8R8A8_UNORM));
        }
        // Layouts 2, 5 and 6 hold two colours, the others of the first seven hold one, and the
        // last two hold none.
        EXPECT_EQ(colours, i == 2 || i == 5 || i == 6 ? 2 : i < 7 ? 1 : 0);
    }

    // Model layouts: by normal-map and skinning key, colours as R8G8B8A8, made once each.
    struct Case {
        int normalMap, skinning;
        int count;
        uint32_t stride;
    };
    // Against the plain layout of 6 elements and 64 bytes, a normal map adds two elements and 24
    // bytes, and each skinning step adds two elements and 20 bytes. With both at their highest
    // that gives 6 + 2 + 4 = 12 elements and 64 + 24 + 40 = 128 bytes.
    const Case cases[] = {{0, 0, 6, 64}, {1, 0, 8, 88}, {0, 1, 8, 84}, {0, 2, 10, 104}, {1, 1, 10, 108}, {1, 2, 12, 128}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.normalMap * 10 + c.skinning);
        fake->inputLayouts.clear();
        ASSERT_EQ(Graphics_D3D11_InputLayout_Model_Create(c.normalMap, c.skinning), 0);
        // The repeated call has to succeed without making anything, so one layout is recorded for
        // the two calls.
        ASSERT_EQ(Graphics_D3D11_InputLayout_Model_Create(c.normalMap, c.skinning), 0);
        ASSERT_EQ(fake->inputLayouts.size(), 1u);
        const D3D11Fake::InputLayout &l = fake->inputLayouts[0];
        EXPECT_EQ(int(l.elements.size()), c.count);
        // Each pair of keys takes its signature from a slot of its own, 80 apart: (0, 0) from 632,
        // (1, 0) from 712, (0, 1) from 792 and (1, 2) from 632 + 80 * 5 = 1032.
        EXPECT_EQ(l.codeTag, ProgramTag(SHADER_PACK_D3D11_MODEL, 632 + 80 * (c.normalMap + 2 * c.skinning)));
        const D3D11Fake::InputElement &last = l.elements.back();
        // The end of the last element must be the stride, or the layout and the vertex size would
        // disagree. That element takes 16 bytes with skinning, 12 with a normal map alone and 16
        // in the plain layout.
        EXPECT_EQ(last.offset + (c.skinning ? 16u : c.normalMap ? 12u : 16u), c.stride);
        for (const D3D11Fake::InputElement &e : l.elements) {
            if (e.semantic == "COLOR") {
                EXPECT_EQ(e.format, uint32_t(MD_DXGI_FORMAT_R8G8B8A8_UNORM));
            }
        }
        // Twelve places are just enough for the largest case, a normal map with skinning 2.
        MD_D3D11_INPUT_ELEMENT_DESC elements[12];
        int count = 0;
        uint32_t stride = 0;
        ASSERT_EQ(BuildModelInputElements(c.normalMap, c.skinning, elements, &count, &stride), 0);
        EXPECT_EQ(stride, c.stride);
    }
    // The first value past each key's range, 2 for the normal map and 3 for the skinning, is
    // refused.
    EXPECT_EQ(Graphics_D3D11_InputLayout_Model_Create(2, 0), -1);
    EXPECT_EQ(Graphics_D3D11_InputLayout_Model_Create(0, 3), -1);
    End();
    EXPECT_TRUE(d3d11test::AllCountersZero());
}

TEST_F(D3D11Test, VertexBatchBufferHoldsWholeVerticesOfEachType) {
    ASSERT_EQ(Start(), 0);
    const std::vector<D3D11Fake::Call> buffers = fake->CallsOf("CreateBuffer");
    ASSERT_FALSE(buffers.empty());
    EXPECT_EQ(buffers[0].args[0], 65536);
    EXPECT_NE(g_D3D11Layouts.vertexBatchBuffer, nullptr);
    // Whole vertices that fit into 65536 bytes, rounded down. 4096 vertices of 16 bytes fill the
    // buffer exactly, while 3276 of 20 bytes take 65520 and leave 16 bytes unused. A change of the
    // buffer's size or of a vertex type's size changes this table.
    const uint32_t capacity[VERTEX_TYPE_NUM] = {3276, 2340, 1638, 4096, 2730, 1365, 744};
    for (int type = 0; type < VERTEX_TYPE_NUM; ++type) EXPECT_EQ(GetVertexBatchCapacity(type), capacity[type]) << type;
    // One past the last type holds no vertices; the answer is 0, not an error code.
    EXPECT_EQ(GetVertexBatchCapacity(7), 0u);
    EXPECT_TRUE(log.Contains("標準描画用の頂点バッファの作成.... 成功\r\n"));
}

// ---- Shaders made at the start -------------------------------------------------------------------

TEST_F(D3D11Test, BaseShadersAreMadeFromEverySlotInOrder) {
    ASSERT_EQ(Start(), 0);
    std::vector<int64_t> vertex, pixel;
    // Slot order does not separate the kinds: vertex programs are in 0 to 6, 255 and 256, pixel
    // programs in 7 to 254 and 257. Each kind is expected in rising slot order.
    for (int s = 0; s < 7; ++s) vertex.push_back(Base(s));
    vertex.push_back(Base(255));
    vertex.push_back(Base(256));
    for (int s = 7; s < 255; ++s) pixel.push_back(Base(s));
    pixel.push_back(Base(257));
    EXPECT_EQ(MadeTags(*fake, "CreateVertexShader"), vertex);
    EXPECT_EQ(MadeTags(*fake, "CreatePixelShader"), pixel);
    EXPECT_EQ(g_GraphicsState.caps.programmableShaders, 1);
    EXPECT_TRUE(log.Contains("シェーダーコード関係の初期化.... 成功\r\n"));
    const std::vector<D3D11Fake::Call> made = fake->CallsOf("CreatePixelShader");
    // Pixel creations start at slot 7, so the one with index 13 comes from slot 7 + 13 = 20.
    EXPECT_EQ(made[13].args[1], Base(20));
}

TEST_F(D3D11Test, FailingShaderNamesItsPlaceInItsGroup) {
    struct Case {
        const char *method;
        int nth;                         // the failing creation (1: the first)
        std::pair<int, int> emptySlot;   // or a slot of the base pack left empty
        const char *line;
    };
    // The logged number counts from the start of the shader's group, not from slot 0. The 20th
    // pixel creation is slot 7 + 19 = 26 and is reported as No.5, so its group starts at slot 21.
    // The ninth vertex creation is slot 256, which is No.0 of its own group, and slot 248 is No.1
    // of a group that starts at 247.
    const Case cases[] = {
        {"CreateVertexShader", 1, {-1, -1}, "標準描画用の複雑な処理を行わない頂点シェーダーオブジェクト No.0 の作成に失敗しました\r\n"},
        {"CreateVertexShader", 3, {-1, -1}, "標準描画用の複雑な処理を行わない頂点シェーダーオブジェクト No.2 の作成に失敗しました\r\n"},
        {"CreatePixelShader", 20, {-1, -1},
         "固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャあり ) No.5 の作成に失敗しました\r\n"},
        {"CreateVertexShader", 9, {-1, -1}, "テクスチャ座標8個の単純転送用の頂点シェーダーオブジェクト No.0 の作成に失敗しました\r\n"},
        {nullptr, 0, {SHADER_PACK_D3D11_BASE_2D, 248},
         "マスク処理用のピクセルシェーダーオブジェクト No.1 の作成に失敗しました\r\n"},
        {nullptr, 0, {SHADER_PACK_D3D11_BASE_2D, 257}, "単純転送用のピクセルシェーダーオブジェクト No.0 の作成に失敗しました\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // The old fake is destroyed first; assigning the new one alone would construct it while
        // the old one still lived. The packs are installed before Start, which reads them.
        fake.reset();
        d3d11test::ResetBackEndState();
        if (c.emptySlot.first >= 0) TestShaderPacks::Install({c.emptySlot});
        else TestShaderPacks::Install();
        fake = std::make_unique<D3D11Fake>();
        if (c.method) fake->FailCall(c.method, MD_E_FAIL, c.nth);
        LogCapture capture;
        // Start itself still succeeds: one shader that cannot be made gives up the whole back end
        // and the software one takes over. The zero counters below show that the objects made
        // before the failure were released.
        ASSERT_EQ(Start(), 0);
        EXPECT_EQ(g_GraphicsApi, GRAPHICS_API_SOFTWARE);
        EXPECT_TRUE(capture.Contains(c.line));
        EXPECT_EQ(g_GraphicsState.caps.programmableShaders, 0);
        EXPECT_TRUE(d3d11test::AllCountersZero());
        End();
    }
}

TEST_F(D3D11Test, UnreadablePackFailsTheStart) {
    std::string text = "ZZZZZZ!!";
    // The block points into the string and is itself passed by address, so both must outlive the
    // Start that reads them.
    EMBEDDED_DATA_BLOCK broken = {&text[0], text.size(), 0, 0};
    SetShaderPackSourceForTests(SHADER_PACK_D3D11_FILTER_CODE, &broken);
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(g_GraphicsApi, GRAPHICS_API_SOFTWARE);
    EXPECT_TRUE(log.Contains("シェーダーコードを展開するメモリ領域の確保に失敗しました\r\n"));
    // Only the filter pack was replaced, yet the base pack's image is gone as well: the 2-D packs
    // count as loaded together or not at all.
    EXPECT_EQ(g_D3D11Shaders.packs2DLoaded, 0);
    EXPECT_EQ(g_D3D11Shaders.base2DImage, nullptr);
}

// ---- Ranks and the 3-D choice --------------------------------------------------------------------

TEST_F(D3D11Test, RanksNumberTheNonIncreasingLightSequences) {
    ASSERT_EQ(Start(), 0);
    struct Six {
        int t[6];
        int rank;
    };
    // Ranks follow dictionary order over six types from 0 to 3 that never increase, 84 sequences
    // in all, so the last has rank 83. One to six leading ones take ranks 1 to 6, which puts a
    // single leading 2 at 7. A sequence that increases has no rank of its own and gives 0.
    for (const Six &c : {Six{{0, 0, 0, 0, 0, 0}, 0}, Six{{1, 0, 0, 0, 0, 0}, 1}, Six{{1, 1, 0, 0, 0, 0}, 2},
                         Six{{2, 0, 0, 0, 0, 0}, 7}, Six{{3, 3, 3, 3, 3, 3}, 83}, Six{{0, 1, 0, 0, 0, 0}, 0}})
        EXPECT_EQ(GetLightRank6(c.t), c.rank) << c.t[0] << c.t[1] << c.t[2];
    // Three types from 0 to 3 make 20 such sequences, so the highest rank is 19.
    const int top[3] = {3, 3, 3};
    EXPECT_EQ(GetLightRank3a(top), 19);
    // All ten sequences of three classes from 0 to 2, listed in rank order.
    const int classes[10][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {2, 0, 0},
                                {2, 1, 0}, {2, 1, 1}, {2, 2, 0}, {2, 2, 1}, {2, 2, 2}};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(GetLightRank3b(classes[i]), i);
}

TEST_F(D3D11Test, ThreeDKeysChooseTheirSlots) {
    ASSERT_EQ(Start(), 0);
    ASSERT_EQ(Load3DShaderPack_D3D11(), 1);
    struct Case {
        const char *name;
        DRAW3D_KEYS keys;
        int vertex, pixel;
    };
    // fog, shadow, alpha test, blend kind, light types, shadow target, lighting, device lights
    const Case cases[] = {
        {"shadow map target ignores lighting, fog and blend", {3, 1, 1, 5, {3, 3, 0, 0, 0, 0}, 1, 1, 2}, 2360, 2527},
        {"unlit", {2, 0, 1, 3, {3, 0, 0, 0, 0, 0}, 0, 0, 1}, 2364, 2535},
        {"lit, no light enabled", {1, 1, 0, 2, {0, 0, 0, 0, 0, 0}, 0, 1, 0}, 2466, 2686},
        {"many lights", {0, 0, 1, 0, {3, 3, 2, 1, 1, 0}, 0, 1, 5}, 0, 793},
        {"three lights", {0, 0, 1, 0, {3, 3, 2, 1, 1, 0}, 0, 1, 3}, 2384, 2655},
        {"many lights with fog and shadows", {3, 1, 0, 6, {1, 0, 0, 0, 0, 0}, 0, 1, 4}, 7, 8 + ((84 + 1) * 7 + 6) * 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int vertex = -1, pixel = -1;
        // Four or more device lights go to the tier that ranks all six types; three or fewer go to
        // the tier that ranks only the first three. The two many-light cases have 5 and 4 lights,
        // and the three-light case repeats the first one's types to show that the count decides.
        ChooseDraw3DSlots_D3D11(&c.keys, &vertex, &pixel);
        EXPECT_EQ(vertex, c.vertex);
        // Worked for many lights: types (3, 3, 2, 1, 1, 0) have rank 56, so the pixel slot is 8 +
        // (56 * 7 + 0) * 2 + 1 = 793, the final 1 being the alpha test. With three lights, (3, 3,
        // 2) has rank 18 and gives vertex slot 2366 + 18 = 2384; its classes (2, 2, 1) have rank 8
        // and give pixel slot 2542 + 8 * 7 * 2 + 1 = 2655.
        EXPECT_EQ(pixel, c.pixel);
    }
}

TEST_F(D3D11Test, ManyLightsWithoutTheirProgramTakeTheFewLightTier) {
    // Only the pixel program is left out, but the vertex slot must change with it, since the
    // shaders of the two tiers belong together. The keys are those of the many-light case, and the
    // result is that of the three-light case.
    TestShaderPacks::Install({{SHADER_PACK_D3D11_DRAW_3D, 793}});
    ASSERT_EQ(Start(), 0);
    ASSERT_EQ(Load3DShaderPack_D3D11(), 1);
    const DRAW3D_KEYS keys = {0, 0, 1, 0, {3, 3, 2, 1, 1, 0}, 0, 1, 5};
    int vertex = -1, pixel = -1;
    ChooseDraw3DSlots_D3D11(&keys, &vertex, &pixel);
    EXPECT_EQ(vertex, 2384);
    EXPECT_EQ(pixel, 2655);
}

TEST_F(D3D11Test, ThreeDSetUpMakesAndBindsEachShaderOnce) {
    ASSERT_EQ(Start(), 0);
    // Lit by a directional and a point light, fog mode 2, blend mode 3 (row 16: kind 0).
    LIGHT_PARAM light = {};
    light.type = LIGHT_TYPE_DIRECTIONAL;
    SetLightState_D3D11(0, &light);
    light.type = LIGHT_TYPE_POINT;
    SetLightState_D3D11(1, &light);
    SetLightEnable_D3D11(0, 1);
    SetLightEnable_D3D11(1, 1);
    SetLightingEnable_D3D11(1);
    SetFogEnable_D3D11(1);
    SetFogMode_D3D11(2);
    const int32_t custom[7] = {};
    SetDrawBlendMode_D3D11(3, custom, 0, 0);
    S.alphaTestOn = 0;
    // Two lights keep the choice in the tier for up to three.
    g_GraphicsState.lights.deviceSlotsUsed = 2;
    fake->ClearCalls();
    ASSERT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 1);
    // The second set-up with unchanged state neither makes nor binds anything, which the counts of
    // 1 below check.
    ASSERT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 1);
    // (3, 1, 0): rank3a 11; classes (2, 1, 0): rank3b 5.
    EXPECT_EQ(MadeTags(*fake, "CreateVertexShader"), (std::vector<int64_t>{Draw3D(2366 + 11 + 20 * 2)}));
    // The slots come to 2366 + 11 + 40 = 2417 for the vertex shader and 2542 + 70 = 2612 for the
    // pixel shader; blend kind 0 and the alpha test being off add nothing.
    EXPECT_EQ(MadeTags(*fake, "CreatePixelShader"), (std::vector<int64_t>{Draw3D(2542 + 2 * (5 * 7))}));
    EXPECT_EQ(fake->Count("VSSetShader"), 1);
    EXPECT_EQ(fake->Count("PSSetShader"), 1);
    EXPECT_EQ(S.vertexShaderOwn, 0);
    EXPECT_EQ(S.pixelShaderOwn, 0);
    // Pixel option 3: no texture alpha, no alpha test, no depth test.
    EXPECT_EQ(g_D3D11DrawCache.pixelOption3, 1);
    EXPECT_EQ(BlockFloats(g_D3D11Blocks.pixelBase)[PIXEL_OPTION3], 1.0f);
    // With the refresh flag set both are bound again.
    S.forceRefresh = 1;
    ASSERT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 1);
    S.forceRefresh = 0;
    EXPECT_EQ(fake->Count("VSSetShader"), 2);
    // The refresh repeats the binding only; the shader made earlier is used again.
    EXPECT_EQ(fake->Count("CreateVertexShader"), 1);

    // A missing program fails the set-up and says which.
    SetFogEnable_D3D11(0);
    // Turning fog off selects a vertex shader not made so far. With the old state the kept shader
    // would be found and the prepared failure never reached. The set-up returns 0 for failure and
    // 1 for success, unlike the creating functions, which return -1 and 0.
    fake->FailCall("CreateVertexShader", MD_E_FAIL, 1);
    EXPECT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 0);
    EXPECT_TRUE(log.Contains("Graphics_D3D11_Shader_Normal3DDraw_Setup で頂点シェーダーの作成に失敗しました\r\n"));
    End();
    EXPECT_TRUE(d3d11test::AllCountersZero());
}

TEST_F(D3D11Test, ShaderListsStopAtTheFirstShaderThatCannotBeMade) {
    ASSERT_EQ(Start(), 0);
    const SHADER_CODE_SLOT *model = g_D3D11Shaders.model;
    ASSERT_EQ(LoadModelShaderPack_D3D11(), 1);
    const SHADER_CODE_SLOT programs[3] = {g_D3D11Shaders.base2D[0], g_D3D11Shaders.base2D[1], g_D3D11Shaders.base2D[2]};
    ID3D11VertexShader *made[3] = {};
    fake->ClearCalls();
    ASSERT_EQ(CreateVertexShaderList_D3D11(programs, made, 3), 0);
    EXPECT_EQ(MadeTags(*fake, "CreateVertexShader"), (std::vector<int64_t>{Base(0), Base(1), Base(2)}));
    for (ID3D11VertexShader *&s : made) {
        EXPECT_NE(s, nullptr);
        // The list's shaders belong to the caller, so the test releases them itself; otherwise the
        // counters could not be zero at the end. Clearing the places lets the next run show which
        // ones it fills.
        ReleaseVertexShader_D3D11(s, 0);
        s = nullptr;
    }
    // The second fails: the first is made, the second's place stays empty, the third is not tried.
    fake->ClearCalls();
    fake->FailCall("CreateVertexShader", MD_E_FAIL, 2);
    EXPECT_EQ(CreateVertexShaderList_D3D11(programs, made, 3), -1);
    EXPECT_EQ(fake->Count("CreateVertexShader"), 2);
    EXPECT_NE(made[0], nullptr);
    EXPECT_EQ(made[1], nullptr);
    EXPECT_EQ(made[2], nullptr);
    // A list that fails does not take back what it had already made, so the caller still has to
    // release the first shader.
    ReleaseVertexShader_D3D11(made[0], 0);
    // An empty program fails without a device call.
    const SHADER_CODE_SLOT empty[1] = {};
    fake->ClearCalls();
    EXPECT_EQ(CreateVertexShaderList_D3D11(empty, made, 1), -1);
    EXPECT_EQ(fake->Count("CreateVertexShader"), 0);
    // The model draw makes its vertex shaders through the list: one creation for a slot, kept.
    int slot = -1;
    // Takes the first slot that has code and is of the vertex kind; the loop ends as soon as one
    // is found.
    for (int s = 0; s < D3D11_MODEL_SLOTS && slot < 0; ++s)
        if (model[s].size > 0 && GetModelShaderSlotKind_D3D11(s) == SHADER_KIND_VERTEX) slot = s;
    ASSERT_GE(slot, 0);
    fake->ClearCalls();
    fake->FailCall("CreateVertexShader", MD_E_FAIL, 1);
    EXPECT_EQ(GetModelVertexShader_D3D11(slot), nullptr) << "a failed creation leaves the slot empty";
    EXPECT_NE(GetModelVertexShader_D3D11(slot), nullptr) << "and the next use tries again";
    EXPECT_NE(GetModelVertexShader_D3D11(slot), nullptr);
    // Three requests make two creation calls, because the failed one is recorded too and the third
    // request gets the kept shader. That shader is not released here; End has to do it for the
    // counters to reach zero.
    EXPECT_EQ(MadeTags(*fake, "CreateVertexShader"),
              (std::vector<int64_t>{ProgramTag(SHADER_PACK_D3D11_MODEL, slot), ProgramTag(SHADER_PACK_D3D11_MODEL, slot)}));
    End();
    EXPECT_TRUE(d3d11test::AllCountersZero());
}
