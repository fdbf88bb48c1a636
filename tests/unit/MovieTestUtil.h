// Helpers of the movie tests: movies from the project's writer (tools/lib/TheoraFileWriter.h), the
// pixels of a decoded frame, and a colour check against the writer's index colours.
#pragma once

#include "MdBaseImage.h"
#include "TheoraFileWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace movietest {

inline zvtools::TheoraMovieSpec Spec(int width, int height, int frames, int chroma = 420) {
    zvtools::TheoraMovieSpec spec;
    spec.width = width;
    spec.height = height;
    spec.frameCount = frames;
    spec.chroma = chroma;
    return spec;
}

inline zvtools::MovieRgb PixelAt(const BASEIMAGE *image, int x, int y) {
    const uint8_t *p = static_cast<const uint8_t *>(image->pixels) + size_t(y) * image->pitch + size_t(x) * 4;
    return zvtools::MovieRgb{p[2], p[1], p[0]};
}

// The pixel shows colour `index` within 6 per channel.
inline testing::AssertionResult ShowsColour(const BASEIMAGE *image, int x, int y, int index) {
    const zvtools::MovieRgb got = PixelAt(image, x, y), want = zvtools::MovieIndexColour(index);
    if (std::abs(got.r - want.r) <= 6 && std::abs(got.g - want.g) <= 6 && std::abs(got.b - want.b) <= 6)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << int(got.r) << "," << int(got.g)
                                       << "," << int(got.b) << ", colour " << index << " is " << int(want.r) << ","
                                       << int(want.g) << "," << int(want.b);
}

// The colour index a frame shows at (x, y): the nearest of the first `count` index colours.
inline int ColourIndexAt(const BASEIMAGE *image, int x, int y, int count) {
    const zvtools::MovieRgb got = PixelAt(image, x, y);
    int best = -1, bestDistance = 1 << 30;
    for (int i = 0; i < count; ++i) {
        const zvtools::MovieRgb c = zvtools::MovieIndexColour(i);
        const int d = std::abs(got.r - c.r) + std::abs(got.g - c.g) + std::abs(got.b - c.b);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

} // namespace movietest
