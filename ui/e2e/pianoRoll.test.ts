// The piano roll and sound bar mounted in real chromium at a pixel ratio of 2: the
// backing store follows the displayed size, and the drawn pixels are where they belong.
import type { Browser, Page } from "playwright-core";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchBrowser, type DocumentServer } from "./browser";
import { buildTestPage, serveTestPage } from "./testPage";
import type { TestPageApi } from "./pages/synthRollPage";
import { acidLine } from "./patterns";

let server: DocumentServer;
let browser: Browser;
let page: Page;
const notes = acidLine (4);

beforeAll (async () => {
    server = await serveTestPage (await buildTestPage ("./pages/synthRollPage.tsx"));
    browser = await launchBrowser();
    page = await browser.newPage ({ viewport: { width: 960, height: 460 }, deviceScaleFactor: 2 });
    await page.goto (server.url);
    await page.waitForFunction (() => "testPage" in window);
    await page.evaluate ((n) => (window as unknown as { testPage: TestPageApi }).testPage.mountDemo (n, { root: 9, scale: "minor", bars: 4 }),
                         notes);
    await page.waitForSelector ("canvas.roll");
});

afterAll (async () => {
    await browser?.close();
    await server?.close();
});

describe ("piano roll in chromium", () => {
    it ("sizes the backing store to the displayed size times the pixel ratio", async () => {
        const size = await page.$eval ("canvas.roll", (c) => {
            const canvas = c as HTMLCanvasElement;
            return { cw: canvas.clientWidth, ch: canvas.clientHeight, w: canvas.width, h: canvas.height };
        });
        expect (size.cw).toBeGreaterThan (800);
        expect (size.ch).toBeGreaterThan (300);
        expect ([size.w, size.h]).toEqual ([size.cw * 2, size.ch * 2]);
    });

    it ("paints notes, rows and the key column where they belong", async () => {
        const lowest = Math.min (...notes.map ((n) => n.p));
        const highest = Math.max (...notes.map ((n) => n.p));
        const first = notes[0];
        const pixels = await page.$eval ("canvas.roll", (c, args) => {
            const canvas = c as HTMLCanvasElement;
            const g = canvas.getContext ("2d")!;
            const W = canvas.clientWidth, H = canvas.clientHeight;
            const rows = args.highest - args.lowest + 5;
            const h = H / rows, w = (W - 40) / 16;
            const pick = (x: number, y: number) => Array.from (g.getImageData (Math.round (x * 2), Math.round (y * 2), 1, 1).data);
            return {
                note: pick (40 + args.s * w + 0.4 * w * args.d, (args.highest + 2 - args.p) * h + h / 2),
                background: pick (20, H - 2),
                topRow: pick (40 + 0.6 * w, h / 2),
            };
        }, { lowest, highest, s: first.s, d: first.d, p: first.p });
        // Accent green at velocity opacity over the dark rows.
        expect (pixels.note[1]).toBeGreaterThan (150);
        expect (pixels.note[2]).toBeLessThan (80);
        expect (pixels.background.slice (0, 3)).toEqual ([11, 12, 15]);
        expect (Math.max (...pixels.topRow.slice (0, 3))).toBeLessThan (40);
    });

    it ("looks right: screenshot of a 4-bar pattern with the sound bar", async () => {
        const dir = mkdtempSync (join (tmpdir(), "quorvel-roll-"));
        const file = join (dir, "piano-roll.png");
        await page.screenshot ({ path: file });
        await page.locator (".soundbar").screenshot ({ path: join (dir, "sound-bar.png") });
        console.log (`piano roll and sound bar screenshots: ${dir}`);
        const knobs = await page.$$eval (".knob", (els) => els.map ((e) => e.getAttribute ("title")));
        expect (knobs).toEqual (["Filter: 2.9 kHz (double-click to reset)", "Reso: 0% (double-click to reset)",
                                 "Reverb: 35% (double-click to reset)", "Volume: 80% (double-click to reset)"]);
        const label = await page.$eval ("select", (s) => (s as HTMLSelectElement).options[0].text);
        expect (label).toBe ("Auto: Acid 303");
    });
});
