// The pixel work of the software graph filters and blends, on 32-bit ARGB base images (bytes blue,
// green, red, alpha; each row advances by its own image's pitch): the per-pixel colour filters, the
// tone filters, the down-scale and the YUV-to-RGB conversion, the blend kinds and channel mix, and
// the Gaussian blur. All per-pixel work is integer, with the rounding the games' looks were made
// with (a channel of 255 comes out of a blur as 253, out of the neutral level filter as 254).
//
// Unless said otherwise a filter writes every pixel of the destination, reading the source pixel at
// the same place; the source must be at least as large as the destination. Premultiplied ("pma")
// forms un-premultiply the colour they test with AlphaDivideTable and premultiply the colour they
// write with AlphaMultiplyTable (MdImageLayer.h, filled by the image layer's start).
#pragma once

#include "MdBaseImageRecord.h"

#include <cstdint>

// ---- Shared terms ---------------------------------------------------------------------------------

// Luminance on the 4096 scale: R x 1224 + G x 2404 + B x 466 (white gives 1,043,970, so
// luminance >> 12 is at most 254).
inline int FilterLuminance4096(int red, int green, int blue) { return red * 1224 + green * 2404 + blue * 466; }

// A colour argument (r, g, b, a as 0.0..1.0 floats) as 0xAARRGGBB, each byte trunc(value x 255)
// clamped to 0..255 (NaN gives 0); with pma its red, green and blue are premultiplied by its alpha.
uint32_t PackFilterColor(const float rgba[4], int pma);

// ---- Per-pixel colour filters ---------------------------------------------------------------------

// Grey (luminance) plus a fixed colour offset; cb and cr are -0.5..0.5 (clamped here).
void FilterImageMono(const BASEIMAGE *src, BASEIMAGE *dst, float cb, float cr);
// 255 - c for blue, green and red; alpha kept.
void FilterImageInvert(const BASEIMAGE *src, BASEIMAGE *dst, int pma);
// c x a >> 8 (a divisor of 256: 255 under 255 gives 254).
void FilterImagePremultiply(const BASEIMAGE *src, BASEIMAGE *dst);
// min(255, c x 255 / a), 0 under alpha 0.
void FilterImageUnpremultiply(const BASEIMAGE *src, BASEIMAGE *dst);
// Pixels equal to `find` (0xAARRGGBB, all four bytes) become `write`; others are copied.
void FilterImageReplace(const BASEIMAGE *src, BASEIMAGE *dst, uint32_t find, uint32_t write, int pma);
// Pixels whose luminance is below threshold x 4096 (truncated; the threshold is not clamped) become
// `low`, the others `high` (packed colours, written as they are).
void FilterImageTwoColor(const BASEIMAGE *src, BASEIMAGE *dst, float threshold, uint32_t low, uint32_t high, int pma);
// compare 2 clips pixels darker than the level, 5 pixels brighter (level 0.0..1.0, clamped here).
// With fill, a clipped pixel becomes fillColor and the others are copied; without, the others are
// copied and a clipped pixel keeps what dst held. -1 (nothing written) for another compare code.
int FilterImageBrightClip(const BASEIMAGE *src, BASEIMAGE *dst, int compare, float level, int fill, uint32_t fillColor,
                          int pma);

// ---- Tone filters ---------------------------------------------------------------------------------

// The code paths of the hue, saturation and brightness and the level filters: pixel by pixel in
// plain integers, in the compiler's 16-byte vectors (SSE2 on x86), in 32-byte vectors with AVX2, or
// in 64-byte vectors with AVX-512 and its byte permutes. Premultiplied pixels of the level filter
// take the scalar road on every path, straight ones on the vector path. Every path writes the same
// bytes. The best path the processor has is taken unless another is set.
enum { TONE_FILTER_SCALAR, TONE_FILTER_VECTOR, TONE_FILTER_AVX2, TONE_FILTER_AVX512, TONE_FILTER_PATH_COUNT };
int ToneFilterPathAvailable(int path); // 1 when this build and processor can run the path
int SetToneFilterPath(int path);       // -1 (nothing changed) for a path that is not available
int GetToneFilterPath();

// Hue, saturation and brightness. hueType 0 shifts each pixel's hue by hue / 360 of a turn (held
// within half a turn either way); any other type sets the hue to hue / 360 (held within 0..1).
// saturation and bright are on the 100 scale (saturation held within -100..100; bright beyond +-100
// whitens or blackens no further). The floats are what the GPU road takes (h x 6 is its hue).
struct HSB_FILTER_PARAM {
    int hueType;
    float h, s, b;                 // hue in turns, saturation -1..1, bright
    int hueSteps;                  // trunc(h x 1536): a shift, or (fixed hue) the hue position
    int brightSteps;               // trunc(b x 256), held within -256..256
    int saturationFactor;          // trunc((s > 0 ? 5s : s) x 256) + 256
};
void PrepareHsbFilter(int hueType, float hue, float saturation, float bright, HSB_FILTER_PARAM *param);
// Each pixel rebuilt on the integer lightness model with the hue, grey factor and brightness of param.
void FilterImageHsb(const BASEIMAGE *src, BASEIMAGE *dst, const HSB_FILTER_PARAM *param, int pma);
// The brightness-scale range: minimum held within 0..254, maximum within 1..255, a maximum equal to
// the minimum made one higher.
void ClampBrightnessScaleRange(int *minimum, int *maximum);
// Stretches lightness so that minimum becomes 0 and maximum 255 (a range already clamped; a maximum
// below the minimum inverts lightness), keeping hue and saturation.
void FilterImageBrightnessScale(const BASEIMAGE *src, BASEIMAGE *dst, int minimum, int maximum, int pma);

// The level curve: entry i = trunc((i / 255) ^ (1 / gamma) x 255), at most 255.
void BuildLevelCurve(float gamma, uint8_t curve[256]);
// The level filter's integers, from its arguments on the 0..255 scale and its gamma.
struct LEVEL_FILTER_RANGE {
    float inLow, inHigh, outLow, outHigh; // 0.0..1.0, the low ends no higher than the high ends
    float gamma;                          // at least 0.001
    int inLowByte, inRange, outLowByte, outRange;
};
void PrepareLevelFilter(float minimum, float maximum, float gamma, float outMinimum, float outMaximum,
                        LEVEL_FILTER_RANGE *range);
// The integers of a range whose float ends are set (PrepareLevelFilter calls it; the GPU programs,
// handed the float ends, take the same integers from it).
void SetLevelFilterBytes(LEVEL_FILTER_RANGE *range);
// Maps each colour channel through the input range, the curve and the output range. An empty input
// range (minimum not below maximum) is a step at its minimum: channels below it take the curve's
// first entry, the others its last.
void FilterImageLevel(const BASEIMAGE *src, BASEIMAGE *dst, const uint8_t curve[256], const LEVEL_FILTER_RANGE *range,
                      int pma);

// The gradient map's 256 entries from the first row of a 32-bit ARGB gradient image: entry i is the
// pixel at x = i x width >> 8 (reversed: entry 255 - i); with pma premultiplied by its own alpha.
void BuildGradientTable(const BASEIMAGE *gradient, int reverse, int pma, uint32_t table[256]);
// Each pixel becomes the whole entry (alpha included) of its luminance >> 12.
void FilterImageGradientMap(const BASEIMAGE *src, BASEIMAGE *dst, const uint32_t table[256], int pma);

// ---- Size and colour model ------------------------------------------------------------------------

// dst pixel (i, j) is the average of the divisor x divisor block (2, 4 or 8) at (i, j) x divisor,
// each channel rounded down. dst is the reduced size; src must cover dst x divisor.
void FilterImageDownScale(const BASEIMAGE *src, BASEIMAGE *dst, int divisor);

// The YUV-to-RGB conversion of a Y graph (luma: the blue byte) and a UV graph (U: blue, V: green).
struct YUV_FILTER_AREA {
    int graphWidth, graphHeight; // the Y graph's size, which chooses the UV layout
    int x, y;                    // where src's first pixel lies in the Y graph
    int alphaFromRightHalf;      // alpha is the red value of the right half (src must hold it)
};
// Converts dst's width x height pixels. The UV layout is the first of full, half both, half width,
// half height and quarter width that matches the UV image's size; each Y pixel takes the UV sample
// that covers its place in the Y graph. Pixels without a sample (any other layout, the odd last row
// or column of a subsampled one) are left as dst held them. Alpha is 255 unless taken from the
// right half.
void FilterImageYuvToRgb(const BASEIMAGE *src, const BASEIMAGE *uv, BASEIMAGE *dst, const YUV_FILTER_AREA *area);

// ---- Blends ---------------------------------------------------------------------------------------

// The seventeen blend kinds (0 Normal .. 16 Multiple_AOnly; kind 1 is the channel mix) of the blend
// image over the source at ratio256 (trunc(ratio x 256), 0..256). Kinds 14 and 15 leave a pixel as
// dst held it where the combined alpha is 0. Other kinds (1 included) write nothing.
void FilterImageBlend(const BASEIMAGE *src, const BASEIMAGE *blend, BASEIMAGE *dst, int kind, int ratio256, int pma);
// Each of dst's red, green, blue and alpha takes the byte its selector names: 0..3 the source's red,
// green, blue, alpha, 4..7 the blend image's; another selector leaves that byte as dst held it.
void FilterImageRgbaMix(const BASEIMAGE *src, const BASEIMAGE *blend, BASEIMAGE *dst, const int selectors[4]);

// ---- Gaussian blur --------------------------------------------------------------------------------

enum { GAUSS_MAX_WEIGHTS = 16 };

// The kernel size K of a pixel width: 8 up to 8 (zero and negatives too), 16 up to 16, else 32.
int GaussKernelSize(int pixelWidth);
// The K / 2 normalised weights of a strength (the variance over the weight index; held at 1e-10
// and above), in single precision: w[0] + 2 x (w[1] + ... ) = 1.
void BuildGaussWeights(float strength, int kernelSize, float weights[GAUSS_MAX_WEIGHTS]);
// One separable blur, horizontal then vertical, of src into dst (same size) in 16.16 fixed point:
// each pixel takes w[0], each of the four pixels at distances 2j - 1 and 2j w[j] / 2; positions past
// an edge read the edge. All four channels alike. -1 (dst untouched) when the work image cannot be
// allocated.
int FilterImageGauss(const BASEIMAGE *src, BASEIMAGE *dst, int kernelSize, const float weights[GAUSS_MAX_WEIGHTS]);
