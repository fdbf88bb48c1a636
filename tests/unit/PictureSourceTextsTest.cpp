// The crop, shape and gradient texts of picture names: what parses, and the names that do
// not parse and are refused rather than used as positions.
#include "scene/PictureSourceTexts.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A crop's name gives edges, not sizes: X10-50 yields x 10 and width 50 - 10 = 40, and a rectangle
// whose width or height is not above 0 is refused. Numbers too big for int32 are held at its end
// before that test, so 99999999999 as the right edge gives width INT32_MAX, while as the left edge
// it leaves nothing.
TEST(PictureSourceTexts, CropsParseOrAreRefused) {
    const struct {
        const char *name;
        bool parses;
        int32_t x, width, y, height;
        // Text after the ">", which may be empty, as in the third row. Refused rows fill this and
        // the numbers only as padding.
        const char *rest;
    } rows[] = {
        {"<CUT/X10-50/Y0-20>Picture/a.png", true, 10, 40, 0, 20, "Picture/a.png"},
        {"<CUT/X+3-4/Y7-9>b.png", true, 3, 1, 7, 2, "b.png"},
        {"<CUT/X0-1/Y0-1>", true, 0, 1, 0, 1, ""},
        {"<CUT/X10-5/Y0-20>a.png", false, 0, 0, 0, 0, ""},        // right edge left of the left one
        {"<CUT/X0-5/Y9-9>a.png", false, 0, 0, 0, 0, ""},          // empty height
        {"<CUT/X10-50/Y0-20 a.png", false, 0, 0, 0, 0, ""},       // no ">"
        {"<CUT/X10-50-Y0-20>a.png", false, 0, 0, 0, 0, ""},       // no "/Y"
        {"<CUT/X10/Y0-20>abc.png", false, 0, 0, 0, 0, ""},        // no "-" before "/Y"
        {"<CUT/X1-2/Y3>", false, 0, 0, 0, 0, ""},                 // shorter than a crop
        {"<CUT/Xa-b/Yc-d>e.png", false, 0, 0, 0, 0, ""},          // no digits: an empty rectangle
        {"<CUT/X99999999999-1/Y0-1>x", false, 0, 0, 0, 0, ""},    // held at the int32 end: empty
        {"<CUT/X0-99999999999/Y0-1>x", true, 0, INT32_MAX, 0, 1, "x"},
    };
    for (const auto &row : rows) {
        // Made anew for each row, so a field left unset cannot pass on the previous row's value.
        CropSpec crop;
        EXPECT_EQ(ParseCropSpec(row.name, crop), row.parses) << row.name;
        // What a refused name leaves in the crop is not pinned down here.
        if (!row.parses) continue;
        EXPECT_EQ(crop.x, row.x) << row.name;
        EXPECT_EQ(crop.width, row.width) << row.name;
        EXPECT_EQ(crop.y, row.y) << row.name;
        EXPECT_EQ(crop.height, row.height) << row.name;
        EXPECT_EQ(crop.rest, row.rest) << row.name;
    }
}

// FRAME after the tag clears the fill of a square or triangle, but a line keeps 1.
TEST(PictureSourceTexts, ShapesAndGradients) {
    const struct {
        const char *name;
        // A bad triangle word differs from no shape at all: kind is already 3 by then, while param
        // and fill keep their starting values.
        ShapeSpecResult result;
        // For a triangle, param is the direction 1 to 4; for a gradient, its six digits joined as
        // one decimal number, so 012-345 becomes 12345.
        int32_t kind, param, fill;  // after starting from -1, 7, 1
    } rows[] = {
        {"<SQUARE>", ShapeSpecResult::kShape, 0, 7, 1},
        {"<SQUARE>FRAME", ShapeSpecResult::kShape, 0, 7, 0},
        {"<LINE>FRAME", ShapeSpecResult::kShape, 1, 7, 1},
        {"<CIRCLE>", ShapeSpecResult::kShape, 2, 7, 1},
        {"<TRI-DOWN>", ShapeSpecResult::kShape, 3, 1, 1},
        {"<TRI-LEFT>", ShapeSpecResult::kShape, 3, 2, 1},
        {"<TRI-RIGHT>FRAME", ShapeSpecResult::kShape, 3, 3, 0},
        {"<TRI-UP>", ShapeSpecResult::kShape, 3, 4, 1},
        {"<TRI-", ShapeSpecResult::kBadTriangleWord, 3, 7, 1},
        {"<TRI-SIDE>", ShapeSpecResult::kBadTriangleWord, 3, 7, 1},
        {"<GRADX-999-000>", ShapeSpecResult::kShape, 4, 999000, 1},
        {"<GRADY-012-345>", ShapeSpecResult::kShape, 5, 12345, 1},
        {"<GRADX-99-000>", ShapeSpecResult::kNotShape, -1, 7, 1},   // 14 characters
        {"<GRADX-9a9-000>", ShapeSpecResult::kNotShape, -1, 7, 1},  // not six digits
        {"<GRADX-999-0000>", ShapeSpecResult::kNotShape, -1, 7, 1},
        {"<STAR>", ShapeSpecResult::kNotShape, -1, 7, 1},
        {"square", ShapeSpecResult::kNotShape, -1, 7, 1},
    };
    for (const auto &row : rows) {
        // No row expects -1 or 7 from a successful parse that sets them, so an untouched kind or
        // param shows.
        int32_t kind = -1, param = 7, fill = 1;
        EXPECT_EQ(ParseShapeSpec(row.name, kind, param, fill), row.result) << row.name;
        EXPECT_EQ(kind, row.kind) << row.name;
        EXPECT_EQ(param, row.param) << row.name;
        EXPECT_EQ(fill, row.fill) << row.name;
    }

    // Each digit d gives d x 29 per channel, 9 giving 255.
    const struct {
        // The upper three of six decimal digits make the first colour, the lower three the second.
        // 12345 counts as 012345, giving 0, 1, 2 and 3, 4, 5; the sign and any seventh digit are
        // ignored.
        int32_t param;
        int32_t first[3], second[3];
    } colours[] = {
        {999000, {255, 255, 255}, {0, 0, 0}},
        {12345, {0, 29, 58}, {87, 116, 145}},
        {911119, {255, 29, 29}, {29, 29, 255}},
        {-911119, {255, 29, 29}, {29, 29, 255}},
        {1999000, {255, 255, 255}, {0, 0, 0}},
    };
    for (const auto &c : colours) {
        // Left uninitialised, so GradientColors has to write all six channels.
        int32_t first[3], second[3];
        GradientColors(c.param, first, second);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(first[i], c.first[i]) << c.param;
            EXPECT_EQ(second[i], c.second[i]) << c.param;
        }
    }
}

}  // namespace
