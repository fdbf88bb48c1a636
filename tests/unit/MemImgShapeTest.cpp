// Software boxes, lines, circles, ovals and thick rings: the pixel arithmetic of every blend mode
// against a slow per-channel model, the circles' pixel sets against their point sequence, the
// ovals' against hand-worked sequences and the true ellipse, and clipping.
#include "MemImgTestUtil.h"
#include "unit/KernelPathParam.h"

#include <algorithm>
#include <climits>
#include <map>
#include <set>

using namespace memimg_test;

// Every test runs once per kernel path.
class MemImgBlendShapes : public kernel_path_test::KernelPathTest {};
class MemImgLines : public kernel_path_test::KernelPathTest {};
class MemImgBoxes : public kernel_path_test::KernelPathTest {};
class MemImgCircles : public kernel_path_test::KernelPathTest {};
class MemImgOvals : public kernel_path_test::KernelPathTest {};
class MemImgShapes : public kernel_path_test::KernelPathTest {};
class MemImgThickRings : public kernel_path_test::KernelPathTest {};
INSTANTIATE_KERNEL_PATHS(MemImgBlendShapes);
INSTANTIATE_KERNEL_PATHS(MemImgLines);
INSTANTIATE_KERNEL_PATHS(MemImgBoxes);
INSTANTIATE_KERNEL_PATHS(MemImgCircles);
INSTANTIATE_KERNEL_PATHS(MemImgOvals);
INSTANTIATE_KERNEL_PATHS(MemImgShapes);
INSTANTIATE_KERNEL_PATHS(MemImgThickRings);

namespace {

// ---- Per-channel model of the flat-colour blend modes (64-bit arithmetic) ----------------------------

// The new value of one destination pixel under a flat colour; `drawn` false when the mode draws nothing.
uint32_t ModelShapePixel(int fmt, int mode, int64_t p, uint32_t bright, uint32_t colour, uint32_t dst, bool *drawn) {
    *drawn = true;
    Ch c = Unpack(fmt, colour);
    if ((bright & 0xFFFFFF) != 0xFFFFFF) {
        c.r = c.r * ((bright >> 16) & 255) >> 8;
        c.g = c.g * ((bright >> 8) & 255) >> 8;
        c.b = c.b * (bright & 255) >> 8;
    }
    const int64_t nr = fmt == 0 ? 31 : 255, ng = fmt == 0 ? 63 : 255, nb = nr;
    const int kr = fmt == 0 ? 5 : 8, kg = fmt == 0 ? 6 : 8, kb = kr;
    Ch d = Unpack(fmt, dst);
    switch (mode) {
    case 0: return Pack(fmt, c);
    case 1:
        if (p == 0) break;
        if (p == 255) return Pack(fmt, c);
        return Pack(fmt, {Toward(fmt, d.r, c.r, p), Toward(fmt, d.g, c.g, p), Toward(fmt, d.b, c.b, p), d.x});
    case 2:
    case 3: {
        if (p == 0) break;
        const Ch s = {c.r * p / 255, c.g * p / 255, c.b * p / 255, 0};
        if (mode == 2) AddChannels(fmt, s, d);
        else SubChannels(fmt, s, d);
        return Pack(fmt, d);
    }
    case 4: return Pack(fmt, {(d.r * c.r) >> kr, (d.g * c.g) >> kg, (d.b * c.b) >> kb, d.x});
    case 10:
        return Pack(fmt, {Toward(fmt, d.r, nr - c.r, p), Toward(fmt, d.g, ng - c.g, p), Toward(fmt, d.b, nb - c.b, p), d.x});
    case 11:
        return Pack(fmt, {Toward(fmt, d.r, (d.r * c.r) >> kr, p), Toward(fmt, d.g, (d.g * c.g) >> kg, p),
                          Toward(fmt, d.b, (d.b * c.b) >> kb, p), d.x});
    default: break;
    }
    *drawn = false;
    return dst;
}

uint32_t BoxOnePixel(int fmt, int mode, int p, uint32_t bright, uint32_t colour, uint32_t dst) {
    Surface s(1, 1, fmt);
    s.Put(0, 0, dst);
    ResetRenderer();
    MemImgSetBlendMode(mode, p);
    MemImgSetBright(bright);
    MemImgFillBox(&s.view, nullptr, colour);
    return s.Get(0, 0);
}

} // namespace

TEST_P(MemImgBlendShapes, NumericExamples) {
    struct Row { const char *what; int fmt, mode, p; uint32_t bright, colour, dst, expected; } rows[] = {
        {"32 alpha 255 over 0", 1, 1, 128, 0xFFFFFF, 0x0000FF, 0, 0x00007F},
        {"16 alpha 31 over 0", 0, 1, 128, 0xFFFFFF, 0x001F, 0, 0x000F},
        {"32 add keeps low bits ORed", 1, 2, 255, 0xFFFFFF, 0x000101, 0x000101, 0x000102},
        {"32 add blue overflow", 1, 2, 255, 0xFFFFFF, 0x000001, 0x0000FF, 0x0001FF},
        {"32 sub 0 from 0", 1, 3, 255, 0xFFFFFF, 0, 0, 0x010100},
        {"16 sub 0 from 0", 0, 3, 255, 0xFFFFFF, 0, 0, 0x0800},
        {"32 sub 010101 from 020202", 1, 3, 255, 0xFFFFFF, 0x010101, 0x020202, 0x030301},
        {"16 sub 0821 from 1042", 0, 3, 255, 0xFFFFFF, 0x0821, 0x1042, 0x1841},
        {"16 add 0821 to 0821", 0, 2, 255, 0xFFFFFF, 0x0821, 0x0821, 0x0822},
        {"32 sub blue 1 from 0", 1, 3, 255, 0xFFFFFF, 0x000001, 0, 0x010000},
        {"bright FFFFFE", 1, 0, 0, 0xFFFFFE, 0x00FFFFFF, 0, 0xFEFEFD},
        {"mode 0 stores byte 3", 1, 0, 0, 0xFFFFFF, 0xAB123456, 0, 0xAB123456},
        {"mode 4 draws at p 0", 1, 4, 0, 0xFFFFFF, 0x808080, 0xFFFFFF, 0x7F7F7F},
        {"mode 1 p 0 draws nothing", 1, 1, 0, 0xFFFFFF, 0xFFFFFF, 0x123456, 0x123456},
        {"mode 2 p 0 draws nothing", 0, 2, 0, 0xFFFFFF, 0xFFFF, 0x1234, 0x1234},
        {"mode 5 draws nothing", 1, 5, 255, 0xFFFFFF, 0xFFFFFF, 0x123456, 0x123456},
        {"mode 1 p 255 stores", 1, 1, 255, 0xFFFFFF, 0x01ABCDEF, 0xFF000000, 0x01ABCDEF},
        {"32 add saturates red, byte 3 = 1", 1, 2, 255, 0xFFFFFF, 0x800000, 0xFF800000, 0x01FF0000},
    };
    for (const Row &r : rows) EXPECT_EQ(BoxOnePixel(r.fmt, r.mode, r.p, r.bright, r.colour, r.dst), r.expected) << r.what;
}

TEST_P(MemImgBlendShapes, EveryModeMatchesThePerChannelModel) {
    std::mt19937 rng(12345);
    const int modes[] = {0, 1, 2, 3, 4, 5, 9, 10, 11, 12, -1};
    for (int fmt = 0; fmt < 2; ++fmt)
        for (int mode : modes)
            for (int round = 0; round < 12; ++round) {
                const int params[] = {0, 1, 128, 254, 255, int(rng() % 256)};
                const int p = params[round % 6];
                const uint32_t brights[] = {0xFFFFFF, 0xFFFFFFFF, 0xFFFFFE, uint32_t(rng())};
                const uint32_t bright = brights[round % 4];
                const uint32_t colour = fmt == 0 ? rng() & 0xFFFF : rng();
                Surface s(13, 7, fmt);
                s.Randomize(rng);
                const std::vector<uint32_t> before = s.Snapshot();
                ResetRenderer();
                MemImgSetBlendMode(mode, p);
                MemImgSetBright(bright);
                MD_RECT box = {int(rng() % 14), int(rng() % 8), int(rng() % 14), int(rng() % 8)};
                MemImgFillBox(&s.view, &box, colour);
                const int l = std::min(box.left, box.right), r = std::max(box.left, box.right);
                const int t = std::min(box.top, box.bottom), b = std::max(box.top, box.bottom);
                for (int y = 0; y < 7; ++y)
                    for (int x = 0; x < 13; ++x) {
                        const uint32_t old = before[y * 13 + x];
                        bool drawn;
                        uint32_t want = x >= l && x < r && y >= t && y < b ? ModelShapePixel(fmt, mode, p, bright, colour, old, &drawn) : old;
                        ASSERT_EQ(s.Get(x, y), want) << "fmt " << fmt << " mode " << mode << " p " << p << " bright " << std::hex
                                                     << bright << " colour " << colour << " at " << std::dec << x << "," << y;
                    }
                EXPECT_TRUE(s.GuardIntact());
            }
}

namespace {

// Multiplicity of the visits of a shape: 32-bit add of blue 1 at parameter 255 counts in blue.
struct Counter {
    Surface s;
    Counter(int w, int h) : s(w, h, 1) {
        s.Fill(0);
        ResetRenderer();
        MemImgSetBlendMode(2, 255);
    }
    std::map<std::pair<int, int>, int> Visits() {
        std::map<std::pair<int, int>, int> v;
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x)
                if (s.Get(x, y) & 0xFF) v[{x, y}] = int(s.Get(x, y) & 0xFF);
        return v;
    }
    size_t Pixels() { return Visits().size(); }
    int Total() {
        int n = 0;
        for (auto &kv : Visits()) n += kv.second;
        return n;
    }
};

} // namespace

TEST_P(MemImgLines, ExamplesOfTheWalkAndTheEndPointClipping) {
    {
        Counter c(20, 20);
        MemImgDrawLine(&c.s.view, 2, 3, 15, 8, 1);
        const int rowsOf[] = {3, 3, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 8};
        auto v = c.Visits();
        EXPECT_EQ(v.size(), 13u);
        for (int i = 0; i < 13; ++i) EXPECT_EQ((v[{2 + i, rowsOf[i]}]), 1) << i;
    }
    struct Row { int x1, y1, x2, y2, clipR, clipB; std::vector<std::pair<int, int>> first, last; size_t count; } rows[] = {
        {0, 5, 10, 5, 20, 20, {{0, 5}}, {{9, 5}}, 10},
        {10, 5, 0, 5, 20, 20, {{10, 5}}, {{1, 5}}, 10},
        {0, 0, 5, 5, 20, 20, {{0, 0}}, {{4, 4}}, 5},
        {0, 98, 50, 102, 100, 100, {{0, 98}}, {{18, 99}}, 19},
        {-10, 0, 10, 20, 20, 20, {{0, 10}}, {{9, 19}}, 10},
        {5, -7, 5, 30, 20, 20, {{5, 0}}, {{5, 19}}, 20},
        {30, 5, -3, 5, 20, 20, {{19, 5}}, {{0, 5}}, 20},
        {4, 4, 4, 4, 20, 20, {}, {}, 0},
    };
    for (const Row &r : rows) {
        Counter c(100, 100);
        SetClip(0, 0, r.clipR, r.clipB);
        MemImgDrawLine(&c.s.view, r.x1, r.y1, r.x2, r.y2, 1);
        auto v = c.Visits();
        EXPECT_EQ(v.size(), r.count) << r.x1 << "," << r.y1 << " " << r.x2 << "," << r.y2;
        for (auto &p : r.first) EXPECT_EQ(v[p], 1);
        for (auto &p : r.last) EXPECT_EQ(v[p], 1);
        for (auto &kv : v) EXPECT_TRUE(kv.first.first < r.clipR && kv.first.second < r.clipB);
    }
    {
        Counter c(20, 20);
        LINE_RECORD box[4] = {{2, 2, 8, 2, 1, 0}, {8, 2, 8, 8, 1, 99}, {8, 8, 2, 8, 1, 0}, {2, 8, 2, 2, 1, 0}};
        MemImgDrawLines(&c.s.view, box, 0);
        EXPECT_EQ(c.Total(), 0);
        MemImgDrawLines(&c.s.view, box, 4);
        EXPECT_EQ(c.Pixels(), 24u);
        EXPECT_EQ(c.Total(), 24);
        MemImgDrawLines(&c.s.view, box, -3);
        EXPECT_EQ(c.Total(), 24);
    }
    {
        Surface s(10, 10, 1);
        s.Fill(0x123456);
        ResetRenderer();
        MemImgSetBlendMode(1, 0);
        MemImgDrawLine(&s.view, 0, 0, 9, 9, 0xFFFFFF);
        MD_RECT all = {0, 0, 10, 10};
        MemImgFillBox(&s.view, &all, 0xFFFFFF);
        for (uint32_t v : s.Snapshot()) EXPECT_EQ(v, 0x123456u);
    }
}

TEST_P(MemImgLines, RowsAndColumnsDrawTheirOnePixelBox) {
    // A line along a row or a column covers the pixels from its first end up to its second: the
    // box one pixel wide over them, drawn by the box fill, under any clip and in every blend mode.
    std::mt19937 rng(777);
    const int modes[] = {0, 1, 2, 3, 4, 10, 11};
    for (int fmt = 0; fmt < 2; ++fmt)
        for (int round = 0; round < 300; ++round) {
            const int mode = modes[round % 7];
            auto coord = [&] { return int(rng() % 60) - 10; };
            int x1 = coord(), y1 = coord(), x2 = coord(), y2 = coord();
            if (round % 2) y2 = y1;
            else x2 = x1;
            const uint32_t colour = fmt == 0 ? rng() & 0xFFFF : rng();
            Surface line(41, 37, fmt), box(41, 37, fmt);
            line.Randomize(rng);
            for (int y = 0; y < 37; ++y)
                for (int x = 0; x < 41; ++x) box.Put(x, y, line.Get(x, y));
            ResetRenderer();
            MemImgSetBlendMode(mode, int(rng() % 256));
            SetClip(coord(), coord(), coord() + 10, coord() + 10);
            MemImgDrawLine(&line.view, x1, y1, x2, y2, colour);
            // From the first end toward the second, the second excluded.
            const int fromX = x1 <= x2 ? x1 : x2 + 1, toX = x1 <= x2 ? x2 : x1 + 1;
            const int fromY = y1 <= y2 ? y1 : y2 + 1, toY = y1 <= y2 ? y2 : y1 + 1;
            const MD_RECT r = y1 == y2 ? MD_RECT{fromX, y1, toX, y1 + 1} : MD_RECT{x1, fromY, x1 + 1, toY};
            if (x1 != x2 || y1 != y2) MemImgFillBox(&box.view, &r, colour);
            ASSERT_EQ(line.Snapshot(), box.Snapshot()) << "fmt " << fmt << " mode " << mode << " from " << x1 << ","
                                                       << y1 << " to " << x2 << "," << y2;
            EXPECT_TRUE(line.GuardIntact());
        }
}

TEST_P(MemImgBoxes, NormalisesClipsAndRefuses) {
    Counter c(20, 20);
    MD_RECT reversed = {10, 1, 2, 2};
    MemImgFillBox(&c.s.view, &reversed, 1);
    EXPECT_EQ(c.Pixels(), 8u);
    EXPECT_EQ(c.Visits().begin()->first, std::make_pair(2, 1));
    SetClip(5, 5, 7, 8);
    MemImgFillBox(&c.s.view, nullptr, 1);
    EXPECT_EQ(c.Pixels(), 14u);
    MD_RECT outside = {0, 0, 5, 20};
    MemImgFillBox(&c.s.view, &outside, 1);
    EXPECT_EQ(c.Total(), 14);
    // A palette or an alpha channel is refused.
    Surface pal(4, 4, 1, 2, 1), alpha(4, 4, 1, 2, 0, 1);
    pal.Fill(0);
    alpha.Fill(0);
    ResetRenderer();
    MemImgFillBox(&pal.view, nullptr, 0xFFFFFFFF);
    MemImgFillBox(&alpha.view, nullptr, 0xFFFFFFFF);
    for (uint32_t v : pal.Snapshot()) EXPECT_EQ(v, 0u);
    for (uint32_t v : alpha.Snapshot()) EXPECT_EQ(v, 0u);
}

namespace {

// ---- Point sequences as the walks are described, for the pixel sets of circles and ovals ------------

using Points = std::vector<std::pair<int64_t, int64_t>>;

Points CirclePoints(int64_t cx, int64_t cy, int64_t r) {
    Points p = {{cx, cy - r}, {cx, cy + r}, {cx - r, cy}, {cx + r, cy}};
    int64_t x = 0, y = r, e = 3 - 2 * r;
    while (true) {
        if (e < 0) e += 4 * x + 6;
        else {
            e += 4 * (x - y) + 10;
            y -= 1;
        }
        x += 1;
        if (x > y) break;
        for (int sx : {1, -1})
            for (int sy : {1, -1}) {
                p.push_back({cx + sx * x, cy + sy * y});
                p.push_back({cx + sx * y, cy + sy * x});
            }
    }
    return p;
}

// The oval examples worked by hand from the walk's description, relative to the centre, in the
// order the walk emits them. 3 x 5 (tall): (0, -5), (0, 5), then the groups (s, -t), (s, t),
// (-s, -t), (-s, t) for (s, t) = (1, 5), (1, 4), (2, 4), (2, 3), (3, 2), (3, 1), then (-3, 0),
// (3, 0).
const Points kOval3x5 = {{0, -5}, {0, 5}, {1, -5}, {1, 5}, {-1, -5}, {-1, 5}, {1, -4}, {1, 4}, {-1, -4}, {-1, 4},
                         {2, -4}, {2, 4}, {-2, -4}, {-2, 4}, {2, -3}, {2, 3}, {-2, -3}, {-2, 3}, {3, -2}, {3, 2},
                         {-3, -2}, {-3, 2}, {3, -1}, {3, 1}, {-3, -1}, {-3, 1}, {-3, 0}, {3, 0}};
// 2 x 1 (wide; a = 1, b = 2, k = 4): (t, s) = (-2, 0), (2, 0); at t = 2 nothing; t = 1 with s = 0
// names (-1, 0) and (1, 0) twice; then s reaches 1 as t reaches 0: (0, -1), (0, 1).
const Points kOval2x1 = {{-2, 0}, {2, 0}, {-1, 0}, {1, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}};
// 1 x 3 (tall; a = 1, b = 3, k = 9, runs of steps that only move u and acc): (0, -3), (0, 3);
// t = 2 and t = 1 each name (0, -t) and (0, t) twice with s = 0; acc reaches k as t reaches 0, so
// s = 1 closes with (-1, 0), (1, 0).
const Points kOval1x3 = {{0, -3}, {0, 3}, {0, -2}, {0, 2}, {0, -2}, {0, 2}, {0, -1}, {0, 1}, {0, -1}, {0, 1}, {-1, 0}, {1, 0}};
// 2 x 7 (tall; a = 2, b = 7, k = 24): five steps along s at t = 7 before t drops to 6; at t = 6
// acc reaches k after four more (s = 1, its group named again); t = 5, 4, 3 and 2 with s = 1;
// acc reaches k again as t drops to 1 (s = 2); t reaches 0 with s = 2.
const Points kOval2x7 = {{0, -7}, {0, 7}, {0, -6}, {0, 6}, {0, -6}, {0, 6}, {1, -6}, {1, 6}, {-1, -6}, {-1, 6},
                         {1, -5}, {1, 5}, {-1, -5}, {-1, 5}, {1, -4}, {1, 4}, {-1, -4}, {-1, 4}, {1, -3}, {1, 3},
                         {-1, -3}, {-1, 3}, {1, -2}, {1, 2}, {-1, -2}, {-1, 2}, {2, -1}, {2, 1}, {-2, -1}, {-2, 1},
                         {-2, 0}, {2, 0}};

Points Moved(const Points &p, int64_t dx, int64_t dy, bool transposed = false) {
    Points out;
    for (auto q : p) out.push_back(transposed ? std::make_pair(dx + q.second, dy + q.first) : std::make_pair(dx + q.first, dy + q.second));
    return out;
}

// Where a pixel lies against the true ellipse: -1 when every point of the 5 x 5 pixels around it
// is inside, 1 when every one is outside, 0 when the curve passes within two pixels. The walk
// scales a midpoint circle down to the minor radius, so its points stray up to two pixels from
// the curve on near-round ovals of a thousand pixels and more.
int AgainstEllipse(int64_t x, int64_t y, int64_t rx, int64_t ry) {
    bool inside = false, outside = false;
    for (int dx = -2; dx <= 2; ++dx)
        for (int dy = -2; dy <= 2; ++dy) {
            const double fx = double(x + dx) / double(rx), fy = double(y + dy) / double(ry);
            (fx * fx + fy * fy <= 1.0 ? inside : outside) = true;
        }
    return inside && outside ? 0 : inside ? -1 : 1;
}

std::map<std::pair<int, int>, int> OutlineModel(const Points &pts, const MD_RECT &clip) {
    std::map<std::pair<int, int>, int> m;
    for (auto &q : pts)
        if (q.first >= clip.left && q.first < clip.right && q.second >= clip.top && q.second < clip.bottom) ++m[{int(q.first), int(q.second)}];
    return m;
}

std::map<std::pair<int, int>, int> FillModel(const Points &pts, const MD_RECT &clip) {
    std::map<int64_t, std::pair<int64_t, int64_t>> span;
    for (auto &q : pts) {
        auto it = span.find(q.second);
        if (it == span.end()) span[q.second] = {q.first, q.first};
        else it->second = {std::min(it->second.first, q.first), std::max(it->second.second, q.first)};
    }
    std::map<std::pair<int, int>, int> m;
    for (auto &kv : span) {
        if (kv.first < clip.top || kv.first >= clip.bottom) continue;
        for (int64_t x = std::max<int64_t>(kv.second.first, clip.left); x <= std::min<int64_t>(kv.second.second, clip.right - 1); ++x)
            m[{int(x), int(kv.first)}] = 1;
    }
    return m;
}

} // namespace

TEST_P(MemImgCircles, PixelCountsOfTheExamples) {
    struct Row { int r; int fill; size_t pixels; int total; } rows[] = {
        {0, 0, 1, 4}, {0, 1, 1, 1}, {1, 0, 4, 4}, {1, 1, 5, 5}, {3, 0, 16, 20}, {3, 1, 37, 37}, {5, 0, 28, 28}, {5, 1, 97, 97},
    };
    for (const Row &r : rows) {
        Counter c(40, 40);
        MemImgDrawCircle(&c.s.view, 20, 20, r.r, 1, r.fill);
        EXPECT_EQ(c.Pixels(), r.pixels) << "r " << r.r << " fill " << r.fill;
        EXPECT_EQ(c.Total(), r.total) << "r " << r.r << " fill " << r.fill;
    }
    // Alpha blends a repeated point again: the centre of r = 0 is blended four times.
    Surface s(3, 3, 1);
    s.Fill(0);
    ResetRenderer();
    MemImgSetBlendMode(1, 128);
    MemImgDrawCircle(&s.view, 1, 1, 0, 0xFF, 0);
    EXPECT_EQ(s.Get(1, 1), 0xEFu); // 127, 191, 223, 239
}

TEST_P(MemImgOvals, PixelCountsAndTheSequenceOfTheExamples) {
    struct Row { int rx, ry, fill; size_t pixels; int total; } rows[] = {
        {1, 1, 0, 4, 4}, {1, 1, 1, 5, 5}, {2, 1, 0, 6, 8}, {2, 1, 1, 7, 7}, {5, 3, 0, 28, -1}, {3, 5, 0, 28, -1},
        {5, 3, 1, 61, 61}, {3, 5, 1, 61, 61}, {6, 6, 0, 32, 32}, {6, 6, 1, 129, 129}, {-4, 3, 1, 0, -1}, {0, 3, 0, 0, 0}, {4, 0, 1, 0, 0},
    };
    for (const Row &r : rows) {
        Counter c(40, 40);
        MemImgDrawOval(&c.s.view, 20, 20, r.rx, r.ry, 1, r.fill);
        if (r.rx == -4) {
            Counter d(40, 40);
            MemImgDrawOval(&d.s.view, 20, 20, 4, 3, 1, 1);
            EXPECT_EQ(c.Visits(), d.Visits());
            continue;
        }
        EXPECT_EQ(c.Pixels(), r.pixels) << r.rx << "x" << r.ry << " fill " << r.fill;
        if (r.total >= 0) {
            EXPECT_EQ(c.Total(), r.total) << r.rx << "x" << r.ry << " fill " << r.fill;
        }
    }
    // The hand-worked sequences, as the pixels they visit: 3 x 5, 2 x 1, 1 x 3, 2 x 7 and the mirrors,
    // outline and filled (the span rule applied to the points).
    const MD_RECT all = {0, 0, 40, 40};
    const struct {
        int rx, ry;
        Points points;
    } examples[] = {{3, 5, Moved(kOval3x5, 20, 20)},
                    {5, 3, Moved(kOval3x5, 20, 20, true)},
                    {2, 1, Moved(kOval2x1, 20, 20)},
                    {1, 3, Moved(kOval1x3, 20, 20)},
                    {3, 1, Moved(kOval1x3, 20, 20, true)},
                    {2, 7, Moved(kOval2x7, 20, 20)},
                    {7, 2, Moved(kOval2x7, 20, 20, true)}};
    for (const auto &e : examples)
        for (int fill = 0; fill < 2; ++fill) {
            Counter c(40, 40);
            MemImgDrawOval(&c.s.view, 20, 20, e.rx, e.ry, 1, fill);
            EXPECT_EQ(c.Visits(), fill ? FillModel(e.points, all) : OutlineModel(e.points, all))
                << e.rx << "x" << e.ry << " fill " << fill;
        }
}

TEST_P(MemImgOvals, EqualRadiiCoverTheCirclePixels) {
    for (int r = 1; r <= 40; ++r)
        for (int fill = 0; fill < 2; ++fill) {
            Counter circle(100, 100), oval(100, 100);
            MemImgDrawCircle(&circle.s.view, 50, 50, r, 1, fill);
            MemImgDrawOval(&oval.s.view, 50, 50, r, r, 1, fill);
            std::set<std::pair<int, int>> a, b;
            bool repeats = false;
            for (auto &kv : circle.Visits()) a.insert(kv.first);
            for (auto &kv : oval.Visits()) {
                b.insert(kv.first);
                repeats |= kv.second > 1;
            }
            EXPECT_EQ(a, b) << r << " fill " << fill;
            EXPECT_FALSE(repeats) << r << " fill " << fill;
        }
}

// Ovals under random clips, radii from tiny to far beyond the surface and centres far outside:
// the clip only takes away (the drawing equals the unclipped one cut to the clip), every outline
// pixel lies on the true ellipse within two pixels, and a filled oval covers the pixels well
// inside the ellipse and none well outside.
TEST_P(MemImgOvals, OvalsUnderRandomClipsFollowTheEllipse) {
    std::mt19937 rng(778);
    const int w = 48, h = 40;
    for (int round = 0; round < 400; ++round) {
        MD_RECT clip = {int(rng() % 30) - 5, int(rng() % 30) - 5, int(rng() % 60), int(rng() % 50)};
        const int64_t rx = round % 3 == 0 ? rng() % 12 + 1 : round % 3 == 1 ? rng() % 200 + 1 : rng() % 3000 + 1;
        const int64_t ry = int64_t(rng() % 300) + 1;
        const int64_t cx = int64_t(rng() % 400) - 200, cy = int64_t(rng() % 400) - 200;
        const int fill = round & 1;
        const std::string what = std::to_string(cx) + "," + std::to_string(cy) + " r " + std::to_string(rx) + "," +
                                 std::to_string(ry) + " fill " + std::to_string(fill);
        Counter whole(w, h);
        MemImgDrawOval(&whole.s.view, int(cx), int(cy), int(rx), int(ry), 1, fill);
        Counter clipped(w, h);
        MemImgSetClipRect(&clip);
        MemImgDrawOval(&clipped.s.view, int(cx), int(cy), int(rx), int(ry), 1, fill);
        ASSERT_TRUE(clipped.s.GuardIntact() && whole.s.GuardIntact()) << what;

        MD_RECT eff = clip;
        const MD_RECT bounds = {0, 0, w, h};
        ClipRectToRect(&eff, &bounds);
        std::map<std::pair<int, int>, int> cut;
        for (auto &kv : whole.Visits())
            if (kv.first.first >= eff.left && kv.first.first < eff.right && kv.first.second >= eff.top &&
                kv.first.second < eff.bottom)
                cut.insert(kv);
        ASSERT_EQ(clipped.Visits(), cut) << what;

        const auto visits = whole.Visits();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int side = AgainstEllipse(x - cx, y - cy, rx, ry);
                const bool drawn = visits.count({x, y}) != 0;
                if (fill) {
                    if (side != 0) {
                        ASSERT_EQ(drawn, side < 0) << what << " at " << x << "," << y;
                    }
                } else if (drawn) {
                    ASSERT_EQ(side, 0) << what << " at " << x << "," << y;
                }
            }
    }
}

TEST_P(MemImgCircles, CirclesMatchTheirPointSequencesUnderRandomClips) {
    std::mt19937 rng(777);
    for (int round = 0; round < 600; ++round) {
        const int w = 48, h = 40;
        Counter c(w, h);
        MD_RECT clip = {int(rng() % 30) - 5, int(rng() % 30) - 5, int(rng() % 60), int(rng() % 50)};
        if (round % 7 == 0) clip = {0, 0, w, h};
        MemImgSetClipRect(&clip);
        MD_RECT eff = clip;
        const MD_RECT bounds = {0, 0, w, h};
        ClipRectToRect(&eff, &bounds);
        // Radii from tiny to far larger than the surface, centres inside and far outside.
        const int64_t r = round % 3 == 0 ? rng() % 12 : round % 3 == 1 ? rng() % 200 : rng() % 3000;
        const int64_t cx = int64_t(rng() % 400) - 200, cy = int64_t(rng() % 400) - 200;
        const int fill = round & 1;
        MemImgDrawCircle(&c.s.view, int(cx), int(cy), int(r), 1, fill);
        const Points pts = CirclePoints(cx, cy, r);
        ASSERT_EQ(c.Visits(), fill ? FillModel(pts, eff) : OutlineModel(pts, eff))
            << "circle " << cx << "," << cy << " r " << r << " fill " << fill;
        ASSERT_TRUE(c.s.GuardIntact());
    }
}

TEST_P(MemImgCircles, EdgeRowsAndColumnsOfTheClip) {
    Counter c(30, 30);
    SetClip(0, 0, 20, 20);
    MemImgDrawCircle(&c.s.view, 10, 15, 4, 1, 1); // bottom row 19 = B - 1
    EXPECT_EQ((c.Visits()[{10, 19}]), 1);
    Counter d(30, 30);
    SetClip(0, 0, 20, 20);
    MemImgDrawCircle(&d.s.view, 23, 10, 4, 1, 1); // the centre row starts at the last column R - 1
    auto v = d.Visits();
    EXPECT_EQ((v[{19, 10}]), 1);
    EXPECT_EQ((v.count({20, 10})), 0u);
    Counter e(30, 30);
    SetClip(5, 5, 5, 20);
    MemImgDrawCircle(&e.s.view, 5, 10, 3, 1, 1);
    MemImgDrawOval(&e.s.view, 5, 10, 3, 2, 1, 0);
    EXPECT_EQ(e.Total(), 0);
}

TEST_P(MemImgShapes, ExtremeArgumentsStayInsideTheSurface) {
    for (int fmt = 0; fmt < 2; ++fmt) {
        Surface s(64, 48, fmt, 4);
        s.Fill(0);
        ResetRenderer();
        MemImgSetBlendMode(2, 255);
        SetClip(INT_MIN, INT_MIN, INT_MAX, INT_MAX); // a clip rectangle larger than the surface
        const int E[] = {INT_MIN, INT_MIN + 1, -100000, -1, 0, 63, 64, 100000, INT_MAX - 1, INT_MAX};
        for (int a : E)
            for (int b : E) {
                MemImgDrawLine(&s.view, a, b, b, a, 1);
                MemImgDrawLine(&s.view, a, 10, b, 30, 1);
                MemImgDrawLine(&s.view, 5, a, 40, b, 1);
                MD_RECT box = {a, b, b, a};
                MemImgFillBox(&s.view, &box, 1);
                MemImgDrawCircle(&s.view, a, b, INT_MAX, 1, 0);
                MemImgDrawCircle(&s.view, 32, 24, b < 0 ? -(b + 1) : b, 1, a & 1);
                MemImgDrawOval(&s.view, a, 24, b, INT_MAX, 1, 1);
                MemImgDrawOval(&s.view, 32, 24, b, a, 1, 0);
                MemImgDrawThickCircle(&s.view, a, 20, b < 0 ? 5 : b, 1, 7);
                MemImgDrawThickOval(&s.view, 30, b, a, 9, 1, 4);
            }
        EXPECT_TRUE(s.GuardIntact()) << fmt;
    }
    // A filled disc far larger than the surface covers it exactly once.
    Counter c(16, 16);
    MemImgDrawCircle(&c.s.view, 8, 8, INT_MAX, 1, 1);
    EXPECT_EQ(c.Pixels(), 256u);
    EXPECT_EQ(c.Total(), 256);
    MemImgDrawCircle(&c.s.view, 8, 8, INT_MAX, 1, 0);
    EXPECT_EQ(c.Total(), 256);
}

TEST_P(MemImgThickRings, SpansOfTheExamples) {
    std::vector<SHAPE_SPAN_ROW> rows(300);
    auto span = [&](int y) { return rows[y]; };
    auto reset = [&] { std::fill(rows.begin(), rows.end(), SHAPE_SPAN_ROW{0, 0, 0, 0, 0}); };
    // One row of each example: (rx, ry) with ry = -1 for a circle of radius rx.
    struct Row { int rx, ry, th, row, outerL, outerR, innerL, innerR; } examples[] = {
        {10, -1, 3, 100, 89, 111, 91, 109}, {10, -1, 4, 100, 88, 112, 91, 109}, {0, -1, 3, 100, 99, 101, 101, 99},
        {5, 6, 3, 95, 96, 104, 99, 101},     {6, 5, 3, 96, 95, 105, 100, 100},
    };
    for (const Row &e : examples) {
        reset();
        ASSERT_EQ(e.ry < 0 ? ComputeThickCircleSpans(100, 100, e.rx, e.th, rows.data(), 0, 300)
                           : ComputeThickOvalSpans(100, 100, e.rx, e.ry, e.th, rows.data(), 0, 300), 0);
        const SHAPE_SPAN_ROW s = span(e.row);
        EXPECT_EQ(std::vector<int>({s.outerLeft, s.outerRight, s.innerLeft, s.innerRight}),
                  std::vector<int>({e.outerL, e.outerR, e.innerL, e.innerR}))
            << e.rx << "," << e.ry << " thickness " << e.th;
    }
    reset();
    ASSERT_EQ(ComputeThickOvalSpans(100, 100, 3, 5, 3, rows.data(), 0, 300), 0);
    const int outerL[] = {99, 98, 97, 97, 96, 96, 96};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(span(94 + i).outerLeft, outerL[i]) << 94 + i;
        EXPECT_EQ(span(94 + i).outerRight, 200 - outerL[i]) << 94 + i;
        EXPECT_EQ(span(106 - i).outerLeft, outerL[i]) << 106 - i;
    }
    EXPECT_EQ(span(93).flags, 0);
    EXPECT_EQ(span(107).flags, 0);
    const std::pair<int, int> inner[] = {{100, 100}, {99, 101}, {99, 101}, {98, 102}, {98, 102}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(std::make_pair(span(96 + i).innerLeft, span(96 + i).innerRight), inner[i]) << 96 + i;
        EXPECT_EQ(std::make_pair(span(104 - i).innerLeft, span(104 - i).innerRight), inner[i]) << 104 - i;
    }
    EXPECT_EQ(ComputeThickOvalSpans(100, 100, 2, 5, 6, rows.data(), 0, 300), -1);
}

TEST_P(MemImgThickRings, EveryRingPixelIsBlendedOnce) {
    Counter c(64, 64);
    ASSERT_EQ(MemImgDrawThickCircle(&c.s.view, 32, 30, 12, 1, 5), 0);
    for (auto &kv : c.Visits()) EXPECT_EQ(kv.second, 1);
    EXPECT_EQ((c.Visits().count({32, 30})), 0u); // the hole
    EXPECT_EQ((c.Visits().count({32 - 14, 30})), 1u);
    Counter d(64, 64);
    ASSERT_EQ(MemImgDrawThickOval(&d.s.view, 32, 30, 20, 9, 1, 4), 0);
    for (auto &kv : d.Visits()) EXPECT_EQ(kv.second, 1);
    EXPECT_EQ(MemImgDrawThickOval(&d.s.view, 32, 30, 1, 9, 1, 6), -1);
    Counter e(64, 64);
    SetClip(0, 40, 64, 64); // the centre row lies above the clip: nothing above it is drawn
    ASSERT_EQ(MemImgDrawThickCircle(&e.s.view, 32, 30, 20, 1, 3), 0);
    for (auto &kv : e.Visits()) EXPECT_GE(kv.first.second, 40);
    EXPECT_GT(e.Pixels(), 0u);
}
