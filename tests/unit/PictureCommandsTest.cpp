// The picture command (150) and the effect command (290): ranges in either order and from which
// argument, the colour forms, the zoom modes, the short erase, text expanded when the command
// runs, the watch lines, the effect targets on pictures, the map zoom's floor and the mask ranges.
#include "data/ScreenState.h"
#include "interpreter/CommandDispatch.h"
#include "scene/MapState.h"
#include "scene/PictureCommands.h"
#include "scene/PictureList.h"
#include "unit/InterpreterTestSupport.h"
#include "unit/ScopedTickStep.h"
#include "scene/PictureLinks.h"

#include <gtest/gtest.h>

using interp::Cmd;
using interp::Var;

namespace {

constexpr int32_t kRange = 1 << 24;
constexpr int32_t kColorOperands = 1 << 25;
constexpr int32_t kShowText = 2 << 4;
constexpr int32_t kMove = 1, kErase = 2, kClearDelays = 3;

class PictureCommandsTest : public ::testing::Test {
protected:
    PictureCommandsTest() : savedLinks_(GetPictureLinks()) {
        InstallPictureCommands();
        GetPictureList().Clear(false);
    }
    ~PictureCommandsTest() override {
        SetCommandHandler(150, nullptr);
        SetCommandHandler(290, nullptr);
        GetPictureList().Clear(false);
        GetMapState() = MapState();
        GetPictureLinks() = savedLinks_;
    }
    bool Run(const EventCommand &c) {
        list = {c, Cmd(-1)};
        ResetInterpreter(in, false);
        StartInterpreter(in, list, -1, -1);
        in.current = &list[0];
        return FindCommandEntry(c.Code())->handler(in);
    }
    // A text show of number..end (bit 24 with the end in argument 15).
    static EventCommand ShowText(int32_t number, int32_t end, int32_t color = 0x646464, std::string text = "t") {
        return Cmd(150, {kShowText | kRange, number, 0, 1, 1, 1, 255, 0, 0, 100, 0, 0, color, 0, end}, 0, {text});
    }
    static std::vector<int32_t> Numbers() {
        std::vector<int32_t> out;
        for (const Picture &p : GetPictureList().pictures) out.push_back(p.Number);
        return out;
    }

    const PictureLinks savedLinks_;
    interp::InterpreterScope scope;
    CommandList list;
    EventInterpreter in;
};

TEST_F(PictureCommandsTest, RangesComeFromTheirArgumentInEitherOrder) {
    EXPECT_TRUE(Run(ShowText(10, 5)));
    EXPECT_EQ(Numbers(), (std::vector<int32_t>{5, 6, 7, 8, 9, 10}));
    // Without bit 24 the range end is not read.
    EventCommand single = ShowText(20, 25);
    single.intArgs[1] &= ~kRange;
    Run(single);
    EXPECT_EQ(GetPictureList().pictures.size(), 7u);
    // Too few arguments for the end: the single number.
    Run(Cmd(150, {kShowText | kRange, 30, 0, 1, 1, 1, 255, 0, 0, 100, 0, 0, 0x646464, 0}, 0, {"t"}));
    EXPECT_EQ(Numbers().back(), 30);
    // The erase's end is argument 6; the delay reset's argument 3.
    Run(Cmd(150, {kErase | kRange, 9, 0, 0, 0, 6}));
    for (const Picture &p : GetPictureList().pictures) EXPECT_EQ(p.Broken, p.Number >= 6 && p.Number <= 9) << p.Number;
    GetPictureList().pictures[0].DelayedOps.push_back({9, kPictureOpErase, 0, 0});
    GetPictureList().pictures[0].DelayedTexts.push_back({""});
    Run(Cmd(150, {kClearDelays | kRange, 7, 4}));
    EXPECT_TRUE(GetPictureList().pictures[0].DelayedOps.empty());
}

TEST_F(PictureCommandsTest, ColourForms) {
    const struct {
        int32_t color;
        std::vector<int32_t> operands;
        int32_t offsets[3];
    } rows[] = {
        {0x646464, {}, {0, 0, 0}},
        {200 * 65536 + 0 * 256 + 150, {}, {255, -255, 127}},
        {kColorOperands, {300, -5, 150}, {255, -255, 127}},
    };
    for (const auto &row : rows) {
        GetPictureList().Clear(false);
        EventCommand c = ShowText(1, 1, row.color);
        c.intArgs.insert(c.intArgs.end(), row.operands.begin(), row.operands.end());
        Run(c);
        const Picture &p = GetPictureList().pictures.at(0);
        EXPECT_EQ(p.TargetColor[0], row.offsets[0]) << row.color;
        EXPECT_EQ(p.TargetColor[1], row.offsets[1]) << row.color;
        EXPECT_EQ(p.TargetColor[2], row.offsets[2]) << row.color;
    }
    // A move with bit 24 in the colour keeps the picture's colour.
    Run(Cmd(150, {kMove, 1, 0, 0, 0, 1, 255, 0, 0, 100, 0, 0, kPictureKeepColorBit, 0}));
    EXPECT_EQ(GetPictureList().pictures[0].TargetColor[1], -255);
}

TEST_F(PictureCommandsTest, ZoomModesAndTheShortErase) {
    Run(ShowText(1, 1));
    const struct {
        int32_t mode;
        double x, y;
    } rows[] = {{0, 150, 150}, {1, 100, 60}, {2, 70, 100}, {3, 70, 80}, {4, 70, 80}, {5, 100, 100}};
    // Mode 1 gives the vertical zoom (the other stays 100), 2 the horizontal, 3 both from two
    // arguments (80 in argument 19), 4 keeps both, higher modes give 100.
    const int32_t zoomOf[] = {150, 60, 70, 70, 10, 100};
    for (size_t i = 0; i < std::size(rows); ++i) {
        const auto &row = rows[i];
        const int32_t zoom = row.mode == 5 ? 100 : zoomOf[i];
        Run(Cmd(150, {kMove | (row.mode << 20), 1, 0, 0, 0, 1, 255, 0, 0, zoom, 0, 0, 0x646464, 0, 0, 0, 0, 0,
                      80}));
        const Picture &p = GetPictureList().pictures[0];
        EXPECT_EQ(p.TargetZoomX, row.x) << row.mode;
        EXPECT_EQ(p.TargetZoomY, row.y) << row.mode;
    }
    // Four arguments: erased at once.
    Run(Cmd(150, {kErase, 1, 0}));
    EXPECT_EQ(GetPictureList().pictures[0].Broken, 1);
    EXPECT_TRUE(GetPictureList().pictures[0].DelayedOps.empty());
}

TEST_F(PictureCommandsTest, TextIsExpandedOnceWhenTheCommandRuns) {
    scope.Set(1, 42);
    Run(ShowText(1, 2, 0x646464, "a\\v[1]"));
    scope.Set(1, 7);
    for (const Picture &p : GetPictureList().pictures) EXPECT_EQ(p.Text.SourceText, "a42");
}

TEST_F(PictureCommandsTest, WatchedNumbersOfTheRangeAreLogged) {
    static std::string text;
    text.clear();
    GetInterpreterLinks().debugWindowOpen = [] { return true; };
    GetInterpreterLinks().appendDebugText = [](const std::string &t) { text += t; };
    PictureWatchSet() = {4, 5, 10, 11};
    Run(Cmd(290, {0, 0, 10, 5, 0, 0, 0}));
    EXPECT_NE(text.find("# PictureWatch=> 5 <Effect>"), std::string::npos);
    EXPECT_NE(text.find("# PictureWatch=> 10 <Effect>"), std::string::npos);
    EXPECT_EQ(text.find("=> 4 "), std::string::npos);
    EXPECT_EQ(text.find("=> 11 "), std::string::npos);
    text.clear();
    Run(Cmd(150, {kErase, 5, 0, 3}));
    EXPECT_NE(text.find("# PictureWatch=> 5 <Delete(D3)>\r\n     -->["), std::string::npos);
    // In test play a queued show keeps its line for when it runs; an unwatched number keeps none.
    GetGameStateSetup().testPlay = true;
    ScopedTickStep tick(1);
    Run(ShowText(5, 6));
    Run(Cmd(150, {kMove | kRange, 5, 0, 0, 0, 1, 255, 0, 0, 100, 0, 0, 0x646464, 2, 6}));
    text.clear();
    for (int i = 0; i < 4; ++i) GetPictureList().UpdatePictures();
    EXPECT_NE(text.find("# PictureWatch=> 5 <Move/D>\r\n     -->["), std::string::npos) << text;
    EXPECT_EQ(text.find("=> 6 "), std::string::npos) << text;
}

TEST_F(PictureCommandsTest, EffectTargets) {
    Run(ShowText(1, 12));
    // Pictures 5..10 given as 10 and 5: a tone over the range, values through variables.
    scope.Set(2, 200);
    Run(Cmd(290, {0 | (1 << 4), 0, 10, 5, Var(2), 0, 0}));
    for (const Picture &p : GetPictureList().pictures)
        EXPECT_EQ(p.TargetTone, p.Number >= 5 && p.Number <= 10 ? 200 * 65536 + 100 * 256 + 100 : 0x646464) << p.Number;
    // Mask ranges: on for 3..4, then the mask cleared for every picture.
    Run(Cmd(290, {3 | (1 << 4), 0, 4, 3, 0, 0, 0}));
    EXPECT_EQ(GetPictureList().pictures[2].MaskUse, 1);
    EXPECT_EQ(GetPictureList().pictures[4].MaskUse, 0);
    Run(Cmd(290, {3 | (0 << 4), 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(GetPictureList().pictures[2].MaskUse, 0);
    // The map tiles through the mask (9) and not (10): the flag the tile layers draw with.
    Run(Cmd(290, {3 | (9 << 4), 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(GetScreenState().mapMaskUse, 1);
    Run(Cmd(290, {3 | (10 << 4), 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(GetScreenState().mapMaskUse, 0);
    // Copy (15) of picture 1 onto 20..21.
    Run(Cmd(290, {0 | (15 << 4), 0, 20, 21, 1, 0, 0}));
    EXPECT_EQ(Numbers().back(), 21);
    // A map zoom of 0 % zooms to 1 %; unknown targets do nothing.
    Run(Cmd(290, {2 | (0 << 4), 0, 0, 0, 10, 20, 0}));
    EXPECT_EQ(GetMapState().zoomTargetPercent, 1);
    EXPECT_TRUE(Run(Cmd(290, {4, 0, 1, 1, 0, 0, 0})));
}

}  // namespace
