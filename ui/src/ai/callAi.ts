// Sends one provider request through the native gateway and words every failure as
// one sentence for the status line. The key never passes through here.
import { nativeApi, type AiResponse } from "../bridge/nativeBridge";
import { isObject, parseJsonText } from "../json";
import type { ProviderId } from "./providers";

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

// The native answer as the page relies on it, whatever shape actually arrived.
function readResult (raw: unknown): AiResponse
{
    const r = isObject (raw) ? raw : {};
    return {
        status: typeof r.status === "number" ? r.status : 0,
        body: typeof r.body === "string" ? r.body : "",
        error: typeof r.error === "string" ? r.error : "",
    };
}

export function describeAiError (result: AiResponse): string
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

export async function callAi (provider: ProviderId, path: string, body?: unknown): Promise<unknown>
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
