// A static file server for the web build, on 127.0.0.1 only: what
// `./run.sh --web` and the browser test serve out/web/ with.
//
//   node tools/serve-web.mjs DIR [PORT]     (PORT 0 or none: any free port)
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { fileURLToPath } from "node:url";

const kTypes = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".wasm": "application/wasm",
  ".data": "application/octet-stream",
  ".txt": "text/plain",
};

// Resolves to the listening server; its address() has the port.
// `faults` (for tests) names files served wrongly, by path ("/ActionDemo.data"):
//   "missing"  404 Not Found
//   "cut"      the whole length announced, half the bytes sent, then the
//              connection dropped (a transfer cut off)
//   "short"    half the file, announced as its whole length (a file cut
//              short before it was served)
//   "stall"    the whole length announced, half the bytes sent, then
//              nothing more while the connection stays open (a server that
//              stopped answering)
export function serve(dir, port = 0, faults = {}) {
  const root = path.resolve(dir);
  const server = http.createServer((req, res) => {
    let name;
    try {
      name = decodeURIComponent(new URL(req.url, "http://localhost").pathname);
    } catch {
      name = "";
    }
    const file = path.resolve(root, "." + (name.endsWith("/") ? name + "index.html" : name));
    if (!file.startsWith(root + path.sep) || (req.method !== "GET" && req.method !== "HEAD")) {
      res.writeHead(404).end();
      return;
    }
    const fault = faults[name];
    fs.readFile(file, (err, body) => {
      if (err || fault === "missing") {
        res.writeHead(404).end();
        return;
      }
      const type = kTypes[path.extname(file)] || "application/octet-stream";
      if (fault === "short") body = body.subarray(0, body.length >> 1);
      res.writeHead(200, { "Content-Type": type, "Content-Length": body.length, "Cache-Control": "no-cache" });
      if (req.method === "HEAD") {
        res.end();
      } else if (fault === "stall") {
        res.write(body.subarray(0, body.length >> 1));
      } else if (fault === "cut") {
        res.write(body.subarray(0, body.length >> 1), () => setTimeout(() => res.destroy(), 50));
      } else {
        res.end(body);
      }
    });
  });
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", () => resolve(server));
  });
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const [dir, port] = process.argv.slice(2);
  if (!dir) {
    console.error("usage: serve-web.mjs DIR [PORT]");
    process.exit(2);
  }
  const server = await serve(dir, Number(port || 0));
  console.log(`ActionDemo is served at http://127.0.0.1:${server.address().port}/ (Ctrl+C stops the server)`);
}
