// The Direct3D 11 2-D base programs (the 2-D base pack of media/shader/MdShaderPack.h), shader
// model 4.0. gen_shaders.py compiles this file once per program with these macros:
//   PROGRAM        1 standard vertex shader of VERTEX_TYPE 0..6
//                  2 stretch vertex shader (VTX_STRETCH)
//                  3 eight-coordinate stretch vertex shader (VTX_FILTER8)
//                  4 2-D pixel shader: TEXTURED 0/1, BLEND_TEXTURE 0 (none) or 1..3 (kind 0..2),
//                    BLEND_KIND 0..6, IGNORE_COLOR, IGNORE_ALPHA, ALPHA_TEST_ANY
//                  5 mask pixel shader: MASK_CHANNEL 0..3 (a, r, g, b), MASK_REVERSE
//                  6 stretch pixel shader
//
// Wine's compiler knows no discard, clip, ternary operator or function call. A pixel shader that
// discards writes its condition to SV_Target1 (non-zero: discard); the build turns each write of
// it into discard_nz (tools/lib/DxbcWriter.h). Repeated steps are macros.
//
// Constant blocks and fields: media/shader/MdShaderBindings.cpp (TransformBlock at vertex-shader
// slot 1, PixelBaseBlock at pixel-shader slot 1).

// ---- vertex shaders ---------------------------------------------------------------------------

#if PROGRAM == 1 || PROGRAM == 2 || PROGRAM == 3

cbuffer TransformBlock : register(b1)
{
    float4x4 g_ViewportMatrix;   // the inverse draw-area matrix
    float4x4 g_ProjectionMatrix; // 2-D: the 2-D projection times the inverse draw-area matrix
    float4 g_ViewMatrix[3];      // columns 0..2
    float4 g_WorldMatrix[3];     // columns 0..2
};

// What every 2-D pixel shader reads: position, diffuse and specular colour, and the draw
// texture's coordinates (xy) with the blend texture's (zw).
struct VS_OUTPUT_2D
{
    float4 pos : SV_POSITION;
    float4 diffuse : COLOR0;
    float4 specular : COLOR1;
    float4 uv : TEXCOORD0;
};

// A 3-D position through world, view and projection.
#define TRANSFORM_3D(out, p)                                                                              \
    {                                                                                                     \
        float4 local3d = float4(p, 1.0);                                                                  \
        float4 world3d = float4(dot(local3d, g_WorldMatrix[0]), dot(local3d, g_WorldMatrix[1]),           \
                                dot(local3d, g_WorldMatrix[2]), 1.0);                                     \
        float4 view3d = float4(dot(world3d, g_ViewMatrix[0]), dot(world3d, g_ViewMatrix[1]),              \
                               dot(world3d, g_ViewMatrix[2]), 1.0);                                       \
        out = mul(view3d, g_ProjectionMatrix);                                                            \
    }

// A 2-D position (x, y in pixels, z, rhw) through the projection; the division by rhw keeps the
// interpolation perspective-correct as for pre-transformed vertices.
#define TRANSFORM_2D(out, p) out = mul(float4(p.xyz, 1.0), g_ProjectionMatrix) / p.w;

#endif

#if PROGRAM == 1 && VERTEX_TYPE == 0
VS_OUTPUT_2D main(float4 pos : POSITION, float4 diffuse : COLOR0)
{
    VS_OUTPUT_2D o;
    TRANSFORM_2D(o.pos, pos)
    o.diffuse = diffuse;
    o.specular = float4(0.0, 0.0, 0.0, 0.0);
    o.uv = float4(0.0, 0.0, 0.0, 0.0);
    return o;
}
#elif PROGRAM == 1 && VERTEX_TYPE == 1
VS_OUTPUT_2D main(float4 pos : POSITION, float4 diffuse : COLOR0, float2 uv : TEXCOORD0)
{
    VS_OUTPUT_2D o;
    TRANSFORM_2D(o.pos, pos)
    o.diffuse = diffuse;
    o.specular = float4(0.0, 0.0, 0.0, 0.0);
    o.uv = float4(uv, 0.0, 0.0);
    return o;
}
#elif PROGRAM == 1 && VERTEX_TYPE == 2
// The first coordinate pair addresses the blend texture, the second the graph.
VS_OUTPUT_2D main(float4 pos : POSITION, float4 diffuse : COLOR0, float4 specular : COLOR1, float2 blendUv : TEXCOORD0,
                  float2 uv : TEXCOORD1)
{
    VS_OUTPUT_2D o;
    TRANSFORM_2D(o.pos, pos)
    o.diffuse = diffuse;
    o.specular = specular;
    o.uv = float4(uv, blendUv);
    return o;
}
#elif PROGRAM == 1 && VERTEX_TYPE == 3
VS_OUTPUT_2D main(float3 pos : POSITION, float4 diffuse : COLOR0)
{
    VS_OUTPUT_2D o;
    TRANSFORM_3D(o.pos, pos)
    o.diffuse = diffuse;
    o.specular = float4(0.0, 0.0, 0.0, 0.0);
    o.uv = float4(0.0, 0.0, 0.0, 0.0);
    return o;
}
#elif PROGRAM == 1 && VERTEX_TYPE == 4
VS_OUTPUT_2D main(float3 pos : POSITION, float4 diffuse : COLOR0, float2 uv : TEXCOORD0)
{
    VS_OUTPUT_2D o;
    TRANSFORM_3D(o.pos, pos)
    o.diffuse = diffuse;
    o.specular = float4(0.0, 0.0, 0.0, 0.0);
    o.uv = float4(uv, 0.0, 0.0);
    return o;
}
#elif PROGRAM == 1 && VERTEX_TYPE == 5
// Lighting belongs to the 3-D pack; this one only places the vertex and passes its colours on.
VS_OUTPUT_2D main(float3 pos : POSITION, float3 normal : NORMAL, float4 diffuse : COLOR0, float4 specular : COLOR1,
                  float2 uv : TEXCOORD0, float2 uv1 : TEXCOORD1)
{
    VS_OUTPUT_2D o;
    TRANSFORM_3D(o.pos, pos)
    o.diffuse = diffuse;
    o.specular = specular + float4(normal * 0.0, 0.0);
    o.uv = float4(uv, uv1);
    return o;
}
#elif PROGRAM == 1 && VERTEX_TYPE == 6
VS_OUTPUT_2D main(float3 pos : POSITION, float4 pos1 : POSITION1, float3 normal : NORMAL, float3 tangent : TANGENT,
                  float3 binormal : BINORMAL, float4 diffuse : COLOR0, float4 specular : COLOR1, float2 uv : TEXCOORD0,
                  float2 uv1 : TEXCOORD1)
{
    VS_OUTPUT_2D o;
    TRANSFORM_3D(o.pos, pos)
    o.diffuse = diffuse;
    o.specular = specular + float4((normal + tangent + binormal) * 0.0, 0.0) + pos1 * 0.0;
    o.uv = float4(uv, uv1);
    return o;
}
#elif PROGRAM == 2
// The stretch pass: both coordinate pairs in one register (x, y and z, w).
struct VS_OUTPUT_STRETCH
{
    float4 pos : SV_POSITION;
    float4 uv : TEXCOORD0;
};
VS_OUTPUT_STRETCH main(float2 pos : POSITION, float2 uv0 : TEXCOORD0, float2 uv1 : TEXCOORD1)
{
    VS_OUTPUT_STRETCH o;
    o.pos = float4(pos, 0.0, 1.0);
    o.uv = float4(uv0, uv1);
    return o;
}
#elif PROGRAM == 3
struct VS_OUTPUT_STRETCH8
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
VS_OUTPUT_STRETCH8 main(float2 pos : POSITION, float2 uv0 : TEXCOORD0, float2 uv1 : TEXCOORD1, float2 uv2 : TEXCOORD2,
                        float2 uv3 : TEXCOORD3, float2 uv4 : TEXCOORD4, float2 uv5 : TEXCOORD5, float2 uv6 : TEXCOORD6,
                        float2 uv7 : TEXCOORD7)
{
    VS_OUTPUT_STRETCH8 o;
    o.pos = float4(pos, 0.0, 1.0);
    o.uv0 = uv0;
    o.uv1 = uv1;
    o.uv2 = uv2;
    o.uv3 = uv3;
    o.uv4 = uv4;
    o.uv5 = uv5;
    o.uv6 = uv6;
    o.uv7 = uv7;
    return o;
}
#endif

// ---- pixel shaders ----------------------------------------------------------------------------

#if PROGRAM == 4

cbuffer PixelBaseBlock : register(b1)
{
    float4 g_FactorColor;  // blend kind 0: alpha = the blend parameter; kind 1: b = scale, a = offset
    float g_MulAlphaColor;
    float g_AlphaTestRef;  // reference / 255 (-1 / 255: every pixel passes)
    float2 g_Reserved0;
    int g_AlphaTestFunc;   // D3DCMPFUNC numbering
    int g_PixelOption2;    // kind 0 without a blend texture: 1 writes the whole term, 2 the mix's term (below)
    float2 g_Reserved1;
    float3 g_IgnoreTextureColor;
    float g_PixelOption3;
    float3 g_AddColor;
    float g_AddColorZero;
};

Texture2D g_DrawTexture : register(t0);
SamplerState g_DrawSampler : register(s0);
Texture2D g_BlendTexture : register(t1);
SamplerState g_BlendSampler : register(s1);

struct PS_INPUT_2D
{
    float4 pos : SV_POSITION;
    float4 diffuse : COLOR0;
    float4 specular : COLOR1;
    float4 uv : TEXCOORD0;
};

struct PS_OUTPUT_KILL
{
    float4 color : SV_Target0;
    float kill : SV_Target1;
};

PS_OUTPUT_KILL main(PS_INPUT_2D i)
{
    PS_OUTPUT_KILL o;
    float4 d = i.diffuse;
#if TEXTURED
    float4 t = g_DrawTexture.Sample(g_DrawSampler, i.uv.xy);
#if IGNORE_COLOR
    t.rgb = float3(1.0, 1.0, 1.0);
#endif
#if IGNORE_ALPHA
    t.a = 1.0;
#endif
    float4 c = t;
    float3 m = d.rgb; // the colour the family multiplies by
#if BLEND_TEXTURE
    float4 b = g_BlendTexture.Sample(g_BlendSampler, i.uv.zw);
#if IGNORE_COLOR
    b.rgb = float3(1.0, 1.0, 1.0);
#endif
#endif
#if BLEND_TEXTURE == 1
    // Cross-fade: the blend texture weighted by the blend parameter.
    c = lerp(t, b, g_FactorColor.a);
#endif
#if BLEND_TEXTURE == 2
    // Border blend: the blend texture's alpha moved by the offset and scaled.
    float alpha = t.a * saturate(g_FactorColor.b * saturate(b.a + g_FactorColor.a) * d.a);
#elif BLEND_TEXTURE == 3
    float alpha = t.a * b.a * d.a;
#else
    float alpha = c.a * d.a;
#endif
#else
    // Untextured: the vertex colour is the colour, nothing multiplies it.
    float4 c = d;
    float3 m = float3(1.0, 1.0, 1.0);
    float alpha = d.a;
#endif
#if TEXTURED && BLEND_TEXTURE == 0
    float texelAlpha = c.a;
#else
    float texelAlpha = 1.0; // an untextured colour adds as an opaque texel
#endif

#if BLEND_KIND == 2 || BLEND_KIND == 5
    float3 base = float3(1.0, 1.0, 1.0) - c.rgb;
#else
    float3 base = c.rgb;
#endif
#if TEXTURED
    // The colour times the vertex colour in whole 8-bit steps, the fraction dropped (a 255th of the
    // product, less a margin for the float error of the interpolated colour): what the target
    // would round to nearest, the software renderer's product table truncates.
    float3 product = floor(base * m * 255.0 + 0.001) / 255.0;
#else
    float3 product = base;
#endif
#if BLEND_KIND == 0 || BLEND_KIND == 2
    float3 rgb = product;
#elif BLEND_KIND == 1 && TEXTURED && BLEND_TEXTURE == 0
    // Blend mode 11 multiplies the destination by this factor. The software renderer mixes the
    // product colour x destination / 256 into the destination with the weight parameter / 256 (an
    // opaque texel) or texel alpha x parameter / 65536, truncating each: the factor is that mix's
    // slope, truncated to 255ths, the nearest a single factor comes to the truncated steps.
    float3 colour8 = floor(product * 255.0 + 0.5);
    float texel8 = floor(c.a * 255.0 + 0.5);
    float param8 = floor(d.a * 255.0 + 0.5);
    float weight = texel8 * param8 / 65536.0;
    if (texel8 >= 255.0) weight = param8 / 256.0;
    float3 rgb = floor(255.0 - weight * (256.0 - colour8) * (255.0 / 256.0)) / 255.0;
#elif BLEND_KIND == 1
    float3 rgb = lerp(float3(1.0, 1.0, 1.0), product, alpha);
#elif BLEND_KIND == 3
    float3 rgb = saturate(4.0 * product);
#elif BLEND_KIND == 4 || BLEND_KIND == 5
    float3 rgb = product * d.a;
#else
    float3 rgb = saturate(4.0 * product) * d.a;
#endif
    rgb = saturate(rgb + g_AddColor);
#if BLEND_KIND == 0 && BLEND_TEXTURE == 0
    // The whole term that adding and subtracting (the blend modes 2 and 3, drawn with the source
    // factor one) put on the destination, truncated at each step as the software renderer forms
    // it: the colour times the bright colour in 255ths, then times the parameter in 255ths for an
    // opaque texel, or times the texel alpha and the parameter in 65536ths for a translucent one.
    // The target rounds the written colour to nearest, so the whole value arrives exactly. The
    // 255ths carry a margin above the float error and below the smallest fraction, 1/255.
    float outAlpha = alpha;
    if (g_PixelOption2 != 0) {
        float3 colour8 = floor(rgb * 255.0 + 0.002);
        float texel8 = floor(texelAlpha * 255.0 + 0.5);
        float param8 = floor(d.a * 255.0 + 0.5);
        float3 term = floor(colour8 * (texel8 * param8) / 65536.0);
        if (texel8 >= 255.0) term = floor(colour8 * param8 / 255.0 + 0.002);
        // Mixing (blend mode 1, and a translucent texel in mode 0), drawn with the source factor one
        // and the destination factor one less the written alpha: the software renderer takes
        // floor((s w + d (W - w)) / W) with w / W = parameter / 256 for an opaque texel, or texel
        // alpha x parameter / 65536 for a translucent one, a parameter of 255 counting as 256. The
        // program writes the source's part truncated, floor(s w / W), and w / W as the alpha, which
        // the target rounds to the nearest 255th: with the device rounding the destination's part,
        // every pixel comes within 1 of the software renderer's.
        float mixParam = param8;
        if (param8 >= 255.0) mixParam = 256.0;
        float weight = texel8 * mixParam / 65536.0;
        if (texel8 >= 255.0) weight = mixParam / 256.0;
        float mixOn = saturate(float(g_PixelOption2) - 1.0);
        term = lerp(term, floor(colour8 * weight), mixOn);
        outAlpha = lerp(alpha, weight, mixOn);
        rgb = term / 255.0;
    }
#else
    float outAlpha = alpha;
#endif

    // The alpha test on the 8-bit alpha, as Direct3D 9 compares it.
    float a8 = round(alpha * 255.0);
    float r8 = round(g_AlphaTestRef * 255.0);
    float kill = 0.0;
#if ALPHA_TEST_ANY
    int f = g_AlphaTestFunc;
    if (f == 1) kill = 1.0;
    if (f == 2) { if (a8 >= r8) kill = 1.0; }
    if (f == 3) { if (a8 != r8) kill = 1.0; }
    if (f == 4) { if (a8 > r8) kill = 1.0; }
    if (f == 5) { if (a8 <= r8) kill = 1.0; }
    if (f == 6) { if (a8 == r8) kill = 1.0; }
    if (f == 7) { if (a8 < r8) kill = 1.0; }
#else
    if (a8 <= r8) kill = 1.0;
#endif
    o.color = float4(rgb, outAlpha);
    o.kill = kill;
    return o;
}

#elif PROGRAM == 5 || PROGRAM == 6

Texture2D g_SrcTexture : register(t0);
SamplerState g_SrcSampler : register(s0);

struct PS_INPUT_STRETCH
{
    float4 pos : SV_POSITION;
    float4 uv : TEXCOORD0;
};

#if PROGRAM == 5
Texture2D g_MaskTexture : register(t1);
SamplerState g_MaskSampler : register(s1);

struct PS_OUTPUT_KILL
{
    float4 color : SV_Target0;
    float kill : SV_Target1;
};

// The mask image at the second coordinate pair holds the pixel back where its value is above
// 0.001 (reversed: below 0.999); elsewhere the first texture's colour passes.
PS_OUTPUT_KILL main(PS_INPUT_STRETCH i)
{
    PS_OUTPUT_KILL o;
    float4 mask = g_MaskTexture.Sample(g_MaskSampler, i.uv.zw);
#if MASK_CHANNEL == 0
    float v = mask.a;
#elif MASK_CHANNEL == 1
    float v = mask.r;
#elif MASK_CHANNEL == 2
    float v = mask.g;
#else
    float v = mask.b;
#endif
    float kill = 0.0;
#if MASK_REVERSE
    if (v < 0.999) kill = 1.0;
#else
    if (v > 0.001) kill = 1.0;
#endif
    o.color = g_SrcTexture.Sample(g_SrcSampler, i.uv.xy);
    o.kill = kill;
    return o;
}
#else
float4 main(PS_INPUT_STRETCH i) : SV_Target0
{
    return g_SrcTexture.Sample(g_SrcSampler, i.uv.xy);
}
#endif

#endif
