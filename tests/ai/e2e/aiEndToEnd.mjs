// Shared by the AI end-to-end tests: the loopback fake provider, the test host process, the
// page on the host's view root and the search of every place a key must never show up.
import { bridgeCalls, bridgeTraceArguments, launchBrowser, startProgram, waitFor } from "../../editor/browser/chromium.mjs";
import { createServer } from "node:http";
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";

export const rateLimit = { type: "error", error: { type: "rate_limit_error", message: "Slow down." } };

// A fake provider on a free loopback port: records every request and answers from
// `answers` ("METHOD path" -> [status, value]); with `rateLimited` set it answers 429, and
// while `held` is a list it keeps the answers there until the test lets them go.
export async function startFakeProvider (answers)
{
    const provider = { requests: [], rateLimited: false, held: null, url: "" };
    const server = createServer ((req, res) => {
        let body = "";
        req.setEncoding ("utf8");
        req.on ("data", (c) => { body += c; });
        req.on ("end", () => {
            const record = { method: req.method, url: req.url, headers: req.headers, body, answered: false };
            provider.requests.push (record);
            const answer = () => {
                const [status, value] = provider.rateLimited ? [429, rateLimit]
                                      : answers[`${req.method} ${req.url}`] ?? [404, { error: { message: "no such endpoint" } }];
                res.writeHead (status, { "Content-Type": "application/json" });
                res.end (JSON.stringify (value), () => { record.answered = true; });
            };
            if (provider.held) provider.held.push (answer); else answer();
        });
    });
    await new Promise ((resolve) => server.listen (0, "127.0.0.1", resolve));
    provider.url = `http://127.0.0.1:${server.address().port}`;
    provider.close = () => new Promise ((resolve) => server.close (resolve));
    return provider;
}

// The test host (tests/ai/e2e/AiEndToEndHost.cpp); its output is kept for the key search.
export function startHost (fakeProviderUrl)
{
    const host = startProgram (process.env.QUORVEL_AI_TEST_HOST, bridgeTraceArguments, { QUORVEL_TEST_FAKE_PROVIDER: fakeProviderUrl });
    const command = (name, pattern) => { const line = host.nextLine (pattern); host.send (name); return line; };
    const uiStateText = async () => JSON.parse ((await command ("state", /^STATE /)).slice (6));
    const stateChunk = async () => Buffer.from ((await command ("chunk", /^CHUNK /)).slice (6), "base64").toString ("latin1");
    return { ...host, command, uiStateText, stateChunk };
}

// The whole set-up of a run: a fake provider with `answers`, the host reaching it, and
// chromium on the host's view root. Every answer of the bridge is kept in `bridgeAnswers`
// for the key search. `close` ends all three.
export async function openHostPage (answers)
{
    const run = { bridgeAnswers: [] };
    run.close = async () => {
        await run.browser?.close();
        await run.host?.stop();
        await run.provider?.close();
    };
    try
    {
        run.provider = await startFakeProvider (answers);
        run.host = startHost (run.provider.url);
        const root = (await run.host.nextLine (/^ROOT /)).slice (5).trim();
        // The editor's own view loads the document too, reads the state and saves it once;
        // chromium's page comes after that, so that first save cannot land on its work.
        await waitFor ("the view's first save", () => bridgeCalls().includes ("setUiState"), 20000);
        run.browser = await launchBrowser();
        run.page = await run.browser.newPage();
        run.page.on ("response", async (response) => {
            if (! response.url().startsWith (root)) return;
            try { run.bridgeAnswers.push (await response.text()); } catch { /* a navigation's body may be gone */ }
        });
        await run.page.goto (root);
        return run;
    }
    catch (error)
    {
        // Whatever did start must not keep the test process alive.
        await run.close();
        throw error;
    }
}

export { waitFor };

// Every place of the run a key could leak to: the texts given, and every file under the
// test's home folders (the run's own and the keyring's).
export function placesToSearch (texts)
{
    const places = { ...texts };
    for (const home of [process.env.HOME, process.env.QUORVEL_TEST_HOME].filter (Boolean))
        for (const file of filesUnder (home))
            places[file] = readFileSync (file).toString ("latin1");
    return places;
}

function filesUnder (dir)
{
    const found = [];
    for (const name of readdirSync (dir))
    {
        const path = join (dir, name);
        const info = statSync (path, { throwIfNoEntry: false });
        if (! info) continue;
        if (info.isDirectory()) found.push (...filesUnder (path));
        else if (info.isFile()) found.push (path);
    }
    return found;
}
