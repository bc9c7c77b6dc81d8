// The master chain of one preview run, and the scheduling of one loop pass into it.
// Shared by the live synth and by offline renders, so both sound the same.
import type { NoteRecord } from "../music/model";
import type { SoundPreset } from "./presets";
import { filterCutoffHz, reverbSendScale } from "./sounds";
import { type VoiceBundle, playKick, reverbImpulse } from "./voice";

export interface ChainKnobs { volume: number; filter: number; reso: number; reverb: number; }

export interface PreviewChain
{
    compressor: DynamicsCompressorNode;
    clipper: WaveShaperNode;
    master: GainNode;
    tone: BiquadFilterNode;
    duck: GainNode;
    send: GainNode;
    convolver: ConvolverNode;
}

export function toneQ (reso: number): number
{
    return 0.7 + 16 * reso;
}

// Input range of the safety clipper, and the level up to which it passes the signal untouched.
const clipperRange = 2;
const clipperKnee = 0.9;
const clipperCurveCache = new WeakMap<BaseAudioContext, Float32Array<ArrayBuffer>>();

// Identity up to the knee, then a tanh shoulder that flattens out at full scale.
export function clipperCurve (ctx: BaseAudioContext): Float32Array<ArrayBuffer>
{
    let curve = clipperCurveCache.get (ctx);
    if (! curve)
    {
        curve = new Float32Array (4096);
        const room = 1 - clipperKnee;
        for (let k = 0; k < curve.length; ++k)
        {
            const y = clipperRange * (2 * k / (curve.length - 1) - 1);
            const size = Math.abs (y);
            curve[k] = size <= clipperKnee ? y : Math.sign (y) * (clipperKnee + room * Math.tanh ((size - clipperKnee) / room));
        }
        clipperCurveCache.set (ctx, curve);
    }
    return curve;
}

// voices -> tone -> duck -> master -> compressor -> destination, with the reverb fed
// after the duck gain so the tail pumps with the kick. Kicks go straight into master.
// The compressor's attack and makeup gain let the onsets of dense stab chords overshoot
// full scale, so a clipper that leaves everything below 0.9 alone guards the output.
export function buildPreviewChain (ctx: BaseAudioContext, knobs: ChainKnobs, patchReverb: number): PreviewChain
{
    const clipper = ctx.createWaveShaper();
    clipper.curve = clipperCurve (ctx);
    // No oversampling: its reconstruction filter would ring past full scale again.
    clipper.oversample = "none";
    const clipperInput = ctx.createGain();
    clipperInput.gain.value = 1 / clipperRange;
    clipperInput.connect (clipper);
    clipper.connect (ctx.destination);

    const compressor = ctx.createDynamicsCompressor();
    compressor.threshold.value = -8;
    compressor.ratio.value = 8;
    compressor.attack.value = 0.003;
    compressor.release.value = 0.15;
    compressor.connect (clipperInput);

    const master = ctx.createGain();
    master.gain.value = knobs.volume;
    master.connect (compressor);

    const tone = ctx.createBiquadFilter();
    tone.type = "lowpass";
    tone.frequency.value = filterCutoffHz (knobs.filter);
    tone.Q.value = toneQ (knobs.reso);

    const duck = ctx.createGain();
    duck.gain.value = 1;
    tone.connect (duck);
    duck.connect (master);

    const send = ctx.createGain();
    send.gain.value = patchReverb * reverbSendScale (knobs.reverb);
    const convolver = ctx.createConvolver();
    convolver.buffer = reverbImpulse (ctx);
    duck.connect (send);
    send.connect (convolver);
    convolver.connect (master);

    return { compressor, clipper, master, tone, duck, send, convolver };
}

export interface PassPlan
{
    bundle: VoiceBundle;
    preset: SoundPreset;
    notes: readonly NoteRecord[];
    spb: number;
    loopBeats: number;
    kick: boolean;
    master: AudioNode;
    duck: GainNode;
}

function noteFrequency (pitch: number): number
{
    return 440 * Math.pow (2, (pitch - 69) / 12);
}

// How long the voice stays ducked after a kick: a quarter second, shorter at fast tempos.
function duckSeconds (spb: number): number
{
    return Math.min (0.25, 0.6 * spb);
}

// Schedules every note and kick of one pass that is not already in the past.
export function schedulePass (plan: PassPlan, passStart: number): void
{
    const { bundle, preset, spb } = plan;
    const now = bundle.ctx.currentTime;
    for (const note of plan.notes)
    {
        const time = passStart + note.s * spb;
        // Skipping also what a hand-edited stored pattern may hold: Web Audio throws on
        // non-finite times and values, which would end the whole pass.
        if (! (time >= now) || ! Number.isFinite (note.p) || ! Number.isFinite (note.d) || ! Number.isFinite (note.v))
            continue;
        preset.play (bundle, noteFrequency (note.p), time, Math.max (0.02, note.d * spb), note.v / 127);
    }
    if (! plan.kick)
        return;
    const duck = plan.duck.gain;
    for (let beat = 0; beat < plan.loopBeats; ++beat)
    {
        const time = passStart + beat * spb;
        if (time < now)
            continue;
        playKick (bundle.ctx, plan.master, time, bundle.track);
        duck.setValueAtTime (0.3, time);
        duck.linearRampToValueAtTime (1, time + duckSeconds (spb));
    }
}
