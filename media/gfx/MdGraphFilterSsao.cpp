// The screen-space ambient occlusion of the hardware back ends (MdGraphFilterPasses.h): filter code
// 19 in three passes through the active API's pass draw. The filtered graph holds view-space
// normals (n x 0.5 + 0.5), the depth graph the scene's depth buffer and, in its colour, the scene
// that the last pass darkens; the camera's projection turns depths back into view positions.
#include "MdGraphFilterPasses.h"

#include "MdGfx.h"
#include "MdGfxMath.h"
#include "MdGfxState.h"
#include "MdGraphFilterBackend.h"
#include "MdGraphLoad.h"

#include <cstdint>

// Fixed pseudo-random directions, each scaled to its length; rows 0, 1, 32 and 63 are the ones
// the filter is defined with.
const float kSsaoKernel[64][4] = {
    {-0.079099f, 0.057714f, 0.020306f, 1.0f}, {-0.026312f, 0.096703f, 0.000505f, 1.0f},
    {0.037302f, -0.046926f, 0.081136f, 1.0f}, {-0.086514f, 0.003647f, 0.053865f, 1.0f},
    {0.050637f, -0.064263f, 0.063417f, 1.0f}, {-0.036913f, 0.095521f, 0.025337f, 1.0f},
    {-0.046797f, 0.033221f, 0.091384f, 1.0f}, {0.023818f, 0.076643f, 0.076340f, 1.0f},
    {-0.049115f, -0.015668f, 0.101747f, 1.0f}, {-0.081767f, 0.018154f, 0.082830f, 1.0f},
    {-0.026941f, -0.083379f, 0.084849f, 1.0f}, {0.085001f, -0.027926f, 0.089550f, 1.0f},
    {-0.103418f, 0.029761f, 0.075817f, 1.0f}, {0.055659f, 0.112493f, 0.055256f, 1.0f},
    {-0.036022f, -0.112497f, 0.080714f, 1.0f}, {0.126670f, 0.015638f, 0.077731f, 1.0f},
    {-0.040606f, -0.131270f, 0.074387f, 1.0f}, {-0.132861f, -0.085265f, 0.042548f, 1.0f},
    {0.092187f, 0.139064f, 0.038329f, 1.0f}, {-0.024698f, 0.146345f, 0.100644f, 1.0f},
    {0.151689f, -0.105782f, 0.033219f, 1.0f}, {-0.178409f, -0.031765f, 0.077009f, 1.0f},
    {0.141492f, 0.125435f, 0.082617f, 1.0f}, {-0.139013f, 0.082492f, 0.143625f, 1.0f},
    {0.179477f, -0.134638f, 0.031481f, 1.0f}, {-0.060473f, -0.218270f, 0.070895f, 1.0f},
    {0.140567f, -0.173148f, 0.109683f, 1.0f}, {-0.047162f, -0.074591f, 0.244757f, 1.0f},
    {0.227355f, 0.071904f, 0.131408f, 1.0f}, {0.049833f, 0.087851f, 0.266279f, 1.0f},
    {0.266503f, -0.063604f, 0.116567f, 1.0f}, {0.083033f, 0.299340f, 0.017887f, 1.0f},
    {0.004501f, 0.324601f, 0.015450f, 1.0f}, {0.278397f, -0.188623f, 0.045046f, 1.0f},
    {0.113893f, 0.300784f, 0.147905f, 1.0f}, {-0.315934f, 0.182949f, 0.054752f, 1.0f},
    {-0.039280f, 0.365539f, 0.113503f, 1.0f}, {-0.249284f, 0.301568f, 0.086944f, 1.0f},
    {0.213705f, -0.092772f, 0.346194f, 1.0f}, {0.394695f, -0.149356f, 0.102187f, 1.0f},
    {-0.278433f, 0.292219f, 0.202464f, 1.0f}, {-0.188840f, 0.356957f, 0.239208f, 1.0f},
    {-0.157438f, -0.219639f, 0.405861f, 1.0f}, {-0.220017f, 0.073741f, 0.449965f, 1.0f},
    {0.492840f, 0.050657f, 0.174865f, 1.0f}, {-0.135262f, 0.510499f, 0.134394f, 1.0f},
    {-0.061949f, -0.504380f, 0.246824f, 1.0f}, {-0.522225f, -0.257062f, 0.062172f, 1.0f},
    {-0.442896f, 0.343868f, 0.230514f, 1.0f}, {0.387821f, 0.089473f, 0.485207f, 1.0f},
    {0.021728f, -0.004532f, 0.648937f, 1.0f}, {-0.401149f, 0.475859f, 0.252114f, 1.0f},
    {0.274243f, 0.439841f, 0.461694f, 1.0f}, {-0.036654f, 0.570614f, 0.432954f, 1.0f},
    {0.167019f, 0.135052f, 0.708898f, 1.0f}, {-0.087506f, -0.692936f, 0.311299f, 1.0f},
    {0.111153f, -0.670925f, 0.400156f, 1.0f}, {0.420416f, -0.567361f, 0.404687f, 1.0f},
    {-0.660082f, 0.176495f, 0.487166f, 1.0f}, {-0.447632f, -0.519493f, 0.527020f, 1.0f},
    {0.702759f, 0.537167f, 0.107193f, 1.0f}, {0.453364f, -0.143681f, 0.784736f, 1.0f},
    {0.392475f, 0.327526f, 0.794364f, 1.0f}, {-0.230385f, 0.924516f, 0.192770f, 1.0f},
};

namespace {

// Registers first .. first + 3 hold the columns of a row-major matrix: clip = view x m becomes
// four dot products of (x, y, z, 1) with them.
void SetColumns(FILTER_PASS_DRAW *d, int first, const MAT4F &m) {
    for (int j = 0; j < 4; ++j) SetFloat4(d->registers[first + j], m.m[0][j], m.m[1][j], m.m[2][j], m.m[3][j]);
}

// Pass 0 counts, per pixel, the kernel samples around its view position that lie behind the depth
// buffer by more than the minimum and less than the maximum distance; pass 1 takes the mean of
// each 5 x 5 block of that; pass 2 mixes the colour graph towards the occlusion colour by the
// result raised to the power. A pass index above 2 draws nothing.
int Ssao(GRAPH_FILTER_INFO *info, int depthGraph, float radius, float minimum, float maximum, float strength,
         int color, float power, int colorGraph) {
    if (info->passIndex < 0 || info->passIndex > 2) return 0;
    if (depthGraph < 0 || colorGraph < 0) return -1; // no graph: nothing to read the depth or colour of
    int tw = 0, th = 0;
    if (GetGraphTextureSize(info->source, &tw, &th) < 0 || tw <= 0 || th <= 0) return -1;
    FILTER_PASS_DRAW d = {};
    d.program = FILTER_SHADER_SSAO + info->passIndex;
    d.linear = 0;
    switch (info->passIndex) {
    case 0: {
        const CAMERA_STATE &C = g_GraphicsState.camera;
        // The inverse in double precision of the matrix the shader gets; a projection that has no
        // inverse gives zeros (every view position at x = y = 0) rather than garbage.
        MAT4D projection, inverse = {};
        ConvertMat4FToMat4D(&projection, &C.projectionF);
        if (InvertMatrix4x4D(&inverse, &projection) < 0) inverse = MAT4D{};
        MAT4F inverseF;
        ConvertMat4DToMat4F(&inverseF, &inverse);
        SetFloat4(d.registers[0], radius, minimum, maximum, strength);
        SetFloat4(d.registers[1], float(C.nearZ), float(C.farZ), float(tw), float(th));
        SetColumns(&d, 2, C.projectionF);
        SetColumns(&d, 6, inverseF);
        for (int i = 0; i < 64; ++i)
            SetFloat4(d.registers[10 + i], kSsaoKernel[i][0], kSsaoKernel[i][1], kSsaoKernel[i][2], kSsaoKernel[i][3]);
        d.registerCount = 74;
        d.second = depthGraph;
        d.secondDepth = 1;
        d.third = GetSsaoNoiseGraph();
        d.thirdWrap = 1;
        if (d.third <= 0) return -1;
        break;
    }
    case 1:
        // c0 is a distance the blur does not read.
        SetFloat4(d.registers[0], 0.1f, 0.0f, 0.0f, 0.0f);
        SetFloat4(d.registers[1], float(tw), float(th), 0.0f, 0.0f);
        d.registerCount = 2;
        d.second = depthGraph;
        d.secondDepth = 1;
        break;
    default: {
        int red = 0, green = 0, blue = 0;
        UnpackScreenColor(uint32_t(color), &red, &green, &blue);
        SetFloat4(d.registers[0], float(red) / 255.0f, float(green) / 255.0f, float(blue) / 255.0f, 0.0f);
        SetFloat4(d.registers[1], power, 0.0f, 0.0f, 0.0f);
        d.registerCount = 2;
        d.second = colorGraph;
        break;
    }
    }
    return RunFilterPass(info, &d) < 0 ? -1 : 0;
}

} // namespace

void SetSsaoFilterOps(GRAPH_FILTER_BACKEND_FUNCS *f, const GRAPH_FILTER_PASS_API *api) {
    RegisterFilterPassApi(api);
    f->ApplySsaoFilter = Ssao;
}
