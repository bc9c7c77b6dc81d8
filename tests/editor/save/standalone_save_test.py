#!/usr/bin/python3
"""Saving the pattern from the standalone program, as a producer does it: Generate, then
"Save .mid…" opens a save dialog (JUCE's own window here, as no zenity or kdialog is
installed) on the MIDI folder with the pattern's file name filled in. Return there writes
that file; a name typed with another extension is saved as .mid; Escape writes nothing.
Judged by the files on disk, read back after the program has closed and saved its state.
Run by run-isolated.sh (a private home and display).

Usage: standalone_save_test.py <standalone program> <folder for screenshots>
"""
import os
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "support"))
import drag_scenario  # noqa: E402
from checks import Checks  # noqa: E402
import screen  # noqa: E402
from standalone_program import StandaloneProgram  # noqa: E402

# The page's buttons but Generate share one fill.
BUTTON = screen.hex_colour("#23262d")
# JUCE's dialog (its dark colour scheme) fills its folder and file name boxes in this colour.
DIALOG_BOX = screen.hex_colour("#323e44")


def find_save_button(page):
    """The "Save .mid…" button: the third button right of Generate in its row (Variation
    and Preview come first)."""
    gx, gy, gw, gh = page.generate_button
    shot = page.shot()
    row = [r for r in shot.filled_rects(shot.mask(BUTTON, 3), min_width=30, min_height=20)
           if r[0] > gx + gw and abs((r[1] + r[3] / 2) - (gy + gh / 2)) < gh / 2]
    row.sort(key=lambda r: r[0])
    if len(row) < 3:
        page.keep(shot, "no-save-button")
        return None
    return row[2]


def all_files(folder):
    return sorted(str(p.relative_to(folder)) for p in Path(folder).rglob("*") if p.is_file()) if Path(folder).is_dir() else []


class SaveDialog:
    """The save dialog the program opened: a new window of the program, with the file name
    box (filled in the dialog's lighter box colour, as the folder box above it) at its foot."""

    def __init__(self, program, page, name):
        self.program, self.page, self.name = program, page, name
        self.known = set(screen.windows_of(pid=program.pid))
        self.window = None
        self.name_box = None

    def open_from(self, button, timeout=15):
        """Clicks the button; True once a new window of the program shows the file name box."""
        x, y, w, h = button
        screen.click(x + w // 2, y + h // 2)
        new = screen.wait_until(lambda: [w for w in screen.windows_of(pid=self.program.pid) if w not in self.known], timeout)
        if not new:
            return False
        self.window = new[0]
        self.name_box = screen.wait_until(self._find_name_box, 3)
        if self.name_box is None:
            # On a loaded machine the dialog can map late, and a window manager that keeps the
            # focus where the user last clicked then stacks it below the program's window; the
            # user brings it up, as here (and a dialog still drawing gets the time it needs).
            print(f"{self.name}: no file name box 3 s after the dialog mapped; raising it", flush=True)
            screen.xdotool("windowactivate", self.window, check=False)
            self.name_box = screen.wait_until(self._find_name_box, 10)
        self.keep("dialog")
        return self.name_box is not None

    def _find_name_box(self):
        rect = screen.geometry(self.window)
        if rect is None or rect[2] < 200:
            return None
        shot = screen.capture(rect)
        boxes = shot.filled_rects(shot.mask(DIALOG_BOX, 2), min_width=200, min_height=15, min_fill=0.8)
        # Two boxes: the folder at the top and the file name at the foot.
        return max(boxes, key=lambda r: r[1]) if len(boxes) >= 2 else None

    def closed(self, timeout=10):
        return bool(screen.wait_until(lambda: self.window not in screen.windows_of(pid=self.program.pid), timeout))

    def keep(self, what):
        rect = screen.geometry(self.window)
        if rect:
            self.page.keep(screen.capture(rect), f"{self.name}-{what}")

    def type_name(self, name):
        """Clicks into the file name box, selects what it holds and types name over it."""
        x, y, w, h = self.name_box
        screen.click(x + w // 2, y + h // 2)
        screen.xdotool("key", "--clearmodifiers", "ctrl+a", "sleep", 0.2, "type", "--delay", 30, name)
        time.sleep(0.3)
        self.keep("typed")

    def key(self, key):
        """A key pressed as a user does, into the dialog: it takes the keyboard as it opens."""
        screen.xdotool("key", "--clearmodifiers", key)


def main():
    app, shots = sys.argv[1], sys.argv[2]
    os.makedirs(shots, exist_ok=True)
    home = Path(os.environ["HOME"])
    music = home / "Music"
    midi_folder = music / "Quorvel"
    checks = Checks()

    program = StandaloneProgram(app, home)
    saved = {}
    try:
        page = program.open_with_pattern(shots, checks)
        if page is None:
            return checks
        save = find_save_button(page)
        if not checks(save is not None, "the page shows the Save .mid button",
                      "no Save .mid button right of Generate (three buttons expected in its row)"):
            return checks

        # (case, the name typed or None to keep the one filled in, the key that ends the dialog);
        # the cancel first, while the file its dialog names does not exist yet.
        for case, typed, key in (("cancel", None, "Escape"), ("default name", None, "Return"),
                                 ("typed name", "My Drop.txt", "Return")):
            before = all_files(music)
            dialog = SaveDialog(program.process, page, case.replace(" ", "-"))
            if not checks(dialog.open_from(save), f"{case}: Save .mid opened the save dialog",
                          f"{case}: no save dialog showed within 15 s of clicking Save .mid"):
                return checks
            if typed:
                dialog.type_name(typed)
            dialog.key(key)
            if not checks(dialog.closed(), f"{case}: {key} closed the dialog", f"{case}: the dialog stayed open after {key}"):
                dialog.keep("still-open")
                return checks
            if key == "Escape":
                time.sleep(1.0)  # a write would have landed by now
                added = sorted(set(all_files(music)) - set(before))
                checks(not added, f"{case}: nothing was written", f"{case}: cancelling wrote {added}")
                continue
            added = screen.wait_until(lambda: sorted(set(all_files(music)) - set(before)), 5) or []
            expected_name = Path(typed).stem + ".mid" if typed else None
            where = [music / a for a in added]
            if not checks(len(where) == 1 and where[0].parent == midi_folder and where[0].suffix == ".mid",
                          f"{case}: one .mid file was written into the MIDI folder: {added}",
                          f"{case}: the save wrote {added or 'nothing'} (one .mid file in Music/Quorvel expected)"):
                continue
            if expected_name:
                checks(not (midi_folder / typed).exists(), f"{case}: no {typed} was written",
                       f"{case}: {typed} was written as typed")
            saved[case] = (where[0], expected_name)

        if not program.quit(checks):
            return checks
        state = program.saved_ui_state()
        for case, (path, name) in saved.items():
            print(f"{case}: {path.name}")
            drag_scenario.check_holds_pattern(path, state, checks, state["settings"]["bpm"], name)
        return checks
    finally:
        program.end(checks)


main().finish("the pattern saved from the standalone program's dialog is the file on disk")
