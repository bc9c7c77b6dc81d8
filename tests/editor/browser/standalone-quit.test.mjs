// The standalone program ended by the system instead of its close button: by SIGTERM (logout,
// shutdown, kill) and by losing its X display with the session. Either way the pattern made
// since it started is in its settings file, and the next start has it. Run under
// run-isolated.sh: a private HOME (so a private settings file) and display. The page is
// worked as a person does: the Generate button found on screen by its colour, clicked with
// the pointer.
import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { existsSync, readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { createInterface } from "node:readline";

const program = process.env.QUORVEL_STANDALONE;
const withDisplay = process.env.QUORVEL_WITH_DISPLAY;
const settingsFile = join (process.env.HOME, ".config", "Quorvel MIDI.settings");
const sleep = (ms) => new Promise ((r) => setTimeout (r, ms));

beforeEach (() => rmSync (settingsFile, { force: true }));

// The screen of a display as RGB pixels.
function screenshot (display)
{
    const ppm = execFileSync ("import", ["-window", "root", "-depth", "8", "ppm:-"], { env: { ...process.env, DISPLAY: display }, maxBuffer: 64 << 20 });
    const header = ppm.subarray (0, 64).toString ("latin1").match (/^P6\s+(\d+)\s+(\d+)\s+(\d+)\s/);
    return { width: Number (header[1]), height: Number (header[2]), rgb: ppm.subarray (header[0].length) };
}

// The middle of the Generate button: the page's one area filled with its accent colour.
function generateButton ({ width, height, rgb })
{
    const accent = (i) => Math.abs (rgb[i] - 0xc6) <= 4 && rgb[i + 1] >= 0xfb && Math.abs (rgb[i + 2] - 0x3d) <= 4;
    let top = -1, bottom = -1, left = width, right = -1;
    for (let y = 0; y < height; ++y)
    {
        let run = 0;
        for (let x = 0; x < width; ++x)
        {
            run = accent ((y * width + x) * 3) ? run + 1 : 0;
            if (run === 30)
            {
                if (top < 0) top = y;
                bottom = y;
                left = Math.min (left, x - 29);
                let end = x;
                while (end + 1 < width && accent ((y * width + end + 1) * 3)) ++end;
                right = Math.max (right, end);
            }
        }
    }
    return top < 0 ? null : { x: Math.round ((left + right) / 2), y: Math.round ((top + bottom) / 2) };
}

async function waitForGenerateButton (display, timeoutMs = 30000)
{
    const end = Date.now() + timeoutMs;
    for (;;)
    {
        const found = generateButton (screenshot (display));
        if (found) return found;
        if (Date.now() > end) throw new Error ("the page never showed its Generate button");
        await sleep (250);
    }
}

function click (display, { x, y })
{
    execFileSync ("xdotool", ["mousemove", String (x), String (y), "click", "1"], { env: { ...process.env, DISPLAY: display } });
}

// Starts a program; `exited` resolves with its exit code or signal.
function start (command, args = [])
{
    const child = spawn (command, args, { stdio: ["ignore", "pipe", "inherit"] });
    const lines = createInterface ({ input: child.stdout });
    const exited = new Promise ((resolve) => child.on ("exit", (code, signal) => resolve ({ code, signal })));
    return { child, lines, exited };
}

async function within (promise, ms, what)
{
    let timer;
    const timeout = new Promise ((_, reject) => { timer = setTimeout (() => reject (new Error (`${what} took over ${ms} ms`)), ms); });
    try { return await Promise.race ([promise, timeout]); }
    finally { clearTimeout (timer); }
}

// The pattern in the settings file: JUCE's own base64 of the state chunk, whose XML holds
// the UI-state text.
function savedPattern ()
{
    assert.ok (existsSync (settingsFile), "no settings file was written");
    const encoded = readFileSync (settingsFile, "utf8").match (/name="filterState" val="(\d+)\.([^"]*)"/);
    assert.ok (encoded, "the settings file holds no plug-in state");
    const alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    const chunk = Buffer.alloc (Number (encoded[1]));
    let bit = 0;
    for (const c of encoded[2])
        for (let b = 0, v = alphabet.indexOf (c); b < 6; ++b, ++bit)
            if ((v >> b) & 1 && bit >> 3 < chunk.length) chunk[bit >> 3] |= 1 << (bit & 7);
    const ui = chunk.toString ("utf8").match (/ ui="([^"]*)"/)[1]
        .replace (/&quot;/g, "\"").replace (/&apos;/g, "'").replace (/&lt;/g, "<").replace (/&gt;/g, ">")
        .replace (/&#(\d+);/g, (_, n) => String.fromCodePoint (Number (n))).replace (/&amp;/g, "&");
    return JSON.parse (ui).pattern;
}

// Generate on the page, then time for the page's save (150 ms after a change) to reach the
// processor.
async function generate (display)
{
    click (display, await waitForGenerateButton (display));
    await sleep (1500);
}

for (const signal of ["SIGTERM", "SIGINT", "SIGHUP"])
{
    test (`${signal} saves the pattern as a close does`, async () => {
        const run = start (program);
        await generate (process.env.DISPLAY);
        run.child.kill (signal);
        const exit = await within (run.exited, 10000, `quitting on ${signal}`);

        const pattern = savedPattern();
        assert.ok (pattern && pattern.notes.length > 0, "the generated pattern is in the settings file");
        assert.deepEqual (exit, { code: 0, signal: null }, "a normal quit");
    });
}

test ("the next start has the pattern that SIGTERM saved", async () => {
    const display = process.env.DISPLAY;
    const first = start (program);
    await generate (display);
    first.child.kill ("SIGTERM");
    await within (first.exited, 10000, "quitting on SIGTERM");
    const pattern = savedPattern();

    // The processor restores it, and the page, having read it, saves it back unchanged: a page
    // that had found no pattern would save none.
    const second = start (program);
    await waitForGenerateButton (display);
    await sleep (1500);
    second.child.kill ("SIGTERM");
    await within (second.exited, 10000, "quitting on SIGTERM");
    assert.ok (pattern && pattern.notes.length > 0);
    assert.deepEqual (savedPattern(), pattern);
});

test ("losing the X display saves the pattern", async () => {
    // A display of its own, whose server goes away under the program.
    const run = start (withDisplay, ["sh", "-c", "echo \"DISPLAY $DISPLAY\"; exec \"$0\"", program]);
    const display = await within (new Promise ((resolve) => run.lines.on ("line", (l) => l.startsWith ("DISPLAY ") && resolve (l.slice (8)))),
                                  30000, "starting a display");
    await generate (display);

    const server = Number (readFileSync (`/tmp/.X${display.slice (1)}-lock`, "latin1").trim());
    process.kill (server, "SIGTERM");  // as at the end of an X session
    await within (run.exited, 20000, "the program ending without its display");

    const pattern = savedPattern();
    assert.ok (pattern && pattern.notes.length > 0, "the generated pattern is in the settings file");
});
