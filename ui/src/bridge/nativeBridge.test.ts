import type { JuceGlobal } from "./nativeBridge.ts";

type Bridge = typeof import ("./nativeBridge.ts");

interface FakeJuce
{
    global: JuceGlobal;
    sent: { eventId: string; payload: { name: string; params: unknown[]; resultId: number } }[];
    listenerCount: () => number;
    complete: (payload: unknown) => void;
}

const nativeNames = ["getUiState", "setUiState", "getHostInfo", "startDrag", "saveMidi", "openUrl",
                     "setApiKey", "hasApiKey", "aiRequest"];

function fakeJuce (functions: unknown = nativeNames): FakeJuce
{
    const handlers: ((payload: unknown) => void)[] = [];
    const sent: FakeJuce["sent"] = [];
    return {
        global: {
            backend: {
                addEventListener: (eventId, handler) => { if (eventId === "__juce__complete") handlers.push (handler); },
                emitEvent: (eventId, payload) => { sent.push ({ eventId, payload: payload as FakeJuce["sent"][0]["payload"] }); },
            },
            initialisationData: { __juce__functions: functions },
        },
        sent,
        listenerCount: () => handlers.length,
        complete: (payload) => handlers.forEach ((h) => h (payload)),
    };
}

// jsdom's Blob has no arrayBuffer(); its FileReader reads the bytes.
function blobBytes (blob: Blob): Promise<Uint8Array>
{
    return new Promise ((resolve, reject) => {
        const reader = new FileReader();
        reader.onload = () => resolve (new Uint8Array (reader.result as ArrayBuffer));
        reader.onerror = () => reject (reader.error);
        reader.readAsArrayBuffer (blob);
    });
}

// Evaluates the module afresh, the way a page load does, with the given window.__JUCE__.
async function loadBridge (juce: JuceGlobal | undefined): Promise<Bridge>
{
    vi.resetModules();
    if (juce === undefined)
        delete window.__JUCE__;
    else
        window.__JUCE__ = juce;
    return import ("./nativeBridge.ts");
}

afterEach (() => {
    delete window.__JUCE__;
    localStorage.clear();
    vi.restoreAllMocks();
    vi.useRealTimers();
});

describe ("with the native bridge", () => {
    it ("numbers calls from 1 and sends names and parameters", async () => {
        const juce = fakeJuce();
        const { hasNativeBridge, nativeApi } = await loadBridge (juce.global);
        expect (hasNativeBridge).toBe (true);
        expect (juce.listenerCount()).toBe (1);

        void nativeApi.getUiState();
        void nativeApi.setUiState ("{\"v\":1}");
        void nativeApi.aiRequest ("openai", "/v1/models");
        void nativeApi.startDrag (new Uint8Array ([77, 84, 104, 100]), "Quorvel lead.mid");
        void nativeApi.saveMidi (new Uint8Array ([]), "x.mid");
        void nativeApi.setApiKey ("anthropic", "k");
        void nativeApi.hasApiKey ("openai");
        void nativeApi.openUrl ("https://example.invalid/");
        void nativeApi.getHostInfo();

        expect (juce.sent.every ((e) => e.eventId === "__juce__invoke")).toBe (true);
        expect (juce.sent.map ((e) => e.payload)).toEqual ([
            { name: "getUiState", params: [], resultId: 1 },
            { name: "setUiState", params: ["{\"v\":1}"], resultId: 2 },
            { name: "aiRequest", params: ["openai", "/v1/models", ""], resultId: 3 },
            { name: "startDrag", params: ["TVRoZA==", "Quorvel lead.mid"], resultId: 4 },
            { name: "saveMidi", params: ["", "x.mid"], resultId: 5 },
            { name: "setApiKey", params: ["anthropic", "k"], resultId: 6 },
            { name: "hasApiKey", params: ["openai"], resultId: 7 },
            { name: "openUrl", params: ["https://example.invalid/"], resultId: 8 },
            { name: "getHostInfo", params: [], resultId: 9 },
        ]);
    });

    it ("matches answers by number, whatever their order, and ignores unknown and repeated ones", async () => {
        const juce = fakeJuce();
        const { callNative } = await loadBridge (juce.global);
        const first = callNative ("getHostInfo");
        const second = callNative ("hasApiKey", "openai");
        const settled: unknown[] = [];
        void first.then ((r) => settled.push (["first", r]));
        void second.then ((r) => settled.push (["second", r]));

        juce.complete ({ promiseId: 99, result: "stray" });
        juce.complete ({ promiseId: 2, result: true });
        juce.complete ({ promiseId: 2, result: false });
        juce.complete ({ promiseId: 1, result: { bpm: 128 } });
        juce.complete ({ promiseId: 1, result: { bpm: 1 } });
        juce.complete (null);

        await expect (first).resolves.toEqual ({ bpm: 128 });
        await expect (second).resolves.toBe (true);
        expect (settled).toEqual ([["second", true], ["first", { bpm: 128 }]]);
    });

    it ("leaves an unanswered call pending", async () => {
        const juce = fakeJuce();
        const { callNative } = await loadBridge (juce.global);
        let done = false;
        void callNative ("aiRequest", "anthropic", "/v1/messages", "{}").then (() => { done = true; });
        await new Promise ((r) => setTimeout (r, 20));
        expect (done).toBe (false);
    });
});

describe ("without a usable bridge", () => {
    it.each ([
        ["no window.__JUCE__", undefined],
        ["an empty function list", fakeJuce ([]).global],
        ["no function list", { backend: fakeJuce().global.backend, initialisationData: {} }],
        ["a function list that is no list", fakeJuce ("getUiState").global],
        ["no backend", { initialisationData: { __juce__functions: nativeNames } }],
    ] as [string, JuceGlobal | undefined][]) ("%s means the fallbacks", async (_label, global) => {
        const emitted = vi.fn();
        if (global?.backend)
            global.backend.emitEvent = emitted;
        const { hasNativeBridge, nativeApi } = await loadBridge (global);
        expect (hasNativeBridge).toBe (false);
        await expect (nativeApi.hasApiKey ("anthropic")).resolves.toBe (false);
        expect (emitted).not.toHaveBeenCalled();
    });

    it ("keeps the state text verbatim in localStorage across a reload", async () => {
        let bridge = await loadBridge (undefined);
        await expect (bridge.nativeApi.getUiState()).resolves.toBe ("");
        const text = "{\"v\":1,\"settings\":{\"idea\":\"S\u00e4ge \\\"x\\\" \u{1F3B9}\"},\"pattern\":null,\"midiOut\":true}";
        await expect (bridge.nativeApi.setUiState (text)).resolves.toBeUndefined();
        expect (localStorage.getItem ("quorvel_plugin_dev_state")).toBe (text);

        bridge = await loadBridge (undefined);
        expect (bridge.stateStorageKey).toBe ("quorvel_plugin_dev_state");
        await expect (bridge.nativeApi.getUiState()).resolves.toBe (text);
    });

    it ("answers the fixed host record, no keys and the AI sentence", async () => {
        const { nativeApi } = await loadBridge (undefined);
        await expect (nativeApi.getHostInfo()).resolves.toEqual ({ bpm: 0, playing: false, version: "dev", format: "Browser", midiFolder: "" });
        await expect (nativeApi.setApiKey ("openai", "sk-test")).resolves.toBe (false);
        await expect (nativeApi.aiRequest ("anthropic", "/v1/messages", "{}")).resolves.toEqual ({
            status: 0, body: "", error: "AI with your own key works inside the plugin only.",
        });
    });

    it ("opens links in a new window", async () => {
        const { nativeApi } = await loadBridge (undefined);
        const open = vi.spyOn (window, "open").mockReturnValue (null);
        await expect (nativeApi.openUrl ("https://example.invalid/docs")).resolves.toBeUndefined();
        expect (open).toHaveBeenCalledWith ("https://example.invalid/docs", "_blank", "noopener");
    });

    it ("throws a storage failure from the call itself", async () => {
        const { nativeApi } = await loadBridge (undefined);
        vi.spyOn (Storage.prototype, "setItem").mockImplementation (() => { throw new Error ("quota"); });
        expect (() => nativeApi.setUiState ("x")).toThrow ("quota");
    });

    it.each (["startDrag", "saveMidi"] as const) ("%s downloads an audio/midi file", async (member) => {
        // Only the timer that revokes the address: the FileReader needs its own callbacks.
        vi.useFakeTimers ({ toFake: ["setTimeout", "clearTimeout"] });
        const { nativeApi } = await loadBridge (undefined);
        const blobs: Blob[] = [];
        URL.createObjectURL = vi.fn ((b: Blob) => { blobs.push (b); return "blob:quorvel-1"; });
        URL.revokeObjectURL = vi.fn();
        const clicked: { href: string; download: string; inBody: boolean }[] = [];
        vi.spyOn (HTMLAnchorElement.prototype, "click").mockImplementation (function (this: HTMLAnchorElement) {
            clicked.push ({ href: this.href, download: this.download, inBody: document.body.contains (this) });
        });

        const bytes = new Uint8Array ([1, 2, 3, 250]);
        await expect (nativeApi[member] (bytes, "Quorvel A minor.mid")).resolves.toBeUndefined();
        expect (blobs).toHaveLength (1);
        expect (blobs[0].type).toBe ("audio/midi");
        expect (await blobBytes (blobs[0])).toEqual (bytes);
        expect (clicked).toEqual ([{ href: "blob:quorvel-1", download: "Quorvel A minor.mid", inBody: true }]);
        expect (document.querySelectorAll ("a")).toHaveLength (0);

        vi.advanceTimersByTime (1999);
        expect (URL.revokeObjectURL).not.toHaveBeenCalled();
        vi.advanceTimersByTime (1);
        expect (URL.revokeObjectURL).toHaveBeenCalledWith ("blob:quorvel-1");
    });
});

describe ("toBase64", () => {
    it ("encodes 70,000 bytes in three slices, like one piece", async () => {
        const { toBase64 } = await loadBridge (undefined);
        const bytes = new Uint8Array (70000).map ((_, i) => (i * 37 + (i >> 8)) & 0xff);
        const fromCharCode = vi.spyOn (String, "fromCharCode");
        const text = toBase64 (bytes);
        expect (fromCharCode.mock.calls.map ((args) => args.length)).toEqual ([32768, 32768, 4464]);
        fromCharCode.mockRestore();
        expect (text).toBe (Buffer.from (bytes).toString ("base64"));
        let onePiece = "";
        bytes.forEach ((b) => { onePiece += String.fromCharCode (b); });
        expect (text).toBe (btoa (onePiece));
    });

    it.each ([
        [[], ""], [[0], "AA=="], [[0xfb, 0xff], "+/8="], [[77, 84, 104, 100], "TVRoZA=="],
    ]) ("%j gives %s", async (bytes, text) => {
        const { toBase64 } = await loadBridge (undefined);
        expect (toBase64 (new Uint8Array (bytes))).toBe (text);
    });
});
