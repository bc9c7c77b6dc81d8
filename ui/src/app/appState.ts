// All of the App's state and every change of it, as one reducer. The undo history is part of
// the state: each change works on a copy, so a new history object redraws the undo buttons.
import { UndoHistory } from "../music/undoHistory";
import type { HostInfo } from "../bridge/nativeBridge";
import type { PreviewSettings } from "../synth/previewSettings";
import { defaultSettings, type PatternRecord, type Settings, type UiState } from "../state/uiState";
import { initialStatus, type StatusLine } from "./appRules";
import type { GenerateEnd } from "./generateFlow";

export interface AppState
{
    ready: boolean;                 // the "getUiState" answer has been handled: saving may start
    settings: Settings;
    pattern: PatternRecord | null;
    midiOut: boolean;
    hostInfo: HostInfo | null;
    previewPlaying: boolean;
    busy: boolean;                  // an AI request is running
    apiKeyInput: string;
    statusLine: StatusLine;
    history: UndoHistory<PatternRecord | null>;
}

export type AppAction =
    | { type: "loaded"; stored: UiState | null }
    | { type: "setting"; change: Partial<Settings> }
    | { type: "preview"; change: Partial<PreviewSettings> }
    | { type: "midiOut"; on: boolean }
    | { type: "hostInfo"; info: HostInfo }
    | { type: "previewPlaying"; playing: boolean }
    | { type: "apiKeyInput"; text: string }
    | { type: "status"; status: StatusLine }
    | { type: "asking"; status: StatusLine }
    // previous: the pattern shown when the command was pressed, which the history keeps.
    | { type: "generated"; end: GenerateEnd; previous: PatternRecord | null }
    | { type: "answered"; end: GenerateEnd; previous: PatternRecord | null }
    | { type: "undo" }
    | { type: "redo" };

// The page as it opens: the defaults, until the saved state has been answered.
export function initialAppState (): AppState
{
    return {
        ready: false, settings: defaultSettings, pattern: null, midiOut: true, hostInfo: null, previewPlaying: false,
        busy: false, apiKeyInput: "", statusLine: { msg: initialStatus, err: false }, history: new UndoHistory (30),
    };
}

// A made pattern replaces the shown one, which the history keeps (none is kept as null).
function commit (state: AppState, end: GenerateEnd, previous: PatternRecord | null): AppState
{
    if (end.kind === "stopped")
        return { ...state, statusLine: end.status };
    const history = state.history.copy();
    history.push (previous);
    return { ...state, history, pattern: end.pattern, statusLine: end.status };
}

// Undo or redo on a copy of the history; with nothing to take back, the state stays as it is.
function step (state: AppState, direction: "undo" | "redo", msg: string): AppState
{
    const history = state.history.copy();
    const pattern = history[direction] (state.pattern);
    if (pattern === undefined)
        return state;
    return { ...state, history, pattern, statusLine: { msg, err: false } };
}

export function appReducer (state: AppState, action: AppAction): AppState
{
    switch (action.type)
    {
        case "loaded":
            return action.stored
                ? { ...state, ready: true, settings: action.stored.settings, pattern: action.stored.pattern, midiOut: action.stored.midiOut }
                : { ...state, ready: true };
        case "setting":        return { ...state, settings: { ...state.settings, ...action.change } };
        case "preview":        return { ...state, settings: { ...state.settings, preview: { ...state.settings.preview, ...action.change } } };
        case "midiOut":        return { ...state, midiOut: action.on };
        case "hostInfo":       return { ...state, hostInfo: action.info };
        // A running preview restarted for a new pattern says "playing" again: no new state, no render.
        case "previewPlaying": return state.previewPlaying === action.playing ? state : { ...state, previewPlaying: action.playing };
        case "apiKeyInput":    return { ...state, apiKeyInput: action.text };
        case "status":         return { ...state, statusLine: action.status };
        case "asking":         return { ...state, busy: true, statusLine: action.status };
        case "generated":      return commit (state, action.end, action.previous);
        case "answered":       return commit ({ ...state, busy: false }, action.end, action.previous);
        case "undo":           return step (state, "undo", "Undone. Redo brings it back.");
        case "redo":           return step (state, "redo", "Redone.");
    }
}
