#!/usr/bin/python3
"""An XDND drop target in a process of its own, as another application on the desktop is.

Run as a program it opens a GTK 3 window that accepts "text/uri-list" and writes one JSON
line per event to its log: "ready" (with its window's id and place on screen), "enter",
"motion", "leave", "drop", "data" (the raw bytes received, the URIs GTK read from them, the
action the source chose) and "click" (a button press that reached it). It accepts a copy
only, never a move, so a source that offers nothing else gets refused.

Imported, DropTarget starts that program and reads its log.
"""
import json
import os
import re
import subprocess
import sys
import time
import urllib.parse

import processes

HERE = os.path.dirname(os.path.abspath(__file__))


def _run_window(log_path, x, y, width, height, title):
    import gi
    gi.require_version("Gtk", "3.0")
    gi.require_version("Gdk", "3.0")
    from gi.repository import Gdk, GLib, Gtk

    log = open(log_path, "a", buffering=1, encoding="utf-8")

    def write(event, **fields):
        fields["event"] = event
        fields["t"] = round(time.monotonic(), 3)
        log.write(json.dumps(fields) + "\n")

    def actions_of(mask):
        names = [("copy", Gdk.DragAction.COPY), ("move", Gdk.DragAction.MOVE), ("link", Gdk.DragAction.LINK),
                 ("ask", Gdk.DragAction.ASK), ("private", Gdk.DragAction.PRIVATE)]
        return [name for name, bit in names if mask & bit]

    window = Gtk.Window(title=title)
    window.set_default_size(width, height)
    window.move(x, y)
    area = Gtk.EventBox()
    area.add(Gtk.Label(label="Drop a MIDI file here"))
    window.add(area)

    # Manual mode: every motion and the drop come to us, so the log shows what arrived.
    area.drag_dest_set(0, [], 0)
    area.drag_dest_set_target_list(Gtk.TargetList.new([Gtk.TargetEntry.new("text/uri-list", 0, 0)]))
    inside = {"now": False}

    def on_motion(widget, context, px, py, when):
        offered = actions_of(context.get_actions())
        targets = [t.name() for t in context.list_targets()]
        if not inside["now"]:
            inside["now"] = True
            write("enter", targets=targets, actions=offered, suggested=actions_of(context.get_suggested_action()))
        write("motion", x=px, y=py)
        wanted = widget.drag_dest_find_target(context, None)
        ok = wanted is not None and "copy" in offered
        Gdk.drag_status(context, Gdk.DragAction.COPY if ok else 0, when)
        return True

    def on_leave(widget, context, when):
        inside["now"] = False
        write("leave")

    def on_drop(widget, context, px, py, when):
        write("drop", x=px, y=py, actions=actions_of(context.get_actions()),
              selected=actions_of(context.get_selected_action()))
        target = widget.drag_dest_find_target(context, None)
        if target is None:
            Gtk.drag_finish(context, False, False, when)
            return True
        widget.drag_get_data(context, target, when)
        return True

    def on_data(widget, context, px, py, data, info, when):
        raw = data.get_data() or b""
        write("data", target=data.get_target().name(), raw=raw.decode("latin-1"),
              uris=list(data.get_uris() or []), selected=actions_of(context.get_selected_action()))
        # The drop is taken as a copy: the source must not delete its file.
        Gtk.drag_finish(context, len(raw) > 0, False, when)

    def on_click(widget, event):
        write("click", button=event.button, x=event.x_root, y=event.y_root)
        return False

    def on_mapped(widget, event):
        def report():
            gdk_window = window.get_window()
            ox, oy = gdk_window.get_origin()[1:]
            write("ready", window=gdk_window.get_xid(), x=ox, y=oy,
                  width=window.get_allocated_width(), height=window.get_allocated_height(), pid=os.getpid())
            return False
        # The window manager may still move the frame just after mapping.
        GLib.timeout_add(300, report)
        return False

    area.connect("drag-motion", on_motion)
    area.connect("drag-leave", on_leave)
    area.connect("drag-drop", on_drop)
    area.connect("drag-data-received", on_data)
    area.connect("button-press-event", on_click)
    window.connect("map-event", on_mapped)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


# What RFC 3986 lets stand unencoded in a path; everything else must come as %XX (UTF-8).
_PATH_CHARS = re.compile(r"(?:[A-Za-z0-9\-._~!$&'()*+,;=:@/]|%[0-9A-Fa-f]{2})*")


def path_of_file_uri(uri):
    """The local path a file URI names, or a ValueError saying what is wrong with it."""
    if not uri.startswith("file://"):
        raise ValueError(f"not a file URI: {uri!r}")
    rest = uri[len("file://"):]
    if not rest.startswith("/"):
        host, _, rest = rest.partition("/")
        if host not in ("", "localhost"):
            raise ValueError(f"a file URI of another host: {uri!r}")
        rest = "/" + rest
    if not _PATH_CHARS.fullmatch(rest):
        bad = sorted({c for c in re.sub(r"%[0-9A-Fa-f]{2}", "", rest) if not re.fullmatch(r"[A-Za-z0-9\-._~!$&'()*+,;=:@/]", c)})
        raise ValueError(f"not percent-encoded: {''.join(bad)!r} in {uri!r}")
    try:
        return urllib.parse.unquote(rest, encoding="utf-8", errors="strict")
    except UnicodeDecodeError:
        raise ValueError(f"percent-encoding that is not UTF-8: {uri!r}")


def log_events(log_path, kind=None):
    """The events of a window's JSON-lines log (all, or those of one kind); none while it has no log."""
    try:
        lines = open(log_path, encoding="utf-8").read().splitlines()
    except OSError:
        return []
    found = [json.loads(line) for line in lines if line.strip()]
    return [e for e in found if kind is None or e["event"] == kind]


class DropTarget:
    """The drop target program, started on the current display; its log read as a list."""

    def __init__(self, log_path, x=1450, y=300, width=420, height=420, title="Quorvel drop target"):
        self.log_path = log_path
        if os.path.exists(log_path):
            os.remove(log_path)
        self.process = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(HERE, "xdnd_drop_target.py"), log_path,
             str(x), str(y), str(width), str(height), title],
            stdout=subprocess.DEVNULL, stderr=open(log_path + ".err", "w"))
        self.ready = self.wait_for("ready", timeout=20)
        if self.ready is None:
            raise RuntimeError("the drop target window never came up: " + self.errors())

    def errors(self):
        try:
            return open(self.log_path + ".err", encoding="utf-8", errors="replace").read()
        except OSError:
            return ""

    def events(self, kind=None):
        return log_events(self.log_path, kind)

    def wait_for(self, kind, timeout=10.0, count=1):
        end = time.monotonic() + timeout
        while True:
            found = self.events(kind)
            if len(found) >= count:
                return found[count - 1]
            if time.monotonic() > end or self.process.poll() is not None:
                return None
            time.sleep(0.05)

    def centre(self):
        return (self.ready["x"] + self.ready["width"] // 2, self.ready["y"] + self.ready["height"] // 2)

    def describe(self):
        """The XDND events the target saw, in one line for a failure message."""
        seen = {}
        for e in self.events():
            if e["event"] in ("enter", "motion", "leave", "drop", "data"):
                seen[e["event"]] = seen.get(e["event"], 0) + 1
        return ", ".join(f"{n} {kind}" for kind, n in seen.items()) or "no XDND enter, motion or drop"

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            processes.wait_or_kill(self.process, 5)


if __name__ == "__main__":
    path, x, y, w, h, title = sys.argv[1:7]
    _run_window(path, int(x), int(y), int(w), int(h), title)
