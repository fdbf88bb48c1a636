// The filter and blend bodies. Each checks its own arguments, then takes the GPU road (the back
// end's operation, MdGraphFilterBackend.h) while the shader-available flag is set, else the
// software road: the images of the call (LoadFilterImages), the pixel work of MdImageFilter.h and
// the result written back (StoreFilterResult); per-pixel work on a graph filtered where it lies
// runs in the graph's own pixels.
#include "MdGraphFilter.h"

#include "MdGfx.h"
#include "MdGraphFilterBackend.h"
#include "MdGraphLoad.h"
#include "MdImageFilter.h"
#include "MdLog.h"

#include <cmath>
#include <cstring>

namespace {

bool GpuRoad(const GRAPH_FILTER_INFO *info) { return IsGraphFilterOnGpu(info) != 0; }

// The software road of a body whose result has the source rectangle's size: work(source image,
// destination image) computes it. A fresh destination starts transparent black; otherwise it holds
// the destination's own pixels.
template <class Work> int RunSoftwareRoad(GRAPH_FILTER_INFO *info, int newDestination, Work work) {
    if (LoadFilterImages(info, newDestination, -1, -1, nullptr) < 0) return -1;
    if (work(&info->sourceImage, &info->destinationImage) < 0) {
        FreeFilterImages(info);
        return -1;
    }
    return StoreFilterResult(info);
}

// The software road of a body that computes each pixel from the source pixel at the same place
// alone: in the graph's own pixels where it can (ViewFilterAreaInPlace), else as RunSoftwareRoad.
template <class Work> int RunPerPixelRoad(GRAPH_FILTER_INFO *info, int newDestination, Work work) {
    BASEIMAGE view;
    if (!ViewFilterAreaInPlace(info, &view)) return RunSoftwareRoad(info, newDestination, work);
    const int result = work(&view, &view) < 0 ? -1 : 0;
    FinishFilterInPlace(info);
    return result;
}

// The Gaussian weights, kept between calls for the strength and kernel size they were built for.
float s_gaussWeights[GAUSS_MAX_WEIGHTS];
float s_gaussStrength = -10000000.0f;
int s_gaussKernelSize = 0;

// The level curve of the software road and the curve graph of the GPU road, each with the gamma
// it was built for.
uint8_t s_levelCurve[256];
float s_levelCurveGamma = -10000000.0f;
int s_levelCurveGraph = -1;
float s_levelCurveGraphGamma = -10000000.0f;

// Makes (when missing) and refreshes the 256 x 1 curve graph the GPU level filter reads. When the
// curve image cannot be made, the graph keeps its old curve.
void RefreshLevelCurveGraph(float gamma) {
    if (s_levelCurveGraph < 0 || !GetGraphRecord(s_levelCurveGraph, 0)) {
        GRAPH_CREATE_PARAM param;
        InitGraphCreateParam(&param, 32, 0, 0);
        s_levelCurveGraph = CreateBlankGraph(&param, 256, 1, 0, 0, 0, 0, nullptr);
        if (s_levelCurveGraph < 0) return;
        SetHandleDeleteNotify(s_levelCurveGraph, &s_levelCurveGraph);
        s_levelCurveGraphGamma = -10000000.0f;
    }
    if (std::fabs(s_levelCurveGraphGamma - gamma) <= 0.0001f) return;
    BASEIMAGE image = {};
    if (AllocBaseImageXRGB32(256, 1, &image) != 0) return;
    uint8_t curve[256];
    BuildLevelCurve(gamma, curve);
    uint8_t *p = static_cast<uint8_t *>(image.pixels);
    for (int i = 0; i < 256; ++i) std::memset(p + 4 * i, curve[i], 4);
    if (CopyBitmapOrBaseImageToGraphAt(nullptr, nullptr, nullptr, 0, &image, nullptr, nullptr, 0, 0, s_levelCurveGraph) == 0)
        s_levelCurveGraphGamma = gamma;
    FreeBaseImagePixels(&image);
}

} // namespace

int GetLevelFilterCurveGraph() { return s_levelCurveGraph; }

// ---- Per-pixel colour filters ---------------------------------------------------------------------

int FilterMono(GRAPH_FILTER_INFO *info, float cb, float cr) {
    const float b = cb / 200.0f, r = cr / 200.0f;
    const float clampedB = b < -0.5f ? -0.5f : b > 0.5f ? 0.5f : b, clampedR = r < -0.5f ? -0.5f : r > 0.5f ? 0.5f : r;
    if (GpuRoad(info)) return ApplyMonoFilter_Platform(info, clampedB, clampedR) < 0 ? -1 : 0;
    return RunPerPixelRoad(info, 1, [&](const BASEIMAGE *s, BASEIMAGE *d) {
        FilterImageMono(s, d, clampedB, clampedR);
        return 0;
    });
}

int FilterInvert(GRAPH_FILTER_INFO *info, int pma) {
    if (GpuRoad(info)) return ApplyInvertFilter_Platform(info, pma) < 0 ? -1 : 0;
    return RunPerPixelRoad(info, 1, [&](const BASEIMAGE *s, BASEIMAGE *d) {
        FilterImageInvert(s, d, pma);
        return 0;
    });
}

int FilterPremultipliedAlpha(GRAPH_FILTER_INFO *info) {
    if (GpuRoad(info)) return ApplyPremultipliedAlphaFilter_Platform(info) < 0 ? -1 : 0;
    return RunPerPixelRoad(info, 1, [](const BASEIMAGE *s, BASEIMAGE *d) {
        FilterImagePremultiply(s, d);
        return 0;
    });
}

int FilterInterpolatedAlpha(GRAPH_FILTER_INFO *info) {
    if (GpuRoad(info)) return ApplyInterpolatedAlphaFilter_Platform(info) < 0 ? -1 : 0;
    return RunPerPixelRoad(info, 1, [](const BASEIMAGE *s, BASEIMAGE *d) {
        FilterImageUnpremultiply(s, d);
        return 0;
    });
}

int FilterReplacement(GRAPH_FILTER_INFO *info, uint32_t findColor, uint32_t writeColor, int pma) {
    if (GpuRoad(info)) return ApplyReplacementFilter_Platform(info, findColor, writeColor, pma) < 0 ? -1 : 0;
    return RunPerPixelRoad(info, 1, [&](const BASEIMAGE *s, BASEIMAGE *d) {
        FilterImageReplace(s, d, findColor, writeColor, pma);
        return 0;
    });
}

int FilterTwoColor(GRAPH_FILTER_INFO *info, float threshold, const float *color1, const float *color2, int pma) {
    if (!color1 || !color2) return -1;
    if (GpuRoad(info)) return ApplyTwoColorFilter_Platform(info, threshold, color1, color2, pma) < 0 ? -1 : 0;
    const uint32_t low = PackFilterColor(color1, pma), high = PackFilterColor(color2, pma);
    return RunPerPixelRoad(info, 1, [&](const BASEIMAGE *s, BASEIMAGE *d) {
        FilterImageTwoColor(s, d, threshold, low, high, pma);
        return 0;
    });
}

int FilterBrightClip(GRAPH_FILTER_INFO *info, int compare, float threshold, int fillFlag, const float *fillColor,
                     int pma) {
    if (compare != 2 && compare != 5) return -1;
    if (fillFlag && !fillColor) return -1;
    float level = threshold / 255.0f;
    level = !(level >= 0.0f) ? 0.0f : level > 1.0f ? 1.0f : level;
    if (GpuRoad(info))
        return ApplyBrightClipFilter_Platform(info, compare, level, fillFlag, fillColor, pma) < 0 ? -1 : 0;
    const uint32_t fill = fillFlag ? PackFilterColor(fillColor, pma) : 0;
    // A pixel that is clipped without a fill keeps the destination's pixel: read it first.
    return RunPerPixelRoad(info, 0, [&](const BASEIMAGE *s, BASEIMAGE *d) {
        return FilterImageBrightClip(s, d, compare, level, fillFlag, fill, pma);
    });
}

// ---- Tone filters ---------------------------------------------------------------------------------

int FilterHsb(GRAPH_FILTER_INFO *info, int hueType, float hue, float saturation, float bright, int pma) {
    HSB_FILTER_PARAM param;
    PrepareHsbFilter(hueType, hue, saturation, bright, &param);
    if (GpuRoad(info))
        return ApplyHsbFilter_Platform(info, hueType, param.h * 6.0f, param.s, param.b, pma) < 0 ? -1 : 0;
    return RunPerPixelRoad(info, 1, [&](const BASEIMAGE *s, BASEIMAGE *d) {
        FilterImageHsb(s, d, &param, pma);
        return 0;
    });
}

int FilterBrightnessScale(GRAPH_FILTER_INFO *info, int minimum, int maximum, int pma) {
    ClampBrightnessScaleRange(&minimum, &maximum);
    if (GpuRoad(info)) return ApplyBrightnessScaleFilter_Platform(info, minimum, maximum, pma) < 0 ? -1 : 0;
    return RunPerPixelRoad(info, 1, [&](const BASEIMAGE *s, BASEIMAGE *d) {
        FilterImageBrightnessScale(s, d, minimum, maximum, pma);
        return 0;
    });
}

int FilterLevel(GRAPH_FILTER_INFO *info, float minimum, float maximum, float gamma, float outMinimum, float outMaximum,
                int pma) {
    LEVEL_FILTER_RANGE range;
    PrepareLevelFilter(minimum, maximum, gamma, outMinimum, outMaximum, &range);
    if (GpuRoad(info)) {
        RefreshLevelCurveGraph(range.gamma);
        return ApplyLevelFilter_Platform(info, range.inLow, range.inHigh, range.gamma, range.outLow, range.outHigh,
                                         pma) < 0
                   ? -1
                   : 0;
    }
    if (std::fabs(s_levelCurveGamma - range.gamma) > 0.0001f) {
        BuildLevelCurve(range.gamma, s_levelCurve);
        s_levelCurveGamma = range.gamma;
    }
    return RunPerPixelRoad(info, 1, [&](const BASEIMAGE *s, BASEIMAGE *d) {
        FilterImageLevel(s, d, s_levelCurve, &range, pma);
        return 0;
    });
}

int FilterGradientMap(GRAPH_FILTER_INFO *info, int gradientGraph, int reverse, int pma) {
    if (GpuRoad(info)) return ApplyGradientMapFilter_Platform(info, gradientGraph, reverse, pma) < 0 ? -1 : 0;
    int width, height;
    BASEIMAGE gradient;
    if (GetGraphDimensions(gradientGraph, &width, &height) < 0 ||
        ReadGraphToBaseImage(gradientGraph, &gradient, nullptr) < 0)
        return -1;
    uint32_t table[256];
    BuildGradientTable(&gradient, reverse, pma, table);
    FreeBaseImagePixels(&gradient);
    return RunPerPixelRoad(info, 1, [&](const BASEIMAGE *s, BASEIMAGE *d) {
        FilterImageGradientMap(s, d, table, pma);
        return 0;
    });
}

// ---- Blur, size and colour model ------------------------------------------------------------------------

int FilterGauss(GRAPH_FILTER_INFO *info, int pixelWidth, float strength) {
    const int kernelSize = GaussKernelSize(pixelWidth);
    if (std::fabs(s_gaussStrength - strength) > 0.0002f || s_gaussKernelSize != kernelSize) {
        s_gaussStrength = strength;
        s_gaussKernelSize = kernelSize;
        BuildGaussWeights(strength, kernelSize, s_gaussWeights);
    }
    if (GpuRoad(info)) return ApplyGaussFilter_Platform(info, kernelSize, strength, s_gaussWeights) < 0 ? -1 : 0;
    return RunSoftwareRoad(info, 1, [&](const BASEIMAGE *s, BASEIMAGE *d) {
        if (strength >= 1.0e-7f) return FilterImageGauss(s, d, kernelSize, s_gaussWeights);
        for (int y = 0; y < d->height; ++y)
            std::memcpy(static_cast<uint8_t *>(d->pixels) + ptrdiff_t(y) * d->pitch,
                        static_cast<const uint8_t *>(s->pixels) + ptrdiff_t(y) * s->pitch, size_t(d->width) * 4);
        return 0;
    });
}

int FilterDownScale(GRAPH_FILTER_INFO *info, int divisor) {
    if (GpuRoad(info)) return ApplyDownScaleFilter_Platform(info, divisor) < 0 ? -1 : 0;
    const int w = info->x2 - info->x1, h = info->y2 - info->y1;
    // In place, the old rectangle is cleared before the reduced image is stored into it, so the
    // reduced image stays (as on the GPU road).
    const bool inPlace = info->downScaleClear && info->source == info->destination;
    auto clearInPlace = [&] { return ClearGraphArea(info->source, info->x1, info->y1, w, h); };
    if (w / divisor <= 0 || h / divisor <= 0) return inPlace ? clearInPlace() : 0;
    if (LoadFilterImages(info, 1, w / divisor, h / divisor, nullptr) < 0) return -1;
    if (inPlace && clearInPlace() < 0) {
        FreeFilterImages(info);
        return -1;
    }
    FilterImageDownScale(&info->sourceImage, &info->destinationImage, divisor);
    return StoreFilterResult(info);
}

int FilterYuvToRgb(GRAPH_FILTER_INFO *info, int uvGraph) {
    if (GpuRoad(info)) return ApplyYuvToRgbFilter_Platform(info, uvGraph) < 0 ? -1 : 0;
    int yWidth, yHeight;
    if (GetGraphDimensions(info->source, &yWidth, &yHeight) < 0) return -1;
    YUV_FILTER_AREA area = {yWidth, yHeight, info->x1, info->y1, info->code == 15 || info->code == 16};
    if (area.alphaFromRightHalf) {
        // The colour is the left half of the Y graph, its alpha the right half: only the converted
        // left half is stored.
        if (info->x1 != 0 || info->y1 != 0 || info->x2 - info->x1 != yWidth / 2 || info->y2 - info->y1 != yHeight)
            return -1;
        const MD_RECT whole = {0, 0, yWidth, yHeight};
        if (LoadFilterImages(info, 1, yWidth / 2, yHeight, &whole) < 0) return -1;
    } else if (LoadFilterImages(info, 1, -1, -1, nullptr) < 0) {
        return -1;
    }
    BASEIMAGE uv;
    if (ReadGraphToBaseImage(uvGraph, &uv, nullptr) < 0) {
        FreeFilterImages(info);
        return -1;
    }
    FilterImageYuvToRgb(&info->sourceImage, &uv, &info->destinationImage, &area);
    FreeBaseImagePixels(&uv);
    return StoreFilterResult(info);
}

// ---- The GPU-only filters -------------------------------------------------------------------------

// The resampling filters draw only on the GPU: elsewhere the call fails, logged, and the
// destination keeps its pixels.
int FilterBicubic(GRAPH_FILTER_INFO *info, int width, int height) {
    if (GpuRoad(info)) return ApplyBicubicScale_Platform(info, width, height) < 0 ? -1 : 0;
    WriteLogUtf16(u"バイキュービック補間フィルターはプログラマブルシェーダーを使用できない環境では使用できません\n");
    return -1;
}

int FilterLanczos3(GRAPH_FILTER_INFO *info, int width, int height) {
    if (GpuRoad(info)) return ApplyLanczos3Scale_Platform(info, width, height) < 0 ? -1 : 0;
    WriteLogUtf16(u"Lanczos3 補間フィルターはプログラマブルシェーダーを使用できない環境では使用できません\n");
    return -1;
}

int FilterSsao(GRAPH_FILTER_INFO *info, int depthGraph, const float *params, int color, float power, int colorGraph) {
    if (GpuRoad(info))
        return ApplySsaoFilter_Platform(info, depthGraph, params[0], params[1], params[2], params[3], color, power,
                                        colorGraph) < 0
                   ? -1
                   : 0;
    return 0;
}

int FilterFloatColorScale(GRAPH_FILTER_INFO *info, const float *scale, const float *subtract) {
    if (GpuRoad(info)) return ApplyFloatColorScaleFilter_Platform(info, scale, subtract) < 0 ? -1 : 0;
    return 0;
}

// ---- Blends ---------------------------------------------------------------------------------------

int BlendGraphs(GRAPH_FILTER_INFO *info, int pma) {
    if (GpuRoad(info)) return ApplyBlendFilter_Platform(info, pma) < 0 ? -1 : 0;
    const int code = info->code;
    const int kind = code >= GRAPH_BLEND_PMA_FIRST ? code - GRAPH_BLEND_PMA_FIRST : code;
    const int ratio256 = int(info->blendRatio * 256.0f);
    return RunSoftwareRoad(info, 1, [&](const BASEIMAGE *s, BASEIMAGE *d) {
        FilterImageBlend(s, &info->blendImage, d, kind, ratio256, pma || code >= GRAPH_BLEND_PMA_FIRST);
        return 0;
    });
}

int BlendRgbaMix(GRAPH_FILTER_INFO *info, int red, int green, int blue, int alpha, int pma) {
    if (GpuRoad(info)) return ApplyChannelMixBlend_Platform(info, red, green, blue, alpha, pma) < 0 ? -1 : 0;
    const int selectors[4] = {red, green, blue, alpha};
    return RunSoftwareRoad(info, 1, [&](const BASEIMAGE *s, BASEIMAGE *d) {
        FilterImageRgbaMix(s, &info->blendImage, d, selectors);
        return 0;
    });
}
