// Plays the web build with a gamepad that appears only after the game has
// started, as browsers show one to a page only once a button is pressed on
// it. The page's navigator.getGamepads and its gamepadconnected and
// gamepaddisconnected events are stood in for here (a headless browser has
// no gamepad of its own).
//
//   node tests/web/gamepad_test.mjs chromium|firefox OUT_WEB_DIR RUN_DIR
//
// Records, as raw 640x480 RGBA read back from the canvas for
// web_run_check (WEB_GAMEPAD_RUN_DIR):
//   pad_jump_NNN.rgba     12 frames shown from the press of button 3,
//   pad_throw_NNN.rgba    10 frames shown from the press of button 2,
//   pad_walk_NNN.rgba     12 frames shown once the stick is held right,
//   pad_removed_NNN.rgba  the 12 shown next: the pad is pulled out, stick
//                         still held, right after the last walk frame.
// Checks here that the log tells the pad's arrival and removal and that
// the console shows no error.
import fs from "node:fs";
import path from "node:path";

import { openPage } from "./browsers.mjs";
import { watchFrames } from "./page_frames.mjs";

const [browserName, webDir, runDir] = process.argv.slice(2);
if (!browserName || !webDir || !runDir) {
  console.error("usage: gamepad_test.mjs chromium|firefox OUT_WEB_DIR RUN_DIR");
  process.exit(2);
}
fs.rmSync(runDir, { recursive: true, force: true });
fs.mkdirSync(runDir, { recursive: true });

// Runs in the page before its scripts: a gamepad list the test controls.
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
    button(i, pressed) {
      pads[0].buttons[i] = { pressed, touched: pressed, value: pressed ? 1 : 0 };
      pads[0].timestamp = performance.now();
    },
    disconnect() {
      const pad = pads[0];
      pads.length = 0;
      pad.connected = false;
      send("gamepaddisconnected", pad);
    },
  };
}

const run = await openPage(webDir, browserName, async (page) => {
  await page.evaluateOnNewDocument(watchFrames);
  await page.evaluateOnNewDocument(standIns);
});
const { page, consoleLines, check } = run;

const frames = () => page.evaluate(() => window.__frames.count);
async function framesPass(n, what) {
  const from = await frames();
  await page.waitForFunction((n) => window.__frames.count >= n, { timeout: 10000, polling: "raf" }, from + n)
    .catch(() => { throw new Error(`${what}: fewer than ${n} frames shown in 10 s`); });
}
function save(step, i, frame) {
  fs.writeFileSync(path.join(runDir, `${step}_${String(i).padStart(3, "0")}.rgba`), Buffer.from(frame, "base64"));
}
// Presses button `index` (0-based) and keeps the next `n` frames as `step`,
// then lets go of it.
async function press(step, index, n) {
  await page.evaluate(([index, n]) => {
    window.__frames.kept = [];
    window.__frames.keep = n;
    window.__pad.button(index, true);
  }, [index, n]);
  await page.waitForFunction((n) => window.__frames.kept.length >= n, { timeout: 10000, polling: "raf" }, n)
    .catch(() => { throw new Error(`${step}: fewer than ${n} frames shown in 10 s`); });
  await page.evaluate((index) => window.__pad.button(index, false), index);
  for (let i = 0; i < n; ++i) save(step, i, await page.evaluate((i) => window.__frames.take(i), i));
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
  await page.waitForFunction((n) => window.__frames.kept.length >= n, { timeout: 10000, polling: "raf" }, 2 * n)
    .catch(() => { throw new Error(`fewer than ${2 * n} frames shown in 10 s`); });
  for (let i = 0; i < 2 * n; ++i) {
    const frame = await page.evaluate((i) => window.__frames.take(i), i);
    if (i < n) save("pad_walk", i, frame);
    else save("pad_removed", i - n, frame);
  }
}

try {
  await page.goto(run.url);
  await framesPass(10, "start");
  // The pad appears, at rest, while the game runs; then its stick is held right.
  await page.evaluate(() => window.__pad.connect());
  await framesPass(5, "pad connected");
  check(consoleLines.some((l) => /Joypad 1 added/.test(l)), "the log tells joypad 1 was added");
  // Button 3 jumps; the jump lasts 121 frames.
  await press("pad_jump", 2, 12);
  await framesPass(130, "the jump");
  // Button 2 throws; the square is off the screen within 60 frames.
  await press("pad_throw", 1, 10);
  await framesPass(60, "the square's flight");
  await walkThenPullOut(12);
  check(consoleLines.some((l) => /Joypad 1 removed/.test(l)), "the log tells joypad 1 was removed");
  await framesPass(5, "after the removal");
} catch (e) {
  check(false, `the run: ${e.message}`);
}

process.exit(await run.finish(`gamepad run (${browserName})`));
