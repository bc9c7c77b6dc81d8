#!/usr/bin/python3
"""The drag out of the plug-in's editor in a host carrying GTK 2, onto another application:
the page shows, Generate draws notes, a click on the roll starts no drag, and a press moved
onto a GTK drop target delivers one percent-encoded file URI of the MIDI file that holds
the processor's pattern, as a copy. No helper is left once the host has quit.
Run by run-isolated.sh (a private home and display).

Usage: plugin_drag_test.py <GTK 2 test host> <folder for screenshots> [--without-gtk2]
"""
import os
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "support"))
sys.path.insert(0, str(Path(__file__).resolve().parent))
import drag_scenario  # noqa: E402
import editor_page  # noqa: E402
from checks import Checks  # noqa: E402
import processes  # noqa: E402
import screen  # noqa: E402
from editor_page import EditorPage  # noqa: E402
from gtk2_host import Gtk2Host  # noqa: E402
from xdnd_drop_target import DropTarget  # noqa: E402


def main():
    program, shots = sys.argv[1], sys.argv[2]
    with_gtk2 = "--without-gtk2" not in sys.argv[3:]
    os.makedirs(shots, exist_ok=True)
    home = Path(os.environ["HOME"])
    midi_folder = home / "Music" / "Quorvel"
    checks = Checks()
    host = Gtk2Host(program, str(home / "gtk2-host.log"), with_gtk2)
    target = None
    try:
        opened = host.open()
        if not checks(opened is not None, "the editor opened", "the host stopped answering when the editor opened"):
            return checks
        page = EditorPage(opened[0], shots)
        if editor_page.check_shown(page, checks, "plugin", "the editor") is None:
            return checks
        if not editor_page.check_generate(page, checks):
            return checks
        state = host.wait_for_pattern()
        checks(state is not None, "the pattern reached the processor", "the generated pattern never reached the processor")

        x, y, w, _ = screen.geometry(opened[0])
        target = DropTarget(str(home / "drop-target.log"), x=x + w + 80, y=y + 60)
        drag_scenario.click_without_moving(page, target, checks)
        dropped = drag_scenario.drag_to_target(page, target, checks, midi_folder)
        page.keep(page.shot(), "after-drag")
        if dropped and state:
            # No transport in this host: the file's tempo is the page's own BPM setting.
            drag_scenario.check_holds_pattern(dropped, state, checks, state["settings"]["bpm"])
        host.close()
        return checks
    finally:
        if target:
            target.close()
        family = set(host.family)
        status = host.quit()
        checks(status == 0, "the host quit cleanly", f"the host ended with status {status}")
        processes.check_none_left(family, checks, "the host", exclude=[target.process.pid] if target else ())


main().finish("the pattern dragged out of the plug-in's editor arrived as a copy of its MIDI file")
