// The graph filters on the system's Direct3D 11 (under wine64: Mesa's llvmpipe), with the carried
// filter programs: the colour filters (ColourFilterWinTest.h), the blur, down-scale and resampling
// (SamplingFilterWinTest.h), each blend and channel mix (BlendFilterWinTest.h) and the ambient
// occlusion, applied to generated images, against a C++ evaluation of their formulas on the same
// pixels within 2 in 255 per channel.
#include "BlendFilterWinTest.h"
#include "SsaoEvaluation.h"

#include "MdGfxD3D11.h"
#include "MdGfxDispatch.h"
#include "MdGfxHost.h"
#include "MdGfxMath.h"
#include "MdGfxState.h"
#include "MdGraphFilterPasses.h"

using namespace filterwin;

namespace {

class D3D11FilterWin : public filterwin::BlendFilterWinTest {
protected:
    D3D11FilterWin() : BlendFilterWinTest(GRAPHICS_SELECT_D3D11, GRAPHICS_API_D3D11) {}
};

} // namespace

TEST_F(D3D11FilterWin, EachColourFilterFollowsItsFormula) { CheckEachColourFilter(); }

TEST_F(D3D11FilterWin, AFilterInPlaceAndIntoAnUndrawableGraphAtAnOffsetKeepsItsPixels) { CheckInPlaceAndAtAnOffset(); }

TEST_F(D3D11FilterWin, EachColourFilterEqualsItsSoftwareTwinButWhereTheyDiffer) { CheckAgainstTheSoftwareTwin(); }

TEST_F(D3D11FilterWin, TheYuvProgramsTakeTheMovieTablesSteps) { CheckYuvTakesTheMovieTablesSteps(); }

TEST_F(D3D11FilterWin, TheBlurFollowsItsFormulaDownToTheBottomRows) { CheckBlur(); }

TEST_F(D3D11FilterWin, TheDownScaleAveragesEachBlock) { CheckDownScale(); }

TEST_F(D3D11FilterWin, ResamplingFollowsItsKernels) { CheckResampling({false, true}); }

TEST_F(D3D11FilterWin, EachBlendAndChannelMixFollowsItsFormula) { CheckEachBlendAndChannelMix(); }

namespace {

// The ambient occlusion's scene, 128 x 64: two tilted planes of depth meeting in a step at x = 64
// (the right one nearer), normals leaning out of the view direction by a pattern, and a colour
// gradient; the camera a perspective from 1 to 11 with a 60 degree field of view.
// The depth buffer's value at (x, y), in pixels, on the plane of the left (0) or right (1) half.
double SsaoDepth(double x, double y, int half) { return half ? 0.72 + 0.0002 * x : 0.82 + 0.0004 * x + 0.0003 * y; }

ssaotest::Scene MakeSsaoScene() {
    ssaotest::Scene s;
    s.w = 128, s.h = 64;
    s.nearZ = 1, s.farZ = 11;
    MAT4D projection;
    BuildPerspectiveMatrixD(&projection, 1.0471975511965976, s.nearZ, s.farZ, 0.5);
    // The filter gets the projection as floats: the evaluation takes the same values.
    MAT4F asFloat;
    ConvertMat4DToMat4F(&asFloat, &projection);
    ConvertMat4FToMat4D(&projection, &asFloat);
    MAT4D inverse;
    InvertMatrix4x4D(&inverse, &projection);
    std::memcpy(s.projection, projection.m, sizeof s.projection);
    std::memcpy(s.inverse, inverse.m, sizeof s.inverse);
    s.kernel = kSsaoKernel;
    s.noise = kSsaoNoiseTable;
    auto encode = [](double c) { return uint32_t(std::lround((c * 0.5 + 0.5) * 255)); };
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            s.depth.push_back(float(SsaoDepth(x + 0.5, y + 0.5, x >= s.w / 2 ? 1 : 0)));
            const double nx = ((x % 16) - 8) / 10.0, ny = ((y % 8) - 4) / 8.0, nz = -0.5;
            const double l = std::sqrt(nx * nx + ny * ny + nz * nz);
            s.normals.push_back(0xFF000000u | encode(nx / l) << 16 | encode(ny / l) << 8 | encode(nz / l));
            s.colour.push_back(0xFF000000u | uint32_t(x * 2) << 16 | uint32_t(y * 4) << 8 | uint32_t(200 - x));
        }
    return s;
}

} // namespace

TEST_F(D3D11FilterWin, TheAmbientOcclusionFollowsItsThreePasses) {
    ssaotest::Scene scene = MakeSsaoScene();
    const int w = scene.w, h = scene.h;
    auto pixelOf = [&](const std::vector<uint32_t> &p) {
        return [&p, w](int x, int y) { return p[size_t(y) * size_t(w) + size_t(x)]; };
    };
    const int normals = MakeGraph(w, h, pixelOf(scene.normals)), colour = MakeGraph(w, h, pixelOf(scene.colour));
    // The depth graph: its depth drawn by two quads whose corners carry the planes' depths, then its
    // colour copied in.
    GRAPH_CREATE_PARAM &create = g_GraphicsState.createSettings;
    create.depthBits = 32;
    create.depthBuffer = 0; // kept inverted: 0 asks for a depth buffer
    const int depth = CreateScreenGraph(w, h, 1);
    create.depthBits = 0;
    const int target = CreateScreenGraph(w, h, 1);
    ASSERT_GE(normals, 0);
    ASSERT_GE(colour, 0);
    ASSERT_GE(depth, 0);
    ASSERT_GE(target, 0);
    int tw = 0, th = 0;
    GetGraphTextureSize(normals, &tw, &th);
    ASSERT_EQ(tw, w); // every read clamped at the image's edges
    ASSERT_EQ(th, h);
    DRAW_SETTINGS &draw = g_GraphicsState.draw;
    int32_t saved[4];
    std::memcpy(saved, draw.depth2D, sizeof saved);
    const int32_t writeAlways[4] = {1, 1, 8, 0}; // on, written, compared always, no bias
    ASSERT_EQ(SelectDrawTarget(depth), 0);
    std::memcpy(draw.depth2D, writeAlways, sizeof writeAlways);
    for (const int half : {0, 1}) {
        const float x0 = float(half * w / 2), x1 = float((half + 1) * w / 2);
        const float corners[4][2] = {{x0, 0}, {x1, 0}, {x0, float(h)}, {x1, float(h)}};
        // Inside each half the depth is linear in x and y: its corners' values span it.
        VTX2D_TEX quad[4] = {};
        for (int i = 0; i < 4; ++i)
            quad[i] = VTX2D_TEX{corners[i][0], corners[i][1], float(SsaoDepth(corners[i][0], corners[i][1], half)),
                                1.0f, 255, 255, 255, 255, 0.0f, 0.0f};
        ASSERT_EQ(DrawVertexList2D(quad, 4, 5, GetWhiteGraph8x8(), 0), 0);
    }
    FlushPendingDraws();
    std::memcpy(draw.depth2D, saved, sizeof saved);
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    ASSERT_EQ(CopyGraphRegionToGraph(colour, 0, 0, 0, 0, w, h, 0, 0, depth), 0);
    // The camera the filter reads.
    CAMERA_STATE &camera = g_GraphicsState.camera;
    const CAMERA_STATE savedCamera = camera;
    camera.nearZ = scene.nearZ, camera.farZ = scene.farZ;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) camera.projectionF.m[i][j] = float(scene.projection[i][j]);

    struct Case {
        const char *what;
        double radius, minimum, maximum, strength, power;
        int occlusion[3];
        bool manyAtTheOcclusionColour;
        bool inPlace; // the normals copied into the destination first, and filtered there
    };
    const Case cases[] = {
        {"strength 0.75, power 2", 0.5, 0.005, 0.2, 0.75, 2.0, {40, 20, 90}, false, false},
        {"the same in place", 0.5, 0.005, 0.2, 0.75, 2.0, {40, 20, 90}, false, true},
        {"strength 0: the scene colour", 0.5, 0.005, 0.2, 0.0, 2.0, {40, 20, 90}, false, false},
        {"the minimum at the maximum: nothing counted", 0.5, 0.2, 0.2, 1.0, 1.5, {255, 0, 0}, false, false},
        {"strength 16: the occlusion colour where the term is 0", 0.5, 0.005, 0.2, 16.0, 1.5, {10, 200, 30}, true,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        scene.radius = c.radius, scene.minimum = c.minimum, scene.maximum = c.maximum;
        scene.strength = c.strength, scene.power = c.power;
        std::memcpy(scene.occlusion, c.occlusion, sizeof scene.occlusion);
        const int occlusionColor = int(PackScreenColor(c.occlusion[0], c.occlusion[1], c.occlusion[2]));
        if (c.inPlace) {
            ASSERT_EQ(CopyGraphRegionToGraph(normals, 0, 0, 0, 0, w, h, 0, 0, target), 0);
            ASSERT_EQ(ApplyGraphFilter(target, 19, depth, c.radius, c.minimum, c.maximum, c.strength, occlusionColor,
                                       c.power),
                      0);
        } else {
            ASSERT_EQ(FillGraph(target, 0, 0, 0, 0), 0);
            ASSERT_EQ(ApplyGraphFilterToGraph(normals, target, 19, depth, c.radius, c.minimum, c.maximum, c.strength,
                                              occlusionColor, c.power),
                      0);
        }
        const ssaotest::Counts counts = ssaotest::CountOcclusion(scene);
        const std::vector<ssaotest::Pixel> low = ssaotest::Evaluate(scene, counts.low);
        const std::vector<ssaotest::Pixel> high = ssaotest::Evaluate(scene, counts.high);
        int atOcclusion = 0;
        for (const ssaotest::Pixel &p : high)
            if (std::lround(p.c[0] * 255) == c.occlusion[0] && std::lround(p.c[1] * 255) == c.occlusion[1] &&
                std::lround(p.c[2] * 255) == c.occlusion[2])
                ++atOcclusion;
        if (c.manyAtTheOcclusionColour) { EXPECT_GT(atOcclusion, w * h / 10); }
        // Each channel within 2 in 255 of the span between the lowest and the highest counts' result.
        const std::vector<uint32_t> got = ReadBack(target);
        ASSERT_EQ(got.size(), size_t(w) * size_t(h));
        int bad = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            const int have[4] = {int((got[i] >> 16) & 255), int((got[i] >> 8) & 255), int(got[i] & 255),
                                 int(got[i] >> 24)};
            for (int k = 0; k < 4; ++k) {
                const double a = low[i].c[k] * 255, b = high[i].c[k] * 255;
                if (have[k] >= std::min(a, b) - 2 && have[k] <= std::max(a, b) + 2) continue;
                if (bad++ < 5)
                    ADD_FAILURE() << "(" << i % size_t(w) << ", " << i / size_t(w) << ") channel " << k << ": "
                                  << have[k] << " for " << a << " .. " << b;
            }
        }
        EXPECT_EQ(bad, 0);
    }
    camera = savedCamera;
    for (const int g : {normals, colour, depth, target}) ReleaseHandle(g);
}
