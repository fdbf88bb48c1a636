// The Direct3D 9 constant sets, shader packs and choice, light tables, model shader indices and
// vertex declarations, on the recording fake.
#include "D3D9TestUtil.h"

#include "MdGraph.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

using namespace d3d9test;

namespace {

// The tests drive the Direct3D 9 layer through its own functions and then compare two records: the
// calls that reached the fake device, and the cached state in globals such as g_D3D9ConstSets and
// g_D3D9DeviceState. Tests on the fixture start a device and, where shaders matter, install test
// shader packs first, because the start reads them. Plain TEST cases need no device and check
// tables, index arithmetic and element lists directly. The fake's call log is cleared after the
// start or between steps, so the expected counts cover just the step under test. Code that alters
// a global for a check puts it back before the test ends.
SHADER_CONST_SETS_D3D9 &Sets() { return g_D3D9ConstSets; }

// Writes one float register of a set whose four values are all v.
void WriteFloat(int set, int reg, float v, int kind = D3D9_CONST_VS_FLOAT) {
    // A float register is four floats, 16 bytes. All four get the same value, so a check of the
    // first component is enough.
    const float values[4] = {v, v, v, v};
    ASSERT_EQ(SetShaderConstants_D3D9(&Sets(), kind, set, reg, values, 1, 1), 0);
}

// Reads the library's merged copy of what the device holds, not the fake's log and not one set's
// own values. The step of 16 bytes fits the float files; bool registers are 4 bytes apart, see
// Bool0.
float DeviceFloat(int reg, int kind = D3D9_CONST_VS_FLOAT) {
    float v;
    std::memcpy(&v, Sets().device[kind].values + reg * 16, sizeof v);
    return v;
}

// The constant calls of the vertex float file: start, count, first value of each register.
std::vector<std::vector<int64_t>> VertexFloatCalls(const D3D9Fake &fake) {
    // One inner vector is one device call, so the number of runs can be checked as well as their
    // content. {{20, 1, 5}} means a single call from register 20, one register long, with 5 in its
    // first component. The arguments are stored as integers, so the tests write whole-number
    // floats.
    std::vector<std::vector<int64_t>> out;
    for (const D3D9Fake::Call &c : fake.CallsOf("SetVertexShaderConstantF")) out.push_back(c.args);
    return out;
}

class D3D9ShadersTest : public D3D9Test {
protected:
    // A started device with programmable shaders (test packs) and fresh constant sets under mask 1.
    void StartWithShaders() {
        TestShaderPacks::Install();
        ASSERT_EQ(Start(), 0);
        ASSERT_EQ(g_GraphicsState.caps.programmableShaders, 1);
        fake->ClearCalls();
    }
};

} // namespace

// ---- Constant sets -------------------------------------------------------------------------------

TEST_F(D3D9ShadersTest, HigherActiveSetSuppliesARegisterAndSelectResendsOnlyChangedRuns) {
    StartWithShaders();
    WriteFloat(0, 20, 5.0f);
    WriteFloat(1, 20, 7.0f); // set 1 is not active under mask 1: nothing sent
    EXPECT_EQ(VertexFloatCalls(*fake), (std::vector<std::vector<int64_t>>{{20, 1, 5}}));
    // The write to the inactive set is still recorded there. That is what lets the later selection
    // of mask 3 send 7 without a new write.
    EXPECT_EQ(Sets().used[D3D9_CONST_VS_FLOAT][1][20], 1);
    EXPECT_EQ(DeviceFloat(20), 5.0f);

    fake->ClearCalls();
    // Mask 3 is bits 0 and 1. Set 1 now outranks set 0 for register 20, so the device value goes
    // from 5 to 7.
    ASSERT_EQ(SelectShaderConstantSets_D3D9(&Sets(), 3), 0);
    EXPECT_EQ(VertexFloatCalls(*fake), (std::vector<std::vector<int64_t>>{{20, 1, 7}}));
    EXPECT_EQ(DeviceFloat(20), 7.0f);

    fake->ClearCalls();
    ASSERT_EQ(SelectShaderConstantSets_D3D9(&Sets(), 1), 0);
    EXPECT_EQ(VertexFloatCalls(*fake), (std::vector<std::vector<int64_t>>{{20, 1, 5}}));

    // Set 1 gives register 20 back under mask 3: set 0's value returns.
    ASSERT_EQ(SelectShaderConstantSets_D3D9(&Sets(), 3), 0);
    fake->ClearCalls();
    // Resetting gives up set 1's claim on the register. The supplier must then be looked up again
    // among the remaining active sets, and set 0's 5 is sent because the device still holds 7.
    ASSERT_EQ(ResetShaderConstants_D3D9(&Sets(), D3D9_CONST_VS_FLOAT, 1, 20, 1), 0);
    EXPECT_EQ(VertexFloatCalls(*fake), (std::vector<std::vector<int64_t>>{{20, 1, 5}}));
    EXPECT_EQ(Sets().supplier[D3D9_CONST_VS_FLOAT][20], 0);
}

// All three sets have used register 20 when set 2 gives it up. Set 1 is the next lower one but is
// not in the mask, so the search must pass over it: a result of 6 would mean that the mask was
// ignored.
TEST_F(D3D9ShadersTest, ResetPassesARegisterOnlyToAnActiveLowerSet) {
    StartWithShaders();
    WriteFloat(0, 20, 5.0f);
    WriteFloat(1, 20, 6.0f);
    // Mask 5 is binary 101.
    ASSERT_EQ(SelectShaderConstantSets_D3D9(&Sets(), 5), 0); // sets 0 and 2; set 1 inactive
    WriteFloat(2, 20, 9.0f);
    fake->ClearCalls();
    ASSERT_EQ(ResetShaderConstants_D3D9(&Sets(), D3D9_CONST_VS_FLOAT, 2, 20, 1), 0);
    EXPECT_EQ(Sets().supplier[D3D9_CONST_VS_FLOAT][20], 0);
    EXPECT_EQ(VertexFloatCalls(*fake), (std::vector<std::vector<int64_t>>{{20, 1, 5}}));
    EXPECT_EQ(DeviceFloat(20), 5.0f);
}

TEST_F(D3D9ShadersTest, UnusedRegisterKeepsItsDeviceValueAndLastRegisterRunsAreSent) {
    StartWithShaders();
    ASSERT_EQ(SelectShaderConstantSets_D3D9(&Sets(), 3), 0);
    // Six registers of four floats; the first components 1 to 6 are the values that show up in the
    // recorded call.
    const float values[6 * 4] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0};
    // 250 + 6 = 256 is exactly the end of the vertex float file. The run has no unchanged register
    // after it to close it, so the code that collects runs must also send what is pending when it
    // reaches the end.
    ASSERT_EQ(SetShaderConstants_D3D9(&Sets(), D3D9_CONST_VS_FLOAT, 1, 250, values, 6, 1), 0);
    EXPECT_EQ(VertexFloatCalls(*fake), (std::vector<std::vector<int64_t>>{{250, 6, 1, 2, 3, 4, 5, 6}}));
    // Set 0 writes 254..255 while set 1 covers them: nothing is sent.
    fake->ClearCalls();
    const float zeros[8] = {};
    ASSERT_EQ(SetShaderConstants_D3D9(&Sets(), D3D9_CONST_VS_FLOAT, 0, 254, zeros, 2, 1), 0);
    // Set 0's zeros are stored but set 1 stays the supplier, as it is the higher active set. They
    // reach the device only once set 1 is deselected below.
    EXPECT_EQ(Sets().supplier[D3D9_CONST_VS_FLOAT][254], 1);
    // Back to mask 1: 254..255 go to set 0 as one run ending at register 255; 250..253 lose their
    // supplier and keep the value the device holds.
    fake->ClearCalls();
    ASSERT_EQ(SelectShaderConstantSets_D3D9(&Sets(), 1), 0);
    EXPECT_EQ(VertexFloatCalls(*fake), (std::vector<std::vector<int64_t>>{{254, 2, 0, 0}}));
    // No active set uses register 250 any more, so there is nothing to send in its place. The
    // merged copy keeps 1, in step with the device, and just the supplier entry changes to the
    // "none" value.
    EXPECT_EQ(DeviceFloat(250), 1.0f);
    EXPECT_EQ(Sets().supplier[D3D9_CONST_VS_FLOAT][250], D3D9_CONST_NO_SUPPLIER);
}

TEST_F(D3D9ShadersTest, RangesOutsideARegisterFileAreRefused) {
    StartWithShaders();
    // 32 integers are 128 bytes, enough for the largest count in the table, 8 registers of 16
    // bytes. The same zeros serve all kinds, since the refused calls are about the range and not
    // the values.
    const int32_t values[8 * 4] = {};
    // One request that must be refused. A range is valid when first is not negative and first +
    // count does not pass the end of the file: 14 + 4 = 18 is over 16, and 220 + 8 = 228 is over
    // 224. The case -1 with count 2 ends at 1, so a check of the end alone would let it through.
    struct Case {
        int kind, set, first, count;
    } cases[] = {
        {D3D9_CONST_VS_INT, 0, 14, 4},     // past the 16 int registers
        {D3D9_CONST_PS_BOOL, 0, 16, 1},    // first register outside
        {D3D9_CONST_PS_FLOAT, 0, 220, 8},  // past the 224 pixel float registers
        {D3D9_CONST_VS_FLOAT, 0, -1, 2},   // negative
        {6, 0, 0, 1},                      // no such kind
        {D3D9_CONST_VS_FLOAT, 4, 0, 1},    // no such set
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.set << " " << c.first << " " << c.count);
        // Both entry points have to apply the same checks, as both would index the register tables
        // with these numbers.
        EXPECT_EQ(SetShaderConstants_D3D9(&Sets(), c.kind, c.set, c.first, values, c.count, 1), -1);
        EXPECT_EQ(ResetShaderConstants_D3D9(&Sets(), c.kind, c.set, c.first, c.count), -1);
    }
    // A refusal must come before any effect: no device call was made, and the set's range list is
    // still empty.
    EXPECT_EQ(fake->Calls().size(), 0u);
    EXPECT_EQ(Sets().sets[D3D9_CONST_VS_INT][0].rangeCount, 0);
    // The last registers of the small files are taken.
    EXPECT_EQ(SetShaderConstants_D3D9(&Sets(), D3D9_CONST_VS_INT, 0, 12, values, 4, 1), 0);
    EXPECT_EQ(fake->CallsOf("SetVertexShaderConstantI").size(), 1u);
}

// The ranges are half open, so {4, 10} covers registers 4 to 9. Adding must merge ranges that
// overlap or merely touch, and removing may shorten, split or drop several at once. The function
// works on a bare record, so no device is needed.
TEST(D3D9ConstantRanges, AddAndRemoveKeepTheListSortedAndDisjoint) {
    // One call of the update: add is 1 to mark registers as used and 0 to give them up, over first
    // to first + count - 1.
    struct Step {
        int add, first, count;
    };
    struct Case {
        const char *what;
        std::vector<Step> steps;
        // Expected list as start and exclusive end. For the cut over several ranges, {0, 2}, {4,
        // 6} and {8, 12} lose registers 1 to 9; what is left is {0, 1} and {10, 12}.
        std::vector<std::pair<int, int>> ranges;
    } cases[] = {
        {"touching ranges merge", {{1, 4, 4}, {1, 8, 2}}, {{4, 10}}},
        {"a cut splits a range", {{1, 4, 4}, {1, 8, 2}, {0, 5, 1}}, {{4, 5}, {6, 10}}},
        {"a range before all goes first", {{1, 10, 2}, {1, 2, 3}}, {{2, 5}, {10, 12}}},
        {"a range touching the first at its end merges", {{1, 10, 2}, {1, 6, 4}}, {{6, 12}}},
        {"one range bridges two", {{1, 0, 2}, {1, 5, 2}, {1, 2, 3}}, {{0, 7}}},
        {"a cut over several ranges", {{1, 0, 2}, {1, 4, 2}, {1, 8, 4}, {0, 1, 9}}, {{0, 1}, {10, 12}}},
        {"a cut of nothing", {{1, 4, 2}, {0, 6, 3}}, {{4, 6}}},
        {"count 0 does nothing", {{1, 4, 0}}, {}},
        {"the last register", {{1, 255, 1}, {1, 250, 5}}, {{250, 256}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty record, so its steps alone build the list.
        CONST_SET_RECORD_D3D9 record = {};
        for (const Step &s : c.steps) UpdateConstantRanges_D3D9(&record, s.add, s.first, s.count);
        std::vector<std::pair<int, int>> got;
        for (int i = 0; i < record.rangeCount; ++i) got.push_back({record.ranges[i].start, record.ranges[i].end});
        EXPECT_EQ(got, c.ranges);
    }
}

// After the start, mask 1 is selected and set 0 already supplies register 0 of both float files.
// The test reads the four components from the merged copy: the vertex register begins 0, 1, and
// the pixel register holds 0.5 in component 1 and 2 in component 3.
TEST_F(D3D9ShadersTest, TheStartSelectsSetZeroWithItsRegisterZero) {
    TestShaderPacks::Install();
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(Sets().activeMask, 1);
    EXPECT_EQ(Sets().supplier[D3D9_CONST_VS_FLOAT][0], 0);
    EXPECT_EQ(Sets().supplier[D3D9_CONST_PS_FLOAT][0], 0);
    EXPECT_EQ(DeviceFloat(0), 0.0f);
    // Four floats are the 16 bytes of register 0, which sits at the start of the file, so no
    // offset is needed.
    float pixel[4];
    std::memcpy(pixel, Sets().device[D3D9_CONST_PS_FLOAT].values, sizeof pixel);
    EXPECT_EQ(pixel[1], 0.5f);
    EXPECT_EQ(pixel[3], 2.0f);
    float vertex[4];
    std::memcpy(vertex, Sets().device[D3D9_CONST_VS_FLOAT].values, sizeof vertex);
    EXPECT_EQ(vertex[1], 1.0f);
}

// ---- Shader choice -------------------------------------------------------------------------------

TEST_F(D3D9ShadersTest, ShaderLevelsDecideTheProgrammablePath) {
    // A pair of version words as the device reports them. The low 16 bits are major and minor
    // version: 0xFFFE0300 is vertex shader 3.0 and 0xFFFF0104 is pixel shader 1.4. Both must be at
    // least 2.0; one good half is not enough.
    struct Case {
        uint32_t vs, ps;
        int programmable;
    } cases[] = {
        {0xFFFE0300, 0xFFFF0300, 1},
        {0xFFFE0200, 0xFFFF0200, 1},
        {0xFFFE0300, 0xFFFF0200, 1}, // 2.0 pair
        {0xFFFE0200, 0xFFFF0104, 0},
        {0xFFFE0101, 0xFFFF0300, 0},
    };
    TestShaderPacks::Install();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.vs << " " << c.ps);
        // The capabilities are read during Start, so they have to be set before it, and End closes
        // each round so that the next Start reads the new ones.
        fake->caps.VertexShaderVersion = c.vs;
        fake->caps.PixelShaderVersion = c.ps;
        LogCapture capture;
        ASSERT_EQ(Start(), 0);
        EXPECT_EQ(g_GraphicsState.caps.programmableShaders, c.programmable);
        EXPECT_TRUE(capture.Contains(c.programmable ? "プログラマブルシェーダーを使用します\r\n"
                                                    : "プログラマブルシェーダーを使用しません\r\n"));
        // 66 is 54 model declarations plus 12 fixed ones. The fixed-function path makes none.
        EXPECT_EQ(fake->Count("CreateVertexDeclaration"), c.programmable ? 66 : 0);
        EXPECT_EQ(g_D3D9BasicShaders.vertex2D != nullptr, c.programmable == 1);
        End();
        EXPECT_EQ(fake->LiveObjectCount(), 0);
        fake->ClearCalls();
    }
}

TEST_F(D3D9ShadersTest, BasicShadersAreMadeFromTheirFilesAtTheirIndices) {
    // One blend shader is left out of the test pack, to show that a gap gives a null entry and
    // does not fail the start or shift the entries after it.
    const int missing = D3D9_BASIC_BLEND_FIRST + D3D9BlendShaderIndex(2, 3, 1, 0, 1);
    TestShaderPacks::Install({missing});
    ASSERT_EQ(Start(), 0);
    ASSERT_EQ(g_GraphicsState.caps.programmableShaders, 1);
    const BASIC_SHADERS_D3D9 &B = g_D3D9BasicShaders;
    // The k-th creation made the k-th basic program present in the pack, in index order.
    std::vector<int64_t> tags;
    // Vertex and pixel creations are collected together, in call order, because the basic programs
    // share one index sequence across both kinds.
    for (const D3D9Fake::Call &c : fake->Calls())
        if (c.name == "CreatePixelShader" || c.name == "CreateVertexShader") tags.push_back(c.args[0]);
    std::vector<int64_t> expected;
    for (int i = 0; i < D3D9_BASIC_SHADER_COUNT; ++i)
        if (i != missing) expected.push_back(BasicProgramTag(i));
    EXPECT_EQ(tags, expected);
    EXPECT_EQ(B.blend[D3D9BlendShaderIndex(2, 3, 1, 0, 1)], nullptr);
    // The neighbour that differs only in the last digit is present, so the gap stayed at its own
    // index.
    EXPECT_NE(B.blend[D3D9BlendShaderIndex(2, 3, 1, 0, 0)], nullptr);
    EXPECT_NE(B.untextured[13], nullptr);
    EXPECT_NE(B.maskChannelReversed[3], nullptr);
    EXPECT_EQ(g_D3D9Packs.code[511].size, 8u);
}

// A creation the device refuses is treated differently from a program absent from the pack: the
// start still succeeds, but the whole programmable path is given up. The cases fail at different
// points of the sequence, and after End no object made before the failure may be left alive.
TEST_F(D3D9ShadersTest, FailedShaderCreationTurnsToTheFixedFunctionPath) {
    struct Case {
        const char *method;
        int nth;
        const char *text;
    } cases[] = {
        {"CreateVertexShader", 1, "２Ｄ描画用基本頂点シェーダーオブジェクトの作成に失敗しました\r\n"},
        {"CreatePixelShader", 20, "基本シェーダーオブジェクトの作成に失敗しました\r\n"},
        {"CreatePixelShader", 239, "マスク処理用シェーダーオブジェクトの作成に失敗しました\r\n"},
        {"CreatePixelShader", 247, "マスク処理用シェーダーオブジェクトの作成に失敗しました\r\n"},
    };
    TestShaderPacks::Install();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nth);
        // The chosen call of that method fails, counted from 1. The numbers place the failure in
        // different groups of basic shaders, which the expected log text tells apart.
        fake->FailCall(c.method, MD_D3D9_E_FAIL, c.nth);
        LogCapture capture;
        ASSERT_EQ(Start(), 0);
        EXPECT_EQ(g_GraphicsState.caps.programmableShaders, 0);
        EXPECT_TRUE(capture.Contains(c.text));
        EXPECT_TRUE(capture.Contains("プログラマブルシェーダーを使用しません\r\n"));
        // Declarations serve the programmable path, so none may be made once it has been turned
        // off.
        EXPECT_EQ(fake->Count("CreateVertexDeclaration"), 0);
        End();
        EXPECT_EQ(fake->LiveObjectCount(), 0);
        // A failure still armed from this case would also hit the next one, so the failures are
        // cleared along with the log.
        fake->ClearFailures();
        fake->ClearCalls();
    }
}

TEST_F(D3D9ShadersTest, AnUnreadablePackLeavesNothingAndTheFixedFunctionPath) {
    TestShaderPacks::Install();
    std::string text = "ZZZZZZ!!";
    // The block points into the string's own buffer, so the string must outlive the Start that
    // reads it.
    EMBEDDED_DATA_BLOCK broken = {&text[0], text.size(), 0, 0};
    // This replaces one source after Install has supplied them all; the others can still be read.
    SetD3D9ShaderPackSourceForTests(SHADER_PACK_D3D9_FILTER_ARCHIVE, &broken);
    ASSERT_EQ(Start(), 0);
    EXPECT_TRUE(log.Contains("シェーダーコードを展開するメモリ領域の確保に失敗しました\r\n"));
    EXPECT_EQ(g_GraphicsState.caps.programmableShaders, 0);
    EXPECT_EQ(g_D3D9Packs.ready, 0);
    // One unreadable source empties everything: both images are null and so is the code table,
    // though just the filter archive was replaced. Callers can therefore rely on ready alone, with
    // no half-loaded state to consider.
    EXPECT_EQ(g_D3D9Packs.basicImage, nullptr);
    EXPECT_EQ(g_D3D9Packs.codeImage, nullptr);
    EXPECT_EQ(g_D3D9Packs.code[0].code, nullptr);
}

TEST_F(D3D9ShadersTest, PacksStayAcrossRestartsAndGoAtTheEnd) {
    StartWithShaders();
    void *image = g_D3D9Packs.basicImage;
    ASSERT_NE(image, nullptr);
    // A second initialisation reports success and keeps the same image pointer. The packs are not
    // expanded again until End has released them.
    EXPECT_EQ(InitShaders_D3D9(), 1);
    EXPECT_EQ(g_D3D9Packs.basicImage, image);
    End();
    EXPECT_EQ(g_D3D9Packs.ready, 0);
    EXPECT_EQ(g_D3D9Packs.basicImage, nullptr);
}

// Without a device the release functions return 0 and do nothing, not even clearing their tables.
// The pointers are still needed for the real release once the device is back.
TEST_F(D3D9ShadersTest, ReleaseWithoutADeviceLeavesEveryTableAsItIs) {
    StartWithShaders();
    IDirect3DPixelShader9 *mask = g_D3D9BasicShaders.mask;
    // The whole struct is saved and put back at the end. If the device stayed null, the objects
    // made by the start could not be released later.
    D3D9_GLOBAL_OBJECTS saved = g_D3D9;
    g_D3D9.device = nullptr;
    EXPECT_EQ(ReleaseShaders_D3D9(), 0);
    EXPECT_EQ(ReleaseVertexDeclarations_D3D9(), 0);
    EXPECT_EQ(g_D3D9BasicShaders.mask, mask);
    EXPECT_NE(g_D3D9Declarations.model[53], nullptr);
    EXPECT_EQ(fake->Calls().size(), 0u);
    g_D3D9 = saved;
}

// ---- Light tables and indices --------------------------------------------------------------------

TEST(D3D9LightTables, NumberTheNonIncreasingTuples) {
    LIGHT_COMBINATION_TABLES_D3D9 t;
    BuildLightCombinationTables_D3D9(&t);
    struct Three {
        int a, b, c, number;
    };
    for (const Three &c : {Three{0, 0, 0, 0}, Three{1, 0, 0, 1}, Three{1, 1, 0, 2}, Three{1, 1, 1, 3},
                           Three{2, 0, 0, 4}, Three{3, 3, 3, 19}, Three{0, 1, 0, 0}}) {
        // The index is the tuple read as a base-4 number: (2, 0, 0) is 32 and holds 4, after
        // (0,0,0), (1,0,0), (1,1,0) and (1,1,1). (0, 1, 0) is not in descending order, so it
        // shares 0 with the empty tuple.
        EXPECT_EQ(t.three[c.a * 16 + c.b * 4 + c.c], c.number) << c.a << c.b << c.c;
    }
    EXPECT_EQ(t.six[0], 0);
    // 4095 is 4 to the power 6, minus 1: all six digits are 3.
    EXPECT_EQ(t.six[4095], 83);
    // The reduced table has digits 0 to 2, so its index is base 3: 2 * 9 + 2 * 3 + 2 = 26. It has
    // 10 non-increasing tuples, and this is the last.
    EXPECT_EQ(t.reduced[26], 9); // three directional lights
    // The reverse records give the tuples back; a reduced 2 is recorded as a directional light.
    EXPECT_EQ(std::vector<int>(t.threeReverse[4], t.threeReverse[4] + 3), (std::vector<int>{2, 0, 0}));
    EXPECT_EQ(std::vector<int>(t.sixReverse[83], t.sixReverse[83] + 6), (std::vector<int>(6, 3)));
    EXPECT_EQ(std::vector<int>(t.reducedReverse[9], t.reducedReverse[9] + 3), (std::vector<int>{3, 3, 3}));
    // Round trip over all 84 numbers: the recorded tuple, read back as a base-4 index, must lead
    // to its own number. This also shows that no two numbers share a tuple.
    for (int n = 0; n < 84; ++n) {
        int index = 0;
        for (int i = 0; i < 6; ++i) index = index * 4 + t.sixReverse[n][i];
        EXPECT_EQ(t.six[index], n);
    }
}

TEST_F(D3D9ShadersTest, ShaderIndicesFollowLightsFogAndShadowMaps) {
    StartWithShaders();
    D3D9_DEVICE_STATE &S = g_D3D9DeviceState;
    // One cached state and the indices it must give. The three-slot numbers come from lights 0 to
    // 2, the six-slot ones from all six. With light 0 of type 3, the tuple (3, 0, 0) is number 10,
    // and its reduced form (2, 0, 0) is number 4. Both are doubled, because the lowest digit of
    // the index is kept for specular.
    struct Case {
        const char *what;
        int lighting;
        int enable[6];
        uint32_t type[6];
        int fogEnable, fogMode, shadowMaps;
        SHADER_USE_INDICES_D3D9 want;
    } cases[] = {
        {"linear fog, no lights", 1, {}, {}, 1, 3, 0, {120, 0, 3, 0, 0}},
        {"fog mode off when fog is disabled", 1, {}, {}, 0, 3, 0, {0, 0, 0, 0, 0}},
        {"lights 0 and 4: more than three; (3, 0, 0, 0, 2, 0) is not a numbered six-slot tuple", 1, {1, 0, 0, 0, 1, 0},
         {3, 1, 1, 1, 2, 0}, 0, 0, 0, {2 * 10, 2 * 4, 0, 0, 1}},
        {"lighting off counts no light", 0, {1, 1, 1, 1, 0, 0}, {3, 3, 3, 3, 0, 0}, 0, 0, 0, {0, 0, 0, 0, 0}},
        {"shadow maps in use", 1, {1, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}, 1, 1, 2,
         {2 * (1 + 20 * (1 + 24)), 2 * (1 + 9600), 1 + 24, 2 * (1 + 40320), 0}},
    };
    // The slot count is a global outside the device state, so it is saved here and restored after
    // the loop. The loop uses EXPECT, not ASSERT, so a failing case cannot skip the restore.
    const int32_t savedSlots = g_ShadowMapSlotCount;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        S.lighting = c.lighting;
        // The cache is written directly instead of through the setters, since the index is worked
        // out from the cached state and no device call is wanted.
        for (int i = 0; i < 6; ++i) S.lightEnable[i] = c.enable[i], S.lights[i].Type = c.type[i];
        S.fogEnable = c.fogEnable;
        S.fogVertexMode = c.fogMode;
        g_ShadowMapSlotCount = c.shadowMaps;
        // The shadow-map case, worked out: light number 1 gives 2, fog mode 1 gives 40 and shadow
        // maps give 960, so the vertex index is 1002. The pixel index is 2 + 19200 = 19202.
        RefreshShaderIndex_D3D9();
        const SHADER_USE_INDICES_D3D9 &U = g_D3D9ShaderUse;
        EXPECT_EQ(U.baseVertex, c.want.baseVertex);
        EXPECT_EQ(U.basePixel, c.want.basePixel);
        EXPECT_EQ(U.sixLightVertex, c.want.sixLightVertex);
        EXPECT_EQ(U.baseSixLightPixel, c.want.baseSixLightPixel);
        EXPECT_EQ(U.moreThanThreeLights, c.want.moreThanThreeLights);
    }
    g_ShadowMapSlotCount = savedSlots;
}

// A shader index is a mixed-radix number whose digits pick a family and, within it, an entry. For
// a shadow target with P8, the digit at 160 counts 1, the one at 320 counts 2 and the one at 960
// counts 6: 1 + 2 * 2 + 6 = 11. An index outside the families gives family -1.
TEST(D3D9ModelShaderIndex, DigitsChooseTheFamilyAndEntry) {
    // This test has no fixture, so it clears the device info itself. The vs30 and ps30 flags
    // change the result, and a value left over from another test would shift the entries.
    g_D3D9DeviceInfo = D3D9_DEVICE_INFO{};
    struct Case {
        const char *what;
        char kind; // v vertex, p pixel, s six-light pixel
        int index;
        int family, entry;
    } cases[] = {
        {"P13 = 5 whatever the lower digits", 'p', 5 * 230400 + 12345, D3D9_FAMILY_PS_SPECIAL, 5},
        {"P13 = 2 with P12 = 2", 'p', 2 * 230400 + 2 * 76800 + 7, D3D9_FAMILY_PS_KIND2, 0},
        {"shadow target with P8", 'p', 76800 + 1920 + 960 + 2 * 320 + 160, D3D9_FAMILY_PS_SHADOW_P8, 1 + 2 * (2 + 3)},
        {"shadow target without P8", 'p', 76800 + 5, D3D9_FAMILY_PS_SHADOW, 0},
        {"unlit with P8", 'p', 1920 + 960 + 160, D3D9_FAMILY_PS_UNLIT_P8, 3},
        {"unlit without P8", 'p', 4 * 3840, D3D9_FAMILY_PS_UNLIT, 4},
        {"lit with P8", 'p', 1 + 9 * 2 + 1920 + 38400, D3D9_FAMILY_PS_LIT_P8,
         1 + 2 * (9 + 10 * (2 * 2 * 2 * 2 * 3 * 2 * 2))},
        {"lit without P8", 'p', 2 + 19200, D3D9_FAMILY_PS_LIT, 2 * (1 + 10 * (2 * 2 * 5))},
        {"vertex unlit", 'v', 3 * 40 + 2 * 320, D3D9_FAMILY_VS_UNLIT, 3 + 4 * 2},
        {"vertex lit", 'v', 1 + 2 * 19 + 960, D3D9_FAMILY_VS_LIT, 1 + 2 * (19 + 20 * 4 * 2 * 3)},
        {"vertex shadow target", 'v', 3840 + 2 * 320, D3D9_FAMILY_VS_SHADOW, 2},
        {"vertex kind 2", 'v', 2 * 3840 + 40 + 320, D3D9_FAMILY_VS_KIND2, 5},
        {"vertex beyond the families", 'v', 3 * 3840, -1, 0},
        {"six-light, S10 = 0", 's', 1 + 2 * 83 + 16128 * 4, D3D9_FAMILY_SIX_PS, 1 + 2 * (83 + 84 * 2 * 2 * 4)},
        {"six-light, S10 = 1", 's', 161280 + 8064, D3D9_FAMILY_SIX_PS_FULL, 2 * 84 * 2 * 2 * 2 * 2 * 3},
        {"negative is none", 'p', -1, -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The three kinds of index have different digit weights, so each has its own lookup
        // function; the same number means something else in each.
        const MODEL_SHADER_ENTRY_D3D9 e = c.kind == 'v'   ? FindVertexShaderEntry_D3D9(c.index)
                                          : c.kind == 'p' ? FindPixelShaderEntry_D3D9(c.index)
                                                          : FindSixLightPixelShaderEntry_D3D9(c.index);
        EXPECT_EQ(e.family, c.family);
        if (c.family >= 0) {
            EXPECT_EQ(e.entry, c.entry);
            // An entry is used to index its family's table, so it must stay below the family's
            // size as well as match.
            EXPECT_LT(e.entry, ModelShaderFamilySize_D3D9(e.family));
        }
    }
    // With the 3.0 pair, P11 and V6 count as 1.
    g_D3D9DeviceInfo.vs30 = g_D3D9DeviceInfo.ps30 = 1;
    // The pixel entry rises from 402 to 1202: P11 weighs 800 inside this family. The vertex entry
    // rises from 2 to 1922, where V6 weighs 1920. The upper half of each lit family thus belongs
    // to the 3.0 pair.
    EXPECT_EQ(FindPixelShaderEntry_D3D9(2 + 19200).entry, 2 * (1 + 10 * (2 * 2 * 5 * 3)));
    EXPECT_EQ(FindVertexShaderEntry_D3D9(2).entry, 2 * (1 + 20 * 4 * 2 * 3 * 2));
    g_D3D9DeviceInfo = D3D9_DEVICE_INFO{};
}

// Entries share their programs: each maps to the entry that holds its program, by the digits the
// programs read (and none for the shader model 2.0 half and the entries no state selects).
TEST(D3D9ModelShaderIndex, EntriesShareTheProgramsOfTheDigitsThatChooseCode) {
    // Builds the representative entry of a lit vertex program. The fixed 1 is the light number,
    // and shadow + 2 sets the 3.0 digit above the shadow digit. The result for (3, 1, 2, 1) is
    // 3802, while the first case asks with entry 3815: the difference is specular 1 and light 7 in
    // place of 1.
    auto lit = [](int fog, int n, int skin, int shadow) {
        return MODEL_SHADER_ENTRY_D3D9{D3D9_FAMILY_VS_LIT, 2 * (1 + 20 * (fog + 4 * (n + 2 * (skin + 3 * (shadow + 2)))))};
    };
    // The same for lit pixel programs. Here the specular digit stays, as it chooses code, while
    // the light number is again fixed at 1: entry 1519 with light 9 leads to 1503.
    auto litPixel = [](int specular, int n, int map, int layer, int shadow) {
        return MODEL_SHADER_ENTRY_D3D9{D3D9_FAMILY_PS_LIT,
                                       specular + 2 * (1 + 10 * (n + 2 * (map + 2 * (layer + 5 * (shadow + 2)))))};
    };
    // The same for the toon family. The inner factor 2 leaves the specular-map digit at 0, since
    // no toon program depends on it.
    auto toon = [](int specular, int n, int add, int multiply, int sphere, int type2, int shadow) {
        return MODEL_SHADER_ENTRY_D3D9{
            D3D9_FAMILY_PS_LIT_P8,
            specular + 2 * (1 + 10 * (n + 2 * (2 * (add + 2 * (multiply + 2 * (sphere + 3 * (type2 + 2 * (shadow + 2))))))))};
    };
    const MODEL_SHADER_ENTRY_D3D9 none = {-1, 0};
    // A requested entry and the entry expected to hold its program. Six-light entries lead into
    // the ordinary lit families, so a normal and a six-light request with the same code digits end
    // at the same program.
    struct Case {
        const char *what;
        MODEL_SHADER_ENTRY_D3D9 entry, program;
    } cases[] = {
        {"lit vertex, any light and specular digit", {D3D9_FAMILY_VS_LIT, 1 + 2 * 7 + 40 * 3 + 160 + 320 * 2 + 960 + 1920},
         lit(3, 1, 2, 1)},
        {"lit vertex of shader model 2.0", {D3D9_FAMILY_VS_LIT, 2 + 40}, none},
        {"unlit vertex: the lit program without normal map or shadows", {D3D9_FAMILY_VS_UNLIT, 2 + 4 * 1}, lit(2, 0, 1, 0)},
        {"six-light vertex", {D3D9_FAMILY_SIX_VS, 3 + 4 + 8 * 2 + 24}, lit(3, 1, 2, 1)},
        {"shadow-map vertex", {D3D9_FAMILY_VS_SHADOW, 2}, lit(0, 0, 2, 0)},
        {"outline vertex: its own", {D3D9_FAMILY_VS_KIND2, 7}, {D3D9_FAMILY_VS_KIND2, 7}},
        {"lit pixel, any light digit", {D3D9_FAMILY_PS_LIT, 1 + 2 * 9 + 20 + 40 + 80 * 3 + 400 + 800},
         litPixel(1, 1, 1, 3, 1)},
        {"lit pixel of shader model 2.0", {D3D9_FAMILY_PS_LIT, 2}, none},
        {"six-light pixel", {D3D9_FAMILY_SIX_PS, 1 + 2 * 80 + 168 + 672 * 2 + 3360}, litPixel(1, 1, 0, 2, 1)},
        {"toon 1 without the sphere or specular-map digits",
         {D3D9_FAMILY_PS_LIT_P8, 2 * 4 + 20 + 40 + 80 + 160 + 320 * 2 + 1920 + 3840}, toon(0, 1, 1, 1, 0, 0, 1)},
        {"toon 2 by its sphere digit alone", {D3D9_FAMILY_PS_LIT_P8, 1 + 2 + 20 + 80 + 160 + 320 + 960 + 3840},
         toon(1, 0, 0, 0, 1, 1, 0)},
        {"six-light toon", {D3D9_FAMILY_SIX_PS_FULL, 2 * 5 + 168 + 672 + 1344 + 16128}, toon(0, 1, 1, 1, 0, 0, 1)},
        {"unlit toon type 2", {D3D9_FAMILY_PS_UNLIT_P8, 3}, {D3D9_FAMILY_PS_UNLIT_P8, 2}},
        {"toon shadow-map pixel: the depth of special type 4", {D3D9_FAMILY_PS_SHADOW_P8, 11}, {D3D9_FAMILY_PS_SPECIAL, 4}},
        {"shadow-map pixel: the depth of special type 4", {D3D9_FAMILY_PS_SHADOW, 0}, {D3D9_FAMILY_PS_SPECIAL, 4}},
        {"special type 4", {D3D9_FAMILY_PS_SPECIAL, 4}, {D3D9_FAMILY_PS_SPECIAL, 4}},
        {"special slots below 3", {D3D9_FAMILY_PS_SPECIAL, 2}, none},
        {"kind 2 pixel", {D3D9_FAMILY_PS_KIND2, 0}, none},
        {"outside its family", {D3D9_FAMILY_PS_UNLIT, 5}, none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const MODEL_SHADER_ENTRY_D3D9 p = GetModelShaderProgramEntry_D3D9(c.entry);
        EXPECT_EQ(p.family, c.program.family);
        // With family -1 the entry number has no meaning, so it is not compared.
        if (c.program.family >= 0) {
            EXPECT_EQ(p.entry, c.program.entry);
        }
    }
    // A program's entry maps to itself; pack slots run family by family within each kind.
    int programs = 0;
    for (int f = 0; f < D3D9_FAMILY_NUM; ++f)
        for (int i = 0; i < ModelShaderFamilySize_D3D9(f); ++i) {
            const MODEL_SHADER_ENTRY_D3D9 p = GetModelShaderProgramEntry_D3D9({f, i});
            // Entries without a program are passed over; a lookup of family -1 would have nothing
            // to map.
            if (p.family < 0) continue;
            // Mapping twice must give the same as mapping once. Otherwise the creation of a
            // program and a later lookup could use different table slots.
            const MODEL_SHADER_ENTRY_D3D9 again = GetModelShaderProgramEntry_D3D9(p);
            ASSERT_EQ(again.family, p.family);
            ASSERT_EQ(again.entry, p.entry);
            // Counts the entries that stand for themselves, which is the number of distinct
            // programs: a shared program is counted once, however many entries lead to it.
            programs += p.family == f && p.entry == i;
        }
    EXPECT_EQ(programs, 60 + 138) << "the programs gen_shaders.py writes";
    EXPECT_EQ(ModelShaderPackSlot_D3D9({D3D9_FAMILY_VS_UNLIT, 0}), 48);
    // The slot is the family's start in the pack plus the entry: 75 + 3839 = 3914 for lit
    // vertices, and 46688 + 3199 = 49887 for lit pixels. Moving a family would change the slots of
    // those after it.
    EXPECT_EQ(ModelShaderPackSlot_D3D9({D3D9_FAMILY_VS_LIT, 3839}), 3914);
    EXPECT_EQ(ModelShaderPackSlot_D3D9({D3D9_FAMILY_SIX_PS, 0}), 32256);
    EXPECT_EQ(ModelShaderPackSlot_D3D9({D3D9_FAMILY_PS_LIT, 3199}), 49887);
}

// Creation is lazy and keyed by the representative entry, not by the requested index. The test
// follows the fake's creations through a first use, a shared use, the six-light pair and the cases
// that must return 0.
TEST_F(D3D9ShadersTest, ModelShadersAreMadeOnFirstUseSharedAndTheSixLightPairStandsIn) {
    StartWithShaders();
    MODEL_SHADERS_D3D9 &M = g_D3D9ModelShaders;
    // Four negative indices ask for no shader at all, which counts as success.
    EXPECT_EQ(SetUpModelShaders_D3D9(-1, -1, -1, -1), 1);
    // Lists the program tags of the creations so far, in order, so back() is the latest one. A tag
    // identifies the program the device was given.
    auto made = [&](const char *what) {
        std::vector<int64_t> tags;
        for (const D3D9Fake::Call &c : fake->CallsOf(what)) tags.push_back(c.args[0]);
        return tags;
    };
    // Vertex index 42 is light number 1 (2) plus fog mode 1 (40); pixel index 2 is light number 1
    // alone.
    const int vertex = 2 + 40, pixel = 2; // a directional light, fog mode 1 (the lit families)
    const MODEL_SHADER_ENTRY_D3D9 v = GetModelShaderProgramEntry_D3D9(FindVertexShaderEntry_D3D9(vertex)),
                                  p = GetModelShaderProgramEntry_D3D9(FindPixelShaderEntry_D3D9(pixel));
    EXPECT_EQ(SetUpModelShaders_D3D9(vertex, 0, pixel, 0), 1);
    EXPECT_EQ(made("CreateVertexShader"), (std::vector<int64_t>{ModelProgramTag(v)}));
    EXPECT_EQ(made("CreatePixelShader"), (std::vector<int64_t>{ModelProgramTag(p)}));
    // Another light combination and the specular digit share the programs: made and bound once.
    EXPECT_EQ(SetUpModelShaders_D3D9(vertex + 1 + 2 * 3, 0, pixel + 2 * 4, 0), 1);
    EXPECT_EQ(fake->Count("CreateVertexShader"), 1);
    EXPECT_EQ(fake->Count("CreatePixelShader"), 1);
    // The vertex shader was bound once across two set-ups, as the second request finds the same
    // object already bound.
    EXPECT_EQ(fake->Count("SetVertexShader"), 1);

    // More than three lights: the six-light pair (here the shadow-receiving programs).
    const int sixVertex = 1 + 24, sixPixel = 80640;
    // The flag is set by hand here; in normal use RefreshShaderIndex_D3D9 derives it from the
    // lights.
    g_D3D9ShaderUse.moreThanThreeLights = 1;
    EXPECT_EQ(SetUpModelShaders_D3D9(vertex, sixVertex, pixel, sixPixel), 1);
    EXPECT_EQ(made("CreateVertexShader").back(), ModelProgramTag(GetModelShaderProgramEntry_D3D9({D3D9_FAMILY_SIX_VS, sixVertex})));
    EXPECT_EQ(made("CreatePixelShader").back(), ModelProgramTag(GetModelShaderProgramEntry_D3D9(FindSixLightPixelShaderEntry_D3D9(sixPixel))));
    g_D3D9ShaderUse.moreThanThreeLights = 0;

    // A normal pixel program that is missing: the eligible six-light pair stands in, else nothing.
    const int otherPixel = pixel + 20;  // with a normal map
    const MODEL_SHADER_ENTRY_D3D9 missing = GetModelShaderProgramEntry_D3D9(FindPixelShaderEntry_D3D9(otherPixel));
    // Clearing the table entry makes this one program absent. Otherwise the request would simply
    // create it on first use.
    M.programs[missing.family][missing.entry] = nullptr;
    EXPECT_EQ(SetUpModelShaders_D3D9(vertex, sixVertex, otherPixel, sixPixel), 1);
    // With -1 as the six-light vertex index the pair is incomplete, so nothing can stand in and
    // the caller gets 0.
    EXPECT_EQ(SetUpModelShaders_D3D9(vertex, -1, otherPixel, sixPixel), 0);

    // The shader model 2.0 half has no programs; programmable shaders off: nothing.
    g_D3D9DeviceInfo.ps30 = 0;
    EXPECT_EQ(SetUpModelShaders_D3D9(vertex, -1, pixel, -1), 0);
    g_D3D9DeviceInfo.ps30 = 1;
    g_GraphicsState.caps.programmableShaders = 0;
    EXPECT_EQ(SetUpModelShaders_D3D9(vertex, 0, pixel, 0), 0);
    g_GraphicsState.caps.programmableShaders = 1;
    End();
    EXPECT_EQ(fake->LiveObjectCount(), 0);
}

// ---- Vertex declarations -------------------------------------------------------------------------

TEST(D3D9Declarations, ElementListsAndStrides) {
    MD_D3DVERTEXELEMENT9 e[D3D9_DECL_MAX_ELEMENTS];
    uint32_t stride = 0;
    ASSERT_EQ(BuildModelDeclaration_D3D9(53, e, &stride), 18);
    EXPECT_EQ(e[17].Usage, 5);
    EXPECT_EQ(e[17].UsageIndex, 7);
    // The eighth float4 starts at 96 + 7 * 16 = 208, and its 16 bytes end at the stride of 224.
    EXPECT_EQ(e[17].Offset, 208);
    EXPECT_EQ(e[17].Type, 3);
    EXPECT_EQ(stride, 224u);
    // The list ends with an element on stream 0xFF, the end mark Direct3D 9 expects. It is not
    // part of the returned count, so the array needs room for one more.
    EXPECT_EQ(e[18].Stream, 0xFF);
    ASSERT_EQ(BuildModelDeclaration_D3D9(0, e, &stride), 4);
    EXPECT_EQ(stride, 32u);
    EXPECT_EQ(BuildModelDeclaration_D3D9(54, e, &stride), -1);

    // Head lengths of the six model heads.
    const uint32_t heads[6] = {32, 52, 72, 56, 76, 96};
    for (int h = 0; h < 6; ++h) {
        // The last part of the index is 0 here, so the stride is that of the head alone.
        BuildModelDeclaration_D3D9((h / 3) * 27 + (h % 3) * 9, e, &stride);
        EXPECT_EQ(stride, heads[h]) << h;
    }
    // Fixed pairs describe one layout; the filter vertex is 84 bytes.
    for (auto pair : {std::pair<int, int>{0, 2}, {3, 4}, {7, 10}, {8, 11}}) {
        MD_D3DVERTEXELEMENT9 a[D3D9_DECL_MAX_ELEMENTS], b[D3D9_DECL_MAX_ELEMENTS];
        const int n = BuildFixedDeclaration_D3D9(pair.first, a, nullptr);
        ASSERT_EQ(BuildFixedDeclaration_D3D9(pair.second, b, nullptr), n);
        // n + 1 elements are compared, which takes in the end mark. Equal lists mean that either
        // index of the pair gives the same layout.
        EXPECT_EQ(std::memcmp(a, b, sizeof a[0] * size_t(n + 1)), 0);
    }
    const uint32_t strides[12] = {28, 20, 28, 40, 40, 16, 24, 48, 88, 84, 48, 88};
    for (int i = 0; i < 12; ++i) {
        BuildFixedDeclaration_D3D9(i, e, &stride);
        EXPECT_EQ(stride, strides[i]) << i;
    }
    EXPECT_EQ(BuildFixedDeclaration_D3D9(12, e, &stride), -1);
}

TEST_F(D3D9ShadersTest, DeclarationsAreMadeModelsFirstAndAFailedOneStaysNull) {
    TestShaderPacks::Install();
    // The 54 model declarations come first, so call 58 is the fourth fixed one, which is fixed[3].
    fake->FailCall("CreateVertexDeclaration", MD_D3D9_E_FAIL, 54 + 4);
    ASSERT_EQ(Start(), 0);
    const std::vector<D3D9Fake::Call> calls = fake->CallsOf("CreateVertexDeclaration");
    // All 66 were still requested: a refused declaration leaves its own entry null and does not
    // stop the rest or fail the start.
    ASSERT_EQ(calls.size(), 66u);
    // The recorded arguments are the elements of the list, so their number tells which declaration
    // a call was for.
    EXPECT_EQ(calls[0].args.size(), 4u);   // model 0
    EXPECT_EQ(calls[53].args.size(), 18u); // model 53
    EXPECT_EQ(calls[54].args.size(), 3u);  // fixed 0
    EXPECT_EQ(calls[63].args.size(), 10u); // fixed 9
    EXPECT_EQ(g_D3D9Declarations.fixed[3], nullptr);
    EXPECT_NE(g_D3D9Declarations.fixed[4], nullptr);
    End();
    EXPECT_EQ(fake->LiveObjectCount(), 0);
}

// ---- Fixed-function state in set 0 ---------------------------------------------------------------

namespace {

// Points at a register inside set 0's own storage, not at the merged device copy. It is a live
// view: a later setter changes what the pointer shows, so read it after the call under test.
const float *Set0(int kind, int reg) {
    return reinterpret_cast<const float *>(Sets().sets[kind][0].values + reg * 16);
}
// Tells whether set 0 claims the register at all. That differs from holding zero, and it is how
// the tests prove that a block was left alone.
bool Written(int kind, int reg) { return Sets().used[kind][0][reg] != 0; }
// Bool registers are single 32-bit values, so the step is 4 bytes and not the 16 of the float
// files.
int32_t Bool0(int reg) {
    int32_t b;
    std::memcpy(&b, Sets().sets[D3D9_CONST_VS_BOOL][0].values + reg * 4, sizeof b);
    return b;
}

// A triangle waiting in the vertex batch: the next flush draws it, so the draws count the flushes.
void PendTriangle() {
    g_D3D9Batch.count = 3;
    // The counters alone make the batch look full of one triangle; the vertices themselves do not
    // matter to a test that counts draws.
    g_D3D9Batch.is3D = 0;
    g_D3D9Batch.primitiveType = MD_D3DPT_TRIANGLELIST;
}

// A spot light (type 2) with values that are easy to follow: range 3 squares to 9, and the
// position and direction give round numbers after a view transform. Only the two cone angles vary.
MD_D3DLIGHT9 Spot(float theta, float phi) {
    MD_D3DLIGHT9 l = {};
    l.Type = 2;
    l.Ambient = {0.5f, 0.25f, 1.0f, 1.0f};
    l.Position = {1.0f, 2.0f, 3.0f};
    l.Direction = {0.0f, 0.0f, 1.0f};
    l.Range = 3.0f;
    l.Theta = theta;
    l.Phi = phi;
    return l;
}

} // namespace

// Each of the first four lights has seven vertex float registers from 14 + 7 * slot and three
// bools from 4 + 3 * slot. Each of the six also has seven pixel float registers from 32 + 7 *
// slot.
TEST_F(D3D9ShadersTest, LightsReachTheirRegistersBySlot) {
    StartWithShaders();
    const MD_D3DLIGHT9 same = Spot(0.5f, 0.5f);
    ASSERT_EQ(SetLight_D3D9(1, &same), 0);
    // The register holds the reciprocal of the difference of the two cone cosines. Equal angles
    // would divide by zero, so a large finite value takes its place.
    EXPECT_FLOAT_EQ(Set0(D3D9_CONST_VS_FLOAT, 14 + 7 + 6)[2], 100000.0f);
    EXPECT_FLOAT_EQ(Set0(D3D9_CONST_VS_FLOAT, 14 + 7 + 5)[0], 9.0f); // range squared
    EXPECT_EQ(Bool0(5 + 3), 1);                                       // point or spot
    EXPECT_EQ(Bool0(6 + 3), 1);                                       // spot
    const MD_D3DLIGHT9 cone = Spot(0.5f, 1.0f);
    // The angles are halved first: cos(0.25) - cos(0.5) is about 0.0913, so the register gets
    // about 10.95.
    ASSERT_EQ(SetLight_D3D9(1, &cone), 0);
    EXPECT_FLOAT_EQ(Set0(D3D9_CONST_VS_FLOAT, 14 + 7 + 6)[2],
                    1.0f / (std::cos(0.25f) - std::cos(0.5f)));

    // Light 4 reaches only the pixel-shader block at 32 + 7 x 4.
    InitShaderConstantSets_D3D9(&Sets());
    ASSERT_EQ(SetLight_D3D9(4, &cone), 0);
    ASSERT_EQ(SetLightEnable_D3D9(4, 1), 0);
    for (int r = 32 + 28; r < 32 + 35; ++r) EXPECT_TRUE(Written(D3D9_CONST_PS_FLOAT, r)) << r;
    // 14 to 41 are the four vertex light blocks, 4 * 7 registers, and bools 4 to 15 are their 4 *
    // 3 switches. Light 4 has no place in either.
    for (int r = 14; r < 42; ++r) EXPECT_FALSE(Written(D3D9_CONST_VS_FLOAT, r)) << r;
    for (int r = 9; r < 22; ++r) EXPECT_FALSE(Written(D3D9_CONST_PS_FLOAT, r)) << r;
    for (int r = 4; r < 16; ++r) EXPECT_FALSE(Written(D3D9_CONST_VS_BOOL, r)) << r;
    EXPECT_EQ(fake->Count("LightEnable"), 1);
    // The device itself gets every light, whatever registers it has: two calls for light 1 and one
    // for light 4.
    EXPECT_EQ(fake->Count("SetLight"), 3);
}

// The highest enabled slot is kept as a cached number. Turning off that very light starts a search
// downwards: from 5 it passes 4, which is off, and stops at 3. Turning off a lower light, here 2,
// leaves the number alone.
TEST_F(D3D9ShadersTest, DisablingTheHighestLightFindsTheNextLowerOne) {
    StartWithShaders();
    D3D9_DEVICE_STATE &S = g_D3D9DeviceState;
    for (int i : {2, 3, 5}) SetLightEnable_D3D9(i, 1);
    EXPECT_EQ(S.highestLight, 5);
    SetLightEnable_D3D9(5, 0);
    EXPECT_EQ(S.highestLight, 3);
    SetLightEnable_D3D9(2, 0);
    EXPECT_EQ(S.highestLight, 3);
    SetLightEnable_D3D9(3, 0);
    // With no light left the value is 0, the same as when light 0 alone is on, so this number by
    // itself does not say whether a light is enabled.
    EXPECT_EQ(S.highestLight, 0);
    EXPECT_EQ(Bool0(4 + 3 * 3), 0);
    EXPECT_EQ(SetLightEnable_D3D9(300, 1), 0); // beyond the records: only the device hears it
    EXPECT_EQ(S.highestLight, 0);
}

TEST_F(D3D9ShadersTest, AmbientMaterialAndFogRegisters) {
    StartWithShaders();
    MD_D3DMATERIAL9 m = {};
    m.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    m.Diffuse = {0.25f, 0.5f, 0.75f, 1.0f};
    m.Power = 8.0f;
    const float extra[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    ASSERT_EQ(SetMaterial_D3D9(&m, extra), 0);
    // 0x80 is 128, hence 128 / 255 in the colour components, and the alpha byte 0xFF gives 1. The
    // vertex and pixel files both receive the value, in the same register.
    ASSERT_EQ(SetAmbientColor_D3D9(0xFF808080), 0);
    for (int kind : {D3D9_CONST_VS_FLOAT, D3D9_CONST_PS_FLOAT}) {
        EXPECT_FLOAT_EQ(Set0(kind, 1)[0], 128.0f / 255.0f);
        EXPECT_FLOAT_EQ(Set0(kind, 1)[2], 128.0f / 255.0f);
        EXPECT_FLOAT_EQ(Set0(kind, 1)[3], 1.0f);
    }
    EXPECT_FLOAT_EQ(Set0(D3D9_CONST_VS_FLOAT, 11)[1], 0.5f);
    EXPECT_FLOAT_EQ(Set0(D3D9_CONST_PS_FLOAT, 4)[0], 8.0f);
    // The specular power takes component 0 and the third extra value lands in component 3.
    EXPECT_FLOAT_EQ(Set0(D3D9_CONST_PS_FLOAT, 4)[3], 3.0f);

    // Linear fog is stored as factor = a + b * distance, with a = end / (end - start) = 20 / 10 =
    // 2 and b = -1 / (end - start) = -0.1. That gives 1 at distance 10 and 0 at distance 20.
    ASSERT_EQ(SetFogStartEnd_D3D9(10.0f, 20.0f), 0);
    EXPECT_FLOAT_EQ(Set0(D3D9_CONST_VS_FLOAT, 10)[0], 2.0f);
    EXPECT_FLOAT_EQ(Set0(D3D9_CONST_VS_FLOAT, 10)[1], -0.1f);
    EXPECT_FLOAT_EQ(Set0(D3D9_CONST_VS_FLOAT, 10)[3], 2.7182817f);
    // Equal start and end: a finite step at that distance.
    ASSERT_EQ(SetFogStartEnd_D3D9(20.0f, 20.0f), 0);
    const float *fog = Set0(D3D9_CONST_VS_FLOAT, 10);
    EXPECT_TRUE(std::isfinite(fog[0]) && std::isfinite(fog[1]));
    // The factor must fall from above 1 to below 0 between 19.9 and 20.1, so the fog switches on
    // at 20 without a division by zero.
    EXPECT_GT(fog[0] + fog[1] * 19.9f, 1.0f);
    EXPECT_LT(fog[0] + fog[1] * 20.1f, 0.0f);

    ASSERT_EQ(SetFogColor_D3D9(0x00FF8000), 0);
    EXPECT_FLOAT_EQ(Set0(D3D9_CONST_PS_FLOAT, 8)[0], 1.0f);
    // The alpha byte of the colour is 0, yet component 3 is 1: it is not taken from the colour.
    EXPECT_FLOAT_EQ(Set0(D3D9_CONST_PS_FLOAT, 8)[3], 1.0f);
    ASSERT_EQ(SetFogVertexMode_D3D9(1), 0);
    EXPECT_EQ((std::vector<int>{Bool0(0), Bool0(1), Bool0(2), Bool0(3)}), (std::vector<int>{0, 1, 0, 1}));
}

TEST_F(D3D9ShadersTest, AViewChangeRewritesEveryLightSlotAndSettersSkipUnchangedValues) {
    StartWithShaders();
    const MD_D3DLIGHT9 l = Spot(0.5f, 1.0f);
    // The lights are stored but not enabled. Their registers must still follow the view, so that
    // enabling one later needs no new transform.
    for (int i = 0; i < 6; ++i) SetLight_D3D9(i, &l); // all disabled
    MD_D3DMATRIX view = {};
    // The scale of 2 also sets the last diagonal element. Position x is 1 * 2 + 10 = 12 and y is 2
    // * 2 = 4, while the fourth component stays 1 and so is not the product with this matrix.
    for (int i = 0; i < 4; ++i) view.m[i][i] = 2.0f;
    view.m[3][0] = 10.0f; // translation x
    ASSERT_EQ(SetViewMatrix_D3D9(&view), 0);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const float *p = Set0(D3D9_CONST_PS_FLOAT, 32 + 7 * i);
        EXPECT_FLOAT_EQ(p[0], 12.0f);
        EXPECT_FLOAT_EQ(p[1], 4.0f);
        EXPECT_FLOAT_EQ(p[3], 1.0f);
        EXPECT_FLOAT_EQ(Set0(D3D9_CONST_PS_FLOAT, 33 + 7 * i)[2], 2.0f); // direction, no translation
        // The vertex file has room for four light blocks, so slots 4 and 5 are checked in the
        // pixel file alone.
        if (i < 4) {
            EXPECT_FLOAT_EQ(Set0(D3D9_CONST_VS_FLOAT, 14 + 7 * i)[0], 12.0f);
        }
    }
    EXPECT_FLOAT_EQ(Set0(D3D9_CONST_VS_FLOAT, 6)[3], 10.0f); // transposed

    fake->ClearCalls();
    struct Case {
        const char *what;
        std::function<int()> call;
        const char *method;
    } cases[] = {
        {"fog enable", [] { return SetFogEnable_D3D9(1); }, "SetRenderState"},
        {"fog colour", [] { return SetFogColor_D3D9(0x123456); }, "SetRenderState"},
        {"fog density", [] { return SetFogDensity_D3D9(0.5f); }, "SetRenderState"},
        {"diffuse source", [] { return SetDiffuseSource_D3D9(1); }, "SetRenderState"},
        {"lighting", [] { return SetLightingEnable_D3D9(0); }, "SetRenderState"}, // on by default
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A pending triangle makes a flush visible as a draw. A state change has to send the
        // waiting vertices first, or they would be drawn with the new state.
        PendTriangle();
        const int calls = fake->Count(c.method), flushes = fake->Count("DrawPrimitiveUP");
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(c.call(), 0);
        // Two equal calls may reach the device once; the second one finds the value in the cache.
        // The flush is checked as an upper limit, so a setter need not flush but must not do so
        // twice.
        EXPECT_EQ(fake->Count(c.method), calls + 1);
        EXPECT_LE(fake->Count("DrawPrimitiveUP"), flushes + 1);
    }

    // Without a device nothing changes.
    D3D9_GLOBAL_OBJECTS saved = g_D3D9;
    g_D3D9.device = nullptr;
    EXPECT_EQ(SetFogEnable_D3D9(0), 0);
    // The call returned 0, but neither the device nor the cache was touched, so the cache never
    // claims a state that was not sent.
    EXPECT_EQ(g_D3D9DeviceState.fogEnable, 1);
    g_D3D9 = saved;
}

// ---- Render states, filters and the scene ---------------------------------------------------------

TEST_F(D3D9ShadersTest, RenderStateSettersSendOnceWhatTheLibraryValueMeans) {
    StartWithShaders();
    // The rows run in order on one device, and each value must differ from the one cached before
    // it. Z enable 1 is already the default, so its row works because the row before it left 2 in
    // the cache.
    struct Case {
        const char *what;
        std::function<int(int)> set;
        int value;
        int32_t D3D9_DEVICE_STATE::*field;
        int64_t state, sent;
    } cases[] = {
        {"cull 5 is counter-clockwise", SetCullMode_D3D9, 5, &D3D9_DEVICE_STATE::cullMode, 22, 3},
        {"cull 2 is clockwise", SetCullMode_D3D9, 2, &D3D9_DEVICE_STATE::cullMode, 22, 2},
        {"cull 0 is none", SetCullMode_D3D9, 0, &D3D9_DEVICE_STATE::cullMode, 22, 1},
        {"Z enable 2 is kept but sent as off", SetZEnable_D3D9, 2, &D3D9_DEVICE_STATE::zEnable, 7, 0},
        {"Z enable 1", SetZEnable_D3D9, 1, &D3D9_DEVICE_STATE::zEnable, 7, 1},
        {"Z write", SetZWriteEnable_D3D9, 1, &D3D9_DEVICE_STATE::zWriteEnable, 14, 1},
        {"Z function", SetZFunc_D3D9, 7, &D3D9_DEVICE_STATE::zFunc, 23, 7},
        {"depth bias bits", SetDepthBias_D3D9, 0x3F800000, &D3D9_DEVICE_STATE::depthBias, 195, 0x3F800000},
        {"fill mode", SetFillMode_D3D9, 2, &D3D9_DEVICE_STATE::fillMode, 8, 2},
        {"shade mode", SetShadeMode_D3D9, 2, &D3D9_DEVICE_STATE::shadeMode, 9, 2},
        {"specular (on by default)", SetSpecularEnable_D3D9, 0, &D3D9_DEVICE_STATE::specularEnable, 29, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fake->ClearCalls();
        PendTriangle();
        const int flushes = fake->Count("DrawPrimitiveUP");
        EXPECT_EQ(c.set(c.value), 0);
        EXPECT_EQ(c.set(c.value), 0);
        const std::vector<D3D9Fake::Call> calls = fake->CallsOf("SetRenderState");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].args, (std::vector<int64_t>{c.state, c.sent}));
        EXPECT_EQ(g_D3D9DeviceState.*c.field, c.value);
        EXPECT_EQ(fake->Count("DrawPrimitiveUP"), flushes + 1);
    }
}

TEST_F(D3D9ShadersTest, DrawModesSetTheFiltersOfEverySampler) {
    StartWithShaders();
    D3D9_DEVICE_STATE &S = g_D3D9DeviceState;
    ASSERT_EQ(SetDrawMode_D3D9(2), 0);
    // 16 samplers with three filters each (magnification, minification and mip) make 48 calls.
    EXPECT_EQ(fake->Count("SetSamplerState"), 48);
    EXPECT_EQ(S.magFilter[15], 2u); // linear, where the defaults of mode 2 would be anisotropic
    EXPECT_EQ(S.minFilter[0], 3u);
    EXPECT_EQ(S.mipFilter[7], 2u);
    // Mode 1 changes only the min filters.
    fake->ClearCalls();
    ASSERT_EQ(SetDrawMode_D3D9(1), 0);
    // The magnification and mip filters of mode 1 equal those already cached from mode 2, so 16
    // calls are left, one for each sampler.
    EXPECT_EQ(fake->Count("SetSamplerState"), 16);
    // Mode 4: -1 and the cache as it was, though the batch was flushed.
    fake->ClearCalls();
    PendTriangle();
    // The mode is checked after the flush, so even a refused one sends the pending triangle. Mode,
    // cache and samplers stay as they were.
    EXPECT_EQ(SetDrawMode_D3D9(4), -1);
    EXPECT_EQ(S.drawMode, 1);
    EXPECT_EQ(fake->Count("SetSamplerState"), 0);
    EXPECT_EQ(fake->Count("DrawPrimitiveUP"), 1);
    // A single filter of another kind sends nothing but still turns the draw mode to 3.
    EXPECT_EQ(SetSamplerFilter_D3D9(3, 20, 1), 0);
    EXPECT_EQ(S.drawMode, 3);
    EXPECT_EQ(fake->Count("SetSamplerState"), 0);
    EXPECT_EQ(SetSamplerFilter_D3D9(3, 16, 1), 0);
    // Filter kind 16 is the magnification filter, sent as sampler state 5 with the value 1.
    EXPECT_EQ(fake->CallsOf("SetSamplerState")[0].args, (std::vector<int64_t>{3, 5, 1}));
    // A sampler past the last one is ignored with a result of 0, not reported as an error; the
    // count of 1 shows that nothing was sent.
    EXPECT_EQ(SetSamplerFilter_D3D9(16, 16, 1), 0);
    EXPECT_EQ(fake->Count("SetSamplerState"), 1);
}

TEST_F(D3D9ShadersTest, ASceneOpensOnceUntilItIsEnded) {
    StartWithShaders();
    // The start leaves a scene open, so it is closed first to begin from a known state.
    EndSceneIfBegun_D3D9();
    fake->ClearCalls();
    BeginSceneIfNeeded_D3D9();
    BeginSceneIfNeeded_D3D9();
    EXPECT_EQ(fake->Count("BeginScene"), 1);
    EndSceneIfBegun_D3D9();
    BeginSceneIfNeeded_D3D9();
    EXPECT_EQ(fake->Count("BeginScene"), 2);
    EXPECT_EQ(fake->Count("EndScene"), 1);
}

// The refresh sends the cache even where it equals what was last sent. The order counts: base
// states go out first and the cached values after them, so the cached ones are what the device
// ends with.
TEST_F(D3D9ShadersTest, RefreshSendsTheWholeCacheAndEndsWithTheCachedCullMode) {
    StartWithShaders();
    ASSERT_EQ(SetCullMode_D3D9(1), 0);
    ASSERT_EQ(SetZEnable_D3D9(1), 0);
    WriteFloat(0, 200, 3.0f);
    fake->ClearCalls();
    ASSERT_EQ(RefreshAllDeviceStates_D3D9(), 0);
    std::vector<int64_t> culls;
    for (const D3D9Fake::Call &c : fake->CallsOf("SetRenderState"))
        if (c.args[0] == 22) culls.push_back(c.args[1]);
    EXPECT_EQ(culls, (std::vector<int64_t>{1, 3})); // none from the base states, then the cached one
    EXPECT_EQ(fake->Count("SetMaterial"), 1);
    // Every register of every file, from register 0, the merged values.
    for (const char *method : {"SetVertexShaderConstantF", "SetVertexShaderConstantI", "SetVertexShaderConstantB",
                               "SetPixelShaderConstantF", "SetPixelShaderConstantI", "SetPixelShaderConstantB"}) {
        SCOPED_TRACE(method);
        // Earlier calls may send parts of a file, so the last call is the one checked: it must
        // begin at register 0 and cover the whole file, 256 or 224 floats and 16 for the small
        // ones.
        const std::vector<D3D9Fake::Call> calls = fake->CallsOf(method);
        ASSERT_FALSE(calls.empty());
        const D3D9Fake::Call &last = calls.back();
        EXPECT_EQ(last.args[0], 0);
        EXPECT_EQ(last.args[1], std::string(method).find("F") != std::string::npos
                                    ? (method[3] == 'V' ? 256 : 224)
                                    : 16);
    }
    const std::vector<int64_t> floats = fake->CallsOf("SetVertexShaderConstantF").back().args;
    // The arguments are start, count and then the first component of each register, so register
    // 200 is at 2 + 200.
    EXPECT_EQ(floats[2 + 200], 3);
    // The flag that overrides the "unchanged" checks must be off again, or each later setter would
    // send its value needlessly.
    EXPECT_EQ(g_D3D9DeviceState.forceRefresh, 0);
    EXPECT_EQ(g_D3D9DeviceState.cullMode, 1);
}

TEST_F(D3D9ShadersTest, DeclarationsFormatsAndStreamsBindOnce) {
    StartWithShaders();
    D3D9_DEVICE_STATE &S = g_D3D9DeviceState;
    // The three parts combine as 1 * 27 + 2 * 9 + 8 = 53, the last model declaration. The same
    // choice again finds it cached and sends nothing.
    ASSERT_EQ(SelectVertexDeclaration_D3D9(1, 2, 8), 0);
    ASSERT_EQ(SelectVertexDeclaration_D3D9(1, 2, 8), 0);
    EXPECT_EQ(S.declaration, g_D3D9Declarations.model[53]);
    ASSERT_EQ(fake->Count("SetVertexDeclaration"), 1);
    EXPECT_EQ(fake->CallsOf("SetVertexDeclaration")[0].args,
              (std::vector<int64_t>{fake->IdOf(g_D3D9Declarations.model[53])}));
    EXPECT_EQ(SelectVertexDeclaration_D3D9(2, 0, 0), -1);
    // A flexible format drops the declaration; a zero code is not sent.
    ASSERT_EQ(SetFVF_D3D9(0x144), 0);
    EXPECT_EQ(S.declaration, nullptr);
    // The cleared declaration is sent as null, recorded as 0. Declaration and format code describe
    // the same thing, so the cache must not go on naming the old declaration, or selecting it
    // again would be skipped.
    EXPECT_EQ(fake->CallsOf("SetVertexDeclaration").back().args, (std::vector<int64_t>{0}));
    EXPECT_EQ(fake->CallsOf("SetFVF").back().args, (std::vector<int64_t>{0x144}));
    ASSERT_EQ(SetFVF_D3D9(0), 0);
    EXPECT_EQ(fake->Count("SetFVF"), 1);
    // A null stream is cached but not sent.
    ASSERT_EQ(SetStreamSource_D3D9(nullptr, 28), 0);
    // The stride is remembered even though the device was not called.
    EXPECT_EQ(S.streamStride, 28u);
    EXPECT_EQ(fake->Count("SetStreamSource"), 0);
    EXPECT_EQ(SetIndexBuffer_D3D9(nullptr), 0);
    EXPECT_EQ(fake->Count("SetIndices"), 0);
}

TEST_F(D3D9ShadersTest, AViewportOrScissorChangeEndsTheOpenScene) {
    StartWithShaders();
    BeginSceneIfNeeded_D3D9();
    fake->ClearCalls();
    ASSERT_EQ(SetViewportRect_D3D9(0, 0, 320, 240), 0);
    ASSERT_EQ(SetViewportRect_D3D9(0, 0, 320, 240), 0);
    // Two calls with the same rectangle end the scene once and set the viewport once, because the
    // second is dropped before it touches the scene.
    EXPECT_EQ(fake->Count("EndScene"), 1);
    EXPECT_EQ(fake->Count("SetViewport"), 1);
    EXPECT_EQ(g_D3D9State.inScene, 0);
    BeginSceneIfNeeded_D3D9();
    EXPECT_EQ(fake->Count("BeginScene"), 1);
    const MD_RECT scissor = {0, 0, 100, 100};
    ASSERT_EQ(SetScissorRect_D3D9(&scissor), 0);
    EXPECT_EQ(fake->Count("EndScene"), 2);
    // A refused viewport is logged and the cached one kept.
    fake->FailCall("SetViewport", MD_D3D9_E_FAIL);
    LogCapture capture;
    // The device's refusal is logged but not returned: the result is still 0. As the cache keeps
    // 320, asking for 64 again would be tried again and not taken as done.
    ASSERT_EQ(SetViewportRect_D3D9(0, 0, 64, 64), 0);
    EXPECT_EQ(g_D3D9DeviceState.viewport.Width, 320u);
    EXPECT_TRUE(capture.Contains("ビューポートのセットに失敗しました ErrorCode 80004005\r\n"));
}

TEST_F(D3D9ShadersTest, AnisotropyAndTextureTransformsReachOnlyWhatDiffers) {
    // The maximum is read when the device starts, so it must be set before that.
    fake->caps.MaxAnisotropy = 16;
    StartWithShaders();
    D3D9_DEVICE_STATE &S = g_D3D9DeviceState;
    // Samplers set one by one before: 0, 1 and 3 hold 4, sampler 2 holds 1 already.
    S.maxAnisotropy[0] = S.maxAnisotropy[1] = S.maxAnisotropy[3] = 4;
    S.maxAnisotropy[2] = 1;
    // -1 in the shared value says that the samplers differ, so the next request for all of them
    // has to compare one by one.
    S.maxAnisotropyShared = -1;
    // A request of 0 is raised to 1, and -1 as the sampler means all. Sampler 2 and those from 4
    // up hold 1 already, which leaves 0, 1 and 3 to be sent. Afterwards the shared value is 1, and
    // the next call can stop at that.
    ASSERT_EQ(SetMaxAnisotropy_D3D9(0, -1), 0);
    std::vector<int64_t> samplers;
    for (const D3D9Fake::Call &c : fake->CallsOf("SetSamplerState")) {
        EXPECT_EQ(c.args[1], 10);
        EXPECT_EQ(c.args[2], 1);
        samplers.push_back(c.args[0]);
    }
    EXPECT_EQ(samplers, (std::vector<int64_t>{0, 1, 3}));
    ASSERT_EQ(SetMaxAnisotropy_D3D9(1, -1), 0); // the shared value already
    EXPECT_EQ(fake->Count("SetSamplerState"), 3);
    ASSERT_EQ(SetMaxAnisotropy_D3D9(1000, 5), 0); // capped at the device's maximum
    EXPECT_EQ(S.maxAnisotropy[5], 16);
    // Setting a single sampler breaks the shared value again, so it returns to -1.
    EXPECT_EQ(S.maxAnisotropyShared, -1);
    // Sampler 16 does not exist; the call returns 0 and the count stays at 4.
    ASSERT_EQ(SetMaxAnisotropy_D3D9(4, 16), 0);
    EXPECT_EQ(fake->Count("SetSamplerState"), 4);

    fake->ClearCalls();
    MD_D3DMATRIX m = {};
    EXPECT_EQ(SetTextureTransform_D3D9(0, &m, 1), 0); // off and already off: nothing
    EXPECT_EQ(fake->Calls().size(), 0u);
    EXPECT_EQ(SetTextureTransform_D3D9(1, &m, 1), 0);
    EXPECT_EQ(SetTextureTransform_D3D9(1, &m, 1), 0); // the flags once, the matrix each time
    EXPECT_EQ(fake->Count("SetTextureStageState"), 1);
    EXPECT_EQ(fake->CallsOf("SetTransform").size(), 2u);
    // The texture matrices follow one another from transform state 16, so stage 1 is 17.
    EXPECT_EQ(fake->CallsOf("SetTransform")[0].args, (std::vector<int64_t>{17}));
    EXPECT_EQ(SetTextureTransform_D3D9(1, &m, g_D3D9DeviceInfo.textureStageCount), 0); // beyond the stages
    EXPECT_EQ(fake->CallsOf("SetTransform").size(), 2u);
}

TEST_F(D3D9ShadersTest, AddressModesSendTheCoordinatesThatDiffer) {
    StartWithShaders();
    D3D9_DEVICE_STATE &S = g_D3D9DeviceState;
    // Every sampler starts clamped (3); wrap (1) goes to all of them once.
    ASSERT_EQ(SetTextureAddress_D3D9(3, -1), 0);
    EXPECT_EQ(fake->Count("SetSamplerState"), 0);
    ASSERT_EQ(SetTextureAddress_D3D9(1, -1), 0);
    EXPECT_EQ(fake->Count("SetSamplerState"), 48);
    ASSERT_EQ(SetTextureAddress_D3D9(1, -1), 0);
    EXPECT_EQ(fake->Count("SetSamplerState"), 48);
    fake->ClearCalls();
    // The arguments are U, V, W and the sampler. Sampler 4 has wrap (1) for U already, so just
    // states 2 (V) and 3 (W) are sent, with their values 3 and 2.
    ASSERT_EQ(SetTextureAddressUVW_D3D9(1, 3, 2, 4), 0); // U unchanged
    std::vector<std::vector<int64_t>> calls;
    for (const D3D9Fake::Call &c : fake->CallsOf("SetSamplerState")) calls.push_back(c.args);
    EXPECT_EQ(calls, (std::vector<std::vector<int64_t>>{{4, 2, 3}, {4, 3, 2}}));
    EXPECT_EQ(S.address[2][4], 2u);
    // Here a sampler outside the range is an error, unlike in the filter and anisotropy setters,
    // which return 0 for it.
    EXPECT_EQ(SetTextureAddress_D3D9(1, 16), -1);
    fake->FailCall("SetSamplerState");
    // A device call that fails is passed on as -1.
    EXPECT_EQ(SetTextureAddressU_D3D9(4, 0), -1);
}

TEST_F(D3D9ShadersTest, TheStartGivesEveryStateItsDefaultAndOpensAScene) {
    // The value must be written before the start, which reads the front end's address modes. The
    // start also writes the clamp value 3 back, so the front end and the cache agree.
    g_GraphicsState.draw.addressU[5] = 0; // the front end's 0 reads as clamp
    StartWithShaders();
    const D3D9_DEVICE_STATE &S = g_D3D9DeviceState;
    EXPECT_EQ(S.lighting, 1);
    EXPECT_EQ(S.zEnable, 1);
    EXPECT_EQ(S.zFunc, 4);
    EXPECT_EQ(S.fillMode, 3);
    EXPECT_EQ(S.shadeMode, 1);
    EXPECT_EQ(S.specularEnable, 1);
    EXPECT_EQ(S.drawMode, 3);
    EXPECT_EQ(S.maxAnisotropyShared, 1);
    EXPECT_EQ(S.address[0][5], 3u);
    EXPECT_EQ(g_GraphicsState.draw.addressU[5], 3);
    EXPECT_EQ(S.viewport.Width, 640u);
    EXPECT_EQ(S.viewport.Height, 480u);
    // Either surface is right: which one is drawn to depends on whether the start uses the
    // additional back buffer.
    EXPECT_EQ(S.renderTargets[0] == g_D3D9DeviceInfo.backBuffer || S.renderTargets[0] == g_D3D9SubBackBuffer.surface,
              true);
    EXPECT_EQ(g_D3D9DrawSettings.alphaTestFunc, -1);
    // The defaults end with a scene open for the first draw.
    EndSceneIfBegun_D3D9();
    fake->ClearCalls();
    ASSERT_EQ(InitDeviceStates_D3D9(), 0);
    EXPECT_EQ(g_D3D9State.inScene, 1);
    EXPECT_EQ(fake->Count("BeginScene"), 1);
}

TEST_F(D3D9ShadersTest, TheDefaultsReachTheDevice) {
    // StartWithShaders is not used here because it clears the log, and the calls made during the
    // start are what this test reads.
    TestShaderPacks::Install();
    ASSERT_EQ(Start(), 0);
    std::vector<std::vector<int64_t>> vertexSamplers;
    // 257 is the first vertex texture sampler of Direct3D 9. It gets clamped addresses (states 1
    // to 3), point sampling (5 and 6) and no mip filter (7).
    for (const D3D9Fake::Call &c : fake->CallsOf("SetSamplerState"))
        if (c.args[0] == 257) vertexSamplers.push_back(c.args);
    EXPECT_EQ(vertexSamplers, (std::vector<std::vector<int64_t>>{
                                  {257, 1, 3}, {257, 2, 3}, {257, 3, 3}, {257, 5, 1}, {257, 6, 1}, {257, 7, 0}}));
    int normalize = 0;
    // Render state 143 is the normalising of normals; it must be turned on exactly once.
    for (const D3D9Fake::Call &c : fake->CallsOf("SetRenderState")) normalize += c.args[0] == 143 && c.args[1] == 1;
    EXPECT_EQ(normalize, 1);
    EXPECT_EQ(fake->Count("GetMaterial"), 1);
}

TEST_F(D3D9ShadersTest, RenderTargetsBindOnceAndTheFirstSetsTheViewport) {
    StartWithShaders();
    IDirect3DSurface9 *target = nullptr;
    ASSERT_EQ(DeviceCreateRenderTargetDirect_D3D9(128, 64, MD_D3DFMT_X8R8G8B8, 0, 0, 0, &target), 0);
    // Binding to slot 0 also fits the viewport to the surface, 128 by 64. The repeated call is
    // dropped by the cache.
    ASSERT_EQ(SetRenderTarget_D3D9(target, 0), 0);
    ASSERT_EQ(SetRenderTarget_D3D9(target, 0), 0);
    EXPECT_EQ(fake->Count("SetRenderTarget"), 1);
    EXPECT_EQ(g_D3D9DeviceState.viewport.Width, 128u);
    EXPECT_EQ(g_D3D9DeviceState.viewport.Height, 64u);
    ASSERT_EQ(SetRenderTarget_D3D9(target, 1), 0);
    EXPECT_EQ(fake->Count("SetRenderTarget"), 2);
    EXPECT_EQ(SetRenderTarget_D3D9(target, 8), -1);
    ASSERT_EQ(SetRenderTarget_D3D9(nullptr, 1), 0);
    BindScreenRenderTarget_D3D9(g_D3D9SubBackBuffer.surface);
    // Two more calls since the last count: clearing slot 1 and returning slot 0 to the screen. The
    // refused slot 8 added none.
    EXPECT_EQ(fake->Count("SetRenderTarget"), 4);
    // The test created the surface itself, so it gives it back, after both slots have let go of
    // it.
    ReleaseObject_D3D9(target, 0);
}

TEST_F(D3D9ShadersTest, ShaderHandlesBindTheirObjectsOfTheirKindOnly) {
    StartWithShaders();
    const int handle = CreateTypedHandle(HANDLE_TYPE_SHADER, 0, -1);
    ASSERT_GE(handle, 0);
    SHADER_RECORD *r = reinterpret_cast<SHADER_RECORD *>(GetHandleRecord(handle));
    // Kind 1 is a pixel shader and kind 0 a vertex shader. The binding functions check the kind as
    // well as the object, since the record holds the object as an untyped pointer.
    r->kind = 1;
    EXPECT_EQ(SetPixelShaderHandle_D3D9(handle), -1); // no object yet
    r->backendArea[0] = g_D3D9BasicShaders.mask;
    EXPECT_EQ(SetVertexShaderHandle_D3D9(handle), -1); // a pixel shader
    ASSERT_EQ(SetPixelShaderHandle_D3D9(handle), 0);
    EXPECT_EQ(g_D3D9DeviceState.pixelShader, g_D3D9BasicShaders.mask);
    // The flag is off for a shader bound through a handle, which sets it apart from one of the
    // library's own.
    EXPECT_EQ(g_D3D9DeviceState.pixelShaderOwn, 0);
    r->kind = 0;
    r->backendArea[0] = g_D3D9BasicShaders.vertex2D;
    ASSERT_EQ(SetVertexShaderHandle_D3D9(handle), 0);
    EXPECT_EQ(g_D3D9DeviceState.vertexShader, g_D3D9BasicShaders.vertex2D);
    // The object belongs to the basic shader table, so the record lets go of it before the handle
    // is deleted.
    r->backendArea[0] = nullptr;
    DeleteTypedHandle(handle);
    // A deleted handle is refused, as is a negative one.
    EXPECT_EQ(SetVertexShaderHandle_D3D9(handle), -1);
    EXPECT_EQ(SetPixelShaderHandle_D3D9(-1), -1);
}

TEST_F(D3D9ShadersTest, ANewDeviceLeavesTheCacheHoldingNothingBound) {
    StartWithShaders();
    D3D9_DEVICE_STATE &S = g_D3D9DeviceState;
    // The device set-up took the material sources as unknown: the first request goes through.
    EXPECT_EQ(S.diffuseFromVertex, 255);
    ASSERT_EQ(SetDiffuseSource_D3D9(0), 0);
    EXPECT_EQ(fake->Count("SetRenderState"), 1);
    IDirect3DVertexBuffer9 *buffer = nullptr;
    ASSERT_EQ(DeviceCreateVertexBuffer_D3D9(64, 0, 0, MD_D3DPOOL_DEFAULT, &buffer, 0), 0);
    ASSERT_EQ(SetStreamSource_D3D9(buffer, 20), 0);
    // The cast pointer just makes the slot non-null, so that the restart has something to clear;
    // it is not used as a texture.
    g_D3D9BlendCache.blend.stages[2].texture = reinterpret_cast<IDirect3DBaseTexture9 *>(buffer);
    ASSERT_EQ(RestartGraphicsSystem_Platform(1, 320, 240, 32, 0), 0);
    // A pointer cached from the old device must go. If a new object happened to have the same
    // address, a set call would be skipped as unchanged.
    EXPECT_EQ(S.streamBuffer, nullptr);
    EXPECT_EQ(g_D3D9BlendCache.blend.stages[2].texture, nullptr);
    EXPECT_EQ(S.renderTargets[0] == g_D3D9DeviceInfo.backBuffer || S.renderTargets[0] == g_D3D9SubBackBuffer.surface,
              true);
    // Clearing the cache did not end the test's own hold on the buffer, so it is released here.
    ReleaseObject_D3D9(buffer, 0);
}

// The restarted device begins with its own defaults, so the cached values have to be sent again.
// The test gives several states values other than their defaults and clears the log, so the calls
// it finds can come only from the restart.
TEST_F(D3D9ShadersTest, ARestartSendsTheCachedStatesAgain) {
    StartWithShaders();
    ASSERT_EQ(SetCullMode_D3D9(2), 0);
    ASSERT_EQ(SetFogColor_D3D9(0x00123456), 0);
    ASSERT_EQ(SetZFunc_D3D9(7), 0);
    MD_D3DLIGHT9 light = {};
    light.Type = 3;
    ASSERT_EQ(SetLight_D3D9(1, &light), 0);
    ASSERT_EQ(SetLightEnable_D3D9(1, 1), 0);
    fake->ClearCalls();
    ASSERT_EQ(RestartGraphicsSystem_Platform(1, 320, 240, 32, 0), 0);
    std::vector<int64_t> culls, fogColors, zFuncs;
    for (const D3D9Fake::Call &c : fake->CallsOf("SetRenderState")) {
        if (c.args[0] == 22) culls.push_back(c.args[1]);
        if (c.args[0] == 34) fogColors.push_back(c.args[1]);
        if (c.args[0] == 23) zFuncs.push_back(c.args[1]);
    }
    ASSERT_FALSE(culls.empty());
    // The last value counts, not the first: the base states may send another cull mode before the
    // cached one.
    EXPECT_EQ(culls.back(), 2); // clockwise
    EXPECT_NE(std::find(fogColors.begin(), fogColors.end(), 0x00123456), fogColors.end());
    EXPECT_EQ(zFuncs.back(), 7);
    bool lightOn = false;
    // One call that enables light 1 is enough; calls for the other lights are not looked at.
    for (const D3D9Fake::Call &c : fake->CallsOf("LightEnable")) lightOn |= c.args[0] == 1 && c.args[1] == 1;
    EXPECT_TRUE(lightOn);
    EXPECT_EQ(g_D3D9DrawSettings.drawTexture, nullptr);
    EXPECT_EQ(g_D3D9DrawSettings.blendTexture, nullptr);
    // The forced sending ends with the restart, so later setters skip unchanged values again.
    EXPECT_EQ(g_D3D9DeviceState.forceRefresh, 0);
}
