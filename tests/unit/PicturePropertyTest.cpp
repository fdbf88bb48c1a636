// The values a picture reports to the event commands: position with the map shift, size of windows
// and images, zoom, existence through an erase, the corner indices and the mouse-over box.
#include "data/InputState.h"
#include "scene/MapState.h"
#include "scene/Picture.h"

#include <gtest/gtest.h>

// This file's own names, apart from those of the other files in its unity group.
namespace file_PicturePropertyTest {

namespace {

// The start and target values set here are equal, so the picture rests at 10,10 at full opacity. A
// row that wants a value in mid-move has to pull the two apart and set the frames itself.
Picture Shown() {
    Picture p;
    p.Number = 1;
    p.NotReady = 0;
    p.FramesLeft = -1;
    p.MoveFrames = 1;
    p.PieceHandles = {1};
    // The size of 3 is the expected image width, and it puts the far edges of the mouse box at 10
    // + 3 = 13.
    p.PieceWidth = p.PreviousPieceWidth = 3;
    p.PieceHeight = p.PreviousPieceHeight = 3;
    p.TargetOpacity = p.StartOpacity = 255;
    p.TargetX = p.StartX = 10;
    p.TargetY = p.StartY = 10;
    return p;
}

// Two rows stop 5 frames before the end of a 10-frame move. X from 0 to 101 stands at 50.5 and is
// reported as 50, while opacity from 0 to 255 stands at 127.5 and is reported as 128.
TEST(PictureProperty, ValuesByIndex) {
    const struct {
        const char *what;
        int32_t index;
        // A plain function pointer, so the lambdas in the rows can't capture anything.
        void (*set)(Picture &);
        int32_t value;
    } rows[] = {
        {"zoom Y when zoom X is 100", 7, [](Picture &p) { p.TargetZoomY = p.StartZoomY = 50; }, 50},
        {"zoom X otherwise", 7, [](Picture &p) { p.TargetZoomX = p.StartZoomX = 120; p.TargetZoomY = 50; }, 120},
        {"window width at zoom 50", 2, [](Picture &p) { p.IsWindow = 1; p.SplitX = 300; p.TargetZoomX = 50; }, 150},
        {"image width", 2, [](Picture &) {}, 3},
        {"exists", 9, [](Picture &) {}, 1},
        {"erased at once", 9, [](Picture &p) { p.Erase(0, 0, 1 << 24); }, 0},
        {"erasing over 20", 9, [](Picture &p) { p.Erase(20, 0, 1 << 24); }, 1},
        {"erase at its end", 9, [](Picture &p) { p.Erase(20, 0, 1 << 24); p.FramesLeft = 0; }, 0},
        {"X half way", 0, [](Picture &p) { p.StartX = 0; p.TargetX = 101; p.FramesLeft = 5; p.MoveFrames = 10; }, 50},
        {"X of a map-linked picture", 0, [](Picture &p) { p.FollowsMap = 1; p.WrapOffsetX = 640; }, 10 - 25 + 640},
        {"opacity half way", 5, [](Picture &p) { p.StartOpacity = 0; p.FramesLeft = 5; p.MoveFrames = 10; }, 128},
        {"corner of an anchored picture", 13, [](Picture &) {}, -1},
        {"corner 4 Y", 20, [](Picture &p) { p.FreeTransform = 1; p.TargetCornerY[3] = p.StartCornerY[3] = 77.9; }, 77},
        {"X of corners", 0, [](Picture &p) {
             p.FreeTransform = 1;
             // The corners lie at 0.5, 10.5, 20.5 and 30.5. Their middle is 15.5, reported as 15.
             for (int i = 0; i < 4; ++i) p.TargetCornerX[i] = p.StartCornerX[i] = 10 * i + 0.5;
         }, 15},
        {"text finished of an image", 10, [](Picture &) {}, -1},
        {"index 23", 23, [](Picture &) {}, -1},
        {"index -1", -1, [](Picture &) {}, -1},
    };
    // 100 quarter pixels are 25 pixels, which gives the map-linked row 10 - 25 + 640 = 625. Rows
    // without FollowsMap keep their unshifted X.
    GetMapState().displayX = 100;  // quarter pixels
    for (const auto &row : rows) {
        // A new picture for each row, because the setters change it.
        Picture p = Shown();
        row.set(p);
        EXPECT_EQ(p.GetPictureProperty(row.index), row.value) << row.what;
    }
    // The map state is shared, so the shift must not reach later tests. EXPECT_EQ doesn't end the
    // test, so this runs even after a mismatch.
    GetMapState().displayX = 0;
}

// The box test counts the edges as over the picture.
TEST(PictureProperty, TheMouseIsOverTheDrawnBoxEdgesIncluded) {
    InputState &input = GetGameInputState();
    const int savedX = input.mouseX, savedY = input.mouseY;
    const struct {
        int x, y;
        int32_t over;
    } rows[] = {{10, 10, 1}, {13, 13, 1}, {11, 12, 1}, {14, 10, 0}, {9, 10, 0}, {10, 14, 0}};
    // 10 and 13 both count as inside on either axis, 9 and 14 as outside.
    for (const auto &row : rows) {
        input.mouseX = row.x, input.mouseY = row.y;
        Picture p = Shown();
        EXPECT_EQ(p.GetPictureProperty(8), row.over) << row.x << "," << row.y;
        // A broken picture reports 0 even at the points inside its box.
        p.Broken = 1;
        EXPECT_EQ(p.GetPictureProperty(8), 0);
    }
    // Puts the shared mouse position back for the tests that follow.
    input.mouseX = savedX, input.mouseY = savedY;
}

}  // namespace

} // namespace file_PicturePropertyTest
