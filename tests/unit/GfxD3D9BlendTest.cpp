// The Direct3D 9 texture-stage blend setup: the stage sets against the rows they were written from,
// and the build and apply on the recording fake.
#include "D3D9TestUtil.h"

#include "MdGfxD3D9ShadowMap.h"
#include "MdGfxD3D9Texture.h"
#include "MdGraph.h"
#include "MdGraphLoad.h"

#include <string>

using namespace d3d9test;

namespace {

// A stage written as COLOROP(arg1,arg2)/ALPHAOP(arg1,arg2)@texcoord, arguments D diffuse, C current,
// T texture, F factor, S specular, "-" left, with ~ for the complement and .a for the alpha.
std::string Arg(int a) {
    // The tables use -1 for an argument the operation does not read. It has to be caught before
    // the masking below, since -1 has all bits set and would otherwise print as an unknown
    // argument.
    if (a == -1) return "-";
    static const char *names[] = {"D", "C", "T", "F", "S"};
    // The low four bits choose the source, 0x10 asks for the complement and 0x20 for the alpha
    // copied to all channels. So 0x12 prints as ~T and 0x20 as D.a, while a source above 4 prints
    // as a question mark.
    std::string s = (a & 0xF) < 5 ? names[a & 0xF] : "?";
    if (a & 0x10) s = "~" + s;
    if (a & 0x20) s += ".a";
    return s;
}
// Covers the operations the expected strings use. Another number prints as OP with its value, so a
// wrong row shows up in the failure text instead of passing as a known name.
std::string OpName(int op) {
    switch (op) {
    case 1: return "DISABLE";
    case 2: return "SEL1";
    case 3: return "SEL2";
    case 4: return "MOD";
    case 5: return "MOD2X";
    case 6: return "MOD4X";
    case 7: return "ADD";
    case 10: return "SUB";
    case 12: return "BLENDDIFFUSEALPHA";
    case 14: return "BLENDFACTORALPHA";
    case 16: return "BLENDCURRENTALPHA";
    default: return "OP" + std::to_string(op);
    }
}
// For example, colour 4 with arguments 2 and 0, alpha 3 with -1 and 0, and coordinate set 0 give
// MOD(T,D)/SEL2(-,D)@0. The result register is not printed; the test of the closing records checks
// it.
std::string Stage(const TEXTURE_STAGE_RECORD_D3D9 &r) {
    return OpName(r.colorOp) + "(" + Arg(r.colorArg1) + "," + Arg(r.colorArg2) + ")/" + OpName(r.alphaOp) + "(" +
           Arg(r.alphaArg1) + "," + Arg(r.alphaArg2) + ")@" + std::to_string(r.texCoordIndex);
}
// Stops at stageCount, so the closing record does not appear, and a set without stages gives the
// empty string that the family 1 rows with a blend texture expect.
std::string Describe(const TEXTURE_STAGE_SET_D3D9 *set) {
    std::string s;
    for (int i = 0; i < set->stageCount; ++i) s += (i ? " " : "") + Stage(set->stages[i]);
    return s;
}

} // namespace

// Each case is one row (or one rule) of the stage-set tables, written out by hand.
TEST(D3D9StageSets, SetsHoldTheirRows) {
    // The second number is 0 without a blend texture and the texture's kind plus one with it, so a
    // row starting {2, 2, ...} is family 2 with kind 1.
    struct Case {
        int f, b, m, a, h;
        const char *stages;
    } cases[] = {
        // Without a blend texture.
        {0, 0, 0, 0, 0, "SEL1(T,-)/SEL2(-,D)@0"},
        {0, 0, 1, 1, 1, "MOD(T,D)/MOD(T,D)@0"},
        {1, 0, 0, 0, 2, "SEL1(T,-)/SEL1(T,-)@0 BLENDCURRENTALPHA(C,F)/SEL1(C,-)@1"},
        {2, 0, 1, 0, 0, "MOD(~T,D)/SEL2(-,D)@0"},
        {3, 0, 0, 0, 0, "MOD4X(T,D)/SEL2(-,D)@0"},
        {4, 0, 0, 1, 0, "MOD(T,D.a)/SEL2(-,D)@0"},
        {5, 0, 0, 1, 1, "MOD(~T,D.a)/MOD(T,D)@0"},
        {4, 0, 1, 1, 1, "MOD(T,D)/MOD(T,D)@0 MOD(C,D.a)/SEL1(C,-)@0"},
        {6, 0, 0, 1, 2, "MOD4X(T,D)/MOD(T,D)@0 MOD(C,D.a)/SEL1(C,-)@0"},
        // Family 0 with a blend texture of kind 0, 1, 2.
        {0, 1, 0, 0, 0, "SEL1(T,-)/SEL1(T,-)@0 BLENDFACTORALPHA(C,T)/BLENDFACTORALPHA(C,T)@1"},
        {0, 1, 0, 1, 2, "SEL1(T,-)/SEL1(T,-)@0 BLENDFACTORALPHA(C,T)/BLENDFACTORALPHA(C,T)@1 MOD(C,D)/MOD(C,D)@0"},
        {0, 2, 0, 0, 0, "SEL2(-,D)/ADD(T,F)@0 SEL1(T,-)/MOD(C,D)@1"},
        {0, 2, 1, 1, 0, "SEL2(-,D)/ADD(T,F)@0 MOD(T,D)/MOD(D,C)@1"},
        {0, 2, 0, 1, 1, "SEL2(-,D)/ADD(T,F)@0 SEL1(C,-)/MOD(S,C)@1 SEL1(T,-)/MOD(T,C)@1 SEL1(C,-)/MOD(D,C)@0"},
        {0, 2, 1, 0, 2, "SEL2(-,D)/ADD(T,F)@0 MOD(T,D)/MOD(T,C)@1"},
        {0, 2, 0, 1, 2, "SEL2(-,D)/ADD(T,F)@0 SEL1(T,-)/MOD(T,C)@1 SEL1(C,-)/MOD(D,C)@1"},
        {0, 3, 0, 0, 1, "SEL1(T,-)/SEL1(T,-)@1 SEL1(C,-)/MOD(C,T)@0"},
        {0, 3, 1, 0, 1, "SEL1(T,-)/SEL1(T,-)@1 SEL1(C,-)/MOD(C,T)@0 MOD(C,D)/MOD(C,D)@0"},
        // Family 1 draws nothing with a blend texture.
        {1, 1, 0, 0, 0, ""},
        {1, 2, 1, 1, 1, ""},
        // Kind 1 in families 2 to 6.
        {2, 2, 0, 0, 0, "SEL2(-,D)/ADD(T,F)@0 SEL1(~T,-)/MOD(D,C)@1"},
        {3, 2, 0, 0, 0, "SEL2(-,D)/ADD(T,F)@0 MOD4X(T,D)/MOD(C,D)@1"},
        {5, 2, 1, 1, 0, "SEL2(-,D)/ADD(T,F)@0 MOD(~T,D)/MOD(D,C)@1 MOD(C,D.a)/SEL1(C,C)@0"},
        {6, 2, 0, 1, 1,
         "SEL2(-,D)/ADD(T,F)@0 SEL1(C,-)/MOD(S,C)@1 MOD4X(T,D)/MOD(T,C)@1 MOD(C,D.a)/MOD(D,C)@0"},
        {4, 2, 1, 1, 2, "SEL2(-,D)/ADD(T,F)@0 MOD(T,D)/MOD(T,C)@1 MOD(C,D.a)/MOD(D,C)@1"},
        // Kind 0 in families 2 to 6.
        {2, 1, 0, 0, 0,
         "SEL1(T,-)/SEL1(T,-)@0 BLENDFACTORALPHA(C,T)/BLENDFACTORALPHA(C,T)@1 MOD(~C,D)/MOD(C,D)@0"},
        {3, 1, 1, 1, 2,
         "SEL1(T,-)/SEL1(T,-)@1 SUB(C,T)/SUB(C,T)@0 MOD(C,F)/MOD(C,F)@0 ADD(C,T)/ADD(C,T)@0 "
         "MOD4X(C,D)/MOD(C,D)@0"},
        {4, 1, 0, 0, 1, "SEL1(T,-)/SEL1(T,-)@0 BLENDFACTORALPHA(C,T)/BLENDFACTORALPHA(C,T)@1"},
        {4, 1, 0, 1, 0,
         "SEL1(T,-)/SEL1(T,-)@0 BLENDFACTORALPHA(C,T)/BLENDFACTORALPHA(C,T)@1 MOD(C,D.a)/MOD(C,D)@0"},
        {4, 1, 1, 1, 0,
         "SEL1(T,-)/SEL1(T,-)@0 BLENDFACTORALPHA(C,T)/BLENDFACTORALPHA(C,T)@1 MOD(C,D)/MOD(C,D)@0 "
         "MOD(C,D.a)/SEL1(C,-)@0"},
        {5, 1, 0, 1, 0,
         "SEL1(T,-)/SEL1(T,-)@0 BLENDFACTORALPHA(C,T)/BLENDFACTORALPHA(C,T)@1 MOD(~C,D.a)/MOD(C,D)@0"},
        {6, 1, 0, 1, 0,
         "SEL1(T,-)/SEL1(T,-)@1 SUB(C,T)/SUB(C,T)@0 MOD(C,F)/MOD(C,F)@0 ADD(C,T)/ADD(C,T)@0 "
         "MOD4X(C,D)/MOD(C,D)@0 MOD(C,D.a)/SEL1(C,-)@0"},
        // Kind 2 in families 2 to 6.
        {2, 3, 0, 0, 0, "SEL1(T,-)/SEL1(T,-)@0 SEL1(C,-)/MOD(C,T)@1 MOD(~C,D)/MOD(C,D)@0"},
        {3, 3, 0, 0, 0, "SEL1(T,-)/SEL1(T,-)@0 MOD4X(C,D)/MOD(C,T)@1"},
        {3, 3, 0, 1, 0, "SEL1(T,-)/SEL1(T,-)@0 SEL1(C,-)/MOD(C,T)@1 MOD4X(C,D)/MOD(C,D)@0"},
        {4, 3, 0, 1, 0, "MOD(T,D.a)/SEL1(T,-)@1 SEL1(C,-)/MOD(C,T)@0 MOD(C,D)/MOD(C,D)@0"},
        {5, 3, 1, 1, 0,
         "SEL1(T,-)/SEL1(T,-)@0 SEL1(C,-)/MOD(C,T)@1 MOD(~C,D)/MOD(C,D)@0 MOD(C,D.a)/SEL1(C,-)@0"},
        {6, 3, 0, 1, 0,
         "SEL1(T,-)/SEL1(T,-)@0 SEL1(C,-)/MOD(C,T)@1 MOD4X(C,D)/MOD(C,D)@0 MOD(C,D.a)/SEL1(C,-)@0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "f " << c.f << " b " << c.b << " m " << c.m << " a " << c.a << " h " << c.h);
        const TEXTURE_STAGE_SET_D3D9 *set = GetTextureStageSet_D3D9(c.f, c.b, c.m, c.a, c.h);
        // A combination that draws nothing is still a set, with zero stages, and not null;
        // Describe would read through a null pointer.
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(Describe(set), c.stages);
    }
}

// Walks the whole index space, 7 x 4 x 2 x 2 x 3 = 336 combinations, to check what the build
// relies on for sets that the hand-written rows do not mention.
TEST(D3D9StageSets, EverySetEndsWithAClosingRecordAndIndexesOnlyWithinItsRange) {
    int sets = 0;
    for (int f = 0; f < 7; ++f)
        for (int b = 0; b < 4; ++b)
            for (int m = 0; m < 2; ++m)
                for (int a = 0; a < 2; ++a)
                    for (int h = 0; h < 3; ++h) {
                        const TEXTURE_STAGE_SET_D3D9 *set = GetTextureStageSet_D3D9(f, b, m, a, h);
                        ASSERT_NE(set, nullptr);
                        ++sets;
                        // Strictly less, because the closing record sits at index stageCount and
                        // needs a place of its own after the last working stage.
                        ASSERT_LT(set->stageCount, D3D9_BLEND_STAGES);
                        const TEXTURE_STAGE_RECORD_D3D9 &close = set->stages[set->stageCount];
                        EXPECT_EQ(close.colorOp, 1);
                        EXPECT_EQ(close.alphaOp, 1);
                        EXPECT_EQ(close.texCoordIndex, -1);
                        EXPECT_EQ(close.resultTemp, -1);
                        for (int i = 0; i < set->stageCount; ++i) {
                            EXPECT_TRUE(set->stages[i].texCoordIndex == 0 || set->stages[i].texCoordIndex == 1);
                            EXPECT_EQ(set->stages[i].resultTemp, 0);
                            // Direct3D 9 ends the chain at the first stage whose colour operation
                            // is DISABLE, so one in the middle would silently switch off the
                            // stages after it.
                            EXPECT_NE(set->stages[i].colorOp, 1);
                        }
                    }
    EXPECT_EQ(sets, D3D9_STAGE_SETS);
    // One past the end of the first, second and fifth index: null is the answer for an index
    // outside its range, not a neighbouring set.
    EXPECT_EQ(GetTextureStageSet_D3D9(7, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(GetTextureStageSet_D3D9(0, 4, 0, 0, 0), nullptr);
    EXPECT_EQ(GetTextureStageSet_D3D9(0, 0, 0, 0, 3), nullptr);
}

TEST(D3D9StageSets, BlendModeRowsAndTheCustomMap) {
    // Rows the build reads beyond the plain factors: keep, the subtractive row, separate alpha, family.
    const BLEND_MODE_STATE_D3D9 &keep = BLEND_MODE_STATES_D3D9[0];
    EXPECT_EQ(keep.src, -1);
    EXPECT_EQ(keep.blendOn, 0);
    EXPECT_EQ(BLEND_MODE_STATES_D3D9[16].op, 3); // REVSUBTRACT
    EXPECT_EQ(BLEND_MODE_STATES_D3D9[3].src, 10); // INVDESTCOLOR
    EXPECT_EQ(BLEND_MODE_STATES_D3D9[26].separateAlpha, 1);
    EXPECT_EQ(BLEND_MODE_STATES_D3D9[26].src, 9); // DESTCOLOR
    EXPECT_EQ(BLEND_MODE_STATES_D3D9[11].family, 1);
    EXPECT_EQ(BLEND_MODE_STATES_D3D9[21].family, 6);
    EXPECT_EQ(BLEND_MODE_STATES_D3D9[4].alphaTest, 0);
    EXPECT_EQ(BLEND_MODE_STATES_D3D9[31].srcAlpha, 4); // INVSRCCOLOR
    // Custom indices 0 to 5 map to the next number up, but 6 to 9 do not keep that order: 6 and 7
    // give 9 and 10, the destination colour factors, and 8 and 9 give 7 and 8, the destination
    // alpha factors.
    const int map[11] = {1, 2, 3, 4, 5, 6, 9, 10, 7, 8, 11};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(CustomBlendFactor_D3D9(i), map[i]);
    EXPECT_EQ(CustomBlendFactor_D3D9(11), -1);
    EXPECT_EQ(CustomBlendFactor_D3D9(-1), -1);
}

// ---- Building and applying on the recording fake ----------------------------------------------------

namespace {

// Direct3D 9 render state numbers, as they appear in the first argument of the recorded calls.
// They are 64 bits wide to compare directly with the fake's arguments.
enum : int64_t {
    RS_ALPHATESTENABLE = 15, RS_SRCBLEND = 19, RS_DESTBLEND = 20, RS_ALPHAREF = 24, RS_ALPHAFUNC = 25,
    RS_ALPHABLENDENABLE = 27, RS_TEXTUREFACTOR = 60, RS_BLENDOP = 171, RS_SEPARATEALPHA = 206,
    RS_SRCBLENDALPHA = 207, RS_DESTBLENDALPHA = 208,
};

// Common ground for the build tests. A test starts the device, fills the global draw settings
// through Settings, runs a build, and then looks in two places: the calls the fake recorded, and
// the back end's cache of what it has applied. A state missing from the calls may simply have been
// unchanged.
class D3D9BlendTest : public D3D9Test {
protected:
    // A started device; shaders from the test packs when withShaders, else the fixed stages.
    void StartDevice(bool withShaders) {
        // The packs or the lowered caps must be in place before Start, which settles whether the
        // back end uses shaders; the check after it confirms which path was taken.
        if (withShaders) TestShaderPacks::Install();
        else fake->caps.PixelShaderVersion = fake->caps.VertexShaderVersion = 0;
        ASSERT_EQ(Start(), 0);
        // A failed ASSERT here leaves this helper, not the test that called it, so draw and blend
        // would still be null when the test goes on.
        ASSERT_EQ(g_GraphicsState.caps.programmableShaders, withShaders ? 1 : 0);
        draw = MakeTexture();
        blend = MakeTexture();
        // Drops the calls of start-up and texture creation, so that a value found later was sent
        // by the test's own build.
        fake->ClearCalls();
    }
    void TearDown() override {
        // The textures are released while the device still exists; the base class takes the rest
        // down afterwards.
        for (IDirect3DBaseTexture9 *t : made) ReleaseObject_D3D9(t, 0);
        D3D9Test::TearDown();
    }
    // The fixture keeps the created reference in the made list until TearDown, so a test must not
    // release the returned pointer.
    IDirect3DBaseTexture9 *MakeTexture() {
        IDirect3DTexture9 *t = nullptr;
        DeviceCreateTextureDirect_D3D9(8, 8, 1, 0, MD_D3DFMT_A8R8G8B8, MD_D3DPOOL_MANAGED, &t);
        made.push_back(D3D9Base<IDirect3DBaseTexture9>(t));
        return made.back();
    }
    // The draw settings of one draw, flagged for a rebuild.
    D3D9_DRAW_SETTINGS &Settings(int mode, IDirect3DBaseTexture9 *drawTexture = nullptr) {
        // The settings are global and this sets three fields of them. The blend texture, its kind,
        // colour key and the other fields keep what an earlier call in the same test left there,
        // so a test that changes them has to set them back itself.
        D3D9_DRAW_SETTINGS &d = g_D3D9DrawSettings;
        d.blendMode = mode;
        d.drawTexture = drawTexture;
        // The build does its full work when this flag is up. A test that writes further fields
        // after an earlier build has to raise it again, or the change goes unnoticed.
        d.blendSettingsChanged = 1;
        return d;
    }
    // The last value sent for a render state, -1 when none was sent.
    int64_t Sent(int64_t state) const {
        // Later matches overwrite earlier ones, so the result is the value in force after the
        // recorded calls. The values are 64 bits wide, so a factor such as 0x80FFFFFF stays
        // positive and cannot be taken for the -1 of "not sent".
        int64_t v = -1;
        for (const D3D9Fake::Call &c : fake->CallsOf("SetRenderState"))
            if (c.args[0] == state) v = c.args[1];
        return v;
    }
    // Same search over a stage number and a state type; the types used below are 1 for the colour
    // operation, 4 for the alpha operation and 5 for the first alpha argument.
    int64_t StageSent(int64_t stage, int64_t type) const {
        int64_t v = -1;
        for (const D3D9Fake::Call &c : fake->CallsOf("SetTextureStageState"))
            if (c.args[0] == stage && c.args[1] == type) v = c.args[2];
        return v;
    }
    // Gives the fake's id of the last texture bound to the stage. An id of 0 means that the stage
    // was cleared, which differs from -1, where no call named the stage.
    int64_t TextureSent(int64_t stage) const {
        int64_t v = -1;
        for (const D3D9Fake::Call &c : fake->CallsOf("SetTexture"))
            if (c.args[0] == stage) v = c.args[1];
        return v;
    }
    int Id(IDirect3DBaseTexture9 *t) const { return fake->IdOf(t); }

    // Borrowed pointers; the references belong to the made list below.
    IDirect3DBaseTexture9 *draw = nullptr, *blend = nullptr;
    std::vector<IDirect3DBaseTexture9 *> made;
};

} // namespace

TEST_F(D3D9BlendTest, ModeZeroWithTextureAlphaDrawsWithModeOnesFactors) {
    StartDevice(false);
    // Mode 0's own row has blending off and names no source factor. With the texture's alpha in
    // use the build has to borrow the factors of mode 1, or the alpha would have no effect.
    Settings(0, draw).textureAlpha = 1;
    ASSERT_EQ(BuildTextureStageBlend_D3D9(nullptr, 0, 0, 1), 0);
    EXPECT_EQ(Sent(RS_ALPHABLENDENABLE), 1);
    EXPECT_EQ(Sent(RS_SRCBLEND), 5);  // SRCALPHA
    EXPECT_EQ(Sent(RS_DESTBLEND), 6); // INVSRCALPHA
    // Blending with the row's alpha test: reference 0, greater.
    EXPECT_EQ(Sent(RS_ALPHATESTENABLE), 1);
    EXPECT_EQ(Sent(RS_ALPHAFUNC), 5);
    EXPECT_EQ(TextureSent(0), Id(draw));
    // The tests here see three values: 0 for an untextured draw, 1 with a draw texture and 2 when
    // a blend texture joins it.
    EXPECT_EQ(g_D3D9Batch.vertexType, 1);
    // Stage 0 takes the texture's alpha (alpha source 1); stage 1 closes the chain.
    EXPECT_EQ(StageSent(0, 4), 2); // ALPHAOP SELECTARG1
    EXPECT_EQ(StageSent(0, 5), 2); // ALPHAARG1 TEXTURE
}

TEST_F(D3D9BlendTest, ModeThreeUsesTheSubtractiveRowOnlyWhereTheDeviceBlendsSo) {
    StartDevice(false);
    for (int native : {1, 0}) {
        SCOPED_TRACE(native);
        // Overrides what start-up found out about the device, so both branches run on the same
        // fake.
        g_D3D9DeviceInfo.blendOpNative = native;
        Settings(3, draw);
        ASSERT_EQ(BuildTextureStageBlend_D3D9(nullptr, 0, 0, 0), 0);
        // With native support the result is source alpha with reverse subtraction, operation 3.
        // Without it the build falls back to row 3 of the mode table: the inverse destination
        // colour, factor 10, with plain addition.
        EXPECT_EQ(g_D3D9BlendCache.blend.srcBlend, native ? 5 : 10);
        EXPECT_EQ(g_D3D9BlendCache.blend.blendOp, native ? 3 : 1);
        EXPECT_EQ(Sent(RS_BLENDOP), native ? 3 : 1);
    }
}

TEST_F(D3D9BlendTest, CustomModeMapsItsIndicesAndKeepsDestinationAlphaOnlyWhenAsked) {
    StartDevice(false);
    D3D9_DRAW_SETTINGS &d = Settings(32, draw);
    // Custom values are indices and not device factors: 4 and 5 turn into 5 and 6, source alpha
    // and its inverse, and operation 0 turns into 1, addition.
    const int32_t custom[7] = {1, 4, 5, 0, 4, 5, 0};
    std::copy(custom, custom + 7, d.customBlend);
    ASSERT_EQ(BuildTextureStageBlend_D3D9(nullptr, 0, 0, 0), 0);
    EXPECT_EQ(Sent(RS_SRCBLEND), 5);
    EXPECT_EQ(Sent(RS_DESTBLEND), 6);
    // Read from the cache because the build does not send a state that already has the wanted
    // value; Sent would give -1 here.
    EXPECT_EQ(g_D3D9BlendCache.blend.blendOp, 1); // ADD, as already sent
    EXPECT_EQ(g_D3D9BlendCache.blend.separateAlphaEnable, 0);
    // Zero times the source alpha plus one times the destination alpha leaves the target's alpha
    // as it was, while the colour still blends with the custom factors. That needs the separate
    // alpha state switched on.
    d.keepDestAlpha = 1;
    d.blendSettingsChanged = 1;
    ASSERT_EQ(BuildTextureStageBlend_D3D9(nullptr, 0, 0, 0), 0);
    EXPECT_EQ(Sent(RS_SEPARATEALPHA), 1);
    EXPECT_EQ(Sent(RS_SRCBLENDALPHA), 1);  // ZERO
    EXPECT_EQ(Sent(RS_DESTBLENDALPHA), 2); // ONE
}

TEST_F(D3D9BlendTest, BorderBlendRampAndAWipeAtTheEndDrawsNothing) {
    // Started with shaders on purpose, so that the null pixel shader checked below proves the
    // choice of the fixed stages and not a lack of shaders.
    StartDevice(true);
    struct Case {
        int p, r;
        int64_t stage0AlphaOp, stage1AlphaOp;
        uint32_t factorAlpha;
        int skip;
    } cases[] = {
        {0, 64, 7, 6, 64, 0},     // c = 1280: ADD, (1280 - 1024) / 4; MODULATE4X
        {255, 64, 10, 6, 255, 1}, // c = 0: SUBTRACT, 255
        {0, 128, 7, 5, 128, 0},   // c = 768: ADD, (768 - 512) / 2; MODULATE2X
        {255, 200, 10, 4, 255, 1},
        {0, 200, 7, 4, 255, 0},   // c = 512: ADD, 255 (512 - 256) / 256
    };
    // In the rows with p at 0, c is 256 times the gain plus 256 for gains 4, 2 and 1: 1280, 768
    // and 512. Taking off the gain's share and dividing by the gain leaves 64, 128 and 256, the
    // last held at 255 to fit a byte. At p 255 the factor 255 is subtracted from the mask's alpha,
    // which leaves 0 for every pixel, so the draw can be skipped.
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "p " << c.p << " r " << c.r);
        D3D9_DRAW_SETTINGS &d = Settings(0, draw);
        d.blendTexture = blend;
        d.blendTextureKind = 1;
        d.borderParam = c.p;
        d.borderRange = c.r;
        fake->ClearCalls();
        // A blend texture takes the fixed stages although shaders are there.
        ASSERT_EQ(BuildTextureStageBlend_D3D9(nullptr, 0, 0, 1), 0);
        EXPECT_EQ(g_D3D9DeviceState.pixelShader, nullptr);
        EXPECT_EQ(g_D3D9BlendCache.blend.stages[0].alphaOp, c.stage0AlphaOp);
        EXPECT_EQ(g_D3D9BlendCache.blend.stages[1].alphaOp, c.stage1AlphaOp);
        // The border value travels in the top byte of the texture factor, with white below it: 64
        // gives 0x40FFFFFF.
        EXPECT_EQ(g_D3D9BlendCache.blend.textureFactor, (c.factorAlpha << 24) | 0xFFFFFFu);
        EXPECT_EQ(g_D3D9BlendCache.blend.alphaBlendEnable, 1);
        EXPECT_EQ(g_D3D9BlendCache.blend.alphaTestEnable, 0);
        EXPECT_EQ(g_D3D9Batch.skipDraw, c.skip);
        EXPECT_EQ(g_D3D9Batch.vertexType, 2);
        // The blend texture comes first and the draw texture second, because the chain works out
        // the mask's alpha before it multiplies the picture by it.
        EXPECT_EQ(g_D3D9BlendCache.blend.stages[0].texture, blend);
        EXPECT_EQ(g_D3D9BlendCache.blend.stages[1].texture, draw);
    }
    // A hard border (range 1): the alpha test against the border, no blending.
    D3D9_DRAW_SETTINGS &d = Settings(0, draw);
    // The blend texture and its kind are still set from the loop, since Settings does not touch
    // them; this case depends on that.
    d.borderParam = 0;
    d.borderRange = 1;
    d.colorKey = 1;
    ASSERT_EQ(BuildTextureStageBlend_D3D9(nullptr, 0, 0, 1), 0);
    EXPECT_EQ(g_D3D9BlendCache.blend.alphaTestEnable, 1);
    EXPECT_EQ(g_D3D9BlendCache.blend.alphaFunc, 7); // GREATEREQUAL
    // The colour key is on as well and would ask for reference 16, as the colour key test below
    // shows. The border's own reference of 1 has to win.
    EXPECT_EQ(g_D3D9BlendCache.blend.alphaRef, 1);
    EXPECT_EQ(g_D3D9BlendCache.blend.alphaBlendEnable, 0);
    EXPECT_EQ(g_D3D9BlendCache.blend.textureFactor, 0x00FFFFFFu);
}

// The 4x operation of these families multiplies a texture by the diffuse colour. Without a draw
// texture there is nothing to multiply, so a white one stands in and the result is four times the
// diffuse colour.
TEST_F(D3D9BlendTest, UntexturedFamiliesThreeAndSixModulateTheWhiteTexture) {
    StartDevice(false);
    for (int mode : {12, 21}) { // families 3 and 6
        SCOPED_TRACE(mode);
        fake->ClearCalls();
        Settings(mode);
        ASSERT_EQ(BuildTextureStageBlend_D3D9(nullptr, 0, 0, 1), 0);
        // The white 8 x 8 graph, made by the first of them, with its texture all white.
        IDirect3DBaseTexture9 *white = TextureOfHandle_D3D9(GetWhiteGraph8x8());
        ASSERT_NE(white, nullptr);
        const D3D9Fake::Object *level0 = fake->Find(white)->owned;
        ASSERT_NE(level0, nullptr);
        // Checked before the pixel loop, which indexes up to the last of 8 rows of pitch bytes.
        // The loop itself reads 8 x bpp bytes of each row and leaves the padding up to the pitch
        // alone.
        ASSERT_GE(level0->pixels.size(), size_t(8 * level0->pitch));
        for (int y = 0; y < 8; ++y)
            for (int i = 0; i < 8 * level0->bpp; ++i)
                ASSERT_EQ(level0->pixels[size_t(y) * size_t(level0->pitch) + size_t(i)], 0xFF) << "byte " << i << " of row " << y;
        // Just the first pass can expect a SetTexture call. In the second the white texture is
        // still bound to stage 0, so the build has nothing to send and the cache is checked
        // instead.
        if (mode == 12) {
            EXPECT_EQ(TextureSent(0), Id(white));
        }
        EXPECT_EQ(g_D3D9BlendCache.blend.stages[0].texture, white);
        EXPECT_EQ(g_D3D9BlendCache.blend.stages[0].colorOp, 6); // MODULATE4X
        // The white texture is bound, but the draw still counts as untextured: its vertices carry
        // no texture coordinates of the caller's.
        EXPECT_EQ(g_D3D9Batch.vertexType, 0);
        // Family 3 needs one stage, so the closing record is at 1. Family 6 has a second stage
        // that multiplies by the diffuse alpha, which moves the closing record to 2.
        EXPECT_EQ(g_D3D9BlendCache.blend.stages[mode == 12 ? 1 : 2].colorOp, 1);
        // A scene has to be open after the build, also in the first pass, where the white graph
        // had to be made along the way.
        EXPECT_EQ(g_D3D9State.inScene, 1);
    }
    // Family 0 needs no texture.
    Settings(1);
    ASSERT_EQ(BuildTextureStageBlend_D3D9(nullptr, 0, 0, 1), 0);
    EXPECT_EQ(g_D3D9BlendCache.blend.stages[0].texture, nullptr);
    EXPECT_EQ(g_D3D9BlendCache.blend.stages[0].colorOp, 3); // SELECTARG2
}

TEST_F(D3D9BlendTest, TheSecondOfTwoIdenticalDrawsSendsNothingAndATwoStageSetAppliesThree) {
    StartDevice(false);
    D3D9_DRAW_SETTINGS &d = Settings(1, draw); // kind 0 with colour modulation: three stages
    d.blendTexture = blend;
    d.colorModulation = 1;
    ASSERT_EQ(BuildTextureStageBlend_D3D9(nullptr, 0, 0, 0), 0);
    EXPECT_EQ(StageSent(2, 1), 4); // MODULATE
    // Put back by hand, since Settings would carry both into the next build and give a chain for
    // two textures again.
    d.blendTexture = nullptr;
    d.colorModulation = 0;
    fake->ClearCalls();
    Settings(11, draw); // family 1: two stages
    ASSERT_EQ(BuildTextureStageBlend_D3D9(nullptr, 0, 0, 0), 0);
    EXPECT_EQ(StageSent(1, 1), 16); // BLENDCURRENTALPHA
    // Stage 2 still holds MODULATE from the three-stage chain. Sending just the two working stages
    // would leave it running, so the closing record has to be applied as well.
    EXPECT_EQ(StageSent(2, 1), 1);  // the closing DISABLE
    EXPECT_EQ(StageSent(2, 4), 1);
    fake->ClearCalls();
    Settings(11, draw);
    ASSERT_EQ(BuildTextureStageBlend_D3D9(nullptr, 0, 0, 0), 0);
    // The flag was raised and the build did run, but it found every value equal to the cached one
    // and sent none.
    EXPECT_EQ(fake->Calls().size(), 0u);
    // Nothing flagged: nothing to rebuild.
    EXPECT_EQ(BuildTextureStageBlend_D3D9(nullptr, 0, 0, 0), -1);
}

// On the shader path family 0's program writes the whole term of adding and subtracting (switched
// by c6.x) and the term of mixing into a target without alpha (c6.y), taken with the colour's source
// factor one while the alpha keeps the row's factors apart; the stages, the other modes and mixing
// into a target with alpha keep the rows.
TEST_F(D3D9BlendTest, AddingSubtractingAndMixingOnTheShaderPathTakeTheirTerms) {
    StartDevice(true);
    g_D3D9DeviceInfo.blendOpNative = 1;
    // Mode 1 appears three times to pin down its mix term: it is on when shaders are allowed and
    // the target has no alpha, and off when either condition changes. In the rows with a term the
    // source factor is 2, one, because the program has already multiplied the colour.
    const struct {
        int mode, allowShader, alphaTarget;
        int64_t srcBlend, separateAlpha;
        float wholeTerm, mixTerm;
    } rows[] = {
        {2, 1, 0, 2, 1, 1.0f, 0.0f}, {3, 1, 0, 2, 1, 1.0f, 0.0f},  {1, 1, 0, 2, 1, 0.0f, 1.0f},
        {1, 1, 1, 5, 0, 0.0f, 0.0f}, {11, 1, 0, 1, 0, 0.0f, 0.0f}, {2, 0, 0, 5, 0, 0.0f, 0.0f},
        {1, 0, 0, 5, 0, 0.0f, 0.0f},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(::testing::Message() << "mode " << r.mode << " shaders " << r.allowShader << " alpha target "
                                          << r.alphaTarget);
        Settings(r.mode, draw);
        // Belongs to the global graphics state and is read during the build, so it is set just
        // before and put back right after it.
        g_GraphicsState.draw.alphaTarget = r.alphaTarget;
        ASSERT_EQ(BuildTextureStageBlend_D3D9(nullptr, 0, 0, r.allowShader), 0);
        g_GraphicsState.draw.alphaTarget = 0;
        EXPECT_EQ(g_D3D9BlendCache.blend.srcBlend, r.srcBlend);
        EXPECT_EQ(g_D3D9BlendCache.blend.separateAlphaEnable, r.separateAlpha);
        if (r.separateAlpha) { EXPECT_EQ(g_D3D9BlendCache.blend.srcBlendAlpha, 5); } // SRCALPHA
        EXPECT_EQ(g_D3D9BlendCache.wholeTerm, r.wholeTerm);
        EXPECT_EQ(g_D3D9BlendCache.mixTerm, r.mixTerm);
    }
}

TEST_F(D3D9BlendTest, TheShaderPathChoosesTheFamilysPixelShader) {
    StartDevice(true);
    D3D9_DRAW_SETTINGS &d = Settings(17, draw); // family 4
    d.ignoreTextureColor = 1;
    ASSERT_EQ(BuildTextureStageBlend_D3D9(nullptr, 0, 0, 1), 0);
    // Z is on by default, so the alpha comes from the texture (alpha source 2): its alpha is not ignored.
    EXPECT_EQ(g_D3D9DeviceState.pixelShader, g_D3D9BasicShaders.blend[D3D9BlendShaderIndex(0, 4, 1, 0, 0)]);
    // Turning the depth test off takes away the reason for using the texture's alpha. The fourth
    // argument of the shader index then goes from 0 to 1, which selects the variant that ignores
    // that alpha.
    ASSERT_EQ(SetZEnable_D3D9(0), 0);
    d.blendSettingsChanged = 1;
    ASSERT_EQ(BuildTextureStageBlend_D3D9(nullptr, 0, 0, 1), 0);
    EXPECT_EQ(g_D3D9DeviceState.pixelShader, g_D3D9BasicShaders.blend[D3D9BlendShaderIndex(0, 4, 1, 1, 0)]);
    fake->ClearCalls();
    EXPECT_EQ(g_D3D9DeviceState.pixelShaderOwn, 1);
    EXPECT_EQ(fake->Count("SetTextureStageState"), 0);
    // Without a draw texture the shader comes from the separate untextured array, as there is
    // nothing for a blend shader to sample.
    Settings(20); // family 5, untextured
    ASSERT_EQ(BuildTextureStageBlend_D3D9(nullptr, 0, 0, 1), 0);
    EXPECT_EQ(g_D3D9DeviceState.pixelShader, g_D3D9BasicShaders.untextured[10]);
    // Without the shader path the stages clear the shader.
    Settings(20);
    // The same settings with shaders not allowed. The fixed stages work only with no pixel shader
    // bound, so the one from the build before has to be taken off.
    ASSERT_EQ(BuildTextureStageBlend_D3D9(nullptr, 0, 0, 0), 0);
    EXPECT_EQ(g_D3D9DeviceState.pixelShader, nullptr);
    EXPECT_EQ(g_D3D9DeviceState.pixelShaderOwn, 0);
}

// Changing just the draw texture takes a short cut that binds textures without rebuilding the
// stages. It must find the same stages as the full build, including a second use of the draw
// texture further down the chain.
TEST_F(D3D9BlendTest, ATextureOnlyRebindBindsTheStagesOfTheFullBuild) {
    StartDevice(false);
    IDirect3DBaseTexture9 *next = MakeTexture();
    struct Case {
        int mode;
        // Family 3 with kind 0 mixes in steps: take the blend texture, subtract the draw texture,
        // multiply by the factor, add the draw texture back. That is draw + (blend - draw) x
        // factor, so the draw texture is needed at stages 1 and 3.
        bool stage3; // the set samples the draw texture again at stage 3
    } cases[] = {{1, false}, {12, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        D3D9_DRAW_SETTINGS &d = Settings(c.mode, draw);
        d.blendTexture = blend;
        d.blendTextureKind = 0;
        ASSERT_EQ(BuildTextureStageBlend_D3D9(nullptr, 0, 0, 0), 0);
        // A reference to the global cache, so the checks after the second build see what that
        // build wrote.
        const TEXTURE_STAGE_BLEND_D3D9 &cache = g_D3D9BlendCache.blend;
        EXPECT_EQ(cache.stages[0].texture, blend);
        EXPECT_EQ(cache.stages[1].texture, draw);
        EXPECT_EQ(cache.stages[3].texture, c.stage3 ? draw : nullptr);
        // The draw texture alone changes.
        ASSERT_EQ(SetDrawTexture_D3D9(next), 0);
        // Proves that the short cut is the path under test: the texture change must not raise the
        // flag for a full rebuild.
        EXPECT_EQ(d.blendSettingsChanged, 0);
        ASSERT_EQ(BuildTextureStageBlend_D3D9(nullptr, 0, 0, 0), 0);
        EXPECT_EQ(cache.stages[0].texture, blend);
        EXPECT_EQ(cache.stages[1].texture, next);
        EXPECT_EQ(cache.stages[3].texture, c.stage3 ? next : nullptr);
        EXPECT_EQ(d.texturesChanged, 0);
        ASSERT_EQ(SetDrawTexture_D3D9(draw), 0);
    }
}

TEST_F(D3D9BlendTest, ALongerChainWidensTheSharedAnisotropy) {
    StartDevice(false);
    fake->caps.MaxAnisotropy = 16;
    // The device has already started, so the back end holds its own copy of the caps. Both are
    // raised to 16 to keep them in agreement and let the value 8 through.
    g_D3D9DeviceInfo.caps.MaxAnisotropy = 16;
    D3D9_DRAW_SETTINGS &d = Settings(12, draw); // family 3, kind 0: five stages
    d.blendTexture = blend;
    ASSERT_EQ(BuildTextureStageBlend_D3D9(nullptr, 0, 0, 0), 0);
    EXPECT_EQ(g_D3D9BlendCache.blend.stageCount, 5);
    fake->ClearCalls();
    ASSERT_EQ(SetMaxAnisotropy_D3D9(8, -1), 0);
    int sent = 0;
    // Adds one for each sampler call of type 10. A setting shared by all stages has to reach the
    // five stages of the longest chain built so far, not a fixed smaller number.
    for (const D3D9Fake::Call &c : fake->CallsOf("SetSamplerState")) sent += c.args[1] == 10;
    EXPECT_EQ(sent, 5);
}

TEST_F(D3D9BlendTest, AlphaTestOverrideAndColourKey) {
    StartDevice(false);
    D3D9_DRAW_SETTINGS &d = Settings(0, draw);
    d.colorKey = 1;
    ASSERT_EQ(BuildTextureStageBlend_D3D9(nullptr, 0, 0, 0), 0);
    EXPECT_EQ(Sent(RS_ALPHATESTENABLE), 1);
    EXPECT_EQ(Sent(RS_ALPHAREF), 16);
    // The colour key stays on, but an explicit function and reference take precedence over it: the
    // reference goes from 16 to 3.
    d.alphaTestFunc = 8; // ALWAYS
    d.alphaTestRef = 3;
    d.blendSettingsChanged = 1;
    ASSERT_EQ(BuildTextureStageBlend_D3D9(nullptr, 0, 0, 0), 0);
    EXPECT_EQ(Sent(RS_ALPHAFUNC), 8);
    EXPECT_EQ(Sent(RS_ALPHAREF), 3);
}

TEST_F(D3D9BlendTest, ADescriptionIsAppliedAndTheDrawSettingsRebuildAfterIt) {
    StartDevice(false);
    // Starts from the cached state, so the fields not set below hold what is already applied and
    // cause no calls of their own.
    TEXTURE_STAGE_BLEND_D3D9 description = g_D3D9BlendCache.blend;
    description.alphaBlendEnable = 1;
    description.srcBlend = 2, description.destBlend = 2, description.blendOp = 1;
    description.srcBlendAlpha = description.destBlendAlpha = description.blendOpAlpha = -1;
    description.textureFactor = 0x80FFFFFF;
    description.stageCount = 2;
    // Stage 0 passes its texture through for colour and alpha, and stage 1 is a closing record
    // with DISABLE and -1 fields, as at the end of the built-in sets.
    description.stages[0] = {draw, 0, 0, 0, 2, 0, 2, 2, 0, 2};
    description.stages[1] = {nullptr, 0, -1, -1, 0, 0, 1, 0, 0, 1};
    // Cleared so that the two checks below can see the call raise them. The description has
    // replaced the device state behind the draw settings' back, so the next ordinary draw has to
    // rebuild in full.
    g_D3D9DrawSettings.blendSettingsChanged = g_D3D9DrawSettings.texturesChanged = 0;
    ASSERT_EQ(SetTextureStageBlend_D3D9(&description, 0, 0, 0), 0);
    EXPECT_EQ(Sent(RS_SRCBLEND), 2);
    EXPECT_EQ(Sent(RS_TEXTUREFACTOR), 0x80FFFFFF);
    EXPECT_EQ(TextureSent(0), Id(draw));
    EXPECT_EQ(g_D3D9DrawSettings.blendSettingsChanged, 1);
    EXPECT_EQ(g_D3D9DrawSettings.texturesChanged, 1);
    // The texture factor's floats in pixel register 5: bytes from the lowest.
    EXPECT_FLOAT_EQ(g_D3D9BlendCache.textureFactor[0], 1.0f);
    // The factor 0x80FFFFFF splits from the low end into three bytes of 255, which give 1.0, and a
    // top byte of 0x80, which gives 128 / 255, about 0.502.
    EXPECT_FLOAT_EQ(g_D3D9BlendCache.textureFactor[3], 128.0f / 255.0f);
    // Handles resolve through the graph-texture step; without it the stage has no texture.
    description.stages[0].textureHandle = 42;
    fake->ClearCalls();
    ASSERT_EQ(BuildTextureStageBlend_D3D9(&description, 0, 1, 0), 0);
    EXPECT_EQ(TextureSent(0), 0);
}

TEST_F(D3D9BlendTest, TheRefreshSendsEveryStageAndNothingWithoutADevice) {
    StartDevice(false);
    Settings(1, draw);
    fake->ClearCalls();
    ASSERT_EQ(RefreshAllDeviceStates_D3D9(), 0);
    // Every stage of the device loses or gets its texture, and the unused ones are disabled.
    for (int stage = 0; stage < 16; ++stage) EXPECT_NE(TextureSent(stage), -1) << stage;
    EXPECT_EQ(TextureSent(0), Id(draw));
    const int deviceStages = g_D3D9DeviceInfo.textureStageCount;
    EXPECT_EQ(StageSent(deviceStages - 1, 1), 1);
    EXPECT_EQ(StageSent(deviceStages, 1), -1); // nothing beyond the device's stages
    // Must be back at 0, or each later build would send everything again and the saving on
    // identical draws would be lost.
    EXPECT_EQ(g_D3D9DeviceState.forceRefresh, 0);

    // Keeps the whole global struct and takes away the device pointer alone, so that restoring it
    // at the end gives TearDown a device to release.
    D3D9_GLOBAL_OBJECTS saved = g_D3D9;
    g_D3D9.device = nullptr;
    Settings(2, draw);
    EXPECT_EQ(BuildTextureStageBlend_D3D9(nullptr, 0, 0, 0), -1);
    // The change flag survives the refused build, so the mode set meanwhile is applied once there
    // is a device again.
    EXPECT_EQ(g_D3D9DrawSettings.blendSettingsChanged, 1);
    g_D3D9 = saved;
}

// While shadow maps are in use, stages 8, 9 and 10 carry the slots' shadow maps, read clamped and
// linearly, past the closing stage of the chain; an empty or invalid slot leaves its stage bare. With
// no shadow map in use the stages stay untouched.
TEST_F(D3D9BlendTest, ShadowMapsInUseTakeStagesEightToTen) {
    StartDevice(true);
    const int map = CreateTypedHandle(HANDLE_TYPE_SHADOWMAP, 0, -1);
    ASSERT_GT(map, 0);
    // The handle is made directly, so the record's size and depth are filled in by hand before the
    // objects are created from them.
    SHADOW_MAP_RECORD *record = GetShadowMapRecord(map, 0);
    record->width = record->height = 64;
    record->bitDepth = 32;
    ASSERT_EQ(CreateShadowMapObjects_D3D9(record, 0), 0);
    const int texture = fake->IdOf(ShadowMapObjects_D3D9(record).Texture());
    for (int shaders : {1, 0}) {
        SCOPED_TRACE(shaders ? "shader path" : "fixed path");
        g_ShadowMapSlots[0] = 0;
        g_ShadowMapSlots[1] = map;
        g_ShadowMapSlots[2] = 0x7FFF;  // no shadow map
        // Set by hand to match the two slots that are not zero. The invalid one counts as well, so
        // the build meets it and has to leave stage 10 bare.
        g_ShadowMapSlotCount = 2;
        fake->ClearCalls();
        Settings(1, draw);
        ASSERT_EQ(BuildTextureStageBlend_D3D9(nullptr, 0, 0, shaders), 0);
        EXPECT_EQ(g_D3D9BlendCache.blend.stages[0].texture, draw);
        // The stage is 8 plus the slot number, so slot 1 lands on stage 9 whether or not the slot
        // before it is filled.
        EXPECT_EQ(TextureSent(9), texture) << "slot 1 on stage 9";
        EXPECT_EQ(g_D3D9BlendCache.blend.stages[8].texture, nullptr);
        EXPECT_EQ(g_D3D9BlendCache.blend.stages[10].texture, nullptr);
        // Sampler address types 1 to 3 are the three texture axes, stored from index 0, hence the
        // minus one.
        for (int64_t state : {1, 2, 3}) EXPECT_EQ(g_D3D9DeviceState.address[state - 1][9], 3u) << "clamped";
        EXPECT_EQ(g_D3D9DeviceState.minFilter[9], 2u) << "linear";
        EXPECT_EQ(g_D3D9DeviceState.magFilter[9], 2u);
        EXPECT_EQ(g_D3D9DeviceState.mipFilter[9], 2u);
        EXPECT_EQ(g_D3D9DeviceState.drawMode, 3) << "filters set one by one";
        // The next build with no shadow map in use takes the stage's texture away.
        g_ShadowMapSlots[1] = 0;
        // Slot 2 still holds its invalid handle at this point, so the count of 0 alone has to be
        // enough to end the use of shadow maps.
        g_ShadowMapSlotCount = 0;
        fake->ClearCalls();
        Settings(1, draw);
        ASSERT_EQ(BuildTextureStageBlend_D3D9(nullptr, 0, 0, shaders), 0);
        EXPECT_EQ(TextureSent(9), 0);
        EXPECT_EQ(g_D3D9BlendCache.blend.stages[9].texture, nullptr);
    }
    g_ShadowMapSlots[2] = 0;
    // The objects go while the record is still valid; deleting the handle afterwards ends the
    // record's life.
    EXPECT_EQ(ReleaseShadowMapObjects_D3D9(record), 0);
    DeleteTypedHandle(map);
}
