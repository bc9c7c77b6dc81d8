// Texts of the sound bar: the Filter knob's cutoff and the options of the sound select.
import { soundIds, type SoundId } from "../synth/previewSettings";
import { filterCutoffHz, resolveSound, soundLabels } from "../synth/sounds";

export function formatCutoff (x: number): string
{
    if (x >= 0.999)
        return "open";
    const hz = filterCutoffHz (x);
    return hz >= 1000 ? (hz / 1000).toFixed (1) + " kHz" : Math.round (hz) + " Hz";
}

// "auto" shows the preset it stands for with the current part.
function soundOptionLabel (id: SoundId, part: string): string
{
    return id === "auto" ? "Auto: " + soundLabels[resolveSound ("auto", part)] : soundLabels[id];
}

export function soundOptions (part: string): { value: SoundId; label: string }[]
{
    return soundIds.map ((id) => ({ value: id, label: soundOptionLabel (id, part) }));
}
