// The App in jsdom with the stand-in for JUCE's bridge that the browser tests use, so every
// native call goes through the page's real bridge client. Time is faked: the stand-in
// answers each call on the next timer tick.
import { act, type ComponentType } from "react";
import { installFakeJuce, type FakeJuceState } from "../e2e/fakeJuce";
import { Recording2d } from "./components/testing/recording2d";
import { fire, mount, type Mounted } from "./components/testing/render";
import { defaultSettings } from "./state/uiState";

let App: ComponentType;
let fake: FakeJuceState;
let roll: Recording2d;
let shown: Mounted | null = null;
const answerTimes = new Map<number, number>();

beforeAll (async () => {
    // The bridge client decides once, when it is loaded, whether JUCE is there.
    installFakeJuce ("");
    fake = (window as unknown as { __fake: FakeJuceState }).__fake;
    // Heard after the bridge client's own listener, so this is when the page got each answer.
    window.__JUCE__!.backend!.addEventListener ("__juce__complete", (payload) => {
        answerTimes.set ((payload as { promiseId: number }).promiseId, Date.now());
    });
    ({ App } = await import ("./App"));
});

beforeEach (() => {
    vi.useFakeTimers();
    fake.calls.length = 0;
    fake.stored = "";
    roll = new Recording2d();
    vi.spyOn (HTMLCanvasElement.prototype, "getContext").mockImplementation ((() => roll) as never);
    vi.spyOn (HTMLCanvasElement.prototype, "clientWidth", "get").mockReturnValue (680);
    vi.spyOn (HTMLCanvasElement.prototype, "clientHeight", "get").mockReturnValue (360);
});

afterEach (() => {
    shown?.unmount();
    shown = null;
    vi.useRealTimers();
    vi.restoreAllMocks();
});

const callsOf = (name: string) => fake.calls.filter ((c) => c.name === name);
const $ = <T extends Element = HTMLElement> (selector: string) => shown!.container.querySelector<T> (selector)!;
const button = (text: string) => [...shown!.container.querySelectorAll ("button")].find ((b) => b.textContent === text || b.getAttribute ("aria-label") === text)!;
const status = () => $ (".status").textContent;
const patternName = () => $ (".meta span").textContent;
const noteCount = () => $ (".meta span:nth-child(2)").textContent;

// The calls of the roll's latest drawing (each drawing starts by setting the transform).
function lastDrawing ()
{
    const start = roll.calls.map ((c) => c.op).lastIndexOf ("setTransform");
    const calls = roll.calls.slice (start);
    return { texts: calls.filter ((c) => c.op === "fillText").map ((c) => c.args[0]), notes: calls.filter ((c) => c.op === "strokeRect").length };
}

// Lets time pass a millisecond at a time, so that React applies each answer (and starts its
// effects' timers) in the millisecond the answer arrives, not when the whole wait is over.
async function settle (ms = 0)
{
    for (let step = 0; step < Math.max (1, ms); ++step)
        await act (async () => { await vi.advanceTimersByTimeAsync (Math.min (1, ms)); });
}

async function openApp ()
{
    shown = mount (<App />);
    await settle (10);
    expect (patternName()).toBe ("\u2013");
}

async function generateOnce (): Promise<string>
{
    fire (button ("Generate"), new MouseEvent ("click", { bubbles: true }));
    await settle();
    expect (status()).toBe ("Pattern ready. Drag the piano roll into your DAW.");
    return patternName()!;
}

describe ("the App", () => {
    it ("writes the defaults 150 ms after the saved state was answered, unasked", async () => {
        // The saved state is answered late, as a busy host may; a write before it would show.
        const backend = window.__JUCE__!.backend!;
        const emit = backend.emitEvent.bind (backend);
        vi.spyOn (backend, "emitEvent").mockImplementation ((id, payload) => {
            if ((payload as { name: string }).name === "getUiState")
                setTimeout (() => emit (id, payload), 400);
            else
                emit (id, payload);
        });
        shown = mount (<App />);
        await settle (300);
        expect (callsOf ("getUiState")).toEqual ([]);
        await settle (200);
        const [asked] = callsOf ("getUiState");
        const answeredAt = answerTimes.get (asked.resultId)!;
        expect (answeredAt).toBeDefined();
        expect (callsOf ("setUiState")).toEqual ([]);

        await settle (answeredAt + 149 - Date.now());
        expect (callsOf ("setUiState")).toEqual ([]);
        await settle (1);
        expect (callsOf ("setUiState").map ((c) => JSON.parse (c.params[0] as string)))
            .toEqual ([{ v: 1, settings: defaultSettings, pattern: null, midiOut: true }]);
        await settle (1000);
        expect (callsOf ("setUiState")).toHaveLength (1);
    });

    it ("undoes the first pattern to the empty roll and redoes it with \"Redone.\"", async () => {
        await openApp();
        const name = await generateOnce();
        expect (name).toMatch (/^A lead #\d{3}$/);
        const notes = lastDrawing().notes;
        expect (notes).toBeGreaterThan (0);
        expect (button ("Undo").hasAttribute ("disabled")).toBe (false);

        fire (button ("Undo"), new MouseEvent ("click", { bubbles: true }));
        expect (status()).toBe ("Undone. Redo brings it back.");
        expect ([patternName(), noteCount()]).toEqual (["\u2013", "0 notes"]);
        expect (lastDrawing()).toEqual ({ texts: ["No notes yet: press Generate"], notes: 0 });
        expect ([button ("Undo").hasAttribute ("disabled"), button ("Redo").hasAttribute ("disabled")]).toEqual ([true, false]);

        fire (button ("Redo"), new MouseEvent ("click", { bubbles: true }));
        expect (status()).toBe ("Redone.");
        expect (patternName()).toBe (name);
        expect (lastDrawing().notes).toBe (notes);
        expect ([button ("Undo").hasAttribute ("disabled"), button ("Redo").hasAttribute ("disabled")]).toEqual ([false, true]);
    });

    it ("leaves Ctrl+Z to the idea field, and undoes with it anywhere else", async () => {
        await openApp();
        const name = await generateOnce();
        const ctrlZ = () => new KeyboardEvent ("keydown", { key: "z", ctrlKey: true, bubbles: true, cancelable: true });

        const inField = fire ($ ("#idea"), ctrlZ());
        expect (inField.defaultPrevented).toBe (false);
        expect ([patternName(), status()]).toEqual ([name, "Pattern ready. Drag the piano roll into your DAW."]);

        const onPage = fire (document.body, ctrlZ());
        expect (onPage.defaultPrevented).toBe (true);
        expect ([patternName(), status()]).toEqual (["\u2013", "Undone. Redo brings it back."]);
    });

    it ("starts one drag per press, once the pointer is 6 px away with the left button held", async () => {
        await openApp();
        await generateOnce();
        const area = $ (".drag-src");
        const mouse = (type: string, x: number, y: number, buttons = 1) =>
            fire (area, new MouseEvent (type, { bubbles: true, button: 0, buttons, clientX: x, clientY: y }));

        mouse ("mousedown", 100, 100);
        mouse ("mousemove", 103, 104);                  // 5 px
        expect (callsOf ("startDrag")).toEqual ([]);
        mouse ("mousemove", 110, 100, 0);               // 10 px, but the button is no longer held
        expect (callsOf ("startDrag")).toEqual ([]);
        mouse ("mousemove", 100, 106);                  // 6 px
        mouse ("mousemove", 140, 140);
        mouse ("mousemove", 100, 100);
        await settle();

        const drags = callsOf ("startDrag");
        expect (drags).toHaveLength (1);
        const [base64, fileName] = drags[0].params as [string, string];
        expect (fileName).toBe ("Quorvel_" + patternName()!.replace (/ /g, "_") + "_A_142bpm.mid");
        expect (atob (base64).slice (0, 4)).toBe ("MThd");

        mouse ("mouseup", 100, 100, 0);
        mouse ("mousedown", 50, 50);
        mouse ("mousemove", 56, 50);
        expect (callsOf ("startDrag")).toHaveLength (2);
    });
});
