// Writes Ogg Theora movies for the movie tests, the fuzz seeds and the benchmarks, on libtheoraenc
// (and libvorbisenc for a sound track): every frame is one flat colour chosen by its index (or two,
// a top and a bottom half), so a decoded frame tells which frame it is. The granule positions of
// chosen frames can be set on purpose, to make streams whose frames fill several display slots.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zvtools {

struct TheoraMovieSpec {
    int width = 64, height = 48;        // the displayed picture; the coded frame is rounded up to 16
    int chroma = 420;                   // 420, 422 or 444
    uint32_t fpsNumerator = 30, fpsDenominator = 1;
    int frameCount = 10;
    int holdFrames = 1;                 // frames that show one colour: colour index = frame / holdFrames
    bool splitHalves = false;           // rows from MovieSplitRow down show colour index + 100
    int keyframeShift = 6;              // keyframes at least every 2^shift frames
    int quality = 63;                   // 0..63
    // A sine tone as a Vorbis track: toneHz 0 writes none. soundMs 0: as long as the video.
    int toneHz = 0;
    int soundRate = 22050;
    int soundMs = 0;
    // (data frame, frame index written as its granule position); each such frame ends its page.
    std::vector<std::pair<int, int64_t>> granuleFrames;
    // The Vorbis stream's first page before the Theora one's.
    bool soundFirst = false;
};

struct MovieRgb {
    uint8_t r, g, b;
};

// The colour of frame colour index `index`: well inside the video range, so that the YUV round trip
// keeps it within a few steps.
MovieRgb MovieIndexColour(int index);

// BT.601 video range, rounded: the project's packing of RGB into YUV samples.
void MovieRgbToYuv(MovieRgb c, uint8_t *y, uint8_t *u, uint8_t *v);

// The first row of the bottom half of split frames: on a 16-row block boundary, so that no block
// (of luma or of 4:2:0 chroma) holds both colours.
int MovieSplitRow(int height);

// The file's bytes; empty when the encoder refuses the settings.
std::vector<uint8_t> BuildTheoraMovie(const TheoraMovieSpec &spec);
bool WriteTheoraMovieFile(const std::string &path, const TheoraMovieSpec &spec);

} // namespace zvtools
