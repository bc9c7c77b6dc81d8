// Whether a key is stored for the chosen provider and which models it offers. Queries
// may overlap (a provider change while a listing runs); only the latest one may write.
import { useCallback, useEffect, useRef, useState } from "react";
import { nativeApi } from "../bridge/nativeBridge";
import { listModels } from "./listModels";
import type { ProviderId } from "./providers";

export interface ProviderModels
{
    hasKey: boolean | null;
    models: string[];
    preferred: string;
    error: string;
    refresh: () => Promise<void>;
}

export function useProviderModels (provider: ProviderId, enabled: boolean): ProviderModels
{
    const [hasKey, setHasKey] = useState<boolean | null> (null);
    const [models, setModels] = useState<string[]> ([]);
    const [preferred, setPreferred] = useState ("");
    const [error, setError] = useState ("");
    const latestQuery = useRef (0);
    const previous = useRef<{ enabled: boolean; provider: ProviderId } | null> (null);

    const refresh = useCallback (async (): Promise<void> =>
    {
        const query = ++latestQuery.current;
        const current = () => query === latestQuery.current;
        setError ("");
        const answer = await nativeApi.hasApiKey (provider);
        if (! current())
            return;
        const stored = answer === true;
        setHasKey (stored);
        setModels ([]);
        setPreferred ("");
        if (! stored)
            return;
        try
        {
            const list = await listModels (provider);
            if (! current())
                return;
            setModels (list.models);
            setPreferred (list.preferred);
        }
        catch (e)
        {
            if (current())
                setError (e instanceof Error ? e.message : String (e));
        }
    }, [provider]);

    // Runs a query when the hook becomes enabled, and on every provider change while enabled.
    useEffect (() =>
    {
        const before = previous.current;
        previous.current = { enabled, provider };
        if (enabled && (before === null || ! before.enabled || before.provider !== provider))
            void refresh();
    }, [enabled, provider, refresh]);

    return { hasKey, models, preferred, error, refresh };
}
