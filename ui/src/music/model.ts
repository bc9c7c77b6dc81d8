// The page's musical vocabulary: pitches are MIDI note numbers, times are beats (a bar is
// always 4 beats), a key is a root pitch class plus a scale id. Everything here is pure and
// never changes its inputs.

// One note of a pattern. The key order p, s, d, v is kept by everything that makes or copies
// a note, because the saved state text writes the keys in this order.
export interface NoteRecord
{
    p: number; // MIDI pitch
    s: number; // start in beats from the pattern start
    d: number; // duration in beats
    v: number; // velocity 1..127
}

export const noteNames = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"] as const;

export const scaleIds = ["minor", "harm", "phryg", "major"] as const;
export type ScaleId = (typeof scaleIds)[number];

export const scaleSteps: Readonly<Record<ScaleId, readonly number[]>> = Object.freeze ({
    minor: [0, 2, 3, 5, 7, 8, 10],
    harm: [0, 2, 3, 5, 7, 8, 11],
    phryg: [0, 1, 3, 5, 7, 8, 10],
    major: [0, 2, 4, 5, 7, 9, 11],
});

export const scaleLabels: Readonly<Record<ScaleId, string>> = Object.freeze ({
    minor: "Minor",
    harm: "Harmonic minor",
    phryg: "Phrygian (dark)",
    major: "Major",
});

export const partIds = ["lead", "acid", "arp", "bass", "offbass", "rumble", "reese", "chords", "stabs"] as const;
export type PartId = (typeof partIds)[number];

export const partLabels: Readonly<Record<PartId, string>> = Object.freeze ({
    lead: "Drop lead",
    acid: "Acid line",
    arp: "Arp / pluck",
    bass: "Rolling bass (16ths)",
    offbass: "Offbeat bass",
    rumble: "Techno rumble",
    reese: "Reese bass",
    chords: "Breakdown chords",
    stabs: "Chord stabs",
});

export interface PartGroup
{
    label: string;
    parts: readonly PartId[];
}

export const partGroups: readonly PartGroup[] = Object.freeze ([
    { label: "Leads & melodies", parts: ["lead", "acid", "arp"] },
    { label: "Basslines (around the kick)", parts: ["bass", "offbass", "rumble", "reese"] },
    { label: "Chords", parts: ["chords", "stabs"] },
]);

export const barChoices = [2, 4, 8, 16] as const;
// The tempo of a fresh start, and the one played or written when a stored tempo is unusable.
export const defaultBpm = 142;

// Anything carrying a root and a scale serves as a key: settings, requests and patterns alike.
export interface Key
{
    root: number;      // pitch class of the tonic, 0 = C
    scale: ScaleId;
}

// What the App hands to the generators, the variation, key snapping and the AI client.
export interface GenerateRequest extends Key
{
    part: PartId;
    bars: number;
    bpm: number;
    idea: string;
    snap: boolean;
}

export function isScaleId (x: unknown): x is ScaleId
{
    return (scaleIds as readonly unknown[]).includes (x);
}

export function isPartId (x: unknown): x is PartId
{
    return (partIds as readonly unknown[]).includes (x);
}

// Remainder that is never negative for a positive n: pitch classes and scale degrees wrap with it.
export function wrapMod (a: number, n: number): number
{
    return ((a % n) + n) % n;
}

// "C4" for 60: sharps only, octave floor(pitch / 12) - 1.
export function noteName (pitch: number): string
{
    return noteNames[wrapMod (pitch, 12)] + String (Math.floor (pitch / 12) - 1);
}

// A pattern read back from a stored text may name a scale that does not exist; it is then
// read as the default scale rather than failing.
function stepsOf (key: Key): readonly number[]
{
    return isScaleId (key.scale) ? scaleSteps[key.scale] : scaleSteps.minor;
}

export function isInKey (key: Key, pitch: number): boolean
{
    if (! Number.isInteger (pitch))
        return false;
    return stepsOf (key).includes (wrapMod (pitch - key.root, 12));
}

// Degree 0 is the tonic root semitones above basePitch (a C); 7 is the tonic an octave up.
export function degreeToPitch (key: Key, degree: number, basePitch: number): number
{
    return basePitch + key.root + stepsOf (key)[wrapMod (degree, 7)] + 12 * Math.floor (degree / 7);
}

// The nearest in-key pitch, the lower one on a tie; a pitch with no in-key neighbour within
// six semitones (only a non-integer one) comes back unchanged.
export function snapToKey (key: Key, pitch: number): number
{
    for (let n = 0; n <= 6; ++n)
    {
        if (isInKey (key, pitch - n))
            return pitch - n;
        if (isInKey (key, pitch + n))
            return pitch + n;
    }
    return pitch;
}

// Half toward positive infinity; -0 becomes 0 so that it writes as a plain 0. Only real numbers
// count: a null or a boolean is no pitch or velocity.
function roundValue (x: unknown): number
{
    return typeof x === "number" ? Math.round (x) + 0 : NaN;
}

// Brings any note list into the canonical form of a loop of lengthBeats: whole MIDI pitches and
// velocities, every note inside the loop, sorted by start then pitch, and no two notes of one
// pitch starting together or overlapping. Called as the last step of every new pattern.
export function normaliseNotes (notes: readonly NoteRecord[], lengthBeats: number): NoteRecord[]
{
    const kept: NoteRecord[] = [];
    for (const note of notes)
    {
        const copy: NoteRecord = { p: roundValue (note.p), s: note.s, d: note.d, v: roundValue (note.v) };
        const { p, s, d } = copy;
        if (! (typeof s === "number" && typeof d === "number" && Number.isFinite (p) && Number.isFinite (s) && Number.isFinite (d)))
            continue;
        if (! (d > 0 && s >= 0 && s < lengthBeats && p >= 0 && p <= 127))
            continue;
        copy.d = Math.min (d, lengthBeats - s);
        const v = Number.isFinite (copy.v) ? copy.v : 100;
        copy.v = Math.min (127, Math.max (1, v));
        kept.push (copy);
    }

    kept.sort ((a, b) => a.s - b.s || a.p - b.p);

    const lastAtPitch = new Map<number, NoteRecord>();
    const accepted: NoteRecord[] = [];
    for (const note of kept)
    {
        const last = lastAtPitch.get (note.p);
        if (last !== undefined)
        {
            if (last.s === note.s)
                continue;
            if (last.s + last.d > note.s)
                last.d = note.s - last.s;
        }
        accepted.push (note);
        lastAtPitch.set (note.p, note);
    }
    return accepted;
}
