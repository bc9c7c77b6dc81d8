import { FakeAudioContext, FakeWaveShaper } from "./testing/fakeAudioContext";
import { makeDrive, reverbImpulse, type VoiceBundle } from "./voice";

function bundleOn (fake: FakeAudioContext): VoiceBundle
{
    return { ctx: fake as unknown as BaseAudioContext, out: fake.createGain() as unknown as AudioNode, track: () => {} };
}

describe ("per-context caches", () => {
    it ("makes the tanh drive curve once per context, with 2x oversampling", () => {
        const a = new FakeAudioContext();
        const b = new FakeAudioContext();
        makeDrive (bundleOn (a));
        makeDrive (bundleOn (a));
        makeDrive (bundleOn (b));
        const [first, second] = a.of (FakeWaveShaper);
        const [other] = b.of (FakeWaveShaper);
        expect (first.curve).toBe (second.curve);
        expect (other.curve).not.toBe (first.curve);
        const curve = first.curve!;
        expect (curve.length).toBe (1024);
        expect (curve[0]).toBeCloseTo (Math.tanh (-3), 6);
        expect (curve[1023]).toBeCloseTo (Math.tanh (3), 6);
        expect (curve[300]).toBeCloseTo (Math.tanh (3 * (600 / 1023 - 1)), 6);
        expect (first.oversample).toBe ("2x");
    });

    it ("makes a 2.2 s stereo impulse under a cubic fade once per context", () => {
        const ctx = new FakeAudioContext();
        ctx.sampleRate = 44100;
        const impulse = reverbImpulse (ctx as unknown as BaseAudioContext);
        expect (reverbImpulse (ctx as unknown as BaseAudioContext)).toBe (impulse);
        expect (ctx.buffers).toHaveLength (1);
        const frames = Math.floor (44100 * 2.2);
        expect (impulse.numberOfChannels).toBe (2);
        expect (impulse.length).toBe (frames);
        const left = impulse.getChannelData (0);
        const right = impulse.getChannelData (1);
        for (let k = 0; k < frames; k += 97)
            expect (Math.abs (left[k])).toBeLessThanOrEqual (Math.pow (1 - k / frames, 3) + 1e-7);
        expect (left.slice (0, 64)).not.toEqual (right.slice (0, 64));
        const early = left.slice (0, 4410).reduce ((sum, x) => sum + x * x, 0);
        const late = left.slice (frames - 4410).reduce ((sum, x) => sum + x * x, 0);
        expect (early).toBeGreaterThan (100 * late);
    });
});
