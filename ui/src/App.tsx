// The page's one application component: all state, the side effects (loading and saving
// the UI-state text, host polling, the undo keys, keeping the preview in step) and the
// user's commands. Every outcome of a command is one sentence in the status line.
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import { normaliseNotes, snapToKey, type NoteRecord } from "./music/model";
import { generators } from "./music/generators";
import { applyKeepMode, keepModeLabels, makeVariation } from "./music/variation";
import { UndoHistory } from "./music/undoHistory";
import { writeMidiFile } from "./music/midiFile";
import { hasNativeBridge, nativeApi, type HostInfo } from "./bridge/nativeBridge";
import { defaultSettings, parseUiState, serialiseUiState, type PatternRecord, type Settings } from "./state/uiState";
import { PreviewSynth } from "./synth/PreviewSynth";
import { PianoRoll } from "./components/PianoRoll";
import { SoundBar } from "./components/SoundBar";
import { MusicCard } from "./components/MusicCard";
import { EngineCard } from "./components/EngineCard";
import { aiGenerate } from "./ai/aiPattern";
import { providerInfo } from "./ai/providers";
import { useProviderModels } from "./ai/useProviderModels";
import type { GenerateRequest } from "./ai/aiTypes";
import { bpmFromText, builtinName, hostLine, hostTempoOf, initialStatus, isOn, keepWord, midiFileName,
         rangeText, readyStatus, undoShortcut, variationName } from "./app/appRules";

interface StatusLine { msg: string; err: boolean; }
interface DragPress { x: number; y: number; started: boolean; }

const noNotes: NoteRecord[] = [];

export function App ()
{
    const [ready, setReady] = useState (false);
    const [settings, setSettings] = useState<Settings> (defaultSettings);
    const [pattern, setPattern] = useState<PatternRecord | null> (null);
    const [midiOut, setMidiOut] = useState (true);
    const [hostInfo, setHostInfo] = useState<HostInfo | null> (null);
    const [previewPlaying, setPreviewPlaying] = useState (false);
    const [busy, setBusy] = useState (false);
    const [apiKeyInput, setApiKeyInput] = useState ("");
    const [statusLine, setStatusLine] = useState<StatusLine> ({ msg: initialStatus, err: false });
    const [historyVersion, setHistoryVersion] = useState (0);

    const previewSynth = useRef<PreviewSynth | null> (null);
    if (previewSynth.current === null)
        previewSynth.current = new PreviewSynth();
    const synth = previewSynth.current;
    const undoHistory = useRef<UndoHistory<PatternRecord | null> | null> (null);
    if (undoHistory.current === null)
        undoHistory.current = new UndoHistory<PatternRecord | null> (30);
    const history = undoHistory.current;
    const dragPress = useRef<DragPress | null> (null);
    const skipFirstRestart = useRef (true);
    const undoRedoRef = useRef ({ undo: () => {}, redo: () => {} });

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
        setSettings ((s) => ({ ...s, [key]: value }));
    const setStatus = (msg: string, err = false) => setStatusLine ({ msg, err });

    const commitPattern = (record: PatternRecord) =>
    {
        history.push (pattern);
        setPattern (record);
        setHistoryVersion ((v) => v + 1);
    };

    const handleUndo = () =>
    {
        if (! history.canUndo)
            return;
        setPattern (history.undo (pattern) ?? null);
        setHistoryVersion ((v) => v + 1);
        setStatus ("Undone. Redo brings it back.");
    };

    const handleRedo = () =>
    {
        if (! history.canRedo)
            return;
        setPattern (history.redo (pattern) ?? null);
        setHistoryVersion ((v) => v + 1);
        setStatus ("Redone.");
    };
    undoRedoRef.current = { undo: handleUndo, redo: handleRedo };

    const startPreview = (fromBeat = 0) =>
    {
        if (! pattern)
            return;
        synth.play (pattern.notes, effectiveBpm, pattern.bars, pattern.part, settings.preview, fromBeat);
        setPreviewPlaying (true);
    };

    const stopPreview = () =>
    {
        synth.stop();
        setPreviewPlaying (false);
    };

    const getPlayPosition = useCallback (() => previewSynth.current!.position(), []);

    // Every value is taken from the render in which the button was pressed, also after an AI answer.
    const generate = async (isVariation: boolean) =>
    {
        const current = pattern;
        if (isVariation && ! (current && current.notes.length > 0))
        {
            setStatus ("Generate something first, then press Variation.", true);
            return;
        }
        const keepSource = settings.lock !== "none" && current && current.notes.length > 0 ? current : null;
        const musical = isVariation && current ? current : settings;
        const request: GenerateRequest = {
            part: musical.part, root: musical.root, scale: musical.scale,
            bars: keepSource ? keepSource.bars : musical.bars,
            bpm: effectiveBpm, idea: settings.idea.trim(), snap: isOn (settings.snap),
        };

        let notes: NoteRecord[];
        let name: string;
        if (settings.engine === "key")
        {
            const info = providerInfo (settings.provider);
            if (providerState.hasKey !== true)
            {
                setStatus ("Add your " + info.label + " API key first.", true);
                return;
            }
            if (chosenModel === "")
            {
                setStatus (providerState.error !== "" ? providerState.error : "Choose a model first.", true);
                return;
            }
            setBusy (true);
            setStatus ("Asking the AI\u2026 this can take up to a minute.");
            try
            {
                const answer = await aiGenerate (settings.provider, chosenModel, request, isVariation && current ? current.notes : null);
                notes = answer.notes;
                name = answer.name;
            }
            catch (e)
            {
                setBusy (false);
                setStatus ("Error: " + (e instanceof Error ? e.message : String (e)), true);
                return;
            }
            setBusy (false);
        }
        else if (isVariation && current)
        {
            notes = makeVariation (request, current.notes);
            name = variationName (String (current.name));
        }
        else
        {
            notes = generators[request.part] (request);
            name = builtinName (request.root, request.part);
        }

        const loopBeats = request.bars * 4;
        if (keepSource)
            notes = applyKeepMode (settings.lock, keepSource.notes, notes, loopBeats);
        if (request.snap)
            notes = notes.map ((n) => ({ ...n, p: snapToKey (request, n.p) }));
        commitPattern ({ name, bars: request.bars, root: request.root, scale: request.scale, part: request.part,
                         notes: normaliseNotes (notes, loopBeats) });

        const engineWord = settings.engine === "key" ? "AI pattern" : isVariation ? "Variation" : "Pattern";
        const kept = keepSource ? keepWord (keepModeLabels[settings.lock]) : null;
        setStatus (readyStatus (engineWord, kept));
    };

    const saveKey = async () =>
    {
        const key = apiKeyInput.trim();
        if (key === "")
            return;
        const provider = settings.provider;
        const info = providerInfo (provider);
        if (! key.startsWith (info.keyPrefix))
        {
            setStatus ("That doesn't look like a " + info.label + " key.", true);
            return;
        }
        const stored = await nativeApi.setApiKey (provider, key);
        setApiKeyInput ("");
        if (stored !== true)
        {
            setStatus ("Couldn't save the key in your system keychain.", true);
            return;
        }
        setStatus ("Key saved in your system keychain.");
        await providerState.refresh();
    };

    // A keychain that stays locked keeps the key: saying "removed" then would be untrue.
    const removeKey = async () =>
    {
        const removed = await nativeApi.setApiKey (settings.provider, "");
        if (removed === true)
            setStatus ("Key removed.");
        else
            setStatus ("Couldn't remove the key from your system keychain.", true);
        await providerState.refresh();
    };

    const handleRollMouseDown = (e: MouseEvent) =>
    {
        if (e.button === 0 && midiBytes)
            dragPress.current = { x: e.clientX, y: e.clientY, started: false };
    };

    // One press starts at most one drag, once the pointer is 6 px from where it went down.
    const handleRollMouseMove = (e: MouseEvent) =>
    {
        const press = dragPress.current;
        if (! press || press.started || (e.buttons & 1) === 0 || ! midiBytes)
            return;
        if (Math.hypot (e.clientX - press.x, e.clientY - press.y) < 6)
            return;
        press.started = true;
        void nativeApi.startDrag (midiBytes, fileName);
    };

    const clearDragPress = () => { dragPress.current = null; };

    // Load the saved state once; the page counts as ready whatever the answer was.
    useEffect (() =>
    {
        void nativeApi.getUiState().then ((text) =>
        {
            const stored = parseUiState (text);
            if (stored)
            {
                setSettings (stored.settings);
                setPattern (stored.pattern);
                setMidiOut (stored.midiOut);
            }
            setReady (true);
        });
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
        const ask = () => { void nativeApi.getHostInfo().then (setHostInfo); };
        ask();
        const timer = window.setInterval (ask, 1000);
        return () => window.clearInterval (timer);
    }, []);

    // A running preview follows a new pattern, sound or kick from where it is. With no
    // notes left to play (undo past the first pattern, an empty pattern) it stops, since
    // its button is disabled then and could not stop it.
    useEffect (() =>
    {
        if (skipFirstRestart.current)
        {
            skipFirstRestart.current = false;
            return;
        }
        if (! synth.playing && ! previewPlaying)
            return;
        if (! pattern || pattern.notes.length === 0)
            stopPreview();
        else if (synth.playing)
            startPreview (synth.position() ?? 0);
        // eslint-disable-next-line react-hooks/exhaustive-deps
    }, [settings.preview.sound, settings.preview.kick, pattern]);

    useEffect (() =>
    {
        const onKey = (e: KeyboardEvent) =>
        {
            const action = undoShortcut (e);
            if (action === null)
                return;
            e.preventDefault();
            if (action === "redo")
                undoRedoRef.current.redo();
            else
                undoRedoRef.current.undo();
        };
        window.addEventListener ("keydown", onKey);
        return () => window.removeEventListener ("keydown", onKey);
    }, []);

    const { volume, filter, reso, reverb } = settings.preview;
    useEffect (() =>
    {
        synth.setKnobs ({ volume, filter, reso, reverb });
    }, [synth, volume, filter, reso, reverb]);

    void historyVersion;   // read only so that a change of the history redraws the undo buttons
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
                                chosenModel={chosenModel} apiKeyInput={apiKeyInput} setApiKeyInput={setApiKeyInput}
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
                                    disabled={! history.canUndo} onClick={handleUndo}>{"\u21b6"}</button>
                            <button type="button" className="icon" title={"Redo (\u21e7\u2318Z / Ctrl+Shift+Z)"} aria-label="Redo"
                                    disabled={! history.canRedo} onClick={handleRedo}>{"\u21b7"}</button>
                        </span>
                    </div>
                    <SoundBar value={settings.preview} part={pattern ? pattern.part : settings.part}
                              onChange={(change) => setSettings ((s) => ({ ...s, preview: { ...s.preview, ...change } }))} />
                    <div className={"drag-src" + (midiBytes ? " ready" : "")}
                         title={midiBytes ? "Drag into your DAW or piano roll" : ""}
                         onMouseDown={handleRollMouseDown} onMouseMove={handleRollMouseMove}
                         onMouseUp={clearDragPress} onMouseLeave={clearDragPress}>
                        <PianoRoll notes={currentNotes} options={rollOptions} getPosition={getPlayPosition} playing={previewPlaying} />
                        {midiBytes && <div className="drag-hint">{"\u21f1 Drag into your DAW or piano roll"}</div>}
                    </div>
                    <div className="meta">
                        <span>{pattern ? <b>{pattern.name}</b> : "\u2013"}</span>
                        <span>{currentNotes.length} notes</span>
                        <span>{rangeText (currentNotes)}</span>
                        {hasNativeBridge && (
                            <span className="chk inline">
                                <input id="midiout" type="checkbox" checked={midiOut} onChange={(e) => setMidiOut (e.target.checked)} />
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
