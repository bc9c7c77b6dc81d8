"""The editor's page as a user finds it on screen: the window that holds it, the Generate
button (the only filled rectangle in the accent colour), the piano roll below it (the
largest area of the roll's dark row colours) and the notes drawn there. Nothing here knows
pixel positions of the layout; everything is found by colour, so a host's frame, toolbar or
title bar around the editor does not matter. The checks at the end are what the editor
tests make of it, in the same words in every host.
"""
import time

import screen

ACCENT = screen.hex_colour("#c6ff3d")
EDITOR_BACKGROUND = screen.hex_colour("#0e0f12")
# The roll's rows, grid lines and tints are all dark, but none is the page's own background.
ROLL_RANGES = ((0, 0x50), (0, 0x50), (0, 0x50))
# A note is the accent at 45..95 % opacity over a dark row: green well above red, little blue.
NOTE_RANGES = ((0x5a, 0xc0), (0x78, 0xff), (0x1c, 0x48))


def find_generate(shot):
    """The Generate button's rectangle in the shot, or None."""
    for rect in shot.filled_rects(shot.mask(ACCENT, 6), min_width=30, min_height=20):
        if 50 <= rect[2] <= 220 and 22 <= rect[3] <= 60:
            return rect
    return None


def find_roll(shot, generate):
    """The piano roll: the tallest band of rows below the Generate button that are mostly the
    roll's colours (a stray row of another shade does not end it), and across that band the
    longest run of columns that are."""
    x0, x1 = generate[0] - shot.x, shot.width
    dark = int.from_bytes(shot.mask_ranges(ROLL_RANGES), "big") & ~int.from_bytes(shot.mask(EDITOR_BACKGROUND, 1), "big")
    mask = (dark | int.from_bytes(shot.mask_ranges(NOTE_RANGES), "big")).to_bytes(shot.width * shot.height, "big")
    rows = [row for row in range(max(0, generate[1] + generate[3] - shot.y), shot.height)
            if mask[row * shot.width + x0: row * shot.width + x1].count(1) >= 0.5 * (x1 - x0)]
    bands, best = [], None
    for row in rows:
        if bands and row - bands[-1][1] <= 3:
            bands[-1][1] = row
        else:
            bands.append([row, row])
    if bands:
        best = max(bands, key=lambda b: b[1] - b[0])
    if best is None or best[1] - best[0] < 80:
        return None
    top, bottom = best[0], best[1] + 1
    columns = [mask[top * shot.width + c: bottom * shot.width: shot.width].count(1) >= 0.5 * (bottom - top) for c in range(x0, x1)]
    start, length, run = 0, 0, None
    for i, ok in enumerate(columns + [False]):
        if ok and run is None:
            run = i
        elif not ok and run is not None:
            if i - run > length:
                start, length = run, i - run
            run = None
    return (shot.x + x0 + start, shot.y + top, length, bottom - top)


def note_pixels(shot, roll):
    """Pixels in the note colours inside the roll, its key labels (left 44 px) left out."""
    x, y, w, h = roll
    return shot.count(shot.mask_ranges(NOTE_RANGES), (x + 44, y + 2, w - 46, h - 4))


def describe(shot):
    """What the window shows instead of the page, in the user's words."""
    colour, share = shot.dominant_colour()
    name = "#%02x%02x%02x" % colour
    if min(colour) >= 0xf0:
        return f"the editor's page stayed white ({share:.0%} of the window is {name})"
    if max(abs(a - b) for a, b in zip(colour, EDITOR_BACKGROUND)) <= 3 and share > 0.9:
        return f"the editor stayed an empty dark area ({share:.0%} of the window is {name}): no page drawn"
    return f"no Generate button on the page (the window is mostly {name}, {share:.0%})"


class EditorPage:
    """The page inside one window (given by id), found on screen."""

    def __init__(self, window, screenshots=None):
        self.window = window
        self.screenshots = screenshots
        self.generate_button = None
        self.roll = None

    def shot(self):
        rect = screen.geometry(self.window)
        if rect is None:
            raise RuntimeError(f"window {self.window} is gone")
        return screen.capture(rect)

    def keep(self, shot, name):
        if self.screenshots:
            shot.save(f"{self.screenshots}/{name}.png")

    def wait_shown(self, timeout=30.0, name="page"):
        """Seconds until the page showed its Generate button, or None; a failure text in self.why."""
        started, last = time.monotonic(), None
        while True:
            last = self.shot()
            found = find_generate(last)
            if found:
                self.generate_button = found
                self.roll = find_roll(last, found)
                if self.roll:
                    return time.monotonic() - started
            if time.monotonic() - started > timeout:
                self.why = describe(last)
                self.keep(last, name + "-not-shown")
                return None
            time.sleep(0.1)

    def notes_drawn(self):
        return note_pixels(self.shot(), self.roll)

    def generate(self, timeout=15.0):
        """Clicks Generate as a person does; True once the roll shows notes."""
        x, y, w, h = self.generate_button
        before = self.notes_drawn()
        screen.click(x + w // 2, y + h // 2)
        drawn = screen.wait_until(lambda: self.notes_drawn() > before + 50, timeout)
        if not drawn:
            self.keep(self.shot(), "no-notes")
        return bool(drawn)

    def roll_point(self, dx=0, dy=0):
        x, y, w, h = self.roll
        return (x + w // 2 + dx, y + h // 2 + dy)


def check_shown(page, checks, name, opened, prefix="", timeout=20):
    """Checks that the page shows within timeout s (opened: what the user opened, for the
    failure text); the seconds it took, or None."""
    shown = page.wait_shown(timeout, name)
    checks(shown is not None, prefix + "the page shows",
           f"{prefix}{getattr(page, 'why', '')}, {timeout} s after {opened} opened")
    return shown


def check_generate(page, checks):
    """Checks that a click on Generate draws notes in the roll."""
    return checks(page.generate(), "Generate drew notes in the piano roll", "Generate drew no notes in the piano roll")


def check_opening(page, checks, cycle, name, opened, since, after_generate=lambda: True):
    """One opening of an editor that is opened and closed again and again: the page shows;
    at the first opening Generate draws notes (and after_generate, called then, checks what
    must follow), at every later one the roll shows the pattern again. Returns the seconds
    from since until the page showed (None when it never did) and whether all checks held."""
    prefix = f"opening {cycle}: "
    if check_shown(page, checks, name, opened, prefix) is None:
        return None, False
    shown_after = time.monotonic() - since
    if cycle == 1:
        return shown_after, check_generate(page, checks) and after_generate()
    return shown_after, checks(bool(screen.wait_until(lambda: page.notes_drawn() > 50, 5)),
                               prefix + "the roll shows the pattern again", prefix + "the reopened editor's roll is empty")
