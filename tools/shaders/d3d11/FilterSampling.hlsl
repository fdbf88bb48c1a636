// The many-tap graph filters' pixel shaders of the Direct3D 11 back end (the filter archive pack):
// the Gaussian blur (FILTER 0, TAPS 4, 8 or 16 weights), the down-scale (FILTER 1, TAPS 1, 4 or 16
// taps), the bicubic (FILTER 2) and the Lanczos-3 (FILTER 3) resampling, compiled by
// gen_shaders.py. The registers are the start of the filter constant block (cbNormal, slot 3).
// Wine's compiler knows no ternary operator or function call: the repeated steps are macros.

#define FILTER_GAUSS 0
#define FILTER_DOWN_SCALE 1
#define FILTER_BICUBIC 2
#define FILTER_LANCZOS3 3

Texture2D g_SrcTexture : register(t0);
SamplerState g_SrcSampler : register(s0);

cbuffer cbNormal : register(b3)
{
    float4 g_C0;
    float4 g_C1;
    float4 g_C2;
    float4 g_C3;
    float4 g_C4;
    float4 g_C5;
    float4 g_C6;
    float4 g_C7;
    float4 g_C8;
    float4 g_C9;
    float4 g_C10;
    float4 g_C11;
};

#define SRC(p) g_SrcTexture.Sample(g_SrcSampler, p)

#if FILTER == FILTER_BICUBIC || FILTER == FILTER_LANCZOS3
// The stretch pass's eight coordinate pairs of the caller's corners.
struct PS_INPUT
{
    float4 pos : SV_POSITION;
    float2 uv0 : TEXCOORD0;
    float2 uv1 : TEXCOORD1;
    float2 uv2 : TEXCOORD2;
    float2 uv3 : TEXCOORD3;
    float2 uv4 : TEXCOORD4;
    float2 uv5 : TEXCOORD5;
    float2 uv6 : TEXCOORD6;
    float2 uv7 : TEXCOORD7;
};
#else
struct PS_INPUT
{
    float4 pos : SV_POSITION;
    float4 uv : TEXCOORD0;
};
#endif

struct PS_OUTPUT
{
    float4 color : SV_Target0;
};

// One pair of Gaussian taps: weight w at plus and minus the offset off. (Wine's preprocessor does
// not replace a parameter inside another macro's arguments: the macros below sample directly.)
#define GAUSS_TAP(w, off)                                                                                 \
    acc = acc + w * (g_SrcTexture.Sample(g_SrcSampler, i.uv.xy + off) + g_SrcTexture.Sample(g_SrcSampler, i.uv.xy - off));

// The texel (x0 + dx, y0 + dy) of the resampling neighbourhood, with t the centre of texel
// (x0, y0) and d one texel; y is the row's v coordinate.
#define TEXEL(dx, y) g_SrcTexture.Sample(g_SrcSampler, float2(t.x + (dx) * d.x, y))

// One bicubic row dy with the row weight wy.
#define BICUBIC_ROW(dy, wy)                                                                               \
    {                                                                                                     \
        float y_ = t.y + (dy) * d.y;                                                                      \
        acc = acc + wy * (wm1.x * TEXEL(-1.0, y_) + w0.x * TEXEL(0.0, y_) + w1.x * TEXEL(1.0, y_) +         \
                          w2.x * TEXEL(2.0, y_));                                                         \
    }

// out = sin a for a in -pi..pi (Wine's compiler has no sin or cos): folded into -pi/2..pi/2, then
// the odd series to a^9 (error below 4e-6).
#define SIN(out, a)                                                                                       \
    {                                                                                                     \
        float a_ = a;                                                                                     \
        if (a_ > 1.5707963) a_ = 3.14159265 - a_;                                                         \
        if (a_ < -1.5707963) a_ = -3.14159265 - a_;                                                       \
        float a2_ = a_ * a_;                                                                              \
        out = a_ * (1.0 + a2_ * (-0.16666667 + a2_ * (0.0083333333 + a2_ * (-0.00019841270 + a2_ * 2.7557319e-6)))); \
    }

// The Lanczos-3 weight l of the distance x (-3..3): sinc(x) sinc(x / 3), 1 at 0.
#define LANCZOS(l, x)                                                                                     \
    {                                                                                                     \
        float px_ = 3.14159265 * (x);                                                                     \
        l = 1.0;                                                                                          \
        if (abs(px_) > 0.00001) {                                                                         \
            float turn_ = px_ - 6.2831853 * floor((px_ + 3.14159265) / 6.2831853);                        \
            float s1_ = 0.0;                                                                              \
            float s3_ = 0.0;                                                                              \
            SIN(s1_, turn_)                                                                               \
            SIN(s3_, px_ / 3.0)                                                                           \
            l = 3.0 * s1_ * s3_ / (px_ * px_);                                                            \
        }                                                                                                 \
    }

// One Lanczos-3 row dy with the row weight wy.
#define LANCZOS_ROW(dy, wy)                                                                               \
    {                                                                                                     \
        float y_ = t.y + (dy) * d.y;                                                                      \
        acc = acc + wy * (lx0 * TEXEL(-2.0, y_) + lx1 * TEXEL(-1.0, y_) + lx2 * TEXEL(0.0, y_) +           \
                          lx3 * TEXEL(1.0, y_) + lx4 * TEXEL(2.0, y_) + lx5 * TEXEL(3.0, y_));            \
    }

PS_OUTPUT main(PS_INPUT i)
{
    PS_OUTPUT o;
#if FILTER == FILTER_GAUSS
    // Floats 0..15 the weights, 16..47 the offsets in pairs; weight 0 is the centre tap's.
    float4 acc = g_C0.x * SRC(i.uv.xy);
    GAUSS_TAP(g_C0.y, g_C4.zw)
    GAUSS_TAP(g_C0.z, g_C5.xy)
    GAUSS_TAP(g_C0.w, g_C5.zw)
#if TAPS > 4
    GAUSS_TAP(g_C1.x, g_C6.xy)
    GAUSS_TAP(g_C1.y, g_C6.zw)
    GAUSS_TAP(g_C1.z, g_C7.xy)
    GAUSS_TAP(g_C1.w, g_C7.zw)
#endif
#if TAPS > 8
    GAUSS_TAP(g_C2.x, g_C8.xy)
    GAUSS_TAP(g_C2.y, g_C8.zw)
    GAUSS_TAP(g_C2.z, g_C9.xy)
    GAUSS_TAP(g_C2.w, g_C9.zw)
    GAUSS_TAP(g_C3.x, g_C10.xy)
    GAUSS_TAP(g_C3.y, g_C10.zw)
    GAUSS_TAP(g_C3.z, g_C11.xy)
    GAUSS_TAP(g_C3.w, g_C11.zw)
#endif
    o.color = acc;
#elif FILTER == FILTER_DOWN_SCALE
    // The taps' offsets in pairs from float 0; each bilinear tap is the mean of a 2 x 2 group.
#if TAPS == 1
    o.color = SRC(i.uv.xy + g_C0.xy);
#elif TAPS == 4
    o.color = (SRC(i.uv.xy + g_C0.xy) + SRC(i.uv.xy + g_C0.zw) + SRC(i.uv.xy + g_C1.xy) + SRC(i.uv.xy + g_C1.zw)) *
              0.25;
#else
    float4 acc = SRC(i.uv.xy + g_C0.xy) + SRC(i.uv.xy + g_C0.zw) + SRC(i.uv.xy + g_C1.xy) + SRC(i.uv.xy + g_C1.zw);
    acc = acc + SRC(i.uv.xy + g_C2.xy) + SRC(i.uv.xy + g_C2.zw) + SRC(i.uv.xy + g_C3.xy) + SRC(i.uv.xy + g_C3.zw);
    acc = acc + SRC(i.uv.xy + g_C4.xy) + SRC(i.uv.xy + g_C4.zw) + SRC(i.uv.xy + g_C5.xy) + SRC(i.uv.xy + g_C5.zw);
    acc = acc + SRC(i.uv.xy + g_C6.xy) + SRC(i.uv.xy + g_C6.zw) + SRC(i.uv.xy + g_C7.xy) + SRC(i.uv.xy + g_C7.zw);
    o.color = acc * 0.0625;
#endif
#else
    // c0 = (texture width, texture height, ...). The base coordinate less half a texel, in texels:
    // its whole part is the neighbourhood's texel (x0, y0), its fraction the filter's phase.
#if FILTER == FILTER_BICUBIC
    float2 p = i.uv5 * g_C0.xy;
#else
    float2 p = i.uv2 * g_C0.xy;
#endif
    float2 b = floor(p);
    float2 f = p - b;
    float2 d = 1.0 / g_C0.xy;
    float2 t = (b + 0.5) * d;
    float4 acc = float4(0.0, 0.0, 0.0, 0.0);
#if FILTER == FILTER_BICUBIC
    // Cubic convolution with a = -1.
    float2 f2 = f * f;
    float2 f3 = f2 * f;
    float2 wm1 = -f + 2.0 * f2 - f3;
    float2 w0 = 1.0 - 2.0 * f2 + f3;
    float2 w1 = f + f2 - f3;
    float2 w2 = -f2 + f3;
    BICUBIC_ROW(-1.0, wm1.y)
    BICUBIC_ROW(0.0, w0.y)
    BICUBIC_ROW(1.0, w1.y)
    BICUBIC_ROW(2.0, w2.y)
    o.color = acc;
#else
    float lx0 = 0.0;
    float lx1 = 0.0;
    float lx2 = 0.0;
    float lx3 = 0.0;
    float lx4 = 0.0;
    float lx5 = 0.0;
    float ly0 = 0.0;
    float ly1 = 0.0;
    float ly2 = 0.0;
    float ly3 = 0.0;
    float ly4 = 0.0;
    float ly5 = 0.0;
    LANCZOS(lx0, -2.0 - f.x)
    LANCZOS(lx1, -1.0 - f.x)
    LANCZOS(lx2, 0.0 - f.x)
    LANCZOS(lx3, 1.0 - f.x)
    LANCZOS(lx4, 2.0 - f.x)
    LANCZOS(lx5, 3.0 - f.x)
    LANCZOS(ly0, -2.0 - f.y)
    LANCZOS(ly1, -1.0 - f.y)
    LANCZOS(ly2, 0.0 - f.y)
    LANCZOS(ly3, 1.0 - f.y)
    LANCZOS(ly4, 2.0 - f.y)
    LANCZOS(ly5, 3.0 - f.y)
    LANCZOS_ROW(-2.0, ly0)
    LANCZOS_ROW(-1.0, ly1)
    LANCZOS_ROW(0.0, ly2)
    LANCZOS_ROW(1.0, ly3)
    LANCZOS_ROW(2.0, ly4)
    LANCZOS_ROW(3.0, ly5)
    o.color = saturate(acc);
#endif
#endif
    return o;
}
