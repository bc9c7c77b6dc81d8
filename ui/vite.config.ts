/// <reference types="vitest/config" />
import { defineConfig, type Plugin } from "vite";
import { viteSingleFile } from "vite-plugin-singlefile";
import { toAsciiDocument } from "./scripts/asciiPack.ts";

// Last step of the packing: the one HTML file becomes plain ASCII.
function asciiDocument (): Plugin
{
    return {
        name: "quorvel-ascii-document",
        enforce: "post",
        generateBundle (_options, bundle)
        {
            for (const file of Object.values (bundle))
                if (file.type === "asset" && file.fileName.endsWith (".html"))
                    file.source = toAsciiDocument (String (file.source));
        },
    };
}

export default defineConfig ({
    plugins: [viteSingleFile ({ removeViteModuleLoader: true }), asciiDocument()],
    build: {
        outDir: "dist",
        emptyOutDir: true,
        modulePreload: false,
        reportCompressedSize: false,
    },
    test: {
        benchmark: { reporters: ["default", "./scripts/benchMedians.ts"] },
        projects: [
            {
                extends: true,
                test: { name: "unit", environment: "jsdom", include: ["src/**/*.test.{ts,tsx}"], globals: true,
                        benchmark: { include: ["src/**/*.bench.{ts,tsx}"] } },
            },
            {
                extends: true,
                test: { name: "browser", environment: "node", include: ["e2e/**/*.test.ts"], globals: true,
                        benchmark: { include: ["e2e/**/*.bench.ts"] },
                        testTimeout: 60000, hookTimeout: 60000, fileParallelism: false },
            },
        ],
    },
});
