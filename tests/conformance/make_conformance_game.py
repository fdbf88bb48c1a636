#!/usr/bin/env python3
"""Writes tests/conformance/conformance.json, the conformance game's description for the game writer
(tools/lib/GameDescription.h): the meadow game's map, tile set, characters, panorama and fog
(tests/games/meadow.json), held still,
and one parallel common event that sets up each scene, holds it for a fixed number of frames, saves the
draw target as "Capture/<scene>.png" (the file command), holds it until the test has read the window
(when a test reads it) and clears it again; last it ends the game
(command 175). The filter scenes filter pictures and the screen through the effect command; the
movie scene shows two Theora movies the game writer makes ("movies", every frame alike). A second parallel common event shows the Japanese message while variable 2000001 is 1.
conformance-bilinear.json is the same game drawing bilinear (the draw mode is the whole game's) with
the zoomed, mirrored, rotated, corner-placed and framed pictures only (the framed ones once more
drawn nearest by their own setting); conformance-small.json a 320 x 240
screen with two scenes, for the window at scale 2.

The scene names here are the rows of the tolerance table (tests/conformance/tolerances.md and
windows/ConformanceScenes.h). Run it again after changing a scene: python3 make_conformance_game.py
"""
import json
import os

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

NEUTRAL = 0x646464          # picture colour 100 % in each channel
HOLD = 4                    # frames each scene is held before its capture
SHOWN = 15                  # frames it stays after the capture at least
READ_CAP = 1800             # frames a scene waits at most for the test to say it read the window
FOUND = 3000001             # string variable 1: the answer of a file look-up


def cmd(code, args=(), strings=None):
    c = {"code": code, "args": list(args)}
    if strings:
        c["strings"] = list(strings)
    return c


def set_var(var, value):
    return cmd(121, [var, value, 0, 0])


def wait(frames):
    return cmd(180, [frames])


def percent_color(r, g, b):
    return r * 65536 + g * 256 + b


def show(number, name, x, y, *, source=0, blend=0, anchor=0, opacity=255, zoom=100, angle=0,
         color=NEUTRAL, zoom_mode=0, zoom_y=100, split=(1, 1)):
    """The picture command's show (code 150, operation 0)."""
    flags = (source << 4) | (blend << 8) | (anchor << 12) | (zoom_mode << 20)
    args = [flags, number, 0, split[0], split[1], 1, opacity, x, y, zoom, angle, 0, color, 0, 0, 0, 0, 0, zoom_y]
    return cmd(150, args, [name])


def show_corners(number, name, corners):
    flags = 1 << 26
    args = [flags, number, 0, 1, 1, 1, 255, corners[0], corners[1], 100, 0, 0, NEUTRAL, 0, 0, 0, 0, 0, 0] + \
        list(corners[2:])
    return cmd(150, args, [name])


def erase_all():
    # Operation 2 (erase) over the range 1..200 (bit 24), at once.
    return cmd(150, [2 | (1 << 24), 1, 0, 0, 0, 200])


def tone(r, g, b, frames=0, flash=False):
    return cmd(151, [r | (g << 8) | (b << 16) | ((1 << 24) if flash else 0), frames])


def picture_effect(number, code, v5=0, v6=0, v7=0, frames=0):
    """The effect command (code 290) on picture `number` (target 0): codes 21 and 22 hue shifted or set,
    23 blur, 24 invert, 26 level (the frames argument is the level's output maximum)."""
    return cmd(290, [0 | (code << 4), frames, number, number, v5, v6, v7])


def screen_effect(code, v5=0, v6=0, v7=0, frames=0):
    """The effect command on the screen (target 2): 11 and 12 colour group A (hue shifted, set), 13
    blur A (over the map, before the pictures); 16, 17, 18 the same for group B (the whole frame);
    10 ends them all."""
    return cmd(290, [2 | (code << 4), frames, 0, 0, v5, v6, v7])


def mask_effect(effect, lo=0, hi=0, x=0, y=0, file=None):
    """The effect command (code 290) on the screen mask (target 3)."""
    return cmd(290, [3 | (effect << 4), 0, lo, hi, x, y, 0], [file] if file else None)


# ---- The scenes: (name, setup commands, teardown commands) ---------------------------------------

def picture_blend_scene(blend):
    """Pictures in one blend setting at opacities 0, 64, 128 and 255, neutral and coloured (a
    colour above 100 % adds a second pass, one below darkens)."""
    setup = []
    n = 1
    for row, color in enumerate((NEUTRAL, percent_color(160, 70, 120), percent_color(40, 100, 180))):
        for col, opacity in enumerate((0, 64, 128, 255)):
            setup.append(show(n, "Picture/blend.png", 24 + col * 152, 24 + row * 150, blend=blend,
                              opacity=opacity, color=color))
            n += 1
    return setup


FRAMED_EVEN, FRAMED_ODD = "Picture/framed40.png", "Picture/framed41.png"
FRAMED_EVEN_SIZE, FRAMED_ODD_SIZE = (40, 30), (41, 31)


def framed_rows(w, h):
    """A w x h picture with a one-pixel frame, each side its own colour (top red, bottom blue, left
    green, right yellow), and inside one-pixel stripes in three colours: columns in the left half,
    rows in the right half, so that every source column and row a renderer shows can be told."""
    rows = []
    for y in range(h):
        line = ""
        for x in range(w):
            if y == 0:
                line += "t"
            elif y == h - 1:
                line += "b"
            elif x == 0:
                line += "l"
            elif x == w - 1:
                line += "r"
            else:
                line += "012"[(x if x < w // 2 else y) % 3]
        rows.append(line)
    return rows


FRAMED_PALETTE = {"t": "#E02020", "b": "#2020E0", "l": "#20C020", "r": "#E0E020",
                  "0": "#F0F0F0", "1": "#808080", "2": "#A040C0"}


def framed_pictures():
    """The framed pictures (even and odd sides) at 50 and 150 %, upright in the top row and mirrored
    on both axes (negative zooms) in the bottom row: each shows which source columns and rows a
    renderer samples. Under them a box of one colour covers the map."""
    commands = [show(1, "<SQUARE>", 0, 0, source=3, split=(640, 480), color=percent_color(80, 90, 85))]
    n = 2
    for row, sign in enumerate((1, -1)):
        x = 40
        for zoom in (50, 150):
            for name, (w, h) in ((FRAMED_EVEN, FRAMED_EVEN_SIZE), (FRAMED_ODD, FRAMED_ODD_SIZE)):
                span_x, span_y = w * zoom // 100, h * zoom // 100
                # A mirrored picture lies left of and above its position.
                px, py = x + (span_x if sign < 0 else 0), 60 + row * 200 + (span_y if sign < 0 else 0)
                commands.append(show(n, name, px, py, zoom=sign * zoom, zoom_mode=3, zoom_y=sign * zoom))
                x += span_x + 30
                n += 1
    # Where the devices' choice once depended on the place too: 150 % pictures whose right edge
    # lies at x 540, one upright at 480 and one mirrored (an odd width, 61 pixels) from 479, and one
    # placed by its centre (anchor 1) at odd, fractional edges.
    commands.append(show(n, FRAMED_EVEN, 480, 150, zoom=150, zoom_mode=3, zoom_y=150))
    commands.append(show(n + 1, FRAMED_ODD, 540, 376, zoom=-150, zoom_mode=3, zoom_y=-150))
    commands.append(show(n + 2, FRAMED_ODD, 500, 260, anchor=1, zoom=150, zoom_mode=3, zoom_y=150))
    return commands


def framed_scene(name):
    return (name, framed_pictures(), [erase_all()])


SCENES = []
SCENES.append(("map", [wait(10)], []))
# Opaque content at whole positions: pictures of opaque cells at 100 % and filled boxes.
SCENES.append(("pictures_opaque", [
    show(1, "Picture/arrow.png", 40, 40),
    show(2, "Picture/arrow.png", 301, 77),
    show(3, "Picture/arrow.png", 517, 203, anchor=1),
], [erase_all()]))
SCENES.append(("boxes", [
    show(1, "<SQUARE>", 20, 20, source=3, split=(200, 120)),
    show(2, "<SQUARE>", 300, 60, source=3, split=(31, 17), color=percent_color(100, 30, 30)),
    show(3, "<SQUARE>", 400, 200, source=3, split=(160, 90), color=percent_color(20, 60, 100)),
], [erase_all()]))
# Opaque pictures through the screen mask (before the fog, which stays on for the scenes after it):
# the mask opened (effect 3), a mask image of cells holding 0 and the bytes a narrow alpha would
# misread combined by OR at (100, 80) (effect 6), the pictures switched to the mask (effect 1); the
# mask is cleared again after the capture (effect 0).
SCENES.append(("mask", [show(1 + i, "Picture/arrow.png", 90 + 64 * (i % 4), 70 + 48 * (i // 4)) for i in range(16)] +
               [mask_effect(3), mask_effect(6, x=100, y=80, file="Mask/cells.png"), mask_effect(1, 1, 16), wait(2)],
               [mask_effect(0), erase_all()]))
SCENES.append(("fog", [set_var(9000065, 96), set_var(9000061, 1), wait(2)], []))
for b in range(5):
    SCENES.append(("picture_blend%d" % b, picture_blend_scene(b), [erase_all()]))
BLEND, ARROW, FILTERED = "Picture/blend.png", "Picture/arrow.png", "Picture/filter.png"
def geometry_scenes(prefix):
    """Pictures zoomed, mirrored, rotated and placed by their corners: "<prefix>_zoomed" and so on."""
    scenes = []
    scenes.append((prefix + "_zoomed", [
        show(1, "Picture/arrow.png", 40, 40, zoom=200),
        show(2, "Picture/arrow.png", 300, 40, zoom=50),
        show(3, "Picture/arrow.png", 400, 40, zoom=300, zoom_mode=3, zoom_y=100),
        show(4, "Picture/arrow.png", 40, 260, zoom=100, zoom_mode=3, zoom_y=250),
    ], [erase_all()]))
    scenes.append((prefix + "_mirrored", [
        show(1, "Picture/arrow.png", 200, 100, zoom=-200, zoom_mode=3, zoom_y=200),
        show(2, "Picture/arrow.png", 300, 100, zoom=200, zoom_mode=3, zoom_y=-200),
        show(3, "Picture/arrow.png", 500, 300, zoom=-150, zoom_mode=0),
    ], [erase_all()]))
    scenes.append((prefix + "_rotated", [
        show(1, "Picture/arrow.png", 160, 140, anchor=1, angle=30, zoom=200),
        show(2, "Picture/arrow.png", 420, 140, anchor=1, angle=135),
        show(3, "Picture/arrow.png", 160, 360, anchor=1, angle=270, zoom=150, blend=1, opacity=200),
        show(4, "Picture/arrow.png", 420, 360, anchor=1, angle=333, zoom=250),
    ], [erase_all()]))
    scenes.append((prefix + "_corners", [
        show_corners(1, "Picture/arrow.png", [60, 60, 260, 80, 40, 240, 300, 220]),
        show_corners(2, "Picture/blend.png", [360, 260, 600, 260, 330, 440, 630, 440]),
    ], [erase_all()]))
    return scenes


SCENES += geometry_scenes("pictures")

SCENES.append(("shapes", [
    show(1, "<SQUARE>", 20, 20, source=3, split=(200, 120)),
    show(2, "<CIRCLE>", 260, 20, source=3, split=(160, 160), color=percent_color(100, 30, 30)),
    show(3, "<TRI-UP>", 460, 20, source=3, split=(140, 100), color=percent_color(30, 100, 30)),
    show(4, "<SQUARE>FRAME", 20, 240, source=3, split=(180, 100)),
    show(5, "<GRADX-951-159>", 260, 240, source=3, split=(300, 80)),
    show(6, "<SQUARE>", 60, 380, source=3, split=(200, 60), blend=1, opacity=128),
], [erase_all()]))
# The game names IPA Gothic for font slot 0 only: text in slot 1 ("\font[1]") is drawn with the
# system face the player chooses for the game's language. Below the lines in that face, each glyph of
# "はじめから日本" and the private-use U+E000 (the face's missing-glyph box) stand alone, one picture
# every GLYPH_STEP pixels from (40, GLYPH_ROW_Y): the program test holds each glyph apart from the box.
GLYPH_TEXT, GLYPH_STEP, GLYPH_ROW_Y = "はじめから日本\ue000", 56, 380
SCENES.append(("text_picture", [
    show(1, "日本語の文字、かな漢字。", 40, 60, source=2),
    show(2, "Zevud ABC xyz 0123", 40, 200, source=2, color=percent_color(100, 60, 60)),
    show(3, "\\font[1]はじめから、日本語のテキスト。", 40, 260, source=2),
    show(4, "\\font[1]New Game: Zevud 0123", 40, 310, source=2),
] + [show(10 + i, "\\font[1]" + c, 40 + i * GLYPH_STEP, GLYPH_ROW_Y, source=2) for i, c in enumerate(GLYPH_TEXT)],
    [erase_all()]))
SCENES.append(("message_window", [set_var(2000001, 1), wait(40)], [cmd(105, [0]), set_var(2000001, 0), wait(4)]))
SCENES.append(("tone", [tone(60, 90, 150, 0), wait(2)], [tone(100, 100, 100, 0), wait(2)]))
SCENES.append(("tone_bright", [tone(170, 140, 100, 0), wait(2)], [tone(100, 100, 100, 0), wait(2)]))
SCENES.append(("flash", [tone(200, 150, 100, 600, flash=True), wait(2)], [tone(100, 100, 100, 0, flash=True)]))
# A plain fade (no mask image) over 240 frames from the map to a picture, captured halfway; the
# scenes after it wait for its end.
SCENES.append(("transition", [cmd(160, [-1, 240]), cmd(161), show(1, "Picture/blend.png", 200, 150, zoom=300),
                              cmd(162), wait(120 - HOLD)], [erase_all(), wait(120 - SHOWN)]))


# The graph filters the engine reaches through its own commands, on pictures (each picture's own copy
# of its image is filtered) and on the screen. The pictures filtered are opaque and hold no pure
# black, nor does any filter here turn a pixel into it: on the software renderer a picture's copy has
# no alpha, so a translucent pixel would come out opaque and dark and a black one would be the
# transparent colour, where the other renderers keep both; with such pixels the scenes would compare
# that copy, not the filters' arithmetic. The mono filter and the blend codes are reached by no
# command (tolerances.md names their tests).
def filter_scene(name, effects):
    """Pictures 1..6, each filtered by its list of effect commands (shown first, filtered a frame
    later, when their images are loaded): four at most 128 pixels wide in a row, two of up to 256 x
    128 below."""
    setup, filters = [], []
    for i, (zoom, commands) in enumerate(effects):
        n = i + 1
        x, y = (24 + i * 152, 40) if i < 4 else (24 + (i - 4) * 304, 200)
        setup.append(show(n, FILTERED, x, y, zoom=zoom))
        filters += [picture_effect(n, *c) for c in commands]
    return (name, setup + [wait(1)] + filters, [erase_all()])


def filtered_cells():
    """The filtered picture's 16 x 8 cells: red rising to the right and green downwards over the
    whole range, blue between 32 and 223, so that no cell is black or white (inverted to black)."""
    return ["#%02X%02X%02X" % (col * 17, row * 255 // 7, 32 + (col * 5 + row * 11) * 12 % 192)
            for row in range(8) for col in range(16)]



# Blur q: width 8 up to q = 7, 16 up to 11, else 32; strength q x (q + 1) x 10.
SCENES.append(filter_scene("filter_gauss", [
    (100, [(23, 2)]), (100, [(23, 8)]), (100, [(23, 16)]), (200, [(23, 5)]), (100, [(23, 12)]), (200, [(23, 4)])]))
SCENES.append(filter_scene("filter_hsb", [
    (100, [(21, 90)]), (100, [(21, -120, 50, -30)]), (100, [(22, 200, 80, 20)]), (200, [(22, 30, -100, 0)]),
    (200, [(21, 270, -60, 60)]), (200, [(21, 0, 100, -60)])]))
# Each level keeps some channel of every cell above black: a lower output limit, or an input range
# that some channel of each cell passes.
SCENES.append(filter_scene("filter_level", [
    (100, [(26, 40, 200, 20, 230)]), (100, [(26, 0, 255, 64, 192)]), (100, [(26, 0, 255, 0, 255)]),
    (200, [(26, 60, 180, 8, 255)]), (200, [(26, 128, 128, 16, 255)]), (200, [(26, 200, 50, 10, 245)])]))
# Invert alone and after another filter (the filters rewrite one copy in order).
SCENES.append(filter_scene("filter_invert", [
    (100, [(24,)]), (200, [(24,)]), (100, [(21, 90), (24,)]), (200, [(23, 3), (24,)])]))
# The screen's effects: group A's colour (hue shifted 60, saturation -30, brightness 20) over the map
# before the pictures, group B's blur (strength 3) over the whole frame.
SCENES.append(("filter_screen", [show(1, BLEND, 100, 100, zoom=200), show(2, ARROW, 400, 200, zoom=200),
                                 screen_effect(11, 60, -30, 20), screen_effect(18, 3), wait(2)],
               [screen_effect(10), erase_all(), wait(2)]))
# A Theora movie as a picture, 4:2:0 and 4:4:4, each frame of two colours (split on a 16-row
# boundary); every frame the same, so the capture does not depend on when the movie's frame arrived.
SCENES.append(("movie", [show(1, "Picture/movie420.ogv", 40, 60), show(2, "Picture/movie444.ogv", 240, 60),
                         show(3, "Picture/movie420.ogv", 40, 220, zoom=200), wait(20)], [erase_all()]))
# Pictures stretched nearest, exactly the software renderer's pixels; last, so that every scene
# before keeps its frames.
SCENES.append(framed_scene("pictures_framed"))


def indented(command, indent):
    command["indent"] = indent
    return command


def file_exists(path):
    """Sets string variable 1 to "1" when `path` (of the game folder) exists, else to "0"."""
    return cmd(122, [FOUND, 0x500, 0], ["<<GET_FILE_EXIST>>" + path])


def held_until_read(name):
    """While the test reads the windows ("Capture/reading" is there), the scene stays until it says
    it has read the window ("Capture/<scene>.read"), at most READ_CAP frames: a test held off by a
    busy machine still reads this scene, not the next. Without the test, nothing more is held."""
    return [
        file_exists("Capture/reading"),
        cmd(112, [1, FOUND], ["1"]),
        cmd(401, [1]),
        indented(cmd(179, [READ_CAP]), 1),
        indented(file_exists("Capture/%s.read" % name), 2),
        indented(cmd(112, [1, FOUND], ["1"]), 2),
        indented(cmd(401, [1]), 2),
        indented(cmd(171), 3),
        indented(cmd(499), 2),
        indented(wait(1), 2),
        indented(cmd(498), 1),
        cmd(499),
    ]


def driver_commands(scenes):
    commands = []
    for name, setup, teardown in scenes:
        commands += setup
        commands.append(wait(HOLD))
        commands.append(cmd(1000, [4], ["Capture/%s.png" % name]))
        commands.append(wait(SHOWN))
        commands += held_until_read(name)
        commands += teardown
    commands.append(cmd(175, [0]))
    return commands


def write_game(file_name, scenes, draw_mode, screen=(640, 480)):
    with open(os.path.join(ROOT, "tests", "games", "meadow.json"), encoding="utf-8") as f:
        game = json.load(f)
    game["settings"]["screenWidth"], game["settings"]["screenHeight"] = screen
    # Setting byte 18, the draw mode of the whole game: 0 nearest, 1 bilinear.
    game["settings"]["bytes"]["18"] = draw_mode
    game["settings"]["title"] = "Zevud Conformance"
    game["settings"]["fonts"] = ["IPAGothic"]
    # Still water: an autotile image one tile wide has one frame, so that the map does not turn
    # while a scene is held and the window read late shows what was captured.
    tile = game["settings"]["tileSize"]
    for image in game["images"]:
        if image["file"].startswith("AutoTile/"):
            keep = tile // image["cellWidth"]
            image["cells"] = [cell for i, cell in enumerate(image["cells"]) if i % image["columns"] < keep]
            image["columns"] = keep
    # Still panorama and fog: what a frame shows must not depend on when it was drawn.
    for table in game["databases"]["system"]:
        if table["name"] == "Panoramas and fogs":
            for row in table["rows"]:
                row["values"][1] = row["values"][2] = 0
    # Text colour 0 (system database type 12, row 0): white, for the text pictures.
    game["databases"]["system"][12] = {
        "name": "Text colours", "rowCount": 1,
        "fields": [{"name": c, "type": "int", "default": 255} for c in ("Red", "Green", "Blue")]}
    game["images"] += [
        # Eight cells, half of them translucent, for the blend scenes.
        {"file": "Picture/blend.png", "cellWidth": 32, "cellHeight": 32, "columns": 4, "rows": 2,
         "cells": ["#FF0000", "#00FF00", "#0000FF", "#FFFFFF",
                   "#FF000080", "#00FF0040", "#FFFF00C0", "#80808020"]},
        # The mask scene's cells: the blue channel is the mask byte (0 lets drawing through).
        {"file": "Mask/cells.png", "cellWidth": 40, "cellHeight": 40, "columns": 4, "rows": 3,
         "cells": ["#000000", "#0000FF", "#000001", "#000000",
                   "#00000F", "#000000", "#00007F", "#000080",
                   "#000000", "#000010", "#000000", "#0000FF"]},
        # An asymmetric image for zoom, mirror, rotation and corner placement.
        {"file": "Picture/arrow.png", "cellWidth": 16, "cellHeight": 16, "columns": 4, "rows": 3,
         "cells": ["#E04020", "#E0A020", "#20E040", "#2040E0",
                   "#E04020", None, None, "#A020E0",
                   "#FFFFFF", "#000000", "#20A0A0", "#A0A020"]},
        # Pictures with a one-pixel frame, even and odd sides, for the 50 and 150 % scenes.
        {"file": FRAMED_EVEN, "pixels": {"palette": FRAMED_PALETTE, "rows": framed_rows(*FRAMED_EVEN_SIZE), "scale": 1}},
        {"file": FRAMED_ODD, "pixels": {"palette": FRAMED_PALETTE, "rows": framed_rows(*FRAMED_ODD_SIZE), "scale": 1}},
        # Opaque cells without black or white, for the picture filters.
        {"file": FILTERED, "cellWidth": 8, "cellHeight": 8, "columns": 16, "rows": 8, "cells": filtered_cells()},
    ]
    # The movie scene's pictures: two colours, every frame the same (tools/lib/TheoraFileWriter.h).
    if any(scene[0] == "movie" for scene in scenes):
        game["movies"] = [{"file": "Picture/movie%d.ogv" % chroma, "width": 96, "height": 64, "chroma": chroma,
                           "frames": 30, "holdFrames": 30, "splitHalves": True} for chroma in (420, 444)]
    game["commonEvents"] = [
        {"name": "Scenes", "trigger": 2, "conditionVariable": 2000000, "compare": "==", "conditionValue": 0,
         "memo": "Holds each conformance scene and saves the draw target", "commands": driver_commands(scenes)},
        {"name": "Message", "trigger": 2, "conditionVariable": 2000001, "compare": "==", "conditionValue": 1,
         "memo": "The Japanese message window",
         "commands": [cmd(101, [], ["日本語のメッセージです。\nかな、カナ、漢字：ＡＢＣ１２３"]),
                      set_var(2000001, 0, )]},
    ]
    with open(os.path.join(HERE, file_name), "w", encoding="utf-8") as f:
        json.dump(game, f, ensure_ascii=False, indent=1)
        f.write("\n")


def main():
    write_game("conformance.json", SCENES, 0)
    # The same pictures drawn bilinear: a second game, since the draw mode is the whole game's.
    # The framed pictures bilinear, and once more drawn nearest by their own setting (system value
    # 123, copied into each picture at its show) in the bilinear game.
    crisp = framed_scene("crisp_framed")
    crisp = (crisp[0], [set_var(9000123, 1)] + crisp[1] + [set_var(9000123, 0)], crisp[2])
    write_game("conformance-bilinear.json", geometry_scenes("bilinear") + [framed_scene("bilinear_framed"), crisp], 1)
    # A 320 x 240 screen, which the test shows in a window of twice its size (point filtering).
    write_game("conformance-small.json", [
        ("small_map", [wait(10)], []),
        ("small_pictures", [show(1, "Picture/arrow.png", 20, 20, zoom=200),
                            show(2, "Picture/blend.png", 150, 100, blend=0, opacity=128)], [erase_all()]),
    ], 0, (320, 240))


if __name__ == "__main__":
    main()
