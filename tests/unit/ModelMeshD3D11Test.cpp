// The Direct3D 11 side of the model mesh draw: the blend modes and the material set-up, the world and
// bone matrices, the free-bone skinning into the device buffer (on the recording fake), and the
// choice of the model shaders over the pack's tables.
#include "unit/ModelRenderTestUtil.h"
#include "unit/ModelTestUtil.h"

#include "MdGfxState.h"
#include "MdModelVertexBuffer.h"

#include <gtest/gtest.h>

#include <cstring>

// This file's own names, apart from those of the other files in its unity group.
namespace file_ModelMeshD3D11Test {

using namespace modeltest;

// Runs GetModelBlendParams_D3D11 over a table of settings. Of the nine integers it returns, p[0]
// is the model's blend code, p[1] to p[7] are the custom factors and p[8] is the keep flag. With
// premultiplied alpha, mode 1 goes from code 1 to 17 and mode 2 gives 18. Mode 3 gives 16 with or
// without the flag, and mode 10 stays 10 with it.
TEST(ModelMaterialD3D11, BlendModesMapToTheirModelForms) {
    struct Case {
        int mode, premultiplied, alternate, keep;
        // code is compared with p[0] and keepOut with p[8]. keepOut follows keep, except in the
        // alternate pass of mode 0, where it drops to 0.
        int32_t code, keepOut;
    };
    const Case cases[] = {
        {1, 0, 0, 0, 1, 0},  {1, 1, 0, 0, 17, 0}, {2, 1, 0, 0, 18, 0}, {3, 1, 0, 0, 16, 0}, {3, 0, 0, 0, 16, 0},
        {10, 1, 0, 0, 10, 0}, {14, 0, 0, 0, 14, 0},
        {0, 0, 0, 1, 0, 1},  {0, 0, 1, 1, 0, 0},  // the alternate pass never keeps the destination alpha
        {1, 0, 1, 1, 1, 1},                       // modes 1 to 3 keep the setting as it is
        // Modes without a model form of their own draw as the alpha blend.
        {6, 0, 0, 0, 1, 0},  {6, 1, 0, 0, 17, 0}, {12, 0, 0, 0, 1, 0}, {99, 0, 0, 0, 1, 0}, {-3, 0, 0, 0, 1, 0},
    };
    for (const Case &c : cases) {
        // The array is left uninitialised, so the checks hold only if the call writes all nine
        // entries: one code, seven factors and one flag.
        int32_t p[9];
        GetModelBlendParams_D3D11(c.mode, c.premultiplied, c.alternate, c.keep, p);
        EXPECT_EQ(p[0], c.code) << c.mode << " " << c.premultiplied;
        EXPECT_EQ(p[8], c.keepOut) << c.mode << " " << c.alternate << " " << c.keep;
        // The seven custom factors are the same in each row, so neither the mode nor the flags may
        // change them.
        const int32_t custom[7] = {0, 1, 0, 0, 1, 0, 0};
        EXPECT_EQ(std::memcmp(p + 1, custom, sizeof custom), 0);
    }
}

// Checks a full material set-up against the global device state, then changes single fields to
// show that a transparent material returns false before anything is written.
TEST_F(ModelDrawStateD3D11, MaterialSetUpSendsTheScaledMaterialOrNothingWhenTransparent) {
    MODEL_HANDLE_DATA model = DrawStateModel();
    model.premultipliedAlpha = 1;
    MODEL_FRAME frame = {};
    frame.model = &model;
    MODEL_MESH_BASE meshBase = {};
    meshBase.cullMode = 1;
    MODEL_MATERIAL material = {};
    const float diffuse[4] = {1, 0.5f, 0.25f, 1};
    std::memcpy(material.diffuse, diffuse, sizeof diffuse);
    material.specular[0] = 0.5f;
    material.power = 4;
    material.blendMode = 1;
    material.blendParam = 128;
    MODEL_MESH mesh = {};
    mesh.frame = &frame;
    mesh.base = &meshBase;
    mesh.material = &material;
    mesh.inheritedOpacity = 0.5f;
    // An override of -1 leaves the material's own values in force, which is why blend mode 1 and
    // parameter 128 show up in the results below.
    mesh.blendModeOverride = mesh.blendParamOverride = -1;
    mesh.inheritedColorScaleOn = 1;
    // All four rows are set to 0.5. Row 0 scales the diffuse colour, as the later change of its
    // alpha shows. Diffuse green becomes 0.5 * 0.5 = 0.25 and specular red also 0.5 * 0.5 = 0.25,
    // while the power of 4 passes through unscaled.
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 4; ++c) mesh.inheritedColorScale[k][c] = 0.5f;

    ASSERT_TRUE(SetUpModelMaterial_D3D11(&mesh));
    // A reference to the global state and not a copy, so the checks after the later calls read
    // what those calls left behind.
    const D3D11_DEVICE_STATE &S = g_D3D11State;
    EXPECT_EQ(S.material.diffuse[1], 0.25f) << "scaled by the inherited colour";
    EXPECT_EQ(S.material.diffuse[3], 0.5f);
    EXPECT_EQ(S.material.specular[0], 0.25f);
    EXPECT_EQ(S.material.power, 4.0f);
    EXPECT_EQ(S.rasterizerDesc.CullMode, uint32_t(MD_D3D11_CULL_BACK));
    // The factor's alpha is the blend parameter times the inherited opacity over 255, here 64 /
    // 255. The inherited colour scale has no part in it; with it the value would be halved again.
    EXPECT_EQ(BlockFloats(g_D3D11Blocks.pixelBase)[PIXEL_FACTOR_COLOR + 3], 128.0f * 0.5f / 255.0f);
    EXPECT_EQ(S.blendParams[0], 17) << "premultiplied alpha blend";
    EXPECT_EQ(S.specularEnable, 1);

    mesh.inheritedColorScale[0][3] = 0.0f;
    // The new power is a probe: had the call written the material before finding it transparent,
    // the state would now hold 9 and not 4.
    material.power = 9;
    EXPECT_FALSE(SetUpModelMaterial_D3D11(&mesh)) << "a diffuse alpha scale of 0 draws nothing";
    EXPECT_EQ(S.material.power, 4.0f) << "and sets nothing";
    mesh.inheritedColorScaleOn = 0;
    // With the scale off, the material's own alpha decides. 1e-8 is not zero and still draws
    // nothing, so the limit is a small threshold and not a compare with zero.
    material.diffuse[3] = 1e-8f;
    EXPECT_FALSE(SetUpModelMaterial_D3D11(&mesh));
}

// ---- Direct3D 11 free-bone skinning --------------------------------------------------------------

TEST_F(ModelDrawStateD3D11, FreeBoneListsAreSkinnedOncePerDrawIntoTheirRangeOfTheBuffer) {
    ASSERT_EQ(StartModelSystem(), 0);
    const int handle = CreateTypedHandle(HANDLE_TYPE_MODELBASE, 0, -1);
    MODEL_BASE_HANDLE_DATA *base = reinterpret_cast<MODEL_BASE_HANDLE_DATA *>(GetHandleRecord(handle));
    ASSERT_NE(base, nullptr);
    base->referenceCount = 1;
    // The cube comes first so that the free-bone list starts at vertex 24. With a start of 0, a
    // lost offset in the upload would go unnoticed.
    ListSpec cube;
    cube.vertexCount = 24;
    cube.faceIndices = 36;
    ListSpec freeBone;
    freeBone.vertexType = 3;
    freeBone.vertexCount = 4;
    freeBone.faceIndices = 6;
    freeBone.freeBoneRecordSize = 48;
    SyntheticBase records({cube, freeBone}, base);
    MODEL_TRIANGLE_LIST &list = records.list(1);
    list.maxFreeBoneWeights = 2;
    // The records begin at the aligned address inside the positions block, so the bone data has to
    // be written through this pointer and not through list.positions.
    uint8_t *recs = AlignModelRecords(list.positions);
    // A 48-byte record has its first bone index at byte 32 and that bone's weight at byte 36. Bone
    // 1 with weight 1 makes the vertex follow slot 1 alone.
    for (int i = 0; i < 4; ++i) {
        const int32_t index = 1;
        const float weight = 1.0f;
        std::memcpy(recs + 48 * i + 32, &index, 4);
        std::memcpy(recs + 48 * i + 36, &weight, 4);
    }
    // This has to come before the skinning: it gives the list its vertex buffer and its base
    // vertex, and both decide where the skinned vertices are uploaded.
    ASSERT_EQ(SetUpModelBaseVertexBuffers_Platform(handle, 1, 0), 0);
    ASSERT_NE(list.vertexBuffer, nullptr);
    ASSERT_EQ(list.baseVertex, 24) << "the free-bone list shares the rigid node";

    MODEL_MATRIX_SLOT slots[2];
    std::memset(slots, 0, sizeof slots);
    // Both slots get an identity rotation. Slot 1 also moves y by 20, with the translation in
    // column 3 of the three rows, so a vertex that used slot 0 by mistake would keep its y.
    for (int b = 0; b < 2; ++b)
        for (int r = 0; r < 3; ++r) slots[b].f.m[r][r] = 1.0f;
    slots[1].f.m[1][3] = 20.0f;
    MODEL_MATRIX_SLOT *table[2] = {&slots[0], &slots[1]};
    records.frame().skinPointerCount = 2;
    MODEL_FRAME frame = {};
    frame.base = &records.frame();
    frame.skinMatrices = table;

    // The upload log is emptied here so that the counts below cover the skinning calls alone.
    fake->uploads.clear();
    ASSERT_EQ(SkinFreeBoneListToBuffer_D3D11(&records.frame(), &list, &frame, nullptr), 0);
    ASSERT_EQ(fake->uploads.size(), 1u);
    EXPECT_EQ(fake->uploads[0].resource, fake->IdOf(list.vertexBuffer->slots[0]));
    // For a buffer the box is a byte range with an exclusive right end. Four vertices of 64 bytes
    // from vertex 24 on cover bytes 1536 to 1792, so the cube's vertices in front stay untouched.
    EXPECT_EQ(fake->uploads[0].box.left, 24u * 64u);
    EXPECT_EQ(fake->uploads[0].box.right, 28u * 64u);
    // outlineVertices holds the CPU copy of the skinned vertices in the 64-byte device layout:
    // position at byte 0, colour at 24, texture coordinates at 32 and 48.
    const uint8_t *cpu = static_cast<const uint8_t *>(list.outlineVertices);
    ASSERT_NE(cpu, nullptr);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const uint8_t *v = cpu + 64 * i;
        EXPECT_EQ(Read<float>(v), float(i));
        // Vertex 3 starts at y = 6 and ends at 26. Its x stays 3, because bone 1 translates along
        // y alone.
        EXPECT_EQ(Read<float>(v + 4), float(2 * i) + 20.0f) << "moved by bone 1";
        EXPECT_EQ(v[24], uint8_t(i + 2)) << "colour bytes in the device order";
        EXPECT_EQ(v[27], 200);
        EXPECT_EQ(Read<float>(v + 32), Uv(i, 0, 0));
        EXPECT_EQ(Read<float>(v + 48), Uv(i, 1, 0));
        EXPECT_EQ(Read<float>(v + 60), 1.0f);
    }

    EXPECT_EQ(SkinFreeBoneListToBuffer_D3D11(&records.frame(), &list, &frame, nullptr), 0);
    EXPECT_EQ(fake->uploads.size(), 1u) << "a second skinning in the same mesh draw does nothing";
    // The set apiPrivate is what made the second call return without an upload. Clearing it lets
    // the list be skinned again.
    list.apiPrivate = nullptr;  // the next mesh draw
    slots[1].f.m[1][3] = 30.0f;
    EXPECT_EQ(SkinFreeBoneListToBuffer_D3D11(&records.frame(), &list, &frame, nullptr), 0);
    EXPECT_EQ(fake->uploads.size(), 2u);
    EXPECT_EQ(list.outlineVertices, cpu) << "the array is kept";
    // Vertex 0 has y = 0, so the new translation of 30 shows directly. It proves that the matrices
    // were read again and that the earlier pointer still leads to the current data.
    EXPECT_EQ(Read<float>(cpu + 4), 30.0f);

    list.apiPrivate = nullptr;
    // The handle is deleted while the model system is still running. The check after it expects
    // the list's pointer to be cleared as well, so that no later draw can find the freed array.
    DeleteTypedHandle(handle);
    EXPECT_EQ(list.outlineVertices, nullptr) << "the base's deletion frees the array";
    TerminateModelSystem();
}

// ---- Direct3D 11 world and bone matrices ---------------------------------------------------------

TEST_F(ModelDrawStateD3D11, WorldAndBoneMatricesInBothPrecisions) {
    CAMERA_STATE &C = g_GraphicsState.camera;
    // Precision and view are global camera state shared with other tests, so both are saved here
    // and put back at the end.
    const int savedPrecision = C.matrixPrecisionDouble;
    const MAT4D savedView = C.viewD;
    LoadIdentityMatrixD(&C.viewD);
    // The camera matrix keeps its translation in row 3, while the model slots keep theirs in
    // column 3. A mix-up of the two layouts would lose the 100.
    C.viewD.m[3][2] = 100.0;  // the view moves everything 100 along z
    MODEL_MATRIX_SLOT world;
    std::memset(&world, 0, sizeof world);
    float *transform = BlockFloats(g_D3D11Blocks.transform);
    struct Case {
        int precisionDouble, shadowSensitive;
        float z, viewZ;  // register 13 w, and the device view's z row w
    };
    // In float precision, and in double precision with a shadow-sensitive draw, the world matrix
    // goes out alone: z is 5 and the view is left as it was. In double precision without that,
    // world and view are multiplied first, so z is 5 + 100 = 105 and the device view becomes the
    // identity.
    const Case cases[] = {{0, 0, 5, -1}, {1, 1, 5, -1}, {1, 0, 105, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.precisionDouble * 2 + c.shadowSensitive);
        C.matrixPrecisionDouble = c.precisionDouble;
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 4; ++k) {
                world.f.m[r][k] = 0;
            }
        }
        // The camera's precision setting decides whether the slot is read as floats or as doubles,
        // so the test fills the form that this case will read.
        if (c.precisionDouble) {
            std::memset(&world, 0, sizeof world);
            for (int r = 0; r < 3; ++r) world.d.m[r][r] = 1.0;
            world.d.m[2][3] = 5.0;
        } else {
            for (int r = 0; r < 3; ++r) world.f.m[r][r] = 1.0f;
            world.f.m[2][3] = 5.0f;
        }
        // -1 marks the view register as untouched, since an identity view would put 0 there. The
        // dirty flag is cleared too, so a 1 afterwards comes from this call.
        transform[TRANSFORM_VIEW + 11] = -1.0f;
        g_D3D11Blocks.transform->dirty = 0;
        SetModelWorldMatrix_D3D11(&world, c.shadowSensitive);
        EXPECT_EQ(transform[TRANSFORM_WORLD], 1.0f);
        // Offset 11 is the w of the third row, 2 * 4 + 3, where the z translation lies.
        EXPECT_EQ(transform[TRANSFORM_WORLD + 11], c.z);
        EXPECT_EQ(g_D3D11Blocks.transform->dirty, 1);
        EXPECT_EQ(transform[TRANSFORM_VIEW + 11], c.viewZ) << "the device view is the identity only with the product";
    }

    // Bones: entry j of the list names the frame's pointer; an index past the table leaves the bone.
    C.matrixPrecisionDouble = 0;
    MODEL_MATRIX_SLOT slots[2];
    std::memset(slots, 0, sizeof slots);
    slots[0].f.m[0][3] = 7.0f;
    slots[1].f.m[0][3] = 9.0f;
    MODEL_MATRIX_SLOT *table[2] = {&slots[0], &slots[1]};
    MODEL_FRAME_BASE frameBase = {};
    frameBase.skinPointerCount = 2;
    MODEL_FRAME frame = {};
    frame.base = &frameBase;
    frame.skinMatrices = table;
    MODEL_TRIANGLE_LIST list = {};
    list.skinMatrixCount = 3;
    // Entry 0 names pointer 1 and so receives 9, and entry 1 names pointer 0 and receives 7. Entry
    // 2 names pointer 5, but the frame has two pointers, so it is skipped.
    list.skinMatrixIndex[0] = 1;
    list.skinMatrixIndex[1] = 0;
    list.skinMatrixIndex[2] = 5;
    float *bones = BlockFloats(g_D3D11Blocks.model);
    // A bone takes 12 floats, three rows of four, so bone 2 starts at 24. The -2 placed here must
    // outlive the call, which shows that a bad index writes no zeros either.
    bones[24 + 3] = -2.0f;
    SetModelBoneMatrices_D3D11(&frame, &list, 0);
    EXPECT_EQ(bones[3], 9.0f);
    EXPECT_EQ(bones[12 + 3], 7.0f);
    EXPECT_EQ(bones[24 + 3], -2.0f);
    EXPECT_EQ(g_D3D11Blocks.model->dirty, 1);

    // The checks above are all EXPECT, which do not leave the test, so this restore also runs
    // after a failed check.
    C.matrixPrecisionDouble = savedPrecision;
    C.viewD = savedView;
}

// ---- Direct3D 11 shader choice -------------------------------------------------------------------

namespace {

// The starting point of the shader cases: lit, one diffuse layer, one directional light. A
// sphereMap of -1 means none, because 0 is already a valid texture index.
MODEL_SHADER_STATE_D3D11 LitNormalState() {
    MODEL_SHADER_STATE_D3D11 s = {};
    s.lighting = 1;
    s.diffuseLayerCount = 1;
    s.sphereMap = -1;
    s.lightTypes[0] = LIGHT_TYPE_DIRECTIONAL;
    return s;
}

// Expected slots are written as a table plus an offset, so the cases check the digits inside a
// table and the test below pins where the tables start.
int At(int table, int index) { return GetModelShaderTableStart_D3D11(table) + index; }

} // namespace

// Pins the fixed layout of the shader pack: three table starts, the stage of the slots at the
// borders and the numbering of the light combinations. A shift in any of these would load a wrong
// shader.
TEST(ModelShaderChoiceD3D11, TablesFollowThePacksOrder) {
    EXPECT_EQ(GetModelShaderTableStart_D3D11(MODEL_SHADER_LIT_VERTEX), 632);
    EXPECT_EQ(GetModelShaderTableStart_D3D11(MODEL_SHADER_NORMAL_LIT_PIXEL), 2076);
    EXPECT_EQ(GetModelShaderTableStart_D3D11(MODEL_SHADER_TABLE_COUNT), MODEL_SHADER_SLOT_COUNT);
    // The stage of a slot: the first and last of the vertex tables around their pixel neighbours.
    const struct {
        // Kind 0 is a vertex shader, 1 a pixel shader and -1 a slot outside the pack. Slot 632 +
        // 959 = 1591 is still a vertex shader and 1592 already a pixel shader.
        int slot, kind;
    } kinds[] = {{-1, -1}, {0, 1}, {2, 0}, {49, 0}, {50, 1}, {571, 1}, {572, 0}, {631, 0},
                 {632 + 959, 0}, {632 + 960, 1}, {2475, 1}, {2476, -1}};
    for (const auto &k : kinds) EXPECT_EQ(GetModelShaderSlotKind_D3D11(k.slot), k.kind) << k.slot;
    const int32_t directional[3] = {3, 0, 0}, threeDirectional[3] = {3, 3, 3}, outOfOrder[3] = {1, 3, 0},
                  spotAndPoint[3] = {2, 1, 0};
    // The vertex numbers count the triples of types 0 to 3 whose values do not rise, starting at
    // {0, 0, 0}. Before {2, 1, 0} come 000, 100, 110, 111 and 200, so it is number 5, and {3, 3,
    // 3} is the last at 19. {1, 3, 0} rises, so it falls back to 0. The pixel side has its own,
    // shorter numbering.
    EXPECT_EQ(GetModelLightCombination_D3D11(directional), 10);
    EXPECT_EQ(GetModelPixelLightCombination_D3D11(directional), 4);
    EXPECT_EQ(GetModelLightCombination_D3D11(threeDirectional), 19);
    EXPECT_EQ(GetModelPixelLightCombination_D3D11(threeDirectional), 9);
    EXPECT_EQ(GetModelLightCombination_D3D11(outOfOrder), 0);
    EXPECT_EQ(GetModelLightCombination_D3D11(spotAndPoint), 5);
    EXPECT_EQ(GetModelPixelLightCombination_D3D11(spotAndPoint), 2);
}

TEST(ModelShaderChoiceD3D11, ChoosesTheSlotsOfEachPath) {
    struct Case {
        const char *what;
        // The lambdas capture nothing and so convert to a plain function pointer. Each edits a
        // fresh copy of the lit base state.
        void (*change)(MODEL_SHADER_STATE_D3D11 &);
        MODEL_SHADER_PAIR_D3D11 main;
        // When this is 0 the pair after it is filler and is not compared.
        int hasPixelLit;
        MODEL_SHADER_PAIR_D3D11 pixelLit;
    };
    // With one directional light the vertex offset is the light combination 10 and the pixel
    // offset is twice the pixel combination, 2 * 4 = 8. With four lights the first three alone
    // choose 19 and 2 * 9 = 18. Toon 1 in shadow gives 10 + 480 = 490 for the vertex and 2 * (4 +
    // 10 * 2 * 7) = 288 for the pixel shader.
    const Case cases[] = {
        {"one directional light", [](MODEL_SHADER_STATE_D3D11 &) {},
         {At(MODEL_SHADER_LIT_VERTEX, 10), At(MODEL_SHADER_NORMAL_LIT_PIXEL, 8)}, 1,
         {At(MODEL_SHADER_PIXEL_LIT_VERTEX, 0), At(MODEL_SHADER_NORMAL_PIXEL_LIT, 0)}},
        {"four lights", [](MODEL_SHADER_STATE_D3D11 &s) { s.lightTypes[1] = s.lightTypes[2] = 3, s.lightTypes[3] = 1; },
         {At(MODEL_SHADER_LIT_VERTEX, 19), At(MODEL_SHADER_NORMAL_LIT_PIXEL, 18)}, 1,
         {At(MODEL_SHADER_PIXEL_LIT_VERTEX, 0), At(MODEL_SHADER_NORMAL_PIXEL_LIT, 6)}},
        {"no light", [](MODEL_SHADER_STATE_D3D11 &s) { s.lightTypes[0] = 0; },
         {At(MODEL_SHADER_LIT_VERTEX, 0), At(MODEL_SHADER_NORMAL_LIT_PIXEL, 0)}, 0, {0, 0}},
        {"alpha function 5 keeps the default test", [](MODEL_SHADER_STATE_D3D11 &s) { s.alphaTestEnable = 1, s.alphaTestFunc = 5, s.lighting = 0; },
         {At(MODEL_SHADER_UNLIT_VERTEX, 0), At(MODEL_SHADER_NORMAL_UNLIT_PIXEL, 0)}, 0, {0, 0}},
        {"alpha function 7", [](MODEL_SHADER_STATE_D3D11 &s) { s.alphaTestEnable = 1, s.alphaTestFunc = 7, s.lighting = 0; },
         {At(MODEL_SHADER_UNLIT_VERTEX, 0), At(MODEL_SHADER_NORMAL_UNLIT_PIXEL, 1)}, 0, {0, 0}},
        {"second layer multiply, fog 2, eight bones", [](MODEL_SHADER_STATE_D3D11 &s) { s.lighting = 0, s.diffuseLayerCount = 2, s.secondLayerBlendType = 2, s.fogMode = 2, s.skin = 2; },
         {At(MODEL_SHADER_UNLIT_VERTEX, 2 + 4 * 4), At(MODEL_SHADER_NORMAL_UNLIT_PIXEL, 6)}, 0, {0, 0}},
        {"outline, normal map, fog 2, eight bones", [](MODEL_SHADER_STATE_D3D11 &s) { s.outline = 1, s.normalMap = 1, s.fogMode = 2, s.skin = 2, s.alphaTestEnable = 1, s.alphaTestFunc = 7; },
         {At(MODEL_SHADER_OUTLINE_VERTEX, 22), At(MODEL_SHADER_NORMAL_UNLIT_PIXEL, 1)}, 0, {0, 0}},
        {"outline into a shadow map", [](MODEL_SHADER_STATE_D3D11 &s) { s.outline = 1, s.drawingShadowMap = 1, s.skin = 1; },
         {At(MODEL_SHADER_SHADOW_OUTLINE_VERTEX, 2), At(MODEL_SHADER_SHADOW_PIXEL, 0)}, 0, {0, 0}},
        {"toon 2 with an added sphere into a shadow map", [](MODEL_SHADER_STATE_D3D11 &s) { s.drawingShadowMap = 1, s.materialType = 2, s.sphereMap = 0, s.sphereMapBlendType = 1, s.alphaTestEnable = 1; },
         {At(MODEL_SHADER_SHADOW_VERTEX, 0), At(MODEL_SHADER_SHADOW_TOON_PIXEL, 21)}, 0, {0, 0}},
        {"special type 5, four bones", [](MODEL_SHADER_STATE_D3D11 &s) { s.materialType = 5, s.skin = 1, s.alphaTestEnable = 1, s.fogMode = 3; },
         {At(MODEL_SHADER_UNLIT_VERTEX, 8), At(MODEL_SHADER_SPECIAL_PIXEL, 11)}, 0, {0, 0}},
        {"toon 1 lit with multiply and add gradations in shadow", [](MODEL_SHADER_STATE_D3D11 &s) { s.materialType = 1, s.toonDiffuseBlendType = 2, s.toonSpecularBlendType = 1, s.shadowMapInUse = 1; },
         {At(MODEL_SHADER_LIT_VERTEX, 10 + 20 * 4 * 2 * 3), At(MODEL_SHADER_TOON1_LIT_PIXEL, 2 * (4 + 10 * 2 * (1 + 2 * 3)))}, 1,
         {At(MODEL_SHADER_PIXEL_LIT_VERTEX, 4 * 2 * 3), At(MODEL_SHADER_TOON1_PIXEL_LIT, 2 * 6 * 2 * (1 + 2 * 3))}},
        {"the alternate pass", [](MODEL_SHADER_STATE_D3D11 &s) { s.alternatePass = 1, s.normalMap = 1, s.fogMode = 3, s.shadowMapInUse = 1; },
         {At(MODEL_SHADER_PIXEL_LIT_VERTEX, 4), At(MODEL_SHADER_ALTERNATE_PIXEL, 1)}, 1,
         {At(MODEL_SHADER_PIXEL_LIT_VERTEX, 4), At(MODEL_SHADER_ALTERNATE_PIXEL, 1)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MODEL_SHADER_STATE_D3D11 s = LitNormalState();
        c.change(s);
        MODEL_SHADER_CHOICE_D3D11 got;
        ChooseModelShaders_D3D11(&s, &got);
        EXPECT_EQ(got.main.vertex, c.main.vertex);
        EXPECT_EQ(got.main.pixel, c.main.pixel);
        EXPECT_EQ(got.hasPixelLit, c.hasPixelLit);
        if (c.hasPixelLit) {
            EXPECT_EQ(got.pixelLit.vertex, c.pixelLit.vertex);
            EXPECT_EQ(got.pixelLit.pixel, c.pixelLit.pixel);
        }
    }
}

// First compares a free-bone list with a rigid one, then sweeps the state space for choices that
// give a negative slot.
TEST(ModelShaderChoiceD3D11, FreeBoneListsTakeTheRigidShadersAndEveryChoiceStaysInItsTable) {
    MODEL_SHADER_STATE_D3D11 s = LitNormalState();
    s.normalMap = 1;
    MODEL_SHADER_CHOICE_D3D11 rigid, freeBone;
    ChooseModelShaders_D3D11(&s, &rigid);
    s.skin = 3;
    ChooseModelShaders_D3D11(&s, &freeBone);
    EXPECT_EQ(std::memcmp(&rigid, &freeBone, sizeof rigid), 0);
    // The compare above covers the whole choice, so the rigid list has input layout 3 as well. The
    // value is therefore not a copy of skin, although both are 3 here.
    EXPECT_EQ(freeBone.inputLayout, 3);

    // Every combination of the digits picks a slot inside the pack.
    const int32_t lightSets[4][6] = {{0}, {3, 0}, {3, 2, 1, 1}, {2, 2, 2, 1, 1, 1}};
    // The loops make 9 * 4 * 64 * 4 * 5 * 3 * 4 = 552960 choices. Counting the bad ones gives one
    // failure message in place of a flood.
    int bad = 0;
    for (int type = 0; type <= 8; ++type)
        for (int skin = 0; skin <= 3; ++skin)
            for (int bits = 0; bits < 64; ++bits)
                for (int fog = 0; fog <= 3; ++fog)
                    for (int layer = -1; layer <= 3; ++layer)
                        for (int sphere = 0; sphere <= 2; ++sphere)
                            for (const auto &lights : lightSets) {
                                MODEL_SHADER_STATE_D3D11 t = {};
                                t.materialType = type;
                                t.skin = skin;
                                // The six low bits of bits are six independent switches. For
                                // example, bits = 5 turns on the normal map and the shadow map in
                                // use.
                                t.normalMap = bits & 1;
                                t.alphaTestEnable = (bits >> 1) & 1;
                                t.shadowMapInUse = (bits >> 2) & 1;
                                t.lighting = (bits >> 3) & 1;
                                t.outline = (bits >> 4) & 1;
                                t.drawingShadowMap = (bits >> 5) & 1;
                                t.fogMode = fog;
                                // A layer of -1 stands for a single diffuse layer, and 0 to 3 are
                                // the blend types of a second one.
                                t.diffuseLayerCount = layer < 0 ? 1 : 2;
                                t.secondLayerBlendType = layer;
                                // Bit 0 is used a second time here: both toon blend types are 2
                                // without a normal map and 1 with one, which saves another loop.
                                t.toonDiffuseBlendType = t.toonSpecularBlendType = 2 - (bits & 1);
                                // sphere 0 means no sphere map, while 1 and 2 select textures 0
                                // and 1 with blend types 1 and 2.
                                t.sphereMap = sphere - 1;
                                t.sphereMapBlendType = sphere;
                                std::memcpy(t.lightTypes, lights, sizeof t.lightTypes);
                                MODEL_SHADER_CHOICE_D3D11 got;
                                ChooseModelShaders_D3D11(&t, &got);
                                if (got.main.vertex < 0 || got.main.pixel < 0) ++bad;
                                if (got.hasPixelLit && (got.pixelLit.vertex < 0 || got.pixelLit.pixel < 0)) ++bad;
                            }
    EXPECT_EQ(bad, 0);
}

} // namespace file_ModelMeshD3D11Test
