/// <reference types="vitest/config" />
import { defineConfig, type Plugin } from "vite";
import { viteSingleFile } from "vite-plugin-singlefile";
import { toAsciiDocument } from "./scripts/asciiPack.ts";
import BenchMedians from "./scripts/benchMedians.ts";

// The inlined script is one strict function scope (an IIFE) run as a classic script
// after the mount element, so it becomes the body's last element.
function scriptAtBodyEnd (html: string): string
{
    const script = /<script type="module" crossorigin>([\s\S]*?)<\/script>\s*/;
    const found = script.exec (html);
    if (! found)
        return html;
    if (/^\s*(import|export)\b/m.test (found[1]))
        throw new Error ("the packed script must not import or export anything");
    const code = "(function () {\n\"use strict\";\n" + found[1] + "\n})();";
    return html.replace (script, "").replace ("</body>", () => "<script>" + code + "</script>\n</body>");
}

// Last step of the packing: the one HTML file becomes plain ASCII.
function asciiDocument (): Plugin
{
    return {
        name: "quorvel-ascii-document",
        enforce: "post",
        // Runs after the single-file plugin has inlined the script and the styles.
        generateBundle: { order: "post", handler (_options, bundle)
        {
            for (const file of Object.values (bundle))
                if (file.type === "asset" && file.fileName.endsWith (".html"))
                    file.source = toAsciiDocument (scriptAtBodyEnd (String (file.source)));
        } },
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
        benchmark: { reporters: ["default", new BenchMedians()] },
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
                        testTimeout: 60000, hookTimeout: 60000,
                        // One chromium at a time: the files share the machine and its timings.
                        poolOptions: { forks: { singleFork: true } } },
            },
        ],
    },
});
