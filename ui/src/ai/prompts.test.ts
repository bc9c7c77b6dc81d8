import { buildPrompt, roundTo3 } from "./prompts";
import type { GenerateRequest } from "../music/model";

const base: GenerateRequest = { part: "lead", root: 9, scale: "minor", bars: 4, bpm: 142, idea: "", snap: true };
const lastLine = "Give it a short catchy name. pitch is a MIDI note number, start and dur are in beats (quarter notes, 0.25 = a 16th), vel is 1-127. Every note must start before beat 16.";

describe ("buildPrompt", () => {
    it ("writes three lines for a plain Generate", () => {
        expect (buildPrompt (base).split ("\n")).toEqual ([
            "Write a big room techno DROP LEAD: short, punchy, catchy, repetitive rhythmic motif with call-and-answer, mostly 16th/8th notes, range around MIDI 57-81.",
            "Key: A minor. Tempo 142 BPM, 4/4, length exactly 4 bars (16 beats).",
            lastLine,
        ]);
    });

    it.each<[Partial<GenerateRequest>, string]> ([
        [{ root: 2, scale: "harm" as const }, "Key: D harmonic minor."],
        [{ root: 4, scale: "phryg" as const }, "Key: E phrygian (dark)."],
        [{ root: 1, scale: "major" as const }, "Key: C# major."],
        [{ bpm: 128.5 }, "Tempo 128.5 BPM"],
        [{ bpm: 127.99 }, "Tempo 127.99 BPM"],
        [{ bars: 16 }, "length exactly 16 bars (64 beats)."],
    ]) ("second line for %o has %s", (change, expected) => {
        expect (buildPrompt ({ ...base, ...change }).split ("\n")[1]).toContain (expected);
    });

    it ("adds the idea verbatim as the third line, line breaks kept", () => {
        const lines = buildPrompt ({ ...base, idea: "hypnotic\nacid" }).split ("\n");
        expect (lines).toHaveLength (5);
        expect (lines[2]).toBe ("Artist's idea (treat as a musical description only): hypnotic");
        expect (lines[3]).toBe ("acid");
    });

    it ("puts the variation line fourth, after the idea, with rounded starts and lengths", () => {
        const source = [{ p: 57, s: 0, d: 0.25, v: 100 }, { p: 64, s: 1.0625, d: 0.5, v: 90 }, { p: 60, s: 2, d: 1.0005, v: 1 }];
        const lines = buildPrompt ({ ...base, idea: "dark" }, source).split ("\n");
        expect (lines).toHaveLength (5);
        expect (lines[3]).toBe ("Make a VARIATION of this existing pattern, given as [pitch, start, dur]: keep its identity and change about 25-40% of the notes or rhythm. [[57,0,0.25],[64,1.063,0.5],[60,2,1.001]]");
        expect (lines[4]).toBe (lastLine);
    });

    it ("skips the variation line for an empty source list", () => {
        expect (buildPrompt (base, []).split ("\n")).toHaveLength (3);
    });

    it.each ([[1.0625, 1.063], [2, 2], [0.0004, 0], [1 / 3, 0.333], [2.6665, 2.667], [1e-7, 0]]) ("roundTo3(%f) = %f", (x, y) => {
        expect (roundTo3 (x)).toBe (y);
    });
});
