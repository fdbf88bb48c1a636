// The graph filters' pixel shaders of the Direct3D 11 back end (the filter archive pack), one
// program per FILTER (and its variant macros), compiled by gen_shaders.py. Each reads the pass
// source at the stretch pass's first coordinate pair (TEXCOORD0.xy), a second texture where the
// filter has one, and its registers at the start of the filter constant block (cbNormal, slot 3).
// Colours are 0..1; only the clamps named here clamp (a non-float destination clamps the rest).
// PMA 1: the colours read are divided by their alpha first (0 below alpha 0.001) and the output
// colour is multiplied by the output alpha. Wine's compiler knows no discard, ternary operator or
// function call: a program that discards writes its condition to SV_Target1 (the build lowers it
// to discard_nz), and the repeated steps are macros.

#define FILTER_MONO 0
#define FILTER_BRIGHT_CLIP 1
#define FILTER_BRIGHTNESS_SCALE 2
#define FILTER_HSB 3
#define FILTER_INVERT 4
#define FILTER_LEVEL 5
#define FILTER_TWO_COLOR 6
#define FILTER_GRADIENT_MAP 7
#define FILTER_REPLACEMENT 8
#define FILTER_PREMULTIPLY 9
#define FILTER_UNPREMULTIPLY 10
#define FILTER_YUV 11
#define FILTER_FLOAT_COLOR_SCALE 12

#ifndef PMA
#define PMA 0
#endif

Texture2D g_SrcTexture : register(t0);
SamplerState g_SrcSampler : register(s0);
// The second texture: the level curve (g_GammaTexture), the gradient map (g_GradientMapTexture) or
// the UV graph (g_UVTexture).
Texture2D g_SecondTexture : register(t1);
SamplerState g_SecondSampler : register(s1);

cbuffer cbNormal : register(b3)
{
    float4 g_C0;
    float4 g_C1;
    float4 g_C2;
};

struct PS_INPUT
{
    float4 pos : SV_POSITION;
    float4 uv : TEXCOORD0;
};

#if FILTER == FILTER_BRIGHT_CLIP && FILL == 0
struct PS_OUTPUT
{
    float4 color : SV_Target0;
    float kill : SV_Target1;
};
#else
struct PS_OUTPUT
{
    float4 color : SV_Target0;
};
#endif

// c.rgb divided by c.a (0 below alpha 0.001) for PMA programs.
#if PMA
#define UNPREMULTIPLY(c)                                                                                  \
    {                                                                                                     \
        float k_ = 0.0;                                                                                   \
        if (c.a >= 0.001) k_ = 1.0 / c.a;                                                                 \
        c.rgb = c.rgb * k_;                                                                               \
    }
#define PREMULTIPLY(c) c.rgb = c.rgb * c.a;
#else
#define UNPREMULTIPLY(c)
#define PREMULTIPLY(c)
#endif

// hue: the fully saturated colour of hue h in sixths (0..6, red at 0).
#define HUE_COLOR(hue, h)                                                                                 \
    {                                                                                                     \
        hue = float3(1.0, 0.0, 6.0 - h);                                                                  \
        if (h < 5.0) hue = float3(h - 4.0, 0.0, 1.0);                                                     \
        if (h < 4.0) hue = float3(0.0, 4.0 - h, 1.0);                                                     \
        if (h < 3.0) hue = float3(0.0, 1.0, h - 2.0);                                                     \
        if (h < 2.0) hue = float3(2.0 - h, 1.0, 0.0);                                                     \
        if (h < 1.0) hue = float3(1.0, h, 0.0);                                                           \
    }

// hsl: hue in sixths, saturation and lightness of the HSL model (hue and saturation 0 for a grey).
#define TO_HSL(hsl, c)                                                                                    \
    {                                                                                                     \
        float mx_ = max(c.r, max(c.g, c.b));                                                              \
        float mn_ = min(c.r, min(c.g, c.b));                                                              \
        float d_ = mx_ - mn_;                                                                             \
        hsl = float3(0.0, 0.0, (mx_ + mn_) * 0.5);                                                        \
        if (d_ > 0.0) {                                                                                   \
            if (mx_ + mn_ <= 1.0) hsl.y = d_ / (mx_ + mn_);                                               \
            else hsl.y = d_ / (2.0 - mx_ - mn_);                                                          \
            if (c.b >= mx_) hsl.x = 4.0 + (c.r - c.g) / d_;                                               \
            if (c.g >= mx_) hsl.x = 2.0 + (c.b - c.r) / d_;                                               \
            if (c.r >= mx_) hsl.x = (c.g - c.b) / d_;                                                     \
            if (hsl.x < 0.0) hsl.x = hsl.x + 6.0;                                                         \
        }                                                                                                 \
    }

// rgb: a hue colour at saturation s and lightness l.
#define FROM_HSL(rgb, hue, s, l)                                                                          \
    {                                                                                                     \
        float3 m_ = hue + (0.5 - hue) * (1.0 - s);                                                        \
        if (l <= 0.5) rgb = m_ * (2.0 * l);                                                               \
        else rgb = m_ + (1.0 - m_) * (2.0 * l - 1.0);                                                     \
    }

PS_OUTPUT main(PS_INPUT i)
{
    PS_OUTPUT o;
    float4 c = g_SrcTexture.Sample(g_SrcSampler, i.uv.xy);
    UNPREMULTIPLY(c)
#if FILTER == FILTER_MONO
    float y = dot(c.rgb, g_C0.rgb);
    o.color = float4(y + g_C1.x, y + g_C1.y, y + g_C1.z, c.a);
#elif FILTER == FILTER_BRIGHT_CLIP
    float y = dot(c.rgb, g_C1.rgb);
    float clipped = 0.0;
#if GREATER
    if (y > g_C0.x) clipped = 1.0;
#else
    if (y < g_C0.x) clipped = 1.0;
#endif
#if FILL
    if (clipped > 0.0) c = g_C2;
    PREMULTIPLY(c)
    o.color = c;
#else
    PREMULTIPLY(c)
    o.color = c;
    o.kill = clipped;
#endif
#elif FILTER == FILTER_BRIGHTNESS_SCALE
    float3 hsl;
    TO_HSL(hsl, c)
    float3 hue = float3(1.0, 0.0, 0.0);
    if (hsl.y > 0.0) HUE_COLOR(hue, hsl.x)
    float l = saturate((hsl.z - g_C0.x) * g_C0.y);
    float3 rgb;
    FROM_HSL(rgb, hue, hsl.y, l)
    c.rgb = rgb;
    PREMULTIPLY(c)
    o.color = c;
#elif FILTER == FILTER_HSB
    float3 b = c.rgb * (1.0 + g_C0.z);
    if (g_C0.z > 0.0) b = c.rgb + (1.0 - c.rgb) * g_C0.z;
    b = saturate(b);
    float3 hsl;
    TO_HSL(hsl, b)
#if HUE_LOCK
    float h = g_C0.x;
#else
    float h = hsl.x + g_C0.x;
    if (h < 0.0) h = h + 6.0;
    if (h >= 6.0) h = h - 6.0;
#endif
    float s = saturate(hsl.y * (1.0 + g_C0.y));
    float3 hue;
    HUE_COLOR(hue, h)
    float3 rgb;
    FROM_HSL(rgb, hue, s, hsl.z)
    c.rgb = saturate(rgb);
    PREMULTIPLY(c)
    o.color = c;
#elif FILTER == FILTER_INVERT
    c.rgb = 1.0 - c.rgb;
    PREMULTIPLY(c)
    o.color = c;
#elif FILTER == FILTER_LEVEL
    // The software's integer steps: the curve's entry floor((256 (byte - low) + 0.5) / span), held
    // within 0..255 (an empty span gives a factor of 1e30: a step at low), read at its texel's
    // centre; then floor(entry x out range / 256 + out low + 1 / 512).
    float3 t = floor((c.rgb * g_C0.x - g_C0.y) * g_C0.z);
    t = min(max(t, 0.0), g_C0.w) * g_C1.z + g_C1.w;
    float3 g = float3(g_SecondTexture.Sample(g_SecondSampler, float2(t.r, 0.0)).r,
                      g_SecondTexture.Sample(g_SecondSampler, float2(t.g, 0.0)).r,
                      g_SecondTexture.Sample(g_SecondSampler, float2(t.b, 0.0)).r);
    c.rgb = floor(g * g_C1.x + g_C1.y) * g_C2.x;
    PREMULTIPLY(c)
    o.color = c;
#elif FILTER == FILTER_TWO_COLOR
    float y = dot(c.rgb, g_C0.rgb);
    c = g_C1;
    if (y > g_C0.w) c = g_C2;
    PREMULTIPLY(c)
    o.color = c;
#elif FILTER == FILTER_GRADIENT_MAP
    float y = dot(c.rgb, g_C0.rgb);
#if REVERSE
    y = 1.0 - y;
#endif
    float4 m = g_SecondTexture.Sample(g_SecondSampler, float2(y, 0.0));
    UNPREMULTIPLY(m)
    c = float4(m.rgb, c.a * m.a);
    PREMULTIPLY(c)
    o.color = c;
#elif FILTER == FILTER_REPLACEMENT
    float4 d = abs(c - g_C0);
    if (max(max(d.r, d.g), max(d.b, d.a)) < 0.0019608) c = g_C1;
    PREMULTIPLY(c)
    o.color = c;
#elif FILTER == FILTER_PREMULTIPLY
    o.color = float4(c.rgb * c.a, c.a);
#elif FILTER == FILTER_UNPREMULTIPLY
    float k = 0.0;
    if (c.a >= 0.001) k = 1.0 / c.a;
    o.color = float4(c.rgb * k, c.a);
#elif FILTER == FILTER_YUV
    // The movie frames' BT.601 video-range conversion in the integer steps of the processor's
    // tables (weights in units of 1/16384, floored, clamped): each sample made its byte again, all
    // sums exact in floats, so that a frame converted here equals one converted on the processor.
    float y = c.r;
#if UV_GRAPH
    float4 uvs = g_SecondTexture.Sample(g_SecondSampler, i.uv.xy * g_C0.xy);
    float u = uvs.r;
    float v = uvs.g;
#else
    float u = c.g;
    float v = c.b;
#endif
    float3 yuv = floor(float3(y, u, v) * 255.0 + 0.5) - float3(16.0, 128.0, 128.0);
    float ey = 1.1639404296875 * yuv.x;
    float3 rgb = floor(float3(ey + 1.595947265625 * yuv.z, ey - 0.3909912109375 * yuv.y - 0.81298828125 * yuv.z,
                              ey + 2.0179443359375 * yuv.y));
    rgb = saturate(rgb / 255.0);
#if RRA
    float4 right = g_SrcTexture.Sample(g_SrcSampler, float2(i.uv.x + g_C0.z, i.uv.y));
#if UV_GRAPH
    float rightV = g_SecondTexture.Sample(g_SecondSampler, float2(i.uv.x * g_C0.x + g_C0.w, i.uv.y * g_C0.y)).g;
#else
    float rightV = right.b;
#endif
    float2 yv = floor(float2(right.r, rightV) * 255.0 + 0.5) - float2(16.0, 128.0);
    float alpha = floor(1.1639404296875 * yv.x + 1.595947265625 * yv.y);
    o.color = float4(rgb, saturate(alpha / 255.0));
#else
    o.color = float4(rgb, 1.0);
#endif
#elif FILTER == FILTER_FLOAT_COLOR_SCALE
    o.color = (c - g_C1) * g_C0;
#endif
    return o;
}
