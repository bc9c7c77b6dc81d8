// Standard MIDI File writer: format 0, one track, 96 ticks per quarter note, with the
// pattern's name, tempo and 4/4, note-on/note-off pairs on channel 1, and End of Track at the
// loop end. The same bytes are dragged, saved or downloaded.
import { defaultBpm, type NoteRecord } from "./model.ts";

const ticksPerBeat = 96;
const maxTempo = 0xffffff;

// MIDI variable-length quantity, most significant group first.
export function encodeVarLen (value: number): number[]
{
    let rest = Math.max (0, Math.floor (value)) >>> 0;
    const bytes = [rest & 0x7f];
    while ((rest >>>= 7) !== 0)
        bytes.unshift ((rest & 0x7f) | 0x80);
    return bytes;
}

export interface MidiFileOptions
{
    bpm: number;
    bars: number;
    name: string;
}

interface NoteEvent
{
    tick: number;
    kind: 0 | 1;         // 0 = note-off, 1 = note-on: offs go first at equal ticks
    status: number;
    pitch: number;
    velocity: number;
}

const clampInt = (x: number, lo: number, hi: number) => Math.min (hi, Math.max (lo, Math.round (x)));

// Microseconds per quarter note. A stored state may carry a tempo of zero, below zero or
// none at all; such a file gets the default tempo instead of a zero or garbage value, and the
// value always fits the three bytes of the Set Tempo event.
export function tempoValue (bpm: number): number
{
    const usable = typeof bpm === "number" && Number.isFinite (bpm) && bpm > 0 ? bpm : defaultBpm;
    return Math.min (maxTempo, Math.max (1, Math.round (60000000 / usable)));
}

// Normalised notes are written exactly as given. Outside that contract a note without a
// finite pitch, start or duration is skipped, ticks never fall before 0, and pitch and
// velocity are held to their data-byte range so they cannot corrupt the event stream.
export function writeMidiFile (notes: readonly NoteRecord[], { bpm, bars, name }: MidiFileOptions): Uint8Array
{
    const events: NoteEvent[] = [];
    for (const { p, s, d, v } of notes)
    {
        if (! (Number.isFinite (p) && Number.isFinite (s) && Number.isFinite (d)))
            continue;
        const on = Math.max (0, Math.round (s * ticksPerBeat));
        const off = Math.max (on + 1, Math.round ((s + d) * ticksPerBeat));
        const pitch = clampInt (p, 0, 127);
        const velocity = Number.isFinite (v) ? clampInt (v, 1, 127) : 100;
        events.push ({ tick: on, kind: 1, status: 0x90, pitch, velocity });
        events.push ({ tick: off, kind: 0, status: 0x80, pitch, velocity: 0 });
    }
    events.sort ((a, b) => a.tick - b.tick || a.kind - b.kind);

    const tempo = tempoValue (bpm);
    const nameBytes = new TextEncoder().encode (String (name ?? ""));
    const loopEnd = Number.isFinite (bars) && bars > 0 ? Math.round (bars * 4 * ticksPerBeat) : 0;

    const body: number[] = [
        0x00, 0xff, 0x03, ...encodeVarLen (nameBytes.length), ...nameBytes,
        0x00, 0xff, 0x51, 0x03, (tempo >> 16) & 0xff, (tempo >> 8) & 0xff, tempo & 0xff,
        0x00, 0xff, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08,
    ];
    let lastTick = 0;
    for (const e of events)
    {
        for (const b of encodeVarLen (e.tick - lastTick))
            body.push (b);
        body.push (e.status, e.pitch, e.velocity);
        lastTick = e.tick;
    }
    body.push (...encodeVarLen (Math.max (0, loopEnd - lastTick)), 0xff, 0x2f, 0x00);

    const file = new Uint8Array (22 + body.length);
    file.set ([0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0, ticksPerBeat, 0x4d, 0x54, 0x72, 0x6b]);
    const length = body.length;
    file.set ([(length >>> 24) & 0xff, (length >>> 16) & 0xff, (length >>> 8) & 0xff, length & 0xff], 18);
    file.set (body, 22);
    return file;
}
