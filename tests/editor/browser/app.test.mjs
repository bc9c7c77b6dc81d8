// The road a producer takes, end to end: a host opens the real editor of a real processor;
// chromium opens the same view's root and works the packed document against the real
// native functions, while the host's audio thread plays its transport at 128 BPM.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { bridgeCalls, bridgeTraceArguments, openEditorPage, waitFor } from "./chromium.mjs";

const home = process.env.HOME;
let editor, host, page;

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
    // The editor's own view loads the document first and reads and saves its state.
    editor = await openEditorPage (bridgeTraceArguments,
                                   () => waitFor ("the view's first calls", () => bridgeCalls().includes ("setUiState"), 20000));
    ({ host, page } = editor);
});

after (() => editor?.close());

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

test ("save reaches its native", async () => {
    await page.getByRole ("button", { name: /Save \.mid/ }).click();
    await waitFor ("saveMidi", () => bridgeCalls().includes ("saveMidi"));
});

// This page runs in chromium, not in the editor's view: the press belongs to another program,
// so no drag can start from it. The native must say so, and still leave the pattern's file in
// the MIDI folder.
test ("a drag gesture outside the editor's view writes the file and starts no drag", async () => {
    await page.evaluate (() => {
        const backend = window.__JUCE__.backend;
        const emit = backend.emitEvent.bind (backend);
        window.dragCalls = [];
        backend.emitEvent = (eventId, payload) => {
            if (eventId === "__juce__invoke" && payload.name === "startDrag")
                window.dragCalls.push ({ id: payload.resultId, bytes: payload.params[0], name: payload.params[1] });
            emit (eventId, payload);
        };
        backend.addEventListener ("__juce__complete", ({ promiseId, result }) => {
            const call = window.dragCalls.find ((c) => c.id === promiseId);
            if (call) call.answer = result;
        });
    });

    const roll = page.locator (".drag-src");
    const box = await roll.boundingBox();
    await page.mouse.move (box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move (box.x + box.width / 2 + 40, box.y + box.height / 2 + 10, { steps: 5 });
    await page.mouse.up();
    const calls = await waitFor ("the startDrag answer", () => page.evaluate (() =>
        window.dragCalls.length > 0 && "answer" in window.dragCalls[0] ? window.dragCalls : null));
    assert.equal (calls.length, 1, "one press calls startDrag once");
    assert.equal (calls[0].answer, false, "no drag started, so startDrag answers false");

    const sent = Buffer.from (calls[0].bytes, "base64");
    const folder = join (home, "Music", "Quorvel");
    const file = join (folder, calls[0].name.replace (/#/g, ""));
    assert.ok (existsSync (file), `${file} is written (the folder holds ${existsSync (folder) ? readdirSync (folder) : "nothing"})`);
    const written = readFileSync (file);
    assert.equal (written.subarray (0, 4).toString ("latin1"), "MThd");
    assert.ok (written.equals (sent), "the file holds exactly the bytes the page sent");
});

test ("a restored state whose pattern the page cannot use still shows the page, and its next save replaces the pattern", async () => {
    const texts = [
        { v: 1, settings: { part: "acid" }, pattern: { name: { a: 1 }, notes: [] }, midiOut: true },
        { v: 1, settings: { part: "acid" }, pattern: { name: "A lead #417", bars: 4, root: 9, scale: "minor", part: "lead", notes: [null] }, midiOut: true },
    ];
    for (const stored of texts)
    {
        host.send ("restore " + JSON.stringify (JSON.stringify (stored)));
        await host.nextLine (/^RESTORED/);
        assert.deepEqual ((await processorState()).pattern, stored.pattern);

        await page.reload();
        await page.getByRole ("button", { name: "Generate" }).waitFor();
        await page.locator (".meta", { hasText: "0 notes" }).waitFor();
        const replaced = await waitFor ("the page's first save", async () => {
            const s = await processorState();
            return s && s.pattern === null ? s : null;
        });
        assert.equal (replaced.settings.part, "acid");

        await page.getByRole ("button", { name: "Generate" }).click();
        const generated = await waitFor ("the new pattern in the processor", async () => {
            const s = await processorState();
            return s?.pattern?.notes?.length > 0 ? s : null;
        });
        await page.locator (".meta b", { hasText: generated.pattern.name }).waitFor();
    }
});
