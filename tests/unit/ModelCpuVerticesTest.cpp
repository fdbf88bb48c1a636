// The model renderer's CPU work on synthetic lists: the CPU vertex and outline arrays, the CPU
// skinning of every skinned type in both matrix precisions, the world-view product, the outline's
// screen width, and the software toon lighting with its colour routine.
#include "unit/ModelTestUtil.h"

#include "MdGfxCamera.h"
#include "MdGfxState.h"
#include "MdModelRender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace modeltest;

namespace {

// ---- Synthetic lists -----------------------------------------------------------------------------

// Position records of one list, 16-byte aligned, written field by field.
class Records {
public:
    // The 16 spare bytes leave room to move the start up to an aligned address. Everything starts
    // as zero, so a field a test does not write reads as weight 0, bone 0 or coordinate 0.
    Records(int size, int count) : size_(size), bytes_(size_t(size) * size_t(count) + 16, 0) {}
    // Rounds the vector's address up to a multiple of 16: one ending in 0x8 moves up by 8, and the
    // shift is at most 15 bytes. Later records stay aligned only if the record size is itself a
    // multiple of 16, as 48 and 64 are.
    uint8_t *At(int i) {
        uint8_t *start = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(bytes_.data()) + 15) & ~uintptr_t(15));
        return start + size_t(i) * size_t(size_);
    }
    // The offset is in bytes, and T sets the width of each value: four uint8_t values fill 4
    // bytes, one int32_t fills the same 4. Name T explicitly at the call, since a bare {0} would
    // be taken as int. Nothing checks that the values fit in the record.
    template <class T> void Put(int i, int offset, std::initializer_list<T> values) {
        int k = 0;
        for (T v : values) std::memcpy(At(i) + offset + k++ * int(sizeof(T)), &v, sizeof(T));
    }

private:
    int size_;
    std::vector<uint8_t> bytes_;
};

// Only the member of the chosen precision is filled; the rest stays zero. The precision flag in
// MODEL_SKIN_SOURCE has to agree with it, or the skinning would read the matrix in the wrong
// format.
MODEL_MATRIX_SLOT Slot(const float m[3][4], bool precisionDouble) {
    MODEL_MATRIX_SLOT s;
    std::memset(&s, 0, sizeof s);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) {
            if (precisionDouble) s.d.m[r][c] = m[r][c];
            else s.f.m[r][c] = m[r][c];
        }
    return s;
}

// Bone 0 moves by (10, 0, 0), bone 1 by (0, 20, 0), bone 2 scales by 2.
const float kBones[3][3][4] = {
    {{1, 0, 0, 10}, {0, 1, 0, 0}, {0, 0, 1, 0}},
    {{1, 0, 0, 0}, {0, 1, 0, 20}, {0, 0, 1, 0}},
    {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}},
};

// Mirrors the first 24 bytes of an output vertex. Six floats leave no padding, so it can be copied
// as one block.
struct Skinned {
    float position[3];
    float normal[3];
};

// The stride of 32 must equal the one passed to SkinModelListVertices. The last 8 bytes of each
// output vertex are not examined.
Skinned Out(const std::vector<uint8_t> &out, int i) {
    Skinned s;
    std::memcpy(&s, out.data() + size_t(i) * 32, sizeof s);
    return s;
}

// The counter has already moved on when a failure message is built, hence k - 1 there.
void ExpectNear3(const float *got, std::initializer_list<float> want, const char *what) {
    int k = 0;
    for (float w : want) EXPECT_NEAR(got[k++], w, 1e-5f) << what << " component " << k - 1;
}

} // namespace

// ---- CPU skinning --------------------------------------------------------------------------------

TEST(ModelCpuSkinning, BlendsTheBonesOfEachTypeInBothPrecisions) {
    // Each expected value holds for both precisions, so the whole body runs twice with the same
    // numbers.
    for (bool precisionDouble : {false, true}) {
        SCOPED_TRACE(precisionDouble ? "double" : "float");
        MODEL_MATRIX_SLOT slots[3];
        const MODEL_MATRIX_SLOT *table[3];
        for (int b = 0; b < 3; ++b) {
            slots[b] = Slot(kBones[b], precisionDouble);
            table[b] = &slots[b];
        }
        // The count of 3 is the bound that makes slot 7 in the fourth record below invalid.
        const MODEL_SKIN_SOURCE bones = {table, 3, precisionDouble ? 1 : 0};

        // Four-bone records: weights, position at 16, normal at 32, bone slots at 44.
        MODEL_TRIANGLE_LIST four = {};
        four.vertexType = 1;
        four.vertexCount = 4;
        Records r1(48, 4);
        // Each record has position (1, 1, 1), which bone 0 takes to (11, 1, 1), bone 1 to (1, 21,
        // 1) and bone 2 to (2, 2, 2). Record 2 gives 0.25 x (1, 21, 1) + 0.75 x (2, 2, 2) = (1.75,
        // 6.75, 1.75). Record 3 keeps only its half of bone 0: (5.5, 0.5, 0.5).
        const uint8_t slots1[4][4] = {{0, 1, 2, 2}, {0, 1, 2, 2}, {1, 0, 2, 0}, {7, 0, 0, 0}};
        // Record 0 has a second weight of 0.5 on purpose. If the blend went on after a first
        // weight of 1.0, the result would be (11.5, 11.5, 1.5) instead of (11, 1, 1).
        const float weights1[4][4] = {{1.0f, 0.5f, 0, 0}, {0.5f, 0.5f, 0, 0}, {0.25f, 0, 0.75f, 0}, {0.5f, 0.5f, 0, 0}};
        for (int i = 0; i < 4; ++i) {
            std::memcpy(r1.At(i), weights1[i], 16);
            r1.Put<float>(i, 16, {1, 1, 1});
            r1.Put<float>(i, 32, {0, 0, 1});
            std::memcpy(r1.At(i) + 44, slots1[i], 4);
        }
        // A filler that is not zero, so a vertex the skinning failed to write cannot pass for a
        // result of zeros. The later calls reuse this buffer.
        std::vector<uint8_t> out(4 * 32, 0xCD);
        // The null argument means there are no shaped positions, so the positions come from the
        // records. The result must be 0 before the output is worth reading.
        ASSERT_EQ(SkinModelListVertices(&four, r1.At(0), &bones, nullptr, out.data(), 32), 0);
        ExpectNear3(Out(out, 0).position, {11, 1, 1}, "a first weight of exactly 1.0 takes that bone alone");
        ExpectNear3(Out(out, 1).position, {6, 11, 1}, "two halves");
        ExpectNear3(Out(out, 2).position, {1.75f, 6.75f, 1.75f}, "a zero weight adds nothing");
        ExpectNear3(Out(out, 2).normal, {0, 0, 1.75f}, "the normal is not renormalised");
        ExpectNear3(Out(out, 3).position, {5.5f, 0.5f, 0.5f}, "a bone outside the table adds nothing");

        // Eight-bone records: weights 0..7, normal at 32, slots 0..3 at 44, position at 48, 4..7 at 60.
        MODEL_TRIANGLE_LIST eight = {};
        eight.vertexType = 2;
        eight.vertexCount = 1;
        Records r2(64, 1);
        // Weights 0 and 4 are the only ones in use. Slot 0 is bone 0 and slot 4, at byte 60, is
        // bone 1: 0.5 x (12, 2, 2) + 0.5 x (2, 22, 2) = (7, 12, 2). Taking slot 4 from the first
        // group would give bone 0 twice and (12, 2, 2).
        r2.Put<float>(0, 0, {0.5f, 0, 0, 0, 0.5f, 0, 0, 0});
        r2.Put<float>(0, 32, {1, 0, 0});
        r2.Put<uint8_t>(0, 44, {0, 0, 0, 0});
        r2.Put<float>(0, 48, {2, 2, 2});
        r2.Put<uint8_t>(0, 60, {1, 0, 0, 0});
        ASSERT_EQ(SkinModelListVertices(&eight, r2.At(0), &bones, nullptr, out.data(), 32), 0);
        ExpectNear3(Out(out, 0).position, {7, 12, 2}, "slot 4 comes from the second slot group");
        ExpectNear3(Out(out, 0).normal, {1, 0, 0}, "eight-bone normal");

        // Free-bone records of 64 bytes: position at 0, normal at 16, (index, weight) pairs from 32.
        MODEL_TRIANGLE_LIST freeBone = {};
        // A record of 64 bytes has 32 bytes of position and normal and then four pairs of 8 bytes,
        // which is what the maximum weight count of 4 allows.
        freeBone.vertexType = 3;
        freeBone.vertexCount = 2;
        freeBone.freeBoneRecordSize = 64;
        freeBone.maxFreeBoneWeights = 4;
        Records r3(64, 2);
        for (int i = 0; i < 2; ++i) {
            r3.Put<float>(i, 0, {1, 1, 1});
            r3.Put<float>(i, 16, {0, 1, 0});
        }
        // Two halves of bones 0 and 1 give (6, 11, 1). The pair behind the -1 carries bone 2 at
        // full weight, so reading past the marker would add (2, 2, 2) and show as (8, 13, 3).
        r3.Put<int32_t>(0, 32, {0});
        r3.Put<float>(0, 36, {0.5f});
        r3.Put<int32_t>(0, 40, {1});
        r3.Put<float>(0, 44, {0.5f});
        r3.Put<int32_t>(0, 48, {-1});
        r3.Put<int32_t>(0, 56, {2});  // past the end marker: not read
        r3.Put<float>(0, 60, {1.0f});
        // The second pair also has weight 1.0, so adding it to the first would give (2, 2, 2) +
        // (11, 1, 1) = (13, 3, 3). The expected (2, 2, 2) shows that the first pair alone counts.
        r3.Put<int32_t>(1, 32, {2});
        r3.Put<float>(1, 36, {1.0f});
        r3.Put<int32_t>(1, 40, {0});
        r3.Put<float>(1, 44, {1.0f});
        ASSERT_EQ(SkinModelListVertices(&freeBone, r3.At(0), &bones, nullptr, out.data(), 32), 0);
        ExpectNear3(Out(out, 0).position, {6, 11, 1}, "pairs end at index -1");
        ExpectNear3(Out(out, 1).position, {2, 2, 2}, "a first free weight of 1.0 takes that bone alone");
        ExpectNear3(Out(out, 1).normal, {0, 2, 0}, "free-bone normal");

        // With a limit of 1, only the pair (bone 0, 0.5) is used, although no end marker follows
        // it.
        freeBone.maxFreeBoneWeights = 1;
        // Shaped positions replace those in the records: 0.5 x (3 + 10, 3, 3) = (6.5, 1.5, 1.5).
        // The record's own (1, 1, 1) would give (5.5, 0.5, 0.5). Only vertex 0 is checked.
        const float shaped[6] = {3, 3, 3, 0, 0, 0};
        ASSERT_EQ(SkinModelListVertices(&freeBone, r3.At(0), &bones, shaped, out.data(), 32), 0);
        ExpectNear3(Out(out, 0).position, {6.5f, 1.5f, 1.5f}, "the maximum weight count ends the pairs; shaped positions");
    }
}

// A list names its bones by index into the frame's pointer table. Gathering turns these into
// pointers in the list's own order, which is the order the vertex slots refer to.
TEST(ModelCpuSkinning, GathersTheListsBonesAndRefusesIndicesPastTheTable) {
    MODEL_MATRIX_SLOT slots[3] = {};
    MODEL_MATRIX_SLOT *pointers[3] = {&slots[0], &slots[1], &slots[2]};
    MODEL_FRAME_BASE frameBase = {};
    // Bounds the valid indices to 0..2.
    frameBase.skinPointerCount = 3;
    MODEL_FRAME frame = {};
    frame.base = &frameBase;
    frame.skinMatrices = pointers;
    MODEL_TRIANGLE_LIST list = {};
    list.skinMatrixCount = 2;
    // The indices 2, 0 are out of ascending order, so a gather that ignored the list and copied
    // the frame's table would fail.
    list.skinMatrixIndex[0] = 2;
    list.skinMatrixIndex[1] = 0;
    const MODEL_MATRIX_SLOT *gathered[54] = {};
    EXPECT_EQ(GatherModelListBones(&frame, &list, gathered), 2);
    EXPECT_EQ(gathered[0], &slots[2]);
    EXPECT_EQ(gathered[1], &slots[0]);
    // 3 is the first index past the table. One bad index refuses the whole list, even though the
    // other is valid.
    list.skinMatrixIndex[1] = 3;
    EXPECT_EQ(GatherModelListBones(&frame, &list, gathered), -1);
    // A zeroed list has vertex type 0, which the skinning refuses with -1; the buffer can
    // therefore serve as input and output at once.
    MODEL_TRIANGLE_LIST rigid = {};
    std::vector<uint8_t> out(32);
    const MODEL_SKIN_SOURCE bones = {nullptr, 0, 0};
    EXPECT_EQ(SkinModelListVertices(&rigid, out.data(), &bones, nullptr, out.data(), 32), -1) << "rigid lists are not skinned";
}

// Matrices have three rows, with the translation in the fourth column, and act on column vectors.
// The product applies its first input first. The order is visible in the numbers: view before
// world would take the point to (0, 0, 0) and then to (1, 2, 3), not (0, 3, 6).
TEST(ModelCpuSkinning, MultipliesWorldThenView) {
    MAT3X4D world = {{{0, -1, 0, 1}, {1, 0, 0, 2}, {0, 0, 1, 3}}};  // a quarter turn, then a move
    MAT3X4D view = {{{1, 0, 0, -1}, {0, 1, 0, 0}, {0, 0, 2, 0}}};
    MAT3X4D out;
    MultiplyMat3x4D(&out, &world, &view);
    // (1, 0, 0) -> world (1, 3, 3) -> view (0, 3, 6).
    const double p[3] = {1, 0, 0};
    double got[3];
    for (int r = 0; r < 3; ++r) got[r] = out.m[r][0] * p[0] + out.m[r][1] * p[1] + out.m[r][2] * p[2] + out.m[r][3];
    EXPECT_DOUBLE_EQ(got[0], 0);
    EXPECT_DOUBLE_EQ(got[1], 3);
    EXPECT_DOUBLE_EQ(got[2], 6);
    // The same operands must give the same bits, so memcmp is strict enough here. A multiplication
    // that wrote into the output while still reading the input would spoil the later elements.
    MultiplyMat3x4D(&world, &world, &view);
    EXPECT_EQ(std::memcmp(&world, &out, sizeof out), 0) << "the output may be an input";
}

// ---- CPU vertex arrays and toon lighting ---------------------------------------------------------

TEST(ModelToonLighting, ColourToMaxBrightnessKeepsHueAndSaturation) {
    struct Case {
        float in[3];
        float want[3];
    };
    // In the brighter rows each component is divided by the largest one: (0.2, 0.8, 0.4) / 0.8 =
    // (0.25, 1, 0.5). Black has no largest component to divide by and gives white. The last row
    // shows that a value close to black is treated the same way, where a plain division would give
    // pure red.
    const Case cases[] = {
        {{0, 0, 0}, {1, 1, 1}},
        {{0.5f, 0.5f, 0.5f}, {1, 1, 1}},
        {{0.5f, 0.25f, 0}, {1, 0.5f, 0}},
        {{0.2f, 0.8f, 0.4f}, {0.25f, 1, 0.5f}},
        {{0.3f, 0.3f, 0.6f}, {0.5f, 0.5f, 1}},
        {{3e-6f, 0, 0}, {1, 1, 1}},
    };
    for (const Case &c : cases) {
        float out[3];
        ColourToMaxBrightness(c.in[0], c.in[1], c.in[2], &out[0], &out[1], &out[2]);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], c.want[k], 1e-6f) << c.in[0] << " " << c.in[1] << " " << c.in[2];
    }
}

namespace {

// A toon mesh of one list whose CPU array is built from the synthetic base; the lighting input has
// white material colours, an identity view and no light.
class ToonMesh {
public:
    // Builds only the records and the input. The CPU array is left to each test, because some
    // tests must change the material first or look at a list without its array.
    ToonMesh(int materialType, int uvSets, int vertexCount = 2) {
        ListSpec spec;
        spec.vertexCount = vertexCount;
        spec.uvSets = uvSets;
        records = std::make_unique<SyntheticBase>(std::vector<ListSpec>{spec});
        records->mesh(0).materialBase->type = materialType;
        // -1 means no sphere map; the tests that want one set it to 0.
        records->mesh(0).materialBase->sphereMapTexture = -1;
        input = TOON_LIGHTING_INPUT{};
        for (int c = 0; c < 4; ++c) {
            input.materialDiffuse[c] = 1.0f;
            input.materialSpecular[c] = 0.5f;
        }
        input.materialSpecular[3] = 1.0f;
        input.power = 8.0f;
        LoadIdentityMatrix(&input.view);
    }
    // Runs while the records still exist, since members are destroyed after this body. In the test
    // that releases the array by hand, this call finds apiPrivate already null.
    ~ToonMesh() { ReleaseTriangleListCpuVertices_D3D9(&list()); }
    MODEL_TRIANGLE_LIST &list() { return records->list(0); }
    // Valid only after BuildModelCpuVertices_D3D9 has set both the array and the stride.
    uint8_t *Vertex(int i) { return static_cast<uint8_t *>(list().apiPrivate) + size_t(i) * list().cpuVertexStride; }
    // Overwrites the position at byte 0 and the normal at byte 12 in the built array, not in the
    // source records, so it must come after the build.
    void Place(int i, VEC3F position, VEC3F normal) {
        std::memcpy(Vertex(i), &position, 12);
        std::memcpy(Vertex(i) + 12, &normal, 12);
    }
    // Word 0 is the diffuse colour at byte 24 and word 1 the specular colour at byte 28.
    uint32_t Word(int i, int which) { return Read<uint32_t>(Vertex(i) + 24 + 4 * which); }
    // Coordinate sets follow the vertex head, four floats each, so axis runs from 0 to 3. The set
    // must be below ModelCpuVertexSets; nothing here checks it.
    float Set(int i, int set, int axis) { return Read<float>(Vertex(i) + MODEL_CPU_VERTEX_HEAD + 16 * set + 4 * axis); }
    // Appends a cleared light and returns a reference into the input, so the caller can fill in
    // its colour products afterwards. There is no check against the size of the light array.
    TOON_LIGHT_INPUT &AddDirectional(VEC3F direction) {
        TOON_LIGHT_INPUT &l = input.lights[input.lightCount++];
        l = TOON_LIGHT_INPUT{};
        l.type = LIGHT_TYPE_DIRECTIONAL;
        l.direction[0] = direction.x;
        l.direction[1] = direction.y;
        l.direction[2] = direction.z;
        return l;
    }

    std::unique_ptr<SyntheticBase> records;
    TOON_LIGHTING_INPUT input;
};

// Each channel must lie in 0..255; a larger value would spill into the channel above it.
uint32_t Argb(int a, int r, int g, int b) { return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }

} // namespace

// The expected values follow from the vertex number, so a wrong stride or a mixed-up vertex shows
// at once. For vertex 1, x is 1, z is 3 and the diffuse colour is Argb(200, 3, 2, 1).
TEST(ModelToonLighting, BuildsTheCpuVerticesOnceFromTheMeshAndThePositions) {
    ToonMesh m(1, 2, 3);
    MODEL_TRIANGLE_LIST &list = m.list();
    ASSERT_TRUE(BuildModelCpuVertices_D3D9(&list));
    void *first = list.apiPrivate;
    // Six units of 16 bytes make 96: four coordinate sets take 64, which leaves 32 for the head
    // with position, normal and the two colours.
    EXPECT_EQ(list.cpuVertexStride, (2 + 4) * 16);
    EXPECT_EQ(ModelCpuVertexSets(&list), 4);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Read<float>(m.Vertex(i)), float(i)) << "rigid position from the records";
        EXPECT_EQ(Read<float>(m.Vertex(i) + 8), float(3 * i));
        EXPECT_EQ(m.Word(i, 0), Argb(200, i + 2, i + 1, i)) << "the mesh vertex's diffuse bytes";
        EXPECT_EQ(m.Word(i, 1), Argb(100, i + 5, i + 4, i + 3));
        // Covers the mesh's two own UV sets. The other two of the four are those the lighting
        // writes to, after the mesh's sets.
        for (int set = 0; set < 2; ++set) {
            EXPECT_EQ(m.Set(i, set, 0), Uv(i, set, 0));
            EXPECT_EQ(m.Set(i, set, 1), Uv(i, set, 1));
            EXPECT_EQ(m.Set(i, set, 2), 1.0f);
            EXPECT_EQ(m.Set(i, set, 3), 1.0f);
        }
    }
    ASSERT_TRUE(BuildModelCpuVertices_D3D9(&list));
    EXPECT_EQ(list.apiPrivate, first) << "built once";
    // Released first, so that the refusal of seven UV sets is tested on a list that has no array
    // yet.
    ReleaseTriangleListCpuVertices_D3D9(&list);
    EXPECT_EQ(list.apiPrivate, nullptr);
    m.records->mesh(0).uvSetCount = 7;
    EXPECT_FALSE(BuildModelCpuVertices_D3D9(&list)) << "the fixed-function formats hold up to six UV sets";
}

// White material colours make the light's products pass through unchanged. Colour bytes are cut,
// not rounded: 255 x 0.5 = 127.5 becomes 127, and 255 x 0.25 = 63.75 becomes 63.
TEST(ModelToonLighting, LightsBothToonTypesFromOneDirectionalLight) {
    struct Case {
        int type;
        float specularProduct;
        uint32_t diffuse, specular;
        float set1, set2;
    };
    // Diffuse product (0.5, 0.25, 0), ambient term (0.125, 0, 0), the vertex at (0, 0, -1) facing
    // the light and the eye: I = 1, specular factor 1.
    const Case cases[] = {
        // Type 1: diffuse colour at its largest brightness (1, 0.5, 0); gradation 0.125 + 0.5.
        {1, 1.0f, Argb(255, 255, 127, 0), Argb(255, 127, 127, 127), 0.625f, 1.0f},
        // Type 2: 255 x 0.5 + 0.125 x 255 = 159.375; specular 127 x 1; gradation I = 1.
        {2, 1.0f, Argb(255, 159, 63, 0), Argb(255, 127, 127, 127), 1.0f, 0.0f},
        // Type 2 with a specular sum of 4: 127 x 4 is limited to the byte, not wrapped.
        {2, 4.0f, Argb(255, 159, 63, 0), Argb(255, 255, 255, 255), 1.0f, 0.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        ToonMesh m(c.type, 1, 1);
        ASSERT_TRUE(BuildModelCpuVertices_D3D9(&m.list()));
        // The light travels along -z, straight against the normal, and the identity view puts the
        // eye at the origin, straight ahead of the vertex. Both cosines are therefore 1, and the
        // power of 8 leaves 1 unchanged.
        m.Place(0, VEC3F{0, 0, -1}, VEC3F{0, 0, 1});
        m.input.ambient[0] = 0.125f;
        TOON_LIGHT_INPUT &l = m.AddDirectional(VEC3F{0, 0, -1});
        const float diffuse[4] = {0.5f, 0.25f, 0, 1};
        std::memcpy(l.diffuse, diffuse, sizeof diffuse);
        for (int k = 0; k < 3; ++k) l.specular[k] = c.specularProduct;
        ComputeToonVertexLighting(&m.list(), 0, nullptr, &m.input);
        EXPECT_EQ(m.Word(0, 0), c.diffuse);
        EXPECT_EQ(m.Word(0, 1), c.specular);
        EXPECT_FLOAT_EQ(m.Set(0, 1, 0), c.set1);
        EXPECT_FLOAT_EQ(m.Set(0, 1, 1), c.set1);
        // With one UV set in the mesh, set 1 holds the diffuse gradation and set 2 the specular
        // one for type 1. Type 2 uses set 2 for a sphere map, and this mesh has none.
        if (c.type == 1) {
            EXPECT_FLOAT_EQ(m.Set(0, 2, 0), c.set2);
            EXPECT_FLOAT_EQ(m.Set(0, 2, 1), c.set2);
        } else {
            EXPECT_EQ(m.Set(0, 2, 0), 0.0f) << "no sphere map: set 2 keeps what the builder wrote";
        }
    }
}

// Each block builds its own mesh, so no light or material setting carries over from one case to
// the next.
TEST(ModelToonLighting, EdgeCasesOfLightsNormalsAndCoordinateSets) {
    {
        SCOPED_TRACE("no light");
        // Without a light, type 1 still gets a gradation of 0.5, the largest of the three ambient
        // terms. Type 2 keeps ambient out of the gradation and gets 0.
        for (int type : {1, 2}) {
            ToonMesh m(type, 1, 1);
            ASSERT_TRUE(BuildModelCpuVertices_D3D9(&m.list()));
            m.input.ambient[0] = 0.25f;
            m.input.ambient[1] = 0.5f;
            m.input.ambient[2] = 0.125f;
            ComputeToonVertexLighting(&m.list(), 0, nullptr, &m.input);
            EXPECT_FLOAT_EQ(m.Set(0, 1, 0), type == 1 ? 0.5f : 0.0f) << "type " << type;
        }
    }
    {
        SCOPED_TRACE("a zero normal moved by a world matrix becomes (-1, -1, -1)");
        // The world matrix is the identity, so its values change nothing; passing it is what sends
        // the normal through the extra step. Against a light along +z the resulting z of -1 gives
        // full intensity 1, while the untouched zero normal gives 0.
        for (bool withWorld : {false, true}) {
            ToonMesh m(2, 1, 1);
            ASSERT_TRUE(BuildModelCpuVertices_D3D9(&m.list()));
            m.Place(0, VEC3F{0, 0, 0}, VEC3F{0, 0, 0});
            m.AddDirectional(VEC3F{0, 0, 1});
            MAT4F world;
            LoadIdentityMatrix(&world);
            ComputeToonVertexLighting(&m.list(), 0, withWorld ? &world : nullptr, &m.input);
            EXPECT_FLOAT_EQ(m.Set(0, 1, 0), withWorld ? 1.0f : 0.0f);
        }
    }
    {
        SCOPED_TRACE("a spot light with theta equal to phi divides by 1e-7, not by zero");
        ToonMesh m(2, 1, 1);
        ASSERT_TRUE(BuildModelCpuVertices_D3D9(&m.list()));
        m.Place(0, VEC3F{0, 0, 0}, VEC3F{0, 0, 1});
        // The light sits at z = 1 and points down at the vertex, which is on its axis at distance
        // 1 and faces it. With the constant attenuation at 1, only the cone term can change the
        // result.
        TOON_LIGHT_INPUT &l = m.input.lights[m.input.lightCount++];
        l = TOON_LIGHT_INPUT{};
        l.type = LIGHT_TYPE_SPOT;
        l.position[2] = 1.0f;
        l.direction[2] = -1.0f;
        l.attenuation[0] = 1.0f;
        ComputeToonVertexLighting(&m.list(), 0, nullptr, &m.input);
        EXPECT_EQ(m.Set(0, 1, 0), 0.0f) << "on the cone's edge: (c - cos) / 1e-7 = 0";
        // Opens the cone while keeping both angles equal, so the divisor is still 1e-7. The vertex
        // on the axis is now well inside, and the result is 1 rather than a huge quotient.
        l.theta = l.phi = 1.0f;
        ComputeToonVertexLighting(&m.list(), 0, nullptr, &m.input);
        EXPECT_FLOAT_EQ(m.Set(0, 1, 0), 1.0f) << "inside the cone: full light";
    }
    {
        SCOPED_TRACE("a sphere map of type 2 writes set 2 from the view-space normal");
        ToonMesh m(2, 1, 1);
        // Set before the build and the lighting, so both see a material with a sphere map.
        m.records->mesh(0).materialBase->sphereMapTexture = 0;
        ASSERT_TRUE(BuildModelCpuVertices_D3D9(&m.list()));
        m.Place(0, VEC3F{0, 0, 0}, VEC3F{1, 0, 0});
        ComputeToonVertexLighting(&m.list(), 0, nullptr, &m.input);
        // The normal (1, 0, 0) is mapped from -1..1 to 0..1: x gives 1 x 0.5 + 0.5 = 1 and y gives
        // 0 x 0.5 + 0.5 = 0.5.
        EXPECT_FLOAT_EQ(m.Set(0, 2, 0), 1.0f);
        EXPECT_FLOAT_EQ(m.Set(0, 2, 1), 0.5f);
    }
    {
        SCOPED_TRACE("a mesh without UV sets holds sets 0 and 1: set 2 is not written");
        for (int type : {1, 2}) {
            // Two sets after a head of 32 bytes make a stride of 64. Set 2 of vertex 0 would start
            // at 32 + 2 x 16 = 64, exactly on the position of vertex 1, so a stray write would
            // replace the 7 and 8 checked below.
            ToonMesh m(type, 0, 2);
            // With a sphere map present, type 2 also has a reason to write set 2, so the missing
            // set is put to the test for both types.
            m.records->mesh(0).materialBase->sphereMapTexture = 0;
            ASSERT_TRUE(BuildModelCpuVertices_D3D9(&m.list()));
            EXPECT_EQ(ModelCpuVertexSets(&m.list()), 2);
            m.Place(1, VEC3F{7, 8, 9}, VEC3F{0, 0, 1});
            m.AddDirectional(VEC3F{0, 0, -1}).specular[0] = 1.0f;
            ComputeToonVertexLighting(&m.list(), 1, nullptr, &m.input);
            EXPECT_EQ(Read<float>(m.Vertex(1)), 7.0f) << "the next vertex's position stays";
            EXPECT_EQ(Read<float>(m.Vertex(1) + 4), 8.0f);
        }
    }
    {
        SCOPED_TRACE("other material types and lists without their array are left alone");
        ToonMesh m(0, 1, 1);
        // Called before the build on purpose: there is no array yet, and the call must simply
        // return.
        ComputeToonVertexLighting(&m.list(), 0, nullptr, &m.input);
        ASSERT_TRUE(BuildModelCpuVertices_D3D9(&m.list()));
        const uint32_t before = m.Word(0, 0);
        m.AddDirectional(VEC3F{0, 0, -1});
        ComputeToonVertexLighting(&m.list(), 0, nullptr, &m.input);
        EXPECT_EQ(m.Word(0, 0), before);
    }
}

// The steps depend on each other: the outline reads positions and normals from the CPU vertices,
// so these must be built and placed first. The width must also be set beforehand, because a second
// build keeps the existing array.
TEST(ModelToonLighting, OutlineArrayIsPushedOutAlongTheNormalsOfRigidLists) {
    ToonMesh m(1, 1, 3);
    MODEL_TRIANGLE_LIST &list = m.list();
    EXPECT_FALSE(BuildModelOutlineVertices_D3D9(&list)) << "needs the CPU vertices";
    ASSERT_TRUE(BuildModelCpuVertices_D3D9(&list));
    m.records->mesh(0).materialBase->outlineWidth = 0.5f;
    // The normals have length 2 on purpose. The offset is normal x width = 2 x 0.5 = 1, so the
    // normal is used as it stands; normalising it first would give 0.5.
    for (int i = 0; i < 3; ++i) m.Place(i, VEC3F{float(i), 0, 0}, VEC3F{0, 2, 0});
    ASSERT_TRUE(BuildModelOutlineVertices_D3D9(&list));
    // The records are 16 bytes apart and must start on a 16-byte boundary, which is why they are
    // fetched through this function and not straight from outlineVertices.
    const uint8_t *records = ModelOutlineRecords(&list);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(records) % 16, 0u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Read<float>(records + 16 * i), float(i));
        EXPECT_EQ(Read<float>(records + 16 * i + 4), 1.0f);
    }
    void *first = list.outlineVertices;
    EXPECT_TRUE(BuildModelOutlineVertices_D3D9(&list));
    EXPECT_EQ(list.outlineVertices, first) << "built once";
}

// Works on the global camera, which is copied first and put back at the end. The checks are
// EXPECT, not ASSERT, because an early return would leave the altered camera to the tests that
// follow.
TEST(ModelToonLighting, OutlineWidthKeepsItsScreenMinimum) {
    CAMERA_STATE saved = g_GraphicsState.camera;
    CAMERA_STATE &C = g_GraphicsState.camera;
    LoadIdentityMatrixD(&C.viewD);
    C.matrixPrecisionDouble = 0;
    C.productsValid = 1;
    MODEL_FRAME frame = {};
    std::memset(&frame.localToWorld, 0, sizeof frame.localToWorld);
    // The single-precision member is filled because matrixPrecisionDouble is 0. With the other
    // elements zero, the frame's origin lies at x = 3.
    frame.localToWorld.f.m[0][3] = 3.0f;
    struct Case {
        double screenScale;
        float width, minimum, want;
    };
    // The screen scale acts as pixels per unit. In the second row 0.01 x 100 = 1 pixel is too
    // thin, so the width grows to 0.01125, or 1.125 pixels. In the third the minimum of 2 pixels
    // needs 2 / 100 = 0.02. With a scale of 0 nothing can be measured on screen, and the width is
    // multiplied by 1e7 instead of being divided by zero.
    const Case cases[] = {
        {100, 0.1f, 0, 0.1f},          // 10 pixels: wide enough
        {100, 0.01f, 0, 0.01125f},     // 1 pixel: scaled to 1.125
        {100, 0.01f, 2, 0.02f},        // the material's own minimum
        {0, 0.01f, 0, 0.01f * 1e7f},   // no distance on screen
    };
    for (const Case &c : cases) {
        LoadIdentityMatrixD(&C.worldToScreen);
        // Reset to the identity and then scaled in x and y only, so no scale from the row before
        // remains.
        C.worldToScreen.m[0][0] = C.worldToScreen.m[1][1] = c.screenScale;
        EXPECT_FLOAT_EQ(ComputeModelOutlineWidth(&frame, c.width, c.minimum), c.want) << c.screenScale << " " << c.width;
    }
    g_GraphicsState.camera = saved;
}
