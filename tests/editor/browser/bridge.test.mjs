// The bridge script in a real browser against the real loopback server.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, startProgram, installCaller } from "./chromium.mjs";

let server, root, browser, page;

before (async () => {
    server = startProgram (process.env.QUORVEL_BRIDGE_TEST_SERVER);
    root = (await server.nextLine (/^http:/)).trim();
    browser = await launchBrowser();
    page = await browser.newPage();
    await page.goto (root);
    await page.evaluate (installCaller);
});

after (async () => {
    await browser?.close();
    await server?.stop();
});

test ("the bridge object exists before the page's own scripts and lists the functions in order", async () => {
    assert.equal (await page.evaluate (() => window.sawBridgeFirst), true);
    assert.deepEqual (await page.evaluate (() => window.__JUCE__.initialisationData.__juce__functions),
                      ["echo", "record", "getRecord", "slow"]);
});

test ("values come back as the page sent them", async () => {
    const values = ["plain", "quote \" backslash \\ bell \u0007 nul-free \n \u2028 \ud83c\udfb9 \u00e9", 0.1, -7, 1e21,
                    true, false, { z: 1, a: [true, 2.5, "x"] }, ""];
    for (const v of values)
        assert.deepEqual (await page.evaluate ((x) => window.callNative ("echo", x), v), v);
    assert.equal (await page.evaluate (() => window.callNative ("echo")), null, "a missing argument");
});

test ("calls reach the native side in the order the page made them", async () => {
    const answers = await page.evaluate (() => Promise.all (Array.from ({ length: 60 }, (_, i) => window.callNative ("record", String (i)))));
    assert.deepEqual (answers, Array.from ({ length: 60 }, (_, i) => i + 1));
    assert.equal (await page.evaluate (() => window.callNative ("getRecord")), Array.from ({ length: 60 }, (_, i) => String (i)).join (","));
});

test ("an unregistered name never settles, and removed listeners hear nothing", async () => {
    const outcome = await page.evaluate (() => Promise.race ([
        window.callNative ("notRegistered", 1).then (() => "settled"),
        new Promise ((r) => setTimeout (() => r ("pending"), 500)),
    ]));
    assert.equal (outcome, "pending");

    const heard = await page.evaluate (async () => {
        let count = 0;
        const token = window.__JUCE__.backend.addEventListener ("__juce__complete", () => { count++; });
        await window.callNative ("echo", 1);
        window.__JUCE__.backend.removeEventListener (token);
        await window.callNative ("echo", 2);
        return count;
    });
    assert.equal (heard, 1);
});

test ("ten long calls outstanding hold up no other call", async () => {
    await page.evaluate (() => { window.slowDone = 0; for (let i = 0; i < 10; i++) window.callNative ("slow", 7000).then (() => window.slowDone++); });
    for (let i = 0; i < 5; i++)
    {
        const ms = await page.evaluate (async (n) => { const t = performance.now(); await window.callNative ("echo", n); return performance.now() - t; }, i);
        assert.ok (ms < 150, `call ${i} took ${ms} ms`);
        await new Promise ((r) => setTimeout (r, 1000));
    }
    assert.equal (await page.evaluate (() => window.slowDone), 0);
    await page.waitForFunction (() => window.slowDone === 10, null, { timeout: 10000 });
});
