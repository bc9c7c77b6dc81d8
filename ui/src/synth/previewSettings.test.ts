import { clampUnit, isSoundId, normalisePreview, previewDefaults, soundIds } from "./previewSettings.ts";

describe ("preview settings", () => {
    it ("has the defaults in field order", () => {
        expect (Object.entries (previewDefaults)).toEqual ([
            ["sound", "auto"], ["kick", true], ["volume", 0.8], ["filter", 1], ["reso", 0], ["reverb", 0.5],
        ]);
        expect (soundIds).toHaveLength (9);
        expect (isSoundId ("pad")).toBe (true);
        expect (isSoundId ("Supersaw")).toBe (false);
        expect (isSoundId ("toString")).toBe (false);
    });

    it.each ([
        [0.5, 0.5], [2, 1], [-1, 0], ["0.5", 0.9], [NaN, 0.9], [Infinity, 0.9], [null, 0.9], [undefined, 0.9],
    ]) ("clampUnit(%j) = %d", (x, expected) => {
        expect (clampUnit (x, 0.9)).toBe (expected);
    });

    it.each ([null, 3, "pad", undefined, true]) ("normalisePreview(%j) gives the defaults", (x) => {
        expect (normalisePreview (x)).toEqual (previewDefaults);
    });

    it.each ([
        [{ volume: "0.5" }, { volume: 0.8 }],
        [{ volume: 2 }, { volume: 1 }],
        [{ volume: -1 }, { volume: 0 }],
        [{ reso: NaN }, { reso: 0 }],
        [{ sound: "Supersaw" }, { sound: "auto" }],
        [{ sound: "hoover" }, { sound: "hoover" }],
        [{ kick: "false" }, { kick: true }],
        [{ kick: false }, { kick: false }],
        [{ filter: 0.25, reverb: 0 }, { filter: 0.25, reverb: 0 }],
    ]) ("reads %j", (x, changed) => {
        expect (normalisePreview (x)).toEqual ({ ...previewDefaults, ...changed });
    });

    it ("drops other fields and keeps the order", () => {
        const out = normalisePreview ({ extra: 1, reverb: 0.1, sound: "pad" });
        expect (Object.keys (out)).toEqual (["sound", "kick", "volume", "filter", "reso", "reverb"]);
        expect (normalisePreview (Object.assign ([], { sound: "pad" })).sound).toBe ("pad");
    });
});
