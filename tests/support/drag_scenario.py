"""The drag out of the editor as a producer does it, judged by what another application
receives: press on the piano roll, move with the button held in small steps onto a drop
target in a process of its own, release. Shared by the standalone and the plug-in tests.
"""
import re
import time
from pathlib import Path

import midi_file
import screen
from xdnd_drop_target import path_of_file_uri

NOTE_NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]


def music_folder_with(home, name):
    """Points the user's music folder (user-dirs.dirs, as the desktop keeps it) at a new
    folder of that name in home, and returns it."""
    folder = Path(home) / name
    folder.mkdir(parents=True, exist_ok=True)
    config = Path(home) / ".config"
    config.mkdir(exist_ok=True)
    (config / "user-dirs.dirs").write_text(f'XDG_MUSIC_DIR="$HOME/{name}"\n', encoding="utf-8")
    return folder


def midi_files(folder):
    return sorted(p.name for p in Path(folder).glob("*.mid")) if Path(folder).is_dir() else []


def nothing_received(target, midi_folder):
    enters = target.events("enter")
    seen = target.describe()
    if enters and not target.events("data"):
        seen += f"; the drag offered {enters[0]['actions']} with {enters[0]['targets']}"
    return f"the drop target received nothing ({seen}); the MIDI folder holds {midi_files(midi_folder)}"


def click_without_moving(page, target, checks):
    """A press and release on the roll without movement starts no drag."""
    screen.click(*page.roll_point(-40))
    screen.move_to(*target.centre())
    for dx in (3, -3, 2):
        x, y = target.centre()
        screen.move_to(x + dx, y)
        time.sleep(0.2)
    checks(target.events("enter") == [], "a click on the roll without moving starts no drag",
           "a click on the roll without moving started a drag: the drop target saw " + target.describe())
    # Nothing holds the pointer afterwards: a click on the target reaches it.
    clicks = len(target.events("click"))
    screen.click(*target.centre())
    checks(target.wait_for("click", 3, clicks + 1) is not None, "after the click the pointer is free",
           "after the click on the roll a click on the drop target never reached it (the pointer is still held)")


def drag_to_target(page, target, checks, midi_folder):
    """Drags from the roll onto the target; returns the dropped file's path when it arrived
    as one correctly encoded file URI of a MIDI file in the MIDI folder, as a copy."""
    screen.drag(page.roll_point(), target.centre())
    data = target.wait_for("data", timeout=10)
    if not checks(data is not None, "the drop target received the drag", nothing_received(target, midi_folder)):
        return None
    time.sleep(0.5)  # a second drop of the same press would arrive by now
    checks(len(target.events("enter")) == 1 and len(target.events("data")) == 1,
           "one press gave one drag and one drop", "one press gave " + target.describe())
    enter = target.events("enter")[0]
    checks("text/uri-list" in enter["targets"] and "copy" in enter["actions"],
           "the drag offers text/uri-list as a copy", f"the drag offers {enter['targets']} as {enter['actions']}")
    checks(data["selected"] == ["copy"], "the drop is a copy", f"the drop was a {data['selected']}, not a copy")

    lines = [line for line in data["raw"].split("\r\n") if line and not line.startswith("#")]
    if not checks(len(lines) == 1, "exactly one URI arrived", f"{len(lines)} URIs arrived: {data['raw']!r}"):
        return None
    try:
        path = Path(path_of_file_uri(lines[0]))
    except ValueError as e:
        checks(False, "", f"the target got no valid file URI: {e}")
        return None
    checks(True, f"a valid percent-encoded file URI: {lines[0]}")
    if not checks(path.is_file(), "the URI names an existing file", f"the dropped URI names no file: {path}"):
        return None
    checks(path.parent.resolve() == Path(midi_folder).resolve(), "the file lies in the MIDI folder",
           f"the dropped file {path} is not in the MIDI folder {midi_folder}")
    return path


def check_holds_pattern(path, state, checks, bpm, name=None):
    """The file (dropped or saved) is the pattern: its notes are the pattern's notes, and its
    name is name, by default the export name ("#" dropped, as file names cannot hold it)."""
    data = path.read_bytes()
    if not checks(data[:4] == b"MThd", "the file starts with MThd", f"the file starts with {data[:8]!r}"):
        return
    try:
        notes, division, _ = midi_file.read_notes(data)
    except midi_file.MidiFileError as e:
        checks(False, "", f"the file is no readable MIDI file: {e}")
        return
    pattern = (state or {}).get("pattern") or {}
    expected = midi_file.pattern_notes(pattern, division)
    checks(notes and notes == expected, f"the file holds the pattern's {len(expected)} notes",
           f"the file holds {len(notes)} notes, the pattern {len(expected)}: {notes[:4]} vs {expected[:4]}")
    root = NOTE_NAMES[pattern.get("root", 0) % 12]
    whole_bpm = midi_file.js_round(bpm)  # as the page rounds
    export_name = re.sub(r"[^A-Za-z0-9_#-]+", "_", f"Quorvel_{pattern.get('name', '')}_{root}_{whole_bpm}bpm").replace("#", "") + ".mid"
    name = name or export_name
    checks(path.name == name, f"the file has the {'export ' if name == export_name else ''}name {name}",
           f"the file is named {path.name}, not {name}")
