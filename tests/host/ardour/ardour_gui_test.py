#!/usr/bin/python3
"""The plug-in's editor in Ardour 7's GUI (a GTK 2 host of its own), worked as a user does:
the session opens with its track, the mixer shows the plug-in in the track's strip, a
double-click there opens the editor, whose page shows (the Generate button on screen);
Generate draws notes, and ten closings (Alt+F4) and reopenings each show the page with the
pattern again, without Ardour's GUI thread missing its timer for 1 s or more and without
Ardour going down. Once Ardour has quit (Ctrl+Q), no helper process is left.
Run by run-isolated.sh (a private home and display).

Usage: ardour_gui_test.py <the VST3 module, inside its bundle> <folder for screenshots and logs>
"""
import os
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "support"))
sys.path.insert(0, str(Path(__file__).resolve().parent))
import editor_page  # noqa: E402
import processes  # noqa: E402
import screen  # noqa: E402
from ardour_gui import ArdourGui  # noqa: E402
from checks import Checks  # noqa: E402
from editor_page import EditorPage  # noqa: E402

CYCLES = 10
FREEZE_MS = 1000
PREFADER_PLUGIN = screen.hex_colour("#7c3a3a")  # the dark theme's fill of a pre-fader plug-in entry


def plugin_entry(window):
    """Where the plug-in's entry lies in the mixer strip's processor box, or None."""
    shot = screen.capture(screen.geometry(window))
    found = shot.filled_rects(shot.mask(PREFADER_PLUGIN, 3), min_width=30, min_height=8, min_fill=0.5)
    return found[0] if found else None


def open_editor(ardour, entry):
    """Double-clicks the plug-in's entry (clear of its on/off LED at the left); the plug-in
    window that appears (Ardour's, titled after the track and the plug-in), or None."""
    x, y, w, h = entry
    # No --sync: when the pointer already rests there (a cycle that never moved it), xdotool
    # would wait for a motion that never comes, for 15 s.
    screen.xdotool("mousemove", x + w * 2 // 3, y + h // 2, "sleep", 0.2, "click", "--repeat", 2, "--delay", 80, 1)
    found = screen.wait_until(lambda: set(screen.windows_of(name="Quorvel MIDI")) & ardour.windows(), 20)
    return max(found) if found else None


def close_editor(ardour, window):
    """Closes the plug-in window as a user does (the window manager's Alt+F4); True once gone."""
    screen.xdotool("windowactivate", "--sync", window, "key", "--clearmodifiers", "alt+F4", check=False)
    return bool(screen.wait_until(lambda: window not in ardour.windows(), 10))


def main():
    # <bundle>/Contents/x86_64-linux/<name>.so
    bundle, output = Path(sys.argv[1]).resolve().parents[2], Path(sys.argv[2])
    output.mkdir(parents=True, exist_ok=True)
    checks = Checks()
    ardour = ArdourGui(os.environ["HOME"], bundle, output)
    problem = ardour.prepare()
    if not checks(problem is None, "the session with the plug-in was made headless", problem):
        return checks
    ardour.start()
    main_window = ardour.main_window()
    if not checks(main_window is not None, f"Ardour opened the session in {time.monotonic() - ardour.started:.1f} s",
                  "Ardour's editor window with the session never came up (see ardour.log)"):
        screen.capture().save(str(output / "no-session.png"))
        ardour.kill()
        return checks
    family = set()
    shown_after, gaps = [], []
    try:
        ardour.command("mixer")
        entry = screen.wait_until(lambda: plugin_entry(main_window), 15)
        if not checks(entry is not None, "the mixer strip shows the plug-in", "the mixer strip shows no plug-in entry"):
            screen.capture().save(str(output / "mixer.png"))
            return checks

        for cycle in range(1, CYCLES + 1):
            first_tick = len(ardour.ticks())
            clicked = time.monotonic()
            window = open_editor(ardour, entry)
            if not checks(window is not None, f"opening {cycle}: the plug-in window opened",
                          f"opening {cycle}: a double-click on the plug-in opened no window"):
                break
            page = EditorPage(window, str(output))
            shown, ok = editor_page.check_opening(page, checks, cycle, f"ardour-open-{cycle}", "the plug-in window", clicked)
            family.update(processes.descendants(ardour.process.pid))
            if shown is not None:
                shown_after.append(shown)
            if ok and cycle == 1:
                time.sleep(0.5)  # the page saves its state a moment after a change
            closed = close_editor(ardour, window)
            ok = checks(closed, f"closing {cycle}: the plug-in window closed", f"closing {cycle}: the plug-in window stayed") and ok
            alive = checks(ardour.process.poll() is None, f"cycle {cycle}: Ardour is still running",
                           f"cycle {cycle}: Ardour went down (status {ardour.process.poll()})")
            time.sleep(0.3)  # let the timer tick after the close
            gap = ardour.longest_gap_ms(first_tick)
            gaps.append(gap)
            ok = checks(gap < FREEZE_MS, f"cycle {cycle}: Ardour's GUI thread never missed its timer for {FREEZE_MS} ms",
                        f"cycle {cycle}: Ardour's GUI froze for {gap:.0f} ms while the editor opened and closed") and ok and alive
            print(f"cycle {cycle}: page shown after {shown if shown is not None else float('nan'):.2f} s, "
                  f"longest GUI freeze {gap:.0f} ms", flush=True)
            if not ok:
                break
    finally:
        family.update(processes.descendants(ardour.process.pid))
        status = ardour.quit(main_window)
        checks(status == 0, "Ardour quit cleanly", f"Ardour ended with status {status}")
        processes.check_none_left(family, checks, "Ardour")
    if shown_after:
        print(f"figures: page shown {min(shown_after):.2f}..{max(shown_after):.2f} s after the double-click "
              f"(median {statistics.median(shown_after):.2f}); longest GUI freeze {max(gaps):.0f} ms")
    return checks


main().finish(f"Ardour showed the editor's page and stayed responsive through {CYCLES} open/close cycles")
