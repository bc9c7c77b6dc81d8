// Reading JSON whose shape nobody guarantees: stored state texts and the AI providers' replies.

export type JsonObject = Record<string, unknown>;

// A plain JSON object: not null and not a list.
export function isObject (x: unknown): x is JsonObject
{
    return typeof x === "object" && x !== null && ! Array.isArray (x);
}

// JSON.parse with "no JSON text" as a result rather than an exception, so that each caller
// can word its own failure.
export function parseJsonText (text: unknown): { ok: true; value: unknown } | { ok: false }
{
    if (typeof text !== "string")
        return { ok: false };
    try { return { ok: true, value: JSON.parse (text) }; }
    catch { return { ok: false }; }
}
