// The App over what it finds stored (in the browser's storage here; the plug-in's state is
// read the same way): a pattern it cannot use never keeps the page from showing, the
// settings still load and the first save replaces the pattern; a usable state loads as it is.
import { act, StrictMode } from "react";
import { App } from "./App";
import { stateStorageKey } from "./bridge/nativeBridge";
import { Recording2d } from "./components/testing/recording2d";
import { mount, type Mounted } from "./components/testing/render";
import { defaultSettings, serialiseUiState, type PatternRecord } from "./state/uiState";
import { malformedPatterns } from "./state/testing/malformedPatterns";

const usable = { name: "A lead #417", bars: 4, root: 9, scale: "minor", part: "lead", notes: [{ p: 69, s: 0, d: 0.5, v: 100 }] };

const storedTexts: [string, string][] = [
    ["a name that is an object", "{\"v\":1,\"pattern\":{\"name\":{\"a\":1},\"notes\":[]}}"],
    ["a note that is null", "{\"v\":1,\"pattern\":{\"name\":\"A lead #417\",\"bars\":4,\"root\":9,\"scale\":\"minor\",\"part\":\"lead\",\"notes\":[null]}}"],
    ...malformedPatterns (usable).map (([what, pattern]): [string, string] =>
        [what, JSON.stringify ({ v: 1, settings: { part: "acid", bpm: 128 }, pattern, midiOut: false })]),
];

let app: Mounted | null = null;

beforeEach (() => {
    vi.useFakeTimers();
    vi.spyOn (HTMLCanvasElement.prototype, "getContext").mockImplementation ((() => new Recording2d()) as never);
});

afterEach (() => {
    app?.unmount();
    app = null;
    localStorage.clear();
    vi.useRealTimers();
    vi.restoreAllMocks();
});

// Lets React apply what the last step caused, then lets the 150 ms save timer run.
async function settle ()
{
    await act (async () => { await vi.advanceTimersByTimeAsync (0); });
    await act (async () => { await vi.advanceTimersByTimeAsync (200); });
}

// Loads the App over the stored text and lets it read the text and make its first save.
async function openWith (stored: string): Promise<HTMLElement>
{
    localStorage.setItem (stateStorageKey, stored);
    app = mount (<StrictMode><App /></StrictMode>);
    await settle();
    return app.container;
}

const saved = () => JSON.parse (localStorage.getItem (stateStorageKey) ?? "null");
const button = (page: HTMLElement, name: string) =>
    [...page.querySelectorAll ("button")].find ((b) => b.textContent === name) as HTMLButtonElement;
const metaText = (page: HTMLElement) => [...page.querySelectorAll (".meta > span")].map ((s) => s.textContent);

describe ("App over a stored pattern it cannot use", () => {
    it.each (storedTexts) ("%s: shows no pattern, and Generate works", async (_what, stored) => {
        const page = await openWith (stored);
        expect (button (page, "Generate")).toBeDefined();
        expect (metaText (page).slice (0, 3)).toEqual (["\u2013", "0 notes", "\u2013"]);

        const storedSettings = JSON.parse (stored).settings ?? {};
        expect ((page.querySelector ("#part") as HTMLSelectElement).value).toBe (storedSettings.part ?? "lead");
        expect (saved()).toEqual ({ v: 1, settings: { ...defaultSettings, ...storedSettings }, pattern: null,
                                    midiOut: JSON.parse (stored).midiOut !== false });

        act (() => { button (page, "Generate").click(); });
        await settle();
        expect (page.querySelector (".status")!.textContent).toMatch (/^Pattern ready/);
        const pattern = saved().pattern as PatternRecord;
        expect (pattern.notes.length).toBeGreaterThan (0);
        expect (page.querySelector (".meta b")!.textContent).toBe (pattern.name);
    });
});

describe ("App over a usable stored state", () => {
    it ("shows its pattern and saves the text back unchanged", async () => {
        const stored = serialiseUiState ({ ...defaultSettings, part: "acid" }, usable as PatternRecord, false);
        const page = await openWith (stored);
        expect (metaText (page).slice (0, 3)).toEqual (["A lead #417", "1 notes", "A4\u2013A4"]);
        expect (localStorage.getItem (stateStorageKey)).toBe (stored);
    });
});
