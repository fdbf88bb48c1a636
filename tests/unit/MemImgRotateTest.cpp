// The quadrilateral blit and the rotated blit: every variant against the slow 64-bit model over
// random images, angles, scales and turns, the placement, scale and mirror rows, the box thresholds,
// quarter turns, the identities with the blits and between modes, and the refusals and faults.
#include "MemImgModel.h"
#include "MdMemImgRotate.h"
#include "MdMemImgTriangle.h"
#include "unit/KernelPathParam.h"

#include <climits>
#include <cmath>
#include <limits>

using namespace memimg_test;

// Runs the rotated and the quadrilateral blit once per kernel path and compares whole surfaces
// with what they should hold. The random test takes its expected pixels from ModelRotated; the
// placement tests draw a CodedSource, whose pixels name their own position, so the expected texel
// can be written down directly. Blend mode, bright colour, border table and clip rectangle are
// global renderer state shared by the model and the blits, so a case sets them before either runs.
// The model starts from a snapshot of the destination and therefore has to run before the blit
// that changes it.
class MemImgRotateKernels : public kernel_path_test::KernelPathTest {};
class MemImgRotateFrames : public kernel_path_test::KernelPathTest {};
// A TEST_P suite runs nothing until it is instantiated, so a new fixture class here needs its own
// line as well.
INSTANTIATE_KERNEL_PATHS(MemImgRotateKernels);
INSTANTIATE_KERNEL_PATHS(MemImgRotateFrames);

// ---- Every variant against the model ----------------------------------------------------------------

TEST_P(MemImgRotateKernels, EveryRotatedVariantMatchesTheModel) {
    // The fixed seed makes a failing round repeatable. Every later case depends on the draws
    // before it, so an added or removed rng() call changes all the rounds that follow.
    std::mt19937 rng(13101);
    // ModeDraws knows no mode 7, so its rounds expect an untouched destination.
    const int modes[] = {0, 1, 2, 3, 4, 10, 11, 7};
    const float angles[] = {0.0f, kPi / 2, kPi, -kPi / 2, 0.5236f, 0.7854f, -2.1f, 5.9f};
    int rounds = 0, drawn = 0;
    for (int fmt = 0; fmt < 2; ++fmt)
        for (int form = 0; form < 3; ++form)
            for (int mode : modes)
                for (int blendOn = 0; blendOn < 2; ++blendOn)
                    for (int white = 0; white < 2; ++white)
                        for (int flag = 0; flag < 2; ++flag)
                            for (int turn = 0; turn < 4; ++turn)
                                for (int rep = 0; rep < 2; ++rep) {
                                    // The loops make 2 * 3 * 8 * 2 * 2 * 2 * 4 * 2 = 3072 rounds.
                                    ++rounds;
                                    // At least 2 each way, because Source takes its colour key
                                    // from pixel (1, 1).
                                    const int sw = 2 + int(rng() % 8), sh = 2 + int(rng() % 7);
                                    Source src(sw, sh, fmt, form, rng);
                                    // As large as the source or slightly larger, so the blend
                                    // image is accepted and its pitch can differ from the
                                    // source's. RefusalsLeaveTheDestination covers the smaller
                                    // one.
                                    BlendImage bl(sw + int(rng() % 2), sh + int(rng() % 3), rng);
                                    Surface dst(25, 21, fmt);
                                    dst.Randomize(rng);
                                    RandomState(rng, mode, white != 0, rep);
                                    // Without a colour key the model clears the transparency flag.
                                    // Keyed pixels are then drawn, and a source with alpha is
                                    // blended throughout, even where its alpha is 0 or 255.
                                    if (rng() % 4 == 0) src.img.base->useColorKey = 0;
                                    // The first repetition takes any angle from about -6.67 to
                                    // 6.66, a little over a full turn each way; the second takes
                                    // the listed ones, where steps become 0 or change sign.
                                    const float angle = rep ? angles[rng() % 8] : float(int(rng() % 2000) - 1000) / 150.0f;
                                    const float scales[] = {1.0f, 0.5f, 2.0f, 1.37f, 0.73f, -1.0f, 3.1f};
                                    // Two rounds in three use one scale for both axes. The list's
                                    // -1 mirrors through the scale, which is a different path from
                                    // the turn arguments.
                                    const float xs = scales[rng() % 7], ys = rng() % 3 ? xs : scales[rng() % 7];
                                    // Centres run from 3 pixels outside the 25 x 21 surface to 2
                                    // past its far edges, so many pictures are cut by a border.
                                    const int cx = int(rng() % 31) - 3, cy = int(rng() % 27) - 3;
                                    const MEMIMG *blend = blendOn ? &bl.img : nullptr;
                                    const std::vector<uint32_t> before = dst.Snapshot();
                                    // The bits of turn give the two mirror arguments. turn & 2
                                    // passes 2 rather than 1, so any nonzero value has to count as
                                    // turned.
                                    const std::vector<uint32_t> want =
                                        ModelRotated(dst, &src.img, cx, cy, angle, xs, ys, flag, turn & 1, turn & 2, blend);
                                    MemImgBlitRotated(&dst.view, &src.img, cx, cy, angle, xs, ys, flag, turn & 1, turn & 2, blend);
                                    const std::vector<uint32_t> got = dst.Snapshot();
                                    ASSERT_EQ(got, want) << "fmt " << fmt << " " << FormName(form) << " mode " << mode << " P "
                                                         << MemImgBlendParam << " blend " << blendOn << " flag " << flag
                                                         << " turn " << turn << " angle " << angle << " scale " << xs << ","
                                                         << ys << " centre " << cx << "," << cy << "; " << Where(got, want, 25);
                                    // The snapshot comparison covers the surface's own pixels;
                                    // this one looks for writes around them.
                                    ASSERT_TRUE(dst.GuardIntact());
                                    // Counts the rounds that changed something. Mode 7, parameter
                                    // 0 in modes 1 and 2, and pictures outside the clip rectangle
                                    // legitimately change nothing.
                                    drawn += got != before;
                                }
    // These two bounds keep the test from passing emptily: the model and the blit would also agree
    // if both drew nothing, so over a third of the rounds must change the surface.
    EXPECT_GT(rounds, 1500);
    EXPECT_GT(drawn, rounds / 3);
}

// ---- Quadrilaterals ------------------------------------------------------------------------------

namespace {

// The corners go row by row, not round the outline: top left, top right, bottom left, bottom right
// for an upright picture. Corners 1 and 2 are thus the ends of the diagonal that both triangles
// share, and exchanging corners mirrors the picture.
MEMIMG_QUAD Quad(int x0, int y0, int x1, int y1, int x2, int y2, int x3, int y3) {
    MEMIMG_QUAD q;
    q.corners[0] = {x0, y0};
    q.corners[1] = {x1, y1};
    q.corners[2] = {x2, y2};
    q.corners[3] = {x3, y3};
    return q;
}

} // namespace

// A mirrored quad is not the upright one reversed in place. With corner 0 at x = 9 and corner 1 at
// x = 3, column 9 shows texel 0 and column 4 texel 5, while column 3 gets u = 6, past the 6-wide
// source, and stays empty. Top to bottom, texel row 0 belongs to y = 6, the bottom corners' row,
// which the scan leaves out.
TEST_P(MemImgRotateFrames, QuadsPlaceMirrorAndBlendTheDiagonalTwice) {
    CodedSource src(6, 4);
    ResetRenderer();
    struct Row {
        const char *what;
        MEMIMG_QUAD q;
        int (*map)(int, int, int *, int *); // source (i, j) -> destination, or false when not shown
    } rows[] = {
        {"upright", Quad(3, 2, 9, 2, 3, 6, 9, 6), [](int i, int j, int *x, int *y) { return *x = 3 + i, *y = 2 + j, 1; }},
        {"corners 0<->1, 2<->3: left to right, one column right", Quad(9, 2, 3, 2, 9, 6, 3, 6),
         [](int i, int j, int *x, int *y) { return *x = 9 - i, *y = 2 + j, 1; }},
        {"corners 0<->2, 1<->3: top to bottom, row 0 not shown", Quad(3, 6, 9, 6, 3, 2, 9, 2),
         [](int i, int j, int *x, int *y) { return *x = 3 + i, *y = 6 - j, j >= 1 ? 1 : 0; }},
    };
    for (const Row &r : rows) {
        Surface dst(14, 10, 1);
        dst.Fill(0);
        const MEMIMG_QUAD before = r.q;
        MemImgBlitQuad(&dst.view, &src.img, &r.q, 0, nullptr);
        // Compares the record's bytes, so a blit that sorted or clipped the corners in place would
        // fail here.
        EXPECT_EQ(std::memcmp(&before, &r.q, sizeof before), 0) << "the record is only read";
        std::set<std::pair<int, int>> shown;
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 6; ++i) {
                int x, y;
                // A texel that is not shown adds nothing to the set; the count after the loops
                // then requires its place to be empty.
                if (!r.map(i, j, &x, &y)) continue;
                EXPECT_EQ(dst.Get(x, y), CodedSource::At(i, j)) << r.what << " texel " << i << "," << j;
                shown.insert({x, y});
            }
        // Finds stray pixels. No coded texel is 0, so zeros are untouched pixels, and with the
        // shown ones they must fill the 14 x 10 surface: 116 + 24 upright, 122 + 18 with one row
        // missing.
        EXPECT_EQ(PixelsOf(dst, 0).size() + shown.size(), 140u) << r.what;
    }
    // The diagonal from corner 1 to corner 2 belongs to both triangles: it is blended twice.
    MEMIMG grey{};
    ASSERT_EQ(MemImgSetUp(&grey, 8, 8, -1, 0, 1, 0, 0, 0, nullptr), 0);
    grey.base->useColorKey = 0;
    MemImgFillRect(&grey, nullptr, 0x00000010);
    Surface dst(12, 12, 1);
    dst.Fill(0);
    // Mode 2 adds the source scaled by the parameter, and 255 leaves it whole: 255 * 0x10 / 255 =
    // 0x10. One pass over the zeroed surface gives 0x10, two give 0x20.
    MemImgSetBlendMode(2, 255);
    const MEMIMG_QUAD q = Quad(0, 0, 8, 0, 0, 8, 8, 8);
    MemImgBlitQuad(&dst.view, &grey, &q, 0, nullptr);
    // Both triangles include their edge columns. In row 3 the first covers columns 0 to 5 and the
    // second starts at 5, so only column 5 is added twice; its column 8 lies past the source.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(dst.Get(x, y), x + y == 8 ? 0x20u : 0x10u) << x << "," << y;
    MemImgRelease(&grey);
}

TEST_P(MemImgRotateFrames, QuadBoxThresholds) {
    // The box reaches 2 pixels left and above the corners and 4 right and below: the last positions
    // that still reach the clip rectangle draw their pixels inside it; one further draws nothing.
    CodedSource src(4, 4);
    // The clip rectangle spans x 4 to 13 and y 4 to 11. At dx = -7 the largest corner x is 1, and
    // 1 + 4 = 5 still passes the clip's left side, so the triangles are set up but cover nothing
    // inside. At dx = -8 it is 0, and 0 + 4 = 4 leaves the box empty.
    struct Row {
        const char *what;
        int dx, dy;   // offset of a 4 x 4 upright quad placed just outside one side of the clip
        bool draws;
    } rows[] = {
        {"largest x = clip left + 1", -3, 0, true},
        {"largest x = clip left (its column lies past the source)", -4, 0, false},
        {"largest x = clip left - 3 (triangles set up)", -7, 0, false},
        {"largest x = clip left - 4 (box empty)", -8, 0, false},
        {"smallest x = clip right - 1", 9, 0, true},
        {"smallest x = clip right + 2", 12, 0, false},
        {"largest y = clip top + 1", 0, -3, true},
        {"largest y = clip top - 4", 0, -8, false},
        {"smallest y = clip bottom - 1", 0, 7, true},
        {"smallest y = clip bottom + 2", 0, 10, false},
    };
    for (const Row &r : rows) {
        Surface dst(20, 20, 1);
        dst.Fill(0);
        ResetRenderer();
        SetClip(4, 4, 14, 12);
        const int x = 4 + r.dx, y = 4 + r.dy;
        const MEMIMG_QUAD q = Quad(x, y, x + 4, y, x, y + 4, x + 4, y + 4);
        // ModelQuadInto draws into this vector in place, so it has to hold the destination as it
        // was before the blit.
        std::vector<uint32_t> want = dst.Snapshot();
        const int64_t corners[4][2] = {{x, y}, {x + 4, y}, {x, y + 4}, {x + 4, y + 4}};
        ModelQuadInto(want, dst, &src.img, corners, 0, nullptr);
        MemImgBlitQuad(&dst.view, &src.img, &q, 0, nullptr);
        EXPECT_EQ(dst.Snapshot(), want) << r.what;
        // Ties each row to its stated outcome. Agreement with the model alone would not show that
        // a threshold had moved in both.
        EXPECT_EQ(PixelsOf(dst, 0).size() < 400u, r.draws) << r.what;
    }
}

// ---- Rotated blits --------------------------------------------------------------------------------

TEST_P(MemImgRotateFrames, RotatedPlacementScaleAndMirrors) {
    // Unturned pictures are scanned by box, turned ones go through the quadrilateral blit, and
    // their placement differs. For width 6 and centre 10 the unturned columns are 7 to 12. Turn-x
    // puts the corners at 13 and 7, so texel 0 is at 13 and texel 5 at 8, one column further
    // right.
    struct Row {
        const char *what;
        int w, h;
        float scale;
        int turnX, turnY;
        int (*map)(int, int, int, int, int *, int *); // (i, j, w, h) -> destination pixel relative to the centre
    } rows[] = {
        {"even size at angle 0", 6, 4, 1.0f, 0, 0, [](int i, int j, int w, int h, int *x, int *y) { return *x = i - w / 2, *y = j - h / 2, 1; }},
        {"5 wide: columns centre - 2 .. centre + 2", 5, 3, 1.0f, 0, 0,
         [](int i, int j, int, int, int *x, int *y) { return *x = i - 2, *y = j - 1, 1; }},
        {"turn-x: column 0 at centre + w/2, w - 1 at centre - w/2 + 1", 6, 4, 1.0f, 1, 0,
         [](int i, int j, int w, int h, int *x, int *y) { return *x = w / 2 - i, *y = j - h / 2, 1; }},
        {"turn-y: row h - 1 at centre - h/2 + 1, row 0 not shown", 6, 4, 1.0f, 0, 1,
         [](int i, int j, int w, int h, int *x, int *y) { return *x = i - w / 2, *y = h / 2 - j, j >= 1 ? 1 : 0; }},
        {"both: half a turn", 6, 4, 1.0f, 1, 1,
         [](int i, int j, int w, int h, int *x, int *y) { return *x = w / 2 - i, *y = h / 2 - j, j >= 1 ? 1 : 0; }},
    };
    for (const Row &r : rows) {
        CodedSource src(r.w, r.h);
        Surface dst(20, 20, 1);
        dst.Fill(0);
        ResetRenderer();
        MemImgBlitRotated(&dst.view, &src.img, 10, 9, 0.0f, r.scale, r.scale, 0, r.turnX, r.turnY, nullptr);
        size_t shown = 0;
        for (int j = 0; j < r.h; ++j)
            for (int i = 0; i < r.w; ++i) {
                int x, y;
                if (!r.map(i, j, r.w, r.h, &x, &y)) continue;
                EXPECT_EQ(dst.Get(10 + x, 9 + y), CodedSource::At(i, j)) << r.what << " texel " << i << "," << j;
                ++shown;
            }
        // Requires the rest of the 20 x 20 surface to be empty. A plain count is enough because
        // each map sends different texels to different pixels.
        EXPECT_EQ(PixelsOf(dst, 0).size() + shown, 400u) << r.what;
    }
    // Scale 2 at angle 0: every texel a 2 x 2 block; the rest of the box untouched.
    CodedSource src(4, 3);
    Surface dst(20, 20, 1);
    dst.Fill(0);
    ResetRenderer();
    MemImgBlitRotated(&dst.view, &src.img, 10, 10, 0.0f, 2.0f, 2.0f, 0, 0, 0, nullptr);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            // Column 10 + i shows texel 2 + floor(i / 2), row 10 + j texel 1 + floor(j / 2).
            const int i = (x - 6) / 2, j = (y - 8) / 2;
            // The test uses x and y, not i and j, because division truncates toward zero: x = 5
            // also gives i = 0. The rows are 8 to 13 rather than 7 to 12, since the middle of a
            // 3-high source is texel row 3 / 2 = 1: row 8 shows 1 - 1 = 0 and row 13 shows 1 + 1 =
            // 2.
            const bool in = x >= 6 && x < 14 && y >= 8 && y < 14;
            EXPECT_EQ(dst.Get(x, y), in ? CodedSource::At(i, j) : 0u) << x << "," << y;
        }
}

TEST_P(MemImgRotateFrames, QuarterTurnsPermuteTheTexture) {
    // Even and odd sizes, since the centre texel is w / 2 and h / 2 rounded down and an odd side
    // therefore extends equally far on both sides of it.
    for (int w : {6, 7})
        for (int h : {4, 5}) {
            CodedSource src(w, h);
            for (int quarter = 0; quarter < 4; ++quarter) {
                Surface dst(24, 24, 1);
                dst.Fill(0);
                ResetRenderer();
                // kPi / 2 is rounded, so its cosine is not quite 0, but about 4e-8 * 262144 = 0.01
                // truncates to 0 in the model's 14.18 steps. That is what lets the expected texels
                // be exact integers.
                MemImgBlitRotated(&dst.view, &src.img, 12, 11, float(quarter) * kPi / 2, 1.0f, 1.0f, 0, 0, 0, nullptr);
                // Pixel (12 + i, 11 + j) shows the texel at (w/2, h/2) + R(-angle) (i, j).
                size_t shown = 0;
                for (int y = 0; y < 24; ++y)
                    for (int x = 0; x < 24; ++x) {
                        const int i = x - 12, j = y - 11;
                        // The offset turned back by 0 to 3 quarters. For a 6 x 4 source after one
                        // quarter, pixel (13, 11) has i = 1, j = 0, which becomes (0, -1) and so
                        // texel (3, 1).
                        const int c[4][2] = {{i, j}, {j, -i}, {-i, -j}, {-j, i}};
                        const int tx = w / 2 + c[quarter][0], ty = h / 2 + c[quarter][1];
                        const bool in = tx >= 0 && tx < w && ty >= 0 && ty < h;
                        EXPECT_EQ(dst.Get(x, y), in ? CodedSource::At(tx, ty) : 0u)
                            << w << "x" << h << " quarter " << quarter << " at " << x << "," << y;
                        shown += in;
                    }
                // Every texel must appear once, which also proves that the surface is large enough
                // for the turned picture to lose nothing at its borders.
                EXPECT_EQ(shown, size_t(w * h));
            }
        }
}

TEST_P(MemImgRotateFrames, RotatedBoxesAndCentresFarOut) {
    CodedSource src(8, 6);
    ResetRenderer();
    // A centre far outside the clip rectangle: only the part reaching into it; wholly outside: nothing.
    for (int cx : {-3, 22, -5000, 100000, INT_MAX, INT_MIN})
        for (float angle : {0.0f, 0.6f}) {
            // At angle 0 the 8-wide picture centred at -3 reaches only column 0, with its last
            // texel, and the one centred at 22 reaches columns 18 and 19.
            Surface dst(20, 20, 1);
            dst.Fill(0);
            const std::vector<uint32_t> want = ModelRotated(dst, &src.img, cx, 7, angle, 1.0f, 1.0f, 0, 0, 0, nullptr);
            MemImgBlitRotated(&dst.view, &src.img, cx, 7, angle, 1.0f, 1.0f, 0, 0, 0, nullptr);
            // Only the two near centres are compared with the model, and they must also draw
            // something. The far ones have to leave the surface at 0, including INT_MAX and
            // INT_MIN, where adding the picture's extent to the centre would pass the range of
            // int.
            if (cx == -3 || cx == 22) {
                EXPECT_EQ(dst.Snapshot(), want) << cx;
                EXPECT_LT(PixelsOf(dst, 0).size(), 400u) << cx;
            } else {
                EXPECT_EQ(PixelsOf(dst, 0).size(), 400u) << cx;
            }
            EXPECT_TRUE(dst.GuardIntact());
        }
}

// ---- Identities ---------------------------------------------------------------------------------------

TEST_P(MemImgRotateFrames, RotationZeroIsTheBlitAndModesAgree) {
    std::mt19937 rng(1234);
    for (int fmt = 0; fmt < 2; ++fmt)
        for (int form = 0; form < 3; ++form)
            for (int round = 0; round < 24; ++round) {
                const int sw = 3 + int(rng() % 8), sh = 3 + int(rng() % 7);
                Source src(sw, sh, fmt, form, rng);
                BlendImage bl(sw, sh, rng);
                Surface a(22, 18, fmt), b(22, 18, fmt);
                a.Randomize(rng);
                // Both surfaces must start equal, because the modes that read the destination
                // would otherwise differ from the first call on.
                for (int y = 0; y < 18; ++y)
                    for (int x = 0; x < 22; ++x) b.Put(x, y, a.Get(x, y));
                ResetRenderer();
                if (round % 2) SetClip(int(rng() % 5), int(rng() % 5), 12 + int(rng() % 10), 10 + int(rng() % 8));
                MemImgSetBorderTable(int(rng() % 200), int(rng() % 256));
                const MEMIMG *blend = round % 3 == 0 ? &bl.img : nullptr;
                // With alpha the flag is on (with it off the blit copies alpha sources whole); the
                // blits skip alpha 0 in blend mode 4, where the rotated blit multiplies by it.
                const int flag = form == 2 ? 1 : int(round % 2);
                // Draws evenly from the seven drawing modes: 0 to 4 stand for themselves, 5
                // becomes 10 and 6 becomes 11.
                int mode = int(rng() % 7);
                mode = mode == 5 ? 10 : mode == 6 ? 11 : mode;
                if (form == 2 && mode == 4) mode = 0;
                MemImgSetBlendMode(mode, int(rng() % 256));
                const int cx = int(rng() % 26) - 2, cy = int(rng() % 22) - 2;
                MemImgBlitRotated(&a.view, &src.img, cx, cy, 0.0f, 1.0f, 1.0f, flag, 0, 0, blend);
                // The blit takes a top-left corner and the rotated blit a centre. The integer
                // halves match the rotated blit's centre texel: 5 wide around column 10 starts at
                // 10 - 2 = 8.
                MemImgBlit(&b.view, &src.img, cx - sw / 2, cy - sh / 2, flag, blend);
                ASSERT_EQ(a.Snapshot(), b.Snapshot()) << "fmt " << fmt << " " << FormName(form) << " mode " << mode;
                // Mode 1 at parameter 255 is mode 0, for the rotated blit and the triangle.
                const MEMIMG_TRIANGLE_VERTEX tri[3] = {{int(rng() % 22), 0, 0, 0}, {21, int(rng() % 18), sw, 1}, {0, 17, 2, sh}};
                MemImgSetBlendMode(1, 255);
                MemImgBlitRotated(&a.view, &src.img, cx, cy, 0.4f, 1.3f, 0.8f, flag, 0, 0, blend);
                MemImgFillTriangle(&a.view, &src.img, tri, flag, blend, 0);
                // Mode 0 does not use its parameter, so a random one must make no difference. Both
                // surfaces carry on from the equal pixels checked above, so a difference can only
                // come from these calls.
                MemImgSetBlendMode(0, int(rng() % 256));
                MemImgBlitRotated(&b.view, &src.img, cx, cy, 0.4f, 1.3f, 0.8f, flag, 0, 0, blend);
                MemImgFillTriangle(&b.view, &src.img, tri, flag, blend, 0);
                ASSERT_EQ(a.Snapshot(), b.Snapshot());
                // Parameter 0 in modes 1 and 2 changes nothing, flat colours included.
                const std::vector<uint32_t> now = a.Snapshot();
                for (int m : {1, 2}) {
                    MemImgSetBlendMode(m, 0);
                    // Odd rounds turn the picture, so the quadrilateral path is tried with
                    // parameter 0 as well.
                    MemImgBlitRotated(&a.view, &src.img, cx, cy, 1.1f, 2.0f, 2.0f, flag, round % 2, 0, blend);
                    MemImgFillTriangle(&a.view, &src.img, tri, flag, blend, 0);
                    MemImgFillTriangle(&a.view, nullptr, tri, flag, blend, 0x12345678);
                }
                ASSERT_EQ(a.Snapshot(), now);
            }
}

// ---- Refusals and faults ------------------------------------------------------------------------------

TEST_P(MemImgRotateFrames, RefusalsLeaveTheDestination) {
    std::mt19937 rng(3);
    Source s32(6, 5, 1, 1, rng);
    // Apart from d32, the destinations are ones that ModelImagesDrawn turns down for this 32-bit
    // source: another pixel format, a palette, or alpha.
    Surface d16(10, 10, 0), d32(10, 10, 1), dpal(10, 10, 1, 3, 1), dalpha(10, 10, 1, 3, 0, 1), d8(10, 10, 2);
    for (Surface *d : {&d16, &dpal, &dalpha, &d8}) {
        d->Fill(0x5A5A5A5A);
        ResetRenderer();
        const std::vector<uint32_t> before = d->Snapshot();
        MemImgBlitRotated(&d->view, &s32.img, 4, 4, 0.3f, 1.0f, 1.0f, 0, 0, 0, nullptr);
        // The turned call takes the quadrilateral path, which has to refuse the same destinations
        // as the straight one.
        MemImgBlitRotated(&d->view, &s32.img, 4, 4, 0.3f, 1.0f, 1.0f, 0, 1, 0, nullptr);
        EXPECT_EQ(d->Snapshot(), before);
        EXPECT_TRUE(d->GuardIntact());
    }
    // A blend image smaller than the source is refused, turned or not.
    d32.Fill(0);
    ResetRenderer();
    // One row short of the 6 x 5 source, the smallest shortfall that must be refused.
    BlendImage small(6, 4, rng);
    MemImgBlitRotated(&d32.view, &s32.img, 4, 4, 0.3f, 1.0f, 1.0f, 0, 0, 0, &small.img);
    MemImgBlitRotated(&d32.view, &s32.img, 4, 4, 0.3f, 1.0f, 1.0f, 0, 0, 1, &small.img);
    // d32 was filled with 0 and none of the calls may draw, so all 100 pixels stay 0. The checks
    // below go on using the same surface without refilling it.
    EXPECT_EQ(PixelsOf(d32, 0).size(), 100u);
    // Zero and non-finite scales and angles draw nothing.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (float v : {0.0f, -0.0f, inf, -inf, nan}) {
        // The bad value is tried as x scale on the straight path and as y scale on the turned one.
        MemImgBlitRotated(&d32.view, &s32.img, 4, 4, 0.0f, v, 1.0f, 0, 0, 0, nullptr);
        MemImgBlitRotated(&d32.view, &s32.img, 4, 4, 0.0f, 1.0f, v, 0, 1, 1, nullptr);
        // Zero is a valid angle and would draw the picture, so it is left out here. -0.0f compares
        // equal to 0.0f and is left out with it.
        if (v != 0.0f) MemImgBlitRotated(&d32.view, &s32.img, 4, 4, v, 1.0f, 1.0f, 0, 0, 0, nullptr);
    }
    // Scales so small or so large that no step or corner fits are refused rather than wrapped.
    MemImgBlitRotated(&d32.view, &s32.img, 4, 4, 0.0f, 1e-30f, 1e-30f, 0, 0, 0, nullptr);
    MemImgBlitRotated(&d32.view, &s32.img, 4, 4, 0.2f, 1e30f, 1e30f, 0, 0, 0, nullptr);
    MemImgBlitRotated(&d32.view, &s32.img, 4, 4, 0.2f, 1e30f, 1e30f, 0, 1, 0, nullptr);
    // Null and invalid arguments.
    MEMIMG blank{};
    MemImgBlitRotated(&d32.view, &blank, 4, 4, 0.0f, 1.0f, 1.0f, 0, 0, 0, nullptr);
    MemImgBlitRotated(&blank, &s32.img, 4, 4, 0.0f, 1.0f, 1.0f, 0, 1, 0, nullptr);
    MemImgBlitQuad(&d32.view, &s32.img, nullptr, 0, nullptr);
    // One count stands for every call since the fill, so a failure says that one of them drew, not
    // which.
    EXPECT_EQ(PixelsOf(d32, 0).size(), 100u);
    EXPECT_TRUE(d32.GuardIntact());
}

TEST_P(MemImgRotateFrames, CentresAndCornersBeyondThe32BitRange) {
    // The centre 20,000 pixels away and a scale that brings the picture back: its corners lie beyond
    // the 32-bit 14.18 range; the model's pixels, in 64 bits.
    // Turned, the same picture goes through the quadrilateral blit.
    ResetRenderer();
    CodedSource src(10, 10);
    for (int turnY = 0; turnY < 2; ++turnY) {
        Surface rot(20, 20, 1);
        rot.Fill(0);
        // The half width is 10 * 4002 / 2 = 20010, so the picture runs from -40010 to 10 and only
        // its last texel column, stretched over 4002 pixels, reaches the surface. The left corner
        // in 14.18 is about -1.05e10, well below -2^31.
        const std::vector<uint32_t> want = ModelRotated(rot, &src.img, -20000, 10, 0.0f, 4002.0f, 1.0f, 0, 0, turnY, nullptr);
        MemImgBlitRotated(&rot.view, &src.img, -20000, 10, 0.0f, 4002.0f, 1.0f, 0, 0, turnY, nullptr);
        EXPECT_EQ(rot.Snapshot(), want) << turnY;
        // Rows 5 to 14 make 100 pixels and leave 300 of 400 empty; turned, the row of texel row 0
        // is missing, which leaves 310. It is an upper bound only, since the exact pixels are
        // compared above.
        EXPECT_LE(PixelsOf(rot, 0).size(), turnY ? 310u : 300u); // at least columns 0..9 of 10 rows (9 turned)
        EXPECT_TRUE(rot.GuardIntact());
    }
}

TEST_P(MemImgRotateFrames, TallAndWideSources) {
    ResetRenderer();
    // 5,000 rows, more than a 4,096-row table would hold: the last rows land where they belong.
    // Pixel (4 + i, -2491 + j) shows texel (1 + i, 2500 + j): rows 0..8 show texel rows 4991..4999.
    CodedSource tall(2, 5000);
    Surface dst(10, 10, 1);
    dst.Fill(0);
    MemImgBlitRotated(&dst.view, &tall.img, 4, -2491, 0.0f, 1.0f, 1.0f, 0, 0, 0, nullptr);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            // Column 3 shows texel column 0 and column 4 texel column 1. Row 9 would need texel
            // row 5000, one past the end, so it must stay empty.
            const bool in = (x == 3 || x == 4) && y <= 8;
            EXPECT_EQ(dst.Get(x, y), in ? CodedSource::At(x - 3, y + 4991) : 0u) << x << "," << y;
        }
    // With a blend image as tall, in blend mode 1.
    std::mt19937 rng(5);
    BlendImage tallBlend(2, 5000, rng);
    MemImgSetBlendMode(1, 200);
    // The surface still holds the first picture, so mode 1 has nonzero pixels to mix with. The
    // weight is read at the texel's own position, which takes the blend image's rows up to 4999
    // too.
    const std::vector<uint32_t> want = ModelRotated(dst, &tall.img, 4, -2491, 0.0f, 1.0f, 1.0f, 0, 0, 0, &tallBlend.img);
    MemImgBlitRotated(&dst.view, &tall.img, 4, -2491, 0.0f, 1.0f, 1.0f, 0, 0, 0, &tallBlend.img);
    EXPECT_EQ(dst.Snapshot(), want);
    EXPECT_TRUE(dst.GuardIntact());
    // 9,000 columns (width * 262144 passes 2^31): the last columns are reached.
    ResetRenderer();
    CodedSource wide(9000, 2);
    dst.Fill(0);
    // The centre texel is 4500, so column x shows 4500 + 4490 + x: 8990 at the left and 8999, the
    // last one, at column 9. The two texel rows land at 4 and 5.
    MemImgBlitRotated(&dst.view, &wide.img, -4490, 5, 0.0f, 1.0f, 1.0f, 0, 0, 0, nullptr);
    for (int x = 0; x < 10; ++x) {
        EXPECT_EQ(dst.Get(x, 4), CodedSource::At(8990 + x, 0)) << x;
        EXPECT_EQ(dst.Get(x, 5), CodedSource::At(8990 + x, 1)) << x;
    }
}
