import { soundPresets } from "./presets";
import type { PresetId } from "./sounds";
import { type AutomationCall, FakeAudioContext, FakeBiquad, FakeGain, FakeNode, FakeOscillator, FakeParam,
         FakeWaveShaper } from "./testing/fakeAudioContext";

const time = 2;
const duration = 0.5;
const f = 220;

interface Played { ctx: FakeAudioContext; out: FakeGain; tracked: FakeOscillator[]; }

function playNote (preset: PresetId, velocity = 0.5): Played
{
    const ctx = new FakeAudioContext();
    const out = ctx.createGain();
    const tracked: FakeOscillator[] = [];
    const bundle = { ctx: ctx as unknown as BaseAudioContext, out: out as unknown as AudioNode,
                     track: (s: AudioScheduledSourceNode) => { tracked.push (s as unknown as FakeOscillator); } };
    soundPresets[preset].play (bundle, f, time, duration, velocity);
    return { ctx, out, tracked };
}

// Oscillators that drive a parameter rather than sound.
function isLfo (osc: FakeOscillator): boolean
{
    return osc.next.every ((n) => n.outputs.every ((d) => d instanceof FakeParam));
}

// Node kinds from an oscillator to the voice output, with each gain's plain value.
function pathToOut (osc: FakeOscillator, out: FakeNode): string[]
{
    const path: string[] = [];
    let node: FakeNode = osc;
    while (node !== out)
    {
        expect (node.next).toHaveLength (1);
        node = node.next[0];
        if (node === out)
            break;
        if (node instanceof FakeGain)
            path.push (node.gain.calls.length ? "env" : `gain ${node.gain.value.toFixed (3)}`);
        else if (node instanceof FakeBiquad)
            path.push (`${node.type} ${node.frequency.value} Q${node.Q.value}`);
        else if (node instanceof FakeWaveShaper)
            path.push ("drive");
        else
            path.push (node.kind);
    }
    return path;
}

function envelopeCalls (peak: number, attack: number, release: number): AutomationCall[]
{
    return [
        { method: "setValueAtTime", value: 0, time },
        { method: "linearRampToValueAtTime", value: peak, time: time + attack },
        { method: "setTargetAtTime", value: 0, time: time + Math.max (duration, attack), timeConstant: release / 3 },
    ];
}

function pluckCalls (peak: number, decay: number): AutomationCall[]
{
    return [
        { method: "setValueAtTime", value: 0, time },
        { method: "linearRampToValueAtTime", value: peak, time: time + 0.003 },
        { method: "setTargetAtTime", value: 0, time: time + 0.003, timeConstant: decay / 3 },
        { method: "setTargetAtTime", value: 0, time: time + duration, timeConstant: 0.02 },
    ];
}

const g = (n: number) => `gain ${(1 / Math.sqrt (n)).toFixed (3)}`;

// Per preset at velocity 0.5: reverb, tail, the sounding oscillators (wave, frequency,
// detune), their paths to the output, and the envelope's automation.
const table: { id: PresetId; reverb: number; tail: number; oscs: [string, number, number][];
               paths: string[][]; env: AutomationCall[] }[] = [
    { id: "supersaw", reverb: 0.35, tail: 0.4,
      oscs: [-28, -17, -7, 0, 7, 17, 28].map ((c) => ["sawtooth", f, c]),
      paths: Array (7).fill ([g (7), "lowpass 7000 Q0.4", "env"]), env: envelopeCalls (0.15, 0.008, 0.2) },
    { id: "hoover", reverb: 0.3, tail: 0.4,
      oscs: [["sawtooth", f, -22], ["sawtooth", f, 0], ["sawtooth", f, 22], ["sawtooth", f / 2, 0]],
      paths: [...Array (3).fill ([g (3), "lowpass 2600 Q2", "env"]), [g (1), "lowpass 2600 Q2", "env"]],
      env: envelopeCalls (0.15, 0.01, 0.25) },
    { id: "acid", reverb: 0.15, tail: 0.2, oscs: [["sawtooth", f, 0]],
      paths: [[g (1), "lowpass 300 Q13", "drive", "env"]], env: envelopeCalls (0.3, 0.003, 0.04) },
    { id: "pluck", reverb: 0.3, tail: 0.2, oscs: [["sawtooth", f, -9], ["sawtooth", f, 9]],
      paths: Array (2).fill ([g (2), "lowpass 5500 Q1", "env"]), env: pluckCalls (0.35, 0.25) },
    { id: "stab", reverb: 0.4, tail: 0.2, oscs: [-15, 0, 15].map ((c) => ["sawtooth", f, c]),
      paths: Array (3).fill ([g (3), "lowpass 6500 Q1.5", "env"]), env: pluckCalls (0.3, 0.5) },
    { id: "pad", reverb: 0.5, tail: 1, oscs: [-12, -5, 5, 12].map ((c) => ["sawtooth", f, c]),
      paths: Array (4).fill ([g (4), "lowpass 1500 Q0.7", "env"]), env: envelopeCalls (0.15, 0.35, 0.7) },
    { id: "rumble", reverb: 0.12, tail: 0.2, oscs: [["sine", f, 0], ["sawtooth", f, 0]],
      paths: [[g (1), "env"], [g (1), "lowpass 380 Q4", "drive", "gain 0.350", "env"]],
      env: envelopeCalls (0.25, 0.004, 0.06) },
    { id: "reese", reverb: 0.08, tail: 0.2, oscs: [["sawtooth", f, -14], ["sawtooth", f, 14], ["sine", f, 0]],
      paths: [...Array (2).fill ([g (2), "lowpass 650 Q1.2", "drive", "env"]), [g (1), "env"]],
      env: envelopeCalls (0.2, 0.01, 0.08) },
];

describe ("preset voices", () => {
    it.each (table) ("$id: oscillators, paths, envelope and tail", ({ id, reverb, tail, oscs, paths, env }) => {
        expect (soundPresets[id].reverb).toBe (reverb);
        const { ctx, out, tracked } = playNote (id);
        const all = ctx.oscillators;
        const sounding = all.filter ((o) => ! isLfo (o));
        expect (sounding.map ((o) => [o.type, o.frequency.calls[0].value, o.detune.value])).toEqual (oscs);
        for (const o of sounding)
            expect (o.frequency.calls[0]).toEqual ({ method: "setValueAtTime", value: o.frequency.calls[0].value, time });
        expect (sounding.map ((o) => pathToOut (o, out))).toEqual (paths);

        // Every source, LFOs included, runs from the note's time to its end plus the tail,
        // and is registered so a stop can cut it.
        for (const o of all)
        {
            expect (o.startedAt).toBe (time);
            expect (o.stops).toEqual ([time + duration + tail]);
        }
        expect (tracked).toEqual (all);

        const envelopes = ctx.of (FakeGain).filter ((n) => n.outputs.includes (out));
        expect (envelopes).toHaveLength (1);
        expect (envelopes[0].gain.calls).toEqual (env);
    });

    it ("hoover swoops every oscillator up from 0.6 of its pitch and wobbles their detune", () => {
        const { ctx } = playNote ("hoover");
        const [lfo, ...rest] = ctx.oscillators.filter (isLfo);
        expect (rest).toHaveLength (0);
        const sounding = ctx.oscillators.filter ((o) => ! isLfo (o));
        for (const o of sounding)
        {
            const own = o.frequency.calls[0].value;
            expect (o.frequency.calls).toEqual ([
                { method: "setValueAtTime", value: own, time },
                { method: "setValueAtTime", value: 0.6 * own, time },
                { method: "exponentialRampToValueAtTime", value: own, time: time + 0.09 },
            ]);
        }
        expect (lfo.type).toBe ("sine");
        expect (lfo.frequency.calls[0].value).toBe (5.5);
        const depth = lfo.next[0] as FakeGain;
        expect (depth.gain.value).toBe (14);
        expect (depth.outputs).toEqual (sounding.map ((o) => o.detune));
    });

    it.each ([
        [102, true, 18, 0.13],
        [101, false, 13, 0.07],
    ]) ("acid at MIDI velocity %s: accented %s, Q %s, sweep time constant %s", (midi, _accent, q, tc) => {
        const velocity = midi / 127;
        const { ctx } = playNote ("acid", velocity);
        const [lowpass] = ctx.of (FakeBiquad);
        expect (lowpass.Q.value).toBe (q);
        expect (lowpass.frequency.calls).toEqual ([
            { method: "setValueAtTime", value: 350 + 3200 * velocity, time },
            { method: "setTargetAtTime", value: 220, time: time + 0.005, timeConstant: tc },
        ]);
        // The acid envelope ignores velocity: accent shows in the filter only.
        const env = ctx.of (FakeGain).find ((n) => n.gain.calls.length)!;
        expect (env.gain.calls[1].value).toBe (0.3);
    });

    it.each ([
        ["pluck", 5500, 350, 0.06],
        ["stab", 6500, 700, 0.08],
    ] as const) ("%s sweeps its cutoff down from %s to %s Hz", (id, from, to, tc) => {
        const [lowpass] = playNote (id).ctx.of (FakeBiquad);
        expect (lowpass.frequency.calls).toEqual ([
            { method: "setValueAtTime", value: from, time },
            { method: "setTargetAtTime", value: to, time, timeConstant: tc },
        ]);
    });

    it ("pad wobbles the detune of its four saws, reese sweeps its cutoff", () => {
        const pad = playNote ("pad").ctx;
        const [padLfo] = pad.oscillators.filter (isLfo);
        expect (padLfo.frequency.calls[0].value).toBe (0.25);
        const padDepth = padLfo.next[0] as FakeGain;
        expect (padDepth.gain.value).toBe (6);
        expect (padDepth.outputs).toEqual (pad.oscillators.filter ((o) => ! isLfo (o)).map ((o) => o.detune));

        const reese = playNote ("reese").ctx;
        const [reeseLfo] = reese.oscillators.filter (isLfo);
        expect (reeseLfo.frequency.calls[0].value).toBe (0.4);
        const reeseDepth = reeseLfo.next[0] as FakeGain;
        expect (reeseDepth.gain.value).toBe (300);
        expect (reeseDepth.outputs).toEqual ([reese.of (FakeBiquad)[0].frequency]);
    });

    it ("presets without a pitch or filter movement leave their parameters alone", () => {
        for (const id of ["supersaw", "rumble"] as const)
        {
            const { ctx } = playNote (id);
            expect (ctx.oscillators.filter (isLfo)).toHaveLength (0);
            for (const lowpass of ctx.of (FakeBiquad))
                expect (lowpass.frequency.calls).toEqual ([]);
            for (const o of ctx.oscillators)
                expect (o.frequency.calls).toHaveLength (1);
        }
    });
});
