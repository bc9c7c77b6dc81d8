// Shared set-up of the browser tests: Debian's chromium (through the one launcher), and a
// loopback server that serves the packed document the way a producer opens it.
import { createServer, type Server } from "node:http";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

export { launchBrowser } from "./chromium.js";

export const documentPath = fileURLToPath (new URL ("../dist/index.html", import.meta.url));

export interface DocumentServer { url: string; close: () => Promise<void>; }

export interface ServedFile { type: string; body: string | Buffer; }

// Serves the given files on a free loopback port; anything else gets 404. Browsers ask for
// a site icon by themselves, so that one is answered with no content.
export async function serveFiles (files: Record<string, ServedFile>): Promise<DocumentServer>
{
    const server: Server = createServer ((req, res) => {
        const file = files[req.url ?? ""];
        if (file)
        {
            res.writeHead (200, { "Content-Type": file.type });
            res.end (file.body);
        }
        else
        {
            res.writeHead (req.url === "/favicon.ico" ? 204 : 404);
            res.end();
        }
    });
    await new Promise<void> ((resolve) => server.listen (0, "127.0.0.1", resolve));
    const address = server.address();
    const port = typeof address === "object" && address ? address.port : 0;
    return {
        url: `http://127.0.0.1:${port}/`,
        close: () => new Promise<void> ((resolve) => server.close (() => resolve())),
    };
}

// Serves the packed document at "/" and "/index.html".
export async function serveDocument (): Promise<DocumentServer>
{
    const html = { type: "text/html", body: readFileSync (documentPath) };
    return serveFiles ({ "/": html, "/index.html": html });
}
