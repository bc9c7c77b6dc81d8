// The bridge script in a real browser against the real loopback server.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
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

test ("an outbox larger than one emit may carry goes in parts, every call answered once", async () => {
    const answers = await page.evaluate (() => Promise.all (Array.from ({ length: 2500 }, () => window.callNative ("echo", "x"))));
    assert.equal (answers.length, 2500);
    assert.ok (answers.every ((a) => a === "x"));
});

// The server fails the first emit in three ways: the request never reaches it, it runs and its
// answer is lost, or it answers 503. The batch goes again; each call runs once and is answered.
test ("a failed emit is sent again until it arrives, and its calls run once", async () => {
    const isEmit = (url) => url.pathname.endsWith ("/__juce__/emit");
    for (const failure of ["cut before the server", "cut after the server ran it", "503"])
    {
        let failedOnce = false;
        await page.route (isEmit, async (route) => {
            if (failedOnce) return route.continue();
            failedOnce = true;
            if (failure === "503") return route.fulfill ({ status: 503, body: "" });
            if (failure === "cut after the server ran it") await route.fetch();
            return route.abort ("connectionreset");
        });
        const answer = await page.evaluate ((word) => Promise.race ([
            window.callNative ("record", word),
            new Promise ((r) => setTimeout (() => r ("never answered"), 8000)),
        ]), failure);
        await page.unroute (isEmit);
        assert.equal (typeof answer, "number", `${failure}: ${answer}`);
        assert.ok (failedOnce, failure);
        const record = (await page.evaluate (() => window.callNative ("getRecord"))).split (",");
        assert.equal (record.filter ((w) => w === failure).length, 1, `${failure}: ${record.join (",")}`);
    }
});

// Another site's page that holds the token and a page id sends many no-cors POSTs whose bodies
// are whole requests of their own: each is refused with its connection, none is read as a
// request, and no native runs.
test ("another site's page cannot slip a request into a refused one's body", async () => {
    const html = await (await fetch (root)).text();
    const id = html.match (/page = "?([0-9a-f]+)/)[1];
    const target = new URL (root);
    const body = JSON.stringify ([{ eventId: "__juce__invoke", payload: { name: "record", params: ["smuggled"], resultId: 1 } }]);
    const hidden = `POST ${target.pathname}__juce__/emit?page=${id} HTTP/1.1\r\nHost: ${target.host}\r\n`
                 + `Content-Type: application/json\r\nContent-Length: ${body.length}\r\n\r\n${body}`;

    const site = createServer ((req, res) => { res.writeHead (200, { "Content-Type": "text/html" }); res.end ("<!DOCTYPE html><title>elsewhere</title>"); });
    await new Promise ((r) => site.listen (0, "127.0.0.1", r));
    const stranger = await browser.newPage();
    try
    {
        await stranger.goto (`http://localhost:${site.address().port}/`);
        // Bodies as text and as blobs, which chromium sends differently.
        const sent = await stranger.evaluate (async ({ url, hidden }) => {
            let n = 0;
            for (let round = 0; round < 64; round++)
                await Promise.all (Array.from ({ length: 64 }, (_, i) => fetch (url, { method: "POST", mode: "no-cors",
                                                                                         body: i % 2 ? new Blob ([hidden]) : hidden })
                                                                   .then (() => { n++; }, () => { n++; })));
            await fetch (url, { method: "POST", mode: "no-cors", body: new Blob ([hidden]) }).catch (() => {});
            return n + 1;
        }, { url: `${root}__juce__/emit?page=${id}`, hidden });
        assert.equal (sent, 4097);
    }
    finally
    {
        await stranger.close();
        await new Promise ((r) => site.close (r));
    }

    const record = await page.evaluate (() => window.callNative ("getRecord"));
    assert.ok (! record.split (",").includes ("smuggled"), record);
});
