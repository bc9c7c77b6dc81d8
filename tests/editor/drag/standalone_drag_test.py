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
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "support"))
import drag_scenario  # noqa: E402
from checks import Checks  # noqa: E402
import screen  # noqa: E402
from standalone_program import StandaloneProgram  # noqa: E402
from xdnd_drop_target import DropTarget  # noqa: E402


def main():
    app, shots = sys.argv[1], sys.argv[2]
    music_name = sys.argv[3] if len(sys.argv) > 3 else None
    os.makedirs(shots, exist_ok=True)
    home = Path(os.environ["HOME"])
    music = drag_scenario.music_folder_with(home, music_name) if music_name else home / "Music"
    midi_folder = music / "Quorvel"
    checks = Checks()

    program = StandaloneProgram(app, home)
    target = None
    try:
        page = program.open_with_pattern(shots, checks)
        if page is None:
            return checks

        x, y, w, _ = screen.geometry(program.window)
        target = DropTarget(str(home / "drop-target.log"), x=x + w + 60, y=y + 40)
        if not music_name:
            drag_scenario.click_without_moving(page, target, checks)
        dropped = drag_scenario.drag_to_target(page, target, checks, midi_folder)
        page.keep(page.shot(), "after-drag")

        if not program.quit(checks):
            return checks
        state = program.saved_ui_state()
        if dropped:
            drag_scenario.check_holds_pattern(dropped, state, checks, state["settings"]["bpm"])
        return checks
    finally:
        if target:
            target.close()
        program.end(checks)


main().finish("the pattern dragged out of the standalone program arrived as a copy of its MIDI file")
