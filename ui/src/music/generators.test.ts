import {
    generateBass, generators, leadRhythms, majorProgressions, minorProgressions, pick, progressionsFor,
    type GeneratorInput,
} from "./generators.ts";
import { barChoices, isInKey, noteName, normaliseNotes, partIds, scaleIds, type NoteRecord } from "./model.ts";
import { constantSource, seededSource, sequenceSource } from "./testRandom.ts";

const aMinor4: GeneratorInput = { root: 9, scale: "minor", bars: 4 };
const aMinor2: GeneratorInput = { root: 9, scale: "minor", bars: 2 };

const names = (notes: NoteRecord[]) => notes.map ((n) => noteName (n.p));

describe ("pick and the tables", () => {
    it ("takes floor(draw x length)", () => {
        expect (pick (() => 0, ["a", "b", "c"])).toBe ("a");
        expect (pick (() => 0.34, ["a", "b", "c"])).toBe ("b");
        expect (pick (() => 0.999, ["a", "b", "c"])).toBe ("c");
    });

    it ("chooses progressions by scale", () => {
        expect (progressionsFor ({ root: 0, scale: "major" })).toBe (majorProgressions);
        for (const scale of ["minor", "harm", "phryg"] as const)
            expect (progressionsFor ({ root: 0, scale })).toBe (minorProgressions);
        expect (leadRhythms.map ((r) => r.length)).toEqual ([8, 6, 8, 8, 8]);
    });
});

describe ("draw counts in A minor, 4 bars", () => {
    const expected: Record<string, [number, number]> = {
        lead: [13, 13], acid: [158, 158], arp: [2, 2], bass: [67, 82], offbass: [20, 4],
        rumble: [3, 3], reese: [13, 5], chords: [1, 1], stabs: [3, 3],
    };
    it.each (partIds.map ((id) => [id, ...expected[id]] as const)) ("%s takes %d (always 0) and %d (always 0.999)", (id, low, high) => {
        const zero = constantSource (0);
        generators[id] (aMinor4, zero);
        expect (zero.draws).toBe (low);
        const nine = constantSource (0.999);
        generators[id] (aMinor4, nine);
        expect (nine.draws).toBe (high);
    });
});

describe ("worked examples in A minor, 4 bars", () => {
    it ("chords, always 0", () => {
        const notes = generators.chords (aMinor4, constantSource (0));
        expect (names (notes)).toEqual ([
            "A3", "C4", "E4", "A2", "F4", "A4", "C5", "F3", "C4", "E4", "G4", "C3", "G4", "B4", "D5", "G3",
        ]);
        expect (notes.slice (0, 4).map ((n) => n.v)).toEqual ([90, 85, 80, 95]);
        expect (notes.every ((n) => n.d === 3.9 && n.s === 4 * Math.floor (notes.indexOf (n) / 4))).toBe (true);
    });

    it ("lead, always 0", () => {
        const notes = generators.lead (aMinor4, constantSource (0));
        expect (notes).toHaveLength (32);
        const offsets = [0, 0.5, 0.75, 1.5, 2, 2.5, 2.75, 3.5];
        const durations = [0.45, 0.225, 0.675, 0.45, 0.45, 0.225, 0.675, 0.45];
        for (let b = 0; b < 4; ++b)
        {
            const bar = notes.slice (8 * b, 8 * b + 8);
            expect (bar.map ((n) => n.s - 4 * b)).toEqual (offsets);
            bar.forEach ((n, k) => expect (n.d).toBeCloseTo (durations[k], 12));
            expect (bar.map ((n) => n.v)).toEqual ([110, 98, 110, 98, 110, 98, 110, 98]);
            const answer = b === 1 || b === 3;
            expect (names (bar)).toEqual (answer ? [...Array (5).fill ("A4"), "B4", "B4", "B4"]
                                                 : Array (8).fill ("A4"));
        }
    });

    it ("acid, always 0 and always 0.999", () => {
        const low = generators.acid (aMinor4, constantSource (0));
        expect (low).toHaveLength (64);
        expect (low.every ((n) => n.p === 69 && n.v === 122 && Math.abs (n.d - 0.3) < 1e-12)).toBe (true);
        const normal = normaliseNotes (low, 16);
        expect (normal).toHaveLength (64);
        expect (normal.every ((n) => n.d === 0.25)).toBe (true);

        const high = generators.acid (aMinor4, constantSource (0.999));
        expect (high).toEqual ([0, 4, 8, 12].map ((s) => ({ p: 55, s, d: 0.18, v: 86 })));
    });

    it ("offbass, always 0, after normalisation", () => {
        const notes = normaliseNotes (generators.offbass (aMinor4, constantSource (0)), 16);
        expect (notes).toHaveLength (32);
        const offBeats = notes.filter ((n) => n.v === 112);
        const pickups = notes.filter ((n) => n.v === 92);
        expect (offBeats).toHaveLength (16);
        expect (pickups.every ((n) => n.d === 0.2 && (n.s * 4) % 4 === 3)).toBe (true);
        const lifted = offBeats.filter ((n) => n.d === 0.4);
        expect (lifted.map ((n) => [noteName (n.p), n.s])).toEqual ([["F4", 7.5], ["G4", 15.5]]);
        expect (pickups.filter ((n) => n.s === 7.75 || n.s === 15.75).map ((n) => noteName (n.p))).toEqual (["F3", "G3"]);
        expect (offBeats.filter ((n) => n.d !== 0.4).every ((n) => n.d === 0.25)).toBe (true);
    });

    it ("rumble, always 0", () => {
        const notes = generators.rumble (aMinor4, constantSource (0));
        expect (notes).toHaveLength (32);
        notes.forEach ((n, k) => {
            const beat = Math.floor (k / 2);
            expect (n.s).toBe (beat + (k % 2 === 0 ? 0.5 : 0.75));
            expect (n.v).toBe (k % 2 === 0 ? 82 : 66);
            expect (noteName (n.p)).toBe (beat === 15 ? "E2" : "A1");
            expect (n.d).toBe (0.23);
        });
    });

    it ("bass, always 0.999", () => {
        const notes = generators.bass (aMinor4, constantSource (0.999));
        expect (notes).toHaveLength (32);
        notes.forEach ((n, k) => {
            const beat = Math.floor (k / 2);
            expect (n.s).toBe (beat + (k % 2 === 0 ? 0.5 : 0.75));
            expect (n.v).toBe (k % 2 === 0 ? 115 : 100);
            expect (noteName (n.p)).toBe (beat === 15 ? "G3" : "E2");
        });
    });

    it ("bass spends its fill draws after all first pitches", () => {
        // 64 draws of 0 for the bars (every beat plays 1, 2, 3 at the tonic), then the three fill picks.
        const notes = generateBass (aMinor4, sequenceSource ([...Array (64).fill (0), 0, 0.4, 0.9]));
        expect (notes.slice (-3).map ((n) => noteName (n.p))).toEqual (["C3", "E3", "G3"]);
        expect (notes.slice (0, -3).every ((n) => noteName (n.p) === "A2")).toBe (true);
    });

    it ("draws in the defined order", () => {
        // reese: progression, then per bar split?, split point, move.
        const reese = sequenceSource ([0, 0.4, 0.3, 0.5, 0.6, 0.6, 0.6]);
        expect (generators.reese (aMinor4, reese).map ((x) => [noteName (x.p), x.s, x.d, x.v])).toEqual ([
            ["A2", 0, 2.5, 100], ["G2", 2.5, 1.5, 96], ["F3", 4, 4, 100], ["C3", 8, 4, 100], ["G3", 12, 4, 100],
        ]);
        expect (reese.draws).toBe (7);

        // offbass: progression, pickups, then per beat the lift (last beat of odd bars only) before the pickup.
        const offbass = sequenceSource ([0, 0.4, 0.3, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.2, 0.9]);
        expect (generators.offbass (aMinor2, offbass).map ((x) => [noteName (x.p), x.s])).toEqual ([
            ["A2", 0.5], ["A2", 0.75], ["A2", 1.5], ["A2", 2.5], ["A2", 3.5], ["F3", 4.5], ["F3", 5.5], ["F3", 6.5], ["F4", 7.5],
        ]);
        expect (offbass.draws).toBe (11);

        // acid: step 0 draws deg, up, accent, slide; every later step draws on first.
        const acid = sequenceSource ([0.5, 0.1, 0.9, 0.9, ...Array (75 + 79).fill (0.9)]);
        expect (generators.acid (aMinor2, acid)).toEqual ([{ p: 74, s: 0, d: 0.18, v: 86 }, { p: 74, s: 4, d: 0.18, v: 86 }]);
        expect (acid.draws).toBe (158);
    });

    it ("reese fills every bar exactly", () => {
        for (let seed = 1; seed < 50; ++seed)
        {
            const notes = generators.reese (aMinor4, seededSource (seed));
            for (let b = 0; b < 4; ++b)
            {
                const bar = notes.filter ((n) => n.s >= 4 * b && n.s < 4 * b + 4);
                expect (bar[0].s).toBe (4 * b);
                expect (bar.reduce ((sum, n) => sum + n.d, 0)).toBe (4);
            }
        }
    });
});

describe ("2 bars", () => {
    it ("bass and rumble make no fill, lead no fixed answer, acid no turnaround", () => {
        const bass = constantSource (0.999);
        expect (generators.bass (aMinor2, bass).every ((n) => noteName (n.p) === "E2")).toBe (true);
        expect (bass.draws).toBe (8 * 5);

        const rumble = constantSource (0);
        expect (generators.rumble (aMinor2, rumble).every ((n) => noteName (n.p) === "A1")).toBe (true);
        expect (rumble.draws).toBe (2);

        // Draw 0.5 for the bar-1 choice plays the call, so no bar plays the answer.
        const lead = generators.lead (aMinor2, sequenceSource ([0, ...Array (8).fill (0), 0, 0, 0, 0.5]));
        expect (lead.every ((n) => n.p === 69)).toBe (true);

        const acid = constantSource (0);
        expect (generators.acid (aMinor2, acid)).toHaveLength (32);
        expect (acid.draws).toBe (158);

        const chords = generators.chords (aMinor2, constantSource (0));
        expect (names (chords.filter ((_, k) => k % 4 === 3))).toEqual (["A2", "F3"]);
    });
});

describe ("every generator, key, scale and length", () => {
    it ("stays in key, on the 16th grid, within velocities 58..122, and normalises cleanly", () => {
        for (const part of partIds)
            for (const scale of scaleIds)
                for (let root = 0; root < 12; ++root)
                    for (const bars of barChoices)
                        for (let seed = 0; seed < 3; ++seed)
                        {
                            const request = { root, scale, bars };
                            const random = seededSource (seed * 7919 + root * 31 + bars);
                            const notes = generators[part] (request, random);
                            expect (notes.length).toBeGreaterThan (0);
                            for (const n of notes)
                            {
                                if (! (isInKey (request, n.p) && Number.isInteger (n.s * 4) && n.v >= 58 && n.v <= 122 && n.d > 0 && n.s < bars * 4))
                                    throw new Error (`${part} ${root} ${scale} ${bars}: ${JSON.stringify (n)}`);
                            }
                            const loop = bars * 4;
                            const normal = normaliseNotes (notes, loop);
                            for (let k = 0; k < normal.length; ++k)
                            {
                                const n = normal[k];
                                const ok = Number.isInteger (n.p) && n.p >= 0 && n.p <= 127 && Number.isInteger (n.v)
                                    && n.v >= 1 && n.v <= 127 && n.s >= 0 && n.s < loop && n.d > 0 && n.s + n.d <= loop
                                    && (k === 0 || normal[k - 1].s < n.s || (normal[k - 1].s === n.s && normal[k - 1].p < n.p));
                                if (! ok)
                                    throw new Error (`${part} ${root} ${scale} ${bars}: ${JSON.stringify (n)}`);
                            }
                            const lastEnd = new Map<number, number>();
                            for (const n of normal)
                            {
                                if (n.s < (lastEnd.get (n.p) ?? 0))
                                    throw new Error (`${part} ${root} ${scale} ${bars}: overlap at ${JSON.stringify (n)}`);
                                lastEnd.set (n.p, n.s + n.d);
                            }
                        }
    });

    it ("repeats exactly for the same numbers and leaves the request unchanged", () => {
        for (const part of partIds)
        {
            const request = { ...aMinor4, part, bpm: 142, idea: "", snap: true };
            const copy = { ...request };
            expect (generators[part] (request, seededSource (42))).toEqual (generators[part] (request, seededSource (42)));
            expect (request).toEqual (copy);
        }
    });

    it.each (partIds) ("%s draws from the platform's random source when given none", (part) => {
        const random = vi.spyOn (Math, "random").mockImplementation (seededSource (11));
        const given = seededSource (11);
        let draws = 0;
        const counting = () => { ++draws; return given(); };
        try
        {
            expect (generators[part] (aMinor4)).toEqual (generators[part] (aMinor4, counting));
            expect (random).toHaveBeenCalledTimes (draws);
        }
        finally
        {
            random.mockRestore();
        }
    });
});
