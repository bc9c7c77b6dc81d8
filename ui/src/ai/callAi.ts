// Sends one provider request through the native gateway and words every failure as
// one sentence for the status line. The key never passes through here.
import { nativeApi } from "../bridge/nativeBridge";
import type { AiResult } from "./aiTypes";

// Failures of the AI client; the message is the sentence the status line shows.
export class AiError extends Error
{
    constructor (message: string)
    {
        super (message);
        this.name = "AiError";
    }
}

export const unexpectedReply = "Unexpected reply from the AI service.";

// JSON.parse with "no JSON text" as undefined, so callers can word their own failure.
export function parseJsonText (text: unknown): { ok: true; value: unknown } | { ok: false }
{
    if (typeof text !== "string")
        return { ok: false };
    try { return { ok: true, value: JSON.parse (text) }; }
    catch { return { ok: false }; }
}

function isObject (x: unknown): x is Record<string, unknown>
{
    return typeof x === "object" && x !== null && ! Array.isArray (x);
}

// The native answer as the page relies on it, whatever shape actually arrived.
function readResult (raw: unknown): AiResult
{
    const r = isObject (raw) ? raw : {};
    return {
        status: typeof r.status === "number" ? r.status : 0,
        body: typeof r.body === "string" ? r.body : "",
        error: typeof r.error === "string" ? r.error : "",
    };
}

export function describeAiError (result: AiResult): string
{
    if (result.error !== "")
        return result.error;

    let detail = "";
    const parsed = parseJsonText (result.body);
    if (parsed.ok && isObject (parsed.value) && isObject (parsed.value.error)
        && typeof parsed.value.error.message === "string")
        detail = parsed.value.error.message;

    const status = result.status;
    if (status === 401 || status === 403)
        return "Your API key was rejected. Check it, or paste a new one.";
    if (status === 429)
        return "The AI provider is rate-limiting or your account is out of credit. " + detail;
    if (status === 404)
        return "Model not available on your account. " + detail;
    return detail !== "" ? detail : "AI request failed (HTTP " + status + ").";
}

export async function callAi (provider: string, path: string, body?: unknown): Promise<unknown>
{
    const bodyText = body === undefined ? "" : JSON.stringify (body);
    const result = readResult (await nativeApi.aiRequest (provider, path, bodyText));
    if (result.error !== "" || result.status < 200 || result.status >= 300)
        throw new AiError (describeAiError (result));
    const parsed = parseJsonText (result.body);
    if (! parsed.ok)
        throw new AiError (unexpectedReply);
    return parsed.value;
}

export { isObject };
