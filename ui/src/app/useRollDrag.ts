// The drag gesture on the piano roll: a left-button press becomes one file drag of the MIDI
// bytes once the pointer has moved far enough with the button still held.
import { useRef, type MouseEvent } from "react";

interface DragPress { x: number; y: number; started: boolean; }

// Straight-line distance in CSS pixels from the press.
const dragDistance = 6;

export interface RollDragHandlers
{
    onMouseDown: (e: MouseEvent) => void;
    onMouseMove: (e: MouseEvent) => void;
    onMouseUp: () => void;
    onMouseLeave: () => void;
}

// startDrag is called with the bytes and file name of the render the move happens in.
export function useRollDrag (midiBytes: Uint8Array | null, fileName: string,
                             startDrag: (bytes: Uint8Array, fileName: string) => void): RollDragHandlers
{
    const dragPress = useRef<DragPress | null> (null);

    const handleRollMouseDown = (e: MouseEvent) =>
    {
        if (e.button === 0 && midiBytes)
            dragPress.current = { x: e.clientX, y: e.clientY, started: false };
    };

    // One press starts at most one drag.
    const handleRollMouseMove = (e: MouseEvent) =>
    {
        const press = dragPress.current;
        if (! press || press.started || (e.buttons & 1) === 0 || ! midiBytes)
            return;
        if (Math.hypot (e.clientX - press.x, e.clientY - press.y) < dragDistance)
            return;
        press.started = true;
        startDrag (midiBytes, fileName);
    };

    const clearDragPress = () => { dragPress.current = null; };

    return { onMouseDown: handleRollMouseDown, onMouseMove: handleRollMouseMove, onMouseUp: clearDragPress, onMouseLeave: clearDragPress };
}
