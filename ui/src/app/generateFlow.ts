// The Generate and Variation commands, apart from React and the bridge: what the press asks
// for, which engine makes the notes, and the steps every committed pattern then passes (keep
// mode, key snapping, normalisation), with the pattern's name and the status sentence.
import { normaliseNotes, snapToKey, type GenerateRequest, type NoteRecord } from "../music/model";
import { generators, type RandomSource } from "../music/generators";
import { applyKeepMode, keepModeLabels, makeVariation } from "../music/variation";
import { providerInfo, type ProviderId } from "../ai/providers";
import type { AiPattern } from "../ai/aiTypes";
import type { PatternRecord, Settings } from "../state/uiState";
import { builtinName, isOn, keepWord, readyStatus, variationName, type StatusLine } from "./appRules";

export type AiGenerate = (provider: ProviderId, model: string, request: GenerateRequest,
                          sourceNotes: readonly NoteRecord[] | null) => Promise<AiPattern>;

// What the AI engine needs to know of the chosen provider before it may ask.
export interface AiEngineState
{
    hasKey: boolean | null;
    chosenModel: string;    // empty when no model can be chosen
    error: string;          // why the model list failed, or empty
}

// Everything is taken as it was at the press, also when an AI answer arrives much later.
export interface GenerateInput
{
    isVariation: boolean;
    settings: Settings;
    pattern: PatternRecord | null;   // the current pattern
    effectiveBpm: number;
    ai: AiEngineState;
}

export interface GenerateEngines
{
    aiGenerate: AiGenerate;
    random?: RandomSource;           // the built-in engine's draws, the name's number included
}

// Nothing is made and the status says why, or a pattern is ready to be committed.
export type GenerateEnd =
    | { kind: "stopped"; status: StatusLine }
    | { kind: "made"; pattern: PatternRecord; status: StatusLine };

// The built-in engine and every refusal end at once; the AI engine first reports that it asks.
export type GenerateStep = GenerateEnd | { kind: "asking"; status: StatusLine; answer: Promise<GenerateEnd> };

const error = (msg: string): GenerateEnd => ({ kind: "stopped", status: { msg, err: true } });

interface Plan
{
    request: GenerateRequest;
    keepSource: PatternRecord | null;
    lock: Settings["lock"];
    engineWord: string;
}

// The engine's notes through the keep mode, the optional snap and the normalisation.
function finish (plan: Plan, made: NoteRecord[], name: string): GenerateEnd
{
    const { request, keepSource } = plan;
    const loopBeats = request.bars * 4;
    let notes = made;
    if (keepSource)
        notes = applyKeepMode (plan.lock, keepSource.notes, notes, loopBeats);
    if (request.snap)
        notes = notes.map ((n) => ({ ...n, p: snapToKey (request, n.p) }));
    const pattern: PatternRecord = { name, bars: request.bars, root: request.root, scale: request.scale, part: request.part,
                                     notes: normaliseNotes (notes, loopBeats) };
    const kept = keepSource ? keepWord (keepModeLabels[plan.lock]) : null;
    return { kind: "made", pattern, status: { msg: readyStatus (plan.engineWord, kept), err: false } };
}

// Called when Generate (isVariation false) or Variation is pressed.
export function startGenerate (input: GenerateInput, engines: GenerateEngines): GenerateStep
{
    const { isVariation, settings, ai } = input;
    const current = input.pattern;
    if (isVariation && ! (current && current.notes.length > 0))
        return error ("Generate something first, then press Variation.");

    // A held pattern also keeps its length; a Variation keeps the key and part it was made in.
    const keepSource = settings.lock !== "none" && current && current.notes.length > 0 ? current : null;
    const musical = isVariation && current ? current : settings;
    const request: GenerateRequest = {
        part: musical.part, root: musical.root, scale: musical.scale,
        bars: keepSource ? keepSource.bars : musical.bars,
        bpm: input.effectiveBpm, idea: settings.idea.trim(), snap: isOn (settings.snap),
    };
    const sourceNotes = isVariation && current ? current.notes : null;
    const plan: Plan = { request, keepSource, lock: settings.lock,
                         engineWord: settings.engine === "key" ? "AI pattern" : isVariation ? "Variation" : "Pattern" };

    if (settings.engine === "key")
    {
        if (ai.hasKey !== true)
            return error ("Add your " + providerInfo (settings.provider).label + " API key first.");
        if (ai.chosenModel === "")
            return error (ai.error !== "" ? ai.error : "Choose a model first.");
        // A fault thrown before the request goes out fails the same way as a failed request.
        const answer = new Promise<AiPattern> ((resolve) => resolve (engines.aiGenerate (settings.provider, ai.chosenModel, request, sourceNotes)))
            .then ((made) => finish (plan, made.notes, made.name),
                   (e: unknown) => error ("Error: " + (e instanceof Error ? e.message : String (e))));
        return { kind: "asking", status: { msg: "Asking the AI\u2026 this can take up to a minute.", err: false }, answer };
    }

    const random = engines.random ?? Math.random;
    if (current && sourceNotes)
        return finish (plan, makeVariation (request, sourceNotes, random), variationName (String (current.name)));
    // The name's number is drawn after all of the generator's draws.
    const made = generators[request.part] (request, random);
    return finish (plan, made, builtinName (request.root, request.part, random));
}
