// The preset voices rendered for real through chromium's Web Audio, with the synth's own
// master chain: each must sound, stay finite and come out of the compressor unclipped.
import type { Browser, Page } from "playwright-core";
import { launchBrowser, type DocumentServer } from "./browser";
import { buildTestPage, serveTestPage } from "./testPage";
import type { RenderRequest, RenderResult, TestPageApi } from "./pages/synthRollPage";
import { acidLine } from "./patterns";
import { soundPresets } from "../src/synth/presets";
import type { PresetId } from "../src/synth/sounds";

const sampleRate = 44100;
let server: DocumentServer;
let browser: Browser;
let page: Page;

beforeAll (async () => {
    server = await serveTestPage (await buildTestPage ("./pages/synthRollPage.tsx"));
    browser = await launchBrowser();
    page = await browser.newPage();
    await page.goto (server.url);
    await page.waitForFunction (() => "testPage" in window);
});

afterAll (async () => {
    await browser?.close();
    await server?.close();
});

function render (req: RenderRequest): Promise<RenderResult>
{
    return page.evaluate ((r) => (window as unknown as { testPage: TestPageApi }).testPage.renderOffline (r), req);
}

// Share of the signal's energy below the given frequency, from a plain radix-2 FFT.
function energyBelow (samples: number[], hz: number): number
{
    const n = 1 << Math.floor (Math.log2 (samples.length));
    const re = Float64Array.from (samples.slice (0, n));
    const im = new Float64Array (n);
    for (let i = 1, j = 0; i < n; ++i)
    {
        let bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
        {
            [re[i], re[j]] = [re[j], re[i]];
            [im[i], im[j]] = [im[j], im[i]];
        }
    }
    for (let len = 2; len <= n; len <<= 1)
    {
        const angle = -2 * Math.PI / len;
        for (let i = 0; i < n; i += len)
            for (let k = 0; k < len / 2; ++k)
            {
                const wr = Math.cos (angle * k), wi = Math.sin (angle * k);
                const a = i + k, b = a + len / 2;
                const tr = re[b] * wr - im[b] * wi, ti = re[b] * wi + im[b] * wr;
                re[b] = re[a] - tr; im[b] = im[a] - ti;
                re[a] += tr; im[a] += ti;
            }
    }
    let low = 0, total = 0;
    for (let k = 1; k < n / 2; ++k)
    {
        const e = re[k] * re[k] + im[k] * im[k];
        total += e;
        if (k * sampleRate / n < hz)
            low += e;
    }
    return low / total;
}

// A one-bar loop per preset, in the register and shape its parts use, with the kick.
const loops: Record<PresetId, { p: number; s: number; d: number; v: number }[]> = {
    supersaw: [{ p: 69, s: 0, d: 0.75, v: 110 }, { p: 72, s: 1, d: 0.5, v: 100 }, { p: 76, s: 2, d: 1.5, v: 127 }],
    hoover: [{ p: 57, s: 0, d: 1.5, v: 120 }, { p: 60, s: 2, d: 1.5, v: 110 }],
    acid: acidLine (1),
    pluck: [0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5].map ((s, i) => ({ p: [69, 72, 76, 81][i % 4], s, d: 0.25, v: 100 })),
    // Four-note chords at full velocity: the loudest onsets any part makes.
    stab: [0.5, 1.5, 2.5, 3.5].flatMap ((s) => [57, 60, 64, 67].map ((p) => ({ p, s, d: 0.25, v: 127 }))),
    pad: [57, 60, 64, 67].map ((p) => ({ p, s: 0, d: 4, v: 90 })),
    rumble: [0.25, 0.5, 0.75, 1.25, 1.5, 1.75, 2.25, 2.5, 2.75, 3.25, 3.5, 3.75].map ((s) => ({ p: 33, s, d: 0.2, v: 100 })),
    reese: [{ p: 33, s: 0, d: 2, v: 110 }, { p: 36, s: 2, d: 2, v: 110 }],
};

describe ("preview presets rendered in chromium", () => {
    it.each (Object.keys (soundPresets) as PresetId[]) ("%s sounds, stays finite and does not clip", async (preset) => {
        const voice = await render ({ preset, notes: loops[preset], bpm: 142, bars: 1, kick: false, seconds: 2.5, sampleRate });
        expect (voice.finite).toBe (true);
        expect (voice.rms).toBeGreaterThan (0.02);
        expect (voice.peak).toBeLessThanOrEqual (1);
        const withKick = await render ({ preset, notes: loops[preset], bpm: 142, bars: 1, kick: true, seconds: 2.5, sampleRate });
        expect (withKick.finite).toBe (true);
        expect (withKick.peak).toBeLessThanOrEqual (1);
    });

    it ("keeps a lead's energy above 200 Hz", async () => {
        const result = await render ({ preset: "supersaw", notes: loops.supersaw, bpm: 142, bars: 1, kick: false,
                                       seconds: 2, sampleRate });
        expect (result.rms).toBeGreaterThan (0.01);
        expect (energyBelow (result.left, 200)).toBeLessThan (0.2);
    });

    it ("puts the kick's energy below 200 Hz", async () => {
        const result = await render ({ preset: null, notes: [], bpm: 120, bars: 1, kick: true, seconds: 2, sampleRate });
        expect (result.finite).toBe (true);
        expect (result.rms).toBeGreaterThan (0.02);
        expect (energyBelow (result.left, 200)).toBeGreaterThan (0.9);
    });
});
