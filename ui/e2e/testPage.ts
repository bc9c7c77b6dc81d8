// Builds a small test page from document sources with Vite's build API (one IIFE script,
// kept in memory) and serves it with the document's style rules on a loopback port.
import { build, type Rollup } from "vite";
import react from "@vitejs/plugin-react";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { serveFiles, type DocumentServer } from "./browser";

const uiDir = fileURLToPath (new URL ("..", import.meta.url));

// The page's custom properties and base look, as the main style sheet sets them, so the
// controls are shown the way they look in the document.
const baseCss = `
:root { --bg:#0e0f12; --panel:#17191e; --line:#2a2d35; --ink:#e8eaef; --mute:#8b909c; --acc:#c6ff3d; --bad:#ff5c5c; color-scheme: dark; }
* { box-sizing: border-box; min-width: 0; }
body { margin: 0; background: var(--bg); color: var(--ink); font: 13px/1.5 system-ui, -apple-system, Segoe UI, Roboto, sans-serif; }
label { display: block; font-size: 12px; color: var(--mute); margin: 6px 0 3px; }
select { width: 100%; background: #0b0c0f; color: var(--ink); border: 1px solid var(--line); border-radius: 6px; padding: 6px 8px; font: inherit; font-size: 13px; }
small { display: block; font-size: 12px; color: var(--mute); margin-top: 6px; }
`;

export async function buildTestPage (entry: string): Promise<string>
{
    // Vite reads production-ness from NODE_ENV, which the test runner sets to "test"; the
    // page should use React's production build and JSX runtime, like the document.
    const nodeEnv = process.env.NODE_ENV;
    process.env.NODE_ENV = "production";
    const result = await build ({
        configFile: false,
        root: uiDir,
        logLevel: "warn",
        mode: "production",
        plugins: [react()],
        define: { "process.env.NODE_ENV": JSON.stringify ("production") },
        build: {
            write: false,
            minify: false,
            lib: { entry: fileURLToPath (new URL (entry, import.meta.url)), formats: ["iife"], name: "quorvelTestPage",
                   fileName: () => "page.js" },
        },
    }).finally (() => {
        if (nodeEnv === undefined)
            delete process.env.NODE_ENV;
        else
            process.env.NODE_ENV = nodeEnv;
    });
    const outputs = (Array.isArray (result) ? result : [result]) as Rollup.RollupOutput[];
    const chunk = outputs.flatMap ((o) => o.output).find ((o) => o.type === "chunk");
    if (! chunk || chunk.type !== "chunk")
        throw new Error ("the test page build produced no script");
    return chunk.code;
}

export async function serveTestPage (script: string): Promise<DocumentServer>
{
    const controlsCss = readFileSync (new URL ("../src/styles/controls.css", import.meta.url), "utf8");
    const html = `<!DOCTYPE html><html lang="en"><head><meta charset="UTF-8"><title>test page</title>
<style>${baseCss}${controlsCss}</style></head><body><div id="root"></div><script src="/page.js"></script></body></html>`;
    return serveFiles ({
        "/": { type: "text/html", body: html },
        "/page.js": { type: "text/javascript", body: script },
    });
}
