// The texts a picture name may carry: a crop in front of the file name, a shape and a gradient's
// digits. A crop that parses is a rectangle inside the piece's first quadrant; a gradient's
// colours are channel values.
#include "scene/PictureSourceTexts.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string name(reinterpret_cast<const char *>(data), size);
    CropSpec crop;
    if (ParseCropSpec(name, crop)) {
        if (crop.x < 0 || crop.y < 0 || crop.width < 1 || crop.height < 1) std::abort();
        if (crop.rest.size() >= name.size()) std::abort();
    }
    int32_t kind = -1, param = -1, fill = 1;
    const ShapeSpecResult shape = ParseShapeSpec(name, kind, param, fill);
    if (shape != ShapeSpecResult::kNotShape && (kind < 0 || kind > 5)) std::abort();
    if (shape == ShapeSpecResult::kNotShape && kind != -1) std::abort();
    int32_t first[3], second[3];
    GradientColors(param, first, second);
    for (int c = 0; c < 3; ++c)
        if (first[c] < 0 || first[c] > 255 || second[c] < 0 || second[c] > 255) std::abort();
    (void)ParseSpecNumber(name, 0, name.size());
    return 0;
}
