// The preview's six settings as they stand in the saved state, their defaults, and the
// reader that turns whatever a stored text holds into a complete, valid set.

export const soundIds = ["auto", "supersaw", "hoover", "acid", "pluck", "stab", "pad", "rumble", "reese"] as const;
export type SoundId = (typeof soundIds)[number];

export interface PreviewSettings
{
    sound: SoundId;     // preset, or "auto" for the part's own
    kick: boolean;      // a kick on every beat
    volume: number;     // 0..1, linear master gain
    filter: number;     // 0..1 tone knob
    reso: number;       // 0..1 resonance knob
    reverb: number;     // 0..1 reverb knob
}

export const previewDefaults: Readonly<PreviewSettings> = Object.freeze ({
    sound: "auto",
    kick: true,
    volume: 0.8,
    filter: 1,
    reso: 0,
    reverb: 0.5,
});

export function isSoundId (x: unknown): x is SoundId
{
    return (soundIds as readonly unknown[]).includes (x);
}

// A finite number limited to 0..1; anything else, numeric text included, gives the fallback.
export function clampUnit (x: unknown, fallback: number): number
{
    if (typeof x !== "number" || ! Number.isFinite (x))
        return fallback;
    return Math.min (1, Math.max (0, x));
}

// Called when the saved state is read: any value gives a complete set in field order.
export function normalisePreview (x: unknown): PreviewSettings
{
    const source = (typeof x === "object" && x !== null ? x : {}) as Record<string, unknown>;
    return {
        sound: isSoundId (source.sound) ? source.sound : previewDefaults.sound,
        kick: typeof source.kick === "boolean" ? source.kick : previewDefaults.kick,
        volume: clampUnit (source.volume, previewDefaults.volume),
        filter: clampUnit (source.filter, previewDefaults.filter),
        reso: clampUnit (source.reso, previewDefaults.reso),
        reverb: clampUnit (source.reverb, previewDefaults.reverb),
    };
}
