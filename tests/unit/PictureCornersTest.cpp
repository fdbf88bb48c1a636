// Moves by corners and string shows: the corners seeded from the box the picture covers, strings
// and windows moved by their first corner, the queued forms, and the fresh fade-in of every string.
#include "scene/Picture.h"
#include "scene/PictureLinks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int32_t K = kPictureKeepValue;
constexpr int32_t kKeepColor = kPictureKeepColorBit;

// A picture at rest at (200, 100): start and target values agree and FramesLeft is -1, so a move
// begins from a known place. The single 100 by 50 piece gives the tests a box they can work out by
// hand.
Picture Shown(int32_t anchor) {
    Picture p;
    p.Number = 2;
    p.NotReady = 0;
    p.FramesLeft = -1;
    p.PieceHandles = {1};
    p.PieceWidth = p.PreviousPieceWidth = 100;
    p.PieceHeight = p.PreviousPieceHeight = 50;
    p.TargetX = p.StartX = 200;
    p.TargetY = p.StartY = 100;
    p.Anchor = p.StartAnchor = uint16_t(anchor);
    p.TargetOpacity = p.StartOpacity = 255;
    return p;
}

TEST(PictureCorners, TheFirstCornerMoveStartsFromTheCoveredBox) {
    const struct {
        // The anchor decides which point of the box lies at (200, 100). Anchor 1 centres it, so
        // left is 200 - 50 = 150 and top 100 - 25 = 75; 0 puts the top left corner there, and 4
        // the bottom right.
        int32_t anchor;
        double l, t, r, b;
    } rows[] = {{1, 150, 75, 250, 125}, {0, 200, 100, 300, 150}, {4, 100, 50, 200, 100}};
    for (const auto &row : rows) {
        Picture p = Shown(row.anchor);
        p.MoveFreeTransform(0, 0, 10, 0, 0, 10, 10, 10, K, K, 15, 20, K, K, K, kKeepColor, 0, 0);
        EXPECT_EQ(p.FreeTransform, 1);
        EXPECT_EQ(p.DrawnLeft, row.l);
        EXPECT_EQ(p.DrawnTop, row.t);
        EXPECT_EQ(p.DrawnRight, row.r);
        EXPECT_EQ(p.DrawnBottom, row.b);
        // Corners run top left, top right, bottom left, bottom right, the same order as the x, y
        // pairs passed to the move.
        const double startX[4] = {row.l, row.r, row.l, row.r}, startY[4] = {row.t, row.t, row.b, row.b};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(p.StartCornerX[i], startX[i]) << row.anchor << " corner " << i;
            EXPECT_EQ(p.StartCornerY[i], startY[i]) << row.anchor << " corner " << i;
        }
        EXPECT_EQ(p.TargetCornerX[3], 10.0);
        EXPECT_EQ(p.FramesLeft, 20);
        // Relative corners are offsets from where the corners are.
        p.FramesLeft = -1;
        // The last argument makes the corners relative. With FramesLeft back at -1 they count from
        // the earlier targets, not the start box: corner 3 goes to 10 + 1 = 11.
        p.MoveFreeTransform(1, 2, 1, 2, 1, 2, 1, 2, K, K, 15, 0, K, K, K, kKeepColor, 0, 1);
        EXPECT_EQ(p.TargetCornerX[3], 11.0);
        EXPECT_EQ(p.TargetCornerY[0], 2.0);
    }
}

TEST(PictureCorners, StringsAndWindowsMoveByTheirFirstCorner) {
    // Only the first pair, 40 and 50, becomes the target; the zeros for the other corners have no
    // effect.
    for (uint8_t window : {0, 1}) {
        Picture p = Shown(0);
        p.IsString = window ? 0 : 1;
        p.IsWindow = window;
        p.MoveFreeTransform(40, 50, 0, 0, 0, 0, 0, 0, K, K, 15, 5, K, K, K, kKeepColor, 0, 0);
        EXPECT_EQ(p.FreeTransform, 0);
        EXPECT_EQ(p.TargetX, 40.0);
        EXPECT_EQ(p.TargetY, 50.0);
        EXPECT_EQ(p.FramesLeft, 5);
    }
}

TEST(PictureCorners, StringShowsFadeInAfreshAndDropTheWatchedFile) {
    // Static, so the lambda below can use it without a capture.
    static std::vector<std::string> watched;
    watched.clear();
    const PictureLinks saved = GetPictureLinks();
    GetPictureLinks().registerLoadedFile = [](const std::string &name, int mode, int number) {
        watched.push_back(name + "|" + std::to_string(mode) + "|" + std::to_string(number));
    };
    // A fixed measure, 8 per byte and 16 high, makes "Hello" 40 by 16 without a real font.
    GetPictureLinks().measureText = [](PictureText &text, int &w, int &h) {
        w = int(text.SourceText.size()) * 8;
        h = 16;
    };
    Picture p = Shown(0);
    p.SourceName = p.WatchedName = "Picture/a.png";
    p.ImageHandle = 9;
    // The second pass shows over an existing string: opacity must start from 0 again, not from
    // 200. The names are already empty by then, so the file is registered just once.
    for (int i = 0; i < 2; ++i) {
        p.ShowString(30, 40, K, 200, 0, 10, K, K, K, 1, kKeepColor, 0, 0, "Hello");
        EXPECT_EQ(p.IsString, 1);
        EXPECT_EQ(p.StartOpacity, 0);
        EXPECT_EQ(p.TargetOpacity, 200);
        EXPECT_EQ(p.StartX, 30.0);
        EXPECT_EQ(p.Text.OriginX, 30.0f);
        EXPECT_EQ(p.PieceWidth, 40);
        EXPECT_EQ(p.PreviousPieceHeight, 16);
        EXPECT_EQ(p.ImageHandle, 0);
        EXPECT_TRUE(p.SourceName.empty());
        EXPECT_EQ(p.FramesLeft, 10);
    }
    EXPECT_EQ(watched, std::vector<std::string>{"Picture/a.png|1|-1"});

    // Queued, both wait for their turn and then act as the direct calls do.
    Picture q = Shown(0);
    q.ShowString(1, 2, K, 255, 0, 0, K, K, K, 0, kKeepColor, 2, 0, "Queued");
    // Queued while q is not yet a string. The move must look at the kind when it runs, after the
    // show with the shorter delay.
    q.MoveFreeTransform(0, 0, 5, 0, 0, 5, 5, 5, K, K, 15, 0, K, K, K, kKeepColor, 3, 0);
    EXPECT_EQ(q.IsString, 0);
    // Three updates run the show (delay 2) but not the move (delay 3), which needs the fourth.
    for (int i = 0; i < 3; ++i) q.UpdateFrame();
    EXPECT_EQ(q.Text.SourceText, "Queued");
    EXPECT_EQ(q.TargetX, 1.0);
    EXPECT_EQ(q.FreeTransform, 0);
    q.UpdateFrame();
    EXPECT_EQ(q.TargetX, 0.0);  // a string moved by its first corner
    EXPECT_TRUE(q.DelayedOps.empty());
    // The links are shared, so later tests would otherwise call these lambdas. EXPECT failures do
    // not leave the test, so this line is still reached.
    GetPictureLinks() = saved;
}

}  // namespace
