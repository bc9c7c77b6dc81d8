// Which preset a sound id plays, and how the four knobs map to units. Knob values are
// 0..1 everywhere else in the document; only the synth turns them into Hz and gains.
import type { SoundId } from "./previewSettings";

export type PresetId = Exclude<SoundId, "auto">;

export const soundLabels: Record<PresetId, string> = {
    supersaw: "Supersaw lead",
    hoover: "Hoover / rave",
    acid: "Acid 303",
    pluck: "Pluck",
    stab: "Chord stab",
    pad: "Pad",
    rumble: "Rumble bass",
    reese: "Reese bass",
};

// The preset that "auto" stands for, by part id.
export const defaultSoundByPart: Readonly<Record<string, PresetId>> = {
    lead: "supersaw",
    acid: "acid",
    arp: "pluck",
    bass: "rumble",
    offbass: "rumble",
    rumble: "rumble",
    reese: "reese",
    chords: "stab",
    stabs: "stab",
};

// A pattern restored from an old or hand-edited state may carry a part id we do not know;
// it then sounds like the default part's preset rather than not at all.
const fallbackPreset: PresetId = "supersaw";

export function resolveSound (sound: SoundId, part: string): PresetId
{
    if (sound !== "auto")
        return sound;
    return Object.prototype.hasOwnProperty.call (defaultSoundByPart, part) ? defaultSoundByPart[part] : fallbackPreset;
}

// Exponential sweep from 120 Hz to 20 kHz, so equal knob turns sound like equal steps.
export function filterCutoffHz (x: number): number
{
    return 120 * Math.pow (20000 / 120, x);
}

// 0..0.5 reaches the preset's own reverb level; the upper half pushes it up to four times.
export function reverbSendScale (x: number): number
{
    return x <= 0.5 ? 2 * x : 1 + 6 * (x - 0.5);
}
