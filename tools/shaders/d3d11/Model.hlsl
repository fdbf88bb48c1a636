// The Direct3D 11 model programs of the model pack (media/model/MdModelRender.h names its tables),
// shader model 4.0, over the model vertex formats of media/d3d11/MdGfxD3D11Shaders.cpp
// (BuildModelInputElements). gen_shaders.py compiles this file with:
//   PROGRAM   1 vertex shader: SKIN 0 rigid (the world matrix of TransformBlock), 1 four bones, 2 eight
//               bones (rows of the bone block at the blend indices, already multiplied by 3);
//               FOG_MODE 0..3; OUTLINE 1 pushes the position out along the normal by the outline
//               width (TransformBlock's model float) and colours it with the material's diffuse;
//               NORMAL_MAP 1 takes the tangent and binormal of the vertex to view space beside the
//               normal; SHADOW 1 gives the coordinates of the three shadow maps
//             2 pixel shader of normal materials: LIGHTS 0 (unlit) or 6 light slots, ALPHA_TEST_ANY,
//               NORMAL_MAP 1 (the normal from the normal map of t1 in the tangent frame), SHADOW 1
//               (lights 0 to 2 receive the shadows of the maps in t8 to t10), LAYER_BLEND 0..4 (the
//               second diffuse layer of t7, on UV set 1: none, by its alpha, added, multiplied,
//               multiplied twice, laid on the lit first layer before the specular)
//             4 pixel shader of the special output types: SPECIAL_TYPE 3..8 (below), ALPHA_TEST_ANY as
//               for normal materials over the texture's, the diffuse colour's and the factor's alpha;
//               SPECIAL_TYPE 4 (the depth) also draws the shadow-map pass
//             3 pixel shader of toon materials: TOON 1 or 2 (the material type), LIGHTS, ALPHA_TEST_ANY,
//               SHADOW 1 (as for normal materials); type 1: NORMAL_MAP 1 (as for normal materials),
//               TOON_DIFFUSE_MUL (the diffuse gradation multiplies, else it blends by its alpha),
//               TOON_SPECULAR_ADD (the specular gradation adds, else it blends by its alpha);
//               type 2 (its tables have no normal-map digit: the map is not read): SPHERE 0 none, 1
//               the sphere map multiplies, 2 it adds
//
// A vertex and a pixel program that are drawn together are built with the same SHADOW, and with the
// same NORMAL_MAP but for the toon type 2 programs, which take no normal map whatever their vertex
// program gives. The pixel's inputs follow the vertex's outputs in order, so a pixel program that
// reads fewer of them still links: the shadow coordinates come before the tangent frame, which
// only a pixel program with the normal map reads.
//
// Lighting is the fixed-function model evaluated per pixel in view space with the steps the 3-D draw
// programs use (Lighting.hlsli, which gen_shaders.py puts in front of this file), the slots' light
// types read from LightingBlock: the light-combination digits of the tables choose no code of their
// own. The pixel's alpha is the texture's times the
// diffuse colour's times the factor colour's (the blend parameter and the opacity of the mesh).
//
// A tangent-space normal n from the map (its colour times 2 minus 1) gives the view-space normal
// n.x T + n.y B + n.z N of the normalised interpolated tangent, binormal and normal.
//
// The special output types write what a later pass over the picture reads instead of a lit colour,
// unlit and without fog, each with the alpha of a normal material (the texture's, the diffuse
// colour's and the factor's), which the alpha test and the blend take:
//   3 the view-space normal as a colour, n x 0.5 + 0.5 (the normal graph of the ambient occlusion
//     filter)
//   4 the depth z / w (as SV_POSITION holds it) in red, green and blue, as a depth buffer and a
//     shadow map (its red) hold it
//   5 the view-space position x, y, z (for floating-point targets)
//   6 the surface's own colour: the texture times the diffuse colour
//   7 the specular colour of the material or the vertex
//   8 the emissive colour with the scene's ambient light on the material
// The vertex normal is taken as it is (no normal map).
//
// Wine's compiler knows no discard, clip, ternary operator, function call, exp or sqrt: exponentials
// are powers of the constant e of LightingBlock; a discard is written to SV_Target1. Repeated steps
// are macros.

struct VS_OUTPUT_MODEL
{
    float4 pos : SV_POSITION;
    float4 diffuse : COLOR0;       // the diffuse colour of the material's source
    float4 specular : COLOR1;      // rgb the specular colour of its source, a the specular switch
    float4 uv : TEXCOORD0;         // the texture matrix's coordinates, then the second pair
    float4 viewPos : TEXCOORD1;    // xyz in view space, w the fog factor
    float4 viewNormal : TEXCOORD2; // xyz in view space
#if SHADOW
    float4 shadow0 : TEXCOORD3;    // the light's clip coordinates of each shadow-map slot
    float4 shadow1 : TEXCOORD4;
    float4 shadow2 : TEXCOORD5;
#endif
#if NORMAL_MAP
    float4 viewTangent : TEXCOORD6;
    float4 viewBinormal : TEXCOORD7;
#endif
};

// ---- vertex shader ----------------------------------------------------------------------------

#if PROGRAM == 1

cbuffer TransformBlock : register(b1)
{
    float4x4 g_ViewportMatrix;
    float4x4 g_ProjectionMatrix;
    float4 g_ViewMatrix[3];      // columns 0..2
    float4 g_WorldMatrix[3];     // rows of the world matrix: output x, y, z
    float4 g_ModelFloat;         // the outline width
    float g_DiffuseFromVertex;
    float g_SpecularFromVertex;
    float g_SpecularEnable;
    float g_TransformReserved;
};

cbuffer TexShadowMatrixBlock : register(b2)
{
    float4x4 g_ShadowMatrix0;    // the light's view-projection of each shadow-map slot
    float4x4 g_ShadowMatrix1;
    float4x4 g_ShadowMatrix2;
    float4 g_TextureMatrix[2];   // columns 0 and 1
    float4 g_TexShadowReserved[4];
};

#if SKIN
cbuffer ModelBlock : register(b3)
{
    float4 g_BoneRows[162];      // 54 bones of three rows
};
#endif

// The compiler reads no constant array at a computed index: BLEND_BONES_4 and BLEND_BONES_8, written
// by gen_shaders.py, add every bone of the block at its constant index, weighted by the sum of the
// vertex's weights whose index (fi0, fi1) names it, into the blended rows m0, m1, m2.

VS_OUTPUT_MODEL main(float3 pos : POSITION, float3 normal : NORMAL, float4 diffuse : COLOR0, float4 specular : COLOR1,
                     float4 uv0 : TEXCOORD0, float4 uv1 : TEXCOORD1
#if NORMAL_MAP
                     , float3 tangent : TANGENT, float3 binormal : BINORMAL
#endif
#if SKIN >= 1
                     , uint4 blendIndices0 : BLENDINDICES0, float4 blendWeight0 : BLENDWEIGHT0
#endif
#if SKIN == 2
                     , uint4 blendIndices1 : BLENDINDICES1, float4 blendWeight1 : BLENDWEIGHT1
#endif
                     )
{
    VS_OUTPUT_MODEL o;
    float4 local3d = float4(pos, 1.0);
    // The rows m0, m1, m2 that take the vertex to the world: the world matrix or the blended bones.
#if SKIN == 0
    float4 m0 = g_WorldMatrix[0];
    float4 m1 = g_WorldMatrix[1];
    float4 m2 = g_WorldMatrix[2];
#else
    float4 m0 = float4(0.0, 0.0, 0.0, 0.0);
    float4 m1 = m0;
    float4 m2 = m0;
    float4 fi0 = float4(blendIndices0);
#if SKIN == 2
    float4 fi1 = float4(blendIndices1);
    BLEND_BONES_8
#else
    BLEND_BONES_4
#endif
#endif
    float4 world3d = float4(dot(local3d, m0), dot(local3d, m1), dot(local3d, m2), 1.0);
    float3 worldNormal = float3(dot(normal, m0.xyz), dot(normal, m1.xyz), dot(normal, m2.xyz));
#if OUTLINE
    world3d.xyz = world3d.xyz + worldNormal * g_ModelFloat.x;
#endif
    float4 view3d = float4(dot(world3d, g_ViewMatrix[0]), dot(world3d, g_ViewMatrix[1]),
                           dot(world3d, g_ViewMatrix[2]), 1.0);
    o.pos = mul(view3d, g_ProjectionMatrix);
    float3 viewNormal = float3(dot(worldNormal, g_ViewMatrix[0].xyz), dot(worldNormal, g_ViewMatrix[1].xyz),
                               dot(worldNormal, g_ViewMatrix[2].xyz));
#if OUTLINE
    o.diffuse = g_MaterialDiffuse;  // the outline colour, whatever the vertices carry
#else
    o.diffuse = lerp(g_MaterialDiffuse, diffuse, g_DiffuseFromVertex);
#endif
    o.specular = float4(lerp(g_MaterialSpecular.rgb, specular.rgb, g_SpecularFromVertex), g_SpecularEnable);
    float4 uv4 = float4(uv0.xy, 0.0, 1.0);
    o.uv = float4(dot(uv4, g_TextureMatrix[0]), dot(uv4, g_TextureMatrix[1]), uv1.xy);

    float z = view3d.z;
#if FOG_MODE == 0
    float fog = 1.0;
#elif FOG_MODE == 1
    float fog = pow(g_FogParams.w, -z * g_FogParams.z);
#elif FOG_MODE == 2
    float fogDepth = z * g_FogParams.z;
    float fog = pow(g_FogParams.w, -fogDepth * fogDepth);
#else
    float fog = g_FogParams.x + z * g_FogParams.y;
#endif
    o.viewPos = float4(view3d.xyz, fog);
    o.viewNormal = float4(viewNormal, 0.0);
#if NORMAL_MAP
    float3 worldTangent = float3(dot(tangent, m0.xyz), dot(tangent, m1.xyz), dot(tangent, m2.xyz));
    float3 worldBinormal = float3(dot(binormal, m0.xyz), dot(binormal, m1.xyz), dot(binormal, m2.xyz));
    o.viewTangent = float4(dot(worldTangent, g_ViewMatrix[0].xyz), dot(worldTangent, g_ViewMatrix[1].xyz),
                           dot(worldTangent, g_ViewMatrix[2].xyz), 0.0);
    o.viewBinormal = float4(dot(worldBinormal, g_ViewMatrix[0].xyz), dot(worldBinormal, g_ViewMatrix[1].xyz),
                            dot(worldBinormal, g_ViewMatrix[2].xyz), 0.0);
#endif
#if SHADOW
    o.shadow0 = mul(world3d, g_ShadowMatrix0);
    o.shadow1 = mul(world3d, g_ShadowMatrix1);
    o.shadow2 = mul(world3d, g_ShadowMatrix2);
#endif
    return o;
}
#endif

// ---- pixel shaders ----------------------------------------------------------------------------

#if PROGRAM >= 2

cbuffer PixelBaseBlock : register(b1)
{
    float4 g_FactorColor;  // a: the blend parameter times the mesh's opacity
    float g_MulAlphaColor;
    float g_AlphaTestRef;  // reference / 255 (-1 / 255: every pixel passes)
    float2 g_Reserved0;
    int g_AlphaTestFunc;   // D3DCMPFUNC numbering
    int g_PixelOption2;
    float2 g_Reserved1;
    float3 g_IgnoreTextureColor;
    float g_PixelOption3;
    float3 g_AddColor;
    float g_AddColorZero;
};

Texture2D g_DiffuseTexture : register(t0);
SamplerState g_DiffuseSampler : register(s0);
#if NORMAL_MAP
Texture2D g_NormalMapTexture : register(t1);
SamplerState g_NormalMapSampler : register(s1);
#endif
#if LAYER_BLEND
Texture2D g_SecondLayerTexture : register(t7);
SamplerState g_SecondLayerSampler : register(s7);
#endif
#if SHADOW
SHADOW_MAP_RESOURCES
#endif

struct PS_OUTPUT_KILL
{
    float4 color : SV_Target0;
    float kill : SV_Target1;
};

// The view-space normal N bent by the normal map at the pixel's first coordinates; nothing without
// NORMAL_MAP.
#if NORMAL_MAP
#define NORMAL_FROM_MAP                                                                                   \
    {                                                                                                     \
        float3 tangentNormal = g_NormalMapTexture.Sample(g_NormalMapSampler, i.uv.xy).rgb * 2.0 - 1.0;   \
        N = normalize(tangentNormal.x * normalize(i.viewTangent.xyz) +                                    \
                      tangentNormal.y * normalize(i.viewBinormal.xyz) + tangentNormal.z * N);             \
    }
#else
#define NORMAL_FROM_MAP
#endif
#endif

#if PROGRAM == 2
PS_OUTPUT_KILL main(VS_OUTPUT_MODEL i)
{
    PS_OUTPUT_KILL o;
    float4 d = i.diffuse;
    float4 t = g_DiffuseTexture.Sample(g_DiffuseSampler, i.uv.xy);
#if LIGHTS
    float3 P = i.viewPos.xyz;
    float3 N = normalize(i.viewNormal.xyz);
    NORMAL_FROM_MAP
    float3 V = normalize(-P);
    LIGHTS_0_TO_2
    LIGHT_TERM(3, 1.0)
    LIGHT_TERM(4, 1.0)
    LIGHT_TERM(5, 1.0)
    float3 m = saturate(g_MaterialAmbient.rgb + ambientSum + diffuseSum * d.rgb);
    float3 specular = specularSum * i.specular.rgb * i.specular.a;
#else
    float3 m = d.rgb;
    float3 specular = float3(0.0, 0.0, 0.0);
#endif
    float3 layered = t.rgb * m;
#if LAYER_BLEND
    float4 t2 = g_SecondLayerTexture.Sample(g_SecondLayerSampler, i.uv.zw);
#if LAYER_BLEND == 1
    layered = lerp(layered, t2.rgb, t2.a);
#elif LAYER_BLEND == 2
    layered = saturate(layered + t2.rgb);
#elif LAYER_BLEND == 3
    layered = layered * t2.rgb;
#else
    layered = saturate(2.0 * layered * t2.rgb);
#endif
#endif
    float3 rgb = saturate(layered + specular + g_AddColor);
    rgb = lerp(g_FogColor.rgb, rgb, saturate(i.viewPos.w));
    float alpha = t.a * d.a * g_FactorColor.a;

    float kill = 0.0;
    ALPHA_TEST(kill, alpha)
    o.color = float4(rgb, alpha);
    o.kill = kill;
    return o;
}
#endif

// ---- toon pixel shader ------------------------------------------------------------------------
// The toon lighting of the fixed-function path of Direct3D 9 (the software toon lighting and its
// texture stages), per pixel. Light products are the slot's colour times the material's.
// Type 1: the diffuse colour is the source's times the lit diffuse sum at its full brightness, the
// diffuse gradation is read at the brightest channel of ambient plus lit sums, the specular
// gradation at the brightest channel of the specular sum, times the source's specular at the
// specular sum's full brightness. Type 2: the diffuse colour is the source's times the sum of the
// slots' diffuse products plus the ambient terms, the sphere map (read at the view-space normal)
// multiplies or adds, the gradation read at the summed incidence multiplies, and the source's
// specular times the specular sum adds. Unlit, the gradations are read at 1 (full light) and no
// specular shows. As for normal materials, type 1 lights the normal bent by its normal map, and the
// shadows of the maps fall on lights 0 to 2 (so on the gradation coordinates too).

#if PROGRAM == 3

Texture2D g_ToonDiffuseGradation : register(t3);
SamplerState g_ToonDiffuseSampler : register(s3);
Texture2D g_ToonSpecularGradation : register(t4);
SamplerState g_ToonSpecularSampler : register(s4);
Texture2D g_SphereTexture : register(t5);
SamplerState g_SphereSampler : register(s5);

// A colour at its full brightness: each channel over the largest; white for black and greys.
#define FULL_BRIGHTNESS(result, c)                                                                        \
    {                                                                                                     \
        float high = max(c.r, max(c.g, c.b));                                                             \
        float low = min(c.r, min(c.g, c.b));                                                              \
        result = float3(1.0, 1.0, 1.0);                                                                   \
        if (c.r + c.g + c.b >= 1e-5) { if (high - low >= 1e-5) result = c / high; }                      \
    }

// The unweighted sums of the type 2 lighting: the enabled slots' diffuse colours and ambient products.
#define LIGHT_TOTALS(i)                                                                                   \
    if (g_LightType##i != 0) {                                                                            \
        diffuseTotal = diffuseTotal + g_LightDiffuse##i;                                                  \
        ambientTotal = ambientTotal + g_LightAmbient##i.rgb;                                              \
    }

PS_OUTPUT_KILL main(VS_OUTPUT_MODEL i)
{
    PS_OUTPUT_KILL o;
    float4 d = i.diffuse;
    float4 t = g_DiffuseTexture.Sample(g_DiffuseSampler, i.uv.xy);
    float3 colour = d.rgb;
    float diffuseAt = 1.0;
    float specularAt = 0.0;
    float3 specularColour = float3(0.0, 0.0, 0.0);
    float specularOn = 0.0;
#if LIGHTS
    float3 P = i.viewPos.xyz;
    float3 N = normalize(i.viewNormal.xyz);
    NORMAL_FROM_MAP
    float3 V = normalize(-P);
    incidenceSum = 0.0;
    LIGHTS_0_TO_2
    LIGHT_TERM(3, 1.0)
    LIGHT_TERM(4, 1.0)
    LIGHT_TERM(5, 1.0)
    float3 diffuseLit = diffuseSum * g_MaterialDiffuse.rgb;
    float3 specularLit = specularSum * g_MaterialSpecular.rgb;
    specularOn = i.specular.a;
#if TOON == 1
    float3 diffuseScale;
    FULL_BRIGHTNESS(diffuseScale, diffuseLit)
    colour = d.rgb * diffuseScale;
    float3 litSum = g_MaterialAmbient.rgb + diffuseLit + ambientSum;
    diffuseAt = max(litSum.r, max(litSum.g, litSum.b));
    float3 specularScale;
    FULL_BRIGHTNESS(specularScale, specularLit)
    specularColour = i.specular.rgb * specularScale;
    specularAt = max(specularLit.r, max(specularLit.g, specularLit.b));
#else
    float3 diffuseTotal = float3(0.0, 0.0, 0.0);
    float3 ambientTotal = float3(0.0, 0.0, 0.0);
    LIGHT_TOTALS(0)
    LIGHT_TOTALS(1)
    LIGHT_TOTALS(2)
    LIGHT_TOTALS(3)
    LIGHT_TOTALS(4)
    LIGHT_TOTALS(5)
    colour = saturate(d.rgb * diffuseTotal * g_MaterialDiffuse.rgb + g_MaterialAmbient.rgb + ambientTotal);
    diffuseAt = incidenceSum;
    specularColour = saturate(i.specular.rgb * specularLit);
#endif
#endif
    float4 c = float4(t.rgb * colour, t.a * d.a);
#if TOON == 2
#if SPHERE
    float3 sphereNormal = normalize(i.viewNormal.xyz);
    float4 sphere = g_SphereTexture.Sample(g_SphereSampler, float2(0.5 + 0.5 * sphereNormal.x, 0.5 - 0.5 * sphereNormal.y));
#if SPHERE == 1
    c.rgb = c.rgb * sphere.rgb;
#else
    c.rgb = c.rgb + sphere.rgb;
#endif
#endif
#endif
    float4 gradation = g_ToonDiffuseGradation.Sample(g_ToonDiffuseSampler, float2(diffuseAt, diffuseAt));
#if TOON == 2 || TOON_DIFFUSE_MUL
    c.rgb = c.rgb * gradation.rgb;
#else
    c.rgb = lerp(c.rgb, gradation.rgb, gradation.a);
#endif
#if TOON == 1
    float4 highlight = g_ToonSpecularGradation.Sample(g_ToonSpecularSampler, float2(specularAt, specularAt));
#if TOON_SPECULAR_ADD
    c.rgb = c.rgb + specularOn * highlight.rgb * specularColour;
#else
    c.rgb = lerp(c.rgb, highlight.rgb * specularColour, highlight.a * specularOn);
#endif
#else
    c.rgb = c.rgb + specularOn * specularColour;
#endif
    float3 rgb = saturate(c.rgb + g_AddColor);
    rgb = lerp(g_FogColor.rgb, rgb, saturate(i.viewPos.w));
    float alpha = c.a * g_FactorColor.a;

    float kill = 0.0;
    ALPHA_TEST(kill, alpha)
    o.color = float4(rgb, alpha);
    o.kill = kill;
    return o;
}
#endif

// ---- special output pixel shader --------------------------------------------------------------

#if PROGRAM == 4
PS_OUTPUT_KILL main(VS_OUTPUT_MODEL i)
{
    PS_OUTPUT_KILL o;
    float4 t = g_DiffuseTexture.Sample(g_DiffuseSampler, i.uv.xy);
    float alpha = t.a * i.diffuse.a * g_FactorColor.a;
    float kill = 0.0;
    ALPHA_TEST(kill, alpha)
#if SPECIAL_TYPE == 3
    o.color = float4(normalize(i.viewNormal.xyz) * 0.5 + 0.5, alpha);
#elif SPECIAL_TYPE == 4
    o.color = float4(i.pos.z, i.pos.z, i.pos.z, alpha);
#elif SPECIAL_TYPE == 5
    o.color = float4(i.viewPos.xyz, alpha);
#elif SPECIAL_TYPE == 6
    o.color = float4(t.rgb * i.diffuse.rgb, alpha);
#elif SPECIAL_TYPE == 7
    o.color = float4(i.specular.rgb, alpha);
#else
    o.color = float4(g_MaterialAmbient.rgb, alpha);
#endif
    o.kill = kill;
    return o;
}
#endif
