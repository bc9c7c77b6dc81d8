// @vitest-environment node
// Times of the document's music core: every generator at 16 bars, normalising and writing
// 1024 notes, reading a 1024-note state text and base64 of a 70 KB file. Run in plain Node:
// jsdom replaces the engine's native btoa with a slow script one that no browser uses.
import { toBase64 } from "../bridge/nativeBridge.ts";
import { bench, describe } from "vitest";
import { defaultSettings, parseUiState, serialiseUiState } from "../state/uiState.ts";
import { generators } from "./generators.ts";
import { writeMidiFile } from "./midiFile.ts";
import { normaliseNotes, partIds, type NoteRecord } from "./model.ts";
import { seededSource } from "./testRandom.ts";

const request = { root: 9, scale: "minor" as const, bars: 16 };

describe ("generators at 16 bars", () => {
    for (const part of partIds)
    {
        const random = seededSource (7);
        bench (part, () => { generators[part] (request, random); });
    }
});

// 1024 notes of a 16-bar loop in the shape a generator leaves before normalisation.
const random = seededSource (11);
const rawNotes: NoteRecord[] = Array.from ({ length: 1024 }, () => ({
    p: 36 + Math.floor (random() * 48), s: Math.floor (random() * 256) / 4, d: 0.1 + random(), v: 58 + Math.floor (random() * 64),
}));
const notes = normaliseNotes (rawNotes, 64);
// Fill back to 1024 normalised notes on distinct pitch/start slots.
while (notes.length < 1024)
    notes.push ({ p: 100 + (notes.length % 20), s: (notes.length % 256) / 4, d: 0.2, v: 90 });
const sorted = normaliseNotes (notes, 64);
const stateText = serialiseUiState ({ ...defaultSettings, bars: 16 },
    { name: "Drop lead A minor", bars: 16, root: 9, scale: "minor", part: "lead", notes: sorted }, true);
const fileBytes = new Uint8Array (70 * 1024).map ((_, i) => (i * 31) & 0xff);

describe ("1024 notes", () => {
    bench ("normaliseNotes", () => { normaliseNotes (rawNotes, 64); });
    bench ("writeMidiFile", () => { writeMidiFile (sorted, { bpm: 142, bars: 16, name: "Drop lead A minor" }); });
    bench ("parseUiState", () => { parseUiState (stateText); });
});

describe ("bridge", () => {
    bench ("toBase64 70 KB", () => { toBase64 (fileBytes); });
});
