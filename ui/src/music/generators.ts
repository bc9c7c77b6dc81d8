// The built-in engine: one randomised generator per part. Every random choice is one call of
// the random source, and the order of those calls is part of each generator's definition, so a
// source that repeats its numbers repeats the pattern. Generators neither snap nor normalise;
// the generate flow does that afterwards.
import { degreeToPitch, type Key, type NoteRecord, type PartId } from "./model.ts";

// A function returning numbers uniformly distributed in [0, 1), one call per draw.
export type RandomSource = () => number;

// What a generator reads of the request: its key and length.
export interface GeneratorInput extends Key
{
    bars: number;
}

export type Generator = (request: GeneratorInput, random?: RandomSource) => NoteRecord[];

// One draw: every position of the list equally likely.
export function pick<T> (random: RandomSource, list: readonly T[]): T
{
    const index = Math.floor (random() * list.length);
    return list[Math.min (list.length - 1, Math.max (0, index))];
}

// One-bar rhythms of the drop lead, as 16th positions within the bar.
export const leadRhythms: readonly (readonly number[])[] = [
    [0, 2, 3, 6, 8, 10, 11, 14],
    [0, 3, 6, 8, 11, 14],
    [0, 2, 4, 6, 8, 10, 12, 14],
    [0, 3, 4, 7, 8, 11, 12, 15],
    [0, 1, 4, 6, 8, 9, 12, 14],
];

// Chord-root degrees, one per bar, repeating every four bars.
export const minorProgressions: readonly (readonly number[])[] = [
    [0, 5, 2, 6],
    [0, 3, 5, 4],
    [0, 5, 3, 4],
    [0, 6, 5, 6],
];

export const majorProgressions: readonly (readonly number[])[] = [
    [0, 4, 5, 3],
    [0, 5, 3, 4],
    [5, 3, 0, 4],
];

export function progressionsFor (key: Key): readonly (readonly number[])[]
{
    return key.scale === "major" ? majorProgressions : minorProgressions;
}

function note (p: number, s: number, d: number, v: number): NoteRecord
{
    return { p, s, d, v };
}

export function generateLead (request: GeneratorInput, random: RandomSource = Math.random): NoteRecord[]
{
    const rhythm = pick (random, leadRhythms);
    const steps = rhythm.length;
    const call = rhythm.map (() => pick (random, [0, 0, 2, 4, 3, 7, -1, 5]));
    const answer = call.slice();
    for (let k = steps - 3; k < steps; ++k)
        answer[k] += pick (random, [1, 2, -2, 3]);

    const notes: NoteRecord[] = [];
    for (let b = 0; b < request.bars; ++b)
    {
        let motif = call;
        if (b % 4 === 3)
            motif = answer;
        else if (b % 4 === 1 && random() < 0.4)
            motif = answer;

        for (let k = 0; k < steps; ++k)
        {
            const q = rhythm[k];
            const next = k + 1 < steps ? rhythm[k + 1] : 16;
            const duration = Math.max (0.2, Math.min (next - q, 3) / 4 * 0.9);
            notes.push (note (degreeToPitch (request, motif[k], 60), 4 * b + q / 4, duration, k % 2 === 0 ? 110 : 98));
        }
    }
    return notes;
}

export function generateBass (request: GeneratorInput, random: RandomSource = Math.random): NoteRecord[]
{
    const notes: NoteRecord[] = [];
    const barOf: number[] = [];
    for (let b = 0; b < request.bars; ++b)
    {
        for (let j = 0; j < 4; ++j)
        {
            const sixteenths = random() < 0.7 ? [1, 2, 3] : [2, 3];
            for (const i of sixteenths)
            {
                const degree = random() < 0.85 ? 0 : pick (random, [4, 7, -3]);
                notes.push (note (degreeToPitch (request, degree, 36), 4 * b + j + i / 4, 0.22, i === 2 ? 115 : 100));
                barOf.push (b);
            }
        }
    }

    // The turnaround fill of every fourth bar's last beat, drawn after everything else.
    if (request.bars >= 4)
    {
        notes.forEach ((n, index) => {
            const b = barOf[index];
            if (b % 4 === 3 && n.s - 4 * b >= 3)
                n.p = degreeToPitch (request, pick (random, [2, 4, 6]), 36);
        });
    }
    return notes;
}

function generateChords (request: GeneratorInput, random: RandomSource = Math.random): NoteRecord[]
{
    const progression = pick (random, progressionsFor (request));
    const notes: NoteRecord[] = [];
    for (let b = 0; b < request.bars; ++b)
    {
        const c = progression[b % 4];
        const start = 4 * b;
        notes.push (note (degreeToPitch (request, c, 48), start, 3.9, 90));
        notes.push (note (degreeToPitch (request, c + 2, 48), start, 3.9, 85));
        notes.push (note (degreeToPitch (request, c + 4, 48), start, 3.9, 80));
        notes.push (note (degreeToPitch (request, c, 36), start, 3.9, 95));
    }
    return notes;
}

function generateArp (request: GeneratorInput, random: RandomSource = Math.random): NoteRecord[]
{
    const progression = pick (random, progressionsFor (request));
    const shape = pick (random, [[0, 2, 4, 7], [0, 4, 2, 4], [0, 2, 4, 2], [7, 4, 2, 0]]);
    const notes: NoteRecord[] = [];
    for (let b = 0; b < request.bars; ++b)
    {
        const c = progression[b % 4];
        for (let k = 0; k < 16; ++k)
            notes.push (note (degreeToPitch (request, c + shape[k % 4], 60), 4 * b + k / 4, 0.2, k % 4 === 0 ? 112 : 92));
    }
    return notes;
}

function generateOffbass (request: GeneratorInput, random: RandomSource = Math.random): NoteRecord[]
{
    const progression = pick (random, progressionsFor (request));
    const pickups = random() < 0.5;
    const notes: NoteRecord[] = [];
    for (let b = 0; b < request.bars; ++b)
    {
        const c = progression[b % 4];
        for (let j = 0; j < 4; ++j)
        {
            const lifted = j === 3 && b % 2 === 1 && random() < 0.5;
            notes.push (note (degreeToPitch (request, lifted ? c + 7 : c, 36), 4 * b + j + 0.5, 0.4, 112));
            if (pickups && random() < 0.35)
                notes.push (note (degreeToPitch (request, c, 36), 4 * b + j + 0.75, 0.2, 92));
        }
    }
    return notes;
}

function generateRumble (request: GeneratorInput, random: RandomSource = Math.random): NoteRecord[]
{
    const shape = pick (random, [[100, 82, 66], [92, 92, 70], [104, 76, 58]]);
    const skipFirst = random() < 0.5;
    const notes: NoteRecord[] = [];
    for (let b = 0; b < request.bars; ++b)
    {
        for (let j = 0; j < 4; ++j)
        {
            const fill = j === 3 && b % 4 === 3 && request.bars >= 4;
            const degree = fill ? pick (random, [4, -3, 2]) : 0;
            for (let i = skipFirst ? 2 : 1; i <= 3; ++i)
                notes.push (note (degreeToPitch (request, degree, 24), 4 * b + j + i / 4, 0.23, shape[i - 1]));
        }
    }
    return notes;
}

function generateReese (request: GeneratorInput, random: RandomSource = Math.random): NoteRecord[]
{
    const progression = pick (random, progressionsFor (request));
    const notes: NoteRecord[] = [];
    for (let b = 0; b < request.bars; ++b)
    {
        const c = progression[b % 4];
        const split = random() < 0.5 ? pick (random, [2, 2.5, 3, 3.5]) : 4;
        notes.push (note (degreeToPitch (request, c, 36), 4 * b, split, 100));
        if (split < 4)
        {
            const move = pick (random, [2, 4, -1, 7, 1]);
            notes.push (note (degreeToPitch (request, c + move, 36), 4 * b + split, 4 - split, 96));
        }
    }
    return notes;
}

interface AcidStep
{
    on: boolean;
    deg: number;
    up: boolean;
    accent: boolean;
    slide: boolean;
}

// Sixteen steps, each drawing all of its fields (also when off): 79 draws.
function acidSequence (random: RandomSource): AcidStep[]
{
    const steps: AcidStep[] = [];
    for (let k = 0; k < 16; ++k)
    {
        const on = k === 0 ? true : random() < 0.62;
        const deg = pick (random, [0, 0, 0, 2, 3, 4, 6, -1]);
        const up = random() < 0.22;
        const accent = random() < 0.3;
        const slide = random() < 0.18;
        steps.push ({ on, deg, up, accent, slide });
    }
    return steps;
}

function generateAcid (request: GeneratorInput, random: RandomSource = Math.random): NoteRecord[]
{
    const main = acidSequence (random);
    const turnaround = acidSequence (random);
    const notes: NoteRecord[] = [];
    for (let b = 0; b < request.bars; ++b)
    {
        const steps = b % 4 === 3 ? [...main.slice (0, 8), ...turnaround.slice (8)] : main;
        const played: number[] = [];
        steps.forEach ((step, q) => { if (step.on) played.push (q); });
        played.forEach ((q, index) => {
            const step = steps[q];
            const next = index + 1 < played.length ? played[index + 1] : 16;
            const pitch = degreeToPitch (request, step.deg, 48) + (step.up ? 12 : 0);
            const duration = step.slide ? Math.min ((next - q) / 4 + 0.05, 1) : 0.18;
            notes.push (note (pitch, 4 * b + q / 4, duration, step.accent ? 122 : 86));
        });
    }
    return notes;
}

export function generateStabs (request: GeneratorInput, random: RandomSource = Math.random): NoteRecord[]
{
    const progression = pick (random, progressionsFor (request));
    const rhythm = pick (random, [[2, 6, 10, 14], [0, 3, 6, 10, 12], [3, 6, 11, 14], [0, 3, 6, 8, 11, 14], [2, 5, 8, 10, 13]]);
    const voicing = pick (random, [[0, 2, 4], [0, 2, 4, 7], [-3, 0, 2, 4]]);
    const notes: NoteRecord[] = [];
    for (let b = 0; b < request.bars; ++b)
    {
        const c = progression[b % 4];
        for (const q of rhythm)
            for (const o of voicing)
                notes.push (note (degreeToPitch (request, c + o, 60), 4 * b + q / 4, 0.2, q % 4 === 0 ? 112 : 100));
    }
    return notes;
}

export const generators: Readonly<Record<PartId, Generator>> = Object.freeze ({
    lead: generateLead,
    acid: generateAcid,
    arp: generateArp,
    bass: generateBass,
    offbass: generateOffbass,
    rumble: generateRumble,
    reese: generateReese,
    chords: generateChords,
    stabs: generateStabs,
});
