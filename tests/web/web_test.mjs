// Plays the web build of the game in Debian's headless Chromium and records
// what it drew, for tests/web/web_run_check.cpp to compare with the
// expected screens.
//
//   node tests/web/web_test.mjs OUT_WEB_DIR RUN_DIR [SCREENSHOT.png]
//
// Serves OUT_WEB_DIR on 127.0.0.1, loads the page and drives it with key
// presses: the first frames, full screen and back, a held Right arrow, C,
// X, the canvas losing and regaining the keyboard and the page hidden and
// shown again while the square flies, then Escape and "Play again". Every frame the page draws is
// a putImageData on the canvas (SDL's window surface); the recorded frames
// go to RUN_DIR as raw RGBA, with the log the page offers after the end.
// Then, each on a page of its own: the page at a device scale factor of 2;
// a phone-sized touch screen played with the on-screen controls (its frames
// recorded as touch_*); the zip of the page (OUT_WEB_DIR/../ActionDemo-web.zip)
// unpacked and served; and the pictures' file missing, cut off in transfer
// and cut short. Checks here what needs no pixels from the game's logic:
// frames stop while the game is inactive and come again after, one frame is
// drawn for each of the browser's animation frames while walking, the page
// says the game ended or could not load, picture failures are on the page,
// the log was mirrored to the console, and the console shows no error. Prints
// the page's size (plain and gzipped) and the time from navigation to the
// first drawn frame.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";

import { serve } from "../../tools/serve-web.mjs";
import { launchChromium } from "./chromium_run.mjs";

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
const { context, profile } = await launchChromium("chromium");

// Counts the frames the page draws and copies those asked for.
function recordFrames() {
  const proto = CanvasRenderingContext2D.prototype;
  const put = proto.putImageData;
  const f = { count: 0, firstDrawn: null, keep: 0, kept: [], last: null, animationFrames: 0 };
  // The browser's animation frames, counted by a loop of our own.
  const tick = () => { f.animationFrames++; requestAnimationFrame(tick); };
  requestAnimationFrame(tick);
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
function watch(page, errors) {
  page.on("console", (m) => {
    consoleLines.push(m.text());
    if (m.type() === "error") errors.push(`console: ${m.text()}`);
  });
  page.on("pageerror", (e) => errors.push(`page error: ${e.message}`));
  page.on("requestfailed", (r) => errors.push(`request failed: ${r.url()}`));
  page.on("response", (r) => { if (r.status() >= 400) errors.push(`HTTP ${r.status()}: ${r.url()}`); });
}

const page = context.pages()[0] || (await context.newPage());
watch(page, errors);
await context.addInitScript(recordFrames);

// Frame helpers for one page; steps are saved as <prefix><step>_NNN.rgba.
function framesOf(page, prefix = "") {
  const h = {};
  h.frameCount = () => page.evaluate(() => window.__frames.count);
  h.waitFrames = async (n, what, timeout = 10000) => {
    await page.waitForFunction((n) => window.__frames.count >= n, n, { timeout, polling: "raf" })
      .catch(() => { throw new Error(`${what}: no frame ${n} within ${timeout} ms`); });
  };
  // Keeps the next `n` frames; waitKept resolves when they are all in.
  h.keepFrames = (n) => page.evaluate((n) => { window.__frames.kept = []; window.__frames.keep = n; }, n);
  h.waitKept = (n) => page.waitForFunction((n) => window.__frames.kept.length >= n, n, { timeout: 10000, polling: "raf" });
  h.saveKept = async (step, n) => {
    await h.waitKept(n);
    for (let i = 0; i < n; ++i) {
      const frame = await page.evaluate((i) => window.__frames.encode(window.__frames.kept[i]), i);
      fs.writeFileSync(path.join(runDir, `${prefix}${step}_${String(i).padStart(3, "0")}.rgba`), Buffer.from(frame, "base64"));
    }
  };
  h.saveLast = async (name) => {
    const last = await page.evaluate(() => window.__frames.encode(window.__frames.last));
    fs.writeFileSync(path.join(runDir, `${prefix}${name}.rgba`), Buffer.from(last, "base64"));
  };
  // Walk, jump and throw, each started by `press` and ended by `release`
  // (keys or touches), their frames saved for web_run_check. Returns the
  // frames drawn and the browser's animation frames counted during the walk.
  h.walkJumpThrow = async (press, release) => {
    // (20 frames kept, and the counts read as the keeping starts: a busy
    // machine may take a few frames to pass the press on.)
    const before = await page.evaluate((n) => {
      const f = window.__frames;
      f.kept = [];
      f.keep = n;
      return [f.count, f.animationFrames];
    }, 20);
    await press("ArrowRight");
    await h.waitKept(20);
    const after = await page.evaluate(() => [window.__frames.count, window.__frames.animationFrames]);
    await release("ArrowRight");
    await h.saveKept("walk", 20);

    // C: a jump (C let go at once; the jump goes on by itself).
    await h.keepFrames(24);
    await press("KeyC");
    await h.waitKept(6);
    await release("KeyC");
    await h.saveKept("jump", 24);
    await sleep(2300);  // the jump lasts 120 frames

    // X: the square flies left from the player. (12 frames: a touch may take
    // a frame or two longer to arrive than a key.)
    await h.keepFrames(12);
    await press("KeyX");
    await h.waitKept(4);
    await release("KeyX");
    await h.waitKept(12);
    return { drawn: after[0] - before[0], animationFrames: after[1] - before[1] };
  };
  return h;
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// The game is paused: no frame is drawn for a while. Returns the count.
async function expectPaused(what) {
  await sleep(300);
  const at = await main.frameCount();
  await sleep(700);
  const later = await main.frameCount();
  check(later === at, `${what}: no frame drawn while inactive (${later - at} drawn)`);
  return later;
}

const main = framesOf(page);
const { waitFrames, keepFrames, waitKept, saveKept, saveLast, frameCount } = main;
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

  // "Full screen" gives the page the whole screen and takes it back; the
  // picture keeps the keyboard.
  const screenState = () => page.evaluate(() => ({
    full: document.fullscreenElement !== null,
    focused: document.activeElement === document.getElementById("canvas"),
  }));
  await page.click("#fullscreen");
  await page.waitForFunction(() => document.fullscreenElement !== null, null, { timeout: 5000 }).catch(() => {});
  let state = await screenState();
  check(state.full && state.focused, `"Full screen" fills the screen, the picture keeping the keys (${JSON.stringify(state)})`);
  await page.click("#fullscreen");
  await page.waitForFunction(() => document.fullscreenElement === null, null, { timeout: 5000 }).catch(() => {});
  state = await screenState();
  check(!state.full && state.focused, `"Leave full screen" gives the screen back (${JSON.stringify(state)})`);

  // A held Right arrow, C, then X; one frame drawn at each of the browser's
  // animation frames meanwhile.
  const walk = await main.walkJumpThrow((key) => page.keyboard.down(key), (key) => page.keyboard.up(key));
  check(Math.abs(walk.drawn - walk.animationFrames) <= 1,
    `walking: a frame drawn at each animation frame (${walk.drawn} drawn, ${walk.animationFrames} animation frames)`);

  // The canvas loses the keyboard while the square flies, then gets it back.
  // (The thrown frames are saved meanwhile: the square would be gone else.)
  await page.evaluate(() => document.getElementById("canvas").blur());
  let paused = await expectPaused("canvas unfocused");
  await saveKept("throw", 12);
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

  // "Play again" starts the game anew: the start screen again.
  check(await page.isVisible("#again"), "the page offers to play again");
  await Promise.all([page.waitForNavigation({ waitUntil: "load" }), page.click("#again")]);
  await page.waitForFunction(() => window.__frames && window.__frames.count >= 4 && document.body.dataset.ended === undefined,
    null, { timeout: 20000, polling: "raf" });
  await page.evaluate(() => { window.__frames.kept = []; window.__frames.keep = 4; });
  await saveKept("again", 4);
  check(/Playing/.test(await page.textContent("#status")), "the new game is playing");
} catch (e) {
  check(false, `the run: ${e.message}`);
}
await page.close();

// --- the others: each on a page of its own ----------------------------------------
// A page of the same browser with the screen `metrics`, a touch screen when
// `touch`, set through the DevTools protocol before the page loads.
async function emulatedPage(metrics, touch, pageErrors) {
  const p = await context.newPage();
  if (pageErrors) watch(p, pageErrors);
  const cdp = await context.newCDPSession(p);
  await cdp.send("Emulation.setDeviceMetricsOverride", metrics);
  if (touch) await cdp.send("Emulation.setTouchEmulationEnabled", { enabled: true, maxTouchPoints: 5 });
  return { p, cdp };
}

// At a device scale factor of 2, every pixel of the game's frame is a 2x2
// block of device pixels of its colour on the screen.
try {
  const { p, cdp } = await emulatedPage({ width: 800, height: 640, deviceScaleFactor: 2, mobile: false }, false, errors);
  await p.goto(url);
  await p.waitForFunction(() => window.__frames.count >= 10, null, { timeout: 20000, polling: "raf" });
  await sleep(300);
  // Taken through the protocol: Playwright's own screenshot puts back its
  // own screen emulation.
  const shot = (await cdp.send("Page.captureScreenshot", { format: "png" })).data;
  const result = await p.evaluate(async (png) => {
    const bytes = Uint8Array.from(atob(png), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: "image/png" }));
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const ctx = canvas.getContext("2d");
    ctx.drawImage(bitmap, 0, 0);
    const screen = ctx.getImageData(0, 0, bitmap.width, bitmap.height).data;
    const r = document.getElementById("canvas").getBoundingClientRect();
    const ratio = window.devicePixelRatio;
    const left = r.left * ratio, top = r.top * ratio;
    const out = { ratio, left, top, width: r.width * ratio, height: r.height * ratio, bad: 0, first: null };
    if (!Number.isInteger(left) || !Number.isInteger(top) || out.width !== 1280 || out.height !== 960) return out;
    const frame = window.__frames.last;
    for (let y = 0; y < 480; ++y) {
      for (let x = 0; x < 640; ++x) {
        const want = (y * 640 + x) * 4;
        for (let dy = 0; dy < 2; ++dy) {
          for (let dx = 0; dx < 2; ++dx) {
            const at = ((top + 2 * y + dy) * bitmap.width + left + 2 * x + dx) * 4;
            for (let c = 0; c < 3; ++c) {
              if (Math.abs(screen[at + c] - frame[want + c]) > 2) {
                out.bad++;
                if (out.first === null) out.first = `game pixel (${x}, ${y})`;
                dy = dx = c = 3;
              }
            }
          }
        }
      }
    }
    return out;
  }, shot);
  check(result.width === 1280 && result.height === 960 && Number.isInteger(result.left) && Number.isInteger(result.top),
    `device scale 2: the picture is 1280x960 device pixels on whole pixels (${result.width}x${result.height} at ${result.left}, ${result.top})`);
  check(result.bad === 0 && result.width === 1280,
    `device scale 2: every game pixel a 2x2 block of its colour (${result.bad} not${result.first ? ", first " + result.first : ""})`);
  await p.close();
} catch (e) {
  check(false, `device scale 2: ${e.message}`);
}

// A phone held upright, a touch screen: the game starts, and the on-screen
// controls walk, jump and throw (frames saved as touch_*).
try {
  const { p, cdp } = await emulatedPage({ width: 360, height: 740, deviceScaleFactor: 2, mobile: true }, true, errors);
  await p.goto(url);
  const touchFrames = framesOf(p, "touch_");
  await p.evaluate(() => { window.__frames.keep = 4; });
  await touchFrames.waitFrames(4, "touch screen start", 20000);
  await touchFrames.saveKept("first", 4);
  const shown = await p.evaluate(() => {
    const r = document.getElementById("canvas").getBoundingClientRect();
    return { controls: !document.getElementById("touch").hidden, right: r.right, width: r.width,
             focused: document.activeElement === document.getElementById("canvas") };
  });
  check(shown.controls, "touch screen: the on-screen controls are shown");
  check(shown.right <= 360 && shown.width > 300, `touch screen: the picture fits the screen's width (${shown.width} wide)`);
  check(shown.focused, "touch screen: the canvas has the keyboard");
  const kButtons = { ArrowRight: "#touch [data-code=ArrowRight]", KeyC: "#touch [data-code=KeyC]", KeyX: "#touch [data-code=KeyX]" };
  // Where each button is, found first so a touch follows its step's start
  // as closely as a key press does.
  const centres = {};
  for (const [code, selector] of Object.entries(kButtons)) {
    const box = await p.locator(selector).boundingBox();
    centres[code] = { x: box.x + box.width / 2, y: box.y + box.height / 2, id: 1 };
  }
  const walk = await touchFrames.walkJumpThrow(
    (code) => cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [centres[code]] }),
    async () => cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] }));
  await touchFrames.saveKept("throw", 12);
  check(Math.abs(walk.drawn - walk.animationFrames) <= 1,
    `touch screen walking: a frame drawn at each animation frame (${walk.drawn} drawn, ${walk.animationFrames} animation frames)`);
  await p.close();
} catch (e) {
  check(false, `touch screen: ${e.message}`);
}

// The zip for game portals: index.html at its root, and it plays served.
const zip = process.env.WEB_ZIP || path.join(webDir, "..", "ActionDemo-web.zip");
const unzipped = fs.mkdtempSync(path.join(os.tmpdir(), "actiondemo-zip-"));
try {
  const names = execFileSync("unzip", ["-Z1", zip], { encoding: "utf8" }).split("\n").filter((n) => n);
  check(names.includes("index.html") && names.every((n) => !n.includes("/")),
    `the zip holds index.html and the page at its root (${names.join(", ")})`);
  execFileSync("unzip", ["-q", zip, "-d", unzipped]);
  const zipServer = await serve(unzipped);
  const p = await context.newPage();
  watch(p, errors);
  await p.goto(`http://127.0.0.1:${zipServer.address().port}/`);
  await p.waitForFunction(() => window.__frames.count >= 4, null, { timeout: 20000, polling: "raf" })
    .catch(() => { throw new Error("no frame drawn"); });
  check(/Playing/.test(await p.textContent("#status")), "the unzipped page plays");
  await p.close();
  zipServer.close();
} catch (e) {
  check(false, `the zip: ${e.message}`);
}
fs.rmSync(unzipped, { recursive: true, force: true });

// The pictures' file missing, cut off in transfer, or cut short before it
// was served: the page says the game could not load (and ends), or shows
// which pictures failed while the game goes on without them.
for (const [fault, expect] of [["missing", "load"], ["cut", "load"], ["short", "pictures"]]) {
  const faultServer = await serve(webDir, 0, { "/ActionDemo.data": fault });
  const p = await context.newPage();
  try {
    await p.goto(`http://127.0.0.1:${faultServer.address().port}/`);
    if (expect === "load") {
      await p.waitForFunction(() => document.body.dataset.ended !== undefined, null, { timeout: 20000 })
        .catch(() => { throw new Error("the page never ended"); });
      const said = await p.textContent("#status");
      check((await p.evaluate(() => document.body.dataset.ended)) === "load-error" && /could not load/.test(said),
        `pictures' file ${fault}: the page says the game could not load ("${said}")`);
    } else {
      await p.waitForFunction(() => !document.getElementById("problems").hidden, null, { timeout: 20000 })
        .catch(() => { throw new Error("no picture failure shown on the page"); });
      const shown = await p.textContent("#problems");
      check(/Picture .*(cannot|could not)/.test(shown), `pictures' file ${fault}: the page shows the picture failures ("${shown.trim()}")`);
    }
  } catch (e) {
    check(false, `pictures' file ${fault}: ${e.message}`);
  }
  await p.close();
  faultServer.close();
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
