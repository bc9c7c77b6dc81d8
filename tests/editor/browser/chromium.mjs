// Shared by the browser-driven native tests: Debian's chromium through the document's one
// launcher (ui/e2e/chromium.js), and the child processes the tests start.
import { spawn } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { createInterface } from "node:readline";
import { join } from "node:path";

import { launchBrowser } from "../../../ui/e2e/chromium.js";

export { launchBrowser };

// Starts a program that prints lines; resolves with the child, a function that waits for the
// next line matching a pattern, and `output`: every line and error text it printed.
export function startProgram (file, args = [], env = {})
{
    const child = spawn (file, args, { stdio: ["pipe", "pipe", "pipe"], env: { ...process.env, ...env } });
    const output = [];
    const lines = [];
    const waiters = [];
    createInterface ({ input: child.stdout }).on ("line", (line) => {
        output.push (line);
        lines.push (line);
        // A line goes to one waiter only.
        const w = waiters.find ((candidate) => candidate.pattern.test (line));
        if (w) { waiters.splice (waiters.indexOf (w), 1); w.resolve (line); }
    });
    child.stderr.setEncoding ("utf8");
    child.stderr.on ("data", (text) => { output.push (text); process.stderr.write (text); });
    const nextLine = (pattern, timeoutMs = 20000) => new Promise ((resolve, reject) => {
        const seen = lines.find ((l) => pattern.test (l));
        if (seen) { lines.splice (lines.indexOf (seen), 1); return resolve (seen); }
        const w = { pattern, resolve: (l) => { clearTimeout (timer); lines.splice (lines.indexOf (l), 1); resolve (l); } };
        const timer = setTimeout (() => { waiters.splice (waiters.indexOf (w), 1); reject (new Error (`no line matching ${pattern}`)); }, timeoutMs);
        waiters.push (w);
    });
    const send = (line) => child.stdin.write (line + "\n");
    const stop = () => new Promise ((resolve) => {
        if (child.exitCode !== null || child.signalCode !== null) return resolve (child.exitCode ?? child.signalCode);
        child.on ("exit", (code) => resolve (code));
        child.stdin.end();
    });
    return { child, output, nextLine, send, stop };
}

// Starts the editor's test host with args and opens the root of its view in chromium, until
// the page shows its Generate button. beforeLoad (page, root) runs before the page loads: to
// wait for the editor's own view, or to listen to the page's traffic. close() ends the
// browser and the host; a start that fails ends them itself.
export async function openEditorPage (args, beforeLoad = async () => {})
{
    const editor = { host: startProgram (process.env.QUORVEL_EDITOR_TEST_HOST, args), root: "", browser: null, page: null };
    editor.close = async () => { await editor.browser?.close(); await editor.host.stop(); };
    try
    {
        editor.root = (await editor.host.nextLine (/^ROOT /)).slice (5).trim();
        editor.browser = await launchBrowser();
        editor.page = await editor.browser.newPage();
        await beforeLoad (editor.page, editor.root);
        await editor.page.goto (editor.root);
        await editor.page.getByRole ("button", { name: "Generate" }).waitFor();
    }
    catch (e)
    {
        await editor.close();
        throw e;
    }
    return editor;
}

// The page's side of a call, as the document's bridge client makes it.
export const installCaller = () => {
    const pending = new Map();
    let nextId = 1;
    window.__JUCE__.backend.addEventListener ("__juce__complete", (p) => {
        const resolve = pending.get (p.promiseId);
        pending.delete (p.promiseId);
        if (resolve) resolve (p.result);
    });
    window.callNative = (name, ...params) => new Promise ((resolve) => {
        const id = nextId++;
        pending.set (id, resolve);
        window.__JUCE__.backend.emitEvent ("__juce__invoke", { name, params, resultId: id });
    });
};

// Polls condition until it gives something truthy, which it returns.
export async function waitFor (what, condition, timeoutMs = 15000)
{
    const end = Date.now() + timeoutMs;
    for (;;)
    {
        const value = await condition();
        if (value) return value;
        if (Date.now() > end) throw new Error (`timed out waiting for ${what}`);
        await new Promise ((r) => setTimeout (r, 50));
    }
}

// Where a test host started with bridgeTraceArguments notes the natives its pages call.
export const bridgeTrace = join (process.env.HOME, "bridge-trace.txt");
export const bridgeTraceArguments = ["--bridge-trace", bridgeTrace];

// The natives the pages have called so far, from a test host's trace file.
export function bridgeCalls (trace = bridgeTrace)
{
    const text = existsSync (trace) ? readFileSync (trace, "utf8") : "";
    return text.split ("\n").filter (Boolean).map ((l) => l.replace (/^invoke /, ""));
}
