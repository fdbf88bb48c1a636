// What the Direct3D 11 3-D draw programs (Draw3D.hlsl) and the model programs (Model.hlsl) share:
// LightingBlock, one light slot's share of the fixed-function lighting per pixel, and the alpha
// test. gen_shaders.py puts this text in front of each of those files (the compiler takes one
// text and no include).
//
// Names a pixel program declares before it uses the steps: P, N, V (view-space position, normal and
// direction to the eye), diffuseSum, specularSum, ambientSum (LIGHTS_0_TO_2 declares these);
// g_AlphaTestRef and g_AlphaTestFunc of PixelBaseBlock; with SHADOW, ShadowParamBlock and the maps
// g_ShadowMap0..2 with their samplers. The steps also add to incidenceSum, declared here.

#define LIGHT_FIELDS(i)                                                                                   \
    int g_LightType##i;                                                                                   \
    float3 g_LightReserved##i;                                                                            \
    float3 g_LightPosition##i;  /* in view space */                                                       \
    float g_LightRange2##i;     /* range squared */                                                       \
    float3 g_LightDirection##i; /* in view space */                                                       \
    float g_LightFalloff##i;                                                                              \
    float3 g_LightDiffuse##i;                                                                             \
    float g_LightCosPhi##i;     /* cos(phi / 2) */                                                        \
    float3 g_LightSpecular##i;                                                                            \
    float g_LightSpotScale##i;  /* 1 / (cos(theta / 2) - cos(phi / 2)) */                                 \
    float4 g_LightAmbient##i;   /* light ambient times material ambient */                                \
    float3 g_LightAttenuation##i;                                                                         \
    float g_LightReserved2##i;

cbuffer LightingBlock : register(b0)
{
    LIGHT_FIELDS(0)
    LIGHT_FIELDS(1)
    LIGHT_FIELDS(2)
    LIGHT_FIELDS(3)
    LIGHT_FIELDS(4)
    LIGHT_FIELDS(5)
    float4 g_MaterialDiffuse;
    float4 g_MaterialSpecular;
    float4 g_MaterialAmbient;  // emissive + global ambient times material ambient
    float g_MaterialPower;
    float3 g_MaterialExtra;
    float4 g_FogParams;        // end / (end - start), -1 / (end - start), density, e
    float4 g_FogColor;
};

// ---- pixel steps ------------------------------------------------------------------------------

// The light each slot lets fall on the pixel, summed over the slots: the attenuated incidence
// max(0, N . toLight). LIGHT_TERM adds to it; the toon programs read it (the gradation coordinate).
static float incidenceSum = 0.0;

// One light slot's share: diffuse, specular and ambient, attenuated, with the spot cone and the
// shadows that fall on it.
#define LIGHT_TERM(i, shadowFactor)                                                                       \
    if (g_LightType##i != 0) {                                                                            \
        float3 toLight = -g_LightDirection##i;                                                            \
        float att = 1.0;                                                                                  \
        if (g_LightType##i != 3) {                                                                        \
            float3 toPoint = g_LightPosition##i - P;                                                      \
            float dist2 = dot(toPoint, toPoint);                                                          \
            float dist = length(toPoint);                                                                 \
            toLight = toPoint;                                                                            \
            float denominator = g_LightAttenuation##i.x + g_LightAttenuation##i.y * dist +                \
                                g_LightAttenuation##i.z * dist2;                                          \
            att = 1.0 / max(denominator, 1e-20);                                                          \
            if (dist2 > g_LightRange2##i) att = 0.0;                                                      \
            if (g_LightType##i == 2) {                                                                    \
                float rho = dot(normalize(-g_LightDirection##i), normalize(toLight));                     \
                float cone = saturate((rho - g_LightCosPhi##i) * g_LightSpotScale##i);                    \
                if (cone <= 0.0) att = 0.0;                                                               \
                if (cone > 0.0) att = att * pow(cone, g_LightFalloff##i);                                 \
            }                                                                                             \
        }                                                                                                 \
        toLight = normalize(toLight);                                                                     \
        float lit = att * shadowFactor;                                                                   \
        float incidence = lit * max(dot(N, toLight), 0.0);                                                \
        incidenceSum = incidenceSum + incidence;                                                          \
        diffuseSum = diffuseSum + incidence * g_LightDiffuse##i;                                          \
        float3 halfway = normalize(toLight + V);                                                          \
        float facing = max(dot(N, halfway), 0.0);                                                         \
        if (facing > 0.0) specularSum = specularSum + lit * pow(facing, g_MaterialPower) * g_LightSpecular##i; \
        ambientSum = ambientSum + att * g_LightAmbient##i.rgb;                                            \
    }

// What a pixel program that receives shadows reads: ShadowParamBlock (per shadow-map slot: x, y the
// depth offsets; z, w and the next x: whether lights 0, 1, 2 receive its shadow) and the three maps
// with their samplers.
#define SHADOW_MAP_RESOURCES                                                                              \
    cbuffer ShadowParamBlock : register(b2)                                                               \
    {                                                                                                     \
        float4 g_ShadowParams[6];                                                                         \
    };                                                                                                    \
    Texture2D g_ShadowMap0 : register(t8);                                                                \
    SamplerState g_ShadowSampler0 : register(s8);                                                         \
    Texture2D g_ShadowMap1 : register(t9);                                                                \
    SamplerState g_ShadowSampler1 : register(s9);                                                         \
    Texture2D g_ShadowMap2 : register(t10);                                                               \
    SamplerState g_ShadowSampler2 : register(s10);

// 1 where the shadow map of a slot does not hide the pixel, from its coordinates.
#define SHADOW_LIT(out, coords, map, smp, params)                                                         \
    {                                                                                                     \
        float2 shadowUv = float2(coords.x / coords.w * 0.5 + 0.5, 0.5 - coords.y / coords.w * 0.5);      \
        float shadowDepth = coords.z / coords.w - params.x - params.y;                                    \
        out = (shadowDepth <= map.Sample(smp, shadowUv).r);                                               \
    }

// The shadow each of lights 0, 1 and 2 receives (shadowOf0..2): the product over the three maps of
// the map's test where ShadowParamBlock says the light uses that map, from the coordinates
// shadow0..2 of the pixel's input `i` (a name, not a parameter: the compiler's preprocessor does not
// pass a parameter on into the arguments of SHADOW_LIT). Nothing without SHADOW.
#if SHADOW
#define SHADOWS_OF_LIGHTS                                                                                 \
    {                                                                                                     \
        float lit0 = 1.0;                                                                                 \
        float lit1 = 1.0;                                                                                 \
        float lit2 = 1.0;                                                                                 \
        SHADOW_LIT(lit0, i.shadow0, g_ShadowMap0, g_ShadowSampler0, g_ShadowParams[0])                    \
        SHADOW_LIT(lit1, i.shadow1, g_ShadowMap1, g_ShadowSampler1, g_ShadowParams[2])                    \
        SHADOW_LIT(lit2, i.shadow2, g_ShadowMap2, g_ShadowSampler2, g_ShadowParams[4])                    \
        shadowOf0 = lerp(1.0, lit0, g_ShadowParams[0].z) * lerp(1.0, lit1, g_ShadowParams[2].z) *         \
                    lerp(1.0, lit2, g_ShadowParams[4].z);                                                 \
        shadowOf1 = lerp(1.0, lit0, g_ShadowParams[0].w) * lerp(1.0, lit1, g_ShadowParams[2].w) *         \
                    lerp(1.0, lit2, g_ShadowParams[4].w);                                                 \
        shadowOf2 = lerp(1.0, lit0, g_ShadowParams[1].x) * lerp(1.0, lit1, g_ShadowParams[3].x) *         \
                    lerp(1.0, lit2, g_ShadowParams[5].x);                                                 \
    }
#else
#define SHADOWS_OF_LIGHTS
#endif

// The sums diffuseSum, specularSum and ambientSum declared, and light slots 0 to 2 added into them
// with the shadows they receive.
#define LIGHTS_0_TO_2                                                                                     \
    float3 diffuseSum = float3(0.0, 0.0, 0.0);                                                            \
    float3 specularSum = float3(0.0, 0.0, 0.0);                                                           \
    float3 ambientSum = float3(0.0, 0.0, 0.0);                                                            \
    float shadowOf0 = 1.0;                                                                                \
    float shadowOf1 = 1.0;                                                                                \
    float shadowOf2 = 1.0;                                                                                \
    SHADOWS_OF_LIGHTS                                                                                     \
    LIGHT_TERM(0, shadowOf0)                                                                              \
    LIGHT_TERM(1, shadowOf1)                                                                              \
    LIGHT_TERM(2, shadowOf2)

// The alpha test on the 8-bit alpha, as Direct3D 9 compares it: kill out of alpha.
#if ALPHA_TEST_ANY
#define ALPHA_TEST(kill, alpha)                                                                           \
    {                                                                                                     \
        float a8 = round(alpha * 255.0);                                                                  \
        float r8 = round(g_AlphaTestRef * 255.0);                                                         \
        int f = g_AlphaTestFunc;                                                                          \
        if (f == 1) kill = 1.0;                                                                           \
        if (f == 2) { if (a8 >= r8) kill = 1.0; }                                                         \
        if (f == 3) { if (a8 != r8) kill = 1.0; }                                                         \
        if (f == 4) { if (a8 > r8) kill = 1.0; }                                                          \
        if (f == 5) { if (a8 <= r8) kill = 1.0; }                                                         \
        if (f == 6) { if (a8 == r8) kill = 1.0; }                                                         \
        if (f == 7) { if (a8 < r8) kill = 1.0; }                                                          \
    }
#else
#define ALPHA_TEST(kill, alpha)                                                                           \
    {                                                                                                     \
        if (round(alpha * 255.0) <= round(g_AlphaTestRef * 255.0)) kill = 1.0;                            \
    }
#endif
