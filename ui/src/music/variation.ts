// Variation and the keep modes: a varied copy of the current pattern, and the ways the
// current pattern's notes combine with newly made ones when the producer keeps something.
import { pick, type RandomSource } from "./generators.ts";
import { snapToKey, type Key, type NoteRecord } from "./model.ts";

export const keepModes = ["none", "rhythm", "melody", "firstHalf"] as const;
export type KeepMode = (typeof keepModes)[number];

export const keepModeLabels: Readonly<Record<KeepMode, string>> = Object.freeze ({
    none: "Nothing (all new)",
    rhythm: "Rhythm (new notes)",
    melody: "Melody (new rhythm)",
    firstHalf: "First half (new ending)",
});

export function isKeepMode (value: unknown): value is KeepMode
{
    return (keepModes as readonly unknown[]).includes (value);
}

// The built-in Variation: some pitches nudged within the key, some notes softer, a few left
// out. All move and soften draws come first; the leave-out draws follow for every copy.
export function makeVariation (key: Key, notes: readonly NoteRecord[], random: RandomSource = Math.random): NoteRecord[]
{
    const copies = notes.map ((note) => {
        const copy = { ...note };
        if (random() < 0.25)
            copy.p = snapToKey (key, copy.p + pick (random, [-2, -1, 1, 2, 3]));
        if (random() < 0.08)
            copy.v = Math.max (60, copy.v - 25);
        return copy;
    });
    const kept: NoteRecord[] = [];
    for (const copy of copies)
        if (random() > 0.05)
            kept.push (copy);
    return kept;
}

// Notes that start together (to the thousandth of a beat), in ascending onset, each group in
// (start, pitch) order.
export function groupByOnset (notes: readonly NoteRecord[]): NoteRecord[][]
{
    const sorted = [...notes].sort ((a, b) => a.s - b.s || a.p - b.p);
    const groups = new Map<number, NoteRecord[]>();
    for (const note of sorted)
    {
        const onset = Math.round (note.s * 1000);
        const group = groups.get (onset);
        if (group)
            group.push (note);
        else
            groups.set (onset, [note]);
    }
    return [...groups.values()];
}

// The rhythm source's notes with pitches taken onset group by onset group from the pitch
// source; groups are reused from the first when the rhythm has more onsets, and a larger
// rhythm group stacks the pitch group's pitches an octave higher on each further pass.
export function transferPitches (rhythmSource: readonly NoteRecord[], pitchSource: readonly NoteRecord[]): NoteRecord[]
{
    if (rhythmSource.length === 0 || pitchSource.length === 0)
        return rhythmSource.map ((note) => ({ ...note }));

    const pitchGroups = groupByOnset (pitchSource);
    const out: NoteRecord[] = [];
    groupByOnset (rhythmSource).forEach ((group, g) => {
        const pitches = pitchGroups[g % pitchGroups.length];
        const m = pitches.length;
        group.forEach ((note, n) => out.push ({ ...note, p: pitches[n % m].p + 12 * Math.floor (n / m) }));
    });
    return out;
}

// The old notes before the cut (ending at the cut at the latest), then the new notes from it on.
export function spliceHalves (oldNotes: readonly NoteRecord[], newNotes: readonly NoteRecord[], cut: number): NoteRecord[]
{
    const out: NoteRecord[] = [];
    for (const note of oldNotes)
        if (note.s < cut)
            out.push ({ ...note, d: Math.min (note.d, cut - note.s) });
    for (const note of newNotes)
        if (note.s >= cut)
            out.push ({ ...note });
    return out;
}

// Called by the generate flow only while a pattern is held; any other mode gives the new notes.
export function applyKeepMode (mode: unknown, oldNotes: readonly NoteRecord[], newNotes: NoteRecord[], lengthBeats: number): NoteRecord[]
{
    switch (mode)
    {
        case "rhythm":    return transferPitches (oldNotes, newNotes);
        case "melody":    return transferPitches (newNotes, oldNotes);
        case "firstHalf": return spliceHalves (oldNotes, newNotes, lengthBeats / 2);
        default:          return newNotes;
    }
}
