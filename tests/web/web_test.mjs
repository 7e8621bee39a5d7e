// Plays the web build of the game in a headless browser (Debian's Chromium
// or Firefox ESR) and records what it showed, for
// tests/web/web_run_check.cpp to compare with the expected screens.
//
//   node tests/web/web_test.mjs chromium|firefox OUT_WEB_DIR RUN_DIR [SCREENSHOT.png]
//
// Serves OUT_WEB_DIR on 127.0.0.1, loads the page and drives it with key
// presses: the first frames, full screen and back, a held Right arrow, C,
// X, the canvas losing and regaining the keyboard and another tab brought
// in front of the page and taken away again while the square flies, then
// Escape and "Play again". The frames are read back from the canvas as the
// game shows them (page_frames.mjs) and go to RUN_DIR as raw RGBA, with
// the log the page offers after the end. Then, each on a page of its own:
// the page at a device scale factor of 2; a phone-sized touch screen played
// with the on-screen controls (its frames recorded as touch_*); the zip of
// the page (OUT_WEB_DIR/../ActionDemo-web.zip) unpacked and served; the
// page opened from file://; and the pictures' file missing, cut
// off in transfer, cut short and stalled. First of all, the browser's
// first tab, which has not the window's focus.
//
// Checks here what needs no pixels from the game's logic: frames stop while
// the game is inactive and come again after, one frame is shown for each of
// the browser's animation frames while walking, a frame that changed nothing
// puts nothing on the canvas and one that changed puts only its changed
// areas (the whole canvas every 5 s) and copies no rows through
// JavaScript, the status says what the game does,
// the page says the game ended or could not load and why, picture failures
// are on the page, the log was mirrored to the console, and the console
// shows no error. Prints the page's size (plain and gzipped) and the time
// from navigation to the first frame shown.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import zlib from "node:zlib";

import { serve } from "../../tools/serve-web.mjs";
import { checks, launchBrowser, preparePage, watch } from "./browsers.mjs";
import { framesOf, watchFrames } from "./page_frames.mjs";

const [browserName, webDir, runDir, screenshot] = process.argv.slice(2);
if (!browserName || !webDir || !runDir) {
  console.error("usage: web_test.mjs chromium|firefox OUT_WEB_DIR RUN_DIR [SCREENSHOT.png]");
  process.exit(2);
}
const chromium = browserName === "chromium";
fs.mkdirSync(runDir, { recursive: true });
for (const f of fs.readdirSync(runDir)) fs.rmSync(path.join(runDir, f), { recursive: true, force: true });

const run = checks();
const { check } = run;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const textOf = (p, selector) => p.$eval(selector, (e) => e.textContent);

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
const browser = await launchBrowser(browserName);

// A new page of the browser, watched, the frames recorded, the window's
// focus given.
async function newPage({ watched = true } = {}) {
  const p = await browser.newPage();
  if (watched) watch(p, run);
  await p.evaluateOnNewDocument(watchFrames);
  await preparePage(p, browserName);
  return p;
}

const kWholeCanvas = 640 * 480;
// The page's own frames while walking: one at each animation frame, each
// putting less than the whole canvas (the player and its shadow move, the
// background stays), the drawing's row copies done in WebAssembly (a few
// hundred calls out to JavaScript a frame else).
function checkWalk(walk, what) {
  check(walk.copiesWatched && walk.copiesOut < walk.frames,
    `${what}: the frames copy memory in WebAssembly (${walk.copiesWatched ? walk.copiesOut : "uncounted"} copies through JavaScript in ${walk.frames} frames)`);
  check(Math.abs(walk.frames - walk.animationFrames) <= 1,
    `${what}: a frame shown at each animation frame (${walk.frames} shown, ${walk.animationFrames} animation frames)`);
  const perFrame = walk.putPixels / Math.max(1, walk.frames);
  check(walk.puts >= walk.frames - 1 && perFrame < 0.5 * kWholeCanvas,
    `${what}: each frame puts only its changed areas (${walk.puts} puts, ${perFrame.toFixed(0)} of ${kWholeCanvas} pixels a frame)`);
}

// The browser's first tab, to which neither browser gives the window's
// focus on its own (the tabs made later have it): the game waits before its
// first frame, and the page says why rather than "Playing.".
try {
  const p = (await browser.pages())[0];
  watch(p, run);
  await p.evaluateOnNewDocument(watchFrames);
  await p.goto(url);
  await p.waitForFunction(() => document.body.dataset.activity !== undefined, { timeout: 20000 })
    .catch(() => { throw new Error("the kit never told the page whether the game runs"); });
  await sleep(1000);
  const s = await p.evaluate(() => ({
    focus: document.hasFocus(), activity: document.body.dataset.activity, frames: window.__frames.count,
    status: document.getElementById("status").textContent,
  }));
  check(!s.focus && s.activity === "window" && s.frames === 0 && /does not have the focus/.test(s.status),
    `no window focus: the game waits and the page says why (${JSON.stringify(s)})`);
  await p.goto("about:blank");
} catch (e) {
  check(false, `no window focus: ${e.message}`);
}

let page;
let main;
// The game is paused: no frame is shown for a while. Returns the count.
// (Firefox may give a hidden page one last animation frame within a second.)
async function expectPaused(what) {
  await sleep(chromium ? 300 : 1200);
  const at = await main.frameCount();
  await sleep(700);
  const later = await main.frameCount();
  check(later === at, `${what}: no frame shown while inactive (${later - at} shown)`);
  return later;
}
const activity = (p) => p.evaluate(() => document.body.dataset.activity);

try {
  page = await newPage();
  main = framesOf(page, runDir);
  const { waitFrames, keepFrames, saveKept, frameCount, counts } = main;
  // Start: the first frames as they are shown.
  await page.goto(url);
  await page.evaluate(() => { window.__frames.keep = 4; });
  await waitFrames(4, "start");
  const started = await page.evaluate(() => ({
    firstShown: window.__frames.firstShown,
    focused: document.activeElement === document.getElementById("canvas"),
  }));
  console.log(`navigation to first frame shown: ${started.firstShown === null ? "none" : started.firstShown.toFixed(0) + " ms"}`);
  check(started.focused, "the canvas has the keyboard at start");
  await saveKept("first", 4);
  check((await textOf(page, "#status")) === "Playing.", `the page says "Playing." while the game runs ("${await textOf(page, "#status")}")`);

  // Standing still, nothing changes: frames go on at each animation frame
  // but put nothing on the canvas, but for the whole canvas every 5 s.
  const idleFrom = await counts();
  await sleep(1500);
  const idleTo = await counts();
  const idleFrames = idleTo.frames - idleFrom.frames;
  const idlePuts = idleTo.puts - idleFrom.puts;
  check(idleFrames >= 30 && idlePuts <= 1 && idleTo.putPixels - idleFrom.putPixels <= kWholeCanvas * idlePuts,
    `standing still: frames go on and put nothing (${idleFrames} frames, ${idlePuts} puts in 1.5 s)`);

  // "Full screen" gives the page the whole screen and takes it back; the
  // picture keeps the keyboard.
  const screenState = () => page.evaluate(() => ({
    full: document.fullscreenElement !== null,
    focused: document.activeElement === document.getElementById("canvas"),
  }));
  await page.click("#fullscreen");
  await page.waitForFunction(() => document.fullscreenElement !== null, { timeout: 5000 }).catch(() => {});
  let state = await screenState();
  check(state.full && state.focused, `"Full screen" fills the screen, the picture keeping the keys (${JSON.stringify(state)})`);
  await page.click("#fullscreen");
  await page.waitForFunction(() => document.fullscreenElement === null, { timeout: 5000 }).catch(() => {});
  state = await screenState();
  check(!state.full && state.focused, `"Leave full screen" gives the screen back (${JSON.stringify(state)})`);
  // The whole canvas is put again every 5 s even when nothing changed (the
  // game has run more than that by now).
  const wholeFrom = (await counts()).wholePuts;
  await sleep(5200);
  check((await counts()).wholePuts > wholeFrom, "the whole canvas is put again within 5 s");

  // A held Right arrow, C, then X.
  const walk = await main.walkJumpThrow((key) => page.keyboard.down(key), (key) => page.keyboard.up(key));
  checkWalk(walk, "walking");

  // The canvas loses the keyboard while the square flies, then gets it back.
  // (The thrown frames are saved meanwhile: the square would be gone else.)
  await page.evaluate(() => document.getElementById("canvas").blur());
  let paused = await expectPaused("canvas unfocused");
  await saveKept("throw", 12);
  check((await activity(page)) === "keys" && /Paused: click the picture/.test(await textOf(page, "#status")),
    `canvas unfocused: the page says the game is paused and how to resume ("${await textOf(page, "#status")}")`);
  await main.saveNow("blur_before");
  let next = await main.saveNext("blur_after", "canvas focused again");
  await page.evaluate(() => document.getElementById("canvas").focus());
  await waitFrames(paused + 1, "canvas focused again");
  await next();
  check((await textOf(page, "#status")) === "Playing.", "canvas focused again: the page says \"Playing.\"");
  await sleep(1500);  // the square leaves the screen

  // The browser's window goes to another tab while a square flies: the
  // page is hidden and loses the window's focus, as the browser itself
  // tells it; then the tab is closed and the page is in front again.
  await page.keyboard.down("KeyX");
  await waitFrames((await frameCount()) + 6, "second throw");
  await page.keyboard.up("KeyX");
  const other = await browser.newPage();
  await other.bringToFront();
  const away = await page.evaluate(() => ({ hidden: document.hidden, focus: document.hasFocus() }));
  check(away.hidden && !away.focus, `another tab in front: the page is hidden and has not the focus (${JSON.stringify(away)})`);
  paused = await expectPaused("another tab in front");
  check((await activity(page)) === "hidden" && /Paused/.test(await textOf(page, "#status")),
    `another tab in front: the page says the game is paused ("${await textOf(page, "#status")}")`);
  await main.saveNow("hidden_before");
  next = await main.saveNext("hidden_after", "the page in front again");
  await other.close();
  await page.bringToFront();
  await page.focus("#canvas");
  const back = await page.evaluate(() => ({ hidden: document.hidden, focus: document.hasFocus() }));
  check(!back.hidden && back.focus, `the page in front again: shown and focused (${JSON.stringify(back)})`);
  await waitFrames(paused + 1, "the page in front again");
  await next();
  check((await textOf(page, "#status")) === "Playing.", "the page in front again: the page says \"Playing.\"");

  if (screenshot) {
    await sleep(200);
    await page.screenshot({ path: screenshot });
  }

  // Escape ends the game; the page says so and offers the log.
  await page.keyboard.down("Escape");
  await page.waitForFunction(() => document.body.dataset.ended !== undefined, { timeout: 10000 });
  await page.keyboard.up("Escape");
  check((await page.evaluate(() => document.body.dataset.ended)) === "0", "the game ended with exit code 0");
  check((await textOf(page, "#status")) === "The game has ended.", `the page says the game has ended ("${await textOf(page, "#status")}")`);
  const log = await page.evaluate(async () => {
    const link = document.getElementById("log");
    if (link.hidden) return null;
    return Array.from(new Uint8Array(await (await fetch(link.href)).arrayBuffer()));
  });
  check(log !== null, "the page offers the log for download");
  if (log !== null) fs.writeFileSync(path.join(runDir, "AppLog.txt"), Buffer.from(log));
  check(run.consoleLines.some((l) => /InitPlatform: start/.test(l)), "the log is mirrored to the console");

  // "Play again" starts the game anew: the start screen again.
  check(await page.$eval("#again", (e) => !e.hidden), "the page offers to play again");
  await Promise.all([page.waitForNavigation({ waitUntil: "load" }), page.click("#again")]);
  await page.waitForFunction(() => window.__frames && window.__frames.count >= 4 && document.body.dataset.ended === undefined,
    { timeout: 20000, polling: "raf" });
  await page.evaluate(() => { window.__frames.kept = []; window.__frames.keep = 4; });
  await saveKept("again", 4);
  check((await textOf(page, "#status")) === "Playing.", "the new game is playing");
} catch (e) {
  check(false, `the run: ${e.message}`);
}
if (page) await page.close();

// --- the others: each on a page of its own ----------------------------------------

// At a device scale factor of 2, every pixel of the game's frame is a 2x2
// block of device pixels of its colour on the screen.
try {
  const p = await newPage();
  await p.setViewport({ width: 800, height: 640, deviceScaleFactor: 2 });
  await p.goto(url);
  await p.waitForFunction(() => window.__frames.count >= 10, { timeout: 20000, polling: "raf" });
  await sleep(300);
  const shot = await p.screenshot({ encoding: "base64" });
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
    const frame = window.__frames.read();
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
// controls walk, jump and throw (frames saved as touch_*); a touch the
// browser cancels lets go of its button without a console error. Touch
// events reach a page through Chromium's DevTools protocol and through
// WebDriver BiDi's touch pointer in Firefox.
try {
  const p = await newPage();
  await p.setViewport({ width: 360, height: 740, deviceScaleFactor: 2, isMobile: chromium, hasTouch: true });
  let touch;
  if (chromium) {
    const cdp = await p.createCDPSession();
    await cdp.send("Emulation.setTouchEmulationEnabled", { enabled: true, maxTouchPoints: 5 });
    touch = {
      start: (at) => cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [at] }),
      end: () => cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] }),
      cancel: () => cdp.send("Input.dispatchTouchEvent", { type: "touchCancel", touchPoints: [] }),
    };
  } else {
    touch = {
      start: (at) => p.touchscreen.touchStart(at.x, at.y),
      end: () => p.touchscreen.touchEnd(),
      cancel: null,
    };
  }
  await p.goto(url);
  if (!chromium) {
    // Firefox tells no page it is on a touch screen: the first touch shows
    // the controls.
    await p.waitForFunction(() => window.__frames.count >= 1, { timeout: 20000 });
    await touch.start({ x: 180, y: 100 });
    await touch.end();
  }
  const touchFrames = framesOf(p, runDir, "touch_");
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
    const box = await (await p.$(selector)).boundingBox();
    centres[code] = { x: box.x + box.width / 2, y: box.y + box.height / 2, id: 1 };
  }
  const walk = await touchFrames.walkJumpThrow((code) => touch.start(centres[code]), () => touch.end());
  await touchFrames.saveKept("throw", 12);
  checkWalk(walk, "touch screen walking");
  if (touch.cancel) {
    await touch.start(centres.ArrowRight);
    await p.waitForFunction(() => document.querySelector("#touch [data-code=ArrowRight]").classList.contains("held"), { timeout: 5000 });
    await touch.cancel();
    await p.waitForFunction(() => !document.querySelector("#touch [data-code=ArrowRight]").classList.contains("held"), { timeout: 5000 })
      .then(() => check(true, "touch screen: a cancelled touch lets go of its button"))
      .catch(() => check(false, "touch screen: a cancelled touch lets go of its button"));
  }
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
  const p = await newPage();
  await p.goto(`http://127.0.0.1:${zipServer.address().port}/`);
  await p.waitForFunction(() => window.__frames.count >= 4, { timeout: 20000, polling: "raf" })
    .catch(() => { throw new Error("no frame shown"); });
  check(/Playing/.test(await textOf(p, "#status")), "the unzipped page plays");

  // Opened as a file, the page says it must be served, with the command,
  // and offers no new game; nothing fails on the way.
  await p.goto(pathToFileURL(path.join(unzipped, "index.html")).href);
  await p.waitForFunction(() => document.body.dataset.ended !== undefined, { timeout: 10000 })
    .catch(() => { throw new Error("the page opened as a file never said why it cannot start"); });
  const fromFile = await p.evaluate(() => ({
    ended: document.body.dataset.ended, status: document.getElementById("status").textContent,
    serve: document.getElementById("serve").hidden ? "" : document.getElementById("serve").textContent,
    again: !document.getElementById("again").hidden,
  }));
  check(fromFile.ended === "file" && /web server/.test(fromFile.serve) && /python3 -m http\.server/.test(fromFile.serve) && !fromFile.again,
    `opened as a file: the page says it must be served and how, and offers no new game (${JSON.stringify(fromFile)})`);
  await p.close();
  zipServer.close();
} catch (e) {
  check(false, `the zip: ${e.message}`);
}
fs.rmSync(unzipped, { recursive: true, force: true });

// The pictures' file missing, cut off in transfer, cut short before it was
// served, or stalled half-way: the page says the game could not load (and
// ends), or shows which pictures failed while the game goes on without
// them. While the file comes, the page shows how much has come. In both
// browsers: the loader is the same script, but each browser's network
// stack reports a cut or a stalled transfer its own way.
const dataSize = fs.statSync(path.join(webDir, "ActionDemo.data")).size;
const kFaults = [
  ["missing", "load", /could not load/],
  ["cut", "load", /could not load/],
  ["short", "pictures", null],
  ["stall", "load", new RegExp(`^The game could not load: the pictures' download stalled \\([1-9][0-9]* of ${dataSize} bytes\\)$`)],
];
for (const [fault, expect, said] of kFaults) {
  const faultServer = await serve(webDir, 0, { "/ActionDemo.data": fault });
  const p = await newPage({ watched: false });
  try {
    await p.goto(`http://127.0.0.1:${faultServer.address().port}/`);
    if (fault === "stall") {
      await p.waitForFunction(() => /Loading the pictures: [0-9]+ of [0-9]+ bytes/.test(document.getElementById("status").textContent),
        { timeout: 10000 }).catch(() => { throw new Error("no progress shown"); });
      check(true, `pictures' file ${fault}: the page shows the download's progress ("${await textOf(p, "#status")}")`);
    }
    if (expect === "load") {
      await p.waitForFunction(() => document.body.dataset.ended !== undefined, { timeout: 25000 })
        .catch(() => { throw new Error("the page never ended"); });
      const text = await textOf(p, "#status");
      check((await p.evaluate(() => document.body.dataset.ended)) === "load-error" && said.test(text),
        `pictures' file ${fault}: the page says the game could not load and why ("${text}")`);
    } else {
      await p.waitForFunction(() => !document.getElementById("problems").hidden, { timeout: 20000 })
        .catch(() => { throw new Error("no picture failure shown on the page"); });
      const shown = await textOf(p, "#problems");
      check(/Picture .*(cannot|could not)/.test(shown), `pictures' file ${fault}: the page shows the picture failures ("${shown.trim()}")`);
    }
  } catch (e) {
    check(false, `pictures' file ${fault}: ${e.message}`);
  }
  await p.close();
  faultServer.closeAllConnections();
  faultServer.close();
}

const code = run.finishChecks(`web run (${browserName})`);
await browser.close();
server.close();
process.exit(code);
