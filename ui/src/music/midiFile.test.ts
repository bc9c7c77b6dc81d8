import { parseMidi, type MidiEvent } from "midi-file";
import { generators } from "./generators.ts";
import { barChoices, normaliseNotes, partIds, type NoteRecord } from "./model.ts";
import { encodeVarLen, tempoValue, writeMidiFile } from "./midiFile.ts";
import { seededSource } from "./testRandom.ts";

const hex = (bytes: Uint8Array | number[]) => Array.from (bytes, (b) => b.toString (16).toUpperCase().padStart (2, "0")).join (" ");
const n = (p: number, s: number, d: number, v: number): NoteRecord => ({ p, s, d, v });
// The note events of a file whose name is empty: after the 22-byte head and 19 bytes of meta events.
const noteBytes = (file: Uint8Array) => hex (file.slice (22 + 4 + 7 + 8));

describe ("encodeVarLen", () => {
    it.each ([
        [0, "00"], [127, "7F"], [128, "81 00"], [384, "83 00"], [768, "86 00"], [1536, "8C 00"], [6144, "B0 00"],
        [16384, "81 80 00"], [268435455, "FF FF FF 7F"],
    ]) ("%d is %s", (value, bytes) => {
        expect (hex (encodeVarLen (value))).toBe (bytes);
    });
});

describe ("writeMidiFile", () => {
    it ("writes the 57-byte file of one note", () => {
        const file = writeMidiFile ([n (60, 0, 1, 100)], { bpm: 120, bars: 2, name: "abc" });
        expect (file).toBeInstanceOf (Uint8Array);
        expect (hex (file)).toBe ("4D 54 68 64 00 00 00 06 00 00 00 01 00 60 4D 54 72 6B 00 00 00 23 00 FF 03 03 61 62 63 "
            + "00 FF 51 03 07 A1 20 00 FF 58 04 04 02 18 08 00 90 3C 64 60 80 3C 00 85 20 FF 2F 00");
    });

    it.each ([
        [60, "0F 42 40"], [120, "07 A1 20"], [128, "07 27 0E"], [140, "06 8A 1B"], [142, "06 72 87"], [200, "04 93 E0"],
        [128.5, "07 1F EE"],
        // A stored state may hold any finite tempo; these get the default, or the largest value that fits.
        [0, "06 72 87"], [-5, "06 72 87"], [NaN, "06 72 87"], [Infinity, "06 72 87"], [1, "FF FF FF"], [1e12, "00 00 01"],
    ]) ("tempo %d BPM writes %s", (bpm, bytes) => {
        const file = writeMidiFile ([], { bpm, bars: 4, name: "" });
        expect (hex (file.slice (22 + 4 + 4, 22 + 4 + 7))).toBe (bytes);
    });

    it ("keeps tempo values in 24 bits", () => {
        expect (tempoValue (60000000 / 0xffffff)).toBe (0xffffff);
        expect (tempoValue (3)).toBe (0xffffff);
    });

    it.each ([
        ["a note-off before a note-on at the same tick", [n (60, 0, 0.5, 100), n (60, 0.5, 0.5, 90)], 4,
         "00 90 3C 64 30 80 3C 00 00 90 3C 5A 30 80 3C 00 8B 20 FF 2F 00"],
        ["at least one tick", [n (60, 0, 0.001, 100)], 2, "00 90 3C 64 01 80 3C 00 85 7F FF 2F 00"],
        ["a chord in list order", [n (60, 1, 1, 90), n (64, 1, 1, 80), n (67, 1, 1, 70)], 2,
         "60 90 3C 5A 00 90 40 50 00 90 43 46 60 80 3C 00 00 80 40 00 00 80 43 00 84 40 FF 2F 00"],
        ["no notes", [], 4, "8C 00 FF 2F 00"],
        ["a note just before the loop end", [n (72, 7.999, 0.001, 100)], 2, "86 00 90 48 64 01 80 48 00 00 FF 2F 00"],
        ["16 bars", [n (60, 62.25, 0.25, 100)], 16, "AE 58 90 3C 64 18 80 3C 00 81 10 FF 2F 00"],
    ] as [string, NoteRecord[], number, string][]) ("%s", (_label, notes, bars, events) => {
        expect (noteBytes (writeMidiFile (notes, { bpm: 142, bars, name: "" }))).toBe (events);
    });

    it ("writes names as UTF-8 with their byte count", () => {
        const empty = writeMidiFile ([], { bpm: 142, bars: 4, name: "" });
        expect (hex (empty.slice (22, 26))).toBe ("00 FF 03 00");
        expect (empty.length).toBe (22 + 24);
        const sage = writeMidiFile ([], { bpm: 142, bars: 16, name: "S\u00e4ge" });
        expect (hex (sage.slice (22, 31))).toBe ("00 FF 03 05 53 C3 A4 67 65");
        expect (sage.length).toBe (22 + 24 + 5);
        const long = writeMidiFile ([], { bpm: 142, bars: 2, name: "x".repeat (200) });
        expect (hex (long.slice (22, 27))).toBe ("00 FF 03 81 48");
    });

    it ("keeps out-of-contract notes from corrupting the stream", () => {
        const file = writeMidiFile ([n (200, -1, 0.5, 300), n (NaN, 0, 1, 100), n (-3, 0, 1, 0)], { bpm: 142, bars: 2, name: "" });
        expect (noteBytes (file)).toBe ("00 90 7F 7F 00 90 00 01 01 80 7F 00 5F 80 00 00 85 20 FF 2F 00");
    });

    it ("never changes its input", () => {
        const notes = [n (67, 1, 1, 90), n (60, 0, 1, 100)];
        const frozen = structuredClone (notes);
        writeMidiFile (notes, { bpm: 142, bars: 2, name: "x" });
        expect (notes).toEqual (frozen);
    });
});

// An independent reader checks what the writer claims, on real generated patterns.
describe ("written files read back with midi-file", () => {
    interface Pair { p: number; on: number; off: number; v: number }

    function read (bytes: Uint8Array)
    {
        const midi = parseMidi (bytes);
        const track = midi.tracks[0];
        let tick = 0;
        const timed = track.map ((e: MidiEvent) => ({ ...e, tick: (tick += e.deltaTime) }));
        return { midi, track: timed };
    }

    it ("holds format 0, one track, division 96, tempo, name, 4/4, note pairs and the loop end", () => {
        for (const part of partIds)
            for (const bars of barChoices)
            {
                const notes = normaliseNotes (generators[part] ({ root: 2, scale: "phryg", bars }, seededSource (bars * 101)), bars * 4);
                const name = `Quorvel ${part} D phrygian \u2014 ${bars} bars`;
                const bytes = writeMidiFile (notes, { bpm: 137.5, bars, name });
                const { midi, track } = read (bytes);

                expect (midi.header).toEqual ({ format: 0, numTracks: 1, ticksPerBeat: 96 });
                expect (midi.tracks).toHaveLength (1);
                const [title, tempo, metre] = track;
                expect (title).toMatchObject ({ type: "trackName", deltaTime: 0 });
                expect (new TextDecoder().decode (Uint8Array.from ((title as { text: string }).text, (c) => c.charCodeAt (0)))).toBe (name);
                expect (tempo).toMatchObject ({ type: "setTempo", deltaTime: 0, microsecondsPerBeat: 436364 });
                expect (metre).toMatchObject ({ type: "timeSignature", deltaTime: 0, numerator: 4, denominator: 4, metronome: 24, thirtyseconds: 8 });

                const last = track[track.length - 1];
                expect (last.type).toBe ("endOfTrack");
                expect (last.tick).toBe (bars * 384);
                expect (track.filter ((e) => e.type === "endOfTrack")).toHaveLength (1);

                const body = track.slice (3, -1);
                expect (body.every ((e) => (e.type === "noteOn" || e.type === "noteOff") && e.channel === 0 && ! ("running" in e))).toBe (true);
                const open = new Map<number, Pair>();
                const pairs: Pair[] = [];
                for (const e of body)
                {
                    if (e.type === "noteOn")
                    {
                        expect (open.has (e.noteNumber)).toBe (false);
                        open.set (e.noteNumber, { p: e.noteNumber, on: e.tick, off: -1, v: e.velocity });
                    }
                    else if (e.type === "noteOff")
                    {
                        const pair = open.get (e.noteNumber)!;
                        expect (e.velocity).toBe (0);
                        pair.off = e.tick;
                        pairs.push (pair);
                        open.delete (e.noteNumber);
                    }
                }
                expect (open.size).toBe (0);
                const expected = notes.map ((x) => ({ p: x.p, on: Math.round (x.s * 96), off: Math.max (Math.round (x.s * 96) + 1, Math.round ((x.s + x.d) * 96)), v: x.v }));
                const byStart = (a: Pair, b: Pair) => a.on - b.on || a.p - b.p;
                expect ([...pairs].sort (byStart)).toEqual ([...expected].sort (byStart));
            }
    });
});
