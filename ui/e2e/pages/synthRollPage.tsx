// Test page for the preview synth and the piano roll in real chromium: offline renders of
// the presets through the synth's own chain, the roll and sound bar mounted for a
// screenshot, and the timing loops of the benchmarks.
import { createRoot } from "react-dom/client";
import { useState } from "react";
import type { NoteRecord } from "../../src/music/model";
import { PianoRoll } from "../../src/components/PianoRoll";
import { SoundBar } from "../../src/components/SoundBar";
import { drawPianoRoll, type RollOptions } from "../../src/components/pianoRollDraw";
import { PreviewSynth } from "../../src/synth/PreviewSynth";
import { buildPreviewChain, schedulePass } from "../../src/synth/previewGraph";
import { previewDefaults, type PreviewSettings } from "../../src/synth/previewSettings";
import { soundPresets } from "../../src/synth/presets";
import type { PresetId } from "../../src/synth/sounds";

export interface RenderRequest
{
    preset: PresetId | null;
    notes: NoteRecord[];
    bpm: number;
    bars: number;
    kick: boolean;
    seconds: number;
    sampleRate: number;
}

export interface RenderResult
{
    peak: number;
    rms: number;
    finite: boolean;
    left: number[];
}

// One pass of the loop through the synth's own chain, rendered offline.
async function renderOffline (req: RenderRequest): Promise<RenderResult>
{
    const ctx = new OfflineAudioContext (2, Math.round (req.seconds * req.sampleRate), req.sampleRate);
    const preset = soundPresets[req.preset ?? "supersaw"];
    const chain = buildPreviewChain (ctx, previewDefaults, preset.reverb);
    const bundle = { ctx, out: chain.tone, track: () => {} };
    const spb = 60 / req.bpm;
    schedulePass ({ bundle, preset, notes: req.preset ? req.notes : [], spb, loopBeats: req.bars * 4, kick: req.kick,
                    master: chain.master, duck: chain.duck }, 0);
    const buffer = await ctx.startRendering();
    let peak = 0;
    let sum = 0;
    let finite = true;
    for (let c = 0; c < buffer.numberOfChannels; ++c)
        for (const x of buffer.getChannelData (c))
        {
            if (! Number.isFinite (x))
                finite = false;
            peak = Math.max (peak, Math.abs (x));
            sum += x * x;
        }
    return { peak, finite, rms: Math.sqrt (sum / (buffer.length * buffer.numberOfChannels)),
             left: Array.from (buffer.getChannelData (0)) };
}

function Demo ({ notes, options }: { notes: NoteRecord[]; options: RollOptions })
{
    const [preview, setPreview] = useState<PreviewSettings> ({ ...previewDefaults, filter: 0.62, reverb: 0.35 });
    return (
        <div style={{ display: "flex", flexDirection: "column", padding: 12, width: 900, height: 420 }}>
            <SoundBar value={preview} part="acid" onChange={(c) => setPreview ((p) => ({ ...p, ...c }))} />
            <div style={{ flex: 1, minHeight: 160 }}>
                <PianoRoll notes={notes} options={options} getPosition={() => null} playing={false} />
            </div>
        </div>
    );
}

function mountDemo (notes: NoteRecord[], options: RollOptions): void
{
    createRoot (document.getElementById ("root")!).render (<Demo notes={notes} options={options} />);
}

function median (xs: number[]): number
{
    const sorted = [...xs].sort ((a, b) => a - b);
    return sorted[Math.floor (sorted.length / 2)];
}

// Full roll drawings on a canvas of the given CSS size. Reading one pixel back makes the
// browser finish rasterising each drawing inside the measured time; the script time alone
// (the drawing calls, rasterised later by the browser) is measured without it.
function benchDraw (notes: NoteRecord[], options: RollOptions, width: number, height: number,
                    runs: number): { withRaster: number; script: number }
{
    const canvas = document.createElement ("canvas");
    canvas.style.cssText = `display:block;width:${width}px;height:${height}px`;
    document.body.appendChild (canvas);
    const g = canvas.getContext ("2d")!;
    let beat = 0;
    const measure = (readBack: boolean) => {
        const times: number[] = [];
        for (let i = 0; i < runs + 5; ++i)
        {
            beat = (beat + 0.37) % (options.bars * 4);
            const t0 = performance.now();
            drawPianoRoll (canvas, notes, options, () => beat);
            if (readBack)
                g.getImageData (0, 0, 1, 1);
            if (i >= 5)
                times.push (performance.now() - t0);
        }
        return median (times);
    };
    const withRaster = measure (true);
    const script = measure (false);
    g.getImageData (0, 0, 1, 1);
    canvas.remove();
    return { withRaster, script };
}

// The first pass of a run is scheduled inside play; each run is stopped before the next.
function benchSchedule (notes: NoteRecord[], bars: number, runs: number): { median: number; sources: number }
{
    const synth = new PreviewSynth();
    const settings = { ...previewDefaults, sound: "supersaw" as const, volume: 0 };
    synth.play (notes, 142, bars, "lead", settings);
    synth.stop();
    const times: number[] = [];
    let sources = 0;
    for (let i = 0; i < runs; ++i)
    {
        const t0 = performance.now();
        synth.play (notes, 142, bars, "lead", settings);
        times.push (performance.now() - t0);
        sources = synth.sources.size;
        synth.stop();
    }
    return { median: median (times), sources };
}

// One loop pass scheduled into a live context's chain, as the refill timer does it; the
// chain is built beforehand and its sources are cut after each pass.
function benchPass (notes: NoteRecord[], bars: number, runs: number,
                    sound: PresetId = "supersaw"): { median: number; chain: number; sources: number }
{
    const ctx = new AudioContext();
    const preset = soundPresets[sound];
    const times: number[] = [];
    const chainTimes: number[] = [];
    let sources: AudioScheduledSourceNode[] = [];
    for (let i = 0; i < runs + 1; ++i)
    {
        const c0 = performance.now();
        const chain = buildPreviewChain (ctx, { ...previewDefaults, volume: 0 }, preset.reverb);
        chainTimes.push (performance.now() - c0);
        sources = [];
        const bundle = { ctx, out: chain.tone, track: (s: AudioScheduledSourceNode) => { sources.push (s); } };
        const t0 = performance.now();
        schedulePass ({ bundle, preset, notes, spb: 60 / 142, loopBeats: bars * 4, kick: true, master: chain.master,
                        duck: chain.duck }, ctx.currentTime + 0.3);
        if (i > 0)
            times.push (performance.now() - t0);
        for (const s of sources)
            s.stop();
        chain.master.disconnect();
    }
    void ctx.close();
    return { median: median (times), chain: median (chainTimes.slice (1)), sources: sources.length };
}

const api = { renderOffline, mountDemo, benchDraw, benchSchedule, benchPass };
export type TestPageApi = typeof api;
(window as unknown as { testPage: TestPageApi }).testPage = api;
