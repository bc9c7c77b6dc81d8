// The road a producer takes, end to end: a host opens the real editor of a real processor;
// chromium opens the same view's root and works the packed document against the real
// native functions, while the host's audio thread plays its transport at 128 BPM.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { bridgeCalls, bridgeTraceArguments, launchBrowser, startProgram, waitFor } from "./chromium.mjs";

const home = process.env.HOME;
let host, root, browser, page;

async function processorState ()
{
    host.send ("state");
    const line = await host.nextLine (/^STATE /);
    const text = JSON.parse (line.slice (6));
    return text === "" ? null : JSON.parse (text);
}

async function midiEvents ()
{
    host.send ("midi");
    return (await host.nextLine (/^MIDI/)).slice (5).split (" ").filter (Boolean);
}

before (async () => {
    host = startProgram (process.env.QUORVEL_EDITOR_TEST_HOST, bridgeTraceArguments);
    root = (await host.nextLine (/^ROOT /)).slice (5).trim();
    // The editor's own view loads the document first and reads and saves its state.
    await waitFor ("the view's first calls", () => bridgeCalls().includes ("setUiState"), 20000);
    browser = await launchBrowser();
    page = await browser.newPage();
    await page.goto (root);
    await page.getByRole ("button", { name: "Generate" }).waitFor();
});

after (async () => {
    await browser?.close();
    await host?.stop();
});

test ("the page's header shows the host's format and tempo", async () => {
    await page.getByText (/VST3 · v1\.0\.0 · host 128 BPM/).waitFor ({ timeout: 5000 });
});

test ("a generated pattern reaches the processor and plays on channel 1", async () => {
    await page.getByRole ("button", { name: "Generate" }).click();
    const state = await waitFor ("the pattern in the processor", async () => {
        const s = await processorState();
        return s && s.pattern && s.pattern.notes.length > 0 ? s : null;
    });

    const pitches = new Set (state.pattern.notes.map ((n) => n.p));
    await midiEvents();  // what played before the pattern arrived
    const played = await waitFor ("notes from the processor", async () => {
        const on = (await midiEvents()).filter ((e) => e.startsWith ("on:"));
        return on.length > 0 ? on : null;
    });

    for (const e of played)
    {
        const [, channel, note] = e.split (":");
        assert.equal (channel, "1");
        assert.ok (pitches.has (Number (note)), `note ${note} is one of the pattern's`);
    }
});

test ("a reloaded page takes its state back from the processor", async () => {
    const before = await processorState();
    await page.reload();
    await page.getByRole ("button", { name: "Generate" }).waitFor();
    await new Promise ((r) => setTimeout (r, 1000));  // the page saves its state 150 ms after loading
    const after = await processorState();
    assert.deepEqual (after.pattern, before.pattern);
    assert.deepEqual (after.settings, before.settings);
});

test ("save and drag reach the natives", async () => {
    await page.getByRole ("button", { name: /Save \.mid/ }).click();
    await waitFor ("saveMidi", () => bridgeCalls().includes ("saveMidi"));

    const roll = page.locator (".drag-src");
    const box = await roll.boundingBox();
    await page.mouse.move (box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move (box.x + box.width / 2 + 40, box.y + box.height / 2 + 10, { steps: 5 });
    await page.mouse.up();
    await waitFor ("startDrag", () => bridgeCalls().includes ("startDrag"));

    const folder = join (home, "Music", "Quorvel");
    const written = await waitFor ("the drag file", () => existsSync (folder) && readdirSync (folder).find ((f) => f.endsWith (".mid")));
    const bytes = readFileSync (join (folder, written));
    assert.equal (bytes.subarray (0, 4).toString ("latin1"), "MThd");
    assert.ok (! written.includes ("#"), written);
});
