// The scenes of the conformance games (tests/conformance/conformance.json and, drawing bilinear,
// conformance-bilinear.json, made by tests/conformance/make_conformance_game.py; last the stages of
// the demo, demo/demo.json) and the one tolerance table that holds the hardware
// renderers' pictures of them to the software renderer's (tests/conformance/tolerances.md gives the
// table with the maxima measured here). Each scene's capture is "Capture/<name>.png" in the game
// folder. A scene that waits for a part not built yet is listed with what it waits for and not run.
#pragma once

#include "unit/ConformanceCompare.h"

#include <cstring>

namespace conformance {

// Direct3D 9 stages: Direct3D 9 on a device without programmable shaders, drawing through the
// fixed-function texture stages.
enum Renderer { kSoftware = 0, kDirect3D11 = 1, kDirect3D9 = 2, kDirect3D9Stages = 3, kRenderers = 4 };
inline const char *RendererName(int renderer) {
    static const char *const kNames[kRenderers] = {"software", "Direct3D 11", "Direct3D 9", "Direct3D 9 stages"};
    return kNames[renderer];
}

// The tolerance classes: two limits each, the same for both hardware renderers.
constexpr Limits kOpaqueNearest = {0, 0.0, false};  // tiles, characters, opaque pictures at whole positions, boxes
constexpr Limits kBlendAlphaAddSub = {2, 5.0, false};  // blend modes 1, 2, 3
constexpr Limits kBlendOther = {3, 10.0, false};       // blend modes 4, 10 and 11
constexpr Limits kGlyphToneFlash = {2, 2.0, false};    // glyph edges, tone and flash
constexpr Limits kFilters = {2, 2.0, false};           // Gauss, HSB, level, invert, the screen's effects
constexpr Limits kBilinearRotated = {3, 5.0, true};    // inside a one-pixel inset of the edges
constexpr Limits kMovie = {1, 0.0, false};             // movie pictures
// A game's screens (the demo's stages): text of several sizes, up to 52 pixels, over pictures,
// translucent windows and the choice cursor. The glyph caches' levels (kGlyphCacheLevels below) put
// the edges of large glyphs up to 24 apart; the windows and the cursor blend within 2. A picture
// missing, moved or in another colour or tone still fails.
constexpr Limits kGameScreen = {24, 6.0, false};

struct Scene {
    const char *name;        // the capture's name and the table's row
    const char *what;        // what it shows: the mode and parameters a failure names
    Limits limits;
    const char *waitsFor;    // null: runs; otherwise the part it waits for
};

// The picture blend settings 0..4 reach the layer's blend modes 1, 2, 3, 11 and 10; each scene shows
// opacities 0, 64, 128 and 255, neutral, with a colour above 100 % (a second, additive pass) and below.
inline const Scene kScenes[] = {
    {"map", "tiles, autotiles, panorama through clear cells and characters (mode 0)", kOpaqueNearest, nullptr},
    {"pictures_opaque", "opaque pictures at whole positions, 100 %", kOpaqueNearest, nullptr},
    {"boxes", "filled boxes in three colours", kOpaqueNearest, nullptr},
    {"fog", "the map under the fog at opacity 96", kBlendAlphaAddSub, nullptr},
    {"picture_blend0", "pictures in blend mode 1 at 0, 64, 128, 255 with colour", kBlendAlphaAddSub, nullptr},
    {"picture_blend1", "pictures in blend mode 2 at 0, 64, 128, 255 with colour", kBlendAlphaAddSub, nullptr},
    {"picture_blend2", "pictures in blend mode 3 at 0, 64, 128, 255 with colour", kBlendAlphaAddSub, nullptr},
    {"picture_blend3", "pictures in blend mode 11 at 0, 64, 128, 255 with colour", kBlendOther, nullptr},
    {"picture_blend4", "pictures in blend mode 10 at 0, 64, 128, 255 with colour", kBlendOther, nullptr},
    {"pictures_zoomed", "pictures zoomed by 50 to 300 %, nearest", kBilinearRotated, nullptr},
    {"pictures_mirrored", "pictures mirrored by negative zooms, nearest", kBilinearRotated, nullptr},
    {"pictures_rotated", "pictures rotated by 30, 135, 270 and 333 degrees, nearest", kBilinearRotated, nullptr},
    {"pictures_corners", "pictures placed by their four corners, nearest", kBilinearRotated, nullptr},
    // Each pixel of a picture stretched nearest shows the source pixel the software renderer shows.
    {"pictures_framed", "pictures with a one-pixel frame at 50 and 150 %, upright and mirrored, nearest", kOpaqueNearest, nullptr},
    {"shapes", "square, circle, triangle, frame and gradient shapes", kGlyphToneFlash, nullptr},
    {"text_picture", "Japanese and Latin text pictures (IPA Gothic, and the face the player chooses)", kGlyphToneFlash, nullptr},
    {"message_window", "the Japanese message window", kGlyphToneFlash, nullptr},
    {"tone", "the screen tone (60, 90, 150 %)", kGlyphToneFlash, nullptr},
    {"tone_bright", "the screen tone (170, 140, 100 %)", kGlyphToneFlash, nullptr},
    {"flash", "a flash of (200, 150, 100 %) over 600 frames", kGlyphToneFlash, nullptr},
    {"transition", "a fading transition halfway", kGlyphToneFlash, nullptr},
    // The second game (conformance-bilinear.json): the same pictures drawn bilinear.
    {"bilinear_zoomed", "pictures zoomed by 50 to 300 %, bilinear", kBilinearRotated, nullptr},
    {"bilinear_mirrored", "pictures mirrored by negative zooms, bilinear", kBilinearRotated, nullptr},
    {"bilinear_rotated", "pictures rotated by 30, 135, 270 and 333 degrees, bilinear", kBilinearRotated, nullptr},
    {"bilinear_corners", "pictures placed by their four corners, bilinear", kBilinearRotated, nullptr},
    {"bilinear_framed", "pictures with a one-pixel frame at 50 and 150 %, upright and mirrored, bilinear", kBilinearRotated, nullptr},
    {"crisp_framed", "the framed pictures drawn nearest by their own setting in the bilinear game", kOpaqueNearest, nullptr},
    // The third game (conformance-small.json): a 320 x 240 screen, its window at scale 2.
    {"small_map", "the map on a 320 x 240 screen", kOpaqueNearest, nullptr},
    {"small_pictures", "a zoomed and a translucent picture on a 320 x 240 screen", kBlendAlphaAddSub, nullptr},
    // Opaque pictures through the screen mask: exactly the software renderer's pixels.
    {"mask", "opaque pictures through the screen mask of cells", kOpaqueNearest, nullptr},
    // The graph filters the engine reaches: each picture filters its own copy of its image; the screen's
    // effects filter the frame. The mono filter and the blend codes are reached by no command: the
    // filter tests of each back end hold them (tolerances.md).
    {"filter_gauss", "the Gauss filter (picture blur 2, 4, 5, 8, 12, 16) on pictures", kFilters, nullptr},
    {"filter_hsb", "the hue, saturation and brightness filter (hue shifted and set) on pictures", kFilters, nullptr},
    {"filter_level", "the level filter (input and output ranges) on pictures", kFilters, nullptr},
    {"filter_invert", "the invert filter, alone and after hue and blur, on pictures", kFilters, nullptr},
    {"filter_screen", "the screen's colour filter over the map and its blur over the frame", kFilters, nullptr},
    // The Theora pictures through each renderer's own way: the processor's image on the software
    // renderer, the Y/UV filter's program on Direct3D 11, the decoder's video surface on Direct3D 9
    // (the run's "Log.txt" names the way taken).
    {"movie", "Theora movie pictures (4:2:0, 4:4:4, 4:2:0 zoomed 200 %)", kMovie, nullptr},
    // The demo (demo/demo.json, played by its keys): each stage's screen as the game saves it.
    {"1-title", "the demo's title: the map under a translucent box, an emblem at 200 %, English and Japanese text pictures", kGameScreen, nullptr},
    {"2-message", "the demo's message over a window skin picture, with a face at 300 %", kGameScreen, nullptr},
    {"3-choice", "the demo's two-way choice over its skin, with its cursor, under a message", kGameScreen, nullptr},
    {"4-map", "the demo's map: drawn tiles, autotiles, the panorama, the player and the sage talking", kGameScreen, nullptr},
    {"5-picture", "the demo's crystal zoomed to 300 % at opacity 150, with a text picture", kGameScreen, nullptr},
    {"6-loaded", "the demo after loading slot 1: its pictures back, the message window", kGameScreen, nullptr},
};

// Differences the back ends' owners know of, excluded by scene and renderer with the reason; the
// scene is still measured and its numbers logged.
struct KnownDifference {
    const char *scene;
    int renderer;
    const char *reason;
};
// The text scenes on every hardware renderer: the same glyph drawn from the two glyph caches. Drawn
// with the software renderer's levels, the hardware renderers' text is within 2 on 0.07 %.
inline constexpr const char *kGlyphCacheLevels =
    "glyph edges: the hardware renderers' glyph cache keeps 65 coverage levels of the 8 x 8 supersampled "
    "glyph (alpha 4 (n - 1) for n set bits of 64, 252 at full coverage), the software renderer's 17 "
    "(alpha 16 (n / 4 - 1), 240 at full coverage): max 13, 2.4 % of the text scene, 1.0 % of the message window";
// The fade of the shader paths: within its limits in four runs, once not, on a loaded machine; kept
// excluded and measured until that run is explained.
inline constexpr const char *kFadeOverCapture =
    "the fade halfway over the screen kept from the flash scene: 1, 0 % in four runs; once, on a loaded "
    "machine, max 2 on 3.0 % (blue, on the picture's translucent cells; not explained)";
// The filled triangle of the shapes scene on every hardware renderer.
inline constexpr const char *kTriangleEdges =
    "the filled triangle's slanted edges: the software renderer walks each edge from the top corner in "
    "steps truncated toward zero and fills both end columns of a row, the device lights the pixels whose "
    "centres lie inside the exact edges (one pixel every second row; the circle has none): max 67, 0.03 %";
// The Theora pictures of the movie scene on Direct3D 9, with and without shaders: the device turns
// the decoder's video surface into colour itself.
inline constexpr const char *kMovieSurface =
    "the device converts the decoder's 4:2:0 video surface (Wine reads it in full range, so the decoder "
    "stretches its video-range samples to bytes of that range; the device centres chroma at 127.5 and "
    "rounds, where the processor's tables centre it at 128 and floor); the 4:4:4 picture takes the "
    "Y/UV filter, or on the stages the processor's image, and is exact: max 2, 5.0 %";
// The framed pictures drawn bilinear: the software renderer has no filter.
inline constexpr const char *kFilteredStripes =
    "the framed pictures' one-pixel frame and stripes drawn bilinear: the devices weigh each pixel's "
    "neighbours where the software renderer takes the nearest (the frame of a halved picture half frame, "
    "half stripe); every stripe lies in the edge inset: max 0 inside, edges 6.1 %";
// Measured under wine64 on Mesa's llvmpipe against the program on the software renderer; the numbers
// are the largest difference and the share of pixels differing by more than 1.
inline const KnownDifference kKnownDifferences[] = {
    {"pictures_rotated", kDirect3D11, "the software renderer's two triangles both draw the pixel where a row crosses their shared diagonal, so the translucent added picture (mode 1 at 200, 270 degrees) is added twice there: max 24 inside on 5 pixels, 0.002 %"},
    {"pictures_corners", kDirect3D11, "the software renderer maps a corner-placed graph as two affine triangles (split from the top-right to the bottom-left corner, corners on pixel centres, texels from their corners), the back ends a graph's tile that is no parallelogram as an 8 x 8 grid of the bilinear map with texels a sixteenth inside: max 255 inside, 1.9 %; edges 0.7 %"},
    {"bilinear_rotated", kDirect3D11, "rotated pictures drawn bilinear: max 16 inside, 0.01 %; edges 1.1 %"},
    {"bilinear_framed", kDirect3D11, kFilteredStripes},
    {"bilinear_corners", kDirect3D11, "the software renderer maps a corner-placed graph as two affine triangles (split from the top-right to the bottom-left corner, corners on pixel centres, texels from their corners), the back ends a graph's tile that is no parallelogram as an 8 x 8 grid of the bilinear map with texels a sixteenth inside, and filtered: max 255 inside, 2.5 %; edges 1.0 %"},
    {"shapes", kDirect3D11, kTriangleEdges},
    {"text_picture", kDirect3D11, kGlyphCacheLevels},
    {"message_window", kDirect3D11, kGlyphCacheLevels},
    {"transition", kDirect3D11, kFadeOverCapture},
    {"filter_gauss", kDirect3D11, "the software blur's weights truncated to 16.16 and its floor at the end of its horizontal and of its vertical pass (255 ends at 253), where the shaders weigh exactly and round: max 2, 22.6 %"},
    {"filter_hsb", kDirect3D11, "the software hue, saturation and brightness filter's integer lightness model (1536 hue steps, shifts by 256ths), where the shaders compute in floats: max 5, 30.4 %"},
    {"filter_invert", kDirect3D11, "inverting is exact; the pictures inverted after the hue filter and the blur keep those filters' roundings: max 3, 7.2 %"},
    {"filter_screen", kDirect3D11, "the software hue filter's integer lightness steps and its blur's truncated 16.16 weights and floor in each pass (the map's (143, 191, 133): software (142, 189, 181), shaders (146, 194, 186)): max 6, 99.4 %"},
    {"pictures_rotated", kDirect3D9, "the software renderer's two triangles both draw the pixel where a row crosses their shared diagonal, so the translucent added picture (mode 1 at 200, 270 degrees) is added twice there: max 24 inside on 5 pixels, 0.002 %"},
    {"pictures_corners", kDirect3D9, "the software renderer maps a corner-placed graph as two affine triangles (split from the top-right to the bottom-left corner, corners on pixel centres, texels from their corners), the back ends a graph's tile that is no parallelogram as an 8 x 8 grid of the bilinear map with texels a sixteenth inside: max 255 inside, 2.0 %; edges 0.7 %"},
    {"bilinear_rotated", kDirect3D9, "rotated pictures drawn bilinear: max 16 inside, 0.01 %; edges 1.1 %"},
    {"bilinear_framed", kDirect3D9, kFilteredStripes},
    {"bilinear_corners", kDirect3D9, "the software renderer maps a corner-placed graph as two affine triangles (split from the top-right to the bottom-left corner, corners on pixel centres, texels from their corners), the back ends a graph's tile that is no parallelogram as an 8 x 8 grid of the bilinear map with texels a sixteenth inside, and filtered: max 255 inside, 2.7 %; edges 0.8 %"},
    {"shapes", kDirect3D9, kTriangleEdges},
    {"text_picture", kDirect3D9, kGlyphCacheLevels},
    {"message_window", kDirect3D9, kGlyphCacheLevels},
    {"transition", kDirect3D9, kFadeOverCapture},
    {"filter_gauss", kDirect3D9, "the software blur's weights truncated to 16.16 and its floor at the end of its horizontal and of its vertical pass (255 ends at 253), where the shaders weigh exactly and round: max 2, 22.6 %"},
    {"filter_hsb", kDirect3D9, "the software hue, saturation and brightness filter's integer lightness model (1536 hue steps, shifts by 256ths), where the shaders compute in floats (and keep the hue and lightness in 8 bits between two passes): max 6, 28.8 %"},
    {"filter_invert", kDirect3D9, "inverting is exact; the pictures inverted after the hue filter and the blur keep those filters' roundings: max 5, 7.2 %"},
    {"movie", kDirect3D9, kMovieSurface},
    {"filter_screen", kDirect3D9, "the software hue filter's integer lightness steps and its blur's truncated 16.16 weights and floor in each pass (the map's (143, 191, 133): software (142, 189, 181), shaders (146, 194, 186)): max 6, 99.5 %"},
    {"picture_blend1", kDirect3D9Stages, "the stages round colour x alpha to nearest where the software truncates: max 4, 9.9 %"},
    {"picture_blend2", kDirect3D9Stages, "the stages round colour x alpha to nearest where the software truncates: max 2, 5.3 %"},
    {"picture_blend3", kDirect3D9Stages, "blend mode 11 through the stages rounds apart: max 2, 13.0 %"},
    {"pictures_rotated", kDirect3D9Stages, "the software renderer's two triangles both draw the pixel where a row crosses their shared diagonal, so the translucent added picture (mode 1 at 200, 270 degrees) is added twice there: max 23 inside on 5 pixels; the rest differ by 2 at most, 0.18 %"},
    {"pictures_corners", kDirect3D9Stages, "the software renderer maps a corner-placed graph as two affine triangles (split from the top-right to the bottom-left corner, corners on pixel centres, texels from their corners), the back ends a graph's tile that is no parallelogram as an 8 x 8 grid of the bilinear map with texels a sixteenth inside: max 255 inside, 2.0 %; edges 0.7 %"},
    {"shapes", kDirect3D9Stages, kTriangleEdges},
    {"text_picture", kDirect3D9Stages, kGlyphCacheLevels},
    {"message_window", kDirect3D9Stages, kGlyphCacheLevels},
    {"tone", kDirect3D9Stages, "the stages round texel x bright colour to nearest where the software truncates: max 2, 91 %"},
    {"transition", kDirect3D9Stages, "the fade halfway: the blend rounds each product, the software floors the sum: max 3, 18 %"},
    {"movie", kDirect3D9Stages, kMovieSurface},
    {"filter_gauss", kDirect3D9Stages, "the stages run the software blur on the picture's copy, which has alpha here: the blur truncates that alpha too (255 to 253 and below), so the picture lets the map through where the software renderer's copy has no alpha: max 2, 8.7 %"},
};

inline const KnownDifference *FindKnownDifference(const char *scene, int renderer) {
    for (const KnownDifference &k : kKnownDifferences)
        if (k.renderer == renderer && std::strcmp(k.scene, scene) == 0) return &k;
    return nullptr;
}

} // namespace conformance
