// Reads the providers' answers into a named, normalised pattern.
import { normaliseNotes, type NoteRecord } from "../music/model";
import { AiError, callAi, isObject, parseJsonText } from "./callAi";
import { anthropicBody, openaiBody } from "./requestBodies";
import { buildPrompt } from "./prompts";
import type { AiPattern, GenerateRequest } from "./aiTypes";

const declined = "The AI declined this idea. Try describing it differently.";
const tooLong = "The pattern was too long for the AI. Try fewer bars.";
const incomplete = "The AI reply was incomplete. Try again, or use fewer bars.";
const noNotes = "The AI returned no usable notes. Please try again.";

// Models sometimes write numbers as texts or booleans; anything unreadable becomes NaN,
// which the normalisation then drops.
function toNumber (x: unknown): number
{
    if (typeof x === "number")
        return x;
    if (typeof x === "string")
    {
        const t = x.trim();
        return t === "" ? 0 : Number (t);
    }
    if (x === null || x === false)
        return 0;
    if (x === true)
        return 1;
    return NaN;
}

function toRecord (element: unknown): NoteRecord
{
    if (! isObject (element))
        return { p: NaN, s: NaN, d: NaN, v: NaN };
    const vel = element.vel;
    return {
        p: toNumber (element.pitch),
        s: toNumber (element.start),
        d: toNumber (element.dur),
        v: vel === undefined || vel === null ? 100 : toNumber (vel),
    };
}

export function parseAiPattern (text: string, bars: number): AiPattern
{
    const parsed = parseJsonText (text);
    if (! parsed.ok)
        throw new AiError (incomplete);
    const value = parsed.value;
    const list = isObject (value) && Array.isArray (value.notes) ? value.notes : [];
    const notes = normaliseNotes (list.map (toRecord), bars * 4);
    if (notes.length === 0)
        throw new AiError (noNotes);

    const rawName = isObject (value) ? value.name : undefined;
    const trimmed = typeof rawName === "string" ? rawName.trim() : "";
    return { name: trimmed === "" ? "AI idea" : trimmed.slice (0, 40), notes };
}

export async function askAnthropic (model: string, prompt: string, bars: number): Promise<AiPattern>
{
    const answer = await callAi ("anthropic", "/v1/messages", anthropicBody (model, prompt));
    const a = isObject (answer) ? answer : {};
    if (a.stop_reason === "refusal")
        throw new AiError (declined);
    if (a.stop_reason === "max_tokens")
        throw new AiError (tooLong);
    let text = "";
    if (Array.isArray (a.content))
        for (const block of a.content)
            if (isObject (block) && block.type === "text" && typeof block.text === "string")
                text += block.text;
    return parseAiPattern (text, bars);
}

export async function askOpenai (model: string, prompt: string, bars: number): Promise<AiPattern>
{
    const answer = await callAi ("openai", "/v1/chat/completions", openaiBody (model, prompt));
    const a = isObject (answer) ? answer : {};
    const choice = Array.isArray (a.choices) && isObject (a.choices[0]) ? a.choices[0] : {};
    const message = isObject (choice.message) ? choice.message : {};
    if (typeof message.refusal === "string" && message.refusal !== "")
        throw new AiError (declined);
    if (choice.finish_reason === "length")
        throw new AiError (tooLong);
    return parseAiPattern (typeof message.content === "string" ? message.content : "", bars);
}

// Generate (no source notes) or Variation (the current notes) with the AI engine.
export function aiGenerate (provider: string, model: string, request: GenerateRequest,
                            sourceNotes: readonly NoteRecord[] | null): Promise<AiPattern>
{
    const prompt = buildPrompt (request, sourceNotes);
    return provider === "anthropic" ? askAnthropic (model, prompt, request.bars)
                                    : askOpenai (model, prompt, request.bars);
}
