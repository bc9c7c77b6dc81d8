// OpenAI's Chat Completions API as the page uses it: the body sent to "/v1/chat/completions",
// how its answer is read, and which listed models are offered.
import { isObject, type JsonObject } from "../../json";
import { patternSchema } from "../patternSchema";
import { systemPrompt } from "../prompts";
import type { AiProvider, ModelEntry } from "./aiProvider";

// Nothing else is sent: no temperature and no token limit.
export function openaiBody (model: string, prompt: string): JsonObject
{
    return {
        model,
        messages: [
            { role: "system", content: systemPrompt },
            { role: "user", content: prompt },
        ],
        response_format: {
            type: "json_schema",
            json_schema: { name: "midi_pattern", strict: true, schema: patternSchema },
        },
    };
}

// The list holds every model of the account; only chat models that write text are offered.
const chatModel = /^(gpt-|o\d|chatgpt-)/;
const otherUse = /(audio|realtime|tts|transcribe|image|search|embedding|instruct)/;

const created = (e: ModelEntry) => (typeof e.created === "number" ? e.created : 0);

export const openai: AiProvider<"openai"> = {
    id: "openai",
    label: "OpenAI (GPT)",
    keyPrefix: "sk-",
    keyUrl: "https://platform.openai.com/api-keys",
    preferredModel: "",

    generatePath: "/v1/chat/completions",
    requestBody: openaiBody,
    // Only the first choice counts.
    readReply (answer)
    {
        const choice = Array.isArray (answer.choices) && isObject (answer.choices[0]) ? answer.choices[0] : {};
        const message = isObject (choice.message) ? choice.message : {};
        if (typeof message.refusal === "string" && message.refusal !== "")
            return { kind: "declined" };
        if (choice.finish_reason === "length")
            return { kind: "tooLong" };
        return { kind: "text", text: typeof message.content === "string" ? message.content : "" };
    },

    // Newest first; models listed with the same time keep the list's order.
    modelsPath: "/v1/models",
    modelIds: (entries) => entries
        .filter ((e) => chatModel.test (e.id) && ! otherUse.test (e.id))
        .map ((e, i) => ({ e, i }))
        .sort ((a, b) => created (b.e) - created (a.e) || a.i - b.i)
        .map (({ e }) => e.id),
};
