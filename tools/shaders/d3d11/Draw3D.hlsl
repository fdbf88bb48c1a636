// The Direct3D 11 3-D draw programs of vertex type 5 (VTX3D_LIT), the 3-D draw pack of
// media/shader/MdShaderPack.h, shader model 4.0. gen_shaders.py compiles this file with:
//   PROGRAM        1 vertex shader: FOG_MODE 0..3 (none, exponential, squared exponential, linear),
//                    SHADOW 0/1 (the coordinates of the three shadow maps)
//                  2 pixel shader: LIGHTS 0 (unlit), 3 or 6 light slots, SHADOW, BLEND_KIND 0..6,
//                    ALPHA_TEST_ANY
//                  3 vertex shader drawing into a shadow map
//                  4 pixel shader drawing into a shadow map: ALPHA_TEST_ANY
//
// Lighting follows the fixed-function model per pixel: each light slot's type is read from
// LightingBlock (0 none, 1 point, 2 spot, 3 directional), so the slots' keys choose no code of
// their own; the tiers differ by the number of slots they light with. The material's colour
// sources and the specular switch come from TransformBlock, which only the vertex shader reads: it
// passes the chosen diffuse colour, and the specular colour with the switch in its alpha.
//
// Wine's compiler knows no discard, clip, ternary operator, function call, exp or sqrt: exponentials
// are powers of the constant e of LightingBlock; a discard is written to SV_Target1 (lowered to
// discard_nz by the build). Repeated steps are macros.
//
// Constant blocks and fields: media/shader/MdShaderBindings.cpp. gen_shaders.py puts Lighting.hlsli
// (LightingBlock, the light and alpha-test steps) in front of this file.

// ---- vertex shaders ---------------------------------------------------------------------------

#if PROGRAM == 1 || PROGRAM == 3

cbuffer TransformBlock : register(b1)
{
    float4x4 g_ViewportMatrix;
    float4x4 g_ProjectionMatrix;
    float4 g_ViewMatrix[3];      // columns 0..2
    float4 g_WorldMatrix[3];     // columns 0..2
    float4 g_ModelFloat;
    float g_DiffuseFromVertex;
    float g_SpecularFromVertex;
    float g_SpecularEnable;
    float g_TransformReserved;
};

cbuffer TexShadowMatrixBlock : register(b2)
{
    float4x4 g_ShadowMatrix0;   // the light's view-projection of each shadow-map slot
    float4x4 g_ShadowMatrix1;
    float4x4 g_ShadowMatrix2;
    float4 g_TextureMatrix[2];  // columns 0 and 1
    float4 g_TexShadowReserved[4];
};

#endif

// What every 3-D pixel shader reads.
struct VS_OUTPUT_3D
{
    float4 pos : SV_POSITION;
    float4 diffuse : COLOR0;    // the diffuse colour of the material's source
    float4 specular : COLOR1;   // rgb the specular colour of its source, a the specular switch
    float4 uv : TEXCOORD0;      // the texture matrix's coordinates, then the second pair
    float4 viewPos : TEXCOORD1; // xyz in view space, w the fog factor
    float4 viewNormal : TEXCOORD2; // xyz in view space, w the depth of the shadow-map pass
    float4 shadow0 : TEXCOORD3;
    float4 shadow1 : TEXCOORD4;
    float4 shadow2 : TEXCOORD5;
};

#if PROGRAM == 1 || PROGRAM == 3
VS_OUTPUT_3D main(float3 pos : POSITION, float3 normal : NORMAL, float4 diffuse : COLOR0, float4 specular : COLOR1,
                  float2 uv : TEXCOORD0, float2 uv1 : TEXCOORD1)
{
    VS_OUTPUT_3D o;
    float4 local3d = float4(pos, 1.0);
    float4 world3d = float4(dot(local3d, g_WorldMatrix[0]), dot(local3d, g_WorldMatrix[1]),
                            dot(local3d, g_WorldMatrix[2]), 1.0);
    float4 view3d = float4(dot(world3d, g_ViewMatrix[0]), dot(world3d, g_ViewMatrix[1]),
                           dot(world3d, g_ViewMatrix[2]), 1.0);
    o.pos = mul(view3d, g_ProjectionMatrix);
    float3 worldNormal = float3(dot(normal, g_WorldMatrix[0].xyz), dot(normal, g_WorldMatrix[1].xyz),
                                dot(normal, g_WorldMatrix[2].xyz));
    float3 viewNormal = float3(dot(worldNormal, g_ViewMatrix[0].xyz), dot(worldNormal, g_ViewMatrix[1].xyz),
                               dot(worldNormal, g_ViewMatrix[2].xyz));
    o.diffuse = lerp(g_MaterialDiffuse, diffuse, g_DiffuseFromVertex);
    o.specular = float4(lerp(g_MaterialSpecular.rgb, specular.rgb, g_SpecularFromVertex), g_SpecularEnable);
    float4 uv4 = float4(uv, 0.0, 1.0);
    o.uv = float4(dot(uv4, g_TextureMatrix[0]), dot(uv4, g_TextureMatrix[1]), uv1);

    float z = view3d.z;
#if PROGRAM == 3 || FOG_MODE == 0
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
#if PROGRAM == 3
    o.viewNormal.w = o.pos.z;
    o.viewPos.w = o.pos.w;
#endif
#if PROGRAM == 1 && SHADOW
    o.shadow0 = mul(world3d, g_ShadowMatrix0);
    o.shadow1 = mul(world3d, g_ShadowMatrix1);
    o.shadow2 = mul(world3d, g_ShadowMatrix2);
#else
    o.shadow0 = float4(0.0, 0.0, 0.0, 1.0);
    o.shadow1 = float4(0.0, 0.0, 0.0, 1.0);
    o.shadow2 = float4(0.0, 0.0, 0.0, 1.0);
#endif
    return o;
}
#endif

// ---- pixel shaders ----------------------------------------------------------------------------

#if PROGRAM == 2 || PROGRAM == 4

cbuffer PixelBaseBlock : register(b1)
{
    float4 g_FactorColor;
    float g_MulAlphaColor;
    float g_AlphaTestRef;  // reference / 255 (-1 / 255: every pixel passes)
    float2 g_Reserved0;
    int g_AlphaTestFunc;   // D3DCMPFUNC numbering
    int g_PixelOption2;
    float2 g_Reserved1;
    float3 g_IgnoreTextureColor;
    float g_PixelOption3;  // the texture's alpha is ignored
    float3 g_AddColor;
    float g_AddColorZero;
};

SHADOW_MAP_RESOURCES

Texture2D g_DrawTexture : register(t0);
SamplerState g_DrawSampler : register(s0);

struct PS_OUTPUT_KILL
{
    float4 color : SV_Target0;
    float kill : SV_Target1;
};

#endif

#if PROGRAM == 4
// The depth of the light's view into the shadow map; the texture's alpha still cuts the shape out.
PS_OUTPUT_KILL main(VS_OUTPUT_3D i)
{
    PS_OUTPUT_KILL o;
    float4 t = g_DrawTexture.Sample(g_DrawSampler, i.uv.xy);
    float alpha = lerp(t.a, 1.0, g_PixelOption3) * i.diffuse.a;
    float kill = 0.0;
    ALPHA_TEST(kill, alpha)
    float depth = i.viewNormal.w / i.viewPos.w;
    o.color = float4(depth, depth, depth, 1.0);
    o.kill = kill;
    return o;
}
#endif

#if PROGRAM == 2

PS_OUTPUT_KILL main(VS_OUTPUT_3D i)
{
    PS_OUTPUT_KILL o;
    float4 d = i.diffuse;
    float4 t = g_DrawTexture.Sample(g_DrawSampler, i.uv.xy);
    t.rgb = lerp(t.rgb, float3(1.0, 1.0, 1.0), g_IgnoreTextureColor);
    t.a = lerp(t.a, 1.0, g_PixelOption3);

#if LIGHTS
    float3 P = i.viewPos.xyz;
    float3 N = normalize(i.viewNormal.xyz);
    float3 V = normalize(-P);
    LIGHTS_0_TO_2
#if LIGHTS == 6
    LIGHT_TERM(3, 1.0)
    LIGHT_TERM(4, 1.0)
    LIGHT_TERM(5, 1.0)
#endif
    float3 m = saturate(g_MaterialAmbient.rgb + ambientSum + diffuseSum * d.rgb);
    float3 specular = specularSum * i.specular.rgb * i.specular.a;
#else
    float3 m = d.rgb;
    float3 specular = float3(0.0, 0.0, 0.0);
#endif
    float4 c = t;
    float alpha = t.a * d.a;

#if BLEND_KIND == 0
    float3 rgb = c.rgb * m;
#elif BLEND_KIND == 1
    float3 rgb = lerp(float3(1.0, 1.0, 1.0), c.rgb * m, alpha);
#elif BLEND_KIND == 2
    float3 rgb = (float3(1.0, 1.0, 1.0) - c.rgb) * m;
#elif BLEND_KIND == 3
    float3 rgb = saturate(4.0 * c.rgb * m);
#elif BLEND_KIND == 4
    float3 rgb = c.rgb * m * d.a;
#elif BLEND_KIND == 5
    float3 rgb = (float3(1.0, 1.0, 1.0) - c.rgb) * m * d.a;
#else
    float3 rgb = saturate(4.0 * c.rgb * m) * d.a;
#endif
    rgb = saturate(rgb + specular + g_AddColor);
    rgb = lerp(g_FogColor.rgb, rgb, saturate(i.viewPos.w));

    float kill = 0.0;
    ALPHA_TEST(kill, alpha)
    o.color = float4(rgb, alpha);
    o.kill = kill;
    return o;
}
#endif
