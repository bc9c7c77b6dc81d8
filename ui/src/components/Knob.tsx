import { useRef, type KeyboardEvent, type PointerEvent, type WheelEvent } from "react";
import { formatPercent, knobAngle, knobArcPath, knobArcRadius, knobCapRadius, knobDragValue, knobKeyValue,
         knobPointerEnd, knobStartAngle, knobSweep, knobWheelValue, clamp01 } from "./knobGeometry";

export interface KnobProps
{
    label: string;
    value: number;
    onChange: (value: number) => void;
    defaultValue: number;
    format?: (value: number) => string;
}

const trackPath = knobArcPath (knobStartAngle, knobStartAngle + knobSweep, knobArcRadius);

// A rotary control for 0..1. It keeps no value of its own: what it shows is what the
// parent passes back; it remembers only a drag in progress.
export function Knob ({ label, value, onChange, defaultValue, format = formatPercent }: KnobProps)
{
    const press = useRef<{ y: number; value: number } | null> (null);
    const text = format (value);
    const pointer = knobPointerEnd (value);

    const change = (next: number) => onChange (clamp01 (next));

    const onPointerDown = (e: PointerEvent<SVGSVGElement>) => {
        // Capture, so the drag keeps going while the pointer is outside the knob.
        try { e.currentTarget.setPointerCapture (e.pointerId); } catch { /* pointer already gone */ }
        press.current = { y: e.clientY, value };
    };
    const onPointerMove = (e: PointerEvent<SVGSVGElement>) => {
        const start = press.current;
        if (start)
            change (knobDragValue (start.value, start.y, e.clientY, e.shiftKey));
    };
    const release = () => { press.current = null; };
    const onWheel = (e: WheelEvent<SVGSVGElement>) => change (knobWheelValue (value, e.deltaY, e.shiftKey));
    const onKeyDown = (e: KeyboardEvent<SVGSVGElement>) => {
        const next = knobKeyValue (value, e.key, e.shiftKey);
        if (next === null)
            return;
        e.preventDefault();
        change (next);
    };

    return (
        <div className="knob" title={label + ": " + text + " (double-click to reset)"}>
            <svg viewBox="0 0 36 36" width="34" height="34" role="slider" tabIndex={0} aria-label={label}
                 aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round (value * 100)} aria-valuetext={text}
                 onPointerDown={onPointerDown} onPointerMove={onPointerMove} onPointerUp={release}
                 onPointerCancel={release} onDoubleClick={() => change (defaultValue)} onWheel={onWheel}
                 onKeyDown={onKeyDown}>
                <path className="knob-track" d={trackPath} />
                <path className="knob-value" d={knobArcPath (knobStartAngle, knobAngle (value), knobArcRadius)} />
                <circle className="knob-cap" cx="18" cy="18" r={String (knobCapRadius)} />
                <line className="knob-pointer" x1="18" y1="18" x2={pointer.x.toFixed (2)} y2={pointer.y.toFixed (2)} />
            </svg>
            <span>{label}</span>
        </div>
    );
}
