#!/usr/bin/python3
"""The drag out of the standalone program onto another application, as a producer does it:
the page shows, Generate draws notes, a click on the roll starts no drag, and a press moved
onto a GTK drop target delivers one percent-encoded file URI of the MIDI file holding the
pattern, as a copy. With a folder name, the user's music folder is that folder (its name
may hold spaces and non-ASCII letters) and only the drag is checked.
Run by run-isolated.sh (a private home and display).

Usage: standalone_drag_test.py <standalone program> <folder for screenshots> [music folder name]
"""
import os
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "support"))
import drag_scenario  # noqa: E402
import editor_page  # noqa: E402
from checks import Checks  # noqa: E402
import juce_state  # noqa: E402
import processes  # noqa: E402
import screen  # noqa: E402
from editor_page import EditorPage  # noqa: E402
from xdnd_drop_target import DropTarget  # noqa: E402


def quit_gracefully(program, window):
    """Closes the window as a user does (the window manager's Alt+F4), so that the program
    saves its state; True when it then ended."""
    screen.close_window(window)
    return processes.wait_or_kill(program, 20) is not None


def main():
    app, shots = sys.argv[1], sys.argv[2]
    music_name = sys.argv[3] if len(sys.argv) > 3 else None
    os.makedirs(shots, exist_ok=True)
    home = Path(os.environ["HOME"])
    music = drag_scenario.music_folder_with(home, music_name) if music_name else home / "Music"
    midi_folder = music / "Quorvel"
    checks = Checks()

    log = open(home / "standalone.log", "w")
    program = subprocess.Popen([app], stdout=log, stderr=subprocess.STDOUT)
    target = None
    try:
        windows = screen.wait_until(lambda: screen.windows_of(pid=program.pid), 30)
        if not checks(bool(windows), "the program opened its window", "the program never opened a window"):
            return checks
        # Its top-level window: the largest of the windows the program owns.
        window = max(windows, key=lambda w: (lambda g: g[2] * g[3] if g else 0)(screen.geometry(w)))
        page = EditorPage(window, shots)
        shown = page.wait_shown(30, "standalone")
        if not checks(shown is not None, f"the page showed its Generate button after {shown or 0:.1f} s", getattr(page, "why", "")):
            return checks
        if not editor_page.check_generate(page, checks):
            return checks

        x, y, w, _ = screen.geometry(window)
        target = DropTarget(str(home / "drop-target.log"), x=x + w + 60, y=y + 40)
        if not music_name:
            drag_scenario.click_without_moving(page, target, checks)
        dropped = drag_scenario.drag_to_target(page, target, checks, midi_folder)
        page.keep(page.shot(), "after-drag")

        if not checks(quit_gracefully(program, window), "the program quit when its window was closed",
                      "the program did not quit within 20 s of closing its window"):
            return checks
        state = juce_state.standalone_ui_state(home / ".config" / "Quorvel MIDI.settings")
        if dropped:
            drag_scenario.check_holds_pattern(dropped, state, checks, state["settings"]["bpm"])
        return checks
    finally:
        if target:
            target.close()
        if program.poll() is None:
            program.kill()
            program.wait()
        if checks.failures:
            print("--- the program's output (last lines):")
            print("".join(open(home / "standalone.log", errors="replace").readlines()[-20:]))


main().finish("the pattern dragged out of the standalone program arrived as a copy of its MIDI file")
