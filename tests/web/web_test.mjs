// Plays the web build of the game in Debian's headless Chromium and records
// what it drew, for tests/web/web_run_check.cpp to compare with the
// expected screens.
//
//   node tests/web/web_test.mjs OUT_WEB_DIR RUN_DIR [SCREENSHOT.png]
//
// Serves OUT_WEB_DIR on 127.0.0.1, loads the page and drives it with key
// presses: the first frames, a held Right arrow, C, X, the canvas losing and
// regaining the keyboard and the page hidden and shown again while the
// square flies, then Escape. Every frame the page draws is a putImageData
// on the canvas (SDL's window surface); the recorded frames go to RUN_DIR as
// raw RGBA, with the log the page offers after the end. Checks here what
// needs no pixels: frames stop while the game is inactive and come again
// after, the page says the game ended, the log was mirrored to the
// console, and the console shows no error. Prints the page's size (plain
// and gzipped) and the time from navigation to the first drawn frame.
import { chromium } from "playwright-core";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";

import { serve } from "../../tools/serve-web.mjs";

const [webDir, runDir, screenshot] = process.argv.slice(2);
if (!webDir || !runDir) {
  console.error("usage: web_test.mjs OUT_WEB_DIR RUN_DIR [SCREENSHOT.png]");
  process.exit(2);
}
fs.mkdirSync(runDir, { recursive: true });
for (const f of fs.readdirSync(runDir)) fs.rmSync(path.join(runDir, f), { recursive: true, force: true });

const failures = [];
function check(ok, what) {
  console.log(`${ok ? "ok  " : "FAIL"} ${what}`);
  if (!ok) failures.push(what);
}

const server = await serve(webDir);
const url = `http://127.0.0.1:${server.address().port}/`;

// --- the page's size ----------------------------------------------------------
let plain = 0;
let gzipped = 0;
for (const f of ["index.html", "ActionDemo.js", "ActionDemo.wasm", "ActionDemo.data"]) {
  const body = fs.readFileSync(path.join(webDir, f));
  plain += body.length;
  gzipped += zlib.gzipSync(body, { level: 9 }).length;
}
const kib = (n) => `${(n / 1024).toFixed(0)} KiB`;
console.log(`page size: ${kib(plain)} (${plain} bytes), gzipped ${kib(gzipped)} (${gzipped} bytes)`);

// --- the browser ----------------------------------------------------------------
const profile = fs.mkdtempSync(path.join(os.tmpdir(), "actiondemo-chromium-"));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: "/usr/bin/chromium",
  headless: true,
  chromiumSandbox: false,
  viewport: { width: 800, height: 640 },
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});

// Counts the frames the page draws and copies those asked for.
function recordFrames() {
  const proto = CanvasRenderingContext2D.prototype;
  const put = proto.putImageData;
  const f = { count: 0, firstDrawn: null, keep: 0, kept: [], last: null };
  // Frames leave the page one at a time, as base64.
  f.encode = (bytes) => {
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  };
  window.__frames = f;
  proto.putImageData = function (image, ...rest) {
    const result = put.call(this, image, ...rest);
    f.count++;
    if (f.firstDrawn === null) {
      const d = image.data;
      for (let i = 0; i < d.length; i += 4) {
        if (d[i] || d[i + 1] || d[i + 2]) { f.firstDrawn = performance.now(); break; }
      }
    }
    const copy = new Uint8Array(image.data);
    f.last = copy;
    if (f.keep > 0) { f.keep--; f.kept.push(copy); }
    return result;
  };
}

const consoleLines = [];
const errors = [];
function watch(page) {
  page.on("console", (m) => {
    consoleLines.push(m.text());
    if (m.type() === "error") errors.push(`console: ${m.text()}`);
  });
  page.on("pageerror", (e) => errors.push(`page error: ${e.message}`));
  page.on("requestfailed", (r) => errors.push(`request failed: ${r.url()}`));
  page.on("response", (r) => { if (r.status() >= 400) errors.push(`HTTP ${r.status()}: ${r.url()}`); });
}

const page = context.pages()[0] || (await context.newPage());
watch(page);
await page.addInitScript(recordFrames);

const frameCount = () => page.evaluate(() => window.__frames.count);
async function waitFrames(n, what, timeout = 10000) {
  await page.waitForFunction((n) => window.__frames.count >= n, n, { timeout, polling: "raf" })
    .catch(() => { throw new Error(`${what}: no frame ${n} within ${timeout} ms`); });
}
// Keeps the next `n` frames; resolves when they are all in.
async function keepFrames(n) {
  await page.evaluate((n) => { window.__frames.kept = []; window.__frames.keep = n; }, n);
}
async function waitKept(n) {
  await page.waitForFunction((n) => window.__frames.kept.length >= n, n, { timeout: 10000, polling: "raf" });
}
async function saveKept(step, n) {
  await waitKept(n);
  for (let i = 0; i < n; ++i) {
    const frame = await page.evaluate((i) => window.__frames.encode(window.__frames.kept[i]), i);
    fs.writeFileSync(path.join(runDir, `${step}_${String(i).padStart(3, "0")}.rgba`), Buffer.from(frame, "base64"));
  }
}
async function saveLast(name) {
  const last = await page.evaluate(() => window.__frames.encode(window.__frames.last));
  fs.writeFileSync(path.join(runDir, `${name}.rgba`), Buffer.from(last, "base64"));
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// The game is paused: no frame is drawn for a while. Returns the count.
async function expectPaused(what) {
  await sleep(300);
  const at = await frameCount();
  await sleep(700);
  const later = await frameCount();
  check(later === at, `${what}: no frame drawn while inactive (${later - at} drawn)`);
  return later;
}

try {
  // Start: the first frames as they are drawn.
  await page.evaluate(() => 0).catch(() => {});
  await page.goto(url);
  await page.evaluate(() => { window.__frames.keep = 4; });
  await waitFrames(4, "start");
  const started = await page.evaluate(() => ({
    firstDrawn: window.__frames.firstDrawn,
    focused: document.activeElement === document.getElementById("canvas"),
  }));
  console.log(`navigation to first drawn frame: ${started.firstDrawn === null ? "none" : started.firstDrawn.toFixed(0) + " ms"}`);
  check(started.focused, "the canvas has the keyboard at start");
  await saveKept("first", 4);

  // A held Right arrow.
  await keepFrames(10);
  await page.keyboard.down("ArrowRight");
  await waitKept(10);
  await page.keyboard.up("ArrowRight");
  await saveKept("walk", 10);

  // C: a jump (C let go at once; the jump goes on by itself).
  await keepFrames(24);
  await page.keyboard.down("KeyC");
  await waitKept(6);
  await page.keyboard.up("KeyC");
  await saveKept("jump", 24);
  await sleep(2300);  // the jump lasts 120 frames

  // X: the square flies left from the player.
  await keepFrames(10);
  await page.keyboard.down("KeyX");
  await waitKept(4);
  await page.keyboard.up("KeyX");
  await waitKept(10);

  // The canvas loses the keyboard while the square flies, then gets it back.
  // (The thrown frames are saved meanwhile: the square would be gone else.)
  await page.evaluate(() => document.getElementById("canvas").blur());
  let paused = await expectPaused("canvas unfocused");
  await saveKept("throw", 10);
  check(/Paused/.test(await page.textContent("#status")), "the page says the game is paused");
  await saveLast("blur_before");
  await keepFrames(1);
  await page.evaluate(() => document.getElementById("canvas").focus());
  await waitFrames(paused + 1, "canvas focused again");
  await saveKept("blur_after_", 1);
  fs.renameSync(path.join(runDir, "blur_after__000.rgba"), path.join(runDir, "blur_after.rgba"));
  await sleep(1500);  // the square leaves the screen

  // The page hidden while a square flies, then shown. Headless Chromium
  // never hides a page (not behind another tab, nor in a minimised
  // window), so the page is told it is hidden as a browser tells it: the
  // document's hidden state and a visibilitychange event. (A real browser
  // also stops animation frames then; here they go on, so the pause seen
  // is the game's own.)
  await page.keyboard.down("KeyX");
  await waitFrames((await frameCount()) + 6, "second throw");
  await page.keyboard.up("KeyX");
  await page.evaluate(() => {
    Object.defineProperty(document, "hidden", { configurable: true, get: () => true });
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "hidden" });
    document.dispatchEvent(new Event("visibilitychange"));
  });
  paused = await expectPaused("page hidden");
  await saveLast("hidden_before");
  await keepFrames(1);
  await page.evaluate(() => {
    delete document.hidden;
    delete document.visibilityState;
    document.dispatchEvent(new Event("visibilitychange"));
  });
  check(!(await page.evaluate(() => document.hidden)), "the page is shown again");
  await waitFrames(paused + 1, "page shown again");
  await saveKept("hidden_after_", 1);
  fs.renameSync(path.join(runDir, "hidden_after__000.rgba"), path.join(runDir, "hidden_after.rgba"));

  if (screenshot) {
    await sleep(200);
    await page.screenshot({ path: screenshot });
  }

  // Escape ends the game; the page says so and offers the log.
  await page.keyboard.down("Escape");
  await page.waitForFunction(() => document.body.dataset.ended !== undefined, null, { timeout: 10000 });
  await page.keyboard.up("Escape");
  check((await page.evaluate(() => document.body.dataset.ended)) === "0", "the game ended with exit code 0");
  check(/ended/.test(await page.textContent("#status")), "the page says the game has ended");
  const log = await page.evaluate(async () => {
    const link = document.getElementById("log");
    if (link.hidden) return null;
    return Array.from(new Uint8Array(await (await fetch(link.href)).arrayBuffer()));
  });
  check(log !== null, "the page offers the log for download");
  if (log !== null) fs.writeFileSync(path.join(runDir, "AppLog.txt"), Buffer.from(log));
  check(consoleLines.some((l) => /InitPlatform: start/.test(l)), "the log is mirrored to the console");
} catch (e) {
  check(false, `the run: ${e.message}`);
}

if (failures.length > 0) {
  console.log("--- the page's console, last lines:");
  for (const line of consoleLines.slice(-40)) console.log(line);
}
check(errors.length === 0, `no error in the browser console${errors.length ? ": " + errors.join("; ") : ""}`);
await context.close();
server.close();
fs.rmSync(profile, { recursive: true, force: true });
console.log(`${failures.length === 0 ? "web run passed" : "web run FAILED: " + failures.join("; ")}`);
process.exit(failures.length === 0 ? 0 : 1);
