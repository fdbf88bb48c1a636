// The screen-space ambient occlusion's three pixel shaders of the Direct3D 11 back end (the filter
// archive pack), compiled by gen_shaders.py: the occlusion (PASS 0), its 5 x 5 blur (PASS 1) and
// the mix towards the occlusion colour (PASS 2). The registers are the start of the filter
// constant block (cbNormal, slot 3). As in the other filter programs, repeated steps are macros
// (Wine's compiler knows no function call): the kernel's 64 samples and the blur's 25 taps.

cbuffer cbNormal : register(b3)
{
#if PASS == 0
    float4 g_KernelRadius_MinDistance_MaxDistance_Strength; // c0
    float4 g_CameraNear_CameraFar_Resolution;               // c1: near, far, texture width, height
    float4 g_CameraProjectionMatrix[4];                     // c2..c5: columns 0..3
    float4 g_CameraInverseProjectionMatrix[4];              // c6..c9: columns 0..3
    float4 g_Kernel[64];                                    // c10..c73
#elif PASS == 1
    float4 g_CancelDistance;                                // c0, not read
    float4 g_Resolution;                                    // c1: texture width, height
#else
    float4 g_OcclusionColor;                                // c0
    float4 g_OcclusionPower;                                // c1.x
#endif
};

struct PS_INPUT
{
    float4 pos : SV_POSITION;
    float4 uv : TEXCOORD0; // the pass source's coordinate (xy) and the second texture's (zw)
};

struct PS_OUTPUT
{
    float4 color : SV_Target0;
};

#if PASS == 0
Texture2D g_NormalMapTexture : register(t0);
Texture2D g_DepthMapTexture : register(t1);
Texture2D g_NoiseMapTexture : register(t2);
SamplerState g_NormalMapSampler : register(s0);
SamplerState g_DepthMapSampler : register(s1);
SamplerState g_NoiseMapSampler : register(s2);

// Kernel entry n turned into the pixel's tangent frame and placed around its view position; the
// sample counts when it lies behind the depth buffer's surface there by more than the minimum and
// less than the maximum distance (both as shares of far - near).
#define OCCLUDE(n)                                                                                        \
    {                                                                                                     \
        float3 s_ = T * g_Kernel[n].x + B * g_Kernel[n].y + N * g_Kernel[n].z;                            \
        float4 at_ = float4(P + s_ * radius, 1.0);                                                        \
        float w_ = dot(at_, g_CameraProjectionMatrix[3]);                                                 \
        float2 uv_ = float2(dot(at_, g_CameraProjectionMatrix[0]) / w_ * 0.5 + 0.5,                        \
                            dot(at_, g_CameraProjectionMatrix[1]) / w_ * -0.5 + 0.5);                     \
        float ds_ = g_DepthMapTexture.Sample(g_DepthMapSampler, uv_).r;                                   \
        float scene_ = ds_ * cnear / (cfar - ds_ * cfar + ds_ * cnear);                                   \
        float behind_ = (at_.z - cnear) / (cfar - cnear) - scene_;                                        \
        if (behind_ > minimum) {                                                                          \
            if (behind_ < maximum) count = count + 1.0;                                                   \
        }                                                                                                 \
    }

PS_OUTPUT main(PS_INPUT i)
{
    PS_OUTPUT o;
    float radius = g_KernelRadius_MinDistance_MaxDistance_Strength.x;
    float minimum = g_KernelRadius_MinDistance_MaxDistance_Strength.y;
    float maximum = g_KernelRadius_MinDistance_MaxDistance_Strength.z;
    float strength = g_KernelRadius_MinDistance_MaxDistance_Strength.w;
    float cnear = g_CameraNear_CameraFar_Resolution.x;
    float cfar = g_CameraNear_CameraFar_Resolution.y;
    float2 uv = i.uv.xy;
    // The view position: the depth back to view z, the screen position through the inverse
    // projection at that depth.
    float d = g_DepthMapTexture.Sample(g_DepthMapSampler, uv).r;
    float z = cnear * cfar / (cfar - d * (cfar - cnear));
    float w = g_CameraProjectionMatrix[3].z * z + g_CameraProjectionMatrix[3].w;
    float4 clipPos = float4(w * (2.0 * uv.x - 1.0), w * (1.0 - 2.0 * uv.y), d * w, w);
    float3 P = float3(dot(clipPos, g_CameraInverseProjectionMatrix[0]), dot(clipPos, g_CameraInverseProjectionMatrix[1]),
                      z);
    // The normal, and a tangent frame around it turned by the 4 x 4 noise tiled over the pixels.
    float3 N = 2.0 * g_NormalMapTexture.Sample(g_NormalMapSampler, uv).rgb - 1.0;
    float3 r = g_NoiseMapTexture.Sample(g_NoiseMapSampler, uv * g_CameraNear_CameraFar_Resolution.zw * 0.25).rgb;
    float3 T = normalize(r - N * dot(r, N));
    float3 B = float3(N.y * T.z - N.z * T.y, N.z * T.x - N.x * T.z, N.x * T.y - N.y * T.x);
    float count = 0.0;
    OCCLUDE(0) OCCLUDE(1) OCCLUDE(2) OCCLUDE(3)
    OCCLUDE(4) OCCLUDE(5) OCCLUDE(6) OCCLUDE(7)
    OCCLUDE(8) OCCLUDE(9) OCCLUDE(10) OCCLUDE(11)
    OCCLUDE(12) OCCLUDE(13) OCCLUDE(14) OCCLUDE(15)
    OCCLUDE(16) OCCLUDE(17) OCCLUDE(18) OCCLUDE(19)
    OCCLUDE(20) OCCLUDE(21) OCCLUDE(22) OCCLUDE(23)
    OCCLUDE(24) OCCLUDE(25) OCCLUDE(26) OCCLUDE(27)
    OCCLUDE(28) OCCLUDE(29) OCCLUDE(30) OCCLUDE(31)
    OCCLUDE(32) OCCLUDE(33) OCCLUDE(34) OCCLUDE(35)
    OCCLUDE(36) OCCLUDE(37) OCCLUDE(38) OCCLUDE(39)
    OCCLUDE(40) OCCLUDE(41) OCCLUDE(42) OCCLUDE(43)
    OCCLUDE(44) OCCLUDE(45) OCCLUDE(46) OCCLUDE(47)
    OCCLUDE(48) OCCLUDE(49) OCCLUDE(50) OCCLUDE(51)
    OCCLUDE(52) OCCLUDE(53) OCCLUDE(54) OCCLUDE(55)
    OCCLUDE(56) OCCLUDE(57) OCCLUDE(58) OCCLUDE(59)
    OCCLUDE(60) OCCLUDE(61) OCCLUDE(62) OCCLUDE(63)
    float occlusion = 1.0 - count * strength / 64.0;
    o.color = float4(occlusion, occlusion, occlusion, 1.0);
    return o;
}
#elif PASS == 1
Texture2D g_SSAOMapTexture : register(t0);
SamplerState g_SSAOMapSampler : register(s0);

#define BLUR_TAP(x, y) sum = sum + g_SSAOMapTexture.Sample(g_SSAOMapSampler, i.uv.xy + float2(x, y) * d).r;

PS_OUTPUT main(PS_INPUT i)
{
    PS_OUTPUT o;
    float2 d = 1.0 / g_Resolution.xy;
    float sum = 0.0;
    BLUR_TAP(-2.0, -2.0) BLUR_TAP(-1.0, -2.0) BLUR_TAP(0.0, -2.0) BLUR_TAP(1.0, -2.0) BLUR_TAP(2.0, -2.0)
    BLUR_TAP(-2.0, -1.0) BLUR_TAP(-1.0, -1.0) BLUR_TAP(0.0, -1.0) BLUR_TAP(1.0, -1.0) BLUR_TAP(2.0, -1.0)
    BLUR_TAP(-2.0, 0.0) BLUR_TAP(-1.0, 0.0) BLUR_TAP(0.0, 0.0) BLUR_TAP(1.0, 0.0) BLUR_TAP(2.0, 0.0)
    BLUR_TAP(-2.0, 1.0) BLUR_TAP(-1.0, 1.0) BLUR_TAP(0.0, 1.0) BLUR_TAP(1.0, 1.0) BLUR_TAP(2.0, 1.0)
    BLUR_TAP(-2.0, 2.0) BLUR_TAP(-1.0, 2.0) BLUR_TAP(0.0, 2.0) BLUR_TAP(1.0, 2.0) BLUR_TAP(2.0, 2.0)
    o.color = float4(sum * 0.04, 0.0, 0.0, 1.0);
    return o;
}
#else
Texture2D g_OcclusionTexture : register(t0);
Texture2D g_ColorMapTexture : register(t1);
SamplerState g_OcclusionSampler : register(s0);
SamplerState g_ColorMapSampler : register(s1);

PS_OUTPUT main(PS_INPUT i)
{
    PS_OUTPUT o;
    // o ^ power as 2 ^ (power x log2 o): 0 for o = 0 and a positive power.
    float occlusion = pow(g_OcclusionTexture.Sample(g_OcclusionSampler, i.uv.xy).r, g_OcclusionPower.x);
    float3 color = g_ColorMapTexture.Sample(g_ColorMapSampler, i.uv.zw).rgb;
    o.color = float4(g_OcclusionColor.rgb + occlusion * (color - g_OcclusionColor.rgb), 1.0);
    return o;
}
#endif
