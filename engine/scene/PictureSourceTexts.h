// The texts a picture name may carry instead of a plain file name: a crop in front of the file name
// ("<CUT/X" x1 "-" x2 "/Y" y1 "-" y2 ">" file) and, for window pictures, a shape ("<SQUARE>",
// "<LINE>", "<CIRCLE>", "<TRI-DOWN>" and the other directions, "<GRADX-ddd-ddd>" and
// "<GRADY-ddd-ddd>", with "FRAME" anywhere for an outline). Pure functions of the text.
#pragma once

#include <cstdint>
#include <string>

// An optional sign and the leading decimal digits of text[begin, end); no digits give 0. Values
// beyond the int32 range are held at its ends.
int32_t ParseSpecNumber(const std::string &text, size_t begin, size_t end);

// True when the name begins with the crop prefix and is long enough to be read as a crop.
bool HasCropPrefix(const std::string &name);

struct CropSpec {
    int32_t x = 0, width = 0, y = 0, height = 0;
    std::string rest;  // the source name after the crop
};
// Reads a crop text. False when a separator is missing or the rectangle is empty or
// starts left of or above the piece (the name is then no usable crop).
bool ParseCropSpec(const std::string &name, CropSpec &out);

enum class ShapeSpecResult {
    kShape,               // a shape: kind, param (where the shape has one) and fill set
    kBadTriangleWord,     // "<TRI-" with an unknown direction: a triangle, param left as it was
    kNotShape,            // no shape this player knows
};
// Reads a shape text into kind (0 square, 1 line, 2 circle, 3 triangle, 4 horizontal and
// 5 vertical gradient), param (triangle direction 1 down, 2 left, 3 right, 4 up, or the gradient's
// six digits as one number) and fill (0 when a square, circle or triangle names "FRAME"; others
// leave it). A gradient needs exactly six digits in its two groups.
ShapeSpecResult ParseShapeSpec(const std::string &name, int32_t &kind, int32_t &param, int32_t &fill);

// The two colours of a gradient from its six digits (d1 d2 d3 the first, d4 d5 d6 the second): each
// digit d gives d x 29 per channel, 9 giving 255. Digits are taken from |param| mod 1,000,000.
void GradientColors(int32_t param, int32_t first[3], int32_t second[3]);
