// A static server for the page, bound to the loopback address only: it serves ui/ and JUCE's two
// page scripts under the names the page asks for, as the plug-in's resource provider does.
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
export const UI_DIR = path.join(ROOT, "ui");
const JUCE_MODULES = process.env.KARVELON_JUCE_MODULES_DIR
  ?? path.join(ROOT, ".deps/juce/usr/share/juce/modules");
const JUCE_SCRIPTS = path.join(JUCE_MODULES, "juce_gui_extra/native/javascript");

const FILES = {
  "juce-frontend.js": path.join(JUCE_SCRIPTS, "index.js"),
  "check_native_interop.js": path.join(JUCE_SCRIPTS, "check_native_interop.js"),
};

function mimeType(name) {
  if (name.endsWith(".html")) return "text/html";
  if (name.endsWith(".webp")) return "image/webp";
  if (name.endsWith(".png")) return "image/png";
  return "text/javascript";
}

export async function startServer() {
  const server = createServer(async (req, res) => {
    let name = decodeURIComponent(new URL(req.url, "http://127.0.0.1").pathname).replace(/^\//, "");
    if (name === "") name = "index.html";
    const file = FILES[name] ?? (/^[\w.-]+$/.test(name) ? path.join(UI_DIR, name) : null);
    try {
      if (!file) throw new Error("not served");
      const body = await readFile(file);
      res.writeHead(200, { "Content-Type": mimeType(name), "Cache-Control": "no-store" });
      res.end(body);
    } catch {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}/`, close: () => new Promise((r) => server.close(r)) };
}
