// The blend operations' pixel shaders of the Direct3D 11 back end (the filter archive pack), one
// program per MODE 0, 2..16 and PMA 0/1, and the channel mix (MODE 1) with its output channels'
// selectors built in (SEL_R, SEL_G, SEL_B, SEL_A: 0..3 the source's red, green, blue, alpha, 4..7
// the blend graph's) or, GENERAL 1, read from c0 (selector + 0.5; 8..15 one minus the channel of
// selector - 8), compiled by gen_shaders.py. s is the source at the stretch
// pass's first coordinate pair, b the blend graph (the second texture) at its second pair, r the
// ratio (c0 g_BlendRatio) and k = b.a x r. The colour modes (0, 2..13) give s + (f - s) x k with
// the source's alpha, f per mode; 14 and 15 mix alpha too, 16 changes only the alpha. PMA 1: s and
// b are divided by their alpha first (colour 0 below alpha 0.001) and the output colour is
// multiplied by the output alpha. Wine's compiler knows no ternary operator or function call: the
// per-channel steps are macros.

#define MODE_NORMAL 0
#define MODE_CHANNEL_MIX 1
#define MODE_MULTIPLE 2
#define MODE_DIFFERENCE 3
#define MODE_ADD 4
#define MODE_SCREEN 5
#define MODE_OVERLAY 6
#define MODE_DODGE 7
#define MODE_BURN 8
#define MODE_DARKEN 9
#define MODE_LIGHTEN 10
#define MODE_SOFT_LIGHT 11
#define MODE_HARD_LIGHT 12
#define MODE_EXCLUSION 13
#define MODE_NORMAL_ALPHA 14
#define MODE_ADD_ALPHA 15
#define MODE_MULTIPLE_ALPHA_ONLY 16

#ifndef PMA
#define PMA 0
#endif
#ifndef GENERAL
#define GENERAL 0
#endif

Texture2D g_SrcTexture : register(t0);
SamplerState g_SrcSampler : register(s0);
Texture2D g_BlendTexture : register(t1);
SamplerState g_BlendSampler : register(s1);

// c0: the blend modes' ratio (g_BlendRatio), the general channel mix's selectors (RGBASelect).
cbuffer cbNormal : register(b3)
{
    float4 g_BlendRatio;
};

struct PS_INPUT
{
    float4 pos : SV_POSITION;
    float4 uv : TEXCOORD0;
};

struct PS_OUTPUT
{
    float4 color : SV_Target0;
};

#if PMA
#define UNPREMULTIPLY(c)                                                                                  \
    {                                                                                                     \
        float k_ = 0.0;                                                                                   \
        if (c.a >= 0.001) k_ = 1.0 / c.a;                                                                 \
        c.rgb = c.rgb * k_;                                                                               \
    }
#else
#define UNPREMULTIPLY(c)
#endif

// One statement per colour channel c.
#define OVERLAY_LOW_BY_SOURCE(c) if (s.c < 0.5) f.c = low.c;
#define OVERLAY_LOW_BY_BLEND(c) if (b.c < 0.5) f.c = low.c;
#define DODGE(c) if (b.c <= 0.999) f.c = min(s.c / (1.0 - b.c), 1.0);
#define BURN(c) if (b.c > 0.0001) f.c = saturate(1.0 - (1.0 - s.c) / b.c);
#define SOFT_LIGHT_EXPONENT(c) if (b.c >= 0.5) e.c = 0.5 / b.c;

// out = the value of selector v + 0.5 (a register, or a built-in selector).
#define SELECT(out, v)                                                                                    \
    {                                                                                                     \
        out = 1.0 - b.a;                                                                                  \
        if (v < 15.0) out = 1.0 - b.b;                                                                    \
        if (v < 14.0) out = 1.0 - b.g;                                                                    \
        if (v < 13.0) out = 1.0 - b.r;                                                                    \
        if (v < 12.0) out = 1.0 - s.a;                                                                    \
        if (v < 11.0) out = 1.0 - s.b;                                                                    \
        if (v < 10.0) out = 1.0 - s.g;                                                                    \
        if (v < 9.0) out = 1.0 - s.r;                                                                     \
        if (v < 8.0) out = b.a;                                                                           \
        if (v < 7.0) out = b.b;                                                                           \
        if (v < 6.0) out = b.g;                                                                           \
        if (v < 5.0) out = b.r;                                                                           \
        if (v < 4.0) out = s.a;                                                                           \
        if (v < 3.0) out = s.b;                                                                           \
        if (v < 2.0) out = s.g;                                                                           \
        if (v < 1.0) out = s.r;                                                                           \
    }

PS_OUTPUT main(PS_INPUT i)
{
    PS_OUTPUT o;
    float4 s = g_SrcTexture.Sample(g_SrcSampler, i.uv.xy);
    float4 b = g_BlendTexture.Sample(g_BlendSampler, i.uv.zw);
    UNPREMULTIPLY(s)
    UNPREMULTIPLY(b)
#if MODE == MODE_CHANNEL_MIX
#if GENERAL
    float4 v = g_BlendRatio;
#else
    float4 v = float4(SEL_R, SEL_G, SEL_B, SEL_A) + 0.5;
#endif
    float4 m;
    SELECT(m.r, v.x)
    SELECT(m.g, v.y)
    SELECT(m.b, v.z)
    SELECT(m.a, v.w)
    o.color = m;
#else
    float r = g_BlendRatio.x;
#if MODE == MODE_OVERLAY || MODE == MODE_DODGE || MODE == MODE_BURN || MODE == MODE_HARD_LIGHT
    float k = saturate(b.a) * r;
#else
    float k = b.a * r;
#endif
    float3 f = b.rgb;
#if MODE == MODE_MULTIPLE
    f = s.rgb * b.rgb;
#elif MODE == MODE_DIFFERENCE
    f = saturate(s.rgb - b.rgb);
#elif MODE == MODE_ADD
    f = min(s.rgb + b.rgb, 1.0);
#elif MODE == MODE_SCREEN
    f = 1.0 - (1.0 - s.rgb) * (1.0 - b.rgb);
#elif MODE == MODE_OVERLAY || MODE == MODE_HARD_LIGHT
    float3 low = 2.0 * s.rgb * b.rgb;
    f = 1.0 - 2.0 * (1.0 - s.rgb) * (1.0 - b.rgb);
#if MODE == MODE_OVERLAY
    OVERLAY_LOW_BY_SOURCE(r)
    OVERLAY_LOW_BY_SOURCE(g)
    OVERLAY_LOW_BY_SOURCE(b)
#else
    OVERLAY_LOW_BY_BLEND(r)
    OVERLAY_LOW_BY_BLEND(g)
    OVERLAY_LOW_BY_BLEND(b)
#endif
    f = saturate(f);
#elif MODE == MODE_DODGE
    f = float3(1.0, 1.0, 1.0);
    DODGE(r)
    DODGE(g)
    DODGE(b)
#elif MODE == MODE_BURN
    BURN(r)
    BURN(g)
    BURN(b)
#elif MODE == MODE_DARKEN
    f = min(s.rgb, b.rgb);
#elif MODE == MODE_LIGHTEN
    f = max(s.rgb, b.rgb);
#elif MODE == MODE_SOFT_LIGHT
    float3 e = 2.0 * (1.0 - b.rgb);
    SOFT_LIGHT_EXPONENT(r)
    SOFT_LIGHT_EXPONENT(g)
    SOFT_LIGHT_EXPONENT(b)
    f = pow(s.rgb, e); // 2^(e log2 s): 0 for s = 0
#elif MODE == MODE_EXCLUSION
    f = s.rgb + b.rgb - 2.0 * s.rgb * b.rgb;
#endif
#if MODE == MODE_NORMAL_ALPHA || MODE == MODE_ADD_ALPHA
    // The colour where the output alpha is 0 is not defined by the mix: 0 is written.
    float a = k + s.a * (1.0 - k);
    float q = 0.0;
    if (a > 0.0) q = 1.0 / a;
#if MODE == MODE_NORMAL_ALPHA
    o.color = float4((b.rgb * k + s.rgb * s.a * (1.0 - k)) * q, a);
#else
    o.color = saturate(float4((s.rgb * s.a + b.rgb * k) * q, a));
#endif
#elif MODE == MODE_MULTIPLE_ALPHA_ONLY
    o.color = float4(s.rgb, s.a + r * (s.a * b.a - s.a));
#else
    o.color = float4(s.rgb + (f - s.rgb) * k, s.a);
#endif
#endif
#if PMA
    o.color.rgb = o.color.rgb * o.color.a;
#endif
    return o;
}
