// A stand-in for JUCE's browser integration, injected before the page's script runs. It
// answers the nine native functions the way the editor does and lets a test script the
// host, the key store and the AI providers' answers, or hold AI answers back.
import type { Page } from "playwright-core";

export interface FakeAiAnswer { status: number; body: string; error: string; }

export interface FakeJuceState
{
    calls: { name: string; params: unknown[]; resultId: number }[];
    stored: string;
    host: { bpm: number; playing: boolean; version: string; format: string; midiFolder: string };
    keys: Record<string, string>;
    ai: Record<string, FakeAiAnswer[]>;   // "provider path" -> answers, used in order
    holdAi: boolean;
    held: (() => void)[];
}

// Runs inside the page (or in the App's jsdom tests, before the bridge module is loaded):
// must stay self-contained.
export function installFakeJuce (stored: string): void
{
    const handlers: Record<string, ((payload: unknown) => void)[]> = {};
    const fake: FakeJuceState = {
        calls: [], stored,
        host: { bpm: 0, playing: false, version: "1.0.0", format: "VST3", midiFolder: "/music/Quorvel" },
        keys: {}, ai: {}, holdAi: false, held: [],
    };
    (window as unknown as { __fake: FakeJuceState }).__fake = fake;
    const complete = (promiseId: number, result: unknown) =>
        setTimeout (() => (handlers.__juce__complete ?? []).forEach ((h) => h ({ promiseId, result })), 0);

    (window as unknown as { __JUCE__: unknown }).__JUCE__ = {
        initialisationData: { __juce__functions: ["getUiState", "setUiState", "getHostInfo", "startDrag", "saveMidi",
                                                  "openUrl", "setApiKey", "hasApiKey", "aiRequest"] },
        backend: {
            addEventListener (id: string, handler: (payload: unknown) => void) { (handlers[id] ??= []).push (handler); },
            emitEvent (id: string, payload: { name: string; params: unknown[]; resultId: number })
            {
                if (id !== "__juce__invoke")
                    return;
                fake.calls.push (payload);
                const p = payload.params.map ((x) => (x === undefined ? "" : x));
                const answer = (result: unknown) => complete (payload.resultId, result);
                switch (payload.name)
                {
                    case "getUiState": answer (fake.stored); break;
                    case "setUiState": fake.stored = String (p[0]); answer (true); break;
                    case "getHostInfo": answer ({ ...fake.host }); break;
                    case "startDrag": case "saveMidi": case "openUrl": answer (true); break;
                    case "setApiKey":
                    {
                        const key = String (p[1]).trim();
                        if (key === "") delete fake.keys[String (p[0])]; else fake.keys[String (p[0])] = key;
                        answer (true);
                        break;
                    }
                    case "hasApiKey": answer ((fake.keys[String (p[0])] ?? "") !== ""); break;
                    case "aiRequest":
                    {
                        const queue = fake.ai[p[0] + " " + p[1]] ?? [];
                        const next = queue.length > 1 ? queue.shift()! : queue[0];
                        const result = next ?? { status: 0, body: "", error: "No scripted answer." };
                        if (fake.holdAi) fake.held.push (() => answer (result)); else answer (result);
                        break;
                    }
                    default: break;
                }
            },
        },
    };
}

export async function addFakeJuce (page: Page, stored = ""): Promise<void>
{
    await page.addInitScript (installFakeJuce, stored);
}

// Scripts the answers of one provider endpoint (the last answer repeats).
export async function scriptAi (page: Page, provider: string, path: string, answers: FakeAiAnswer[]): Promise<void>
{
    await page.evaluate (([key, list]) => { (window as unknown as { __fake: FakeJuceState }).__fake.ai[key as string] = list as FakeAiAnswer[]; },
                         [provider + " " + path, answers] as const);
}

export function fakeState<T> (page: Page, read: (fake: FakeJuceState) => T): Promise<T>
{
    return page.evaluate (`(${read.toString()})(window.__fake)`) as Promise<T>;
}

export const okJson = (value: unknown): FakeAiAnswer => ({ status: 200, body: JSON.stringify (value), error: "" });
