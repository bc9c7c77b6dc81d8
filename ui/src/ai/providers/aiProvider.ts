// What the page knows of one AI provider. Each provider's module holds all of it; the rest of
// the page asks the table in index.ts and never tests a provider's name.
import type { JsonObject } from "../../json";

// What a provider's answer to a generation request says, before the pattern is read from it.
export type ReplyReading =
    | { kind: "text"; text: string }  // the text that should hold the pattern's JSON
    | { kind: "declined" }            // the model refused the idea
    | { kind: "tooLong" };            // the answer ran into the token limit

// An entry of a model list that has a text id; entries without one are skipped before this.
export type ModelEntry = JsonObject & { id: string };

export interface AiProvider<Id extends string = string>
{
    id: Id;
    label: string;          // names the provider in the select and in status messages
    keyPrefix: string;      // what the provider's keys begin with: checks a pasted key
    keyUrl: string;         // the provider's page for making keys (openUrl opens https only)
    preferredModel: string; // offered first when listed; empty: the first listed model

    generatePath: string;
    requestBody (model: string, prompt: string): JsonObject;
    readReply (answer: JsonObject): ReplyReading;

    modelsPath: string;
    // The ids to offer, in the order to offer them.
    modelIds (entries: readonly ModelEntry[]): string[];
}
