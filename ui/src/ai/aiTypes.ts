import type { NoteRecord } from "../music/model";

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
