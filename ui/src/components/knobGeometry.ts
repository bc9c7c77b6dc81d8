// The knob's face geometry and input arithmetic, as plain functions of the value.

export const knobStartAngle = -135;
export const knobSweep = 270;
export const knobArcRadius = 14;
export const knobCapRadius = 9.5;
const knobPointerLength = 8;
const centre = 18;

export function clamp01 (x: number): number
{
    return x > 1 ? 1 : x > 0 ? x : 0;
}

/** Degrees clockwise from straight up: 0 sits down-left, 0.5 straight up, 1 down-right. */
export function knobAngle (value: number): number
{
    return knobStartAngle + knobSweep * clamp01 (value);
}

export function knobArcPoint (angle: number, radius: number): string
{
    const theta = (angle - 90) * Math.PI / 180;
    return (centre + radius * Math.cos (theta)).toFixed (2) + " " + (centre + radius * Math.sin (theta)).toFixed (2);
}

// One clockwise arc; empty when too short to draw.
export function knobArcPath (from: number, to: number, radius: number): string
{
    if (to - from < 0.5)
        return "";
    const largeArc = to - from > 180 ? 1 : 0;
    return "M " + knobArcPoint (from, radius) + " A " + radius + " " + radius + " 0 " + largeArc + " 1 "
         + knobArcPoint (to, radius);
}

export function knobPointerEnd (value: number): { x: number; y: number }
{
    const a = knobAngle (value) * Math.PI / 180;
    return { x: centre + knobPointerLength * Math.sin (a), y: centre - knobPointerLength * Math.cos (a) };
}

// 150 px upwards covers the whole range, 600 px with Shift for fine moves.
export function knobDragValue (pressValue: number, pressY: number, currentY: number, fine: boolean): number
{
    return clamp01 (pressValue + (pressY - currentY) / (fine ? 600 : 150));
}

// Scrolling down lowers the value.
export function knobWheelValue (value: number, deltaY: number, fine: boolean): number
{
    return clamp01 (value - deltaY / (fine ? 2000 : 500));
}

/** The value after an arrow key, or null for any other key. */
export function knobKeyValue (value: number, key: string, fine: boolean): number | null
{
    const step = fine ? 0.01 : 0.05;
    if (key === "ArrowUp" || key === "ArrowRight")
        return clamp01 (value + step);
    if (key === "ArrowDown" || key === "ArrowLeft")
        return clamp01 (value - step);
    return null;
}

export function formatPercent (value: number): string
{
    return Math.round (value * 100) + "%";
}
