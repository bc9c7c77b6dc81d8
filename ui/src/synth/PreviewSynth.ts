// Loops the current pattern on the page's own audio output with one preset voice, an
// optional ducking kick, a tone filter, a reverb and a compressor. The App owns one
// instance for the life of the page.
import { defaultBpm, type NoteRecord } from "../music/model";
import { type PreviewSettings, previewDefaults } from "./previewSettings";
import { buildPreviewChain, schedulePass, toneQ, type PassPlan } from "./previewGraph";
import { soundPresets } from "./presets";
import { filterCutoffHz, resolveSound, reverbSendScale } from "./sounds";

type ContextConstructor = new () => AudioContext;

// Lead time of a new run: the start beat sounds this long after the call.
const startDelay = 0.06;
// Sources of a stopped run are cut this far ahead, before a new run's first sounds.
const cutDelay = 0.05;
const refillMs = 100;
// A pass is scheduled once the next one is this close (0.2 to 0.3 s ahead with the timer).
const refillLead = 0.3;

// A restored state may hold a tempo or length the fields never write; the preview then
// plays at the defaults instead of scheduling at an infinite or NaN time.
const fallbackBars = 4;

function audioContextConstructor (): ContextConstructor | undefined
{
    const scope = globalThis as unknown as { AudioContext?: ContextConstructor; webkitAudioContext?: ContextConstructor };
    return scope.AudioContext ?? scope.webkitAudioContext;
}

export class PreviewSynth
{
    ctx: AudioContext | null = null;
    sources = new Set<AudioScheduledSourceNode>();
    master: GainNode | null = null;
    timer: ReturnType<typeof setInterval> | null = null;
    startTime = 0;
    loopBeats = 16;
    spb = 0.5;
    knobs: PreviewSettings = { ...previewDefaults };
    tone: BiquadFilterNode | null = null;
    send: GainNode | null = null;
    patchReverb = 0;

    get playing (): boolean
    {
        return this.timer !== null;
    }

    // Called when the user starts the preview, and again whenever the sound, the kick or
    // the pattern changes while it runs (then from the current position).
    play (notes: readonly NoteRecord[], bpm: number, bars: number, part: string,
          settings: Partial<PreviewSettings> = {}, startBeat = 0): void
    {
        this.stop();

        if (! this.ctx)
        {
            const Context = audioContextConstructor();
            if (! Context)
                return;
            this.ctx = new Context();
        }
        const ctx = this.ctx;
        try { ctx.resume().catch (() => {}); } catch { /* resuming is best effort */ }

        const { sound = "auto", kick = false, ...knobFields } = settings;
        this.mergeKnobs (knobFields);

        const tempo = Number.isFinite (bpm) && bpm > 0 ? bpm : defaultBpm;
        const loopBars = Number.isFinite (bars) && bars > 0 ? bars : fallbackBars;
        this.spb = 60 / tempo;
        this.loopBeats = loopBars * 4;
        const now = ctx.currentTime;
        const beat = ((startBeat % this.loopBeats) + this.loopBeats) % this.loopBeats;
        this.startTime = now + startDelay - (Number.isFinite (beat) ? beat : 0) * this.spb;
        const loopSeconds = this.loopBeats * this.spb;

        const preset = soundPresets[resolveSound (sound, part)] ?? soundPresets[resolveSound ("auto", part)];
        this.patchReverb = preset.reverb;

        const chain = buildPreviewChain (ctx, this.knobs, this.patchReverb);
        this.master = chain.master;
        this.tone = chain.tone;
        this.send = chain.send;

        const sources = this.sources;
        const track = (source: AudioScheduledSourceNode) => {
            sources.add (source);
            source.addEventListener ("ended", () => sources.delete (source));
        };
        const plan: PassPlan = {
            bundle: { ctx, out: chain.tone, track },
            preset, notes, spb: this.spb, loopBeats: this.loopBeats, kick, master: chain.master, duck: chain.duck,
        };

        let pass = Math.max (0, Math.floor ((now - this.startTime) / loopSeconds));
        const startTime = this.startTime;
        schedulePass (plan, startTime + pass * loopSeconds);

        this.timer = setInterval (() => {
            if (ctx.currentTime > startTime + (pass + 1) * loopSeconds - refillLead)
            {
                ++pass;
                schedulePass (plan, startTime + pass * loopSeconds);
            }
        }, refillMs);
    }

    // Called when the user stops the preview: a quick fade, then every scheduled source
    // is cut. The context stays open for the next run.
    stop (): void
    {
        if (this.timer !== null)
            clearInterval (this.timer);
        this.timer = null;

        const ctx = this.ctx;
        if (! ctx)
            return;
        const now = ctx.currentTime;
        const cutTime = now + cutDelay;

        const master = this.master;
        if (master)
        {
            master.gain.setTargetAtTime (0, now, 0.012);
            setTimeout (() => {
                try { master.disconnect(); } catch { /* already gone */ }
            }, 150);
        }
        this.master = null;
        this.tone = null;
        this.send = null;

        for (const source of this.sources)
        {
            try { source.stop (cutTime); } catch { /* a source that cannot be stopped again is done */ }
        }
        this.sources.clear();
    }

    // Called on every knob change (and once at page start). Sound and kick fields are
    // kept but reach a running preview only through a new play.
    setKnobs (partial: Partial<PreviewSettings>): void
    {
        this.mergeKnobs (partial);
        const ctx = this.ctx;
        if (! ctx)
            return;
        const now = ctx.currentTime;
        const { volume, filter, reso, reverb } = this.knobs;
        this.master?.gain.setTargetAtTime (volume, now, 0.02);
        this.tone?.frequency.setTargetAtTime (filterCutoffHz (filter), now, 0.02);
        this.tone?.Q.setTargetAtTime (toneQ (reso), now, 0.02);
        this.send?.gain.setTargetAtTime (this.patchReverb * reverbSendScale (reverb), now, 0.03);
    }

    // The playhead's beat within the loop, read by the piano roll on every frame.
    position (): number | null
    {
        if (! this.ctx || this.timer === null)
            return null;
        const beats = (this.ctx.currentTime - this.startTime) / this.spb;
        return ((beats % this.loopBeats) + this.loopBeats) % this.loopBeats;
    }

    private mergeKnobs (fields: Partial<PreviewSettings>): void
    {
        const merged: Record<string, unknown> = { ...this.knobs };
        for (const [key, value] of Object.entries (fields))
            if (value !== undefined)
                merged[key] = value;
        this.knobs = merged as unknown as PreviewSettings;
    }
}
