// The App's small rules, kept apart from React so they can be tested on their own.
import { noteName, noteNames, type NoteRecord } from "../music/model";

// The status line: one sentence for the outcome of the last command, and whether it failed.
export interface StatusLine
{
    msg: string;
    err: boolean;
}

export const initialStatus = "Press Generate, then drag the piano roll into your DAW.";

// Saved switches may hold any JSON value: false, null, 0 and the empty text are off.
export function isOn (x: unknown): boolean
{
    return ! (x === false || x === null || x === undefined || x === 0 || x === "");
}

// The host's tempo as the page shows and uses it: two decimals, 0 when unknown.
export function hostTempoOf (hostInfo: { bpm?: unknown } | null): number
{
    const bpm = hostInfo && typeof hostInfo.bpm === "number" ? hostInfo.bpm : 0;
    return bpm > 0 ? Math.round (bpm * 100) / 100 : 0;
}

// The BPM field's text as a tempo: unreadable or 0 gives the default, then 60..200.
export function bpmFromText (text: string): number
{
    const value = text.trim() === "" ? NaN : Number (text);
    const bpm = Number.isNaN (value) || value === 0 ? 142 : value;
    return Math.min (200, Math.max (60, bpm));
}

// "A lead #417" becomes "A lead #417 v2", then "... v3"; a v0 counts as v1.
export function variationName (name: string): string
{
    const numbered = / v(\d+)$/.exec (name);
    if (! numbered)
        return name + " v2";
    const n = Math.max (1, Number (numbered[1]));
    return name.slice (0, numbered.index) + " v" + (n + 1);
}

// The built-in engine's name for a new pattern; the number is drawn after the generator's draws.
export function builtinName (root: number, part: string, random: () => number = Math.random): string
{
    return noteNames[root] + " " + part + " #" + Math.floor (random() * 900 + 100);
}

// "Rhythm (new notes)" is named "rhythm" in the status line.
export function keepWord (label: string): string
{
    const cut = label.indexOf (" (");
    return (cut < 0 ? label : label.slice (0, cut)).toLowerCase();
}

export function readyStatus (engineWord: string, keptWord: string | null): string
{
    return engineWord + " ready" + (keptWord !== null ? " (kept: " + keptWord + ")" : "")
        + ". Drag the piano roll into your DAW.";
}

// Quorvel_A_lead_#417_A_142bpm.mid: only letters, digits, _, # and - survive.
export function midiFileName (pattern: { name: unknown; root: number } | null, bpm: number): string
{
    if (! pattern)
        return "";
    const text = "Quorvel_" + String (pattern.name) + "_" + (noteNames[pattern.root] ?? "") + "_" + Math.round (bpm) + "bpm";
    return text.replace (/[^A-Za-z0-9_#-]+/g, "_") + ".mid";
}

export function rangeText (notes: readonly NoteRecord[]): string
{
    if (notes.length === 0)
        return "\u2013";
    let lo = notes[0].p;
    let hi = notes[0].p;
    for (const n of notes)
    {
        lo = Math.min (lo, n.p);
        hi = Math.max (hi, n.p);
    }
    return noteName (lo) + "\u2013" + noteName (hi);
}

// The host line: "VST3 · v1.0.0 · host 128 BPM ▶"; empty before the first answer.
export function hostLine (hostInfo: { format?: unknown; version?: unknown; playing?: unknown } | null, hostTempo: number): string
{
    if (! hostInfo)
        return "";
    let line = String (hostInfo.format ?? "") + " \u00b7 v" + String (hostInfo.version ?? "");
    if (hostTempo !== 0)
        line += " \u00b7 host " + hostTempo + " BPM" + (hostInfo.playing === true ? " \u25b6" : "");
    return line;
}

// Ctrl/Cmd+Z undoes and Ctrl/Cmd+Shift+Z redoes, except while typing in a field.
export function undoShortcut (e: Pick<KeyboardEvent, "ctrlKey" | "metaKey" | "shiftKey" | "key" | "target">): "undo" | "redo" | null
{
    const target = e.target as Element | null;
    if (target && typeof target.closest === "function" && target.closest ("input, textarea, select"))
        return null;
    if (! (e.ctrlKey || e.metaKey) || typeof e.key !== "string" || e.key.toLowerCase() !== "z")
        return null;
    return e.shiftKey ? "redo" : "undo";
}
