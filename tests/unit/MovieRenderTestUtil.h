// Helpers of the movie renderer's tests: RGB pictures of colour cells that every chroma layout
// keeps, the FORMAT_VideoInfo types of the eleven formats, and the renderer's frame buffer read
// back as RGB.
#pragma once

#include "MdMovieRender.h"
#include "VideoFramePacker.h"
#include "unit/FilterGraphTestTypes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace movierendertest {

// Channels at multiples of 33: kept exactly by 5-bit channels and within 1 by 6-bit ones.
inline const std::vector<zvtools::MovieRgb> kColours = {{33, 66, 99},   {231, 33, 132}, {66, 198, 165}, {165, 99, 33},
                                        {198, 231, 66}, {99, 132, 231}, {132, 165, 198}, {231, 231, 33}};

// A picture of 4 x 2 cells, one colour each, so that every chroma sample covers one colour.
inline std::vector<zvtools::MovieRgb> CellPicture(int width, int height, int shift) {
    std::vector<zvtools::MovieRgb> pixels(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels[size_t(y) * width + x] = kColours[(x / 4 + 2 * (y / 2) + shift) % 8];
    return pixels;
}

// A FORMAT_VideoInfo video type of that layout and size (height negative: top row first), with the
// colours as its colour table.
inline TestTypeSpec VideoType(zvtools::VideoLayout layout, int width, int height, size_t blockBytes = VIDEOINFO_COLOUR_TABLE + 1024) {
    std::vector<uint8_t> block(blockBytes, 0);
    auto put = [&](uint32_t at, int32_t value) {
        if (at + 4 <= block.size()) std::memcpy(block.data() + at, &value, 4);
    };
    put(VIDEOINFO_BITMAP_HEADER, 40);
    put(VIDEOINFO_WIDTH, width);
    put(VIDEOINFO_HEIGHT, height);
    for (size_t i = 0; i < kColours.size() && VIDEOINFO_COLOUR_TABLE + 4 * i + 4 <= block.size(); ++i) {
        uint8_t *entry = block.data() + VIDEOINFO_COLOUR_TABLE + 4 * i;
        entry[0] = kColours[i].b, entry[1] = kColours[i].g, entry[2] = kColours[i].r;
    }
    return TestTypeSpec(MD_MEDIATYPE_Video, MovieRenderSubtypes[int(layout)], MD_FORMAT_VideoInfo, block);
}

// Pixel (x, y) of the renderer's frame buffer as RGB.
inline zvtools::MovieRgb FramePixel(const MOVIE_RENDER_FRAME &f, int x, int y) {
    const uint8_t *row = f.frameBuffer + size_t(y) * f.framePitch;
    auto expand5 = [](uint32_t v) { return uint8_t(v << 3 | v >> 2); };
    uint32_t word = 0;
    switch (f.formatIndex) {
    case MOVIE_RENDER_RGB24:
        return {row[x * 3 + 2], row[x * 3 + 1], row[x * 3]};
    case MOVIE_RENDER_RGB565:
        word = uint32_t(row[x * 2]) | uint32_t(row[x * 2 + 1]) << 8;
        return {expand5(word >> 11), uint8_t((word >> 5 & 63) << 2 | (word >> 5 & 63) >> 4), expand5(word & 31)};
    case MOVIE_RENDER_RGB555:
        word = uint32_t(row[x * 2]) | uint32_t(row[x * 2 + 1]) << 8;
        return {expand5(word >> 10 & 31), expand5(word >> 5 & 31), expand5(word & 31)};
    case MOVIE_RENDER_RGB8: {
        const uint32_t entry = f.palette[row[x]];
        return {uint8_t(entry >> 16), uint8_t(entry >> 8), uint8_t(entry)};
    }
    default:
        return {row[x * 4 + 2], row[x * 4 + 1], row[x * 4]};
    }
}

// The largest channel difference between the frame buffer and the picture.
inline int FrameError(const MOVIE_RENDER_FRAME &f, const std::vector<zvtools::MovieRgb> &pixels) {
    int worst = 0;
    for (int y = 0; y < f.frameHeight; ++y) {
        for (int x = 0; x < f.frameWidth; ++x) {
            const zvtools::MovieRgb got = FramePixel(f, x, y), want = pixels[size_t(y) * f.frameWidth + x];
            worst = std::max({worst, std::abs(got.r - want.r), std::abs(got.g - want.g), std::abs(got.b - want.b)});
        }
    }
    return worst;
}

} // namespace movierendertest
