import { Knob } from "./Knob";
import { knobArcPath, knobArcPoint, knobPointerEnd } from "./knobGeometry";
import { fire, mount } from "./testing/render";

function knobAt (value: number, defaultValue = 0.8)
{
    const onChange = vi.fn();
    const knob = mount (<Knob label="Volume" value={value} defaultValue={defaultValue} onChange={onChange} />);
    const svg = knob.container.querySelector ("svg")!;
    return { knob, svg, onChange };
}

const pointer = (type: string, clientY: number, shiftKey = false) =>
    new MouseEvent (type, { bubbles: true, clientY, shiftKey });
const wheel = (deltaY: number, shiftKey = false) => new WheelEvent ("wheel", { bubbles: true, deltaY, shiftKey });
const key = (k: string, shiftKey = false) => new KeyboardEvent ("keydown", { bubbles: true, cancelable: true, key: k, shiftKey });

describe ("knobArcPath and the knob face", () => {
    it ("draws the full track as one large clockwise arc", () => {
        expect (knobArcPath (-135, 135, 14)).toBe ("M 8.10 27.90 A 14 14 0 1 1 27.90 27.90");
        expect (knobArcPoint (0, 14)).toBe ("18.00 4.00");
    });

    it.each ([
        [0, ""],
        [0.4 / 270, ""],
        [0.5, "M 8.10 27.90 A 14 14 0 0 1 18.00 4.00"],
        [1, "M 8.10 27.90 A 14 14 0 1 1 27.90 27.90"],
    ]) ("value %s gives the value arc %j", (value, d) => {
        const { knob, svg } = knobAt (value);
        expect (svg.querySelector (".knob-value")!.getAttribute ("d")).toBe (d);
        knob.unmount();
    });

    it ("points down-left at 0, straight up at 0.5, down-right at 1", () => {
        expect (knobPointerEnd (0).x).toBeCloseTo (18 - 8 * Math.SQRT1_2, 9);
        expect (knobPointerEnd (0).y).toBeCloseTo (18 + 8 * Math.SQRT1_2, 9);
        expect (knobPointerEnd (0.5).x).toBeCloseTo (18, 9);
        expect (knobPointerEnd (0.5).y).toBeCloseTo (10, 9);
        expect (knobPointerEnd (1).x).toBeCloseTo (18 + 8 * Math.SQRT1_2, 9);
    });

    it ("renders an accessible slider with its label and tooltip", () => {
        const { knob, svg } = knobAt (0.8);
        const outer = knob.container.firstElementChild!;
        expect (outer.className).toBe ("knob");
        expect (outer.getAttribute ("title")).toBe ("Volume: 80% (double-click to reset)");
        expect (Object.fromEntries (["viewBox", "width", "height", "role", "tabindex", "aria-label", "aria-valuemin",
                                     "aria-valuemax", "aria-valuenow", "aria-valuetext"].map ((a) => [a, svg.getAttribute (a)])))
            .toEqual ({ viewBox: "0 0 36 36", width: "34", height: "34", role: "slider", tabindex: "0", "aria-label": "Volume",
                        "aria-valuemin": "0", "aria-valuemax": "100", "aria-valuenow": "80", "aria-valuetext": "80%" });
        expect ([...svg.children].map ((c) => c.getAttribute ("class"))).toEqual (["knob-track", "knob-value", "knob-cap", "knob-pointer"]);
        const cap = svg.querySelector ("circle")!;
        expect ([cap.getAttribute ("cx"), cap.getAttribute ("cy"), cap.getAttribute ("r")]).toEqual (["18", "18", "9.5"]);
        expect (svg.nextElementSibling!.textContent).toBe ("Volume");
        knob.unmount();
    });
});

describe ("Knob input", () => {
    type Step = (svg: SVGSVGElement) => void;
    const press = (y: number): Step => (svg) => fire (svg, pointer ("pointerdown", y));
    const move = (y: number, shift = false): Step => (svg) => fire (svg, pointer ("pointermove", y, shift));
    const up: Step = (svg) => fire (svg, pointer ("pointerup", 0));
    const cancel: Step = (svg) => fire (svg, pointer ("pointercancel", 0));

    it.each ([
        ["a 75 px drag up", 0.2, [press (300), move (225)], [0.7]],
        ["the same drag with Shift", 0.2, [press (300), move (225, true)], [0.325]],
        ["a drag far past the top", 0.2, [press (300), move (-500)], [1]],
        ["a drag far past the bottom", 0.2, [press (300), move (900)], [0]],
        ["moves measured from the press, not from the last move", 0.5, [press (100), move (85), move (70)], [0.6, 0.7]],
        ["a move without a press", 0.5, [move (10)], []],
        ["a move after pointer up", 0.5, [press (100), up, move (10)], []],
        ["a move after pointer cancel", 0.5, [press (100), cancel, move (10)], []],
        ["a wheel delta of 100", 0.5, [(s: SVGSVGElement) => fire (s, wheel (100))], [0.3]],
        ["a wheel delta of 100 with Shift", 0.5, [(s: SVGSVGElement) => fire (s, wheel (100, true))], [0.45]],
        ["a wheel delta of -1000", 0.5, [(s: SVGSVGElement) => fire (s, wheel (-1000))], [1]],
        ["ArrowUp at 0.98", 0.98, [(s: SVGSVGElement) => fire (s, key ("ArrowUp"))], [1]],
        ["ArrowUp at 1", 1, [(s: SVGSVGElement) => fire (s, key ("ArrowUp"))], [1]],
        ["ArrowRight with Shift", 0.5, [(s: SVGSVGElement) => fire (s, key ("ArrowRight", true))], [0.51]],
        ["ArrowDown", 0.5, [(s: SVGSVGElement) => fire (s, key ("ArrowDown"))], [0.45]],
        ["ArrowLeft at 0", 0, [(s: SVGSVGElement) => fire (s, key ("ArrowLeft"))], [0]],
        ["a double click", 0.1, [(s: SVGSVGElement) => fire (s, new MouseEvent ("dblclick", { bubbles: true }))], [0.8]],
    ] as [string, number, Step[], number[]][]) ("%s", (_name, start, steps, expected) => {
        const { knob, svg, onChange } = knobAt (start);
        for (const step of steps)
            step (svg);
        expect (onChange.mock.calls.map ((c) => c[0])).toEqual (expected.map ((x) => expect.closeTo (x, 12)));
        knob.unmount();
    });

    it ("prevents the default of arrow keys only", () => {
        const { knob, svg, onChange } = knobAt (0.5);
        expect (fire (svg, key ("ArrowUp")).defaultPrevented).toBe (true);
        expect (fire (svg, key ("Tab")).defaultPrevented).toBe (false);
        expect (fire (svg, key ("a")).defaultPrevented).toBe (false);
        expect (onChange).toHaveBeenCalledTimes (1);
        knob.unmount();
    });

    it ("captures the pointer on press", () => {
        const { knob, svg } = knobAt (0.5);
        const capture = vi.fn();
        (svg as unknown as { setPointerCapture: (id: number) => void }).setPointerCapture = capture;
        fire (svg, pointer ("pointerdown", 10));
        expect (capture).toHaveBeenCalledTimes (1);
        knob.unmount();
    });
});
