// The renderer comparison of the conformance test (unit/ConformanceCompare.h): the two limits, the
// edge inset of bilinear and rotated pictures, the difference map, and the scene table's names and
// the games' captures.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "TestFolders.h"
#include "unit/ConformanceScenes.h"

// This file's own names, apart from those of the other files in its unity group.
namespace file_ConformanceCompareTest {

using namespace conformance;

namespace {

// 100 x 100 grey, with a black square (40, 40)-(60, 60): its border pixels are colour edges.
Image Picture() {
    Image p;
    p.width = p.height = 100;
    p.pixels.assign(100 * 100, 0x808080);
    for (int y = 40; y < 60; ++y)
        for (int x = 40; x < 60; ++x) p.At(x, y) = 0;
    return p;
}

void Raise(Image &p, int x, int y, int by) { p.At(x, y) += uint32_t(by) << 8; }

}  // namespace

TEST(ConformanceCompare, LimitsHoldTheLargestDifferenceAndTheShare) {
    const Limits limits = {2, 5.0, false};
    const struct {
        const char *what;
        void (*mutate)(Image &);
        bool within;
        int max;
    } cases[] = {
        {"unchanged", [](Image &) {}, true, 0},
        {"one pixel by the limit", [](Image &p) { Raise(p, 3, 4, 2); }, true, 2},
        {"one pixel beyond it", [](Image &p) { Raise(p, 3, 4, 3); }, false, 3},
        {"5 % by 2", [](Image &p) { for (int x = 0; x < 100; ++x) for (int y = 0; y < 5; ++y) Raise(p, x, y, 2); }, true, 2},
        {"6 % by 2", [](Image &p) { for (int x = 0; x < 100; ++x) for (int y = 0; y < 6; ++y) Raise(p, x, y, 2); }, false, 2},
        {"everything by 1", [](Image &p) { for (uint32_t &c : p.pixels) c += 1; }, true, 1},
    };
    for (const auto &c : cases) {
        Image shown = Picture();
        c.mutate(shown);
        const Measure m = MeasureDifference(Picture(), shown, limits);
        EXPECT_EQ(WithinLimits(m, limits), c.within) << c.what << ": " << DescribeMeasure(m, limits);
        EXPECT_EQ(m.maxChannel, c.max) << c.what;
    }
    Image shown = Picture();
    Raise(shown, 7, 9, 30);
    const Measure m = MeasureDifference(Picture(), shown, limits);
    EXPECT_EQ(m.worstX, 7);
    EXPECT_EQ(m.worstY, 9);
    Image small = Picture();
    small.width = 50;
    small.pixels.resize(50 * 100);
    EXPECT_FALSE(WithinLimits(MeasureDifference(Picture(), small, limits), limits));
}

TEST(ConformanceCompare, TheEdgeInsetExcusesFewEdgePixelsOnly) {
    const Limits inset = {3, 5.0, true}, plain = {3, 5.0, false};
    // The square's left border (two columns: inside and outside the edge) wholly different: 0.4 % of the scene.
    Image border = Picture();
    for (int y = 40; y < 60; ++y) Raise(border, 39, y, 100), Raise(border, 40, y, 100);
    EXPECT_TRUE(WithinLimits(MeasureDifference(Picture(), border, inset), inset));
    EXPECT_FALSE(WithinLimits(MeasureDifference(Picture(), border, plain), plain));
    // All four borders, both sides: more than 1 % of the scene.
    Image all = border;
    for (int i = 40; i < 60; ++i) {
        Raise(all, 59, i, 100), Raise(all, 60, i, 100);
        Raise(all, i, 39, 100), Raise(all, i, 40, 100), Raise(all, i, 59, 100), Raise(all, i, 60, 100);
    }
    const Measure m = MeasureDifference(Picture(), all, inset);
    EXPECT_GT(m.edgeSharePercent, kEdgeSharePercent);
    EXPECT_FALSE(WithinLimits(m, inset));
    // A pixel away from every edge is held to the scene's limits.
    Image inside = Picture();
    Raise(inside, 50, 50, 4);
    EXPECT_FALSE(WithinLimits(MeasureDifference(Picture(), inside, inset), inset));
}

TEST(ConformanceCompare, TheDifferenceMapMarksWhatIsBeyondTheLimit) {
    Image shown = Picture();
    Raise(shown, 1, 1, 1);
    Raise(shown, 2, 2, 9);
    const Image map = DifferenceMap(Picture(), shown, 2);
    EXPECT_EQ(map.At(0, 0), 0u);
    EXPECT_EQ(map.At(1, 1), 0x282828u);
    EXPECT_EQ(map.At(2, 2), 0xFF0000u);
}

TEST(ConformanceCompare, KnownDifferencesNameScenesOfTheTable) {
    std::set<std::string> names;
    for (const Scene &scene : kScenes) EXPECT_TRUE(names.insert(scene.name).second) << scene.name;
    for (const KnownDifference &known : kKnownDifferences) {
        EXPECT_TRUE(names.count(known.scene)) << known.scene;
        EXPECT_NE(known.renderer, kSoftware) << known.scene;
        EXPECT_LT(known.renderer, kRenderers) << known.scene;
    }
}

// The games the game writer makes and the table agree: each scene that runs is captured by exactly
// one game (the three conformance games and the demo), and every capture of the games is a scene of
// the table.
TEST(ConformanceCompare, TheGamesCaptureEachSceneOfTheTableOnce) {
    std::map<std::string, int> captured;
    const std::string tests = std::string(ZV_FIXTURE_DIR) + "/../";
    for (const std::string game : {"conformance/conformance.json", "conformance/conformance-bilinear.json",
                                   "conformance/conformance-small.json", "../demo/demo.json"}) {
        std::ifstream in(tests + game, std::ios::binary);
        ASSERT_TRUE(in) << tests + game;
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::regex capture("\"Capture/([^\"]+)\\.png\"");
        for (std::sregex_iterator it(text.begin(), text.end(), capture), end; it != end; ++it) ++captured[(*it)[1]];
    }
    for (const Scene &scene : kScenes) {
        if (scene.waitsFor) continue;
        EXPECT_EQ(captured[scene.name], 1) << scene.name;
    }
    for (const auto &c : captured) {
        bool inTable = false;
        for (const Scene &scene : kScenes) inTable |= c.first == scene.name;
        EXPECT_TRUE(inTable) << c.first << ": captured by a game, no row of the table";
    }
}

} // namespace file_ConformanceCompareTest
