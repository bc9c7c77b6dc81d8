#!/usr/bin/python3
"""The plug-in's editor in a host that carries GTK 2, as Ardour does: every opening shows the
page (its Generate button on screen), Generate draws notes and a reopened editor shows them
again, ten open/close cycles never keep the host's message thread from its timer for 1 s or
more, the host survives them, and no helper process is left once it has quit.
Run by run-isolated.sh (a private home and display).

Usage: gtk2_editor_test.py <GTK 2 test host> <folder for screenshots> [--without-gtk2]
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
from checks import Checks  # noqa: E402
from editor_page import EditorPage  # noqa: E402
from gtk2_host import Gtk2Host  # noqa: E402

CYCLES = 10
FREEZE_MS = 1000


def describe_exit(status):
    if status is None:
        return "did not end within 30 s of being asked to quit"
    if status < 0:
        return f"crashed (signal {-status})"
    return f"ended with status {status}"


def main():
    program, shots = sys.argv[1], sys.argv[2]
    with_gtk2 = "--without-gtk2" not in sys.argv[3:]
    os.makedirs(shots, exist_ok=True)
    checks = Checks()
    host = Gtk2Host(program, os.path.join(os.environ["HOME"], "gtk2-host.log"), with_gtk2)
    host.longest_gap()  # loading the plug-in is not part of the cycles
    shown_after, open_ms, close_ms, gaps = [], [], [], []

    for cycle in range(1, CYCLES + 1):
        asked = time.monotonic()
        opened = host.open()
        if not checks(opened is not None, f"opening {cycle}: the editor opened",
                      f"opening {cycle}: the host stopped answering"):
            break
        window, ms = opened
        open_ms.append(ms)
        page = EditorPage(window, shots)
        # The page saves its state a moment after a change; the processor keeps it for the next editor.
        shown, ok = editor_page.check_opening(
            page, checks, cycle, f"open-{cycle}", "the editor", asked,
            after_generate=lambda: checks(host.wait_for_pattern() is not None, "the pattern reached the processor",
                                          "the generated pattern never reached the processor"))
        if shown is not None:
            shown_after.append(shown)
        closed = host.close()
        if not checks(closed is not None, f"closing {cycle}: the editor closed", f"closing {cycle}: the host stopped answering"):
            break
        close_ms.append(closed)
        gap = host.longest_gap()
        gaps.append(gap if gap is not None else -1)
        ok = checks(gap is not None and gap < FREEZE_MS, f"cycle {cycle}: the message thread was never held {FREEZE_MS} ms",
                    f"cycle {cycle}: the host's message thread froze for {gap} ms while the editor opened and closed") and ok
        print(f"cycle {cycle}: open {ms} ms on the message thread, page shown after "
              f"{shown if shown is not None else float('nan'):.2f} s, close {closed} ms, longest freeze {gap} ms", flush=True)
        if not ok:
            break

    family = set(host.family)
    status = host.quit()
    checks(status == 0, "the host quit cleanly", f"the host {describe_exit(status)}")
    processes.check_none_left(family, checks, "the host")

    if shown_after:
        print(f"figures: page shown {min(shown_after):.2f}..{max(shown_after):.2f} s after opening "
              f"(median {statistics.median(shown_after):.2f}); open {min(open_ms)}..{max(open_ms)} ms and close "
              f"{min(close_ms)}..{max(close_ms)} ms on the message thread; longest freeze {max(gaps)} ms")
    return checks


main().finish(f"the editor showed its page and stayed responsive through {CYCLES} open/close cycles")
