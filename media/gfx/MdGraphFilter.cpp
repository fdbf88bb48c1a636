// The graph-filter dispatcher and its entry points: the handle checks, the clipping of the
// rectangles, the variable arguments by code, the info record and the passes of the body.
#include "MdGraphFilter.h"

#include "MdGfx.h"
#include "MdGraphFilterBackend.h"
#include "MdGraphMovie.h"

#include <cstring>

namespace {

// The size of a source or destination: a graph (its movie brought to the frame due now) or a shadow
// map; -1 for anything else.
int SizeOfFilterTarget(int handle, int *width, int *height, GRAPH_RECORD **graph) {
    *graph = nullptr;
    // The graph lookup goes first and the shadow map is tried only when it fails. A shadow map
    // returns 0 with *graph still null, so a caller must not take success to mean that it has a
    // graph record.
    if (GRAPH_RECORD *g = GetGraphRecord(handle, 0)) {
        if (g->source->movieHandle >= 0) UpdateGraphMovie(g->source->movieHandle);
        *width = g->width;
        *height = g->height;
        *graph = g;
        return 0;
    }
    if (SHADOW_MAP_RECORD *s = GetShadowMapRecord(handle, 0)) {
        *width = s->width;
        *height = s->height;
        return 0;
    }
    return -1;
}

// A screen colour and an alpha as four 0..1 floats red, green, blue, alpha.
void ReadColorArgument(int color, int alpha, float out[4]) {
    int r = 0, g = 0, b = 0;
    // Neither the colour parts nor the alpha are clamped here. An alpha of 255 gives 1.0 and 128
    // gives about 0.502, but 510 would give 2.0.
    UnpackScreenColor(uint32_t(color), &r, &g, &b);
    out[0] = float(r) / 255.0f;
    out[1] = float(g) / 255.0f;
    out[2] = float(b) / 255.0f;
    out[3] = float(alpha) / 255.0f;
}

// Maps 255 to 100 and -255 to -100. The sign is kept, and nothing is clamped.
float Scaled100Of255(int value) { return float(double(value) * 100.0 / 255.0); }

// Rounds up to 2, 4 or 8: 3 gives 4, 5 gives 8 and 100 gives 8. Zero and negative values give 2,
// so the clipping in DispatchGraphFilter can divide by the result.
int DivisorOf(int argument) { return argument <= 2 ? 2 : argument <= 4 ? 4 : 8; }

// The list is taken by reference so that the caller's reading position moves on by four ints; code
// 10 calls this twice in a row. The ints arrive as red, green, blue, alpha and are packed with
// alpha in the top byte, each cut to its low 8 bits: 255, 128, 0, 255 gives 0xFFFF8000.
uint32_t PackByteArguments(va_list &ap) {
    const int r = va_arg(ap, int), g = va_arg(ap, int), b = va_arg(ap, int), a = va_arg(ap, int);
    return uint32_t(a & 255) << 24 | uint32_t(r & 255) << 16 | uint32_t(g & 255) << 8 | uint32_t(b & 255);
}

// Reads the variable arguments of a code (already known to be in range) into the block.
void ReadFilterArguments(int blendFlag, int code, va_list &ap, GRAPH_FILTER_ARGS *a) {
    // Fields that the code does not use stay zero, except the UV graph, which is -1 because 0 is
    // not a "no graph" mark. Codes 13 and 15 hand that -1 on to FilterYuvToRgb.
    std::memset(a, 0, sizeof *a);
    a->uvGraph = -1;
    if (blendFlag) {
        a->pma = code == 17 || code >= 19;
        if (code == 1 || code == 18)
            for (int32_t &s : a->selectors) s = va_arg(ap, int);
        return;
    }
    a->pma = code >= GRAPH_FILTER_PMA_FIRST;
    // Folds the premultiplied codes onto the plain ones, so that 21 reads its arguments like 3 and
    // 28 like 10. RunFilterBody repeats the same fold and the two must agree, or a body would get
    // fields that were never filled.
    switch (a->pma ? code - (GRAPH_FILTER_PMA_FIRST - 3) : code) {
    case 0:
        a->cb = Scaled100Of255(va_arg(ap, int));
        a->cr = Scaled100Of255(va_arg(ap, int));
        break;
    case 1:
        a->pixelWidth = va_arg(ap, int);
        a->strength = float(va_arg(ap, int)) / 100.0f;
        break;
    case 2: a->divisor = DivisorOf(va_arg(ap, int)); break;
    case 3: {
        a->compare = va_arg(ap, int);
        a->threshold = float(va_arg(ap, int));
        a->fillFlag = va_arg(ap, int);
        // Colour and alpha are read even when the fill flag is 0, because the caller passes them
        // regardless. In that case fillColor keeps its zeros.
        const int color = va_arg(ap, int), alpha = va_arg(ap, int);
        if (a->fillFlag) ReadColorArgument(color, alpha, a->fillColor);
        break;
    }
    case 4:
        a->minimum = va_arg(ap, int);
        a->maximum = va_arg(ap, int);
        break;
    case 5:
        a->hueType = va_arg(ap, int);
        a->hue = float(va_arg(ap, int));
        a->saturation = Scaled100Of255(va_arg(ap, int));
        a->bright = Scaled100Of255(va_arg(ap, int));
        break;
    case 7:
        a->levelMin = float(va_arg(ap, int));
        a->levelMax = float(va_arg(ap, int));
        a->gamma = float(va_arg(ap, int)) / 100.0f;
        a->outMin = float(va_arg(ap, int));
        a->outMax = float(va_arg(ap, int));
        break;
    case 8: {
        a->threshold = float(va_arg(ap, int));
        // Each int is read in its own declarator, which fixes the reading order. Two va_arg calls
        // inside one argument list could be evaluated in either order and swap colour and alpha.
        const int color1 = va_arg(ap, int), alpha1 = va_arg(ap, int);
        const int color2 = va_arg(ap, int), alpha2 = va_arg(ap, int);
        ReadColorArgument(color1, alpha1, a->color1);
        ReadColorArgument(color2, alpha2, a->color2);
        break;
    }
    case 9:
        a->gradientGraph = va_arg(ap, int);
        a->reverse = va_arg(ap, int);
        break;
    case 10:
        a->findColor = PackByteArguments(ap);
        a->writeColor = PackByteArguments(ap);
        break;
    case 14:
    case 16: a->uvGraph = va_arg(ap, int); break;
    case 17:
    case 18:
        a->resample[0] = va_arg(ap, int);
        a->resample[1] = va_arg(ap, int);
        break;
    case 19:
        a->ssaoDepthGraph = va_arg(ap, int);
        // Floating arguments reach a variable argument list as double, so they must be read as
        // double and narrowed afterwards. Reading them as float is undefined behaviour.
        for (float &p : a->ssao) p = float(va_arg(ap, double));
        a->ssaoColor = va_arg(ap, int);
        a->ssaoPower = float(va_arg(ap, double));
        // No separate colour graph is read from the arguments: the depth graph's handle serves for
        // both.
        a->ssaoColorGraph = a->ssaoDepthGraph;
        break;
    case 20:
        for (float &p : a->colorScale) p = float(va_arg(ap, double));
        for (float &p : a->colorSubtract) p = float(va_arg(ap, double));
        break;
    default: break; // 6, 11, 12, 13, 15: none
    }
}

// Picks the body from the code and the arguments that ReadFilterArguments stored. It runs once per
// pass, with the pass's own source and destination in info, and its negative result ends the loop
// in DispatchGraphFilter.
int RunFilterBody(GRAPH_FILTER_INFO *info, const GRAPH_FILTER_ARGS *a) {
    const int code = info->code;
    if (info->blendFlag) {
        if (code == 1 || code == 18)
            return BlendRgbaMix(info, a->selectors[0], a->selectors[1], a->selectors[2], a->selectors[3], a->pma);
        return BlendGraphs(info, a->pma);
    }
    switch (a->pma ? code - (GRAPH_FILTER_PMA_FIRST - 3) : code) {
    case 0: return FilterMono(info, a->cb, a->cr);
    case 1: return FilterGauss(info, a->pixelWidth, a->strength);
    case 2: return FilterDownScale(info, a->divisor);
    case 3: return FilterBrightClip(info, a->compare, a->threshold, a->fillFlag, a->fillColor, a->pma);
    case 4: return FilterBrightnessScale(info, a->minimum, a->maximum, a->pma);
    case 5: return FilterHsb(info, a->hueType, a->hue, a->saturation, a->bright, a->pma);
    case 6: return FilterInvert(info, a->pma);
    case 7: return FilterLevel(info, a->levelMin, a->levelMax, a->gamma, a->outMin, a->outMax, a->pma);
    case 8: return FilterTwoColor(info, a->threshold, a->color1, a->color2, a->pma);
    case 9: return FilterGradientMap(info, a->gradientGraph, a->reverse, a->pma);
    case 10: return FilterReplacement(info, a->findColor, a->writeColor, a->pma);
    case 11: return FilterPremultipliedAlpha(info);
    case 12: return FilterInterpolatedAlpha(info);
    case 17: return FilterBicubic(info, a->resample[0], a->resample[1]);
    case 18: return FilterLanczos3(info, a->resample[0], a->resample[1]);
    case 19: return FilterSsao(info, a->ssaoDepthGraph, a->ssao, a->ssaoColor, a->ssaoPower, a->ssaoColorGraph);
    case 20: return FilterFloatColorScale(info, a->colorScale, a->colorSubtract);
    default: return FilterYuvToRgb(info, a->uvGraph); // 13..16
    }
}

// A UV graph whose width is the Y graph's, half or a quarter of it, and likewise its height.
bool UvGraphFits(int uvGraph, int yWidth, int yHeight) {
    int w, h;
    // Width and height are compared separately, so a 640 x 480 Y graph accepts a 320 x 480 UV
    // graph as well as a 320 x 240 one. The divisions round down: a Y width of 5 matches 5, 2 or
    // 1.
    if (!GetGraphRecord(uvGraph, 0) || GetGraphDimensions(uvGraph, &w, &h) < 0) return false;
    return (w == yWidth || w == yWidth / 2 || w == yWidth / 4) &&
           (h == yHeight || h == yHeight / 2 || h == yHeight / 4);
}

// A pass's destination: the screen, or a live graph or shadow map.
bool PassDestinationLives(int handle) {
    return handle == SCREEN_BACK || GetGraphRecord(handle, 0) || GetShadowMapRecord(handle, 0);
}

int64_t Clamp64(int64_t v, int64_t low, int64_t high) { return v < low ? low : v > high ? high : v; }

} // namespace

int DispatchGraphFilter(int blendFlag, int source, int blendGraph, int destination, int blendRatio, int code, int x1,
                        int y1, int x2, int y2, int blendX, int blendY, int blendRectFlag, int blendX2, int blendY2,
                        int blendX2Y2Flag, int dstX, int dstY, va_list *args) {
    int sw, sh, dw, dh;
    GRAPH_RECORD *sourceGraph, *destinationGraph = nullptr, *blendRecord = nullptr;
    if (SizeOfFilterTarget(source, &sw, &sh, &sourceGraph) < 0) return -1;
    if (destination == SCREEN_BACK) GetMainScreenSize(&dw, &dh);
    else if (SizeOfFilterTarget(destination, &dw, &dh, &destinationGraph) < 0) return -1;
    GRAPH_RECORD *drawTarget = g_GraphicsState.draw.renderTargets[0] >= 0 ? GetGraphRecord(g_GraphicsState.draw.renderTargets[0], 0) : nullptr;
    // Tested on the rectangle as given, before any clipping. An empty or reversed rectangle is
    // therefore an error (-1), while one that only clipping empties returns 0 further down.
    if (x2 <= x1 || y2 <= y1) return -1;
    if (blendFlag) {
        // The blend operand must be a graph: a shadow map is refused here, although it may be a
        // source or destination. The code is checked before the arguments are read, since it alone
        // decides how many there are and of which types.
        blendRecord = GetGraphRecord(blendGraph, 0);
        if (!blendRecord || code < 0 || code >= GRAPH_BLEND_CODE_NUM) return -1;
        if (blendRecord->source->movieHandle >= 0) UpdateGraphMovie(blendRecord->source->movieHandle);
    } else if (code < 0 || code >= GRAPH_FILTER_CODE_NUM) {
        return -1;
    }
    GRAPH_FILTER_ARGS a;
    va_list ap;
    // Reads from a copy, so the caller's list stays where it was and the caller still ends it with
    // its own va_end.
    va_copy(ap, *args);
    ReadFilterArguments(blendFlag, code, ap, &a);
    va_end(ap);
    const float ratio = float(blendRatio < 0 ? 0 : blendRatio > 255 ? 255 : blendRatio) / 255.0f;

    // Negative corners move the other positions with them (64-bit, so no corner overflows).
    int64_t l = x1, t = y1, r = x2, b = y2, bx = blendX, by = blendY, dx = dstX, dy = dstY;
    // With x1 = -10 and dstX = 5, the left edge becomes 0 and dx becomes 15, so each remaining
    // pixel still lands where it would have. The offsets must be moved before l is zeroed, because
    // they use its old value.
    if (l < 0) bx -= l, dx -= l, l = 0;
    if (t < 0) by -= t, dy -= t, t = 0;
    // The same shift from the other side: dx = -4 moves the source's left edge and the blend
    // position 4 to the right. It follows the source step because it can only raise l and t, which
    // therefore stay at 0 or above.
    if (dx < 0) bx -= dx, l -= dx, dx = 0;
    if (dy < 0) t -= dy, by -= dy, dy = 0;
    if (r <= l || b <= t) return 0;
    if (r > sw) r = sw;
    if (b > sh) b = sh;
    if (l >= sw || t >= sh || r <= 0 || b <= 0 || dx >= dw || dy >= dh) return 0;
    int64_t w = r - l, h = b - t;
    if (w <= 0 || h <= 0) return 0;
    const bool downScale = !blendFlag && code == 2;
    // A divisor of 1 lets the two fits below serve the other filters and the blends too.
    const int divisor = downScale ? a.divisor : 1;
    // The result is w / divisor wide, so the room left in the destination is scaled back up to
    // source pixels. With w = 200, divisor 2, dx = 60 and dw = 100, the result would end at 160; w
    // becomes 40 * 2 = 80 and the result ends at 100.
    if (w / divisor + dx > dw) w = (dw - dx) * divisor, r = l + w;
    if (h / divisor + dy > dh) h = (dh - dy) * divisor, b = t + h;
    if (w <= 0 || h <= 0) return 0;

    GRAPH_FILTER_INFO info;
    std::memset(&info, 0, sizeof info);
    info.gpuOption = 1;
    info.gpuBlendMode = 0;
    info.blendFlag = blendFlag ? 1 : 0;
    info.code = code;
    info.source = source;
    info.blendGraph = blendFlag ? blendGraph : -1;
    info.destination = destination;
    info.downScaleClear = downScale ? 1 : 0;
    info.blendRatio = ratio;
    info.x1 = int32_t(l);
    info.y1 = int32_t(t);
    info.x2 = int32_t(r);
    info.y2 = int32_t(b);
    info.downScaleDivisor = divisor;
    // The blend position is never clipped to the blend graph, so the shifts above may have taken
    // it out of 32-bit range. The rectangle and the destination position need no clamp, as they
    // now lie within the target sizes.
    info.blendX = int32_t(Clamp64(bx, INT32_MIN, INT32_MAX));
    info.blendY = int32_t(Clamp64(by, INT32_MIN, INT32_MAX));
    info.blendRectFlag = blendRectFlag;
    info.blendX2 = blendX2;
    info.blendY2 = blendY2;
    info.blendX2Y2Flag = blendX2Y2Flag;
    info.dstX = int32_t(dx);
    info.dstY = int32_t(dy);
    info.sourceGraph = sourceGraph;
    info.destinationGraph = destinationGraph;
    info.blendGraphRecord = blendRecord;
    // The current draw target is recorded only when it is multisampled; otherwise the field is
    // null.
    info.drawTargetGraph = drawTarget && IsGraphMultisampled(g_GraphicsState.draw.renderTargets[0]) ? drawTarget : nullptr;
    // Compares with the whole source size, not the clipped rectangle. It stands after the
    // clipping, so a rectangle clipped away returns 0 whatever the UV graph is.
    if (!blendFlag && (code == 14 || code == 16) && !UvGraphFits(a.uvGraph, sw, sh)) return -1;

    BeginFilterPasses_Platform(&info, &a);
    // Software bodies do their whole work in one call.
    const bool onGpu = IsGraphFilterOnGpu(&info) != 0;
    // The pass count can come from a hardware table even while the shader-available flag is off,
    // since only IsGraphFilterOnGpu looks at that flag. Without this cap a software body would
    // apply the filter several times.
    if (!onGpu && info.passCount > 1) info.passCount = 1;
    bool passesRan = true, bodiesSucceeded = true;
    int passSource = source, lastDestination = destination, lastResult = 0;
    for (int pass = 0; pass < info.passCount; ++pass) {
        int passDestination = destination;
        info.passIndex = pass;
        // The previous pass left its own handles in info. The pass set-up must see the caller's
        // again, because the software version takes its destination from info.
        info.source = source;
        info.destination = destination;
        // The set-up may replace both handles, so the destination it chose is checked again before
        // the body gets it.
        if (PrepareFilterPass_Platform(&info, &passSource, &passDestination) < 0 ||
            !PassDestinationLives(passDestination)) {
            passesRan = false;
            break;
        }
        info.source = passSource;
        info.destination = passDestination;
        lastResult = RunFilterBody(&info, &a);
        lastDestination = passDestination;
        // A failed pass ends the call: the passes after it would read what it did not draw.
        if (lastResult < 0) {
            bodiesSucceeded = false;
            break;
        }
        // In place, the down-scale leaves only its reduced image inside the old rectangle. The GPU
        // road clears it here and copies the reduced image afterwards; the software body clears it
        // itself before it stores its result.
        if (pass == 0 && downScale && source == destination && onGpu)
            ClearGraphArea(source, info.x1, info.y1, int(w), int(h));
        // Chains the passes: what this one drew is offered to the next as its source, which the
        // set-up may still change.
        passSource = passDestination;
    }
    // Also reached after a failed pass, so that whatever the set-up began is ended and the images
    // are freed. The finishing step gets the caller's handles back in info and learns from
    // lastDestination where the last result lies. If a set-up failed, lastResult still holds the
    // result of the pass before, or 0.
    EndFilterPasses_Platform(&info);
    info.source = source;
    info.destination = destination;
    FinishFilterPasses_Platform(&info, lastDestination, lastResult);
    FreeFilterImages(&info);
    return passesRan && bodiesSucceeded ? 0 : -1;
}

int ApplyGraphFilter(int graph, int code, ...) {
    int w = 0, h = 0;
    // The sizes start at 0, so if the lookup writes nothing the rectangle is empty and the
    // dispatcher returns -1.
    GetGraphDimensions(graph, &w, &h);
    va_list ap;
    va_start(ap, code);
    // Source and destination are the same handle, which is the case in which a down-scale on the
    // GPU has its old area cleared after the first pass.
    const int result = DispatchGraphFilter(0, graph, -1, graph, 0, code, 0, 0, w, h, 0, 0, 0, 0, 0, 0, 0, 0, &ap);
    va_end(ap);
    return result;
}

// The sizes need not match: a source larger than the destination is cut at the right and bottom
// edges by the dispatcher.
int ApplyGraphFilterToGraph(int source, int destination, int code, ...) {
    int w = 0, h = 0;
    GetGraphDimensions(source, &w, &h);
    va_list ap;
    va_start(ap, code);
    const int result =
        DispatchGraphFilter(0, source, -1, destination, 0, code, 0, 0, w, h, 0, 0, 0, 0, 0, 0, 0, 0, &ap);
    va_end(ap);
    return result;
}

int ApplyGraphFilterRect(int source, int destination, int x1, int y1, int x2, int y2, int dstX, int dstY, int code,
                         ...) {
    va_list ap;
    // A variable argument list cannot be passed on through "...", so each entry point opens its
    // own and hands over a pointer. va_start must name code, the last fixed parameter.
    va_start(ap, code);
    const int result =
        DispatchGraphFilter(0, source, -1, destination, 0, code, x1, y1, x2, y2, 0, 0, 0, 0, 0, 0, dstX, dstY, &ap);
    va_end(ap);
    return result;
}
