// The page's one application component: it wires the state (one reducer), the side effects
// (loading and saving the UI-state text, host polling, the undo keys, keeping the preview in
// step) and the markup to the user's commands. Every outcome of a command is one sentence in
// the status line; what Generate and Variation make is decided in app/generateFlow.
import { useCallback, useEffect, useMemo, useReducer, useRef } from "react";
import type { NoteRecord } from "./music/model";
import { writeMidiFile } from "./music/midiFile";
import { hasNativeBridge, nativeApi } from "./bridge/nativeBridge";
import { parseUiState, serialiseUiState, type Settings } from "./state/uiState";
import { PreviewSynth } from "./synth/PreviewSynth";
import { PianoRoll } from "./components/PianoRoll";
import { SoundBar } from "./components/SoundBar";
import { MusicCard } from "./components/MusicCard";
import { EngineCard } from "./components/EngineCard";
import { aiGenerate } from "./ai/aiPattern";
import { providerInfo } from "./ai/providers";
import { useProviderModels } from "./ai/useProviderModels";
import { bpmFromText, hostLine, hostTempoOf, isOn, midiFileName, rangeText, undoShortcut } from "./app/appRules";
import { appReducer, initialAppState } from "./app/appState";
import { startGenerate } from "./app/generateFlow";
import { useRollDrag } from "./app/useRollDrag";

const noNotes: NoteRecord[] = [];

export function App ()
{
    const [state, dispatch] = useReducer (appReducer, undefined, initialAppState);
    const { ready, settings, pattern, midiOut, hostInfo, previewPlaying, busy, apiKeyInput, statusLine, history } = state;

    const previewSynth = useRef<PreviewSynth | null> (null);
    if (previewSynth.current === null)
        previewSynth.current = new PreviewSynth();
    const synth = previewSynth.current;

    const hostTempo = hostTempoOf (hostInfo);
    const following = isOn (settings.followHost) && hostTempo !== 0;
    const effectiveBpm = following ? hostTempo : settings.bpm;
    const providerState = useProviderModels (settings.provider, ready && settings.engine === "key");
    const chosenModel = providerState.models.includes (settings.model) ? settings.model : providerState.preferred;
    const fileName = midiFileName (pattern, effectiveBpm);
    const midiBytes = useMemo (
        () => (pattern ? writeMidiFile (pattern.notes, { bpm: effectiveBpm, bars: pattern.bars, name: pattern.name }) : null),
        [pattern, effectiveBpm]);
    const currentNotes = pattern ? pattern.notes : noNotes;
    // One identity per change, so the host poll's redraws do not rebuild the roll's drawing.
    const rollOptions = useMemo (() => pattern ?? { root: settings.root, scale: settings.scale, bars: settings.bars },
                                 [pattern, settings.root, settings.scale, settings.bars]);

    const updateSetting = <K extends keyof Settings> (key: K, value: Settings[K]) =>
        dispatch ({ type: "setting", change: { [key]: value } as Partial<Settings> });
    const setStatus = (msg: string, err = false) => dispatch ({ type: "status", status: { msg, err } });

    const startPreview = (fromBeat = 0) =>
    {
        if (! pattern)
            return;
        synth.play (pattern.notes, effectiveBpm, pattern.bars, pattern.part, settings.preview, fromBeat);
        dispatch ({ type: "previewPlaying", playing: true });
    };

    const stopPreview = () =>
    {
        synth.stop();
        dispatch ({ type: "previewPlaying", playing: false });
    };

    const getPlayPosition = useCallback (() => previewSynth.current!.position(), []);

    // Everything is taken from the render in which the button was pressed, also for an AI
    // answer that arrives after later changes: the history then keeps the pattern of the press.
    const generate = async (isVariation: boolean) =>
    {
        const step = startGenerate ({ isVariation, settings, pattern, effectiveBpm,
                                      ai: { hasKey: providerState.hasKey, chosenModel, error: providerState.error } },
                                    { aiGenerate });
        if (step.kind !== "asking")
        {
            dispatch ({ type: "generated", end: step, previous: pattern });
            return;
        }
        dispatch ({ type: "asking", status: step.status });
        dispatch ({ type: "answered", end: await step.answer, previous: pattern });
    };

    const saveKey = async () =>
    {
        const key = apiKeyInput.trim();
        if (key === "")
            return;
        const info = providerInfo (settings.provider);
        if (! key.startsWith (info.keyPrefix))
        {
            setStatus ("That doesn't look like a " + info.label + " key.", true);
            return;
        }
        const stored = await nativeApi.setApiKey (settings.provider, key);
        dispatch ({ type: "apiKeyInput", text: "" });
        if (stored !== true)
        {
            setStatus ("Couldn't save the key in your system keychain.", true);
            return;
        }
        setStatus ("Key saved in your system keychain.");
        await providerState.refresh();
    };

    // A keychain that stays locked keeps the key: saying "removed" then would be untrue, so the
    // page reports the keychain's failure instead.
    const removeKey = async () =>
    {
        const removed = await nativeApi.setApiKey (settings.provider, "");
        if (removed === true)
            setStatus ("Key removed.");
        else
            setStatus ("Couldn't save the key in your system keychain.", true);
        await providerState.refresh();
    };

    const rollDrag = useRollDrag (midiBytes, fileName, (bytes, name) => void nativeApi.startDrag (bytes, name));

    // Load the saved state once; the page counts as ready whatever the answer was.
    useEffect (() =>
    {
        void nativeApi.getUiState().then ((text) => dispatch ({ type: "loaded", stored: parseUiState (text) }));
    }, []);

    // Write the whole state 150 ms after the last of a run of changes.
    useEffect (() =>
    {
        if (! ready)
            return;
        const timer = window.setTimeout (() =>
        {
            void nativeApi.setUiState (serialiseUiState (settings, pattern, midiOut));
        }, 150);
        return () => window.clearTimeout (timer);
    }, [ready, settings, pattern, midiOut]);

    // Poll the host; a question never waits for the previous answer.
    useEffect (() =>
    {
        const ask = () => { void nativeApi.getHostInfo().then ((info) => dispatch ({ type: "hostInfo", info })); };
        ask();
        const timer = window.setInterval (ask, 1000);
        return () => window.clearInterval (timer);
    }, []);

    // A running preview follows a new pattern, sound or kick from where it is. With no
    // notes left to play (undo past the first pattern, an empty pattern) it stops, since
    // its button is disabled then and could not stop it. Nothing plays when the page opens,
    // so the run on mount passes.
    useEffect (() =>
    {
        if (! synth.playing && ! previewPlaying)
            return;
        if (! pattern || pattern.notes.length === 0)
            stopPreview();
        else if (synth.playing)
            startPreview (synth.position() ?? 0);
        // eslint-disable-next-line react-hooks/exhaustive-deps
    }, [settings.preview.sound, settings.preview.kick, pattern]);

    // The reducer undoes against the newest state, so the listener never needs renewing.
    useEffect (() =>
    {
        const onKey = (e: KeyboardEvent) =>
        {
            const action = undoShortcut (e);
            if (action === null)
                return;
            e.preventDefault();
            dispatch ({ type: action });
        };
        window.addEventListener ("keydown", onKey);
        return () => window.removeEventListener ("keydown", onKey);
    }, []);

    const { volume, filter, reso, reverb } = settings.preview;
    useEffect (() =>
    {
        synth.setKnobs ({ volume, filter, reso, reverb });
    }, [synth, volume, filter, reso, reverb]);

    const hasNotes = currentNotes.length > 0;
    return (
        <div className="plugin">
            <header>
                <h1>QUORVE<b>L</b> {"\u00b7"} MIDI</h1>
                <span>{hostLine (hostInfo, hostTempo)}</span>
            </header>
            <main>
                <section className="controls">
                    <MusicCard settings={settings} update={updateSetting} showFollow={hasNativeBridge}
                               bpmShown={effectiveBpm} bpmLocked={following}
                               onBpmText={(text) => updateSetting ("bpm", bpmFromText (text))} />
                    <EngineCard settings={settings} update={updateSetting} providerState={providerState}
                                chosenModel={chosenModel} apiKeyInput={apiKeyInput}
                                setApiKeyInput={(text) => dispatch ({ type: "apiKeyInput", text })}
                                saveKey={() => void saveKey()} removeKey={() => void removeKey()}
                                openKeyPage={() => void nativeApi.openUrl (providerInfo (settings.provider).keyUrl)} />
                </section>
                <section className="roll-col">
                    <div className="btns top">
                        <button type="button" className="primary" disabled={busy} onClick={() => void generate (false)}>
                            {busy ? "Generating\u2026" : "Generate"}
                        </button>
                        <button type="button" disabled={busy} onClick={() => void generate (true)}>Variation</button>
                        <button type="button" disabled={! hasNotes}
                                onClick={() => (previewPlaying ? stopPreview() : startPreview (0))}>
                            {previewPlaying ? "\u25a0 Stop" : "\u25b6 Preview"}
                        </button>
                        <button type="button" disabled={midiBytes === null}
                                onClick={() => { if (midiBytes) void nativeApi.saveMidi (midiBytes, fileName); }}>
                            Save .mid{"\u2026"}
                        </button>
                        <span className="undo">
                            <button type="button" className="icon" title={"Undo (\u2318Z / Ctrl+Z)"} aria-label="Undo"
                                    disabled={! history.canUndo} onClick={() => dispatch ({ type: "undo" })}>{"\u21b6"}</button>
                            <button type="button" className="icon" title={"Redo (\u21e7\u2318Z / Ctrl+Shift+Z)"} aria-label="Redo"
                                    disabled={! history.canRedo} onClick={() => dispatch ({ type: "redo" })}>{"\u21b7"}</button>
                        </span>
                    </div>
                    <SoundBar value={settings.preview} part={pattern ? pattern.part : settings.part}
                              onChange={(change) => dispatch ({ type: "preview", change })} />
                    <div className={"drag-src" + (midiBytes ? " ready" : "")}
                         title={midiBytes ? "Drag into your DAW or piano roll" : ""} {...rollDrag}>
                        <PianoRoll notes={currentNotes} options={rollOptions} getPosition={getPlayPosition} playing={previewPlaying} />
                        {midiBytes && <div className="drag-hint">{"\u21f1 Drag into your DAW or piano roll"}</div>}
                    </div>
                    <div className="meta">
                        <span>{pattern ? <b>{pattern.name}</b> : "\u2013"}</span>
                        <span>{currentNotes.length} notes</span>
                        <span>{rangeText (currentNotes)}</span>
                        {hasNativeBridge && (
                            <span className="chk inline">
                                <input id="midiout" type="checkbox" checked={midiOut}
                                       onChange={(e) => dispatch ({ type: "midiOut", on: e.target.checked })} />
                                <label htmlFor="midiout">MIDI out with DAW playback</label>
                            </span>
                        )}
                    </div>
                    <div className={"status" + (statusLine.err ? " err" : "")} role="status">{statusLine.msg}</div>
                </section>
            </main>
        </div>
    );
}
