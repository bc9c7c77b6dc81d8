// The UI-state text, version 1: the page's only persistent data. The native side stores it
// verbatim and reads just "midiOut" and the pattern's "bars" and notes, so the key orders and
// the compact standard JSON form below are what every write produces.
import { barChoices, defaultBpm, isPartId, isScaleId, type NoteRecord, type PartId, type ScaleId } from "../music/model.ts";
import { isKeepMode, type KeepMode } from "../music/variation.ts";
import { normalisePreview, previewDefaults, type PreviewSettings } from "../synth/previewSettings.ts";
import { isProviderId, type ProviderId } from "../ai/providers/index.ts";
import { isObject } from "../json.ts";

export type Engine = "builtin" | "key";

// "followHost" and "snap" are read back as stored, without a type test; the App treats them
// as switches by truthiness (false, null, 0 and "" are off).
export interface Settings
{
    part: PartId;
    root: number;
    scale: ScaleId;
    bars: number;
    bpm: number;
    followHost: boolean;
    snap: boolean;
    engine: Engine;
    provider: ProviderId;
    model: string;
    idea: string;
    preview: PreviewSettings;
    lock: KeepMode;
}

export interface PatternRecord
{
    name: string;
    bars: number;
    root: number;
    scale: ScaleId;
    part: PartId;
    notes: NoteRecord[];
}

export interface UiState
{
    v: 1;
    settings: Settings;
    pattern: PatternRecord | null;
    midiOut: boolean;
}

export const ideaMaxLength = 500;

export const defaultSettings: Readonly<Settings> = Object.freeze ({
    part: "lead",
    root: 9,
    scale: "minor",
    bars: 4,
    bpm: defaultBpm,
    followHost: true,
    snap: true,
    engine: "builtin",
    provider: "anthropic",
    model: "",
    idea: "",
    preview: previewDefaults,
    lock: "none",
});

type Json = Record<string, unknown>;

// Merges the stored settings over the defaults and lets every failing key take its default.
// Keys the defaults lack ride along after the thirteen, so the next write keeps them.
function readSettings (stored: Json | null): Settings
{
    const s: Json = { ...defaultSettings, ...(stored ?? {}) };
    const d = defaultSettings;
    if (! isPartId (s.part)) s.part = d.part;
    if (! (Number.isInteger (s.root) && (s.root as number) >= 0 && (s.root as number) < 12)) s.root = d.root;
    if (! isScaleId (s.scale)) s.scale = d.scale;
    if (! (barChoices as readonly unknown[]).includes (s.bars)) s.bars = d.bars;
    if (! (typeof s.bpm === "number" && Number.isFinite (s.bpm))) s.bpm = d.bpm;
    if (s.engine !== "key") s.engine = d.engine;
    if (! isProviderId (s.provider)) s.provider = d.provider;
    if (typeof s.model !== "string") s.model = d.model;
    s.idea = typeof s.idea === "string" ? s.idea.slice (0, ideaMaxLength) : d.idea;
    // Preview keys may also stand directly in the settings object of an older text.
    s.preview = normalisePreview (stored === null ? undefined : stored.preview ?? stored);
    if (! isKeepMode (s.lock)) s.lock = d.lock;
    return s as unknown as Settings;
}

// A stored pattern the page can draw, play and write: its fields hold the format's JSON
// types and it is one of the four lengths. Values are not checked further (the roll, the
// preview and the MIDI writer cope with notes and keys outside the page's own ranges), but a
// name that is an object, a note that is not one or a length of millions of bars would stop
// the page from showing at all, at every load.
function isUsablePattern (x: Json): boolean
{
    return typeof x.name === "string" && (barChoices as readonly unknown[]).includes (x.bars)
        && typeof x.root === "number" && typeof x.scale === "string" && typeof x.part === "string"
        && Array.isArray (x.notes) && x.notes.every (isUsableNote);
}

function isUsableNote (n: unknown): boolean
{
    return isObject (n) && typeof n.p === "number" && typeof n.s === "number"
        && typeof n.d === "number" && typeof n.v === "number";
}

// Reads the text answered by "getUiState". Anything unreadable, or of another version, is no
// saved state (null). Never throws. A usable pattern is taken whole, exactly as stored; any
// other is no pattern, while the settings and the switch still load.
export function parseUiState (text: unknown): UiState | null
{
    if (typeof text !== "string")
        return null;
    let value: unknown;
    try
    {
        value = JSON.parse (text);
    }
    catch
    {
        return null;
    }
    if (! isObject (value) || value.v !== 1)
        return null;

    const pattern = isObject (value.pattern) && isUsablePattern (value.pattern)
                  ? value.pattern as unknown as PatternRecord : null;
    return {
        v: 1,
        settings: readSettings (isObject (value.settings) ? value.settings : null),
        pattern,
        midiOut: value.midiOut !== false,
    };
}

// The text the App sends with "setUiState": compact standard JSON, keys in format order.
export function serialiseUiState (settings: Settings, pattern: PatternRecord | null, midiOut: boolean): string
{
    return JSON.stringify ({ v: 1, settings, pattern, midiOut });
}
