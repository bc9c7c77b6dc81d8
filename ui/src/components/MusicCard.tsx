// The musical settings card: part, bars, key, scale, keep mode, tempo and key snapping.
import { barChoices, noteNames, partGroups, partLabels, scaleIds, scaleLabels } from "../music/model";
import { keepModeLabels, keepModes } from "../music/variation";
import type { Settings } from "../state/uiState";
import { isOn } from "../app/appRules";

interface MusicCardProps
{
    settings: Settings;
    update: <K extends keyof Settings> (key: K, value: Settings[K]) => void;
    showFollow: boolean;
    bpmShown: number;
    bpmLocked: boolean;
    onBpmText: (text: string) => void;
}

export function MusicCard ({ settings, update, showFollow, bpmShown, bpmLocked, onBpmText }: MusicCardProps)
{
    return (
        <div className="card">
            <div className="row">
                <div>
                    <label htmlFor="part">Part</label>
                    <select id="part" value={settings.part} onChange={(e) => update ("part", e.target.value as Settings["part"])}>
                        {partGroups.map ((group) => (
                            <optgroup key={group.label} label={group.label}>
                                {group.parts.map ((id) => <option key={id} value={id}>{partLabels[id]}</option>)}
                            </optgroup>
                        ))}
                    </select>
                </div>
                <div>
                    <label htmlFor="bars">Bars</label>
                    <select id="bars" value={settings.bars} onChange={(e) => update ("bars", Number (e.target.value))}>
                        {barChoices.map ((b) => <option key={b} value={b}>{b}</option>)}
                    </select>
                </div>
            </div>
            <div className="row">
                <div>
                    {/* The mount element is also "root" and comes first, so the label's for= alone finds no control. */}
                    <label htmlFor="root" id="root-label">Key</label>
                    <select id="root" aria-labelledby="root-label" value={settings.root} onChange={(e) => update ("root", Number (e.target.value))}>
                        {noteNames.map ((name, i) => <option key={name} value={i}>{name}</option>)}
                    </select>
                </div>
                <div>
                    <label htmlFor="scale">Scale</label>
                    <select id="scale" value={settings.scale} onChange={(e) => update ("scale", e.target.value as Settings["scale"])}>
                        {scaleIds.map ((id) => <option key={id} value={id}>{scaleLabels[id]}</option>)}
                    </select>
                </div>
            </div>
            <label htmlFor="lock">When generating, keep</label>
            <select id="lock" value={settings.lock} onChange={(e) => update ("lock", e.target.value as Settings["lock"])}>
                {keepModes.map ((id) => <option key={id} value={id}>{keepModeLabels[id]}</option>)}
            </select>
            <label htmlFor="bpm">BPM</label>
            <div className="row">
                <input id="bpm" type="number" min={60} max={200} value={bpmShown} disabled={bpmLocked}
                       onChange={(e) => onBpmText (e.target.value)} />
                {showFollow && (
                    <div className="chk">
                        <input id="follow" type="checkbox" checked={isOn (settings.followHost)}
                               onChange={(e) => update ("followHost", e.target.checked)} />
                        <label htmlFor="follow">DAW tempo</label>
                    </div>
                )}
            </div>
            <div className="chk">
                <input id="snap" type="checkbox" checked={isOn (settings.snap)} onChange={(e) => update ("snap", e.target.checked)} />
                <label htmlFor="snap">Force notes into the key</label>
            </div>
        </div>
    );
}
