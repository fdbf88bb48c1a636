// Crop and shape texts of picture names (see PictureSourceTexts.h).
#include "scene/PictureSourceTexts.h"

#include <cstdlib>

namespace {

// Reads the small languages a picture name can carry: a crop rectangle before a file name, a
// shape, or a gradient's colour digits. Both spec parsers check the prefix first and then use
// ParseSpecNumber for their numbers, and GradientColors later unpacks the six digits that
// ParseShapeSpec packed into one integer. No state is kept between calls, and malformed text is
// reported through the return value.
bool StartsWith(const std::string &text, const char *prefix) { return text.rfind(prefix, 0) == 0; }

constexpr size_t kCropMinLength = 14;
constexpr size_t kGradientLength = 15;

}  // namespace

int32_t ParseSpecNumber(const std::string &text, size_t begin, size_t end) {
    if (end > text.size()) end = text.size();
    size_t i = begin;
    bool negative = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < end && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Capping at one past INT32_MAX on every digit stops the 64-bit value from overflowing on
        // long input, yet still lets a negative number reach INT32_MIN.
        if (value > int64_t(INT32_MAX) + 1) value = int64_t(INT32_MAX) + 1;
    }
    if (negative) value = -value;
    return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

bool HasCropPrefix(const std::string &name) { return name.size() >= kCropMinLength && StartsWith(name, "<CUT/X"); }

bool ParseCropSpec(const std::string &name, CropSpec &out) {
    if (!HasCropPrefix(name)) return false;
    // Each separator is searched for after the previous one, which enforces their order. In
    // "<CUT/X10-50/Y0-32>a.png" the numbers are 10, 50, 0 and 32, giving x 10, width 40, y 0,
    // height 32 and rest "a.png".
    const size_t dashX = name.find('-', 6);
    if (dashX == std::string::npos) return false;
    const size_t slashY = name.find("/Y", dashX + 1);
    if (slashY == std::string::npos) return false;
    const size_t dashY = name.find('-', slashY + 2);
    if (dashY == std::string::npos) return false;
    const size_t close = name.find('>', dashY + 1);
    if (close == std::string::npos) return false;
    const int64_t x1 = ParseSpecNumber(name, 6, dashX);
    const int64_t x2 = ParseSpecNumber(name, dashX + 1, slashY);
    const int64_t y1 = ParseSpecNumber(name, slashY + 2, dashY);
    const int64_t y2 = ParseSpecNumber(name, dashY + 1, close);
    if (x1 < 0 || y1 < 0 || x2 <= x1 || y2 <= y1) return false;
    // The output is written only after every check has passed, so a failed parse leaves it
    // untouched.
    out.x = static_cast<int32_t>(x1);
    out.width = static_cast<int32_t>(x2 - x1);
    out.y = static_cast<int32_t>(y1);
    out.height = static_cast<int32_t>(y2 - y1);
    out.rest = name.substr(close + 1);
    return true;
}

ShapeSpecResult ParseShapeSpec(const std::string &name, int32_t &kind, int32_t &param, int32_t &fill) {
    ShapeSpecResult result = ShapeSpecResult::kShape;
    if (StartsWith(name, "<SQUARE>")) {
        kind = 0;
    } else if (StartsWith(name, "<LINE>")) {
        kind = 1;
        // A line returns at once, so "FRAME" in its name has no effect on fill.
        return result;
    } else if (StartsWith(name, "<CIRCLE>")) {
        kind = 2;
    } else if (StartsWith(name, "<TRI-")) {
        kind = 3;
        // The closing bracket is part of each word, so "<TRI-UP" without it is a bad direction.
        // The order sets param: "LEFT>" is at index 1 and gives 2.
        static const char *const kWords[] = {"DOWN>", "LEFT>", "RIGHT>", "UP>"};
        result = ShapeSpecResult::kBadTriangleWord;
        for (int32_t i = 0; i < 4; ++i)
            if (name.compare(5, std::string(kWords[i]).size(), kWords[i]) == 0) {
                param = i + 1;
                result = ShapeSpecResult::kShape;
                break;
            }
    } else if ((StartsWith(name, "<GRADX-") || StartsWith(name, "<GRADY-")) && name.size() == kGradientLength) {
        std::string digits;
        // Index 10 separates the two groups and is skipped: "<GRADX-123-456>" gives 123456.
        // Nothing is written to the outputs until all six digits pass.
        for (size_t at : {7, 8, 9, 11, 12, 13}) {
            if (name[at] < '0' || name[at] > '9') return ShapeSpecResult::kNotShape;
            digits += name[at];
        }
        kind = name[5] == 'X' ? 4 : 5;
        param = ParseSpecNumber(digits, 0, digits.size());
        return result;
    } else {
        return ShapeSpecResult::kNotShape;
    }
    // Fill is only ever cleared here, so the caller must set its default beforehand.
    if (name.find("FRAME") != std::string::npos) fill = 0;
    return result;
}

void GradientColors(int32_t param, int32_t first[3], int32_t second[3]) {
    int64_t v = std::llabs(int64_t(param)) % 1000000;
    int32_t digits[6];
    // Filling from the right restores leading zeros lost in the integer, so 9 is read as 000009.
    for (int i = 5; i >= 0; --i, v /= 10) digits[i] = static_cast<int32_t>(v % 10);
    for (int c = 0; c < 3; ++c) {
        // For 123456 the first colour is 29, 58, 87 and the second 116, 145, 174. Digit 9 is a
        // special case because 9 * 29 = 261 would exceed a channel's 255.
        first[c] = digits[c] == 9 ? 255 : digits[c] * 29;
        second[c] = digits[c + 3] == 9 ? 255 : digits[c + 3] * 29;
    }
}
