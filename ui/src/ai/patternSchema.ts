// The JSON Schema both providers are asked to answer in; sent unchanged, so member
// order matters for the exact request text.
export const patternSchema = {
    type: "object",
    properties: {
        name: { type: "string" },
        notes: {
            type: "array",
            items: {
                type: "object",
                properties: {
                    pitch: { type: "number", description: "MIDI note number, 0-127" },
                    start: { type: "number", description: "start time in beats (quarter notes) from the beginning" },
                    dur: { type: "number", description: "length in beats; 0.25 = a 16th note" },
                    vel: { type: "number", description: "velocity, 1-127" },
                },
                required: ["pitch", "start", "dur", "vel"],
                additionalProperties: false,
            },
        },
    },
    required: ["name", "notes"],
    additionalProperties: false,
} as const;
