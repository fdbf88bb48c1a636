// The Direct3D 11 Live2D programs (the "live2d-d3d11" pack of media/shader/MdShaderPack.h), shader
// model 4.0. gen_shaders.py compiles this file once per program with these macros:
//   PROGRAM   1 "Live2DShader_VertNormal.vso"     the drawable through the projection
//             2 "Live2DShader_VertMasked.vso"     also its place in the mask texture (clipMatrix)
//             3 "Live2DShader_VertSetupMask.vso"  the drawable drawn into the mask texture
//             4 "Live2DShader_PixelNormal[Premult].pso"            PREMULT 0/1
//             5 "Live2DShader_PixelMasked[Inverted][Premult].pso"  PREMULT 0/1, INVERTED 0/1
//             6 "Live2DShader_PixelSetupMask.pso"
// A drawable's vertex is its position and texture coordinates (two floats each). The texture's
// colour is multiplied by baseColor, and premultiplied by its alpha unless the texture is so
// already. A masked drawable takes its mask from the channels of the mask texture that
// channelFlag selects (the mask texture keeps the area outside the masks at 1); its inverted form
// keeps the other side. Drawing into the mask keeps the texture's alpha inside the rectangle
// baseColor gives (left, top, right, bottom, in clip space) in the channels of channelFlag.
//
// Wine's compiler knows no function call or ternary operator: the rectangle test is saturated
// arithmetic.

cbuffer ConstantBuffer : register(b0)
{
    float4x4 projectMatrix;
    float4x4 clipMatrix;
    float4 baseColor;
    float4 channelFlag;
};

Texture2D mainTexture : register(t0);
Texture2D maskTexture : register(t1);
SamplerState mainSampler : register(s0);
SamplerState maskSampler : register(s1);

struct VS_OUTPUT_LIVE2D
{
    float4 position : SV_POSITION;
    float2 uv : TEXCOORD0;
    float4 clipPosition : TEXCOORD1;
};

#if PROGRAM <= 3

VS_OUTPUT_LIVE2D main(float2 pos : POSITION0, float2 uv : TEXCOORD0)
{
    VS_OUTPUT_LIVE2D o;
    float4 p = float4(pos, 0.0, 1.0);
    o.position = mul(p, projectMatrix);
#if PROGRAM == 2
    o.clipPosition = mul(p, clipMatrix);
#else
    o.clipPosition = o.position;
#endif
    o.uv = float2(uv.x, 1.0 - uv.y);
    return o;
}

#elif PROGRAM == 4 || PROGRAM == 5

float4 main(VS_OUTPUT_LIVE2D i) : SV_Target
{
    float4 color = mainTexture.Sample(mainSampler, i.uv) * baseColor;
#if PREMULT == 0
    color.xyz = color.xyz * color.w;
#endif
#if PROGRAM == 5
    float4 clipMask = (1.0 - maskTexture.Sample(maskSampler, i.clipPosition.xy / i.clipPosition.w)) * channelFlag;
    float maskValue = clipMask.x + clipMask.y + clipMask.z + clipMask.w;
#if INVERTED
    maskValue = 1.0 - maskValue;
#endif
    color = color * maskValue;
#endif
    return color;
}

#elif PROGRAM == 6

float4 main(VS_OUTPUT_LIVE2D i) : SV_Target
{
    float2 p = i.clipPosition.xy / i.clipPosition.w;
    float4 edges = saturate(float4(p.x - baseColor.x, p.y - baseColor.y, baseColor.z - p.x, baseColor.w - p.y) * 1.0e30 + 1.0);
    float inside = edges.x * edges.y * edges.z * edges.w;
    return channelFlag * (mainTexture.Sample(mainSampler, i.uv).w * inside);
}

#endif
