// Shared by the browser-driven editor tests: Debian's chromium through the document's
// playwright-core, and the child processes the tests start.
import { createRequire } from "node:module";
import { spawn, execSync } from "node:child_process";
import { existsSync } from "node:fs";
import { createInterface } from "node:readline";

const uiDir = process.env.QUORVEL_UI_DIR;
const require = createRequire (uiDir + "/package.json");
const { chromium } = require ("playwright-core");

function findChromium ()
{
    if (process.env.QUORVEL_CHROMIUM && existsSync (process.env.QUORVEL_CHROMIUM))
        return process.env.QUORVEL_CHROMIUM;
    for (const name of ["chromium", "chromium-browser", "google-chrome"])
    {
        try { return execSync (`command -v ${name}`, { encoding: "utf8" }).trim(); }
        catch { /* next */ }
    }
    throw new Error ("No chromium found on PATH");
}

export async function launchBrowser ()
{
    return chromium.launch ({
        executablePath: findChromium(),
        headless: true,
        args: ["--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update",
               "--disable-sync", "--autoplay-policy=no-user-gesture-required"],
    });
}

// Starts a program that prints lines; resolves with the child and a function that waits for
// the next line matching a pattern.
export function startProgram (file, args = [], env = {})
{
    const child = spawn (file, args, { stdio: ["pipe", "pipe", "inherit"], env: { ...process.env, ...env } });
    const lines = [];
    const waiters = [];
    createInterface ({ input: child.stdout }).on ("line", (line) => {
        lines.push (line);
        for (const w of [...waiters])
            if (w.pattern.test (line)) { waiters.splice (waiters.indexOf (w), 1); w.resolve (line); }
    });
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
    return { child, nextLine, send, stop };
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
