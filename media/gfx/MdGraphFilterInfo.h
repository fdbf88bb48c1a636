// The records of one graph-filter call, shared by the filter frame (MdGraphFilter.h) and the GPU
// filter operations (MdGraphFilterBackend.h): the call's info and its converted arguments.
#pragma once

#include "MdBaseImageRecord.h"

#include <cstdint>

struct GRAPH_RECORD;

enum {
    GRAPH_FILTER_CODE_NUM = 29,   // filter codes 0..28
    GRAPH_BLEND_CODE_NUM = 34,    // blend codes 0..33
    GRAPH_FILTER_PMA_FIRST = 21,  // filter codes 21..28 are 3..10 on premultiplied alpha
    GRAPH_BLEND_PMA_FIRST = 17,   // blend codes 17..33 are 0..16 on premultiplied alpha
};

// The record of one dispatcher call, passed to every body and GPU operation.
struct GRAPH_FILTER_INFO {
    int32_t gpuOption;          // 1: the GPU passes sample linearly
    int32_t gpuBlendMode;       // 0: the GPU passes copy (their default blend)
    int32_t blendFlag;          // 0 filter mode, 1 blend mode
    int32_t code;               // the filter or blend code
    int32_t source;             // the current pass's source
    int32_t blendGraph;         // -1 in filter mode
    int32_t destination;        // the current pass's destination; -2 the screen
    int32_t downScaleClear;     // 1 for the down-scale
    float blendRatio;           // 0.0..1.0
    int32_t passIndex;
    int32_t x1, y1, x2, y2;     // the source rectangle after clipping (x2, y2 exclusive)
    int32_t downScaleDivisor;   // 2, 4 or 8 for the down-scale, else 1
    int32_t blendX, blendY;     // the blend graph's place matching the rectangle's corner
    int32_t blendRectFlag, blendX2, blendY2, blendX2Y2Flag; // carried for the GPU operations
    int32_t dstX, dstY;         // the destination position after clipping
    int32_t passCount;
    int32_t workGraphFlag;      // the GPU passes go through work graphs
    int32_t width, height;      // the software road's result size (LoadFilterImages)
    BASEIMAGE sourceImage, blendImage, destinationImage; // the software road's images (null pixels: none)
    GRAPH_RECORD *sourceGraph, *destinationGraph, *blendGraphRecord;
    GRAPH_RECORD *drawTargetGraph; // the current draw target when it is a multisampled graph
};

// The variable arguments of one call, converted for the bodies.
struct GRAPH_FILTER_ARGS {
    int32_t pma;                            // premultiplied-alpha form
    float cb, cr;                           // Mono: argument x 100 / 255
    int32_t pixelWidth;                     // Gauss
    float strength;                         // Gauss: argument / 100
    int32_t divisor;                        // DownScale: 2, 4 or 8
    int32_t compare, fillFlag;              // BrightClip
    float threshold;                        // BrightClip, TwoColor (0..255 scale)
    float fillColor[4];                     // BrightClip: r, g, b, a as 0..1 (zeros without fill)
    int32_t minimum, maximum;               // BrightnessScale
    int32_t hueType;                        // Hsb
    float hue, saturation, bright;          // Hsb: degrees; saturation and bright x 100 / 255
    float levelMin, levelMax, gamma, outMin, outMax; // Level (gamma / 100)
    float color1[4], color2[4];             // TwoColor
    int32_t gradientGraph, reverse;         // GradientMap
    uint32_t findColor, writeColor;         // Replacement, 0xAARRGGBB
    int32_t uvGraph;                        // YUV: -1 for codes 13 and 15
    int32_t resample[2];                    // Bicubic, Lanczos3
    int32_t ssaoDepthGraph, ssaoColor, ssaoColorGraph; // SSAO
    float ssao[4], ssaoPower;
    float colorScale[4], colorSubtract[4];  // FloatColorScale
    int32_t selectors[4];                   // RGBAMix: red, green, blue, alpha
};

