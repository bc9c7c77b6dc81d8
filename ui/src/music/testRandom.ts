// Random sources for tests: a constant one that counts its draws, and a small seeded one.
import type { RandomSource } from "./generators.ts";

export interface CountingSource extends RandomSource
{
    draws: number;
}

export function constantSource (value: number): CountingSource
{
    const source = (() => { source.draws++; return value; }) as CountingSource;
    source.draws = 0;
    return source;
}

// A source that hands out the given values in order and fails when they run out.
export function sequenceSource (values: readonly number[]): CountingSource
{
    const source = (() => {
        if (source.draws >= values.length)
            throw new Error ("random source exhausted");
        return values[source.draws++];
    }) as CountingSource;
    source.draws = 0;
    return source;
}

// mulberry32: deterministic, uniform enough for property checks.
export function seededSource (seed: number): RandomSource
{
    let a = seed >>> 0;
    return () => {
        a = (a + 0x6d2b79f5) >>> 0;
        let t = a;
        t = Math.imul (t ^ (t >>> 15), t | 1);
        t ^= t + Math.imul (t ^ (t >>> 7), t | 61);
        return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
}
