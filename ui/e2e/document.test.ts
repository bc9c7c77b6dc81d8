import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

const documentPath = fileURLToPath (new URL ("../dist/index.html", import.meta.url));

describe ("the packed document", () => {
    const bytes = readFileSync (documentPath);

    it ("is plain ASCII", () => {
        const offending = bytes.findIndex ((b) => b > 0x7f);
        expect (offending).toBe (-1);
    });

    it ("loads nothing else", () => {
        const text = bytes.toString ("latin1");
        expect (text).not.toMatch (/<script[^>]+\bsrc\s*=/i);
        expect (text).not.toMatch (/<link\b[^>]*>/i);
        expect (text).not.toMatch (/@import\b/);
        expect (text).not.toMatch (/url\(\s*["']?(?:https?:)?\/\//i);
        expect (text).not.toMatch (/<img\b[^>]*\bsrc\s*=\s*["']?(?!data:)/i);
    });
});

import { launchBrowser, serveDocument } from "./browser";

describe ("the packed document in chromium", () => {
    it ("renders with no console errors", async () => {
        const server = await serveDocument();
        const browser = await launchBrowser();
        try
        {
            const page = await browser.newPage();
            const errors: string[] = [];
            page.on ("console", (m) => { if (m.type() === "error") errors.push (m.text()); });
            page.on ("pageerror", (e) => errors.push (String (e)));
            await page.goto (server.url);
            await expect (page.title()).resolves.toBe ("Quorvel MIDI");
            await page.waitForSelector ("#root *");
            expect (errors).toEqual ([]);
        }
        finally
        {
            await browser.close();
            await server.close();
        }
    });
});
