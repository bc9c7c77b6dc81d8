// Building blocks of the preset voices. Every note gets fresh nodes that end by
// themselves; sources are registered through `track` so that stopping can cut them.

export interface VoiceBundle
{
    ctx: BaseAudioContext;
    /** Where a voice sends its output: the run's master tone filter. */
    out: AudioNode;
    track: (source: AudioScheduledSourceNode) => void;
}

function startOscillator (b: VoiceBundle, type: OscillatorType, frequency: number,
                                 start: number, stop: number, detune = 0): OscillatorNode
{
    const osc = b.ctx.createOscillator();
    osc.type = type;
    osc.frequency.setValueAtTime (frequency, start);
    osc.detune.value = detune;
    osc.start (start);
    osc.stop (stop);
    b.track (osc);
    return osc;
}

export function makeLowpass (b: VoiceBundle, cutoff: number, q = 0.7): BiquadFilterNode
{
    const filter = b.ctx.createBiquadFilter();
    filter.type = "lowpass";
    filter.frequency.value = cutoff;
    filter.Q.value = q;
    return filter;
}

// Attack, hold for the note, then an exponential release that has died away after `release`.
export function makeEnvelope (b: VoiceBundle, start: number, duration: number, peak: number,
                              attack: number, release: number): GainNode
{
    const env = b.ctx.createGain();
    env.gain.setValueAtTime (0, start);
    env.gain.linearRampToValueAtTime (peak, start + attack);
    env.gain.setTargetAtTime (0, start + Math.max (duration, attack), release / 3);
    return env;
}

// Instant attack and a natural decay, closed quickly at the note's end.
export function makePluckEnvelope (b: VoiceBundle, start: number, duration: number, peak: number,
                                   decay: number): GainNode
{
    const env = b.ctx.createGain();
    env.gain.setValueAtTime (0, start);
    env.gain.linearRampToValueAtTime (peak, start + 0.003);
    env.gain.setTargetAtTime (0, start + 0.003, decay / 3);
    env.gain.setTargetAtTime (0, start + Math.max (duration, 0.01), 0.02);
    return env;
}

// Detuned copies summed at 1/sqrt(n), which keeps the loudness of a stack near that of one.
export function startUnison (b: VoiceBundle, type: OscillatorType, frequency: number, start: number,
                             stop: number, detunes: readonly number[], destination: AudioNode): OscillatorNode[]
{
    const sum = b.ctx.createGain();
    sum.gain.value = 1 / Math.sqrt (detunes.length);
    sum.connect (destination);
    return detunes.map ((cents) => {
        const osc = startOscillator (b, type, frequency, start, stop, cents);
        osc.connect (sum);
        return osc;
    });
}

const driveCurveCache = new WeakMap<BaseAudioContext, Float32Array<ArrayBuffer>>();

function driveCurve (ctx: BaseAudioContext): Float32Array<ArrayBuffer>
{
    let curve = driveCurveCache.get (ctx);
    if (! curve)
    {
        curve = new Float32Array (1024);
        for (let k = 0; k < curve.length; ++k)
            curve[k] = Math.tanh (3 * (2 * k / 1023 - 1));
        driveCurveCache.set (ctx, curve);
    }
    return curve;
}

export function makeDrive (b: VoiceBundle): WaveShaperNode
{
    const shaper = b.ctx.createWaveShaper();
    shaper.curve = driveCurve (b.ctx);
    shaper.oversample = "2x";
    return shaper;
}

// A sine whose output (scaled by depth) adds to each target parameter.
export function startLfo (b: VoiceBundle, rate: number, depth: number, start: number, stop: number,
                          ...targets: AudioParam[]): OscillatorNode
{
    const osc = startOscillator (b, "sine", rate, start, stop);
    const amount = b.ctx.createGain();
    amount.gain.value = depth;
    osc.connect (amount);
    for (const target of targets)
        amount.connect (target);
    return osc;
}

const impulseCache = new WeakMap<BaseAudioContext, AudioBuffer>();

// 2.2 s of stereo noise under a cubic fade: a smooth, dense tail without early echoes.
export function reverbImpulse (ctx: BaseAudioContext): AudioBuffer
{
    let impulse = impulseCache.get (ctx);
    if (! impulse)
    {
        const frames = Math.floor (ctx.sampleRate * 2.2);
        impulse = ctx.createBuffer (2, frames, ctx.sampleRate);
        for (let channel = 0; channel < 2; ++channel)
        {
            const data = impulse.getChannelData (channel);
            for (let k = 0; k < frames; ++k)
                data[k] = (Math.random() * 2 - 1) * Math.pow (1 - k / frames, 3);
        }
        impulseCache.set (ctx, impulse);
    }
    return impulse;
}

export function playKick (ctx: BaseAudioContext, destination: AudioNode, time: number,
                          track: (source: AudioScheduledSourceNode) => void): void
{
    const osc = ctx.createOscillator();
    osc.frequency.setValueAtTime (170, time);
    osc.frequency.exponentialRampToValueAtTime (48, time + 0.09);
    const amp = ctx.createGain();
    amp.gain.setValueAtTime (0, time);
    amp.gain.linearRampToValueAtTime (0.7, time + 0.002);
    amp.gain.setTargetAtTime (0, time + 0.03, 0.11);
    osc.connect (amp);
    amp.connect (destination);
    osc.start (time);
    osc.stop (time + 0.6);
    track (osc);
}
