import { defaultSoundByPart, filterCutoffHz, resolveSound, reverbSendScale, soundLabels } from "./sounds";
import { soundIds } from "./previewSettings";

describe ("resolveSound", () => {
    it.each ([
        ["lead", "supersaw"], ["acid", "acid"], ["arp", "pluck"], ["bass", "rumble"], ["offbass", "rumble"],
        ["rumble", "rumble"], ["reese", "reese"], ["chords", "stab"], ["stabs", "stab"],
    ]) ("auto for part %s plays %s", (part, preset) => {
        expect (resolveSound ("auto", part)).toBe (preset);
    });

    it ("returns a chosen preset unchanged whatever the part, so hoover and pad sound only when chosen", () => {
        for (const id of soundIds.filter ((s) => s !== "auto"))
            expect (resolveSound (id, "bass")).toBe (id);
        expect (Object.values (defaultSoundByPart)).not.toContain ("hoover");
        expect (Object.values (defaultSoundByPart)).not.toContain ("pad");
    });

    it ("falls back to the lead preset for a part id it does not know", () => {
        expect (resolveSound ("auto", "polka")).toBe ("supersaw");
        expect (resolveSound ("auto", "toString")).toBe ("supersaw");
    });

    it ("has a label for every preset", () => {
        expect (soundIds.filter ((s) => s !== "auto").map ((s) => soundLabels[s as keyof typeof soundLabels]))
            .toEqual (["Supersaw lead", "Hoover / rave", "Acid 303", "Pluck", "Chord stab", "Pad", "Rumble bass", "Reese bass"]);
    });
});

describe ("knob mappings", () => {
    it.each ([[0, 120], [0.5, 1549.19], [1, 20000]]) ("filterCutoffHz(%s) is %s Hz", (x, hz) => {
        expect (filterCutoffHz (x)).toBeCloseTo (hz, 1);
    });

    it.each ([[0, 0], [0.25, 0.5], [0.5, 1], [0.75, 2.5], [1, 4]]) ("reverbSendScale(%s) is %s", (x, scale) => {
        expect (reverbSendScale (x)).toBeCloseTo (scale, 12);
    });
});
