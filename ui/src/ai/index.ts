// The page's side of the AI engine.
export { systemPrompt, partBriefs, buildPrompt, formatNumber } from "./prompts";
export { patternSchema } from "./patternSchema";
export { providers, providerIds, providerInfo, preferredModels, effortModels, fallbackModels } from "./providers";
export type { ProviderId, ProviderInfo } from "./providers";
export { anthropicBody, openaiBody } from "./requestBodies";
export { AiError, callAi, describeAiError } from "./callAi";
export { parseAiPattern, askAnthropic, askOpenai, aiGenerate } from "./aiPattern";
export { listModels } from "./listModels";
export type { AiPattern, AiResult, GenerateRequest, ModelList } from "./aiTypes";
