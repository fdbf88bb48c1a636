// The model system on synthetic records: its start and end, the one-slot draw queue, base and model
// deletion, the draw pack's order, inherited draw state and semi-transparency, the built-in graphs,
// the common buffer and the shape update.
#include "unit/GfxTestUtil.h"
#include "unit/ModelTestUtil.h"

#include "MdGfxDispatch.h"
#include "MdGfxState.h"
#include "MdGraph.h"
#include "MdModelInternal.h"
#include "MdModelSteps.h"

#include <gtest/gtest.h>

#include <vector>

using namespace modeltest;

namespace {

// The recording lambdas capture nothing, so they report through these variables. The fixture
// empties the two vectors before each test; -99 marks that no nested flush has run yet.
std::vector<MODEL_MESH *> s_drawn;
std::vector<std::string> s_steps;
int s_nestedFlushResult = -99;

MODEL_RENDER_STEPS RecordingSteps() {
    MODEL_RENDER_STEPS st = {};
    st.beginModelDraw = [](MODEL_HANDLE_DATA *) {
        s_steps.push_back("begin");
        // A state change inside the draw flushes again and must find the slot empty.
        s_nestedFlushResult = FlushModelDrawQueue();
        return 0;
    };
    st.drawModelMesh = [](MODEL_MESH *mesh, int list) {
        // The pack draw names no single triangle list: it passes -1 for each mesh.
        EXPECT_EQ(list, -1);
        s_drawn.push_back(mesh);
        return 0;
    };
    st.endModelDraw = [](MODEL_HANDLE_DATA *) {
        s_steps.push_back("end");
        return 0;
    };
    return st;
}

// A model of a synthetic base, both as live handles.
class SyntheticModel {
public:
    // The base handle comes first because the synthetic records are built over its record, and the
    // model comes last because it sizes its arrays from the base's mesh count.
    explicit SyntheticModel(const std::vector<ListSpec> &specs) {
        baseHandle = CreateTypedHandle(HANDLE_TYPE_MODELBASE, 0, -1);
        EXPECT_GE(baseHandle, 0);
        base = reinterpret_cast<MODEL_BASE_HANDLE_DATA *>(GetHandleRecord(baseHandle));
        records = std::make_unique<SyntheticBase>(specs, base);
        // This one reference stands for the base handle itself, and AddModel adds one for each
        // model, so a new object has a count of 2.
        base->referenceCount = 1;
        const int n = base->meshCount;
        // There is one material per mesh. The vector is never resized again, since the base and
        // the models' materials keep pointers into it.
        materialBases.resize(size_t(n));
        base->materials = materialBases.data();
        base->materialCount = n;
        handle = AddModel();
        model = reinterpret_cast<MODEL_HANDLE_DATA *>(GetHandleRecord(handle));
    }

    // The records point into this object: its handles go with it.
    ~SyntheticModel() {
        // A test, or the end of the model system, may already have deleted a handle, so each is
        // looked up first. Models go before the base because each holds a reference to it.
        for (int h : modelHandles)
            if (GetHandleRecord(h)) DeleteTypedHandle(h);
        // The handle check must come first: base points into the handle's record and may be read
        // only while that record lives.
        if (GetHandleRecord(baseHandle) && base->referenceCount > 0) DeleteTypedHandle(baseHandle);
    }

    // Builds a model with one frame and one mesh per base mesh, then appends it to the base's list
    // of models. The frame, meshes and materials are wired by pointer into a new Parts entry.
    int AddModel() {
        const int h = CreateTypedHandle(HANDLE_TYPE_MODEL, 0, -1);
        modelHandles.push_back(h);
        MODEL_HANDLE_DATA *m = reinterpret_cast<MODEL_HANDLE_DATA *>(GetHandleRecord(h));
        const int n = base->meshCount;
        parts.emplace_back();
        Parts &p = parts.back();
        p.meshes.resize(size_t(n));
        p.materials.resize(size_t(n));
        p.states.resize(size_t(n));
        // Each mesh's list state gets two neighbouring slots: mesh 0 has 0 and 1, mesh 3 has 6 and
        // 7.
        p.pairs.resize(size_t(n) * 2);
        p.frame.model = m;
        p.frame.base = &records->frame();
        p.frame.meshes = p.meshes.data();
        p.frame.local = Visible();
        // The inherited state is filled in by hand as well, so a mesh counts as visible even when
        // no change bit asks for a refresh.
        p.frame.inherited = Visible();
        for (int i = 0; i < n; ++i) {
            MODEL_MESH &mesh = p.meshes[size_t(i)];
            mesh.frame = &p.frame;
            mesh.base = &records->mesh(i);
            mesh.material = &p.materials[size_t(i)];
            mesh.local = Visible();
            mesh.inheritedVisible = 1;
            mesh.inheritedOpacity = 1.0f;
            // With -1 in both overrides the material's own blend mode and parameter decide, which
            // is what the tests alter.
            mesh.blendModeOverride = mesh.blendParamOverride = -1;
            mesh.listStates = &p.states[size_t(i)];
            p.states[size_t(i)].frame = &p.frame;
            p.states[size_t(i)].shapeBuffers = &p.pairs[size_t(i) * 2];
            MODEL_MATERIAL &mat = p.materials[size_t(i)];
            mat.base = &materialBases[size_t(i)];
            // Together with opacity 1 these values make the mesh opaque, so a test needs to change
            // only one of them to make it semi-transparent.
            mat.diffuse[3] = 1.0f;
            mat.blendMode = 1;
            mat.blendParam = 255;
        }
        m->base = base;
        m->frames = &p.frame;
        m->meshes = p.meshes.data();
        m->listStates = p.states.data();
        m->own = Visible();
        m->baseReference = baseHandle;
        // Taken here because the model names the base in baseReference; deleting the model gives
        // it back.
        base->referenceCount += 1;
        // The old tail must be read before lastModel moves on. Adding B after A gives A.next = B,
        // B.previous = A and lastModel = B; for the first model the tail is null and firstModel is
        // set instead.
        m->previous = base->lastModel;
        if (base->lastModel) base->lastModel->next = m;
        else base->firstModel = m;
        base->lastModel = m;
        base->modelCount += 1;
        return h;
    }

    // Everything else stays zero, so no colour scale is on. Opacity has to be set because zero
    // would pass down as a fully transparent factor.
    static MODEL_DRAW_STATE Visible() {
        MODEL_DRAW_STATE s = {};
        s.visible = 1;
        s.opacity = 1.0f;
        return s;
    }

    // The storage behind one model's pointers. The vectors are sized once in AddModel and must not
    // grow afterwards.
    struct Parts {
        MODEL_FRAME frame = {};
        std::vector<MODEL_MESH> meshes;
        std::vector<MODEL_MATERIAL> materials;
        std::vector<MODEL_TRIANGLE_LIST_STATE> states;
        std::vector<void *> pairs;
    };
    int baseHandle = -1, handle = -1;
    std::vector<int> modelHandles;
    MODEL_BASE_HANDLE_DATA *base = nullptr;
    MODEL_HANDLE_DATA *model = nullptr;
    // The destructor's body deletes the handles before these members are destroyed, so the records
    // they point to are still there while the models end.
    std::unique_ptr<SyntheticBase> records;
    std::vector<MODEL_MATERIAL_BASE> materialBases;
    // A deque keeps its elements in place when one is added at the end. The first model's frame
    // pointer thus stays valid after a second AddModel, which a growing vector would not promise.
    std::deque<Parts> parts;
};

// Runs the model system with the hardware flag set by hand and the recording steps in place of a
// renderer, so draws can be checked as lists of meshes.
class ModelSystem : public ::testing::Test {
protected:
    void SetUp() override {
        savedActive = g_GraphicsState.hardwareActive;
        savedSoftware = g_GraphicsState.softwareOnlyRequested;
        // StartModelSystem starts nothing unless hardware is active and software drawing was not
        // asked for, so both flags are set before it.
        g_GraphicsState.hardwareActive = 1;
        g_GraphicsState.softwareOnlyRequested = 0;
        ASSERT_EQ(StartModelSystem(), 0);
        ASSERT_TRUE(IsModelSystemStarted());
        const MODEL_RENDER_STEPS st = RecordingSteps();
        SetModelRenderSteps(&st);
        s_drawn.clear();
        s_steps.clear();
    }
    void TearDown() override {
        TerminateModelSystem();
        SetModelRenderSteps(nullptr);
        // The shape test selects Direct3D 9; this puts the selection back to 0 for the tests that
        // follow.
        g_GraphicsApi = 0;
        g_GraphicsState.hardwareActive = savedActive;
        g_GraphicsState.softwareOnlyRequested = savedSoftware;
    }
    int savedActive = 0, savedSoftware = 0;
};

} // namespace

TEST_F(ModelSystem, StartsOnlyOnTheHardwareRendererAndEndsWithNoTypeLeft) {
    EXPECT_TRUE(g_HandleTypes[HANDLE_TYPE_MODELBASE].registered);
    EXPECT_TRUE(g_HandleTypes[HANDLE_TYPE_MODEL].registered);
    EXPECT_EQ(StartModelSystem(), 0) << "a second start does nothing";
    EXPECT_EQ(g_ModelSystem.defaultToonGraph, -1);
    EXPECT_EQ(g_ModelSystem.noTextureGraph[0], -1);
    // The system ends while this model and its base are still live, so their records must go with
    // the handle types. The destructor later looks each handle up before touching it.
    SyntheticModel sm({ListSpec{}});
    EXPECT_EQ(TerminateModelSystem(), 0);
    EXPECT_FALSE(IsModelSystemStarted());
    EXPECT_FALSE(g_HandleTypes[HANDLE_TYPE_MODELBASE].registered);
    EXPECT_FALSE(g_HandleTypes[HANDLE_TYPE_MODEL].registered);
    EXPECT_EQ(g_ModelSystem.drawPack, nullptr);
    // On the software renderer (or with software drawing asked for) it does not start.
    for (int active : {0, 1}) {
        // The pass with 0 has no hardware renderer; the pass with 1 has one but asks for software
        // drawing. Both return 0, so only IsModelSystemStarted tells a refusal from a start.
        g_GraphicsState.hardwareActive = active;
        g_GraphicsState.softwareOnlyRequested = active;
        EXPECT_EQ(StartModelSystem(), 0);
        EXPECT_FALSE(IsModelSystemStarted());
        EXPECT_FALSE(g_HandleTypes[HANDLE_TYPE_MODEL].registered);
    }
}

TEST_F(ModelSystem, AnEmptyQueueFlushesToNothingAndAQueuedModelIsDrawnOnce) {
    EXPECT_EQ(FlushModelDrawQueue(), 0);
    EXPECT_TRUE(s_steps.empty());
    EXPECT_EQ(g_GraphicsHost.isModelDrawPending(), 0);
    SyntheticModel sm({ListSpec{}, ListSpec{}});
    ASSERT_EQ(QueueModelDraw(sm.model), 0);
    EXPECT_EQ(sm.model->queued, 1);
    EXPECT_EQ(FlushModelDrawQueue(), 0);
    // Two meshes still give one begin and one end: the steps frame the model, not each mesh.
    EXPECT_EQ(s_steps, (std::vector<std::string>{"begin", "end"}));
    EXPECT_EQ(s_nestedFlushResult, 0);
    EXPECT_EQ(s_drawn.size(), 2u);
    EXPECT_EQ(sm.model->queued, 0);
    EXPECT_EQ(GetQueuedModel(), nullptr);
    EXPECT_EQ(FlushModelDrawQueue(), 0);
    // Still two steps, so the second flush found the slot empty and drew nothing.
    EXPECT_EQ(s_steps.size(), 2u);
}

TEST_F(ModelSystem, ABaseLivesUntilItsLastModelIsDeleted) {
    SyntheticModel sm({ListSpec{}});
    const int second = sm.AddModel();
    // One reference for the base handle and one for each of the two models. The deletions below
    // take it from 3 to 2, 1 and 0, and the record goes at 0.
    EXPECT_EQ(sm.base->referenceCount, 3);
    // Deleting the base's own handle only lowers its count.
    EXPECT_EQ(DeleteTypedHandle(sm.baseHandle), 0);
    // The handle has been deleted, yet its record can still be looked up, because the models keep
    // using the base.
    EXPECT_NE(GetHandleRecord(sm.baseHandle), nullptr);
    EXPECT_EQ(sm.base->referenceCount, 2);
    ASSERT_EQ(DeleteTypedHandle(sm.handle), 0);
    EXPECT_NE(GetHandleRecord(sm.baseHandle), nullptr);
    EXPECT_EQ(sm.base->modelCount, 1);
    // Removing the head of the list makes the second model the first, and its back link must be
    // cleared so that it does not point at the deleted one.
    EXPECT_EQ(sm.base->firstModel, reinterpret_cast<MODEL_HANDLE_DATA *>(GetHandleRecord(second)));
    EXPECT_EQ(sm.base->firstModel->previous, nullptr);
    ASSERT_EQ(DeleteTypedHandle(second), 0);
    EXPECT_EQ(GetHandleRecord(sm.baseHandle), nullptr);
}

TEST_F(ModelSystem, AQueuedModelThatIsDeletedLeavesTheQueue) {
    SyntheticModel sm({ListSpec{}});
    QueueModelDraw(sm.model);
    DeleteTypedHandle(sm.handle);
    EXPECT_EQ(GetQueuedModel(), nullptr);
    EXPECT_EQ(FlushModelDrawQueue(), 0);
    // Not even the begin step ran, so the deletion dropped the queued draw instead of carrying it
    // out.
    EXPECT_TRUE(s_steps.empty());
}

// Meshes with materials 2, 0, 2, 1 are drawn 0, 1, 2, 2 (the two of material 2 in frame order).
TEST_F(ModelSystem, MaterialOrderDrawsByMaterialIndexKeepingFrameOrderWithinOne) {
    SyntheticModel sm({ListSpec{}, ListSpec{}, ListSpec{}, ListSpec{}});
    sm.base->drawInMaterialOrder = 1;
    const int materials[4] = {2, 0, 2, 1};
    MODEL_MESH *meshes = sm.model->meshes;
    // Re-pointing a mesh's material to another base is enough to change its place: the order comes
    // from the position in the base's material array.
    for (int i = 0; i < 4; ++i) meshes[i].material->base = &sm.materialBases[size_t(materials[i])];
    meshes[3].material->blendParam = 10; // semi-transparent, yet in material order too
    ASSERT_EQ(DrawModelPack(sm.model), 0);
    // Material 0 belongs to mesh 1, material 1 to mesh 3 and material 2 to meshes 0 and 2, which
    // keep their order.
    EXPECT_EQ(s_drawn, (std::vector<MODEL_MESH *>{&meshes[1], &meshes[3], &meshes[0], &meshes[2]}));
}

TEST_F(ModelSystem, OpaqueMeshesGoFirstThenGroupAThenGroupB) {
    SyntheticModel sm({ListSpec{}, ListSpec{}, ListSpec{}, ListSpec{}});
    MODEL_MESH *m = sm.model->meshes;
    m[0].material->blendMode = 2;               // semi-transparent, group B
    sm.records->mesh(0).semiTransparentGroupB = 1;
    m[1].material->diffuse[3] = 0.5f;           // semi-transparent, group A
    m[3].local.visible = 0;                     // hidden
    // Local and inherited visibility are both cleared, so the mesh is hidden whether or not the
    // draw refreshes the inherited value.
    m[3].inheritedVisible = 0;
    ASSERT_EQ(DrawModelPack(sm.model), 0);
    // Mesh 2 is the only opaque one shown, so it leads; the groups then reverse the frame order of
    // meshes 1 and 0.
    EXPECT_EQ(s_drawn, (std::vector<MODEL_MESH *>{&m[2], &m[1], &m[0]}));
}

// Opaque only with blend mode 1 at 255, full diffuse alpha, opacity 1 and an alpha-less texture.
TEST_F(ModelSystem, SemiTransparencyFollowsBlendAlphaOpacityAndTexture) {
    // The texture outlives the model, whose end reads it.
    MODEL_TEXTURE_BASE textureBase = {};
    MODEL_TEXTURE texture = {};
    SyntheticModel sm({ListSpec{}});
    texture.base = &textureBase;
    sm.base->textureCount = 1;
    sm.model->textures = &texture;
    MODEL_MESH &mesh = sm.model->meshes[0];
    mesh.material->diffuseLayerCount = 1;
    mesh.material->diffuseLayers[0].texture = 0;
    // In the last two alpha fields -1 means the feature is off, 0 that it is on without
    // transparency, and 1 that it is on with it.
    struct Case {
        const char *what;
        float opacity;
        int textureAlpha, userGraphAlpha, vertexAlpha;
        int expected;
    };
    const Case cases[] = {
        {"opaque", 1.0f, 0, -1, -1, 0},
        {"opacity 0.99", 0.99f, 0, -1, -1, 1},
        {"texture with alpha", 1.0f, 1, -1, -1, 1},
        {"user graph without alpha over a texture with alpha", 1.0f, 1, 0, -1, 0},
        {"vertex alphas below 255", 1.0f, 0, -1, 1, 1},
    };
    for (const Case &c : cases) {
        textureBase.hasAlpha = c.textureAlpha;
        texture.userGraphOn = c.userGraphAlpha >= 0;
        texture.userGraphHasAlpha = c.userGraphAlpha > 0;
        sm.records->mesh(0).useVertexDiffuse = c.vertexAlpha >= 0;
        sm.records->mesh(0).vertexAlphaBelowFull = uint8_t(c.vertexAlpha > 0);
        mesh.inheritedOpacity = c.opacity;
        // The answer is kept on the mesh. Without clearing this mark a case could get the result
        // of the one before it.
        mesh.semiTransparencyComputed = 0;
        EXPECT_EQ(IsModelMeshSemiTransparent(sm.handle, 0), c.expected) << c.what;
    }
    // The model has one mesh, so index 1 is out of range; that and a bad handle give -1, distinct
    // from the answers 0 and 1.
    EXPECT_EQ(IsModelMeshSemiTransparent(sm.handle, 1), -1);
    EXPECT_EQ(IsModelMeshSemiTransparent(-1, 0), -1);
}

// Visibility, colour scales and opacity pass from the model through the frame to the mesh when the
// change bits say so.
TEST_F(ModelSystem, ChangedFramesHandTheirDrawStateDownToTheirMeshes) {
    SyntheticModel sm({ListSpec{}});
    // All change bits of this model share one word: 1 for the whole model, 2 for the frame and 4
    // for the mesh.
    uint32_t words[1] = {0};
    sm.model->changeBits = reinterpret_cast<uint8_t *>(words);
    sm.model->changeBitBytes = 4;
    const MODEL_CHANGE_MASK frameMask = {0, 2, nullptr}, meshMask = {0, 4, nullptr};
    MODEL_FRAME &frame = sm.model->frames[0];
    MODEL_MESH &mesh = sm.model->meshes[0];
    frame.change = {&frameMask, words};
    mesh.change = {&meshMask, words};
    sm.model->own.opacity = 0.5f;
    frame.local.colorScaleOn = 1;
    for (auto &scale : frame.local.colorScale)
        for (float &c : scale) c = 0.5f;
    mesh.local.opacity = 0.99f;
    mesh.local.colorScaleOn = 1;
    for (auto &scale : mesh.local.colorScale)
        for (float &c : scale) c = 0.5f;
    // Only the frame's change is raised here. The mesh must still take up the new values, since it
    // inherits from that frame.
    SetChangeBits(&frame.change);
    EXPECT_EQ(IsModelChangeBitSet(&frame.change), 1);
    ASSERT_EQ(DrawModelPack(sm.model), 0);
    // Drawing uses the bits up: the word is zero again once the state has been handed down.
    EXPECT_EQ(words[0], 0u);
    EXPECT_FLOAT_EQ(frame.inherited.opacity, 0.5f);
    // The opacities multiply down the chain: 0.5 of the model, 1 of the frame and 0.99 of the mesh
    // give 0.495.
    EXPECT_FLOAT_EQ(mesh.inheritedOpacity, 0.495f);
    EXPECT_EQ(mesh.inheritedColorScaleOn, 1);
    // Frame and mesh scales multiply to 0.5 x 0.5 = 0.25; the model's own scale is off and takes
    // no part.
    EXPECT_FLOAT_EQ(mesh.inheritedColorScale[0][3], 0.25f);
    EXPECT_EQ(mesh.semiTransparent, 1);
    // With the whole-model bit the whole array is cleared and every frame refreshed; a hidden frame
    // hides its mesh.
    frame.local.visible = 0;
    words[0] = 1 | 2;
    s_drawn.clear();
    ASSERT_EQ(DrawModelPack(sm.model), 0);
    EXPECT_EQ(mesh.inheritedVisible, 0);
    EXPECT_TRUE(s_drawn.empty());
    EXPECT_EQ(words[0], 0u);
}

TEST_F(ModelSystem, TheCommonBufferGrowsWithSlackOnlyWhenTooSmall) {
    size_t capacity = 0;
    struct Case {
        size_t request, capacity;
    };
    // The capacities match the request plus 16384, rounded up to a multiple of 16: 100 gives
    // 16484, then 16496, and 20000 gives 36384. The request for 16000 fits in the first buffer, so
    // nothing changes.
    for (const Case &c : {Case{100, 16496}, Case{16000, 16496}, Case{20000, 36384}}) {
        ASSERT_EQ(SetUpModelCommonBuffer_D3D11(c.request), 0);
        EXPECT_NE(GetModelCommonBuffer(&capacity), nullptr);
        EXPECT_EQ(capacity, c.capacity) << c.request;
    }
    TerminateModelSystem();
    EXPECT_EQ(GetModelCommonBuffer(&capacity), nullptr);
    EXPECT_EQ(capacity, 0u);
}

// The shape update on the Direct3D 9 CPU path: the deformed positions land in the shape position
// array, moved by the weighted offsets.
TEST_F(ModelSystem, ShapeRatesMoveTheDeformedPositionsByTheirWeight) {
    struct Case {
        int kind;
        float rate, blendRate;
        int shapesOff;
        float moved;
    };
    // Kind 1 uses the state's own rate and kind 0 the animation's, here 1.0 x 0.5. A rate of 5e-8
    // counts as none, and so do an unknown kind and shapes switched off.
    const Case cases[] = {
        {1, 0.5f, 0, 0, 0.5f}, {1, 5e-8f, 0, 0, 0.0f}, {0, 0.0f, 0.5f, 0, 0.5f}, {1, 0.5f, 0, 1, 0.0f}, {7, 1.0f, 0, 0, 0.0f},
    };
    for (const Case &c : cases) {
        ListSpec s;
        s.vertexCount = 4;
        SyntheticModel sm({s});
        g_GraphicsApi = GRAPHICS_API_D3D9;
        g_GraphicsState.shaderAvailable = 0;
        MODEL_FRAME_BASE &fb = sm.records->frame();
        std::vector<float> positions;
        // Vertex i lies at (i, 2i, 3i), so vertex 2 starts at (2, 4, 6) and vertex 1 at (1, 2, 3).
        for (int i = 0; i < 4; ++i) positions.insert(positions.end(), {float(i), float(2 * i), float(3 * i)});
        fb.positions = reinterpret_cast<const uint8_t *>(positions.data());
        fb.positionStride = 12;
        fb.positionCount = 4;
        // Only vertex 2 has an offset, so the other vertices show whether the update strays.
        const MODEL_SHAPE_VERTEX offsets[1] = {{2, {10, 20, 30}, {0, 0, 1}}};
        const MODEL_SHAPE_MESH shapeMesh = {&sm.records->mesh(0), 1, offsets};
        MODEL_SHAPE_BASE shape = {1, &shapeMesh};
        fb.shapeCount = 1;
        fb.shapes = &shape;
        sm.records->mesh(0).shape = 1;
        MODEL_SHAPE_STATE state = {0, &shape, c.kind, c.rate};
        const float animationRates[1] = {1.0f};
        MODEL_FRAME_BLEND blend = {1, c.blendRate, animationRates};
        MODEL_FRAME &frame = sm.model->frames[0];
        frame.shapeStates = &state;
        frame.blends = &blend;
        frame.shapeChanged = 1;
        sm.model->animationSlotCount = 1;
        sm.model->shapesOff = uint8_t(c.shapesOff);
        sm.model->shapeUpdateDue = 1;
        std::vector<VEC3F> deformed(8);
        sm.model->meshes[0].deformed = deformed.data();
        // Four records of 32 bytes, plus 16 spare bytes so that the first can start on a 16-byte
        // boundary.
        std::vector<uint8_t> shapeRecords(4 * 32 + 16, 0);
        sm.model->listStates[0].shapePositions = shapeRecords.data();
        ASSERT_EQ(UpdateModelShapeVertices_Platform(sm.handle), 0);
        EXPECT_EQ(sm.model->shapeUpdateDue, 0);
        EXPECT_EQ(frame.shapeChanged, 0);
        // Rounds the address up to a multiple of 16, for example 0x1008 to 0x1010. It has to match
        // where the update starts writing.
        const uint8_t *records =
            reinterpret_cast<const uint8_t *>((reinterpret_cast<uintptr_t>(shapeRecords.data()) + 15) & ~uintptr_t(15));
        // At weight 0.5 x becomes 2 + 10 x 0.5 = 7 and z, 8 bytes on, becomes 6 + 30 x 0.5 = 21.
        EXPECT_FLOAT_EQ(Read<float>(records + 2 * 32), 2.0f + 10.0f * c.moved) << c.kind << " " << c.rate;
        EXPECT_FLOAT_EQ(Read<float>(records + 2 * 32 + 8), 6.0f + 30.0f * c.moved);
        EXPECT_FLOAT_EQ(Read<float>(records + 1 * 32 + 4), 2.0f);
        // Nothing is due any more: a second update leaves the records alone.
        std::fill(shapeRecords.begin(), shapeRecords.end(), uint8_t(0));
        EXPECT_EQ(UpdateModelShapeVertices_Platform(sm.handle), 0);
        // Any rewrite would put at least 2 here, so a zero proves that nothing was written.
        EXPECT_EQ(Read<float>(records + 2 * 32), 0.0f);
    }
}

// ---- The built-in graphs, made on the software renderer ----------------------------------------------

class ModelGraphs : public gfxtest::GfxTest {
protected:
    void SetUp() override {
        GfxTest::SetUp();
        Start(320, 240, 32);
    }
    static uint32_t Pixel(int graph, int x, int y) {
        // The mask drops the top byte, so only the colour is compared.
        return gfxtest::PixelOf(GetGraphRecord(graph, 0)->memImg, x, y) & 0xFFFFFF;
    }
};

TEST_F(ModelGraphs, TheToonRampHasFourStepsAndIsMadeOnceUntilDeleted) {
    // The built-in graphs are asked for with negative numbers, -1 for the ramp and -2 for the
    // gradation; 0 names none.
    EXPECT_EQ(GetDefaultToonGraph(0), -1);
    const int ramp = GetDefaultToonGraph(-1);
    ASSERT_GE(ramp, 0);
    int w = 0, h = 0;
    GetGraphDimensions(ramp, &w, &h);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 8);
    const uint32_t steps[4] = {0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF};
    for (int y : {0, 7})
        for (int s = 0; s < 4; ++s) {
            // Each step is 64 pixels wide and both of its edges are read: step 1 covers x 64 to
            // 127 with 0x555555.
            EXPECT_EQ(Pixel(ramp, 64 * s, y), steps[s]);
            EXPECT_EQ(Pixel(ramp, 64 * s + 63, y), steps[s]);
        }
    EXPECT_EQ(GetDefaultToonGraph(-1), ramp);
    ReleaseHandle(ramp);
    // Releasing the graph must also reset the remembered handle, or the next request would return
    // a dead one.
    EXPECT_EQ(g_ModelSystem.defaultToonGraph, -1);
    const int again = GetDefaultToonGraph(-1);
    EXPECT_GE(again, 0);
    EXPECT_NE(again, ramp);
    ReleaseHandle(again);
}

TEST_F(ModelGraphs, TheGradationRunsFromBlackToWhiteAcross) {
    const int g = GetDefaultToonGraph(-2);
    ASSERT_GE(g, 0);
    // Multiplying by 0x010101 copies x into all three channels, so x 128 must be 0x808080.
    for (int x : {0, 1, 128, 255}) EXPECT_EQ(Pixel(g, x, 3), uint32_t(x) * 0x010101u);
    EXPECT_EQ(GetDefaultToonGraph(-2), g);
    ReleaseHandle(g);
}

TEST_F(ModelGraphs, TheNoTextureGraphsAreWhiteAndBlack) {
    CreateNoTextureGraphs();
    const int white = GetNoTextureGraph(1), black = GetNoTextureGraph(2);
    ASSERT_GE(white, 0);
    ASSERT_GE(black, 0);
    int w = 0, h = 0;
    GetGraphDimensions(white, &w, &h);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 8);
    EXPECT_EQ(Pixel(white, 7, 7), 0xFFFFFFu);
    EXPECT_EQ(Pixel(black, 0, 0), 0x000000u);
    CreateNoTextureGraphs();
    EXPECT_EQ(GetNoTextureGraph(1), white) << "made once";
    ReleaseHandle(white);
    ReleaseHandle(black);
    // Unlike the toon ramp, these are not made again on request: after a release the getter
    // returns -1.
    EXPECT_EQ(GetNoTextureGraph(1), -1);
    EXPECT_EQ(GetNoTextureGraph(2), -1);
}
