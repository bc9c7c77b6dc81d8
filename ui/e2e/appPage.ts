// Opens the packed document the way a producer does and collects what the tests look at.
import type { Browser, BrowserContext, Page } from "playwright-core";
import { addFakeJuce } from "./fakeJuce";
import { launchBrowser, serveDocument, type DocumentServer } from "./browser";
import { stateStorageKey } from "../src/bridge/nativeBridge";

export const storageKey = stateStorageKey;
export const readyText = "Pattern ready. Drag the piano roll into your DAW.";
export const initialStatus = "Press Generate, then drag the piano roll into your DAW.";

export interface OpenPage { context: BrowserContext; page: Page; errors: string[]; }

export interface OpenOptions
{
    width?: number;
    height?: number;
    storage?: string;       // UI-state text in localStorage before the page loads
    juce?: string | false;  // a fake native bridge holding this stored UI-state text
    init?: () => void;      // runs in the page before its script
}

export async function openApp (browser: Browser, url: string, options: OpenOptions = {}): Promise<OpenPage>
{
    const context = await browser.newContext ({ viewport: { width: options.width ?? 1000, height: options.height ?? 640 },
                                                acceptDownloads: true });
    const page = await context.newPage();
    const errors: string[] = [];
    page.on ("console", (m) => { if (m.type() === "error") errors.push (m.text()); });
    page.on ("pageerror", (e) => errors.push (String (e)));
    if (options.storage !== undefined)
        await page.addInitScript (([key, text]) => { if (! sessionStorage.getItem ("seeded")) { localStorage.setItem (key, text); sessionStorage.setItem ("seeded", "1"); } },
                                  [storageKey, options.storage] as const);
    if (options.init)
        await page.addInitScript (options.init);
    if (options.juce !== undefined && options.juce !== false)
        await addFakeJuce (page, options.juce);
    await page.goto (url);
    await page.waitForSelector (".plugin");
    return { context, page, errors };
}

// The UI-state text the page last wrote in an ordinary browser.
export async function storedState (page: Page): Promise<any>
{
    const text = await page.evaluate ((key) => localStorage.getItem (key), storageKey);
    return text === null ? null : JSON.parse (text);
}

// Waits for the 150 ms save after the last change, then reads what was written.
// The check runs in the page, so it sees only the state and the one argument given.
export async function savedState<A = undefined> (page: Page, check: (state: any, arg: A) => boolean = () => true, arg?: A): Promise<any>
{
    await page.waitForFunction (([key, source, a]) => {
        const text = localStorage.getItem (key as string);
        if (text === null)
            return false;
        let state: unknown;
        try { state = JSON.parse (text); }
        catch { return false; }
        return (new Function ("s", "a", "return (" + source + ")(s, a)")) (state, a);
    }, [storageKey, check.toString(), arg] as const);
    return storedState (page);
}

export async function statusText (page: Page): Promise<string>
{
    return (await page.locator (".status").textContent()) ?? "";
}

export async function generate (page: Page, expected = readyText): Promise<string>
{
    // React applies a click's updates before the click event returns, so the status is
    // already the new one when it reads the same as before.
    await page.click ("button.primary");
    await page.waitForFunction ((text) => document.querySelector (".status")?.textContent === text, expected);
    return (await page.locator (".meta b").textContent()) ?? "";
}

// Registers the suite's set-up: the packed document on loopback and one chromium, and after
// each test a check that no page it opened logged an error. Returns the test's way to open
// the App.
export function withAppPages (): (options?: OpenOptions) => Promise<Page>
{
    let browser: Browser;
    let server: DocumentServer;
    const opened: OpenPage[] = [];

    beforeAll (async () => {
        server = await serveDocument();
        browser = await launchBrowser();
    });
    afterAll (async () => {
        await browser?.close();
        await server?.close();
    });
    afterEach (async () => {
        for (const o of opened.splice (0))
        {
            expect (o.errors).toEqual ([]);
            await o.context.close();
        }
    });

    return async (options = {}) => {
        const o = await openApp (browser, server.url, options);
        opened.push (o);
        return o.page;
    };
}
