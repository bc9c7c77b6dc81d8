"""Ardour 7's GUI (Debian's), started as a user starts it on a prepared session, for tests
that work the plug-in's editor inside it with the pointer.

The set-up is what a user who has used Ardour before has: a private configuration that has
seen Ardour run (".a7"), the dummy backend remembered and started on its own, plug-in
windows that are destroyed when closed (each opening makes a new editor), flat buttons.
The session (one MIDI track holding the plug-in) is made headless with ardour7-lua first.
An editor hook of our own (gui-hook.lua, in the configuration's ui_scripts as Ardour keeps
hooks) notes every tick of the GUI thread's 0.1 s timer and carries out a few commands.
"""
import base64
import os
import subprocess
import time
from pathlib import Path

import processes
import screen

HERE = Path(__file__).resolve().parent
ARDOUR = "/usr/bin/ardour"

CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="try-autostart-engine" value="1"/>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device="Silence" output-device="Silence"
               sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0" input-channels="0"
               output-channels="0" active="1" use-buffered-io="0" midi-option="" lm-input="" lm-output=""/>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
"""

UI_CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <UI>
    <Option name="plugin-gui-behavior" value="PluginGUIDestroyAny"/>
    <Option name="flat-buttons" value="1"/>
    <Option name="check-announcements" value="0"/>
  </UI>
</Ardour>
"""


def _lua_string(text):
    level = "=" * 4
    assert f"]{level}]" not in text
    return f"[{level}[{text}]{level}]"


def _ui_scripts(hook_source):
    # The state Ardour saves for a hook: a Lua chunk setting s = { n = name, s = script,
    # f = the factory chunk, a = its arguments }; all signals on (the hook picks its own).
    source = _lua_string(hook_source)
    state = f"s = {{}} s['n'] = {_lua_string('Quorvel test hook')} s['s'] = {source} s['f'] = {source} s['a'] = {{}}"
    payload = base64.b64encode(state.encode()).decode()
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<UIScripts>\n  <ActionScript lua="Lua 5.3"/>\n  <ActionHooks>\n'
            f'    <LuaCallback lua="Lua 5.3" id="7700001" name="Quorvel test hook" signals="{"1" * 128}">{payload}</LuaCallback>\n'
            '  </ActionHooks>\n</UIScripts>\n')


class ArdourGui:
    def __init__(self, home, bundle, log_dir):
        self.home, self.bundle, self.logs = Path(home), Path(bundle).resolve(), Path(log_dir)
        self.io = self.home / "ardour-io"
        self.io.mkdir(parents=True, exist_ok=True)
        self.env = dict(os.environ, HOME=str(self.home), XDG_CONFIG_HOME=str(self.home / ".config"),
                        XDG_CACHE_HOME=str(self.home / ".cache"), XDG_DATA_HOME=str(self.home / ".local/share"),
                        VST3_PATH=str(self.bundle.parent), ARDOUR_TRY_AUTOSTART_ENGINE="1",
                        QUORVEL_ARDOUR_IO=str(self.io))
        self.session_file = self.home / "session" / "quorvel.ardour"
        self.process = None
        self.commands = 0

    def prepare(self):
        """Scans the bundle, makes the session headless and writes the configuration; a text
        saying what went wrong, or None."""
        scan = subprocess.run(["/usr/lib/ardour7/ardour-vst3-scanner", str(self.bundle)], capture_output=True, text=True,
                              env=dict(self.env, LD_LIBRARY_PATH="/usr/lib/ardour7"), timeout=120)
        (self.logs / "scan.log").write_text(scan.stdout + scan.stderr)
        if "Found Plugin: Quorvel MIDI" not in scan.stdout + scan.stderr:
            return "Ardour's scanner did not accept the bundle"
        # Headless: the plug-in's JUCE must stay off the test display here.
        made = subprocess.run(["ardour7-lua", str(HERE / "make-gui-session.lua")], capture_output=True, text=True, timeout=120,
                              env=dict(self.env, DISPLAY=":65535", QUORVEL_SESSION_DIR=str(self.session_file.parent)))
        (self.logs / "make-session.log").write_text(made.stdout + made.stderr)
        if "SESSION READY" not in made.stdout:
            return "the session could not be made: " + (made.stdout + made.stderr)[-400:]

        config = self.home / ".config" / "ardour7"
        config.mkdir(parents=True, exist_ok=True)
        (config / ".a7").touch()  # Ardour has run here before: no first-run wizard
        (config / "config").write_text(CONFIG)
        (config / "ui_config").write_text(UI_CONFIG)
        (config / "instant.xml").write_text("<instant><no-memory-warning/></instant>\n")
        (config / "ui_scripts").write_text(_ui_scripts((HERE / "gui-hook.lua").read_text()))
        return None

    def start(self):
        self.log = open(self.logs / "ardour.log", "w")
        self.process = subprocess.Popen([ARDOUR, "--no-splash", "--no-announcements", str(self.session_file)],
                                        env=self.env, stdout=self.log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self.started = time.monotonic()

    def main_window(self, timeout=120):
        """The editor window once the session is open and the hook runs, or None."""
        found = screen.wait_until(lambda: self.process.poll() is None and len(self.ticks()) > 5 and
                                  screen.windows_of(name="^quorvel - Ardour$"), timeout, 0.25)
        return found[0] if found else None

    def windows(self):
        return set(screen.windows_of(pid=self.process.pid))

    def ticks(self):
        try:
            # Whole lines only: the hook may be writing the last one.
            return [int(t) for t in (self.io / "ticks.txt").read_text().split("\n")[:-1]]
        except (OSError, ValueError):
            return []

    def longest_gap_ms(self, since_tick=0):
        """The longest time between two GUI timer ticks from tick number since_tick on."""
        t = self.ticks()[since_tick:]
        return max((b - a for a, b in zip(t, t[1:])), default=0) / 1000.0

    def command(self, word, timeout=30):
        """Has the hook carry out a command on the GUI thread; True once it was done."""
        self.commands += 1
        with open(self.io / "command.txt", "a") as f:
            f.write(word + "\n")
        return bool(screen.wait_until(lambda: len(self._done()) >= self.commands, timeout))

    def _done(self):
        try:
            return (self.io / "done.txt").read_text().split()
        except OSError:
            return []

    def kill(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def quit(self, window, timeout=60):
        """Saves (through the hook), then quits as a user does (Ctrl+Q in the main window); the
        exit status, None when Ardour did not end. (Quitting from inside the hook would tear
        its Lua state down under its own feet.)"""
        if self.process.poll() is None:
            self.command("save")
            screen.xdotool("windowactivate", "--sync", window, "key", "--clearmodifiers", "ctrl+q", check=False)
        return processes.wait_or_kill(self.process, timeout)
