import type { NoteRecord } from "../music/model";

export type { GenerateRequest } from "../music/model";

// A pattern written by the model: a cleaned-up name and a non-empty normalised note list.
export interface AiPattern
{
    name: string;
    notes: NoteRecord[];
}

export interface ModelList
{
    models: string[];
    preferred: string;
}

// The native answer of an AI request.
export interface AiResult
{
    status: number;
    body: string;
    error: string;
}
