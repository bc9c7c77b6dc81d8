// The document alone in an ordinary browser, used as a producer would.
import { readFileSync } from "node:fs";
import { parseMidi } from "midi-file";
import { generate, initialStatus, savedState, statusText, withAppPages } from "./appPage";

const open = withAppPages();

const defaults = {
    part: "lead", root: 9, scale: "minor", bars: 4, bpm: 142, followHost: true, snap: true, engine: "builtin",
    provider: "anthropic", model: "", idea: "",
    preview: { sound: "auto", kick: true, volume: 0.8, filter: 1, reso: 0, reverb: 0.5 }, lock: "none",
};

describe ("the document in a browser", () => {
    it ("writes the defaults 150 ms after it is ready, and shows the empty screen", async () => {
        // Times the read of the stored text (the load) and the first write.
        const page = await open ({ init: () => {
            const times: Record<string, number> = {};
            (window as any).__storageTimes = times;
            const { getItem, setItem } = Storage.prototype;
            Storage.prototype.getItem = function (key) { times.read ??= performance.now(); return getItem.call (this, key); };
            Storage.prototype.setItem = function (key, value) { times.write ??= performance.now(); return setItem.call (this, key, value); };
        } });
        const state = await savedState (page);
        const times = await page.evaluate (() => (window as any).__storageTimes);
        expect (times.write - times.read).toBeGreaterThanOrEqual (150);
        expect (times.write - times.read).toBeLessThan (1000);
        expect (JSON.stringify (state)).toBe (JSON.stringify ({ v: 1, settings: defaults, pattern: null, midiOut: true }));
        expect (await statusText (page)).toBe (initialStatus);
        expect (await page.locator ("header span").textContent()).toBe ("Browser \u00b7 vdev");
        expect (await page.locator (".meta").textContent()).toBe ("\u20130 notes\u2013");
        expect (await page.locator ("#follow").count()).toBe (0);
        expect (await page.locator ("#midiout").count()).toBe (0);
        const drag = page.locator (".drag-src");
        expect (await drag.getAttribute ("class")).toBe ("drag-src");
        expect (await drag.getAttribute ("title")).toBe ("");
        expect (await page.locator (".drag-hint").count()).toBe (0);
        for (const name of ["\u25b6 Preview", "Save .mid\u2026"])
            expect (await page.getByRole ("button", { name, exact: true }).isDisabled()).toBe (true);
        expect (await page.getByRole ("button", { name: "Undo" }).isDisabled()).toBe (true);
    });

    it ("generates a pattern for each of the nine parts", async () => {
        const page = await open();
        const parts = await page.$$eval ("#part option", (os) => os.map ((o) => (o as HTMLOptionElement).value));
        expect (parts).toEqual (["lead", "acid", "arp", "bass", "offbass", "rumble", "reese", "chords", "stabs"]);
        for (const part of parts)
        {
            await page.selectOption ("#part", part);
            const name = await generate (page);
            expect (name).toMatch (new RegExp ("^A " + part + " #[1-9]\\d\\d$"));
            const count = Number ((await page.locator (".meta span").nth (1).textContent())!.split (" ")[0]);
            expect (count).toBeGreaterThan (0);
            const state = await savedState (page, (s, n) => s.pattern !== null && s.pattern.name === n, name);
            expect (state.pattern).toMatchObject ({ name, bars: 4, root: 9, scale: "minor", part });
            expect (state.pattern.notes).toHaveLength (count);
        }
        const drag = page.locator (".drag-src");
        expect (await drag.getAttribute ("class")).toBe ("drag-src ready");
        expect (await drag.getAttribute ("title")).toBe ("Drag into your DAW or piano roll");
        expect (await page.locator (".drag-hint").textContent()).toBe ("\u21f1 Drag into your DAW or piano roll");
    });

    it ("names variations v2, v3 and asks for a pattern first", async () => {
        const page = await open();
        await page.click ("text=Variation");
        expect (await statusText (page)).toBe ("Generate something first, then press Variation.");
        expect (await page.locator (".status").getAttribute ("class")).toBe ("status err");
        const name = await generate (page);
        await page.click ("text=Variation");
        expect (await statusText (page)).toBe ("Variation ready. Drag the piano roll into your DAW.");
        expect (await page.locator (".meta b").textContent()).toBe (name + " v2");
        await page.click ("text=Variation");
        expect (await page.locator (".meta b").textContent()).toBe (name + " v3");
    });

    it ("keeps the first half of an 8-bar pattern even with Bars at 4", async () => {
        const page = await open();
        await page.selectOption ("#lock", "rhythm");
        await generate (page);   // nothing to keep yet: no keep part
        await page.selectOption ("#lock", "none");
        await page.selectOption ("#bars", "8");
        const first = await generate (page);
        const eight = (await savedState (page, (s) => s.pattern?.bars === 8)).pattern;
        await page.selectOption ("#lock", "firstHalf");
        await page.selectOption ("#bars", "4");
        await generate (page, "Pattern ready (kept: first half). Drag the piano roll into your DAW.");
        const kept = (await savedState (page, (s) => s.pattern?.name !== undefined && s.settings.lock === "firstHalf" && s.settings.bars === 4 && s.pattern.bars === 8 && s.pattern.notes.length > 0 && s.pattern.name !== "")).pattern;
        expect (kept.name).not.toBe (first);
        expect (kept.bars).toBe (8);
        const firstHalf = (notes: { s: number }[]) => notes.filter ((n) => n.s < 16).map ((n) => n.s);
        expect (firstHalf (kept.notes)).toEqual (firstHalf (eight.notes));
    });

    it ("undoes back to the empty roll and redoes, by button and keys, but not in the idea field", async () => {
        const page = await open();
        const name = await generate (page);
        await page.getByRole ("button", { name: "Undo" }).click();
        expect (await statusText (page)).toBe ("Undone. Redo brings it back.");
        expect (await page.locator (".meta").textContent()).toBe ("\u20130 notes\u2013");
        await page.getByRole ("button", { name: "Redo" }).click();
        expect (await statusText (page)).toBe ("Redone.");
        expect (await page.locator (".meta b").textContent()).toBe (name);

        const second = await generate (page);
        await page.locator ("h1").click();
        await page.keyboard.press ("Control+z");
        expect (await page.locator (".meta b").textContent()).toBe (name);
        await page.keyboard.press ("Control+Shift+Z");
        expect (await page.locator (".meta b").textContent()).toBe (second);

        await page.locator ("#idea").click();
        await page.keyboard.type ("acid");
        await page.keyboard.press ("Control+z");
        expect (await page.locator (".meta b").textContent()).toBe (second);
        expect (await statusText (page)).toBe ("Redone.");
    });

    it ("starts and stops the preview, with a moving playhead, and stops when undone to nothing", async () => {
        const page = await open();
        await generate (page);
        const preview = page.getByRole ("button", { name: "\u25b6 Preview" });
        await preview.click();
        const stop = page.getByRole ("button", { name: "\u25a0 Stop" });
        await stop.waitFor();
        // The playhead is the one column in its cyan colour.
        const playheadX = () => page.evaluate (() => {
            const canvas = document.querySelector ("canvas.roll") as HTMLCanvasElement;
            const ctx = canvas.getContext ("2d")!;
            const row = ctx.getImageData (0, Math.floor (canvas.height / 2), canvas.width, 1).data;
            for (let x = 0; x < canvas.width; ++x)
                if (row[x * 4] === 0x3d && row[x * 4 + 1] === 0xd9 && row[x * 4 + 2] === 0xff)
                    return x;
            return -1;
        });
        await page.waitForFunction (() => true);
        await page.waitForTimeout (300);
        const x1 = await playheadX();
        await page.waitForTimeout (400);
        const x2 = await playheadX();
        expect (x1).toBeGreaterThan (0);
        expect (x2).not.toBe (x1);
        await stop.click();
        await preview.waitFor();
        await page.waitForTimeout (100);
        expect (await playheadX()).toBe (-1);

        await preview.click();
        await stop.waitFor();
        await page.getByRole ("button", { name: "Undo" }).click();
        await preview.waitFor();
        expect (await page.evaluate (() => document.querySelectorAll (".drag-hint").length)).toBe (0);
    });

    it ("stops the preview when undo brings back a pattern without notes", async () => {
        const empty = { name: "Blank", bars: 2, root: 0, scale: "major", part: "chords", notes: [] };
        const page = await open ({ storage: JSON.stringify ({ v: 1, settings: {}, pattern: empty, midiOut: true }) });
        await page.waitForFunction (() => document.querySelector (".meta b")?.textContent === "Blank");
        expect (await page.getByRole ("button", { name: "\u25b6 Preview" }).isDisabled()).toBe (true);
        expect (await page.locator (".drag-hint").count()).toBe (1);
        await generate (page);
        await page.getByRole ("button", { name: "\u25b6 Preview" }).click();
        await page.getByRole ("button", { name: "\u25a0 Stop" }).waitFor();
        await page.keyboard.press ("Control+z");
        await page.getByRole ("button", { name: "\u25b6 Preview" }).waitFor();
        expect (await page.locator (".meta b").textContent()).toBe ("Blank");
        expect (await page.evaluate (() => document.querySelector ("canvas.roll") !== null)).toBe (true);
    });

    it ("saves a MIDI file named after the pattern that holds its notes", async () => {
        const page = await open();
        const name = await generate (page);
        const pattern = (await savedState (page, (s) => s.pattern !== null)).pattern;
        const [download] = await Promise.all ([page.waitForEvent ("download"), page.click ("text=Save .mid\u2026")]);
        expect (download.suggestedFilename()).toBe ("Quorvel_" + name.replace (/ /g, "_") + "_A_142bpm.mid");
        expect (download.suggestedFilename()).toMatch (/^Quorvel_A_lead_#\d{3}_A_142bpm\.mid$/);
        const midi = parseMidi (readFileSync ((await download.path())!));
        expect (midi.header).toMatchObject ({ format: 0, numTracks: 1, ticksPerBeat: 96 });
        let tick = 0;
        const ons: [number, number, number][] = [];
        const offs: [number, number][] = [];
        let end = -1;
        for (const e of midi.tracks[0])
        {
            tick += e.deltaTime;
            if (e.type === "noteOn") ons.push ([tick, e.noteNumber, e.velocity]);
            if (e.type === "noteOff") offs.push ([tick, e.noteNumber]);
            if (e.type === "setTempo") expect (e.microsecondsPerBeat).toBe (422535);
            if (e.type === "trackName") expect (e.text).toBe (name);
            if (e.type === "endOfTrack") end = tick;
        }
        const round = (x: number) => Math.floor (x + 0.5);
        expect (ons).toEqual (pattern.notes.map ((n: any) => [round (n.s * 96), n.p, n.v]).sort ((a: number[], b: number[]) => a[0] - b[0] || 0));
        expect (offs).toHaveLength (pattern.notes.length);
        expect (end).toBe (4 * 384);
    });

    it ("downloads on a drag of 6 px across the roll, not on 5 px, once per press", async () => {
        const page = await open();
        await generate (page);
        const box = (await page.locator (".drag-src").boundingBox())!;
        const x = box.x + box.width / 2;
        const y = box.y + box.height / 2;
        const downloads: string[] = [];
        page.on ("download", (d) => downloads.push (d.suggestedFilename()));
        await page.mouse.move (x, y);
        await page.mouse.down();
        await page.mouse.move (x + 3, y + 4);   // 5 px away
        await page.waitForTimeout (400);
        expect (downloads).toEqual ([]);
        await page.mouse.move (x + 6, y);
        await page.mouse.move (x + 40, y + 10);
        await page.mouse.up();
        await page.waitForTimeout (400);
        expect (downloads).toHaveLength (1);
        expect (downloads[0]).toMatch (/^Quorvel_A_lead_#\d{3}_A_142bpm\.mid$/);
    });

    it ("restores settings and pattern after a reload", async () => {
        const page = await open();
        await page.selectOption ("#part", "acid");
        await page.selectOption ("select#root", "2");
        await page.selectOption ("#scale", "phryg");
        await page.fill ("#idea", "warehouse at 5am");
        const name = await generate (page);
        await savedState (page, (s) => s.pattern !== null && s.settings.idea === "warehouse at 5am");
        await page.reload();
        await page.waitForSelector (".meta b");
        expect (await page.locator (".meta b").textContent()).toBe (name);
        expect (await page.inputValue ("#part")).toBe ("acid");
        expect (await page.inputValue ("select#root")).toBe ("2");
        expect (await page.inputValue ("#scale")).toBe ("phryg");
        expect (await page.inputValue ("#idea")).toBe ("warehouse at 5am");
        expect (name).toMatch (/^D acid #/);
        expect (await page.getByRole ("button", { name: "Undo" }).isDisabled()).toBe (true);
    });

    it ("starts from the defaults without a message when the stored text is corrupt", async () => {
        const page = await open ({ storage: '{"v":1,"settings":{"part":' });
        const state = await savedState (page, (s) => s.v === 1);
        expect (state).toEqual ({ v: 1, settings: defaults, pattern: null, midiOut: true });
        expect (await statusText (page)).toBe (initialStatus);
        expect (await page.inputValue ("#part")).toBe ("lead");
    });

    it ("keeps the tempo field within 60 to 200", async () => {
        const page = await open();
        const cases: [string, string][] = [["", "142"], ["1", "60"], ["250", "200"], ["120.5", "120.5"], ["0", "142"], ["-5", "60"]];
        for (const [typed, shown] of cases)
        {
            await page.fill ("#bpm", typed);
            expect (await page.inputValue ("#bpm")).toBe (shown);
        }
        const state = await savedState (page, (s) => s.settings.bpm === 60);
        expect (state.settings.bpm).toBe (60);
        await page.fill ("#bpm", "128");
        const name = await generate (page);
        const [download] = await Promise.all ([page.waitForEvent ("download"), page.click ("text=Save .mid\u2026")]);
        expect (download.suggestedFilename()).toBe ("Quorvel_" + name.replace (/ /g, "_") + "_A_128bpm.mid");
    });

    it.each ([[860, 230], [861, 250]]) ("at %d px wide the settings column is %d px and the page does not scroll", async (width, column) => {
        const page = await open ({ width, height: 560 });
        await generate (page);
        const layout = await page.evaluate (() => ({
            controls: document.querySelector (".controls")!.getBoundingClientRect().width,
            scrollW: document.documentElement.scrollWidth, scrollH: document.documentElement.scrollHeight,
            w: document.documentElement.clientWidth, h: document.documentElement.clientHeight,
            overflow: getComputedStyle (document.body).overflow,
            roll: document.querySelector (".drag-src")!.getBoundingClientRect().height,
        }));
        expect (layout.controls).toBe (column);
        expect (layout.scrollW).toBeLessThanOrEqual (layout.w);
        expect (layout.scrollH).toBeLessThanOrEqual (layout.h);
        expect (layout.overflow).toBe ("hidden");
        expect (layout.roll).toBeGreaterThanOrEqual (160);
    });
});
