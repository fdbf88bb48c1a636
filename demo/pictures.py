"""The demo game's pictures: tiles, the water autotile, the panorama, the two character sheets and
their faces, the window skin, choice cursor and wait icon, the title emblem and the crystal of the
picture scene. Each function returns a Canvas (art.py); make_demo.py writes them into demo.json."""
import math

from art import Canvas, mix, noise, rgb, shade

TILE = 32

OUTLINE = rgb("#1E1A2A")
GRASS = [rgb("#5DA83E"), rgb("#4F9A36"), rgb("#6BB847"), rgb("#458A30")]
DIRT = [rgb("#C8A064"), rgb("#B8905A"), rgb("#D4AE74"), rgb("#A88050")]
STONE = [rgb("#9A9AA6"), rgb("#8A8A96"), rgb("#B0B0BA"), rgb("#74747E")]
LEAF = [rgb("#2F7A34"), rgb("#3C9140"), rgb("#2A6A2C"), rgb("#52A852")]
BARK = rgb("#6E4628")
WATER = [rgb("#2E6FC4"), rgb("#3A80D4"), rgb("#2862B0"), rgb("#7FB8F0")]


def speckle(cv, ox, oy, w, h, colours, seed, weights=(0.6, 0.2, 0.15, 0.05)):
    for y in range(h):
        for x in range(w):
            n = noise(ox + x, oy + y, seed)
            acc = 0
            for c, wgt in zip(colours, weights):
                acc += wgt
                if n < acc:
                    cv.set(ox + x, oy + y, c)
                    break
            else:
                cv.set(ox + x, oy + y, colours[0])


def grass_tile(cv, ox, oy, seed=1):
    speckle(cv, ox, oy, TILE, TILE, GRASS, seed)
    # A few blades.
    for i in range(6):
        x = ox + int(noise(i, seed, 7) * 28) + 2
        y = oy + int(noise(seed, i, 9) * 26) + 4
        cv.set(x, y, GRASS[3])
        cv.set(x, y - 1, GRASS[3])
        cv.set(x + 1, y - 2, GRASS[2])


def tiles():
    """MapChip/field.png: 8 x 2 tiles of 32 pixels. 0 clear; 1 grass; 2 path; 3 grass with flowers;
    4 darker grass; 5 tree; 6 rock; 7 fence; 8 the meadow's edge against the sky; 9 stone paving;
    10 yellow flowers; 11 bush; 12 .. 15 grass (spare)."""
    cv = Canvas(8 * TILE, 2 * TILE)

    def at(n):
        return (n % 8) * TILE, (n // 8) * TILE

    grass_tile(cv, *at(1))
    # Path: dirt with pebbles.
    x0, y0 = at(2)
    speckle(cv, x0, y0, TILE, TILE, DIRT, 3)
    for i in range(5):
        px, py = x0 + int(noise(i, 2, 3) * 28) + 2, y0 + int(noise(2, i, 4) * 28) + 2
        cv.rect(px, py, 2, 2, STONE[3])
        cv.set(px, py, STONE[2])
    # Flowers on grass.
    for n, petals, heart in ((3, rgb("#F0F0F8"), rgb("#F0C020")), (10, rgb("#F8D838"), rgb("#E07818"))):
        x0, y0 = at(n)
        grass_tile(cv, x0, y0, 5 + n)
        for i, (fx, fy) in enumerate(((7, 8), (22, 6), (14, 19), (26, 24), (5, 26))):
            colour = petals if i % 2 == 0 or n == 10 else rgb("#E85A6A")
            for dx, dy in ((-1, 0), (1, 0), (0, -1), (0, 1)):
                cv.set(x0 + fx + dx, y0 + fy + dy, colour)
            cv.set(x0 + fx, y0 + fy, heart)
    # Darker grass.
    x0, y0 = at(4)
    speckle(cv, x0, y0, TILE, TILE, [GRASS[3], GRASS[1], rgb("#3A7A28"), GRASS[0]], 11)
    # Tree: a round crown on a trunk, clear around it.
    x0, y0 = at(5)
    tree = Canvas(TILE, TILE)
    tree.rect(13, 21, 6, 10, BARK)
    tree.rect(13, 21, 2, 10, shade(BARK, 0.75))
    tree.circle(15.5, 13, 12, LEAF[0])
    tree.circle(12, 10, 6, LEAF[1])
    tree.circle(20, 14, 5, LEAF[1])
    for y in range(TILE):
        for x in range(TILE):
            if tree.get(x, y) in (LEAF[0], LEAF[1]) and noise(x, y, 21) < 0.18:
                tree.set(x, y, LEAF[3] if y < 12 else LEAF[2])
    tree.outline(OUTLINE)
    cv.blit(tree, x0, y0)
    # Rock.
    x0, y0 = at(6)
    rock = Canvas(TILE, TILE)
    rock.ellipse(15.5, 20, 12, 9, STONE[0])
    rock.ellipse(13, 17, 7, 5, STONE[2])
    rock.ellipse(19, 24, 7, 4, STONE[3])
    rock.outline(OUTLINE)
    cv.blit(rock, x0, y0)
    # Fence: two posts and two rails.
    x0, y0 = at(7)
    fence = Canvas(TILE, TILE)
    wood, dark = rgb("#A0703C"), rgb("#7A522A")
    for px in (4, 24):
        fence.rect(px, 10, 4, 20, wood)
        fence.rect(px + 3, 10, 1, 20, dark)
    for ry in (13, 21):
        fence.rect(0, ry, TILE, 3, wood)
        fence.rect(0, ry + 2, TILE, 1, dark)
    fence.outline(OUTLINE)
    cv.blit(fence, x0, y0)
    # The meadow's edge: grass below a ragged top, clear (the sky shows) above it.
    x0, y0 = at(8)
    for x in range(TILE):
        top = 12 + int(3 * math.sin(x * 0.55) + 2 * noise(x, 0, 31))
        for y in range(top, TILE):
            cv.set(x0 + x, y0 + y, GRASS[2] if y < top + 2 else GRASS[int(noise(x, y, 8) * 3)])
        cv.set(x0 + x, y0 + top - 1, GRASS[3])
    # Stone paving.
    x0, y0 = at(9)
    cv.rect(x0, y0, TILE, TILE, STONE[3])
    for row in range(4):
        off = 0 if row % 2 == 0 else 8
        for col in range(-1, 3):
            bx = x0 + off + col * 16
            for y in range(y0 + row * 8 + 1, y0 + row * 8 + 7):
                for x in range(max(bx + 1, x0), min(bx + 15, x0 + TILE)):
                    cv.set(x, y, STONE[0] if noise(x, y, 13) < 0.8 else STONE[2])
    # Bush.
    x0, y0 = at(11)
    bush = Canvas(TILE, TILE)
    bush.ellipse(15.5, 20, 13, 9, LEAF[0])
    bush.ellipse(10, 17, 6, 5, LEAF[1])
    bush.ellipse(21, 18, 6, 5, LEAF[1])
    for (bx, by) in ((9, 19), (19, 16), (23, 22)):
        bush.set(bx, by, rgb("#E04848"))
    bush.outline(OUTLINE)
    cv.blit(bush, x0, y0)
    for n in (12, 13, 14, 15):
        grass_tile(cv, *at(n), seed=n)
    return cv


def water_autotile():
    """AutoTile/water.png: one frame of 32 x 160, five patterns of 32 x 32 one below the other.
    A quarter's pattern digit: 0 an outer corner, 1 an edge on its left or right side, 2 on its top
    or bottom, 3 an inner corner, 4 open water (scene/MapChipCommands.cpp)."""
    cv = Canvas(TILE, 5 * TILE)
    bank, foam = rgb("#D8C890"), rgb("#E8F4FF")
    for d in range(5):
        for y in range(TILE):
            for x in range(TILE):
                dx = x if x < 16 else 31 - x   # distance from the quarter's outer side
                dy = y if y < 16 else 31 - y
                n = noise(x, y, 40)
                c = WATER[0] if n < 0.7 else WATER[1] if n < 0.9 else WATER[2]
                if (y + 2 * (x // 8)) % 11 == 0 and 3 < x % 16 < 11:
                    c = WATER[3]
                # How far the pixel lies inside the water, from the shore the pattern has.
                if d == 0:
                    # A rounded outer corner.
                    cx, cy = max(0, 6 - dx), max(0, 6 - dy)
                    edge = min(dx, dy) if (cx == 0 or cy == 0) else 6 - math.hypot(cx, cy)
                else:
                    edge = {1: dx, 2: dy, 3: max(dx, dy), 4: 99}[d]
                if edge < 2.5:
                    c = bank
                elif edge < 4:
                    c = foam
                cv.set(x, d * TILE + y, c)
    return cv


def panorama():
    """Picture/sky.png: a sky with clouds over far mountains, 160 x 120 drawn four times as large.
    Only its top rows show, above the meadow's edge."""
    cv = Canvas(160, 120)
    top, low = rgb("#3C78D8"), rgb("#A8D4F8")
    for y in range(120):
        t = min(1.0, y / 34.0)
        for x in range(160):
            d = 0.06 if noise(x, y, 50) < 0.5 else 0.0
            cv.set(x, y, mix(top, low, min(1.0, t + d * (1 if (x + y) % 2 else 0))))
    sun = rgb("#FFF4C0")
    cv.circle(128, 8, 5, sun)
    # Clouds.
    white, grey = rgb("#FFFFFF"), rgb("#DCE8F4")
    for (cx, cy, s) in ((24, 7, 1.0), (70, 4, 0.8), (104, 12, 0.7), (150, 3, 0.6)):
        cv.ellipse(cx, cy + 1, 10 * s, 2.5 * s, grey)
        cv.ellipse(cx - 4 * s, cy, 5 * s, 3 * s, white)
        cv.ellipse(cx + 3 * s, cy - 1, 6 * s, 3.5 * s, white)
    # Far mountains, then nearer hills.
    far, snow, near = rgb("#6C84B8"), rgb("#F0F4FF"), rgb("#4E7A6C")
    for x in range(160):
        h = 20 + 7 * math.sin(x * 0.09) + 4 * math.sin(x * 0.23 + 1) + 2 * math.sin(x * 0.5)
        for y in range(int(h), 120):
            cv.set(x, y, far)
        for y in range(int(h), int(h) + 2):
            if h < 18:
                cv.set(x, y, snow)
        h2 = 27 + 2.5 * math.sin(x * 0.13 + 2) + 1.5 * math.sin(x * 0.31)
        for y in range(int(h2), 120):
            cv.set(x, y, near if noise(x, y, 52) < 0.85 else shade(near, 0.9))
    return cv


# ---- Characters ----------------------------------------------------------------------------------

SKIN, SKIN_SHADE = rgb("#F4C8A0"), rgb("#D8A07A")
EYE = rgb("#281C30")


def person(facing, step, look):
    """One 32 x 48 cell of a character sheet: facing 0 down, 1 left, 2 right, 3 up; step 0, 1
    (standing) or 2. `look` names the colours and what the figure wears."""
    cv = Canvas(32, 48)
    swing = (-1, 0, 1)[step]
    robe = look.get("robe", False)
    # Legs and feet.
    if not robe:
        for side, dx in ((0, 11), (1, 17)):
            lift = swing if side == 0 else -swing
            if facing in (1, 2):
                dx = 14 + lift * 3
                lift = 0
            up = 2 * max(0, lift)
            cv.rect(dx, 38 - up, 4, 7, look["legs"])
            cv.rect(dx - (1 if facing == 1 else 0), 44 - up, 5, 2, look["boots"])
    # Body.
    body = look["body"]
    if robe:
        cv.polygon([(9, 28), (23, 28), (26, 46), (6, 46)], body)
        cv.rect(8, 44, 16, 2, shade(body, 0.7))
        if facing != 3:
            cv.rect(15, 30, 2, 14, look["trim"])
    else:
        cv.rect(9, 27, 14, 12, body)
        cv.rect(9, 36, 14, 2, look["belt"])
    # Arms.
    for side, ax in ((0, 6), (1, 23)):
        if facing == 1 and side == 1 or facing == 2 and side == 0:
            continue
        arm = swing if side == 0 else -swing
        cv.rect(ax, 28 + arm, 3, 9, body)
        cv.rect(ax, 37 + arm, 3, 2, SKIN)
    if facing == 3 and "cape" in look:
        cv.rect(9, 26, 14, 15, look["cape"])
    # Head.
    cv.circle(15.5, 17, 9, SKIN)
    hair = look["hair"]
    if facing == 3:
        cv.circle(15.5, 16, 9.5, hair)
    else:
        cv.ellipse(15.5, 11, 10, 5.5, hair)
        if facing == 0:
            cv.rect(7, 11, 3, 8, hair)
            cv.rect(22, 11, 3, 8, hair)
            cv.rect(12, 18, 2, 3, EYE)
            cv.rect(18, 18, 2, 3, EYE)
            cv.set(15, 23, SKIN_SHADE)
            cv.set(16, 23, SKIN_SHADE)
        elif facing == 1:
            cv.rect(16, 10, 10, 10, hair)
            cv.rect(10, 18, 2, 3, EYE)
        else:
            cv.rect(6, 10, 10, 10, hair)
            cv.rect(20, 18, 2, 3, EYE)
    if "beard" in look and facing != 3:
        beard = look["beard"]
        if facing == 0:
            cv.polygon([(9, 20), (22, 20), (15.5, 33)], beard)
        else:
            bx = 8 if facing == 1 else 16
            cv.polygon([(bx, 20), (bx + 8, 20), (bx + 4 if facing == 1 else bx + 4, 31)], beard)
    if "hat" in look:
        hat = look["hat"]
        cv.ellipse(15.5, 9, 12, 2.5, hat)
        cv.polygon([(8, 9), (23, 9), (18, -1), (16, -2)], hat)
        cv.rect(9, 7, 14, 2, look["trim"])
    if "staff" in look and facing in (0, 1, 2):
        sx = 27 if facing != 1 else 4
        cv.rect(sx, 14, 2, 32, rgb("#8A5A30"))
        cv.circle(sx + 0.5, 12, 2.5, rgb("#70E0F0"))
    if "cape" in look and facing in (1, 2):
        cx = 20 if facing == 1 else 7
        cv.polygon([(cx, 27), (cx + 5, 27), (cx + 6 if facing == 1 else cx - 1, 41), (cx, 41)], look["cape"])
    cv.outline(OUTLINE)
    return cv


HERO = {"hair": rgb("#7A4424"), "body": rgb("#3C6ED0"), "belt": rgb("#5A3A20"), "legs": rgb("#46425A"),
        "boots": rgb("#5A3A20"), "cape": rgb("#C83C3C")}
SAGE = {"hair": rgb("#E8E8F0"), "body": rgb("#6A4AA8"), "trim": rgb("#F0C838"), "beard": rgb("#F4F4FA"),
        "hat": rgb("#4A3480"), "staff": True, "robe": True, "legs": rgb("#000000"), "boots": rgb("#000000")}


def sheet(look, columns):
    """A sheet of 32 x 48 cells: four rows of facings (down, left, right, up), three steps each; a
    six-column sheet repeats them in its right half (the diagonal facings)."""
    cv = Canvas(32 * columns, 48 * 4)
    for row in range(4):
        for col in range(columns):
            cv.blit(person(row, col % 3, look), col * 32, row * 48)
    return cv


def face(look):
    """A 32 x 32 portrait, drawn three times as large in the message window."""
    cv = Canvas(32, 32)
    cv.rect(0, 0, 32, 32, rgb("#2A3A6A"))
    for y in range(32):
        for x in range(32):
            cv.set(x, y, mix(rgb("#3A5A9A"), rgb("#1A2444"), y / 31))
    body = look["body"]
    cv.ellipse(16, 33, 14, 8, body)
    head = Canvas(32, 32)
    head.ellipse(15.5, 15, 10, 11, SKIN)
    head.ellipse(15.5, 7, 11.5, 6.5, look["hair"])
    if "hat" not in look:
        head.rect(5, 7, 3, 13, look["hair"])
        head.rect(23, 7, 3, 13, look["hair"])
    head.rect(10, 14, 3, 4, EYE)
    head.rect(19, 14, 3, 4, EYE)
    head.set(11, 14, rgb("#FFFFFF"))
    head.set(20, 14, rgb("#FFFFFF"))
    head.rect(14, 22, 4, 1, rgb("#B05A50"))
    head.set(8, 19, rgb("#F0A0A0"))
    head.set(23, 19, rgb("#F0A0A0"))
    if "beard" in look:
        head.polygon([(6, 19), (25, 19), (15.5, 31)], look["beard"])
        head.rect(13, 21, 6, 1, rgb("#C8C8D0"))
    if "hat" in look:
        head.ellipse(15.5, 6, 15, 2.5, look["hat"])
        head.polygon([(6, 6), (25, 6), (19, -4), (15, -4)], look["hat"])
        head.rect(6, 4, 20, 2, look["trim"])
    head.outline(OUTLINE)
    cv.blit(head, 0, 2)
    cv.frame(0, 0, 32, 32, rgb("#E8E8F0"))
    return cv


# ---- Windows -------------------------------------------------------------------------------------

def window_skin():
    """Picture/window.png: 48 x 48, nine pieces of 16: a rounded frame around deep blue, a little
    translucent. The inside is one colour: the pieces are stretched, and a renderer may take its
    rows from a neighbouring texel."""
    cv = Canvas(48, 48)
    light, mid = rgb("#F0F0FA"), rgb("#9AA8D0")
    for y in range(48):
        for x in range(48):
            # Rounded corners of radius 5.
            cx, cy = max(0, 5 - x, x - 42), max(0, 5 - y, y - 42)
            if math.hypot(cx, cy) > 5.2:
                continue
            cv.set(x, y, rgb("#22347A", 232))
    for y in range(48):
        for x in range(48):
            if cv.get(x, y) is None:
                continue
            near_edge = any(cv.get(x + dx, y + dy) is None for dx, dy in ((2, 0), (-2, 0), (0, 2), (0, -2)))
            at_edge = any(cv.get(x + dx, y + dy) is None for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
            if at_edge or x in (0, 47) or y in (0, 47):
                cv.set(x, y, mid)
            elif near_edge or x in (1, 46) or y in (1, 46):
                cv.set(x, y, light)
    return cv


def choice_cursor():
    """Picture/cursor.png: 24 x 24, nine pieces of 8: a soft light bar."""
    cv = Canvas(24, 24)
    for y in range(24):
        for x in range(24):
            edge = min(x, y, 23 - x, 23 - y)
            if edge == 0 and (x in (0, 23)) and (y in (0, 23)):
                continue
            cv.set(x, y, rgb("#FFFFFF", 210) if edge == 0 else rgb("#B8D0FF", 96))
    return cv


def wait_icon():
    """Picture/waiticon.png: 16 x 16, a small arrow. One frame: a stage's screen is saved while the
    message waits, and a frame the program did not draw would show the icon's previous frame."""
    cv = Canvas(16, 16)
    cv.polygon([(3, 5), (13, 5), (8, 12)], rgb("#F8E070"))
    cv.outline(OUTLINE)
    return cv


# ---- The title and the picture scene --------------------------------------------------------------

def emblem():
    """Picture/emblem.png: the title's emblem, 96 x 64 drawn twice as large: a star in a golden
    ring between two wings."""
    cv = Canvas(96, 64)
    gold, gold_light, gold_dark = rgb("#F0C040"), rgb("#FFF0A0"), rgb("#B07818")
    wing, wing_light = rgb("#E8EEFF"), rgb("#FFFFFF")
    for side in (-1, 1):
        for i in range(5):
            length = 30 - i * 4
            y = 18 + i * 6
            x0 = 48 + side * 14
            cv.polygon([(x0, y), (x0 + side * length, y - 6 + i), (x0 + side * (length - 4), y + 4), (x0, y + 5)],
                       wing if i % 2 else wing_light)
    cv.circle(47.5, 31.5, 20, gold_dark)
    cv.circle(47.5, 31.5, 18, gold)
    cv.circle(47.5, 31.5, 14, rgb("#2A3A7A"))
    points = []
    for k in range(10):
        r = 12 if k % 2 == 0 else 5
        a = -math.pi / 2 + k * math.pi / 5
        points.append((47.5 + r * math.cos(a), 31.5 + r * math.sin(a)))
    cv.polygon(points, gold_light)
    for y in range(64):
        for x in range(96):
            if cv.get(x, y) == gold and (x + y) % 7 == 0:
                cv.set(x, y, gold_light)
    cv.outline(OUTLINE)
    return cv


def crystal():
    """Picture/crystal.png: a glowing crystal, 32 x 48 drawn twice as large."""
    cv = Canvas(32, 48)
    for r, c in ((15, rgb("#80E0FF", 48)), (12, rgb("#A0F0FF", 72))):
        cv.ellipse(15.5, 23.5, r, r + 6, c)
    body = [(15.5, 4), (25, 18), (20, 44), (11, 44), (6, 18)]
    cv.polygon(body, rgb("#40B8E8"))
    cv.polygon([(15.5, 4), (25, 18), (15.5, 20)], rgb("#A8ECFF"))
    cv.polygon([(15.5, 4), (6, 18), (15.5, 20)], rgb("#70D4F8"))
    cv.polygon([(6, 18), (15.5, 20), (11, 44)], rgb("#2890C8"))
    cv.polygon([(25, 18), (15.5, 20), (20, 44)], rgb("#58C4EC"))
    cv.line(12, 10, 10, 16, rgb("#FFFFFF"))
    return cv
