// The texture-stage blend setup of the Direct3D 9 back end: the blend-mode table, the constant stage
// sets made from their rules once, the choice between the library's pixel shaders and the stages,
// and the apply through the blend part of the state cache.
#include "MdGfxD3D9Blend.h"

#include "MdGfxD3D9Batch.h"
#include "MdGfxD3D9ConstSets.h"
#include "MdGfxD3D9Internal.h"
#include "MdGfxD3D9Shaders.h"
#include "MdGfxD3D9ShadowMap.h"
#include "MdGfxD3D9State.h"
#include "MdGfxD3D9Steps.h"
#include "MdGfxD3D9Texture.h"
#include "MdGfxD3D9Wrap.h"

#include "MdGfx.h"
#include "MdGraph.h"

#include <cstring>

D3D9_BLEND_CACHE g_D3D9BlendCache;
D3D9_DRAW_SETTINGS g_D3D9DrawSettings;

namespace {

// Texture operations, arguments and their modifiers.
enum : int16_t {
    DISABLE = 1, SELECTARG1 = 2, SELECTARG2 = 3, MODULATE = 4, MODULATE2X = 5, MODULATE4X = 6, ADD = 7,
    SUBTRACT = 10, BLENDDIFFUSEALPHA = 12, BLENDFACTORALPHA = 14, BLENDCURRENTALPHA = 16,
    DIFFUSE = 0, CURRENT = 1, TEXTURE = 2, TFACTOR = 3, SPECULAR = 4, COMPLEMENT = 0x10, ALPHAREPLICATE = 0x20,
    NONE = -1,
};
constexpr int16_t Inv(int16_t a) { return int16_t(a | COMPLEMENT); }
constexpr int16_t Alpha(int16_t a) { return int16_t(a | ALPHAREPLICATE); }

// Blend factors and operations.
enum : int8_t {
    KEEP = -1, ZERO = 1, ONE = 2, SRCCOLOR = 3, INVSRCCOLOR = 4, SRCALPHA = 5, INVSRCALPHA = 6, DESTALPHA = 7,
    INVDESTALPHA = 8, DESTCOLOR = 9, INVDESTCOLOR = 10, SRCALPHASAT = 11,
    OP_ADD = 1, OP_REVSUBTRACT = 3,
};

} // namespace

const BLEND_MODE_STATE_D3D9 BLEND_MODE_STATES_D3D9[D3D9_BLEND_MODES] = {
    // src, dest, op, src alpha, dest alpha, alpha op, blend on, separate alpha, family, alpha test
    {KEEP, KEEP, OP_ADD, KEEP, KEEP, OP_ADD, 0, 0, 0, 1},                                       // 0
    {SRCALPHA, INVSRCALPHA, OP_ADD, SRCALPHA, INVSRCALPHA, OP_ADD, 1, 0, 0, 1},                 // 1
    {SRCALPHA, ONE, OP_ADD, SRCALPHA, ONE, OP_ADD, 1, 0, 0, 1},                                 // 2
    {INVDESTCOLOR, ZERO, OP_ADD, INVDESTALPHA, ZERO, OP_ADD, 1, 0, 0, 1},                       // 3
    {ZERO, SRCCOLOR, OP_ADD, ZERO, SRCALPHA, OP_ADD, 1, 0, 0, 0},                               // 4
    {SRCALPHA, ONE, OP_ADD, SRCALPHA, ONE, OP_ADD, 1, 0, 0, 1},                                 // 5
    {KEEP, KEEP, OP_ADD, KEEP, KEEP, OP_ADD, 0, 0, 0, 1},                                       // 6
    {KEEP, KEEP, OP_ADD, KEEP, KEEP, OP_ADD, 0, 0, 0, 1},                                       // 7
    {ZERO, ONE, OP_ADD, ZERO, ONE, OP_ADD, 1, 0, 0, 0},                                         // 8
    {INVDESTCOLOR, ZERO, OP_ADD, INVDESTALPHA, ZERO, OP_ADD, 1, 0, 0, 0},                       // 9
    {SRCALPHA, INVSRCALPHA, OP_ADD, SRCALPHA, INVSRCALPHA, OP_ADD, 1, 0, 2, 1},                 // 10
    {ZERO, SRCCOLOR, OP_ADD, ZERO, SRCALPHA, OP_ADD, 1, 0, 1, 1},                               // 11
    {SRCALPHA, INVSRCALPHA, OP_ADD, SRCALPHA, INVSRCALPHA, OP_ADD, 1, 0, 3, 1},                 // 12
    {SRCALPHA, ONE, OP_ADD, SRCALPHA, ONE, OP_ADD, 1, 0, 3, 1},                                 // 13
    {ONE, ZERO, OP_ADD, ONE, ZERO, OP_ADD, 1, 0, 0, 0},                                         // 14
    {ONE, INVSRCALPHA, OP_ADD, ONE, INVSRCALPHA, OP_ADD, 1, 0, 0, 0},                           // 15
    {SRCALPHA, ONE, OP_REVSUBTRACT, SRCALPHA, ONE, OP_REVSUBTRACT, 1, 0, 0, 1},                 // 16
    {ONE, INVSRCALPHA, OP_ADD, ONE, INVSRCALPHA, OP_ADD, 1, 0, 4, 1},                           // 17
    {ONE, ONE, OP_ADD, ONE, ONE, OP_ADD, 1, 0, 4, 1},                                           // 18
    {ONE, ONE, OP_REVSUBTRACT, ONE, ONE, OP_REVSUBTRACT, 1, 0, 4, 1},                           // 19
    {ONE, INVSRCALPHA, OP_ADD, ONE, INVSRCALPHA, OP_ADD, 1, 0, 5, 1},                           // 20
    {ONE, INVSRCALPHA, OP_ADD, ONE, INVSRCALPHA, OP_ADD, 1, 0, 6, 1},                           // 21
    {ONE, ONE, OP_ADD, ONE, ONE, OP_ADD, 1, 0, 6, 1},                                           // 22
    {ZERO, ZERO, OP_ADD, ZERO, ZERO, OP_ADD, 1, 0, 0, 0},                                       // 23
    {ONE, INVSRCALPHA, OP_ADD, ONE, INVSRCALPHA, OP_ADD, 1, 0, 0, 0},                           // 24
    {ONE, ONE, OP_ADD, ZERO, ONE, OP_ADD, 1, 0, 0, 0},                                          // 25
    {DESTCOLOR, INVSRCALPHA, OP_ADD, ZERO, ONE, OP_ADD, 1, 1, 0, 0},                            // 26
    {ZERO, INVSRCCOLOR, OP_ADD, ZERO, INVSRCALPHA, OP_ADD, 1, 1, 0, 0},                         // 27
    {SRCALPHA, INVSRCALPHA, OP_ADD, ONE, INVSRCALPHA, OP_ADD, 1, 1, 0, 0},                      // 28
    {SRCALPHA, ONE, OP_ADD, ONE, ONE, OP_ADD, 1, 1, 0, 0},                                      // 29
    {DESTCOLOR, INVSRCALPHA, OP_ADD, INVSRCALPHA, INVSRCALPHA, OP_ADD, 1, 1, 0, 0},             // 30
    {ONE, INVSRCCOLOR, OP_ADD, INVSRCCOLOR, INVSRCCOLOR, OP_ADD, 1, 1, 0, 0},                   // 31
    {SRCALPHA, INVSRCALPHA, OP_ADD, SRCALPHA, INVSRCALPHA, OP_ADD, 1, 0, 0, 0},                 // 32
};

int CustomBlendFactor_D3D9(int index) {
    static const int8_t map[11] = {ZERO,        ONE,          SRCCOLOR,  INVSRCCOLOR, SRCALPHA,   INVSRCALPHA,
                                   DESTCOLOR,   INVDESTCOLOR, DESTALPHA, INVDESTALPHA, SRCALPHASAT};
    return index >= 0 && index < 11 ? map[index] : -1;
}

// ---- The constant stage sets ----------------------------------------------------------------------

namespace {

struct Op {
    int16_t op, arg1, arg2;
};
constexpr Op Sel1(int16_t a) { return {SELECTARG1, a, NONE}; }
constexpr Op Sel2(int16_t a) { return {SELECTARG2, NONE, a}; }
constexpr Op Mod(int16_t a, int16_t b) { return {MODULATE, a, b}; }
constexpr Op Mod4(int16_t a, int16_t b) { return {MODULATE4X, a, b}; }

// Writes the stages of one set into out.
class SetWriter {
public:
    explicit SetWriter(TEXTURE_STAGE_SET_D3D9 *out) : out_(out) {}
    // A stage; texCoord -1 takes the stage's own number.
    void Add(Op color, Op alpha, int texCoord = -1) {
        TEXTURE_STAGE_RECORD_D3D9 &r = out_->stages[out_->stageCount];
        r.colorOp = color.op, r.colorArg1 = color.arg1, r.colorArg2 = color.arg2;
        r.alphaOp = alpha.op, r.alphaArg1 = alpha.arg1, r.alphaArg2 = alpha.arg2;
        r.texCoordIndex = texCoord < 0 ? out_->stageCount : texCoord;
        r.resultTemp = 0;
        ++out_->stageCount;
    }
    void Both(Op op, int texCoord = -1) { Add(op, op, texCoord); }
    TEXTURE_STAGE_RECORD_D3D9 &Last() { return out_->stages[out_->stageCount - 1]; }

private:
    TEXTURE_STAGE_SET_D3D9 *out_;
};

// The draw texture's colour operation without a blend texture, by family and modulation.
Op DrawColor(int f, int m, int a) {
    if (f == 4 && m == 0 && a == 1) return Mod(TEXTURE, Alpha(DIFFUSE));
    if (f == 5 && m == 0 && a == 1) return Mod(Inv(TEXTURE), Alpha(DIFFUSE));
    if (f == 3 || f == 6) return Mod4(TEXTURE, DIFFUSE);
    const int16_t texture = f == 2 || f == 5 ? Inv(TEXTURE) : int16_t(TEXTURE);
    return m ? Mod(texture, DIFFUSE) : Sel1(texture);
}

// Families whose stages premultiply the colour by the vertex alpha at the end.
bool Premultiplied(int f, int m, int a) { return ((f == 4 || f == 5) && m == 1 && a == 1) || (f == 6 && a == 1); }

void NoBlendTexture(SetWriter &w, int f, int m, int a, int h) {
    w.Add(DrawColor(f, m, a), h == 0 ? Sel2(DIFFUSE) : a ? Mod(TEXTURE, DIFFUSE) : Sel1(TEXTURE));
    if (f == 1) w.Add({BLENDCURRENTALPHA, CURRENT, TFACTOR}, Sel1(CURRENT));
    else if (Premultiplied(f, m, a)) w.Add(Mod(CURRENT, Alpha(DIFFUSE)), Sel1(CURRENT), 0);
}

// Kind 1, the border blend: stage 0 turns the blend texture's alpha into the border by the texture
// factor; the draw texture follows at stage 1, or at stage 2 after the specular alpha (h = 1).
void BorderBlend(SetWriter &w, int f, int m, int a, int h) {
    const Op color = f == 0 ? (m ? Mod(TEXTURE, DIFFUSE) : Sel1(TEXTURE)) : DrawColor(f, m, a);
    // Stage 0's alpha is ADD everywhere, also where the table's families 0 and 4 with m = a = h = 0
    // hold MODULATE: with a border range of 1 or less the alpha test against the border then passes
    // where the blend texture reaches it, as in every other set, instead of only at 0.
    w.Add(Sel2(DIFFUSE), {ADD, TEXTURE, TFACTOR});
    const bool swapped = a == 1 || ((f == 2 || f == 5) && m == 0 && a == 0);
    if (h == 0) {
        w.Add(color, swapped ? Mod(DIFFUSE, CURRENT) : Mod(CURRENT, DIFFUSE));
        if (Premultiplied(f, m, a)) w.Add(Mod(CURRENT, Alpha(DIFFUSE)), f == 5 ? Op{SELECTARG1, CURRENT, CURRENT} : Sel1(CURRENT), 0);
        return;
    }
    if (h == 1) {
        w.Add(Sel1(CURRENT), Mod(SPECULAR, CURRENT));
        w.Add(color, Mod(TEXTURE, CURRENT), 1);
        if (a == 1) w.Add(Sel1(CURRENT), Mod(DIFFUSE, CURRENT), 0);
    } else {
        w.Add(color, Mod(TEXTURE, CURRENT));
        if (a == 1) w.Add(Sel1(CURRENT), Mod(DIFFUSE, CURRENT), 1);
    }
    if (f != 0 && Premultiplied(f, m, a)) {
        TEXTURE_STAGE_RECORD_D3D9 &last = w.Last();
        last.colorOp = MODULATE, last.colorArg1 = CURRENT, last.colorArg2 = Alpha(DIFFUSE);
    }
}

// The first stages of kind 0 in families 2, 4 and 5: the blend texture, then the draw texture mixed
// in by the factor's alpha.
void FactorMix(SetWriter &w) {
    w.Both(Sel1(TEXTURE));
    w.Both({BLENDFACTORALPHA, CURRENT, TEXTURE});
}

// Kind 0 of family 3 (and 6): the difference of the two textures scaled by the factor.
void FactorDifference(SetWriter &w) {
    w.Both(Sel1(TEXTURE), 1);
    w.Both({SUBTRACT, CURRENT, TEXTURE}, 0);
    w.Both(Mod(CURRENT, TFACTOR), 0);
    w.Both({ADD, CURRENT, TEXTURE}, 0);
    w.Add(Mod4(CURRENT, DIFFUSE), Mod(CURRENT, DIFFUSE), 0);
}

void Kind0(SetWriter &w, int f, int m, int a) {
    switch (f) {
    case 0:
        w.Both(Sel1(TEXTURE));
        w.Both({BLENDFACTORALPHA, CURRENT, TEXTURE});
        if (m || a) w.Both(Mod(CURRENT, DIFFUSE), 0);
        return;
    case 2:
    case 5:
        FactorMix(w);
        w.Add(Mod(Inv(CURRENT), f == 5 && m == 0 && a == 1 ? Alpha(DIFFUSE) : int16_t(DIFFUSE)), Mod(CURRENT, DIFFUSE), 0);
        if (f == 5 && m == 1 && a == 1) w.Add(Mod(CURRENT, Alpha(DIFFUSE)), Sel1(CURRENT), 0);
        return;
    case 3:
    case 6:
        FactorDifference(w);
        if (f == 6 && a == 1) w.Add(Mod(CURRENT, Alpha(DIFFUSE)), Sel1(CURRENT), 0);
        return;
    case 4:
        FactorMix(w);
        if (m == 0 && a == 1) w.Add(Mod(CURRENT, Alpha(DIFFUSE)), Mod(CURRENT, DIFFUSE), 0);
        if (m == 1) w.Both(Mod(CURRENT, DIFFUSE), 0);
        if (m == 1 && a == 1) w.Add(Mod(CURRENT, Alpha(DIFFUSE)), Sel1(CURRENT), 0);
        return;
    default: return;
    }
}

// Kind 2, the blend texture's alpha masking the draw texture.
void Kind2(SetWriter &w, int f, int m, int a) {
    switch (f) {
    case 0:
    case 4:
        if (f == 4 && a == 1) {
            w.Add(Mod(TEXTURE, Alpha(DIFFUSE)), Sel1(TEXTURE), 1);
            w.Add(Sel1(CURRENT), Mod(CURRENT, TEXTURE), 0);
            w.Both(Mod(CURRENT, DIFFUSE), 0);
            return;
        }
        w.Both(Sel1(TEXTURE), 1);
        w.Add(Sel1(CURRENT), Mod(CURRENT, TEXTURE), 0);
        if (m || a) w.Both(Mod(CURRENT, DIFFUSE), 0);
        return;
    case 2:
    case 5:
        w.Both(Sel1(TEXTURE));
        w.Add(Sel1(CURRENT), Mod(CURRENT, TEXTURE));
        w.Add(Mod(Inv(CURRENT), DIFFUSE), Mod(CURRENT, DIFFUSE), 0);
        if (f == 5 && a == 1) w.Add(Mod(CURRENT, Alpha(DIFFUSE)), Sel1(CURRENT), 0);
        return;
    case 3:
    case 6:
        w.Both(Sel1(TEXTURE));
        if (m == 0 && a == 0) {
            w.Add(Mod4(CURRENT, DIFFUSE), Mod(CURRENT, TEXTURE));
            return;
        }
        w.Add(Sel1(CURRENT), Mod(CURRENT, TEXTURE));
        w.Add(Mod4(CURRENT, DIFFUSE), Mod(CURRENT, DIFFUSE), 0);
        if (f == 6 && a == 1) w.Add(Mod(CURRENT, Alpha(DIFFUSE)), Sel1(CURRENT), 0);
        return;
    default: return;
    }
}

void MakeStageSet(int f, int b, int m, int a, int h, TEXTURE_STAGE_SET_D3D9 *out) {
    std::memset(out, 0, sizeof *out);
    for (TEXTURE_STAGE_RECORD_D3D9 &r : out->stages) {
        r.texCoordIndex = r.resultTemp = -1;
        r.colorArg1 = r.colorArg2 = r.alphaArg1 = r.alphaArg2 = NONE;
        r.colorOp = r.alphaOp = DISABLE;
    }
    SetWriter w(out);
    if (b == 0) NoBlendTexture(w, f, m, a, h);
    else if (f == 1) return; // family 1 draws nothing with a blend texture
    else if (b == 1) Kind0(w, f, m, a);
    else if (b == 2) BorderBlend(w, f, m, a, h);
    else Kind2(w, f, m, a);
}

} // namespace

const TEXTURE_STAGE_SET_D3D9 *GetTextureStageSet_D3D9(int f, int b, int m, int a, int h) {
    if (f < 0 || f > 6 || b < 0 || b > 3 || m < 0 || m > 1 || a < 0 || a > 1 || h < 0 || h > 2) return nullptr;
    static const struct Sets {
        TEXTURE_STAGE_SET_D3D9 sets[D3D9_STAGE_SETS];
        Sets() {
            for (int ff = 0; ff < 7; ++ff)
                for (int bb = 0; bb < 4; ++bb)
                    for (int mm = 0; mm < 2; ++mm)
                        for (int aa = 0; aa < 2; ++aa)
                            for (int hh = 0; hh < 3; ++hh)
                                MakeStageSet(ff, bb, mm, aa, hh, &sets[hh + 3 * (aa + 2 * (mm + 2 * (bb + 4 * ff)))]);
        }
    } table;
    return &table.sets[h + 3 * (a + 2 * (m + 2 * (b + 4 * f)))];
}

// ---- Building and applying --------------------------------------------------------------------------

namespace {

D3D9_BLEND_CACHE &CACHE = g_D3D9BlendCache;

enum : uint32_t {
    RS_ALPHATESTENABLE = 15, RS_SRCBLEND = 19, RS_DESTBLEND = 20, RS_ALPHAREF = 24, RS_ALPHAFUNC = 25,
    RS_ALPHABLENDENABLE = 27, RS_TEXTUREFACTOR = 60, RS_BLENDOP = 171, RS_SEPARATEALPHABLENDENABLE = 206,
    RS_SRCBLENDALPHA = 207, RS_DESTBLENDALPHA = 208, RS_BLENDOPALPHA = 209,
    TSS_COLOROP = 1, TSS_COLORARG1 = 2, TSS_COLORARG2 = 3, TSS_ALPHAOP = 4, TSS_ALPHAARG1 = 5, TSS_ALPHAARG2 = 6,
    TSS_RESULTARG = 28, TA_TEMP = 5,
    CMP_GREATEREQUAL = 7,
    VERTEX_SAMPLER0 = 257,
};

// The blend being built: the records, the pixel shader of the shader path, and the path.
struct WorkBlend {
    TEXTURE_STAGE_BLEND_D3D9 blend;
    IDirect3DPixelShader9 *shader;
    bool shaderPath;
    bool wholeTerm; // family 0's program writes the whole term (see BuildFromDrawSettings)
    bool mixTerm;   // family 0's program writes the term of mixing (see BuildFromDrawSettings)
};


// The texture of each stage for a draw texture with a blend texture of `kind`: the same stages for a
// full build and for a rebind of the textures alone. Kind 0 also gives the draw texture to stage 3,
// where the difference sets of families 3 and 6 add it back.
void PlaceTextures(IDirect3DBaseTexture9 *textures[D3D9_BLEND_STAGES], IDirect3DBaseTexture9 *draw,
                   IDirect3DBaseTexture9 *blend, int kind) {
    if (!blend) {
        textures[0] = draw;
    } else if (kind == 0) {
        textures[0] = blend, textures[1] = draw, textures[3] = draw;
    } else if (kind == 1) {
        textures[0] = blend, textures[g_D3D9DrawSettings.textureAlpha == 1 ? 2 : 1] = draw;
    } else if (kind == 2) {
        textures[0] = draw, textures[1] = blend;
    }
}

void SetBindTexture(int stage, IDirect3DBaseTexture9 *texture) {
    DeviceSetTexture_D3D9(uint32_t(stage), texture);
    if (stage < 4) DeviceSetTexture_D3D9(VERTEX_SAMPLER0 + uint32_t(stage), texture);
    CACHE.blend.stages[stage].texture = texture;
}

// The blend texture in use: one of kind 0..2 (any other kind draws as without one).
IDirect3DBaseTexture9 *BlendTexture() {
    return g_D3D9DrawSettings.blendTextureKind >= 0 && g_D3D9DrawSettings.blendTextureKind <= 2 ? g_D3D9DrawSettings.blendTexture : nullptr;
}

// Rebinds the textures alone, on the stages the last full build uses.
void RebindTextures() {
    IDirect3DBaseTexture9 *textures[D3D9_BLEND_STAGES] = {};
    PlaceTextures(textures, g_D3D9DrawSettings.drawTexture, BlendTexture(), g_D3D9DrawSettings.blendTextureKind);
    for (int stage = 0; stage < 4; ++stage) {
        IDirect3DBaseTexture9 *wanted = stage < CACHE.blend.stageCount ? textures[stage] : nullptr;
        if (wanted != CACHE.blend.stages[stage].texture) SetBindTexture(stage, wanted);
    }
    g_D3D9DrawSettings.texturesChanged = 0;
    g_D3D9DeviceState.changed = 1;
}

void SetAlphaTest(TEXTURE_STAGE_BLEND_D3D9 &b, int enable, int reference, int func) {
    b.alphaTestEnable = enable;
    if (enable) b.alphaRef = reference, b.alphaFunc = func;
}

// The ignore-texture-colour rule of the border blend in the draw texture's stage.
void BorderIgnoreColor(TEXTURE_STAGE_RECORD_D3D9 &r) {
    if (r.colorOp == SELECTARG1 && r.colorArg1 == TEXTURE) r.colorArg1 = CURRENT;
    else if (r.colorOp == SELECTARG1 && r.colorArg1 == Inv(TEXTURE)) r.colorArg1 = Inv(CURRENT);
    else if ((r.colorOp == MODULATE || r.colorOp == MODULATE2X || r.colorOp == MODULATE4X) && r.colorArg1 == TEXTURE)
        r.colorOp = SELECTARG2;
}

// Kind 1: the border blend by the border parameter p and range r.
void BuildBorder(TEXTURE_STAGE_BLEND_D3D9 &b) {
    const int p = g_D3D9DrawSettings.borderParam < 0 ? 0 : g_D3D9DrawSettings.borderParam > 255 ? 255 : g_D3D9DrawSettings.borderParam, r = g_D3D9DrawSettings.borderRange;
    g_D3D9Batch.skipDraw = p == 255;
    const int drawStage = g_D3D9DrawSettings.textureAlpha == 1 ? 2 : 1;
    if (r <= 1) {
        SetAlphaTest(b, 1, (g_D3D9DrawSettings.textureAlpha == 1 || g_D3D9DrawSettings.colorKey == 1) && p == 0 ? 1 : p, CMP_GREATEREQUAL);
        b.alphaBlendEnable = 0;
        b.textureFactor = 0x00FFFFFF;
    } else {
        b.alphaTestEnable = 0;
        b.alphaBlendEnable = 1;
        // The border's alpha ramp: scale s (stage 1's modulation) over a width w of the ramp.
        const int scale = r <= 64 ? 4 : r <= 128 ? 2 : 1, width = 256 * scale;
        const int c = (width + 256) - (width + 256) * p / 255;
        b.stages[1].alphaOp = scale == 4 ? MODULATE4X : scale == 2 ? MODULATE2X : MODULATE;
        int alpha;
        if (c < width) {
            b.stages[0].alphaOp = SUBTRACT;
            alpha = 255 - 255 * c / width;
        } else {
            b.stages[0].alphaOp = ADD;
            alpha = scale == 1 ? 255 * (c - 256) / 256 : (c - width) / scale;
        }
        b.textureFactor = (uint32_t(alpha) << 24) | 0xFFFFFF;
    }
    if (g_D3D9DrawSettings.ignoreTextureColor) BorderIgnoreColor(b.stages[drawStage]);
}

// The one or two stages of untextured drawing on the fixed path, by family.
int UntexturedStages(TEXTURE_STAGE_BLEND_D3D9 &b, int family, int mode) {
    auto set = [&](int stage, Op color, Op alpha) {
        TEXTURE_STAGE_RECORD_D3D9 &r = b.stages[stage];
        r.colorOp = color.op, r.colorArg1 = color.arg1, r.colorArg2 = color.arg2;
        r.alphaOp = alpha.op, r.alphaArg1 = alpha.arg1, r.alphaArg2 = alpha.arg2;
        r.texCoordIndex = 0, r.resultTemp = 0;
    };
    const Op alpha = {SELECTARG2, DIFFUSE, DIFFUSE};
    if (mode == 3) {
        set(0, Sel1(DIFFUSE), Sel2(DIFFUSE));
        return 1;
    }
    switch (family) {
    case 1: set(0, {BLENDDIFFUSEALPHA, DIFFUSE, TFACTOR}, alpha); return 1;
    case 2: set(0, {SELECTARG1, Inv(DIFFUSE), DIFFUSE}, alpha); return 1;
    case 3:
    case 6:
        BeginSceneIfNeeded_D3D9();
        set(0, Mod4(DIFFUSE, TEXTURE), alpha);
        b.stages[0].texture = WhiteTexture_D3D9();
        if (family == 3) return 1;
        set(1, Mod(CURRENT, Alpha(DIFFUSE)), {SELECTARG1, CURRENT, DIFFUSE});
        return 2;
    case 4: set(0, Mod(DIFFUSE, Alpha(DIFFUSE)), alpha); return 1;
    case 5: set(0, Mod(Inv(DIFFUSE), Alpha(DIFFUSE)), alpha); return 1;
    default: set(0, {SELECTARG2, DIFFUSE, DIFFUSE}, alpha); return 1;
    }
}

void CopySet(TEXTURE_STAGE_BLEND_D3D9 &b, const TEXTURE_STAGE_SET_D3D9 *set) {
    for (int i = 0; i < D3D9_BLEND_STAGES; ++i) {
        IDirect3DBaseTexture9 *texture = b.stages[i].texture;
        b.stages[i] = set->stages[i];
        b.stages[i].texture = texture;
    }
    b.stageCount = set->stageCount;
}

// The blend of the draw settings into w (its count without the closing record).
void BuildFromDrawSettings(WorkBlend &w, bool allowShader) {
    TEXTURE_STAGE_BLEND_D3D9 &b = w.blend;
    IDirect3DBaseTexture9 *blendTexture = BlendTexture();
    const int kind = g_D3D9DrawSettings.blendTextureKind;
    int k = g_D3D9DrawSettings.blendMode >= 0 && g_D3D9DrawSettings.blendMode < D3D9_BLEND_MODES ? g_D3D9DrawSettings.blendMode : 0;
    if (k == 0) {
        if (g_GraphicsState.draw.alphaTarget) k = 14;
        if (g_D3D9DrawSettings.drawTexture && ((blendTexture && kind == 1) ||
                              (blendTexture && (g_D3D9DrawSettings.colorKey == 1 || g_D3D9DrawSettings.textureAlpha == 1)) ||
                              (!blendTexture && g_D3D9DrawSettings.textureAlpha == 1)))
            k = 1;
    }
    if (k == 3 && g_D3D9DeviceInfo.blendOpNative) k = 16;
    const BLEND_MODE_STATE_D3D9 &row = BLEND_MODE_STATES_D3D9[k];
    b.srcBlend = row.src, b.destBlend = row.dest, b.blendOp = row.op;
    b.srcBlendAlpha = row.srcAlpha, b.destBlendAlpha = row.destAlpha, b.blendOpAlpha = row.opAlpha;
    b.alphaBlendEnable = row.blendOn;
    b.separateAlphaEnable = row.separateAlpha;
    if (k == 32) {
        int32_t *factors[6] = {&b.srcBlend, &b.destBlend, &b.blendOp, &b.srcBlendAlpha, &b.destBlendAlpha, &b.blendOpAlpha};
        for (int i = 0; i < 6; ++i) *factors[i] = CustomBlendFactor_D3D9(g_D3D9DrawSettings.customBlend[i + 1]);
        b.alphaBlendEnable = g_D3D9DrawSettings.customBlend[0] != 0;
    }
    const int f = row.family, m = g_D3D9DrawSettings.colorModulation != 0, a = g_D3D9DrawSettings.alphaModulation != 0;
    const int h = g_D3D9DrawSettings.textureAlpha == 1 ? 1 : g_D3D9DrawSettings.colorKey == 1 ? 2 : g_D3D9DeviceState.zEnable == 1 && !blendTexture ? 2 : 0;
    g_D3D9Batch.skipDraw = 0;
    w.shaderPath = allowShader && g_GraphicsState.caps.programmableShaders == 1 && !blendTexture;
    // Adding and subtracting on the shader path: the program writes the whole term the software
    // renderer puts on the destination, taken with the colour's source factor one; the alpha keeps
    // its factors apart.
    w.wholeTerm = w.shaderPath && (k == 2 || k == 5 || k == 16);
    // Mixing (blend mode 1, and mode 0 over a texture's alpha) into a target without alpha on the
    // shader path: the program writes the software renderer's truncated source part and its weight
    // as the alpha, taken with the colour's source factor one; the destination keeps one less the
    // alpha. A target with alpha keeps the row, whose alpha the weight would change.
    w.mixTerm = w.shaderPath && k == 1 && !g_GraphicsState.draw.alphaTarget;
    if (w.wholeTerm || w.mixTerm) b.srcBlend = ONE, b.separateAlphaEnable = 1;

    if (g_D3D9DrawSettings.drawTexture && !blendTexture) {
        g_D3D9Batch.vertexType = 1;
        if (w.shaderPath) {
            b.stageCount = 1;
            w.shader = g_D3D9BasicShaders.blend[D3D9BlendShaderIndex(0, f, g_D3D9DrawSettings.ignoreTextureColor != 0, h == 0, 0)];
        } else {
            CopySet(b, GetTextureStageSet_D3D9(f, 0, m, a, h));
            if (g_D3D9DrawSettings.ignoreTextureColor) {
                TEXTURE_STAGE_RECORD_D3D9 &r = b.stages[0];
                if (r.colorArg1 == TEXTURE) r.colorArg1 = TFACTOR;
                else if (r.colorArg1 == Inv(TEXTURE)) r.colorArg1 = Inv(TFACTOR);
            }
        }
        if (g_D3D9DrawSettings.colorKey == 1) SetAlphaTest(b, 1, 16, MD_D3DCMP_GREATER);
        else SetAlphaTest(b, b.alphaBlendEnable && row.alphaTest, 0, MD_D3DCMP_GREATER);
    } else if (g_D3D9DrawSettings.drawTexture) {
        g_D3D9Batch.vertexType = 2;
        CopySet(b, GetTextureStageSet_D3D9(f, kind + 1, m, a, h));
        if (kind == 0) {
            SetAlphaTest(b, g_D3D9DrawSettings.colorKey == 1 || b.alphaBlendEnable || g_D3D9DrawSettings.textureAlpha == 1, 0, MD_D3DCMP_GREATER);
            b.textureFactor = (uint32_t(g_D3D9DrawSettings.blendParam & 0xFF) << 24) | 0xFFFFFF;
            if (g_D3D9DrawSettings.ignoreTextureColor && b.stageCount > 0) {
                b.stages[0].colorOp = SELECTARG1, b.stages[0].colorArg1 = DIFFUSE;
                for (int i = 1; i < 3 && i < b.stageCount; ++i) b.stages[i].colorOp = SELECTARG1, b.stages[i].colorArg1 = CURRENT;
            }
        } else if (kind == 1) {
            BuildBorder(b);
        } else {
            SetAlphaTest(b, b.alphaBlendEnable, 0, MD_D3DCMP_GREATER);
            if (g_D3D9DrawSettings.ignoreTextureColor && b.stageCount > 0) b.stages[0].colorArg1 = DIFFUSE;
        }
    } else {
        g_D3D9Batch.vertexType = 0;
        b.alphaTestEnable = 0;
        if (w.shaderPath) {
            b.stageCount = 0;
            w.shader = g_D3D9BasicShaders.untextured[f * 2];
        } else {
            b.stageCount = UntexturedStages(b, f, k);
        }
    }
    if (g_D3D9DrawSettings.drawTexture) {
        IDirect3DBaseTexture9 *textures[D3D9_BLEND_STAGES] = {};
        PlaceTextures(textures, g_D3D9DrawSettings.drawTexture, blendTexture, kind);
        for (int i = 0; i < D3D9_BLEND_STAGES; ++i) b.stages[i].texture = textures[i];
    }
}

// Stage records that leave everything, with DISABLE operations.
void ClearRecords(TEXTURE_STAGE_RECORD_D3D9 *records) {
    for (int i = 0; i < D3D9_BLEND_STAGES; ++i) {
        TEXTURE_STAGE_RECORD_D3D9 &r = records[i];
        r = {};
        r.texCoordIndex = r.resultTemp = -1;
        r.colorArg1 = r.colorArg2 = r.alphaArg1 = r.alphaArg2 = NONE;
        r.colorOp = r.alphaOp = DISABLE;
    }
}

// A "leave" factor (-1) keeps the cached one; forced, the cached one is sent again when it is a
// factor at all.
void ApplyRenderState(int32_t &cached, int32_t value, uint32_t state, bool forced) {
    if (value == -1) {
        if (forced && cached >= 1) DeviceSetRenderState_D3D9(state, uint32_t(cached));
        return;
    }
    if (!forced && value == cached) return;
    DeviceSetRenderState_D3D9(state, uint32_t(value));
    cached = value;
}

void ApplyTextureFactor(uint32_t factor, bool fixedPath, bool forced) {
    TEXTURE_STAGE_BLEND_D3D9 &c = CACHE.blend;
    if (fixedPath && (forced || factor != c.textureFactor)) DeviceSetRenderState_D3D9(RS_TEXTUREFACTOR, factor);
    c.textureFactor = factor;
    const float v[4] = {float(factor & 0xFF) / 255.0f, float((factor >> 8) & 0xFF) / 255.0f,
                        float((factor >> 16) & 0xFF) / 255.0f, float(factor >> 24) / 255.0f};
    if (!forced && std::memcmp(v, CACHE.textureFactor, sizeof v) == 0) return;
    std::memcpy(CACHE.textureFactor, v, sizeof v);
    SetShaderConstants_D3D9(&g_D3D9ConstSets, D3D9_CONST_PS_FLOAT, 0, 5, v, 1, 1);
}

void ApplyTermSwitches(bool wholeTerm, bool mixTerm, bool forced) {
    const float whole = wholeTerm ? 1.0f : 0.0f, mix = mixTerm ? 1.0f : 0.0f;
    if (!forced && whole == CACHE.wholeTerm && mix == CACHE.mixTerm) return;
    CACHE.wholeTerm = whole;
    CACHE.mixTerm = mix;
    const float x[4] = {whole, mix, 0.0f, 0.0f};
    SetShaderConstants_D3D9(&g_D3D9ConstSets, D3D9_CONST_PS_FLOAT, 0, 6, x, 1, 1);
}

void ApplyStageState(int stage, uint32_t type, int16_t value, int16_t &cached, bool forced) {
    if (value == NONE || (!forced && value == cached)) return;
    DeviceSetTextureStageState_D3D9(uint32_t(stage), type, uint32_t(uint16_t(value)));
    cached = value;
}

// The seven stage states of one record (fields of -1 left).
void ApplyStageOps(int stage, const TEXTURE_STAGE_RECORD_D3D9 &r, bool forced) {
    TEXTURE_STAGE_RECORD_D3D9 &c = CACHE.blend.stages[stage];
    if (g_D3D9DeviceInfo.tempRegisterUsable && r.resultTemp != -1 && (forced || r.resultTemp != c.resultTemp)) {
        DeviceSetTextureStageState_D3D9(uint32_t(stage), TSS_RESULTARG, r.resultTemp ? TA_TEMP : uint32_t(CURRENT));
        c.resultTemp = r.resultTemp;
    }
    ApplyStageState(stage, TSS_ALPHAOP, r.alphaOp, c.alphaOp, forced);
    ApplyStageState(stage, TSS_ALPHAARG1, r.alphaArg1, c.alphaArg1, forced);
    ApplyStageState(stage, TSS_ALPHAARG2, r.alphaArg2, c.alphaArg2, forced);
    ApplyStageState(stage, TSS_COLOROP, r.colorOp, c.colorOp, forced);
    ApplyStageState(stage, TSS_COLORARG1, r.colorArg1, c.colorArg1, forced);
    ApplyStageState(stage, TSS_COLORARG2, r.colorArg2, c.colorArg2, forced);
}

void ApplyTexCoord(int stage, int32_t index, bool forced) {
    TEXTURE_STAGE_RECORD_D3D9 &c = CACHE.blend.stages[stage];
    if (index == -1 || stage >= g_D3D9DeviceInfo.textureStageCount || (!forced && index == c.texCoordIndex)) return;
    DeviceSetTextureStageState_D3D9(uint32_t(stage), MD_D3DTSS_TEXCOORDINDEX, uint32_t(index));
    c.texCoordIndex = index;
}

// Sends what the built blend changes (everything when forced); count includes the closing record.
void Apply(const WorkBlend &w, int count, bool texturesOnly) {
    const TEXTURE_STAGE_BLEND_D3D9 &b = w.blend;
    TEXTURE_STAGE_BLEND_D3D9 &c = CACHE.blend;
    const bool forced = g_D3D9DeviceState.forceRefresh != 0, fixedPath = !w.shaderPath;
    ApplyRenderState(c.alphaFunc, b.alphaFunc, RS_ALPHAFUNC, forced);
    ApplyRenderState(c.alphaRef, b.alphaRef, RS_ALPHAREF, forced);
    ApplyRenderState(c.alphaTestEnable, b.alphaTestEnable, RS_ALPHATESTENABLE, forced);
    ApplyRenderState(c.alphaBlendEnable, b.alphaBlendEnable, RS_ALPHABLENDENABLE, forced);
    ApplyTextureFactor(b.textureFactor, fixedPath, forced);
    if (!texturesOnly && !fixedPath) ApplyTermSwitches(w.wholeTerm, w.mixTerm, forced);
    ApplyRenderState(c.srcBlend, b.srcBlend, RS_SRCBLEND, forced);
    ApplyRenderState(c.destBlend, b.destBlend, RS_DESTBLEND, forced);
    ApplyRenderState(c.blendOp, b.blendOp, RS_BLENDOP, forced);
    ApplyRenderState(c.separateAlphaEnable, b.separateAlphaEnable, RS_SEPARATEALPHABLENDENABLE, forced);
    ApplyRenderState(c.srcBlendAlpha, b.srcBlendAlpha, RS_SRCBLENDALPHA, forced);
    ApplyRenderState(c.destBlendAlpha, b.destBlendAlpha, RS_DESTBLENDALPHA, forced);
    ApplyRenderState(c.blendOpAlpha, b.blendOpAlpha, RS_BLENDOPALPHA, forced);
    const int deviceStages = g_D3D9DeviceInfo.textureStageCount;
    int stage = 0;
    for (; stage < count; ++stage) {
        // Past the first two stages the chain goes on only behind an enabled stage, unless shadow
        // maps are in use (their stages lie behind the closing one).
        if (stage >= 2 && !texturesOnly && g_ShadowMapSlotCount <= 0 &&
            !(fixedPath && b.stages[stage - 1].alphaOp != DISABLE))
            break;
        const TEXTURE_STAGE_RECORD_D3D9 &r = b.stages[stage];
        if (forced || r.texture != c.stages[stage].texture) SetBindTexture(stage, r.texture);
        if (fixedPath) ApplyTexCoord(stage, r.texCoordIndex, forced);
        if (texturesOnly) continue;
        if (!fixedPath) {
            if (stage == 0) SetPixelShader_D3D9(w.shader, 1);
            continue;
        }
        if (stage == 0) SetPixelShader_D3D9(nullptr, 0);
        if (stage < deviceStages) ApplyStageOps(stage, r, forced);
    }
    if (!fixedPath && !texturesOnly && count == 0) SetPixelShader_D3D9(w.shader, 1);
    if (fixedPath && !texturesOnly && count == 0) SetPixelShader_D3D9(nullptr, 0);
    for (; stage < D3D9_BLEND_STAGES; ++stage) {
        if (forced || c.stages[stage].texture) SetBindTexture(stage, nullptr);
        if (!forced) continue;
        if (stage < deviceStages) {
            ApplyTexCoord(stage, 0, true);
            if (!texturesOnly && fixedPath) {
                TEXTURE_STAGE_RECORD_D3D9 off = {};
                off.resultTemp = 0;
                off.alphaOp = off.colorOp = DISABLE;
                off.alphaArg1 = off.alphaArg2 = off.colorArg1 = off.colorArg2 = DIFFUSE;
                ApplyStageOps(stage, off, true);
            }
        }
    }
}

// While shadow maps are in use, stages 8, 9 and 10 take the textures of the front end's shadow-map
// slots 0, 1 and 2, read clamped and linearly; each shadow map raises the stage count to reach it.
// A slot without a valid shadow map leaves its stage without a texture. The new count.
int PlaceShadowMaps(TEXTURE_STAGE_BLEND_D3D9 &b, int count) {
    if (g_ShadowMapSlotCount <= 0) return count;
    enum : uint32_t { CLAMP = 3, FILTER_MAG = 16, FILTER_MIN = 17, FILTER_MIP = 18, LINEAR = 2 };
    for (int slot = 0; slot < 3; ++slot) {
        const int stage = D3D9_SHADOW_MAP_FIRST_STAGE + slot;
        TEXTURE_STAGE_RECORD_D3D9 &r = b.stages[stage];
        r.texCoordIndex = 0;
        r.resultTemp = 0;
        SHADOW_MAP_RECORD *map = g_ShadowMapSlots[slot] > 0 ? GetShadowMapRecord(g_ShadowMapSlots[slot], 0) : nullptr;
        r.texture = map ? D3D9Base<IDirect3DBaseTexture9>(ShadowMapObjects_D3D9(map).Texture()) : nullptr;
        if (!r.texture) continue;
        SetTextureAddressUVW_D3D9(CLAMP, CLAMP, CLAMP, stage);
        SetSamplerFilter_D3D9(stage, FILTER_MIN, LINEAR);
        SetSamplerFilter_D3D9(stage, FILTER_MAG, LINEAR);
        SetSamplerFilter_D3D9(stage, FILTER_MIP, LINEAR);
        if (count < stage + 1) count = stage + 1;
    }
    return count;
}

// The textures of a description whose texture fields are handles.
void ResolveHandles(TEXTURE_STAGE_BLEND_D3D9 &b) {
    for (TEXTURE_STAGE_RECORD_D3D9 &r : b.stages)
        r.texture = g_D3D9Steps.textureOfHandle ? g_D3D9Steps.textureOfHandle(r.textureHandle) : nullptr;
}

} // namespace

int TempRegisterUsable_D3D9() { return g_D3D9DeviceInfo.tempRegisterUsable != 0; }

int SetStageTexture_D3D9(int stage, IDirect3DBaseTexture9 *texture) {
    if (!IsDeviceCreated_D3D9() || stage < 0 || stage >= D3D9_BLEND_STAGES) return -1;
    SetBindTexture(stage, texture);
    return 0;
}

int BuildTextureStageBlend_D3D9(const TEXTURE_STAGE_BLEND_D3D9 *description, int texturesOnly,
                                int descriptionUsesHandles, int allowShader) {
    if (!IsDeviceCreated_D3D9()) return -1;
    WorkBlend w = {};
    TEXTURE_STAGE_BLEND_D3D9 &b = w.blend;
    ClearRecords(b.stages);
    b.textureFactor = 0xFFFFFFFF;
    b.srcBlendAlpha = b.destBlendAlpha = b.blendOpAlpha = -1;
    w.shaderPath = allowShader && g_GraphicsState.caps.programmableShaders == 1 && !BlendTexture();
    int count;
    if (description) {
        b = *description;
        if (descriptionUsesHandles) ResolveHandles(b);
        count = b.stageCount < 0 ? 0 : b.stageCount > D3D9_BLEND_STAGES ? D3D9_BLEND_STAGES : b.stageCount;
    } else {
        if (!g_D3D9DeviceState.forceRefresh && !g_D3D9DrawSettings.blendSettingsChanged) {
            if (!g_D3D9DrawSettings.texturesChanged) return -1;
            RebindTextures();
            return 0;
        }
        g_D3D9DrawSettings.blendSettingsChanged = g_D3D9DrawSettings.texturesChanged = 0;
        g_D3D9DeviceState.changed = 1;
        BuildFromDrawSettings(w, allowShader != 0);
        if (b.stageCount != CACHE.blend.stageCount) {
            CACHE.blend.stageCount = b.stageCount;
            const int32_t forced = g_D3D9DeviceState.forceRefresh;
            g_D3D9DeviceState.forceRefresh = 1;
            SetDrawMode_D3D9(g_D3D9DeviceState.drawMode);
            // A shared value of -1 (samplers set one by one) is not spread over the others.
            if (g_D3D9DeviceState.maxAnisotropyShared >= 1) SetMaxAnisotropy_D3D9(g_D3D9DeviceState.maxAnisotropyShared, -1);
            g_D3D9DeviceState.forceRefresh = forced;
        }
        count = b.stageCount + 1 > D3D9_BLEND_STAGES ? D3D9_BLEND_STAGES : b.stageCount + 1;
        if (g_D3D9DrawSettings.alphaTestFunc != -1) b.alphaTestEnable = 1, b.alphaFunc = g_D3D9DrawSettings.alphaTestFunc, b.alphaRef = g_D3D9DrawSettings.alphaTestRef;
        count = PlaceShadowMaps(b, count);
        if (g_D3D9DrawSettings.keepDestAlpha) {
            b.separateAlphaEnable = 1;
            b.srcBlendAlpha = ZERO, b.destBlendAlpha = ONE, b.blendOpAlpha = OP_ADD;
        }
    }
    Apply(w, count, texturesOnly != 0);
    return 0;
}

int SetTextureStageBlend_D3D9(const TEXTURE_STAGE_BLEND_D3D9 *description, int texturesOnly,
                              int descriptionUsesHandles, int allowShader) {
    FlushPendingDraws_D3D9();
    BuildTextureStageBlend_D3D9(description, texturesOnly, descriptionUsesHandles, allowShader);
    g_D3D9DrawSettings.blendSettingsChanged = g_D3D9DrawSettings.texturesChanged = 1;
    g_D3D9DeviceState.changed = 1;
    return 0;
}

void ResetTextureStageBlend_D3D9() {
    std::memset(&CACHE, 0, sizeof CACHE);
    for (TEXTURE_STAGE_RECORD_D3D9 &r : CACHE.blend.stages) {
        r.alphaArg1 = r.colorArg1 = TEXTURE;
        r.alphaArg2 = r.colorArg2 = DIFFUSE;
        r.alphaOp = r.colorOp = DISABLE;
    }
    g_D3D9DrawSettings = {};
    g_D3D9Batch.vertexType = 0;
    g_D3D9Batch.skipDraw = 0;
    g_D3D9DrawSettings.alphaTestFunc = -1;
    g_D3D9DrawSettings.borderParam = -1;
    g_D3D9DrawSettings.blendSettingsChanged = 1;
}

int SetDrawTexture_D3D9(IDirect3DBaseTexture9 *texture) {
    if (!IsDeviceCreated_D3D9()) return -1;
    if (texture == g_D3D9DrawSettings.drawTexture && !g_D3D9DeviceState.forceRefresh) return 0;
    if (!g_D3D9DeviceState.forceRefresh) FlushPendingDraws_D3D9();
    if ((texture == nullptr) != (g_D3D9DrawSettings.drawTexture == nullptr)) g_D3D9DrawSettings.blendSettingsChanged = 1;
    g_D3D9DrawSettings.drawTexture = texture;
    g_D3D9DrawSettings.texturesChanged = 1;
    g_D3D9DeviceState.changed = 1;
    return 0;
}
