// The many-tap filters of the hardware back ends (MdGraphFilterPasses.h): the separable Gaussian
// blur, the down-scale by 2, 4 and 8 and the bicubic and Lanczos-3 resampling, each drawn through
// the active API's pass draw with its taps' registers.
#include "MdGraphFilterPasses.h"

#include "MdGfx.h"
#include "MdGfxDispatch.h"
#include "MdGraphFilterBackend.h"

#include <cstdint>
#include <cstring>

namespace {

bool IsD3D9() { return g_GraphicsApi == GRAPHICS_API_D3D9; }

// The second pass blurs vertically and reads up to 29.5 texels below the blurred area, inside the
// power-of-two work graph the first pass drew into. The rows from the area's bottom to the work
// graph's bottom repeat one row, so that the vertical blur sees the edge continue, as the clamped
// addressing makes it at the texture's top: on Direct3D 11 the last row of the unblurred source
// rectangle, copied straight from the pass source; on Direct3D 9 the area's last blurred row, which
// goes through a separate work graph of its own (a pass never reads the target it draws into). 0,
// or -1 when the row's work graph cannot be made or a copy fails.
int FillGaussEdgeRows(const GRAPH_FILTER_INFO *info) {
    const GRAPH_FILTER_PASS_API *api = ActiveFilterPassApi();
    const int w = info->x2 - info->x1, h = info->y2 - info->y1;
    GRAPH_FILTER_TARGET_CLASS target;
    int tw = 0, th = 0;
    if (!api || !api->stretchCopy || w <= 0 || h <= 0 || ClassifyFilterTarget(info->destination, &target) < 0 ||
        !target.graph || GetGraphTextureSize(info->destination, &tw, &th) < 0)
        return 0;
    const int64_t bottom = int64_t(info->dstY) + h;
    if (bottom <= 0 || bottom >= th) return 0;
    const MD_RECT below = {info->dstX, int32_t(bottom), info->dstX + w, th};
    if (!IsD3D9()) {
        const MD_RECT source = {info->x1, info->y2 - 1, info->x2, info->y2};
        return api->stretchCopy(info->source, &source, info->destination, &below);
    }
    const int row = GetFilterWorkGraph(api->api, target.floatFlag, target.bitsPerChannel, w, 1, 1);
    if (row < 0 || row == info->destination) return -1;
    const MD_RECT last = {info->dstX, int32_t(bottom) - 1, info->dstX + w, int32_t(bottom)};
    const MD_RECT line = {0, 0, w, 1};
    if (api->stretchCopy(info->destination, &last, row, &line) < 0) return -1;
    return api->stretchCopy(row, &line, info->destination, &below);
}

// Pass 0 blurs horizontally, pass 1 vertically. A tap j >= 1 lies at 2j - 0.5 texels on each side,
// midway between two texels, so one bilinear sample averages them.
int Gauss(GRAPH_FILTER_INFO *info, int width, float, const float *weights) {
    int tw = 0, th = 0;
    if (!weights || GetGraphTextureSize(info->source, &tw, &th) < 0 || tw <= 0 || th <= 0) return -1;
    const bool vertical = (info->passIndex & 1) != 0;
    FILTER_PASS_DRAW d = {};
    d.program = FILTER_SHADER_GAUSS + (width == 16 ? 1 : width == 32 ? 2 : 0);
    d.linear = 1;
    d.second = -1;
    float offset[16][2];
    for (int j = 0; j < 16; ++j) {
        const float k = j == 0 ? 0.0f : 2.0f * float(j) - 0.5f;
        offset[j][0] = vertical ? 0.0f : k / float(tw);
        offset[j][1] = vertical ? k / float(th) : 0.0f;
    }
    if (IsD3D9()) {
        // c0 unread, c1..c4 the weights, c5..c20 one offset each.
        d.registerCount = 21;
        std::memcpy(d.registers[1], weights, sizeof(float[16]));
        for (int j = 0; j < 16; ++j) SetFloat4(d.registers[5 + j], offset[j][0], offset[j][1], 0.0f, 0.0f);
    } else {
        // Floats 0..15 the weights, 16..47 the offsets in pairs.
        d.registerCount = 12;
        std::memcpy(d.registers[0], weights, sizeof(float[16]));
        std::memcpy(d.registers[4], offset, sizeof offset);
    }
    if (RunFilterPass(info, &d) < 0) return -1;
    return vertical ? 0 : FillGaussEdgeRows(info);
}

// The mean of each factor x factor block: bilinear taps, each in the middle of a 2 x 2 group.
int DownScale(GRAPH_FILTER_INFO *info, int factor) {
    static const float kTaps4[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    static const float kTaps8[16][2] = {{-3, -3}, {-1, -3}, {1, -3}, {3, -3}, {-3, -1}, {-1, -1}, {1, -1}, {3, -1},
                                        {-3, 1},  {-1, 1},  {1, 1},  {3, 1},  {-3, 3}, {-1, 3}, {1, 3}, {3, 3}};
    static const float kTap2[1][2] = {{0, 0}};
    int tw = 0, th = 0;
    if (!GetGraphRecord(info->source, 0) || GetGraphTextureSize(info->source, &tw, &th) < 0 || tw <= 0 || th <= 0)
        return -1;
    FILTER_PASS_DRAW d = {};
    d.linear = 1;
    d.second = -1;
    d.scale = factor;
    const float(*taps)[2] = factor == 2 ? kTap2 : factor == 4 ? kTaps4 : factor == 8 ? kTaps8 : nullptr;
    const int count = factor == 2 ? 1 : factor == 4 ? 4 : factor == 8 ? 16 : 0;
    d.program = FILTER_SHADER_DOWN_SCALE + (factor == 4 ? 1 : factor == 8 ? 2 : 0);
    const bool d3d9 = IsD3D9();
    d.registerCount = d3d9 ? count : (count + 1) / 2;
    for (int j = 0; j < count; ++j) {
        const float x = taps[j][0] / float(tw), y = taps[j][1] / float(th);
        // Direct3D 9: one tap per register; Direct3D 11: two per register.
        float *r = d3d9 ? d.registers[j] : &d.registers[j / 2][2 * (j & 1)];
        r[0] = x, r[1] = y;
    }
    return RunFilterPass(info, &d) < 0 ? -1 : 0;
}

// The whole texture of the source resampled onto (0, 0)-(width, height) of the pass destination,
// with the taps' coordinates in the corners' eight coordinate pairs.
int Resample(GRAPH_FILTER_INFO *info, int width, int height, bool lanczos) {
    int tw = 0, th = 0;
    if (GetGraphTextureSize(info->source, &tw, &th) < 0 || tw <= 0 || th <= 0) return -1;
    if (width <= 0 || height <= 0) return 0; // nothing to draw
    FILTER_PASS_CORNER corners[4] = {};
    for (int i = 0; i < 4; ++i) {
        const float u = float(i & 1), v = float(i >> 1);
        corners[i].x = u * float(width);
        corners[i].y = v * float(height);
        // Bicubic: columns -1.5 and -0.5 by rows -1.5 .. 1.5; Lanczos-3: rows -2.5 .. 2.5 (the
        // last two pairs unused).
        for (int s = 0; s < (lanczos ? 6 : 8); ++s) {
            const float ox = lanczos ? -0.5f : (s < 4 ? -1.5f : -0.5f);
            const float oy = lanczos ? float(s) - 2.5f : float(s & 3) - 1.5f;
            corners[i].uv[s][0] = u + ox / float(tw);
            corners[i].uv[s][1] = v + oy / float(th);
        }
    }
    FILTER_PASS_DRAW d = {};
    d.program = lanczos ? FILTER_SHADER_LANCZOS3 : FILTER_SHADER_BICUBIC;
    d.linear = 0;
    d.second = -1;
    d.corners = corners;
    const float step = (lanczos ? 1.0f : 2.0f) / float(tw);
    if (IsD3D9()) {
        d.registerCount = 2;
        SetFloat4(d.registers[0], float(tw), float(th), 0.0f, 0.0f);
        SetFloat4(d.registers[1], step, 0.0f, 0.0f, 0.0f);
    } else {
        d.registerCount = 1;
        SetFloat4(d.registers[0], float(tw), float(th), step, 0.0f);
    }
    return RunFilterPass(info, &d) < 0 ? -1 : 0;
}

int Bicubic(GRAPH_FILTER_INFO *info, int width, int height) { return Resample(info, width, height, false); }
int Lanczos3(GRAPH_FILTER_INFO *info, int width, int height) { return Resample(info, width, height, true); }

} // namespace

void SetSamplingFilterOps(GRAPH_FILTER_BACKEND_FUNCS *f, const GRAPH_FILTER_PASS_API *api) {
    RegisterFilterPassApi(api);
    f->ApplyGaussFilter = Gauss;
    f->ApplyDownScaleFilter = DownScale;
    f->ApplyBicubicScale = Bicubic;
    f->ApplyLanczos3Scale = Lanczos3;
}
