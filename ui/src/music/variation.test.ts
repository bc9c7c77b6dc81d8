import type { NoteRecord } from "./model.ts";
import { constantSource, sequenceSource } from "./testRandom.ts";
import {
    applyKeepMode, groupByOnset, isKeepMode, keepModeLabels, keepModes, makeVariation, spliceHalves, transferPitches,
} from "./variation.ts";

const aMinor = { root: 9, scale: "minor" as const };
const n = (p: number, s: number, d = 1, v = 100): NoteRecord => ({ p, s, d, v });

describe ("makeVariation", () => {
    // Draws per note: move? (0 = yes), semitone pick, soften? (0.5 = no); then one keep draw.
    const moves = [-2, -1, 1, 2, 3];
    const moveDraw = (k: number) => (k + 0.5) / 5;

    it.each ([
        [69, [67, 67, 69, 71, 72]],
        [72, [69, 71, 72, 74, 74]],
    ]) ("moves %d by -2, -1, +1, +2, +3 to %j after snapping", (pitch, expected) => {
        moves.forEach ((_, k) => {
            const out = makeVariation (aMinor, [n (pitch, 0)], sequenceSource ([0, moveDraw (k), 0.5, 0.5]));
            expect (out).toEqual ([n (expected[k], 0)]);
        });
    });

    it.each ([[100, 75], [70, 60], [50, 60]]) ("softens velocity %d to %d", (v, softened) => {
        const out = makeVariation (aMinor, [n (69, 0, 1, v)], sequenceSource ([0.5, 0, 0.5]));
        expect (out).toEqual ([n (69, 0, 1, softened)]);
    });

    it ("takes all leave-out draws after the last move draw, and leaves the input alone", () => {
        const input = [n (69, 0), n (72, 1), n (76, 2)];
        const frozen = structuredClone (input);
        // note 0: no move, no soften; note 1: move +1, no soften; note 2: no move, soften; then keep, drop, keep.
        const source = sequenceSource ([0.9, 0.9, 0, moveDraw (2), 0.9, 0.9, 0, 0.5, 0.05, 0.06]);
        expect (makeVariation (aMinor, input, source)).toEqual ([n (69, 0), n (76, 2, 1, 75)]);
        expect (source.draws).toBe (10);
        expect (input).toEqual (frozen);
    });

    it ("drops everything with always 0 and changes nothing with always 0.999", () => {
        const input = [n (69, 0), n (72, 0.5, 0.25, 90), n (64, 1)];
        const zero = constantSource (0);
        expect (makeVariation (aMinor, input, zero)).toEqual ([]);
        expect (zero.draws).toBe (3 * 3 + 3);
        const nine = constantSource (0.999);
        expect (makeVariation (aMinor, input, nine)).toEqual (input);
        expect (nine.draws).toBe (3 * 2 + 3);
    });
});

describe ("groupByOnset", () => {
    it ("groups to the thousandth of a beat, in onset then pitch order", () => {
        expect (groupByOnset ([n (64, 0.0004), n (60, 0)]).map ((g) => g.map ((x) => x.p))).toEqual ([[60, 64]]);
        expect (groupByOnset ([n (64, 0.0006), n (60, 0)]).map ((g) => g.map ((x) => x.p))).toEqual ([[60], [64]]);
        expect (groupByOnset ([n (67, 1), n (64, 0), n (60, 0)]).map ((g) => g.map ((x) => x.p))).toEqual ([[60, 64], [67]]);
        expect (groupByOnset ([])).toEqual ([]);
    });
});

describe ("transferPitches", () => {
    const rhythm = [n (60, 0, 1, 90), n (64, 0, 1, 91), n (67, 0, 1, 92), n (62, 1, 0.5, 80), n (65, 2, 0.25, 70)];
    const pitches = [n (70, 0), n (72, 0.5), n (74, 1)];

    it ("gives the chord the pitch group stacked by octaves", () => {
        expect (transferPitches (rhythm, pitches)).toEqual ([
            n (70, 0, 1, 90), n (82, 0, 1, 91), n (94, 0, 1, 92), n (72, 1, 0.5, 80), n (74, 2, 0.25, 70),
        ]);
    });

    it ("takes only the lowest pitches of a larger group", () => {
        expect (transferPitches (pitches, rhythm)).toEqual ([n (60, 0), n (62, 0.5), n (65, 1)]);
    });

    it ("reuses the pitch groups from the first one", () => {
        const ten = Array.from ({ length: 10 }, (_, k) => n (40, k));
        const four = [n (60, 0), n (61, 1), n (62, 2), n (63, 3)];
        expect (transferPitches (ten, four).map ((x) => x.p)).toEqual ([60, 61, 62, 63, 60, 61, 62, 63, 60, 61]);
    });

    it ("copies the rhythm source unchanged when either side is empty", () => {
        const shuffled = [n (67, 2), n (60, 0)];
        const out = transferPitches (shuffled, []);
        expect (out).toEqual (shuffled);
        expect (out[0]).not.toBe (shuffled[0]);
        expect (transferPitches ([], pitches)).toEqual ([]);
    });
});

describe ("spliceHalves and applyKeepMode", () => {
    it ("keeps the old first half and the new second half", () => {
        const oldNotes = [n (60, 0, 3), n (62, 1.5, 1), n (64, 2, 1)];
        const newNotes = [n (70, 1.75, 1), n (72, 2, 1), n (74, 3, 2)];
        expect (spliceHalves (oldNotes, newNotes, 2)).toEqual ([n (60, 0, 2), n (62, 1.5, 0.5), n (72, 2, 1), n (74, 3, 2)]);
    });

    it ("dispatches by mode", () => {
        const oldNotes = [n (60, 0), n (62, 31.5, 2), n (64, 32)];
        const newNotes = [n (70, 0.5), n (72, 33)];
        expect (applyKeepMode ("rhythm", oldNotes, newNotes, 64)).toEqual (transferPitches (oldNotes, newNotes));
        expect (applyKeepMode ("melody", oldNotes, newNotes, 64)).toEqual (transferPitches (newNotes, oldNotes));
        expect (applyKeepMode ("firstHalf", oldNotes, newNotes, 64)).toEqual ([n (60, 0), n (62, 31.5, 0.5), n (72, 33)]);
        expect (applyKeepMode ("none", oldNotes, newNotes, 64)).toBe (newNotes);
        expect (applyKeepMode ("bogus", oldNotes, newNotes, 64)).toBe (newNotes);
    });

    it ("names the modes", () => {
        expect (keepModes.map ((m) => keepModeLabels[m])).toEqual ([
            "Nothing (all new)", "Rhythm (new notes)", "Melody (new rhythm)", "First half (new ending)",
        ]);
        expect (keepModes.every (isKeepMode)).toBe (true);
        expect ([null, "Rhythm", "first", 0, "toString"].some (isKeepMode)).toBe (false);
    });
});
