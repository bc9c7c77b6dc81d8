// The models the stored key may use, with the one to offer first.
import { isObject } from "../json";
import { AiError, callAi, unexpectedReply } from "./callAi";
import { providerInfo, type ProviderId } from "./providers";
import type { ModelEntry } from "./providers/aiProvider";
import type { ModelList } from "./aiTypes";

function readData (answer: unknown): ModelEntry[]
{
    if (! isObject (answer) || ! Array.isArray (answer.data))
        throw new AiError (unexpectedReply);
    // Entries that cannot be read are skipped rather than failing the whole list.
    return answer.data.filter ((e): e is ModelEntry => isObject (e) && typeof e.id === "string");
}

export async function listModels (provider: ProviderId): Promise<ModelList>
{
    const info = providerInfo (provider);
    const models = info.modelIds (readData (await callAi (info.id, info.modelsPath)));
    const wanted = info.preferredModel;
    const preferred = wanted !== "" && models.includes (wanted) ? wanted : (models[0] ?? "");
    return { models, preferred };
}
