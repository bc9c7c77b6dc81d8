import {
    barChoices, degreeToPitch, isInKey, noteName, noteNames, normaliseNotes, partGroups, partIds, partLabels,
    scaleIds, scaleSteps, snapToKey, wrapMod, type Key, type NoteRecord,
} from "./model.ts";

const aMinor: Key = { root: 9, scale: "minor" };
const aHarmonic: Key = { root: 9, scale: "harm" };

describe ("the vocabulary", () => {
    it ("lists names, scales, parts and lengths in select order", () => {
        expect (noteNames.join (" ")).toBe ("C C# D D# E F F# G G# A A# B");
        expect (scaleIds).toEqual (["minor", "harm", "phryg", "major"]);
        expect (barChoices).toEqual ([2, 4, 8, 16]);
        for (const id of scaleIds)
        {
            expect (scaleSteps[id]).toHaveLength (7);
            expect (scaleSteps[id][0]).toBe (0);
        }
        expect (partGroups.flatMap ((g) => g.parts)).toEqual ([...partIds]);
        expect (partGroups.map ((g) => g.label)).toEqual (["Leads & melodies", "Basslines (around the kick)", "Chords"]);
        expect (partLabels.bass).toBe ("Rolling bass (16ths)");
    });
});

describe ("wrapMod and noteName", () => {
    it.each ([
        [-1, 12, 11], [-8, 7, 6], [13, 12, 1], [0, 7, 0], [-12, 12, 0],
    ]) ("wrapMod(%d, %d) = %d", (a, n, r) => {
        expect (wrapMod (a, n)).toBe (r);
    });

    it.each ([
        [60, "C4"], [69, "A4"], [0, "C-1"], [127, "G9"], [-1, "B-2"], [61, "C#4"],
    ]) ("noteName(%d) = %s", (p, name) => {
        expect (noteName (p)).toBe (name);
    });
});

describe ("keys", () => {
    it ("tests membership by pitch class and never for non-integers", () => {
        expect (isInKey (aMinor, 69)).toBe (true);
        expect (isInKey (aMinor, 69 - 24)).toBe (true);
        expect (isInKey (aMinor, 70)).toBe (false);
        expect (isInKey (aHarmonic, 68)).toBe (true);
        expect (isInKey (aHarmonic, 67)).toBe (false);
        expect (isInKey (aMinor, 69.5)).toBe (false);
    });

    it.each ([
        [0, 60, 69], [2, 60, 72], [-1, 60, 67], [-3, 60, 64], [7, 60, 81], [-7, 60, 57], [-8, 60, 55], [0, 36, 45],
    ]) ("A minor degree %d over %d is %d", (degree, base, pitch) => {
        expect (degreeToPitch (aMinor, degree, base)).toBe (pitch);
    });

    it ("always lands in the key", () => {
        for (const scale of scaleIds)
            for (let root = 0; root < 12; ++root)
                for (let degree = -20; degree <= 20; ++degree)
                    expect (isInKey ({ root, scale }, degreeToPitch ({ root, scale }, degree, 48))).toBe (true);
    });

    it.each ([
        [aMinor, 69, 69], [aMinor, 70, 69], [aMinor, 68, 67], [aHarmonic, 67, 68], [aHarmonic, 127, 128],
        [aMinor, 60.5, 60.5],
    ] as [Key, number, number][]) ("snaps %o %d to %d", (key, pitch, snapped) => {
        expect (snapToKey (key, pitch)).toBe (snapped);
    });

    it ("moves every out-of-key integer by exactly one semitone", () => {
        for (const scale of scaleIds)
            for (let root = 0; root < 12; ++root)
                for (let p = 0; p < 128; ++p)
                {
                    const key = { root, scale };
                    const s = snapToKey (key, p);
                    expect (isInKey (key, s)).toBe (true);
                    expect (Math.abs (s - p)).toBe (isInKey (key, p) ? 0 : 1);
                }
    });
});

describe ("normaliseNotes", () => {
    const n = (p: number, s: number, d: number, v?: number) => ({ p, s, d, v }) as NoteRecord;

    it ("brings the mixed example to its two notes", () => {
        const input = [n (60.4, 0, 1, 100.6), n (60, 0, 2, 90), n (60, 0.5, 1, 80), n (61, 4, 1)];
        const frozen = structuredClone (input);
        expect (normaliseNotes (input, 4)).toEqual ([
            { p: 60, s: 0, d: 0.5, v: 101 },
            { p: 60, s: 0.5, d: 1, v: 80 },
        ]);
        expect (input).toEqual (frozen);
    });

    it.each ([
        ["runs past the loop end", n (60, 3.5, 2, 90), [{ p: 60, s: 3.5, d: 0.5, v: 90 }]],
        ["starts at the loop end", n (60, 4, 1, 90), []],
        ["zero duration", n (60, 0, 0, 90), []],
        ["negative duration", n (60, 0, -1, 90), []],
        ["negative start", n (60, -0.25, 1, 90), []],
        ["start not finite", n (60, NaN, 1, 90), []],
        ["duration infinite", n (60, 0, Infinity, 90), []],
        ["pitch rounds above 127", n (127.5, 0, 1, 90), []],
        ["pitch rounds to 0", n (-0.5, 0, 1, 90), [{ p: 0, s: 0, d: 1, v: 90 }]],
        ["pitch rounds up", n (60.5, 0, 1, 90), [{ p: 61, s: 0, d: 1, v: 90 }]],
        ["velocity 0.4", n (60, 0, 1, 0.4), [{ p: 60, s: 0, d: 1, v: 1 }]],
        ["velocity 127.6", n (60, 0, 1, 127.6), [{ p: 60, s: 0, d: 1, v: 127 }]],
        ["no velocity", n (60, 0, 1), [{ p: 60, s: 0, d: 1, v: 100 }]],
        ["null pitch", { p: null, s: 0, d: 1, v: 90 } as unknown as NoteRecord, []],
    ]) ("%s", (_label, note, expected) => {
        expect (normaliseNotes ([note], 4)).toEqual (expected);
    });

    it ("cuts a long note only at the next start of its pitch", () => {
        expect (normaliseNotes ([n (60, 5, 1, 90), n (60, 0, 10, 90), n (60, 1, 1, 90)], 16)).toEqual ([
            { p: 60, s: 0, d: 1, v: 90 }, { p: 60, s: 1, d: 1, v: 90 }, { p: 60, s: 5, d: 1, v: 90 },
        ]);
    });

    it ("treats starts that differ by a rounding error as different", () => {
        const out = normaliseNotes ([n (60, 0.1 + 0.2, 1, 90), n (60, 0.3, 1, 80)], 4);
        expect (out).toHaveLength (2);
        expect (out[0]).toEqual ({ p: 60, s: 0.3, d: 0.1 + 0.2 - 0.3, v: 80 });
        expect (out[0].d).toBeGreaterThan (0);
    });

    it ("keeps chords, orders by start then pitch, keeps the key order and drops extra keys", () => {
        const out = normaliseNotes ([
            { v: 80, d: 1, s: 1, p: 64, extra: true } as unknown as NoteRecord, n (67, 0, 2, 90), n (60, 0, 2, 90),
        ], 4);
        expect (out.map ((x) => [x.p, x.s])).toEqual ([[60, 0], [67, 0], [64, 1]]);
        expect (out.map ((x) => Object.keys (x).join (""))).toEqual (["psdv", "psdv", "psdv"]);
    });
});
