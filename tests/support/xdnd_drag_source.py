#!/usr/bin/python3
"""A known-good XDND drag source: a GTK 3 window whose whole area drags one file's URI
("text/uri-list", a copy unless told otherwise), as a file manager does. It proves the drop target and the
pointer driving before they judge our own drag. Logs "ready", "begin", "get" and "end"
as JSON lines.

Usage: xdnd_drag_source.py <log> <x> <y> <width> <height> <uri> [copy|move]
"""
import json
import os
import sys
import time

import gi
gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk


def main(log_path, x, y, width, height, uri, action):
    log = open(log_path, "a", buffering=1, encoding="utf-8")

    def write(event, **fields):
        fields["event"] = event
        fields["t"] = round(time.monotonic(), 3)
        log.write(json.dumps(fields) + "\n")

    window = Gtk.Window(title="Quorvel drag source")
    window.set_default_size(width, height)
    window.move(x, y)
    area = Gtk.EventBox()
    area.add(Gtk.Label(label="Drag me"))
    window.add(area)
    area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new("text/uri-list", 0, 0)],
                         Gdk.DragAction.MOVE if action == "move" else Gdk.DragAction.COPY)
    area.connect("drag-begin", lambda w, context: write("begin"))
    area.connect("drag-data-get", lambda w, context, data, info, when: (data.set_uris([uri]), write("get")))
    area.connect("drag-end", lambda w, context: write("end"))

    def on_mapped(widget, event):
        def report():
            ox, oy = window.get_window().get_origin()[1:]
            write("ready", x=ox, y=oy, width=window.get_allocated_width(), height=window.get_allocated_height(), pid=os.getpid())
            return False
        GLib.timeout_add(300, report)
        return False

    window.connect("map-event", on_mapped)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), sys.argv[6],
         sys.argv[7] if len(sys.argv) > 7 else "copy")
