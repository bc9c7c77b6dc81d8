// Deterministic patterns for the browser tests and benchmarks.
import type { NoteRecord } from "../src/music/model";

function random (seed: number): () => number
{
    let s = seed >>> 0;
    return () => {
        s = (s * 1664525 + 1013904223) >>> 0;
        return s / 4294967296;
    };
}

// An acid-like 16th line over two octaves of A minor, with accents and some rests.
export function acidLine (bars: number, seed = 7): NoteRecord[]
{
    const rnd = random (seed);
    const steps = [0, 2, 3, 5, 7, 8, 10];
    const notes: NoteRecord[] = [];
    for (let i = 0; i < bars * 16; ++i)
    {
        if (rnd() < 0.2)
            continue;
        const octave = rnd() < 0.3 ? 12 : 0;
        const p = 45 + steps[Math.floor (rnd() * steps.length)] + octave;
        notes.push ({ p, s: i / 4, d: rnd() < 0.2 ? 0.5 : 0.22, v: rnd() < 0.25 ? 120 : 90 });
    }
    return notes;
}

// 1024 notes in 16 bars: four voices of 16ths, as dense as a busy pattern gets.
export function densePattern (): NoteRecord[]
{
    const rnd = random (99);
    const notes: NoteRecord[] = [];
    for (let i = 0; i < 256; ++i)
        for (let voice = 0; voice < 4; ++voice)
            notes.push ({ p: 40 + voice * 9 + Math.floor (rnd() * 9), s: i / 4, d: 0.25, v: 60 + Math.floor (rnd() * 67) });
    return notes;
}
