// Lights, camera and 3-D maths: matrix builders, inversion and products, the camera angles, the
// default camera of a draw target, the view frustum, and the device slots of the light table.
#include "unit/GfxTestUtil.h"

#include <cmath>

// This file's own names, apart from those of the other files in its unity group.
namespace file_GfxMathTest {

using namespace gfxtest;

namespace {

GRAPHICS_STATE &G = g_GraphicsState;

void ExpectMatrix(const MAT4D &m, const double (&e)[4][4], const char *what) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(m.m[i][j], e[i][j], 1e-9) << what << " [" << i << "][" << j << "]";
}

} // namespace

TEST(GfxMath, MatrixBuilders) {
    SetProjectionAspectSource(640, 480);
    MAT4D m;
    const double cot = 1.0 / std::tan(0.5);
    ASSERT_EQ(BuildPerspectiveMatrixD(&m, 1.0, 10.0, 110.0, -1.0), 0); // aspect from the source: 0.75
    ExpectMatrix(m, {{cot * 0.75, 0, 0, 0}, {0, cot, 0, 0}, {0, 0, 1.1, 1}, {0, 0, -11.0, 0}}, "perspective");
    EXPECT_EQ(BuildPerspectiveMatrixD(&m, 1.0, 5.0, 5.0, 1.0), -1);   // near = far
    EXPECT_EQ(BuildPerspectiveMatrixD(&m, 0.0, 1.0, 5.0, 1.0), -1);   // no field of view
    SetProjectionAspectSource(0, 480);
    ASSERT_EQ(BuildPerspectiveMatrixD(&m, 1.0, 10.0, 110.0, -1.0), 0);
    EXPECT_NEAR(m.m[0][0], cot * 0.75, 1e-12);
    SetProjectionAspectSource(640, 480);

    ASSERT_EQ(BuildOrthoMatrixD(&m, 100.0, 0.0, 50.0, 0.5), 0);
    ExpectMatrix(m, {{0.01, 0, 0, 0}, {0, 0.02, 0, 0}, {0, 0, 0.02, 0}, {0, 0, 0, 1}}, "ortho");
    EXPECT_EQ(BuildOrthoMatrixD(&m, 100.0, 3.0, 3.00001, 1.0), -1);

    ASSERT_EQ(BuildViewportMatrixD(&m, 320, 240, 640, 480), 0);
    ExpectMatrix(m, {{320, 0, 0, 0}, {0, -240, 0, 0}, {0, 0, 1, 0}, {320, 240, 0, 1}}, "viewport");

    const VEC3D eye = {1, 2, 3}, target = {1, 2, 13}, up = {0, 1, 0};
    ASSERT_EQ(BuildLookAtMatrixD(&m, &eye, &target, &up), 0);
    ExpectMatrix(m, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-1, -2, -3, 1}}, "look-at");

    double face[4];
    const VEC3D p = {0, 0, 5}, n = {0, 0, 2}, zero = {0, 0, 0};
    BuildFaceFromPointNormalD(face, &p, &n);
    EXPECT_DOUBLE_EQ(face[2], 1.0);
    EXPECT_DOUBLE_EQ(face[3], -5.0);
    BuildFaceFromPointNormalD(face, &p, &zero);
    EXPECT_DOUBLE_EQ(face[0], -1.0);
    EXPECT_DOUBLE_EQ(face[3], -1.0);
}

TEST(GfxMath, InversionProductsAndVectors) {
    MAT4F a = {{{2, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 8, 0}, {1, 2, 3, 1}}}, inv, product;
    ASSERT_EQ(InvertMatrix4x4(&inv, &a), 0);
    MultiplyMatrix4x4(&product, &a, &inv);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(product.m[i][j], i == j ? 1.0f : 0.0f, 1e-6f);
    MAT4F zeroRow = a;
    for (float &v : zeroRow.m[2]) v = 0;
    inv.m[0][0] = 42;
    EXPECT_EQ(InvertMatrix4x4(&inv, &zeroRow), -1);
    EXPECT_EQ(inv.m[0][0], 42); // untouched
    EXPECT_EQ(MultiplyMatrix4x4(nullptr, &a, &a), 0);
    // The float product may write into its first input.
    MultiplyMatrix4x4(&a, &a, &a);
    EXPECT_FLOAT_EQ(a.m[3][0], 1 * 2 + 1);
    // The double product writes row by row: out may be the first input.
    MAT4D d, e;
    ConvertMat4FToMat4D(&d, &a);
    LoadIdentityMatrixD(&e);
    e.m[3][1] = 5;
    MultiplyMatrix4x4D(&d, &d, &e);
    EXPECT_DOUBLE_EQ(d.m[3][1], a.m[3][1] + 5);

    EXPECT_FLOAT_EQ(NormalizeVector3(VEC3F{0, 3, 4}).z, 0.8f);
    EXPECT_FLOAT_EQ(NormalizeVector3(VEC3F{0, 0, 1e-4f}).x, -1.0f);
    EXPECT_FLOAT_EQ(VectorLength3(VEC3F{3, 4, 0}), 5.0f);
    EXPECT_FLOAT_EQ(VectorLength3(VEC3F{1e-4f, 0, 0}), 0.0f);
    const VEC3D c = CrossVector3D(VEC3D{1, 0, 0}, VEC3D{0, 1, 0});
    EXPECT_DOUBLE_EQ(c.z, 1.0);
    MAT4F t = {{{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {10, 11, 12, 1}}};
    const VEC3F point = TransformPoint3(VEC3F{1, 1, 1}, &t), dir = TransformDirection3(VEC3F{1, 1, 1}, &t);
    EXPECT_FLOAT_EQ(point.x, 22.0f);
    EXPECT_FLOAT_EQ(dir.x, 12.0f);
    MAT4D td;
    ConvertMat4FToMat4D(&td, &t);
    MAT3X4D t34;
    MAT3X4F t34f;
    MAT4F back;
    ConvertMatrixDToTransposed3x4D(&t34, &td);
    EXPECT_DOUBLE_EQ(t34.m[0][3], 10.0);
    ConvertTransposed3x4DToF(&t34f, &t34);
    ConvertTransposed3x4FToMatrixF(&back, &t34f);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(back.m[i][j], t.m[i][j]);
}

TEST(GfxMath, CameraAnglesFromAView) {
    // Looking straight up the y axis with z as up: the straight-up branch, H = 0, V = -pi/2.
    SetCameraEyeTargetUpD(0, 0, 0, 0, 10, 0, 0, 0, 1);
    EXPECT_DOUBLE_EQ(G.camera.horizontalRotation, 0.0);
    EXPECT_NEAR(G.camera.verticalRotation, -1.5707963267948966, 1e-12);
    // Looking along +x: a quarter turn horizontally, level, no twist.
    SetCameraEyeTargetUpD(0, 0, 0, 10, 0, 0, 0, 1, 0);
    EXPECT_NEAR(G.camera.horizontalRotation, 1.5707963267948966, 1e-12);
    EXPECT_NEAR(G.camera.verticalRotation, 0.0, 1e-12);
    EXPECT_NEAR(G.camera.twist, 0.0, 1e-12);
}

class GfxCamera : public GfxTest {};

TEST_F(GfxCamera, TheDefaultCameraMapsDepthZeroOntoThePixels) {
    Start(640, 480, 32);
    const CAMERA_STATE &c = G.camera;
    const double d = 240 / 0.57735026;
    EXPECT_NEAR(c.eye.z, -d, 1e-3);
    EXPECT_NEAR(c.eye.z, -415.69, 0.01);
    EXPECT_NEAR(c.nearZ, d * 0.1, 1e-9);
    EXPECT_NEAR(c.farZ, d + 20000, 1e-9);
    EXPECT_NEAR(c.nearZ, 41.57, 0.01);
    EXPECT_NEAR(c.farZ, 20415.69, 0.01);
    // At depth 0 one unit is one pixel; world y points up the screen.
    const VEC3D s = ConvertWorldToScreenD(VEC3D{100, 50, 0});
    EXPECT_NEAR(s.x, 100, 1e-3);
    EXPECT_NEAR(s.y, 480 - 50, 1e-3);
    const VEC3D s2 = ConvertWorldToScreenD(VEC3D{101, 51, 0});
    EXPECT_NEAR(s2.x - s.x, 1.0, 1e-6);
    EXPECT_NEAR(s.y - s2.y, 1.0, 1e-6);
    const VEC3D w = ConvertScreenToWorldD(s);
    EXPECT_NEAR(w.x, 100, 1e-3);
    EXPECT_NEAR(w.y, 50, 1e-3);
}

TEST_F(GfxCamera, BoxesAgainstTheViewFrustum) {
    Start(640, 480, 32);
    RecomputeCameraMatrices();
    auto box = [](float x0, float y0, float z0, float size) {
        std::vector<VEC3F> v;
        for (int i = 0; i < 8; ++i) v.push_back(VEC3F{x0 + (i & 1) * size, y0 + ((i >> 1) & 1) * size, z0 + (i >> 2) * size});
        return v;
    };
    EXPECT_EQ(IsBoxOutsideViewFrustum(box(300, 200, 0, 10).data()), 0);     // on screen
    EXPECT_EQ(IsBoxOutsideViewFrustum(box(-500, 200, 0, 10).data()), 1);    // all left of it
    EXPECT_EQ(IsBoxOutsideViewFrustum(box(-20, 200, 0, 40).data()), 0);     // straddles the left edge
    EXPECT_EQ(IsBoxOutsideViewFrustum(box(-500, -500, 0, 10).data()), 1);   // beyond two faces at once
    EXPECT_EQ(IsBoxOutsideViewFrustum(box(300, 200, -2000, 10).data()), 1); // behind the eye
    // A box whose corners each lie outside some face, but never all behind one: not reported.
    std::vector<VEC3F> straddle = {{-100, 240, 0}, {740, 240, 0}, {320, -100, 0}, {320, 580, 0},
                                   {-100, 240, 0}, {740, 240, 0}, {320, -100, 0}, {320, 580, 0}};
    EXPECT_EQ(IsBoxOutsideViewFrustum(straddle.data()), 0);
}

TEST_F(GfxCamera, LightsTakeDeviceSlotsByTypeAndSlot) {
    G.softwareOnlyRequested = 0;
    FakeBackend<2>::Install();
    Rec(2).caps.renderTargetSlots = 1;
    ASSERT_EQ(StartGraphics(), 0);
    ASSERT_EQ(GetGraphicsApi(), 2);
    const int defaultLight = G.lights.defaultLight;
    ASSERT_GE(defaultLight, 0);
    EXPECT_EQ(GetHandleType(defaultLight), HANDLE_TYPE_LIGHT);
    auto make = [](int type) {
        const int h = AllocLightHandle();
        GetLightRecord(h)->param.type = type;
        return h;
    };
    const int a = make(LIGHT_TYPE_POINT), b = make(LIGHT_TYPE_DIRECTIONAL), c = make(LIGHT_TYPE_SPOT);
    Rec(2).lightStates.clear();
    Rec(2).lightEnables.clear();
    RefreshLightsOnDevice();
    EXPECT_EQ(GetLightRecord(defaultLight)->deviceSlot, 0);
    EXPECT_EQ(GetLightRecord(b)->deviceSlot, 1);
    EXPECT_EQ(GetLightRecord(c)->deviceSlot, 2);
    EXPECT_EQ(GetLightRecord(a)->deviceSlot, 3);
    EXPECT_EQ(Rec(2).lightStates.size(), 4u);

    // Nothing changed: nothing is sent again.
    Rec(2).lightStates.clear();
    RefreshLightsOnDevice();
    EXPECT_TRUE(Rec(2).lightStates.empty());

    // C goes: A moves to slot 2 and is sent again; slot 3 is switched off.
    EXPECT_EQ(DeleteLight(c), 0);
    EXPECT_EQ(DeleteLight(c), -1);
    Rec(2).lightEnables.clear();
    RefreshLightsOnDevice();
    EXPECT_EQ(GetLightRecord(a)->deviceSlot, 2);
    EXPECT_EQ(Rec(2).lightStates, (std::vector<std::vector<int>>{{2, LIGHT_TYPE_POINT}}));
    EXPECT_EQ(Rec(2).lightEnables, (std::vector<std::vector<int>>{{2, 1}, {3, 0}}));

    // DeleteAllLights keeps the default light.
    EXPECT_EQ(DeleteAllLights(), 0);
    EXPECT_EQ(GetLightCount(), 1);
    EXPECT_NE(GetLightRecord(defaultLight), nullptr);
    // A directional light's direction is normalised.
    const int n = CreateDirectionalLight(VEC3F{0, 3, 4});
    EXPECT_FLOAT_EQ(GetLightRecord(n)->param.direction[2], 0.8f);
    EXPECT_FLOAT_EQ(GetLightRecord(n)->param.range, 2000.0f);
    EXPECT_FLOAT_EQ(GetLightRecord(n)->param.ambient[0], 0.33f);
}

TEST_F(GfxCamera, TheLightTableRefusesAFullTable) {
    Start();
    std::vector<int> handles;
    for (int i = GetLightCount(); i < MAX_LIGHT_NUM; ++i) handles.push_back(AllocLightHandle());
    EXPECT_EQ(GetLightCount(), MAX_LIGHT_NUM);
    EXPECT_EQ(AllocLightHandle(), -1);
    DeleteLight(handles[10]);
    const int again = AllocLightHandle();
    EXPECT_EQ(GetHandleIndex(again), GetHandleIndex(handles[10]));
    EXPECT_NE(again, handles[10]); // a new check value
}

} // namespace file_GfxMathTest
