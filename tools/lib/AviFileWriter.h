// Writes uncompressed AVI movies (24-bit RGB frames, bottom-up, with an index) for the system movie
// player's tests: every frame is one flat index colour (MovieIndexColour) held for a number of
// frames, so a shown frame tells which frame it is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zvtools {

struct AviMovieSpec {
    int width = 32, height = 24;
    uint32_t fpsNumerator = 30, fpsDenominator = 1;
    int frameCount = 30;
    int holdFrames = 10; // colour index = frame / holdFrames
};

std::vector<uint8_t> BuildAviMovie(const AviMovieSpec &spec);
bool WriteAviMovieFile(const std::u16string &path, const AviMovieSpec &spec);

} // namespace zvtools
