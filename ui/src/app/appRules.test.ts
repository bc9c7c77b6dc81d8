import { bpmFromText, builtinName, hostLine, hostTempoOf, isOn, keepWord, midiFileName, rangeText, readyStatus,
         undoShortcut, variationName } from "./appRules";

describe ("the App's rules", () => {
    it.each ([["", 142], ["  ", 142], ["abc", 142], ["0", 142], ["1", 60], ["-5", 60], ["250", 200], ["120.5", 120.5], ["60", 60], ["200", 200]]) ("BPM text %j gives %d", (text, bpm) => expect (bpmFromText (text)).toBe (bpm));

    it.each ([[null, 0], [{ bpm: 0 }, 0], [{ bpm: -3 }, 0], [{ bpm: 127.996 }, 128], [{ bpm: 128.456 }, 128.46], [{ bpm: "120" }, 0]]) ("host tempo of %o is %d", (info, tempo) => expect (hostTempoOf (info)).toBe (tempo));

    it.each ([
        ["A lead #417", "A lead #417 v2"],
        ["A lead #417 v2", "A lead #417 v3"],
        ["A lead #417 v9", "A lead #417 v10"],
        ["Rave v0", "Rave v2"],
        ["Rave v1", "Rave v2"],
        ["Rave v", "Rave v v2"],
        ["Ravev3", "Ravev3 v2"],
        ["Rave v3 ", "Rave v3  v2"],
    ]) ("variation of %j is %j", (name, next) => expect (variationName (name)).toBe (next));

    it ("names a built-in pattern with a number from 100 to 999", () => {
        expect (builtinName (9, "lead", () => 0.352)).toBe ("A lead #416");
        expect (builtinName (1, "acid", () => 0)).toBe ("C# acid #100");
        expect (builtinName (11, "stabs", () => 0.99999)).toBe ("B stabs #999");
    });

    it.each ([["Rhythm (new notes)", "rhythm"], ["First half (new ending)", "first half"], ["Melody (new rhythm)", "melody"]]) ("keep word of %j is %j", (label, word) => expect (keepWord (label)).toBe (word));

    it ("words the ready status", () => {
        expect (readyStatus ("Pattern", null)).toBe ("Pattern ready. Drag the piano roll into your DAW.");
        expect (readyStatus ("AI pattern", "first half")).toBe ("AI pattern ready (kept: first half). Drag the piano roll into your DAW.");
    });

    it.each ([
        [{ name: "A lead #417", root: 9 }, 142, "Quorvel_A_lead_#417_A_142bpm.mid"],
        [{ name: "A lead #417 v2", root: 9 }, 127.996, "Quorvel_A_lead_#417_v2_A_128bpm.mid"],
        [{ name: "Caf\u00e9 / d\u00e9j\u00e0  vu!", root: 1 }, 128.5, "Quorvel_Caf_d_j_vu__C#_129bpm.mid"],
        [{ name: "../../etc", root: 0 }, 120, "Quorvel__etc_C_120bpm.mid"],
    ]) ("file name of %o at %d BPM", (pattern, bpm, name) => expect (midiFileName (pattern, bpm)).toBe (name));

    it ("has no file name without a pattern", () => expect (midiFileName (null, 142)).toBe (""));

    it ("writes the range from the lowest to the highest note", () => {
        expect (rangeText ([])).toBe ("\u2013");
        expect (rangeText ([{ p: 52, s: 0, d: 1, v: 1 }, { p: 45, s: 1, d: 1, v: 1 }])).toBe ("A2\u2013E3");
    });

    it.each ([
        [null, 0, ""],
        [{ format: "Browser", version: "dev", playing: false }, 0, "Browser \u00b7 vdev"],
        [{ format: "VST3", version: "1.0.0", playing: false }, 128, "VST3 \u00b7 v1.0.0 \u00b7 host 128 BPM"],
        [{ format: "VST3", version: "1.0.0", playing: true }, 127.5, "VST3 \u00b7 v1.0.0 \u00b7 host 127.5 BPM \u25b6"],
    ]) ("host line of %o", (info, tempo, line) => expect (hostLine (info, tempo)).toBe (line));

    it.each ([[false, false], [null, false], [0, false], ["", false], [true, true], [1, true], ["no", true], [{}, true]]) ("switch %j is %s", (value, on) => expect (isOn (value)).toBe (on));

    it ("maps the undo keys, but not inside fields", () => {
        const body = document.body;
        const area = document.createElement ("textarea");
        const select = document.createElement ("select");
        const option = document.createElement ("option");
        select.append (option);
        body.append (area, select);
        const key = (over: Partial<KeyboardEvent>) => undoShortcut ({ ctrlKey: false, metaKey: false, shiftKey: false, key: "z", target: body, ...over });
        expect (key ({ ctrlKey: true })).toBe ("undo");
        expect (key ({ metaKey: true, key: "Z" })).toBe ("undo");
        expect (key ({ ctrlKey: true, shiftKey: true, key: "Z" })).toBe ("redo");
        expect (key ({})).toBeNull();
        expect (key ({ ctrlKey: true, key: "y" })).toBeNull();
        expect (key ({ ctrlKey: true, target: area })).toBeNull();
        expect (key ({ ctrlKey: true, target: option })).toBeNull();
    });
});
