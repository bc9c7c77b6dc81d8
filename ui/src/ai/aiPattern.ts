// Asks a provider for a pattern and reads its answer into a named, normalised pattern.
import { normaliseNotes, type GenerateRequest, type NoteRecord } from "../music/model";
import { isObject, parseJsonText } from "../json";
import { AiError, callAi } from "./callAi";
import { buildPrompt } from "./prompts";
import { providerInfo, type ProviderId } from "./providers";
import type { AiProvider } from "./providers/aiProvider";
import type { AiPattern } from "./aiTypes";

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

// Transport and status first (in callAi), then refusal, then length, then the pattern.
export async function askProvider (provider: AiProvider<ProviderId>, model: string, prompt: string, bars: number): Promise<AiPattern>
{
    const answer = await callAi (provider.id, provider.generatePath, provider.requestBody (model, prompt));
    const reading = provider.readReply (isObject (answer) ? answer : {});
    if (reading.kind === "declined")
        throw new AiError (declined);
    if (reading.kind === "tooLong")
        throw new AiError (tooLong);
    return parseAiPattern (reading.text, bars);
}

// Generate (no source notes) or Variation (the current notes) with the AI engine.
export function aiGenerate (provider: ProviderId, model: string, request: GenerateRequest,
                            sourceNotes: readonly NoteRecord[] | null): Promise<AiPattern>
{
    return askProvider (providerInfo (provider), model, buildPrompt (request, sourceNotes), request.bars);
}
