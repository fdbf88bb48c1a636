// The direct cases of the converting blit: common pairs of formats converted by fixed bit moves (a
// narrower channel keeps the source's top bits, a wider one receives them at its top with zero low
// bits), without per-pixel decisions on the formats.
#pragma once

#include "MdColorFormat.h"

#include <cstdint>

struct PIXEL_CONVERT_DIRECT_ARGS {
    uint8_t *dst;         // the destination's first pixel
    int dstPitch;
    const COLOR_FORMAT *dstFormat;
    const uint8_t *src;   // the source rectangle's first pixel
    int srcPitch;
    const COLOR_FORMAT *srcFormat;
    int width, height;
    int keyToAlpha;       // the colour key becomes alpha 0, other pixels get full alpha
    uint32_t keyColor;    // 0xRRGGBB
};

// Converts the rectangle when the pair (with or without the key) is one of the direct cases and
// returns true; returns false, writing nothing, otherwise.
bool ConvertPixelsDirect(const PIXEL_CONVERT_DIRECT_ARGS &args);
