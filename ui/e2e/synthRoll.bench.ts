// Benchmarks of the piano roll's full drawing and of scheduling one loop pass, measured
// inside headless chromium. Each bench call runs one in-page measurement loop and the
// medians it reports are printed at the end.
import { afterAll, beforeAll, bench, describe } from "vitest";
import type { Browser, Page } from "playwright-core";
import { launchBrowser, type DocumentServer } from "./browser";
import { buildTestPage, serveTestPage } from "./testPage";
import type { TestPageApi } from "./pages/synthRollPage";
import { densePattern } from "./patterns";
import { generateLead, generateStabs } from "../src/music/generators";
import { seededSource } from "../src/music/testRandom";

let server: DocumentServer;
let browser: Browser;
let page: Page;
const notes = densePattern();
const drawMedians: number[] = [];
const drawScriptMedians: number[] = [];
const passMedians: number[] = [];
const chainMedians: number[] = [];
const playMedians: number[] = [];
let sources = 0;
// What the generators make at 16 bars, for comparison with the dense pattern.
const request = { root: 9, scale: "minor" as const, bars: 16 };
const generated = { lead: generateLead (request, seededSource (3)), stabs: generateStabs (request, seededSource (3)) };
const generatedMedians: Record<string, number[]> = { lead: [], stabs: [] };

type Window = { testPage: TestPageApi };

beforeAll (async () => {
    server = await serveTestPage (await buildTestPage ("./pages/synthRollPage.tsx"));
    browser = await launchBrowser();
    page = await browser.newPage ({ viewport: { width: 1900, height: 1500 }, deviceScaleFactor: 2 });
    await page.goto (server.url);
    await page.waitForFunction (() => "testPage" in window);
});

afterAll (async () => {
    const median = (xs: number[]) => [...xs].sort ((a, b) => a - b)[Math.floor (xs.length / 2)] ?? NaN;
    console.log (`piano roll, 16 bars, ${notes.length} notes, 1800 x 1400 CSS px at devicePixelRatio 2: `
                 + `median full draw ${median (drawMedians).toFixed (2)} ms with rasterising (goal < 4 ms), `
                 + `${median (drawScriptMedians).toFixed (2)} ms of script`);
    console.log (`supersaw, one loop pass of ${notes.length} notes (${sources} sources): `
                 + `median scheduling ${median (passMedians).toFixed (1)} ms (goal < 20 ms); `
                 + `building a run's chain ${median (chainMedians).toFixed (1)} ms; whole play() ${median (playMedians).toFixed (1)} ms`);
    for (const [part, list] of Object.entries (generated))
        console.log (`generated 16-bar ${part} pattern, ${list.length} notes, ${part === "lead" ? "supersaw" : "stab"}: `
                     + `median scheduling of one pass ${median (generatedMedians[part]).toFixed (1)} ms`);
    await browser?.close();
    await server?.close();
});

describe ("preview synth and piano roll", () => {
    bench ("110 full piano-roll draws, half read back (16 bars, 1024 notes, 1800x1400 @2x)", async () => {
        const result = await page.evaluate ((n) => (window as unknown as Window).testPage.benchDraw (
            n, { root: 9, scale: "minor", bars: 16 }, 1800, 1400, 50), notes);
        drawMedians.push (result.withRaster);
        drawScriptMedians.push (result.script);
    }, { iterations: 5, warmupIterations: 1, time: 0 });

    bench ("6 supersaw loop passes of 1024 notes, each with its chain", async () => {
        const result = await page.evaluate ((n) => (window as unknown as Window).testPage.benchPass (n, 16, 5), notes);
        passMedians.push (result.median);
        chainMedians.push (result.chain);
        sources = result.sources;
    }, { iterations: 3, warmupIterations: 1, time: 0 });

    bench ("6 loop passes of a generated 16-bar lead (supersaw) and stab pattern (stab)", async () => {
        for (const [part, list] of Object.entries (generated))
        {
            const result = await page.evaluate (([n, sound]) => (window as unknown as Window).testPage.benchPass (n, 16, 5, sound),
                                                [list, part === "lead" ? "supersaw" : "stab"] as const);
            generatedMedians[part].push (result.median);
        }
    }, { iterations: 3, warmupIterations: 0, time: 0 });

    bench ("3 PreviewSynth.play runs of that pattern (chain and first pass)", async () => {
        const result = await page.evaluate ((n) => (window as unknown as Window).testPage.benchSchedule (n, 16, 3), notes);
        playMedians.push (result.median);
    }, { iterations: 3, warmupIterations: 0, time: 0 });
});
