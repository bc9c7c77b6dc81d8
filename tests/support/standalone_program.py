"""The standalone program as a producer uses it in the desktop tests: started with its output
kept in HOME/standalone.log, its page shown and a pattern generated, closed from the window
manager so that it saves its state, and that state read back."""
import subprocess
from pathlib import Path

import editor_page
import juce_state
import processes
import screen
from editor_page import EditorPage


class StandaloneProgram:
    def __init__(self, app, home):
        self.home = Path(home)
        self.log = open(self.home / "standalone.log", "w")
        self.process = subprocess.Popen([app], stdout=self.log, stderr=subprocess.STDOUT)
        self.window = None

    def open_with_pattern(self, shots, checks):
        """Checks that the program opens its window, the page shows and Generate draws notes;
        the page, or None when one of these failed."""
        windows = screen.wait_until(lambda: screen.windows_of(pid=self.process.pid), 30)
        if not checks(bool(windows), "the program opened its window", "the program never opened a window"):
            return None
        # Its top-level window: the largest of the windows the program owns.
        self.window = max(windows, key=lambda w: (lambda g: g[2] * g[3] if g else 0)(screen.geometry(w)))
        page = EditorPage(self.window, shots)
        shown = page.wait_shown(30, "standalone")
        if not checks(shown is not None, f"the page showed its Generate button after {shown or 0:.1f} s", getattr(page, "why", "")):
            return None
        if not editor_page.check_generate(page, checks):
            return None
        return page

    def quit(self, checks):
        """Closes the window as a user does (the window manager's Alt+F4), so that the program
        saves its state; checks that it then ended."""
        screen.close_window(self.window)
        return checks(processes.wait_or_kill(self.process, 20) is not None, "the program quit when its window was closed",
                      "the program did not quit within 20 s of closing its window")

    def saved_ui_state(self):
        """The UI state the program saved when it quit."""
        return juce_state.standalone_ui_state(self.home / ".config" / "Quorvel MIDI.settings")

    def end(self, checks):
        """Ends the program if it still runs; after a failure, shows the end of its output."""
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.log.close()
        if checks.failures:
            print("--- the program's output (last lines):")
            print("".join(open(self.home / "standalone.log", errors="replace").readlines()[-20:]))
