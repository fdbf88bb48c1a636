// Graph filters: a filter rewrites the pixels of a rectangle of one graph into a graph (itself or
// another) or the screen; a blend combines that rectangle with a second, blend graph. Every call
// goes through DispatchGraphFilter, which checks the handles, clips the rectangles, reads the
// variable arguments by code, fills a GRAPH_FILTER_INFO and runs the passes of the filter's body.
// Each body takes one of two roads: with the shader-available flag of the graphics state it hands
// the work to the GPU filter operations (MdGraphFilterBackend.h); otherwise it reads the pixels into
// 32-bit ARGB base images, computes the result (MdImageFilter.h) and writes it back.
//
// Filter codes (filter mode) and their variable arguments, read exactly as given (int: a 32-bit
// argument, double: a 64-bit one):
//   0 Mono             int Cb, int Cr (-255..255)
//   1 Gauss            int pixel width (8, 16, 32), int strength x 100
//   2 DownScale        int divisor (2, 4 or 8; others rounded up to one of them)
//   3 BrightClip       int compare (2 darker, 5 brighter), int threshold, int fill flag,
//                      int fill colour (a screen colour), int fill alpha
//   4 BrightnessScale  int minimum, int maximum
//   5 Hsb              int hue type (0 shift, else fixed), int hue (degrees), int saturation, int bright
//   6 Invert           none
//   7 Level            int minimum, int maximum, int gamma x 100, int output minimum, int output maximum
//   8 TwoColor         int threshold, int colour 1, int alpha 1, int colour 2, int alpha 2
//   9 GradientMap      int gradient graph, int reverse flag
//  10 Replacement      int red, green, blue, alpha to find; int red, green, blue, alpha to write
//  11 PremultipliedAlpha, 12 InterpolatedAlpha: none
//  13 Y2uv2ToRgb, 15 Y2uv2ToRgb_RRA: none; 14 Y2uv1ToRgb, 16 Y2uv1ToRgb_RRA: int UV graph
//  17 Bicubic, 18 Lanczos3: int, int; 19 SSAO: int, double x 4, int, double; 20 FloatColorScale:
//     double x 8 (these four run on the GPU only: elsewhere 17 and 18 fail, logged, and 19 and 20
//     change nothing)
//  21..28: codes 3..10 on premultiplied-alpha pixels.
// Blend codes (blend mode): 0..16 the blend kinds (MdImageFilter.h), 17..33 the same on
// premultiplied-alpha pixels; 1 and 18 (the channel mix) take four int selectors.
//
// Callers: the graph movies' frames given as Y and U/V graphs (codes 14 and 16,
// MdGraphMovieOpen.cpp); not built yet, the screen effects and the pictures' filters (codes 1, 5, 6
// and 7, with the pictures of the engine).
//
// Everything runs on the main thread.
#pragma once

#include "MdBaseImage.h"
#include "MdGraphFilterInfo.h"
#include "MdRect.h"

#include <cstdarg>
#include <cstdint>

// ---- Entry points ---------------------------------------------------------------------------------

// The whole graph in place.
int ApplyGraphFilter(int graph, int code, ...);
// The whole source into the destination at (0, 0).
int ApplyGraphFilterToGraph(int source, int destination, int code, ...);
// The rectangle (x1, y1)-(x2, y2) of the source into the destination at (dstX, dstY).
int ApplyGraphFilterRect(int source, int destination, int x1, int y1, int x2, int y2, int dstX, int dstY, int code,
                         ...);
// The dispatcher. blendRatio is 0..255 (clamped); args points to the variable arguments of the code.
// -1 for a bad handle, an empty rectangle, a code out of range for the mode or a refused UV graph
// (before anything is read), or when a pass cannot be set up or a body fails; 0 when a rectangle is
// clipped away entirely (nothing changes) or every pass ran.
int DispatchGraphFilter(int blendFlag, int source, int blendGraph, int destination, int blendRatio, int code, int x1,
                        int y1, int x2, int y2, int blendX, int blendY, int blendRectFlag, int blendX2, int blendY2,
                        int blendX2Y2Flag, int dstX, int dstY, va_list *args);

// ---- The software road's images -------------------------------------------------------------------

// Copies the rectangle (null: the whole graph) of a graph, or of the screen for -2, into a new
// 32-bit ARGB image. -1 (the image holds no pixels) for a bad handle or a rectangle outside it.
int ReadGraphToBaseImage(int handle, BASEIMAGE *image, const MD_RECT *rect);
// Reads the source rectangle (or rect) of the source, and of the blend graph in blend mode, and
// makes the destination image: a fresh one of width x height (both -1: the rectangle's size)
// holding transparent black, or (newDestination 0) the destination's area at the destination
// position. -1 (no image kept) on any failure.
int LoadFilterImages(GRAPH_FILTER_INFO *info, int newDestination, int width, int height, const MD_RECT *rect);
// Frees the source and blend images, writes the destination image to the destination at the
// destination position and frees it. The screen takes it as drawn in blend mode 14 at 255 (the
// caller's blend mode kept); the software renderer, which draws nothing in that mode, takes a copy.
// 0, or -1 when the destination cannot take it.
int StoreFilterResult(GRAPH_FILTER_INFO *info);
// Frees the three images.
void FreeFilterImages(GRAPH_FILTER_INFO *info);
// The road in place, for work that computes each pixel from the source pixel at the same place
// alone: when the source and the destination are one graph of the software renderer whose pixels
// are 32-bit ARGB and the result lands where the rectangle was read (filter mode), `view` becomes
// the rectangle's pixels in the graph and the call returns 1; the work then reads and writes them
// there, and FinishFilterInPlace does what writing the result back would do besides the pixels.
// Otherwise 0 (`view` untouched): the three images are needed.
int ViewFilterAreaInPlace(const GRAPH_FILTER_INFO *info, BASEIMAGE *view);
void FinishFilterInPlace(const GRAPH_FILTER_INFO *info);
// Fills the w x h area at (x, y) of a graph with transparent black. 0 or -1.
int ClearGraphArea(int graph, int x, int y, int w, int h);

// ---- Filter bodies --------------------------------------------------------------------------------
// Each takes the info of the current pass and the converted arguments; 0, or -1 when its arguments
// are refused or its images cannot be read, made or stored (the destination is then unchanged).

int FilterMono(GRAPH_FILTER_INFO *info, float cb, float cr);
int FilterGauss(GRAPH_FILTER_INFO *info, int pixelWidth, float strength);
int FilterDownScale(GRAPH_FILTER_INFO *info, int divisor);
int FilterBrightClip(GRAPH_FILTER_INFO *info, int compare, float threshold, int fillFlag, const float *fillColor,
                     int pma);
int FilterBrightnessScale(GRAPH_FILTER_INFO *info, int minimum, int maximum, int pma);
int FilterHsb(GRAPH_FILTER_INFO *info, int hueType, float hue, float saturation, float bright, int pma);
int FilterInvert(GRAPH_FILTER_INFO *info, int pma);
int FilterLevel(GRAPH_FILTER_INFO *info, float minimum, float maximum, float gamma, float outMinimum, float outMaximum,
                int pma);
int FilterTwoColor(GRAPH_FILTER_INFO *info, float threshold, const float *color1, const float *color2, int pma);
int FilterGradientMap(GRAPH_FILTER_INFO *info, int gradientGraph, int reverse, int pma);
int FilterReplacement(GRAPH_FILTER_INFO *info, uint32_t findColor, uint32_t writeColor, int pma);
int FilterPremultipliedAlpha(GRAPH_FILTER_INFO *info);
int FilterInterpolatedAlpha(GRAPH_FILTER_INFO *info);
int FilterYuvToRgb(GRAPH_FILTER_INFO *info, int uvGraph);
// The GPU-only filters: on the software road they change nothing and return 0; on the GPU the
// ambient occlusion and the colour scale return -1 when a pass fails.
int FilterBicubic(GRAPH_FILTER_INFO *info, int width, int height);
int FilterLanczos3(GRAPH_FILTER_INFO *info, int width, int height);
int FilterSsao(GRAPH_FILTER_INFO *info, int depthGraph, const float *params, int color, float power, int colorGraph);
int FilterFloatColorScale(GRAPH_FILTER_INFO *info, const float *scale, const float *subtract);
int BlendGraphs(GRAPH_FILTER_INFO *info, int pma);
int BlendRgbaMix(GRAPH_FILTER_INFO *info, int red, int green, int blue, int alpha, int pma);

// The level filter's 256 x 1 curve graph of the GPU road (-1 until made, and again once deleted).
int GetLevelFilterCurveGraph();
