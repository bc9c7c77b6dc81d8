// A recording stand-in for the Web Audio API: every node made, every connection and every
// parameter automation call with its time, so tests can read back what the synth built.

export interface AutomationCall
{
    method: "setValueAtTime" | "linearRampToValueAtTime" | "exponentialRampToValueAtTime" | "setTargetAtTime";
    value: number;
    time: number;
    timeConstant?: number;
}

// Like the real API, automation and scheduling refuse non-finite numbers.
function finite (...xs: number[]): void
{
    if (! xs.every (Number.isFinite))
        throw new TypeError ("The provided value is non-finite");
}

export class FakeParam
{
    calls: AutomationCall[] = [];
    constructor (public value: number, public readonly owner: FakeNode, public readonly name: string) {}
    setValueAtTime (value: number, time: number)
    {
        finite (value, time);
        this.calls.push ({ method: "setValueAtTime", value, time });
        return this;
    }
    linearRampToValueAtTime (value: number, time: number)
    {
        finite (value, time);
        this.calls.push ({ method: "linearRampToValueAtTime", value, time });
        return this;
    }
    exponentialRampToValueAtTime (value: number, time: number)
    {
        finite (value, time);
        this.calls.push ({ method: "exponentialRampToValueAtTime", value, time });
        return this;
    }
    setTargetAtTime (value: number, time: number, timeConstant: number)
    {
        finite (value, time, timeConstant);
        this.calls.push ({ method: "setTargetAtTime", value, time, timeConstant });
        return this;
    }
}

export type Destination = FakeNode | FakeParam;

export class FakeNode
{
    outputs: Destination[] = [];
    disconnected = false;
    constructor (public readonly ctx: FakeAudioContext, public readonly kind: string) { ctx.nodes.push (this); }
    connect<T extends Destination> (destination: T): T { this.outputs.push (destination); return destination; }
    disconnect () { this.disconnected = true; }
    /** The nodes this one feeds directly (parameter targets excluded). */
    get next (): FakeNode[] { return this.outputs.filter ((d): d is FakeNode => d instanceof FakeNode); }
}

export class FakeGain extends FakeNode
{
    gain = new FakeParam (1, this, "gain");
    constructor (ctx: FakeAudioContext) { super (ctx, "gain"); }
}

export class FakeOscillator extends FakeNode
{
    type = "sine";
    frequency = new FakeParam (440, this, "frequency");
    detune = new FakeParam (0, this, "detune");
    startedAt: number | null = null;
    stops: number[] = [];
    failStop = false;
    private endedListeners: (() => void)[] = [];
    constructor (ctx: FakeAudioContext) { super (ctx, "oscillator"); }
    start (time = 0) { finite (time); this.startedAt = time; }
    stop (time = 0)
    {
        finite (time);
        if (this.failStop)
            throw new Error ("InvalidStateError");
        this.stops.push (time);
    }
    addEventListener (type: string, listener: () => void) { if (type === "ended") this.endedListeners.push (listener); }
    end () { for (const listener of this.endedListeners) listener(); }
}

export class FakeBiquad extends FakeNode
{
    type = "lowpass";
    frequency = new FakeParam (350, this, "frequency");
    Q = new FakeParam (1, this, "Q");
    gain = new FakeParam (0, this, "gain");
    detune = new FakeParam (0, this, "detune");
    constructor (ctx: FakeAudioContext) { super (ctx, "biquad"); }
}

export class FakeWaveShaper extends FakeNode
{
    curve: Float32Array | null = null;
    oversample = "none";
    constructor (ctx: FakeAudioContext) { super (ctx, "waveshaper"); }
}

export class FakeConvolver extends FakeNode
{
    buffer: FakeBuffer | null = null;
    normalize = true;
    constructor (ctx: FakeAudioContext) { super (ctx, "convolver"); }
}

export class FakeCompressor extends FakeNode
{
    threshold = new FakeParam (-24, this, "threshold");
    knee = new FakeParam (30, this, "knee");
    ratio = new FakeParam (12, this, "ratio");
    attack = new FakeParam (0.003, this, "attack");
    release = new FakeParam (0.25, this, "release");
    constructor (ctx: FakeAudioContext) { super (ctx, "compressor"); }
}

class FakeBuffer
{
    private channels: Float32Array[];
    constructor (public numberOfChannels: number, public length: number, public sampleRate: number)
    {
        this.channels = Array.from ({ length: numberOfChannels }, () => new Float32Array (length));
    }
    getChannelData (channel: number) { return this.channels[channel]; }
}

export class FakeAudioContext
{
    static instances: FakeAudioContext[] = [];
    currentTime = 0;
    sampleRate = 48000;
    nodes: FakeNode[] = [];
    buffers: FakeBuffer[] = [];
    resumeCalls = 0;
    destination: FakeNode;

    constructor () { this.destination = new FakeNode (this, "destination"); FakeAudioContext.instances.push (this); }

    createGain () { return new FakeGain (this); }
    createOscillator () { return new FakeOscillator (this); }
    createBiquadFilter () { return new FakeBiquad (this); }
    createWaveShaper () { return new FakeWaveShaper (this); }
    createConvolver () { return new FakeConvolver (this); }
    createDynamicsCompressor () { return new FakeCompressor (this); }
    createBuffer (channels: number, length: number, sampleRate: number)
    {
        const buffer = new FakeBuffer (channels, length, sampleRate);
        this.buffers.push (buffer);
        return buffer;
    }
    resume () { ++this.resumeCalls; return Promise.resolve(); }

    of<T extends FakeNode> (type: new (ctx: FakeAudioContext) => T): T[]
    {
        return this.nodes.filter ((n): n is T => n instanceof type);
    }
    get oscillators () { return this.of (FakeOscillator); }
}

