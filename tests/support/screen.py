"""What is on the test display, and a person's pointer on it.

Screenshots come from the X server itself (GDK reads the root window), so they show what a
user would see, whichever process drew it. Colour searches work on masks (one byte per
pixel, 1 where the pixel matches) built with bytes.translate, fast enough to poll.
The pointer moves through xdotool (XTEST): the press, the moves and the release reach the
window under the pointer as a real mouse's do.
"""
import re
import subprocess
import time

import gi
gi.require_version("Gdk", "3.0")
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import Gdk, GdkPixbuf, GLib

Gdk.init([])


def _channel_table(low, high):
    return bytes(1 if low <= v <= high else 0 for v in range(256))


class Shot:
    """An RGB capture of a rectangle of the screen; coordinates are the screen's."""

    def __init__(self, x, y, width, height, rgb):
        self.x, self.y, self.width, self.height, self.rgb = x, y, width, height, rgb
        self._planes = (rgb[0::3], rgb[1::3], rgb[2::3])

    def pixel(self, sx, sy):
        i = ((sy - self.y) * self.width + (sx - self.x)) * 3
        return tuple(self.rgb[i:i + 3])

    def mask(self, colour, tolerance=0):
        """1 for every pixel within tolerance of colour (r, g, b) on each channel."""
        planes = [plane.translate(_channel_table(c - tolerance, c + tolerance)) for plane, c in zip(self._planes, colour)]
        return _and(planes, len(planes[0]))

    def mask_ranges(self, ranges):
        """1 for every pixel whose channels lie in the ((rlow, rhigh), (glow, ghigh), (blow, bhigh)) ranges."""
        planes = [plane.translate(_channel_table(lo, hi)) for plane, (lo, hi) in zip(self._planes, ranges)]
        return _and(planes, len(planes[0]))

    def count(self, mask, rect=None):
        x, y, w, h = rect or (self.x, self.y, self.width, self.height)
        x0, y0 = max(x, self.x) - self.x, max(y, self.y) - self.y
        x1, y1 = min(x + w, self.x + self.width) - self.x, min(y + h, self.y + self.height) - self.y
        return sum(mask[row * self.width + x0: row * self.width + x1].count(1) for row in range(y0, max(y0, y1)))

    def filled_rects(self, mask, min_width, min_height, min_fill=0.6, max_gap=24):
        """Rectangles that the mask fills: clusters of rows holding runs of at least min_width
        pixels (a button's label breaks the runs of a few rows, hence max_gap), at least
        min_height high and filled to min_fill. Largest first, in screen coordinates."""
        runs = re.compile(b"\x01{%d,}" % min_width)
        clusters = []
        for row in range(self.height):
            line = mask[row * self.width:(row + 1) * self.width]
            for m in runs.finditer(line):
                for c in clusters:
                    if row - c[3] <= max_gap and m.start() < c[2] and m.end() > c[0]:
                        c[0], c[2], c[3] = min(c[0], m.start()), max(c[2], m.end()), row
                        break
                else:
                    clusters.append([m.start(), row, m.end(), row])
        found = []
        for x0, y0, x1, y1 in clusters:
            w, h = x1 - x0, y1 - y0 + 1
            if h < min_height:
                continue
            rect = (x0 + self.x, y0 + self.y, w, h)
            if self.count(mask, rect) >= min_fill * w * h:
                found.append(rect)
        return sorted(found, key=lambda r: -r[2] * r[3])

    def dominant_colour(self, rect=None):
        """The commonest colour in rect and its share of the pixels (sampled every 4th pixel)."""
        x, y, w, h = rect or (self.x, self.y, self.width, self.height)
        counts = {}
        for sy in range(max(y, self.y), min(y + h, self.y + self.height), 4):
            for sx in range(max(x, self.x), min(x + w, self.x + self.width), 4):
                p = self.pixel(sx, sy)
                counts[p] = counts.get(p, 0) + 1
        if not counts:
            return (0, 0, 0), 0.0
        colour = max(counts, key=counts.get)
        return colour, counts[colour] / sum(counts.values())

    def save(self, path):
        image = GdkPixbuf.Pixbuf.new_from_bytes(GLib.Bytes.new(self.rgb), GdkPixbuf.Colorspace.RGB, False, 8,
                                                self.width, self.height, self.width * 3)
        image.savev(path, "png", [], [])


def _and(planes, size):
    value = int.from_bytes(planes[0], "big")
    for p in planes[1:]:
        value &= int.from_bytes(p, "big")
    return value.to_bytes(size, "big")


def capture(rect=None):
    """The screen (or rect = (x, y, width, height) of it) as the X server shows it now."""
    root = Gdk.get_default_root_window()
    x, y, w, h = rect or (0, 0, root.get_width(), root.get_height())
    pixbuf = Gdk.pixbuf_get_from_window(root, x, y, w, h)
    if pixbuf is None:
        raise RuntimeError(f"cannot read the screen at {rect}")
    stride, data = pixbuf.get_rowstride(), pixbuf.get_pixels()
    if pixbuf.get_n_channels() != 3:
        raise RuntimeError("the screen did not read as RGB")
    rgb = bytes(data) if stride == w * 3 else b"".join(data[r * stride: r * stride + w * 3] for r in range(h))
    return Shot(x, y, pixbuf.get_width(), pixbuf.get_height(), rgb)


def hex_colour(text):
    text = text.lstrip("#")
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


# ----------------------------------------------------------------------------- windows
def xdotool(*args, check=True):
    result = subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True)
    if check and result.returncode != 0:
        raise RuntimeError(f"xdotool {' '.join(map(str, args))}: {result.stderr.strip()}")
    return result.stdout


def windows_of(pid=None, name=None, visible=True):
    """Window ids of a process or with a name (a regular expression), mapped ones only."""
    args = ["search"] + (["--onlyvisible"] if visible else [])
    args += ["--pid", pid] if pid is not None else ["--name", name]
    return [int(w) for w in xdotool(*args, check=False).split()]


def geometry(window):
    """(x, y, width, height) of a window on the screen, or None when it is gone."""
    out = xdotool("getwindowgeometry", "--shell", window, check=False)
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    if "WIDTH" not in values:
        return None
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def close_window(window):
    """Closes a window as a user does: activated, then the window manager's Alt+F4."""
    xdotool("windowactivate", "--sync", window, "key", "--clearmodifiers", "alt+F4", check=False)


def wait_until(condition, timeout, interval=0.1):
    """Polls condition until it gives something truthy, which it returns; None on timeout."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            return None
        time.sleep(interval)


# ----------------------------------------------------------------------------- pointer
# Moves are never made with --sync: when the pointer already rests at the point, xdotool
# waits for a motion that never comes, for 15 s. A short pause lets the move land instead.
def click(x, y, hold=0.05):
    xdotool("mousemove", x, y, "sleep", 0.1, "mousedown", 1, "sleep", hold, "mouseup", 1)


def move_to(x, y):
    xdotool("mousemove", x, y, "sleep", 0.05)


def drag(start, end, step=4, delay=0.012, hover=0.4):
    """Press at start, move with the button held in steps of `step` px (a hand's pace) to end,
    stay a moment over the end so the target can answer, release there."""
    (x0, y0), (x1, y1) = start, end
    distance = max(abs(x1 - x0), abs(y1 - y0))
    steps = max(1, distance // step)
    args = ["mousemove", x0, y0, "sleep", 0.2, "mousedown", 1, "sleep", 0.15]
    for i in range(1, steps + 1):
        args += ["mousemove", x0 + (x1 - x0) * i // steps, y0 + (y1 - y0) * i // steps, "sleep", delay]
    # A few small moves over the target: XDND sources send positions on motion only.
    for dx in (2, -2, 1, -1):
        args += ["mousemove", x1 + dx, y1, "sleep", hover / 4]
    args += ["mousemove", x1, y1, "sleep", 0.1, "mouseup", 1]
    xdotool(*args)
