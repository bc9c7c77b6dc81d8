import { previewDefaults, type PreviewSettings } from "../synth/previewSettings";
import { formatCutoff } from "./soundBarText";
import { SoundBar } from "./SoundBar";
import { fire, mount } from "./testing/render";

function bar (part: string, value: PreviewSettings = previewDefaults)
{
    const onChange = vi.fn();
    const mounted = mount (<SoundBar value={value} onChange={onChange} part={part} />);
    return { ...mounted, onChange, select: mounted.container.querySelector ("select")! };
}

describe ("formatCutoff", () => {
    it.each ([[0, "120 Hz"], [0.3, "557 Hz"], [0.5, "1.5 kHz"], [0.998, "19.8 kHz"], [0.999, "open"], [1, "open"]]) ("%s reads %s", (x, text) => expect (formatCutoff (x)).toBe (text));
});

describe ("SoundBar", () => {
    it ("offers the nine sounds, the first labelled after the part's preset", () => {
        const b = bar ("bass");
        expect (b.select.getAttribute ("aria-label")).toBe ("Preview sound");
        expect ([...b.select.options].map ((o) => [o.value, o.text])).toEqual ([
            ["auto", "Auto: Rumble bass"], ["supersaw", "Supersaw lead"], ["hoover", "Hoover / rave"], ["acid", "Acid 303"],
            ["pluck", "Pluck"], ["stab", "Chord stab"], ["pad", "Pad"], ["rumble", "Rumble bass"], ["reese", "Reese bass"],
        ]);
        expect (b.select.value).toBe ("auto");
        b.rerender (<SoundBar value={previewDefaults} onChange={b.onChange} part="lead" />);
        expect (b.select.options[0].text).toBe ("Auto: Supersaw lead");
        b.unmount();
    });

    it ("reports a chosen sound and the kick switch as single fields", () => {
        const b = bar ("lead", { ...previewDefaults, sound: "acid" });
        expect (b.select.value).toBe ("acid");
        b.select.value = "pad";
        fire (b.select, new Event ("change", { bubbles: true }));
        const kick = b.container.querySelector<HTMLInputElement> (".kick input")!;
        expect (kick.checked).toBe (true);
        fire (kick, new MouseEvent ("click", { bubbles: true }));
        expect (b.onChange.mock.calls).toEqual ([[{ sound: "pad" }], [{ kick: false }]]);
        expect (b.container.querySelector (".kick")!.textContent).toBe (" Kickpreview only");
        expect (b.container.querySelector (".kick small")!.textContent).toBe ("preview only");
        b.unmount();
    });

    it ("shows the four knobs in order with their texts and resets each to its default", () => {
        const value = { ...previewDefaults, filter: 0.5, reso: 0.25, reverb: 0.1, volume: 0.3 };
        const b = bar ("lead", value);
        const knobs = [...b.container.querySelectorAll (".knobs .knob")];
        expect (knobs.map ((k) => k.getAttribute ("title"))).toEqual ([
            "Filter: 1.5 kHz (double-click to reset)", "Reso: 25% (double-click to reset)",
            "Reverb: 10% (double-click to reset)", "Volume: 30% (double-click to reset)",
        ]);
        for (const k of knobs)
            fire (k.querySelector ("svg")!, new MouseEvent ("dblclick", { bubbles: true }));
        expect (b.onChange.mock.calls).toEqual ([[{ filter: 1 }], [{ reso: 0 }], [{ reverb: 0.5 }], [{ volume: 0.8 }]]);
        b.rerender (<SoundBar value={previewDefaults} onChange={b.onChange} part="lead" />);
        expect (knobs[0].getAttribute ("title")).toBe ("Filter: open (double-click to reset)");
        expect (knobs[3].querySelector ("svg")!.getAttribute ("aria-valuetext")).toBe ("80%");
        b.unmount();
    });
});
