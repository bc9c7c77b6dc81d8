// The one way every browser test starts Debian's chromium (the document's vitest suites in
// ui/e2e and the native tests' node scripts alike): playwright-core drives it, never a
// browser of its own download.
import { chromium } from "playwright-core";
import process from "node:process";
import { existsSync } from "node:fs";
import { execSync } from "node:child_process";

// Users may have their chromium elsewhere: QUORVEL_CHROMIUM wins, then PATH.
export function findChromium ()
{
    const fromEnv = process.env.QUORVEL_CHROMIUM;
    if (fromEnv && existsSync (fromEnv))
        return fromEnv;
    for (const name of ["chromium", "chromium-browser", "google-chrome"])
    {
        try { return execSync (`command -v ${name}`, { encoding: "utf8" }).trim(); }
        catch { /* try the next name */ }
    }
    throw new Error ("No chromium found on PATH (install Debian's chromium, or set QUORVEL_CHROMIUM)");
}

// Headless, and kept off the network it has no business with (a closed machine refuses it).
export function launchBrowser ()
{
    return chromium.launch ({
        executablePath: findChromium(),
        headless: true,
        args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
               "--disable-component-update", "--disable-sync", "--autoplay-policy=no-user-gesture-required"],
    });
}
