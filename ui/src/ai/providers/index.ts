// The AI providers the page offers, in the order of the provider select. Callers look a
// provider up here instead of testing its name.
import { anthropic } from "./anthropic";
import { openai } from "./openai";
import type { AiProvider } from "./aiProvider";

export const providers = [anthropic, openai] as const;

export type ProviderId = (typeof providers)[number]["id"];

export function isProviderId (x: unknown): x is ProviderId
{
    return providers.some ((p) => p.id === x);
}

// Saved settings are validated, so an unknown id reaches this only from a caller's mistake;
// it then reads as the default provider.
export function providerInfo (id: string): AiProvider<ProviderId>
{
    return providers.find ((p) => p.id === id) ?? anthropic;
}
