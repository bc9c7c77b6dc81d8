import type { NoteRecord } from "../music/model";
import { drawPianoRoll, emptyRollText, rollColours } from "./pianoRollDraw";
import { recordingCanvas } from "./testing/recording2d";

const note = (p: number, s: number, d = 1, v = 100): NoteRecord => ({ p, s, d, v });
const cMajor = { root: 0, scale: "major" as const, bars: 4 };
const aMinor = { root: 9, scale: "minor" as const, bars: 4 };

afterEach (() => vi.unstubAllGlobals());

describe ("drawPianoRoll", () => {
    it ("draws only the background and the empty text without notes, even with a playhead", () => {
        const { canvas, g } = recordingCanvas (600, 300);
        const getPosition = vi.fn (() => 3);
        drawPianoRoll (canvas, [], aMinor, getPosition);
        expect (g.calls.map ((c) => c.op)).toEqual (["setTransform", "fillRect", "fillText"]);
        expect (g.of ("fillRect")[0]).toMatchObject ({ args: [0, 0, 600, 300], fillStyle: "#0b0c0f" });
        expect (g.texts()).toEqual ([{ text: emptyRollText, x: 16, y: 28, colour: "#666", font: "14px system-ui" }]);
        expect (emptyRollText).toBe ("No notes yet: press Generate");
        expect (getPosition).not.toHaveBeenCalled();
    });

    it ("gives one note at 60 five rows, D4 at the top to A#3, shaded and labelled", () => {
        const { canvas, g } = recordingCanvas (840, 200);
        drawPianoRoll (canvas, [note (60, 0)], cMajor, () => null);
        expect (g.texts().map ((t) => [t.text, t.y, t.colour])).toEqual ([
            ["D4", 38, "#6b707c"], ["C#4", 78, "#6b707c"], ["C4", 118, "#c6ff3d"], ["B3", 158, "#6b707c"],
            ["A#3", 198, "#6b707c"],
        ]);
        expect (g.texts().every ((t) => t.x === 4 && t.font === "11px system-ui")).toBe (true);
        // Row fills: the key colour, then the in-key tint on D, C and B of C major.
        const rowFills = g.of ("fillRect").filter ((c) => c.args[0] === 40 && c.args[3] === 40);
        expect (rowFills.map ((c) => [c.args[1], c.fillStyle])).toEqual ([
            [0, "#15171c"], [0, rollColours.inKeyTint],
            [40, "#111318"],
            [80, "#15171c"], [80, rollColours.inKeyTint],
            [120, "#15171c"], [120, rollColours.inKeyTint],
            [160, "#111318"],
        ]);
        expect (rowFills.every ((c) => c.args[2] === 800)).toBe (true);
    });

    it.each ([
        ["C major", cMajor, "#c6ff3d"],
        ["A minor", aMinor, "#6b707c"],
    ]) ("labels only the C rows when rows are under 11 px (%s)", (_name, options, colour) => {
        const { canvas, g } = recordingCanvas (900, 380);
        drawPianoRoll (canvas, [note (48, 0), note (66, 1), note (84, 2)], options, () => null);
        // 46..86: 41 rows of about 9.3 px.
        expect (g.texts().map ((t) => [t.text, t.colour])).toEqual ([["C6", colour], ["C5", colour], ["C4", colour], ["C3", colour]]);
    });

    const gridColours = ["#3a3e48", "#262930", "#1b1d22"];

    it.each ([1, 2, 1.25]) ("draws 65 crisp grid lines for 4 bars, bar lines at steps 0, 16, 32, 48, 64 (ratio %s)", (ratio) => {
        vi.stubGlobal ("devicePixelRatio", ratio);
        const { canvas, g } = recordingCanvas (680, 200);
        drawPianoRoll (canvas, [note (60, 0)], aMinor, () => null);
        const lines = g.of ("fillRect").filter ((c) => gridColours.includes (c.fillStyle));
        expect (lines).toHaveLength (65);
        const w = 640 / 16;
        const width = Math.max (1, Math.round (ratio)) / ratio;
        lines.forEach ((line, j) => {
            const [x, y, lw, lh] = line.args as number[];
            expect ([y, lw, lh]).toEqual ([0, width, 200]);
            // Centred on the step within half a device pixel, starting on a device pixel.
            expect (Math.abs (x + lw / 2 - (40 + j * w / 4))).toBeLessThanOrEqual (0.5 / ratio + 1e-9);
            expect (Math.abs (x * ratio - Math.round (x * ratio))).toBeLessThan (1e-9);
        });
        const bars = lines.flatMap ((l, j) => l.fillStyle === "#3a3e48" ? [j] : []);
        const beats = lines.flatMap ((l, j) => l.fillStyle === "#262930" ? [j] : []);
        expect (bars).toEqual ([0, 16, 32, 48, 64]);
        expect (beats).toEqual ([4, 8, 12, 20, 24, 28, 36, 40, 44, 52, 56, 60]);
        expect (lines.filter ((l) => l.fillStyle === "#1b1d22")).toHaveLength (48);
    });

    it ("places notes by start and pitch, shades them by velocity and keeps them visible when tiny", () => {
        const { canvas, g } = recordingCanvas (680, 200);
        drawPianoRoll (canvas, [note (60, 0, 1, 127), note (61, 2.5, 0.01, 1)], aMinor, () => null);
        const fills = g.of ("fillRect").filter ((c) => c.fillStyle === "rgb(198,255,61)");
        const h = 200 / 6;
        expect (fills.map ((c) => c.globalAlpha)).toEqual ([0.95, 0.45 + 1 / 254]);
        expect (fills[0].args).toEqual ([40, 3 * h + 1, 39, h - 2]);
        expect (fills[1].args).toEqual ([40 + 2.5 * 40, 2 * h + 1, 3, h - 2]);
        const outlines = g.of ("strokeRect");
        expect (outlines.map ((c) => c.args)).toEqual (fills.map ((c) => c.args));
        expect (outlines.every ((c) => c.strokeStyle === "#0b0c0f" && c.globalAlpha === 1 && c.lineWidth === 1)).toBe (true);
        // Nothing else is drawn translucent.
        expect (g.calls.filter ((c) => c.globalAlpha !== 1 && c.op !== "fillRect")).toEqual ([]);

        // 128 pitches on 100 px: rows under a pixel, notes still 2 px high.
        const thin = recordingCanvas (680, 100);
        drawPianoRoll (thin.canvas, [note (0, 0), note (127, 1)], aMinor, () => null);
        const thinNotes = thin.g.of ("strokeRect");
        expect (thinNotes.map ((c) => c.args[3])).toEqual ([2, 2]);
    });

    it ("draws the playhead where getPosition says, asking once per drawing", () => {
        const { canvas, g } = recordingCanvas (680, 200);
        const getPosition = vi.fn (() => 2.5);
        drawPianoRoll (canvas, [note (60, 0)], aMinor, getPosition);
        expect (getPosition).toHaveBeenCalledTimes (1);
        const last = g.calls.at (-1)!;
        expect (last).toMatchObject ({ op: "fillRect", args: [40 + 2.5 * 40, 0, 2, 200], fillStyle: "#3dd9ff", globalAlpha: 1 });

        const still = recordingCanvas (680, 200);
        drawPianoRoll (still.canvas, [note (60, 0)], aMinor, () => null);
        expect (still.g.of ("fillRect").some ((c) => c.fillStyle === "#3dd9ff")).toBe (false);
    });

    it ("keeps a corrupt stored pattern's rows within MIDI pitches and its grid at 4 bars", () => {
        const { canvas, g } = recordingCanvas (680, 200);
        const corrupt = [note (60, 0), note (1e9, 1), note (Number.NaN, 2)];
        drawPianoRoll (canvas, corrupt, { ...aMinor, bars: Number.NaN }, () => null);
        expect (g.texts().map ((t) => t.text)).toEqual (["D4", "C#4", "C4", "B3", "A#3"]);
        expect (g.of ("fillRect").filter ((c) => gridColours.includes (c.fillStyle))).toHaveLength (65);
    });

    it ("sizes the backing store by the pixel ratio and draws in CSS pixels", () => {
        vi.stubGlobal ("devicePixelRatio", 2);
        const { canvas, g } = recordingCanvas (400, 150);
        const widths: number[] = [];
        const width = Object.getOwnPropertyDescriptor (HTMLCanvasElement.prototype, "width")!;
        Object.defineProperty (canvas, "width", {
            get () { return width.get!.call (this); },
            set (v: number) { widths.push (v); width.set!.call (this, v); },
        });
        drawPianoRoll (canvas, [note (60, 0)], aMinor, () => 1);
        expect ([canvas.width, canvas.height]).toEqual ([800, 300]);
        expect (g.calls[0]).toMatchObject ({ op: "setTransform", args: [2, 0, 0, 2, 0, 0] });

        const plain = recordingCanvas (400, 150);
        vi.stubGlobal ("devicePixelRatio", 1);
        drawPianoRoll (plain.canvas, [note (60, 0)], aMinor, () => 1);
        // Identical apart from the grid's snapping to device pixels (tested above).
        const unsnapped = (calls: typeof g.calls) => calls.slice (1).filter ((c) => ! gridColours.includes (c.fillStyle));
        expect (unsnapped (g.calls)).toEqual (unsnapped (plain.g.calls));

        // Unchanged size and ratio: the store is left alone (resizing would clear it).
        vi.stubGlobal ("devicePixelRatio", 2);
        drawPianoRoll (canvas, [note (60, 0)], aMinor, () => 1);
        expect (widths).toEqual ([800]);
    });
});
