#!/usr/bin/env python3
"""Writes demo/demo.json, the demo game's description for the game writer (tools/gamewriter,
tools/lib/GameDescription.h). Run it again after changing the demo: python3 demo/make_demo.py

The game, stage by stage (each stage saves the screen as "Capture/<n>-<stage>.png" in the game
folder once it is shown, so that a run without a display can wait for it and look at it):
1 title:   the game's own title screen over the meadow: an image picture and string pictures in
           English and Japanese; it waits for Confirm. The BGM starts.
2 message: the message window over a window skin, with the sage's face.
3 choice:  a two-way choice under a message.
4 map:     the player walks by the keys to the sage, an event that starts on touch, and he talks.
5 picture: a crystal moves, zooms and fades; a sound effect plays.
6 loaded:  the game is saved to slot 1, the screen changed, and slot 1 loaded back: the screen is
           as it was saved (a save holds no running event: the loaded game starts its auto-start
           event again, and a variable written into the save file after saving tells it that it
           was loaded). Confirm then ends the game (the end-game command).

All pictures are drawn by demo/pictures.py; the BGM and the sound effect are tunes of
tools/wavegen that the build encodes with oggenc (scripts/make-game-sounds.py). With --check it
writes nothing and fails when demo.json or stages.txt differ from what it would write.
"""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import pictures  # noqa: E402

# ---- The stages ----------------------------------------------------------------------------------

# Each stage's capture, in order; scripts/run-demo.sh and the program test read this list.
STAGES = ["1-title", "2-message", "3-choice", "4-map", "5-picture", "6-loaded"]
# Frames a stage is held before its capture: the message types out (and its wait icon and the
# choice cursor reach the same frame on every run) within it.
HOLD = 90

# Normal variables.
STAGE = 2000000     # 0 the opening, 1 walking, 2 the finale
CAPTURE = 2000001   # a stage for the camera to capture, 0 none
LOADED = 2000002    # written as 1 into the save of slot 1 after saving
KEY = 2000003       # the key input's value
# System values: the message text's place and the choice window's (its centre and top).
MESSAGE_X, MESSAGE_Y, CHOICE_X, CHOICE_Y = 9000001, 9000002, 9000003, 9000004

BGM, SE = "BGM/demo_theme.ogg", "SE/chime.ogg"
# The map row of the path from the player's start (column 4) to the sage (column 12), above the
# message window.
PATH_ROW = 7


def cmd(code, args=(), strings=None, indent=0):
    c = {"code": code, "args": list(args)}
    if strings:
        c["strings"] = list(strings)
    if indent:
        c["indent"] = indent
    return c


def indented(commands, by):
    for c in commands:
        c["indent"] = c.get("indent", 0) + by
    return commands


def set_var(var, value):
    return cmd(121, [var, value, 0, 0])


def wait(frames):
    return cmd(180, [frames])


def capture(stage):
    return cmd(1000, [4], ["Capture/%s.png" % stage])


def wait_for_confirm():
    # Key input: basic buttons (mode 0, no directions), OK only (bit 4), waiting (bit 7).
    return cmd(123, [KEY, 0x10 | 0x80])


def play(kind, number, frames=0):
    """The sound command: plays entry `number` of the system database's list of kind 0 BGM, 2 SE."""
    return cmd(140, [(kind << 4) | (number << 8), frames, 0, 0])


def tone(r, g, b, frames):
    """The screen tone (151): red, green and blue in percent."""
    return cmd(151, [r | (g << 8) | (b << 16), frames])


def percent(r, g, b):
    return r * 65536 + g * 256 + b


NEUTRAL = percent(100, 100, 100)


def show(number, name, x, y, *, source=0, anchor=0, opacity=255, zoom=100, color=NEUTRAL, split=(1, 1),
         frames=0):
    """The picture command's show (code 150, operation 0); the engine reads the blend from bits
    8..11 and the anchor (1: the centre) from bits 12..15."""
    flags = (source << 4) | (anchor << 12)
    return cmd(150, [flags, number, frames, split[0], split[1], 1, opacity, x, y, zoom, 0, 0, color, 0, 0, 0, 0, 0,
                     zoom], [name])


def text(number, words, x, y, opacity=255, frames=0):
    return show(number, words, x, y, source=2, anchor=1, opacity=opacity, frames=frames)


def move(number, x, y, *, zoom, opacity, frames, anchor=1):
    flags = 1 | (anchor << 12)
    return cmd(150, [flags, number, frames, 1, 1, 1, opacity, x, y, zoom, 0, 0, NEUTRAL, 0, 0, 0, 0, 0, zoom])


def erase(first, last=None, frames=0):
    last = first if last is None else last
    return cmd(150, [2 | (1 << 24), first, frames, 0, 0, last])


def caption(words):
    """A text picture over the sky on a band of the window skin."""
    return [show(29, "Picture/window.png", 40, 14, source=3, split=(560, 64), opacity=200),
            text(31, "\\f[22]" + words, 320, 46)]


def message_window(face):
    """The window (a picture drawn from the window skin's nine pieces) and the face beside the text."""
    return [show(10, "Picture/window.png", 8, 302, source=3, split=(624, 170)),
            show(11, "Picture/face_%s.png" % face, 26, 326, zoom=300),
            set_var(MESSAGE_X, 140), set_var(MESSAGE_Y, 318)]


def say(stage_number, speaker, english, japanese):
    """A message the camera captures as stage `stage_number` (0: none) while it waits."""
    out = []
    if stage_number:
        out.append(set_var(CAPTURE, stage_number))
    out.append(cmd(101, [], ["\\c[1]%s\\c[0]\n%s\n%s" % (speaker, english, japanese)]))
    return out


def branch_equal(var, value, then, otherwise):
    """A condition on one variable (111) with its case (401, 1) and else case (401, 0)."""
    return ([cmd(111, [1, var, value, 0x10 | 2])] +
            [cmd(401, [1])] + indented(then, 1) +
            [cmd(401, [0])] + indented(otherwise, 1) +
            [cmd(499)])


# ---- The events ----------------------------------------------------------------------------------

def opening():
    """The title, the message and the choice; then the player walks."""
    title = [
        play(0, 0),
        show(1, "<SQUARE>", 0, 0, source=3, split=(640, 480), opacity=150, color=percent(0, 0, 10)),
        show(2, "Picture/emblem.png", 320, 120, anchor=1, zoom=200),
        text(3, "\\f[52]\\c[1]Zevud Demo", 320, 232),
        text(4, "\\f[30]ゼヴド・デモ　～小さな冒険～", 320, 290),
        text(5, "\\f[20]A small adventure in pictures, words and sound", 320, 328),
        text(6, "\\f[22]Press Enter to start　　決定キーで始める", 320, 420),
        wait(HOLD),
        capture(STAGES[0]),
        wait_for_confirm(),
        play(2, 0),
        erase(1, 6, frames=20),
        wait(24),
    ]
    talk = message_window("sage") + say(
        2, "Sage", "Welcome, traveller, to the Zevud demo!", "ようこそ、ゼヴドのデモへ！")
    # The choice window centred above the path.
    choice = [set_var(CHOICE_X, 320), set_var(CHOICE_Y, 124)] + say(
        3, "Sage", "Shall we take a walk in the meadow?", "野原を歩いてみませんか？") + [
        # Two choices, Cancel picks the second (cancel field 1 + 2).
        cmd(102, [2 | (3 << 4)], ["Yes, let's go!　はい、行こう！", "Not yet　まだいい"]),
        cmd(401, [2]),
        cmd(401, [3]),
        *indented(say(0, "Sage", "Then just a short one, to my place.", "では、少しだけ。わたしのところまで。"), 1),
        cmd(499),
    ]
    walk = [
        erase(10, 11),
        *caption("Walk to the sage with the arrow keys →\n矢印キーで賢者のところへ歩こう"),
        play(2, 0),
        set_var(STAGE, 1),
    ]
    return {"name": "Opening", "trigger": 1, "conditionVariable": STAGE, "compare": "==", "conditionValue": 0,
            "memo": "The title screen, the message and the choice", "commands": title + talk + choice + walk}


def finale():
    """The picture scene, the save, the load back and the end."""
    pictures_scene = [
        erase(10, 11),
        play(2, 0),
        *caption("A picture moves, zooms and fades\n絵が動き、大きくなり、薄れていく"),
        show(30, "Picture/crystal.png", 100, 300, anchor=1, zoom=100),
        move(30, 320, 230, zoom=300, opacity=150, frames=60),
        wait(62),
        capture(STAGES[4]),
        move(30, 320, 170, zoom=200, opacity=255, frames=30),
        wait(32),
    ]
    after_load = message_window("hero") + [
        *caption("Loaded back from slot 1\nスロット1からロードしました"),
    ] + say(5, "Hero", "All back as saved. Enter ends the demo.", "セーブしたときのままです。") + [
        play(2, 0),
        wait(30),
        cmd(175),
    ]
    changed = [
        # Written into the file, not into the running game: only the loaded game sees it.
        cmd(222, [1, 1, LOADED]),
        erase(30),
        *caption("Saved to slot 1; loading it back...\nセーブしました。ロードします…"),
        tone(60, 60, 90, 20),
        wait(40),
        tone(100, 100, 100, 0),
        cmd(220, [1, 1]),
    ]
    save = [
        *caption("The game is saved here\nここでセーブします"),
        cmd(220, [0, 1]),
    ]
    # A save holds no running event: the loaded game starts this event again, and finds the
    # variable that was written into its save.
    return {"name": "Finale", "trigger": 1, "conditionVariable": STAGE, "compare": "==", "conditionValue": 2,
            "memo": "The picture scene, the save to slot 1, the load back and the end",
            "commands": branch_equal(LOADED, 1, after_load, pictures_scene + save + changed)}


def camera():
    """Saves the screen of the stage the flow asked for once it has been shown for HOLD frames."""
    commands = [wait(HOLD)]
    for number, stage in ((2, STAGES[1]), (3, STAGES[2]), (4, STAGES[3]), (5, STAGES[5])):
        commands += branch_equal(CAPTURE, number, [capture(stage)], [])
    commands.append(set_var(CAPTURE, 0))
    return {"name": "Camera", "trigger": 2, "conditionVariable": CAPTURE, "compare": ">=", "conditionValue": 1,
            "memo": "Saves the screen of each stage for the run without a display", "commands": commands}


def sage_event():
    talk = message_window("sage") + [erase(29, 31)] + say(
        4, "Sage", "You found me! Now watch this crystal...", "よく来たね。この水晶を見てごらん…") + [
        set_var(STAGE, 2)]
    return {"id": 0, "name": "Sage", "x": 12, "y": PATH_ROW,
            # He stands still facing left, to the path the player comes along (a fixed direction,
            # flag 4: a stage's screen must not depend on the frame the touch came in).
            "pages": [{"graphicFile": "CharaChip/sage.png", "direction": 4, "startType": 3,
                       "route": {"type": 0, "flags": 4}, "commands": talk}]}


# ---- The map -------------------------------------------------------------------------------------

def meadow():
    """20 x 15 tiles: the sky (the panorama through clear cells) above the meadow's edge, a path
    from the player's start to the sage, two ponds, trees, bushes, rocks and a fence."""
    width, height = 20, 15
    tiles = []

    def put(layer, x, y, tile):
        tiles.append({"layer": layer, "x": x, "y": y, "tile": tile})

    for x in range(width):
        put(0, x, 4, 8)
        for y in range(5, height):
            n = (x * 7 + y * 13) % 23
            put(0, x, y, 3 if n == 0 else 10 if n == 5 else 4 if n in (9, 17) else 1)
        put(0, x, PATH_ROW, 2)
    for x in range(8, 13):
        put(0, x, PATH_ROW - 1, 9)
        put(0, x, PATH_ROW + 1, 9)
    for (x, y) in ((1, 5), (17, 5), (19, 6), (0, 11), (9, 12), (6, 11), (3, 13), (18, 13), (11, 10)):
        put(1, x, y, 5)
    for (x, y) in ((6, 9), (13, 5), (15, 6), (2, 8)):
        put(1, x, y, 11)
    for (x, y) in ((10, 5), (16, 8), (4, 12)):
        put(1, x, y, 6)
    for x in range(2, 7):
        put(1, x, 5, 7)
    return {"file": "MapData/Map000.mps", "name": "Meadow", "tileset": 0, "width": width, "height": height,
            "fill": [0, 0, 0], "tiles": tiles,
            "autotiles": [{"layer": 0, "x": 13, "y": 10, "width": 5, "height": 3, "autotile": 0},
                          {"layer": 0, "x": 1, "y": 10, "width": 3, "height": 2, "autotile": 0}],
            "events": [sage_event()]}


# ---- The databases -------------------------------------------------------------------------------

def system_database(base):
    """The system database of the base game, with the demo's own types: the map list (its
    panorama), the start position, the window images, the text colours and the panorama."""
    system = base["databases"]["system"]
    system[0] = {"name": "Maps", "fields": [{"name": "File", "type": "string"}, {"name": "BGM", "type": "int"},
                                            {"name": "BGS", "type": "int"}, {"name": "Loop", "type": "int"},
                                            {"name": "Panorama", "type": "int"}],
                 "rows": [{"name": "Meadow", "values": ["MapData/Map000.mps", -2, -2, 0, 0]}]}
    # The sound lists: BGM (type 1), BGS (2) and SE (3), each entry a file, its volume and tempo in
    # percent and its loop start.
    def sounds(name, files):
        return {"name": name, "fields": [{"name": "File", "type": "string"}, {"name": "Volume", "type": "int"},
                                          {"name": "Tempo", "type": "int"}, {"name": "Loop start", "type": "int"}],
                "rows": [{"name": os.path.basename(f), "values": [f, 100, 100, 0]} for f in files]}
    system[1] = sounds("BGM", [BGM])
    system[2] = sounds("BGS", [])
    system[3] = sounds("SE", [SE])
    system[7] = {"name": "Start position", "fields": [{"name": "Map", "type": "int", "default": 0},
                                                       {"name": "X", "type": "int", "default": 4},
                                                       {"name": "Y", "type": "int", "default": PATH_ROW}],
                 "rowCount": 1}
    # Data 0 the message's wait icon (one frame), 1 the choice window's skin, 2 its cursor.
    system[10] = {"name": "Window images", "fields": [{"name": "File", "type": "string"},
                                                       {"name": "Frames", "type": "int"}],
                  "rows": [{"name": "Wait icon", "values": ["Picture/waiticon.png", 1]},
                           {"name": "Choice skin", "values": ["Picture/window.png", 1]},
                           {"name": "Choice cursor", "values": ["Picture/cursor.png", 1]}]}
    colours = [("White", 255, 255, 255), ("Gold", 255, 216, 96), ("Sky", 150, 210, 255)]
    colours += [("Colour %d" % i, 255, 255, 255) for i in range(3, 13)]
    system[12] = {"name": "Text colours", "fields": [{"name": c, "type": "int"} for c in ("Red", "Green", "Blue")],
                  "rows": [{"name": n, "values": [r, g, b]} for n, r, g, b in colours]}
    system[13] = {"name": "Panoramas and fogs", "fields": [{"name": "File", "type": "string"},
                                                             {"name": "Speed X", "type": "int"},
                                                             {"name": "Speed Y", "type": "int"},
                                                             {"name": "Divisor", "type": "int"}],
                  "rows": [{"name": "Sky", "values": ["Picture/sky.png", 0, 0, 0]}]}
    return base["databases"]


# ---- The game ------------------------------------------------------------------------------------

def image(file, canvas, scale=1):
    return {"file": file, "pixels": canvas.pixel_art(scale)}


def main():
    with open(os.path.join(os.path.dirname(HERE), "tests", "games", "meadow.json"), encoding="utf-8") as f:
        base = json.load(f)
    game = {
        "utf8": True,
        "codePage": 1,
        "settings": {
            "title": "Zevud Demo",
            "tileSize": 32,
            "frameRate": 60,
            "screenSizeMode": 0,
            "fonts": ["IPAGothic"],
            "playerGraphic": "CharaChip/hero.png",
            "bytes": {"3": 0, "5": 0},
        },
        "tilesets": {"version": 4, "list": [{"name": "Meadow", "images": ["MapChip/field.png", "AutoTile/water.png"]}]},
        "images": [
            image("MapChip/field.png", pictures.tiles()),
            image("AutoTile/water.png", pictures.water_autotile()),
            image("Picture/sky.png", pictures.panorama(), 4),
            image("CharaChip/hero.png", pictures.sheet(pictures.HERO, 6)),
            image("CharaChip/sage.png", pictures.sheet(pictures.SAGE, 3)),
            image("Picture/face_hero.png", pictures.face(pictures.HERO)),
            image("Picture/face_sage.png", pictures.face(pictures.SAGE)),
            image("Picture/window.png", pictures.window_skin()),
            image("Picture/cursor.png", pictures.choice_cursor()),
            image("Picture/waiticon.png", pictures.wait_icon()),
            image("Picture/emblem.png", pictures.emblem(), 2),
            image("Picture/crystal.png", pictures.crystal(), 2),
        ],
        "sounds": [
            # A gentle theme in C major, two voices, looped by the game.
            {"file": BGM, "encoder": "-q 2",
             "wave": "--channels 2 --rate 22050 --bpm 132 --notes '"
                     "E5:4 G5:4 C6:4 G5:4 A5:4 F5:4 D5:8 E5:4 G5:4 B5:4 G5:4 C6:8 R:8 "
                     "E5:4 D5:4 C5:4 D5:4 E5:4 G5:4 A5:8 G5:4 F5:4 E5:4 D5:4 C5:8 R:8 | "
                     "C3:8 G3:8 F3:8 D3:8 C3:8 G3:8 C3:8 G3:8 "
                     "A2:8 E3:8 F3:8 C3:8 G2:8 G3:8 C3:8 C3:8'"},
            {"file": SE, "encoder": "-q 3",
             "wave": "--channels 1 --rate 22050 --bpm 240 --notes 'C6:1 E6:1 G6:1 C7:4'"},
        ],
        "commonEvents": [opening(), finale(), camera()],
        "maps": [meadow()],
        "databases": system_database(base),
    }
    files = {"demo.json": json.dumps(game, ensure_ascii=False, indent=1) + "\n",
             "stages.txt": "".join(s + "\n" for s in STAGES)}
    for name, text in files.items():
        path = os.path.join(HERE, name)
        if "--check" in sys.argv:
            with open(path, encoding="utf-8") as f:
                if f.read() != text:
                    sys.exit("demo/%s is not what demo/make_demo.py writes: run it again" % name)
        else:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)


if __name__ == "__main__":
    main()
