// The unscaled and stretched blits: every kernel (format, source form, blend mode, blend image,
// bright colour, transparency, walk) against a slow per-channel model in 64-bit arithmetic, the
// numeric examples, the identities between the blits and modes, and the refusals.
#include "MemImgModel.h"
#include "unit/KernelPathParam.h"

#include <algorithm>
#include <climits>

using namespace memimg_test;

// Every test runs once per kernel path.
class MemImgBlitKernels : public kernel_path_test::KernelPathTest {};
// Kept apart from the exhaustive kernel test and the numeric table: these tests deal with
// geometry, identities, stencils, run tables and refusals, again once per kernel path.
class MemImgBlitFrames : public kernel_path_test::KernelPathTest {};
INSTANTIATE_KERNEL_PATHS(MemImgBlitKernels);
INSTANTIATE_KERNEL_PATHS(MemImgBlitFrames);

namespace {

// The expected destination of an unscaled blit (stretched: rect given) by the frames' rules.
std::vector<uint32_t> ModelBlit(Surface &dst, const MEMIMG *src, int x, int y, int flag, const MEMIMG *blend,
                                const MD_RECT *rect) {
    // The result starts as a copy of the destination, so each early return below means "nothing
    // drawn". Call this before the real blit, since it reads the old pixels, and after the
    // setters, since it reads the global mode, parameter, bright colour, clip and border table.
    std::vector<uint32_t> out = dst.Snapshot();
    const MEMIMG_BASE *sb = src->base;
    // With the colour key off, flags 1 and 2 behave as 0: keyed pixels are drawn, and alpha
    // sources follow the flag 0 rule further down.
    if (!sb->useColorKey) flag = 0;
    const int fmt = sb->formatIndex;
    // Refused are a source of another format, a destination with a palette or alpha, and format
    // indexes above 1.
    if (fmt != dst.view.base->formatIndex || dst.view.base->hasPalette || dst.view.base->hasAlpha || fmt > 1) return out;
    const int64_t P = MemImgBlendParam;
    // The palette matters to this decision because mode 3 at parameter 0 still changes the screen
    // for paletted sources, but not for direct ones.
    if (!ModeDraws(MemImgBlendMode, P, sb->hasPalette)) return out;
    MD_RECT clip = MemImgClipRect;
    const MD_RECT bounds = {0, 0, dst.w, dst.h};
    // After this cut the clip lies within the surface, which keeps the index into `out` in range
    // whatever clip was set.
    ClipRectToRect(&clip, &bounds);
    // Edges are 64-bit because x + width, or right - left of a huge rectangle, can exceed int.
    int64_t left, top, right, bottom, stepX = 0, stepY = 0;
    int dirX = 1, dirY = 1;
    bool stretched = false;
    if (rect) {
        // A reversed rectangle covers the same area as its ordered form; the swapped order
        // survives only in dirX and dirY, as mirroring.
        left = std::min(rect->left, rect->right);
        right = std::max(rect->left, rect->right);
        top = std::min(rect->top, rect->bottom);
        bottom = std::max(rect->top, rect->bottom);
        dirX = rect->left > rect->right ? -1 : 1;
        dirY = rect->top > rect->bottom ? -1 : 1;
        if (right == left || bottom == top) return out;
        // An unmirrored rectangle of the source's own size counts as unstretched. That matters for
        // alpha sources with flag 0, where only the unstretched walk may copy pixels whole.
        stretched = !(right - left == src->width && bottom - top == src->height && dirX == 1 && dirY == 1);
        // Destination pixels per source pixel in 16.16 fixed point, truncated: 8 to 4 gives 32768.
        // Shrinking by more than 65536 makes it 0, which the sampling below would divide by, so
        // such cases must not be passed to this model.
        stepX = (right - left) * 65536 / src->width;
        stepY = (bottom - top) * 65536 / src->height;
    } else {
        left = x;
        top = y;
        right = int64_t(x) + src->width;
        bottom = int64_t(y) + src->height;
    }
    // Only the low 24 bits decide whether the bright colour is white; the top byte is ignored.
    const bool white = (MemImgBright & 0xFFFFFF) == 0xFFFFFF;
    // Mode 1 at parameter 255 counts as mode 0, so it gets the same whole-copy rule.
    const bool mode0 = MemImgBlendMode == 0 || (MemImgBlendMode == 1 && P == 255);
    for (int64_t Y = std::max<int64_t>(top, clip.top); Y < std::min<int64_t>(bottom, clip.bottom); ++Y)
        for (int64_t X = std::max<int64_t>(left, clip.left); X < std::min<int64_t>(right, clip.right); ++X) {
            int64_t sx = X - left, sy = Y - top;
            if (stretched) {
                // The truncated step is used again here. For 3 to 4 the step is 87381, so
                // destination column 3 reads 196608 / 87381 = 2, and the four columns read 0, 0,
                // 1, 2.
                sx = sx * 65536 / stepX;
                sy = sy * 65536 / stepY;
                // Mirroring is applied after sampling, counting from the far end. An 8 to 4
                // stretch thus reads columns 7, 5, 3, 1 when mirrored, not 6, 4, 2, 0.
                if (dirX < 0) sx = src->width - 1 - sx;
                if (dirY < 0) sy = src->height - 1 - sy;
            }
            const SrcPixel p = ReadSource(src, int(sx), int(sy));
            Cls cls = kOpaque;
            if (sb->hasAlpha && !sb->hasPalette) {
                // With a flag, alpha 0 is skipped and alpha 255 drawn as opaque. Without one, a
                // plain unstretched copy writes pixels whole whatever their alpha; in other cases
                // even alpha 255 goes through the translucent arithmetic, whose truncation costs a
                // little brightness.
                if (flag) cls = p.A == 0 ? kSkip : p.A == 255 ? kOpaque : kTranslucent;
                else cls = (mode0 && !blend && white && !stretched) ? kOpaque : kTranslucent;
            } else if (flag && p.keyed) {
                cls = kSkip;
            }
            if (cls == kSkip) continue;
            // The blend image is read at source coordinates, after stretching and mirroring, so it
            // must be at least as large as the source. Its byte is only an index; the weight comes
            // from the border table.
            const int64_t G = blend ? MemImgBorderTable[blend->pixels[sy * blend->base->pitch + sx]] : 0;
            uint32_t &d = out[size_t(Y * dst.w + X)];
            d = ModelPixel(fmt, MemImgBlendMode, P, MemImgBright, blend != nullptr, G, cls, p.S, p.A, d);
        }
    return out;
}

} // namespace

TEST_P(MemImgBlitKernels, EveryKernelMatchesThePerChannelModel) {
    // The fixed seed makes the cases repeatable. Adding or removing a draw shifts the cases that
    // follow it.
    std::mt19937 rng(20261212);
    // The list also holds modes that leave the screen alone, such as 5 and -1; for these the model
    // returns the old pixels.
    const int modes[] = {0, 1, 2, 3, 4, 10, 11, 5, 12, -1};
    int rounds = 0;
    for (int fmt = 0; fmt < 2; ++fmt)
        for (int form = 0; form < 3; ++form)
            for (int mode : modes)
                for (int blendOn = 0; blendOn < 2; ++blendOn)
                    for (int white = 0; white < 2; ++white)
                        for (int walk = 0; walk < 3; ++walk)
                            for (int flag = 0; flag < 3; ++flag)
                                for (int rep = 0; rep < 2; ++rep) {
                                    ++rounds;
                                    const int sw = 5 + int(rng() % 5), sh = 4 + int(rng() % 4);
                                    Source src(sw, sh, fmt, form, rng);
                                    // The blend image is up to two columns and one row larger than
                                    // the source but never smaller, since a smaller one is refused
                                    // and nothing would be drawn.
                                    BlendImage bl(sw + int(rng() % 3), sh + int(rng() % 2), rng);
                                    Surface dst(17, 13, fmt);
                                    dst.Randomize(rng);
                                    ResetRenderer();
                                    // 0 and 255 are special cases in several modes, while 1 and
                                    // 254 sit beside them, where truncation shows most.
                                    const int params[] = {0, 1, 128, 254, 255, int(rng() % 256)};
                                    MemImgSetBlendMode(mode, params[rng() % 6]);
                                    // 0xFFFFFE is one step from white, which is enough to rule out
                                    // the whole-pixel copy; 0x80FF00 has a half, a full and an
                                    // empty channel.
                                    const uint32_t colouredBrights[] = {0xFFFFFE, 0x80FF00, uint32_t(rng()) & 0xFFFFFF, 0};
                                    // White is set with and without the top byte, as both must
                                    // count as white.
                                    MemImgSetBright(white ? (rep ? 0xFFFFFFFFu : 0x00FFFFFFu) : colouredBrights[rng() % 4]);
                                    MemImgSetBorderTable(int(rng() % 256), int(rng() % 256));
                                    // In about a quarter of the cases the key is off, so a
                                    // non-zero flag must act as 0.
                                    if (rng() % 4 == 0) src.img.base->useColorKey = 0;
                                    const MEMIMG *blend = blendOn ? &bl.img : nullptr;
                                    std::vector<uint32_t> want;
                                    if (walk == 0) {
                                        // The right edge runs from 8 to 19 on a surface 17 wide,
                                        // so the clip sometimes reaches past it and has to be cut.
                                        if (rng() % 2) SetClip(int(rng() % 6), int(rng() % 6), 8 + int(rng() % 12), 6 + int(rng() % 9));
                                        // x runs from -6 to 15 and y from -5 to 12, so sources
                                        // hang over each edge, and some lie wholly outside on the
                                        // left or top.
                                        const int x = int(rng() % 22) - 6, y = int(rng() % 18) - 5;
                                        want = ModelBlit(dst, &src.img, x, y, flag, blend, nullptr);
                                        MemImgBlit(&dst.view, &src.img, x, y, flag, blend);
                                    } else if (walk == 1) {
                                        // Flag 1, whole source visible, valid run table: the run-table walk.
                                        const int f = flag == 0 ? 1 : flag;
                                        // At most 9 x 7 pixels placed at 3, 2 end at 12, 9, inside
                                        // the 17 x 13 surface, so nothing is cut off.
                                        want = ModelBlit(dst, &src.img, 3, 2, f, blend, nullptr);
                                        MemImgBlit(&dst.view, &src.img, 3, 2, f, blend);
                                    } else {
                                        if (rng() % 2) SetClip(int(rng() % 6), int(rng() % 6), 8 + int(rng() % 12), 6 + int(rng() % 9));
                                        // Corners are independent, so the rectangle may be
                                        // mirrored in either axis, hang outside, or be empty when
                                        // two edges coincide, in which case nothing may be drawn.
                                        MD_RECT r = {int(rng() % 26) - 5, int(rng() % 20) - 4, int(rng() % 26) - 5, int(rng() % 20) - 4};
                                        // The second repetition uses half, equal or one and a half
                                        // times each source side. When both sides come out equal,
                                        // the stretch must fall back to the unscaled blit's rules.
                                        if (rep) r = {r.left, r.top, r.left + sw * (1 + int(rng() % 3)) / 2, r.top + sh * (1 + int(rng() % 3)) / 2};
                                        want = ModelBlit(dst, &src.img, 0, 0, flag, blend, &r);
                                        MemImgBlitStretched(&dst.view, &src.img, &r, flag, blend);
                                    }
                                    const std::vector<uint32_t> got = dst.Snapshot();
                                    // All pixels are compared, those outside the drawn area too,
                                    // so a stray write inside the surface also fails.
                                    for (size_t i = 0; i < got.size(); ++i)
                                        ASSERT_EQ(got[i], want[i])
                                            << "fmt " << fmt << " " << FormName(form) << " mode " << mode << " P " << MemImgBlendParam
                                            << " blend " << blendOn << " bright " << std::hex << MemImgBright << std::dec << " walk "
                                            << walk << " flag " << flag << " at " << i % 17 << "," << i / 17;
                                    // The snapshot covers only the surface's own pixels; writes
                                    // beyond them are caught by this separate check.
                                    ASSERT_TRUE(dst.GuardIntact());
                                }
    // The full product is 2 * 3 * 10 * 2 * 2 * 3 * 3 * 2 = 4320 rounds, so the bound fails if a
    // list or loop is cut down.
    EXPECT_GT(rounds, 4000);
}

namespace {

// One pixel drawn by an unscaled blit of a 1 x 1 source (per-pixel walk).
uint32_t DrawOne(const One &o, bool stretchedMirror = false) {
    // Owns the source and blend image that the blits below read, so it has to outlive them.
    OneSetUp set(o);
    Surface dst(2, 1, o.fmt);
    dst.Put(0, 0, o.D);
    dst.Put(1, 0, o.D);
    // A 1 x 1 source stretched to its own size would take the unscaled route. The mirrored 2 x 1
    // rectangle cannot, so this surely reaches the stretch.
    if (stretchedMirror) {
        MD_RECT r = {2, 0, 0, 1}; // a 2 x 1 mirrored stretch: both pixels show the source
        MemImgBlitStretched(&dst.view, &set.src, &r, o.flag, set.blend);
    } else {
        MemImgBlit(&dst.view, &set.src, 0, 0, o.flag, set.blend);
    }
    const uint32_t out = dst.Get(0, 0);
    if (stretchedMirror) {
        EXPECT_EQ(dst.Get(1, 0), out);
    }
    return out;
}

} // namespace

// The expected values are written out rather than computed, so they also hold the model's
// arithmetic to account. Products are divided by 256, not 255: 255 * 255 / 256 gives 254 (0xFE),
// and a second factor of 255 gives 253 (0xFD). That is why full weights do not reproduce white.
TEST_P(MemImgBlitKernels, NumericExamples) {
    // Order of factors matters too. In "16 alpha before bright", blue 3 with alpha 128 becomes 1,
    // and bright 200 then makes it 0; the other way round it would be 2 and then 1.
    const uint32_t W = 0xFFFFFF;
    // The fields of One are format, source form (0 paletted, 1 direct, 2 alpha), mode, parameter,
    // bright colour, blend weight (-1 for no blend image), alpha, flag, source and old destination
    // pixel. In 32 bits a negative difference rounds down: at P128, 10 toward 9 is -128 / 256,
    // taken as -1, giving 9. In 16 bits the same step leaves 10 for an opaque source.
    struct Row { const char *what; One o; uint32_t expected; bool viaStretch; } rows[] = {
        // Mode 0
        {"16 translucent A128", {0, 2, 0, 0, 0xFFFFFE, -1, 128, 0, 0xFFFF, 0}, 15u << 11 | 31u << 5 | 15u, false},
        {"16 translucent A128 white bright, flag 1", {0, 2, 0, 0, W, -1, 128, 1, 0xFFFF, 0}, 15u << 11 | 31u << 5 | 15u, false},
        {"16 opaque G255", {0, 1, 0, 0, W, 255, 0, 0, 0xFFFF, 0}, 30u << 11 | 62u << 5 | 30u, false},
        {"16 translucent G255 A255", {0, 2, 0, 0, W, 255, 255, 0, 0xFFFF, 0}, 30u << 11 | 62u << 5 | 30u, false},
        {"32 opaque G255 keeps byte 3", {1, 1, 0, 0, W, 255, 0, 0, 0x00FFFFFF, 0xAB000000}, 0xABFEFEFE, false},
        {"32 translucent G255 A255", {1, 2, 0, 0, W, 255, 255, 0, 0xFFFFFF, 0}, 0xFDFDFD, false},
        {"32 coloured bright 127,128,129", {1, 1, 0, 77, 0x7F8081, -1, 0, 0, 0x00FFFFFF, 0xCD000000}, 0xCD7F8081, false},
        {"32 bright FFFFFE", {1, 1, 0, 0, 0xFFFFFE, -1, 0, 0, 0x99FFFF05, 0x11000000}, 0x11FFFF04, false},
        {"32 white copy with byte 3", {1, 1, 0, 0, W, -1, 0, 0, 0x99FFFF05, 0x11000000}, 0x99FFFF05, false},
        {"32 alpha 255 flag 1 copies whole", {1, 2, 0, 0, W, -1, 255, 1, 0x00123456, 0}, 0xFF123456, false},
        {"flag 0 A0 overwrites (unscaled)", {1, 2, 0, 0, W, -1, 0, 0, 0x00123456, 0x00654321}, 0x00123456, false},
        {"flag 0 A0 leaves (stretched)", {1, 2, 0, 0, W, -1, 0, 0, 0x00123456, 0x00654321}, 0x00654321, true},
        // Mode 1
        {"16 P128 d=-1 unchanged", {0, 1, 1, 128, W, -1, 0, 0, 9u << 11, 10u << 11}, 10u << 11, false},
        {"16 P128 d=+1 unchanged", {0, 1, 1, 128, W, -1, 0, 0, 11u << 11, 10u << 11}, 10u << 11, false},
        {"16 P254 red 0 toward 31", {0, 1, 1, 254, W, -1, 0, 0, 31u << 11, 0}, 30u << 11, false},
        {"32 P1 d<0 lowers by 1", {1, 1, 1, 1, W, -1, 0, 0, 0x000000, 0x101010}, 0x0F0F0F, false},
        {"32 P1 d>0 unchanged", {1, 1, 1, 1, W, -1, 0, 0, 0xFFFFFF, 0x101010}, 0x101010, false},
        {"32 P254 0 toward 255", {1, 1, 1, 254, W, -1, 0, 0, 0xFFFFFF, 0}, 0xFDFDFD, false},
        {"32 P128 10 toward 9", {1, 1, 1, 128, W, -1, 0, 0, 0x090909, 0x0A0A0A}, 0x090909, false},
        {"16 G255 P254 31 over source 0", {0, 1, 1, 254, W, 255, 0, 0, 0, 31u << 11}, 0, false},
        {"16 G255 P254 0 under source 31", {0, 1, 1, 254, W, 255, 0, 0, 31u << 11, 0}, 30u << 11, false},
        {"16 alpha A255 flag 1, P128, 10 toward 9", {0, 2, 1, 128, W, -1, 255, 1, 9u << 11, 10u << 11}, 10u << 11, false},
        {"16 alpha A255 flag 0, P128, 10 toward 9", {0, 2, 1, 128, W, -1, 255, 0, 9u << 11, 10u << 11}, 9u << 11, false},
        {"16 coloured bright 128 red", {0, 1, 1, 254, 0x80FFFF, -1, 0, 0, 31u << 11, 0}, 14u << 11, false},
        // Mode 2
        {"16 add 0821+0821", {0, 1, 2, 255, W, -1, 0, 0, 0x0821, 0x0821}, 0x0822, false},
        {"16 add green saturates", {0, 1, 2, 255, W, -1, 0, 0, 0x07E0, 0x07E0}, 0x0FE0, false},
        {"16 add blue saturates", {0, 1, 2, 255, W, -1, 0, 0, 0x001F, 0x0001}, 0x003F, false},
        {"32 add white on black", {1, 1, 2, 255, W, -1, 0, 0, 0xFFFFFF, 0}, 0x00FFFFFF, false},
        {"32 add white on 2,2,2", {1, 1, 2, 255, W, -1, 0, 0, 0xFFFFFF, 0x020202}, 0x01FFFFFF, false},
        {"32 add 0 clears byte 3", {1, 1, 2, 255, W, -1, 0, 0, 0, 0xFF123456}, 0x00123456, false},
        {"32 add green carry into red", {1, 1, 2, 255, W, -1, 0, 0, 0x008000, 0x008000}, 0x01FF00, false},
        {"16 alpha A255 flag 1 adds 31", {0, 2, 2, 255, W, -1, 255, 1, 31u << 11, 0}, 31u << 11, false},
        {"16 alpha A255 flag 0 adds 30", {0, 2, 2, 255, W, -1, 255, 0, 31u << 11, 0}, 30u << 11, false},
        {"32 alpha A255 flag 0 adds 253", {1, 2, 2, 255, W, -1, 255, 0, 0xFF, 0}, 0xFD, false},
        {"16 alpha before bright", {0, 2, 2, 255, 0xC8C8C8, -1, 128, 0, 3, 0}, 0, false},
        {"P0 draws nothing", {1, 1, 2, 0, W, -1, 0, 0, 0xFFFFFF, 0xFF123456}, 0xFF123456, false},
        // Mode 3
        {"paletted P0 16", {0, 0, 3, 0, W, -1, 0, 0, 0xFFFF, 0x1234}, 0x1A14, false},
        {"paletted P0 16 black", {0, 0, 3, 0, W, -1, 0, 0, 0xFFFF, 0}, 0x0800, false},
        {"paletted P0 32", {1, 0, 3, 0, W, -1, 0, 0, 0xFFFFFF, 0xAB123456}, 0x00133556, false},
        {"paletted P0 32 byte 3 only", {1, 0, 3, 0, W, -1, 0, 0, 0xFFFFFF, 0xAB000000}, 0x00010100, false},
        {"direct P0 draws nothing", {1, 1, 3, 0, W, -1, 0, 0, 0xFFFFFF, 0xAB123456}, 0xAB123456, false},
        {"16 white minus white", {0, 1, 3, 255, W, -1, 0, 0, 0xFFFF, 0xFFFF}, 0x0800, false},
        {"32 white minus white", {1, 1, 3, 255, W, -1, 0, 0, 0xFFFFFF, 0xFFFFFFFF}, 0x010100, false},
        {"32 128s minus 1s", {1, 1, 3, 255, W, -1, 0, 0, 0x010101, 0x808080}, 0x81817F, false},
        {"32 black minus blue 1", {1, 1, 3, 255, W, -1, 0, 0, 0x000001, 0}, 0x010000, false},
        {"32 alpha subtrahend 253", {1, 2, 3, 255, W, -1, 255, 0, 0xFF, 0xFF}, 0x010102, false},
        // Mode 4
        {"16 white on white", {0, 1, 4, 0, W, -1, 0, 0, 0xFFFF, 0xFFFF}, 0xF7DE, false},
        {"16 white on white G255", {0, 1, 4, 17, W, 255, 0, 0, 0xFFFF, 0xFFFF}, 0xEFBD, false},
        {"16 alpha 255 flag 0", {0, 2, 4, 0, W, -1, 255, 0, 0xFFFF, 0xFFFF}, 0xEFBD, false},
        {"32 white on white", {1, 1, 4, 0, W, -1, 0, 0, 0xFFFFFF, 0x77FFFFFF}, 0x77FEFEFE, false},
        {"32 G255", {1, 1, 4, 0, W, 255, 0, 0, 0xFFFFFF, 0xFFFFFF}, 0xFDFDFD, false},
        {"32 G255 A255", {1, 2, 4, 0, W, 255, 255, 0, 0xFFFFFF, 0xFFFFFF}, 0xFCFCFC, false},
        {"16 bright 128", {0, 1, 4, 0, 0x808080, -1, 0, 0, 0xFFFF, 0xFFFF}, 0x73CE, false},
        {"32 bright 128", {1, 1, 4, 0, 0x808080, -1, 0, 0, 0xFFFFFF, 0xFFFFFF}, 0x7F7F7F, false},
        {"A0 flag 0 turns black", {1, 2, 4, 0, W, -1, 0, 0, 0xFFFFFF, 0x55FFFFFF}, 0x55000000, false},
        // Mode 10
        {"16 P255 white source", {0, 1, 10, 255, W, -1, 0, 0, 0xFFFF, 0x1234}, 0x0000, false},
        {"16 P255 black source", {0, 1, 10, 255, W, -1, 0, 0, 0x0000, 0x1234}, 0xFFFF, false},
        {"32 P255 black over black", {1, 1, 10, 255, W, -1, 0, 0, 0, 0x42000000}, 0x42FEFEFE, false},
        {"32 P255 128 over 0", {1, 1, 10, 255, W, -1, 0, 0, 0x808080, 0}, 0x7E7E7E, false},
        {"16 alpha A255 flag 1", {0, 2, 10, 255, W, -1, 255, 1, 0, 0}, 0xFFFF, false},
        {"16 alpha A255 flag 0", {0, 2, 10, 255, W, -1, 255, 0, 0, 0}, 30u << 11 | 62u << 5 | 30u, false},
        {"32 G255 white over 129", {1, 1, 10, 255, W, 255, 0, 0, 0xFFFFFF, 0x818181}, 0x010101, false},
        {"32 G255 A255 black over black", {1, 2, 10, 255, W, 255, 255, 0, 0, 0}, 0xFCFCFC, false},
        {"16 bright 128,255,0", {0, 1, 10, 255, 0x80FF00, -1, 0, 0, 0, 0x1234}, 15u << 11 | 63u << 5, false},
        {"16 bright blue 254", {0, 1, 10, 255, 0xFFFFFE, -1, 0, 0, 0, 0}, 0xFFFE, false},
        // Mode 11
        {"16 white over white P255", {0, 1, 11, 255, W, -1, 0, 0, 0xFFFF, 0xFFFF}, 30u << 11 | 62u << 5 | 30u, false},
        {"16 8410 over white P255", {0, 1, 11, 255, W, -1, 0, 0, 0x8410, 0xFFFF}, 15u << 11 | 31u << 5 | 15u, false},
        {"16 8410 over white P128", {0, 1, 11, 128, W, -1, 0, 0, 0x8410, 0xFFFF}, 23u << 11 | 47u << 5 | 23u, false},
        {"16 black over white P128", {0, 1, 11, 128, W, -1, 0, 0, 0, 0xFFFF}, 0x8410, false},
        {"16 white over white P254", {0, 1, 11, 254, W, -1, 0, 0, 0xFFFF, 0xFFFF}, 0xFFFF, false},
        {"32 white over white P1", {1, 1, 11, 1, W, -1, 0, 0, 0xFFFFFF, 0x33FFFFFF}, 0x33FEFEFE, false},
        {"32 black over 255 P128", {1, 1, 11, 128, W, -1, 0, 0, 0, 0xFFFFFF}, 0x7F7F7F, false},
        {"32 G255 P255 black over 129", {1, 1, 11, 255, W, 255, 0, 0, 0, 0x818181}, 0x010101, false},
        {"32 G255 A255 black over 255", {1, 2, 11, 255, W, 255, 255, 0, 0, 0xFFFFFF}, 0x020202, false},
        {"fine green", {0, 2, 11, 255, W, -1, 255, 0, 0x0020, 0x0580}, 0x0020, false},
        {"fine green not under bright FFFFFE", {0, 2, 11, 255, 0xFFFFFE, -1, 255, 0, 0x0020, 0x0580}, 0x0000, false},
        {"fine green not with flag 1", {0, 2, 11, 255, W, -1, 255, 1, 0x0020, 0x0580}, 0x0000, false},
        {"16 alpha white over white P128 flag 0", {0, 2, 11, 128, W, -1, 255, 0, 0xFFFF, 0xFFFF}, 30u << 11 | 62u << 5 | 30u, false},
        {"16 coloured bright 128 red", {0, 1, 11, 255, 0x80FFFF, -1, 0, 0, 31u << 11, 31u << 11}, 14u << 11, false},
        // Other modes
        {"mode 5", {1, 1, 5, 255, W, -1, 0, 0, 0xFFFFFF, 0x123456}, 0x123456, false},
        {"mode -1", {1, 1, -1, 255, W, -1, 0, 0, 0xFFFFFF, 0x123456}, 0x123456, false},
    };
    // Watch byte 3 when changing a kernel. A white mode 0 copy takes it from the source and
    // coloured bright keeps the destination's, as modes 4, 10 and 11 do. Mode 2 drops the old one,
    // so adding 0 to 0xFF123456 gives 0x00123456, and a carry can land there: white on 0x020202
    // gives 0x01FFFFFF.
    for (const Row &r : rows) EXPECT_EQ(DrawOne(r.o, r.viaStretch), r.expected) << r.what;
}

TEST_P(MemImgBlitFrames, ClippingOffsetsAndTheStretchMapping) {
    std::mt19937 rng(5);
    Source src(100, 50, 1, 1, rng);
    src.img.base->useColorKey = 0;
    {
        Surface dst(640, 480, 1, 1);
        dst.Fill(0);
        ResetRenderer(640, 480);
        MemImgBlit(&dst.view, &src.img, -10, 20, 0, nullptr);
        // At x = -10 the first ten source columns are cut off, so screen column 0 shows source
        // column 10 and column 89 the last, 99. Column 90 and row 70 are the first ones past the
        // image and stay 0.
        EXPECT_EQ(dst.Get(0, 20), ReadSource(&src.img, 10, 0).S);
        EXPECT_EQ(dst.Get(89, 69), ReadSource(&src.img, 99, 49).S);
        EXPECT_EQ(dst.Get(90, 20), 0u);
        EXPECT_EQ(dst.Get(0, 70), 0u);
        // Only ten columns fit between 630 and the right edge, so column 639 shows source column
        // 9.
        MemImgBlit(&dst.view, &src.img, 630, 0, 0, nullptr);
        EXPECT_EQ(dst.Get(630, 0), ReadSource(&src.img, 0, 0).S);
        EXPECT_EQ(dst.Get(639, 0), ReadSource(&src.img, 9, 0).S);
        EXPECT_TRUE(dst.GuardIntact());
    }
    // Where columns are listed they were worked out by hand; an empty list leaves only the
    // formula. The truncated step shows in 1000 to 3: it is 196, so column 1 reads 65536 / 196 =
    // 334 and column 2 reads 668, where the exact ratio would give 333 and 666.
    struct Map { int srcW, dstW; std::vector<int> columns; int clipLeft; } maps[] = {
        {8, 4, {0, 2, 4, 6}, 0},     {4, 8, {0, 0, 1, 1, 2, 2, 3, 3}, 0}, {3, 4, {0, 0, 1, 2}, 0},
        {4, 6, {0, 0, 1, 2, 2, 3}, 0}, {9, 4, {0, 2, 4, 6}, 0},
        {1000, 3, {0, 334, 668}, 0}, {40, 60, {}, 10}, {700, 2500, {}, 10}, {3000, 1500, {}, 0}, {1030, 1030 + 1, {}, 3},
    };
    for (const Map &m : maps) {
        MEMIMG s{};
        ASSERT_EQ(MemImgSetUp(&s, m.srcW, 1, -1, 0, 1, 0, 0, 0, nullptr), 0);
        // Each source pixel holds its own column number, so a destination pixel tells which column
        // it was sampled from.
        for (int x = 0; x < m.srcW; ++x) reinterpret_cast<uint32_t *>(s.pixels)[x] = uint32_t(x);
        Surface dst(m.dstW, 1, 1);
        // No source column has this value, so it marks pixels that were not drawn.
        dst.Fill(0xFFFFFFFF);
        ResetRenderer();
        // A left clip must not restart the sampling: for 40 to 60 cut at 10, the first drawn
        // column reads 655360 / 98304 = 6, not 0. The right edge lies far beyond the surface and
        // is cut to it.
        SetClip(m.clipLeft, 0, 1 << 20, 1);
        MD_RECT r = {0, 0, m.dstW, 1};
        MemImgBlitStretched(&dst.view, &s, &r, 0, nullptr);
        // This has to be truncated before the division below, as in the model; dividing by the
        // exact ratio would give other columns.
        const int64_t step = int64_t(m.dstW) * 65536 / m.srcW;
        for (int j = 0; j < m.dstW; ++j) {
            const uint32_t want = j < m.clipLeft ? 0xFFFFFFFF : uint32_t(int64_t(j) * 65536 / step);
            EXPECT_EQ(dst.Get(j, 0), want) << m.srcW << "->" << m.dstW << " column " << j;
            if (!m.columns.empty()) {
                EXPECT_EQ(dst.Get(j, 0), uint32_t(m.columns[j]));
            }
        }
        MemImgRelease(&s);
    }
}

TEST_P(MemImgBlitFrames, IdentitiesBetweenBlitsAndModes) {
    std::mt19937 rng(99);
    for (int fmt = 0; fmt < 2; ++fmt)
        for (int form = 0; form < 3; ++form)
            for (int round = 0; round < 20; ++round) {
                Source src(9, 7, fmt, form, rng);
                BlendImage bl(9, 7, rng);
                Surface a(20, 16, fmt), b(20, 16, fmt);
                a.Randomize(rng);
                // Both surfaces start equal, and each comparison that passes leaves them equal, so
                // a later mismatch belongs to the latest pair of blits.
                for (int y = 0; y < 16; ++y)
                    for (int x = 0; x < 20; ++x) b.Put(x, y, a.Get(x, y));
                const std::vector<uint32_t> before = a.Snapshot();
                ResetRenderer();
                MemImgSetBright(round % 2 ? 0xFFFFFF : uint32_t(rng()) & 0xFFFFFF);
                MemImgSetBorderTable(int(rng() % 200), int(rng() % 256));
                // Rounds divisible by 3 have the blend image together with flag 0; flags 1 and 2
                // run without one.
                const MEMIMG *blend = round % 3 == 0 ? &bl.img : nullptr;
                const int flag = int(round % 3), x = int(rng() % 16) - 3, y = int(rng() % 12) - 3;
                // A same-size stretch is the unscaled blit, run table included.
                MemImgSetBlendMode(int(rng() % 5), int(rng() % 256));
                // Right and bottom are exclusive, so adding the source's 9 and 7 gives exactly its
                // size.
                MD_RECT r = {x, y, x + 9, y + 7};
                MemImgBlitStretched(&a.view, &src.img, &r, flag, blend);
                MemImgBlit(&b.view, &src.img, x, y, flag, blend);
                ASSERT_EQ(a.Snapshot(), b.Snapshot());
                // Mode 1 at parameter 255 is mode 0.
                MemImgSetBlendMode(1, 255);
                MemImgBlit(&a.view, &src.img, y, x, flag, blend);
                // Mode 0 takes no notice of its parameter, so a random one must make no
                // difference.
                MemImgSetBlendMode(0, int(rng() % 256));
                MemImgBlit(&b.view, &src.img, y, x, flag, blend);
                ASSERT_EQ(a.Snapshot(), b.Snapshot());
                // Parameter 0 leaves the screen unchanged in modes 1, 2, 10, 11 and, for direct sources, 3.
                const std::vector<uint32_t> now = a.Snapshot();
                for (int mode : {1, 2, 3, 10, 11}) {
                    // Paletted sources are left out because mode 3 changes their destination even
                    // at parameter 0, as the "paletted P0" examples show.
                    if (mode == 3 && form == 0) continue;
                    MemImgSetBlendMode(mode, 0);
                    MemImgBlit(&a.view, &src.img, x, y, flag, blend);
                    // A mirrored stretch of 9 x 7 to 17 x 11, so the parameter 0 rule is checked
                    // on the stretched walk as well as on the unscaled one.
                    MD_RECT big = {x + 15, y, x - 2, y + 11};
                    MemImgBlitStretched(&a.view, &src.img, &big, flag, blend);
                }
                ASSERT_EQ(a.Snapshot(), now);
                (void)before;
            }
}

TEST_P(MemImgBlitFrames, SpritesOfOpaqueClearAndEdgeRunsMatchTheModel) {
    // Alpha in runs, as sprites have it: groups of four pixels all opaque, all clear or mixed, cut
    // anywhere by the position and the clip, in each blend mode and flag.
    std::mt19937 rng(20261215);
    for (int fmt = 0; fmt < 2; ++fmt)
        for (int mode : {0, 1, 2, 3, 4, 10, 11})
            for (int flag = 0; flag < 3; ++flag)
                for (int rep = 0; rep < 8; ++rep) {
                    Source src(37, 6, fmt, 2, rng);
                    MEMIMG_BASE *b = src.img.base;
                    // Alpha follows the colour bytes: byte 2 of a 16-bit alpha pixel, byte 3 of a
                    // 32-bit one.
                    const int bpp = b->colorFormat->bytesPerPixel, alphaByte = fmt == 0 ? 2 : 3;
                    for (int y = 0; y < 6; ++y)
                        for (int x = 0; x < 37;) {
                            // Each run is all clear, all opaque or mixed; in a mixed run each
                            // pixel draws its own alpha. Lengths of 1 to 12 make runs start and
                            // end inside groups of four as well as fill them.
                            const uint8_t values[] = {0, 255, uint8_t(rng())};
                            const uint8_t value = values[rng() % 3];
                            for (int n = 1 + int(rng() % 12); n > 0 && x < 37; --n, ++x)
                                src.img.pixels[y * b->pitch + x * bpp + alphaByte] = value == 0 || value == 255 ? value : uint8_t(rng());
                        }
                    // The alpha bytes were changed directly, so the run table still describes the
                    // old ones; without this call the flag 1 walk could skip or copy the wrong
                    // pixels.
                    MemImgRebuildRunTable(&src.img);
                    Surface dst(45, 9, fmt);
                    dst.Randomize(rng);
                    ResetRenderer();
                    // Parameter 0 is left out, as it draws nothing in several of these modes and
                    // the runs would go untested.
                    const int params[] = {1, 128, 254, 255, int(rng() % 256)};
                    MemImgSetBlendMode(mode, params[rng() % 5]);
                    // Without the clip only the left, top edges can cut: x is at most 7, and 7 +
                    // 37 = 44 still fits in 45. The clipped repetitions also cut runs on the
                    // right.
                    if (rep % 3 == 2) SetClip(int(rng() % 7), 0, 30 + int(rng() % 15), 9);
                    const int x = int(rng() % 12) - 4, y = int(rng() % 6) - 2;
                    const std::vector<uint32_t> want = ModelBlit(dst, &src.img, x, y, flag, nullptr, nullptr);
                    MemImgBlit(&dst.view, &src.img, x, y, flag, nullptr);
                    const std::vector<uint32_t> got = dst.Snapshot();
                    ASSERT_TRUE(got == want) << "fmt " << fmt << " mode " << mode << " P " << MemImgBlendParam << " flag " << flag
                                             << " at " << x << "," << y << ": " << Where(got, want, 45);
                }
}

TEST_P(MemImgBlitFrames, AStencilKeepsItsPixelsAndDrawsTheRestAsTheBlit) {
    // Stencil rows of runs short and long (across eight-byte steps), in every source form and the
    // modes with four-pixel and whole-row forms, with and without a blend image, under clips: each pixel of the stenciled blit is the
    // plain blit's where its byte is 0 and the old pixel elsewhere.
    std::mt19937 rng(4242);
    const int W = 40, H = 14;
    for (int fmt = 0; fmt < 2; ++fmt)
        for (int form = 0; form < 3; ++form)
            for (int round = 0; round < 24; ++round) {
                Source src(23 + int(rng() % 9), 9, fmt, form, rng);
                // 31 is the widest the source can be, so the blend image always covers it.
                BlendImage bl(31, 9, rng);
                const MEMIMG *blend = round % 4 == 3 ? &bl.img : nullptr;
                Surface plain(W, H, fmt), stenciled(W, H, fmt);
                plain.Randomize(rng);
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x) stenciled.Put(x, y, plain.Get(x, y));
                // Taken before either blit, this is the old content of both surfaces.
                const std::vector<uint32_t> before = plain.Snapshot();
                // Three bytes of padding per row make the stencil's pitch differ from the surface
                // width, so mixing the two up misplaces rows.
                const ptrdiff_t pitch = W + 3;
                std::vector<uint8_t> stencil(size_t(pitch) * H);
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W;) {
                        // Every third round has runs of 1 to 3 pixels, which break up eight-byte
                        // steps; the others go up to 19, long enough to fill whole steps.
                        const int run = 1 + int(rng() % (round % 3 == 0 ? 3 : 19));
                        // Any non-zero byte keeps its pixel, so the values range over 1 to 255
                        // instead of a single mark.
                        const uint8_t v = rng() % 2 ? 0 : uint8_t(1 + rng() % 255);
                        for (int i = 0; i < run && x < W; ++i) stencil[size_t(y * pitch + x++)] = v;
                    }
                ResetRenderer();
                if (round % 2) SetClip(int(rng() % 8), int(rng() % 4), 25 + int(rng() % 16), 8 + int(rng() % 7));
                const int modes[] = {0, 1, 10, 2, 4};
                // The parameter is never 0, which would leave the plain blit without effect in
                // some modes and hide a stencil fault. Mode, flag and blend image follow the round
                // modulo 5, 3 and 4, which share no factor, so the 24 combinations all differ.
                MemImgSetBlendMode(modes[round % 5], 1 + int(rng() % 255));
                const int flag = round % 3, x = int(rng() % 30) - 6, y = int(rng() % 12) - 4;
                MemImgBlit(&plain.view, &src.img, x, y, flag, blend);
                MemImgBlitStenciled(&stenciled.view, &src.img, x, y, flag, blend, stencil.data(), pitch);
                const std::vector<uint32_t> drawn = plain.Snapshot(), got = stenciled.Snapshot();
                for (int i = 0; i < W * H; ++i) {
                    // The stencil is addressed by destination position, not by source position, so
                    // moving the blit does not move it.
                    const bool kept = stencil[size_t(i / W * pitch + i % W)] != 0;
                    ASSERT_EQ(got[size_t(i)], kept ? before[size_t(i)] : drawn[size_t(i)])
                        << "fmt " << fmt << " " << FormName(form) << " mode " << MemImgBlendMode << " flag " << flag << " at "
                        << i % W << "," << i / W;
                }
                ASSERT_TRUE(stenciled.GuardIntact());
            }
}

TEST_P(MemImgBlitFrames, RefusalsAndGuards) {
    std::mt19937 rng(3);
    Source s32(6, 5, 1, 1, rng), s16(6, 5, 0, 1, rng);
    // The paletted and alpha destinations share the 32-bit source's format, so they must be
    // refused for the palette or alpha alone; the 16-bit and format 2 ones are refused for the
    // format.
    Surface d16(10, 10, 0), d32(10, 10, 1), dpal(10, 10, 1, 3, 1), dalpha(10, 10, 1, 3, 0, 1), d8(10, 10, 2);
    for (Surface *d : {&d16, &d32, &dpal, &dalpha, &d8}) d->Fill(0x5A5A5A5A);
    ResetRenderer();
    MD_RECT stretch = {0, 0, 9, 8};
    for (Surface *d : {&d16, &dpal, &dalpha, &d8}) {
        const std::vector<uint32_t> before = d->Snapshot();
        MemImgBlit(&d->view, &s32.img, 0, 0, 0, nullptr);
        MemImgBlitStretched(&d->view, &s32.img, &stretch, 0, nullptr); // another format is refused too
        EXPECT_EQ(d->Snapshot(), before);
        EXPECT_TRUE(d->GuardIntact());
    }
    // Format 2 images pass the format test and still draw nothing.
    MEMIMG g{};
    ASSERT_EQ(MemImgSetUp(&g, 4, 4, -1, 0, 2, 0, 0, 0, nullptr), 0);
    // The source bytes differ from the destination's 0x5A fill, so any pixel drawn would show in
    // the snapshot.
    std::memset(g.pixels, 0x77, size_t(g.base->pitch) * 4);
    const std::vector<uint32_t> before8 = d8.Snapshot();
    MemImgBlit(&d8.view, &g, 0, 0, 0, nullptr);
    EXPECT_EQ(d8.Snapshot(), before8);
    // A clip rectangle beyond the destination, reversed, or far away is cut to the destination.
    SetClip(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    // From INT_MAX - 3 a source 6 wide ends beyond the int range, so edge sums made in int would
    // wrap and pass the clip test.
    for (int x : {INT_MIN, -7, 5, 9, INT_MAX - 3, INT_MAX})
        for (int y : {INT_MIN, -4, 3, INT_MAX}) {
            MemImgBlit(&d32.view, &s32.img, x, y, 1, nullptr);
            // The complement gives an opposite corner without overflow, even for INT_MIN, whose
            // negation does not fit in int. For 5 it is -6, a mirrored rectangle.
            MD_RECT r = {x, y, ~x, ~y};
            MemImgBlitStretched(&d32.view, &s32.img, &r, 0, nullptr);
            // The sides are 2^32 - 1 long, more than int can hold.
            MD_RECT huge = {INT_MIN, INT_MIN, INT_MAX, INT_MAX};
            MemImgBlitStretched(&d32.view, &s32.img, &huge, 0, nullptr);
        }
    // These blits may change pixels within the surface, so only the guard is checked.
    EXPECT_TRUE(d32.GuardIntact());
    SetClip(8, 8, 2, 2);
    // Taken after the drawing above and reused below: none of the refused blits up to the 70000 to
    // 1 stretch may change it.
    const std::vector<uint32_t> b32 = d32.Snapshot();
    MemImgBlit(&d32.view, &s32.img, 0, 0, 0, nullptr);
    EXPECT_EQ(d32.Snapshot(), b32);
    // A blend image smaller than the source is refused rather than read beyond its end.
    ResetRenderer();
    // One column narrower than the 6 x 5 source is enough to be refused.
    BlendImage small(5, 5, rng);
    MemImgBlit(&d32.view, &s32.img, 0, 0, 0, &small.img);
    MemImgBlitStretched(&d32.view, &s32.img, &stretch, 0, &small.img);
    EXPECT_EQ(d32.Snapshot(), b32);
    // A source shrunk more than 65536 times has no step to sample with.
    MEMIMG wide{};
    ASSERT_EQ(MemImgSetUp(&wide, 70000, 1, -1, 0, 1, 0, 0, 0, nullptr), 0);
    std::memset(wide.pixels, 0, 70000 * 4);
    // 65536 / 70000 truncates to a step of 0, so the stretch has to be refused before it divides.
    MD_RECT one = {0, 0, 1, 1};
    MemImgBlitStretched(&d32.view, &wide, &one, 0, nullptr);
    EXPECT_EQ(d32.Snapshot(), b32);
    // Two columns give 131072 / 70000 = 1, the smallest usable step, so this one draws and column
    // 0 takes the zeroed source pixel.
    MD_RECT two = {0, 0, 2, 1};
    MemImgBlitStretched(&d32.view, &wide, &two, 0, nullptr);
    EXPECT_EQ(d32.Get(0, 0), 0u);
    MemImgRelease(&wide);
    MemImgRelease(&g);
    (void)s16;
}

TEST_P(MemImgBlitFrames, RunTableServesOnlyTheWholeBase) {
    std::mt19937 rng(11);
    for (int form = 0; form < 3; ++form) {
        Source src(12, 9, 1, form, rng);
        ASSERT_EQ(src.img.base->runTableValid, 1);
        MEMIMG view{};
        // The view has the base's valid run table at hand, but that table describes whole base
        // rows. Taking it for an 8 x 6 part that starts at 2, 1 would apply runs to the wrong
        // pixels.
        MemImgMakeView(&view, &src.img, 2, 1, 8, 6);
        Surface dst(20, 20, 1);
        dst.Randomize(rng);
        ResetRenderer();
        MemImgSetBlendMode(1, 100);
        // Flag 1 and a place where the whole view is visible meet the other conditions of the
        // run-table walk, so only the view's partial size rules it out.
        const std::vector<uint32_t> want = ModelBlit(dst, &view, 4, 5, 1, nullptr, nullptr);
        MemImgBlit(&dst.view, &view, 4, 5, 1, nullptr);
        EXPECT_EQ(dst.Snapshot(), want) << FormName(form);
        // The view is released while the source it was made from is still alive.
        MemImgRelease(&view);
    }
}

TEST_P(MemImgBlitFrames, WideMirroredStretchesMatchTheModel) {
    std::mt19937 rng(8);
    for (int fmt = 0; fmt < 2; ++fmt) {
        Source src(600, 3, fmt, 2, rng);
        BlendImage bl(600, 3, rng);
        Surface dst(1300, 5, fmt);
        dst.Randomize(rng);
        ResetRenderer();
        SetClip(7, 0, 1295, 5);
        MemImgSetBlendMode(1, 77);
        MemImgSetBorderTable(40, 200);
        // Mirrored in both axes, 600 x 3 to 1287 x 5. The clip drops the four columns 3 to 6, so
        // the first drawn column, 7, is at offset 4: with a step of 140574 that samples 1,
        // mirrored to source column 598. A kernel working in pieces must carry this offset through
        // the whole row.
        const MD_RECT r = {1290, 5, 3, 0};
        const std::vector<uint32_t> want = ModelBlit(dst, &src.img, 0, 0, 1, &bl.img, &r);
        MemImgBlitStretched(&dst.view, &src.img, &r, 1, &bl.img);
        EXPECT_EQ(dst.Snapshot(), want) << fmt;
        EXPECT_TRUE(dst.GuardIntact());
    }
}
