// The eight preview voices. Each `play` builds and schedules the nodes of one note;
// every oscillator of a note, LFOs included, stops at the note's end plus the tail.
import type { PresetId } from "./sounds";
import { type VoiceBundle, makeDrive, makeEnvelope, makeLowpass, makePluckEnvelope, startLfo,
         startUnison } from "./voice";

export interface SoundPreset
{
    /** The preset's own reverb level; scales the reverb send. */
    reverb: number;
    play: (b: VoiceBundle, frequency: number, time: number, duration: number, velocity: number) => void;
}

export const soundPresets: Record<PresetId, SoundPreset> = {
    supersaw: {
        reverb: 0.35,
        play (b, f, time, duration, velocity)
        {
            const stop = time + duration + 0.4;
            const env = makeEnvelope (b, time, duration, 0.3 * velocity, 0.008, 0.2);
            const lowpass = makeLowpass (b, 7000, 0.4);
            startUnison (b, "sawtooth", f, time, stop, [-28, -17, -7, 0, 7, 17, 28], lowpass);
            lowpass.connect (env);
            env.connect (b.out);
        },
    },

    hoover: {
        reverb: 0.3,
        play (b, f, time, duration, velocity)
        {
            const stop = time + duration + 0.4;
            const env = makeEnvelope (b, time, duration, 0.3 * velocity, 0.01, 0.25);
            const lowpass = makeLowpass (b, 2600, 2);
            const upper = startUnison (b, "sawtooth", f, time, stop, [-22, 0, 22], lowpass);
            const sub = startUnison (b, "sawtooth", f / 2, time, stop, [0], lowpass);
            // The rave swoop: every oscillator slides up into its pitch. The later event at
            // the same instant wins over the one startOscillator set.
            const all = [...upper, ...sub];
            all.forEach ((osc, i) => {
                const own = i < upper.length ? f : f / 2;
                osc.frequency.setValueAtTime (0.6 * own, time);
                osc.frequency.exponentialRampToValueAtTime (own, time + 0.09);
            });
            startLfo (b, 5.5, 14, time, stop, ...all.map ((osc) => osc.detune));
            lowpass.connect (env);
            env.connect (b.out);
        },
    },

    acid: {
        reverb: 0.15,
        play (b, f, time, duration, velocity)
        {
            const stop = time + duration + 0.2;
            const accent = velocity > 0.8;
            const env = makeEnvelope (b, time, duration, 0.3, 0.003, 0.04);
            const lowpass = makeLowpass (b, 300, accent ? 18 : 13);
            lowpass.frequency.setValueAtTime (350 + 3200 * velocity, time);
            lowpass.frequency.setTargetAtTime (220, time + 0.005, accent ? 0.13 : 0.07);
            const drive = makeDrive (b);
            startUnison (b, "sawtooth", f, time, stop, [0], lowpass);
            lowpass.connect (drive);
            drive.connect (env);
            env.connect (b.out);
        },
    },

    pluck: {
        reverb: 0.3,
        play (b, f, time, duration, velocity)
        {
            const stop = time + duration + 0.2;
            const env = makePluckEnvelope (b, time, duration, 0.7 * velocity, 0.25);
            const lowpass = makeLowpass (b, 5500, 1);
            lowpass.frequency.setValueAtTime (5500, time);
            lowpass.frequency.setTargetAtTime (350, time, 0.06);
            startUnison (b, "sawtooth", f, time, stop, [-9, 9], lowpass);
            lowpass.connect (env);
            env.connect (b.out);
        },
    },

    stab: {
        reverb: 0.4,
        play (b, f, time, duration, velocity)
        {
            const stop = time + duration + 0.2;
            const env = makePluckEnvelope (b, time, duration, 0.6 * velocity, 0.5);
            const lowpass = makeLowpass (b, 6500, 1.5);
            lowpass.frequency.setValueAtTime (6500, time);
            lowpass.frequency.setTargetAtTime (700, time, 0.08);
            startUnison (b, "sawtooth", f, time, stop, [-15, 0, 15], lowpass);
            lowpass.connect (env);
            env.connect (b.out);
        },
    },

    pad: {
        reverb: 0.5,
        play (b, f, time, duration, velocity)
        {
            const stop = time + duration + 1;
            const env = makeEnvelope (b, time, duration, 0.3 * velocity, 0.35, 0.7);
            const lowpass = makeLowpass (b, 1500, 0.7);
            const oscs = startUnison (b, "sawtooth", f, time, stop, [-12, -5, 5, 12], lowpass);
            startLfo (b, 0.25, 6, time, stop, ...oscs.map ((osc) => osc.detune));
            lowpass.connect (env);
            env.connect (b.out);
        },
    },

    rumble: {
        reverb: 0.12,
        play (b, f, time, duration, velocity)
        {
            const stop = time + duration + 0.2;
            const env = makeEnvelope (b, time, duration, 0.5 * velocity, 0.004, 0.06);
            startUnison (b, "sine", f, time, stop, [0], env);
            // The saw layer is filtered and driven, then tucked under the sine.
            const lowpass = makeLowpass (b, 380, 4);
            const drive = makeDrive (b);
            const level = b.ctx.createGain();
            level.gain.value = 0.35;
            startUnison (b, "sawtooth", f, time, stop, [0], lowpass);
            lowpass.connect (drive);
            drive.connect (level);
            level.connect (env);
            env.connect (b.out);
        },
    },

    reese: {
        reverb: 0.08,
        play (b, f, time, duration, velocity)
        {
            const stop = time + duration + 0.2;
            const env = makeEnvelope (b, time, duration, 0.4 * velocity, 0.01, 0.08);
            const lowpass = makeLowpass (b, 650, 1.2);
            const drive = makeDrive (b);
            startUnison (b, "sawtooth", f, time, stop, [-14, 14], lowpass);
            startUnison (b, "sine", f, time, stop, [0], env);
            // A slow sweep of the cutoff (650 +- 300 Hz) gives the reese its movement.
            startLfo (b, 0.4, 300, time, stop, lowpass.frequency);
            lowpass.connect (drive);
            drive.connect (env);
            env.connect (b.out);
        },
    },
};
