// The piano roll and sound bar mounted in real chromium at a pixel ratio of 2: the
// backing store follows the displayed size, and the drawn pixels are where they belong.
import type { Browser, Page } from "playwright-core";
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

    it ("shows the sound bar's knob values and the part's own sound", async () => {
        const knobs = await page.$$eval (".knob", (els) => els.map ((e) => e.getAttribute ("title")));
        expect (knobs).toEqual (["Filter: 2.9 kHz (double-click to reset)", "Reso: 0% (double-click to reset)",
                                 "Reverb: 35% (double-click to reset)", "Volume: 80% (double-click to reset)"]);
        const label = await page.$eval ("select", (s) => (s as HTMLSelectElement).options[0].text);
        expect (label).toBe ("Auto: Acid 303");
    });
});

describe ("sound bar in chromium", () => {
    const valueOf = (label: string) => page.getAttribute (`svg[aria-label="${label}"]`, "aria-valuenow");

    it ("drags a knob with the captured pointer, also far outside it, and resets it by double click", async () => {
        const box = (await page.locator ('svg[aria-label="Reso"]').boundingBox())!;
        const x = box.x + box.width / 2, y = box.y + box.height / 2;
        await page.mouse.move (x, y);
        await page.mouse.down();
        await page.mouse.move (x + 200, y - 75, { steps: 5 });
        expect (await valueOf ("Reso")).toBe ("50");
        await page.mouse.move (x + 200, y + 300, { steps: 5 });
        expect (await valueOf ("Reso")).toBe ("0");
        await page.mouse.move (x, y - 30, { steps: 3 });
        await page.mouse.up();
        expect (await valueOf ("Reso")).toBe ("20");
        await page.mouse.move (x, y - 100);
        expect (await valueOf ("Reso")).toBe ("20");
        await page.mouse.dblclick (x, y);
        expect (await valueOf ("Reso")).toBe ("0");
    });

    it ("turns a knob with the wheel and the arrow keys", async () => {
        const volume = page.locator ('svg[aria-label="Volume"]');
        const box = (await volume.boundingBox())!;
        await page.mouse.move (box.x + box.width / 2, box.y + box.height / 2);
        // The browser decides the delta it reports (it scales by the pixel ratio), so the
        // expected value follows the deltas that actually arrived.
        await volume.evaluate ((el) => {
            (window as unknown as { wheelSum: number }).wheelSum = 0;
            el.addEventListener ("wheel", (e) => { (window as unknown as { wheelSum: number }).wheelSum += (e as WheelEvent).deltaY; });
        });
        await page.mouse.wheel (0, 100);
        await page.waitForFunction (() => (window as unknown as { wheelSum: number }).wheelSum > 0);
        const delta = await page.evaluate (() => (window as unknown as { wheelSum: number }).wheelSum);
        const afterWheel = Math.round ((0.8 - delta / 500) * 100);
        await expect.poll (() => valueOf ("Volume")).toBe (String (afterWheel));
        await volume.focus();
        await page.keyboard.press ("ArrowUp");
        await page.keyboard.press ("Shift+ArrowRight");
        expect (await valueOf ("Volume")).toBe (String (afterWheel + 6));
        expect (await volume.getAttribute ("aria-valuetext")).toBe (`${afterWheel + 6}%`);
    });

    it ("picks a sound and switches the kick", async () => {
        await page.selectOption ('select[aria-label="Preview sound"]', "pad");
        expect (await page.$eval ("select", (s) => (s as HTMLSelectElement).value)).toBe ("pad");
        await page.click (".kick input");
        expect (await page.isChecked (".kick input")).toBe (false);
    });
});
