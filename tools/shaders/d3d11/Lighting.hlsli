// What the Direct3D 11 3-D draw programs (Draw3D.hlsl) and the model programs (Model.hlsl) share:
// LightingBlock, one light slot's share of the fixed-function lighting per pixel, and the alpha
// test. gen_shaders.py puts this text in front of each of those files (the compiler takes one
// text and no include).
//
// Names a pixel program declares before it uses the steps: P, N, V (view-space position, normal and
// direction to the eye), diffuseSum, specularSum, ambientSum; g_AlphaTestRef and g_AlphaTestFunc of
// PixelBaseBlock. The steps also add to incidenceSum, declared here.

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
                float rho = dot(normalize(-g_LightDirection##i), toLight);                                \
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
