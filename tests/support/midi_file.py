"""Reads the Standard MIDI Files a drag delivers, to tell whether they hold a pattern.

read_notes gives (pitch, on tick, off tick, velocity) for every note of a format-0 file, in
the order the notes start; pattern_notes gives the same for a pattern of the UI state, as
the page encodes it at 96 ticks per beat (half ticks rounded up, as JavaScript rounds).
"""
import math
import struct


class MidiFileError(ValueError):
    pass


def _var_len(data, i):
    value = 0
    while True:
        if i >= len(data):
            raise MidiFileError("a length runs past the end of the track")
        b = data[i]
        i += 1
        value = (value << 7) | (b & 0x7f)
        if not b & 0x80:
            return value, i


def read_notes(data):
    """The notes of a format-0 Standard MIDI File, its ticks per beat and its end tick."""
    if data[:4] != b"MThd":
        raise MidiFileError(f"the file does not start with MThd: {data[:8]!r}")
    length, fmt, tracks, division = struct.unpack(">IHHH", data[4:14])
    if fmt != 0 or tracks != 1:
        raise MidiFileError(f"format {fmt} with {tracks} tracks, not one format-0 track")
    at = 8 + length
    if data[at:at + 4] != b"MTrk":
        raise MidiFileError("no MTrk chunk after the header")
    (track_length,) = struct.unpack(">I", data[at + 4:at + 8])
    track = data[at + 8:at + 8 + track_length]
    if len(track) != track_length:
        raise MidiFileError("the track is cut short")

    notes, sounding, tick, i, status, end = [], {}, 0, 0, None, None
    while i < len(track):
        delta, i = _var_len(track, i)
        tick += delta
        if track[i] & 0x80:
            status = track[i]
            i += 1
        if status is None:
            raise MidiFileError("running status before any status byte")
        if status == 0xff:
            kind = track[i]
            size, i = _var_len(track, i + 1)
            i += size
            if kind == 0x2f:
                end = tick
                break
            continue
        if status in (0xf0, 0xf7):
            size, i = _var_len(track, i)
            i += size
            continue
        kind = status & 0xf0
        size = 1 if kind in (0xc0, 0xd0) else 2
        args = track[i:i + size]
        i += size
        if kind == 0x90 and args[1] > 0:
            sounding.setdefault(args[0], []).append((tick, args[1]))
        elif kind == 0x80 or (kind == 0x90 and args[1] == 0):
            if not sounding.get(args[0]):
                raise MidiFileError(f"a note-off for pitch {args[0]} that is not sounding at tick {tick}")
            on, velocity = sounding[args[0]].pop(0)
            notes.append((args[0], on, tick, velocity))
    if end is None:
        raise MidiFileError("the track has no End of Track")
    if any(sounding.values()):
        raise MidiFileError("notes left sounding at the end of the track")
    return sorted(notes, key=lambda n: (n[1], n[0])), division, end


def js_round(x):
    """Math.round: halves go up."""
    return math.floor(x + 0.5)


def pattern_notes(pattern, ticks_per_beat=96):
    """The notes of a UI-state pattern ({"notes": [{"p","s","d","v"}...]}) as read_notes gives them."""
    found = []
    for n in pattern.get("notes", []):
        on = max(0, js_round(n["s"] * ticks_per_beat))
        off = max(on + 1, js_round((n["s"] + n["d"]) * ticks_per_beat))
        found.append((min(127, max(0, js_round(n["p"]))), on, off, min(127, max(1, js_round(n["v"])))))
    return sorted(found, key=lambda n: (n[1], n[0]))
