import type { NoteRecord } from "../music/model";
import { PreviewSynth } from "./PreviewSynth";
import { previewDefaults } from "./previewSettings";
import { filterCutoffHz } from "./sounds";
import { FakeAudioContext, FakeBiquad, FakeCompressor, FakeConvolver, FakeGain, FakeNode,
         FakeOscillator, FakeWaveShaper } from "./testing/fakeAudioContext";
import { clipperCurve } from "./previewGraph";

const note = (p: number, s: number, d = 0.5, v = 100): NoteRecord => ({ p, s, d, v });

let synth: PreviewSynth;

beforeEach (() => {
    vi.useFakeTimers();
    FakeAudioContext.instances = [];
    vi.stubGlobal ("AudioContext", FakeAudioContext);
    synth = new PreviewSynth();
});

afterEach (() => {
    synth.stop();
    vi.useRealTimers();
    vi.unstubAllGlobals();
});

function fakeCtx (): FakeAudioContext
{
    return synth.ctx as unknown as FakeAudioContext;
}

// Kicks are the oscillators that feed a gain going straight into the master gain.
function kicksOf (ctx: FakeAudioContext, master: FakeGain): FakeOscillator[]
{
    return ctx.oscillators.filter ((o) => o.next[0]?.next[0] === master);
}

function voicesOf (ctx: FakeAudioContext, master: FakeGain): FakeOscillator[]
{
    return ctx.oscillators.filter ((o) => o.next[0]?.next[0] !== master);
}

// The master gain of the latest run.
function masterOf (ctx: FakeAudioContext): FakeGain
{
    return ctx.of (FakeGain).filter ((g) => g.next[0] instanceof FakeCompressor).at (-1)!;
}

describe ("PreviewSynth run graph", () => {
    it ("builds compressor, master, tone, duck gain and reverb send, with kicks straight into master", () => {
        synth.setKnobs ({ volume: 0.6, filter: 0.5, reso: 0.25, reverb: 0.75 });
        synth.play ([note (60, 0)], 120, 1, "stabs", { sound: "auto", kick: true });
        const ctx = fakeCtx();

        const [compressor] = ctx.of (FakeCompressor);
        expect ([compressor.threshold.value, compressor.ratio.value, compressor.attack.value, compressor.release.value,
                 compressor.knee.value]).toEqual ([-8, 8, 0.003, 0.15, 30]);
        // A safety clipper sits between the compressor and the output.
        const [clipperInput] = compressor.next as FakeGain[];
        expect (clipperInput.gain.value).toBe (0.5);
        const [clipper] = clipperInput.next as FakeWaveShaper[];
        expect (clipper).toBeInstanceOf (FakeWaveShaper);
        expect (clipper.oversample).toBe ("none");
        expect (clipper.outputs).toEqual ([ctx.destination]);

        const master = masterOf (ctx);
        expect (master.gain.value).toBe (0.6);
        expect (master).toBe (synth.master as unknown);

        const tone = synth.tone as unknown as FakeBiquad;
        expect (tone.type).toBe ("lowpass");
        expect (tone.frequency.value).toBeCloseTo (filterCutoffHz (0.5), 6);
        expect (tone.Q.value).toBeCloseTo (0.7 + 4, 12);

        const [duck] = tone.next as FakeGain[];
        expect (tone.next).toHaveLength (1);
        expect (duck.gain.value).toBe (1);
        const send = synth.send as unknown as FakeGain;
        expect (duck.next).toEqual ([master, send]);
        // "stabs" resolves to the stab preset, reverb 0.4; the knob at 0.75 scales by 2.5.
        expect (synth.patchReverb).toBe (0.4);
        expect (send.gain.value).toBeCloseTo (1, 12);
        const [convolver] = ctx.of (FakeConvolver);
        expect (send.next).toEqual ([convolver]);
        expect (convolver.buffer).toBe (ctx.buffers[0]);
        expect (convolver.normalize).toBe (true);
        expect (convolver.next).toEqual ([master]);

        // The voice's envelope goes into the tone filter; the kick bypasses it.
        const [voice] = voicesOf (ctx, master);
        let node: FakeNode = voice;
        while (node.next.length && node !== tone)
            node = node.next[0];
        expect (node).toBe (tone);
        expect (kicksOf (ctx, master)).toHaveLength (4);
    });

    it ("reuses one context and one impulse across runs and asks it to resume each time", () => {
        synth.play ([note (60, 0)], 120, 1, "lead");
        synth.play ([note (60, 0)], 120, 1, "lead");
        expect (FakeAudioContext.instances).toHaveLength (1);
        const ctx = fakeCtx();
        expect (ctx.resumeCalls).toBe (2);
        expect (ctx.buffers).toHaveLength (1);
        const convolvers = ctx.of (FakeConvolver);
        expect (convolvers[1].buffer).toBe (convolvers[0].buffer);
    });

    it ("falls back to webkitAudioContext where only that exists", () => {
        vi.stubGlobal ("AudioContext", undefined);
        vi.stubGlobal ("webkitAudioContext", FakeAudioContext);
        synth.play ([note (60, 0)], 120, 1, "lead");
        expect (synth.ctx).toBeInstanceOf (FakeAudioContext);
        expect (synth.playing).toBe (true);
    });
});

describe ("the output's safety clipper", () => {
    // The shaper sees the signal halved: curve point k stands for the level 2 * (2k / 4095 - 1).
    const curve = clipperCurve (new FakeAudioContext() as unknown as BaseAudioContext);
    const at = (level: number) => curve[Math.round ((level / 2 + 1) / 2 * 4095)];

    it ("passes everything up to 0.9 unchanged and never goes past full scale", () => {
        for (let k = 0; k < curve.length; ++k)
        {
            const level = 2 * (2 * k / 4095 - 1);
            if (Math.abs (level) <= 0.9)
                expect (curve[k]).toBeCloseTo (level, 6);
            expect (Math.abs (curve[k])).toBeLessThanOrEqual (1);
        }
        expect (at (1.2)).toBeGreaterThan (at (1));
        expect (at (-1.2)).toBeCloseTo (-at (1.2), 6);
    });
});

describe ("PreviewSynth kicks and ducking", () => {
    it.each ([
        [120, 0.25],
        [144, 0.25],
        [150, 0.24],
        [180, 0.2],
    ]) ("at %s BPM a kick on every beat ducks the voice for %s s", (bpm, duckTime) => {
        const ctx = new FakeAudioContext();
        ctx.currentTime = 10;
        FakeAudioContext.instances = [];
        vi.stubGlobal ("AudioContext", function () { return ctx; });
        synth.play ([], bpm, 1, "lead", { kick: true });
        const spb = 60 / bpm;
        const start = 10.06;
        const master = masterOf (ctx);
        const kicks = kicksOf (ctx, master);
        expect (kicks.map ((k) => k.startedAt)).toEqual ([0, 1, 2, 3].map ((b) => start + b * spb));
        const [first] = kicks;
        expect (first.type).toBe ("sine");
        expect (first.stops).toEqual ([start + 0.6]);
        expect (first.frequency.calls).toEqual ([
            { method: "setValueAtTime", value: 170, time: start },
            { method: "exponentialRampToValueAtTime", value: 48, time: start + 0.09 },
        ]);
        expect ((first.next[0] as FakeGain).gain.calls).toEqual ([
            { method: "setValueAtTime", value: 0, time: start },
            { method: "linearRampToValueAtTime", value: 0.7, time: start + 0.002 },
            { method: "setTargetAtTime", value: 0, time: start + 0.03, timeConstant: 0.11 },
        ]);

        const duck = (synth.tone as unknown as FakeBiquad).next[0] as FakeGain;
        const calls = duck.gain.calls;
        expect (calls).toHaveLength (8);
        calls.forEach ((call, i) => {
            const kickTime = start + Math.floor (i / 2) * spb;
            if (i % 2 === 0)
                expect (call).toEqual ({ method: "setValueAtTime", value: 0.3, time: kickTime });
            else
            {
                expect (call.method).toBe ("linearRampToValueAtTime");
                expect (call.value).toBe (1);
                expect (call.time - kickTime).toBeCloseTo (duckTime, 12);
            }
        });
    });

    it ("schedules no kick and leaves the duck gain at 1 with the kick off or absent", () => {
        for (const settings of [{ kick: false }, {}])
        {
            synth.play ([note (60, 0)], 120, 1, "bass", settings);
            const ctx = fakeCtx();
            const master = synth.master as unknown as FakeGain;
            expect (kicksOf (ctx, master)).toHaveLength (0);
            const duck = (synth.tone as unknown as FakeBiquad).next[0] as FakeGain;
            expect (duck.gain.calls).toEqual ([]);
        }
    });
});

describe ("PreviewSynth scheduling", () => {
    // 120 BPM: half a second per beat, a 16-beat loop lasts 8 s.
    const notes = [note (60, 0), note (62, 5), note (64, 5.45), note (65, 5.5), note (67, 12)];

    function noteTimes (ctx: FakeAudioContext): number[]
    {
        // The supersaw stacks seven saws per note; one start per note is enough.
        return voicesOf (ctx, masterOf (ctx)).filter ((o) => o.detune.value === 0).map ((o) => o.startedAt!);
    }

    it ("from beat 0 the first note and kick sound 0.06 s after the call", () => {
        const ctx = new FakeAudioContext();
        ctx.currentTime = 3;
        vi.stubGlobal ("AudioContext", function () { return ctx; });
        synth.play (notes, 120, 4, "lead", { kick: true });
        expect (noteTimes (ctx)).toEqual ([3.06, 5.56, 5.785, 5.81, 9.06].map ((t) => expect.closeTo (t, 9)));
        expect (kicksOf (ctx, masterOf (ctx))[0].startedAt).toBeCloseTo (3.06, 12);
        expect (synth.startTime).toBeCloseTo (3.06, 12);

        ctx.currentTime = 3.03;
        expect (synth.position()).toBeCloseTo (16 - 0.06, 9);
        ctx.currentTime = 3.06;
        expect (synth.position()).toBeCloseTo (0, 9);
        ctx.currentTime = 4.06;
        expect (synth.position()).toBeCloseTo (2, 9);
    });

    it ("from beat 5.5 skips the notes already past and sounds the next pass whole", () => {
        const ctx = new FakeAudioContext();
        ctx.currentTime = 1;
        vi.stubGlobal ("AudioContext", function () { return ctx; });
        synth.play (notes, 120, 4, "lead", { kick: true }, 5.5);
        const start = 1.06 - 5.5 * 0.5;
        expect (synth.startTime).toBeCloseTo (start, 12);

        const scheduled = () => noteTimes (ctx);
        // Beat 5 is 0.25 s before the start beat: silent. Beat 5.45 is 0.025 s before it:
        // it sounds within the first 0.06 s.
        expect (scheduled ()).toEqual ([start + 5.45 * 0.5, start + 5.5 * 0.5, start + 6].map ((t) => expect.closeTo (t, 9)));
        expect (scheduled ()[0] - 1).toBeLessThan (0.06);

        // Just before the refill lead nothing is added; past it the whole next pass is.
        ctx.currentTime = start + 8 - 0.31;
        vi.advanceTimersByTime (100);
        expect (scheduled ()).toHaveLength (3);
        ctx.currentTime = start + 8 - 0.29;
        vi.advanceTimersByTime (100);
        expect (scheduled ().slice (3)).toEqual ([0, 5, 5.45, 5.5, 12].map ((b) => expect.closeTo (start + 8 + b * 0.5, 9)));
        const kicks = kicksOf (ctx, masterOf (ctx)).map ((k) => k.startedAt!).filter ((t) => t >= start + 8);
        expect (kicks).toHaveLength (16);
    });

    it.each ([
        [20, 4],
        [16, 0],
        [-1, 15],
    ]) ("start beat %s of a 16-beat loop starts at beat %s", (from, beat) => {
        synth.play ([], 120, 4, "lead", {}, from);
        expect (synth.startTime).toBeCloseTo (0.06 - beat * 0.5, 12);
    });

    it ("adds at most one pass per timer tick, however late the tick", () => {
        // A 1-bar loop at 120 BPM lasts 2 s; pass n starts at 0.06 + 2n.
        const ctx = new FakeAudioContext();
        vi.stubGlobal ("AudioContext", function () { return ctx; });
        synth.play ([note (60, 0)], 120, 1, "arp");
        const noteStarts = () => voicesOf (ctx, masterOf (ctx)).filter ((o) => o.detune.value === -9).map ((o) => o.startedAt);
        expect (noteStarts ()).toEqual ([0.06]);

        // The page was asleep: 30 s later passes 1 to 15 are all due. Each tick adds one;
        // passes 1 to 14 lie in the past and schedule nothing, pass 15 (30.06) sounds.
        ctx.currentTime = 30;
        vi.advanceTimersByTime (14 * 100);
        expect (noteStarts ()).toEqual ([0.06]);
        vi.advanceTimersByTime (100);
        expect (noteStarts ()).toEqual ([0.06, expect.closeTo (30.06, 9)]);
        vi.advanceTimersByTime (10 * 100);
        expect (noteStarts ()).toHaveLength (2);
    });

    it ("reports no position while stopped and keeps the position inside the loop", () => {
        expect (synth.position()).toBeNull();
        synth.play ([note (60, 0)], 120, 2, "lead");
        const ctx = fakeCtx();
        ctx.currentTime = 0.06 + 8 * 0.5 * 3 + 1.25;
        expect (synth.position()).toBeCloseTo (2.5, 9);
        synth.stop();
        expect (synth.position()).toBeNull();
    });

    it ("plays a stored tempo of zero or a broken length at the defaults instead of at infinity", () => {
        synth.play ([note (60, 1)], 0, Number.NaN, "lead");
        expect (synth.spb).toBeCloseTo (60 / 142, 12);
        expect (synth.loopBeats).toBe (16);
        const ctx = fakeCtx();
        expect (ctx.oscillators.every ((o) => Number.isFinite (o.startedAt))).toBe (true);
    });

    it ("skips stored notes that are not numbers instead of failing the pass", () => {
        const ctx = new FakeAudioContext();
        vi.stubGlobal ("AudioContext", function () { return ctx; });
        const corrupt = [note (60, 0), { p: 62, s: Number.NaN, d: 1, v: 100 }, { p: 64, s: 1, d: 1, v: "loud" as never },
                         { p: Number.POSITIVE_INFINITY, s: 2, d: 1, v: 100 }, note (65, 3)];
        expect (() => synth.play (corrupt, 120, 1, "arp")).not.toThrow();
        const starts = voicesOf (ctx, masterOf (ctx)).filter ((o) => o.detune.value === -9).map ((o) => o.startedAt);
        expect (starts).toEqual ([0.06, 1.56]);
    });

    it ("plays the part's preset for a sound id it does not know", () => {
        synth.play ([note (60, 0)], 120, 1, "reese", { sound: "Supersaw" as never });
        expect (synth.patchReverb).toBe (0.08);
        expect (synth.playing).toBe (true);
    });
});

describe ("PreviewSynth knobs", () => {
    it ("before any play only stores the knobs, which the next run then uses", () => {
        synth.setKnobs ({ volume: 0.3, filter: 0 });
        expect (synth.ctx).toBeNull();
        expect (synth.knobs).toEqual ({ ...previewDefaults, volume: 0.3, filter: 0 });
        synth.play ([note (60, 0)], 120, 1, "lead", { reso: 0.5 });
        expect ((synth.master as unknown as FakeGain).gain.value).toBe (0.3);
        const tone = synth.tone as unknown as FakeBiquad;
        expect (tone.frequency.value).toBeCloseTo (120, 9);
        expect (tone.Q.value).toBeCloseTo (8.7, 12);
        expect (synth.knobs.reso).toBe (0.5);
    });

    it ("during a run glides volume, cutoff, resonance and reverb send", () => {
        synth.play ([note (60, 0)], 120, 1, "lead", { sound: "pad" });
        const ctx = fakeCtx();
        ctx.currentTime = 2;
        synth.setKnobs ({ volume: 0.5, filter: 0.5, reso: 1, reverb: 1, sound: "hoover", kick: true });
        const master = synth.master as unknown as FakeGain;
        const tone = synth.tone as unknown as FakeBiquad;
        const send = synth.send as unknown as FakeGain;
        expect (master.gain.calls).toEqual ([{ method: "setTargetAtTime", value: 0.5, time: 2, timeConstant: 0.02 }]);
        expect (tone.frequency.calls).toEqual ([{ method: "setTargetAtTime", value: filterCutoffHz (0.5), time: 2, timeConstant: 0.02 }]);
        expect (tone.Q.calls).toEqual ([{ method: "setTargetAtTime", value: 16.7, time: 2, timeConstant: 0.02 }]);
        expect (send.gain.calls).toEqual ([{ method: "setTargetAtTime", value: 0.5 * 4, time: 2, timeConstant: 0.03 }]);
        // Sound and kick ride along but change nothing until the next play.
        expect (synth.knobs.sound).toBe ("hoover");
        expect (synth.patchReverb).toBe (0.5);
    });

    it ("after stop stores and touches no node of the old run", () => {
        synth.play ([note (60, 0)], 120, 1, "lead");
        const master = synth.master as unknown as FakeGain;
        const tone = synth.tone as unknown as FakeBiquad;
        synth.stop();
        const before = master.gain.calls.length;
        synth.setKnobs ({ volume: 0.1, filter: 0.2 });
        expect (master.gain.calls).toHaveLength (before);
        expect (tone.frequency.calls).toEqual ([]);
        expect (synth.knobs.volume).toBe (0.1);
    });
});

describe ("PreviewSynth stop", () => {
    it ("is harmless without a play and when called twice", () => {
        expect (() => synth.stop()).not.toThrow();
        synth.play ([note (60, 0)], 120, 1, "lead");
        synth.stop();
        expect (() => synth.stop()).not.toThrow();
        expect (synth.playing).toBe (false);
    });

    it ("fades master, cuts every source 0.05 s ahead, disconnects master after 150 ms", () => {
        const ctx = new FakeAudioContext();
        vi.stubGlobal ("AudioContext", function () { return ctx; });
        synth.play ([note (60, 0), note (64, 1)], 120, 1, "stab", { kick: true });
        expect (synth.playing).toBe (true);
        const master = synth.master as unknown as FakeGain;
        const oscillators = ctx.oscillators;
        expect (synth.sources.size).toBe (oscillators.length);

        // An ended source leaves the set; one that refuses to stop does not stop the others.
        oscillators[0].end();
        expect (synth.sources.size).toBe (oscillators.length - 1);
        oscillators[1].failStop = true;

        ctx.currentTime = 1;
        synth.stop();
        expect (synth.playing).toBe (false);
        expect ([synth.master, synth.tone, synth.send]).toEqual ([null, null, null]);
        expect (master.gain.calls).toEqual ([{ method: "setTargetAtTime", value: 0, time: 1, timeConstant: 0.012 }]);
        expect (oscillators[0].stops).toHaveLength (1);
        expect (oscillators[1].stops).toHaveLength (1);
        for (const o of oscillators.slice (2))
            expect (o.stops.at (-1)).toBe (1.05);
        expect (synth.sources.size).toBe (0);

        expect (master.disconnected).toBe (false);
        vi.advanceTimersByTime (150);
        expect (master.disconnected).toBe (true);

        // The refill timer is gone with the run.
        const made = ctx.nodes.length;
        ctx.currentTime = 100;
        vi.advanceTimersByTime (1000);
        expect (ctx.nodes.length).toBe (made);
    });

    it ("a new play cuts the old run's sources before its own first sounds", () => {
        const ctx = new FakeAudioContext();
        vi.stubGlobal ("AudioContext", function () { return ctx; });
        synth.play ([note (60, 0)], 120, 1, "lead", { kick: true });
        const old = [...ctx.oscillators];
        ctx.currentTime = 0.5;
        synth.play ([note (60, 0)], 120, 1, "lead", { kick: true });
        for (const o of old)
            expect (o.stops.at (-1)).toBeCloseTo (0.55, 12);
        const fresh = ctx.oscillators.slice (old.length);
        expect (Math.min (...fresh.map ((o) => o.startedAt!))).toBeCloseTo (0.56, 12);
        expect (synth.sources.size).toBe (fresh.length);
    });
});
