// The colour filters of the hardware back ends (MdGraphFilterPasses.h): each filter's program,
// registers, sampling and second texture, drawn through the active API's pass draw.
#include "MdGraphFilterPasses.h"

#include "MdGfx.h"
#include "MdGfxDispatch.h"
#include "MdGraphFilter.h"
#include "MdGraphFilterBackend.h"
#include "MdImageFilter.h"

#include <cstring>

namespace {

const float kRgbToY[4] = {0.299f, 0.587f, 0.114f, 0.0f};

int ActiveApi() { return g_GraphicsApi == GRAPHICS_API_D3D9 ? GRAPHICS_API_D3D9 : GRAPHICS_API_D3D11; }

FILTER_PASS_DRAW Draw(int program, int registerCount, int linear = 0, int second = -1) {
    FILTER_PASS_DRAW d = {};
    d.program = program;
    d.registerCount = registerCount;
    d.linear = linear;
    d.second = second;
    return d;
}

int PreparePass(GRAPH_FILTER_INFO *info, int *source, int *destination) {
    const GRAPH_FILTER_PASS_API *api = ActiveFilterPassApi();
    return api ? PrepareFilterPassOnDevice(api, info, source, destination) : -1;
}

int Run(const GRAPH_FILTER_INFO *info, const FILTER_PASS_DRAW &d) { return RunFilterPass(info, &d); }

void SetColor(float r[4], uint32_t argb) {
    SetFloat4(r, float((argb >> 16) & 255) / 255.0f, float((argb >> 8) & 255) / 255.0f, float(argb & 255) / 255.0f,
        float(argb >> 24) / 255.0f);
}

int Mono(GRAPH_FILTER_INFO *info, float cb, float cr) {
    FILTER_PASS_DRAW d = Draw(FILTER_SHADER_MONO, 2);
    std::memcpy(d.registers[0], kRgbToY, sizeof kRgbToY);
    // The Cb term of the green factor is added, as the software twin adds it.
    SetFloat4(d.registers[1], 1.402f * cr, 0.34414f * cb - 0.71414f * cr, 1.772f * cb, 0.0f);
    return Run(info, d);
}

int BrightClip(GRAPH_FILTER_INFO *info, int compare, float level, int fillFlag, const float *fillColor, int pma) {
    const bool fill = fillFlag == 1 && fillColor;
    // Compare code 5 alone is "greater"; every other code is "less".
    FILTER_PASS_DRAW d =
        Draw(FILTER_SHADER_BRIGHT_CLIP + (pma ? 1 : 0) + (fill ? 2 : 0) + (compare == 5 ? 4 : 0), fill ? 3 : 2);
    SetFloat4(d.registers[0], level, level, level, level);
    std::memcpy(d.registers[1], kRgbToY, sizeof kRgbToY);
    if (fill) std::memcpy(d.registers[2], fillColor, sizeof d.registers[2]);
    return Run(info, d);
}

int BrightnessScale(GRAPH_FILTER_INFO *info, int minimum, int maximum, int pma) {
    FILTER_PASS_DRAW d = Draw(FILTER_SHADER_BRIGHTNESS_SCALE + (pma ? 1 : 0), 1);
    // The front end keeps maximum above minimum; a call without it gets a step, not a division by 0.
    const int range = maximum > minimum ? maximum - minimum : 1;
    SetFloat4(d.registers[0], float(minimum) / 255.0f, 255.0f / float(range), 0.0f, 0.0f);
    return Run(info, d);
}

int Hsb(GRAPH_FILTER_INFO *info, int type, float hue, float saturation, float bright, int pma) {
    // Direct3D 9 goes through the HSB form in a work graph (pass 0 there, pass 1 back) unless the
    // hue is locked; Direct3D 11 takes one pass. Every type but the relative one locks the hue.
    const bool d3d9 = ActiveApi() == GRAPHICS_API_D3D9;
    const int k = type != 0 ? (d3d9 ? 2 : 1) : (d3d9 ? (info->passIndex & 1) : 0);
    FILTER_PASS_DRAW d = Draw(FILTER_SHADER_HSB + (pma ? 1 : 0) + 2 * k, 3);
    SetFloat4(d.registers[0], hue, saturation > 0.0f ? 5.0f * saturation : saturation, bright, 0.0f);
    SetFloat4(d.registers[1], 0.5f, 0.5f, 0.5f, 0.5f);
    SetFloat4(d.registers[2], 1.0f, 1.0f, 1.0f, 1.0f);
    return Run(info, d);
}

int Invert(GRAPH_FILTER_INFO *info, int pma) { return Run(info, Draw(FILTER_SHADER_INVERT + (pma ? 1 : 0), 0)); }

int Level(GRAPH_FILTER_INFO *info, float minimum, float maximum, float, float outMinimum, float outMaximum, int pma) {
    const int curve = GetLevelFilterCurveGraph();
    if (curve < 0) return -1;
    // The curve is read at its texels' centres, so nearest.
    FILTER_PASS_DRAW d = Draw(FILTER_SHADER_LEVEL + (pma ? 1 : 0), 3, 0, curve);
    // The software's integers: the program takes floor((byte x 65280 - (256 low - 0.5)) / span)
    // as the curve's entry, an offset of half a step keeping the float division off the integers.
    // An empty span makes a step at low: a large finite factor (a byte at low gives +0.5 x 1e30,
    // one below it a negative product), where an infinite one would give NaN.
    LEVEL_FILTER_RANGE range = {};
    range.inLow = minimum, range.inHigh = maximum, range.outLow = outMinimum, range.outHigh = outMaximum;
    SetLevelFilterBytes(&range);
    SetFloat4(d.registers[0], 65280.0f, 256.0f * float(range.inLowByte) - 0.5f,
        range.inRange > 0 ? 1.0f / float(range.inRange) : 1.0e30f, 255.0f);
    // Entry x out range / 256 + out low, and half a 256th against the float error, floored; the
    // entry read is byte / 255.
    SetFloat4(d.registers[1], 255.0f * float(range.outRange) / 256.0f, float(range.outLowByte) + 1.0f / 512.0f,
        1.0f / 256.0f, 1.0f / 512.0f);
    SetFloat4(d.registers[2], 1.0f / 255.0f, 0.0f, 0.0f, 0.0f);
    return Run(info, d);
}

int TwoColor(GRAPH_FILTER_INFO *info, float threshold, const float *low, const float *high, int pma) {
    if (!low || !high) return -1;
    FILTER_PASS_DRAW d = Draw(FILTER_SHADER_TWO_COLOR + (pma ? 1 : 0), 3);
    SetFloat4(d.registers[0], kRgbToY[0], kRgbToY[1], kRgbToY[2], threshold / 255.0f);
    std::memcpy(d.registers[1], low, sizeof d.registers[1]);
    std::memcpy(d.registers[2], high, sizeof d.registers[2]);
    return Run(info, d);
}

int GradientMap(GRAPH_FILTER_INFO *info, int map, int reverse, int pma) {
    FILTER_PASS_DRAW d = Draw(FILTER_SHADER_GRADIENT_MAP + (pma ? 1 : 0) + (reverse ? 2 : 0), 1, 0, map);
    std::memcpy(d.registers[0], kRgbToY, sizeof kRgbToY);
    return Run(info, d);
}

int Replacement(GRAPH_FILTER_INFO *info, uint32_t find, uint32_t write, int pma) {
    FILTER_PASS_DRAW d = Draw(FILTER_SHADER_REPLACEMENT + (pma ? 1 : 0), 2);
    SetColor(d.registers[0], find);
    SetColor(d.registers[1], write);
    return Run(info, d);
}

int Premultiply(GRAPH_FILTER_INFO *info) { return Run(info, Draw(FILTER_SHADER_PREMULTIPLY, 0)); }
int Unpremultiply(GRAPH_FILTER_INFO *info) { return Run(info, Draw(FILTER_SHADER_UNPREMULTIPLY, 0)); }

int FloatColorScale(GRAPH_FILTER_INFO *info, const float *scale, const float *subtract) {
    if (ActiveApi() == GRAPHICS_API_D3D9) return 0; // no such program there: nothing drawn
    FILTER_PASS_DRAW d = Draw(FILTER_SHADER_FLOAT_COLOR_SCALE, 2);
    std::memcpy(d.registers[0], scale, sizeof d.registers[0]);
    std::memcpy(d.registers[1], subtract, sizeof d.registers[1]);
    return Run(info, d);
}

int YuvToRgb(GRAPH_FILTER_INFO *info, int uvGraph) {
    const bool rra = info->code == 15 || info->code == 16, uv = uvGraph >= 0;
    FILTER_PASS_DRAW d = Draw(FILTER_SHADER_YUV + (uv ? 1 : 0) + (rra ? 2 : 0), uv || rra ? 1 : 0, 0, uvGraph);
    int yw, yh, ytw, yth;
    if (GetGraphDimensions(info->source, &yw, &yh) < 0 || GetGraphTextureSize(info->source, &ytw, &yth) < 0 ||
        ytw <= 0 || yth <= 0)
        return -1;
    const float yu = float(yw) / float(ytw), yv = float(yh) / float(yth);
    if (uv) {
        int uw, uh, utw, uth;
        if (GetGraphDimensions(uvGraph, &uw, &uh) < 0 || GetGraphTextureSize(uvGraph, &utw, &uth) < 0 || utw <= 0 ||
            uth <= 0)
            return -1;
        const float uu = float(uw) / float(utw), uvv = float(uh) / float(uth);
        SetFloat4(d.registers[0], uu / yu, uvv / yv, yu * 0.5f, uu * 0.5f);
    } else {
        SetFloat4(d.registers[0], 0.0f, 0.0f, yu * 0.5f, 0.0f);
    }
    return Run(info, d);
}

} // namespace

void SetColourFilterOps(GRAPH_FILTER_BACKEND_FUNCS *f, const GRAPH_FILTER_PASS_API *api) {
    RegisterFilterPassApi(api);
    f->PrepareFilterPass = PreparePass;
    f->FinishFilterPasses = FinishFilterPassesOnDevice;
    f->ApplyMonoFilter = Mono;
    f->ApplyBrightClipFilter = BrightClip;
    f->ApplyBrightnessScaleFilter = BrightnessScale;
    f->ApplyHsbFilter = Hsb;
    f->ApplyInvertFilter = Invert;
    f->ApplyLevelFilter = Level;
    f->ApplyTwoColorFilter = TwoColor;
    f->ApplyGradientMapFilter = GradientMap;
    f->ApplyReplacementFilter = Replacement;
    f->ApplyPremultipliedAlphaFilter = Premultiply;
    f->ApplyInterpolatedAlphaFilter = Unpremultiply;
    f->ApplyYuvToRgbFilter = YuvToRgb;
    f->ApplyFloatColorScaleFilter = FloatColorScale;
}
