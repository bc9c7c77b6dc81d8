// A host in a decimal-comma locale (as GTK and Qt hosts set the user's) with a fractional
// tempo: the bridge's answers stay JSON, and the page hears the tempo and its other answers.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { installCaller, openEditorPage } from "./chromium.mjs";

let editor, page;
const answers = [];

before (async () => {
    editor = await openEditorPage (["--locale", "de_DE.UTF-8", "--bpm", "127.5"], (newPage, root) => {
        newPage.on ("response", async (response) => {
            // The long polls that bring the native answers to the page.
            if (response.url().startsWith (root) && new URL (response.url()).pathname.endsWith ("/events"))
                try { answers.push (await response.text()); } catch { /* a navigation's body may be gone */ }
        });
    });
    ({ page } = editor);
});

after (() => editor?.close());

test ("the page shows the host's fractional tempo", async () => {
    await page.getByText (/VST3 · v1\.0\.0 · host 127\.5 BPM/).waitFor ({ timeout: 10000 });
});

test ("every answer the page receives is JSON, with the tempo as a number", async () => {
    await page.evaluate (installCaller);
    const info = await Promise.race ([page.evaluate (() => window.callNative ("getHostInfo")),
                                      new Promise ((r) => setTimeout (() => r ("no answer"), 5000))]);
    assert.notEqual (info, "no answer", "getHostInfo was never answered");
    assert.equal (info.bpm, 127.5);
    assert.equal (info.format, "VST3");

    const withTempo = answers.filter ((text) => text.includes ("\"bpm\""));
    assert.ok (withTempo.length > 0, "the page polled for the host's tempo");
    for (const text of answers.filter ((t) => t.trim() !== ""))
        assert.doesNotThrow (() => JSON.parse (text), `not JSON: ${text.slice (0, 200)}`);
    assert.ok (withTempo.some ((text) => /"bpm":127\.5[,}]/.test (text)), withTempo[0]);
});
