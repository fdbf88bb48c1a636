// The model buffers of a synthetic base on the recording Direct3D 11 fake: what the set-up creates
// and uploads (where and how much), the release, the restart's rebuild, and a failing buffer
// creation that leaves nothing.
#include "unit/D3D11TestUtil.h"
#include "unit/ModelTestUtil.h"

#include "MdModel.h"
#include "MdModelVertexBuffer.h"

// This file's own names, apart from those of the other files in its unity group.
namespace file_ModelD3D11Test {

using namespace d3d11test;
using namespace modeltest;

namespace {

class ModelD3D11 : public D3D11Test {
protected:
    void SetUp() override {
        D3D11Test::SetUp();
        ASSERT_EQ(Start(), 0);
        ASSERT_EQ(StartModelSystem(), 0);
        ASSERT_EQ(IsModelSystemStarted(), 1);
        handle = CreateTypedHandle(HANDLE_TYPE_MODELBASE, 0, -1);
        base = reinterpret_cast<MODEL_BASE_HANDLE_DATA *>(GetHandleRecord(handle));
        base->referenceCount = 1;
        records = std::make_unique<SyntheticBase>(CubeAndStrips(), base);
    }
    void TearDown() override {
        TerminateModelSystem();
        records.reset();
        D3D11Test::TearDown();
    }
    int handle = -1;
    MODEL_BASE_HANDLE_DATA *base = nullptr;
    std::unique_ptr<SyntheticBase> records;
};

} // namespace

TEST_F(ModelD3D11, SetUpCreatesAndUploadsEachNodeOnceAndTeardownReleasesThem) {
    const int live = fake->LiveObjectCount();
    fake->uploads.clear();
    ASSERT_EQ(SetUpModelBaseVertexBuffers_Platform(handle, 1, 0), 0);
    EXPECT_EQ(base->vertexBuffersSetUp, 1);
    EXPECT_EQ(base->setUpArgument, 1);
    EXPECT_EQ(base->vertexBufferNodeTotal, 3);
    EXPECT_EQ(fake->LiveObjectCount(), live + 6);
    ASSERT_EQ(fake->uploads.size(), 6u);
    // The bytes themselves are compared on the system's device (ModelWinTest.cpp).
    const MODEL_VERTEX_BUFFER *cube = records->list(0).vertexBuffer;
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->vertexData, nullptr);
    EXPECT_EQ(fake->uploads[0].resource, fake->IdOf(cube->slots[0]));
    EXPECT_EQ(fake->uploads[0].box.right, 24u * 64u);
    EXPECT_EQ(fake->uploads[1].box.right, 48u * 2u);

    EXPECT_EQ(SetUpModelBaseVertexBuffers_Platform(handle, 1, 0), 0) << "a second set-up changes nothing";
    EXPECT_EQ(fake->LiveObjectCount(), live + 6);

    // A restart releases every base's buffers with the device and builds them on the new one.
    ASSERT_EQ(RestartGraphicsSystem_Platform(1, 640, 480, 32, 0), 0);
    EXPECT_EQ(base->vertexBuffersSetUp, 1);
    EXPECT_NE(records->list(1).vertexBuffer, nullptr);

    const int afterRestart = fake->LiveObjectCount();
    EXPECT_EQ(TerminateModelBaseVertexBuffers_Platform(handle), 0);
    EXPECT_EQ(fake->LiveObjectCount(), afterRestart - 6);
    EXPECT_EQ(base->vertexBuffersSetUp, 0);
    EXPECT_EQ(base->vertexBufferNodeTotal, 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(records->list(i).vertexBuffer, nullptr);
        EXPECT_EQ(records->list(i).baseVertex, 0);
        EXPECT_EQ(records->list(i).firstFaceIndex, 0);
    }
    EXPECT_EQ(TerminateModelBaseVertexBuffers_Platform(handle), 0) << "a base without buffers";
    EXPECT_EQ(TerminateModelBaseVertexBuffers_Platform(-1), -1);
    EXPECT_EQ(SetUpModelBaseVertexBuffers_Platform(-1, 1, 0), -1);
}

TEST_F(ModelD3D11, AFailedBufferCreationLeavesTheBaseWithoutBuffers) {
    const int live = fake->LiveObjectCount();
    fake->FailCall("CreateBuffer", MD_E_FAIL, 3);
    EXPECT_EQ(SetUpModelBaseVertexBuffers_Platform(handle, 1, 0), -1);
    EXPECT_EQ(base->vertexBuffersSetUp, 0);
    EXPECT_EQ(base->vertexBufferNodeTotal, 0);
    EXPECT_EQ(records->list(0).vertexBuffer, nullptr);
    EXPECT_EQ(records->list(1).vertexBuffer, nullptr);
    for (int c = 0; c < MODEL_VERTEX_CLASS_COUNT; ++c) EXPECT_EQ(base->classHead[c], nullptr);
    EXPECT_EQ(fake->LiveObjectCount(), live);
    fake->ClearFailures();
    EXPECT_EQ(SetUpModelBaseVertexBuffers_Platform(handle, 1, 0), 0) << "a later set-up succeeds";
}

TEST_F(ModelD3D11, DeletingTheBaseReleasesItsBuffers) {
    const int live = fake->LiveObjectCount();
    ASSERT_EQ(SetUpModelBaseVertexBuffers_Platform(handle, 1, 0), 0);
    ASSERT_EQ(DeleteTypedHandle(handle), 0);
    EXPECT_EQ(GetHandleRecord(handle), nullptr);
    EXPECT_EQ(fake->LiveObjectCount(), live);
}

} // namespace file_ModelD3D11Test
