// Document figures in headless chromium: size of the packed file, navigation to the first
// rendered screen, and a Generate click to the painted pattern. Medians are printed at the end.
import { bench, describe } from "vitest";
import type { Browser, Page } from "playwright-core";
import { statSync } from "node:fs";
import { documentPath, launchBrowser, serveDocument, type DocumentServer } from "./browser";

let browser: Browser;
let server: DocumentServer;
let page: Page;
const firstScreen: number[] = [];
const generateToPaint: number[] = [];

const median = (xs: number[]) => { const s = [...xs].sort ((a, b) => a - b); return s.length ? s[Math.floor (s.length / 2)] : NaN; };

// Records when the mount element first holds the screen and when that frame has been painted.
function watchFirstScreen (): void
{
    const w = window as unknown as { __firstScreen?: number };
    new MutationObserver ((_, observer) => {
        if (document.querySelector ("#root .plugin"))
        {
            observer.disconnect();
            requestAnimationFrame (() => setTimeout (() => { w.__firstScreen = performance.now(); }, 0));
        }
    }).observe (document, { childList: true, subtree: true });
}

// Benchmarks have no hooks of their own here: the browser starts with the first task and
// each task prints its median when it ends (the last one also closes the browser).
let started: Promise<void> | null = null;
function start (): Promise<void>
{
    started ??= (async () => {
        server = await serveDocument();
        browser = await launchBrowser();
        page = await browser.newPage ({ viewport: { width: 820, height: 560 } });
        await page.addInitScript (watchFirstScreen);
        console.log (`document size: ${(statSync (documentPath).size / 1024).toFixed (1)} KB (goal <= 250 KB)`);
    }) ();
    return started;
}

describe ("document", () => {
    bench ("navigation to first rendered screen", async () => {
        await start();
        await page.goto (server.url);
        const t = await page.waitForFunction (() => (window as unknown as { __firstScreen?: number }).__firstScreen);
        firstScreen.push ((await t.jsonValue()) as number);
    }, {
        iterations: 20, time: 0, warmupIterations: 2, throws: true,
        teardown: (_task, mode) => {
            if (mode === "run")
                console.log (`navigation to first rendered screen: median ${median (firstScreen).toFixed (1)} ms over ${firstScreen.length} loads (goal < 150 ms)`);
        },
    });

    bench ("Generate click to painted pattern", async () => {
        await start();
        if (! page.url().startsWith (server.url))
            await page.goto (server.url);
        const ms = await page.evaluate (() => new Promise<number> ((resolve) => {
            const button = document.querySelector ("button.primary") as HTMLButtonElement;
            const t0 = performance.now();
            button.click();
            requestAnimationFrame (() => setTimeout (() => resolve (performance.now() - t0), 0));
        }));
        generateToPaint.push (ms);
    }, {
        iterations: 40, time: 0, warmupIterations: 3, throws: true,
        teardown: async (_task, mode) => {
            if (mode !== "run")
                return;
            console.log (`Generate click to painted pattern: median ${median (generateToPaint).toFixed (1)} ms over ${generateToPaint.length} clicks (goal < 30 ms)`);
            await browser?.close();
            await server?.close();
        },
    });
});
