import { isSoundId, previewDefaults, type PreviewSettings } from "../synth/previewSettings";
import { Knob } from "./Knob";
import { formatCutoff, soundOptions } from "./soundBarText";

export interface SoundBarProps
{
    value: PreviewSettings;
    onChange: (change: Partial<PreviewSettings>) => void;
    /** The part whose preset "auto" stands for. */
    part: string;
}

type KnobField = "filter" | "reso" | "reverb" | "volume";

const knobs: { label: string; field: KnobField; format?: (x: number) => string }[] = [
    { label: "Filter", field: "filter", format: formatCutoff },
    { label: "Reso", field: "reso" },
    { label: "Reverb", field: "reverb" },
    { label: "Volume", field: "volume" },
];

// The preview's set-up above the roll; every change goes out as one changed field.
export function SoundBar ({ value, onChange, part }: SoundBarProps)
{
    return (
        <div className="soundbar">
            <div className="sound-pick">
                <select aria-label="Preview sound" value={value.sound}
                        onChange={(e) => { if (isSoundId (e.target.value)) onChange ({ sound: e.target.value }); }}>
                    {soundOptions (part).map ((o) => <option key={o.value} value={o.value}>{o.label}</option>)}
                </select>
                <label className="kick">
                    <input type="checkbox" checked={value.kick} onChange={(e) => onChange ({ kick: e.target.checked })} />
                    {" Kick"}<small>preview only</small>
                </label>
            </div>
            <div className="knobs">
                {knobs.map (({ label, field, format }) => (
                    <Knob key={field} label={label} value={value[field]} defaultValue={previewDefaults[field]}
                          format={format} onChange={(x) => onChange ({ [field]: x })} />
                ))}
            </div>
        </div>
    );
}
