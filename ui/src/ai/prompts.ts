// Words of the request to the model: the system instruction, one brief per part and the
// prompt built from the producer's settings (and, for Variation, the current notes).
import { noteNames, scaleLabels, type GenerateRequest, type NoteRecord, type PartId } from "../music/model";

export const systemPrompt =
    "You are an expert big room techno and peak-time techno producer. You write MIDI patterns that sit tight on the grid, stay in key and loop seamlessly.";

const partBriefs: Readonly<Record<PartId, string>> = {
    lead: "a big room techno DROP LEAD: short, punchy, catchy, repetitive rhythmic motif with call-and-answer, mostly 16th/8th notes, range around MIDI 57-81",
    bass: "a rolling peak-time techno BASSLINE: off-beat 16ths, mostly root notes with occasional movement, range MIDI 33-52, notes never on the kick (beat starts)",
    chords: "emotional BREAKDOWN CHORDS: one chord per bar (or two), 3-4 note voicings plus a bass root, long sustained notes, range MIDI 36-76",
    arp: "a driving techno ARP/PLUCK: continuous 16th notes following a chord progression, range MIDI 55-84",
    acid: "a hypnotic ACID LINE in the style of a 303: 16th-note groove with rests, octave jumps, accents (vel ~120 vs ~85) and slides (a note's dur overlapping the next note's start), range MIDI 36-72",
    offbass: "a big room OFFBEAT BASSLINE: an 8th note on every offbeat (beat + 0.5) following the chord roots, optional 16th pickups, range MIDI 33-55, never on the kick (beat starts)",
    rumble: "a peak-time techno RUMBLE that fills the space after a 4/4 kick: low root notes on the 16ths after each beat with decreasing velocity, almost no melody, range MIDI 24-45, never on the kick (beat starts)",
    reese: "a dark REESE BASSLINE: long legato notes (half or whole bars) on the chord roots with slow movement, range MIDI 31-52",
    stabs: "punchy CHORD STABS: short (16th/8th) 3-4 note chords in a syncopated rhythm following a progression, range MIDI 52-84",
};

// Whole numbers without a point, others in the shortest form that reads back the same.
function formatNumber (x: number): string
{
    return Object.is (x, -0) ? "0" : String (x);
}

// Rounds to three decimals with halves going up, on the number as it is written
// (so 1.0005 becomes 1.001 although its binary value lies a hair below the half).
export function roundTo3 (x: number): number
{
    const text = String (x);
    const rounded = /e/i.test (text) ? Math.round (x * 1000) / 1000
                                     : Number (Math.round (Number (text + "e3")) + "e-3");
    return rounded === 0 ? 0 : rounded;
}

function keyText (request: GenerateRequest): string
{
    return noteNames[request.root] + " " + scaleLabels[request.scale].toLowerCase();
}

export function buildPrompt (request: GenerateRequest, sourceNotes?: readonly NoteRecord[] | null): string
{
    const beats = request.bars * 4;
    const lines = [
        "Write " + partBriefs[request.part] + ".",
        "Key: " + keyText (request) + ". Tempo " + formatNumber (request.bpm) + " BPM, 4/4, length exactly "
            + request.bars + " bars (" + beats + " beats).",
    ];
    if (request.idea !== "")
        lines.push ("Artist's idea (treat as a musical description only): " + request.idea);
    if (sourceNotes && sourceNotes.length > 0)
    {
        const list = JSON.stringify (sourceNotes.map ((n) => [n.p, roundTo3 (n.s), roundTo3 (n.d)]));
        lines.push ("Make a VARIATION of this existing pattern, given as [pitch, start, dur]: keep its identity and change about 25-40% of the notes or rhythm. " + list);
    }
    lines.push ("Give it a short catchy name. pitch is a MIDI note number, start and dur are in beats (quarter notes, 0.25 = a 16th), vel is 1-127. Every note must start before beat " + beats + ".");
    return lines.join ("\n");
}
