"""The demo game's pictures, drawn by code: a small canvas of RGBA pixels with the few shapes the
pictures need, written as the game description's pixel art (a palette and rows of characters,
tools/lib/GameDescription.h). Used by make_demo.py."""
import math

# Characters a palette may use in the rows (no quote, no backslash).
PALETTE_KEYS = "".join(chr(c) for c in range(33, 127) if chr(c) not in "\"\\")


def rgb(text, alpha=255):
    """'#RRGGBB' as (r, g, b, a)."""
    return (int(text[1:3], 16), int(text[3:5], 16), int(text[5:7], 16), alpha)


def mix(a, b, t):
    """The colour between a and b at t (0: a, 1: b), alpha included."""
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(4))


def shade(c, f):
    """c with its colour channels times f (alpha kept)."""
    return tuple(max(0, min(255, int(round(c[i] * f)))) for i in range(3)) + (c[3],)


class Canvas:
    def __init__(self, width, height, fill=None):
        self.width, self.height = width, height
        self.pixels = [[fill] * width for _ in range(height)]

    def set(self, x, y, c):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = c

    def get(self, x, y):
        if 0 <= x < self.width and 0 <= y < self.height:
            return self.pixels[y][x]
        return None

    def rect(self, x, y, w, h, c):
        for yy in range(y, y + h):
            for xx in range(x, x + w):
                self.set(xx, yy, c)

    def frame(self, x, y, w, h, c):
        for xx in range(x, x + w):
            self.set(xx, y, c)
            self.set(xx, y + h - 1, c)
        for yy in range(y, y + h):
            self.set(x, yy, c)
            self.set(x + w - 1, yy, c)

    def ellipse(self, cx, cy, rx, ry, c):
        """A filled ellipse about the pixel centre (cx, cy), which may be a half."""
        for yy in range(int(cy - ry) - 1, int(cy + ry) + 2):
            for xx in range(int(cx - rx) - 1, int(cx + rx) + 2):
                dx, dy = (xx - cx) / max(rx, 0.5), (yy - cy) / max(ry, 0.5)
                if dx * dx + dy * dy <= 1.0:
                    self.set(xx, yy, c)

    def circle(self, cx, cy, r, c):
        self.ellipse(cx, cy, r, r, c)

    def line(self, x0, y0, x1, y1, c):
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(steps + 1):
            self.set(int(round(x0 + (x1 - x0) * i / steps)), int(round(y0 + (y1 - y0) * i / steps)), c)

    def polygon(self, points, c):
        """A filled polygon (even-odd rule, pixel centres)."""
        ys = [p[1] for p in points]
        for yy in range(int(min(ys)), int(max(ys)) + 1):
            y = yy + 0.5
            xs = []
            for i in range(len(points)):
                (ax, ay), (bx, by) = points[i], points[(i + 1) % len(points)]
                if (ay <= y < by) or (by <= y < ay):
                    xs.append(ax + (y - ay) * (bx - ax) / (by - ay))
            xs.sort()
            for i in range(0, len(xs) - 1, 2):
                for xx in range(int(math.ceil(xs[i] - 0.5)), int(math.floor(xs[i + 1] - 0.5)) + 1):
                    self.set(xx, yy, c)

    def outline(self, c, diagonal=False):
        """Draws `c` on every clear pixel next to a drawn one."""
        near = [(1, 0), (-1, 0), (0, 1), (0, -1)]
        if diagonal:
            near += [(1, 1), (-1, 1), (1, -1), (-1, -1)]
        edge = []
        for y in range(self.height):
            for x in range(self.width):
                if self.pixels[y][x] is None and any(self.get(x + dx, y + dy) is not None for dx, dy in near):
                    edge.append((x, y))
        for x, y in edge:
            self.pixels[y][x] = c

    def blit(self, other, ox, oy, flip=False):
        for y in range(other.height):
            for x in range(other.width):
                c = other.pixels[y][other.width - 1 - x if flip else x]
                if c is not None:
                    self.set(ox + x, oy + y, c)

    def crop(self, x, y, w, h):
        out = Canvas(w, h)
        for yy in range(h):
            for xx in range(w):
                out.pixels[yy][xx] = self.get(x + xx, y + yy)
        return out

    def pixel_art(self, scale=1):
        """The description's "pixels" form: a palette of the colours used and one row per line."""
        keys = {}
        palette = {}
        rows = []
        for y in range(self.height):
            row = []
            for x in range(self.width):
                c = self.pixels[y][x]
                if c is not None and c[3] == 0:
                    c = None
                if c not in keys:
                    if len(keys) >= len(PALETTE_KEYS):
                        raise ValueError("a picture of more than %d colours" % len(PALETTE_KEYS))
                    k = PALETTE_KEYS[len(keys)]
                    keys[c] = k
                    palette[k] = None if c is None else (
                        "#%02X%02X%02X" % c[:3] if c[3] == 255 else "#%02X%02X%02X%02X" % c)
                row.append(keys[c])
            rows.append("".join(row))
        return {"palette": palette, "rows": rows, "scale": scale}


def noise(x, y, seed=0):
    """A repeatable value in [0, 1) for a pixel."""
    n = (x * 374761393 + y * 668265263 + seed * 2147483647) & 0xFFFFFFFF
    n = ((n ^ (n >> 13)) * 1274126177) & 0xFFFFFFFF
    return ((n ^ (n >> 16)) & 0xFFFF) / 65536.0
