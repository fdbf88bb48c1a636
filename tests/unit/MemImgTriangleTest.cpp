// The triangle fill: every variant (format, source form or flat colour, blend mode, blend image,
// bright colour, transparency) against the slow 64-bit model over random images and geometry, the
// scan rules' table rows, the pipeline's numeric examples (through a triangle and through the rotated
// blit, which must agree), the formulas themselves, and the faults that the 64-bit set-up removes.
#include "MemImgModel.h"
#include "MdMemImgKernelInternal.h"
#include "MdMemImgRotate.h"
#include "MdMemImgTriangle.h"
#include "unit/KernelPathParam.h"

#include <climits>

using namespace memimg_test;

// Drives the triangle fill, and the rotated blit beside it, on small in-memory surfaces and
// compares the resulting pixels with a model's picture, hand-written spans or literal values. The
// blend mode, its parameter, the bright colour and the clip are renderer state rather than
// arguments, so a test resets or sets them first and then draws. Expected pictures from the model
// are taken before the fill, because blending reads the pixels it is about to replace. The
// parameterised suites repeat their tests for the kernel paths they are instantiated with, while
// the mix formulas are called directly in one plain test.
class MemImgTriangleKernels : public kernel_path_test::KernelPathTest {};
// Holds the tests of geometry, clipping, texel mapping and refused arguments; the other suite
// holds the tests of pixel arithmetic.
class MemImgTriangleFrames : public kernel_path_test::KernelPathTest {};
// A TEST_P suite has no cases until it is instantiated, so a new suite in this file needs its own
// line here.
INSTANTIATE_KERNEL_PATHS(MemImgTriangleKernels);
INSTANTIATE_KERNEL_PATHS(MemImgTriangleFrames);

// ---- Every variant against the model ----------------------------------------------------------------

TEST_P(MemImgTriangleKernels, EveryTriangleVariantMatchesTheModel) {
    // The fixed seed makes a failure repeatable. Adding, removing or reordering a draw from rng
    // changes the cases that follow it.
    std::mt19937 rng(14101);
    const int modes[] = {0, 1, 2, 3, 4, 10, 11, 5, 12, -1};
    int rounds = 0, drawn = 0;
    for (int fmt = 0; fmt < 2; ++fmt)
        for (int form = 0; form < 4; ++form) // paletted, direct, direct with alpha, flat colour
            for (int mode : modes)
                for (int blendOn = 0; blendOn < 2; ++blendOn)
                    for (int white = 0; white < 2; ++white)
                        for (int flag = 0; flag < 2; ++flag)
                            for (int rep = 0; rep < 3; ++rep) {
                                // The loops give 2 * 4 * 10 * 2 * 2 * 2 * 3 = 1920 rounds, which
                                // the floor of 1500 at the end checks, so that a shortened mode
                                // list or loop is noticed.
                                ++rounds;
                                const int sw = 3 + int(rng() % 7), sh = 3 + int(rng() % 6);
                                // A flat colour round still builds a direct source, since sw and
                                // sh bound the texture coordinates below; the fill itself then
                                // gets a null source.
                                Source src(sw, sh, fmt, form == 3 ? 1 : form, rng);
                                // Up to two columns wider and one row taller than the source, but
                                // never smaller, because a smaller blend image makes the fill
                                // refuse the whole triangle.
                                BlendImage bl(sw + int(rng() % 3), sh + int(rng() % 2), rng);
                                Surface dst(23, 19, fmt);
                                dst.Randomize(rng);
                                // Sets the mode, blend parameter and bright colour. It has to come
                                // before both the model and the fill, as neither takes them as
                                // arguments.
                                RandomState(rng, mode, white != 0, rep);
                                // About a quarter of the rounds switch the colour key off, so that
                                // flag 1 is also met by a source without a key.
                                if (rng() % 4 == 0) src.img.base->useColorKey = 0;
                                MEMIMG_TRIANGLE_VERTEX v[3];
                                for (MEMIMG_TRIANGLE_VERTEX &c : v) {
                                    // Columns run from -6 to 27 on a surface 23 wide, and rows
                                    // from -6 to 23 on one 19 high, so corners fall off all four
                                    // sides.
                                    c.x = int(rng() % 34) - 6;
                                    c.y = int(rng() % 30) - 6;
                                    // From -2 to sw + 2, which takes the texture coordinates past
                                    // both ends of the source and exercises the per-texel bounds.
                                    c.u = int(rng() % (sw + 5)) - 2;
                                    c.v = int(rng() % (sh + 5)) - 2;
                                }
                                // The division truncates toward zero, so x = -5 gives u = -1 and x
                                // = 27 gives u = 9. Neighbouring pixels then often share a texel,
                                // unlike the random coordinates of the other repetitions.
                                if (rep == 2) // texture coordinates along the positions: a small affine map
                                    for (MEMIMG_TRIANGLE_VERTEX &c : v) c.u = c.x / 3, c.v = c.y / 3;
                                const MEMIMG *s = form == 3 ? nullptr : &src.img;
                                const MEMIMG *blend = blendOn ? &bl.img : nullptr;
                                // Drawn even when a source is used, which keeps the random
                                // sequence the same for all forms.
                                const uint32_t colour = uint32_t(rng());
                                const std::vector<uint32_t> before = dst.Snapshot();
                                // Must run before the fill: the model needs the original
                                // destination pixels, and a blending mode would otherwise be
                                // applied to pixels already blended.
                                const std::vector<uint32_t> want = ModelTriangle(dst, s, v, flag, blend, colour);
                                MemImgFillTriangle(&dst.view, s, v, flag, blend, colour);
                                const std::vector<uint32_t> got = dst.Snapshot();
                                // An assertion rather than an expectation, so the first mismatch
                                // ends the test with its full settings instead of flooding the
                                // log. The 23 handed to Where is the surface width.
                                ASSERT_EQ(got, want) << "fmt " << fmt << " form " << form << " mode " << mode << " P "
                                                     << MemImgBlendParam << " blend " << blendOn << " bright " << std::hex
                                                     << MemImgBright << std::dec << " flag " << flag << " corners " << v[0].x
                                                     << "," << v[0].y << " " << v[1].x << "," << v[1].y << " " << v[2].x
                                                     << "," << v[2].y << "; " << Where(got, want, 23);
                                // The guard catches writes outside the pixels, which a comparison
                                // of the snapshots need not show.
                                ASSERT_TRUE(dst.GuardIntact());
                                // Counts the rounds in which the fill changed something. Two
                                // pictures that agree because nothing was drawn prove little,
                                // hence the demand for more than a third, 640 of 1920.
                                drawn += got != before;
                            }
    EXPECT_GT(rounds, 1500);
    EXPECT_GT(drawn, rounds / 3);
}

// ---- Scan rules ---------------------------------------------------------------------------------------

TEST_P(MemImgTriangleFrames, RowsAndColumnsOfTheScan) {
    // The state is global and may be left over from an earlier test; a stale clip or blend mode
    // would change the spans below.
    ResetRenderer();
    struct Row {
        const char *what;
        MEMIMG_TRIANGLE_VERTEX v[3];
        // Both columns are inclusive. In the flat-bottom case the edges on row 1 lie at 4.5 and
        // 5.5 and give columns 5 to 6, so halves go up. An empty list means that the triangle
        // draws nothing.
        std::vector<std::vector<int>> rows; // y, first column, last column (each row once)
    } rows[] = {
        {"65 pixels: row k from 0 to 10 - k, row 10 not drawn", {{0, 0, 0, 0}, {10, 0, 0, 0}, {0, 10, 0, 0}},
         {{0, 0, 10}, {1, 0, 9}, {2, 0, 8}, {3, 0, 7}, {4, 0, 6}, {5, 0, 5}, {6, 0, 4}, {7, 0, 3}, {8, 0, 2}, {9, 0, 1}}},
        {"flat bottom: rows 0 to 9, row 0 holds one pixel", {{5, 0, 0, 0}, {0, 10, 0, 0}, {10, 10, 0, 0}},
         {{0, 5, 5}, {1, 5, 6}, {2, 4, 6}, {3, 4, 7}, {4, 3, 7}, {5, 3, 8}, {6, 2, 8}, {7, 2, 9}, {8, 1, 9}, {9, 1, 10}}},
        {"top corner at y = -1 starts on row 0 (-0.5 rounds toward zero)", {{0, -1, 0, 0}, {10, 9, 0, 0}, {0, 9, 0, 0}},
         {{0, 0, 0}, {1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {4, 0, 4}, {5, 0, 5}, {6, 0, 6}, {7, 0, 7}, {8, 0, 8}, {9, 0, 9}}},
        {"a right corner at x = -1 still gives column 0", {{-10, 0, 0, 0}, {-1, 0, 0, 0}, {-10, 10, 0, 0}}, {{0, 0, 0}}},
        {"collinear corners", {{0, 0, 0, 0}, {5, 5, 0, 0}, {10, 10, 0, 0}}, {}},
        {"two equal corners", {{3, 3, 0, 0}, {3, 3, 0, 0}, {9, 1, 0, 0}}, {}},
    };
    for (const Row &r : rows) {
        // Every corner order covers the same pixels.
        const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
        // The six permutations include both windings, so the result may depend neither on the
        // order of the corners nor on their direction.
        for (const auto &o : orders) {
            Surface dst(16, 16, 1);
            dst.Fill(0);
            FillTri(dst, nullptr, {r.v[o[0]], r.v[o[1]], r.v[o[2]]}, 0, nullptr, 0x00ABCDEF);
            // Pairs are (x, y) while the table rows start with y, hence the swapped indices in the
            // insert.
            std::set<std::pair<int, int>> want;
            for (const std::vector<int> &row : r.rows)
                for (int x = row[1]; x <= row[2]; ++x) want.insert({x, row[0]});
            EXPECT_EQ(PixelsOf(dst, 0x00ABCDEF), want) << r.what << " order " << o[0] << o[1] << o[2];
            // Background and drawn pixels must add up to 16 * 16, for example 191 + 65 in the
            // first case. A pixel with some third value would pass the comparison above but fail
            // here.
            EXPECT_EQ(PixelsOf(dst, 0).size() + want.size(), 256u) << r.what;
        }
    }
}

TEST_P(MemImgTriangleFrames, ABentLeftEdgeDrawsTheMiddleRowTwice) {
    // Top (5, -1), middle (0, 4) left of the long edge x = 5: the upper segment ends on row 4 and the
    // lower one starts again on row 4 (the middle corner's own row). Additive blending counts the draws.
    ResetRenderer();
    // Follows the reset, which would otherwise undo it. At parameter 255 with a flat colour the
    // whole 0x10 is added per draw, so a pixel's value divided by 0x10 is its number of draws.
    MemImgSetBlendMode(2, 255);
    Surface dst(8, 12, 1);
    dst.Fill(0);
    FillTri(dst, nullptr, {{5, -1, 0, 0}, {0, 4, 0, 0}, {5, 9, 0, 0}}, 0, nullptr, 0x000010);
    const std::vector<std::vector<int>> spans = {{0, 5, 5}, {1, 4, 5}, {2, 3, 5}, {3, 2, 5}, {4, 1, 5},
                                                 {4, 0, 5}, {5, 1, 5}, {6, 2, 5}, {7, 3, 5}, {8, 4, 5}};
    // Indexed [y][x]. Row 4 is listed in two spans, so its columns 1 to 5 end at 0x20, while
    // column 0 belongs to the second span alone and ends at 0x10.
    uint32_t want[12][8] = {};
    for (const std::vector<int> &s : spans)
        for (int x = s[1]; x <= s[2]; ++x) want[s[0]][x] += 0x10;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(dst.Get(x, y), want[y][x]) << x << "," << y;
}

TEST_P(MemImgTriangleFrames, TexelsFollowThePositionsAndTheClip) {
    // At(x, y) gives the colour stored for a texel, so a pixel's value tells which texel was
    // sampled.
    CodedSource src(30, 30);
    ResetRenderer();
    // Texture coordinates equal to the corner positions: pixel (x, y) shows texel (x, y).
    Surface whole(30, 30, 1);
    whole.Fill(0);
    FillTri(whole, &src.img, {{2, 1, 2, 1}, {27, 6, 27, 6}, {9, 26, 9, 26}});
    int shown = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            if (whole.Get(x, y) != 0) {
                // Checks the mapping for drawn pixels only; the count after the loop keeps an
                // empty picture from passing.
                EXPECT_EQ(whole.Get(x, y), CodedSource::At(x, y)) << x << "," << y;
                ++shown;
            }
    // The corners span an area of (25 * 25 - 5 * 7) / 2 = 295 pixels, so 200 leaves room for the
    // edge rules.
    EXPECT_GT(shown, 200);
    // Clipped, the inside part is drawn with the same texels and nothing outside.
    Surface part(30, 30, 1);
    part.Fill(0);
    // Right and bottom are exclusive: columns 5 to 18 and rows 4 to 16 stay drawable.
    SetClip(5, 4, 19, 17);
    FillTri(part, &src.img, {{2, 1, 2, 1}, {27, 6, 27, 6}, {9, 26, 9, 26}});
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) {
            const bool inside = x >= 5 && x < 19 && y >= 4 && y < 17;
            // Compared with the unclipped picture, not just with zero, because skipping the
            // clipped rows and columns must also advance the texture coordinates. A missed step
            // would show shifted texels inside the clip.
            EXPECT_EQ(part.Get(x, y), inside ? whole.Get(x, y) : 0u) << x << "," << y;
        }
    // A triangle reaching past the source draws only the texels inside it.
    ResetRenderer();
    // Comes after the reset, which also removes the clip set above.
    CodedSource small(6, 5);
    Surface dst(20, 20, 1);
    dst.Fill(0);
    // The corners make u = x - 3 and v = y - 2, so texel (0, 0) lands on pixel (3, 2) and the 6 x
    // 5 source fills columns 3 to 8 and rows 2 to 6.
    FillTri(dst, &small.img, {{0, 0, -3, -2}, {19, 0, 16, -2}, {0, 19, -3, 17}});
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const int tx = x - 3, ty = y - 2;
            // Texels outside the source are left out, neither clamped to the border nor repeated.
            // The last term is the long edge; it does not cut the source here, whose farthest
            // pixel has x + y = 14.
            const bool inSource = tx >= 0 && tx < 6 && ty >= 0 && ty < 5 && x + y <= 19;
            EXPECT_EQ(dst.Get(x, y), inSource ? CodedSource::At(tx, ty) : 0u) << x << "," << y;
        }
}

// ---- The pipeline at one pixel --------------------------------------------------------------------

namespace {

// One texel drawn by a triangle and by the rotated blit (a 1 x 1 source: every pixel shows texel
// (0, 0)); both must give the same destination pixel, which is returned. A paletted source's colour
// key is its index 7.
uint32_t DrawOne(const One &o) {
    uint32_t results[2];
    for (int via = 0; via < 2; ++via) {
        // Set-up and surface are made anew on each pass; otherwise the second draw would blend
        // over the result of the first.
        OneSetUp set(o);
        if (o.form == 0) set.src.base->colorKey = 7;
        Surface dst(2, 2, o.fmt);
        dst.Fill(o.D);
        // By the scan rules this triangle draws row 0, columns 0 and 1, and not row 1. All texture
        // coordinates are 0, so pixel (0, 0) gets the single texel.
        if (via == 0) FillTri(dst, &set.src, {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}}, o.flag, set.blend);
        else MemImgBlitRotated(&dst.view, &set.src, 0, 0, 0.0f, 1.0f, 1.0f, o.flag, 0, 0, set.blend);
        results[via] = dst.Get(0, 0);
    }
    // An expectation, so after a difference the triangle's value is still returned and checked
    // against the table.
    EXPECT_EQ(results[0], results[1]) << "the triangle and the rotated blit differ";
    return results[0];
}

// The flat-colour counterpart of DrawOne, without the blit, which needs a source.
uint32_t DrawFlat(int fmt, int mode, int P, uint32_t bright, uint32_t colour, uint32_t D) {
    Surface dst(2, 2, fmt);
    dst.Fill(D);
    // The reset goes first, since it would overwrite the mode and bright colour set next.
    ResetRenderer();
    MemImgSetBlendMode(mode, P);
    MemImgSetBright(bright);
    // Flag 1 does not suppress a flat colour: colour 0 in mode 1 at P 128 still takes 255 down to
    // 127.
    FillTri(dst, nullptr, {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}}, 1, nullptr, colour);
    return dst.Get(0, 0);
}

} // namespace

TEST_P(MemImgTriangleKernels, PipelineNumericExamples) {
    const uint32_t W = kWhite;
    struct Row {
        const char *what;
        // The initialisers run: format, source form, mode, P, bright colour, blend weight (-1 for
        // no blend image), texel alpha, flag, source value S, destination value D.
        One o;
        // The whole stored pixel, including byte 3 in format 1. That byte differs by path: a plain
        // copy takes it from the source, blends mostly keep the destination's, and some cases of
        // modes 2 and 3 clear it.
        uint32_t expected;
    } rows[] = {
        // Mode 0 and the classes of a texel
        {"alpha source, flag on, A 255 copies", {1, 2, 0, 0, W, -1, 255, 1, 0x123456, 0x44000000}, 0xFF123456},
        {"alpha source, flag on, A 0 skipped", {1, 2, 0, 0, W, -1, 0, 1, 0x123456, 0x44654321}, 0x44654321},
        {"alpha source, flag off, A 0 leaves D", {1, 2, 0, 0, W, -1, 0, 0, 0xFFFFFF, 0x44654321}, 0x44654321},
        {"alpha source, flag off, A 255 mixes: 254", {1, 2, 0, 0, W, -1, 255, 0, 0xFFFFFF, 0x44000000}, 0x44FEFEFE},
        {"blend weight 255 over 0: 254 and 30", {0, 1, 0, 0, W, 255, 0, 0, 0xFFFF, 0}, 30u << 11 | 62u << 5 | 30u},
        {"blend weight 0 leaves D", {1, 1, 0, 0, W, 0, 0, 0, 0xFFFFFF, 0x11223344}, 0x11223344},
        {"format 1 key: byte 3 differs, drawn", {1, 1, 0, 0, W, -1, 0, 1, 0x13345678, 0}, 0x13345678},
        {"format 1 key: whole texel equal, skipped", {1, 1, 0, 0, W, -1, 0, 1, 0x12345678, 0x00ABCDEF}, 0x00ABCDEF},
        {"paletted: the key index is skipped", {1, 0, 0, 0, W, -1, 0, 1, 0x00ABCDEF, 0x00111111}, 0x00111111},
        {"bright FFFFFE is not white", {1, 1, 0, 0, 0xFFFFFE, -1, 0, 0, 0x99FFFF05, 0x11000000}, 0x11FFFF04},
        {"bright top byte ignored", {1, 1, 0, 0, 0x00FFFFFF, -1, 0, 0, 0x99FFFF05, 0x11000000}, 0x99FFFF05},
        // Mode 1: one, two and three factors
        {"P254, 255 over 0: 253", {1, 1, 1, 254, W, -1, 0, 0, 0xFFFFFF, 0}, 0xFDFDFD},
        {"P1, 0 over 255: 254", {1, 1, 1, 1, W, -1, 0, 0, 0, 0xFFFFFF}, 0xFEFEFE},
        {"16-bit P128, 31 over 0: 15", {0, 1, 1, 128, W, -1, 0, 0, 31u << 11, 0}, 15u << 11},
        {"16-bit P128, 0 over 31: 16", {0, 1, 1, 128, W, -1, 0, 0, 0, 31u << 11}, 16u << 11},
        {"alpha A255 flag on: 253", {1, 2, 1, 254, W, -1, 255, 1, 0xFF, 0}, 0xFD},
        {"alpha A255 flag off: 252", {1, 2, 1, 254, W, -1, 255, 0, 0xFF, 0}, 0xFC},
        {"MixChannel24: P254 W255 A254, 255 over 0: 250", {1, 2, 1, 254, W, 255, 254, 1, 0xFF, 0}, 0xFA},
        {"MixChannel24: P254 W255 A254, 0 over 255: 4", {1, 2, 1, 254, W, 255, 254, 1, 0, 0xFF}, 0x04},
        {"black bright halves: 200 to 100", {1, 1, 1, 128, 0, -1, 0, 0, 0xC8C8C8, 0xC8C8C8}, 0x646464},
        // Mode 2
        {"alpha A0 flag off: byte 3 becomes 0", {1, 2, 2, 255, W, -1, 0, 0, 0xFFFFFF, 0x77123456}, 0x00123456},
        {"W255 P255 A255 flag off adds 252", {1, 2, 2, 255, W, 255, 255, 0, 0xFF, 0}, 0xFC},
        {"16-bit red 31, A200, bright red 128: term 12", {0, 2, 2, 255, 0x80FFFF, -1, 200, 0, 31u << 11, 0}, 12u << 11},
        {"16-bit the same with W255: term 11", {0, 2, 2, 255, 0x80FFFF, 255, 200, 0, 31u << 11, 0}, 11u << 11},
        // Mode 3
        {"a colour minus itself: 0, 1, 1", {1, 1, 3, 255, W, -1, 0, 0, 0x334455, 0x99334455}, 0x010100},
        {"paletted P0 still runs: byte 3 cleared, low bits set", {1, 0, 3, 0, W, -1, 0, 0, 0xFFFFFF, 0x12345678}, 0x00355778},
        // Mode 4
        {"white over 255: 254", {1, 1, 4, 0, W, -1, 0, 0, 0xFFFFFF, 0x55FFFFFF}, 0x55FEFEFE},
        {"W0 turns black", {1, 1, 4, 0, W, 0, 0, 0, 0xFFFFFF, 0x55FFFFFF}, 0x55000000},
        {"alpha flag on, A0 multiplies to 0 (not skipped)", {1, 2, 4, 0, W, -1, 0, 1, 0xFFFFFF, 0x55FFFFFF}, 0x55000000},
        {"alpha flag on, A255: 254", {1, 2, 4, 0, W, -1, 255, 1, 0xFFFFFF, 0xFFFFFF}, 0xFEFEFE},
        {"alpha flag off, A255: 253", {1, 2, 4, 0, W, -1, 255, 0, 0xFFFFFF, 0xFFFFFF}, 0xFDFDFD},
        // Mode 10
        {"P128: 0, 128, 255 over black", {1, 1, 10, 128, W, -1, 0, 0, 0xFF8000, 0}, 0x003F7F},
        {"black A255 flag on: 254", {1, 2, 10, 255, W, -1, 255, 1, 0, 0}, 0xFEFEFE},
        {"black A255 flag off: 253", {1, 2, 10, 255, W, -1, 255, 0, 0, 0}, 0xFDFDFD},
        {"16-bit A0 flag on skipped", {0, 2, 10, 255, W, -1, 0, 1, 0, 0x1234}, 0x1234},
        {"bright 128: black over black 127", {1, 1, 10, 255, 0x808080, -1, 0, 0, 0, 0}, 0x7F7F7F},
        // Mode 11 and the fine green product
        {"P128: 0, 128, 255 over 200", {1, 1, 11, 128, W, -1, 0, 0, 0xFF8000, 0xC8C8C8}, 0xC79664},
        {"16-bit white over white P255", {0, 1, 11, 255, W, -1, 0, 0, 0xFFFF, 0xFFFF}, 0xF7DE},
        {"fine green: flag off gives green 1", {0, 2, 11, 255, W, -1, 255, 0, 0x0020, 0x0580}, 0x0020},
        {"fine green: flag on (opaque path) gives 0", {0, 2, 11, 255, W, -1, 255, 1, 0x0020, 0x0580}, 0x0000},
        {"no fine green under bright FFFFFE", {0, 2, 11, 255, 0xFFFFFE, -1, 255, 0, 0x0020, 0x0580}, 0x0000},
        // Modes that draw nothing
        {"mode 5", {1, 1, 5, 255, W, -1, 0, 0, 0xFFFFFF, 0x123456}, 0x123456},
        {"mode 1 P0", {1, 1, 1, 0, W, -1, 0, 0, 0xFFFFFF, 0x123456}, 0x123456},
    };
    // Expectations let the remaining rows run, so one changed rounding rule shows all the examples
    // it touches.
    for (const Row &r : rows) EXPECT_EQ(DrawOne(r.o), r.expected) << r.what;

    // Order after the text: format, mode, P, bright, colour, D, expected. Bright red 128 takes a
    // 5-6-5 red of 31 to 15, as 31 * 128 / 256 = 15.5 is cut. In the additive example 128 + 1
    // gives 129, or 0x81.
    struct Flat {
        const char *what;
        int fmt, mode, P;
        uint32_t bright, colour, D, expected;
    } flats[] = {
        {"white bright writes the colour whole", 1, 0, 0, W, 0x89ABCDEF, 0x11111111, 0x89ABCDEF},
        {"bright red 128: 5-6-5 red 31 becomes 15", 0, 0, 0, 0x80FFFF, 0xF800, 0, 15u << 11},
        {"a 5-6-5 colour is taken from its low 16 bits", 0, 0, 0, 0x80FFFF, 0xFFFFF81F, 0, 15u << 11 | 31u},
        {"mode 1 P128 over 255", 1, 1, 128, W, 0, 0x44FFFFFF, 0x447F7F7F},
        {"mode 3 P0 draws nothing", 1, 3, 0, W, 0xFFFFFF, 0x44808080, 0x44808080},
        {"mode 10 bright 128 over black: 126", 1, 10, 255, 0x808080, 0xFFFFFF, 0, 0x7E7E7E},
        {"mode 11 flat white over 0xFFFF at P255", 0, 11, 255, W, 0xFFFF, 0xFFFF, 0xF7DE},
        {"mode 2 flat 128 halves", 1, 2, 255, W, 0x808080, 0x010101, 0x818181},
    };
    for (const Flat &f : flats) EXPECT_EQ(DrawFlat(f.fmt, f.mode, f.P, f.bright, f.colour, f.D), f.expected) << f.what;
}

// The expected numbers fit weights divided by a power of two and cut down: 255 * 255 / 256 gives
// 254, where a division by 255 would give 255. Full weight therefore never quite reaches the
// source, and each further factor costs a little more: 254, 253, 252 for one, two and three
// factors of 255.
TEST(MemImgFormulas, MixesAndFineGreen) {
    using namespace memimg_kernel;
    struct Row {
        const char *what;
        // Signed, though the largest three-factor case multiplies 255 by 16581375, which is
        // 4228250625 and passes 2^31. A change to MixChannel24 must keep that product from
        // overflowing. Going down, the whole result is cut: 255 - 252.02 = 2.98 gives 2, not 3.
        int32_t got, expected;
    } rows[] = {
        {"MixChannel8 31 over 0 at 255", MixChannel8(31, 0, 255), 30},
        {"MixChannel8 255 over 0 at 255", MixChannel8(255, 0, 255), 254},
        {"MixChannel8 weight 0", MixChannel8(200, 17, 0), 17},
        {"MixChannel16 255 over 0 at 65025", MixChannel16(255, 0, 65025), 253},
        {"MixChannel16 0 over 255 at 64770", MixChannel16(0, 255, 64770), 2},
        {"MixChannel24 255 over 0, three factors 254 255 254", MixChannel24(255, 0, 254u * 255u * 254u), 250},
        {"MixChannel24 0 over 255, the same weight", MixChannel24(0, 255, 254u * 255u * 254u), 4},
        {"MixChannel24 255 over 0 at the largest weight", MixChannel24(255, 0, 255u * 255u * 255u), 252},
        {"MixChannel24 0 over 255 at the largest weight", MixChannel24(0, 255, 255u * 255u * 255u), 2},
        {"fine green: green 1 over 44 at P255 A255", FineGreenMix(1, 44, 255 * 255), 1},
        {"fine green: weight 0 keeps d", FineGreenMix(63, 44, 0), 44},
    };
    for (const Row &r : rows) EXPECT_EQ(r.got, r.expected) << r.what;
}

// ---- Refusals and faults ------------------------------------------------------------------------------

TEST_P(MemImgTriangleFrames, RefusalsLeaveTheDestination) {
    std::mt19937 rng(3);
    // A format 1 source of 6 x 5; the surfaces and the blend image below are each refused in
    // relation to it.
    Source s32(6, 5, 1, 1, rng);
    Surface d16(10, 10, 0), d32(10, 10, 1), dpal(10, 10, 1, 3, 1), dalpha(10, 10, 1, 3, 0, 1), d8(10, 10, 2);
    const MEMIMG_TRIANGLE_VERTEX tri[3] = {{0, 0, 0, 0}, {9, 0, 6, 0}, {0, 9, 0, 5}};
    // Another format, a paletted destination, one with alpha, one of format 2.
    for (Surface *d : {&d16, &dpal, &dalpha, &d8}) {
        d->Fill(0x5A5A5A5A);
        ResetRenderer();
        const std::vector<uint32_t> before = d->Snapshot();
        MemImgFillTriangle(&d->view, &s32.img, tri, 0, nullptr, 0);
        // The format 0 surface is left out here because it is refused for not matching the source;
        // without a source a flat colour may be drawn on it.
        if (d != &d16) MemImgFillTriangle(&d->view, nullptr, tri, 0, nullptr, 0xFFFFFFFF);
        EXPECT_EQ(d->Snapshot(), before);
        EXPECT_TRUE(d->GuardIntact());
    }
    // A blend image smaller than the source is refused.
    d32.Fill(0);
    ResetRenderer();
    // As wide as the source but one row short (4 against 5), so the height alone has to cause the
    // refusal.
    BlendImage small(6, 4, rng);
    MemImgFillTriangle(&d32.view, &s32.img, tri, 0, &small.img, 0);
    // Null and invalid arguments.
    MEMIMG blank{};
    MemImgFillTriangle(&d32.view, &s32.img, nullptr, 0, nullptr, 0);
    MemImgFillTriangle(&blank, nullptr, tri, 0, nullptr, 0);
    MemImgFillTriangle(&d32.view, &blank, tri, 0, nullptr, 0);
    // Checks the four calls on this surface together: all 10 * 10 pixels must still hold 0.
    EXPECT_EQ(PixelsOf(d32, 0).size(), 100u);
    EXPECT_TRUE(d32.GuardIntact());
}

TEST_P(MemImgTriangleFrames, GeometryBeyondThe32BitRangeDrawsWithoutWrapping) {
    ResetRenderer();
    // Corners far outside (their 32-bit 14.18 positions would wrap) cover the surface whole.
    Surface dst(20, 20, 1);
    dst.Fill(0);
    // The long edge is x + y = 200000, far beyond the surface, so all 400 pixels lie inside. With
    // 18 fraction bits a signed 32-bit position ends at 8192 pixels.
    FillTri(dst, nullptr, {{-100000, -100000, 0, 0}, {300000, -100000, 0, 0}, {-100000, 300000, 0, 0}}, 0, nullptr, 7);
    EXPECT_EQ(PixelsOf(dst, 7).size(), 400u);
    // A triangle 16,383 pixels wide (its 14.18 width would not fit 32 bits): the model's pixels.
    dst.Fill(0);
    // Each corner still fits a signed 32-bit 14.18 value, -8192 being exactly -2^31, but the
    // difference of 16383 pixels does not. This tests the subtraction separately from the
    // positions above.
    const MEMIMG_TRIANGLE_VERTEX wide[3] = {{-8192, 0, 0, 0}, {8191, 3, 0, 0}, {-8192, 19, 0, 0}};
    const std::vector<uint32_t> want = ModelTriangle(dst, nullptr, wide, 0, nullptr, 9);
    MemImgFillTriangle(&dst.view, nullptr, wide, 0, nullptr, 9);
    EXPECT_EQ(dst.Snapshot(), want);
    // Guards against the model and the fill agreeing on an empty picture.
    EXPECT_GT(PixelsOf(dst, 9).size(), 150u);
    // Beyond 2^24 pixels a triangle is refused.
    dst.Fill(0);
    // One pixel past the limit on the left; the next call breaks it in y with the largest int.
    // Either coordinate alone must be enough for a refusal.
    FillTri(dst, nullptr, {{-(1 << 24) - 1, 0, 0, 0}, {100, 0, 0, 0}, {0, 100, 0, 0}}, 0, nullptr, 7);
    FillTri(dst, nullptr, {{0, 0, 0, 0}, {100, 0, 0, 0}, {0, INT_MAX, 0, 0}}, 0, nullptr, 7);
    EXPECT_EQ(PixelsOf(dst, 0).size(), 400u);
    EXPECT_TRUE(dst.GuardIntact());
}

TEST_P(MemImgTriangleFrames, WideSourcesKeepTheirBounds) {
    // 9,000 columns: width * 262144 passes 2^31. Texel coordinates near -8,000 texels, which a 32-bit
    // unsigned test against that width would let through, stay outside.
    ResetRenderer();
    // 9000 * 262144 is 2359296000, above the signed limit of 2147483648 but still within unsigned
    // 32 bits.
    CodedSource wide(9000, 2);
    Surface dst(10, 10, 1);
    dst.Fill(0);
    // Texel -8100 is -2123366400 in 14.18, which reads as 2171600896 when taken as unsigned
    // 32-bit. That is less than the width of 2359296000, so a test of that size would accept a
    // column before the start of the source.
    FillTri(dst, &wide.img, {{0, 0, -8100, 0}, {9, 0, -7600, 0}, {0, 9, -8100, 2}});
    EXPECT_EQ(PixelsOf(dst, 0).size(), 100u);
    // Its last columns are reached.
    FillTri(dst, &wide.img, {{0, 0, 8990, 0}, {10, 0, 9000, 0}, {0, 2, 8990, 2}});
    for (int x = 0; x < 10; ++x) EXPECT_EQ(dst.Get(x, 0), CodedSource::At(8990 + x, 0)) << x;
    EXPECT_TRUE(dst.GuardIntact());
}
