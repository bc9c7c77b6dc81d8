#!/usr/bin/python3
"""The drag harness proven with a known-good GTK drag source before it judges ours: after a
pressed, stepped move the drop target receives exactly the source's URI (a path with a
space and a non-ASCII letter) as a copy; a click without movement reaches it as nothing;
a source that offers only a move is refused. Run under a private display (with-display.sh)."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import screen  # noqa: E402
from checks import Checks  # noqa: E402
from xdnd_drop_target import DropTarget, log_events, path_of_file_uri  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
check = Checks()


class DragSource:
    def __init__(self, log, uri, action):
        self.log = log
        self.process = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "xdnd_drag_source.py"), log,
                                         "200", "300", "300", "300", uri, action])
        ready = screen.wait_until(lambda: self.events("ready"), 20)
        if not ready:
            raise RuntimeError("the drag source window never came up")
        r = ready[0]
        self.centre = (r["x"] + r["width"] // 2, r["y"] + r["height"] // 2)

    def events(self, kind):
        return log_events(self.log, kind)

    def close(self):
        self.process.terminate()
        self.process.wait()


def copy_drag(work, file, uri):
    target = DropTarget(str(work / "target-copy.log"))
    source = DragSource(str(work / "source-copy.log"), uri, "copy")
    try:
        screen.click(*source.centre)
        screen.move_to(*target.centre())
        time.sleep(0.5)
        check(source.events("begin") == [], "a click on the source starts no drag")
        check(target.events("enter") == [], "after a click the target sees nothing (" + target.describe() + ")")

        screen.drag(source.centre, target.centre())
        data = target.wait_for("data", timeout=10)
        check(data is not None, "the target received the dragged URI (" + target.describe() + ")")
        if data:
            check(data["uris"] == [uri], f"exactly the source's URI arrived: {data['uris']} (raw {data['raw']!r})")
            check(path_of_file_uri(data["uris"][0]) == str(file), "the URI names the file")
            check(data["selected"] == ["copy"], f"the drop is a copy: {data['selected']}")
        enters = target.events("enter")
        check(len(enters) == 1 and "text/uri-list" in enters[0]["targets"] and "copy" in enters[0]["actions"],
              f"one enter offering text/uri-list as a copy: {enters}")
        check(len(target.events("drop")) == 1, "one drop")
        check(screen.wait_until(lambda: source.events("end"), 5) is not None, "the source saw its drag end")
    finally:
        source.close()
        target.close()


def move_only_drag(work, uri):
    target = DropTarget(str(work / "target-move.log"))
    source = DragSource(str(work / "source-move.log"), uri, "move")
    try:
        screen.drag(source.centre, target.centre())
        screen.wait_until(lambda: source.events("end"), 5)
        enters = target.events("enter")
        check(len(enters) == 1 and enters[0]["actions"] == ["move"], f"a move-only drag reaches the target: {enters}")
        check(target.events("data") == [], "the target refuses a drag that offers no copy")
    finally:
        source.close()
        target.close()


def main():
    work = Path(tempfile.mkdtemp())
    try:
        file = work / "drag folder ü" / "Quorvel A lead.mid"
        file.parent.mkdir()
        file.write_bytes(b"MThd\0\0\0\x06\0\0\0\x01\0\x60")
        uri = file.as_uri()
        copy_drag(work, file, uri)
        move_only_drag(work, uri)
    finally:
        shutil.rmtree(work, ignore_errors=True)


main()
check.finish("the drop target and the pointer work with a known-good drag source")
