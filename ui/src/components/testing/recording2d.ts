// A 2D canvas context that records every drawing call together with the colours, font
// and line width in force at that moment.

export interface DrawCall
{
    op: string;
    args: number[] | [string, number, number];
    fillStyle: string;
    strokeStyle: string;
    font: string;
    lineWidth: number;
    globalAlpha: number;
}

export class Recording2d
{
    calls: DrawCall[] = [];
    fillStyle = "#000000";
    strokeStyle = "#000000";
    font = "10px sans-serif";
    lineWidth = 1;
    globalAlpha = 1;

    private record (op: string, args: DrawCall["args"])
    {
        this.calls.push ({ op, args, fillStyle: this.fillStyle, strokeStyle: this.strokeStyle, font: this.font,
                           lineWidth: this.lineWidth, globalAlpha: this.globalAlpha });
    }

    setTransform (a: number, b: number, c: number, d: number, e: number, f: number) { this.record ("setTransform", [a, b, c, d, e, f]); }
    scale (x: number, y: number) { this.record ("scale", [x, y]); }
    fillRect (x: number, y: number, w: number, h: number) { this.record ("fillRect", [x, y, w, h]); }
    strokeRect (x: number, y: number, w: number, h: number) { this.record ("strokeRect", [x, y, w, h]); }
    fillText (text: string, x: number, y: number) { this.record ("fillText", [text, x, y]); }
    beginPath () { this.record ("beginPath", []); }
    moveTo (x: number, y: number) { this.record ("moveTo", [x, y]); }
    lineTo (x: number, y: number) { this.record ("lineTo", [x, y]); }
    stroke () { this.record ("stroke", []); }

    of (op: string): DrawCall[] { return this.calls.filter ((c) => c.op === op); }
    texts (): { text: string; x: number; y: number; colour: string; font: string }[]
    {
        return this.of ("fillText").map ((c) => ({ text: c.args[0] as string, x: c.args[1] as number,
                                                   y: c.args[2] as number, colour: c.fillStyle, font: c.font }));
    }
}

// A canvas of the given displayed size whose 2D context is the recorder.
export function recordingCanvas (width: number, height: number): { canvas: HTMLCanvasElement; g: Recording2d }
{
    const canvas = document.createElement ("canvas");
    const g = new Recording2d();
    Object.defineProperty (canvas, "clientWidth", { configurable: true, get: () => width });
    Object.defineProperty (canvas, "clientHeight", { configurable: true, get: () => height });
    canvas.getContext = (() => g) as unknown as HTMLCanvasElement["getContext"];
    return { canvas, g };
}
