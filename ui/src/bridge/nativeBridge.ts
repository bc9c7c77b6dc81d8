// The page's only way to the native side. Inside the plug-in's browser view JUCE places
// window.__JUCE__ before this script runs; each native function is then a numbered call over
// its event bridge. In an ordinary browser every member of nativeApi answers from a fallback
// instead (localStorage, a fixed host record, downloads, a new window).

export interface JuceBackend
{
    addEventListener (eventId: string, handler: (payload: unknown) => void): unknown;
    emitEvent (eventId: string, payload: unknown): void;
}

export interface JuceGlobal
{
    backend?: JuceBackend;
    initialisationData?: { __juce__functions?: unknown };
}

declare global
{
    interface Window { __JUCE__?: JuceGlobal }
}

export interface HostInfo
{
    bpm: number;        // above 0 only when the host reports a tempo
    playing: boolean;
    version: string;
    format: string;
    midiFolder: string;
}

export interface AiResponse
{
    status: number;     // 0 when no response was obtained
    body: string;
    error: string;      // empty whenever a response arrived
}

export const stateStorageKey = "quorvel_plugin_dev_state";

const juceGlobal: JuceGlobal | undefined = typeof window !== "undefined" ? window.__JUCE__ : undefined;

function bridgeIsUsable (g: JuceGlobal | undefined): g is JuceGlobal & { backend: JuceBackend }
{
    const functions = g?.initialisationData?.__juce__functions;
    return g != null && g.backend != null && Array.isArray (functions) && functions.length !== 0;
}

// Decided once, when the script is evaluated.
export const hasNativeBridge: boolean = bridgeIsUsable (juceGlobal);

const pendingCalls = new Map<number, (result: unknown) => void>();
let nextCallId = 1;

interface CompletePayload { promiseId?: unknown; result?: unknown }

if (bridgeIsUsable (juceGlobal))
{
    juceGlobal.backend.addEventListener ("__juce__complete", (payload: unknown) => {
        const { promiseId, result } = (payload ?? {}) as CompletePayload;
        const resolve = pendingCalls.get (promiseId as number);
        pendingCalls.delete (promiseId as number);
        resolve?.(result);
    });
}

// Sends one numbered call; the promise resolves with the matching answer, whenever it comes.
// Never rejected: every native function answers with a value.
export function callNative (name: string, ...args: unknown[]): Promise<unknown>
{
    const id = nextCallId++;
    return new Promise ((resolve) => {
        pendingCalls.set (id, resolve);
        juceGlobal!.backend!.emitEvent ("__juce__invoke", { name, params: args, resultId: id });
    });
}

const sliceBytes = 32768;

// Standard base64 of the MIDI bytes. The character-code text is built in slices so that no
// single conversion receives more than 32,768 arguments; apply takes the typed array as it
// is, which is several times faster than spreading it.
export function toBase64 (bytes: Uint8Array): string
{
    let text = "";
    for (let i = 0; i < bytes.length; i += sliceBytes)
        text += String.fromCharCode.apply (null, bytes.subarray (i, i + sliceBytes) as unknown as number[]);
    return btoa (text);
}

// Browser-only export: the bytes become an "audio/midi" download named fileName.
function downloadFile (bytes: Uint8Array, fileName: string): void
{
    const url = URL.createObjectURL (new Blob ([bytes as BlobPart], { type: "audio/midi" }));
    const anchor = document.createElement ("a");
    anchor.href = url;
    anchor.download = fileName;
    document.body.appendChild (anchor);
    anchor.click();
    anchor.remove();
    setTimeout (() => URL.revokeObjectURL (url), 2000);
}

const browserOnlyAiError = "AI with your own key works inside the plugin only.";

// Without the bridge each fallback runs at once inside the member; an exception of the
// browser's storage therefore surfaces as an exception of the call, not as a rejection.
export const nativeApi = {
    getUiState (): Promise<string>
    {
        if (hasNativeBridge)
            return callNative ("getUiState") as Promise<string>;
        return Promise.resolve (localStorage.getItem (stateStorageKey) ?? "");
    },

    setUiState (text: string): Promise<unknown>
    {
        if (hasNativeBridge)
            return callNative ("setUiState", text);
        localStorage.setItem (stateStorageKey, text);
        return Promise.resolve (undefined);
    },

    getHostInfo (): Promise<HostInfo>
    {
        if (hasNativeBridge)
            return callNative ("getHostInfo") as Promise<HostInfo>;
        return Promise.resolve ({ bpm: 0, playing: false, version: "dev", format: "Browser", midiFolder: "" });
    },

    startDrag (bytes: Uint8Array, fileName: string): Promise<unknown>
    {
        if (hasNativeBridge)
            return callNative ("startDrag", toBase64 (bytes), fileName);
        downloadFile (bytes, fileName);
        return Promise.resolve (undefined);
    },

    saveMidi (bytes: Uint8Array, fileName: string): Promise<unknown>
    {
        if (hasNativeBridge)
            return callNative ("saveMidi", toBase64 (bytes), fileName);
        downloadFile (bytes, fileName);
        return Promise.resolve (undefined);
    },

    setApiKey (provider: string, key: string): Promise<boolean>
    {
        if (hasNativeBridge)
            return callNative ("setApiKey", provider, key) as Promise<boolean>;
        return Promise.resolve (false);
    },

    hasApiKey (provider: string): Promise<boolean>
    {
        if (hasNativeBridge)
            return callNative ("hasApiKey", provider) as Promise<boolean>;
        return Promise.resolve (false);
    },

    aiRequest (provider: string, path: string, body: string = ""): Promise<AiResponse>
    {
        if (hasNativeBridge)
            return callNative ("aiRequest", provider, path, body) as Promise<AiResponse>;
        return Promise.resolve ({ status: 0, body: "", error: browserOnlyAiError });
    },

    openUrl (url: string): Promise<unknown>
    {
        if (hasNativeBridge)
            return callNative ("openUrl", url);
        window.open (url, "_blank", "noopener");
        return Promise.resolve (undefined);
    },
};
