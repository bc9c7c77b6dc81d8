"""Drives the GTK 2 test host (Gtk2TestHost.cpp) through its stdin commands."""
import base64
import queue
import subprocess
import threading
import time

import juce_state
import processes


class Gtk2Host:
    def __init__(self, program, log_path, with_gtk2=True):
        self.log = open(log_path, "w")
        self.process = subprocess.Popen([program] + ([] if with_gtk2 else ["--without-gtk2"]),
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.log, text=True)
        self.lines = queue.Queue()
        self.family = set()
        threading.Thread(target=self._read, daemon=True).start()
        ready = self.reply("READY", timeout=60)
        if ready is None:
            raise RuntimeError("the host did not load the plug-in")

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def reply(self, word, timeout=30):
        """The next line starting with word, or None when the host ends or takes too long."""
        while True:
            try:
                line = self.lines.get(timeout=timeout)
            except queue.Empty:
                return None
            if line is None:
                return None
            if line.startswith(word):
                return line[len(word):].strip()
            print("host:", line, flush=True)

    def ask(self, command, word, timeout=30):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        answer = self.reply(word, timeout)
        self.family.update(processes.descendants(self.process.pid))
        return answer

    def open(self):
        """(window id, ms the message thread took), or None."""
        answer = self.ask("open", "OPENED")
        if answer is None:
            return None
        window, ms = answer.split()
        return int(window), int(ms)

    def close(self):
        answer = self.ask("close", "CLOSED")
        return None if answer is None else int(answer)

    def longest_gap(self):
        """The longest time (ms) the host's message thread served no timer since the last ask."""
        answer = self.ask("gap", "GAP")
        return None if answer is None else int(answer.split()[0])

    def ui_state(self):
        answer = self.ask("state", "STATE")
        return None if answer is None else juce_state.ui_state_of_chunk(base64.b64decode(answer))

    def wait_for_pattern(self, timeout=5.0):
        """The processor's UI state once it holds a pattern with notes (the page saves a moment
        after a change), or None."""
        end = time.monotonic() + timeout
        while True:
            state = self.ui_state()
            if ((state or {}).get("pattern") or {}).get("notes"):
                return state
            if time.monotonic() > end:
                return None
            time.sleep(0.1)

    def quit(self, timeout=30):
        """The host's exit status after quitting (negative: the signal that ended it)."""
        if self.process.poll() is None:
            try:
                self.process.stdin.write("quit\n")
                self.process.stdin.close()
            except (BrokenPipeError, OSError):
                pass
        return processes.wait_or_kill(self.process, timeout)
