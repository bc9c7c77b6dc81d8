import type { NoteRecord } from "../music/model";
import { PianoRoll } from "./PianoRoll";
import { Recording2d } from "./testing/recording2d";
import { mount } from "./testing/render";

const notes: NoteRecord[] = [{ p: 60, s: 0, d: 1, v: 100 }];
const options = { root: 9, scale: "minor" as const, bars: 1 };

let g: Recording2d;
let frames: Map<number, FrameRequestCallback>;
let observers: { observed: Element[]; disconnected: boolean; fire: () => void }[];

// Each drawing starts by setting the transform.
const drawings = () => g.of ("setTransform").length;

beforeEach (() => {
    g = new Recording2d();
    vi.spyOn (HTMLCanvasElement.prototype, "getContext").mockImplementation ((() => g) as never);
    frames = new Map();
    let next = 1;
    vi.stubGlobal ("requestAnimationFrame", (cb: FrameRequestCallback) => { frames.set (next, cb); return next++; });
    vi.stubGlobal ("cancelAnimationFrame", (id: number) => { frames.delete (id); });
    observers = [];
    vi.stubGlobal ("ResizeObserver", class {
        entry = { observed: [] as Element[], disconnected: false, fire: () => {} };
        constructor (callback: () => void) { this.entry.fire = callback; observers.push (this.entry); }
        observe (el: Element) { this.entry.observed.push (el); }
        disconnect () { this.entry.disconnected = true; }
    });
});

afterEach (() => {
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
});

function runFrame ()
{
    const [id, cb] = [...frames.entries()][0];
    frames.delete (id);
    cb (0);
}

describe ("PianoRoll", () => {
    it ("renders its canvas and draws once, then stays static while stopped", () => {
        const getPosition = vi.fn (() => null);
        const roll = mount (<PianoRoll notes={notes} options={options} getPosition={getPosition} playing={false} />);
        const canvas = roll.container.querySelector ("canvas")!;
        expect (canvas.className).toBe ("roll");
        expect (canvas.getAttribute ("aria-label")).toBe ("Piano roll preview");
        expect (drawings()).toBe (1);
        expect (frames.size).toBe (0);
        expect (observers).toHaveLength (1);
        expect (observers[0].observed).toEqual ([canvas]);

        observers[0].fire();
        expect (drawings()).toBe (2);
        roll.unmount();
        expect (observers[0].disconnected).toBe (true);
    });

    it ("redraws on every animation frame while playing and stops cleanly", () => {
        const getPosition = () => 1.5;
        const roll = mount (<PianoRoll notes={notes} options={options} getPosition={getPosition} playing />);
        expect (drawings()).toBe (1);
        runFrame();
        runFrame();
        expect (drawings()).toBe (3);
        expect (frames.size).toBe (1);
        expect (g.calls.at (-1)).toMatchObject ({ fillStyle: "#3dd9ff" });

        roll.rerender (<PianoRoll notes={notes} options={options} getPosition={getPosition} playing={false} />);
        expect (frames.size).toBe (0);
        expect (observers[0].disconnected).toBe (true);
        expect (observers[1].disconnected).toBe (false);
        expect (drawings()).toBe (4);

        roll.rerender (<PianoRoll notes={notes} options={options} getPosition={getPosition} playing />);
        expect (frames.size).toBe (1);
        roll.unmount();
        expect (frames.size).toBe (0);
        expect (observers.every ((o) => o.disconnected)).toBe (true);
    });

    it ("draws again when the notes or options change", () => {
        const getPosition = () => null;
        const roll = mount (<PianoRoll notes={notes} options={options} getPosition={getPosition} playing={false} />);
        roll.rerender (<PianoRoll notes={[]} options={options} getPosition={getPosition} playing={false} />);
        expect (g.texts().at (-1)!.text).toBe ("No notes yet: press Generate");
        roll.rerender (<PianoRoll notes={[]} options={{ ...options, bars: 2 }} getPosition={getPosition} playing={false} />);
        expect (drawings()).toBe (3);
        roll.unmount();
    });
});
