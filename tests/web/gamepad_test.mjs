// Plays the web build with a gamepad that appears only after the game has
// started, as browsers show one to a page only once a button is pressed on
// it. The page's navigator.getGamepads and its gamepadconnected and
// gamepaddisconnected events are stood in for here (headless Chromium has
// no gamepad of its own).
//
//   node tests/web/gamepad_test.mjs OUT_WEB_DIR RUN_DIR
//
// Records, as raw 640x480 RGBA for web_run_check (WEB_GAMEPAD_RUN_DIR):
//   pad_walk_NNN.rgba     12 frames drawn once the stick is held right,
//   pad_removed_NNN.rgba  the 12 drawn next: the pad is pulled out, stick
//                         still held, right after the last walk frame.
// Checks here that the log tells the pad's arrival and removal and that
// the console shows no error.
import { chromium } from "playwright-core";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { serve } from "../../tools/serve-web.mjs";

const [webDir, runDir] = process.argv.slice(2);
if (!webDir || !runDir) {
  console.error("usage: gamepad_test.mjs OUT_WEB_DIR RUN_DIR");
  process.exit(2);
}
fs.rmSync(runDir, { recursive: true, force: true });
fs.mkdirSync(runDir, { recursive: true });

const failures = [];
function check(ok, what) {
  console.log(`${ok ? "ok  " : "FAIL"} ${what}`);
  if (!ok) failures.push(what);
}

// Runs in the page before its scripts: a gamepad list the test controls,
// and a copy of every frame drawn after `keepFrom` is set.
function standIns() {
  const pads = [];
  Object.defineProperty(Navigator.prototype, "getGamepads", { configurable: true, value: () => pads.slice() });
  const send = (type, pad) => {
    const event = new Event(type);
    Object.defineProperty(event, "gamepad", { value: pad });
    window.dispatchEvent(event);
  };
  window.__pad = {
    connect() {
      const pad = {
        id: "Stand-in pad (STANDARD GAMEPAD Vendor: 0001 Product: 0002)",
        index: 0, connected: true, mapping: "standard", timestamp: performance.now(),
        axes: [0, 0, 0, 0],
        buttons: Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 })),
      };
      pads[0] = pad;
      send("gamepadconnected", pad);
    },
    stick(x) {
      pads[0].axes[0] = x;
      pads[0].timestamp = performance.now();
    },
    disconnect() {
      const pad = pads[0];
      pads.length = 0;
      pad.connected = false;
      send("gamepaddisconnected", pad);
    },
  };
  // `then` runs once `thenAt` frames are kept, right after that frame.
  const f = { count: 0, kept: [], keep: 0, thenAt: -1, then: null };
  window.__frames = f;
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (image, ...rest) {
    const result = put.call(this, image, ...rest);
    f.count++;
    if (f.keep > 0) {
      f.keep--;
      f.kept.push(new Uint8Array(image.data));
      if (f.kept.length === f.thenAt) f.then();
    }
    return result;
  };
  f.take = (i) => {
    const bytes = f.kept[i];
    let text = "";
    for (let at = 0; at < bytes.length; at += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(at, at + 0x8000));
    return btoa(text);
  };
}

const server = await serve(webDir);
const url = `http://127.0.0.1:${server.address().port}/`;
const profile = fs.mkdtempSync(path.join(os.tmpdir(), "actiondemo-gamepad-"));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: "/usr/bin/chromium",
  headless: true,
  chromiumSandbox: false,
  viewport: { width: 800, height: 640 },
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync"],
});
const page = context.pages()[0] || (await context.newPage());
const consoleLines = [];
const errors = [];
page.on("console", (m) => {
  consoleLines.push(m.text());
  if (m.type() === "error") errors.push(`console: ${m.text()}`);
});
page.on("pageerror", (e) => errors.push(`page error: ${e.message}`));
await page.addInitScript(standIns);

const frames = () => page.evaluate(() => window.__frames.count);
async function framesPass(n, what) {
  const from = await frames();
  await page.waitForFunction((n) => window.__frames.count >= n, from + n, { timeout: 10000, polling: "raf" })
    .catch(() => { throw new Error(`${what}: fewer than ${n} frames drawn in 10 s`); });
}
// Holds the stick right and keeps the next 2 * `n` frames; the pad is pulled
// out, stick held, right after the first `n` are drawn (in the page, so no
// frame goes by unrecorded). The first `n` are saved as pad_walk, the rest
// as pad_removed.
async function walkThenPullOut(n) {
  await page.evaluate((n) => {
    const f = window.__frames;
    f.kept = [];
    f.keep = 2 * n;
    f.thenAt = n;
    f.then = () => window.__pad.disconnect();
    window.__pad.stick(1);
  }, n);
  await page.waitForFunction((n) => window.__frames.kept.length >= n, 2 * n, { timeout: 10000, polling: "raf" })
    .catch(() => { throw new Error(`fewer than ${2 * n} frames drawn in 10 s`); });
  for (let i = 0; i < 2 * n; ++i) {
    const frame = await page.evaluate((i) => window.__frames.take(i), i);
    const name = i < n ? `pad_walk_${String(i).padStart(3, "0")}` : `pad_removed_${String(i - n).padStart(3, "0")}`;
    fs.writeFileSync(path.join(runDir, `${name}.rgba`), Buffer.from(frame, "base64"));
  }
}

try {
  await page.goto(url);
  await framesPass(10, "start");
  // The pad appears, at rest, while the game runs; then its stick is held right.
  await page.evaluate(() => window.__pad.connect());
  await framesPass(5, "pad connected");
  check(consoleLines.some((l) => /Joypad 1 added/.test(l)), "the log tells joypad 1 was added");
  await walkThenPullOut(12);
  check(consoleLines.some((l) => /Joypad 1 removed/.test(l)), "the log tells joypad 1 was removed");
  await framesPass(5, "after the removal");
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
console.log(`${failures.length === 0 ? "gamepad run passed" : "gamepad run FAILED: " + failures.join("; ")}`);
process.exit(failures.length === 0 ? 0 : 1);
