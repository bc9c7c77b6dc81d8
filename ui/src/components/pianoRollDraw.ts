// Paints the whole piano roll from its inputs. Kept free of React so that it runs the
// same on every animation frame, in tests against a recording context, and in benchmarks.
import { type NoteRecord, type ScaleId, isInKey, noteName, wrapMod } from "../music/model";

export interface RollOptions
{
    root: number;
    scale: ScaleId;
    bars: number;
}

const blackKeyClasses: readonly number[] = [1, 3, 6, 8, 10];

const rollKeyColumn = 40;
export const rollColours = {
    background: "#0b0c0f",
    emptyText: "#666",
    blackRow: "#111318",
    whiteRow: "#15171c",
    inKeyTint: "rgba(198,255,61,.04)",
    rootLabel: "#c6ff3d",
    label: "#6b707c",
    barLine: "#3a3e48",
    beatLine: "#262930",
    sixteenthLine: "#1b1d22",
    noteOutline: "#0b0c0f",
    playhead: "#3dd9ff",
} as const;

export const emptyRollText = "No notes yet: press Generate";

const noteColour = "rgb(198,255,61)";

// 0.45 at the softest to 0.95 at velocity 127.
function noteOpacity (velocity: number): number
{
    return 0.45 + velocity / 254;
}

// Resizing the backing store clears it, so it happens only when the displayed size or
// the pixel ratio has changed.
function sizeBackingStore (canvas: HTMLCanvasElement, width: number, height: number, ratio: number): void
{
    const backingWidth = Math.round (width * ratio);
    const backingHeight = Math.round (height * ratio);
    if (canvas.width !== backingWidth || canvas.height !== backingHeight)
    {
        canvas.width = backingWidth;
        canvas.height = backingHeight;
    }
}

export function drawPianoRoll (canvas: HTMLCanvasElement, notes: readonly NoteRecord[], options: RollOptions,
                               getPosition: () => number | null): void
{
    const W = canvas.clientWidth;
    const H = canvas.clientHeight;
    const ratio = (typeof window !== "undefined" && window.devicePixelRatio) || 1;
    sizeBackingStore (canvas, W, H, ratio);

    const g = canvas.getContext ("2d");
    if (! g)
        return;
    // Absolute, not cumulative: the transform survives between frames on an unchanged canvas.
    g.setTransform (ratio, 0, 0, ratio, 0, 0);
    g.globalAlpha = 1;

    g.fillStyle = rollColours.background;
    g.fillRect (0, 0, W, H);

    // A pattern restored from a hand-edited state may carry any length; draw it as 4 bars then.
    const beats = (Number.isFinite (options.bars) && options.bars > 0 ? options.bars : 4) * 4;
    if (notes.length === 0)
    {
        g.fillStyle = rollColours.emptyText;
        g.font = "14px system-ui";
        g.fillText (emptyRollText, 16, 28);
        return;
    }

    // The range stays within MIDI pitches, so a corrupt stored note cannot ask for
    // millions of rows.
    let lowest = Infinity;
    let highest = -Infinity;
    for (const note of notes)
    {
        if (note.p >= 0 && note.p <= 127)
        {
            lowest = Math.min (lowest, note.p);
            highest = Math.max (highest, note.p);
        }
    }
    if (lowest > highest)
        lowest = highest = 60;
    const lo = Math.floor (lowest) - 2;
    const hi = Math.ceil (highest) + 2;
    const rows = hi - lo + 1;
    const h = H / rows;
    const w = (W - rollKeyColumn) / beats;
    const gridWidth = W - rollKeyColumn;

    g.font = "11px system-ui";
    for (let i = 0; i < rows; ++i)
    {
        const n = hi - i;
        const top = i * h;
        g.fillStyle = blackKeyClasses.includes (wrapMod (n, 12)) ? rollColours.blackRow : rollColours.whiteRow;
        g.fillRect (rollKeyColumn, top, gridWidth, h);
        if (isInKey (options, n))
        {
            g.fillStyle = rollColours.inKeyTint;
            g.fillRect (rollKeyColumn, top, gridWidth, h);
        }
        // Thin rows only get their C labelled, so the names never overlap.
        if (wrapMod (n, 12) === 0 || h > 11)
        {
            g.fillStyle = wrapMod (n - options.root, 12) === 0 ? rollColours.rootLabel : rollColours.label;
            g.fillText (noteName (n), 4, top + h - 2);
        }
    }

    // Grid lines as filled one-pixel columns snapped to device pixels: crisp at any ratio,
    // and much cheaper to rasterise than stroked paths.
    const lineWidth = Math.max (1, Math.round (ratio)) / ratio;
    const steps = beats * 4;
    for (let j = 0; j <= steps; ++j)
    {
        const x = rollKeyColumn + j * w / 4;
        g.fillStyle = j % 16 === 0 ? rollColours.barLine : j % 4 === 0 ? rollColours.beatLine : rollColours.sixteenthLine;
        g.fillRect (Math.round ((x - lineWidth / 2) * ratio) / ratio, 0, lineWidth, H);
    }

    // The velocity shading goes through the global alpha, which spares a colour parse per note.
    g.fillStyle = noteColour;
    g.strokeStyle = rollColours.noteOutline;
    g.lineWidth = 1;
    const noteHeight = Math.max (2, h - 2);
    for (const note of notes)
    {
        const x = rollKeyColumn + note.s * w;
        const y = (hi - note.p) * h + 1;
        const noteWidth = Math.max (3, note.d * w - 1);
        g.globalAlpha = noteOpacity (note.v);
        g.fillRect (x, y, noteWidth, noteHeight);
        g.globalAlpha = 1;
        g.strokeRect (x, y, noteWidth, noteHeight);
    }

    const position = getPosition();
    if (typeof position === "number" && Number.isFinite (position))
    {
        g.fillStyle = rollColours.playhead;
        g.fillRect (rollKeyColumn + position * w, 0, 2, H);
    }
}
