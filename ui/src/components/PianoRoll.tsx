import { useEffect, useRef } from "react";
import type { NoteRecord } from "../music/model";
import { drawPianoRoll, type RollOptions } from "./pianoRollDraw";

export interface PianoRollProps
{
    notes: readonly NoteRecord[];
    options: RollOptions;
    getPosition: () => number | null;
    playing: boolean;
}

// Draws at once on every change, on every animation frame while the preview plays (for
// the playhead), and whenever the canvas is resized; static while stopped.
export function PianoRoll ({ notes, options, getPosition, playing }: PianoRollProps)
{
    const canvasRef = useRef<HTMLCanvasElement> (null);

    useEffect (() => {
        const canvas = canvasRef.current;
        if (! canvas)
            return;
        const draw = () => drawPianoRoll (canvas, notes, options, getPosition);
        draw();

        let frame = 0;
        if (playing)
        {
            const tick = () => {
                draw();
                frame = requestAnimationFrame (tick);
            };
            frame = requestAnimationFrame (tick);
        }
        const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver (draw);
        observer?.observe (canvas);

        return () => {
            if (frame)
                cancelAnimationFrame (frame);
            observer?.disconnect();
        };
    }, [notes, options, getPosition, playing]);

    return <canvas ref={canvasRef} className="roll" aria-label="Piano roll preview" />;
}
