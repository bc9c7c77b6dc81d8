// @vitest-environment node
import type { PatternRecord } from "../state/uiState";
import { appReducer, initialAppState, type AppAction, type AppState } from "./appState";
import type { GenerateEnd } from "./generateFlow";

const record = (name: string): PatternRecord => ({ name, bars: 4, root: 9, scale: "minor", part: "lead", notes: [{ p: 69, s: 0, d: 1, v: 100 }] });
const end = (name: string): GenerateEnd => ({ kind: "made", pattern: record (name), status: { msg: name + " ready", err: false } });
const made = (name: string, previous: PatternRecord | null): AppAction => ({ type: "generated", end: end (name), previous });

// React may run a reducer twice for one action, so it must leave the state it is given alone.
function reduceTwice (state: AppState, action: AppAction): AppState
{
    const before = { past: [...state.history.past], future: [...state.history.future], pattern: state.pattern };
    const first = appReducer (state, action);
    const second = appReducer (state, action);
    expect ({ past: state.history.past, future: state.history.future, pattern: state.pattern }).toEqual (before);
    expect (second).toEqual (first);
    return first;
}

describe ("appReducer", () => {
    it ("keeps the undo history in the state without changing the state it was given", () => {
        let state = initialAppState();
        state = reduceTwice (state, made ("one", null));
        state = reduceTwice (state, made ("two", state.pattern));
        expect (state.history.past.map ((p) => p?.name ?? null)).toEqual ([null, "one"]);

        state = reduceTwice (state, { type: "undo" });
        expect ([state.pattern?.name, state.history.future.map ((p) => p?.name)]).toEqual (["one", ["two"]]);
        state = reduceTwice (state, { type: "redo" });
        expect ([state.pattern?.name, state.statusLine.msg]).toEqual (["two", "Redone."]);
    });

    it ("pushes the pattern of the press, not the one shown when an AI answer arrives", () => {
        let state = reduceTwice (initialAppState(), made ("one", null));
        const atPress = state.pattern;
        state = reduceTwice (state, { type: "asking", status: { msg: "Asking", err: false } });
        state = reduceTwice (state, { type: "undo" });
        expect (state.pattern).toBeNull();
        state = reduceTwice (state, { type: "answered", end: end ("ai"), previous: atPress });
        expect ([state.busy, state.pattern?.name, state.history.canRedo]).toEqual ([false, "ai", false]);
        expect (state.history.past.map ((p) => p?.name ?? null)).toEqual (["one"]);
    });

    it ("answers an undo or redo with nothing to take with the same state", () => {
        const state = initialAppState();
        expect (appReducer (state, { type: "undo" })).toBe (state);
        expect (appReducer (state, { type: "redo" })).toBe (state);
    });

    it ("keeps the state when the preview's running state is told again, as each restart does", () => {
        const playing = appReducer (initialAppState(), { type: "previewPlaying", playing: true });
        expect (playing.previewPlaying).toBe (true);
        expect (appReducer (playing, { type: "previewPlaying", playing: true })).toBe (playing);
    });
});
