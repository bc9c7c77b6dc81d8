// The models the stored key may use, with the one to offer first.
import { AiError, callAi, isObject, unexpectedReply } from "./callAi";
import { preferredModels, type ProviderId } from "./providers";
import type { ModelList } from "./aiTypes";

const openaiChatModel = /^(gpt-|o\d|chatgpt-)/;
const openaiOtherUse = /(audio|realtime|tts|transcribe|image|search|embedding|instruct)/;

function readData (answer: unknown): Record<string, unknown>[]
{
    if (! isObject (answer) || ! Array.isArray (answer.data))
        throw new AiError (unexpectedReply);
    // Entries that cannot be read are skipped rather than failing the whole list.
    return answer.data.filter ((e): e is Record<string, unknown> => isObject (e) && typeof e.id === "string");
}

export async function listModels (provider: string): Promise<ModelList>
{
    let models: string[];
    if (provider === "anthropic")
    {
        models = readData (await callAi ("anthropic", "/v1/models?limit=100")).map ((e) => e.id as string);
    }
    else
    {
        const data = readData (await callAi (provider, "/v1/models"))
            .filter ((e) => openaiChatModel.test (e.id as string) && ! openaiOtherUse.test (e.id as string));
        const created = (e: Record<string, unknown>) => (typeof e.created === "number" ? e.created : 0);
        models = data.map ((e, i) => ({ e, i }))
                     .sort ((a, b) => created (b.e) - created (a.e) || a.i - b.i)
                     .map (({ e }) => e.id as string);
    }
    const wanted = preferredModels[provider as ProviderId] ?? "";
    const preferred = wanted !== "" && models.includes (wanted) ? wanted : (models[0] ?? "");
    return { models, preferred };
}
