// Request bodies of the two providers. Members stand in the order the request text
// is written in; nothing else is sent (no temperature, no token limit for OpenAI).
import { systemPrompt } from "./prompts";
import { patternSchema } from "./patternSchema";
import { effortModels, fallbackModels } from "./providers";

export function anthropicBody (model: string, prompt: string): Record<string, unknown>
{
    const outputConfig: Record<string, unknown> = {};
    if (effortModels.test (model))
        outputConfig.effort = "medium";
    outputConfig.format = { type: "json_schema", schema: patternSchema };

    const body: Record<string, unknown> = {
        model,
        max_tokens: 16000,
        system: systemPrompt,
        messages: [{ role: "user", content: prompt }],
        output_config: outputConfig,
    };
    if (fallbackModels.test (model))
        body.fallbacks = "default";
    return body;
}

export function openaiBody (model: string, prompt: string): Record<string, unknown>
{
    return {
        model,
        messages: [
            { role: "system", content: systemPrompt },
            { role: "user", content: prompt },
        ],
        response_format: {
            type: "json_schema",
            json_schema: { name: "midi_pattern", strict: true, schema: patternSchema },
        },
    };
}
