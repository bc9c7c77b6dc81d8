// The engine card: built-in or AI, the provider, its key or model, and the idea text.
import { providerInfo, providers } from "../ai/providers";
import type { ProviderModels } from "../ai/useProviderModels";
import { ideaMaxLength, type Settings } from "../state/uiState";

interface EngineCardProps
{
    settings: Settings;
    update: <K extends keyof Settings> (key: K, value: Settings[K]) => void;
    providerState: ProviderModels;
    chosenModel: string;
    apiKeyInput: string;
    setApiKeyInput: (text: string) => void;
    saveKey: () => void;
    removeKey: () => void;
    openKeyPage: () => void;
}

export function EngineCard (props: EngineCardProps)
{
    const { settings, update, providerState, chosenModel } = props;
    const info = providerInfo (settings.provider);
    const { hasKey, models, error } = providerState;
    return (
        <div className="card">
            <label htmlFor="engine">Engine</label>
            <select id="engine" value={settings.engine} onChange={(e) => update ("engine", e.target.value as Settings["engine"])}>
                <option value="builtin">Built-in generator</option>
                <option value="key">AI with your own API key</option>
            </select>
            {settings.engine === "key" && (
                <>
                    <label htmlFor="provider">Provider</label>
                    <select id="provider" value={settings.provider} onChange={(e) => update ("provider", e.target.value as Settings["provider"])}>
                        {providers.map ((p) => <option key={p.id} value={p.id}>{p.label}</option>)}
                    </select>
                    {hasKey === true ? (
                        <>
                            <div className="keyrow">
                                <span>{"\u2713 Key saved in your keychain"}</span>
                                <button type="button" className="link" onClick={props.removeKey}>Remove</button>
                            </div>
                            <label htmlFor="model">Model</label>
                            <select id="model" value={chosenModel} disabled={models.length === 0}
                                    onChange={(e) => update ("model", e.target.value)}>
                                {models.length === 0
                                    ? <option value="">{error !== "" ? "Couldn't load models" : "Loading models\u2026"}</option>
                                    : models.map ((id) => <option key={id} value={id}>{id}</option>)}
                            </select>
                            {error !== "" && <small className="err">{error}</small>}
                        </>
                    ) : (
                        <>
                            <label htmlFor="apikey">API key</label>
                            <div className="row tight">
                                <input id="apikey" type="password" autoComplete="off" placeholder={info.keyPrefix + "\u2026"}
                                       value={props.apiKeyInput} onChange={(e) => props.setApiKeyInput (e.target.value)}
                                       onKeyDown={(e) => { if (e.key === "Enter") props.saveKey(); }} />
                                <button type="button" disabled={props.apiKeyInput.trim() === ""} onClick={props.saveKey}>Save</button>
                            </div>
                            <small>
                                Stored in your system keychain, used only by this plugin to call the provider.{" "}
                                <button type="button" className="link" onClick={props.openKeyPage}>Get a key</button>
                            </small>
                        </>
                    )}
                </>
            )}
            <label htmlFor="idea">Describe the idea</label>
            <textarea id="idea" maxLength={ideaMaxLength} value={settings.idea}
                      placeholder="e.g. hypnotic acid lead, call and answer, big festival drop"
                      onChange={(e) => update ("idea", e.target.value)} />
        </div>
    );
}
