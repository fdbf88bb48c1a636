#!/usr/bin/env python3
"""The permutation generator of the shader build: every program of every shader pack, as a job
for the compiler tool (compiler/shadercc.cpp), with the pack and the slot or file name it fills.

Direct3D 11: d3d11/Base2D.hlsl, d3d11/Draw3D.hlsl and d3d11/Model.hlsl (the last two behind the
shared d3d11/Lighting.hlsli), compiled with D3DCompile once per program (macros below).
Direct3D 9: assembly for D3DAssemble. Wine's compiler cannot build these models from HLSL (no
tex2D in ps_3_0; in vs_2_0 no dot, no register binding, and constants of its own in c0..c8, where
the back end keeps the projection), so the vertex shader is d3d9/Base2DVertexShader.vsh and the
pixel shaders are put together here.

The slot map and the names follow media/shader/MdShaderPack.h; shaderpack checks them again.
Run alone, it lists the jobs: gen_shaders.py [--list].
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


class Job:
    """One program: `tool` is "compile" (HLSL, `source` a file, `defines`) or "assemble" (`text`).
    `lower` asks for the SV_Target1 discard rewrite."""

    def __init__(self, pack, place, tool, profile=None, source=None, text=None, defines=(), lower=False):
        self.pack = pack
        self.place = place  # int slot, or str file name
        self.tool = tool
        self.profile = profile
        self.source = source
        self.text = text
        self.defines = list(defines)
        self.lower = lower

    @property
    def name(self):
        place = "%03d" % self.place if isinstance(self.place, int) else self.place
        return "%s/%s" % (self.pack, place)

    def source_text(self):
        if self.text is not None:
            return self.text
        with open(self.source, encoding="utf-8") as f:
            return f.read()


# ---- Direct3D 11: the 2-D base pack ------------------------------------------------------------

D3D11_HLSL = os.path.join(HERE, "d3d11", "Base2D.hlsl")


def d3d11_base2d():
    jobs = []

    def hlsl(slot, profile, lower=False, **defines):
        jobs.append(Job("d3d11-base2d", slot, "compile", profile, D3D11_HLSL,
                        defines=sorted((k, str(v)) for k, v in defines.items()), lower=lower))

    for vertex_type in range(7):  # slots 0..6
        hlsl(vertex_type, "vs_4_0", PROGRAM=1, VERTEX_TYPE=vertex_type)
    for kind in range(7):  # slots 7..20: kind x 2 + alpha-test variant
        for variant in range(2):
            hlsl(7 + kind * 2 + variant, "ps_4_0", True, PROGRAM=4, TEXTURED=0, BLEND_TEXTURE=0, BLEND_KIND=kind,
                 IGNORE_COLOR=0, IGNORE_ALPHA=0, ALPHA_TEST_ANY=variant)
    for table in range(4):  # slots 21..244: textured, then blend textures of kind 0, 1, 2
        for kind in range(7):
            for ignore_color in range(2):
                for ignore_alpha in range(2):
                    for variant in range(2):
                        slot = 21 + table * 56 + kind * 8 + ignore_color * 4 + ignore_alpha * 2 + variant
                        hlsl(slot, "ps_4_0", True, PROGRAM=4, TEXTURED=1, BLEND_TEXTURE=table, BLEND_KIND=kind,
                             IGNORE_COLOR=ignore_color, IGNORE_ALPHA=ignore_alpha, ALPHA_TEST_ANY=variant)
    # 245, 246: the mask (red channel) and its reversed form; 247..250 and 251..254: channels a, r, g, b.
    hlsl(245, "ps_4_0", True, PROGRAM=5, MASK_CHANNEL=1, MASK_REVERSE=0)
    hlsl(246, "ps_4_0", True, PROGRAM=5, MASK_CHANNEL=1, MASK_REVERSE=1)
    for channel in range(4):
        hlsl(247 + channel, "ps_4_0", True, PROGRAM=5, MASK_CHANNEL=channel, MASK_REVERSE=0)
        hlsl(251 + channel, "ps_4_0", True, PROGRAM=5, MASK_CHANNEL=channel, MASK_REVERSE=1)
    hlsl(255, "vs_4_0", PROGRAM=2)
    hlsl(256, "vs_4_0", PROGRAM=3)
    hlsl(257, "ps_4_0", PROGRAM=6)
    return jobs


# ---- Direct3D 11: the 3-D draw pack ------------------------------------------------------------
# The slot map of media/shader/MdShaderPack.h. The light slots' types are read from the constant
# block, so every rank of a tier holds the same program: each distinct program is compiled once.

D3D11_DRAW3D_HLSL = os.path.join(HERE, "d3d11", "Draw3D.hlsl")
D3D11_LIGHTING_HLSLI = os.path.join(HERE, "d3d11", "Lighting.hlsli")


def with_lighting(path):
    """The text of a program file with the shared lighting steps in front (the compiler has no
    include)."""
    texts = []
    for p in (D3D11_LIGHTING_HLSLI, path):
        with open(p, encoding="utf-8") as f:
            texts.append(f.read())
    return "\n".join(texts)
RANK6 = 84   # non-increasing sequences of six light types
RANK3A = 20  # of three light types
RANK3B = 10  # of three light classes


def d3d11_draw3d():
    jobs = []

    text = with_lighting(D3D11_DRAW3D_HLSL)

    def hlsl(slot, profile, lower=False, **defines):
        jobs.append(Job("d3d11-draw3d", slot, "compile", profile, D3D11_DRAW3D_HLSL, text,
                        defines=sorted((k, str(v)) for k, v in defines.items()), lower=lower))

    def pixel(slot, lights, shadow, kind, alpha_test):
        hlsl(slot, "ps_4_0", True, PROGRAM=2, LIGHTS=lights, SHADOW=shadow, BLEND_KIND=kind,
             ALPHA_TEST_ANY=alpha_test)

    for fog in range(4):
        for shadow in range(2):
            hlsl(0 + fog + 4 * shadow, "vs_4_0", PROGRAM=1, FOG_MODE=fog, SHADOW=shadow)
    for shadow in range(2):
        for rank in range(RANK6):
            for kind in range(7):
                for alpha_test in range(2):
                    pixel(8 + ((shadow * RANK6 + rank) * 7 + kind) * 2 + alpha_test, 6, shadow, kind, alpha_test)
    for slot in (2360, 2361):
        hlsl(slot, "vs_4_0", PROGRAM=3)
    for fog in range(4):
        hlsl(2362 + fog, "vs_4_0", PROGRAM=1, FOG_MODE=fog, SHADOW=0)
    for fog in range(4):
        for shadow in range(2):
            for rank in range(RANK3A):
                hlsl(2366 + rank + 20 * (fog + 4 * shadow), "vs_4_0", PROGRAM=1, FOG_MODE=fog, SHADOW=shadow)
    for alpha_test in range(2):
        hlsl(2526 + alpha_test, "ps_4_0", True, PROGRAM=4, ALPHA_TEST_ANY=alpha_test)
    for kind in range(7):
        for alpha_test in range(2):
            pixel(2528 + alpha_test + 2 * kind, 0, 0, kind, alpha_test)
    for shadow in range(2):
        for rank in range(RANK3B):
            for kind in range(7):
                for alpha_test in range(2):
                    pixel(2542 + alpha_test + 2 * ((rank + 10 * shadow) * 7 + kind), 3, shadow, kind, alpha_test)
    return jobs


# ---- Direct3D 11: the model pack ---------------------------------------------------------------
# The tables of media/model/MdModelRender.h in pack order. The light-combination digits (K, L) choose
# no code of their own (the programs read the light types), so every slot of one program shares it;
# nor does the light count (c) of the pixel-lit tables, whose programs light every slot per pixel as
# the lit ones do. Built: the vertex programs of the outline, unlit, lit and pixel-lit tables, and
# the pixel programs of normal and toon materials, lit, per-pixel lit and unlit (normal map, second
# diffuse layer or sphere map, shadow maps received), the special output types' pixel programs and
# the shadow-map pass's vertex programs; its pixel programs are special type 4's, the depth (the toon
# materials' depth is that of the others: their d and q digits choose no code). The slots no state
# selects stay empty: special-type slots 0 to 5 and shadow-map toon slots 4 to 11.

D3D11_MODEL_HLSL = os.path.join(HERE, "d3d11", "Model.hlsl")
MODEL_TABLES = [("alternate pixel", 2), ("pixel-lit vertex", 48), ("toon 1 pixel-lit pixel", 192),
                ("toon 2 pixel-lit pixel", 72), ("normal pixel-lit pixel", 240), ("special pixel", 18),
                ("shadow-map outline vertex", 6), ("outline vertex", 24), ("shadow-map vertex", 6),
                ("unlit vertex", 24), ("lit vertex", 960), ("shadow-map toon pixel", 24), ("shadow-map pixel", 2),
                ("toon 1 unlit pixel", 4), ("toon 2 unlit pixel", 4), ("normal unlit pixel", 10),
                ("toon 1 lit pixel", 320), ("toon 2 lit pixel", 120), ("normal lit pixel", 400)]


def model_table_start(name):
    start = 0
    for table, size in MODEL_TABLES:
        if table == name:
            return start
        start += size
    raise KeyError(name)


def bone_blend_macros(bones=54):
    """BLEND_BONES_4 and BLEND_BONES_8: every bone of the block at its constant index, weighted by the
    vertex's weights whose blend index (3 x the bone) names it, added into the rows m0, m1, m2."""
    def macro(name, pairs):
        steps = []
        for b in range(bones):
            k = 3 * b
            # Blend indices are whole multiples of 3: 1 - |index - k| is 1 for k and below -1 otherwise.
            weight = " + ".join("dot(saturate(1.0 - abs(%s - %d.0)), %s)" % (i, k, w) for i, w in pairs)
            steps.append("w = %s; m0 = m0 + w * g_BoneRows[%d]; m1 = m1 + w * g_BoneRows[%d]; "
                         "m2 = m2 + w * g_BoneRows[%d];" % (weight, k, k + 1, k + 2))
        return "#define %s { float w; %s }\n" % (name, " ".join(steps))
    return (macro("BLEND_BONES_4", [("fi0", "blendWeight0")]) +
            macro("BLEND_BONES_8", [("fi0", "blendWeight0"), ("fi1", "blendWeight1")]))


def d3d11_model():
    jobs = []
    text = bone_blend_macros() + with_lighting(D3D11_MODEL_HLSL)

    def hlsl(table, index, profile, lower=False, **defines):
        jobs.append(Job("d3d11-model", model_table_start(table) + index, "compile", profile, D3D11_MODEL_HLSL,
                        text, defines=sorted((k, str(v)) for k, v in defines.items()), lower=lower))

    def vertex(table, index, skin, fog, outline=0, normal_map=0, shadow=0):
        hlsl(table, index, "vs_4_0", PROGRAM=1, SKIN=skin, FOG_MODE=fog, OUTLINE=outline, NORMAL_MAP=normal_map,
             SHADOW=shadow)

    def pixel(table, index, lights, alpha_test, layer_blend, normal_map=0, shadow=0):
        hlsl(table, index, "ps_4_0", True, PROGRAM=2, LIGHTS=lights, ALPHA_TEST_ANY=alpha_test,
             LAYER_BLEND=layer_blend, NORMAL_MAP=normal_map, SHADOW=shadow)

    for skin in range(3):
        for normal_map in range(2):
            for fog in range(4):
                # The outline and unlit programs light nothing: the normal map changes only the layout.
                key = fog + 4 * (normal_map + 2 * skin)
                vertex("outline vertex", key, skin, fog, outline=1)
                vertex("unlit vertex", key, skin, fog)
                for shadow in range(2):
                    key = fog + 4 * (normal_map + 2 * (skin + 3 * shadow))
                    vertex("pixel-lit vertex", key, skin, fog, normal_map=normal_map, shadow=shadow)
                    for lights in range(20):
                        vertex("lit vertex", lights + 20 * key, skin, fog, normal_map=normal_map, shadow=shadow)
    for alpha_test in range(2):
        for layer in range(5):
            pixel("normal unlit pixel", alpha_test + 2 * layer, 0, alpha_test, layer)
            for normal_map in range(2):
                for shadow in range(2):
                    key = normal_map + 2 * (layer + 5 * shadow)
                    for lights in range(10):
                        pixel("normal lit pixel", alpha_test + 2 * (lights + 10 * key), 6, alpha_test, layer,
                              normal_map, shadow)
                    for count in range(6):
                        pixel("normal pixel-lit pixel", alpha_test + 2 * (count + 6 * key), 6, alpha_test, layer,
                              normal_map, shadow)
    d3d11_model_toon(hlsl)
    for skin in range(3):
        for normal_map in range(2):
            key = normal_map + 2 * skin
            vertex("shadow-map vertex", key, skin, 0, normal_map=normal_map)
            vertex("shadow-map outline vertex", key, skin, 0, outline=1, normal_map=normal_map)
    for alpha_test in range(2):
        def special(table, index, kind):
            hlsl(table, index, "ps_4_0", True, PROGRAM=4, SPECIAL_TYPE=kind, ALPHA_TEST_ANY=alpha_test,
                 NORMAL_MAP=0, SHADOW=0, LAYER_BLEND=0)
        for kind in range(3, 9):
            special("special pixel", alpha_test + 2 * kind, kind)
        special("shadow-map pixel", alpha_test, 4)
        for d in range(2):
            special("shadow-map toon pixel", alpha_test + 2 * d, 4)
        for q in range(3):
            special("shadow-map toon pixel", 12 + alpha_test + 4 * q, 4)
    return jobs


def d3d11_model_toon(hlsl):
    """The toon pixel programs: type 1 by the normal-map digit n, the diffuse gradation's multiply
    digit d, the specular gradation's add digit p and the shadow digit h; type 2 by the sphere digit q
    and h (its tables have no n); the unlit ones by d alone. The lit and per-pixel lit tables share
    one program over their light digits (L, c). `hlsl` adds a job of the model pack."""

    def toon(table, index, toon_type, lights, alpha_test, d=0, p=0, q=0, n=0, h=0):
        hlsl(table, index, "ps_4_0", True, PROGRAM=3, TOON=toon_type, LIGHTS=lights, ALPHA_TEST_ANY=alpha_test,
             TOON_DIFFUSE_MUL=d, TOON_SPECULAR_ADD=p, SPHERE=q, NORMAL_MAP=n, SHADOW=h)

    for a in range(2):
        for d in range(2):
            toon("toon 1 unlit pixel", a + 2 * d, 1, 0, a, d=d)
        toon("toon 2 unlit pixel", a, 2, 0, a)
        for h in range(2):
            for d in range(2):
                for p in range(2):
                    for n in range(2):
                        key = n + 2 * (p + 2 * (d + 2 * h))
                        for lights in range(10):
                            toon("toon 1 lit pixel", a + 2 * (lights + 10 * key), 1, 6, a, d, p, n=n, h=h)
                        for count in range(6):
                            toon("toon 1 pixel-lit pixel", a + 2 * (count + 6 * key), 1, 6, a, d, p, n=n, h=h)
            for q in range(3):
                key = q + 3 * h
                for lights in range(10):
                    toon("toon 2 lit pixel", a + 2 * (lights + 10 * key), 2, 6, a, q=q, h=h)
                for count in range(6):
                    toon("toon 2 pixel-lit pixel", a + 2 * (count + 6 * key), 2, 6, a, q=q, h=h)


# ---- Direct3D 11: the filter archive -----------------------------------------------------------
# The filters' and blends' programs by file name (media/gfx/MdGraphFilterPasses.h lists the names).

D3D11_FILTER_HLSL = os.path.join(HERE, "d3d11", "Filter.hlsl")
D3D11_FILTER_SAMPLING_HLSL = os.path.join(HERE, "d3d11", "FilterSampling.hlsl")
D3D11_FILTER_BLEND_HLSL = os.path.join(HERE, "d3d11", "FilterBlend.hlsl")
BLEND_MODES = ["Normal", None, "Multiple", "Difference", "Add", "Screen", "Overlay", "Dodge", "Burn", "Darken",
               "Lighten", "SoftLight", "HardLight", "Exclusion", "Normal_AlphaCh", "Add_AlphaCh", "Multiple_AOnly"]


def blend_programs():
    """The blend programs of both APIs: (file name, blend code 0 or 2..16, pma)."""
    for pma in (0, 1):
        for mode, name in enumerate(BLEND_MODES):
            if name:
                yield "BasBF_%s%s.pso" % (name, ("", "_PMA")[pma]), mode, pma


def channel_mix_programs():
    """The channel mix's named programs of both APIs: (file name, selectors, pma). One source channel
    in red, green and blue (grey) or the source's red, green and blue (ordered), the alpha from a
    blend graph's channel (selector 4..7); and the general one (selectors None)."""
    letters = "RGBA"
    for pma in (0, 1):
        suffix = ("", "_PMA")[pma]
        for a in range(4):
            for rgb in ((0, 0, 0), (1, 1, 1), (2, 2, 2), (0, 1, 2)):
                name = "RGBAMix_S%sS%sS%sB%s%s.pso" % (letters[rgb[0]], letters[rgb[1]], letters[rgb[2]], letters[a],
                                                        suffix)
                yield name, rgb + (4 + a,), pma
        yield "RGBAMix_Base%s.pso" % suffix, None, pma


def channel_mix_slots():
    """The precompiled channel mixes of four source channels: (slot pma + 2 (A + 4 (B + 4 (G + 4 R))),
    selectors, pma)."""
    for slot in range(512):
        pma, rest = slot & 1, slot >> 1
        yield slot, ((rest >> 6) & 3, (rest >> 4) & 3, (rest >> 2) & 3, rest & 3), pma


def d3d11_filters():
    jobs = []

    def hlsl(name, filter_id, lower=False, source=D3D11_FILTER_HLSL, **defines):
        defines["FILTER"] = filter_id
        jobs.append(Job("d3d11-filter-archive", name, "compile", "ps_4_0", source,
                        defines=sorted((k, str(v)) for k, v in defines.items()), lower=lower))

    def both(base, filter_id, **defines):
        hlsl(base + ".pso", filter_id, PMA=0, **defines)
        hlsl(base + "_PMA.pso", filter_id, PMA=1, **defines)

    hlsl("Mono.pso", 0)
    for greater, compare in ((0, "Less"), (1, "Greater")):
        for fill in (0, 1):
            for pma in (0, 1):
                hlsl("BrightClip%s%s%s.pso" % ("Fill" if fill else "", compare, "_PMA" if pma else ""), 1,
                     lower=not fill, GREATER=greater, FILL=fill, PMA=pma)
    both("BrightnessScale", 2)
    both("Hsb_HSB_BASE", 3, HUE_LOCK=0)
    both("Hsb_HSB_HLOCK", 3, HUE_LOCK=1)
    both("Invert", 4)
    both("Level", 5)
    both("TwoColor", 6)
    both("GradientMap", 7, REVERSE=0)
    both("GradientMapRev", 7, REVERSE=1)
    both("Replacement", 8)
    hlsl("PremultipliedAlpha.pso", 9)
    hlsl("InterpolatedAlpha.pso", 10)
    for rra in (0, 1):
        for uv in (0, 1):
            hlsl("Y2uv%dToRgb%s.pso" % (2 - uv, "_RRA" if rra else ""), 11, UV_GRAPH=uv, RRA=rra)
    hlsl("FloatColorScale.pso", 12)
    for pixels, taps in ((8, 4), (16, 8), (32, 16)):
        hlsl("Gauss_%02dPixel_PS.pso" % pixels, 0, source=D3D11_FILTER_SAMPLING_HLSL, TAPS=taps)
    for factor, taps in ((2, 1), (4, 4), (8, 16)):
        hlsl("DownScaleX%d.pso" % factor, 1, source=D3D11_FILTER_SAMPLING_HLSL, TAPS=taps)
    hlsl("Bicubic.pso", 2, source=D3D11_FILTER_SAMPLING_HLSL)
    hlsl("Lanczos3.pso", 3, source=D3D11_FILTER_SAMPLING_HLSL)
    # The ambient occlusion's three passes: occlusion, blur, mix.
    for index, name in enumerate(("SSAO.pso", "SSAO_Blur.pso", "SSAO_MIX.pso")):
        hlsl(name, 0, source=os.path.join(HERE, "d3d11", "FilterSsao.hlsl"), PASS=index)

    def blend(pack, place, **defines):
        jobs.append(Job(pack, place, "compile", "ps_4_0", D3D11_FILTER_BLEND_HLSL,
                        defines=sorted((k, str(v)) for k, v in defines.items())))

    for name, mode, pma in blend_programs():
        blend("d3d11-filter-archive", name, MODE=mode, PMA=pma)
    for name, selectors, pma in channel_mix_programs():
        if selectors:
            blend("d3d11-filter-archive", name, MODE=1, PMA=pma, SEL_R=selectors[0], SEL_G=selectors[1],
                  SEL_B=selectors[2], SEL_A=selectors[3])
        else:
            blend("d3d11-filter-archive", name, MODE=1, PMA=pma, GENERAL=1)
    for slot, selectors, pma in channel_mix_slots():
        blend("d3d11-filter-code", slot, MODE=1, PMA=pma, SEL_R=selectors[0], SEL_G=selectors[1], SEL_B=selectors[2],
              SEL_A=selectors[3])
    return jobs


# ---- Direct3D 9: the basic pack ----------------------------------------------------------------
# Pixel shader constants: c0 = (0, 0.5, 1, 2) and c5 the texture factor (blue, green, red, alpha),
# both written by the back end; c6.x 1 where family 0 writes the whole term, c6.y 1 where it writes
# the mix's term (below), else 0; c22
# the add colour (0, red, green, blue); c29 to c31 defined here.

PS_DEFS = ("def c31, 4.0, 0.001, 0.999, 0.0\n"
           "def c30, 255.0, 0.002, 0.0039215686, 0.0000152587890625\n")
EIGHT_BIT_DEFS = "def c29, 0.00390625, 256.0, 0.99609375, 0.0\n"


def family_colour(family, textured):
    """The colour of family 0..6 into r0.xyz from the colour in r0.xyz and the final alpha in r0.w;
    textured draws multiply by the diffuse colour v0, untextured ones take it as the colour."""
    # The product in whole 8-bit steps, the fraction dropped (less a margin for the float error of
    # the interpolated colour): floor(255 x + 0.002) / 255, with floor(y) = y - frc(y).
    modulate = ("mul r0.xyz, r0, v0\nmul r0.xyz, r0, c30.x\nadd r0.xyz, r0, c30.y\nfrc r3.xyz, r0\n"
                "add r0.xyz, r0, -r3\nmul r0.xyz, r0, c30.z\n") if textured else ""
    invert = "add r0.xyz, c0.z, -r0\n"
    x4 = "mul_sat r0.xyz, r0, c31.x\n"
    by_alpha = "mul r0.xyz, r0, v0.w\n"
    return [
        modulate,                                           # 0: colour
        modulate + "lrp r0.xyz, r0.w, r0, c0.z\n",          # 1: towards white as alpha falls
        invert + modulate,                                  # 2: inverted
        modulate + x4,                                      # 3: times 4
        modulate + by_alpha,                                # 4: premultiplied
        invert + modulate + by_alpha,                       # 5: inverted, premultiplied
        modulate + x4 + by_alpha,                           # 6: times 4, premultiplied
    ][family]


ADD_COLOUR = "add_sat r0.x, r0, c22.y\nadd_sat r0.y, r0, c22.z\nadd_sat r0.z, r0, c22.w\n"

# The software renderer's 8-bit inputs, floor(x) being x - frc(x): the colour r0.xyz in 255ths (with
# a margin above the float error, below 1/255) into r1.xyz, the texel alpha r3.w into r2.w and the
# parameter v0.w into r4.w.
EIGHT_BIT_INPUTS = (
    "mad r1.xyz, r0, c30.x, c30.y\nfrc r2.xyz, r1\nadd r1.xyz, r1, -r2\n"
    "mul r2.w, r3.w, c30.x\nadd r2.w, r2.w, c0.y\nfrc r4.w, r2.w\nadd r2.w, r2.w, -r4.w\n"
    "mul r4.w, v0.w, c30.x\nadd r4.w, r4.w, c0.y\nfrc r5.w, r4.w\nadd r4.w, r4.w, -r5.w\n")
# Family 0 with c6.x at 1 (adding and subtracting, drawn with the source factor one): the whole term
# that the software renderer puts on the destination, truncated at each step: the colour times the
# parameter in 255ths for an opaque texel, or times the texel alpha and the parameter in 65536ths
# for a translucent one. The target rounds the written colour to nearest, so the whole value
# arrives exactly.
WHOLE_TERM = (
    "mul r5.w, r2.w, r4.w\nmul r2.xyz, r1, r5.w\nmul r2.xyz, r2, c30.w\n"
    "frc r5.xyz, r2\nadd r2.xyz, r2, -r5\n"                                      # translucent
    "mul r5.xyz, r1, r4.w\nmad r5.xyz, r5, c30.z, c30.y\nfrc r1.xyz, r5\nadd r5.xyz, r5, -r1\n"  # opaque
    "add r2.w, r2.w, -c30.x\ncmp r5.xyz, r2.w, r5, r2\nmul r5.xyz, r5, c30.z\n"
    "lrp r0.xyz, c6.x, r5, r0\n")

# Family 1 (blend mode 11) multiplies the destination by the factor in r0.xyz. The software renderer
# mixes the product colour x destination / 256 into the destination with the weight parameter / 256
# (an opaque texel) or texel alpha x parameter / 65536, truncating each: the factor is that mix's
# slope, 1 - weight (256 - colour) / 256, truncated to 255ths, the nearest a single factor comes.
MULTIPLY_FACTOR = EIGHT_BIT_INPUTS + (
    "mul r5.w, r2.w, r4.w\nmul r5.w, r5.w, c30.w\nmul r6.w, r4.w, c29.x\n"
    "add r2.w, r2.w, -c30.x\ncmp r5.w, r2.w, r6.w, r5.w\n"
    "add r1.xyz, -r1, c29.y\nmul r1.xyz, r1, r5.w\nmul r1.xyz, r1, c29.z\nadd r1.xyz, -r1, c30.x\n"
    "frc r2.xyz, r1\nadd r1.xyz, r1, -r2\nmul r0.xyz, r1, c30.z\n")


# Family 0 with c6.y at 1 (mixing: blend mode 1, and a translucent texel in mode 0, drawn with the
# source factor one and the destination factor one less the written alpha): the software renderer
# takes floor((s w + d (W - w)) / W) with w / W = parameter / 256 for an opaque texel, or texel alpha
# x parameter / 65536 for a translucent one, a parameter of 255 counting as 256. The program writes
# the source's part truncated, floor(s w / W), and w / W as the alpha, which the target rounds to the
# nearest 255th: with the device rounding the destination's part, every pixel comes within 1 of the
# software renderer's. Reads the 8-bit inputs before the whole term overwrites them.
MIX_TERM = (
    "add r6.w, r4.w, -c30.x\ncmp r6.w, r6.w, c29.y, r4.w\n"                         # the parameter, 255 as 256
    "mul r7.w, r6.w, c29.x\nmul r6.w, r6.w, r2.w\nmul r6.w, r6.w, c30.w\n"
    "add r7.x, r2.w, -c30.x\ncmp r7.w, r7.x, r7.w, r6.w\n"                          # the weight w / W
    "mul r6.xyz, r1, r7.w\nfrc r7.xyz, r6\nadd r6.xyz, r6, -r7\nmul r6.xyz, r6, c30.z\n")
MIX_OUTPUT = "lrp r0.xyz, c6.y, r6, r0\nlrp r0.w, c6.y, r7.w, r0.w\n"


def ps_output(family, texel_alpha):
    """The add colour and the output; family 0 writes the whole term where c6.x asks for it and
    the mix's term where c6.y does."""
    if family != 0:
        return ADD_COLOUR + "mov oC0, r0\n"
    return ADD_COLOUR + texel_alpha + EIGHT_BIT_INPUTS + MIX_TERM + WHOLE_TERM + MIX_OUTPUT + "mov oC0, r0\n"


def ps_nonetex(family):
    # An untextured colour adds as an opaque texel.
    return ("ps_2_0\n" + PS_DEFS + (EIGHT_BIT_DEFS if family == 0 else "") + "dcl v0\nmov r0, v0\n" +
            family_colour(family, False) +
            ps_output(family, "mov r3.w, c0.z\n"))


def ps_blend(blend, family, ignore_color, ignore_alpha):
    """blend 0: the draw texture alone (sampler 0, coordinates 0); 1..3: with a blend texture of
    kind 0..2, placed as the fixed-function stages place them (kinds 0 and 1: blend texture on
    sampler 0 at coordinates 0, draw texture on sampler 1 at coordinates 1; kind 2 the other way)."""
    s = "ps_2_0\n" + PS_DEFS + (EIGHT_BIT_DEFS if blend == 0 and family in (0, 1) else "") + "dcl v0\ndcl t0.xy\n"
    if blend:
        s += "dcl t1.xy\n"
    s += "dcl_2d s0\n" + ("dcl_2d s1\n" if blend else "")
    if blend == 0:
        s += "texld r0, t0, s0\n"
    elif blend in (1, 2):
        s += "texld r1, t0, s0\ntexld r0, t1, s1\n"
    else:
        s += "texld r0, t1, s0\ntexld r1, t0, s1\n"
    if ignore_color:
        s += "mov r0.xyz, c0.z\n" + ("mov r1.xyz, c0.z\n" if blend else "")
    if ignore_alpha:
        s += "mov r0.w, c0.z\n"
    if blend == 1:  # cross-fade by the factor's alpha
        s += "lrp r0, c5.w, r1, r0\n"
    if blend == 2:  # border: the blend alpha moved by the factor's alpha, scaled by its blue
        s += ("add_sat r2.w, r1.w, c5.w\nmul r2.w, r2.w, c5.x\nmul_sat r2.w, r2.w, v0.w\n"
              "mul r0.w, r0.w, r2.w\n")
    elif blend == 3:
        s += "mul r0.w, r0.w, r1.w\nmul r0.w, r0.w, v0.w\n"
    else:
        s += "mov r3.w, r0.w\nmul r0.w, r0.w, v0.w\n"
    if blend == 0 and family == 1:
        return s + "mul r0.xyz, r0, v0\n" + MULTIPLY_FACTOR + ps_output(family, "")
    return s + family_colour(family, True) + ps_output(family if blend == 0 else -1, "")


def ps_mask(channel, reverse):
    """Holds the pixel back where the mask (sampler 1, coordinates 1) is above 0.001 (reversed:
    below 0.999); elsewhere the colour of sampler 0 at coordinates 0 passes."""
    component = "wxyz"[channel]  # a, r, g, b
    test = ("add r1, r1.%s, -c31.z\n" % component) if reverse else ("add r1, -r1.%s, c31.y\n" % component)
    return ("ps_2_0\n" + PS_DEFS + "dcl t0.xy\ndcl t1.xy\ndcl_2d s0\ndcl_2d s1\n"
            "texld r1, t1, s1\n" + test + "texkill r1\ntexld r0, t0, s0\nmov oC0, r0\n")


def d3d9_basic():
    jobs = []

    def asm(name, text):
        jobs.append(Job("d3d9-basic", name, "assemble", text=text))

    with open(os.path.join(HERE, "d3d9", "Base2DVertexShader.vsh"), encoding="utf-8") as f:
        asm("Base2DVertexShader.vso", f.read())
    for family in range(7):
        for ach in range(2):  # the blend setup picks ach 0; ach 1 carries the same program
            asm("ps_nonetex_type%d_ach%d.pso" % (family, ach), ps_nonetex(family))
    for blend in range(4):
        for family in range(7):
            for ignore_color in range(2):
                for ignore_alpha in range(2):
                    for ach in range(2):
                        asm("ps_blend%d_type%d_igcolor%d_igtalpha%d_ach%d.pso" % (blend, family, ignore_color,
                                                                                   ignore_alpha, ach),
                            ps_blend(blend, family, ignore_color, ignore_alpha))
    asm("ps_mask_blend.pso", ps_mask(1, False))
    for channel, letter in enumerate("argb"):
        asm("ps_mask_blend_use_grhandle_ch%s.pso" % letter, ps_mask(channel, False))
        asm("ps_mask_blend_use_grhandle_ch%s_reverse.pso" % letter, ps_mask(channel, True))
    return jobs


# ---- Direct3D 9: the filter archive -------------------------------------------------------------
# The colour filters' programs by file name (media/gfx/MdGraphFilterPasses.h lists the names), in
# ps_2_0 assembly: the pass source on sampler 0 at coordinates 0, a second texture (level curve,
# gradient map, UV graph) on sampler 1, the filter's registers from c0 (constant set 1); the
# constants below are defined from c23 up. Every instruction reads at most one constant register,
# every reciprocal is of a value kept away from 0 and every choice is a cmp (x >= 0 picks the
# first), so that no infinity meets a multiplication. r10 and r11 are the alpha division's own.

D3D9_FILTER_DEFS = ("def c31, 0.001, 1.0, 0.0, 0.5\n"
                    "def c30, 2.0, 0.000001, 0.16666667, 6.0\n"
                    "def c29, 3.0, 2.0, 4.0, 0.0019608\n"
                    "def c28, 1.0, -1.0, -1.0, 0.0\n"
                    "def c27, -1.0, 2.0, 2.0, 0.0\n"
                    "def c23, 1.0, 0.0, 0.0, 0.0\n")


# The Y/UV programs' own constants: c19 (255, 0.5, 1 / 255), c20 the samples' centres (16, 128,
# 128), c21 and c22 the weights of the processor's tables (19,070, 26,148, 6,406, 13,320 and 33,062
# in units of 1/16384).
YUV_DEFS = ("def c19, 255.0, 0.5, 0.0039215686, 0.0\n"
            "def c20, 16.0, 128.0, 128.0, 0.0\n"
            "def c21, 1.1639404296875, 1.595947265625, 0.3909912109375, 0.81298828125\n"
            "def c22, 2.0179443359375, 0.0, 0.0, 0.0\n")


def ps9_yuv_bytes(mask):
    """The samples of r6 (the mask's components) as bytes less their centres."""
    return ("mad r6.{m}, r6, c19.x, c19.y\nfrc r7.{m}, r6\nadd r6.{m}, r6, -r7\nadd r6.{m}, r6, -c20\n"
            ).format(m=mask)


def ps9_head(second=False):
    """The source pixel in r0."""
    return ("ps_2_0\n" + D3D9_FILTER_DEFS + "dcl t0\ndcl_2d s0\n" + ("dcl_2d s1\n" if second else "") +
            "texld r0, t0, s0\n")


def ps9_unpremultiply(r):
    """r.rgb divided by r.a, 0 where r.a is below 0.001."""
    return ("max r10.w, {r}.w, c31.x\nrcp r10.w, r10.w\nadd r10.x, {r}.w, -c31.x\n"
            "cmp r11.w, r10.x, r10.w, c31.z\nmul {r}.xyz, {r}, r11.w\n").format(r=r)


def ps9_premultiply(r):
    return "mul {r}.xyz, {r}, {r}.w\n".format(r=r)


def ps9_brighten(src, dst):
    """The brightness step of the HSB filter into dst.xyz, clamped: c + (1 - c) c0.z above 0,
    c (1 + c0.z) otherwise."""
    return ("add r2.xyz, c31.y, -{s}\nmad r2.xyz, r2, c0.z, {s}\nmad r3.xyz, {s}, c0.z, {s}\n"
            "cmp {d}.xyz, -c0.z, r3, r2\nmov_sat {d}.xyz, {d}\n").format(s=src, d=dst)


def ps9_saturation_lightness(c):
    """Of colour c: r2 = (max, min, max - min, max + min), r3.w the HSL saturation (0 for a grey)."""
    return ("max r2.x, {c}.x, {c}.y\nmax r2.x, r2.x, {c}.z\nmin r2.y, {c}.x, {c}.y\nmin r2.y, r2.y, {c}.z\n"
            "add r2.z, r2.x, -r2.y\nadd r2.w, r2.x, r2.y\n"
            "add r3.x, c31.y, -r2.w\nadd r3.y, c30.x, -r2.w\ncmp r3.z, r3.x, r2.w, r3.y\n"
            "max r3.z, r3.z, c30.y\nrcp r3.z, r3.z\nmul r3.w, r2.z, r3.z\n").format(c=c)


def ps9_hue_color(h, dst):
    """dst.xyz = the saturated colour of hue h (sixths): (|h - 3| - 1, 2 - |h - 2|, 2 - |h - 4|), clamped."""
    return ("mov {d}, {h}\nadd {d}.xyz, {d}.w, -c29\nabs {d}.xyz, {d}\nmul {d}.xyz, {d}, c28\n"
            "add_sat {d}.xyz, {d}, c27\n").format(h=h, d=dst)


def ps9_from_hsl(hue, s, l, dst):
    """dst.xyz from a hue colour, saturation and lightness: m = hue s + 0.5 (1 - s); m 2l up to
    l = 0.5, else m + (1 - m)(2l - 1). Uses r6 to r9."""
    return ("lrp r9.xyz, {s}, {hue}, c31.w\nadd r6.x, {l}, {l}\nmul r7.xyz, r9, r6.x\nadd r6.y, r6.x, -c31.y\n"
            "lrp r8.xyz, r6.y, c31.y, r9\nadd r6.z, c31.w, -{l}\ncmp {d}.xyz, r6.z, r7, r8\n"
            ).format(hue=hue, s=s, l=l, d=dst)


def ps9_filter(kind, pma=False, **k):
    unpm = ps9_unpremultiply("r0") if pma else ""
    if kind == "mono":
        return ps9_head() + "dp3 r1.x, r0, c0\nadd r0.xyz, r1.x, c1\nmov oC0, r0\n"
    if kind == "bright_clip":
        s = ps9_head() + unpm + "dp3 r1.x, r0, c1\n"
        s += "add r1, -r1.x, c0.x\n" if k["greater"] else "add r1, r1.x, -c0.x\n"  # >= 0: kept
        if k["fill"]:
            return s + "cmp r2, r1.x, r0, c2\n" + (ps9_premultiply("r2") if pma else "") + "mov oC0, r2\n"
        return s + "texkill r1\n" + (ps9_premultiply("r0") if pma else "") + "mov oC0, r0\n"
    if kind == "brightness_scale":
        return (ps9_head() + unpm + ps9_saturation_lightness("r0") +
                # The hue colour (c - min) / (max - min), 0 for a grey.
                "max r4.w, r2.z, c30.y\nrcp r4.w, r4.w\nadd r4.xyz, r0, -r2.y\nmul r4.xyz, r4, r4.w\n"
                # The new lightness, clamped.
                "mul r5.x, r2.w, c31.w\nadd r5.x, r5.x, -c0.x\nmul_sat r5.x, r5.x, c0.y\n" +
                ps9_from_hsl("r4", "r3.w", "r5.x", "r0") + (ps9_premultiply("r0") if pma else "") + "mov oC0, r0\n")
    if kind == "hsb_to_hsl":  # pass 0: brightness, then (hue / 6, saturation, lightness, alpha)
        return (ps9_head() + unpm + ps9_brighten("r0", "r1") + ps9_saturation_lightness("r1") +
                # Hue in sixths: the channel that is the maximum decides, red first, then green.
                "max r4.w, r2.z, c30.y\nrcp r4.w, r4.w\nadd r4.xyz, r1.yzxw, -r1.zxyw\nmul r4.xyz, r4, r4.w\n"
                "add r4.y, r4.y, c30.x\nadd r4.z, r4.z, c29.z\nadd r5.x, r4.x, c30.w\ncmp r5.y, r4.x, r4.x, r5.x\n"
                "add r7.xyz, r1, -r2.x\ncmp r6.y, r7.y, r4.y, r4.z\ncmp r6.x, r7.x, r5.y, r6.y\n"
                "mul r8.x, r6.x, c30.z\nmov r8.y, r3.w\nmul r8.z, r2.w, c31.w\nmov r8.w, r0.w\nmov oC0, r8\n")
    if kind == "hsl_to_rgb":  # pass 1: hue moved, saturation scaled, colour rebuilt
        return (ps9_head() +
                "mul r1.x, r0.x, c30.w\nadd r2.x, r1.x, c0.x\nadd r2.y, r2.x, c30.w\ncmp r2.z, r2.x, r2.x, r2.y\n"
                "add r2.w, r2.z, -c30.w\ncmp r3, r2.w, r2.w, r2.z\n" + ps9_hue_color("r3.x", "r4") +
                "mad_sat r5.x, r0.y, c0.y, r0.y\n" + ps9_from_hsl("r4", "r5.x", "r0.z", "r1") +
                "mov_sat r1.xyz, r1\nmov r1.w, r0.w\n" + (ps9_premultiply("r1") if pma else "") + "mov oC0, r1\n")
    if kind == "hsb_hue_lock":  # one pass: brightness, the hue of c0.x, saturation scaled
        return (ps9_head() + unpm + ps9_brighten("r0", "r1") + ps9_saturation_lightness("r1") +
                ps9_hue_color("c0.x", "r4") + "mad_sat r5.x, r3.w, c0.y, r3.w\nmul r5.y, r2.w, c31.w\n" +
                ps9_from_hsl("r4", "r5.x", "r5.y", "r1") +
                "mov_sat r1.xyz, r1\nmov r1.w, r0.w\n" + (ps9_premultiply("r1") if pma else "") + "mov oC0, r1\n")
    if kind == "invert":
        return (ps9_head() + unpm + "add r0.xyz, c31.y, -r0\n" + (ps9_premultiply("r0") if pma else "") +
                "mov oC0, r0\n")
    if kind == "level":  # each channel's integer step, the curve's red at its texel (t, 0), floored
        return (ps9_head(True) + unpm + "mad r1.xyz, r0, c0.x, -c0.y\nmul r1.xyz, r1, c0.z\nfrc r2.xyz, r1\n"
                "add r1.xyz, r1, -r2\nmax r1.xyz, r1, c31.z\nmin r1.xyz, r1, c0.w\nmad r1.xyz, r1, c1.z, c1.w\n"
                "mul r2, r1.x, c23\nmul r3, r1.y, c23\nmul r4, r1.z, c23\n"
                "texld r5, r2, s1\ntexld r6, r3, s1\ntexld r7, r4, s1\n"
                "mov r9.x, r5.x\nmov r9.y, r6.x\nmov r9.z, r7.x\nmad r9.xyz, r9, c1.x, c1.y\nfrc r8.xyz, r9\n"
                "add r9.xyz, r9, -r8\nmul r0.xyz, r9, c2.x\n" + (ps9_premultiply("r0") if pma else "") +
                "mov oC0, r0\n")
    if kind == "two_color":  # luminance above c0.w: c2, else c1
        return (ps9_head() + unpm + "dp3 r1.x, r0, c0\nadd r1.x, c0.w, -r1.x\nmov r3, c2\n"
                "cmp r2, r1.x, c1, r3\n" + (ps9_premultiply("r2") if pma else "") + "mov oC0, r2\n")
    if kind == "gradient_map":  # the map at (luminance, 0), the source's alpha times the map's
        return (ps9_head(True) + unpm + "dp3 r1.x, r0, c0\n" + ("add r1.x, c31.y, -r1.x\n" if k["reverse"] else "") +
                "mul r2, r1.x, c23\ntexld r3, r2, s1\n" + (ps9_unpremultiply("r3") if pma else "") +
                "mul r3.w, r0.w, r3.w\n" + (ps9_premultiply("r3") if pma else "") + "mov oC0, r3\n")
    if kind == "replacement":  # every channel within 0.0019608 of c0: c1
        return (ps9_head() + unpm + "add r1, r0, -c0\nabs r1, r1\nmax r1.x, r1.x, r1.y\nmax r1.x, r1.x, r1.z\n"
                "max r1.x, r1.x, r1.w\nadd r1.x, r1.x, -c29.w\ncmp r2, r1.x, r0, c1\n" +
                (ps9_premultiply("r2") if pma else "") + "mov oC0, r2\n")
    if kind == "premultiply":
        return ps9_head() + ps9_premultiply("r0") + "mov oC0, r0\n"
    if kind == "unpremultiply":
        return ps9_head() + ps9_unpremultiply("r0") + "mov oC0, r0\n"
    if kind == "yuv":
        # The movie frames' BT.601 video-range conversion in the integer steps of the processor's
        # tables (units of 1/16384, floored, clamped): each sample made its byte again (times 255,
        # rounded), then R = floor(Ky (Y - 16) + Krv (V - 128)) and so on, all exact in the floats
        # of the device, so that a frame converted here and one converted on the processor agree.
        uv, rra = k["uv"], k["rra"]
        s = ps9_head(uv).replace("ps_2_0\n", "ps_2_0\n" + YUV_DEFS, 1)
        if uv:  # U in the UV graph's red, V in its alpha
            s += "mov r1, t0\nmul r1.xy, r1, c0\ntexld r2, r1, s1\nmov r6.x, r0.x\nmov r6.y, r2.x\nmov r6.z, r2.w\n"
        else:
            s += "mov r6.xyz, r0\n"
        s += (ps9_yuv_bytes("xyz") + "mul r8.x, r6.x, c21.x\nmad r5.x, r6.z, c21.y, r8.x\n"
              "mad r5.y, r6.y, -c21.z, r8.x\nmad r5.y, r6.z, -c21.w, r5.y\nmad r5.z, r6.y, c22.x, r8.x\n"
              "frc r7.xyz, r5\nadd r5.xyz, r5, -r7\nmul_sat r5.xyz, r5, c19.z\n")
        if not rra:
            return s + "mov r5.w, c31.y\nmov oC0, r5\n"
        # Alpha: the red formula at the pixel half a Y-graph width to the right.
        s += "mov r1, t0\nadd r1.x, r1.x, c0.z\ntexld r9, r1, s0\nmov r6.x, r9.x\n"
        if uv:
            s += "mov r1, t0\nmul r1.xy, r1, c0\nadd r1.x, r1.x, c0.w\ntexld r2, r1, s1\nmov r6.z, r2.w\n"
        else:
            s += "mov r6.z, r9.z\n"
        return s + (ps9_yuv_bytes("xz") + "mul r8.x, r6.x, c21.x\nmad r8.x, r6.z, c21.y, r8.x\nfrc r7.x, r8.x\n"
                    "add r8.x, r8.x, -r7.x\nmul_sat r5.w, r8.x, c19.z\nmov oC0, r5\n")
    raise ValueError(kind)


def ps9_gauss(taps):
    """The centre texel times w0 (c1.x) plus, for j = 1 .. taps - 1, wj (c(1 + j / 4), component j % 4)
    times the pair of bilinear samples at t0 plus and minus the offset c(5 + j)."""
    s = "ps_2_0\ndcl t0\ndcl_2d s0\ntexld r0, t0, s0\nmul r0, r0, c1.x\n"
    for j in range(1, taps):
        w = "c%d.%s" % (1 + j // 4, "xyzw"[j % 4])
        s += ("add r1, t0, c{o}\nadd r2, t0, -c{o}\ntexld r3, r1, s0\ntexld r4, r2, s0\n"
              "add r3, r3, r4\nmad r0, r3, {w}, r0\n").format(o=5 + j, w=w)
    return s + "mov oC0, r0\n"


def ps9_down_scale(taps):
    """The mean of the bilinear samples at t0 plus each offset c0 .. c(taps - 1)."""
    s = "ps_2_0\ndef c22, 1.0, 0.25, 0.0625, 0.0\ndcl t0\ndcl_2d s0\n"
    for j in range(taps):
        s += "add r1, t0, c%d\ntexld r2, r1, s0\n" % j
        s += "mov r0, r2\n" if j == 0 else "add r0, r0, r2\n"
    return s + "mul r0, r0, c22.%s\nmov oC0, r0\n" % {1: "x", 4: "y", 16: "z"}[taps]


def ps9_bicubic():
    """Cubic convolution (a = -1) of the 4 x 4 texels around the pixel, read nearest: t0..t3 the
    column x0 - 1 and t4..t7 the column x0 at the rows y0 - 1 .. y0 + 2, the columns x0 + 1 and
    x0 + 2 those plus c1 (2 / tw). The fractions come from t5 times c0 (the texture size); the four
    weights of a fraction f are the products of (1, f, f^2, f^3) with the rows c10..c13."""
    s = ("ps_2_0\ndef c10, 0.0, -1.0, 2.0, -1.0\ndef c11, 1.0, 0.0, -2.0, 1.0\ndef c12, 0.0, 1.0, 1.0, -1.0\n"
         "def c13, 0.0, 0.0, -1.0, 1.0\n" + "".join("dcl t%d\n" % i for i in range(8)) + "dcl_2d s0\n"
         "mul r1, t5, c0\nfrc r1.xy, r1\nmul r2, r1, r1\nmul r3, r2, r1\n")
    for axis, weights in (("x", "r4"), ("y", "r6")):
        s += "mov r5.x, c11.x\nmov r5.y, r1.{a}\nmov r5.z, r2.{a}\nmov r5.w, r3.{a}\n".format(a=axis)
        s += "".join("dp4 {w}.{c}, r5, c{r}\n".format(w=weights, c="xyzw"[i], r=10 + i) for i in range(4))
    for column in range(4):
        sets = range(0, 4) if column in (0, 2) else range(4, 8)
        coords = []
        for row, t in enumerate(sets):
            if column < 2:
                coords.append("t%d" % t)
            else:
                r = ("r1", "r2", "r3", "r5")[row]  # r4 and r6 hold the weights
                s += "add %s, t%d, c1\n" % (r, t)
                coords.append(r)
        s += "".join("texld r%d, %s, s0\n" % (7 + row, coords[row]) for row in range(4))
        s += "mul r11, r7, r6.x\nmad r11, r8, r6.y, r11\nmad r11, r9, r6.z, r11\nmad r11, r10, r6.w, r11\n"
        s += "mul r0, r11, r4.x\n" if column == 0 else "mad r0, r11, r4.%s, r0\n" % "xyzw"[column]
    return s + "mov oC0, r0\n"


def ps9_lanczos3():
    """Lanczos-3 of the 6 x 6 texels around the pixel, read nearest at their centres, in shader model
    3.0 (36 reads and the weights' sines pass what ps_2_0 holds). t2 less half a texel, times the
    texture size c0, gives the neighbourhood's texel (x0, y0) (its whole part) and the phase f; the
    weight of the tap at offset o (-2..3) is L(o - f) = 3 sin(pi x) sin(pi x / 3) / (pi x)^2, 1 at
    x = 0, where sin(pi (o - f)) = -sin(pi f) for an even o and sin(pi f) for an odd one, so that
    every sincos stays within -pi..pi. The sum is clamped to 0..1."""
    s = ("ps_3_0\ndef c20, 3.14159265, 0.33333333, 0.5, 1.0\ndef c21, 0.000001, 0.0, 0.0, 0.0\n"
         "def c23, -2.0, -1.0, 0.0, 1.0\ndef c24, 2.0, 3.0, 0.0, 0.0\ndef c25, -3.0, 3.0, -3.0, 3.0\n"
         "dcl_texcoord2 v0.xy\ndcl_2d s0\n"
         # p, its fraction f, the texel centre t of (x0, y0) and one texel d.
         "mul r0.xy, v0, c0\nfrc r1.xy, r0\nadd r2.xy, r0, -r1\nadd r2.xy, r2, c20.z\n"
         "rcp r3.x, c0.x\nrcp r3.y, c0.y\nmul r2.xy, r2, r3\n")
    offsets = ["c23.x", "c23.y", "c23.z", "c23.w", "c24.x", "c24.y"]
    signs = ["c25.x", "c25.y", "c25.z", "c25.w", "c25.x", "c25.y"]
    for axis, regs in (("x", ("r6", "r7")), ("y", ("r8", "r9"))):
        s += "mul r5.x, r1.{a}, c20.x\nsincos r5.y, r5.x\n".format(a=axis)
        for k in range(6):
            weight = "%s.%s" % (regs[k // 4], "xyzw"[k % 4])
            s += ("add r10.x, {o}, -r1.{a}\nmul r10.y, r10.x, c20.x\nmul r10.z, r10.y, c20.y\nsincos r11.y, r10.z\n"
                  "mul r10.w, r10.y, r10.y\nmax r11.x, r10.w, c21.x\nrcp r11.x, r11.x\nmul r11.x, r11.x, r11.y\n"
                  "mul r11.x, r11.x, r5.y\nmul r11.x, r11.x, {sign}\nadd r10.w, -r10.w, c21.x\n"
                  "cmp {w}, r10.w, c20.w, r11.x\n").format(o=offsets[k], a=axis, sign=signs[k], w=weight)
    # The six column and row coordinates of the texel centres.
    s += ("mad r12, c23, r3.x, r2.x\nmad r13.xy, c24, r3.x, r2.x\nmad r14, c23, r3.y, r2.y\n"
          "mad r15.xy, c24, r3.y, r2.y\nmov r19, c21.yyyy\n")
    column = ["r12.x", "r12.y", "r12.z", "r12.w", "r13.x", "r13.y"]
    row = ["r14.x", "r14.y", "r14.z", "r14.w", "r15.x", "r15.y"]
    wx = ["r6.x", "r6.y", "r6.z", "r6.w", "r7.x", "r7.y"]
    wy = ["r8.x", "r8.y", "r8.z", "r8.w", "r9.x", "r9.y"]
    for j in range(6):
        s += "mov r19.y, %s\n" % row[j]
        for i in range(6):
            s += "mov r19.x, %s\ntexld r18, r19, s0\n" % column[i]
            s += ("mul r17, r18, %s\n" if i == 0 else "mad r17, r18, %s, r17\n") % wx[i]
        s += ("mul r16, r17, %s\n" if j == 0 else "mad r16, r17, %s, r16\n") % wy[j]
    return s + "mov_sat oC0, r16\n"


# The blend operations: the source on sampler 0 at coordinates 0 (r0), the blend graph on sampler 1
# at coordinates 1 (r1); c0 the ratio, c1 One (1, 1, 1, 1), read by Screen; the channel mix's
# general program reads its selectors (selector + 0.5) from c1. k = b.a x ratio in r2.w (b.a
# clamped to 0..1 first in Overlay, Dodge, Burn and HardLight). Every division is of a value kept
# away from 0, every choice a cmp (x >= 0 picks the first) into a register none of its sources is;
# the scalar steps (rcp, pow) go channel by channel.

D3D9_BLEND_DEFS = D3D9_FILTER_DEFS + ("def c22, 0.999, 0.0001, 0.25, 4.0\n"
                                      "def c21, 0.5, 1.5, 2.5, 3.5\n"
                                      "def c20, 4.0, 8.0, 12.0, 0.0\n")


def ps9_blend_head(pma):
    s = "ps_2_0\n" + D3D9_BLEND_DEFS + "dcl t0\ndcl t1\ndcl_2d s0\ndcl_2d s1\ntexld r0, t0, s0\ntexld r1, t1, s1\n"
    return s + (ps9_unpremultiply("r0") + ps9_unpremultiply("r1") if pma else "")


def ps9_per_channel(text):
    return "".join(text.format(c=c) for c in "xyz")


def ps9_overlay(test):
    """Overlay and HardLight: 2 s b where the test channel is below 0.5, else 1 - 2 (1 - s)(1 - b),
    clamped."""
    return ("mul r4.xyz, r0, r1\nadd r4.xyz, r4, r4\nadd r5.xyz, c31.y, -r0\nadd r6.xyz, c31.y, -r1\n"
            "mul r5.xyz, r5, r6\nadd r5.xyz, r5, r5\nadd r5.xyz, c31.y, -r5\n"
            "add r6.xyz, %s, -c31.w\ncmp r3.xyz, r6, r5, r4\nmov_sat r3.xyz, r3\n" % test)


def ps9_blend(mode, pma):
    """Blend code `mode` (0, 2..16): the colour modes give s + (f - s) k with the source's alpha,
    f in r3; 14 and 15 mix alpha too; 16 changes only the alpha."""
    s = ps9_blend_head(pma)
    if mode in (6, 7, 8, 12):
        s += "mov_sat r2.w, r1.w\nmul r2.w, r2.w, c0.x\n"
    else:
        s += "mul r2.w, r1.w, c0.x\n"
    f = {
        0: "mov r3.xyz, r1\n",
        2: "mul r3.xyz, r0, r1\n",
        3: "add_sat r3.xyz, r0, -r1\n",
        4: "add_sat r3.xyz, r0, r1\n",
        5: "add r3.xyz, c1, -r0\nadd r4.xyz, c1, -r1\nmul r3.xyz, r3, r4\nadd r3.xyz, c1, -r3\n",
        6: ps9_overlay("r0"),
        12: ps9_overlay("r1"),
        # Dodge: s / (1 - b) at most 1 where b <= 0.999, else 1.
        7: ("add r4.xyz, c31.y, -r1\nmax r4.xyz, r4, c31.x\n" + ps9_per_channel("rcp r5.{c}, r4.{c}\n") +
            "mul r5.xyz, r0, r5\nmin r5.xyz, r5, c31.y\nadd r6.xyz, -r1, c22.x\ncmp r3.xyz, r6, r5, c31.y\n"),
        # Burn: 1 - (1 - s) / b clamped where b > 0.0001, else b.
        8: ("max r4.xyz, r1, c22.y\n" + ps9_per_channel("rcp r5.{c}, r4.{c}\n") +
            "add r6.xyz, c31.y, -r0\nmul r6.xyz, r6, r5\nadd_sat r5.xyz, c31.y, -r6\n"
            "add r6.xyz, -r1, c22.y\ncmp r3.xyz, r6, r1, r5\n"),
        9: "min r3.xyz, r0, r1\n",
        10: "max r3.xyz, r0, r1\n",
        # SoftLight: s to the power 2 (1 - b) below b = 0.5, else 0.5 / b.
        11: ("add r4.xyz, c31.y, -r1\nadd r4.xyz, r4, r4\nmax r5.xyz, r1, c31.x\n" +
             ps9_per_channel("rcp r6.{c}, r5.{c}\n") + "mul r6.xyz, r6, c31.w\nadd r7.xyz, r1, -c31.w\n"
             "cmp r8.xyz, r7, r6, r4\n" + ps9_per_channel("pow r3.{c}, r0.{c}, r8.{c}\n")),
        13: "mul r4.xyz, r0, r1\nadd r4.xyz, r4, r4\nadd r3.xyz, r0, r1\nadd r3.xyz, r3, -r4\n",
    }
    if mode in f:
        s += f[mode] + "add r3.xyz, r3, -r0\nmad r0.xyz, r3, r2.w, r0\n"
    elif mode in (14, 15):
        # a = k + s.a (1 - k); the colour divided by a, 0 where a is 0 (not defined by the mix).
        s += "add r4.w, c31.y, -r2.w\nmul r4.x, r0.w, r4.w\nadd r5.w, r2.w, r4.x\n"
        if mode == 14:
            s += "mul r6.xyz, r1, r2.w\nmad r6.xyz, r0, r4.x, r6\n"
        else:
            s += "mul r6.xyz, r0, r0.w\nmad r6.xyz, r1, r2.w, r6\n"
        s += "cmp r7.w, -r5.w, c31.y, r5.w\nrcp r7.w, r7.w\ncmp r8.w, -r5.w, c31.z, r7.w\n"
        s += ("mul r0.xyz, r6, r8.w\nmov r0.w, r5.w\n" if mode == 14 else "mul_sat r0.xyz, r6, r8.w\nmov_sat r0.w, r5.w\n")
    elif mode == 16:
        s += "mul r4.w, r0.w, r1.w\nadd r4.w, r4.w, -r0.w\nmad r0.w, r4.w, c0.x, r0.w\n"
    else:
        raise ValueError(mode)
    return s + (ps9_premultiply("r0") if pma else "") + "mov oC0, r0\n"


def ps9_channel_mix(selectors, pma):
    """Each output channel from selector 0..3 (the source's red, green, blue, alpha) or 4..7 (the
    blend graph's), built in; selectors None: the general program, each channel's selector + 0.5
    read from c1 (8..15: one minus the channel of selector - 8). In the general program the
    selector picks a vector of four candidates (s, b, 1 - s, 1 - b) by its quarter and the
    component by a one-hot weight of its remainder."""
    s = ps9_blend_head(pma)
    if selectors is not None:
        for out, sel in zip("xyzw", selectors):
            s += "mov r2.%s, r%d.%s\n" % (out, sel // 4, "xyzw"[sel % 4])
        return s + (ps9_premultiply("r2") if pma else "") + "mov oC0, r2\n"
    s += ("add r2, c31.y, -r0\nadd r3, c31.y, -r1\nmov r4, c1\nmul r5, r4, c22.z\nfrc r5, r5\n"
          "mul r5, r5, c22.w\nadd r6, r4, -c20.x\nadd r7, r4, -c20.y\nadd r8, r4, -c20.z\n")
    for c in "xyzw":
        s += ("add r9, r5.{c}, -c21\nabs r9, r9\nadd_sat r9, c31.y, -r9\ncmp r10, r6.{c}, r1, r0\n"
              "cmp r4, r7.{c}, r2, r10\ncmp r10, r8.{c}, r3, r4\ndp4 r11.{c}, r10, r9\n").format(c=c)
    return s + (ps9_premultiply("r11") if pma else "") + "mov oC0, r11\n"


def d3d9_filters():
    jobs = []

    def asm(name, text):
        jobs.append(Job("d3d9-filter-archive", name, "assemble", text=text))

    def both(base, kind, **k):
        asm(base + ".pso", ps9_filter(kind, False, **k))
        asm(base + "_PMA.pso", ps9_filter(kind, True, **k))

    asm("Mono.pso", ps9_filter("mono"))
    for width in (8, 16, 32):
        asm("Gauss_%02dPixel_PS.pso" % width, ps9_gauss(width // 2))
    for factor, taps in ((2, 1), (4, 4), (8, 16)):
        asm("DownScaleX%d.pso" % factor, ps9_down_scale(taps))
    asm("Bicubic.pso", ps9_bicubic())
    asm("Lanczos3.pso", ps9_lanczos3())
    for greater, compare in ((0, "Less"), (1, "Greater")):
        for fill in (0, 1):
            both("BrightClip%s%s" % ("Fill" if fill else "", compare), "bright_clip", greater=greater, fill=fill)
    both("BrightnessScale", "brightness_scale")
    both("Hsb_RGB_TO_HSB", "hsb_to_hsl")
    both("Hsb_HSB_TO_RGB", "hsl_to_rgb")
    both("Hsb_HSB_HLOCK", "hsb_hue_lock")
    both("Invert", "invert")
    both("Level", "level")
    both("TwoColor", "two_color")
    both("GradientMap", "gradient_map", reverse=0)
    both("GradientMapRev", "gradient_map", reverse=1)
    both("Replacement", "replacement")
    asm("PremultipliedAlpha.pso", ps9_filter("premultiply"))
    asm("InterpolatedAlpha.pso", ps9_filter("unpremultiply"))
    for rra in (0, 1):
        for uv in (0, 1):
            asm("Y2uv%dToRgb%s.pso" % (2 - uv, "_RRA" if rra else ""), ps9_filter("yuv", uv=uv, rra=rra))
    for name, mode, pma in blend_programs():
        asm(name, ps9_blend(mode, pma))
    for name, selectors, pma in channel_mix_programs():
        asm(name, ps9_channel_mix(selectors, pma))
    for slot, selectors, pma in channel_mix_slots():
        jobs.append(Job("d3d9-code", slot, "assemble", text=ps9_channel_mix(selectors, pma)))
    return jobs


# ---- Direct3D 9: the model shader families ---------------------------------------------------------
# The two size-table packs of the model renderer, each its families in order (media/d3d9/
# MdGfxD3D9Shaders.h numbers their entries by the digits of the shader indices). Shader model 3.0
# assembly. The light-combination digits choose no code of their own: the pixel programs light
# every one of the six light slots per pixel from the light blocks (c32 + 7i) and their kinds in
# c80 + i (on, directional, spot, 0; constant set 2), as the Direct3D 11 model programs do; nor does
# the specular digit of a vertex index, nor the normal-map digit of an unlit one. So the pack holds
# each distinct program once, at its family entry with those digits 0 (the light digit 1, the shader
# model digit 1); GetModelShaderProgramEntry_D3D9 maps every entry to it (the six-light families,
# the unlit vertex family and the shadow-map vertex family onto the lit vertex and pixel programs).
# The entries of shader model 2.0 devices (V6, P11 0) stay empty: those devices draw models through
# the fixed-function stages.
#
# Vertex inputs: the model declarations of the back end (position, blend indices and weights, tangent,
# binormal, normal, both colours, texture coordinates 0 and 1). Constants: c0 (0, 1, 0, 0), c2..c5
# the projection's columns, c6..c9 the view's, c10 fog (end / (end - start), -1 / (end - start),
# density, e), c11 and c12 the material's diffuse and specular, c43 (diffuse from the vertex,
# specular from the vertex), c44..c55 the three shadow maps' view-projection columns, c94 up the
# world matrix's rows or the bones' (three a bone; blend indices already times 3), c42 (set 2) the
# outline width, c88 and c89 (set 2) the texture-coordinate rows. Outputs: o0 position, o1 diffuse
# colour, o2 specular colour, o3 (u, v of the texture matrix, u, v of set 1), o4 view position and
# fog factor, o5 view normal, o6 and o7 view tangent and binormal, o8..o10 the shadow maps'
# coordinates, o11 the clip z and w.

D3D9_MODEL_VERTEX_FAMILIES = [("six-light vertex", 48), ("unlit vertex", 12), ("shadow-map vertex", 3),
                              ("outline vertex", 12), ("lit vertex", 3840)]
D3D9_MODEL_PIXEL_FAMILIES = [("six-light toon pixel", 32256), ("six-light pixel", 6720), ("special pixel", 9),
                             ("kind-2 pixel", 1), ("shadow-map toon pixel", 12), ("shadow-map pixel", 1),
                             ("unlit toon pixel", 4), ("unlit pixel", 5), ("lit toon pixel", 7680),
                             ("lit pixel", 3200)]


def d3d9_family_slot(families, name, entry):
    start = 0
    for family, size in families:
        if family == name:
            assert 0 <= entry < size
            return start + entry
        start += size
    raise KeyError(name)


def d3d9_lit_vertex_entry(fog, normal_map, skin, shadow):
    """V0 0, V1 1, V2 fog, V3 normal map, V4 skin, V5 shadow, V6 1."""
    return 2 * (1 + 20 * (fog + 4 * (normal_map + 2 * (skin + 3 * (shadow + 2)))))


def d3d9_lit_pixel_entry(specular, normal_map, specular_map, layer, shadow):
    """P0 specular, P1 1, P2 normal map, P3 specular map, P9 layer, P10 shadow, P11 1."""
    return specular + 2 * (1 + 10 * (normal_map + 2 * (specular_map + 2 * (layer + 5 * (shadow + 2)))))


def d3d9_lit_toon_entry(specular, normal_map, add, multiply, sphere, type2, shadow):
    """P0 specular, P1 1, P2 normal map, P3 0, P4 specular add, P5 diffuse multiply, P6 sphere,
    P7 type 2, P10 shadow, P11 1."""
    return specular + 2 * (1 + 10 * (normal_map + 2 * (0 + 2 * (add + 2 * (multiply + 2 * (sphere + 3 * (
        type2 + 2 * (shadow + 2))))))))


def vs9_model(fog, normal_map, skin, shadow, outline=False):
    s = "vs_3_0\ndcl_position v0\n"
    if skin:
        s += "dcl_blendindices v1\ndcl_blendweight v3\n"
    if skin == 2:
        s += "dcl_blendindices1 v2\ndcl_blendweight1 v4\n"
    if normal_map:
        s += "dcl_tangent v5\ndcl_binormal v6\n"
    s += ("dcl_normal v7\ndcl_color0 v8\ndcl_color1 v9\ndcl_texcoord0 v10\ndcl_texcoord1 v11\n"
          "dcl_position o0\ndcl_color0 o1\ndcl_color1 o2\ndcl_texcoord0 o3\ndcl_texcoord1 o4\ndcl_texcoord2 o5\n")
    if normal_map:
        s += "dcl_texcoord3 o6\ndcl_texcoord4 o7\n"
    if shadow:
        s += "dcl_texcoord5 o8\ndcl_texcoord6 o9\ndcl_texcoord7 o10\n"
    s += "dcl_texcoord8 o11\nmov r0, c0.yyyy\nmov r0.xyz, v0\n"
    # The rows r1, r2, r3 that take the vertex to the world: the world matrix or the weighted bones.
    if not skin:
        s += "mov r1, c94\nmov r2, c95\nmov r3, c96\n"
    else:
        s += "mova a0, v1\n"
        for k, c in enumerate("xyzw"):
            for r, row in ((1, 94), (2, 95), (3, 96)):
                s += ("mul r%d, v3.x, c%d[a0.x]\n" % (r, row) if k == 0 else
                      "mad r%d, v3.%s, c%d[a0.%s], r%d\n" % (r, c, row, c, r))
        if skin == 2:
            s += "mova a0, v2\n"
            for c in "xyzw":
                for r, row in ((1, 94), (2, 95), (3, 96)):
                    s += "mad r%d, v4.%s, c%d[a0.%s], r%d\n" % (r, c, row, c, r)
    s += ("dp4 r4.x, r0, r1\ndp4 r4.y, r0, r2\ndp4 r4.z, r0, r3\nmov r4.w, c0.y\n"
          "dp3 r5.x, v7, r1\ndp3 r5.y, v7, r2\ndp3 r5.z, v7, r3\n")
    if outline:  # pushed out along the world normal by the outline width
        s += "mov r12, c42\nmad r4.xyz, r5, r12.x, r4\n"
    s += ("dp4 r6.x, r4, c6\ndp4 r6.y, r4, c7\ndp4 r6.z, r4, c8\nmov r6.w, c0.y\n"
          "dp4 r7.x, r6, c2\ndp4 r7.y, r6, c3\ndp4 r7.z, r6, c4\ndp4 r7.w, r6, c5\nmov o0, r7\nmov o11, r7.zwzw\n"
          "dp3 r8.x, r5, c6\ndp3 r8.y, r5, c7\ndp3 r8.z, r5, c8\nmov r8.w, c0.x\nmov o5, r8\n")
    if outline:  # the outline colour, whatever the vertices carry
        s += "mov o1, c11\nmov o2, c12\n"
    else:  # the material's colours or the vertex's (c43)
        s += ("mov r10, c43\nmov r9, v8\nadd r9, r9, -c11\nmad o1, r10.x, r9, c11\n"
              "mov r9, v9\nadd r9, r9, -c12\nmad o2, r10.y, r9, c12\n")
    s += "dp4 r11.x, v10, c88\ndp4 r11.y, v10, c89\nmov r11.zw, v11.xyxy\nmov o3, r11\n"
    # The fog factor of the view depth: none, exp, exp2, linear.
    if fog == 0:
        s += "mov r6.w, c0.y\n"
    elif fog == 3:
        s += "mov r12, c10\nmad r6.w, r6.z, r12.y, r12.x\n"
    else:
        s += "mov r12, c10\nmul r13.x, r6.z, r12.z\n"
        if fog == 2:
            s += "mul r13.x, r13.x, r13.x\n"
        s += "pow r6.w, r12.w, -r13.x\n"
    s += "mov o4, r6\n"
    if normal_map:
        for v, o in ((5, 6), (6, 7)):
            s += ("dp3 r14.x, v%d, r1\ndp3 r14.y, v%d, r2\ndp3 r14.z, v%d, r3\n"
                  "dp3 r15.x, r14, c6\ndp3 r15.y, r14, c7\ndp3 r15.z, r14, c8\nmov r15.w, c0.x\nmov o%d, r15\n"
                  % (v, v, v, o))
    if shadow:
        for slot in range(3):
            first = 44 + 4 * slot
            s += "".join("dp4 r15.%s, r4, c%d\n" % (c, first + j) for j, c in enumerate("xyzw"))
            s += "mov o%d, r15\n" % (8 + slot)
    return s


# Pixel programs. Inputs: v0 the diffuse colour, v1 the specular colour, v2 the texture coordinates,
# v3 the view position and fog factor, v4 the view normal, then by program v5, v6 the tangent frame
# and v7..v9 the shadow maps' coordinates (or the clip z and w of the depth programs). Samplers: s0
# diffuse, s1 normal map, s2 specular map, s3 and s4 the toon gradations, s5 the sphere map, s7 the
# second diffuse layer, s8..s10 the shadow maps. Constants: c1 the scene's ambient on the material,
# c2..c4 the material's diffuse, specular and (power, ...), c5 the texture factor (its alpha the
# blend parameter and opacity), c8 the fog colour, c18..c21 the shadow maps' parameters (five a
# slot: two depth offsets, whether lights 0, 1, 2 take its shadow), c22 (switch, add colour),
# c32 + 7i the light blocks, c80 + i the light kinds. Every instruction reads at most one constant.
# Registers: r0 the texel, r1 P, r2 N, r3 V, r4 the power, r13 the shadows of lights 0..2, r14 and
# r15 the unweighted diffuse and ambient totals, r16..r18 the diffuse, specular and ambient sums,
# r19.w the summed incidence; each slot's term uses r9..r12, r21 and r25..r31.

D3D9_MODEL_LIGHT_KINDS = 80  # c80 + i: (on, directional, spot, 0) of light slot i (constant set 2)
PS9_MODEL_DEFS = "def c200, 0.0, 0.5, 1.0, 2.0\ndef c201, 0.00001, 0.00000000000000000001, 0.0, 0.0\n"


def ps9_model_head(normal_map=False, shadow=False, depth=False, samplers=(0,)):
    s = "ps_3_0\n" + PS9_MODEL_DEFS + "dcl_color0 v0\ndcl_color1 v1\ndcl_texcoord0 v2\ndcl_texcoord1 v3\ndcl_texcoord2 v4\n"
    if normal_map:
        s += "dcl_texcoord3 v5\ndcl_texcoord4 v6\n"
    if shadow:
        s += "dcl_texcoord5 v7\ndcl_texcoord6 v8\ndcl_texcoord7 v9\n"
    if depth:
        s += "dcl_texcoord8 v5\n"
    s += "".join("dcl_2d s%d\n" % i for i in samplers)
    return s + "mov r30, c200\ntexld r0, v2, s0\n"


def ps9_normal_from_map():
    """N bent by the normal map: the texel times 2 minus 1 in the normalised tangent frame."""
    return ("texld r5, v2, s1\nmad r5.xyz, r5, r30.w, -r30.z\nnrm r6.xyz, v5\nnrm r7.xyz, v6\n"
            "mul r8.xyz, r5.x, r6\nmad r8.xyz, r5.y, r7, r8\nmad r8.xyz, r5.z, r2, r8\nnrm r2.xyz, r8\n")


def ps9_shadows():
    """r13.xyz: the shadow lights 0, 1 and 2 receive, the product over the three maps of the map's
    test (the pixel's depth less the two offsets no deeper than the map) where the light takes it."""
    s = "mov r13, c200.zzzz\nmov r20, c18\nmov r21, c19\nmov r22, c20\nmov r23, c21\n"
    # (offset registers, the three use flags) of each slot in the packed parameters.
    slots = [(("r20.x", "r20.y"), ("r20.z", "r20.w", "r21.x")), (("r21.y", "r21.z"), ("r21.w", "r22.x", "r22.y")),
             (("r22.z", "r22.w"), ("r23.x", "r23.y", "r23.z"))]
    for slot, (offsets, uses) in enumerate(slots):
        s += ("rcp r5.w, v%d.w\nmul r5.xyz, v%d, r5.w\nmad r6.x, r5.x, r30.y, r30.y\nmad r6.y, r5.y, -r30.y, r30.y\n"
              "texld r7, r6, s%d\nadd r5.z, r5.z, -%s\nadd r5.z, r5.z, -%s\nadd r9.w, r7.x, -r5.z\n"
              "cmp r10.w, r9.w, r30.z, r30.x\nadd r10.w, r10.w, -r30.z\n") % (7 + slot, 7 + slot, 8 + slot,
                                                                             offsets[0], offsets[1])
        for light, use in zip("xyz", uses):
            s += "mad r11.w, %s, r10.w, r30.z\nmul r13.%s, r13.%s, r11.w\n" % (use, light, light)
    return s


def ps9_light_term(i, specular, totals):
    """Light slot i's share, skipped for a slot that is off: attenuated by distance and range, the
    spot cone and (slots 0 to 2) the shadow, directional lights at full strength. Written out for each
    slot: Wine's translation puts the end of the program after the last return, so a subroutine would
    leave the colour unwritten."""
    b, k = 32 + 7 * i, D3D9_MODEL_LIGHT_KINDS + i
    shadow = "r13.%s" % "xyz"[i] if i < 3 else None
    s = ("mov r27, c{k}\nif_lt r30.x, r27.x\n"
         "add r9.xyz, c{b}, -r1\ndp3 r9.w, r9, r9\nmax r9.w, r9.w, c201.y\nrsq r10.w, r9.w\nmul r10.xyz, r9, r10.w\n"
         "rcp r11.x, r10.w\nmov r25, c{b5}\nmov r26, c{b6}\nmad r11.y, r25.w, r11.x, r25.z\n"
         "mad r11.y, r26.x, r9.w, r11.y\nmax r11.y, r11.y, c201.y\nrcp r11.y, r11.y\nadd r11.z, r25.x, -r9.w\n"
         "cmp r11.y, r11.z, r11.y, r30.x\n"
         "mov r21, c{b1}\nnrm r12.xyz, -r21\ndp3 r12.w, r12, r10\nadd r12.w, r12.w, -r26.y\nmul_sat r12.w, r12.w, r26.z\n"
         "pow r28.w, r12.w, r25.y\ncmp r28.w, -r12.w, r30.x, r28.w\nadd r28.w, r28.w, -r30.z\n"
         "mad r28.w, r27.z, r28.w, r30.z\nmul r11.y, r11.y, r28.w\n"
         "lrp r29.xyz, r27.y, -r21, r10\nnrm r29.xyz, r29\nlrp r11.y, r27.y, r30.z, r11.y\n"
         "dp3 r31.x, r2, r29\nmax r31.x, r31.x, r30.x\n").format(k=k, b=b, b1=b + 1, b5=b + 5, b6=b + 6)
    s += "mul r31.y, r11.y, %s\n" % shadow if shadow else "mov r31.y, r11.y\n"
    s += ("mul r31.x, r31.x, r31.y\nadd r19.w, r19.w, r31.x\nmad r16.xyz, r31.x, c{b2}, r16\n"
          "mad r18.xyz, r11.y, c{b4}, r18\n").format(b2=b + 2, b4=b + 4)
    if totals:
        s += "add r14.xyz, r14, c%d\nadd r15.xyz, r15, c%d\n" % (b + 2, b + 4)
    if specular:
        s += ("add r29.xyz, r29, r3\nnrm r29.xyz, r29\ndp3 r31.z, r2, r29\nmax r31.z, r31.z, r30.x\n"
              "pow r31.w, r31.z, r4.x\ncmp r31.w, -r31.z, r30.x, r31.w\nmul r31.w, r31.w, r31.y\n"
              "mad r17.xyz, r31.w, c%d, r17\n" % (b + 3))
    return s + "endif\n"


def ps9_lights(normal_map, shadow, specular, totals=False):
    """P, N (bent by the normal map), V, the power, the shadows and the sums of the six slots."""
    s = "mov r1.xyz, v3\nnrm r2.xyz, v4\n" + (ps9_normal_from_map() if normal_map else "")
    s += "nrm r3.xyz, -r1\nmov r4, c4\n" + (ps9_shadows() if shadow else "mov r13, c200.zzzz\n")
    s += "".join("mov r%d, c200.xxxx\n" % r for r in range(14, 20))
    return s + "".join(ps9_light_term(i, specular, totals) for i in range(6))


def ps9_finish(colour):
    """The add colour, the fog and the alpha (the texel's, the diffuse colour's and the factor's) of
    the colour in `colour`.xyz (not r25 or r26, which it uses), written."""
    return ("mov r26, c22\nadd_sat {c}.xyz, {c}, r26.yzw\nmov_sat r25.x, v3.w\nmov r26, c8\n"
            "lrp {c}.xyz, r25.x, {c}, r26\nmul {c}.w, r0.w, v0.w\nmov r26, c5\nmul {c}.w, {c}.w, r26.w\n"
            "mov oC0, {c}\n").format(c=colour)


def ps9_layer(layer, into):
    """The second diffuse layer (s7 at set 1) laid on `into`: by its alpha, added, multiplied,
    multiplied twice."""
    if not layer:
        return ""
    s = "mov r9.xy, v2.zwzw\ntexld r9, r9, s7\n"
    return s + {1: "lrp {d}.xyz, r9.w, r9, {d}\n", 2: "add_sat {d}.xyz, {d}, r9\n", 3: "mul {d}.xyz, {d}, r9\n",
                4: "mul {d}.xyz, {d}, r9\nadd_sat {d}.xyz, {d}, {d}\n"}[layer].format(d=into)


def ps9_model_lit(specular, normal_map, specular_map, layer, shadow):
    samplers = [0] + ([1] if normal_map else []) + ([2] if specular_map else []) + ([7] if layer else []) + \
               ([8, 9, 10] if shadow else [])
    s = ps9_model_head(normal_map, shadow, samplers=samplers) + ps9_lights(normal_map, shadow, specular)
    # m = the scene's ambient + the lights' ambient + the diffuse sum times the diffuse colour.
    s += "mul r5.xyz, r16, v0\nadd r5.xyz, r5, r18\nadd_sat r5.xyz, r5, c1\nmul r8.xyz, r0, r5\n" + ps9_layer(layer, "r8")
    if specular:
        s += "mul r6.xyz, r17, v1\n"
        if specular_map:
            s += "texld r7, v2, s2\nmul r6.xyz, r6, r7\n"
        s += "add r8.xyz, r8, r6\n"
    return s + ps9_finish("r8")


def ps9_model_unlit(layer):
    s = ps9_model_head(samplers=[0] + ([7] if layer else []))
    return s + "mul r8.xyz, r0, v0\n" + ps9_layer(layer, "r8") + ps9_finish("r8")


def ps9_full_brightness(c, out):
    """out.xyz: c at its full brightness (each channel over the largest), white for black and greys."""
    return ("max r5.w, {c}.x, {c}.y\nmax r5.w, r5.w, {c}.z\nmin r6.w, {c}.x, {c}.y\nmin r6.w, r6.w, {c}.z\n"
            "dp3 r7.w, {c}, r30.zzzz\nmax r8.w, r5.w, c201.y\nrcp r8.w, r8.w\nmul {o}.xyz, {c}, r8.w\n"
            "add r7.w, r7.w, -c201.x\nadd r6.w, r5.w, -r6.w\nadd r6.w, r6.w, -c201.x\n"
            "cmp {o}.xyz, r7.w, {o}, r30.z\ncmp {o}.xyz, r6.w, {o}, r30.z\n").format(c=c, o=out)


def ps9_model_toon(toon, lit, specular=0, normal_map=0, add=0, multiply=0, sphere=0, shadow=0):
    """The toon lighting of the Direct3D 11 toon programs: type 1 the diffuse colour at the lit sum's
    full brightness, the diffuse gradation read at the brightest channel of ambient plus lit sums and
    the specular gradation at the specular sum's; type 2 the slots' totals, the sphere map, the
    gradation read at the summed incidence and the specular added. Unlit, the gradations are read at
    full light and no specular shows."""
    samplers = [0, 3] + ([4] if toon == 1 else []) + ([5] if sphere else []) + ([1] if normal_map else []) + \
               ([8, 9, 10] if shadow else [])
    s = ps9_model_head(normal_map, shadow, samplers=sorted(samplers))
    if not lit:
        s += "mov r10.xyz, v0\nmov r6.w, r30.z\nmov r7.w, r30.x\nmov r11, c200.xxxx\n"
    else:
        s += ps9_lights(normal_map, shadow, specular, totals=toon == 2)
        if toon == 1:
            s += "mov r5, c2\nmul r5.xyz, r16, r5\nmov r19.xyz, r5\n" + ps9_full_brightness("r19", "r9") + \
                 "mul r10.xyz, v0, r9\nmov r6, c1\nadd r6.xyz, r6, r19\nadd r6.xyz, r6, r18\n" \
                 "max r6.w, r6.x, r6.y\nmax r6.w, r6.w, r6.z\nmov r20, c3\nmul r20.xyz, r17, r20\n" + \
                 "mov r21.w, r6.w\n" + ps9_full_brightness("r20", "r11") + "mov r6.w, r21.w\n" + \
                 "mul r11.xyz, v1, r11\nmax r7.w, r20.x, r20.y\nmax r7.w, r7.w, r20.z\n"
        else:
            s += ("mov r5, c2\nmul r5.xyz, r14, r5\nmul r5.xyz, r5, v0\nadd r5.xyz, r5, r15\nadd_sat r10.xyz, r5, c1\n"
                  "mov r6.w, r19.w\nmov r7, c3\nmul r7.xyz, r17, r7\nmul_sat r11.xyz, v1, r7\n")
    s += "mul r12.xyz, r0, r10\n"
    if toon == 2 and sphere:
        s += ("nrm r20.xyz, v4\nmad r20.x, r20.x, r30.y, r30.y\nmad r20.y, r20.y, -r30.y, r30.y\n"
              "texld r21, r20, s5\n" + ("mul r12.xyz, r12, r21\n" if sphere == 1 else "add r12.xyz, r12, r21\n"))
    s += "mov r22.xy, r6.wwww\ntexld r22, r22, s3\n"
    s += "mul r12.xyz, r12, r22\n" if toon == 2 or multiply else "lrp r12.xyz, r22.w, r22, r12\n"
    if toon == 1 and lit and specular:
        s += "mov r23.xy, r7.wwww\ntexld r23, r23, s4\nmul r24.xyz, r23, r11\n"
        s += "add r12.xyz, r12, r24\n" if add else "lrp r12.xyz, r23.w, r24, r12\n"
    if toon == 2 and lit and specular:
        s += "add r12.xyz, r12, r11\n"
    return s + ps9_finish("r12")


def ps9_model_special(special):
    """The special output types (tools/shaders/d3d11/Model.hlsl lists them), each with the alpha of a
    normal material. Type 4, the depth, also draws the shadow-map pass (GetModelShaderProgramEntry_D3D9
    maps the shadow-map pixel entries to it)."""
    s = ps9_model_head(depth=special == 4)
    body = {
        3: "nrm r8.xyz, v4\nmad r8.xyz, r8, r30.y, r30.y\n",
        4: "rcp r1.x, v5.y\nmul r1.x, v5.x, r1.x\nmov r8.xyz, r1.xxxx\n",
        5: "mov r8.xyz, v3\n",
        6: "mul r8.xyz, r0, v0\n",
        7: "mov r8.xyz, v1\n",
        8: "mov r8, c1\n",
    }[special]
    return s + body + "mul r8.w, r0.w, v0.w\nmov r12, c5\nmul r8.w, r8.w, r12.w\nmov oC0, r8\n"


def d3d9_model():
    jobs = []

    def vertex(family, entry, text):
        jobs.append(Job("d3d9-model-vertex", d3d9_family_slot(D3D9_MODEL_VERTEX_FAMILIES, family, entry), "assemble",
                        text=text))

    def pixel(family, entry, text):
        jobs.append(Job("d3d9-model-pixel", d3d9_family_slot(D3D9_MODEL_PIXEL_FAMILIES, family, entry), "assemble",
                        text=text))

    for skin in range(3):
        for fog in range(4):
            vertex("outline vertex", fog + 4 * skin, vs9_model(fog, 0, skin, 0, outline=True))
            for normal_map in range(2):
                for shadow in range(2):
                    vertex("lit vertex", d3d9_lit_vertex_entry(fog, normal_map, skin, shadow),
                           vs9_model(fog, normal_map, skin, shadow))
    for specular in range(2):
        for normal_map in range(2):
            for shadow in range(2):
                for specular_map in range(2):
                    for layer in range(5):
                        pixel("lit pixel", d3d9_lit_pixel_entry(specular, normal_map, specular_map, layer, shadow),
                              ps9_model_lit(specular, normal_map, specular_map, layer, shadow))
                for add in range(2):
                    for multiply in range(2):
                        pixel("lit toon pixel", d3d9_lit_toon_entry(specular, normal_map, add, multiply, 0, 0, shadow),
                              ps9_model_toon(1, True, specular, normal_map, add, multiply, 0, shadow))
        for sphere in range(3):
            for shadow in range(2):
                pixel("lit toon pixel", d3d9_lit_toon_entry(specular, 0, 0, 0, sphere, 1, shadow),
                      ps9_model_toon(2, True, specular, 0, 0, 0, sphere, shadow))
    for layer in range(5):
        pixel("unlit pixel", layer, ps9_model_unlit(layer))
    for multiply in range(2):
        pixel("unlit toon pixel", multiply, ps9_model_toon(1, False, multiply=multiply))
    pixel("unlit toon pixel", 2, ps9_model_toon(2, False))
    for special in range(3, 9):
        pixel("special pixel", special, ps9_model_special(special))
    return jobs


# ---- Live2D: the two archive packs of the same ten programs ---------------------------------------
# Direct3D 11 from d3d11/Live2D.hlsl. Direct3D 9 in shader model 3.0 assembly with the constants
# c0..c3 the projection's columns, c4..c7 the clip matrix's columns, c8 the base colour (the mask
# rectangle when drawing into the mask), c9 the channel flags; sampler 0 the drawable's texture,
# sampler 1 the mask texture.

LIVE2D_HLSL = os.path.join(HERE, "d3d11", "Live2D.hlsl")
LIVE2D_NAMES = [  # (file name, PROGRAM, PREMULT, INVERTED)
    ("Live2DShader_VertNormal.vso", 1, 0, 0),
    ("Live2DShader_VertMasked.vso", 2, 0, 0),
    ("Live2DShader_VertSetupMask.vso", 3, 0, 0),
    ("Live2DShader_PixelNormal.pso", 4, 0, 0),
    ("Live2DShader_PixelNormalPremult.pso", 4, 1, 0),
    ("Live2DShader_PixelMasked.pso", 5, 0, 0),
    ("Live2DShader_PixelMaskedPremult.pso", 5, 1, 0),
    ("Live2DShader_PixelMaskedInverted.pso", 5, 0, 1),
    ("Live2DShader_PixelMaskedInvertedPremult.pso", 5, 1, 1),
    ("Live2DShader_PixelSetupMask.pso", 6, 0, 0),
]

LIVE2D_VS_HEAD = ("vs_3_0\ndef c10, 1.0, 0.0, 0.0, 0.0\ndcl_position v0\ndcl_texcoord0 v1\n"
                  "dcl_position o0\ndcl_texcoord0 o1.xy\ndcl_texcoord1 o2\n"
                  "mov r0, c10.yyyx\nmov r0.xy, v0\n"
                  "dp4 r1.x, r0, c0\ndp4 r1.y, r0, c1\ndp4 r1.z, r0, c2\ndp4 r1.w, r0, c3\nmov o0, r1\n"
                  "mov o1.x, v1.x\nadd o1.y, c10.x, -v1.y\n")


def live2d_d3d9(program, premult, inverted):
    if program == 1 or program == 3:
        return LIVE2D_VS_HEAD + "mov o2, r1\n"
    if program == 2:
        return LIVE2D_VS_HEAD + "dp4 o2.x, r0, c4\ndp4 o2.y, r0, c5\ndp4 o2.z, r0, c6\ndp4 o2.w, r0, c7\n"
    s = "ps_3_0\ndef c10, 1.0, 0.0, 0.0, 0.0\ndcl_texcoord0 v0.xy\ndcl_texcoord1 v1\ndcl_2d s0\n"
    if program == 6:  # the texture's alpha inside the rectangle c8, in the channels of c9
        return s + ("rcp r1.w, v1.w\nmul r1.xy, v1, r1.w\nadd r2.xy, r1, -c8\nadd r2.zw, c8, -r1.xyxy\n"
                    "cmp r3, r2, c10.x, c10.y\nmul r3.x, r3.x, r3.y\nmul r3.x, r3.x, r3.z\nmul r3.x, r3.x, r3.w\n"
                    "texld r0, v0, s0\nmul r3.x, r3.x, r0.w\nmul oC0, c9, r3.x\n")
    if program == 5:
        s += "dcl_2d s1\n"
    s += "texld r0, v0, s0\nmul r0, r0, c8\n"
    if not premult:
        s += "mul r0.xyz, r0, r0.w\n"
    if program == 4:
        return s + "mov oC0, r0\n"
    s += ("rcp r1.w, v1.w\nmul r1.xy, v1, r1.w\ntexld r2, r1, s1\nadd r2, c10.x, -r2\ndp4 r3.x, r2, c9\n")
    if inverted:
        s += "add r3.x, c10.x, -r3.x\n"
    return s + "mul oC0, r0, r3.x\n"


def live2d():
    jobs = []
    for name, program, premult, inverted in LIVE2D_NAMES:
        profile = "vs_4_0" if program <= 3 else "ps_4_0"
        jobs.append(Job("live2d-d3d11", name, "compile", profile, LIVE2D_HLSL,
                        defines=[("INVERTED", str(inverted)), ("PREMULT", str(premult)), ("PROGRAM", str(program))]))
    for name, program, premult, inverted in LIVE2D_NAMES:
        jobs.append(Job("live2d-d3d9", name, "assemble", text=live2d_d3d9(program, premult, inverted)))
    return jobs


def all_jobs():
    """Every program of every pack."""
    return (d3d11_base2d() + d3d11_filters() + d3d11_draw3d() + d3d11_model() + d3d9_basic() + d3d9_filters() +
            d3d9_model() + live2d())


if __name__ == "__main__":
    for job in all_jobs():
        print(job.name, job.tool, job.profile or "", " ".join("%s=%s" % d for d in job.defines),
              "lower" if job.lower else "")
    sys.exit(0)
