import { previewDefaults } from "../synth/previewSettings.ts";
import { defaultSettings, parseUiState, serialiseUiState, type Settings } from "./uiState.ts";
import { malformedPatterns } from "./testing/malformedPatterns.ts";

const stateWith = (settings: unknown, extra: Record<string, unknown> = {}) => JSON.stringify ({ v: 1, settings, ...extra });
const settingsOf = (text: string) => parseUiState (text)!.settings as unknown as Record<string, unknown>;

describe ("defaultSettings", () => {
    it ("holds the thirteen defaults in order, with the preview defaults themselves", () => {
        expect (JSON.stringify (defaultSettings)).toBe ("{\"part\":\"lead\",\"root\":9,\"scale\":\"minor\",\"bars\":4,\"bpm\":142,"
            + "\"followHost\":true,\"snap\":true,\"engine\":\"builtin\",\"provider\":\"anthropic\",\"model\":\"\",\"idea\":\"\","
            + "\"preview\":{\"sound\":\"auto\",\"kick\":true,\"volume\":0.8,\"filter\":1,\"reso\":0,\"reverb\":0.5},\"lock\":\"none\"}");
        expect (defaultSettings.preview).toBe (previewDefaults);
    });
});

describe ("parseUiState", () => {
    it.each ([
        ["", "an empty text"], ["null", "null"], ["[1]", "an array"], ["{\"v\":2}", "version 2"], ["{\"v\":\"1\"}", "a string 1"],
        ["{v:1}", "no JSON"], ["1", "a number"],
    ]) ("%j (%s) is no saved state", (text) => {
        expect (parseUiState (text)).toBeNull();
    });

    it ("never throws on a non-text answer", () => {
        expect (parseUiState (undefined)).toBeNull();
        expect (parseUiState (true)).toBeNull();
    });

    it ("gives the defaults, no pattern and MIDI out on for a bare version", () => {
        expect (parseUiState ("{\"v\":1}")).toEqual ({ v: 1, settings: defaultSettings, pattern: null, midiOut: true });
        expect (Object.keys (parseUiState ("{\"v\":1}")!.settings)).toHaveLength (13);
    });

    it.each ([
        ["bars", 3, 4], ["bars", "4", 4], ["bars", 16, 16],
        ["root", 12, 9], ["root", 2.5, 9], ["root", -1, 9], ["root", 0, 0],
        ["bpm", 250, 250], ["bpm", "128", 142], ["bpm", 0, 0], ["bpm", -5, -5],
        ["engine", "KEY", "builtin"], ["engine", "key", "key"],
        ["provider", "OpenAI", "anthropic"], ["provider", "openai", "openai"],
        ["part", "stabs", "stabs"], ["part", "pad", "lead"], ["part", "constructor", "lead"],
        ["scale", "harm", "harm"], ["scale", "dorian", "minor"],
        ["model", 5, ""], ["model", "claude-x", "claude-x"],
        ["idea", null, ""], ["idea", "x".repeat (600), "x".repeat (500)],
        ["lock", "melody", "melody"], ["lock", "all", "none"],
        ["followHost", null, null], ["followHost", 0, 0], ["snap", "yes", "yes"], ["snap", false, false],
    ]) ("settings %s %j reads as %j", (key, stored, expected) => {
        const settings = settingsOf (stateWith ({ [key]: stored }));
        expect (settings[key]).toEqual (expected);
        expect ({ ...settings, [key]: undefined }).toEqual ({ ...defaultSettings, [key]: undefined });
    });

    it ("keeps unknown settings keys after lock, in stored order", () => {
        const text = stateWith ({ zeta: [1], lock: "rhythm", alpha: { a: 1 }, part: "acid" });
        const state = parseUiState (text)!;
        expect (Object.keys (state.settings).slice (12)).toEqual (["lock", "zeta", "alpha"]);
        expect (serialiseUiState (state.settings, state.pattern, state.midiOut))
            .toMatch (/"lock":"rhythm","zeta":\[1\],"alpha":\{"a":1\}\},"pattern":null,"midiOut":true\}$/);
    });

    it ("reads preview keys from the settings object when there is no preview", () => {
        const settings = settingsOf (stateWith ({ sound: "pad", volume: 0.3 }));
        expect (settings.preview).toEqual ({ ...previewDefaults, sound: "pad", volume: 0.3 });
        expect (settings.sound).toBe ("pad");
        expect (settings.volume).toBe (0.3);
        expect (settingsOf (stateWith ({ preview: null, kick: false })).preview).toEqual ({ ...previewDefaults, kick: false });
        expect (settingsOf (stateWith ({ preview: { reso: 7 }, volume: 0.1 })).preview).toEqual ({ ...previewDefaults, reso: 1 });
        expect (settingsOf (stateWith ({ preview: "loud" })).preview).toEqual (previewDefaults);
    });

    const usable = { name: "A lead #417", bars: 4, root: 9, scale: "minor", part: "lead", notes: [{ p: 69, s: 0, d: 0.5, v: 100 }] };

    it ("takes a usable pattern whole: its values, note order and extra keys as stored", () => {
        const pattern = { name: "X", bars: 16, root: 12, scale: "dorian", part: "pad", extra: "kept",
                          notes: [{ p: 200, s: -1, d: 0, v: 0, q: 1 }, { p: 60.5, s: 99, d: 1e9, v: 1000 }, { v: 1, d: 1, s: 0, p: 0 }] };
        const read = parseUiState (stateWith ({}, { pattern }))!.pattern;
        expect (read).toEqual (pattern);
        expect (JSON.stringify (read)).toBe (JSON.stringify (pattern));
        expect (parseUiState (stateWith ({}, { pattern: { ...usable, notes: [] } }))!.pattern).toEqual ({ ...usable, notes: [] });
        expect (parseUiState (stateWith ({}, { pattern: { ...usable, notes: "60" } }))!.pattern).toBeNull();
        expect (parseUiState (stateWith ({}, { pattern: { name: "no notes" } }))!.pattern).toBeNull();
        expect (parseUiState (stateWith ({}, { pattern: [] }))!.pattern).toBeNull();
    });

    it.each (malformedPatterns (usable)) ("a pattern with %s is no pattern, and the settings and switch still load", (_what, pattern) => {
        const state = parseUiState (stateWith ({ part: "acid", bpm: 128 }, { pattern, midiOut: false }))!;
        expect (state.pattern).toBeNull();
        expect (state.settings).toEqual ({ ...defaultSettings, part: "acid", bpm: 128 });
        expect (state.midiOut).toBe (false);
    });

    it.each ([
        [0, true], [null, true], ["false", true], [undefined, true], [true, true], [false, false],
    ]) ("midiOut %j reads as %j", (stored, expected) => {
        expect (parseUiState (stateWith ({}, { midiOut: stored }))!.midiOut).toBe (expected);
    });

    it ("drops other top-level keys and ignores a settings value that is no object", () => {
        const state = parseUiState (JSON.stringify ({ extra: 1, v: 1, settings: [1, 2], midiOut: false }))!;
        expect (Object.keys (state)).toEqual (["v", "settings", "pattern", "midiOut"]);
        expect (state.settings).toEqual (defaultSettings);
    });

    it ("never changes the shared defaults", () => {
        parseUiState (stateWith ({ part: "acid", preview: { volume: 0 } }));
        expect (defaultSettings.part).toBe ("lead");
        expect (previewDefaults.volume).toBe (0.8);
    });
});

describe ("serialiseUiState", () => {
    it ("writes compact JSON in format order and reads back the same", () => {
        const settings: Settings = { ...defaultSettings, idea: "S\u00e4ge \"quoted\"\n", bpm: 120.5 };
        const pattern = { name: "Drop lead A minor", bars: 4, root: 9, scale: "minor" as const, part: "lead" as const,
                          notes: [{ p: 69, s: 0, d: 0.45, v: 110 }] };
        const text = serialiseUiState (settings, pattern, false);
        expect (text.startsWith ("{\"v\":1,\"settings\":{\"part\":\"lead\"")).toBe (true);
        expect (text).toContain ("\"idea\":\"S\u00e4ge \\\"quoted\\\"\\n\"");
        expect (text).toContain ("\"pattern\":{\"name\":\"Drop lead A minor\",\"bars\":4,\"root\":9,\"scale\":\"minor\",\"part\":\"lead\",\"notes\":[{\"p\":69,\"s\":0,\"d\":0.45,\"v\":110}]}");
        expect (text.endsWith (",\"midiOut\":false}")).toBe (true);
        const back = parseUiState (text)!;
        expect (serialiseUiState (back.settings, back.pattern, back.midiOut)).toBe (text);
    });
});
